// The sound conversion: the WAVE / RF64 reader's cases as a table, block
// reads, seeks and the end flag, Ogg loop comments, chained Vorbis parts,
// Opus layouts and lengths, decodes equal to the plain libraries', every
// fixture cut at every length refused or read without leaving anything
// allocated, and each refused set-up's reason in the log.
#include <gtest/gtest.h>
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ChainAttempts.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundConvert.h"
#include "RzTestSupport.h"
#include "SoundCapture.h"
#include "WaveImage.h"

using namespace ReRaz;
using namespace rzsound;

namespace {

// One conversion over a memory image, released at the end of the scope.
struct Conversion {
  // The constructor moves the bytes in here before it opens the stream over them. The stream is
  // closed in the destructor's body, so while this member still exists.
  std::vector<uint8_t> image;
  MemStream* stream = nullptr;
  SoundConvertRecord record{};
  // Result of SetupSoundConvert: 0 means the record is live and has to be terminated. It starts at
  // -1, so a record that was not set up is not terminated.
  int setup = -1;
  // Each bit in skip leaves one converter out, and 0 lets them all try. The width is the sample
  // size in bytes that is asked for: 2 gives 16-bit output from Vorbis, 1 gives 8-bit.
  explicit Conversion(std::vector<uint8_t> bytes, uint32_t skip = 0, uint32_t width = 2) : image(std::move(bytes)) {
    stream = CreateMemStream(image.data(), image.size());
    setup = SetupSoundConvert(&record, GetMemStreamFuncSet(), stream, skip, width, 0);
  }
  // The record was set up over the stream, so it goes first and the stream after it. The
  // allocation checks below put the object in an inner scope so that this has run before they
  // count.
  ~Conversion() {
    if (setup == 0) TerminateSoundConvert(&record);
    GetMemStreamFuncSet()->close(stream);
  }
  // Converts the whole sound into a block the engine allocates, copies it out and gives the block
  // back with RZ_FREE, so the result does not count as a live allocation. A failed conversion
  // comes back as an empty vector, which is why callers check the size or compare with known data.
  std::vector<uint8_t> Whole() {
    SoundFormat f{};
    void* data = nullptr;
    int64_t bytes = 0;
    if (ConvertWholeSoundStream(&record, &f, &data, &bytes) != 0) return {};
    std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
    RZ_FREE(data);
    return out;
  }
};

// Takes the low byte of one generator value per byte. With a fixed seed the same count gives the
// same data, so it serves both as PCM content and as data that is no sound at all.
std::vector<uint8_t> Bytes(int count, int seed = 1) {
  std::vector<uint8_t> v((size_t)count);
  rztest::TestRng rng((uint64_t)seed);
  for (uint8_t& b : v) b = (uint8_t)rng.Next();
  return v;
}

// The samples' raw bytes one after another, as a float WAVE's data chunk holds them. Copying
// through a byte array keeps the bit pattern without reading a float through another type.
std::vector<uint8_t> FloatData(std::initializer_list<float> values) {
  std::vector<uint8_t> out;
  for (float f : values) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

// Each image is set up with the WAVE reader alone, then its format, length and loop are compared
// with the row. Refused rows carry zeros in the fields that are not looked at, since the check
// reads those only for an accepted image.
TEST(WaveConvert, HeaderCasesAsATable) {
  const auto pcm = Bytes(1000);
  struct Row {
    const char* name;
    std::vector<uint8_t> image;
    bool accepted;
    int bits;
    // In bytes of converted output, not of the source. 1001 bytes of 4-byte frames hold 250 whole
    // ones, so 1000; 800 bytes of float stereo are 100 frames of 8 bytes, which become 100 of 4,
    // so 400.
    int64_t length;
    // In frames as the smpl chunk gives them; -1 for both means no loop.
    int64_t loopStart, loopEnd;
  };
  // The form type stands at byte 8, after the 4-byte id and the 4-byte size. This image keeps a
  // good id with a wrong form; the next one has a wrong id, at byte 0, with a good form.
  std::vector<uint8_t> badForm = PcmWave(2, 44100, 16, pcm);
  std::memcpy(badForm.data() + 8, "WAVX", 4);
  std::vector<uint8_t> notRiff = PcmWave(2, 44100, 16, pcm);
  std::memcpy(notRiff.data(), "RIFX", 4);
  // An 8-bit mono image (one byte a frame) whose data chunk claims more bytes
  // than the stream holds after it.
  const auto claiming = [&](uint32_t extra) {
    std::vector<uint8_t> image = PcmWave(1, 22050, 8, pcm);
    static const char kData[] = "data";
    // The first "data" in the image is the chunk's id, because the header comes before the
    // samples. The 4 added step over the id to its size field.
    const size_t at = (size_t)(std::search(image.begin(), image.end(), kData, kData + 4) - image.begin()) + 4;
    uint32_t size;
    std::memcpy(&size, &image[at], 4);
    // The true size is 1000, so an extra of 1 claims 1001. The largest extra, 0x7FFFFFF0, gives
    // 2147484632, which still fits 32 unsigned bits but is past the signed 32-bit maximum, so a
    // reader that used a signed size would see it as negative.
    size += extra;
    std::memcpy(&image[at], &size, 4);
    return image;
  };
  const Row rows[] = {
      {"plain 16-bit stereo", PcmWave(2, 44100, 16, pcm), true, 16, 1000, -1, -1},
      {"16-byte fmt takes bits from the block", Riff({{"fmt ", FmtChunk(1, 2, 44100, 8, 16, 4)}, {"data", pcm}}), true,
       16, 1000, -1, -1},
      {"odd chunks before fmt and data", Riff({{"junk", Bytes(7)}, {"fmt ", FmtChunk(1, 2, 44100, 16)},
                                               {"LIST", Bytes(3)}, {"data", pcm}}),
       true, 16, 1000, -1, -1},
      {"data cut to whole frames", PcmWave(2, 44100, 16, Bytes(1001)), true, 16, 1000, -1, -1},
      {"data claiming what the stream holds", claiming(0), true, 8, 1000, -1, -1},
      {"data claiming a byte past the stream", claiming(1), true, 8, 1000, -1, -1},
      {"data claiming far past the stream", claiming(0x7FFFFFF0u), true, 8, 1000, -1, -1},
      {"not RIFF", notRiff, false, 0, 0, -1, -1},
      {"not WAVE", badForm, false, 0, 0, -1, -1},
      {"extensible", Riff({{"fmt ", FmtChunk(0xFFFE, 2, 44100, 16, 40)}, {"data", pcm}}), false, 0, 0, -1, -1},
      {"zero channels", Riff({{"fmt ", FmtChunk(1, 0, 44100, 16, 16, 4)}, {"data", pcm}}), false, 0, 0, -1, -1},
      {"24-bit float", Riff({{"fmt ", FmtChunk(3, 2, 44100, 24)}, {"data", pcm}}), false, 0, 0, -1, -1},
      {"fmt over 64 KiB", Riff({{"fmt ", FmtChunk(1, 2, 44100, 16, 65538)}, {"data", pcm}}), false, 0, 0, -1, -1},
      {"smpl over 64 KiB", Riff({{"fmt ", FmtChunk(1, 2, 44100, 16)}, {"data", pcm}, {"smpl", SmplChunk(1, 2, 65538)}}),
       false, 0, 0, -1, -1},
      {"smpl of 36 bytes", Riff({{"fmt ", FmtChunk(1, 2, 44100, 16)}, {"data", pcm}, {"smpl", SmplChunk(1, 2, 36)}}),
       true, 16, 1000, -1, -1},
      {"smpl of 59 bytes", Riff({{"fmt ", FmtChunk(1, 2, 44100, 16)}, {"data", pcm}, {"smpl", SmplChunk(1, 2, 59)}}),
       true, 16, 1000, -1, -1},
      {"smpl after data", Riff({{"fmt ", FmtChunk(1, 2, 44100, 16)}, {"data", pcm}, {"smpl", SmplChunk(10, 200)}}),
       true, 16, 1000, 10, 200},
      {"smpl before data", Riff({{"fmt ", FmtChunk(1, 2, 44100, 16)}, {"smpl", SmplChunk(7, 70, 61)}, {"data", pcm}}),
       true, 16, 1000, 7, 70},
      {"RF64 size from ds64", Rf64(FmtChunk(1, 2, 48000, 16), pcm, {{"smpl", SmplChunk(3, 30)}}), true, 16, 1000, 3,
       30},
      {"float stereo halves its length", Riff({{"fmt ", FmtChunk(3, 2, 44100, 32)}, {"data", Bytes(800)}}), true, 16,
       400, -1, -1},
  };
  // FmtChunk fills a zero block or byte rate in: these write the zeros.
  const Row zeroRows[] = {
      {"zero block align", Riff({{"fmt ", [] {
                                    auto f = FmtChunk(1, 2, 44100, 16);
                                    // The block align is bytes 12 and 13 of the fmt body, after
                                    // the tag (2), channels (2), sample rate (4) and byte rate
                                    // (4).
                                    f[12] = f[13] = 0;
                                    return f;
                                  }()},
                                 {"data", pcm}}),
       false, 0, 0, -1, -1},
      {"zero byte rate", Riff({{"fmt ", [] {
                                  auto f = FmtChunk(1, 2, 44100, 16);
                                  // The byte rate is the four bytes from 8, just before the block
                                  // align, which keeps its good value here so that only one field
                                  // is wrong.
                                  f[8] = f[9] = f[10] = f[11] = 0;
                                  return f;
                                }()},
                               {"data", pcm}}),
       false, 0, 0, -1, -1},
  };
  // An ASSERT in here returns from the lambda only, so a row that fails does not keep the
  // following rows from being checked.
  auto check = [](const Row& row) {
    SCOPED_TRACE(row.name);
    // Counted before the conversion exists and compared after the inner scope has destroyed it, so
    // refused images are held to the same rule as accepted ones: nothing stays allocated.
    const uint32_t live = GetAllocCount();
    {
      // The complement sets every skip bit except the WAVE one. Otherwise an image that the WAVE
      // reader refuses could still be taken by a later converter, and the row would not show the
      // refusal.
      Conversion c(row.image, ~(uint32_t)kSkipWave);
      ASSERT_EQ(c.setup == 0, row.accepted);
      if (row.accepted) {
        SoundFormat f{};
        GetSoundConvertFormat(&c.record, &f);
        EXPECT_EQ(f.formatTag, kFormatPcm);
        EXPECT_EQ(f.bitsPerSample, row.bits);
        EXPECT_EQ(f.extraSize, 0);
        EXPECT_EQ(GetSoundConvertLength(&c.record), row.length);
        // Started at 0, not -1, so the rows without a loop pass only if the call itself writes -1
        // to both.
        int64_t s = 0, e = 0;
        GetSoundConvertLoopPoints(&c.record, &s, &e);
        EXPECT_EQ(s, row.loopStart);
        EXPECT_EQ(e, row.loopEnd);
      }
    }
    EXPECT_EQ(GetAllocCount(), live);
  };
  for (const Row& row : rows) check(row);
  for (const Row& row : zeroRows) check(row);
}

// The expected values are the samples times 32768, with the fraction dropped and the result held
// in the 16-bit range. 0.99999 gives 32767.67, so 32767; -0.00002 gives -0.66, so 0 where rounding
// would give -1; 1.0 and 2.0 give 32768 and 65536, both held at 32767.
TEST(WaveConvert, FloatSamplesTruncateAndClamp) {
  Conversion c(Riff({{"fmt ", FmtChunk(3, 1, 44100, 32)},
                     {"data", FloatData({1.0f, -1.0f, 0.99999f, -0.00002f, 0.5f, 2.0f})}}));
  ASSERT_EQ(c.setup, 0);
  const auto out = c.Whole();
  ASSERT_EQ(out.size(), 12u);
  const auto* s = reinterpret_cast<const int16_t*>(out.data());
  EXPECT_EQ(s[0], 32767);
  EXPECT_EQ(s[1], -32768);
  EXPECT_EQ(s[2], 32767);
  EXPECT_EQ(s[3], 0);
  EXPECT_EQ(s[4], 16384);
  EXPECT_EQ(s[5], 32767);
}

TEST(WaveConvert, ReadsPastTheEndSetTheEndFlagUntilASeek) {
  // 16000 bytes are 4000 stereo frames. The first read of 10000 is filled, the second gets the
  // 6000 that are left and raises the end flag, and the third gets nothing.
  const auto pcm = Bytes(16000);
  Conversion c(PcmWave(2, 44100, 16, pcm));
  ASSERT_EQ(c.setup, 0);
  std::vector<uint8_t> buffer(10000);
  ASSERT_EQ(RunSoundConvert(&c.record, buffer.data(), 10000), 10000);
  EXPECT_EQ(std::memcmp(buffer.data(), pcm.data(), 10000), 0);
  EXPECT_EQ(RunSoundConvert(&c.record, buffer.data(), 10000), 6000);
  EXPECT_EQ(GetSoundConvertEndFlag(&c.record), 1);
  EXPECT_EQ(RunSoundConvert(&c.record, buffer.data(), 10000), 0);
  // A seek closer than 16 bytes does nothing, the end flag included.
  EXPECT_EQ(SeekSoundConvert(&c.record, 4000 - 3), 0);
  // Frame 3997 starts at byte 15988, 12 bytes short of the position at 16000, so the seek reports
  // success and moves nothing.
  EXPECT_EQ(GetSoundConvertEndFlag(&c.record), 1);
  // Frame 100 is byte 400, far enough from the end to be a real move. It clears the flag, and the
  // next read has to match the source from byte 400.
  EXPECT_EQ(SeekSoundConvert(&c.record, 100), 0);
  EXPECT_EQ(GetSoundConvertEndFlag(&c.record), 0);
  ASSERT_EQ(RunSoundConvert(&c.record, buffer.data(), 8), 8);
  EXPECT_EQ(std::memcmp(buffer.data(), pcm.data() + 400, 8), 0);
  // A record that was not set up is refused with -1, which is why the Conversion destructor looks
  // at the set-up's result first.
  SoundConvertRecord zero{};
  EXPECT_EQ(TerminateSoundConvert(&zero), -1);
}

// Seeks land on the source's own frame wherever its frame size differs from
// the converter's output (float read as 16-bit) or is unusual (8-bit mono,
// 24-bit): what a seek then reads is what the whole conversion holds there,
// up to the last frame and the end. 1001 frames, so no size is a multiple of 16.
TEST(WaveConvert, SeeksLandOnTheSourceFrameOfEveryFrameSize) {
  struct Format {
    const char* what;
    uint16_t tag, channels, bits;
    // Bytes in one converted frame. It differs from the source's frame only for float, whose
    // 4-byte samples come out as 2: stereo goes from 8 bytes to 4, while 24-bit stereo stays at 6.
    int outBlock;
  };
  const Format formats[] = {{"8-bit mono", 1, 1, 8, 1},
                            {"16-bit stereo", 1, 2, 16, 4},
                            {"24-bit stereo", 1, 2, 24, 6},
                            {"float stereo", 3, 2, 32, 4},
                            {"float mono", 3, 1, 32, 2}};
  constexpr int kFrames = 1001;
  for (const Format& f : formats) {
    SCOPED_TRACE(f.what);
    std::vector<uint8_t> data;
    if (f.tag == 3) {
      rztest::TestRng rng(5);
      for (int i = 0; i < kFrames * f.channels; ++i) {
        // A whole number from -30000 to 30000 over 32768, which a float holds exactly. Converting
        // it back to 16 bits therefore loses nothing and reaches no clamp.
        const float v = (float)((int)(rng.Next() % 60001) - 30000) / 32768.0f;
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        data.insert(data.end(), b, b + 4);
      }
    } else {
      data = Bytes(kFrames * f.channels * f.bits / 8, 9);
    }
    Conversion c(Riff({{"fmt ", FmtChunk(f.tag, f.channels, 22050, f.bits)}, {"data", data}}));
    ASSERT_EQ(c.setup, 0);
    // The whole conversion is the reference: each read after a seek is compared with a slice of
    // it, so the test needs no arithmetic of its own for the samples.
    const std::vector<uint8_t> whole = c.Whole();
    ASSERT_EQ(whole.size(), (size_t)kFrames * f.outBlock);
    // The order matters, because a seek of under 16 bytes is ignored. Each read moves on by up to
    // 16 frames, and the shortest jump between entries is then from 516 back to 17, which is 499
    // bytes even at one byte a frame. Keep neighbouring entries far apart when adding one.
    for (const int frame : {500, 17, 999, 0, 1000, 1, 1001}) {
      ASSERT_EQ(SeekSoundConvert(&c.record, frame), 0) << frame;
      std::vector<uint8_t> got((size_t)16 * f.outBlock, 0xEE);
      // At most the 16 frames asked for, less near the end: frame 999 leaves 2, frame 1000 leaves
      // 1, and frame 1001 is the end itself, where the seek still succeeds and the read gives 0
      // bytes.
      const int64_t want = std::min<int64_t>(16, kFrames - frame) * f.outBlock;
      ASSERT_EQ(RunSoundConvert(&c.record, got.data(), (int64_t)got.size()), want) << frame;
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + want, whole.begin() + (ptrdiff_t)frame * f.outBlock))
          << "at frame " << frame;
    }
  }
}

