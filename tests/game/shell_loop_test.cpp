// The main loop: frame pacing and game speed on a fake clock, and the loop's
// answers to the pause menu's commands (a scripted stand-in menu).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "GameFaults.h"
#include "GameSpeed.h"
#include "Media.h"
#include "SaveFiles.h"
#include "ShellScreens.h"
#include "ShellTestSupport.h"

namespace {

using namespace Trelvo;
using rztest::Fake;
using rztest::ShellTest;

// Drives the frame loop without real time: each test moves the fake engine's clock or device
// state, runs EndFrame, RunFrame or RunMainLoop, then reads back the globals and the fake's
// recorded calls. The pacing tests call EndFrame alone and follow gFrameLag, the milliseconds by
// which play trails a 16.666666 ms frame; a negative lag is a lead to be waited out. The loop
// tests put a scripted list of commands in place of the pause menu, and RunFrame acts on one
// command per paused frame. The clock must be moved before the frame call, since the frame
// measures the time passed when it runs.
class ShellPacing : public ShellTest {
 protected:
  // One EndFrame that takes `ms` of the fake clock.
  void Frame(int ms) {
    Fake().clock += ms;
    EndFrame();
  }
  int Flips() const { return (int)std::count(Fake().calls.begin(), Fake().calls.end(), "FlipScreen(0,0)"); }
};

TEST_F(ShellPacing, GameSpeedFreezesWholeFramesOfPlay) {
  struct Case {
    int32_t level;
    int frozenInTen;
  } const cases[] = {{100, 0}, {95, 1}, {50, 5}, {0, 10}};
  // The levels run one after another with no reset between them, so each count must also hold from
  // whatever the level before left behind.
  for (const Case& c : cases) {
    SetGameSpeed(c.level, 1000);  // held for the whole run
    int frozen = 0;
    for (int i = 0; i < 10; ++i) {
      Frame(16);
      frozen += gSpeedFlag == 0;
    }
    EXPECT_EQ(frozen, c.frozenInTen) << c.level;
  }
  EXPECT_EQ(SetGameSpeed(-3, 0), 0);
}

TEST_F(ShellPacing, SpeedZeroRecoversAfterItsHold) {
  SetGameSpeed(0, 5);
  for (int i = 0; i < 5; ++i) {
    Frame(16);
    EXPECT_EQ(gSpeedFlag, 0);
    EXPECT_EQ(FFSlow, 0);
  }
  // Once the five held frames are over the speed climbs by one a frame, so full speed returns on
  // the 100th frame and then stays at 100.
  for (int i = 1; i <= 100; ++i) {
    Frame(16);
    EXPECT_EQ(FFSlow, i);
  }
  Frame(16);
  EXPECT_EQ(FFSlow, 100);
  EXPECT_EQ(gSpeedFlag, 1);
}

TEST_F(ShellPacing, HalfFramesAndPlayCountersFollowTheSpeed) {
  int halves = 0;
  for (int i = 0; i < 20; ++i) {
    Frame(16);
    halves += gHalfFrame;
  }
  EXPECT_EQ(halves, 10);
  // Ten half frames leave 10 % 10 = 0 here and 10 % 3 = 1 in the counter below.
  EXPECT_EQ(gPlayMod[10], 0);  // ten half frames of play
  EXPECT_EQ(gPlayMod[3], 1);
  SetGameSpeed(0, 1000);
  for (int i = 0; i < 20; ++i) Frame(16);
  // Had the 20 frozen frames counted, ten more half frames would have made this 20 % 3 = 2.
  EXPECT_EQ(gPlayMod[3], 1);  // frozen play does not count
}

TEST_F(ShellPacing, ALateFrameSkipsTheNextDrawUntilTheLagIsWorkedOff) {
  Frame(16);  // the first frame starts the clock
  // Starts the sums below from zero: 0 + 40 - 16.666666 = 23.333334, more than a frame, so the
  // next draw is skipped.
  gFrameLag = 0;
  Frame(40);
  EXPECT_NEAR(gFrameLag, 23.333334f, 1e-4f);
  EXPECT_EQ(gDrawnFrame, 0);
  const int flips = Flips();
  // Fast frames are updated but not presented until the lag is within a frame.
  Frame(10);
  // 23.333334 + 10 - 16.666666 is still a hair over one frame, so drawing stays off; another 10 ms
  // brings it to 10 and turns drawing on.
  EXPECT_NEAR(gFrameLag, 16.666668f, 1e-4f);
  EXPECT_EQ(gDrawnFrame, 0);
  Frame(10);
  EXPECT_NEAR(gFrameLag, 10.0f, 1e-4f);
  EXPECT_EQ(gDrawnFrame, 1);
  // gDrawnFrame is settled at the end of a frame and rules the next one, so the frame that sets it
  // to 1 does not flip yet.
  EXPECT_EQ(Flips(), flips);
  Frame(10);
  EXPECT_EQ(Flips(), flips + 1);
}

TEST_F(ShellPacing, ALeadIsWaitedOutInWholeMillisecondsAndTheFractionCarried) {
  Frame(16);
  gFrameLag = 10.966666f;
  Fake().waits.clear();
  Frame(0);  // lag 10.966666 - 16.666666 = -5.7
  ASSERT_EQ(Fake().waits.size(), 1u);
  EXPECT_EQ(Fake().waits[0], 5);
  EXPECT_NEAR(gFrameLag, -0.7f, 1e-4f);
  // A lead of no more than a millisecond is not waited for.
  Fake().waits.clear();
  Frame(17);  // -0.7 + 17 - 16.666666
  EXPECT_NEAR(gFrameLag, -0.366666f, 1e-4f);
  EXPECT_TRUE(Fake().waits.empty());
}

TEST_F(ShellPacing, StallsAreForgottenAndAClockRunningAheadIsBounded) {
  Frame(16);
  Frame(600);
  // Kept, the 583 ms of lag would mean dozens of undrawn frames in a row; it is dropped and the
  // next frame is drawn.
  EXPECT_EQ(gFrameLag, 0.0f);
  EXPECT_EQ(gDrawnFrame, 1);
  // A clock that jumps back reads as a long lead: waited for at most 1000 ms.
  Fake().waits.clear();
  Fake().clock -= 5000;
  EndFrame();
  ASSERT_EQ(Fake().waits.size(), 1u);
  EXPECT_EQ(Fake().waits[0], 1000);
}

TEST_F(ShellPacing, TheClockWrapsWithoutAStall) {
  Fake().clock = 0x7FFFFFE0;
  Frame(0);  // waits out its lead: the frame starts at 0x7FFFFFF0
  // The fake's wait moves its clock too: a lead of 16.67 ms is waited out as 16 whole
  // milliseconds, 0x10.
  ASSERT_EQ(Fake().clock, 0x7FFFFFF0);
  gFrameLag = 0;
  // 16 ms up to the wrap and 10 after it make 26; a plain signed difference would be hugely
  // negative.
  Fake().clock = 0x0000000A;  // 26 ms later, past the 31-bit wrap
  EndFrame();
  EXPECT_EQ(gFrameTimeMs, 26);
  EXPECT_NEAR(gFrameLag, 26 - 16.666666f, 1e-4f);
}

class ShellLoop : public ShellTest {
 protected:
  // A static list lets the hook's captureless lambda reach it, but it also outlives each test, so
  // SetUp has to clear it.
  static std::vector<int32_t>& Script() {
    static std::vector<int32_t> script;
    return script;
  }
  void SetUp() override {
    ShellTest::SetUp();
    Script().clear();
    gPauseMenuHook = [] {
      // An exhausted script answers 0, no command, so further paused frames do nothing.
      if (Script().empty()) return 0;
      const int32_t command = Script().front();
      Script().erase(Script().begin());
      return command;
    };
  }
};

TEST_F(ShellLoop, ResumeAndRestartStartPlay) {
  Script() = {1};
  EXPECT_EQ(RunFrame(), FrameEnd::Continue);
  EXPECT_EQ(gLoop.runState, 1);
  // MENU pauses again; the first paused frame locks input for 12 polls.
  EXPECT_EQ(gInputLock, 12);
  // Without this the lock would swallow the key press below and the game would not pause.
  gInputLock = 0;
  PadAssignment[16] = 5;
  KeyAssignment[16] = 30;
  Fake().keys[30] = 1;
  RunFrame();
  EXPECT_EQ(gLoop.runState, 0);
  Fake().keys[30] = 0;
  // Set away from their starting values so that the checks after command 2 prove a reset.
  gScore = 500;
  gLives = 0;
  gGamePhase = 3;
  Script() = {2};
  RunFrame();
  EXPECT_EQ(gInputLock, 12);
  EXPECT_EQ(gLoop.runState, 1);
  EXPECT_EQ(gGamePhase, 0);
  EXPECT_EQ(gScore, 0);
  EXPECT_EQ(gLives, 3);
}

TEST_F(ShellLoop, DisplayCommandAppliesTheChoiceAndTheLayerScale) {
  gDeskW = 1920;
  gDeskH = 1080;
  gWindowMode = 0;
  gDisplaySizes[2] = 960;
  gDisplaySizes[3] = 540;
  // Choice 1 picks the second width and height pair, entries 2 and 3.
  gDisplayChoice = 1;
  gLayerScaleMode = 2;
  gLayerScaleFactor = 1.2;
  Script() = {10};
  RunFrame();
  EXPECT_EQ(gScreenW, 960);
  EXPECT_EQ(gScreenH, 540);
  EXPECT_EQ(gWindowW, 864);
  EXPECT_EQ(gWindowH, 486);
  // With this scale mode the factor multiplies the base scale: 0.48 * 1.2 = 0.576.
  EXPECT_FLOAT_EQ(gLayerScale, 0.48f * 1.2f);
  const auto& calls = Fake().calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetScreenModeRequest(960,540)"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ChangeWindowMode(1,0)"), calls.end());
}

