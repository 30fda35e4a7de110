// What the platform converters parse themselves: MPEG audio frame headers
// as a table, the MP3 frame walk (ID3v2 and ID3v1 tags, junk before the
// first frame, a stray rate, truncation) and the chunk walk of compressed
// WAVE files.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/RzMemory.h"
#include "Sound/RzSoundPlatformParse.h"
#include "WaveImage.h"

using namespace ReRaz;

namespace {

// The walker's return code kept next to the struct it filled, so a test can check the code first
// and read the walk only when it is 0.
struct Walked {
  int result;
  MpegFrameWalk walk;
};

// Runs the walker over an in-memory image. The stream is closed before returning, which works
// because the result is handed back by value and the tests read only plain numbers from it.
Walked Walk(const std::vector<uint8_t>& image) {
  MemStream* s = CreateMemStream(image.data(), image.size());
  Walked w{};
  w.result = WalkMpegAudioFrames(GetMemStreamFuncSet(), s, &w.walk);
  GetMemStreamFuncSet()->close(s);
  return w;
}

// A frame of the header's length: the header, then filler without syncs.
void AddFrame(std::vector<uint8_t>& v, uint8_t b1, uint8_t b2, uint8_t b3) {
  // The parser under test supplies the length: for FB 90 64 it reports 417, so 4 header bytes and
  // 413 filler bytes are appended. The ASSERT leaves only this helper on failure, not the calling
  // test, and the image is then short of that frame.
  const uint8_t h[4] = {0xFF, b1, b2, b3};
  MpegAudioFrameHeader parsed{};
  ASSERT_EQ(ParseMpegAudioFrameHeader(h, &parsed), 0);
  v.insert(v.end(), h, h + 4);
  v.insert(v.end(), parsed.frameBytes - 4, 0x11);
}

// MPEG-1 Layer III 128 kbit/s stereo: 44100 Hz (417 bytes), 48000 Hz (384).
void Add44(std::vector<uint8_t>& v, int n = 1) {
  for (int i = 0; i < n; ++i) AddFrame(v, 0xFB, 0x90, 0x64);
}
// The rate bits in the third byte are all that differs from Add44: 0x94 against 0x90, giving 144 *
// 128000 / 48000 = 384 bytes.
void Add48(std::vector<uint8_t>& v) { AddFrame(v, 0xFB, 0x94, 0x64); }
// MPEG-2 Layer III 64 kbit/s stereo at 22050 Hz: 208 bytes, 576 samples.
void Add22(std::vector<uint8_t>& v) { AddFrame(v, 0xF3, 0x80, 0x64); }

// Writes the 10-byte tag header followed by a zeroed body. The size field is stored exactly as
// passed and is not derived from bodyBytes, so the caller has to keep the two in step.
std::vector<uint8_t> Id3v2(uint8_t version, uint8_t flags, const uint8_t size[4], size_t bodyBytes) {
  std::vector<uint8_t> v = {'I', 'D', '3', version, 0, flags, size[0], size[1], size[2], size[3]};
  v.insert(v.end(), bodyBytes, 0);
  return v;
}

}  // namespace

TEST(MpegFrameHeader, CasesAsATable) {
  struct Row {
    uint8_t b[4];
    int result;
    int layer, version, kbit, rate, pad, channels, bytes, samples;
  } rows[] = {
      {{0xFF, 0xFB, 0x90, 0x64}, 0, 2, 0, 128, 44100, 0, 2, 417, 1152},  // the common MP3 frame
      {{0xFF, 0xFB, 0x92, 0xC4}, 0, 2, 0, 128, 44100, 1, 1, 418, 1152},  // padded, mono
      {{0xFF, 0xF5, 0xD0, 0x00}, 0, 1, 1, 144, 22050, 0, 2, 940, 1152},  // MPEG-2 Layer II, index 13
      {{0xFF, 0xF3, 0x80, 0x64}, 0, 2, 1, 64, 22050, 0, 2, 208, 576},    // MPEG-2 Layer III
      {{0xFF, 0xE3, 0x84, 0xC0}, 0, 2, 2, 64, 12000, 0, 1, 384, 576},    // MPEG-2.5 Layer III
      {{0xFF, 0xFF, 0x90, 0x00}, 0, 0, 0, 288, 44100, 0, 2, 312, 384},   // Layer I: 4-byte slots
      {{0xFF, 0xFB, 0xF0, 0x64}, -1, 0, 0, 0, 0, 0, 0, 0, 0},            // bit-rate index 15
      {{0xFF, 0xFB, 0x9C, 0x64}, -1, 0, 0, 0, 0, 0, 0, 0, 0},            // sample-rate index 3
      {{0xFF, 0xEB, 0x90, 0x64}, -1, 0, 0, 0, 0, 0, 0, 0, 0},            // version bits 01
      {{0xFF, 0xF9, 0x90, 0x64}, -1, 0, 0, 0, 0, 0, 0, 0, 0},            // layer bits 00
      {{0xFE, 0xFB, 0x90, 0x64}, -2, 0, 0, 0, 0, 0, 0, 0, 0},            // no 0xFF
      {{0xFF, 0xDB, 0x90, 0x64}, -2, 0, 0, 0, 0, 0, 0, 0, 0},            // a sync bit clear
  };
  for (const Row& row : rows) {
    // The casts make the bytes print as numbers; a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << std::hex << (int)row.b[0] << ' ' << (int)row.b[1] << ' ' << (int)row.b[2]);
    MpegAudioFrameHeader h{};
    ASSERT_EQ(ParseMpegAudioFrameHeader(row.b, &h), row.result);
    if (row.result != 0) continue;
    EXPECT_EQ(h.layer, row.layer);
    EXPECT_EQ(h.version, row.version);
    EXPECT_EQ(h.kbitPerSec, (uint32_t)row.kbit);
    EXPECT_EQ(h.samplesPerSec, (uint32_t)row.rate);
    EXPECT_EQ(h.padBit, row.pad);
    EXPECT_EQ(h.channels, row.channels);
    EXPECT_EQ(h.frameBytes, (uint32_t)row.bytes);
    EXPECT_EQ(h.samplesPerFrame, (uint32_t)row.samples);
  }
}