// A float header whose byte rate claims far more than its frames take sizes
// the source buffer past what one output block holds: each block still
// converts no more frames than the output block takes, read in small pieces
// as a stream reads it.
TEST(WaveConvert, AnInflatedFloatByteRateConvertsBlockByBlockAsTheTrueOne) {
  std::vector<uint8_t> data;
  rztest::TestRng rng(8);
  // 30011 stereo frames, or 240088 bytes of source, so that the conversion takes more than a
  // single small block.
  for (int i = 0; i < 2 * 30011; ++i) {
    const float v = (float)((int)(rng.Next() % 60001) - 30000) / 32768.0f;
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    data.insert(data.end(), b, b + 4);
  }
  std::vector<uint8_t> fmt = FmtChunk(3, 2, 22050, 32);
  // Built while the header still has its true byte rate. The header is patched afterwards, so this
  // image has to be made first.
  Conversion truth(Riff({{"fmt ", fmt}, {"data", data}}));
  ASSERT_EQ(truth.setup, 0);
  const std::vector<uint8_t> whole = truth.Whole();
  ASSERT_EQ(whole.size(), (size_t)30011 * 4);
  // 1234800 bytes per second in place of 176400. The block align stays at its true value, so the
  // frames themselves are still described correctly.
  const uint32_t inflated = 22050 * 8 * 7;  // seven times the true rate
  std::memcpy(&fmt[8], &inflated, 4);
  Conversion c(Riff({{"fmt ", fmt}, {"data", data}}));
  ASSERT_EQ(c.setup, 0);
  std::vector<uint8_t> pieces;
  // 1000 bytes are 250 output frames, so one converted block is handed out over several calls, and
  // what is left of it has to carry over from one call to the next.
  std::vector<uint8_t> piece(1000);
  for (int64_t n; (n = RunSoundConvert(&c.record, piece.data(), (int64_t)piece.size())) > 0;)
    pieces.insert(pieces.end(), piece.begin(), piece.begin() + n);
  EXPECT_TRUE(pieces == whole);
}

