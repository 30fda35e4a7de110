// The BMP loader against the fixtures (every layout it lays out itself, the
// GDI case, a V5 header with a palette), hand-made run-length streams, the
// header extremes and the truncation sweep; the portable DIB forms.
#include <gtest/gtest.h>

#include "DecoderTestSupport.h"
#include "RawFixtures.h"
#include "Image/RzImageDecode.h"
#include "Core/RzMemory.h"

using namespace ReRaz;
using rzimage::Bytes;
using rzimage::RawPixel;
using rzimage::Why;
using rzimage::DecodeWith;
using rawfix::BmpFixture;

namespace {

#ifdef _WIN32
// Some layouts are decoded by GDI. With this false the tests expect -1 and no pixels for them,
// though their headers still read.
constexpr bool kHasGdi = true;
#else
constexpr bool kHasGdi = false;
#endif

// The layout the loader should report for a fixture. The order of the tests matters: GDI files
// come first whatever their depth, and the 32-bit cases go from the special ones to the plain
// X8R8G8B8 fallback.
ColorData ExpectedLayout(const BmpFixture& f) {
  ColorData c;
  std::memset(&c, 0, sizeof c);
  if (rawfix::BmpIsGdi(f)) InitRgb24ColorData(&c);
  else if (f.bpp <= 8) InitPal8ColorData(&c);
  else if (f.bpp == 24) InitRgb24ColorData(&c);
  else if (f.bpp == 32 && f.compression == 0) InitArgb32ColorData(&c);
  else if (f.bpp == 32 && f.masks[0] == 0xFF000000) SetupColorDataFromMasks(&c, 32, 0xFF000000, 0xFF0000, 0xFF00, 0);
  else if (f.bpp == 32) InitXrgb32ColorData(&c);
  else if (f.masks[0] == 0xF800) InitRgb565ColorData(&c);
  else InitXrgb1555ColorData(&c);
  return c;
}

// The TEST_P bodies below run once for each entry of BmpFixtures.
class BmpFixtureTest : public ::testing::TestWithParam<BmpFixture> {};

TEST_P(BmpFixtureTest, LayoutPitchAndPixels) {
  const BmpFixture& f = GetParam();
  const Bytes file = rzimage::Fixture(std::string(f.name) + ".bmp");
  // Rebuilds the file in memory and compares it with the one on disk, so a stale fixture is
  // reported as such and not as a loader error.
  ASSERT_EQ(file, rawfix::BmpFile(f)) << "fixture out of date: ninja image_fixtures";
  BaseImage image;
  const int r = DecodeWith(LoadBmpImage, file, &image);
  if (rawfix::BmpIsGdi(f) && !kHasGdi) {
    EXPECT_EQ(r, -1);
    EXPECT_EQ(image.Pixels, nullptr);
    return;
  }
  ASSERT_EQ(r, 0);
  EXPECT_EQ(image.Width, f.width);
  EXPECT_EQ(image.Height, f.height);
  EXPECT_TRUE(rzimage::SameLayout(image.Color, ExpectedLayout(f)));
  // Bits rounded up to whole bytes, then to a multiple of 4: width 5 at 24 bits gives 15, then 16;
  // at 1 bit it gives 1, then 4.
  const int filePitch = ((f.width * f.bpp + 7) / 8 + 3) & ~3;
  if (f.bpp <= 8) {
    // These files are unpacked to one byte per pixel, so the pitch follows the width and not the
    // file's row: width 5 at 1 bit has file rows of 4 bytes but a pitch of 8.
    const bool ownRows = f.layout != rawfix::kBmpPal || f.bpp < 8;
    EXPECT_EQ(image.Pitch, ownRows ? (f.width + 3) & ~3 : filePitch);
    // Plain files below 8 bits report 15, even 1-bit ones; other palette files, run-length 4-bit
    // ones among them, report 255.
    EXPECT_EQ(image.Color.MaxPaletteIndex, f.bpp < 8 && f.layout == rawfix::kBmpPal ? 15 : 255);
    // Entries the file supplies carry its colours; the rest up to 255 must be zero. Alpha is 0 in
    // both cases.
    const int copied = rawfix::BmpLevels(f);
    for (int i = 0; i < 256; ++i) {
      const rawfix::Rgba c = rawfix::PaletteColor(i);
      const PaletteEntry& e = image.Color.Palette[i];
      if (i < copied) {
        EXPECT_TRUE(e.Red == c.r && e.Green == c.g && e.Blue == c.b && e.Alpha == 0) << i;
      } else {
        EXPECT_TRUE(e.Red == 0 && e.Green == 0 && e.Blue == 0 && e.Alpha == 0) << i;
      }
    }
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) ASSERT_EQ((int)RawPixel(image, x, y), rawfix::BmpIndex(f, x, y)) << x << "," << y;
  } else if (rawfix::BmpIsGdi(f)) {
    // GDI chooses the row length here, so the test asks just for enough room and 4-byte alignment.
    EXPECT_GE(image.Pitch, f.width * 3);
    EXPECT_EQ(image.Pitch % 4, 0);
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        const uint32_t v = rawfix::BmpValue(f, x, y);
        // Widens each 4-bit channel to 8 bits by multiplying by 17, which repeats the digit: 0xF80
        // becomes 0xFF8800.
        const uint32_t expected = ((v >> 8) & 15) * 17 << 16 | ((v >> 4) & 15) * 17 << 8 | (v & 15) * 17;
        ASSERT_EQ(RawPixel(image, x, y), expected) << x << "," << y;
      }
  } else {
    // Direct-colour files keep the row length they have in the file, and their pixel values
    // unchanged.
    EXPECT_EQ(image.Pitch, filePitch);
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) ASSERT_EQ(RawPixel(image, x, y), rawfix::BmpValue(f, x, y)) << x << "," << y;
  }
  DisposeBaseImage(&image);
}