TEST(MpegFrameWalk, TagsAndJunk) {
  // ID3v2 sizes carry 7 bits per byte, so 0x20 in the third byte means 32 * 128 = 4096. Read as an
  // ordinary big-endian number it would be 8192, and the walk would skip real frames.
  const uint8_t tag4096[4] = {0x00, 0x00, 0x20, 0x00};
  struct Row {
    const char* name;
    std::vector<uint8_t> image;
    int result;
    int64_t firstFrame, dataEnd, samples;
    int rate;
  };
  std::vector<uint8_t> plain;
  Add44(plain, 5);
  std::vector<uint8_t> v3 = Id3v2(3, 0, tag4096, 4096);
  Add44(v3, 5);
  // The tag's size field leaves out both header and footer, so the first frame is expected at 10 +
  // 4096 + 10 = 4116.
  std::vector<uint8_t> v4 = Id3v2(4, 0x10, tag4096, 4096 + 10);  // footer: 10 bytes more
  Add44(v4, 5);
  std::vector<uint8_t> v1 = plain;
  v1.insert(v1.end(), {'T', 'A', 'G'});
  v1.insert(v1.end(), 125, 0xFF);  // syncs inside the tag must not be read
  std::vector<uint8_t> junk;
  // A single frame at another rate ahead of the run is tolerated: firstFrame moves past its 208
  // bytes, yet its 576 samples stay in the expected total, 576 + 5 * 1152 = 6336.
  Add22(junk);
  Add44(junk, 5);
  std::vector<uint8_t> stray;
  Add44(stray, 2);
  // Here the other rate comes after two matching frames and more follow it, so the walk must fail
  // instead of skipping the frame as it does for the leading one.
  Add48(stray);
  Add44(stray, 2);
  std::vector<uint8_t> garbage(64, 0x42);
  garbage.insert(garbage.end(), plain.begin(), plain.end());
  // The fifth frame loses 100 of its 417 bytes. The data end follows the stream, 2085 - 100 =
  // 1985, but the cut frame still counts for its full 1152 samples.
  std::vector<uint8_t> truncated(plain.begin(), plain.end() - 100);
  std::vector<uint8_t> trailing = plain;
  trailing.insert(trailing.end(), 50, 0x00);
  std::vector<uint8_t> reserved;
  Add44(reserved, 2);
  // Unlike the trailing zeros, which merely end the data, these bytes carry a valid sync with a
  // reserved field, and that makes the whole walk fail.
  reserved.insert(reserved.end(), {0xFF, 0xFB, 0xF0, 0x64});  // bit-rate index 15
  reserved.insert(reserved.end(), 400, 0x11);
  const int64_t f = 417, s = 1152;
  const Row rows[] = {
      {"plain", plain, 0, 0, 5 * f, 5 * s, 44100},
      {"id3v2.3 of 4096 bytes", v3, 0, 4106, 4106 + 5 * f, 5 * s, 44100},
      {"id3v2.4 with footer", v4, 0, 4116, 4116 + 5 * f, 5 * s, 44100},
      {"id3v1 at the end", v1, 0, 0, 5 * f, 5 * s, 44100},
      {"22050 Hz junk frame first", junk, 0, 208, 208 + 5 * f, 576 + 5 * s, 44100},
      {"a stray 48000 Hz frame", stray, -1, 0, 0, 0, 0},
      {"garbage before the frames", garbage, 0, 64, 64 + 5 * f, 5 * s, 44100},
      {"last frame cut", truncated, 0, 0, 5 * f - 100, 5 * s, 44100},
      {"trailing zeros", trailing, 0, 0, 5 * f, 5 * s, 44100},
      {"reserved field", reserved, -1, 0, 0, 0, 0},
      {"no frame", std::vector<uint8_t>(1000, 0x42), -1, 0, 0, 0, 0},
      {"empty", {}, -1, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Walked w = Walk(row.image);
    ASSERT_EQ(w.result, row.result);
    // The zeros in the failing rows are only fillers; nothing is compared once the expected code
    // has been seen.
    if (row.result != 0) continue;
    EXPECT_EQ(w.walk.firstFrame, row.firstFrame);
    EXPECT_EQ(w.walk.dataEnd, row.dataEnd);
    EXPECT_EQ(w.walk.totalSamples, row.samples);
    EXPECT_EQ(w.walk.first.samplesPerSec, (uint32_t)row.rate);
  }
}

TEST(AcmWaveChunks, LayoutAndRefusals) {
  using namespace rzsound;
  const std::vector<uint8_t> data(1000, 0x55);
  // IMA ADPCM (0x11) with its 2-byte extra field.
  std::vector<uint8_t> imaFmt = FmtChunk(0x11, 2, 44100, 4, 20);
  // Bytes 16 and 17 of the format hold the little-endian count of extra bytes. The 20-byte chunk
  // is 18 bytes of fixed fields plus these 2.
  imaFmt[16] = 2;
  struct Row {
    const char* name;
    std::vector<uint8_t> image;
    int result;
    int64_t formatPosition, dataStart, dataSize;
    int extra, bits;
  };
  std::vector<uint8_t> bigExtra = FmtChunk(0x11, 2, 44100, 4, 20);
  bigExtra[16] = 0xFF;  // claims 255 extra bytes, holds 2
  std::vector<uint8_t> cut = Riff({{"fmt ", imaFmt}, {"data", data}});
  // The data chunk's header still announces 1000 bytes while 600 remain, so the expected size
  // comes from the stream's end.
  cut.resize(cut.size() - 400);
  // With a 4-byte block and 2 channels, each sample takes 2 bytes, which gives the 16 bits
  // expected below.
  std::vector<uint8_t> pcm16 = FmtChunk(1, 2, 44100, 0, 16, 4);  // bits derived from the block
  // Positions count from the start of the file: 12 bytes of RIFF header and 8 of chunk header put
  // the format body at 20. In the first row, 20 format bytes, a 12-byte fact chunk and the data
  // chunk's header then bring the data to 60. A leading bext chunk is accepted, whereas a leading
  // LIST is refused.
  const Row rows[] = {
      {"ima", Riff({{"fmt ", imaFmt}, {"fact", {0, 0, 0, 0}}, {"data", data}}), 0, 20, 60, 1000, 2, 4},
      {"bext first", Riff({{"bext", std::vector<uint8_t>(8, 0)}, {"fmt ", imaFmt}, {"data", data}}), 0, 36, 64,
       1000, 2, 4},
      {"extra size cut to the chunk", Riff({{"fmt ", bigExtra}, {"data", data}}), 0, 20, 48, 1000, 2, 4},
      {"data cut to the stream", cut, 0, 20, 48, 600, 2, 4},
      {"16-byte PCM fmt", Riff({{"fmt ", pcm16}, {"data", data}}), 0, 20, 44, 1000, 0, 16},
      {"fmt not first", Riff({{"LIST", {1, 2}}, {"fmt ", imaFmt}, {"data", data}}), -1, 0, 0, 0, 0, 0},
      {"no data chunk", Riff({{"fmt ", imaFmt}}), -1, 0, 0, 0, 0, 0},
      {"RF64", Riff({{"fmt ", imaFmt}, {"data", data}}, "RF64"), -1, 0, 0, 0, 0, 0},
      {"fmt over 64 KiB", Riff({{"fmt ", std::vector<uint8_t>(65537, 1)}, {"data", data}}), -1, 0, 0, 0, 0, 0},
  };
  // The baseline for the leak checks: each row has to bring the allocation count back to this
  // value.
  const uint32_t before = GetAllocCount();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemStream* s = CreateMemStream(row.image.data(), row.image.size());
    AcmWaveLayout layout{};
    ASSERT_EQ(WalkAcmWaveChunks(GetMemStreamFuncSet(), s, &layout), row.result);
    // Closed before the count is compared, so that whatever the stream itself allocated does not
    // show up as a leak of the walk. The layout is still read afterwards, so its format block must
    // not depend on the open stream.
    GetMemStreamFuncSet()->close(s);
    if (row.result != 0) {
      // A refused file must leave no format block behind, because the caller frees one only after
      // success.
      EXPECT_EQ(GetAllocCount(), before);
      continue;
    }
    EXPECT_EQ(layout.formatPosition, row.formatPosition);
    EXPECT_EQ(layout.dataStart, row.dataStart);
    EXPECT_EQ(layout.dataSize, row.dataSize);
    // Holds for the 16-byte PCM chunk as well: the returned block is at least 18 bytes long, so
    // the extra-size field at 16 and 17 can be read and is expected to be 0 there.
    EXPECT_GE(layout.formatBytes, 18u);
    EXPECT_EQ(layout.format[16] | layout.format[17] << 8, row.extra);
    EXPECT_EQ(layout.format[14] | layout.format[15] << 8, row.bits);
    // On success the format block belongs to the caller, and without this release the next refused
    // row and the final count would both fail.
    RZ_FREE(layout.format);
  }
  EXPECT_EQ(GetAllocCount(), before);
}