std::vector<uint8_t> ReadFile(const char* name) { return rztest::ReadWholeFile(rzsound::FixturePath(name)); }

TEST(OggConvert, LoopCommentsAsATable) {
  struct Row {
    const char* file;
    // The end is the start plus the length tag: for loop_both, 44100 + 88200 = 132300. For the row
    // that ends at the last 64-bit value, a start of 2^62 leaves a length of 2^62 - 1. Rows with
    // -1 are files whose tags give no loop.
    int64_t start, end;
  } rows[] = {
      {"loop_both.ogg", 44100, 132300}, {"loop_start.ogg", 1000, 44100}, {"loop_length.ogg", 0, 500},
      {"loop_lower.ogg", -1, -1},       {"loop_negative.ogg", -1, -1},   {"tone.ogg", -1, -1},
      // The loop's end at the last 64-bit value, one past it, and both tags at the largest.
      {"loop_end_last.ogg", 1ll << 62, INT64_MAX},
      {"loop_end_past.ogg", -1, -1},
      {"loop_end_max.ogg", -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    Conversion c(ReadFile(row.file));
    ASSERT_EQ(c.setup, 0);
    EXPECT_EQ(c.record.kind, (uint32_t)kConvertOggVorbis);
    int64_t s = 0, e = 0;
    // Without a loop the call returns -1 and still writes -1 to both outputs, as the two checks
    // after it require.
    EXPECT_EQ(GetSoundConvertLoopPoints(&c.record, &s, &e), row.start >= 0 ? 0 : -1);
    EXPECT_EQ(s, row.start);
    EXPECT_EQ(e, row.end);
  }
}

// The plain library's decode of a Vorbis file read from start to end as
// one stream, the bytes of each chained part apart.
std::vector<std::vector<uint8_t>> PlainVorbisParts(const std::vector<uint8_t>& bytes, int width) {
  struct Source {
    const std::vector<uint8_t>& bytes;
    size_t at;
  } src{bytes, 0};
  const ov_callbacks callbacks = {
      [](void* p, size_t s, size_t n, void* d) -> size_t {
        auto* so = static_cast<Source*>(d);
        // Works as fread does: the request is cut to the bytes that are left, and the result
        // counts items, not bytes. At the end it returns 0, which the library takes as the end of
        // the file.
        size_t want = s * n, left = so->bytes.size() - so->at;
        if (want > left) want = left;
        std::memcpy(p, so->bytes.data() + so->at, want);
        so->at += want;
        return want / (s ? s : 1);
      },
      [](void* d, ogg_int64_t offset, int origin) -> int {
        auto* so = static_cast<Source*>(d);
        const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? (int64_t)so->at : (int64_t)so->bytes.size();
        // Checked before the position changes, so a refused seek leaves it where it was. The end
        // itself is allowed, because the library seeks there to learn the file's size.
        if (base + offset < 0 || base + offset > (int64_t)so->bytes.size()) return -1;
        so->at = (size_t)(base + offset);
        return 0;
      },
      nullptr, [](void* d) -> long { return (long)static_cast<Source*>(d)->at; }};
  OggVorbis_File vf;
  // A file that does not open gives no parts, which the callers catch by asserting the number of
  // parts.
  if (ov_open_callbacks(&src, &vf, nullptr, 0, callbacks) != 0) return {};
  std::vector<std::vector<uint8_t>> parts;
  char buffer[4096];
  int link = 0;
  // The arguments ask for little-endian samples, signed only at 2 bytes, because 8-bit PCM in a
  // WAVE is unsigned. The library reports through link which chained part the bytes came from. A
  // negative result ends the loop as the end of the file does.
  for (long got; (got = ov_read(&vf, buffer, sizeof buffer, 0, width, width == 2, &link)) > 0;) {
    // Sized from the part's index rather than grown by one, so a part that gave no bytes still
    // keeps its place as an empty entry.
    if ((size_t)link >= parts.size()) parts.resize((size_t)link + 1);
    parts[(size_t)link].insert(parts[(size_t)link].end(), buffer, buffer + got);
  }
  ov_clear(&vf);
  return parts;
}

// Puts the first count parts end to end; a count above the number of parts takes them all.
std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& parts, size_t count) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count && i < parts.size(); ++i) out.insert(out.end(), parts[i].begin(), parts[i].end());
  return out;
}