// The last argument, 1, asks for the header alone. Success is expected for the GDI fixtures on all
// platforms, because GDI isn't needed until pixels are wanted. No pixels come back, so there is
// nothing to dispose of.
TEST_P(BmpFixtureTest, HeaderOnlyGivesTheLayoutWithoutPixels) {
  const BmpFixture& f = GetParam();
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadBmpImage, rzimage::Fixture(std::string(f.name) + ".bmp"), &image, 1), 0);
  EXPECT_EQ(image.Pixels, nullptr);
  EXPECT_EQ(image.Width, f.width);
  EXPECT_EQ(image.Height, f.height);
  EXPECT_TRUE(rzimage::SameLayout(image.Color, ExpectedLayout(f)));
  if (rawfix::BmpIsGdi(f)) {
    EXPECT_EQ(image.Pitch, 0);
  }
}

TEST_P(BmpFixtureTest, TruncatedFilesFailCleanly) {
  const BmpFixture& f = GetParam();
  rzimage::SweepTruncations(LoadBmpImage, rzimage::Fixture(std::string(f.name) + ".bmp"), f.name);
}

// Fixture names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, BmpFixtureTest, ::testing::ValuesIn(rawfix::BmpFixtures()),
                         [](const ::testing::TestParamInfo<BmpFixture>& info) { return std::string(info.param.name); });

// ---- Hand-made files ------------------------------------------------------------

const uint32_t kNoMasks[3] = {0, 0, 0};

// An 8-bit run-length file (compression 1) with a 40-byte header and a full palette; data is the
// raw command stream.
Bytes Rle8File(int w, int h, bool topDown, const Bytes& data) {
  return rawfix::MakeBmp(w, h, topDown, 8, 1, 40, kNoMasks, rawfix::BmpPalette(8), data);
}

// The image's bytes row by row without the pitch padding, so that results compare with a plain
// list.
std::vector<uint8_t> Indices(const BaseImage& image) {
  std::vector<uint8_t> out;
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) out.push_back(image.Pixels[y * image.Pitch + x]);
  return out;
}

// The commands are three 7s, end of line, two 9s, end of bitmap. Pixels a row leaves unwritten
// read as 0. The same stream is decoded bottom-up and top-down, which swaps the rows.
TEST(BmpRunLength, RunsEndOfLineAndEndOfBitmap) {
  const Bytes stream = {3, 7, 0, 0, 2, 9, 0, 1};
  BaseImage image;
  // File rows 7 7 7 0 and 9 9 0 0; bottom-up, the result starts with the second.
  ASSERT_EQ(DecodeWith(LoadBmpImage, Rle8File(4, 2, false, stream), &image), 0);
  EXPECT_EQ(Indices(image), (std::vector<uint8_t>{9, 9, 0, 0, 7, 7, 7, 0}));
  DisposeBaseImage(&image);
  ASSERT_EQ(DecodeWith(LoadBmpImage, Rle8File(4, 2, true, stream), &image), 0);
  EXPECT_EQ(Indices(image), (std::vector<uint8_t>{7, 7, 7, 0, 9, 9, 0, 0}));
  DisposeBaseImage(&image);
}

