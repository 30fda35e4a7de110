// JPEG and TIFF through their libraries: grey, colour and CMYK JPEG, a JPEG
// cut short, header-only reads; TIFF strips in every arrangement and both
// byte orders; the header extremes and truncation sweeps of both loaders.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DecoderTestSupport.h"
#include "RawFixtures.h"
#include "RzImageDecode.h"
#include "RzMemory.h"

using namespace ReRaz;
using dectest::Bytes;
using dectest::Extreme;
using dectest::RawPixel;
using imgtest::DecodeWith;

namespace {

Bytes Cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + (long)(n < b.size() ? n : b.size())); }

// Flat 8 x 8 blocks at quality 100 come back within rounding.
void ExpectNear(int actual, int expected, const char* what, int x, int y) {
  EXPECT_LE(std::abs(actual - expected), 2) << what << " at " << x << "," << y << ": " << actual << " vs " << expected;
}

// ---- JPEG ---------------------------------------------------------------------------------

TEST(JpegLoader, GreyIsAnEightBitGreyRamp) {
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadJpegImage, dectest::Fixture("jpeg_grey.jpg"), &image), 0);
  ColorData grey;
  std::memset(&grey, 0, sizeof grey);
  InitGray8ColorData(&grey);
  EXPECT_TRUE(imgtest::SameLayout(image.Color, grey));
  EXPECT_EQ(image.Color.Palette[200].Red, 200);
  EXPECT_EQ(image.Width, 16);
  EXPECT_EQ(image.Height, 16);
  EXPECT_EQ(image.Pitch, 16);
  const int levels[4] = {10, 100, 180, 250};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ExpectNear(image.Pixels[y * 16 + x], levels[(y / 8) * 2 + x / 8], "grey", x, y);
  DisposeBaseImage(&image);
}

TEST(JpegLoader, ColourIsStoredBlueGreenRed) {
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadJpegImage, dectest::Fixture("jpeg_rgb.jpg"), &image), 0);
  EXPECT_EQ(image.Color.BitDepth, 24);
  EXPECT_EQ(image.Color.RedMask, 0x00FF0000u);
  EXPECT_EQ(image.Color.BlueMask, 0x000000FFu);
  EXPECT_EQ(image.Pitch, 48);
  const int colors[4][3] = {{200, 30, 60}, {20, 220, 90}, {40, 60, 230}, {250, 250, 10}};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int* c = colors[(y / 8) * 2 + x / 8];
      const uint8_t* p = image.Pixels + y * 48 + x * 3;
      ExpectNear(p[0], c[2], "blue", x, y);
      ExpectNear(p[1], c[1], "green", x, y);
      ExpectNear(p[2], c[0], "red", x, y);
    }
  DisposeBaseImage(&image);
}

TEST(JpegLoader, CmykScalesEachInkByBlack) {
  // Cyan 200, magenta 100, yellow 50 over black 255 (left) and 128 (right).
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadJpegImage, dectest::Fixture("jpeg_cmyk.jpg"), &image), 0);
  EXPECT_EQ(image.Color.BitDepth, 24);
  EXPECT_EQ(image.Width, 16);
  EXPECT_EQ(image.Pitch, 48);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t* p = image.Pixels + y * 48 + x * 3;
      const bool full = x < 8;
      EXPECT_EQ(p[0], full ? 50 : 25) << x << "," << y;
      EXPECT_EQ(p[1], full ? 100 : 50) << x << "," << y;
      EXPECT_EQ(p[2], full ? 200 : 100) << x << "," << y;
    }
  DisposeBaseImage(&image);
}

TEST(JpegLoader, DataCutShortDecodesToTheLastRow) {
  BaseImage full, cut;
  ASSERT_EQ(DecodeWith(LoadJpegImage, dectest::Fixture("jpeg_full.jpg"), &full), 0);
  {
    dectest::QuietStderr quiet;  // the library warns about the early end
    ASSERT_EQ(DecodeWith(LoadJpegImage, dectest::Fixture("jpeg_cut.jpg"), &cut), 0);
  }
  EXPECT_EQ(cut.Width, 48);
  EXPECT_EQ(cut.Height, 32);
  EXPECT_EQ(cut.Pitch, 144);
  // The first blocks were in the data and match the whole file.
  for (int y = 0; y < 8; ++y) EXPECT_EQ(std::memcmp(cut.Pixels + y * 144, full.Pixels + y * 144, 16 * 3), 0) << y;
  DisposeBaseImage(&full);
  DisposeBaseImage(&cut);
}

