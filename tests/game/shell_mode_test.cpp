// The arcade shell's phases tick by tick, as a player drives them: action
// flags held or tapped, the effects it plays heard through the fake sound
// engine, the world on its stand-in.
#include <initializer_list>
#include <vector>

#include "Counters.h"
#include "GameObject.h"
#include "Messages.h"
#include "ModeLogic.h"
#include "ScreenEffects.h"
#include "ShellScreens.h"
#include "ShellTestSupport.h"
#include "SoundFx.h"
#include "World.h"

namespace {

using namespace Trelvo;
using rztest::Fake;

class ModeTest : public rztest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    PlaySoundEffect(-1, 200, 0, 1, 1.0f, 20);
    gMessages = MessageState();
    ResetGameState(0);
    gGamePhase = 0;
    gPhaseTimer = 0;
    gCredits = 0;
    gArcadeStyle = 0;
    gHalfFrame = 1;
  }
  // One tick with the given flags held, then the sound service.
  void Tick(std::initializer_list<int32_t*> held = {}) {
    for (int32_t* flag : {&cB2, &cB3, &cB4, &gHoldStart, &gHoldUp, &gHoldDown, &gHoldLeft, &gHoldRight}) *flag = 0;
    for (int32_t* flag : held) *flag = 1;
    UpdateHudMode();
    PlaySoundEffect(0, 0, 0, 1, 1.0f, 20);
  }
  // Effect ids started since the last call, in order.
  std::vector<int> Heard() {
    std::vector<int> ids;
    for (const auto& call : Fake().CallsOf("start")) {
      for (int id = 0; id < 250; ++id) {
        if (SoundEffectTable[id] == call.sound) ids.push_back(id);
      }
    }
    Fake().soundCalls.clear();
    return ids;
  }
  // The tick that ends a game with no lives left and the given score.
  void GameOver(int32_t score) {
    ResetShellGlobals();
    gHalfFrame = 1;
    gGamePhase = 1;
    gPhaseTimer = 61;
    gLives = gHudHp = 0;
    gScore = score;
    Tick();
  }
  int TicksUntil(int32_t phase, int limit) {
    int ticks = 0;
    while (gGamePhase != phase && ticks < limit) {
      Tick();
      ++ticks;
    }
    return ticks;
  }
};

TEST_F(ModeTest, IdleTitleCyclesItsAttractScreensAndAnyButtonReturns) {
  std::vector<int32_t> screens;  // the thousands of the timer at each change
  std::vector<int> lengths;
  int32_t last = 0;
  int run = 0;
  for (int tick = 0; tick < 1000; ++tick) {
    Tick();
    const int32_t screen = gPhaseTimer / 1000;
    ++run;
    if (screen != last) {
      screens.push_back(screen);
      lengths.push_back(run);
      run = 0;
      last = screen;
    }
  }
  ASSERT_GE(screens.size(), 4u);
  EXPECT_EQ(screens[0], 3);
  EXPECT_EQ(screens[1], 2);
  EXPECT_EQ(screens[2], 4);
  EXPECT_EQ(screens[3], 0);
  EXPECT_EQ(std::vector<int>(lengths.begin(), lengths.begin() + 4), (std::vector<int>{152, 231, 201, 271}));
  // A button in an attract screen: the selection at once.
  while (gPhaseTimer < 2000) Tick();
  Tick({&cB2});
  EXPECT_EQ(gPhaseTimer, 1);
}

TEST_F(ModeTest, ConsoleStartWithoutCreditDropsACoinThenStarts) {
  Heard();
  Tick({&gHoldStart});
  EXPECT_EQ(Heard(), (std::vector<int>{43}));
  for (int i = 0; i < 20 && gCredits == 0; ++i) Tick();
  EXPECT_EQ(gCredits, 1);
  EXPECT_EQ(Heard(), (std::vector<int>{34}));
  Tick({&gHoldStart});
  EXPECT_EQ(Heard(), (std::vector<int>{79}));
  EXPECT_EQ(gCredits, 0);
  EXPECT_EQ(gPhaseTimer, 1001);
  EXPECT_LT(TicksUntil(6, 100), 100);
  EXPECT_LT(TicksUntil(1, 200), 200);
  EXPECT_EQ(gSTAGE, 1);
  EXPECT_EQ(gLives, 2);
  EXPECT_EQ(gInputLock, 20);
  // Arcade style: START alone drops nothing; COIN does.
  ResetGameState(0);
  gArcadeStyle = 1;
  Heard();
  Tick({&gHoldStart});
  EXPECT_TRUE(Heard().empty());
  Tick({&cB4});
  EXPECT_EQ(Heard(), (std::vector<int>{43}));
}

TEST_F(ModeTest, HeldButtonPulsesEverySixTicks) {
  std::vector<int> pulses;
  for (int tick = 1; tick <= 13; ++tick) {
    Tick({&cB2});
    if (gMode.inputs[ModeState::kAB].pulse) pulses.push_back(tick);
  }
  EXPECT_EQ(pulses, (std::vector<int>{1, 7, 13}));
}

