// Both PNG loaders against the fixtures (expected pixels recomputed from the
// pattern the generator used), hand-made files for the structural rules, a
// header-extremes table and a truncation sweep.
#include <gtest/gtest.h>

#include <cstdio>

#include "DecoderTestSupport.h"
#include "ImageTestSupport.h"
#include "PngPattern.h"
#include "Image/RzImageDecode.h"
#include "Core/RzMemory.h"

using namespace ReRaz;
using rzimage::Chunk;
using rzimage::DecodeWith;
using pngfix::Fixture;

namespace {

using rzimage::QuietStderr;

// What the decoders must produce for a fixture.
struct Expected {
  // Layout the loader must report, and for palette fixtures the expected entries as well.
  ColorData color;
  std::vector<uint8_t> pixels;  // Width rows of PixelBytes each, packed
};

// Widens a grey sample to 8 bits so that the largest value of each depth becomes 255: 3 at depth 2
// gives 3 * 85 = 255, and 9 at depth 4 gives 153 (0x99). A 16-bit sample keeps its high byte
// without rounding, so 0x12FF gives 0x12.
uint8_t Scale(const Fixture& f, uint32_t v) {
  switch (f.depth) {
    case 1: return (uint8_t)(v * 255);
    case 2: return (uint8_t)(v * 85);
    case 4: return (uint8_t)(v * 17);
    case 8: return (uint8_t)v;
    default: return (uint8_t)(v >> 8);
  }
}

// Compares raw samples, before any scaling. At 16 bits only the high bytes count, so 0x1234
// matches a key of 0x1277; at lower depths the values must be equal.
bool KeyMatch(const Fixture& f, uint32_t v, uint32_t key) {
  return f.depth == 16 ? (v >> 8) == (key >> 8) : v == key;
}

// Works out the result from the pattern functions alone, without touching a decoder, so both
// loaders are held to the same independent answer.
Expected Expect(const Fixture& f) {
  Expected e;
  // Zeroed first so that a field the chosen init function leaves alone still has a defined value
  // when layouts are compared.
  std::memset(&e.color, 0, sizeof e.color);
  switch (f.colorType) {
    // A transparent colour changes the output format: grey and RGB files with tRNS are expected as
    // 32-bit pixels, because each pixel then needs an alpha byte.
    case 0: f.trns ? InitArgb32ColorData(&e.color) : InitGray8ColorData(&e.color); break;
    case 2: f.trns ? InitArgb32ColorData(&e.color) : InitRgb24ColorData(&e.color); break;
    case 3: {
      InitPal8FixedColorData(&e.color, f.trns);
      const int count = pngfix::PaletteCount(f);
      // This is the last valid index, not the number of entries: a palette of 3 gives 2.
      e.color.MaxPaletteIndex = count - 1;
      for (int i = 0; i < 256; ++i) {
        // Entries past the file's palette keep the colours the fixed palette gave them; only their
        // alpha is set below.
        if (i < count)
          pngfix::PaletteColor(i, &e.color.Palette[i].Red, &e.color.Palette[i].Green, &e.color.Palette[i].Blue);
        // Without tRNS all 256 alphas are 0. With it, the entries it covers take its values and
        // the rest, including those beyond the file's palette, are opaque.
        e.color.Palette[i].Alpha = !f.trns ? 0 : i < pngfix::PaletteTrnsCount(f) ? pngfix::PaletteTrnsAlpha(i) : 255;
      }
      break;
    }
    default: InitArgb32ColorData(&e.color); break;
  }
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      // Raw sample of channel c at this pixel, in the file's channel order and depth.
      auto s = [&](int c) { return pngfix::Sample(f, x, y, c); };
      // The sample as 8 bits. It does not scale low depths, which is enough here because PNG
      // allows only 8 and 16 bits for the colour types that use it.
      auto hi = [&](int c) { return (uint8_t)(f.depth == 16 ? s(c) >> 8 : s(c)); };
      switch (f.colorType) {
        case 0:
          if (!f.trns) {
            e.pixels.push_back(Scale(f, s(0)));
          } else {
            const uint8_t g = Scale(f, s(0));
            // The key is tested against the unscaled sample. A matching pixel keeps its grey value
            // and only its alpha becomes 0.
            e.pixels.insert(e.pixels.end(), {g, g, g, (uint8_t)(KeyMatch(f, s(0), pngfix::SampleKey(f, 0)) ? 0 : 255)});
          }
          break;
        case 2:
          // PNG stores red, green, blue; the output holds blue first, hence samples 2, 1, 0.
          e.pixels.insert(e.pixels.end(), {hi(2), hi(1), hi(0)});
          if (f.trns) {
            // The pixel is transparent only when all three channels match the key; one differing
            // channel leaves it at 255.
            bool all = true;
            for (int c = 0; c < 3; ++c) all = all && KeyMatch(f, s(c), pngfix::SampleKey(f, c));
            e.pixels.push_back(all ? 0 : 255);
          }
          break;
        // The pixel stays an index, one byte each even when the file packs several into a byte,
        // and is not scaled.
        case 3: e.pixels.push_back((uint8_t)s(0)); break;
        // Sample 0 is the grey value, repeated for the three colours, and sample 1 is the alpha.
        case 4: e.pixels.insert(e.pixels.end(), {hi(0), hi(0), hi(0), hi(1)}); break;
        default: e.pixels.insert(e.pixels.end(), {hi(2), hi(1), hi(0), hi(3)}); break;
      }
    }
  return e;
}

