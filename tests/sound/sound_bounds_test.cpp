// Sound limits at their last good and first bad values: a float WAVE's block
// align against its channels (a padded frame converts as the plain one), and
// the next-play volume and the pan at the ends of their byte ranges under
// both volume curves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/RzMemory.h"
#include "Sound/RzSoundConvert.h"
#include "Sound/RzSoundInternal.h"
#include "WaveImage.h"

using namespace ReRaz;
using namespace rzsound;

namespace {

// Frames of `channels` float samples, each frame padded by `pad` zero bytes.
std::vector<uint8_t> FloatFrames(const std::vector<float>& samples, int channels, int pad) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < samples.size(); ++i) {
    Append(out, &samples[i], 4);
    if ((int)(i % (size_t)channels) == channels - 1) out.insert(out.end(), (size_t)pad, 0);
  }
  return out;
}

TEST(SoundBounds, FloatBlockAlignAgainstItsChannels) {
  const std::vector<float> samples = {0.5f, -0.25f, 1.0f, -1.0f, 0.125f, 0.0f};
  const std::vector<int16_t> converted = {16384, -8192, 32767, -32768, 4096, 0};
  struct Case {
    const char* what;
    uint16_t channels, blockAlign;
    int pad;
    bool accepted;
  };
  const Case cases[] = {
      {"mono, 4 bytes a frame", 1, 4, 0, true},
      {"mono, 3 bytes a frame", 1, 3, 0, false},
      {"mono, frames padded to 8 bytes", 1, 8, 4, true},
      {"stereo, 8 bytes a frame", 2, 8, 0, true},
      {"stereo, 7 bytes a frame", 2, 7, 0, false},
      {"stereo, frames padded to 12 bytes", 2, 12, 4, true},
      {"three channels, 12 bytes a frame", 3, 12, 0, true},
      {"three channels, 11 bytes a frame", 3, 11, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image =
        Riff({{"fmt ", FmtChunk(3, c.channels, 8000, 32, 16, c.blockAlign)},
              {"data", FloatFrames(samples, c.channels, c.pad)}});
    MemStream* stream = CreateMemStream(image.data(), image.size());
    SoundConvertRecord record{};
    const int setup = SetupSoundConvert(&record, GetMemStreamFuncSet(), stream, ~(uint32_t)kSkipWave, 2, 0);
    EXPECT_EQ(c.accepted, setup == 0);
    if (setup == 0) {
      const int64_t length = GetSoundConvertLength(&record);
      SoundFormat format{};
      void* data = nullptr;
      int64_t bytes = 0;
      ASSERT_EQ(0, ConvertWholeSoundStream(&record, &format, &data, &bytes));
      EXPECT_EQ(c.channels, format.channels);
      EXPECT_EQ(2 * c.channels, format.blockAlign);
      ASSERT_EQ((int64_t)(converted.size() * 2), bytes);
      EXPECT_EQ(bytes, length) << "the length is what the conversion gives";
      EXPECT_EQ(0, std::memcmp(converted.data(), data, (size_t)bytes));
      RZ_FREE(data);
      TerminateSoundConvert(&record);
    }
    GetMemStreamFuncSet()->close(stream);
  }
}

// The next play's volume holds 256 and above at 255 (full volume); 1 is the
// softest step, 0 and below silence; the pan's ends are one full side.
TEST(SoundBounds, NextPlayVolumeAndPanAtTheEndsOfTheirRanges) {
  const uint32_t curve = g_Sound.volumeCurve;
  for (uint32_t c : {0u, 1u}) {
    g_Sound.volumeCurve = c;
    SCOPED_TRACE(c ? "curve factor 10" : "curve factor 50");
    const int32_t softest = c ? -2406 : -10000;  // 100 x factor x log10(1 / 255), held at -10000
    const struct {
      int volume;
      int32_t db;
    } volumes[] = {{256, 0}, {255, 0}, {257, 0}, {1, softest}, {0, -10000}, {-1, -10000}};
    for (const auto& v : volumes) EXPECT_EQ(v.db, NextVolume255ToDb(v.volume)) << v.volume;
    EXPECT_EQ(0, Volume255ToDb(255));
    EXPECT_LT(0, Volume255ToDb(256)) << "the current volume takes 256 as it is";
    EXPECT_EQ(softest, Volume255ToDb(1));
    const struct {
      int pan;
      int32_t db;
    } pans[] = {{255, 10000}, {256, 10000}, {-255, -10000}, {-256, -10000}, {0, 0}};
    for (const auto& p : pans) EXPECT_EQ(p.db, Pan255ToDb(p.pan)) << p.pan;
    EXPECT_GT(10000, Pan255ToDb(c ? 254 : 200));
    EXPECT_LT(-10000, Pan255ToDb(c ? -254 : -200));
  }
  g_Sound.volumeCurve = curve;
}

}  // namespace