TEST(JpegLoader, HeaderOnlyGivesTheSizeWithoutPixels) {
  for (const char* name : {"jpeg_grey.jpg", "jpeg_rgb.jpg", "jpeg_cmyk.jpg", "jpeg_full.jpg"}) {
    BaseImage image;
    ASSERT_EQ(DecodeWith(LoadJpegImage, dectest::Fixture(name), &image, 1), 0) << name;
    EXPECT_GT(image.Width, 0) << name;
    EXPECT_EQ(image.Pitch, 0) << name;
    EXPECT_EQ(image.Pixels, nullptr) << name;
  }
}

// The offset of the frame header's precision byte (after FF C0 and the length).
size_t FrameHeader(const Bytes& jpeg) {
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return i + 4;
  ADD_FAILURE() << "no SOF0";
  return 0;
}

Bytes WithBe16(Bytes b, size_t at, uint16_t v) {
  b[at] = (uint8_t)(v >> 8);
  b[at + 1] = (uint8_t)v;
  return b;
}

// The IJG release refuses a precision other than 8 bits only when
// decompression starts; the host's library already when reading the header.
#ifdef _WIN32
constexpr int kPrecisionHeaderOnly = 0;
#else
constexpr int kPrecisionHeaderOnly = -1;
#endif

std::vector<Extreme> JpegExtremes() {
  const Bytes grey = dectest::Fixture("jpeg_grey.jpg");
  const size_t sof = FrameHeader(grey);
  Bytes notJpeg = grey;
  notJpeg[0] = 0x00;
  Bytes precision = grey;
  precision[sof] = 12;
  return {
      {"valid", grey, 0, 0},
      {"first byte 00", notJpeg, -1, -1},
      {"empty", {}, -1, -1},
      {"one byte FF", {0xFF}, -1, -1},
      {"start of image only", {0xFF, 0xD8}, -1, -1},
      {"no start of image", {0xFF, 0xD9, 0xFF, 0xD9}, -1, -1},
      {"height 0", WithBe16(grey, sof + 1, 0), -1, -1},
      {"width 0", WithBe16(grey, sof + 3, 0), -1, -1},
      {"precision 12", precision, -1, kPrecisionHeaderOnly},
      {"65500 x 65500 (beyond the limit)", WithBe16(WithBe16(grey, sof + 1, 65500), sof + 3, 65500), -1, 0},
      {"65535 wide (beyond the library)", WithBe16(grey, sof + 3, 65535), -1, -1},
      {"header cut before the scan", Cut(grey, sof + 12), -1, -1},
  };
}

TEST(JpegExtremes, Table) { dectest::RunExtremes(LoadJpegImage, JpegExtremes()); }

TEST(JpegExtremes, TruncationSweep) {
  for (const char* name : {"jpeg_grey.jpg", "jpeg_rgb.jpg", "jpeg_cmyk.jpg", "jpeg_full.jpg"})
    dectest::SweepTruncations(LoadJpegImage, dectest::Fixture(name), name);
}

// ---- TIFF ---------------------------------------------------------------------------------

TEST(TiffLoader, ThreeRowsPerStripOverTenRows) {
  // 7 x 10, LZW, associated alpha: strips of 3, 3, 3 and 1 rows, each placed top-down.
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadTiffImage, dectest::Fixture("tiff_s3.tif"), &image), 0);
  EXPECT_TRUE(IsArgb32ColorData(&image.Color));
  EXPECT_EQ(image.Width, 7);
  EXPECT_EQ(image.Height, 10);
  EXPECT_EQ(image.Pitch, 28);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 7; ++x) {
      const int a = rawfix::Chan(x, y, 3) | 0x80;
      const uint8_t* p = image.Pixels + y * 28 + x * 4;
      ASSERT_EQ(p[3], a) << x << "," << y;
      ASSERT_EQ(p[2], rawfix::Chan(x, y, 0) * a / 255) << x << "," << y;
      ASSERT_EQ(p[1], rawfix::Chan(x, y, 1) * a / 255) << x << "," << y;
      ASSERT_EQ(p[0], rawfix::Chan(x, y, 2) * a / 255) << x << "," << y;
    }
  DisposeBaseImage(&image);
}