TEST_F(ModeTest, GameOverTakesARankingPlaceOrGoesToTheCountdown) {
  struct Case {
    int32_t score, savedMode, arcade, rank, phase;
  } const cases[] = {
      {80000, 0, 0, 0, 2}, {400, 0, 0, -1, 3}, {400, 1, 0, -1, 4}, {400, 1, 1, -1, 3}, {500, 0, 0, -1, 3},
      {501, 0, 0, 9, 2},  // just above the last entry: the last place
  };
  for (const Case& c : cases) {
    ResetShellGlobals();
    gHalfFrame = 1;
    gGamePhase = 1;
    gPhaseTimer = 61;
    gLives = 0;
    gHudHp = 0;
    gScore = c.score;
    gSavedMode = c.savedMode;
    gArcadeStyle = c.arcade;
    Tick();
    EXPECT_EQ(gMode.rankPos, c.rank) << c.score;
    EXPECT_EQ(gGamePhase, c.phase) << c.score << " mode " << c.savedMode;
  }
  // The entry: three letters, then the table moves down and drops 500.
  GameOver(80000);
  ASSERT_EQ(gGamePhase, 2);
  for (int letter = 0; letter < 3; ++letter) {
    Tick({&gHoldUp});
    Tick();
    Tick({&cB2});
    Tick();
  }
  for (int i = 0; i < 70 && gGamePhase == 2; ++i) Tick();
  EXPECT_EQ(gGamePhase, 3);
  EXPECT_EQ(RankingTable[0].score, 80000);
  EXPECT_EQ(RankingTable[0].code, ((gCharacter * 100 + 11) * 100 + 11) * 100 + 11);
  EXPECT_EQ(RankingTable[1].score, 75000);
  EXPECT_EQ(RankingTable[9].score, 750);
}

// The name letters run 0..36 and wrap at both ends; the last place of the
// table takes the entry and drops the old last.
TEST_F(ModeTest, NameLettersWrapAtBothEnds) {
  const struct {
    int32_t start;
    bool up;
    int32_t expected;
  } cases[] = {{0, false, 36}, {1, false, 0}, {35, true, 36}, {36, true, 0}};
  for (const auto& c : cases) {
    GameOver(501);
    ASSERT_EQ(gGamePhase, 2);
    ASSERT_EQ(gMode.rankPos, 9);
    gMode.entryName[0] = c.start;
    Tick({c.up ? &gHoldUp : &gHoldDown});
    EXPECT_EQ(gMode.entryName[0], c.expected) << c.start << (c.up ? " up" : " down");
    for (int letter = 0; letter < 3; ++letter) {
      Tick({&cB2});
      Tick();
    }
    for (int i = 0; i < 70 && gGamePhase == 2; ++i) Tick();
    EXPECT_EQ(RankingTable[9].score, 501);
    EXPECT_EQ(RankingTable[9].code / 10000 % 100, c.expected);
    EXPECT_EQ(RankingTable[8].score, 750);
  }
}

TEST_F(ModeTest, ContinueCountdownRestartsOnACoinAndEndsInResults) {
  gGamePhase = 3;
  gPhaseTimer = 0;
  Tick();
  EXPECT_EQ(gContinueRoll.value, 11);
  gPhaseTimer = 340;
  Tick({&cB4});
  EXPECT_EQ(gPhaseTimer, 1) << "a coin at 340 restarts";
  gPhaseTimer = 341;
  Tick({&cB4});
  EXPECT_EQ(gGamePhase, 4) << "341 goes to the results";
  // A continue: three lives, the score counts the continues up to 9.
  gGamePhase = 3;
  gPhaseTimer = 0;
  gCredits = 1;
  gContinues = 11;
  Tick({&gHoldStart});
  EXPECT_EQ(gGamePhase, 1);
  EXPECT_EQ(gPhaseTimer, 31);
  EXPECT_EQ(gLives, 3);
  EXPECT_EQ(gScore, 9);
}

TEST_F(ModeTest, StageClearQueuesItsBonusesAndResultsReturnToTheTitle) {
  gGamePhase = 1;
  gSTAGE = 1;
  gHudHp = 1000;
  gLives = 2;
  gSavedMode = 1;
  gContinues = 0;
  gStageMisses = 0;
  gStageClear = 2;
  Tick();
  ASSERT_EQ(gGamePhase, 5);
  Tick();
  std::vector<int32_t> lines;
  for (const MessageSlot& m : gMessages.messages) {
    if (m.id > 0) lines.push_back(m.id);
  }
  EXPECT_EQ(lines, (std::vector<int32_t>{240, 231, 286}));
  EXPECT_LT(TicksUntil(4, 300), 300);
  EXPECT_LT(TicksUntil(0, 600), 600);
  EXPECT_EQ(gScore, 0) << "the results returned through a new-game reset";
  EXPECT_EQ(gLives, 3);
}

TEST_F(ModeTest, ExtraLifeComesOnce) {
  gGamePhase = 1;
  gHudHp = 1000;
  gLives = 2;
  gScore = 100000;
  Tick();
  EXPECT_EQ(gLives, 3);
  gScore = 200000;
  Tick();
  EXPECT_EQ(gLives, 3);
  EXPECT_EQ(gRECODE[3], 1);
}

}  // namespace