TEST(BmpRunLength, DeltaAbsoluteRunAndPadding) {
  // Two pixels, a delta of (2, 1) to column 4 of the next row, then an
  // absolute run of 3 (padded to an even offset) and a run of 1.
  const Bytes stream = {2, 5, 0, 2, 2, 1, 0, 3, 1, 2, 3, 0, 1, 4, 0, 1};
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadBmpImage, Rle8File(8, 2, true, stream), &image), 0);
  // Pixels the delta jumps over stay 0: row 0 from column 2 and row 1 up to column 3. The three
  // absolute values land in columns 4 to 6. Had the padding byte not been skipped, the final 4
  // would not reach column 7.
  EXPECT_EQ(Indices(image), (std::vector<uint8_t>{5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
  DisposeBaseImage(&image);
}

TEST(BmpRunLength, FourBitRunsAlternateNibbles) {
  // A run of 5 of 0x12, an absolute run of 3 nibbles 3 4 5 (two bytes, padded).
  const Bytes stream = {5, 0x12, 0, 3, 0x34, 0x50, 0, 1};
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadBmpImage, rawfix::MakeBmp(8, 1, false, 4, 2, 40, kNoMasks, rawfix::BmpPalette(4), stream),
                       &image),
            0);
  // A repeated run takes the high digit first, so five pixels of 0x12 are 1 2 1 2 1. The low digit
  // of 0x50 is filler and must not appear. The result has one byte per pixel.
  EXPECT_EQ(Indices(image), (std::vector<uint8_t>{1, 2, 1, 2, 1, 3, 4, 5}));
  EXPECT_EQ(image.Color.MaxPaletteIndex, 255);
  DisposeBaseImage(&image);
}

TEST(BmpRunLength, NothingIsWrittenOutsideTheImage) {
  // Runs past the row end, an absolute run longer than the row, deltas past
  // the right edge and below the last row, an absolute run cut by the end
  // of the data: each decodes and drops what falls outside.
  const std::vector<Bytes> streams = {
      {255, 1, 255, 2, 0, 0, 255, 3},
      {0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 1},
      {0, 2, 200, 0, 5, 6, 0, 2, 0, 250, 7, 7},
      {1, 3, 0, 200, 1, 2},
      {0, 0, 0, 0, 0, 0, 0, 0, 4, 4},
      {0, 2},
      {9},
  };
  // Each stream is decoded at 8 bits bottom-up and at 4 bits top-down, and must succeed both ways.
  // The fifth one leaves the two rows by four ends of line before its run; the last two stop in
  // the middle of a command.
  for (const Bytes& s : streams) {
    BaseImage image;
    ASSERT_EQ(DecodeWith(LoadBmpImage, Rle8File(3, 2, false, s), &image), 0);
    EXPECT_EQ(image.Pitch, 4);
    DisposeBaseImage(&image);
    ASSERT_EQ(DecodeWith(LoadBmpImage, rawfix::MakeBmp(3, 2, true, 4, 2, 40, kNoMasks, rawfix::BmpPalette(4), s),
                         &image),
              0);
    DisposeBaseImage(&image);
  }
  // The first row of the first stream: the run of 255 cut to the row.
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadBmpImage, Rle8File(3, 2, true, streams[0]), &image), 0);
  // The run of 1s fills the row, the run of 2s starts past its end and vanishes, and the end of
  // line takes the 3s to row 1.
  EXPECT_EQ(Indices(image), (std::vector<uint8_t>{1, 1, 1, 3, 3, 3}));
  DisposeBaseImage(&image);
  // Runs longer than what is left of a row whose pitch has no padding to
  // spill into, repeated and absolute, 8- and 4-bit: the next row stays as
  // it was.
  const struct {
    // Pixel depth, which also selects the compression: 1 for 8 bits, 2 for 4 bits.
    int bits;
    Bytes stream;
    // Both rows as decoded; the second must stay all zero.
    std::vector<uint8_t> indices;
  } spills[] = {
      {8, {2, 5, 6, 7, 0, 1}, {5, 5, 7, 7, 0, 0, 0, 0}},
      {4, {2, 0x55, 6, 0x77, 0, 1}, {5, 5, 7, 7, 0, 0, 0, 0}},
      {8, {0, 6, 1, 2, 3, 4, 5, 6, 0, 1}, {1, 2, 3, 4, 0, 0, 0, 0}},
      {4, {0, 6, 0x12, 0x34, 0x56, 0, 0, 1}, {1, 2, 3, 4, 0, 0, 0, 0}},
  };
  // Width 4 gives a pitch of 4, so one pixel too many would show in row 1. In the first stream two
  // 5s leave two columns, and the run of six 7s is cut to two. The last stream's six digits take
  // three bytes, so a padding byte comes before the end mark.
  for (const auto& spill : spills) {
    SCOPED_TRACE(::testing::Message() << spill.bits << "-bit, stream of " << spill.stream.size());
    ASSERT_EQ(DecodeWith(LoadBmpImage,
                         rawfix::MakeBmp(4, 2, true, spill.bits, spill.bits == 8 ? 1 : 2, 40, kNoMasks,
                                         rawfix::BmpPalette(spill.bits), spill.stream),
                         &image),
              0);
    EXPECT_EQ(Indices(image), spill.indices);
    DisposeBaseImage(&image);
  }
}

