// Load-time pitch change and time stretch, heard as a listener would judge
// them: a stretched tone keeps its period and changes its length, a
// resampled one changes its period, and a load with either setting gives the
// handle 16-bit PCM of the new length and period. Refusals leave the
// destination untouched.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <objbase.h>
#endif

#include <cmath>
#include <cstring>
#include <vector>

#include "Core/RzASyncLoad.h"
#include "Core/RzCharCode.h"
#include "Sound/RzSoundInternal.h"
#include "Sound/RzSoundPitch.h"
#include "Sound/RzSoundSoft.h"
#include "Core/RzThread.h"
#include "WaveImage.h"

using namespace ReRaz;
using namespace rzsound;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct SoundPitch : ::testing::Test {
  static void SetUpTestSuite() {
#ifdef _WIN32
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#endif
    InitCharCodes();
    InitializeASyncLoad(GetCurrentEngineThreadId());
  }
  void SetUp() override { ASSERT_EQ(InitializeSoundSystem(), 0); }
  void TearDown() override { TerminateSoundSystem(); }

  static SoftSoundRecord* Rec(int handle) { return GetSoftSoundDataRecord(handle); }
  // A soft sound holding a tone of the given period (frames), amplitude 0.5;
  // stereo gets the inverted tone on the right.
  static int Tone(int channels, int bits, int64_t frames, double period, int rate = 44100) {
    const int h = MakeSoftSoundWithFormat(channels, bits, rate, frames, bits == 32);
    if (h < 0) return h;
    SoftSoundRecord* r = Rec(h);
    for (int64_t i = 0; i < frames; ++i) {
      const double v = 0.5 * std::sin(2 * kPi * (double)(i % (int64_t)period) / period);
      for (int c = 0; c < channels; ++c) {
        const double s = c == 0 ? v : -v;
        const int64_t at = i * channels + c;
        if (bits == 32) static_cast<float*>(r->sound.Data)[at] = (float)s;
        else if (bits == 16) static_cast<int16_t*>(r->sound.Data)[at] = (int16_t)std::lround(s * 32767);
        else static_cast<uint8_t*>(r->sound.Data)[at] = (uint8_t)std::lround(128 + s * 127);
      }
    }
    return h;
  }
  // Sample (frame, channel) as a value in -1..1.
  static double At(SoftSoundRecord* r, int64_t frame, int c = 0) {
    const int64_t at = frame * r->Format.channels + c;
    if (r->Format.bitsPerSample == 32) return static_cast<const float*>(r->sound.Data)[at];
    if (r->Format.bitsPerSample == 16) return static_cast<const int16_t*>(r->sound.Data)[at] / 32767.0;
    return (static_cast<const uint8_t*>(r->sound.Data)[at] - 128) / 127.0;
  }
};

// Frames first..last hold a tone of the given period: half a period later the
// sample is its negation, and the level is that of a 0.5 sine.
template <class Sample>
void ExpectPeriod(Sample sample, int64_t first, int64_t last, double period, double tolerance) {
  const int64_t half = (int64_t)(period / 2);
  double worst = 0, energy = 0;
  for (int64_t i = first; i < last; ++i) {
    worst = std::fmax(worst, std::fabs(sample(i) + sample(i + half)));
    energy += sample(i) * sample(i);
  }
  EXPECT_LT(worst, tolerance) << "period " << period;
  EXPECT_NEAR(std::sqrt(energy / (double)(last - first)), 0.5 / std::sqrt(2.0), 0.01) << "period " << period;
}

