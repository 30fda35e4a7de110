// Colour data, base images, pixel access, half floats, screen colours, the
// drawing operations, block-compression expansion and premultiplied alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "Image/RzBaseImage.h"
#include "Core/RzMemory.h"

using namespace ReRaz;

namespace {

// A field the builder skips reads as 0xCD bytes instead of a lucky 0, so the zeros that
// StandardLayouts expects prove that the builder wrote them.
ColorData Layout(void (*init)(ColorData*)) {
  ColorData c;
  std::memset(&c, 0xCD, sizeof c);  // the builders must write every field they own
  init(&c);
  return c;
}

// An image over a caller's buffer (never disposed).
BaseImage View(const ColorData& color, int width, int height, int pitch, uint8_t* pixels) {
  BaseImage image;
  // Zeroing leaves MipMapCount at 0, which the sub-view and size checks depend on. The pixel
  // pointer is borrowed, so the caller's buffer must outlive the image.
  std::memset(&image, 0, sizeof image);
  image.Color = color;
  image.Width = width;
  image.Height = height;
  image.Pitch = pitch;
  image.Pixels = pixels;
  return image;
}

TEST(ColorData, SetupFromMasksDerivesWidthsShiftsAndSpareBits) {
  ColorData c;
  SetupColorDataFromMasks(&c, 16, 0x7C00, 0x03E0, 0x001F, 0);
  EXPECT_EQ(c.PixelBytes, 2);
  EXPECT_EQ(c.RedWidth, 5);
  EXPECT_EQ(c.GreenWidth, 5);
  EXPECT_EQ(c.BlueWidth, 5);
  EXPECT_EQ(c.AlphaWidth, 0);
  EXPECT_EQ(c.RedShift, 10);
  EXPECT_EQ(c.GreenShift, 5);
  // The spare mask is whatever the channel masks leave free within the bit depth: 0x7C00, 0x03E0
  // and 0x001F together cover 0x7FFF, so bit 15 remains, with shift 15 and width 1.
  EXPECT_EQ(c.SpareMask, 0x8000u);
  EXPECT_EQ(c.SpareShift, 15);
  EXPECT_EQ(c.SpareWidth, 1);
  SetupColorDataFromMasks(&c, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
  EXPECT_EQ(c.SpareMask, 0xFF000000u);
  EXPECT_EQ(c.SpareShift, 24);
  EXPECT_EQ(c.SpareWidth, 8);
  // A mask with a gap counts its lowest run only.
  SetupColorDataFromMasks(&c, 16, 0x0F0F, 0, 0, 0);
  EXPECT_EQ(c.RedShift, 0);
  EXPECT_EQ(c.RedWidth, 4);
  // Channel formats: no masks, bytes from the channels.
  SetupColorDataFromMasks(&c, 0, 0, 0, 0, 0, 4, 16, 1);
  // The last three arguments are the channel count, the bits per channel and the float flag: 4 *
  // 16 / 8 = 8 bytes, while BitDepth keeps the 0 passed in.
  EXPECT_EQ(c.PixelBytes, 8);
  EXPECT_EQ(c.IsFloat, 1);
  EXPECT_EQ(c.BitDepth, 0);
  EXPECT_EQ(c.RedMask, 0u);
}

TEST(ColorData, StandardLayouts) {
  struct Row {
    void (*init)(ColorData*);
    int bytes, depth;
    uint32_t r, g, b, a, spare;
    // Both arrays run red, green, blue, alpha; a channel without a mask has width 0 and shift 0.
    int widths[4], shifts[4];
    int maxPalette;
  };
  // In the two palette layouts a pixel is one byte, yet the masks describe a 32-bit colour, so
  // RedMask and its neighbours must not be applied to the pixel byte itself. Only these two set
  // MaxPaletteIndex, to 255.
  const Row rows[] = {
      {InitArgb32ColorData, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, {8, 8, 8, 8}, {16, 8, 0, 24}, 0},
      {InitXrgb32ColorData, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, {8, 8, 8, 0}, {16, 8, 0, 0}, 0},
      {InitAbgr32ColorData, 4, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, {8, 8, 8, 8}, {0, 8, 16, 24}, 0},
      {InitRgb24ColorData, 3, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, {8, 8, 8, 0}, {16, 8, 0, 0}, 0},
      {InitBgr24ColorData, 3, 24, 0xFF, 0xFF00, 0xFF0000, 0, 0, {8, 8, 8, 0}, {0, 8, 16, 0}, 0},
      {InitRgb565ColorData, 2, 16, 0xF800, 0x07E0, 0x1F, 0, 0, {5, 6, 5, 0}, {11, 5, 0, 0}, 0},
      {InitXrgb1555ColorData, 2, 16, 0x7C00, 0x03E0, 0x1F, 0, 0x8000, {5, 5, 5, 0}, {10, 5, 0, 0}, 0},
      {InitPal8ColorData, 1, 8, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, {8, 8, 8, 0}, {16, 8, 0, 0}, 255},
      {InitGray8ColorData, 1, 8, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, {8, 8, 8, 0}, {16, 8, 0, 0}, 255},
  };
  for (const Row& row : rows) {
    const ColorData c = Layout(row.init);
    SCOPED_TRACE(row.depth);
    EXPECT_EQ(c.FormatType, 0);
    EXPECT_EQ(c.ChannelCount, 0);
    EXPECT_EQ(c.IsFloat, 0);
    EXPECT_EQ(c.PixelBytes, row.bytes);
    EXPECT_EQ(c.BitDepth, row.depth);
    EXPECT_EQ(c.RedMask, row.r);
    EXPECT_EQ(c.GreenMask, row.g);
    EXPECT_EQ(c.BlueMask, row.b);
    EXPECT_EQ(c.AlphaMask, row.a);
    EXPECT_EQ(c.SpareMask, row.spare);
    const int widths[4] = {c.RedWidth, c.GreenWidth, c.BlueWidth, c.AlphaWidth};
    const int shifts[4] = {c.RedShift, c.GreenShift, c.BlueShift, c.AlphaShift};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(widths[i], row.widths[i]);
      EXPECT_EQ(shifts[i], row.shifts[i]);
    }
    EXPECT_EQ(c.MaxPaletteIndex, row.maxPalette);
  }
  // The grey palette is a ramp: entry i holds i in its colours and 0 as alpha. Later tests rely on
  // this to predict which index a colour maps to.
  const ColorData grey = Layout(InitGray8ColorData);
  EXPECT_EQ(grey.Palette[77].Red, 77);
  EXPECT_EQ(grey.Palette[77].Blue, 77);
  EXPECT_EQ(grey.Palette[77].Alpha, 0);
}

TEST(ColorData, FixedPalette) {
  ColorData c;
  // The second argument decides who owns the top byte. With 1 it is alpha and the entries are
  // opaque; with 0 the same bits become spare and the entries have alpha 0. The colours come from
  // the index bits: red from the low three, green from the next three, blue from the top two.
  InitPal8FixedColorData(&c, 1);
  EXPECT_EQ(c.AlphaMask, 0xFF000000u);
  EXPECT_EQ(c.SpareMask, 0u);
  EXPECT_EQ(c.AlphaWidth, 8);
  // i = 0b10'011'101: red 5 * 255 / 7, green 3 * 255 / 7, blue 2 * 85.
  EXPECT_EQ(c.Palette[0x9D].Red, 182);
  EXPECT_EQ(c.Palette[0x9D].Green, 109);
  EXPECT_EQ(c.Palette[0x9D].Blue, 170);
  EXPECT_EQ(c.Palette[0x9D].Alpha, 255);
  InitPal8FixedColorData(&c, 0);
  EXPECT_EQ(c.AlphaMask, 0u);
  EXPECT_EQ(c.SpareMask, 0xFF000000u);
  EXPECT_EQ(c.Palette[0x9D].Alpha, 0);
  EXPECT_EQ(c.MaxPaletteIndex, 255);
}

TEST(ColorData, UpdateSpareMask) {
  ColorData c;
  SetupColorDataFromMasks(&c, 16, 0x7C00, 0x03E0, 0x001F, 0);
  c.AlphaMask = 0x8000;
  c.AlphaWidth = 1;
  // The spare mask does not follow edits to the other fields, so whoever changes a mask or
  // BitDepth by hand has to call this afterwards.
  UpdateColorDataSpareMask(&c);
  EXPECT_EQ(c.SpareMask, 0u);
  c.AlphaMask = 0;
  c.AlphaWidth = 0;
  c.BitDepth = 32;
  UpdateColorDataSpareMask(&c);
  // The depth is now 32 and the colour masks still cover 0x7FFF, so every bit from 15 up is spare.
  EXPECT_EQ(c.SpareMask, 0xFFFF8000u);
}

TEST(ColorValue, PackAndSplit) {
  const ColorData rgb565 = Layout(InitRgb565ColorData);
  // Packing drops low bits: red 255 becomes 31 << 11 = 0xF800, green 128 becomes 32 << 5 = 0x0400.
  // Splitting scales back and rounds down, 32 * 255 / 63 = 129, so a round trip need not return
  // the value that went in.
  EXPECT_EQ(MakeColorValueByColorData(&rgb565, 255, 128, 0, 0), 0xFC00u);
  int r, g, b, a;
  SplitColorValueByColorData(&rgb565, 0xFC00, &r, &g, &b, &a);
  EXPECT_EQ(std::make_tuple(r, g, b, a), std::make_tuple(255, 129, 0, 0));
  SplitColorValueByColorData(&rgb565, 0x8410, &r, nullptr, nullptr, nullptr);  // 5-bit 16
  // 16 * 255 / 31 is 131.6, rounded down. Outputs that are not wanted may be null.
  EXPECT_EQ(r, 131);

  const ColorData xrgb = Layout(InitXrgb32ColorData);
  // Packing sets the spare bits to 1 although the alpha passed is 0; splitting ignores them and
  // reports alpha 0, as the 0x80 top byte below shows.
  EXPECT_EQ(MakeColorValueByColorData(&xrgb, 1, 2, 3, 0), 0xFF010203u);
  SplitColorValueByColorData(&xrgb, 0x80102030, &r, &g, &b, &a);
  EXPECT_EQ(std::make_tuple(r, g, b, a), std::make_tuple(0x10, 0x20, 0x30, 0));

  const ColorData argb = Layout(InitArgb32ColorData);
  EXPECT_EQ(MakeColorValueByColorData(&argb, 1, 2, 3, 4), 0x04010203u);

  ColorData a4;
  SetupColorDataFromMasks(&a4, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
  SplitColorValueByColorData(&a4, 0x8F84, &r, &g, &b, &a);
  // Four-bit channels scale by 255 / 15 = 17: F gives 255, 8 gives 136 and 4 gives 68.
  EXPECT_EQ(std::make_tuple(r, g, b, a), std::make_tuple(255, 136, 68, 136));

  const ColorData grey = Layout(InitGray8ColorData);
  // For a palette layout the value is the index of the nearest entry. On the ramp, by summed
  // squares, entry 20 lies 100 + 0 + 100 = 200 from (10, 20, 30), while 19 and 21 lie 203 away.
  EXPECT_EQ(MakeColorValueByColorData(&grey, 10, 20, 30, 0), 20u);
  // Equal distances: the lowest index wins.
  ColorData two = grey;
  std::memset(two.Palette, 0, sizeof two.Palette);
  // The third member of PaletteEntry is red, so entries 5 and 9 both match (10, 0, 0) exactly and
  // the zeroed ones do not.
  two.Palette[5] = PaletteEntry{0, 0, 10, 0};
  two.Palette[9] = PaletteEntry{0, 0, 10, 0};
  EXPECT_EQ(MakeColorValueByColorData(&two, 10, 0, 0, 0), 5u);

  // Channel formats of 8-bit channels.
  ColorData ch;
  SetupColorDataFromMasks(&ch, 0, 0, 0, 0, 0, 2, 8, 0);
  // The first channel goes into the lowest byte, 0x12 below 0x34. With two channels, blue and
  // alpha are dropped.
  EXPECT_EQ(MakeColorValueByColorData(&ch, 0x12, 0x34, 0x56, 0x78), 0x3412u);
  EXPECT_EQ(PackArgb32(1, 2, 3, 4), 0x04010203u);
}

TEST(BaseImageTest, CreatorsAndSizes) {
  BaseImage image;
  std::memset(&image, 0, sizeof image);
  ASSERT_EQ(CreatePal8BaseImage(5, 3, &image, 0), 0);
  // Rows are padded to a multiple of 4 bytes: 5 one-byte pixels take 8, and three such rows make
  // the 24 bytes checked next.
  EXPECT_EQ(image.Pitch, 8);
  EXPECT_EQ(GetBaseImageDataSize(&image), 24);
  DisposeBaseImage(&image);
  EXPECT_EQ(image.Pixels, nullptr);
  EXPECT_EQ(image.Width, 0);
  ASSERT_EQ(CreateRgbaF32BaseImage(3, 2, &image), 0);
  EXPECT_EQ(image.Pitch, 48);
  EXPECT_EQ(image.Color.ChannelCount, 4);
  DisposeBaseImage(&image);
  // Too large: the layout and sizes are written, Pixels stays null.
  EXPECT_EQ(CreateArgb32BaseImage(70000, 70000, &image), -1);
  EXPECT_EQ(image.Pixels, nullptr);
  EXPECT_EQ(image.Width, 70000);
  EXPECT_EQ(image.Color.PixelBytes, 4);
  EXPECT_EQ(DisposeBaseImage(&image), 0);

  BaseImage dxt;
  std::memset(&dxt, 0, sizeof dxt);
  dxt.Color.FormatType = 1;
  dxt.Width = dxt.Height = 6;
  // Only whole 4 by 4 blocks count: 6 / 4 = 1 each way, hence one block of 8 bytes.
  EXPECT_EQ(GetBaseImageDataSize(&dxt), 8);
  dxt.Color.FormatType = 5;
  dxt.Width = dxt.Height = 256;
  dxt.MipMapCount = 3;
  // Blocks of 16 bytes for 16 pixels make one byte a pixel, so the three levels are 256 * 256, 128
  // * 128 and 64 * 64.
  EXPECT_EQ(GetBaseImageDataSize(&dxt), 65536 + 16384 + 4096);
  dxt.Width = dxt.Height = 4;
  EXPECT_EQ(GetBaseImageDataSize(&dxt), 16 + 8 + 8);  // never below 8 a level
  dxt.Color.FormatType = 8;
  // A format number the function does not know gives -1, so callers must check the result before
  // using it as a size.
  EXPECT_EQ(GetBaseImageDataSize(&dxt), -1);
}

TEST(BaseImageTest, MaxPaletteIndexAndSubView) {
  uint8_t px[2 * 4] = {3, 9, 0, 0, 1, 7, 0, 0};
  BaseImage pal = View(Layout(InitPal8ColorData), 2, 2, 4, px);
  EXPECT_EQ(GetMaxPaletteIndexUsed(&pal), 9);
  // With a pitch of 4 this is the first pixel of row 1; the last two bytes of each row are
  // padding.
  px[4] = 255;
  EXPECT_EQ(GetMaxPaletteIndexUsed(&pal), 255);
  uint8_t px32[16] = {};
  BaseImage argb = View(Layout(InitArgb32ColorData), 2, 2, 8, px32);
  // -1 means the image has no palette, which keeps it apart from a palette image that uses index 0
  // only.
  EXPECT_EQ(GetMaxPaletteIndexUsed(&argb), -1);

  BaseImage view;
  // The rectangle is left, top, right, bottom, with right and bottom exclusive. The view shares
  // the parent's pixels and pitch: it starts at 1 * 8 + 1 * 4 = 12 and is 2 - 1 = 1 pixel wide.
  ASSERT_EQ(MakeBaseImageSubView(&argb, 1, 1, 2, 2, &view), 0);
  EXPECT_EQ(view.Pixels, px32 + 12);
  EXPECT_EQ(view.Width, 1);
  EXPECT_EQ(view.Pitch, 8);
  argb.MipMapCount = 1;
  EXPECT_EQ(MakeBaseImageSubView(&argb, 0, 0, 2, 2, &view), 0);
  // The pairs are left and right edges: an empty rectangle, one that starts before the image and
  // one that ends past its width of 2. Sub-views are refused, not clipped.
  for (auto r : {std::make_pair(1, 1), std::make_pair(-1, 1), std::make_pair(0, 3)})
    EXPECT_EQ(MakeBaseImageSubView(&argb, r.first, 0, r.second, 2, &view), -1);
  // Mip counts 0 and 1 both mean a single level and are accepted; an image with more levels cannot
  // be viewed in part.
  argb.MipMapCount = 2;
  EXPECT_EQ(MakeBaseImageSubView(&argb, 0, 0, 1, 1, &view), -1);
}

TEST(PixelAccess, ReadWriteAcrossLayouts) {
  // Out of range (negative included): -1, nothing touched.
  uint8_t px[3 * 2 * 2 + 2] = {};
  // The two rows take 12 bytes; the 2 bytes after them let the check below catch a stray write
  // past the last pixel.
  BaseImage rgb = View(Layout(InitRgb24ColorData), 2, 2, 6, px);
  for (auto xy : {std::make_pair(-1, 0), std::make_pair(2, 0), std::make_pair(0, 2), std::make_pair(0, -5)}) {
    EXPECT_EQ(SetBaseImagePixelRgba(&rgb, xy.first, xy.second, 1, 2, 3, 4), -1);
    // The odd start value shows that a failed read leaves the output as it was, so callers must
    // look at the return value.
    int r = -7;
    EXPECT_EQ(GetBaseImagePixelRgba(&rgb, xy.first, xy.second, &r, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(r, -7);
    EXPECT_EQ(GetBaseImagePixelArgb32(&rgb, xy.first, xy.second), 0u);
  }
  for (uint8_t b : px) EXPECT_EQ(b, 0);
  // 24-bit: low 16 bits, then bits 16 to 23.
  ASSERT_EQ(SetBaseImagePixelRgba(&rgb, 1, 1, 0x11, 0x22, 0x33, 0), 0);
  // Pixel (1, 1) starts at 6 + 3 = 9, and its lowest byte is blue because the red mask is
  // 0xFF0000.
  EXPECT_EQ(px[9], 0x33);
  EXPECT_EQ(px[10], 0x22);
  EXPECT_EQ(px[11], 0x11);
  int r, g, b, a = -1;
  ASSERT_EQ(GetBaseImagePixelRgba(&rgb, 1, 1, &r, &g, &b, &a), 0);
  EXPECT_EQ(std::make_tuple(r, g, b, a), std::make_tuple(0x11, 0x22, 0x33, 0));

  // 5-bit widening: scaled by the reader, shifted by the A8R8G8B8 reader.
  uint16_t px16[1] = {0};
  BaseImage x555 = View(Layout(InitXrgb1555ColorData), 1, 1, 2, reinterpret_cast<uint8_t*>(px16));
  SetBaseImagePixelRgba(&x555, 0, 0, 255, 0, 0, 0);
  EXPECT_EQ(px16[0], 0xFC00);  // spare bit set
  GetBaseImagePixelRgba(&x555, 0, 0, &r, nullptr, nullptr, nullptr);
  EXPECT_EQ(r, 255);
  // This reader only shifts, 31 << 3 = 0xF8, where the other one scales 31 to 255. The set spare
  // bit does not show up as alpha.
  EXPECT_EQ(GetBaseImagePixelArgb32(&x555, 0, 0), 0x00F80000u);

  // Palette: the entry's colour; writing stores the nearest index.
  uint8_t idx[1] = {0};
  BaseImage grey = View(Layout(InitGray8ColorData), 1, 1, 4, idx);
  SetBaseImagePixelRgba(&grey, 0, 0, 10, 20, 30, 99);
  EXPECT_EQ(idx[0], 20);
  GetBaseImagePixelRgba(&grey, 0, 0, &r, &g, &b, &a);
  EXPECT_EQ(std::make_tuple(r, g, b, a), std::make_tuple(20, 20, 20, 0));
  EXPECT_EQ(GetBaseImagePixelArgb32(&grey, 0, 0), 0u);  // 1-byte pixels read as 0

  // Floats: x 255 without clamping; a missing channel keeps the output.
  float f[2] = {2.0f, 0.5f};
  ColorData f2;
  SetupColorDataFromMasks(&f2, 0, 0, 0, 0, 0, 2, 32, 1);
  BaseImage fimg = View(f2, 1, 1, 8, reinterpret_cast<uint8_t*>(f));
  // Both start at -3 to show that a two-channel image writes neither of them.
  b = a = -3;
  GetBaseImagePixelRgba(&fimg, 0, 0, &r, &g, &b, &a);
  // 2.0 * 255 = 510 is passed on beyond 255, and 0.5 * 255 = 127.5 is cut to 127.
  EXPECT_EQ(std::make_tuple(r, g, b, a), std::make_tuple(510, 127, -3, -3));
  // Writing divides by 255, so 51 becomes 0.2; blue and alpha have no channel to go to.
  SetBaseImagePixelRgba(&fimg, 0, 0, 51, 255, 0, 0);
  EXPECT_FLOAT_EQ(f[0], 0.2f);
  EXPECT_FLOAT_EQ(f[1], 1.0f);
  uint16_t h[4] = {};
  ColorData h4;
  SetupColorDataFromMasks(&h4, 0, 0, 0, 0, 0, 4, 16, 1);
  BaseImage himg = View(h4, 1, 1, 8, reinterpret_cast<uint8_t*>(h));
  SetBaseImagePixelRgba(&himg, 0, 0, 255, 0, 0, 255);
  // 255 is stored as 1.0, which is 0x3C00 as a half float.
  EXPECT_EQ(h[0], 0x3C00);
  EXPECT_EQ(h[3], 0x3C00);
  // Pixel sizes nobody handles.
  ColorData odd;
  SetupColorDataFromMasks(&odd, 40, 0xFF, 0, 0, 0);
  uint8_t five[5] = {};
  BaseImage oimg = View(odd, 1, 1, 5, five);
  EXPECT_EQ(GetBaseImagePixelRgba(&oimg, 0, 0, &r, &g, &b, &a), -1);
}

TEST(HalfFloat, Conversions) {
  EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
  EXPECT_EQ(HalfToFloat(0), 0.0f);
  // Exponent 0 is treated like any other: the value is (1 + m / 1024) * 2^(e - 15), so 0x8000
  // reads as -2^-15 and not as minus zero. Only the pattern 0 is special and gives 0.
  EXPECT_EQ(HalfToFloat(0x8000), -std::ldexp(1.0f, -15));
  EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -15) * (1.0f + 1.0f / 1024));
  EXPECT_EQ(HalfToFloat(0x7C00), 65536.0f);  // exponent 31 is a number
  EXPECT_EQ(FloatToHalf(1.0f), 0x3C00);
  // As exponent 31 is an ordinary number starting at 65536, 70000 still fits as about 1.07 * 2^16.
  EXPECT_EQ(FloatToHalf(70000.0f) >> 10 & 31, 31);
  // Magnitudes this far below 2^-15 become 0, and the sign is lost.
  EXPECT_EQ(FloatToHalf(-1e-6f), 0);
  // -2.5 is -1.25 * 2: sign 0x8000, exponent 16 giving 0x4000, fraction 0.25 * 1024 = 0x100.
  EXPECT_EQ(FloatToHalf(-2.5f), 0xC100);
  for (uint32_t v = 1; v < 0x10000; ++v) {
    // Within this range the condition leaves out just 0x8000, which is checked on its own above.
    if ((v & 0x7FFF) == 0) continue;
    EXPECT_EQ(FloatToHalf(HalfToFloat((uint16_t)v)), v) << v;
  }
}

TEST(ScreenColor, HardwareAndSoftwareScreens) {
  // The setting is shared state that the packing and splitting calls below read, so it has to be
  // made before them.
  SetScreenColorState(1, 32);
  EXPECT_EQ(MakeScreenColorValue(1, 2, 3), 0xFF010203u);
  int r, g, b;
  SplitScreenColorValue(0x00102030, &r, &g, &b);
  EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(0x10, 0x20, 0x30));
  SetScreenColorState(0, 32);
  EXPECT_EQ(MakeScreenColorValue(1, 2, 3), 0xFF010203u);
  SetScreenColorState(0, 16);
  // With a 16-bit screen the value is 5-6-5: 0xF800 for red, 0x0400 for green, and blue 8 becomes
  // 1. Splitting gives 1 * 255 / 31 = 8 again.
  EXPECT_EQ(MakeScreenColorValue(255, 128, 8), 0xFC01u);
  SplitScreenColorValue(0xFC01, &r, &g, &b);
  EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(255, 129, 8));
  // Puts back the setting the test began with, since the state outlives this test.
  SetScreenColorState(1, 32);
  float c[4];
  EXPECT_EQ(MakeFloatRgba(c, 1, 2, 3, 4), c);
  EXPECT_EQ(c[3], 4.0f);
}

