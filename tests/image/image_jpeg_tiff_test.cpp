// JPEG and TIFF through their libraries: grey, colour and CMYK JPEG, a JPEG
// cut short, header-only reads; TIFF strips in every arrangement and both
// byte orders; the header extremes and truncation sweeps of both loaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <tiffio.h>

#include "DecoderTestSupport.h"
#include "RawFixtures.h"
#include "Image/RzImageDecode.h"
#include "Image/RzImageLimits.h"
#include "Core/RzMemory.h"

using namespace ReRaz;
using rzimage::Bytes;
using rzimage::Extreme;
using rzimage::RawPixel;
using rzimage::Why;
using rzimage::DecodeWith;

namespace {

Bytes Cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + (long)(n < b.size() ? n : b.size())); }

// Flat 8 x 8 blocks at quality 100 come back within rounding.
void ExpectNear(int actual, int expected, const char* what, int x, int y) {
  EXPECT_LE(std::abs(actual - expected), 2) << what << " at " << x << "," << y << ": " << actual << " vs " << expected;
}

// ---- JPEG ---------------------------------------------------------------------------------

TEST(JpegLoader, GreyIsAnEightBitGreyRamp) {
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadJpegImage, rzimage::Fixture("jpeg_grey.jpg"), &image), 0);
  ColorData grey;
  std::memset(&grey, 0, sizeof grey);
  InitGray8ColorData(&grey);
  EXPECT_TRUE(rzimage::SameLayout(image.Color, grey));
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
  ASSERT_EQ(DecodeWith(LoadJpegImage, rzimage::Fixture("jpeg_rgb.jpg"), &image), 0);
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
  ASSERT_EQ(DecodeWith(LoadJpegImage, rzimage::Fixture("jpeg_cmyk.jpg"), &image), 0);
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
  ASSERT_EQ(DecodeWith(LoadJpegImage, rzimage::Fixture("jpeg_full.jpg"), &full), 0);
  {
    rzimage::QuietStderr quiet;  // the library warns about the early end
    ASSERT_EQ(DecodeWith(LoadJpegImage, rzimage::Fixture("jpeg_cut.jpg"), &cut), 0);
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
    ASSERT_EQ(DecodeWith(LoadJpegImage, rzimage::Fixture(name), &image, 1), 0) << name;
    EXPECT_GT(image.Width, 0) << name;
    EXPECT_EQ(image.Pitch, 0) << name;
    EXPECT_EQ(image.Pixels, nullptr) << name;
  }
}

// A w x h colour JPEG of smooth gradients written by libjpeg: baseline or
// progressive, 4:2:0 or full chroma.
Bytes EncodeJpeg(int w, int h, bool progressive, bool fullChroma) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
#if JPEG_LIB_VERSION >= 90
  size_t size = 0;
#else
  unsigned long size = 0;
#endif
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = (JDIMENSION)w;
  c.image_height = (JDIMENSION)h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  if (fullChroma) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row((size_t)w * 3);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) row[(size_t)x * 3 + k] = (uint8_t)(x * (k + 1) + c.next_scanline * 3);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// The least working set in which a header-only load takes the file.
