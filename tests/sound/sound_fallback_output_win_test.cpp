// The outputs other than WASAPI: with WASAPI disabled the engine opens
// DirectSound, the last resort, or XAudio2 when its setting is on; with the
// waveOut setting on it opens waveOut (mixed by the engine). Each logs its
// start-up, and a tone played through it comes back from the device at its
// frequency and level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ChainAttempts.h"
#include "Core/RzLog.h"
#include "Sound/RzSound.h"
#include "Sound/Windows/RzSoundCallWin.h"
#include "Sound/RzSoundInternal.h"
#include "System/RzSystem.h"
#include "System/RzWindow.h"
#include "SoundCapture.h"
#include "WaveImage.h"
#include "WindowTestSupport.h"

using namespace ReRaz;

namespace {

using rzsound::CapturedLeft;
using rzsound::DeleteCaptures;

struct OutputRow {
  const char* name;
  void (*choose)(int on);
  const char* opened;  // the log line of a successful start-up
  int directSound;
};

void ChooseDirectSound(int on) { SetWasapiDisabledSetting(on); }
void ChooseWaveOut(int on) { SetMmeOutputSetting(on, 0, 0); }
void ChooseXAudio2(int on) {
  SetWasapiDisabledSetting(on);
  SetXAudio2OutputSetting(on);
}

const OutputRow kOutputs[] = {
    {"DirectSound", ChooseDirectSound, "DirectSound の初期化は正常に終了しました", 1},
    {"waveOut", ChooseWaveOut, "MME waveOut の初期化は正常に終了しました", 0},
    // The mono tone plays through the voice's two-channel copy.
    {"XAudio2", ChooseXAudio2, "XAudio2 の初期化は正常に終了しました", 0},
};

// In the run without XAudio2_8.dll only the XAudio2 row runs.
using rzsound::XAudio28Disabled;

TEST(SoundFallbackOutputWin, EachOpensAndKeepsFrequencyAndLevel) {
  SetLogFileOutput(1);
  // Both runs may go at once under ctest -j, and the engine refuses to start
  // while a window of its class exists: each run has a class of its own.
  SetWindowClassName(XAudio28Disabled() ? "RzSoundFallbackTest27" : "RzSoundFallbackTest");
  ChangeWindowMode(1);
  SetRunWhileInactive(1);
  // 1 kHz at 44.1 kHz, amplitude 0.25 of full scale, two seconds.
  const int frames = 88200;
  std::vector<uint8_t> pcm((size_t)frames * 2);
  for (int i = 0; i < frames; ++i) {
    const int16_t s = (int16_t)std::lround(8192.0 * std::sin(6.283185307179586 * 1000.0 * i / 44100.0));
    std::memcpy(&pcm[(size_t)i * 2], &s, 2);
  }
  const std::vector<uint8_t> image = rzsound::PcmWave(1, 44100, 16, pcm);

  for (const OutputRow& row : kOutputs) {
    const bool xaudio2 = row.choose == ChooseXAudio2;
    if (XAudio28Disabled() && !xaudio2) continue;
    SCOPED_TRACE(row.name);
    ::DeleteFileW(L"Log.txt");
    DeleteCaptures();
    row.choose(1);
    ASSERT_EQ(StartEngine(), 0);
    const std::string log = rzwin::ReadFileBytes(L"Log.txt");
    EXPECT_NE(log.find(row.opened), std::string::npos);
    EXPECT_EQ(log.find("WASAPI の初期化は正常に終了しました"), std::string::npos);
    EXPECT_EQ(IsDirectSoundOutput(), row.directSound);
    if (xaudio2) {
      EXPECT_EQ(GetXAudio2Version(), rzsound::ExpectedXAudio2Version());
    }

    SoundLoadParams p;
    FillSoundLoadParams(&p);
    const int h = LoadSoundFromMemImageWithParams(&p, 1, -1, image.data(), image.size(), 1, -1, 0, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(GetSoundFrequency(h), 44100);
    ASSERT_EQ(StartSoundHandle(h, kSoundPlayBack, 1), 0);
    for (int i = 0; i < 20000 && QuerySoundPlaying(h) == 1; ++i) {
      PumpEngineMessages();
      ::Sleep(1);
    }
    for (int i = 0; i < 30; ++i) {
      PumpEngineMessages();
      ::Sleep(10);
    }
    const std::vector<float> left = CapturedLeft();
    DeleteEngineHandle(h);
    StopEngine();
    EXPECT_EQ(Sound_GetLiveObjectCount(), 0);
    row.choose(0);

    // The loud stretch: from the first sample above a tenth of the tone to the last.
    size_t first = 0, last = left.size();
    while (first < left.size() && std::fabs(left[first]) < 0.025f) ++first;
    while (last > first && std::fabs(left[last - 1]) < 0.025f) --last;
    ASSERT_GT(last - first, 40000u);
    // Skip the edges, where the device may ramp.
    first += 2400;
    last -= 2400;
    // The null device is not paced: on a loaded machine the device may run
    // dry between two writes and play silence. Such 10 ms windows are counted
    // and left out; the tone itself must keep its pitch and level.
    const double expected = 0.25 / std::sqrt(2.0);  // a pan-centred mono buffer at full level on each side
    const size_t window = 480;
    std::vector<bool> gap((last - first) / window, false);
    double power = 0.0;
    size_t kept = 0, gaps = 0;
    for (size_t w = 0; w < gap.size(); ++w) {
      double p = 0.0;
      for (size_t i = first + w * window; i < first + (w + 1) * window; ++i) p += (double)left[i] * left[i];
      gap[w] = std::sqrt(p / (double)window) < expected / 2;
      if (gap[w]) {
        ++gaps;
      } else {
        power += p;
        kept += window;
      }
    }
    EXPECT_LT(gaps * 10, gap.size()) << gaps << " of " << gap.size() << " windows silent";
    // Periods between interpolated upward zero crossings inside the tone.
    double periods = 0.0;
    int periodCount = 0;
    double previous = -1.0;
    for (size_t i = first + 1; i < first + gap.size() * window; ++i) {
      if (gap[(i - first) / window]) {
        previous = -1.0;
        continue;
      }
      if (left[i - 1] < 0.0f && left[i] >= 0.0f) {
        const double at = (double)(i - 1) + (double)-left[i - 1] / (double)(left[i] - left[i - 1]);
        // A period 20 % off the tone's 48 frames spans the edge of a silence.
        if (previous >= 0.0 && at - previous > 38.4 && at - previous < 57.6) {
          periods += at - previous;
          ++periodCount;
        }
        previous = at;
      }
    }
    ASSERT_GT(periodCount, 1000);
    const double rate = 48000.0;  // the capture's rate
    const double frequency = rate * periodCount / periods;
    std::printf("%s: %.2f Hz, %zu of %zu windows silent\n", row.name, frequency, gaps, gap.size());
    EXPECT_NEAR(frequency, 1000.0, 5.0);
    const double rms = std::sqrt(power / (double)kept);
    EXPECT_NEAR(20.0 * std::log10(rms / expected), 0.0, 0.5);
  }
}

struct ChoiceCase {
  const char* name;
  void (*arrange)(int on);
  const char* attempts;  // the choice's record
  const char* logged;    // a line the failed or chosen output logged
};

// A failed WASAPI stays disabled for later starts until its setting is cleared.
void FailWasapiDevice(int on) {
  if (on) Sound_InjectFault(kSoundFaultWasapiDevice, E_FAIL, 1);
  else SetWasapiDisabledSetting(0);
}
void FailWaveOut(int on) {
  SetMmeOutputSetting(on, 0, 0);
  if (on) Sound_InjectFault(kSoundFaultWaveOutOpen, E_FAIL, 1);
}

const ChoiceCase kChoices[] = {
    {"WASAPI refused",
     FailWasapiDevice,
     "DirectMusic: not enabled, ASIO: not enabled, waveOut: not enabled, WASAPI exclusive: not enabled, "
     "WASAPI: failed, XAudio2: not enabled, DirectSound: opened",
     "IMMDevice の取得に失敗しました"},
    {"waveOut chosen", ChooseWaveOut, "DirectMusic: not enabled, ASIO: not enabled, waveOut: opened",
     "MME waveOut の初期化は正常に終了しました"},
    {"waveOut refused",
     FailWaveOut,
     "DirectMusic: not enabled, ASIO: not enabled, waveOut: failed, WASAPI exclusive: not enabled, WASAPI: opened",
     "WASAPI の初期化は正常に終了しました"},
};

// The output choice tries its rows in order, each once, and keeps each
// attempt's outcome; a refused output is left for the next row.
TEST(SoundFallbackOutputWin, TheChoiceTriesEachRowOnceInOrder) {
  if (XAudio28Disabled()) GTEST_SKIP() << "the XAudio2 run";
  SetLogFileOutput(1);
  SetWindowClassName("RzSoundChoiceTest");
  ChangeWindowMode(1);
  SetRunWhileInactive(1);
  for (const ChoiceCase& c : kChoices) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW(L"Log.txt");
    const uint64_t devices = Sound_GetCallCount(kSoundFaultWasapiDevice);
    c.arrange(1);
    ASSERT_EQ(StartEngine(), 0);
    const std::string attempts = rztest::AttemptsText(GetSoundOutputAttempts());
    std::printf("%s: %s\n", c.name, attempts.c_str());
    EXPECT_EQ(attempts, c.attempts);
    const std::string log = rzwin::ReadFileBytes(L"Log.txt");
    EXPECT_NE(log.find(c.logged), std::string::npos);
    // WASAPI is asked for its device once when it is tried at all.
    EXPECT_EQ(Sound_GetCallCount(kSoundFaultWasapiDevice) - devices,
              attempts.find("WASAPI: ") != std::string::npos ? 1u : 0u);
    StopEngine();
    Sound_ClearFaults();
    c.arrange(0);
    EXPECT_EQ(Sound_GetLiveObjectCount(), 0);
    EXPECT_EQ(IsMmeOutputEnabled(), 0);
  }
}

}  // namespace
