// The pixel-format conversion blit: its case order, the pair tables, the
// general path's bit rules, wide formats, the 4-bit and palette cases, and
// its companions (clipped blit, rectangle clear, box halving).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Image/RzBaseImage.h"
#include "Image/RzPixelConvert.h"
#include "RzTestSupport.h"

using namespace ReRaz;

namespace {

// ---- Layouts by name ---------------------------------------------------------

ColorData Masks(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  ColorData c;
  SetupColorDataFromMasks(&c, depth, r, g, b, a);
  return c;
}
ColorData Channels(int count, int bits, int isFloat) {
  ColorData c;
  SetupColorDataFromMasks(&c, 0, 0, 0, 0, 0, count, bits, isFloat);
  return c;
}
// A palette whose entry 3 is (R 0xC3, G 0x5A, B 0x27, A alpha).
ColorData Pal8(bool alphaFlag, uint8_t alpha = 0x80) {
  ColorData c;
  InitPal8FixedColorData(&c, alphaFlag);
  c.Palette[3] = PaletteEntry{0x27, 0x5A, 0xC3, alpha};
  return c;
}

// A job between two regions with no alpha image and no options.
PixelConvertJob Plain(void* dest, int32_t destPitch, const ColorData& destColor, const void* src, int32_t srcPitch,
                      const ColorData& srcColor, PixelRect srcRect, PixelPoint destPos = {0, 0}) {
  PixelConvertJob job;
  job.DestPixels = static_cast<uint8_t*>(dest);
  job.DestPitch = destPitch;
  job.DestColor = &destColor;
  job.SrcPixels = static_cast<const uint8_t*>(src);
  job.SrcPitch = srcPitch;
  job.SrcColor = &srcColor;
  job.SrcRect = srcRect;
  job.DestPos = destPos;
  return job;
}

// The same with a separate alpha image.
PixelConvertJob WithAlpha(PixelConvertJob job, const void* alpha, int32_t alphaPitch, const ColorData& alphaColor) {
  job.AlphaPixels = static_cast<const uint8_t*>(alpha);
  job.AlphaPitch = alphaPitch;
  job.AlphaColor = &alphaColor;
  return job;
}

ColorData Named(const std::string& n) {
  if (n == "A8R8G8B8") return Masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  if (n == "X8R8G8B8") return Masks(32, 0xFF0000, 0xFF00, 0xFF, 0);
  if (n == "A8B8G8R8") return Masks(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
  if (n == "X8B8G8R8") return Masks(32, 0xFF, 0xFF00, 0xFF0000, 0);
  if (n == "R8G8B8") return Masks(24, 0xFF0000, 0xFF00, 0xFF, 0);
  if (n == "B8G8R8") return Masks(24, 0xFF, 0xFF00, 0xFF0000, 0);
  if (n == "R5G6B5") return Masks(16, 0xF800, 0x07E0, 0x001F, 0);
  if (n == "X1R5G5B5") return Masks(16, 0x7C00, 0x03E0, 0x001F, 0);
  if (n == "A1R5G5B5") return Masks(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
  if (n == "A4R4G4B4") return Masks(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
  if (n == "R5G5B5X1") return Masks(16, 0xF800, 0x07C0, 0x003E, 0);
  if (n == "R5G5B5A1") return Masks(16, 0xF800, 0x07C0, 0x003E, 0x0001);
  if (n == "R8") return Channels(1, 8, 0);
  if (n == "R8G8") return Channels(2, 8, 0);
  if (n == "PAL8") return Pal8(false);
  if (n == "PAL8A") return Pal8(true);
  ADD_FAILURE() << n;
  return ColorData{};
}

struct Options {
  int key = 0;
  uint32_t keyColor = 0;
  int zero = 0;
  int alphaFromRed = 0;
  int remap = 0;
};

// Converts one pixel; the destination buffer has guard bytes around it.
uint32_t One(const ColorData& src, uint32_t value, const ColorData& dst, Options o = {}, int* result = nullptr) {
  uint8_t s[8] = {};
  std::memcpy(s, &value, 4);
  uint8_t d[24];
  std::memset(d, 0xEE, sizeof d);
  PixelConvertJob job = Plain(d + 8, 8, dst, s, 8, src, PixelRect{0, 0, 1, 1});
  job.KeyToAlpha = o.key;
  job.KeyColor = o.keyColor;
  job.ZeroColorChannels = o.zero != 0;
  job.AlphaFromRed = o.alphaFromRed != 0;
  job.RemapPalette = o.remap != 0;
  const int r = ConvertPixelFormatBlt(job);
  if (result) *result = r;
  const int bytes = dst.PixelBytes ? dst.PixelBytes : 1;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d[i], 0xEE);
  for (int i = 8 + bytes; i < 24; ++i) EXPECT_EQ(d[i], 0xEE) << "wrote past the pixel";
  uint32_t out = 0;
  std::memcpy(&out, d + 8, bytes > 4 ? 4 : bytes);
  return out;
}

// ---- Pair tables ---------------------------------------------------------------

struct PairRow {
  const char* src;
  uint32_t value;
  const char* dst;
  uint32_t expected;
};

// R = 0xC3, G = 0x5A, B = 0x27 (16-bit sources: R5 0x18, G6 0x16 / G5 0x0B, B5 0x04).
const PairRow kPlain[] = {
    {"R8", 0x5A, "R8", 0x5A},
    {"R8", 0x5A, "R8G8", 0x5A5A},
    {"R8", 0x5A, "X8R8G8B8", 0x5A5A5A5A},
    {"R8", 0x5A, "A8B8G8R8", 0x5A5A5A5A},
    {"R8G8", 0x3412, "R8G8", 0x3412},
    {"R8G8", 0x3412, "A8R8G8B8", 0x34123412},
    {"PAL8", 3, "R5G6B5", 0xC2C4},
    {"PAL8", 3, "X1R5G5B5", 0x6164},
    {"PAL8", 3, "X8R8G8B8", 0xFFC35A27},
    {"PAL8", 3, "A8R8G8B8", 0xFFC35A27},
    {"PAL8A", 3, "A8R8G8B8", 0x80C35A27},
    {"PAL8", 3, "A8B8G8R8", 0xFF275AC3},
    {"PAL8A", 3, "A8B8G8R8", 0x80275AC3},
    {"A8R8G8B8", 0x80C35A27, "A8B8G8R8", 0x80275AC3},
    {"A8R8G8B8", 0x80C35A27, "X8R8G8B8", 0x80C35A27},
    {"R8G8B8", 0xC35A27, "R5G6B5", 0xC2C4},
    {"R8G8B8", 0xC35F27, "R5G6B5", 0xC2E4},  // green 0x5F: the low bit of G6 set
    {"R8G8B8", 0xC35A27, "X1R5G5B5", 0x6164},
    {"R8G8B8", 0xC35A27, "X8R8G8B8", 0xFFC35A27},
    {"R8G8B8", 0xC35A27, "A8R8G8B8", 0xFFC35A27},
    {"R8G8B8", 0xC35A27, "X8B8G8R8", 0xFF275AC3},
    {"R8G8B8", 0xC35A27, "A8B8G8R8", 0xFF275AC3},
    {"B8G8R8", 0x275AC3, "R5G6B5", 0xC2C4},
    {"B8G8R8", 0x275AC3, "X1R5G5B5", 0xE164},
    {"B8G8R8", 0x275AC3, "A1R5G5B5", 0xE164},
    {"B8G8R8", 0x275AC3, "X8R8G8B8", 0xFFC35A27},
    {"B8G8R8", 0x275AC3, "A8B8G8R8", 0xFF275AC3},
    {"X8R8G8B8", 0x11C35A27, "R5G6B5", 0xC2C4},
    {"X8R8G8B8", 0x11C35A27, "X1R5G5B5", 0x6164},
    {"X8R8G8B8", 0x11C35A27, "A8B8G8R8", 0xFF275AC3},
    {"X8B8G8R8", 0x11275AC3, "X8R8G8B8", 0xFFC35A27},
    {"X8B8G8R8", 0x11275AC3, "A8R8G8B8", 0xFFC35A27},
    {"X8B8G8R8", 0x11275AC3, "R5G6B5", 0xC2C4},
    {"X8B8G8R8", 0x11275FC3, "R5G6B5", 0xC2E4},
    {"X8B8G8R8", 0x11275AC3, "X1R5G5B5", 0x6164},
    {"A1R5G5B5", 0xE164, "A8B8G8R8", 0xFF2058C0},
    {"A1R5G5B5", 0x6164, "A8B8G8R8", 0x002058C0},
    {"R5G6B5", 0xC2C4, "R8G8B8", 0xC05820},
    {"R5G6B5", 0xC2C4, "X8R8G8B8", 0x00C05820},
    {"R5G6B5", 0xFFFF, "A8B8G8R8", 0xFFF8FCF8},
    {"R5G6B5", 0xC2C4, "X1R5G5B5", 0x6164},
    {"R5G6B5", 0xC2C4, "A1R5G5B5", 0xE164},
    {"X1R5G5B5", 0x6164, "R5G6B5", 0xC2E4},
    {"X1R5G5B5", 0x0220, "R5G6B5", 0x0460},  // green 0x11 -> 0x23
    {"X1R5G5B5", 0x6164, "A1R5G5B5", 0xE164},
    {"X1R5G5B5", 0x6164, "A4R4G4B4", 0xFC52},
    {"X1R5G5B5", 0x0220, "A4R4G4B4", 0xF080},  // green 0x11 -> 0x8
    {"X1R5G5B5", 0x6164, "A8R8G8B8", 0xFFC05820},
    {"X1R5G5B5", 0x6164, "A8B8G8R8", 0xFF2058C0},
    {"R5G5B5X1", 0xC2C9, "R5G6B5", 0xC2C4},
    {"R5G5B5X1", 0xC2C9, "X1R5G5B5", 0xE164},
    {"R5G5B5X1", 0xC2C9, "A1R5G5B5", 0xE164},
    {"R5G5B5X1", 0xC2C9, "A4R4G4B4", 0xFC52},
    {"R5G5B5X1", 0xC2C9, "A8B8G8R8", 0xFF2058C0},
    {"R5G5B5X1", 0xC2C9, "A8R8G8B8", 0xFFC05820},
};

TEST(PairTables, PlainRows) {
  for (const PairRow& row : kPlain) {
    SCOPED_TRACE(std::string(row.src) + " -> " + row.dst);
    int r = 7;
    EXPECT_EQ(One(Named(row.src), row.value, Named(row.dst), {}, &r), row.expected);
    EXPECT_EQ(r, 0);
  }
}

const uint32_t kKey = 0xC35A27;
const PairRow kKeyed[] = {
    // Palette entries: the whole 32-bit value (alpha byte included) is tested.
    {"PAL8", 3, "A1R5G5B5", 0xE164},  // alpha byte 0x80: no match
    {"PAL8", 3, "A8R8G8B8", 0xFFC35A27},
    {"R8G8B8", 0xC35A27, "A1R5G5B5", 0x6164},
    {"R8G8B8", 0xC35A27, "A8R8G8B8", 0x00C35A27},
    {"R8G8B8", 0xC35A28, "A8R8G8B8", 0xFFC35A28},
    {"R8G8B8", 0xC35A27, "A8B8G8R8", 0x00275AC3},
    {"B8G8R8", 0x275AC3, "A1R5G5B5", 0x6164},
    {"B8G8R8", 0x275AC3, "A8R8G8B8", 0x00C35A27},
    {"B8G8R8", 0x275AC3, "A8B8G8R8", 0x00275AC3},
    {"X8R8G8B8", 0x77C35A27, "A8B8G8R8", 0x00275AC3},
    {"X8R8G8B8", 0x77C35A26, "A8B8G8R8", 0xFF265AC3},
    {"R5G6B5", 0xC2C4, "R5G5B5A1", 0xC2C8},
    {"R5G6B5", 0xC2E4, "R5G5B5A1", 0xC2C8},  // G6 0x17: its top 5 bits still match
    {"R5G6B5", 0xC2C4, "A1R5G5B5", 0x6164},
    {"R5G6B5", 0xC2C5, "A1R5G5B5", 0xE165},
    {"R5G6B5", 0xC2C4, "A8R8G8B8", 0x00C05820},
    {"R5G6B5", 0xC2E4, "A8R8G8B8", 0xFFC05C20},  // the whole 565 value is compared
    {"R5G6B5", 0xC2C4, "A8B8G8R8", 0x002058C0},
    {"X1R5G5B5", 0x6164, "R5G5B5A1", 0xC2C8},
    {"X1R5G5B5", 0xE164, "R5G5B5A1", 0xC2C8},  // bit 15 plays no part here
    {"X1R5G5B5", 0x6164, "A8R8G8B8", 0x00C05820},
    {"X1R5G5B5", 0xE164, "A8R8G8B8", 0xFFC05820},  // never matches with bit 15 set
    {"X1R5G5B5", 0x6164, "A8B8G8R8", 0x002058C0},
    // Equal colour layouts (the case before the tables).
    {"X8R8G8B8", 0x11C35A27, "A8R8G8B8", 0x00C35A27},
    {"X8R8G8B8", 0x11C35A28, "A8R8G8B8", 0xFFC35A28},
    {"X1R5G5B5", 0x6164, "A1R5G5B5", 0xE164},
    {"X1R5G5B5", 0xE164, "A1R5G5B5", 0x6164},
};

TEST(PairTables, KeyedRows) {
  Options o;
  o.key = 1;
  o.keyColor = kKey;
  for (const PairRow& row : kKeyed) {
    SCOPED_TRACE(std::string(row.src) + " -> " + row.dst + " " + std::to_string(row.value));
    EXPECT_EQ(One(Named(row.src), row.value, Named(row.dst), o), row.expected);
  }
  // A palette entry matches only with its alpha byte equal to the key's 0.
  const ColorData match = Pal8(false, 0), miss = Pal8(false, 1);
  o.keyColor = 0x0A141E;
  ColorData m = match, n = miss;
  m.Palette[3] = PaletteEntry{0x1E, 0x14, 0x0A, 0};
  n.Palette[3] = PaletteEntry{0x1E, 0x14, 0x0A, 1};
  EXPECT_EQ(One(m, 3, Named("A8R8G8B8"), o), 0x000A141Eu);
  EXPECT_EQ(One(n, 3, Named("A8R8G8B8"), o), 0xFF0A141Eu);
}

// Widths 7, 8 and 9 (the 8-pixel steps of the channel rows and their rest)
// and odd 16-bit widths write exactly their pixels.
TEST(PairTables, RowsOfEveryWidthWriteOnlyTheRectangle) {
  const struct {
    const char* src;
    const char* dst;
  } pairs[] = {{"R8", "R8G8"}, {"R5G6B5", "A1R5G5B5"}, {"X1R5G5B5", "A1R5G5B5"}, {"A8R8G8B8", "A8B8G8R8"},
               {"R8G8B8", "R5G6B5"}, {"PAL8", "A8R8G8B8"}};
  rztest::TestRng rng(5);
  for (const auto& p : pairs)
    for (int w : {1, 2, 3, 7, 8, 9, 17}) {
      SCOPED_TRACE(std::string(p.src) + " -> " + p.dst + " w=" + std::to_string(w));
      const ColorData src = Named(p.src), dst = Named(p.dst);
      const int sb = src.PixelBytes, db = dst.PixelBytes;
      std::vector<uint8_t> s(3 * 40 * 4);
      for (auto& b : s) b = (uint8_t)rng.Next();
      const int dPitch = 64 * 4;
      std::vector<uint8_t> d(3 * dPitch, 0xEE);
      ASSERT_EQ(
          ConvertPixelFormatBlt(Plain(d.data(), dPitch, dst, s.data(), 40 * 4, src, PixelRect{0, 0, w, 2}, {1, 1})),
          0);
      for (int y = 0; y < 3; ++y)
        for (int i = 0; i < dPitch; ++i) {
          const bool inside = y >= 1 && i >= db && i < db * (w + 1);
          if (!inside) {
            ASSERT_EQ(d[y * dPitch + i], 0xEE) << y << "," << i;
          }
        }
      // Each pixel agrees with the one-pixel conversion.
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t v = 0, out = 0;
          std::memcpy(&v, &s[y * 160 + x * sb], sb);
          std::memcpy(&out, &d[(y + 1) * dPitch + (x + 1) * db], db);
          ASSERT_EQ(out, One(src, v, dst));
        }
    }
}

// ---- General path --------------------------------------------------------------

TEST(GeneralPath, WideningNarrowingAndAlpha) {
  EXPECT_EQ(One(Named("R5G6B5"), 0xFFFF, Named("A8R8G8B8")), 0xFFFFFFFFu);
  EXPECT_EQ(One(Named("R5G6B5"), 0x8410, Named("A8R8G8B8")), 0xFF838183u);
  EXPECT_EQ(One(Named("A8R8G8B8"), 0x80FF8040, Named("A4R4G4B4")), 0x8F84u);
  // No table row: same widths, the destination's maximum alpha.
  EXPECT_EQ(One(Named("X8B8G8R8"), 0x11275AC3, Named("A8B8G8R8")), 0xFF275AC3u);
  // A destination without alpha gets spare bits set.
  EXPECT_EQ(One(Named("A4R4G4B4"), 0x8F84, Named("X8R8G8B8")), 0xFFFF8844u);
  // Source alpha into a destination with no alpha mask: 0 (and spare bits).
  EXPECT_EQ(One(Named("A8R8G8B8"), 0x80102030, Named("R8G8B8")), 0x102030u);
  // The colour key at the source's precision (R5G6B5 -> A4R4G4B4).
  Options o;
  o.key = 1;
  o.keyColor = 0xFF00FF;
  EXPECT_EQ(One(Named("R5G6B5"), 0xF81F, Named("A4R4G4B4"), o), 0x0F0Fu);
  EXPECT_EQ(One(Named("R5G6B5"), 0xF83F, Named("A4R4G4B4"), o), 0xFF0Fu);
  o.keyColor = 0xFC03FC;  // low bits dropped: still the same key
  EXPECT_EQ(One(Named("R5G6B5"), 0xF81F, Named("A4R4G4B4"), o), 0x0F0Fu);
  // Zero colour channels with alpha from red into an 8-bit alpha layout.
  Options z;
  z.zero = 1;
  z.alphaFromRed = 1;
  EXPECT_EQ(One(Named("X8R8G8B8"), 0x00C35A27, Masks(8, 0, 0, 0, 0xFF), z), 0xC3u);
  EXPECT_EQ(One(Named("A8R8G8B8"), 0x01C35A27, Named("A8R8G8B8"), z), 0xC3000000u);
}

TEST(GeneralPath, AlphaImage) {
  // X8R8G8B8 with an 8-bit grey alpha image: alpha = the index.
  ColorData grey;
  InitGray8ColorData(&grey);
  const ColorData x = Named("X8R8G8B8"), a = Named("A8R8G8B8"), a4 = Named("A4R4G4B4");
  const uint32_t src[2] = {0x00102030, 0x00405060};
  const uint8_t alpha[2] = {0x7B, 0xFE};
  uint32_t out[2] = {};
  ASSERT_EQ(ConvertPixelFormatBlt(WithAlpha(Plain(out, 8, a, src, 8, x, PixelRect{0, 0, 2, 1}), alpha, 2, grey)), 0);
  EXPECT_EQ(out[0], 0x7B102030u);
  EXPECT_EQ(out[1], 0xFE405060u);
  // An A8R8G8B8 source keeps its own alpha; the alpha image is ignored.
  const uint32_t srcA = 0x80FF8040;
  uint16_t o16 = 0;
  ConvertPixelFormatBlt(WithAlpha(Plain(&o16, 2, a4, &srcA, 4, a, PixelRect{0, 0, 1, 1}), alpha, 2, grey));
  EXPECT_EQ(o16, 0x8F84);
  // An alpha image narrower than the destination alpha widens exactly.
  ColorData a5 = Masks(16, 0x001F, 0, 0, 0);  // red field of 5 bits carries the alpha
  const uint16_t alpha5 = 16;
  ConvertPixelFormatBlt(WithAlpha(Plain(out, 8, a, src, 8, x, PixelRect{0, 0, 1, 1}), &alpha5, 2, a5));
  EXPECT_EQ(out[0], 0x83102030u);  // 16 of 31 -> 131
}

TEST(GeneralPath, WideFormats) {
  const ColorData f4 = Channels(4, 32, 1), f1 = Channels(1, 32, 1), h4 = Channels(4, 16, 1), u4 = Channels(4, 16, 0);
  const ColorData argb = Named("A8R8G8B8"), r565 = Named("R5G6B5");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float px[4] = {1.5f, -0.5f, nan, 0.5f};
  uint32_t out = 0;
  ConvertPixelFormatBlt(Plain(&out, 4, argb, px, 16, f4, PixelRect{0, 0, 1, 1}));
  EXPECT_EQ(out, 0x7FFF0000u);  // r 255, g 0, b 0 (NaN), a 127
  uint16_t o16[4] = {};
  ConvertPixelFormatBlt(Plain(o16, 8, u4, px, 16, f4, PixelRect{0, 0, 1, 1}));
  EXPECT_EQ(o16[0], 65535);
  EXPECT_EQ(o16[1], 0);
  EXPECT_EQ(o16[2], 0);
  EXPECT_EQ(o16[3], 32767);
  // One channel: green, blue and alpha come out as 1.0.
  const float single = 0.25f;
  ConvertPixelFormatBlt(Plain(&out, 4, argb, &single, 4, f1, PixelRect{0, 0, 1, 1}));
  EXPECT_EQ(out, 0xFF3FFFFFu);
  // Narrow to float: field / max, a missing channel 1.0; to half.
  float f[4] = {};
  const uint16_t p565 = 0xF800 | (32 << 5);
  ConvertPixelFormatBlt(Plain(f, 16, f4, &p565, 2, r565, PixelRect{0, 0, 1, 1}));
  EXPECT_FLOAT_EQ(f[0], 1.0f);
  EXPECT_FLOAT_EQ(f[1], 32.0f / 63.0f);
  EXPECT_FLOAT_EQ(f[2], 0.0f);
  EXPECT_FLOAT_EQ(f[3], 1.0f);
  uint16_t h[4] = {};
  ConvertPixelFormatBlt(Plain(h, 8, h4, f, 16, f4, PixelRect{0, 0, 1, 1}));
  EXPECT_EQ(h[0], 0x3C00);
  EXPECT_EQ(h[3], 0x3C00);
  // 16-bit integer to narrow: high bytes.
  const uint16_t u[4] = {0x12FF, 0x3400, 0x5678, 0xFFFF};
  ConvertPixelFormatBlt(Plain(&out, 4, argb, u, 8, u4, PixelRect{0, 0, 1, 1}));
  EXPECT_EQ(out, 0xFF123456u);
  // Narrow to 16-bit integer: field * 65535 / max.
  ConvertPixelFormatBlt(Plain(o16, 8, u4, &p565, 2, r565, PixelRect{0, 0, 1, 1}));
  EXPECT_EQ(o16[0], 65535);
  EXPECT_EQ(o16[1], 32*65535/63);
  EXPECT_EQ(o16[3], 65535);
}

TEST(Copies, IdenticalLayoutsAndWideCopies) {
  const ColorData rgb = Named("R8G8B8");
  rztest::TestRng rng(9);
  for (int w : {2, 3, 5}) {
    std::vector<uint8_t> s(3 * 8 * 2), d(3 * 8 * 2, 0);
    for (auto& b : s) b = (uint8_t)rng.Next();
    ASSERT_EQ(ConvertPixelFormatBlt(Plain(d.data(), 24, rgb, s.data(), 24, rgb, PixelRect{0, 0, w, 2})),
              0);
    for (int y = 0; y < 2; ++y)
      for (int i = 0; i < 24; ++i) EXPECT_EQ(d[y * 24 + i], i < 3 * w ? s[y * 24 + i] : 0) << w;
  }
  const ColorData h1 = Channels(1, 16, 1);
  const uint16_t hs[6] = {1, 2, 3, 4, 5, 6};
  uint16_t hd[6] = {};
  ConvertPixelFormatBlt(Plain(hd, 6, h1, hs, 6, h1, PixelRect{0, 0, 3, 2}));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(hd[i], hs[i]);
}

TEST(Palettes, CopyRemapAndNearest) {
  ColorData grey;
  InitGray8ColorData(&grey);
  const uint8_t s[4] = {3, 250, 7, 0};
  uint8_t d[4] = {};
  PixelConvertJob job = Plain(d, 4, grey, s, 4, grey, PixelRect{0, 0, 4, 1});
  job.RemapPalette = true;
  EXPECT_EQ(ConvertPixelFormatBlt(job), 250);
  EXPECT_EQ(d[1], 250);
  const uint8_t zeros[2] = {};
  EXPECT_EQ(ConvertPixelFormatBlt(Plain(d, 4, grey, zeros, 2, grey, PixelRect{0, 0, 2, 1})),
            0);
  // Different palettes with remapping: nearest colour of the destination.
  ColorData fixed;
  InitPal8FixedColorData(&fixed, 0);
  job.DestColor = &fixed;
  EXPECT_EQ(ConvertPixelFormatBlt(job), 0);
  EXPECT_EQ(d[0], MakeColorValueByColorData(&fixed, 3, 3, 3, 0));
  EXPECT_EQ(d[1], MakeColorValueByColorData(&fixed, 250, 250, 250, 0));
  // R5G6B5 pure red to the nearest palette colour (fixed entry 7 is red).
  EXPECT_EQ(One(Named("R5G6B5"), 0xF800, fixed), 7u);
  // A 24-bit rectangle starting at x = 5 reads its first pixel at byte 15.
  std::vector<uint8_t> rgb(3 * 8, 0);
  rgb[15] = 0xFF;  // blue of pixel 5
  uint8_t idx[2] = {};
  const ColorData r24 = Named("R8G8B8");
  ConvertPixelFormatBlt(Plain(idx, 2, fixed, rgb.data(), 24, r24, PixelRect{5, 0, 7, 1}));
  EXPECT_EQ(idx[0], MakeColorValueByColorData(&fixed, 0, 0, 255, 0));
  EXPECT_EQ(idx[1], 0);
  // No depth to read by (a channel format): nothing written, result 0.
  uint8_t untouched = 0x42;
  const ColorData r8 = Named("R8");
  EXPECT_EQ(ConvertPixelFormatBlt(Plain(&untouched, 1, fixed, s, 4, r8, PixelRect{0, 0, 1, 1})),
            0);
  EXPECT_EQ(untouched, 0x42);
}

TEST(FourBit, PackedIndices) {
  ColorData four;
  SetupColorDataFromMasks(&four, 4, 0, 0, 0, 0);
  ColorData grey;
  InitGray8ColorData(&grey);
  const uint8_t s[5] = {1, 2, 3, 4, 5};
  uint8_t d[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(ConvertPixelFormatBlt(Plain(d, 4, four, s, 5, grey, PixelRect{0, 0, 5, 1}, PixelPoint{2, 0})),
            0);
  EXPECT_EQ(d[0], 0xEE);
  EXPECT_EQ(d[1], 0x21);
  EXPECT_EQ(d[2], 0x43);
  EXPECT_EQ(d[3], 0x05);
  EXPECT_EQ(ConvertPixelFormatBlt(Plain(d, 4, four, s, 5, grey, PixelRect{0, 0, 2, 1}, PixelPoint{1, 0})),
            -1);
  const ColorData r565 = Named("R5G6B5");
  EXPECT_EQ(ConvertPixelFormatBlt(Plain(d, 4, four, s, 5, r565, PixelRect{0, 0, 2, 1})),
            -1);
}

TEST(Refusals, EmptyRectanglesAndUndefinedPairs) {
  const ColorData argb = Named("A8R8G8B8");
  uint32_t d = 0x12345678, s = 0;
  for (PixelRect r : {PixelRect{0, 0, 0, 1}, PixelRect{0, 0, 1, 0}, PixelRect{3, 0, 1, 1}}) {
    EXPECT_EQ(ConvertPixelFormatBlt(Plain(&d, 4, argb, &s, 4, argb, r)),
              -1);
  }
  EXPECT_EQ(d, 0x12345678u);
  int r = 0;
  // 8-bit channel formats outside the table, and depths nobody defines.
  One(Named("R8"), 1, Named("R5G6B5"), {}, &r);
  EXPECT_EQ(r, -1);
  Options key;
  key.key = 1;
  One(Named("R8"), 1, Named("A8R8G8B8"), key, &r);
  EXPECT_EQ(r, -1);
  One(Masks(12, 0xF00, 0xF0, 0xF, 0), 1, argb, {}, &r);
  EXPECT_EQ(r, -1);
  ColorData inconsistent = argb;
  inconsistent.PixelBytes = 2;
  One(inconsistent, 1, argb, {}, &r);
  EXPECT_EQ(r, -1);
  ColorData four;
  SetupColorDataFromMasks(&four, 4, 0, 0, 0, 0);
  const float f = 1.0f;
  uint8_t out = 0xEE;
  const ColorData f1 = Channels(1, 32, 1);
  EXPECT_EQ(ConvertPixelFormatBlt(Plain(&out, 1, four, &f, 4, f1, PixelRect{0, 0, 1, 1})),
            -1);
  EXPECT_EQ(out, 0xEE);
}

// ---- Companions ----------------------------------------------------------------

BaseImage Image(const ColorData& c, int w, int h, std::vector<uint8_t>* store) {
  BaseImage image;
  std::memset(&image, 0, sizeof image);
  image.Color = c;
  image.Width = w;
  image.Height = h;
  image.Pitch = w * c.PixelBytes;
  store->assign((size_t)image.Pitch * h, 0);
  image.Pixels = store->data();
  return image;
}

TEST(Companions, BltZeroAndDownsample) {
  std::vector<uint8_t> sb, db;
  const ColorData argb = Named("A8R8G8B8");
  BaseImage src = Image(argb, 4, 1, &sb), dst = Image(argb, 8, 1, &db);
  for (int i = 0; i < 4; ++i) reinterpret_cast<uint32_t*>(src.Pixels)[i] = 0x01000000u * (i + 1);
  EXPECT_EQ(BltBaseImageRect(-3, 0, 4, 1, 2, 0, &src, &dst), 0);
  const uint32_t* d = reinterpret_cast<const uint32_t*>(dst.Pixels);
  EXPECT_EQ(d[5], 0x01000000u);  // source x 0 lands at 2 + 3
  EXPECT_EQ(d[4], 0u);
  EXPECT_EQ(d[6], 0u);  // one pixel wide
  EXPECT_EQ(BltBaseImageRect(0, 0, 4, 1, 20, 0, &src, &dst), 0);  // clipped to nothing

  std::vector<uint8_t> zb;
  BaseImage z = Image(Named("R8G8B8"), 4, 2, &zb);
  std::fill(zb.begin(), zb.end(), 0xAA);
  EXPECT_EQ(ZeroBaseImageRect(&z, -5, 0, 3, 1), 0);
  EXPECT_EQ(zb[0], 0xAA);
  EXPECT_EQ(ZeroBaseImageRect(&z, -5, 1, 100, 1), 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(zb[12 + i], 0);
  EXPECT_EQ(zb[11], 0xAA);
  EXPECT_EQ(ZeroBaseImageRect(&z, 4, 0, 1, 1), -1);
  EXPECT_EQ(ZeroBaseImageRect(&z, 0, 0, 0, 1), -1);

  const uint32_t row[4] = {0xFF000000, 0x00000000, 0x10203040, 0x30405060};
  uint32_t half[2] = {};
  ASSERT_EQ(DownsampleHalfBox(&argb, reinterpret_cast<uint8_t*>(half), 8, reinterpret_cast<const uint8_t*>(row), 16, 4,
                              1),
            0);
  EXPECT_EQ(half[0], 0x7F000000u);
  EXPECT_EQ(half[1], 0x20304050u);
  const uint32_t sq[4] = {0x00000003, 0x00000000, 0x00000000, 0x00000000};  // 2 x 2: (3 + 0 + 0 + 0) >> 2
  ASSERT_EQ(DownsampleHalfBox(&argb, reinterpret_cast<uint8_t*>(half), 4, reinterpret_cast<const uint8_t*>(sq), 8, 2, 2),
            0);
  EXPECT_EQ(half[0], 0u);
  EXPECT_EQ(DownsampleHalfBox(&argb, reinterpret_cast<uint8_t*>(half), 8, reinterpret_cast<const uint8_t*>(row), 12, 3,
                              2),
            -1);
  half[0] = 0;
  ASSERT_EQ(DownsampleHalfBox(&argb, reinterpret_cast<uint8_t*>(half), 4, reinterpret_cast<const uint8_t*>(row + 2), 4,
                              1, 1),
            0);
  EXPECT_EQ(half[0], 0x10203040u);
  // Spare bits are cleared; 16-bit layouts average per field.
  const ColorData x565 = Named("R5G6B5");
  const uint16_t p16[2] = {0xF800, 0x0800};
  uint16_t o16 = 0;
  DownsampleHalfBox(&x565, reinterpret_cast<uint8_t*>(&o16), 2, reinterpret_cast<const uint8_t*>(p16), 4, 2, 1);
  EXPECT_EQ(o16, 0x8000);
  const ColorData r24 = Named("R8G8B8");
  EXPECT_EQ(DownsampleHalfBox(&r24, reinterpret_cast<uint8_t*>(&o16), 2, reinterpret_cast<const uint8_t*>(p16), 4, 2,
                              1),
            -1);
}

// The display's widening of 5-6-5: top bits repeated into the low bits; the
// eight-pixel path and the pixel-by-pixel tail agree on every value.
TEST(Companions, WidenRgb565ForDisplay) {
  const struct {
    uint16_t in;
    uint32_t want;
  } cases[] = {{0x0000, 0x00000000}, {0xFFFF, 0x00FFFFFF}, {0xF800, 0x00FF0000}, {0x07E0, 0x0000FF00},
               {0x001F, 0x000000FF}, {0x0841, 0x00080808}, {0x8410, 0x00848284}, {0x1863, 0x00180C18}};
  for (const auto& c : cases) {
    uint32_t out = 0xDEADBEEF;
    WidenRgb565ForDisplay(reinterpret_cast<uint8_t*>(&out), 4, reinterpret_cast<const uint8_t*>(&c.in), 2, 1, 1);
    EXPECT_EQ(out, c.want) << std::hex << c.in;
  }

  // Every value in rows of 13 (eight at a time, five one by one), the rows
  // padded on both sides: the padding stays as it was.
  constexpr int kWidth = 13, kRows = (65536 + kWidth - 1) / kWidth, kSrcPitch = 2 * kWidth + 6,
                kDestPitch = 4 * kWidth + 8;
  std::vector<uint8_t> src((size_t)kSrcPitch * kRows), dest((size_t)kDestPitch * kRows, 0xAB);
  for (int i = 0; i < kRows * kWidth; ++i) {
    const uint16_t v = (uint16_t)(i * 40503u);  // odd: every value once in the first 65536
    std::memcpy(&src[(size_t)(i / kWidth) * kSrcPitch + 2 * (i % kWidth)], &v, 2);
  }
  WidenRgb565ForDisplay(dest.data(), kDestPitch, src.data(), kSrcPitch, kWidth, kRows);
  for (int i = 0; i < kRows * kWidth; ++i) {
    uint16_t v;
    std::memcpy(&v, &src[(size_t)(i / kWidth) * kSrcPitch + 2 * (i % kWidth)], 2);
    uint32_t one = 0, got;
    WidenRgb565ForDisplay(reinterpret_cast<uint8_t*>(&one), 4, reinterpret_cast<const uint8_t*>(&v), 2, 1, 1);
    std::memcpy(&got, &dest[(size_t)(i / kWidth) * kDestPitch + 4 * (i % kWidth)], 4);
    ASSERT_EQ(got, one) << "value " << std::hex << v;
    // Each channel keeps its top bits; zero stays zero, all ones becomes 0xFF.
    ASSERT_EQ(got >> 19 & 31, (uint32_t)v >> 11);
    ASSERT_EQ(got >> 10 & 63, (uint32_t)v >> 5 & 63);
    ASSERT_EQ(got >> 3 & 31, (uint32_t)v & 31);
  }
  for (int row = 0; row < kRows; ++row)
    for (int b = 4 * kWidth; b < kDestPitch; ++b) ASSERT_EQ(dest[(size_t)row * kDestPitch + b], 0xAB) << row;
}

}  // namespace