uint64_t LeastWorkingSet(const Bytes& file) {
  uint64_t lo = 1, hi = 64u << 20;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    SetImageLoadWorkingSetLimit(mid);
    BaseImage image;
    if (DecodeWith(LoadJpegImage, file, &image, 1) == 0) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

TEST(JpegLoader, MultiScanCoefficientsCountAgainstTheWorkingSet) {
  rzimage::QuietStderr quiet;
  struct Case {
    const char* name;
    Bytes file;
    uint64_t coefficients;  // bytes of whole-image coefficient buffers, 0 for one scan
  } cases[] = {
      // 4:2:0: 32 x 32 luma blocks and two of 16 x 16, 128 bytes a block.
      {"progressive 256 x 256", EncodeJpeg(256, 256, true, false), (32 * 32 + 2 * 16 * 16) * 128},
      {"progressive 1024 x 16, full chroma", EncodeJpeg(1024, 16, true, true), 3 * 128 * 2 * 128},
      {"baseline 256 x 256", EncodeJpeg(256, 256, false, false), 0},
  };
  uint64_t least[3];
  for (int i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    least[i] = LeastWorkingSet(c.file);
    // At the least working set the full load runs to the end (libjpeg's own
    // count of its memory agrees); one byte less, both modes refuse.
    for (const auto& [limit, expected] : {std::pair<uint64_t, int>{least[i], 0}, {least[i] - 1, rzimage::kOver}}) {
      SetImageLoadWorkingSetLimit(limit);
      for (int headerOnly = 0; headerOnly < 2; ++headerOnly) {
        BaseImage image;
        EXPECT_EQ(DecodeWith(LoadJpegImage, c.file, &image, headerOnly), expected) << limit << " " << headerOnly;
        DisposeBaseImage(&image);
      }
    }
    EXPECT_GE(least[i], c.coefficients);
  }
  SetImageLoadWorkingSetLimit(0);
  // The coefficient buffers are what the progressive file needs beyond the
  // same picture in one scan.
  EXPECT_GE(least[0] - least[2], cases[0].coefficients);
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
  const Bytes grey = rzimage::Fixture("jpeg_grey.jpg");
  const size_t sof = FrameHeader(grey);
  Bytes notJpeg = grey;
  notJpeg[0] = 0x00;
  Bytes precision = grey;
  precision[sof] = 12;
  return {
      {"valid", grey, 0, 0},
      {"first byte 00", notJpeg, -1, -1, Why::NotThisFormat},
      {"empty", {}, -1, -1, Why::NotThisFormat},
      {"one byte FF", {0xFF}, -1, -1, Why::NotThisFormat},
      {"start of image only", {0xFF, 0xD8}, -1, -1, Why::Truncated},
      {"no start of image", {0xFF, 0xD9, 0xFF, 0xD9}, -1, -1, Why::NotThisFormat},
      {"height 0", WithBe16(grey, sof + 1, 0), -1, -1, Why::BadField},
      {"width 0", WithBe16(grey, sof + 3, 0), -1, -1, Why::BadField},
      {"precision 12", precision, -1, kPrecisionHeaderOnly, Why::Unsupported},
      {"65500 x 65500 (beyond the limit)", WithBe16(WithBe16(grey, sof + 1, 65500), sof + 3, 65500), rzimage::kOver,
       rzimage::kOver, Why::OverLimits},
      {"65535 wide (beyond the library)", WithBe16(grey, sof + 3, 65535), -1, -1, Why::OverLimits},
      {"header cut before the scan", Cut(grey, sof + 12), -1, -1, Why::Truncated},
  };
}

TEST(JpegExtremes, Table) { rzimage::RunExtremes(LoadJpegImage, JpegExtremes()); }

TEST(JpegExtremes, TruncationSweep) {
  for (const char* name : {"jpeg_grey.jpg", "jpeg_rgb.jpg", "jpeg_cmyk.jpg", "jpeg_full.jpg"})
    rzimage::SweepTruncations(LoadJpegImage, rzimage::Fixture(name), name);
}

// ---- TIFF ---------------------------------------------------------------------------------

TEST(TiffLoader, ThreeRowsPerStripOverTenRows) {
  // 7 x 10, LZW, associated alpha: strips of 3, 3, 3 and 1 rows, each placed top-down.
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadTiffImage, rzimage::Fixture("tiff_s3.tif"), &image), 0);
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

// One arrangement of a TIFF written by libtiff itself.
struct TiffWritten {
  const char* name;
  uint32_t width, height;
  uint16_t samples, bits, photometric, planar, compression;
  uint32_t rowsPerStrip;
  uint16_t orientation;
  uint16_t extra;          // 0 none, else the extra sample's kind
  uint16_t subsampling;    // YCbCr: horizontal and vertical
  uint64_t workingSet;     // 0: the default
  int result;              // what the loader answers
};