// ---- Drawing ----------------------------------------------------------------

std::set<std::pair<int, int>> Set(const BaseImage& image) {
  // Collects the coordinates of the nonzero bytes, which suits one-byte pixels only. It stops at
  // Width, so padding is not looked at.
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x)
      if (image.Pixels[y * image.Pitch + x]) out.insert({x, y});
  return out;
}

TEST(Drawing, Circles) {
  std::vector<uint8_t> px(8 * 8);
  const BaseImage grey = View(Layout(InitGray8ColorData), 7, 7, 8, px.data());
  BaseImage image = grey;
  // The arguments are centre, radius, colour with alpha, then 1 for a disc or 0 for an outline.
  ASSERT_EQ(DrawCircleOnBaseImage(&image, 3, 3, 3, 255, 255, 255, 0, 0), 0);
  const std::set<std::pair<int, int>> ring = {
      {0, 3}, {6, 3}, {3, 0}, {3, 6}, {2, 0}, {4, 0}, {2, 6}, {4, 6},
      {0, 2}, {0, 4}, {6, 2}, {6, 4}, {1, 1}, {5, 1}, {1, 5}, {5, 5}};
  EXPECT_EQ(Set(image), ring);
  // The image is a view over px, so clearing the vector clears the picture between cases.
  std::fill(px.begin(), px.end(), 0);
  DrawCircleOnBaseImage(&image, 3, 3, 0, 255, 255, 255, 0, 0);
  EXPECT_EQ(Set(image), (std::set<std::pair<int, int>>{{3, 3}}));
  std::fill(px.begin(), px.end(), 0);
  DrawCircleOnBaseImage(&image, 3, 3, 0, 255, 255, 255, 0, 1);
  EXPECT_EQ(Set(image), (std::set<std::pair<int, int>>{{3, 3}}));
  // Centred outside: only the points inside.
  std::fill(px.begin(), px.end(), 0);
  DrawCircleOnBaseImage(&image, -3, 3, 3, 255, 255, 255, 0, 0);
  // The centre lies 3 left of the image, so only the ring's rightmost column, x = 6 in the first
  // case, lands on x = 0.
  EXPECT_EQ(Set(image), (std::set<std::pair<int, int>>{{0, 2}, {0, 3}, {0, 4}}));
  // A disc covers its rows once, every pixel within the spans.
  std::fill(px.begin(), px.end(), 0);
  DrawCircleOnBaseImage(&image, 3, 3, 3, 255, 255, 255, 0, 1);
  const std::set<std::pair<int, int>> disc = Set(image);
  for (auto p : ring) EXPECT_TRUE(disc.count(p)) << p.first << "," << p.second;
  EXPECT_TRUE(disc.count({3, 3}));
  EXPECT_FALSE(disc.count({0, 0}));
  // Row by row the spans are 3, 5, 7, 7, 7, 5 and 3 pixels long.
  EXPECT_EQ(disc.size(), 37u);
}