TEST(BmpLoader, ThirtyTwoBitsWithZeroFourthBytesLoadsWithAlphaZero) {
  const Bytes data = {1, 2, 3, 0, 4, 5, 6, 0};
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadBmpImage, rawfix::MakeBmp(2, 1, false, 32, 0, 40, kNoMasks, {}, data), &image), 0);
  EXPECT_TRUE(IsArgb32ColorData(&image.Color));
  // The bytes 1, 2, 3, 0 are blue, green, red and the fourth byte. That byte is kept as alpha, so
  // the image is fully transparent and not turned opaque.
  EXPECT_EQ(RawPixel(image, 0, 0), 0x00030201u);
  EXPECT_EQ(RawPixel(image, 1, 0), 0x00060504u);
  DisposeBaseImage(&image);
}

TEST(BmpLoader, ColourTableFollowsTheWholeHeader) {
  // A V4 header: the table starts at 14 + 108, not at 54 inside the header.
  Bytes file = rawfix::MakeBmp(2, 1, false, 1, 0, 108, kNoMasks, rawfix::BmpPalette(1), {0x40, 0, 0, 0});
  for (size_t i = 54; i < 14 + 108; ++i) file[i] = 0xAB;  // junk where a 40-byte header's table would be
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadBmpImage, file, &image), 0);
  const rawfix::Rgba c1 = rawfix::PaletteColor(1);
  EXPECT_EQ(image.Color.Palette[1].Red, c1.r);
  EXPECT_EQ(image.Color.Palette[1].Blue, c1.b);
  // The data byte 0x40 is binary 01000000: pixel 0 has index 0 and pixel 1 has index 1.
  EXPECT_EQ(image.Pixels[1], 1);
  DisposeBaseImage(&image);
}

TEST(BmpLoader, BaSignatureIsRefused) {
  const Bytes file = rzimage::Fixture("bmp_ba.bmp");
  ASSERT_EQ(file.size(), 70u);
  EXPECT_EQ(file[1], 'A');
  // The refusal must be the same for a full decode and for the header alone.
  for (int headerOnly = 0; headerOnly < 2; ++headerOnly) {
    BaseImage image;
    EXPECT_EQ(DecodeWith(LoadBmpImage, file, &image, headerOnly), -1);
    EXPECT_EQ(image.Pixels, nullptr);
  }
  // The same file with "BM" loads.
  Bytes bm = file;
  bm[1] = 'M';
  BaseImage image;
  // Just one byte differs from the refused file, which shows that the signature was the reason.
  ASSERT_EQ(DecodeWith(LoadBmpImage, bm, &image), 0);
  EXPECT_EQ(image.Pixels[0], 0x40);
  DisposeBaseImage(&image);
}

// ---- Header extremes ------------------------------------------------------------

Bytes With32(Bytes b, size_t at, uint32_t v) {
  rawfix::Set32(&b, at, v);
  return b;
}
// Stores the value low byte first, as BMP fields are.
Bytes With16(Bytes b, size_t at, uint16_t v) {
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
  return b;
}