// Writes the arrangement with libtiff into a file and returns its bytes;
// samples follow a pattern over x, y and the sample index.
Bytes WriteTiff(const TiffWritten& t, const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.planar);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.rowsPerStrip);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, t.orientation);
  if (t.extra) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &t.extra);
  const int levels = 1 << t.bits;
  if (t.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> r(levels), g(levels), b(levels);
    for (int i = 0; i < levels; ++i) {
      r[i] = (uint16_t)(i * 4099);
      g[i] = (uint16_t)(65535 - i * 3001);
      b[i] = (uint16_t)(i * 12345);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  auto sample = [&](uint32_t x, uint32_t y, int s) { return (uint32_t)(x * 7 + y * 13 + s * 59) % (uint32_t)levels; };
  const uint32_t strips = (t.height + t.rowsPerStrip - 1) / t.rowsPerStrip;
  const int planes = t.planar == PLANARCONFIG_SEPARATE ? t.samples : 1;
  for (int plane = 0; plane < planes; ++plane)
    for (uint32_t s = 0; s < strips; ++s) {
      const uint32_t y0 = s * t.rowsPerStrip, rows = std::min(t.rowsPerStrip, t.height - y0);
      std::vector<uint8_t> data;
      if (t.subsampling) {
        // Blocks of 2 x 2 luma samples followed by one Cb and one Cr.
        for (uint32_t by = 0; by < (rows + 1) / 2; ++by)
          for (uint32_t bx = 0; bx < (t.width + 1) / 2; ++bx) {
            for (uint32_t k = 0; k < 4; ++k) data.push_back((uint8_t)sample(2 * bx + k % 2, y0 + 2 * by + k / 2, 0));
            data.push_back((uint8_t)sample(bx, by, 1));
            data.push_back((uint8_t)sample(bx, by, 2));
          }
      } else {
        const int perRow = planes == 1 ? t.samples : 1;
        for (uint32_t y = y0; y < y0 + rows; ++y) {
          uint32_t acc = 0;
          int filled = 0;
          for (uint32_t x = 0; x < t.width; ++x)
            for (int k = 0; k < perRow; ++k) {
              const uint32_t v = sample(x, y, planes == 1 ? k : plane);
              if (t.bits == 16) {
                data.push_back((uint8_t)(v * 7));
                data.push_back((uint8_t)(v >> 8));
                continue;
              }
              acc = acc << t.bits | v;
              filled += t.bits;
              if (filled == 8) {
                data.push_back((uint8_t)acc);
                acc = 0;
                filled = 0;
              }
            }
          if (filled) data.push_back((uint8_t)(acc << (8 - filled)));
        }
      }
      TIFFWriteEncodedStrip(tif, (uint32_t)(plane * strips + s), data.data(), (tmsize_t)data.size());
    }
  if (t.subsampling) TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, t.subsampling, t.subsampling);
  TIFFClose(tif);
  return rztest::ReadWholeFile(path);
}

// libtiff's own RGBA reader, top-down, as the reference.
std::vector<uint32_t> LibtiffRgba(const std::string& path, uint32_t w, uint32_t h) {
  std::vector<uint32_t> raster((size_t)w * h);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  const bool ok = tif && TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
  if (tif) TIFFClose(tif);
  if (!ok) raster.clear();
  return raster;
}

// The image holds, pixel for pixel, what libtiff's own reader makes of the file.
void ExpectLibtiffPixels(const std::string& path, const BaseImage& image) {
  const uint32_t w = (uint32_t)image.Width, h = (uint32_t)image.Height;
  const std::vector<uint32_t> expected = LibtiffRgba(path, w, h);
  ASSERT_EQ(expected.size(), (size_t)w * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = expected[(size_t)y * w + x];
      const uint32_t bgra = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
      ASSERT_EQ(RawPixel(image, (int)x, (int)y), bgra) << x << "," << y;
    }
}

