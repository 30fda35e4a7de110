// The game's music and effects on the real engine under Wine, through the
// engine rows the game installs, from the generated data set, heard through
// the stand-in ASIO driver: it takes the mix at 44.1 kHz in real time, as a
// sound card does, and writes every frame to a file (16-bit stereo). The music feed's clicks come every 4th step, its
// level scales the samples by the level's volume, a scene change waits for a
// bar step, and two same-frame requests of an effect sound once.
//
// A game loop that stalls on a busy machine lets the music player run dry;
// it then plays silence (at least its lead, 1378 frames) until fed again.
// Runs of 64 or more silent frames are dropped before anything is measured;
// the music's own silent frames (its tone's zero crossings) are single. A
// sound thread that stalls past the player's cover lets the device play on
// into old data of the player's buffer until it runs again; bars hit by that
// are counted apart.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "EnginePort.h"
#include "FakeAsioRegistry.h"
#include "Sound/RzSound.h"
#include "System/RzSystem.h"
#include "System/RzWindow.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "WindowTestSupport.h"

namespace {

using namespace Trelvo;

// The data set's music: part p has 64 steps of 4410 + 21 p frames.
int64_t BarFrames(int part) { return 4 * (4410 + 21 * part); }

std::wstring OutputPath() {
  const char* capture = std::getenv("RZ_SOUND_CAPTURE");
  return rzsound::WindowsPath(capture ? capture : "/tmp/shell-sound") + L".asio";
}

class ShellSoundWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The data set's sys/ folder is read from where the tool wrote it.
    GetCurrentDirectoryW(MAX_PATH, original_);
    SetCurrentDirectoryA(RZ_DATA_DIR);
    registered_ = rzsound::RegisterFakeAsio(rzsound::FakeAsioLibrary());
    ReRaz::SetLogFileOutput(0);
    ReRaz::SetWindowClassName("TrelvoSoundTest");
    ReRaz::ChangeWindowMode(1);
    ReRaz::SetRunWhileInactive(1);
  }
  static void TearDownTestSuite() {
    RestoreDefaultEngineTable();
    rzsound::UnregisterFakeAsio();
    SetCurrentDirectoryW(original_);
  }
  void SetUp() override {
    ASSERT_TRUE(registered_);
    Start();
  }
  void Start() {
    DeleteFileW(OutputPath().c_str());
    SetEnvironmentVariableW(L"RZ_FAKE_ASIO_OUTPUT", OutputPath().c_str());
    ReRaz::SetAsioOutputSetting(1, 0, 0, 44100);
    ASSERT_EQ(ReRaz::StartEngine(), 0);
    running_ = true;
    ResetShellGlobals();
    ResetSoundState();
    PlaySoundEffect(-1, 200, 0, 1, 1.0f, 20);
    LoadMusic();
    ASSERT_GE(gMusic.player, 0) << "no music player from " RZ_DATA_DIR "/sys/se/jj";
    gBgmVol = gSeVol = 16;
  }
  void TearDown() override { Stop(); }
  void Stop() {
    if (!running_) return;
    running_ = false;
    SwitchBgm(-1);
    ReRaz::StopEngine();
    ReRaz::SetAsioOutputSetting(0, 0, 0, 0);
  }

  // The game's frames: the music feed, the effects' service, the engine's
  // messages, then the rest of a 60th of a second; for the given count, or
  // until the feed has crossed the given number of bar steps (at most 30 s).
  static void Frames(int count, void (*each)(int frame) = nullptr, int bars = 0) {
    const DWORD began = GetTickCount();
    int crossed = 0;
    for (int frame = 0; frame < count || (crossed < bars && GetTickCount() - began < 30000); ++frame) {
      if (each) each(frame);
      TrackBgmLevel();
      crossed += gMusic.barStep != -1;
      PlaySoundEffect(0, 0, 0, 1, 1.0f, 20);
      ReRaz::PumpEngineMessages();
      Sleep(16);
    }
  }
  // The player's queue and lead played out.
  static void PlayOut() { Frames(10); }

  // Stops the engine and returns the left channel the driver was given, runs
  // of 64 or more silent frames left out unless asked to keep them.
  std::vector<int16_t> Heard(bool keepSilence = false) {
    Stop();
    const std::string bytes = rzwin::ReadFileBytes(OutputPath());
    std::vector<int16_t> left, silent;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
      int16_t l, r;
      std::memcpy(&l, bytes.data() + at, 2);
      std::memcpy(&r, bytes.data() + at + 2, 2);
      if (l == 0 && r == 0 && !keepSilence) {
        silent.push_back(0);
        continue;
      }
      if (silent.size() < 64) left.insert(left.end(), silent.begin(), silent.end());
      silent.clear();
      left.push_back(l);
    }
    return left;
  }

  // Frames where a click begins: over the threshold after a quiet stretch.
  static std::vector<size_t> Onsets(const std::vector<int16_t>& x, int threshold) {
    std::vector<size_t> at;
    size_t loudAt = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      if (std::abs(x[i]) < threshold) continue;
      if (at.empty() || i - loudAt > 2000) at.push_back(i);
      loudAt = i;
    }
    return at;
  }
  static int Peak(const std::vector<int16_t>& x, size_t from, size_t frames) {
    int peak = 0;
    for (size_t i = from; i < from + frames && i < x.size(); ++i) peak = std::max(peak, std::abs((int)x[i]));
    return peak;
  }
  static double Rms(const std::vector<int16_t>& x, size_t from, size_t frames) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < from + frames && i < x.size(); ++i, ++n) sum += (double)x[i] * x[i];
    return n ? std::sqrt(sum / (double)n) : 0.0;
  }

  bool running_ = false;
  static wchar_t original_[MAX_PATH];
  static bool registered_;
};