// Each row gives a name, a file, the result of a full decode, the result for the header alone and,
// for failures, the reason. A -1 followed by 0 means the header reads but the pixels can't be had.
std::vector<rzimage::Extreme> BmpExtremes() {
  // Rows of 9 bytes are padded to 12, so two rows take exactly 24 bytes. The row-count case below
  // asks for a third row, 36 bytes in all.
  const Bytes rgb24 = rawfix::MakeBmp(3, 2, false, 24, 0, 40, kNoMasks, {}, Bytes(24, 0x11));
  const Bytes pal8 = rawfix::MakeBmp(3, 2, false, 8, 0, 40, kNoMasks, rawfix::BmpPalette(8), Bytes(8, 1));
  const uint32_t bf32[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  // The red mask lies above bit 15, where a 16-bit pixel has no bits. The header still reads, and
  // the pixels are left to GDI.
  const Bytes bits16as32 = rawfix::MakeBmp(2, 2, false, 16, 3, 40, bf32, {}, Bytes(8, 0x22));
  const int gdi = kHasGdi ? 0 : -1;
  // A V5 header whose colour profile lies far outside the file: GDI must
  // never be told about it.
  const uint32_t bf444[3] = {0x0F00, 0x00F0, 0x000F};
  Bytes profiled = rawfix::MakeBmp(2, 2, false, 16, 3, 124, bf444, {}, Bytes(8, 0x33));
  rawfix::Set32(&profiled, 14 + 56, 0x4D424544);  // embedded profile
  // In a V5 header these two fields are the profile's offset and size.
  rawfix::Set32(&profiled, 14 + 112, 0x7FFFFF00);
  rawfix::Set32(&profiled, 14 + 116, 0x10000);
  Bytes core = rgb24;
  // A header size of 12 marks the old core header, a known form that is refused as unsupported; a
  // size such as 41 is a bad field.
  rawfix::Set32(&core, 14, 12);
  // Field offsets count from the start of the file: 10 data offset, 14 header size, 18 width, 22
  // height, 28 bits, 30 compression. Width and height are signed: 0xFFFFFFFD is -3 and refused,
  // height 0xFFFFFFFE is -2 and means top-down, and 0x80000000 has no positive counterpart to use
  // as a row count.
  return {
      {"valid", rgb24, 0, 0},
      {"signature BA", With16(rgb24, 0, 'B' | 'A' << 8), -1, -1, Why::NotThisFormat},
      {"core header", core, -1, -1, Why::Unsupported},
      {"header size 41", With32(rgb24, 14, 41), -1, -1, Why::BadField},
      {"header size 2^32-1", With32(rgb24, 14, 0xFFFFFFFF), -1, -1, Why::BadField},
      {"width 0", With32(rgb24, 18, 0), -1, -1, Why::BadField},
      {"width negative", With32(rgb24, 18, 0xFFFFFFFD), -1, -1, Why::BadField},
      {"height 0", With32(rgb24, 22, 0), -1, -1, Why::BadField},
      {"height INT_MIN", With32(rgb24, 22, 0x80000000), -1, -1, Why::BadField},
      {"top-down", With32(rgb24, 22, 0xFFFFFFFE), 0, 0},
      {"rows beyond the limit", With32(With32(rgb24, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF), rzimage::kOver, rzimage::kOver,
       Why::OverLimits},
      {"rows beyond the data", With32(rgb24, 22, 3), -1, 0, Why::Truncated},
      {"data offset past the end", With32(rgb24, 10, 0xFFFFFFF0), -1, 0, Why::Truncated},
      {"data offset into the header", With32(rgb24, 10, 2), 0, 0},
      {"bits 0", With16(rgb24, 28, 0), -1, -1, Why::BadField},
      // Handed to GDI, which knows no 2-bit DIBs: no image, though the header reads.
      {"bits 2 (GDI)", With16(pal8, 28, 2), -1, 0, Why::Unsupported},
      {"bits 64", With16(rgb24, 28, 64), -1, -1, Why::BadField},
      {"compression JPEG", With32(rgb24, 30, 4), -1, -1, Why::Unsupported},
      {"compression PNG", With32(rgb24, 30, 5), -1, -1, Why::Unsupported},
      {"compression 6", With32(rgb24, 30, 6), -1, -1, Why::Unsupported},
      {"RLE8 at 24 bits", With32(rgb24, 30, 1), -1, -1, Why::BadField},
      {"RLE4 at 8 bits", With32(pal8, 30, 2), -1, -1, Why::BadField},
      {"bit fields at 8 bits", With32(pal8, 30, 3), -1, -1, Why::BadField},
      {"32-bit masks on 16-bit pixels (GDI)", bits16as32, gdi, 0, Why::Unsupported},
      {"V5 header with a far-away profile (GDI)", profiled, gdi, 0, Why::Unsupported},
      {"palette cut short", Bytes(pal8.begin(), pal8.begin() + 54 + 1000), -1, -1, Why::Truncated},
  };
}

TEST(BmpExtremes, Table) { rzimage::RunExtremes(LoadBmpImage, BmpExtremes()); }

// Takes the refused files as well as the valid ones, so cut-off data also meets odd header values.
TEST(BmpExtremes, EveryPrefixOfTheHandMadeFilesFailsCleanly) {
  for (const rzimage::Extreme& e : BmpExtremes()) rzimage::SweepTruncations(LoadBmpImage, e.file, e.name.c_str());
}

// ---- DIB forms -------------------------------------------------------------------------

BaseImage MakeImage(void (*layout)(ColorData*), int w, int h, int pitch) {
  BaseImage image;
  std::memset(&image, 0, sizeof image);
  layout(&image.Color);
  image.Width = w;
  image.Height = h;
  image.Pitch = pitch;
  // Allocated with the library's allocator because the tests release the image through
  // DisposeBaseImage.
  image.Pixels = static_cast<uint8_t*>(RZ_CALLOC((size_t)pitch * h));
  // Starts 5, 42, 79 and wraps modulo 256. Row padding is filled too, so a test can tell cleared
  // padding from copied padding.
  for (int i = 0; i < pitch * h; ++i) image.Pixels[i] = (uint8_t)(i * 37 + 5);
  return image;
}

// Reads a header field as signed, so a top-down height shows as negative.
int32_t HeaderField(const uint8_t* info, int at) { return (int32_t)rawfix::Get32(Bytes(info + at, info + at + 4), 0); }

// The result tells who owns the bits: 1 means a new buffer the caller frees with RZ_FREE, 0 means
// the image's own pixels, which must not be freed separately, and -1 means refused.
TEST(DibForms, BaseImageToDib) {
  // Room for the 40-byte header and 256 palette entries of 4 bytes, aligned for its 32-bit fields.
  alignas(4) uint8_t info[1068];
  void* bits = nullptr;
  // A8R8G8B8 of width 2: converted into a 24-bit DIB with rows of 8 bytes.
  BaseImage argb = MakeImage(InitArgb32ColorData, 2, 3, 8);
  ASSERT_EQ(ConvertBaseImageToDIB(&argb, info, &bits, 0, 0), 1);
  EXPECT_EQ(HeaderField(info, 0), 40);
  EXPECT_EQ(HeaderField(info, 4), 2);
  // The rows are in top-down order, which a DIB expresses by a negative height.
  EXPECT_EQ(HeaderField(info, 8), -3);
  EXPECT_EQ(info[14], 24);
  // A DIB row is 2 * 3 = 6 bytes padded to 8, the same as the source pitch of 2 * 4. Each pixel
  // keeps its first three bytes and drops alpha.
  const uint8_t* b = static_cast<uint8_t*>(bits);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(b[y * 8 + x * 3 + k], argb.Pixels[y * 8 + x * 4 + k]);
  EXPECT_EQ(b[6], 0);  // padding cleared
  RZ_FREE(bits);
  DisposeBaseImage(&argb);

  // A palette image whose pitch is the DIB's: its own pixels, with the table.
  BaseImage pal = MakeImage(InitGray8ColorData, 5, 2, 8);
  // Width 5 rounds up to the pitch of 8, so no copy is needed.
  ASSERT_EQ(ConvertBaseImageToDIB(&pal, info, &bits, 0, 0), 0);
  EXPECT_EQ(bits, pal.Pixels);
  EXPECT_EQ(info[14], 8);
  // The table follows the 40-byte header with 4 bytes per entry; this is the first byte of entry
  // 200, which is grey 200.
  EXPECT_EQ(info[40 + 4 * 200], 200);
  // Copy flag 1: a copy.
  ASSERT_EQ(ConvertBaseImageToDIB(&pal, info, &bits, 1, 0), 1);
  EXPECT_NE(bits, pal.Pixels);
  // Each row's Width bytes; the row padding is the copy's own (cleared).
  const uint8_t* copy = static_cast<uint8_t*>(bits);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(std::memcmp(copy + y * 8, pal.Pixels + y * 8, 5), 0) << y;
    // The OR is zero only if all three padding bytes are. In the source they are not, so a plain
    // copy of whole rows would fail here.
    EXPECT_EQ(copy[y * 8 + 5] | copy[y * 8 + 6] | copy[y * 8 + 7], 0) << y;
  }
  RZ_FREE(bits);
  // Forced to 24 bits: the grey values through the palette.
  ASSERT_EQ(ConvertBaseImageToDIB(&pal, info, &bits, 0, 1), 1);
  EXPECT_EQ(info[14], 24);
  // Byte 7 is the green of pixel 2. In the grey palette each colour equals its index, so it must
  // match the source byte.
  EXPECT_EQ(static_cast<uint8_t*>(bits)[3 * 2 + 1], pal.Pixels[2]);
  RZ_FREE(bits);
  DisposeBaseImage(&pal);

  // R8G8B8 with the DIB's pitch hands over its pixels; another pitch copies rows.
  BaseImage rgb = MakeImage(InitRgb24ColorData, 3, 2, 12);
  ASSERT_EQ(ConvertBaseImageToDIB(&rgb, info, &bits, 0, 0), 0);
  EXPECT_EQ(bits, rgb.Pixels);
  DisposeBaseImage(&rgb);
  rgb = MakeImage(InitRgb24ColorData, 3, 2, 16);
  ASSERT_EQ(ConvertBaseImageToDIB(&rgb, info, &bits, 0, 0), 1);
  // Row 1 starts at 12 in the DIB and at 16 in the image; 9 bytes are the three pixels without
  // padding.
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(bits) + 12, rgb.Pixels + 16, 9), 0);
  RZ_FREE(bits);
  DisposeBaseImage(&rgb);

  // Block-compressed data and missing pixels are refused.
  BaseImage dxt = MakeImage(InitArgb32ColorData, 4, 4, 8);
  // The rest of the image stays valid, so the refusal can come from the format type alone.
  dxt.Color.FormatType = kFormatDxt1;
  EXPECT_EQ(ConvertBaseImageToDIB(&dxt, info, &bits, 0, 0), -1);
  DisposeBaseImage(&dxt);
  BaseImage none;
  // Leaves Pixels null while layout and size below are valid.
  std::memset(&none, 0, sizeof none);
  InitRgb24ColorData(&none.Color);
  none.Width = none.Height = 1;
  EXPECT_EQ(ConvertBaseImageToDIB(&none, info, &bits, 0, 0), -1);
}