TEST(TiffLoader, EveryArrangementMatchesLibtiffsOwnReader) {
  const uint16_t kContig = PLANARCONFIG_CONTIG, kSeparate = PLANARCONFIG_SEPARATE;
  const TiffWritten cases[] = {
      {"RGB, LZW", 37, 23, 3, 8, PHOTOMETRIC_RGB, kContig, COMPRESSION_LZW, 5, ORIENTATION_TOPLEFT, 0, 0, 0, 0},
      {"RGBA unassociated, deflate", 19, 17, 4, 8, PHOTOMETRIC_RGB, kContig, COMPRESSION_ADOBE_DEFLATE, 7,
       ORIENTATION_TOPLEFT, EXTRASAMPLE_UNASSALPHA, 0, 0, 0},
      {"grey", 11, 9, 1, 8, PHOTOMETRIC_MINISBLACK, kContig, COMPRESSION_NONE, 4, ORIENTATION_TOPLEFT, 0, 0, 0, 0},
      {"1-bit, white is 0", 13, 6, 1, 1, PHOTOMETRIC_MINISWHITE, kContig, COMPRESSION_PACKBITS, 6,
       ORIENTATION_TOPLEFT, 0, 0, 0, 0},
      {"4-bit palette", 9, 8, 1, 4, PHOTOMETRIC_PALETTE, kContig, COMPRESSION_NONE, 3, ORIENTATION_TOPLEFT, 0, 0, 0,
       0},
      {"16-bit RGB", 7, 5, 3, 16, PHOTOMETRIC_RGB, kContig, COMPRESSION_NONE, 2, ORIENTATION_TOPLEFT, 0, 0, 0, 0},
      {"separate planes", 10, 9, 3, 8, PHOTOMETRIC_RGB, kSeparate, COMPRESSION_LZW, 4, ORIENTATION_TOPLEFT, 0, 0, 0,
       0},
      {"separate planes with alpha", 6, 7, 4, 8, PHOTOMETRIC_RGB, kSeparate, COMPRESSION_NONE, 2, ORIENTATION_TOPLEFT,
       EXTRASAMPLE_ASSOCALPHA, 0, 0, 0},
      // Bottom-up files of several strips come out whole and upright.
      {"bottom-left, strips of 4", 8, 11, 3, 8, PHOTOMETRIC_RGB, kContig, COMPRESSION_NONE, 4, ORIENTATION_BOTLEFT,
       0, 0, 0, 0},
      {"top-right", 9, 5, 3, 8, PHOTOMETRIC_RGB, kContig, COMPRESSION_NONE, 3, ORIENTATION_TOPRIGHT, 0, 0, 0, 0},
      {"bottom-right, strips of 5", 6, 12, 1, 8, PHOTOMETRIC_MINISBLACK, kContig, COMPRESSION_LZW, 5,
       ORIENTATION_BOTRIGHT, 0, 0, 0, 0},
      {"YCbCr 2 x 2", 10, 8, 3, 8, PHOTOMETRIC_YCBCR, kContig, COMPRESSION_NONE, 4, ORIENTATION_TOPLEFT, 0, 2, 0, 0},
      // The last block holds one row of the image.
      {"YCbCr 2 x 2, odd height", 9, 7, 3, 8, PHOTOMETRIC_YCBCR, kContig, COMPRESSION_NONE, 7, ORIENTATION_TOPLEFT, 0, 2,
       0, 0},
      // One strip read in groups of rows: 64 x 300 RGB with room for 42 rows.
      {"one strip, many groups", 64, 300, 3, 8, PHOTOMETRIC_RGB, kContig, COMPRESSION_ADOBE_DEFLATE, 300,
       ORIENTATION_TOPLEFT, 0, 0, 2 * 42 * 192, 0},
      // Planes one after the other need whole strips in the working set.
      {"separate planes, strips too tall", 64, 300, 3, 8, PHOTOMETRIC_RGB, kSeparate, COMPRESSION_NONE, 300,
       ORIENTATION_TOPLEFT, 0, 0, 4096, rzimage::kOver},
  };
  const std::string path = "tiff_arrangement.tif";
  for (const TiffWritten& t : cases) {
    SCOPED_TRACE(t.name);
    const Bytes file = WriteTiff(t, path);
    ASSERT_FALSE(file.empty());
    SetImageLoadWorkingSetLimit(t.workingSet);
    BaseImage image;
    const int r = DecodeWith(LoadTiffImage, file, &image);
    SetImageLoadWorkingSetLimit(0);
    ASSERT_EQ(r, t.result);
    if (r != 0) continue;
    ExpectLibtiffPixels(path, image);
    DisposeBaseImage(&image);
  }
  std::remove(path.c_str());
}