TEST_F(SoundPitch, RefusalsLeaveTheDestinationUntouched) {
  const int source = Tone(1, 16, 1000, 100);
  const int same = MakeSoftSoundWithFormat(1, 16, 44100, 1000, 0);
  const int otherRate = MakeSoftSoundWithFormat(1, 16, 22050, 500, 0);
  const int otherWidth = MakeSoftSoundWithFormat(1, 8, 44100, 500, 0);
  const int player = MakeSoftSoundPlayerLike(same);
  ASSERT_GE(player, 0);
  struct Row {
    int destination;
    const char* why;
  } rows[] = {{same, "equal lengths"}, {otherRate, "other rate"}, {otherWidth, "other width"},
              {player, "a player"}, {-1, "no soft sound"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    SoftSoundRecord* d = Rec(row.destination);
    std::vector<uint8_t> before;
    if (d) {
      std::memset(d->sound.Data, 0x5A, (size_t)(d->sound.SampleCount * d->Format.blockAlign));
      before.assign(static_cast<uint8_t*>(d->sound.Data),
                    static_cast<uint8_t*>(d->sound.Data) + d->sound.SampleCount * d->Format.blockAlign);
    }
    EXPECT_EQ(TimeStretchSoftSound(source, row.destination), -1);
    EXPECT_EQ(ResampleSoftSound(source, row.destination), -1);
    if (d) {
      EXPECT_TRUE(std::equal(before.begin(), before.end(), static_cast<uint8_t*>(d->sound.Data)));
    }
  }
  EXPECT_EQ(TimeStretchSoftSound(-1, same), -1);
}

// A stretched tone keeps its period at every width, halved or doubled, in
// both channels (the period is found on the first). The tone's period of 100
// frames fits the 220..882-frame search at 44100 Hz three or more times, so
// the overlap-add is seamless; the last two search lengths are the tail.
TEST_F(SoundPitch, TimeStretchKeepsThePeriodAndChangesTheLength) {
  for (int bits : {8, 16, 32}) {
    for (int channels : {1, 2}) {
      for (int64_t target : {22050, 88200}) {
        SCOPED_TRACE(::testing::Message() << bits << " bits, " << channels << " channels, " << target << " frames");
        const int source = Tone(channels, bits, 44100, 100);
        const int destination = MakeSoftSoundWithFormat(channels, bits, 44100, target, bits == 32);
        ASSERT_GE(destination, 0);
        ASSERT_EQ(TimeStretchSoftSound(source, destination), 0);
        SoftSoundRecord* d = Rec(destination);
        const double tolerance = bits == 8 ? 0.02 : 1e-4;
        for (int c = 0; c < channels; ++c) {
          ExpectPeriod([&](int64_t i) { return (c ? -1 : 1) * At(d, i, c); }, 0, target - 2 * 882, 100, tolerance);
        }
        FreeTypedHandle(source, 0, 0);
        FreeTypedHandle(destination, 0, 0);
      }
    }
  }
}

// Resampling changes length and period together: 44100 frames of a 100-frame
// period into 22050 frames give a 50-frame period, into 88200 a 200-frame one.
// Integer data goes through float and back. The 64 frames at each end lack
// taps on one side.
TEST_F(SoundPitch, ResampleScalesThePeriodWithTheLength) {
  for (int bits : {16, 32}) {
    for (int64_t target : {22050, 88200}) {
      SCOPED_TRACE(::testing::Message() << bits << " bits, " << target << " frames");
      const int source = Tone(2, bits, 44100, 100);
      const int destination = MakeSoftSoundWithFormat(2, bits, 44100, target, bits == 32);
      ASSERT_EQ(ResampleSoftSound(source, destination), 0);
      SoftSoundRecord* d = Rec(destination);
      const double period = 100.0 * (double)target / 44100;
      for (int c = 0; c < 2; ++c) {
        ExpectPeriod([&](int64_t i) { return (c ? -1 : 1) * At(d, i, c); }, 2 * 128, target - 2 * 128 - 200, period,
                     0.01);
      }
      FreeTypedHandle(source, 0, 0);
      FreeTypedHandle(destination, 0, 0);
    }
  }
}

// Through the loader, a tone of a 160-frame period at 48000 Hz (three periods
// fill the 480-frame correlation window, so the period search lands on a
// multiple of it): the handle gets 16-bit PCM (also from an 8-bit file) of the
// stretched length, or of the same length at the raised or lowered pitch.
TEST_F(SoundPitch, LoadsWithPitchOrStretchGiveTheNewLengthAndPeriod) {
  struct Row {
    int bits;
    uint32_t pitch;
    float pitchRate;
    uint32_t stretch;
    float stretchRate;
    int64_t frames;
    double period;
  } rows[] = {
      {16, 1, 2.0f, 0, 1.0f, 48000, 80},   // an octave up
      {16, 1, 4.0f, 0, 1.0f, 48000, 40},   // two octaves: one doubling pass first
      {16, 1, 0.5f, 0, 1.0f, 48000, 320},  // an octave down
      {8, 0, 1.0f, 1, 2.0f, 96000, 160},   // twice as long, 8-bit in, 16-bit out
      {16, 1, 2.0f, 1, 0.5f, 24000, 80},   // both
      {16, 1, 1.0f, 1, 1.0f, 48000, 160},  // same lengths: the sound as it was, not unwritten memory
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.bits << " bits, pitch " << row.pitchRate << ", stretch "
                                      << row.stretchRate);
    const int tone = Tone(1, row.bits, 48000, 160, 48000);
    SoftSoundRecord* t = Rec(tone);
    const std::vector<uint8_t> data(static_cast<uint8_t*>(t->sound.Data),
                                    static_cast<uint8_t*>(t->sound.Data) + 48000 * row.bits / 8);
    FreeTypedHandle(tone, 0, 0);
    const std::vector<uint8_t> image = PcmWave(1, 48000, row.bits, data);
    SoundLoadParams p;
    FillSoundLoadParams(&p);
    p.pitchChange = row.pitch;
    p.pitchRate = row.pitchRate;
    p.timeStretch = row.stretch;
    p.timeStretchRate = row.stretchRate;
    const int h = LoadSoundFromMemImageWithParams(&p, 1, -1, image.data(), image.size(), 1, -1, 0, 0);
    ASSERT_GE(h, 0);
    SoundHandleRecord* r = GetSoundRecord(h, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Format.bitsPerSample, 16);
    EXPECT_EQ(r->Format.channels, 1);
    const SOUNDBUFFER& b = r->Buffer[0];
    ASSERT_EQ(b.Wave->Bytes, (uint32_t)(row.frames * 2));
    const auto* pcm = reinterpret_cast<const int16_t*>(b.Wave->Buffer);
    // The ends lack taps or are the stretch's tail (two longest periods).
    ExpectPeriod([&](int64_t i) { return pcm[i] / 32767.0; }, 256, row.frames - 2 * 960 - 320, row.period,
                 row.bits == 8 ? 0.03 : 0.01);
    FreeTypedHandle(h, 0, 0);
  }
}

}  // namespace