// A DIB header as it lies in memory, without the file header. The five zero fields complete its 40
// bytes, the masks follow directly, and zeros fill it up to the 1068 bytes BaseImageToDib uses. A
// negative h means top-down.
Bytes DibHeader(int w, int h, int bpp, uint32_t compression, const uint32_t masks[3] = nullptr) {
  Bytes b;
  rawfix::Put32(&b, 40);
  rawfix::Put32(&b, (uint32_t)w);
  rawfix::Put32(&b, (uint32_t)h);
  rawfix::Put16(&b, 1);
  rawfix::Put16(&b, (uint32_t)bpp);
  rawfix::Put32(&b, compression);
  for (int i = 0; i < 5; ++i) rawfix::Put32(&b, 0);
  if (masks)
    for (int i = 0; i < 3; ++i) rawfix::Put32(&b, masks[i]);
  while (b.size() < 1068) b.push_back(0);
  return b;
}

// A result of 0 means the image points at the caller's bits and must not be disposed of; 1 means
// it owns a copy, which the test releases.
TEST(DibForms, DibToBaseImage) {
  const Bytes bits(64, 0x5A);
  BaseImage image;
  // Top-down 16-bit RGB: X1R5G5B5 over the caller's bits.
  ASSERT_EQ(ConvertDIBToBaseImage(DibHeader(3, -2, 16, 0).data(), bits.data(), &image, 0), 0);
  EXPECT_EQ(image.Pixels, bits.data());
  // Three 16-bit pixels take 6 bytes, rounded up to 8.
  EXPECT_EQ(image.Pitch, 8);
  EXPECT_EQ(image.Color.RedShift, 10);
  EXPECT_EQ(image.Color.RedWidth, 5);
  // 24 bits, copied.
  ASSERT_EQ(ConvertDIBToBaseImage(DibHeader(3, -2, 24, 0).data(), bits.data(), &image, 1), 1);
  EXPECT_NE(image.Pixels, bits.data());
  EXPECT_EQ(image.Pitch, 12);
  EXPECT_EQ(image.Color.PixelBytes, 3);
  DisposeBaseImage(&image);
  // 32-bit RGB is refused.
  EXPECT_EQ(ConvertDIBToBaseImage(DibHeader(3, -2, 32, 0).data(), bits.data(), &image, 0), -1);
  // Bit fields: shift and width of each mask, no alpha.
  const uint32_t masks[3] = {0x3FF00000, 0x000FFC00, 0x000003FF};
  ASSERT_EQ(ConvertDIBToBaseImage(DibHeader(2, -2, 32, 3, masks).data(), bits.data(), &image, 0), 0);
  // The red mask 0x3FF00000 covers bits 20 to 29, hence shift 20 and width 10.
  EXPECT_EQ(image.Color.RedShift, 20);
  EXPECT_EQ(image.Color.RedWidth, 10);
  EXPECT_EQ(image.Color.GreenShift, 10);
  EXPECT_EQ(image.Color.BlueWidth, 10);
  EXPECT_EQ(image.Color.AlphaWidth, 0);
  // The top two bits belong to none of the three masks and are reported as spare.
  EXPECT_EQ(image.Color.SpareMask, 0xC0000000u);
  // Bottom-up goes through GDI: an R8G8B8 image of its own.
  const int r = ConvertDIBToBaseImage(DibHeader(3, 2, 24, 0).data(), bits.data(), &image, 0);
  // A positive height means bottom-up rows, which can't be used in place. Without GDI the call has
  // to fail.
  if (kHasGdi) {
    ASSERT_EQ(r, 1);
    EXPECT_EQ(image.Color.PixelBytes, 3);
    EXPECT_EQ(image.Pixels[0], 0x5A);
    DisposeBaseImage(&image);
  } else {
    EXPECT_EQ(r, -1);
  }
}

