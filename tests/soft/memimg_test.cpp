// Memory images, the draw state and its tables.
#include <gtest/gtest.h>

#include "MemImgTestSupport.h"
#include "RzMemImgModel.h"

using namespace ReRaz;
using rztest::Img;

namespace {

// The shift is given only when the pitch equals the smallest power of two that holds the row
// bytes; otherwise it is -1. At width 200 a row is 800 bytes, so a pitch of 1024 yields 10, while
// 1000 yields -1. A given pitch is kept as it is, and -1 asks for one rounded up to 16.
TEST(MemImg, PitchAndPitchShift) {
  struct Case {
    int type, alpha, width, pitch;
    int32_t wantPitch, wantShift;
  } cases[] = {
      {0, 0, 100, -1, 208, -1},  // 200 row bytes rounded to 16
      {1, 0, 256, -1, 1024, 10},
      {0, 0, 8, -1, 16, 4},
      {1, 0, 1, -1, 16, -1},     // 4 row bytes: the power of two is 4, not 16
      {0, 1, 4, -1, 16, 4},      // 16-bit with alpha: 4 bytes a pixel
      {1, 0, 200, 1024, 1024, 10},
      {1, 0, 200, 1000, 1000, -1},
      {2, 0, 3, -1, 16, -1},
  };
  for (const Case& c : cases) {
    Img img(c.width, 2, c.type, 0, c.alpha, 0, 0, c.pitch);
    // An ASSERT, because the following lines read through the base, which exists only in a valid
    // image.
    ASSERT_EQ(CheckValidMemImg(&img), 1);
    EXPECT_EQ(img.base()->Pitch, c.wantPitch) << c.width;
    EXPECT_EQ(img.base()->PitchShift, c.wantShift) << c.width;
  }
}

TEST(MemImg, FlagsAndDescriptors) {
  Img alpha16(4, 4, 0, 0, 1);
  EXPECT_EQ(alpha16.base()->Format, GetMemImgColorData(0, 1, 0));
  EXPECT_EQ(alpha16.bpp(), 4);
  EXPECT_EQ(alpha16.base()->Format->AlphaMask, 0x00FF0000u);
  // A palette wins over alpha when both are asked for: the pixel becomes a one-byte index and the
  // alpha flag is cleared. The second palette lies right behind the first, 256 entries of 4 bytes
  // = 1024 further on.
  Img paletteAlpha(4, 4, 1, 1, 1);
  EXPECT_EQ(paletteAlpha.base()->AlphaFlag, 0);
  EXPECT_EQ(paletteAlpha.bpp(), 1);
  ASSERT_NE(paletteAlpha.base()->Palette, nullptr);
  EXPECT_EQ(paletteAlpha.base()->PaletteCopy, paletteAlpha.base()->Palette + 1024);
  // A single-channel image drops both flags, whatever was asked for.
  Img mono(4, 4, 2, 1, 1);
  EXPECT_EQ(mono.base()->PaletteFlag, 0);
  EXPECT_EQ(mono.base()->AlphaFlag, 0);
  EXPECT_EQ(mono.base()->KeyEnabled, 1);

  // The palette rows have a depth of 8 for the index, yet their masks describe the colour of an
  // entry rather than the index.
  struct Row {
    int type, alpha, palette, depth;
    uint32_t r, g, b, a;
  } rows[] = {
      {0, 0, 0, 16, 0xF800, 0x07E0, 0x001F, 0},
      {0, 0, 1, 8, 0xF800, 0x07E0, 0x001F, 0},
      {0, 1, 0, 32, 0xF800, 0x07E0, 0x001F, 0x00FF0000},
      {1, 0, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
      {1, 1, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
      {1, 1, 1, 8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
  };
  for (const Row& r : rows) {
    const ColorData* c = GetMemImgColorData(r.type, r.alpha, r.palette);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->BitDepth, r.depth);
    EXPECT_EQ(c->PixelBytes, r.depth / 8);
    EXPECT_EQ(c->RedMask, r.r);
    EXPECT_EQ(c->GreenMask, r.g);
    EXPECT_EQ(c->BlueMask, r.b);
    EXPECT_EQ(c->AlphaMask, r.a);
    // Asking twice must return the same pointer, which is what lets an image's Format be compared
    // with a descriptor by address.
    EXPECT_EQ(c, GetMemImgColorData(r.type, r.alpha, r.palette));
  }
  const ColorData* m8 = GetMemImgColorData(2, 1, 1);
  EXPECT_EQ(m8->PixelBytes, 1);
  EXPECT_EQ(m8->RedMask & m8->GreenMask & m8->BlueMask & m8->AlphaMask, 0xFFu);
  EXPECT_EQ(GetMemImgColorData(3, 0, 0)->RedMask, 0xFFFFu);
  EXPECT_EQ(GetMemImgColorData(5, 0, 0), nullptr);
  EXPECT_EQ(GetMemImgColorData(-1, 0, 0), nullptr);
}

// The last two sizes must not wrap. 65536 * 65536 pixels of 4 bytes need 2^34 bytes, and a row of
// 2^30 pixels needs 2^32, which is 0 in 32 bits and would pass for a tiny image.
TEST(MemImg, RefusalsLeaveNothing) {
  struct Case {
    int w, h, pitch, type;
  } cases[] = {{0, 4, -1, 1}, {4, -1, -1, 1}, {4, 4, -1, 4}, {4, 4, -1, -1},
               {4, 4, 15, 1},  // pitch below the row bytes
               {65536, 65536, -1, 1}, {1 << 30, 2, -1, 1}};
  for (const Case& c : cases) {
    MemImg m{};
    EXPECT_EQ(InitializeMemImg(&m, c.w, c.h, c.pitch, 0, c.type, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(CheckValidMemImg(&m), 0);
    EXPECT_EQ(m.Base, nullptr);
  }
  // An image that is already set up is refused too and stays byte for byte the same; overwriting
  // it would lose the pixels it holds.
  Img img(4, 4, 1);
  const MemImg before = img.m;
  EXPECT_EQ(InitializeMemImg(&img.m, 8, 8, -1, 0, 0, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(std::memcmp(&before, &img.m, sizeof before), 0);
}

// Views hold a counted share of one base, so the pixels are freed with the last holder, in
// whatever order the holders go. The counts below include the image itself: one image and two
// views make 3.
TEST(MemImg, ViewsShareTheBase) {
  MemImg image{}, a{}, b{};
  ASSERT_EQ(InitializeMemImg(&image, 10, 8, -1, 0, 1, 0, 0, 0, nullptr), 0);
  MakeDerivedMemImg(&a, &image, 2, 3, 4, 5);
  MakeDerivedMemImg(&b, &image, 0, 0, 10, 8);  // reaches both edges exactly
  ASSERT_EQ(CheckValidMemImg(&a), 1);
  ASSERT_EQ(CheckValidMemImg(&b), 1);
  EXPECT_EQ(image.Base->RefCount, 3);
  EXPECT_EQ(a.Pixels, image.Pixels + 3 * image.Base->Pitch + 2 * 4);
  // A view of a view is placed from its parent's own pixels.
  MemImg c{};
  // View a starts at (2, 3), so (1, 1) within it is (3, 4) in the image. The size 3 x 4 just fits,
  // as 1 + 3 = 4 and 1 + 4 = 5 are a's width and height.
  MakeDerivedMemImg(&c, &a, 1, 1, 3, 4);
  EXPECT_EQ(c.Pixels, image.Pixels + 4 * image.Base->Pitch + 3 * 4);
  EXPECT_EQ(image.Base->RefCount, 4);
  // One pixel more, a negative size or a negative origin: the view is left as it was.
  const MemImg keep = c;
  // The limit is the parent view and not the whole image: 1 + 4 columns exceed a's 4, although the
  // image has 10.
  MakeDerivedMemImg(&c, &a, 1, 1, 4, 4);
  MakeDerivedMemImg(&c, &a, 0, 0, 4, 6);
  MakeDerivedMemImg(&c, &a, 0, 0, -1, 2);
  MakeDerivedMemImg(&c, &a, -1, 0, 2, 2);
  EXPECT_EQ(std::memcmp(&keep, &c, sizeof c), 0);
  // Re-deriving an initialised view releases what it held.
  MakeDerivedMemImg(&c, &image, 0, 0, 2, 2);
  // Still 4: the share c held through a is given back and a new one taken. Without the release the
  // count would be 5 and the pixels would never be freed.
  EXPECT_EQ(image.Base->RefCount, 4);
  // The image goes first; its pixels live on in the views.
  TerminateMemImg(&image);
  EXPECT_EQ(image.Base, nullptr);
  EXPECT_EQ(image.InitMark, 0u);
  a.Pixels[0] = 7;  // still mapped (the sanitizer build checks)
  EXPECT_EQ(b.Base->RefCount, 3);
  TerminateMemImg(&a);
  TerminateMemImg(&b);
  TerminateMemImg(&c);
  TerminateMemImg(&c);  // a second release does nothing
}

// The sides are clamped to the image, but reversed ones are not swapped: {10, 0, 5, 4} is empty
// here, whereas DrawMemImgFillBox puts its corners in order.
TEST(MemImg, FillBoxClampsAndOrders) {
  struct Case {
    int type;
    PixelRect r;
    int wantCount;
  } cases[] = {
      {1, {10, 0, 5, 4}, 0},   // left right of right: empty
      {1, {-5, 0, 5, 1}, 4},   // columns 0 to 3 of a 4-wide image
      {0, {1, 1, 3, 3}, 4},
      {2, {0, 0, 9, 9}, 16},
  };
  for (const Case& c : cases) {
    Img img(4, 4, c.type);
    img.fill(0);
    // Each byte of the value is nonzero, so a written pixel is seen as nonzero whether it is 1, 2
    // or 4 bytes wide.
    FillMemImgBox(&img, &c.r, 0xA5A5A5A5);
    int count = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) count += img.get(x, y) != 0;
    EXPECT_EQ(count, c.wantCount);
  }
  Img whole(3, 2, 0);
  whole.fill(0);
  FillMemImgBox(&whole, nullptr, 0x12345678);
  EXPECT_EQ(whole.get(2, 1), 0x5678u);
}

// Every byte of the buffer, padding included: the rectangle's pixels take the
// value's low bytes, nothing else changes. Widths and edges that leave a few
// pixels after the last whole 8-byte word.
TEST(MemImg, FillBoxWritesExactlyTheRectanglesPixels) {
  struct Case {
    int type, palette, alpha, width;
    PixelRect r;
  } cases[] = {
      {0, 0, 0, 13, {1, 1, 12, 4}},    // 2 bytes a pixel, 11 wide
      {0, 0, 1, 7, {0, 0, 7, 5}},      // 16-bit with alpha: 4 bytes
      {1, 0, 0, 13, {3, 0, 10, 5}},    // 4 bytes, 7 wide
      {1, 0, 1, 9, {0, 2, 9, 3}},      // a whole row
      {2, 0, 0, 21, {5, 1, 18, 4}},    // 1 byte, 13 wide
      {1, 1, 0, 11, {2, 1, 9, 5}},     // palette indices
      {3, 0, 0, 5, {1, 0, 4, 5}},      // 2-byte mono
  };
  const uint32_t value = 0x89ABCDEF;
  for (const Case& c : cases) {
    Img img(c.width, 5, c.type, c.palette, c.alpha);
    std::vector<uint8_t> want = img.bytes();
    // The step 37 is odd, so the pattern repeats only after 256 bytes and neighbouring bytes
    // differ. A cleared buffer would hide a stray write of zero.
    for (size_t i = 0; i < want.size(); ++i) want[i] = (uint8_t)(i * 37 + 11);
    img.setBytes(want);
    const int bpp = img.bpp();
    for (int y = c.r.top; y < c.r.bottom; ++y)
      for (int x = c.r.left; x < c.r.right; ++x)
        std::memcpy(&want[(size_t)y * img.base()->Pitch + (size_t)x * bpp], &value, (size_t)bpp);
    FillMemImgBox(&img, &c.r, value);
    EXPECT_EQ(img.bytes(), want) << "type " << c.type << " palette " << c.palette << " alpha " << c.alpha;
  }
}

BaseImage MakePaletteSource(int w, int h) {
  BaseImage b{};
  CreatePal8BaseImage(w, h, &b, 0);
  for (int i = 0; i < 256; ++i) b.Color.Palette[i] = PaletteEntry{(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 3), 0};
  // The indices run from 0 to 17 and then start again. A 6 x 3 image therefore uses each of the 18
  // once, and its last pixel holds 17.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.Pixels[y * b.Pitch + x] = (uint8_t)((x + y * w) % 18);
  return b;
}

TEST(MemImg, BltFromBaseImage) {
  BaseImage pal = MakePaletteSource(6, 3);
  for (int type = 0; type < 2; ++type) {
    Img img(6, 3, type, 1);
    BltBaseImageToMemImg(&pal, nullptr, &img, 0, 0, 6, 3, 0, 0, 1);
    // The palette has 256 entries, but the pixels use indices 0 to 17, which gives 18.
    EXPECT_EQ(img.base()->PaletteCount, 18);
    EXPECT_EQ(img.get(5, 2), 17u);
    const uint8_t r = 30, g = 245, b = 10;  // entry 10
    // The entry's first field is blue and its third red, so entry 10 has b 10 and r 10 * 3 = 30.
    // In 16 bits that is 0x1800 | 0x07A0 | 1 = 0x1FA1, in 32 bits 0x001EF50A. It lies at byte 20
    // or 40, ten entries in.
    uint32_t want = type == 0 ? (uint32_t)((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3)
                              : (uint32_t)r << 16 | (uint32_t)g << 8 | b;
    uint32_t got = 0;
    std::memcpy(&got, img.base()->Palette + (type == 0 ? 20 : 40), type == 0 ? 2 : 4);
    EXPECT_EQ(got, want);
    EXPECT_EQ(std::memcmp(img.base()->Palette, img.base()->PaletteCopy, type == 0 ? 512 : 1024), 0);
  }
  // A single-channel image takes each pixel's red value unscaled.
  BaseImage argb{};
  CreateArgb32BaseImage(2, 1, &argb);
  const uint32_t px[2] = {0xFF123456, 0x80FF0000};
  std::memcpy(argb.Pixels, px, 8);
  Img mono(2, 1, 2);
  BltBaseImageToMemImg(&argb, nullptr, &mono, 0, 0, 2, 1, 0, 0, 0);
  EXPECT_EQ(mono.get(0, 0), 0x12u);
  EXPECT_EQ(mono.get(1, 0), 0xFFu);
  // The transparency flag decides KeyEnabled of an image without alpha.
  Img plain(2, 1, 1);
  BltBaseImageToMemImg(&argb, nullptr, &plain, 0, 0, 2, 1, 0, 0, 0);
  EXPECT_EQ(plain.base()->KeyEnabled, 0);
  BltBaseImageToMemImg(&argb, nullptr, &plain, 0, 0, 2, 1, 0, 0, 1);
  EXPECT_EQ(plain.base()->KeyEnabled, 1);
  // A rectangle outside the source or the destination changes nothing.
  plain.fill(0xDEADBEEF);
  BltBaseImageToMemImg(&argb, nullptr, &plain, 1, 0, 2, 1, 0, 0, 0);
  BltBaseImageToMemImg(&argb, nullptr, &plain, 0, 0, 2, 1, 1, 0, 0);
  BltBaseImageToMemImg(&argb, nullptr, &plain, 0, 0, -1, 1, 0, 0, 0);
  EXPECT_EQ(plain.get(0, 0), 0xDEADBEEFu);
  EXPECT_EQ(plain.get(1, 0), 0xDEADBEEFu);
  DisposeBaseImage(&pal);
  DisposeBaseImage(&argb);
}

TEST(MemImg, RunTableOfAnAuxiliaryImage) {
  BaseImage argb{};
  CreateArgb32BaseImage(130, 2, &argb);
  for (int x = 0; x < 130; ++x) {
    // Row 0 is opaque throughout. Row 1 has three pixels of alpha 0, one of 128 and 126 of 255, so
    // the table has to describe transparent, partial and opaque stretches, some of them long.
    const uint32_t row0 = 0xFF000000u | (uint32_t)x, row1 = (x < 3 ? 0u : x == 3 ? 128u : 255u) << 24;
    std::memcpy(argb.Pixels + 4 * x, &row0, 4);
    std::memcpy(argb.Pixels + argb.Pitch + 4 * x, &row1, 4);
  }
  Img img(130, 2, 1, 0, 1, 1);
  BltBaseImageToMemImg(&argb, nullptr, &img, 0, 0, 130, 2, 0, 0, 0);
  ASSERT_EQ(img.base()->RunTableValid, 1);
  const uint8_t want[] = {0x7F, 0x7F, 0x41, 0xC0, 0x02, 0x80, 0x7F, 0x7D, 0xC0};
  EXPECT_EQ(std::memcmp(img.base()->RunTable, want, sizeof want), 0);
  // Any write into the image, or a new key, makes the table stale.
  FillMemImgBox(&img, nullptr, 0);
  EXPECT_EQ(img.base()->RunTableValid, 0);
  // Copied whole again to rebuild the table, as otherwise the check after the new key would merely
  // see the stale state left by the fill.
  BltBaseImageToMemImg(&argb, nullptr, &img, 0, 0, 130, 2, 0, 0, 0);
  SetMemImgKeyColor(&img, 5);
  EXPECT_EQ(img.base()->RunTableValid, 0);
  // A part copy does not build it.
  BltBaseImageToMemImg(&argb, nullptr, &img, 0, 0, 129, 2, 0, 0, 0);
  EXPECT_EQ(img.base()->RunTableValid, 0);
  DisposeBaseImage(&argb);
}

class Tables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitializeMemImgBlendTables(); }
};

// A signed row has 512 slots with the difference 0 at slot 256, so -255 to 255 fits without a
// negative index; slot 0 is unused and stays 0. The examples after the sweep are literals and
// would catch a mistake shared by table and model. Negative products go toward zero: 1 by -254 is
// 0, not -1.
TEST_F(Tables, EveryEntryMatchesItsFormula) {
  for (int a = 0; a < 256; ++a)
    for (int v = 0; v < 256; ++v) ASSERT_EQ(MemImgProductTable[256 * a + v], (uint32_t)rzmodel::Product(a, v));
  for (int a = 0; a < 256; ++a) {
    EXPECT_EQ(MemImgSignedProductTable[512 * a], 0);
    for (int d = -255; d <= 255; ++d)
      ASSERT_EQ(MemImgSignedProductTable[512 * a + 256 + d], rzmodel::SignedProduct(a, d)) << a << " " << d;
  }
  for (int a = 0; a < 64; ++a)
    for (int s = 0; s < 64; ++s)
      for (int d = 0; d < 64; ++d) ASSERT_EQ(MemImgMix6Table[4096 * a + 64 * s + d], rzmodel::Mix6(a, s, d));
  struct Entry {
    int a, v;
    int64_t want;
  } product[] = {{128, 255, 128}, {1, 254, 0}, {255, 77, 77}}, signedRows[] = {
      {128, -255, -128}, {128, 255, 128}, {1, -254, 0}, {255, -1, -1}};
  for (const Entry& e : product) EXPECT_EQ(MemImgProductTable[256 * e.a + e.v], e.want);
  for (const Entry& e : signedRows) EXPECT_EQ(MemImgSignedProductTable[512 * e.a + 256 + e.v], e.want);
  EXPECT_EQ(MemImgMix6Table[4096 * 32 + 64 * 63], 32);
}

// With range 0 the ramp is a step at the border: 127 gives 0, 128 gives 128 and 129 gives 255.
// Border 128 with range 255 returns the index itself, and border 0 gives 255 already at index 0.
TEST_F(Tables, RampExamples) {
  struct Case {
    int border, range, index, want;
  } cases[] = {
      {128, 0, 127, 0}, {128, 0, 128, 128}, {128, 0, 129, 255}, {0, 0, 0, 255},  {0, 77, 0, 255},
      {255, 255, 254, 0}, {255, 255, 255, 1}, {128, 255, 0, 0},   {128, 255, 200, 200},
  };
  for (const Case& c : cases) {
    MakeMemImgBlendGraphRampTable(c.border, c.range);
    EXPECT_EQ(MemImgBlendGraphRamp[c.index], c.want) << c.border << "/" << c.range << " @" << c.index;
  }
  // The borders and ranges include 0 and 255, where a divisor could become zero, and all 256
  // entries are compared each time.
  for (int b : {0, 1, 77, 128, 200, 255})
    for (int r : {0, 1, 9, 128, 254, 255}) {
      MakeMemImgBlendGraphRampTable(b, r);
      for (int i = 0; i < 256; ++i) ASSERT_EQ(MemImgBlendGraphRamp[i], rzmodel::Ramp(b, r, i));
    }
  // Out-of-range arguments are clamped, not divided by zero.
  MakeMemImgBlendGraphRampTable(-3, -1);
  EXPECT_EQ(MemImgBlendGraphRamp[0], 255);
}

// The parameter is clamped to 0 to 255, but the mode is stored as given, even -1. The draw area
// keeps left 5 beside right 1 without swapping. These are globals that outlive the test, so a test
// that draws has to set its own state first.
TEST(DrawState, SettersStoreAndClamp) {
  SetMemImgBlendMode(11, 300);
  EXPECT_EQ(MemImgBlendMode, 11);
  EXPECT_EQ(MemImgBlendParam, 255);
  SetMemImgBlendMode(-1, -20);
  EXPECT_EQ(MemImgBlendMode, -1);
  EXPECT_EQ(MemImgBlendParam, 0);
  const PixelRect area{5, 6, 1, 2};  // stored as given
  SetMemImgDrawArea(&area);
  EXPECT_EQ(MemImgDrawArea.left, 5);
  EXPECT_EQ(MemImgDrawArea.bottom, 2);
  SetMemImgDefaultColorType(1);
  MemImg m{};
  // A stale mark such as a stack variable may hold. InitializeMemImgDefaultType must not take it
  // for an image in use, whereas InitializeMemImg returns -1 for one already set up.
  m.InitMark = 99;  // cleared first
  ASSERT_EQ(InitializeMemImgDefaultType(&m, 3, 3, -1), 0);
  EXPECT_EQ(m.Base->PixelType, 1);
  TerminateMemImg(&m);
}

}  // namespace
