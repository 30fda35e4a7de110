// Image decoders at the edges of what they read: the engine's PNG decoder on
// every colour type and depth in odd widths, three inflate batches tall,
// with each filter type on the rows at the batches' seams and on the last
// row, against libpng; run-length BMP runs that end on a row's edge or pass
// it; TGA and DDS header fields at their last good and first bad values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DecoderTestSupport.h"
#include "RawFixtures.h"

using namespace ReRaz;
using rzimage::Bytes;

namespace {

// The PNG predictor of one byte from its left, up and up-left neighbours.
int Predictor(int filter, int a, int b, int c) {
  switch (filter) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    case 4: {
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default: return 0;
  }
}

// The rows as a file holds them: each filtered by filter(y), against the
// neighbour `step` bytes to its left (a whole pixel, at least one byte).
Bytes FilterRows(const std::vector<Bytes>& rows, size_t step, int variant) {
  Bytes out;
  for (size_t y = 0; y < rows.size(); ++y) {
    const int f = (int)((y + (size_t)variant) % 5);
    out.push_back((uint8_t)f);
    for (size_t i = 0; i < rows[y].size(); ++i) {
      const int a = i >= step ? rows[y][i - step] : 0, b = y ? rows[y - 1][i] : 0;
      const int c = y && i >= step ? rows[y - 1][i - step] : 0;
      out.push_back((uint8_t)(rows[y][i] - Predictor(f, a, b, c)));
    }
  }
  return out;
}

// Rows of a little more than 1000 bytes: the decoder inflates 32 of them at
// a time, so 70 rows take three batches, the last of 6. Variant v filters
// row y by (y + v) mod 5: over the five variants every filter type meets
// the first row of each batch and the last row.
TEST(PngBatches, EveryFormatAcrossTheBatchSeamsEqualsLibpng) {
  struct Format {
    int colorType, depth, channels;
    bool trns;
  };
  const Format formats[] = {
      {0, 1, 1, false}, {0, 2, 1, false}, {0, 4, 1, false}, {0, 8, 1, false}, {0, 16, 1, false},
      {0, 1, 1, true},  {0, 4, 1, true},  {0, 8, 1, true},  {0, 16, 1, true}, {2, 8, 3, false},
      {2, 16, 3, false}, {2, 8, 3, true}, {2, 16, 3, true}, {3, 1, 1, false}, {3, 2, 1, false},
      {3, 4, 1, false}, {3, 8, 1, false}, {3, 4, 1, true},  {4, 8, 2, false}, {4, 16, 2, false},
      {6, 8, 4, false}, {6, 16, 4, false},
  };
  const int height = 70;
  for (const Format& f : formats) {
    const int bits = f.depth * f.channels;
    const int width = 8000 / bits + (8000 / bits) % 2 + 1;  // odd, rows of more than 1000 bytes
    const size_t rowBytes = ((size_t)width * bits + 7) / 8;
    const size_t step = bits >= 8 ? (size_t)bits / 8 : 1;
    std::vector<Bytes> rows((size_t)height, Bytes(rowBytes));
    uint32_t seed = 12345u + (uint32_t)bits;
    for (int y = 0; y < height; ++y) {
      for (size_t i = 0; i < rowBytes; ++i) {
        seed = seed * 1103515245u + 12345u;
        rows[(size_t)y][i] = (uint8_t)((i / 5 + (size_t)y * 3) ^ (seed >> 29));
      }
      // Palette indices stay inside the palette; bits past the width stay 0.
      if (f.colorType == 3 && f.depth == 8) {
        for (uint8_t& b : rows[(size_t)y]) b &= 31;
      }
      const int spare = (int)(rowBytes * 8 - (size_t)width * bits);
      rows[(size_t)y].back() &= (uint8_t)(0xFF << spare);
    }
    std::vector<rzimage::Chunk> before;
    Bytes palette;
    if (f.colorType == 3) {
      for (int i = 0; i < 32 && i < 1 << f.depth; ++i) palette.insert(palette.end(), {(uint8_t)i, (uint8_t)(7 * i), 200});
      before.push_back({"PLTE", palette});
      if (f.trns) before.push_back({"tRNS", {0, 128, 255}});
    } else if (f.trns) {
      before.push_back({"tRNS", f.colorType == 0 ? Bytes{0, 1} : Bytes{0, 1, 0, 2, 0, 3}});
    }
    for (int variant = 0; variant < 5; ++variant) {
      SCOPED_TRACE("colour type " + std::to_string(f.colorType) + ", " + std::to_string(f.depth) + " bits" +
                   (f.trns ? " with tRNS" : "") + ", width " + std::to_string(width) + ", variant " +
                   std::to_string(variant));
      const Bytes png = rzimage::MakePng(rzimage::Ihdr((uint32_t)width, height, f.depth, f.colorType), before,
                                         FilterRows(rows, step, variant), 3);
      BaseImage own, lib;
      ASSERT_EQ(0, rzimage::DecodeWith(LoadPngImageOwnDecoder, png, &own)) << rzimage::RefusalName();
      {
        rzimage::QuietStderr quiet;
        ASSERT_EQ(0, rzimage::DecodeWith(LoadPngImageLibpng, png, &lib));
      }
      EXPECT_EQ(lib.Width, own.Width);
      EXPECT_EQ(lib.Height, own.Height);
      EXPECT_EQ(lib.Pitch, own.Pitch);
      EXPECT_TRUE(rzimage::SameLayout(lib.Color, own.Color));
      const Bytes a = rzimage::Rows(own), b = rzimage::Rows(lib);
      ASSERT_EQ(b.size(), a.size());
      size_t first = 0;
      while (first < a.size() && a[first] == b[first]) ++first;
      EXPECT_EQ(a.size(), first) << "first difference in row " << first / (size_t)own.Pitch;
      if (f.colorType == 3) {
        EXPECT_EQ((int)palette.size() / 3 - 1, own.Color.MaxPaletteIndex);
        for (int i = 0; i <= own.Color.MaxPaletteIndex; ++i) {
          EXPECT_EQ(0, std::memcmp(&lib.Color.Palette[i], &own.Color.Palette[i], sizeof own.Color.Palette[i])) << i;
        }
      }
      DisposeBaseImage(&own);
      DisposeBaseImage(&lib);
    }
  }
}

// Run-length BMP rows of 4 pixels: an absolute run of 3 whose padding nibble
// is not 0 leaves the 4th pixel alone; an encoded run of 5 fills the row and
// stops at its edge; an absolute run as wide as the row; a run that passes
// the row's end.
TEST(BmpRunLengthBounds, RunsStopAtTheRowsEdge) {
  struct Case {
    const char* what;
    int bpp;
    Bytes data;       // two file rows, bottom-up, then the end of the bitmap
    Bytes top, bottom;  // image rows 0 and 1
  };
  const Case cases[] = {
      {"4-bit: absolute 3 with a padding nibble, encoded 5", 4,
       {0, 3, 0x12, 0x37, 0, 0, 5, 0x45, 0, 0, 0, 1}, {4, 5, 4, 5}, {1, 2, 3, 0}},
      {"4-bit: absolute 4, encoded 4", 4, {0, 4, 0x12, 0x34, 0, 0, 4, 0x67, 0, 0, 0, 1}, {6, 7, 6, 7}, {1, 2, 3, 4}},
      {"4-bit: absolute 5 past the row", 4, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 1, 0x90, 0, 0, 0, 1}, {9, 0, 0, 0},
       {1, 2, 3, 4}},
      {"8-bit: absolute 3, encoded 6", 8, {0, 3, 10, 11, 12, 0, 0, 0, 6, 9, 0, 0, 0, 1}, {9, 9, 9, 9},
       {10, 11, 12, 0}},
      {"8-bit: absolute 4, encoded 4", 8, {0, 4, 10, 11, 12, 13, 0, 0, 4, 9, 0, 0, 0, 1}, {9, 9, 9, 9},
       {10, 11, 12, 13}},
      {"8-bit: absolute 5 past the row", 8, {0, 5, 10, 11, 12, 13, 14, 0, 0, 0, 1, 8, 0, 0, 0, 1}, {8, 0, 0, 0},
       {10, 11, 12, 13}},
  };
  const uint32_t masks[3] = {0, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = rawfix::MakeBmp(4, 2, false, c.bpp, c.bpp == 4 ? 2 : 1, 40, masks, rawfix::BmpPalette(c.bpp), c.data);
    BaseImage image;
    ASSERT_EQ(0, rzimage::DecodeWith(LoadBmpImage, file, &image)) << rzimage::RefusalName();
    ASSERT_EQ(4, image.Width);
    ASSERT_EQ(2, image.Height);
    EXPECT_EQ(c.top, Bytes(image.Pixels, image.Pixels + 4));
    EXPECT_EQ(c.bottom, Bytes(image.Pixels + image.Pitch, image.Pixels + image.Pitch + 4));
    DisposeBaseImage(&image);
  }
}