TEST(TiffLoader, OldStyleJpegIsReadInWholeStrips) {
  // libtiff's old-style JPEG codec serves no single rows; 2 x 1 and 2 x 2
  // chroma over odd sizes, one strip or strips of 8 rows read in one group
  // or two strips a group.
  struct Case {
    const char* fixture;
    uint32_t width, height;
    uint64_t workingSet;  // 0: the default
  } cases[] = {
      {"tiff_ojpeg_1strip.tif", 37, 21, 0},
      {"tiff_ojpeg_strips8.tif", 101, 27, 0},
      {"tiff_ojpeg_strips8.tif", 101, 27, 2 * 16 * 204},  // 204-byte rows of 2 x 1 blocks
      {"tiff_ojpeg_22_odd.tif", 23, 19, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " in " + std::to_string(c.workingSet));
    const std::string path = rztest::SourcePath(std::string("tests/image/fixtures/") + c.fixture);
    SetImageLoadWorkingSetLimit(c.workingSet);
    BaseImage image;
    const int r = DecodeWith(LoadTiffImage, rzimage::Fixture(c.fixture), &image);
    SetImageLoadWorkingSetLimit(0);
    ASSERT_EQ(r, 0) << rzimage::RefusalName();
    ASSERT_EQ(image.Width, (int)c.width);
    ASSERT_EQ(image.Height, (int)c.height);
    ExpectLibtiffPixels(path, image);
    // The colours written, near the middle of each 8 x 8 block.
    for (uint32_t y = 3; y < c.height; y += 8)
      for (uint32_t x = 3; x < c.width; x += 8) {
        const uint8_t* p = image.Pixels + (size_t)y * image.Pitch + x * 4;
        for (int k = 0; k < 3; ++k)
          EXPECT_LE(std::abs(p[2 - k] - rawfix::OldJpegColour((int)x, (int)y, k)), 12) << x << "," << y << " " << k;
        EXPECT_EQ(p[3], 255);
      }
    DisposeBaseImage(&image);
  }
}

TEST(TiffLoader, HeaderOnlyGivesTheLayoutWithoutPixels) {
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadTiffImage, rzimage::Fixture("tiff_s3.tif"), &image, 1), 0);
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
      {"mark IM", im, -1, -1, Why::NotThisFormat},
      {"mark only", {'I', 'I'}, -1, -1, Why::Truncated},
      {"empty", {}, -1, -1, Why::NotThisFormat},
      // Read as the large form, its directory offset lies past the end.
      {"version 43", [&] { Bytes b = valid; b[2] = 43; return b; }(), -1, -1, Why::Truncated},
      {"directory past the end", [&] { Bytes b = valid; rawfix::Set32(&b, 4, 0x7FFFFFF0); return b; }(), -1, -1,
       Why::Truncated},
      {"width 2^31-1", hugeWidth, rzimage::kOver, rzimage::kOver, Why::OverLimits},
      {"height 0 (libtiff refuses the directory)", zeroHeight, -1, -1, Why::Corrupt},
      {"strip offsets past the end", badOffset, -1, 0, Why::Truncated},
      {"pixels cut", Cut(valid, valid.size() - 3), -1, 0, Why::Truncated},
  };
}

TEST(TiffExtremes, Table) { rzimage::RunExtremes(LoadTiffImage, TiffExtremes()); }