TEST(Drawing, FillClearMirror) {
  std::vector<uint8_t> px(8 * 2, 0);
  BaseImage image = View(Layout(InitGray8ColorData), 6, 2, 8, px.data());
  // The rectangle is x, y, width, height: -5 to 4 is clipped to 0 to 4, five pixels. On this image
  // the red argument is stored as the index itself; there is no search for the nearest colour,
  // which would not give 9 for (9, 0, 0).
  EXPECT_EQ(FillBaseImageRect(&image, -5, 0, 10, 1, 9, 0, 0, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 8), (std::vector<uint8_t>{9, 9, 9, 9, 9, 0, 0, 0}));
  // A start at or past the right edge and a zero width are errors, while a rectangle that ends
  // left of the image counts as success and draws nothing.
  EXPECT_EQ(FillBaseImageRect(&image, 6, 0, 1, 1, 9, 0, 0, 0), -1);
  EXPECT_EQ(FillBaseImageRect(&image, 0, 0, 0, 1, 9, 0, 0, 0), -1);
  EXPECT_EQ(FillBaseImageRect(&image, -10, 0, 3, 1, 9, 0, 0, 0), 0);  // clipped to nothing
  ClearBaseImageToColor(&image, 7, 200, 200, 0);
  EXPECT_EQ(px[5], 7);
  EXPECT_EQ(px[6], 0);  // past the width: untouched
  EXPECT_EQ(px[13], 7);

  uint8_t rgb[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  BaseImage row = View(Layout(InitRgb24ColorData), 3, 1, 9, rgb);
  ASSERT_EQ(MirrorBaseImageHorizontal(&row), 0);
  // Whole pixels change places; the three bytes inside each keep their order.
  EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 9), (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
  row.Width = 0;
  EXPECT_EQ(MirrorBaseImageHorizontal(&row), -1);

  uint32_t argb[4] = {};
  BaseImage a = View(Layout(InitArgb32ColorData), 2, 2, 8, reinterpret_cast<uint8_t*>(argb));
  FillBaseImageRect(&a, 1, 1, 5, 5, 1, 2, 3, 4);
  // Only pixel (1, 1) of the 5 by 5 rectangle lies inside, which is element 1 * 2 + 1 = 3.
  EXPECT_EQ(argb[3], 0x04010203u);
  EXPECT_EQ(argb[2], 0u);
}

// ---- Block expansion ------------------------------------------------------

BaseImage Dxt(int kind, int width, int height, std::vector<uint8_t> blocks) {
  BaseImage image;
  std::memset(&image, 0, sizeof image);
  InitArgb32ColorData(&image.Color);
  image.Color.FormatType = (uint8_t)kind;
  image.Color.BitDepth = kind == 1 ? 4 : 8;
  image.Width = width;
  image.Height = height;
  // The blocks go on the heap through RZ_ALLOC, not into a view, because the image is expanded in
  // place and later disposed. Pitch stays 0 until the expansion sets it.
  image.Pixels = static_cast<uint8_t*>(RZ_ALLOC(blocks.size()));
  std::memcpy(image.Pixels, blocks.data(), blocks.size());
  return image;
}

// Needs an expanded 32-bit image, since a compressed one from Dxt has no pitch. The copy avoids
// reading through a pointer that may not be aligned.
uint32_t Px(const BaseImage& image, int x, int y) {
  uint32_t v;
  std::memcpy(&v, image.Pixels + y * image.Pitch + 4 * x, 4);
  return v;
}

TEST(BlockExpansion, ColourAndAlphaBlocks) {
  struct Row {
    int kind;
    std::vector<uint8_t> block;
    uint32_t pixel0;  // A8R8G8B8 of pixel (0, 0)
  };
  // Each pixel has a two-bit index, four to a byte: 0xAA is index 2 throughout, 0xFF is index 3.
  const std::vector<uint8_t> idx2 = {0xAA, 0xAA, 0xAA, 0xAA}, idx3 = {0xFF, 0xFF, 0xFF, 0xFF};
  // A colour block is two 5-6-5 endpoints, low byte first, then four index bytes.
  auto color = [](uint16_t c0, uint16_t c1, const std::vector<uint8_t>& idx) {
    std::vector<uint8_t> b = {(uint8_t)c0, (uint8_t)(c0 >> 8), (uint8_t)c1, (uint8_t)(c1 >> 8)};
    b.insert(b.end(), idx.begin(), idx.end());
    return b;
  };
  auto with = [](std::vector<uint8_t> alpha, std::vector<uint8_t> c) {
    alpha.insert(alpha.end(), c.begin(), c.end());
    return alpha;
  };
  // With c0 > c1, index 2 is (2 * 255 + 0) / 3 = 170; otherwise index 3 is the average, 127, at
  // alpha 0. For kind 5, code 2 between 255 and 0 is 6 * 255 / 7 = 218. Kinds 2 and 4 divide the
  // colour by alpha: red 12 widens to 98, and 98 * 255 / 136 = 183 = 0xB7; red 25 widens to 205,
  // and at alpha 100 it is capped at 255. At alpha 0, kind 4 keeps 205 and kind 2 gives 0.
  const Row rows[] = {
      {1, color(0xFFFF, 0x0000, idx2), 0xFFAAAAAA},
      {1, color(0x0000, 0xFFFF, idx3), 0x007F7F7F},
      {5, with({255, 0, 2, 0, 0, 0, 0, 0}, color(0xFFFF, 0xFFFF, {0, 0, 0, 0})), 0xDAFFFFFF},  // 218
      {5, with({0, 255, 6, 0, 0, 0, 0, 0}, color(0xFFFF, 0xFFFF, {0, 0, 0, 0})), 0x00FFFFFF},
      {5, with({0, 255, 7, 0, 0, 0, 0, 0}, color(0xFFFF, 0xFFFF, {0, 0, 0, 0})), 0xFFFFFFFF},
      {3, with({8, 0, 0, 0, 0, 0, 0, 0}, color(0, 0, {0, 0, 0, 0})), 0x88000000},  // nibble 8: 136
      // DXT2: red 100 at alpha 128 -> 199; DXT4: red 200 at alpha 100 -> 255.
      {2, with({8, 0, 0, 0, 0, 0, 0, 0}, color((uint16_t)(12 << 11), (uint16_t)(12 << 11), {0, 0, 0, 0})), 0x88B70000},
      {4, with({100, 100, 0, 0, 0, 0, 0, 0}, color((uint16_t)(25 << 11), (uint16_t)(25 << 11), {0, 0, 0, 0})), 0x64FF0000},
      {4, with({0, 0, 0, 0, 0, 0, 0, 0}, color((uint16_t)(25 << 11), (uint16_t)(25 << 11), {0, 0, 0, 0})), 0x00CD0000},
      {2, with({0, 0, 0, 0, 0, 0, 0, 0}, color((uint16_t)(25 << 11), (uint16_t)(25 << 11), {0, 0, 0, 0})), 0x00000000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    BaseImage image = Dxt(row.kind, 4, 4, row.block);
    ASSERT_EQ(DecompressDxtBaseImage(&image, 1), 0);
    EXPECT_EQ(Px(image, 0, 0), row.pixel0);
    EXPECT_TRUE(IsArgb32ColorData(&image.Color));
    DisposeBaseImage(&image);
  }
}

TEST(BlockExpansion, PartialBlocksBc7AndPixelAccess) {
  // 6 by 6 pixels touch 2 by 2 blocks, so four blocks of 8 bytes have to be supplied.
  BaseImage image = Dxt(1, 6, 6, std::vector<uint8_t>(4 * 8, 0));
  ASSERT_EQ(DecompressDxtBaseImage(&image, 1), 0);
  // Rows are expanded to whole blocks, 8 pixels of 4 bytes, while Width stays 6; code that walks
  // the rows must use Pitch.
  EXPECT_EQ(image.Pitch, 32);
  EXPECT_EQ(image.Width, 6);
  EXPECT_EQ(image.MipMapCount, 0);
  EXPECT_EQ(image.Color.FormatType, 0);
  DisposeBaseImage(&image);

  BaseImage bc7 = Dxt(6, 4, 4, std::vector<uint8_t>(16, 0));
  uint8_t* before = bc7.Pixels;
  // Format 6 is not expanded. The failure leaves the old buffer in place and the caller still owns
  // it, and the pixel reader and the premultiplier pass the failure on.
  EXPECT_EQ(DecompressDxtBaseImage(&bc7, 1), -1);
  EXPECT_EQ(bc7.Pixels, before);
  int r;
  EXPECT_EQ(GetBaseImagePixelRgba(&bc7, 0, 0, &r, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(PremultiplyBaseImageAlpha(&bc7), -1);
  DisposeBaseImage(&bc7);

  // Reading a pixel expands the image for good.
  BaseImage dxt = Dxt(1, 5, 4, std::vector<uint8_t>(2 * 8, 0xFF));
  int g, b, a;
  // Pixel (4, 3) is in the second block, at its left edge; five pixels across need two blocks.
  ASSERT_EQ(GetBaseImagePixelRgba(&dxt, 4, 3, &r, &g, &b, &a), 0);
  EXPECT_EQ(dxt.Color.FormatType, 0);
  EXPECT_EQ(dxt.Pitch, 32);
  EXPECT_EQ(std::make_tuple(r, g, b, a), std::make_tuple(255, 255, 255, 0));  // c0 == c1: colour 3
  DisposeBaseImage(&dxt);
}

// ---- Premultiplied alpha and the tables -------------------------------------

TEST(Premultiply, ArgbPixelsAndOtherLayouts) {
  EnsureBaseImageTables();
  BaseImage image;
  ASSERT_EQ(CreateArgb32BaseImage(256, 256, &image), 0);
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      // Row a has alpha a. Over a row, c, 255 - c and c ^ 0x5A each run through all 256 values, so
      // each channel meets every pair of colour and alpha.
      const uint32_t v = (uint32_t)a << 24 | (uint32_t)c << 16 | (uint32_t)(255 - c) << 8 | (uint32_t)(c ^ 0x5A);
      std::memcpy(image.Pixels + a * image.Pitch + 4 * c, &v, 4);
    }
  ASSERT_EQ(PremultiplyBaseImageAlpha(&image), 0);
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      const uint32_t v = Px(image, c, a);
      ASSERT_EQ(v >> 24, (uint32_t)a);
      ASSERT_EQ(v >> 16 & 0xFF, MulDiv255Table[c][a]);
      ASSERT_EQ(v >> 8 & 0xFF, MulDiv255Table[255 - c][a]);
      ASSERT_EQ(v & 0xFF, MulDiv255Table[c ^ 0x5A][a]);
    }
  DisposeBaseImage(&image);

  // (200, 100, 50, 128) -> (100, 50, 25, 128).
  uint32_t one = 0x80C86432;
  BaseImage single = View(Layout(InitArgb32ColorData), 1, 1, 4, reinterpret_cast<uint8_t*>(&one));
  PremultiplyBaseImageAlpha(&single);
  EXPECT_EQ(one, 0x80643219u);

  // No alpha: nothing happens, the layout stays.
  uint8_t rgb[4] = {1, 2, 3, 0};
  BaseImage r24 = View(Layout(InitRgb24ColorData), 1, 1, 4, rgb);
  EXPECT_EQ(PremultiplyBaseImageAlpha(&r24), 0);
  EXPECT_EQ(r24.Color.PixelBytes, 3);
  EXPECT_EQ(rgb[0], 1);

  // A4R4G4B4 is converted to A8R8G8B8 first.
  BaseImage a4;
  std::memset(&a4, 0, sizeof a4);
  SetupColorDataFromMasks(&a4.Color, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
  a4.Width = a4.Height = 1;
  a4.Pitch = 4;
  // The image is converted to a 4-byte layout and disposed below, so it needs a heap buffer,
  // unlike the views above.
  a4.Pixels = static_cast<uint8_t*>(RZ_ALLOC(4));
  const uint16_t v16 = 0x8F84;
  std::memcpy(a4.Pixels, &v16, 2);
  ASSERT_EQ(PremultiplyBaseImageAlpha(&a4), 0);
  EXPECT_TRUE(IsArgb32ColorData(&a4.Color));
  // General-path widening: alpha 8 -> 136, red F -> 255, green 8 -> 136, blue 4 -> 68.
  EXPECT_EQ(Px(a4, 0, 0), (uint32_t)(136u << 24 | MulDiv255Table[255][136] << 16 | MulDiv255Table[136][136] << 8 |
                                     MulDiv255Table[68][136]));
  DisposeBaseImage(&a4);
}

TEST(ModuleTables, Entries) {
  EnsureBaseImageTables();
  EXPECT_EQ(MulDiv255Table[255][255], 255);
  // The product over 255 is rounded down: 256 / 255 gives 1, and 254 / 255 gives 0.
  EXPECT_EQ(MulDiv255Table[128][2], 1);
  EXPECT_EQ(MulDiv255Table[254][1], 0);
  // A zero divisor gives 0. Otherwise the entry is the first index * 255 / the second, capped at
  // 255: 100 over 50 would be 510, and 50 over 100 is 127.5, cut to 127.
  EXPECT_EQ(DivTo255Table[10][0], 0);
  EXPECT_EQ(DivTo255Table[100][50], 255);
  EXPECT_EQ(DivTo255Table[50][100], 127);
  EXPECT_EQ(Yuv601ClampTable[0], 0);
  // The index is the value plus 512, so sums from -512 to 767 can be clamped by lookup without
  // going below the table's start.
  EXPECT_EQ(Yuv601ClampTable[512 + 100], 100);
  EXPECT_EQ(Yuv601ClampTable[1279], 255);
  EXPECT_EQ(Yuv601YTable[16], 0);
  // Luma counts from 16, so 235 is 219 steps of 19070.
  EXPECT_EQ(Yuv601YTable[235], 19070 * 219);
  EXPECT_EQ(Yuv601VToRedTable[0], -26148 * 128);
  EXPECT_EQ(Yuv601UToGreenTable[255], -6406 * 127);
  // Chroma is centred on 128, where the other products would be 0. This table holds 1024 there, a
  // constant added on the V side of green only: the U entry above is a bare product.
  EXPECT_EQ(Yuv601VToGreenTable[128], 1024);
  EXPECT_EQ(Yuv601UToBlueTable[129], 33062);
}

}  // namespace