TEST_F(ShellLoop, FeatureSwitchStopsAndRestartsThePlayer) {
  gSivvelt.runState = 1;
  // The real menu changes this switch before it returns command 20; the scripted one cannot, so
  // the test does it. The loop then acts on the new value.
  gSivveltOn = 0;  // the menu has flipped it off
  Script() = {20};
  RunFrame();
  EXPECT_EQ(gSivvelt.runState, -2);
  gSivveltOn = 1;
  Script() = {20};
  RunFrame();
  EXPECT_EQ(gSivvelt.runState, 1);
  // Level and target are equal, so nothing is left to fade after the restart.
  EXPECT_EQ(gSivvelt.fadeLevel, 2550);
  EXPECT_EQ(gSivvelt.fadeTarget, 2550);
}

TEST_F(ShellLoop, AddFolderShowsTheCursorAndOpensTheDialog) {
  Fake().chosenFile = "C:\\media\\clip.mp4";
  Script() = {21};
  RunFrame();
  const auto& calls = Fake().calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ChooseMediaFile(0,0)"), calls.end());
  ASSERT_FALSE(Fake().cursorCalls.empty());
  EXPECT_EQ(Fake().cursorCalls.back(), 1);
}

TEST_F(ShellLoop, QuitSavesAndStopsTheEngine) {
  const std::string folder = rztest::MakeTempFolder("shell_loop_");
  ASSERT_FALSE(folder.empty());
  AppendAscii(gGameFolder, kFolderUnits, folder.c_str());
  gWindowMode = 1;
  gSeVol = 7;
  // Two frames without a command show that the loop keeps running until -1 arrives.
  Script() = {0, 0, -1};
  EXPECT_EQ(RunMainLoop(), 0);
  // Opened at its end, so tellg below gives the file's size.
  std::ifstream save(folder + "/save.dat", std::ios::binary | std::ios::ate);
  std::ifstream window(folder + "/ww_save.dat", std::ios::binary);
  ASSERT_TRUE(save && window);
  EXPECT_EQ((int)save.tellg(), kSaveImageBytes);
  // Filled with ones so that a zero afterwards must have come from the file.
  char head[4] = {1, 1, 1, 1};
  window.read(head, 4);
  EXPECT_EQ(head[0], 0);  // borderless is saved as framed
  EXPECT_EQ(Fake().calls.back(), "StopEngine(0,0)");
  EXPECT_EQ(Fake().waits.back(), 100);
  // Closed before removal, because Windows refuses to delete a file that is still open.
  save.close();
  window.close();
  std::remove((folder + "/save.dat").c_str());
  std::remove((folder + "/ww_save.dat").c_str());
  rztest::RemoveFolder(folder);
}

