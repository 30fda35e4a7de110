// 3D sounds on the XAudio2 output: X3DAudio places the voice from the
// listener (heard: a tone twice as far within the audible radius comes back
// at the volume curve's level), each 3D voice runs its reverb on a submix of
// its own, the reverb presets come converted in the open version's layout,
// and the reverb is switched off at once on a stop, or 3 s after a voice that
// ended by itself; on 2.8 and, in a second run, on 2.7 with X3DAudio 1.7.
#include <gtest/gtest.h>

#include <xaudio2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/RzClock.h"
#include "Core/RzLog.h"
#include "Sound/RzSound.h"
#include "Sound/Windows/RzSoundCallWin.h"
#include "Sound/RzSoundInternal.h"
#include "Sound/RzSoundReverb.h"
#include "System/RzSystem.h"
#include "System/RzWindow.h"
#include "SoundCapture.h"
#include "WaveImage.h"
#include "WindowTestSupport.h"

using namespace ReRaz;
using namespace rzsound;

namespace {

// A mono 16-bit 1 kHz tone at 44.1 kHz, amplitude 0.25 of full scale.
std::vector<uint8_t> ToneImage(int frames) {
  std::vector<uint8_t> pcm((size_t)frames * 2);
  for (int i = 0; i < frames; ++i) {
    const int16_t s = (int16_t)std::lround(8192.0 * std::sin(6.283185307179586 * 1000.0 * i / 44100.0));
    std::memcpy(&pcm[(size_t)i * 2], &s, 2);
  }
  return PcmWave(1, 44100, 16, pcm);
}

// One engine for the suite; the sound system restarts where a test needs a
// fresh capture (the device's stream is opened anew).
struct SoundXAudio2ThreeD : ::testing::Test {
  static void SetUpTestSuite() {
    SetLogFileOutput(1);
    // Both runs may go at once: each has a window class of its own.
    SetWindowClassName(XAudio28Disabled() ? "RzSoundXAudio2ThreeDTest27" : "RzSoundXAudio2ThreeDTest");
    ChangeWindowMode(1);
    SetRunWhileInactive(1);
    SetWasapiDisabledSetting(1);
    SetXAudio2OutputSetting(1);
    DeleteCaptures();
    started = StartEngine() == 0;
  }
  static void TearDownTestSuite() {
    StopEngine();
    SetXAudio2OutputSetting(0);
    SetWasapiDisabledSetting(0);
  }
  void SetUp() override {
    ASSERT_TRUE(started);
    ASSERT_EQ(GetXAudio2Version(), ExpectedXAudio2Version());
  }
  static void RestartSound() {
    ASSERT_EQ(TerminateSoundSystem(), 0);
    // Voices, reverb submixes and effects are all released.
    EXPECT_EQ(Sound_GetLiveObjectCount(), 0);
    DeleteCaptures();
    ASSERT_EQ(InitializeSoundSystem(), 0);
    ASSERT_EQ(GetXAudio2Version(), ExpectedXAudio2Version());
  }
  static bool started;

  static int Load3D(const std::vector<uint8_t>& image) {
    SoundLoadParams p;
    FillSoundLoadParams(&p);
    p.is3D = 1;
    return LoadSoundFromMemImageWithParams(&p, 1, -1, image.data(), image.size(), 1, -1, 0, 0);
  }
  static SOUNDBUFFER* BufferOf(int handle) { return &GetSoundRecord(handle, 0)->Buffer[0]; }
  static bool ReverbOn(SOUNDBUFFER* b) {
    BOOL enabled = FALSE;
    static_cast<IXAudio2SubmixVoice*>(b->platformSubmix)->GetEffectState(0, &enabled);
    return enabled != FALSE;
  }
  static void Pump(int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      PumpEngineMessages();
      ::Sleep(10);
    }
  }
};
bool SoundXAudio2ThreeD::started = false;

TEST_F(SoundXAudio2ThreeD, ReverbPresetsComeConverted) {
  for (int i : {0, 1, 18, 29}) {
    SoundReverbNative copy, expected;
    ASSERT_EQ(CopyReverbPreset(&copy, i), 0);
    ConvertSoundReverbI3DL2ToNative(*GetSoundReverbPreset(i), &expected);
    EXPECT_EQ(std::memcmp(&copy, &expected, sizeof copy), 0) << GetSoundReverbPresetName(i);
  }
  SoundReverbNative out;
  EXPECT_EQ(CopyReverbPreset(&out, -1), -1);
  EXPECT_EQ(CopyReverbPreset(&out, kSoundReverbPresetCount), -1);
}