// The caller picks how many entries must agree: the own decoder is held to all 256, libpng to
// those the file defines.
void ExpectPaletteEqual(const ColorData& a, const ColorData& b, int count) {
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.Palette[i].Red, b.Palette[i].Red);
    EXPECT_EQ(a.Palette[i].Green, b.Palette[i].Green);
    EXPECT_EQ(a.Palette[i].Blue, b.Palette[i].Blue);
    EXPECT_EQ(a.Palette[i].Alpha, b.Palette[i].Alpha);
  }
}

class PngFixtureTest : public ::testing::TestWithParam<Fixture> {};

// The two loaders differ on purpose in two cases: the own decoder refuses interlaced files, and
// libpng refuses a wrong IDAT CRC, which the own decoder must still load.
TEST_P(PngFixtureTest, BothDecodersGiveThePatternsPixels) {
  const Fixture& f = GetParam();
  const std::vector<uint8_t> file = rzimage::ReadFixture(f.name);
  // Stops here, since every later check would be pointless on an empty buffer.
  ASSERT_FALSE(file.empty()) << f.name;
  const Expected e = Expect(f);
  // Zero for the other colour types, so it also serves below as the test for whether there is a
  // palette to compare.
  const int count = f.colorType == 3 ? pngfix::PaletteCount(f) : 0;

  BaseImage own;
  const int ownResult = DecodeWith(LoadPngImageOwnDecoder, file, &own);
  if (f.interlace) {
    EXPECT_EQ(ownResult, -1);
    EXPECT_EQ(rzimage::RefusalName(), "unsupported");  // left to libpng
    EXPECT_EQ(own.Pixels, nullptr);
  } else {
    // ASSERT rather than EXPECT, because the lines below read the pixels of a successful load.
    ASSERT_EQ(ownResult, 0);
    EXPECT_EQ(own.Width, f.width);
    EXPECT_EQ(own.Height, f.height);
    // Rows carry no padding: 5 pixels of 3 bytes give a pitch of 15, not 16.
    EXPECT_EQ(own.Pitch, f.width * e.color.PixelBytes);
    EXPECT_TRUE(rzimage::SameLayout(own.Color, e.color));
    EXPECT_EQ(rzimage::Rows(own), e.pixels);
    if (count) {
      EXPECT_EQ(own.Color.MaxPaletteIndex, count - 1);
      ExpectPaletteEqual(own.Color, e.color, 256);  // the fixed palette beyond the file's
    }
    DisposeBaseImage(&own);
  }

  BaseImage lib;
  int libResult;
  {
    // The inner block ends the guard's life right after the load, so stderr is back before the
    // assertions that follow.
    QuietStderr quiet;
    libResult = DecodeWith(LoadPngImageLibpng, file, &lib);
  }
  if (f.badIdatCrc) {
    EXPECT_EQ(libResult, -1);
    EXPECT_EQ(rzimage::RefusalName(), "corrupt");
    EXPECT_EQ(lib.Pixels, nullptr);
    // The load was refused and holds no pixels, so there is nothing to compare or dispose of.
    return;
  }
  ASSERT_EQ(libResult, 0);
  EXPECT_EQ(lib.Width, f.width);
  EXPECT_EQ(lib.Height, f.height);
  EXPECT_EQ(lib.Pitch, f.width * e.color.PixelBytes);
  EXPECT_TRUE(rzimage::SameLayout(lib.Color, e.color));
  EXPECT_EQ(rzimage::Rows(lib), e.pixels);
  if (count) ExpectPaletteEqual(lib.Color, e.color, count);
  DisposeBaseImage(&lib);
}