// RGBA samples of a w x h picture: red, green, blue and alpha per pixel.
Bytes RgbaSamples(int w, int h) {
  Bytes b;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t a = (uint8_t)(0x80 + x * 9 + y);
      b.insert(b.end(), {(uint8_t)(a * x / 8), (uint8_t)(a * y / 12), (uint8_t)(a / 3), a});
    }
  return b;
}

TEST(TiffLoader, StripArrangementsAndByteOrders) {
  struct Row {
    const char* name;
    uint32_t rowsPerStrip;
    bool bigEndian;
  } rows[] = {
      {"no RowsPerStrip tag", 0, false},
      {"RowsPerStrip 2^32-1", 0xFFFFFFFF, false},
      {"one row per strip", 1, false},
      {"four rows per strip", 4, false},
      {"big-endian, three rows per strip", 3, true},
      {"RowsPerStrip above the height", 50, true},
  };
  const int w = 5, h = 9;
  const Bytes samples = RgbaSamples(w, h);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BaseImage image;
    ASSERT_EQ(DecodeWith(LoadTiffImage, rawfix::MakeTiffRgba(w, h, samples, r.rowsPerStrip, r.bigEndian), &image), 0);
    for (int i = 0; i < w * h; ++i) {
      const uint8_t* s = &samples[(size_t)i * 4];
      const uint8_t* p = image.Pixels + i * 4;
      ASSERT_TRUE(p[0] == s[2] && p[1] == s[1] && p[2] == s[0] && p[3] == s[3]) << i;
    }
    DisposeBaseImage(&image);
  }
  // A strip pixel with alpha 0x80, blue 0x11, green 0x22, red 0x33.
  BaseImage one;
  ASSERT_EQ(DecodeWith(LoadTiffImage, rawfix::MakeTiffRgba(1, 1, {0x33, 0x22, 0x11, 0x80}, 0), &one), 0);
  EXPECT_EQ(RawPixel(one, 0, 0), 0x80332211u);
  DisposeBaseImage(&one);
}

TEST(TiffLoader, HeaderOnlyGivesTheLayoutWithoutPixels) {
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadTiffImage, dectest::Fixture("tiff_s3.tif"), &image, 1), 0);
  EXPECT_EQ(image.Pixels, nullptr);
  EXPECT_EQ(image.Width, 7);
  EXPECT_EQ(image.Pitch, 28);
  EXPECT_TRUE(IsArgb32ColorData(&image.Color));
}

std::vector<Extreme> TiffExtremes() {
  // One strip: the strip offsets entry holds the data's offset itself.
  const Bytes valid = rawfix::MakeTiffRgba(3, 2, RgbaSamples(3, 2), 0);
  Bytes im = valid;
  im[1] = 'M';
  // Entries start at 10: width value at 18, height value at 30; strip offsets entry value at 78.
  Bytes hugeWidth = valid, zeroHeight = valid, badOffset = valid;
  rawfix::Set32(&hugeWidth, 18, 0x7FFFFFFF);
  rawfix::Set32(&zeroHeight, 30, 0);
  rawfix::Set32(&badOffset, 78, 0xFFFFFF00);
  return {
      {"valid", valid, 0, 0},
      {"mark IM", im, -1, -1},
      {"mark only", {'I', 'I'}, -1, -1},
      {"empty", {}, -1, -1},
      {"version 43", [&] { Bytes b = valid; b[2] = 43; return b; }(), -1, -1},
      {"directory past the end", [&] { Bytes b = valid; rawfix::Set32(&b, 4, 0x7FFFFFF0); return b; }(), -1, -1},
      {"width 2^31-1", hugeWidth, -1, -1},
      {"height 0", zeroHeight, -1, -1},
      {"strip offsets past the end", badOffset, -1, 0},
      {"pixels cut", Cut(valid, valid.size() - 3), -1, 0},
  };
}

TEST(TiffExtremes, Table) { dectest::RunExtremes(LoadTiffImage, TiffExtremes()); }

TEST(TiffExtremes, TruncationSweep) {
  dectest::SweepTruncations(LoadTiffImage, dectest::Fixture("tiff_s3.tif"), "tiff_s3.tif");
  dectest::SweepTruncations(LoadTiffImage, rawfix::MakeTiffRgba(5, 9, RgbaSamples(5, 9), 4, true), "big-endian");
}

}  // namespace