TEST_F(ShellLoop, ASaveThatCannotBeWrittenIsToldAfterTheEngineStopsAndEndsNonZero) {
  const std::string folder = rztest::MakeTempFolder("shell_loop_");
  ASSERT_FALSE(folder.empty());
  // Making the folder and removing it again gives a path that surely does not exist, so the save
  // cannot be opened.
  ASSERT_EQ(rztest::RemoveFolder(folder), 0);
  AppendAscii(gGameFolder, kFolderUnits, folder.c_str());
  Script() = {-1};
  EXPECT_EQ(RunMainLoop(), static_cast<int>(GameExit::SaveFailed));
  ASSERT_EQ(Fake().messages.size(), 1u);
  EXPECT_NE(Fake().messages[0].find(folder + "/save.dat\" could not be written"), std::string::npos)
      << Fake().messages[0];
  const auto& calls = Fake().calls;
  // Guards the size() - 2 below, which is unsigned and would wrap on a shorter list.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "StopEngine(0,0)");
  EXPECT_EQ(calls.back(), "ShowGameMessage(0,0)");
  // A later good save says nothing.
  ASSERT_EQ(rztest::MakeFolder(folder), 0);
  // Both runs share one process, so this also checks that the first failure is not reported again.
  Fake().messages.clear();
  Script() = {-1};
  EXPECT_EQ(RunMainLoop(), 0);
  EXPECT_TRUE(Fake().messages.empty());
  for (const char* name : {"/save.dat", "/ww_save.dat"}) std::remove((folder + name).c_str());
  rztest::RemoveFolder(folder);
}

TEST_F(ShellLoop, ACloseRequestOrTheEndOfMessagesLeavesWithoutSaving) {
  Fake().closeRequest = 1;
  EXPECT_EQ(RunFrame(), FrameEnd::Quit);
  // Cleared so that the second Quit can only come from the message pump.
  Fake().closeRequest = 0;
  Fake().pumpResult = -1;
  EXPECT_EQ(RunFrame(), FrameEnd::Quit);
}

TEST_F(ShellLoop, ThePulseAtZeroHitPointsSoundsOnceOnThe21stFrame) {
  PlaySoundEffect(-1, 200, 0, 1, 1.0f, 20);
  gGamePhase = 1;
  gHudHp = 0;
  int starts = 0;
  for (int frame = 1; frame <= 60; ++frame) {
    RunFrame();
    const int now = (int)Fake().CallsOf("start").size();
    // The count is cumulative, so a change means a sound started on this very frame.
    if (now != starts) {
      EXPECT_EQ(frame, 21);
    }
    starts = now;
  }
  // Needed beside the check in the loop, which never runs if nothing starts.
  EXPECT_EQ(starts, 1);
}

}  // namespace