// Layout, size and pitch must match a full decode although no pixel buffer is made.
TEST_P(PngFixtureTest, HeaderOnlyGivesTheFormatWithoutPixels) {
  const Fixture& f = GetParam();
  const std::vector<uint8_t> file = rzimage::ReadFixture(f.name);
  const Expected e = Expect(f);
  QuietStderr quiet;
  for (auto loader : {LoadPngImageOwnDecoder, LoadPngImageLibpng}) {
    // Interlaced files are left to libpng, so the own decoder has no format to compare.
    if (loader == LoadPngImageOwnDecoder && f.interlace) continue;
    BaseImage image;
    ASSERT_EQ(DecodeWith(loader, file, &image, 1), 0);
    EXPECT_EQ(image.Pixels, nullptr);
    EXPECT_EQ(image.Width, f.width);
    EXPECT_EQ(image.Height, f.height);
    EXPECT_EQ(image.Pitch, f.width * e.color.PixelBytes);
    EXPECT_TRUE(rzimage::SameLayout(image.Color, e.color));
  }
}

// The host sanitizer build cuts at every byte; the Wine build, where the
// sweep is slow and memory errors go unseen, keeps every header and tail cut.
static size_t SweepStep(size_t n, size_t size) {
#ifdef _WIN32
  // Cuts at each byte through the first 128 and the last 64, and at every 11th between. For 1000
  // bytes the cuts go 127, 128, 139 and so on to 942, then one by one to 999.
  return n < 128 || n + 64 >= size ? 1 : 11;
#else
  (void)n;
  (void)size;
  return 1;
#endif
}

// Every prefix of every fixture decodes or fails cleanly, in both modes.
TEST_P(PngFixtureTest, TruncatedFilesFailCleanly) {
  const Fixture& f = GetParam();
  const std::vector<uint8_t> file = rzimage::ReadFixture(f.name);
  QuietStderr quiet;
  rzimage::QuietLog quietLog;
  rzimage::HeapBlocksHeld held;
  // Taken before the first load, so the comparison after the loops covers every prefix, loader and
  // mode together.
  const uint32_t liveBefore = GetAllocCount();
  // Runs from the empty file up to one byte short of the whole; the complete file is left to the
  // tests above.
  for (size_t n = 0; n < file.size(); n += SweepStep(n, file.size())) {
    const std::vector<uint8_t> prefix(file.begin(), file.begin() + n);
    for (auto loader : {LoadPngImageOwnDecoder, LoadPngImageLibpng})
      for (int headerOnly = 0; headerOnly < 2; ++headerOnly) {
        BaseImage image;
        const int r = DecodeWith(loader, prefix, &image, headerOnly);
        // Success is allowed as well as refusal, since a cut behind the image data, such as one
        // inside IEND, can still decode.
        ASSERT_TRUE(rzimage::IsLoaderResult(r));
        if (r == 0) {
          EXPECT_EQ(image.Width, f.width);
          if (headerOnly) {
            EXPECT_EQ(image.Pixels, nullptr);
          }
          // Needed on each success, or the buffers would show up as a difference in the final
          // allocation count.
          DisposeBaseImage(&image);
        } else {
          // A refused load must leave no buffer behind; this branch therefore disposes of nothing.
          ASSERT_EQ(image.Pixels, nullptr);
        }
      }
  }
  // A loader that forgets a block on any failure path makes this count higher than at the start.
  EXPECT_EQ(GetAllocCount(), liveBefore);
}