TEST(OggConvert, VorbisDecodeEqualsThePlainLibraryInBothWidths) {
  for (int width : {1, 2}) {
    const std::vector<uint8_t> bytes = ReadFile("tone.ogg");
    const std::vector<std::vector<uint8_t>> parts = PlainVorbisParts(bytes, width);
    // A file with one part, so parts[0] is the entire decode and nothing about chaining is
    // involved.
    ASSERT_EQ(parts.size(), 1u);
    const std::vector<uint8_t>& expected = parts[0];
    Conversion c(bytes, 0, (uint32_t)width);
    ASSERT_EQ(c.setup, 0);
    SoundFormat f{};
    GetSoundConvertFormat(&c.record, &f);
    EXPECT_EQ(f.bitsPerSample, 8 * width);
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(c.Whole(), expected) << "width " << width;
  }
}

// A second of 44.1 kHz stereo chained with half a second in its own format
// plays on into it; chained with one of another rate and channel count, or
// of another channel count, it ends there. Either way the length is what is
// delivered, whole or in pieces, and a seek past the first part finds the
// second or the end.
TEST(OggConvert, ChainedPartsPlayOnWhileTheFormatHolds) {
  struct Row {
    const char* file;
    // How many of the file's two parts the engine should deliver: both if the second has the
    // first's rate and channels, else the first alone.
    size_t partsPlayed;
  } rows[] = {{"chain_half44s.ogg", 2}, {"chain_half22m.ogg", 1}, {"chain_half44m.ogg", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::vector<uint8_t> bytes = ReadFile(row.file);
    const std::vector<std::vector<uint8_t>> parts = PlainVorbisParts(bytes, 2);
    // The plain library decodes both parts whatever their formats, so two are expected even in the
    // rows where the engine stops after one.
    ASSERT_EQ(parts.size(), 2u);
    const std::vector<uint8_t> expected = Joined(parts, row.partsPlayed);
    // Pins the fixtures' own lengths: 66150 frames, or 264600 bytes, when both parts play, and
    // 44100 frames, or 176400 bytes, when only the first does.
    ASSERT_EQ(expected.size(), (row.partsPlayed == 2 ? 44100u + 22050u : 44100u) * 4);
    Conversion c(bytes);
    ASSERT_EQ(c.setup, 0);
    EXPECT_EQ(c.record.outFormat.channels, 2);
    EXPECT_EQ(c.record.outFormat.samplesPerSec, 44100u);
    EXPECT_EQ(GetSoundConvertLength(&c.record), (int64_t)expected.size());
    EXPECT_TRUE(c.Whole() == expected);

    // The whole conversion may leave the position at the end, so the second pass, in pieces of 750
    // frames, starts from the beginning explicitly.
    ASSERT_EQ(SeekSoundConvert(&c.record, 0), 0);
    std::vector<uint8_t> pieces, piece(3000);
    for (int64_t n; (n = RunSoundConvert(&c.record, piece.data(), (int64_t)piece.size())) > 0;)
      pieces.insert(pieces.end(), piece.begin(), piece.begin() + n);
    EXPECT_TRUE(pieces == expected);
    EXPECT_EQ(GetSoundConvertEndFlag(&c.record), 1);

    // 100 frames into the second part, counted from the start of the file. If both parts play,
    // that is byte 176800 of the expected output; if not, it lies past the end, where the seek
    // still returns 0 and the read gives nothing.
    constexpr int64_t kIntoSecond = 44100 + 100;
    ASSERT_EQ(SeekSoundConvert(&c.record, kIntoSecond), 0);
    std::vector<uint8_t> after(64);
    const int64_t got = RunSoundConvert(&c.record, after.data(), (int64_t)after.size());
    if (row.partsPlayed == 2) {
      ASSERT_EQ(got, 64);
      EXPECT_TRUE(std::equal(after.begin(), after.end(), expected.begin() + kIntoSecond * 4));
    } else {
      EXPECT_EQ(got, 0);
    }
  }
}

TEST(OggConvert, OpusLayoutsRatesAndLengths) {
  struct Row {
    const char* file;
    int channels;
  } rows[] = {{"tone.opus", 2}, {"mono.opus", 1}, {"six.opus", 6}, {"from44.opus", 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    Conversion c(ReadFile(row.file));
    ASSERT_EQ(c.setup, 0);
    EXPECT_EQ(c.record.kind, (uint32_t)kConvertOpus);
    SoundFormat f{};
    GetSoundConvertFormat(&c.record, &f);
    EXPECT_EQ(f.channels, row.channels);
    // The opusfile library decodes at 48 kHz whatever rate the sound had before it was encoded, so
    // the rate is the same in all the rows.
    EXPECT_EQ(f.samplesPerSec, 48000u);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(GetSoundConvertLoopPoints(&c.record, nullptr, nullptr), -1);
    // The length is asked for before anything is decoded, so it has to be right without the help
    // of a finished conversion.
    const int64_t length = GetSoundConvertLength(&c.record);
    EXPECT_EQ((int64_t)c.Whole().size(), length);
  }
  Conversion stereo(ReadFile("tone.opus"));
  EXPECT_EQ(GetSoundConvertLength(&stereo.record), 48000 * 4);  // one second of stereo
}

TEST(OggConvert, OpusDecodeEqualsThePlainLibrary) {
  const auto bytes = ReadFile("tone.opus");
  int error = 0;
  OggOpusFile* file = op_open_memory(bytes.data(), bytes.size(), &error);
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> expected;
  opus_int16 pcm[2048];
  // op_read takes the buffer's size in 16-bit values over all channels but returns samples per
  // channel. The fixture is stereo, so each one is 4 bytes, and 1024 values hold at most 512
  // frames a call.
  for (int got; (got = op_read(file, pcm, 1024, nullptr)) > 0;) {
    const auto* p = reinterpret_cast<const uint8_t*>(pcm);
    expected.insert(expected.end(), p, p + got * 4);
  }
  op_free(file);
  Conversion c(bytes);
  ASSERT_EQ(c.setup, 0);
  EXPECT_EQ(c.Whole(), expected);
}

TEST(SoundConvertInput, EveryFixtureCutShortLeavesNothingAllocated) {
  std::vector<std::vector<uint8_t>> images = {
      PcmWave(2, 44100, 16, Bytes(4000)),
      Riff({{"fmt ", FmtChunk(3, 2, 44100, 32)}, {"smpl", SmplChunk(1, 9)}, {"data", Bytes(800)}}),
      Rf64(FmtChunk(1, 1, 8000, 8), Bytes(300), {{"smpl", SmplChunk(2, 20)}}),
      ReadFile("loop_both.ogg"),
      ReadFile("tone.opus"),
  };
  for (size_t i = 0; i < images.size(); ++i) {
    const auto& whole = images[i];
    // A fixture that could not be read would be empty, and its sweep would then pass after trying
    // only the cut at 0.
    ASSERT_FALSE(whole.empty());
    const uint32_t live = GetAllocCount();
    // Every length through the headers, then steps through the data.
    for (size_t cut = 0; cut <= whole.size(); cut += cut < 600 ? 1 : 97) {
      // The engine's own readers only: the platform converters sweep their own inputs.
      Conversion c(std::vector<uint8_t>(whole.begin(), whole.begin() + (long)cut),
                   kSkipAcmWave | kSkipAcmMp3 | kSkipDirectShowMp3 | kSkipMediaFoundation);
      // Whether a cut image is accepted is left open. If it is, it is also converted to the end,
      // so that the path which runs out of data in the middle of a decode is covered too.
      if (c.setup == 0) c.Whole();
    }
    // Compared once after all the cuts of an image, so a failure names the image but not the
    // length that left something behind.
    EXPECT_EQ(GetAllocCount(), live) << "image " << i;
  }
}

// The engine's converters are tried in order, each after the stream was
// rewound from the one before, and a skipped one is not tried at all.
TEST(SoundConvertInput, TheConvertersAreTriedInOrderOnARewoundStream) {
  // Leaves out the converters that belong to the platform, so that data no engine reader takes is
  // refused alike everywhere and the list of attempts ends with Opus.
  constexpr uint32_t kNoPlatform = kSkipAcmWave | kSkipAcmMp3 | kSkipDirectShowMp3 | kSkipMediaFoundation;
  struct Row {
    std::vector<uint8_t> image;
    uint32_t skip;
    const char* attempts;
  } rows[] = {
      {PcmWave(1, 8000, 16, Bytes(200)), 0, "WAVE: opened"},
      {ReadFile("tone.ogg"), 0, "WAVE: failed, Ogg Vorbis: opened"},
      {ReadFile("tone.opus"), 0, "WAVE: failed, Ogg Vorbis: failed, Opus: opened"},
      {ReadFile("tone.ogg"), kSkipWave, "WAVE: not enabled, Ogg Vorbis: opened"},
      {Bytes(300), kNoPlatform, "WAVE: failed, Ogg Vorbis: failed, Opus: failed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attempts);
    Conversion c(row.image, row.skip);
    // The expected result hangs on the skip mask: only the row with kNoPlatform is to be refused.
    // A new row that uses this mask with a sound the engine can read would need its own expected
    // value.
    EXPECT_EQ(c.setup, row.skip == kNoPlatform ? -1 : 0);
    // The list of attempts is asked for without naming a record, so it is read right after the
    // set-up it describes.
    EXPECT_EQ(rztest::AttemptsText(GetSoundConvertAttempts()), row.attempts);
  }
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep) {
  // The smaller of the two sizes, because resize with a larger one would pad the image with zeros
  // instead of leaving it whole.
  bytes.resize(std::min(bytes.size(), keep));
  return bytes;
}

// A refused set-up records why and says so in one line of the log, each
// bound at its last good and first bad value; a sound that is taken records
// nothing. The platform converters are skipped: host and Windows agree.
TEST(SoundConvertInput, ARefusedSetUpSaysWhyOnce) {
  constexpr uint32_t kNoPlatform = kSkipAcmWave | kSkipAcmMp3 | kSkipDirectShowMp3 | kSkipMediaFoundation;
  const auto pcm = Bytes(400);
  const auto fmt = FmtChunk(1, 2, 44100, 16);
  std::vector<uint8_t> ds64Short = Rf64(fmt, pcm);
  // After the 12-byte file header come the chunk's id at byte 12 and its size at byte 16, lowest
  // byte first. Changing 28 to 27 there leaves the chunk's contents as they were, so only the
  // stated size is short.
  ds64Short[16] = 27;  // the ds64 chunk's size: one byte short of its fields
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    SoundRefusal reason;
    // For an accepted sound a null pointer demands that nothing at all was logged; a text with
    // SoundRefusal::None is a sound that is taken with a remark.
    const char* said;  // the line, null for none
  } cases[] = {
      {"not a sound", Bytes(300), SoundRefusal::NotThisFormat,
       "sound: no converter recognised the data: not converted"},
      {"fmt of 65536 bytes", Riff({{"fmt ", FmtChunk(1, 2, 44100, 16, 65536)}, {"data", pcm}}), SoundRefusal::None,
       nullptr},
      {"fmt of 65537 bytes", Riff({{"fmt ", FmtChunk(1, 2, 44100, 16, 65537)}, {"data", pcm}}),
       SoundRefusal::OverLimits, "WAVE: the fmt chunk of 65537 bytes is over the limit of 65536: not converted"},
      {"smpl of 65536 bytes", Riff({{"fmt ", fmt}, {"data", pcm}, {"smpl", SmplChunk(1, 2, 65536)}}),
       SoundRefusal::None, nullptr},
      {"smpl of 65537 bytes", Riff({{"fmt ", fmt}, {"data", pcm}, {"smpl", SmplChunk(1, 2, 65537)}}),
       SoundRefusal::OverLimits, "WAVE: the smpl chunk of 65537 bytes is over the limit of 65536: not converted"},
      {"fmt cut short", Riff({{"fmt ", fmt, 40}}), SoundRefusal::Truncated,
       "WAVE: the fmt chunk of 40 bytes is cut short: not converted"},
      {"no fmt", Riff({{"data", pcm}}), SoundRefusal::Truncated, "WAVE: no fmt chunk: not converted"},
      {"no data", Riff({{"fmt ", fmt}}), SoundRefusal::Truncated, "WAVE: no data chunk: not converted"},
      {"zero channels", Riff({{"fmt ", FmtChunk(1, 0, 44100, 16, 16, 4)}, {"data", pcm}}), SoundRefusal::BadField,
       "WAVE: 0 channels, block align 4, 176400 bytes per second: not converted"},
      {"float of 24 bits", Riff({{"fmt ", FmtChunk(3, 2, 44100, 24)}, {"data", pcm}}), SoundRefusal::Unsupported,
       "WAVE: float samples of 24 bits: not converted"},
      {"float block of 8 for 2 channels", Riff({{"fmt ", FmtChunk(3, 2, 44100, 32, 16, 8)}, {"data", pcm}}),
       SoundRefusal::None, nullptr},
      {"float block of 7 for 2 channels", Riff({{"fmt ", FmtChunk(3, 2, 44100, 32, 16, 7)}, {"data", pcm}}),
       SoundRefusal::BadField, "WAVE: block align 7 for 2 float channels: not converted"},
      {"extensible", Riff({{"fmt ", FmtChunk(0xFFFE, 2, 44100, 16, 40)}, {"data", pcm}}), SoundRefusal::Unsupported,
       "WAVE: format tag 0xFFFE is not PCM or float: not converted"},
      {"RF64 without ds64", Riff({{"fmt ", fmt}, {"data", pcm}}, "RF64"), SoundRefusal::Truncated,
       "WAVE: RF64 without a ds64 chunk: not converted"},
      {"ds64 of 28 bytes", Rf64(fmt, pcm), SoundRefusal::None, nullptr},
      {"ds64 of 27 bytes", ds64Short, SoundRefusal::BadField,
       "WAVE: a ds64 chunk of 27 bytes, 28 needed: not converted"},
      {"Vorbis cut in its headers", Cut(ReadFile("tone.ogg"), 1000), SoundRefusal::Truncated,
       "Ogg Vorbis: the Vorbis headers end early: not converted"},
      {"Opus cut in its headers", Cut(ReadFile("tone.opus"), 100), SoundRefusal::Corrupt,
       "Opus: a missing or damaged Opus header: not converted"},
      // Taken, with a line about what is left out.
      {"loop tags past the 64-bit range", ReadFile("loop_end_max.ogg"), SoundRefusal::None,
       "Ogg Vorbis: LOOPSTART=9223372036854775807 and LOOPLENGTH=9223372036854775807 end past the 64-bit range: "
       "no loop"},
      {"chained part of another format", ReadFile("chain_half22m.ogg"), SoundRefusal::None,
       "Ogg Vorbis: chained part 2 of 2 changes the format to 22050 Hz, 1 ch (from 44100 Hz, 2 ch): the sound ends "
       "before it"},
  };
  AddLogNarrow("conversions follow\n");  // the log file is open before the first mark
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the set-up, so what is read back afterwards is this case's text alone,
    // including anything the teardown logs.
    const size_t mark = rztest::LogMark();
    const uint32_t live = GetAllocCount();
    {
      Conversion conversion(c.image, kNoPlatform);
      EXPECT_EQ(conversion.setup, c.reason == SoundRefusal::None ? 0 : -1);
      // Compared by name so that a failure prints readable reasons. A sound that is accepted has
      // to report None, which also shows that the reason from the case before it does not linger.
      EXPECT_STREQ(SoundRefusalName(LastSoundRefusal()), SoundRefusalName(c.reason));
    }
    EXPECT_EQ(GetAllocCount(), live);
    const std::string said = rztest::LogSince(mark);
    if (!c.said) {
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    // One line break means one line. Data that no reader recognises is turned down by three
    // converters in turn and still has to give a single message.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

}  // namespace