// TGA sizes and colour maps, DDS header sizes and the largest image, each at
// its last good value and its first bad one.
TEST(HeaderBounds, TgaAndDdsFieldsAtTheirLimits) {
  using Why = ImageRefusal;
  const auto tga = [](int type, int mapFirst, int mapLength, int width, int height) {
    const bool mapped = type == 1;
    Bytes f = rawfix::TgaHeader(0, mapped ? 1 : 0, type, mapFirst, mapLength, mapped ? 24 : 0, width, height,
                                mapped ? 8 : 24, 0);
    f.resize(f.size() + (size_t)(mapped ? 3 * mapLength : 0) + (size_t)width * height * (mapped ? 1 : 3), 0);
    return f;
  };
  // Uncompressed 8-bit masks, two levels when mips = 2.
  const auto dds = [](uint32_t width, uint32_t height, uint32_t mips, uint32_t headerSize, uint32_t pitch = 0) {
    rawfix::DdsHeader h;
    if (pitch) {
      h.flags |= 0x8;
      h.pitch = pitch;
    }
    h.width = width;
    h.height = height;
    h.pixelFlags = 0x40;
    h.rgbBits = 8;
    h.masks[0] = 0xE0;
    h.masks[1] = 0x1C;
    h.masks[2] = 0x03;
    h.headerSize = headerSize;
    if (mips) {
      h.flags |= 0x20000;
      h.caps |= 0x400008;
      h.mips = mips;
    }
    return rawfix::MakeDds(h, {});
  };
  struct Case {
    const char* what;
    ImageLoaderFunc loader;
    Bytes file;
    int headerOnly;
    Why why;  // None: loads
  };
  const Case cases[] = {
      {"TGA 32768 wide", LoadTgaImage, tga(2, 0, 0, 32768, 1), 1, Why::None},
      {"TGA 32769 wide", LoadTgaImage, tga(2, 0, 0, 32769, 1), 1, Why::OverLimits},
      {"TGA 32768 high", LoadTgaImage, tga(2, 0, 0, 1, 32768), 1, Why::None},
      {"TGA 32769 high", LoadTgaImage, tga(2, 0, 0, 1, 32769), 1, Why::OverLimits},
      {"TGA map of 256 entries", LoadTgaImage, tga(1, 0, 256, 3, 1), 0, Why::None},
      {"TGA map from 1 of 255 entries", LoadTgaImage, tga(1, 1, 255, 3, 1), 0, Why::None},
      {"TGA map from 1 of 256 entries", LoadTgaImage, tga(1, 1, 256, 3, 1), 0, Why::Unsupported},
      {"DDS header of 124 bytes", LoadDdsImage, dds(3, 1, 0, 124), 1, Why::None},
      {"DDS header of 123 bytes", LoadDdsImage, dds(3, 1, 0, 123), 1, Why::BadField},
      // Rows of 3 bytes: a file pitch of 3 covers one, 2 does not.
      {"DDS pitch of a row", LoadDdsImage, dds(3, 1, 0, 124, 3), 1, Why::None},
      {"DDS pitch a byte short of a row", LoadDdsImage, dds(3, 1, 0, 124, 2), 1, Why::BadField},
      // One level of 2^31 - 1 pixels, and of 2^31.
      {"DDS level of the largest image", LoadDdsImage, dds(0x7FFFFFFF, 1, 0, 124), 1, Why::None},
      {"DDS level one pixel over it", LoadDdsImage, dds(0x40000000, 2, 0, 124), 1, Why::OverLimits},
      // Two levels: w + w / 2 bytes, 2^31 - 1 in all, and the next width's.
      {"DDS two levels as large as allowed", LoadDdsImage, dds(1431655765, 1, 2, 124), 1, Why::None},
      {"DDS two levels over it", LoadDdsImage, dds(1431655766, 1, 2, 124), 1, Why::OverLimits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BaseImage image;
    const int result = rzimage::DecodeWith(c.loader, c.file, &image, c.headerOnly);
    EXPECT_EQ(c.why == Why::None, result == 0) << rzimage::RefusalName();
    if (c.why != Why::None) {
      EXPECT_EQ(ImageRefusalName(c.why), rzimage::RefusalName());
    }
    DisposeBaseImage(&image);
  }
}

}  // namespace