// The fixture name becomes part of the test name, so gtest needs it unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, PngFixtureTest, ::testing::ValuesIn(pngfix::Fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

// ---- Hand-made files ------------------------------------------------------

TEST(PngOwnDecoder, RefusesAStreamThatIsNotInMemoryWhereLibpngLoadsIt) {
  const std::vector<uint8_t> file = rzimage::ReadFixture("rgba8");
  // The memory set's functions behind a different read function.
  static const StreamFuncSet* mem = GetMemStreamFuncSet();
  StreamFuncSet other = *mem;
  // Forwards to the original read, so the bytes are the same and only the function pointer
  // differs. The lambda can use mem without a capture because mem is static, and only a
  // captureless lambda converts to a function pointer.
  other.read = [](void* buffer, size_t size, size_t count, void* s) { return mem->read(buffer, size, count, s); };
  MemStream* m = CreateMemStream(file.data(), file.size());
  LoaderStream stream{other, m};
  BaseImage image;
  // The loader is called directly here, not through DecodeWith, so the record is cleared by hand.
  std::memset(&image, 0, sizeof image);
  EXPECT_EQ(LoadPngImageOwnDecoder(&stream, &image, 0), -1);
  // Both loaders share one stream, so it goes back to the start in case the refused attempt read
  // from it.
  stream.funcs.seek(m, 0, kSeekSet);
  ASSERT_EQ(LoadPngImageLibpng(&stream, &image, 0), 0);
  for (const Fixture& f : pngfix::Fixtures()) {
    if (std::string(f.name) == "rgba8") {
      EXPECT_EQ(rzimage::Rows(image), Expect(f).pixels);
    }
  }
  DisposeBaseImage(&image);
  stream.funcs.close(m);
}

TEST(PngOwnDecoder, PaletteWithThreeEntriesAndShortTrns) {
  // 2 x 1, 8-bit palette; indices 0 and 2.
  const std::vector<Chunk> chunks = {{"PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90, 0xEE}},
                                     {"tRNS", {0x11, 0x22}}};
  // The data row is one filter byte of 0 followed by the two indices 0 and 2.
  const std::vector<uint8_t> file = rzimage::MakePng(rzimage::Ihdr(2, 1, 8, 3), chunks, {0, 0, 2});
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadPngImageOwnDecoder, file, &image), 0);
  EXPECT_EQ(image.Color.MaxPaletteIndex, 2);  // a 10-byte PLTE holds 3 entries
  EXPECT_EQ(image.Color.AlphaMask, 0xFF000000u);
  EXPECT_EQ(image.Color.Palette[0].Alpha, 0x11);
  EXPECT_EQ(image.Color.Palette[1].Alpha, 0x22);
  // tRNS holds two values, so entry 2 and everything after it, up to 255, is opaque.
  EXPECT_EQ(image.Color.Palette[2].Alpha, 255);
  EXPECT_EQ(image.Color.Palette[255].Alpha, 255);
  EXPECT_EQ(image.Color.Palette[2].Red, 70);
  EXPECT_EQ(image.Color.Palette[2].Blue, 90);
  EXPECT_EQ(image.Pixels[1], 2);
  DisposeBaseImage(&image);
  // Without tRNS every alpha is 0 and the format has no alpha.
  ASSERT_EQ(DecodeWith(LoadPngImageOwnDecoder, rzimage::MakePng(rzimage::Ihdr(2, 1, 8, 3), {chunks[0]}, {0, 0, 2}),
                       &image),
            0);
  EXPECT_EQ(image.Color.AlphaWidth, 0);
  EXPECT_EQ(image.Color.Palette[0].Alpha, 0);
  EXPECT_EQ(image.Color.Palette[200].Alpha, 0);
  DisposeBaseImage(&image);
}