TEST(DibForms, DriverDibOutputOfDecodedFiles) {
  ImageLoadParams params;
  FillImageLoadParams(&params, 0);
  // Counted before the first decode and compared after the last, so a block left behind by any
  // step of the decoding shows up.
  const uint32_t live = GetAllocCount();
  struct Row {
    // Depends on the order of that list: inserting or moving fixtures there means updating these
    // numbers.
    int index;  // into BmpFixtures
    // Depth expected in the resulting DIB, which for the 32-bit file is 24.
    int bits;
  } rows[] = {{9, 24}, {4, 8}, {10, 24}};  // R8G8B8 rows as they are, an 8-bit palette, A8R8G8B8 converted
  for (const Row& r : rows) {
    const BmpFixture& f = rawfix::BmpFixtures()[r.index];
    SCOPED_TRACE(f.name);
    const Bytes file = rawfix::BmpFile(f);
    void* info = nullptr;
    void* bits = nullptr;
    // The header and the pixels come back as two separate blocks, and both are freed below.
    ASSERT_EQ(DecodeImageToBaseImage(&params, nullptr, file.data(), file.size(), 1, 1, 0, 0, nullptr, &info, &bits),
              0);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(bits, nullptr);
    const uint8_t* h = static_cast<const uint8_t*>(info);
    EXPECT_EQ(HeaderField(h, 4), f.width);
    // The output is top-down whichever way the file stores its rows.
    EXPECT_EQ(HeaderField(h, 8), -f.height);
    EXPECT_EQ(h[14], r.bits);
    // Width 5 at 24 bits gives 15 bytes, rounded up to 16.
    const int pitch = (f.width * r.bits / 8 + 3) & ~3;
    const uint8_t* b = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        if (r.bits == 8) {
          ASSERT_EQ(b[y * pitch + x], rawfix::BmpIndex(f, x, y)) << x << "," << y;
        } else {
          // Drops the alpha of the 32-bit fixture, which the 24-bit DIB can't hold. The next check
          // rebuilds the value from blue, green and red in that byte order.
          const uint32_t v = rawfix::BmpValue(f, x, y) & 0xFFFFFF;
          ASSERT_EQ((uint32_t)(b[y * pitch + 3 * x] | b[y * pitch + 3 * x + 1] << 8 | b[y * pitch + 3 * x + 2] << 16), v)
              << x << "," << y;
        }
      }
    if (r.bits == 8) {
      // A table entry is stored blue, green, red, so the red of entry 5 is at 40 + 20 + 2 = 62.
      EXPECT_EQ(h[40 + 4 * 5 + 2], rawfix::PaletteColor(5).r);
    }
    RZ_FREE(info);
    RZ_FREE(bits);
  }
  EXPECT_EQ(GetAllocCount(), live);
}

}  // namespace