wchar_t ShellSoundWindow::original_[MAX_PATH];
bool ShellSoundWindow::registered_;

// Scene 9 loops part 0: a click starts every 4th of its 64 steps; at music
// level 16 and then 8 the clicks stand in the ratio of the levels' volumes,
// 166 to 52.
TEST_F(ShellSoundWindow, MusicClicksEveryFourthStepAtItsLevelsVolume) {
  SwitchBgm(9);
  Frames(0, nullptr, 6);
  gBgmVol = 8;
  Frames(0, nullptr, 6);
  PlayOut();
  const std::vector<int16_t> heard = Heard();
  const std::vector<size_t> onsets = Onsets(heard, 3000);
  ASSERT_GE(onsets.size(), 8u);
  // Bars hit by a stall have lengths of their own; the clicks' bar is the
  // length that comes most often.
  std::map<int64_t, int> lengths;
  int loud = 0, quiet = 0;
  for (size_t i = 0; i < onsets.size(); ++i) {
    if (i + 1 < onsets.size()) ++lengths[(int64_t)(onsets[i + 1] - onsets[i])];
    const int peak = Peak(heard, onsets[i], 16);
    (peak > 13000 ? loud : quiet) = peak;
  }
  const auto common = std::max_element(lengths.begin(), lengths.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
  std::printf("%d of %zu bars exactly %lld frames\n", lengths[BarFrames(0)], onsets.size() - 1,
              (long long)BarFrames(0));
  EXPECT_EQ(common->first, BarFrames(0));
  EXPECT_GE(common->second, 3);
  ASSERT_GT(loud, 0);
  ASSERT_GT(quiet, 0);
  EXPECT_NEAR((double)loud / quiet, 166.0 / 52.0, 0.02 * 166.0 / 52.0);
}

// Scene 10 asked for in part 1 waits for the next bar step: part 1's clicks
// keep its bar up to the switch, and part 6 then starts from its beginning on
// that very step (one part-1 bar after the last part-1 click), with its own
// bar. A run whose bar at the switch was hit by a stall is run again.
TEST_F(ShellSoundWindow, ASceneChangeInPartOneTakesEffectOnABarStep) {
  bool onBar = false;
  for (int run = 0; run < 3 && !onBar; ++run) {
    if (run > 0) Start();
    SwitchBgm(2);  // part 1 first
    Frames(0, nullptr, 3);
    ASSERT_EQ(gMusic.current, 1);
    SwitchBgm(10);
    Frames(0, nullptr, 6);
    ASSERT_EQ(gMusic.current, 6);
    PlayOut();
    const std::vector<int16_t> heard = Heard();
    const std::vector<size_t> onsets = Onsets(heard, 3000);
    std::vector<int64_t> bars;
    for (size_t i = 0; i + 1 < onsets.size(); ++i) bars.push_back((int64_t)(onsets[i + 1] - onsets[i]));
    // Part 6 from the first two whole part-6 bars in a row on.
    size_t six = 1;
    while (six + 1 < bars.size() && !(bars[six] == BarFrames(6) && bars[six + 1] == BarFrames(6))) ++six;
    onBar = six + 1 < bars.size() && bars[six - 1] == BarFrames(1);
    std::printf("run %d:", run);
    for (int64_t bar : bars) std::printf(" %lld", (long long)bar);
    std::printf("\n");
  }
  EXPECT_TRUE(onBar) << "part 6 did not start one part-1 bar after a part-1 click";
}

// An effect asked for once, then twice in one frame: the second sounds like
// the first, not at twice its level nor as two onsets.
TEST_F(ShellSoundWindow, TwoSameFrameRequestsSoundOnce) {
  Frames(
      50,
      [](int frame) {
        if (frame == 5) PlaySoundEffect(62, 0, 0, 1, 1.0f, 20);
        if (frame == 30) {
          PlaySoundEffect(62, 0, 0, 1, 1.0f, 20);
          PlaySoundEffect(62, 0, 0, 1, 1.0f, 20);
        }
      });
  const std::vector<int16_t> heard = Heard(true);
  const std::vector<size_t> onsets = Onsets(heard, 300);
  ASSERT_EQ(onsets.size(), 2u);
  const double once = Rms(heard, onsets[0], 8000), twice = Rms(heard, onsets[1], 8000);
  ASSERT_GT(once, 0.0);
  EXPECT_NEAR(twice / once, 1.0, 0.02);
}

}  // namespace