TEST(PngOwnDecoder, FirstRowFiltersUseZeroNeighbours) {
  // 4-bit grey, 4 x 2: the first row Average adds half the left byte; the
  // second row Paeth takes its neighbours from the first.
  const std::vector<uint8_t> raw = {3, 0x12, 0x40, 4, 0x01, 0x10};
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadPngImageOwnDecoder, rzimage::MakePng(rzimage::Ihdr(4, 2, 4, 0), {}, raw), &image), 0);
  // Row 0: byte0 = 0x12, byte1 = 0x40 + 0x12 / 2 = 0x49.
  // Row 1 (Paeth): byte0 = 0x01 + up 0x12 = 0x13; byte1: a = 0x13, b = 0x49,
  // c = 0x12 -> p = 0x4A, pa = 0x37, pb = 0x01, pc = 0x38 -> b; 0x10 + 0x49 = 0x59.
  const uint8_t expected[8] = {0x11, 0x22, 0x44, 0x99, 0x11, 0x33, 0x55, 0x99};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(image.Pixels[(i / 4) * image.Pitch + i % 4], expected[i]) << i;
  DisposeBaseImage(&image);
}

TEST(PngOwnDecoder, SixteenBitTransparentColourUsesHighBytesOnly) {
  // 16-bit RGB, 2 x 1: (0x1234, 0x5678, 0x9ABC) and (0x12FF, 0x5600, 0x9A00).
  const std::vector<uint8_t> raw = {0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x12, 0xFF, 0x56, 0x00, 0x9A, 0x00};
  // Neither key equals either pixel in all 16 bits, so both pixels turn transparent only if the
  // low bytes are ignored.
  for (uint8_t low : {0x00, 0x77}) {
    const std::vector<Chunk> trns = {{"tRNS", {0x12, low, 0x56, low, 0x9A, low}}};
    BaseImage image;
    ASSERT_EQ(DecodeWith(LoadPngImageOwnDecoder, rzimage::MakePng(rzimage::Ihdr(2, 1, 16, 2), trns, raw), &image), 0);
    // Bytes 3 and 7 are the alphas of the two 4-byte pixels.
    EXPECT_EQ(image.Pixels[3], 0);
    EXPECT_EQ(image.Pixels[7], 0);
    EXPECT_EQ(image.Pixels[0], 0x9A);  // colour kept
    DisposeBaseImage(&image);
  }
}

TEST(PngOwnDecoder, OneBitGreyTransparentWhite) {
  // 0xA0 is 1010 0000 in binary and the leftmost pixel sits in the top bit; the five low bits are
  // padding.
  const std::vector<uint8_t> raw = {0, 0xA0};  // 3 pixels: 1, 0, 1
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadPngImageOwnDecoder,
                       rzimage::MakePng(rzimage::Ihdr(3, 1, 1, 0), {{"tRNS", {0, 1}}}, raw), &image),
            0);
  const uint32_t* p = reinterpret_cast<const uint32_t*>(image.Pixels);
  // The key of 1 is compared with the raw bit, not with the scaled 255. The white pixels match it
  // and keep their colour under alpha 0.
  EXPECT_EQ(p[0], 0x00FFFFFFu);
  EXPECT_EQ(p[1], 0xFF000000u);
  EXPECT_EQ(p[2], 0x00FFFFFFu);
  DisposeBaseImage(&image);
}

TEST(PngOwnDecoder, SecondTrnsReplacesTheFirst) {
  // The first key would hide the pixel of value 7, the second the one of 9. Only the latter may be
  // transparent, so the keys are not combined.
  const std::vector<Chunk> chunks = {{"tRNS", {0, 7}}, {"tRNS", {0, 9}}};
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadPngImageOwnDecoder, rzimage::MakePng(rzimage::Ihdr(2, 1, 8, 0), chunks, {0, 7, 9}), &image),
            0);
  EXPECT_EQ(image.Pixels[3], 255);
  EXPECT_EQ(image.Pixels[7], 0);
  DisposeBaseImage(&image);
}