TEST_F(SoundXAudio2ThreeD, ReverbStopsAtOnceOnStopAndThreeSecondsAfterTheEnd) {
  // A quarter of a second, so the voice ends by itself soon.
  const int h = Load3D(ToneImage(11025));
  ASSERT_GE(h, 0);
  SOUNDBUFFER* b = BufferOf(h);
  ASSERT_NE(b->platformSubmix, nullptr);
  ASSERT_NE(b->platformEffect, nullptr);
  EXPECT_FALSE(ReverbOn(b));

  // A stop cuts the reverb with the voice.
  ASSERT_EQ(StartSoundHandle(h, kSoundPlayLoop, 1), 0);
  EXPECT_TRUE(ReverbOn(b));
  ASSERT_EQ(HaltSoundHandle(h, 0), 0);
  EXPECT_FALSE(ReverbOn(b));

  // Ending by itself leaves the reverb its tail: the sound processing
  // thread's housekeeping switches it off 3 s after it saw the voice stop.
  // The tail is timed from the moment that thread recorded, not from when this
  // loop noticed the end: on a loaded machine the loop can notice it a second
  // or more late.
  ASSERT_EQ(StartSoundHandle(h, kSoundPlayBack, 1), 0);
  EXPECT_TRUE(ReverbOn(b));
  const int32_t started = GetMillisecondClock();
  int32_t off = 0, lastOn = started;
  while (!off && MillisecondClockDiff(GetMillisecondClock(), started) < 15000) {
    const int32_t now = GetMillisecondClock();
    if (ReverbOn(b))
      lastOn = now;
    else
      off = now;
    Pump(10);
  }
  ASSERT_NE(off, 0) << "the reverb stayed on";
  ASSERT_EQ(b->stopDelayState, 0u);
  const int32_t ended = (int32_t)b->stopDelayTime;
  std::printf("reverb seen on until %d ms and off at %d ms after the voice ended\n",
              (int)MillisecondClockDiff(lastOn, ended), (int)MillisecondClockDiff(off, ended));
  EXPECT_GE(MillisecondClockDiff(ended, started), 0) << "the end was recorded before the play";
  // Seen off only after its 3 s; seen on no longer than the 3 s and the
  // housekeeping's lateness allow.
  EXPECT_GE(MillisecondClockDiff(off, ended), 3000);
  EXPECT_LT(MillisecondClockDiff(lastOn, ended), 4500);
  DeleteEngineHandle(h);
}

// The RMS of the captured left channel over its loud stretch.
double CapturedLevel() {
  const std::vector<float> left = CapturedLeft();
  double power = 0.0;
  size_t count = 0;
  for (float v : left) {
    if (std::fabs(v) < 1e-4f) continue;  // silence the null device inserted between writes
    power += (double)v * v;
    ++count;
  }
  return count > 20000 ? std::sqrt(power / (double)count) : 0.0;
}

TEST_F(SoundXAudio2ThreeD, LevelFollowsTheDistanceCurve) {
  // Straight ahead at a quarter and at half of the audible radius (14): the
  // engine's curve gives 0.75 and 0.5, -3.52 dB between them; beyond the
  // radius nothing is heard.
  const std::vector<uint8_t> image = ToneImage(44100);
  double levels[3] = {};
  const float distances[3] = {3.5f, 7.0f, 20.0f};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NO_FATAL_FAILURE(RestartSound());
    const int h = Load3D(image);
    ASSERT_GE(h, 0);
    // The start hands the handle's 3D state to its buffer.
    SoundHandleRecord* r = GetSoundRecord(h, 0);
    EXPECT_EQ(r->Radius3D, 14.0f);
    r->Position3D[2] = distances[i];
    ASSERT_EQ(StartSoundHandle(h, kSoundPlayBack, 1), 0);
    for (int t = 0; t < 1000 && QuerySoundPlaying(h) == 1; ++t) Pump(10);
    Pump(300);
    DeleteEngineHandle(h);
    levels[i] = CapturedLevel();
  }
  std::printf("levels: %.4f at 3.5, %.4f at 7, %.4f at 20\n", levels[0], levels[1], levels[2]);
  ASSERT_GT(levels[0], 0.01);
  EXPECT_NEAR(20.0 * std::log10(levels[1] / levels[0]), 20.0 * std::log10(0.5 / 0.75), 0.5);
  EXPECT_EQ(levels[2], 0.0);
}

}  // namespace