// Strips against the data they stand in, checked before the image is
// reserved: a few hundred bytes claiming 23170 x 23170 (2.1 GB of pixels,
// just within the output limit) must not cost the 2.1 GB. Old-style JPEG
// reads all its strips as one stream, whose every byte makes at most 1024 of
// the rows.
TEST(TiffExtremes, StripsAreCheckedAgainstTheDataBeforeTheImageIsReserved) {
  constexpr uint32_t kSide = 23170;
  auto rgba = [](uint32_t w, uint32_t h, uint16_t compression, Bytes strip) {
    rawfix::TiffLayout t;
    t.width = w;
    t.height = h;
    t.compression = compression;
    t.strips = {std::move(strip)};
    return rawfix::MakeTiff(t);
  };
  // A deflated strip of the whole picture, the file cut after 234 bytes:
  // its byte count still claims the whole strip.
  Bytes deflated(2 << 20, 0x5A);
  Bytes cut = rgba(kSide, kSide, 8, deflated);
  cut.resize(234);
  // Uncompressed rows of 3 x 2 RGBA: 24 bytes needed; PackBits: a run of 128
  // from 2 bytes (1 x 32 RGBA) and one byte more than it can give (33 x 1).
  const Bytes rows24(24, 0x40), run128 = {0x81, 0x40};
  // Two strips of one row (libtiff mends the byte count of a single
  // uncompressed strip): the second one's count at the end or one past it.
  const Bytes twoStrips = rawfix::MakeTiffRgba(3, 2, rows24, 1);
  Bytes pastEnd = twoStrips;
  rawfix::Set32(&pastEnd, 178, 13);  // 12 entries, 8 bytes of bits, two offsets, then the counts
  struct Case {
    const char* name;
    Bytes file;
    int result;
  } cases[] = {
      {"23170 x 23170 deflated, cut after 234 bytes", cut, -1},
      {"23170 x 23170 from a deflated strip of 64 bytes", rgba(kSide, kSide, 8, Bytes(64, 0x5A)), -1},
      {"uncompressed strip of exactly its rows", rgba(3, 2, 1, rows24), 0},
      {"uncompressed strip one byte short", rgba(3, 2, 1, Bytes(23, 0x40)), -1},
      {"strips up to the end of the data", twoStrips, 0},
      {"a strip one byte past the end of the data", pastEnd, -1},
      {"PackBits: 128 bytes from 2", rgba(32, 1, 32773, run128), 0},
      {"PackBits: 132 bytes from 2", rgba(33, 1, 32773, run128), -1},
      // 1449 strips of 16 rows in 40 KB, whose tables are broken so that the
      // first strip read fails (2.18 GB were reserved before it).
      {"23170 x 23170 old-style JPEG in 40 KB", rawfix::OldJpegTiffIn40KB(), -1},
      // 64 x 32 grey: 2048 bytes of rows.
      {"old-style JPEG: 2048 bytes from 2", rawfix::MakeOldJpegTiff(64, 32, false, {Bytes(2, 0)}), 0},
      {"old-style JPEG: 2048 bytes from 1", rawfix::MakeOldJpegTiff(64, 32, false, {Bytes(1, 0)}), -1},
  };
  rzimage::QuietStderr quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearImageRefusal();
    const uint64_t before = GetAllocTotalSize();
    ResetAllocPeakSize();
    BaseImage image;
    const int r = DecodeWith(LoadTiffImage, c.file, &image);
    EXPECT_EQ(r, c.result);
    if (r != 0) {
      EXPECT_EQ(rzimage::RefusalName(), "truncated");
      EXPECT_LT(GetAllocPeakSize() - before, 1u << 20);
    }
    DisposeBaseImage(&image);
  }
}

TEST(TiffExtremes, TruncationSweep) {
  rzimage::SweepTruncations(LoadTiffImage, rzimage::Fixture("tiff_s3.tif"), "tiff_s3.tif");
  rzimage::SweepTruncations(LoadTiffImage, rawfix::MakeTiffRgba(5, 9, RgbaSamples(5, 9), 4, true), "big-endian");
}

}  // namespace