// ---- Header extremes and structural refusals --------------------------------

struct Extreme {
  const char* name;
  std::vector<uint8_t> file;
  // Applies to the full decode. In header-only mode a refusal expected here may also turn into
  // success.
  int own;  // result of the own decoder
  // Rows that decode leave this at None.
  ImageRefusal why = ImageRefusal::None;  // its reason when it refuses
};

// An IEND chunk is 12 bytes: length, type and CRC of 4 each, with no data. The input must end with
// one.
std::vector<uint8_t> WithoutIend(std::vector<uint8_t> f) {
  f.resize(f.size() - 12);
  return f;
}

// Drops the last of the 13 header bytes, the interlace method.
std::vector<uint8_t> ShortIhdr() {
  std::vector<uint8_t> h = rzimage::Ihdr(1, 1, 8, 6);
  h.pop_back();
  return h;
}

std::vector<Extreme> Extremes() {
  using rzimage::Ihdr;
  using rzimage::MakePng;
  const std::vector<uint8_t> row4 = {0, 1, 2, 3, 4};  // one 1 x 1 RGBA row
  const std::vector<uint8_t> pal = {1, 2, 3};
  // Each row breaks one rule and keeps the rest valid where it can. 65535 x 65535 at 8 bytes a
  // pixel is about 34 GB, so it fails on size alone; 20000 x 20000 at 4 bytes is 1.6 GB, which a
  // few compressed bytes cannot produce, so it counts as truncated.
  std::vector<Extreme> t = {
      {"valid", MakePng(Ihdr(1, 1, 8, 6), {}, row4), 0},
      {"width 0", MakePng(Ihdr(0, 1, 8, 6), {}, {0}), -1, ImageRefusal::BadField},
      {"height 0", MakePng(Ihdr(1, 0, 8, 6), {}, {}), -1, ImageRefusal::BadField},
      {"width 2^31", MakePng(Ihdr(0x80000000u, 1, 8, 6), {}, row4), -1, ImageRefusal::BadField},
      {"width 2^32-1", MakePng(Ihdr(0xFFFFFFFFu, 1, 8, 6), {}, row4), -1, ImageRefusal::BadField},
      {"too many bytes", MakePng(Ihdr(65535, 65535, 16, 6), {}, row4), -1, ImageRefusal::OverLimits},
      {"rows cannot fill", MakePng(Ihdr(20000, 20000, 8, 6), {}, row4), -1, ImageRefusal::Truncated},
      {"compression 1", MakePng(Ihdr(1, 1, 8, 6, 1), {}, row4), -1, ImageRefusal::BadField},
      {"filter method 1", MakePng(Ihdr(1, 1, 8, 6, 0, 1), {}, row4), -1, ImageRefusal::BadField},
      {"interlace 2", MakePng(Ihdr(1, 1, 8, 6, 0, 0, 2), {}, row4), -1, ImageRefusal::BadField},
      {"colour type 1", MakePng(Ihdr(1, 1, 8, 1), {}, row4), -1, ImageRefusal::BadField},
      {"colour type 5", MakePng(Ihdr(1, 1, 8, 5), {}, row4), -1, ImageRefusal::BadField},
      {"colour type 7", MakePng(Ihdr(1, 1, 8, 7), {}, row4), -1, ImageRefusal::BadField},
      {"grey depth 3", MakePng(Ihdr(1, 1, 3, 0), {}, {0, 0}), -1, ImageRefusal::BadField},
      {"grey depth 32", MakePng(Ihdr(1, 1, 32, 0), {}, {0, 0, 0, 0, 0}), -1, ImageRefusal::BadField},
      {"rgb depth 4", MakePng(Ihdr(1, 1, 4, 2), {}, {0, 0, 0}), -1, ImageRefusal::BadField},
      {"rgba depth 1", MakePng(Ihdr(1, 1, 1, 6), {}, {0, 0}), -1, ImageRefusal::BadField},
      {"palette depth 16", MakePng(Ihdr(1, 1, 16, 3), {{"PLTE", pal}}, {0, 0, 0}), -1, ImageRefusal::BadField},
      {"palette without PLTE", MakePng(Ihdr(1, 1, 8, 3), {}, {0, 0}), -1, ImageRefusal::BadField},
      {"PLTE over 768 bytes", MakePng(Ihdr(1, 1, 8, 3), {{"PLTE", std::vector<uint8_t>(771, 1)}}, {0, 0}), -1,
       ImageRefusal::BadField},
      {"PLTE twice", MakePng(Ihdr(1, 1, 8, 3), {{"PLTE", pal}, {"PLTE", pal}}, {0, 0}), -1, ImageRefusal::Corrupt},
      {"palette tRNS over 256", MakePng(Ihdr(1, 1, 8, 3), {{"PLTE", pal}, {"tRNS", std::vector<uint8_t>(257, 1)}}, {0, 0}), -1,
       ImageRefusal::BadField},
      {"grey tRNS of 1 byte", MakePng(Ihdr(1, 1, 8, 0), {{"tRNS", {0}}}, {0, 0}), -1, ImageRefusal::BadField},
      {"rgb tRNS of 5 bytes", MakePng(Ihdr(1, 1, 8, 2), {{"tRNS", {0, 0, 0, 0, 0}}}, {0, 0, 0, 0}), -1,
       ImageRefusal::BadField},
      {"rgba short tRNS ignored", MakePng(Ihdr(1, 1, 8, 6), {{"tRNS", {0}}}, row4), 0},
      {"IHDR twice", MakePng(Ihdr(1, 1, 8, 6), {{"IHDR", Ihdr(1, 1, 8, 6)}}, row4), -1, ImageRefusal::Corrupt},
      {"IHDR of 12 bytes", MakePng(ShortIhdr(), {}, row4), -1, ImageRefusal::BadField},
      {"filter byte 5", MakePng(Ihdr(1, 1, 8, 6), {}, {5, 1, 2, 3, 4}), -1, ImageRefusal::Corrupt},
      {"filter byte 5 low depth", MakePng(Ihdr(8, 1, 1, 0), {}, {5, 0xFF}), -1, ImageRefusal::Corrupt},
      {"one byte short", MakePng(Ihdr(1, 1, 8, 6), {}, {0, 1, 2, 3}), -1, ImageRefusal::Truncated},
      {"one byte long", MakePng(Ihdr(1, 1, 8, 6), {}, {0, 1, 2, 3, 4, 5}), -1, ImageRefusal::Corrupt},
      {"many IDAT chunks", MakePng(Ihdr(1, 1, 8, 6), {}, row4, 7), 0},
      {"unknown critical chunk skipped", MakePng(Ihdr(1, 1, 8, 6), {{"ABCD", {1, 2, 3}}}, row4), 0},
      {"no IEND", WithoutIend(MakePng(Ihdr(1, 1, 8, 6), {}, row4)), 0},
  };
  // No IHDR; no IDAT; an empty IDAT chunk; a chunk length beyond the data.
  std::vector<uint8_t> noIhdr = MakePng(Ihdr(1, 1, 8, 6), {}, row4);
  // Offset 12 is the first letter of the first chunk's type, after the 8-byte signature and the
  // 4-byte length.
  noIhdr[12] = 'X';
  t.push_back({"no IHDR", noIhdr, -1, ImageRefusal::Corrupt});
  // Only the signature is copied; the byte changed above lies beyond it.
  std::vector<uint8_t> noIdat(noIhdr.begin(), noIhdr.begin() + 8);
  rzimage::AddChunk(&noIdat, "IHDR", Ihdr(1, 1, 8, 6));
  rzimage::AddChunk(&noIdat, "IEND", {});
  t.push_back({"no IDAT", noIdat, -1, ImageRefusal::Corrupt});
  // Removes the 12-byte IEND so that IDAT chunks can be added in its place.
  std::vector<uint8_t> emptyIdat(noIdat.begin(), noIdat.end() - 12);
  rzimage::AddChunk(&emptyIdat, "IDAT", {});
  const std::vector<uint8_t> z = rzimage::Deflate(row4);
  // Complete image data follows the empty chunk, so the refusal can only come from the empty one.
  rzimage::AddChunk(&emptyIdat, "IDAT", z);
  rzimage::AddChunk(&emptyIdat, "IEND", {});
  t.push_back({"empty IDAT chunk first", emptyIdat, -1, ImageRefusal::Corrupt});
  std::vector<uint8_t> longChunk = MakePng(Ihdr(1, 1, 8, 6), {}, row4);
  // The signature takes 8 bytes and IHDR 25, which puts the IDAT length at 33. Lengths are
  // big-endian, so byte 36 is the lowest and the chunk now claims 240 bytes, more than the file
  // has.
  longChunk[33 + 3] = 0xF0;  // the IDAT length
  t.push_back({"chunk length past the end", longChunk, -1, ImageRefusal::Truncated});
  std::vector<uint8_t> hugeLength = MakePng(Ihdr(1, 1, 8, 6), {}, row4);
  // The highest byte of the same length, which makes it more than 4 billion.
  hugeLength[33] = 0xFF;
  t.push_back({"chunk length 0xFF......", hugeLength, -1, ImageRefusal::Truncated});
  return t;
}

// The own decoder is held to the exact result and reason of each row. libpng only has to return a
// known result and give a reason exactly when it fails.
TEST(PngExtremes, OwnDecoderResultsAndNoFaultInEither) {
  QuietStderr quiet;
  for (const Extreme& e : Extremes()) {
    SCOPED_TRACE(e.name);
    for (int headerOnly = 0; headerOnly < 2; ++headerOnly) {
      BaseImage image;
      // The refusal reason is shared state that outlives a call, so it is cleared before each load
      // to keep an earlier one from being read as this one's.
      ClearImageRefusal();
      const int own = DecodeWith(LoadPngImageOwnDecoder, e.file, &image, headerOnly);
      // Header-only stops before the image data is looked at.
      if (!headerOnly || e.own == 0) {
        EXPECT_EQ(own, e.own);
      }
      // Goes by the actual result, so a header-only load that succeeds must leave no reason, while
      // one that refuses must give the row's.
      EXPECT_STREQ(ImageRefusalName(LastImageRefusal()), ImageRefusalName(own == 0 ? ImageRefusal::None : e.why));
      if (own == 0) {
        DisposeBaseImage(&image);
      } else {
        EXPECT_EQ(image.Pixels, nullptr);
      }
      ClearImageRefusal();
      const int lib = DecodeWith(LoadPngImageLibpng, e.file, &image, headerOnly);
      EXPECT_TRUE(rzimage::IsLoaderResult(lib));
      EXPECT_EQ(lib != 0, LastImageRefusal() != ImageRefusal::None) << "libpng: " << rzimage::RefusalName();
      if (lib == 0) {
        DisposeBaseImage(&image);
      } else {
        EXPECT_EQ(image.Pixels, nullptr);
      }
    }
  }
}

TEST(PngExtremes, BadChunkCrcStillLoadsInTheOwnDecoder) {
  std::vector<uint8_t> file = rzimage::MakePng(rzimage::Ihdr(1, 1, 8, 6), {}, {0, 1, 2, 3, 4});
  // The 12-byte IEND closes the file, so the thirteenth byte from the end belongs to the chunk
  // before it.
  file[file.size() - 13] ^= 0xFF;  // the last byte of the IDAT CRC
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadPngImageOwnDecoder, file, &image), 0);
  // The row's samples 1, 2, 3, 4 are red, green, blue, alpha; blue comes first in memory, so byte
  // 0 is 3.
  EXPECT_EQ(image.Pixels[0], 3);
  EXPECT_EQ(image.Pixels[3], 4);
  DisposeBaseImage(&image);
}

}  // namespace
