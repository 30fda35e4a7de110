/*
 * Describes pixel layouts by channel masks, shifts and widths, and uses them to create, read,
 * write, draw on and unpack images in memory. The layout in an image's Color steers the rest:
 * creation derives the pitch from it, and pixel access and drawing choose their path by its
 * FormatType, ChannelCount and PixelBytes. Block-compressed images are expanded to 32-bit ARGB in
 * place on pixel access or before alpha is premultiplied, while the drawing functions leave them
 * untouched. Screen colour values depend on two globals set through SetScreenColorState. The
 * lookup tables hold zeros until EnsureBaseImageTables has run.
 */
#include "Image/RzBaseImage.h"

#include <cstring>
#include <mutex>

#include "Core/RzBase.h"
#include "Core/RzMemory.h"
#include "Image/RzPixelConvert.h"

namespace ReRaz {

// Indexed [a][b] as a * b / 255, truncated: [128][128] is 16384 / 255 = 64.
uint8_t MulDiv255Table[256][256];
// Indexed [a][b] as a * 255 / b, capped at 255, with 0 for b = 0 so that no division by zero
// occurs: [64][128] gives 127 and [200][100] gives 255.
uint8_t DivTo255Table[256][256];
// Indexed by value + 512, so it clamps sums from -512 to 767 without a branch; a sum outside that
// range would index past the table.
uint8_t Yuv601ClampTable[1280];
int32_t Yuv601YTable[256];
int32_t Yuv601VToRedTable[256];
int32_t Yuv601UToGreenTable[256];
int32_t Yuv601VToGreenTable[256];
int32_t Yuv601UToBlueTable[256];

namespace {

void BuildTables() {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      MulDiv255Table[a][b] = (uint8_t)(a * b / 255);
      int d = b == 0 ? 0 : a * 255 / b;
      DivTo255Table[a][b] = (uint8_t)(d > 255 ? 255 : d);
    }
  }
  for (int i = 0; i < 1280; ++i) {
    const int v = i - 512;
    Yuv601ClampTable[i] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  for (int i = 0; i < 256; ++i) {
    const YuvRule& r = kYuvLimitedRule;
    Yuv601YTable[i] = r.luma * (i - r.lumaOffset);
    Yuv601VToRedTable[i] = r.redV * (i - 128);
    Yuv601UToGreenTable[i] = r.greenU * (i - 128);
    // The rounding term goes into this green table alone, so adding the U and V entries for green
    // applies it once.
    Yuv601VToGreenTable[i] = r.greenV * (i - 128) + r.greenRound;
    Yuv601UToBlueTable[i] = r.blueU * (i - 128);
  }
}

// Lowest run of set bits: its first bit and its length.
void MaskRun(uint32_t mask, uint8_t* shift, uint8_t* width) {
  // __builtin_ctz is undefined for 0, so an absent channel leaves here with shift and width 0.
  if (mask == 0) {
    *shift = 0;
    *width = 0;
    return;
  }
  const int s = __builtin_ctz(mask);
  // Inverting the shifted mask makes the end of the run the lowest set bit. For 0x07E0 the shift
  // is 5, the shifted mask is 0x3F, and the lowest set bit of its inverse is bit 6, so the width
  // is 6. The inverse is 0 only for a full 32-bit mask, which gets width 32 below.
  const uint32_t run = ~(mask >> s);
  *shift = (uint8_t)s;
  *width = (uint8_t)(run == 0 ? 32 - s : __builtin_ctz(run));
}

// Shifting a 32-bit value by 32 is undefined, hence the separate case for full depth.
uint32_t DepthMask(int depth) { return depth >= 32 ? 0xFFFFFFFFu : ((1u << depth) - 1u); }

// Resets the channel fields to 0, which marks the layout as one described by masks. The palette
// entries are not touched, so a palette layout needs them filled separately.
void SetLayout(ColorData* c, int pixelBytes, int depth, uint32_t r, uint32_t g, uint32_t b,
               uint32_t a, uint32_t spare) {
  c->FormatType = 0;
  c->ChannelCount = 0;
  c->ChannelBits = 0;
  c->IsFloat = 0;
  c->PixelBytes = (uint8_t)pixelBytes;
  c->BitDepth = (uint8_t)depth;
  c->RedMask = r;
  c->GreenMask = g;
  c->BlueMask = b;
  c->AlphaMask = a;
  c->SpareMask = spare;
  MaskRun(r, &c->RedShift, &c->RedWidth);
  MaskRun(g, &c->GreenShift, &c->GreenWidth);
  MaskRun(b, &c->BlueShift, &c->BlueWidth);
  MaskRun(a, &c->AlphaShift, &c->AlphaWidth);
  MaskRun(spare, &c->SpareShift, &c->SpareWidth);
  c->MaxPaletteIndex = 0;
}

// Reads a little-endian pixel of 1 to 4 bytes.
inline uint32_t LoadPixel(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1: return p[0];
    case 2: return (uint32_t)p[0] | (uint32_t)p[1] << 8;
    case 3: return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    default: {
      // memcpy is used because pixel rows of a view or an odd offset need not be aligned for a
      // 32-bit load. Sizes other than 1 to 3 all end up here and read four bytes.
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}
inline void StorePixel(uint8_t* p, int bytes, uint32_t v) {
  switch (bytes) {
    case 1: p[0] = (uint8_t)v; break;
    case 2: p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); break;
    case 3: p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); p[2] = (uint8_t)(v >> 16); break;
    default: std::memcpy(p, &v, 4); break;
  }
}

// A channel field widened to 0..255 by exact scaling (8 bits unscaled).
inline int WidenField(uint32_t value, uint32_t mask, int shift, int width) {
  // An absent channel reads as 0, alpha included, so a layout without alpha reports 0 and not 255.
  if (width == 0 || width > 32 || shift >= 32) return 0;
  // A mask with gaps: only its lowest run counts, as for the width.
  const uint64_t field = ((value & mask) >> shift) & ((1ull << width) - 1);
  if (width == 8) return (int)field;
  // Scaling by the field's maximum makes a full field reach 255: a 5-bit 31 gives 255 and a 5-bit
  // 16 gives 16 * 255 / 31 = 131. The 64-bit field keeps the product from overflowing for wide
  // channels.
  return (int)(field * 255 / ((1ull << width) - 1));
}

int g_screenHardware = 0;
// Holds only 16 or 32, as SetScreenColorState maps every other depth to 32.
int g_screenDepth = 32;

// Both layouts are built on the first call, whatever the depth is then, so a later change of depth
// only switches the pointer returned.
const ColorData* SoftwareScreenColor() {
  static ColorData xrgb, rgb565;
  static std::once_flag once;
  std::call_once(once, [] {
    InitXrgb32ColorData(&xrgb);
    InitRgb565ColorData(&rgb565);
  });
  return g_screenDepth == 16 ? &rgb565 : &xrgb;
}

// The unsigned casts fold the test for negatives into one comparison: -1 becomes 4294967295 and
// fails against the width.
bool PixelAddressOk(const BaseImage* image, int x, int y) {
  return image->Pixels && (uint32_t)x < (uint32_t)image->Width &&
         (uint32_t)y < (uint32_t)image->Height;
}

// Needs image->Color filled in beforehand, since the pitch comes from its PixelBytes. On failure
// Pixels is null, but Width and Height still hold the requested size, so callers must go by the
// return value or by Pixels.
int CreateWithLayout(int width, int height, BaseImage* image) {
  image->Width = width;
  image->Height = height;
  image->MipMapCount = 0;
  image->CubeFaceCount = 0;
  image->Pixels = nullptr;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes take 15, rounded up to 16. The
  // arithmetic is 64-bit so that large widths cannot wrap before the size check.
  const uint64_t pitch = ((uint64_t)(width < 0 ? 0 : width) * image->Color.PixelBytes + 3) & ~3ull;
  image->Pitch = pitch > kMaxImageBytes ? 0 : (int32_t)pitch;
  // The pitch is tested before it is multiplied by the height, which keeps that product within 64
  // bits.
  if (width < 0 || height < 0 || pitch > kMaxImageBytes || pitch * (uint64_t)height > kMaxImageBytes)
    return -1;
  image->Pixels = static_cast<uint8_t*>(RZ_ALLOC((size_t)(pitch * (uint64_t)height)));
  return image->Pixels ? 0 : -1;
}

}  // namespace

void EnsureBaseImageTables() {
  static std::once_flag once;
  std::call_once(once, BuildTables);
}

// ---- Layouts ----------------------------------------------------------

int SetupColorDataFromMasks(ColorData* color, int bitDepth, uint32_t redMask, uint32_t greenMask,
                            uint32_t blueMask, uint32_t alphaMask, int channelCount,
                            int channelBits, int isFloat) {
  FillBytes(color, 0, sizeof *color);
  // A channel layout needs both the count and the bits. It leaves every mask, width and BitDepth
  // at 0, and readers recognise it by the non-zero ChannelCount. Four channels of 16 bits give 8
  // bytes per pixel.
  if (channelCount != 0 && channelBits != 0) {
    color->ChannelCount = (uint8_t)channelCount;
    color->ChannelBits = (uint8_t)channelBits;
    color->IsFloat = (uint8_t)isFloat;
    color->PixelBytes = (uint8_t)(channelCount * channelBits / 8);
    return 0;
  }
  color->BitDepth = (uint8_t)bitDepth;
  color->PixelBytes = (uint8_t)(bitDepth / 8);
  color->RedMask = redMask;
  color->GreenMask = greenMask;
  color->BlueMask = blueMask;
  color->AlphaMask = alphaMask;
  // Spare bits are those within the depth that no channel claims: masks 0x7C00, 0x03E0 and 0x001F
  // at depth 16 leave 0x8000.
  color->SpareMask = DepthMask(bitDepth) & ~(redMask | greenMask | blueMask | alphaMask);
  MaskRun(redMask, &color->RedShift, &color->RedWidth);
  MaskRun(greenMask, &color->GreenShift, &color->GreenWidth);
  MaskRun(blueMask, &color->BlueShift, &color->BlueWidth);
  MaskRun(alphaMask, &color->AlphaShift, &color->AlphaWidth);
  MaskRun(color->SpareMask, &color->SpareShift, &color->SpareWidth);
  return 0;
}

void UpdateColorDataSpareMask(ColorData* c) {
  const int sum = c->RedWidth + c->GreenWidth + c->BlueWidth + c->AlphaWidth;
  if (sum == c->BitDepth) {
    c->SpareMask = 0;
    return;
  }
  const uint32_t all = c->BitDepth == 0 ? 0 : DepthMask(c->BitDepth);
  c->SpareMask = all & ~(c->RedMask | c->GreenMask | c->BlueMask | c->AlphaMask);
}

void InitArgb32ColorData(ColorData* c) {
  SetLayout(c, 4, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0);
}
void InitXrgb32ColorData(ColorData* c) {
  // The top byte is spare rather than alpha. MakeColorValueByColorData sets spare bits to ones, so
  // pixels written through this layout carry 0xFF there.
  SetLayout(c, 4, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0xFF000000);
}
void InitAbgr32ColorData(ColorData* c) {
  SetLayout(c, 4, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0);
}
void InitRgb24ColorData(ColorData* c) {
  SetLayout(c, 3, 24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0);
}
void InitBgr24ColorData(ColorData* c) {
  SetLayout(c, 3, 24, 0x000000FF, 0x0000FF00, 0x00FF0000, 0, 0);
}
void InitRgb565ColorData(ColorData* c) { SetLayout(c, 2, 16, 0xF800, 0x07E0, 0x001F, 0, 0); }
void InitXrgb1555ColorData(ColorData* c) {
  SetLayout(c, 2, 16, 0x7C00, 0x03E0, 0x001F, 0, 0x8000);
}
// The masks do not describe the stored byte, which is a palette index. The palette itself is left
// as it was and must be filled by the caller.
void InitPal8ColorData(ColorData* c) {
  SetLayout(c, 1, 8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0xFF000000);
  c->MaxPaletteIndex = 255;
}
void InitGray8ColorData(ColorData* c) {
  InitPal8ColorData(c);
  for (int i = 0; i < 256; ++i) c->Palette[i] = PaletteEntry{(uint8_t)i, (uint8_t)i, (uint8_t)i, 0};
}
void InitPal8FixedColorData(ColorData* c, int alphaFlag) {
  if (alphaFlag)
    SetLayout(c, 1, 8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0);
  else
    SetLayout(c, 1, 8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0xFF000000);
  c->MaxPaletteIndex = 255;
  for (int i = 0; i < 256; ++i) {
    // The index is split 3-3-2, with red in bits 0 to 2, green in bits 3 to 5 and blue in bits 6
    // and 7. Index 13 has red 5 and green 1, giving 182, 36, 0.
    c->Palette[i].Red = (uint8_t)((i & 7) * 255 / 7);
    c->Palette[i].Green = (uint8_t)(((i >> 3) & 7) * 255 / 7);
    c->Palette[i].Blue = (uint8_t)(((i >> 6) & 3) * 85);
    c->Palette[i].Alpha = alphaFlag ? 255 : 0;
  }
}

int IsArgb32ColorData(const ColorData* c) {
  return c->FormatType == 0 && c->ChannelCount == 0 && c->IsFloat == 0 && c->BitDepth == 32 &&
         c->PixelBytes == 4 && c->SpareMask == 0 && c->AlphaMask == 0xFF000000 &&
         c->RedMask == 0x00FF0000 && c->GreenMask == 0x0000FF00 && c->BlueMask == 0x000000FF;
}

// ---- Creation and release ----------------------------------------------

int CreateArgb32BaseImage(int width, int height, BaseImage* image) {
  InitArgb32ColorData(&image->Color);
  return CreateWithLayout(width, height, image);
}
int CreateXrgb32BaseImage(int width, int height, BaseImage* image) {
  InitXrgb32ColorData(&image->Color);
  return CreateWithLayout(width, height, image);
}
int CreatePal8BaseImage(int width, int height, BaseImage* image, int alphaFlag) {
  InitPal8FixedColorData(&image->Color, alphaFlag);
  return CreateWithLayout(width, height, image);
}
int CreateRgbaF32BaseImage(int width, int height, BaseImage* image) {
  // No masks are set, so AlphaWidth stays 0 and PremultiplyBaseImageAlpha returns at once for such
  // an image despite its fourth channel.
  FillBytes(&image->Color, 0, sizeof image->Color);
  image->Color.ChannelCount = 4;
  image->Color.ChannelBits = 32;
  image->Color.IsFloat = 1;
  image->Color.PixelBytes = 16;
  return CreateWithLayout(width, height, image);
}

// Zeroing the whole struct makes a second call harmless. It must not be called on a view from
// MakeBaseImageSubView, whose Pixels points into the parent's buffer.
int DisposeBaseImage(BaseImage* image) {
  if (image->Pixels) RZ_FREE(image->Pixels);
  FillBytes(image, 0, sizeof *image);
  return 0;
}

// Takes a half-open rectangle: x2 and y2 lie just outside the view, and an empty or overhanging
// one is refused. The view owns nothing, so the parent's pixels must outlive it, and writes
// through either show in both.
int MakeBaseImageSubView(const BaseImage* s, int x1, int y1, int x2, int y2, BaseImage* view) {
  // MipMapCount 0 means one level just as 1 does.
  if (x1 < 0 || x1 >= x2 || x2 > s->Width || y1 < 0 || y1 >= y2 || y2 > s->Height ||
      s->Color.FormatType != 0 || s->MipMapCount > 1 || !s->Pixels)
    return -1;
  // The copy brings the layout, the palette and the parent's Pitch. Pitch must stay as it is,
  // because rows of the view are still a full parent row apart.
  CopyBytes(view, s, sizeof *view);
  view->Width = x2 - x1;
  view->Height = y2 - y1;
  view->Pixels = s->Pixels + (size_t)s->Color.PixelBytes * x1 + (size_t)s->Pitch * y1;
  return 0;
}

int64_t GetBaseImageDataSize(const BaseImage* image) {
  const ColorData& c = image->Color;
  int64_t size;
  if (c.FormatType == 0) {
    size = (int64_t)image->Pitch * image->Height;
  } else if (c.FormatType <= 7) {
    size = (int64_t)(image->Width / 4) * (image->Height / 4) * (c.FormatType == 1 ? 8 : 16);
  } else {
    return -1;
  }
  if (image->MipMapCount >= 2) {
    int64_t total = 0, level = size;
    for (int i = 0; i < image->MipMapCount; ++i) {
      total += level;
      level /= 4;
      // Each level is taken as a quarter of the one before but at least 8 bytes. A 64-byte image
      // with three levels counts 64 + 16 + 8 = 88.
      if (level < 8) level = 8;
    }
    size = total;
  }
  return size;
}

int GetMaxPaletteIndexUsed(const BaseImage* image) {
  if (image->Color.FormatType != 0 || image->Color.PixelBytes != 1) return -1;
  int best = 0;
  if (!image->Pixels) return 0;
  for (int y = 0; y < image->Height; ++y) {
    const uint8_t* row = image->Pixels + (size_t)y * image->Pitch;
    for (int x = 0; x < image->Width; ++x) {
      if (row[x] > best) {
        best = row[x];
        // 255 is the largest possible index, so the rest of the image cannot change the answer.
        if (best == 255) return 255;
      }
    }
  }
  return best;
}

// ---- Colour values ----------------------------------------------------

uint32_t MakeColorValueByColorData(const ColorData* c, int r, int g, int b, int a) {
  // Layouts of 8-bit channels are packed in memory order, with red in the lowest byte, unlike the
  // ARGB value where blue is lowest.
  if (c->ChannelCount != 0 && c->ChannelBits == 8) {
    switch (c->ChannelCount) {
      case 1: return (uint32_t)r & 0xFF;
      case 2: return ((uint32_t)g & 0xFF) << 8 | ((uint32_t)r & 0xFF);
      case 3: return ((uint32_t)b & 0xFF) << 16 | ((uint32_t)g & 0xFF) << 8 | ((uint32_t)r & 0xFF);
      default:
        return (uint32_t)a << 24 | ((uint32_t)b & 0xFF) << 16 | ((uint32_t)g & 0xFF) << 8 |
               ((uint32_t)r & 0xFF);
    }
  }
  // Palette images get the index of the entry nearest by squared RGB distance. Palette alpha and
  // the argument a play no part, and the strict comparison lets the lowest index win a tie.
  if (c->PixelBytes == 1) {
    // Channels outside 0..255 come only from broken layouts; keep the sums finite.
    auto clampChannel = [](int v) { return v < -0x10000 ? -0x10000 : v > 0x10000 ? 0x10000 : v; };
    r = clampChannel(r);
    g = clampChannel(g);
    b = clampChannel(b);
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int i = 0; i < 256; ++i) {
      const int64_t dr = (int64_t)c->Palette[i].Red - r, dg = (int64_t)c->Palette[i].Green - g,
                    db = (int64_t)c->Palette[i].Blue - b;
      const int64_t d = dr * dr + dg * dg + db * db;
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    return (uint32_t)best;
  }
  // Channels wider than 8 bits (10-bit layouts) take the value shifted up.
  auto field = [](int v, int width, int shift) -> uint32_t {
    if (width == 0) return 0;
    const uint32_t u = (uint32_t)v & 0xFF;
    // Narrow fields keep the top bits: red 200 in 5 bits is 200 >> 3 = 25, placed at shift 11 as
    // 0xC800.
    const uint32_t f = width <= 8 ? u >> (8 - width) : u << (width - 8);
    return shift < 32 ? f << shift : 0;
  };
  uint32_t value = field(r, c->RedWidth, c->RedShift) + field(g, c->GreenWidth, c->GreenShift) +
                   field(b, c->BlueWidth, c->BlueShift);
  if (c->AlphaWidth != 0) value += field(a, c->AlphaWidth, c->AlphaShift);
  // Spare bits are written as ones. Adding equals OR here as long as the masks do not overlap.
  return value + c->SpareMask;
}

int SplitColorValueByColorData(const ColorData* c, uint32_t value, int* r, int* g, int* b, int* a) {
  if (r) *r = WidenField(value, c->RedMask, c->RedShift, c->RedWidth);
  if (g) *g = WidenField(value, c->GreenMask, c->GreenShift, c->GreenWidth);
  if (b) *b = WidenField(value, c->BlueMask, c->BlueShift, c->BlueWidth);
  if (a) *a = WidenField(value, c->AlphaMask, c->AlphaShift, c->AlphaWidth);
  return 0;
}

namespace {

// Shared by the pixel reader and writer: expands block data, checks the
// coordinates; the pixel address or null.
uint8_t* PixelForAccess(BaseImage* image, int x, int y) {
  // Expansion comes before the address is formed because it replaces Pixels, Pitch and Color. Even
  // a read can therefore free the old buffer, and pixel pointers taken earlier become stale.
  if (image->Color.FormatType != 0 && DecompressDxtBaseImage(image, 1) != 0) return nullptr;
  if (!PixelAddressOk(image, x, y)) return nullptr;
  return image->Pixels + (size_t)y * image->Pitch + (size_t)x * image->Color.PixelBytes;
}

}  // namespace

int GetBaseImagePixelRgba(BaseImage* image, int x, int y, int* r, int* g, int* b, int* a) {
  uint8_t* p = PixelForAccess(image, x, y);
  if (!p) return -1;
  const ColorData& c = image->Color;
  int* out[4] = {r, g, b, a};
  if (c.IsFloat) {
    // Only channels the image has are written; for a two-channel image b and a keep whatever the
    // caller put there. The same holds for the integer channels below.
    for (int i = 0; i < c.ChannelCount && i < 4; ++i) {
      float v;
      if (c.ChannelBits == 16) {
        uint16_t h;
        std::memcpy(&h, p + 2 * i, 2);
        v = HalfToFloat(h);
      } else if (c.ChannelBits == 32) {
        std::memcpy(&v, p + 4 * i, 4);
      } else {
        return -1;
      }
      if (out[i]) *out[i] = DoubleToInt((double)v * 255.0);
    }
    return 0;
  }
  if (c.ChannelCount != 0) {
    // Integer channels: 8-bit as they are, 16-bit by their high byte.
    if (c.ChannelBits != 8 && c.ChannelBits != 16) return -1;
    const int step = c.ChannelBits / 8;
    for (int i = 0; i < c.ChannelCount && i < 4; ++i)
      if (out[i]) *out[i] = p[i * step + step - 1];
    return 0;
  }
  switch (c.PixelBytes) {
    case 1: {
      const PaletteEntry& e = c.Palette[p[0]];
      if (r) *r = e.Red;
      if (g) *g = e.Green;
      if (b) *b = e.Blue;
      if (a) *a = e.Alpha;
      return 0;
    }
    case 2:
    case 3:
    case 4: return SplitColorValueByColorData(&c, LoadPixel(p, c.PixelBytes), r, g, b, a);
    default: return -1;
  }
}

int SetBaseImagePixelRgba(BaseImage* image, int x, int y, int r, int g, int b, int a) {
  uint8_t* p = PixelForAccess(image, x, y);
  if (!p) return -1;
  const ColorData& c = image->Color;
  const int in[4] = {r, g, b, a};
  if (c.IsFloat) {
    if (c.ChannelBits != 16 && c.ChannelBits != 32) return -1;
    for (int i = 0; i < c.ChannelCount && i < 4; ++i) {
      const float v = (float)(in[i] / 255.0);
      if (c.ChannelBits == 16) {
        const uint16_t h = FloatToHalf(v);
        std::memcpy(p + 2 * i, &h, 2);
      } else {
        std::memcpy(p + 4 * i, &v, 4);
      }
    }
    return 0;
  }
  if (c.ChannelCount != 0) {
    if (c.ChannelBits != 8 && c.ChannelBits != 16) return -1;
    for (int i = 0; i < c.ChannelCount && i < 4; ++i) {
      p[i * c.ChannelBits / 8] = (uint8_t)in[i];
      // Storing the byte twice multiplies it by 257, so 255 becomes 0xFFFF, and the reader, which
      // takes the high byte, gets the same value back.
      if (c.ChannelBits == 16) p[i * 2 + 1] = (uint8_t)in[i];
    }
    return 0;
  }
  switch (c.PixelBytes) {
    case 1:
    case 2:
    case 3:
    case 4: StorePixel(p, c.PixelBytes, MakeColorValueByColorData(&c, r, g, b, a)); return 0;
    default: return -1;
  }
}

uint32_t GetBaseImagePixelArgb32(BaseImage* image, int x, int y) {
  // The result 0 stands for every failure as well as for a pixel that is really 0, so callers
  // cannot tell them apart. Palette and channel layouts also give 0.
  if (!image->Pixels) return 0;
  uint8_t* p = PixelForAccess(image, x, y);
  if (!p) return 0;
  const ColorData& c = image->Color;
  if (c.PixelBytes < 2 || c.PixelBytes > 4 || c.ChannelCount != 0) return 0;
  const uint32_t v = LoadPixel(p, c.PixelBytes);
  auto place = [v](uint32_t mask, int shift, int width, int top) -> uint32_t {
    if (width == 0 || width > top) return 0;
    // Left-aligns the field in its byte without scaling, so a full 5-bit red becomes 0xF8 here
    // where GetBaseImagePixelRgba reports 255. The argument top is one past the byte's highest
    // bit.
    return ((v & mask) >> shift) << (top - width);
  };
  uint32_t out = place(c.BlueMask, c.BlueShift, c.BlueWidth, 8) |
                 place(c.GreenMask, c.GreenShift, c.GreenWidth, 16) |
                 place(c.RedMask, c.RedShift, c.RedWidth, 24);
  if (c.AlphaWidth != 0) out |= place(c.AlphaMask, c.AlphaShift, c.AlphaWidth, 32);
  return out;
}

float HalfToFloat(uint16_t h) {
  // Zero needs its own exit, because the exponent shift below would turn it into a small non-zero
  // number.
  if (h == 0) return 0.0f;
  // Adding 112 moves the exponent from the half bias of 15 to the float bias of 127: 0x3C00 has
  // exponent 15, which becomes 127, so the result is 1.0.
  const uint32_t bits = (uint32_t)(h & 0x8000) << 16 | (uint32_t)(((h >> 10) & 0x1F) + 112) << 23 |
                        (uint32_t)(h & 0x3FF) << 13;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

uint16_t FloatToHalf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const int e = (int)((bits >> 23) & 0xFF) - 112;
  // Magnitudes below 2 to the power -15 become plain 0, losing their sign. Larger exponents are
  // capped at 31 below, and the mantissa is cut to 10 bits without rounding.
  if (bits == 0 || e < 0) return 0;
  return (uint16_t)((bits >> 16 & 0x8000) | (uint32_t)(e > 31 ? 31 : e) << 10 |
                    ((bits >> 13) & 0x3FF));
}

uint32_t MakeScreenColorValue(int r, int g, int b) {
  if (g_screenHardware) return 0xFF000000u | (uint32_t)(r & 0xFF) << 16 | (uint32_t)(g & 0xFF) << 8 | (uint32_t)(b & 0xFF);
  const ColorData* c = SoftwareScreenColor();
  // Both software layouts have channels of at most 8 bits, so a right shift is enough. At depth
  // 16, (255, 128, 0) gives 0xF800 + (32 << 5) = 0xFC00.
  return (((uint32_t)b & 0xFF) >> (8 - c->BlueWidth) << c->BlueShift) +
         (((uint32_t)g & 0xFF) >> (8 - c->GreenWidth) << c->GreenShift) +
         (((uint32_t)r & 0xFF) >> (8 - c->RedWidth) << c->RedShift) + c->SpareMask;
}

int SplitScreenColorValue(uint32_t value, int* r, int* g, int* b) {
  if (g_screenHardware) {
    if (r) *r = (int)(value >> 16 & 0xFF);
    if (g) *g = (int)(value >> 8 & 0xFF);
    if (b) *b = (int)(value & 0xFF);
    return 0;
  }
  const ColorData* c = SoftwareScreenColor();
  auto scale = [value](uint32_t mask, int shift, int width) {
    // The widths in both software layouts are non-zero, so the divisor is too. A round trip is not
    // exact at depth 16: green 128 is stored as 32 and comes back as 32 * 255 / 63 = 129.
    return (int)(((value & mask) >> shift) * 255 / ((1u << width) - 1));
  };
  if (r) *r = scale(c->RedMask, c->RedShift, c->RedWidth);
  if (g) *g = scale(c->GreenMask, c->GreenShift, c->GreenWidth);
  if (b) *b = scale(c->BlueMask, c->BlueShift, c->BlueWidth);
  return 0;
}

void SetScreenColorState(int hardwareDraws, int colorDepth) {
  g_screenHardware = hardwareDraws ? 1 : 0;
  g_screenDepth = colorDepth == 16 ? 16 : 32;
}

float* MakeFloatRgba(float* color, float r, float g, float b, float a) {
  color[0] = r;
  color[1] = g;
  color[2] = b;
  color[3] = a;
  return color;
}

// ---- Drawing ------------------------------------------------------------

namespace {

// The drawing functions share this test and return 0 without drawing when it fails, so a return of
// 0 does not prove that pixels changed.
bool DrawableImage(const BaseImage* image) {
  const ColorData& c = image->Color;
  return image->Pixels && c.FormatType == 0 && c.ChannelCount == 0 && c.PixelBytes >= 1 &&
         c.PixelBytes <= 4;
}

void FillRow(uint8_t* p, int count, int bytes, uint32_t v) {
  switch (bytes) {
    case 1: FillBytes(p, (uint8_t)v, (size_t)count); break;
    case 4: FillDwords(p, v, (size_t)count); break;
    default:
      for (int i = 0; i < count; ++i, p += bytes) StorePixel(p, bytes, v);
      break;
  }
}

}  // namespace

int ClearBaseImageToColor(BaseImage* image, int r, int g, int b, int a) {
  if (!DrawableImage(image)) return 0;
  const int bytes = image->Color.PixelBytes;
  // For a palette image r is the index itself and g, b and a are ignored; no nearest colour is
  // searched. FillBaseImageRect does the same.
  const uint32_t v = bytes == 1 ? (uint32_t)r : MakeColorValueByColorData(&image->Color, r, g, b, a);
  // Filling by width and not by pitch keeps the clear inside a sub-view, leaving the parent's
  // neighbouring pixels alone.
  for (int y = 0; y < image->Height; ++y)
    FillRow(image->Pixels + (size_t)y * image->Pitch, image->Width, bytes, v);
  return 0;
}

int FillBaseImageRect(BaseImage* image, int x, int y, int width, int height, int r, int g, int b,
                      int a) {
  // A rectangle that is empty or starts past the right or bottom edge returns -1, whereas one
  // lying wholly to the left or above is clipped away later and returns 0.
  if (x >= image->Width || width < 1 || y >= image->Height || height < 1) return -1;
  if (!DrawableImage(image)) return 0;
  // The edges are 64-bit so that x + width cannot overflow. With x = -3 and width 10 the fill
  // covers columns 0 to 6.
  int64_t x0 = x, y0 = y, x1 = (int64_t)x + width, y1 = (int64_t)y + height;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > image->Width) x1 = image->Width;
  if (y1 > image->Height) y1 = image->Height;
  if (x1 <= x0 || y1 <= y0) return 0;
  const int bytes = image->Color.PixelBytes;
  const uint32_t v = bytes == 1 ? (uint32_t)r : MakeColorValueByColorData(&image->Color, r, g, b, a);
  for (int64_t row = y0; row < y1; ++row)
    FillRow(image->Pixels + (size_t)row * image->Pitch + (size_t)x0 * bytes, (int)(x1 - x0), bytes, v);
  return 0;
}

int DrawCircleOnBaseImage(BaseImage* image, int cx, int cy, int radius, int r, int g, int b, int a,
                          int fill) {
  if (!DrawableImage(image)) return 0;
  const int bytes = image->Color.PixelBytes;
  // Unlike the clear and the rectangle, a circle on a palette image takes r, g and b as a colour
  // and uses the nearest entry.
  const uint32_t v = MakeColorValueByColorData(&image->Color, r, g, b, a);
  const int64_t w = image->Width, h = image->Height;
  auto plot = [&](int64_t px, int64_t py) {
    if (px < 0 || px > w - 1 || py < 0 || py > h - 1) return;
    StorePixel(image->Pixels + (size_t)py * image->Pitch + (size_t)px * bytes, bytes, v);
  };
  // Integer circle stepping over one octant: x grows each turn, and y drops when the error d is
  // not negative. For radius 3, d starts at -3 and the points are (1, 3) and (2, 2), after which y
  // < x ends the loop. Mirroring gives the other octants.
  int64_t x = 0, y = radius, d = 3 - 2 * (int64_t)radius;
  if (!fill) {
    // The loop advances x before it plots, so the four points on the axes have to be drawn here.
    plot(cx - (int64_t)radius, cy);
    plot(cx + (int64_t)radius, cy);
    plot(cx, cy + (int64_t)radius);
    plot(cx, cy - (int64_t)radius);
    for (;;) {
      if (d >= 0) {
        --y;
        d -= 4 * y;
      }
      d += 4 * x + 6;
      ++x;
      if (y < x) break;
      plot(cx + x, cy + y); plot(cx - x, cy + y); plot(cx + x, cy - y); plot(cx - x, cy - y);
      plot(cx + y, cy + x); plot(cx - y, cy + x); plot(cx + y, cy - x); plot(cx - y, cy - x);
    }
    return 0;
  }
  // One flag per image row, starting at zero, makes each row be filled at most once, since the
  // octants meet on the same rows. A height of 0 still asks for one byte.
  uint8_t* done = static_cast<uint8_t*>(RZ_CALLOC(h > 0 ? (size_t)h : 1));
  if (!done) return -1;
  auto span = [&](int64_t row, int64_t left, int64_t right) {
    if (row < 0 || row >= h || done[row]) return;
    if (right < 0 || left > w - 1) return;
    done[row] = 1;
    if (left < 0) left = 0;
    if (right > w - 1) right = w - 1;
    FillRow(image->Pixels + (size_t)row * image->Pitch + (size_t)left * bytes, (int)(right - left + 1),
            bytes, v);
  };
  span(cy, cx - (int64_t)radius, cx + (int64_t)radius);
  for (;;) {
    if (d >= 0) {
      // The rows at distance y are filled only when y is about to drop, because x, their half
      // width, is then at its largest. Filling them sooner would leave them too narrow, as the
      // first span on a row stands.
      span(cy + y, cx - x, cx + x);
      span(cy - y, cx - x, cx + x);
      --y;
      d -= 4 * y;
    }
    d += 4 * x + 6;
    ++x;
    if (y < x) break;
    span(cy + x, cx - y, cx + y);
    span(cy - x, cx - y, cx + y);
  }
  RZ_FREE(done);
  return 0;
}

int MirrorBaseImageHorizontal(BaseImage* image) {
  if (image->Width == 0 || image->Height == 0) return -1;
  if (!DrawableImage(image)) return 0;
  const int bytes = image->Color.PixelBytes;
  const int w = image->Width;
  for (int y = 0; y < image->Height; ++y) {
    uint8_t* row = image->Pixels + (size_t)y * image->Pitch;
    // Stopping at half the width leaves the middle column of an odd width in place; going on would
    // swap the pixels back.
    for (int i = 0; i < w / 2; ++i) {
      uint8_t* p = row + (size_t)i * bytes;
      uint8_t* q = row + (size_t)(w - 1 - i) * bytes;
      for (int k = 0; k < bytes; ++k) {
        const uint8_t t = p[k];
        p[k] = q[k];
        q[k] = t;
      }
    }
  }
  return 0;
}

// ---- Block-compressed expansion -----------------------------------------

namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

void Decode565(uint16_t c, int* r, int* g, int* b) {
  *r = (c >> 11) * 255 / 31;
  *g = ((c >> 5) & 63) * 255 / 63;
  *b = (c & 31) * 255 / 31;
}

// Writes one 4 x 4 block of A8R8G8B8 pixels (clipped to the face buffer
// rows that exist: the output always holds whole blocks).
void DecodeBlock(const uint8_t* block, int kind, uint8_t* out, size_t pitch) {
  uint8_t alpha[16];
  const uint8_t* colorBlock = block;
  bool explicitAlpha = false;
  // Kinds 2 and 3 start with 8 bytes of 4-bit alpha, one nibble per pixel from the lowest up,
  // where 8 widens to 136. The colour half follows, as it does for kinds 4 and 5.
  if (kind == 2 || kind == 3) {
    uint64_t bits;
    std::memcpy(&bits, block, 8);
    for (int i = 0; i < 16; ++i) alpha[i] = (uint8_t)(((bits >> (4 * i)) & 15) * 255 / 15);
    colorBlock = block + 8;
    explicitAlpha = true;
  } else if (kind == 4 || kind == 5) {
    const int a0 = block[0], a1 = block[1];
    int table[8] = {a0, a1};
    // The order of the two end values selects the table: six steps between them in sevenths, or
    // four in fifths plus fixed 0 and 255. With 70 and 0 entry 2 is 60; with 0 and 100 it is 20.
    if (a0 > a1) {
      for (int i = 1; i <= 6; ++i) table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
      for (int i = 1; i <= 4; ++i) table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
      table[6] = 0;
      table[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= (uint64_t)block[2 + i] << (8 * i);
    for (int i = 0; i < 16; ++i) alpha[i] = (uint8_t)table[(bits >> (3 * i)) & 7];
    colorBlock = block + 8;
    explicitAlpha = true;
  }
  const uint16_t c0 = (uint16_t)(colorBlock[0] | colorBlock[1] << 8);
  const uint16_t c1 = (uint16_t)(colorBlock[2] | colorBlock[3] << 8);
  Rgba colors[4];
  int r0, g0, b0, r1, g1, b1;
  Decode565(c0, &r0, &g0, &b0);
  Decode565(c1, &r1, &g1, &b1);
  colors[0] = Rgba{(uint8_t)r0, (uint8_t)g0, (uint8_t)b0, 255};
  colors[1] = Rgba{(uint8_t)r1, (uint8_t)g1, (uint8_t)b1, 255};
  // Only kind 1 lets the order of its end colours choose the three-colour form with a transparent
  // fourth entry. Every other kind gets two blends in thirds: red ends 255 and 0 give 170 and 85.
  if (kind != 1 || c0 > c1) {
    colors[2] = Rgba{(uint8_t)((2 * r0 + r1) / 3), (uint8_t)((2 * g0 + g1) / 3),
                     (uint8_t)((2 * b0 + b1) / 3), 255};
    colors[3] = Rgba{(uint8_t)((r0 + 2 * r1) / 3), (uint8_t)((g0 + 2 * g1) / 3),
                     (uint8_t)((b0 + 2 * b1) / 3), 255};
  } else {
    colors[2] = Rgba{(uint8_t)((r0 + r1) / 2), (uint8_t)((g0 + g1) / 2), (uint8_t)((b0 + b1) / 2), 255};
    colors[3] = colors[2];
    colors[3].a = 0;
  }
  uint32_t indices;
  std::memcpy(&indices, colorBlock + 4, 4);
  for (int y = 0; y < 4; ++y) {
    uint8_t* row = out + pitch * y;
    for (int x = 0; x < 4; ++x) {
      const int i = 4 * y + x;
      Rgba c = colors[(indices >> (2 * i)) & 3];
      if (explicitAlpha) c.a = alpha[i];
      // In kinds 2 and 4 the colour is divided by alpha to undo premultiplication: 64 at alpha 128
      // becomes 127, and 200 at alpha 100 is capped at 255. Zero alpha is split off to avoid
      // dividing by it; kind 2 then turns black while kind 4 keeps its decoded colour.
      if ((kind == 2 || kind == 4) && c.a == 0) {
        if (kind == 2) c.r = c.g = c.b = 0;
      } else if (kind == 2 || kind == 4) {
        auto un = [&](uint8_t v) {
          const int q = v * 255 / c.a;
          return (uint8_t)(q > 255 ? 255 : q);
        };
        c.r = un(c.r);
        c.g = un(c.g);
        c.b = un(c.b);
      }
      row[4 * x + 0] = c.b;
      row[4 * x + 1] = c.g;
      row[4 * x + 2] = c.r;
      row[4 * x + 3] = c.a;
    }
  }
}

}  // namespace

// Returns 0 at once for an image that is not compressed, and a failure leaves the image as it was.
// The source must hold whole blocks for every level and face, since its length is not known here.
int DecompressDxtBaseImage(BaseImage* image, int releaseFlag) {
  const int kind = image->Color.FormatType;
  if (kind == 0) return 0;
  if (kind > 5 || !image->Pixels || image->Width < 0 || image->Height < 0) return -1;
  // Sizes round up to whole blocks: a 5 x 5 image takes 2 x 2 blocks, so the output has a pitch of
  // 32 bytes and 8 rows, 256 bytes, while Width and Height stay 5.
  const uint64_t blocksX = ((uint64_t)image->Width + 3) / 4, blocksY = ((uint64_t)image->Height + 3) / 4;
  const uint64_t pitch = blocksX * 16;
  const uint64_t faceBytes = pitch * blocksY * 4;
  const int faces = image->CubeFaceCount != 0 ? 6 : 1;
  if (pitch > kMaxImageBytes || faceBytes * faces > kMaxImageBytes) return -1;
  // One face of the compressed data holds all its levels.
  const uint64_t blockBytes = kind == 1 ? 8 : 16;
  // Only the top level is decoded, but the smaller ones must be stepped over to reach the next
  // face. For kind 1, 8 x 8 with four levels, the stride is 32 + 8 + 8 + 8 = 56.
  uint64_t faceStride = 0;
  {
    uint64_t w = (uint64_t)image->Width, h = (uint64_t)image->Height;
    const int levels = image->MipMapCount > 1 ? image->MipMapCount : 1;
    for (int i = 0; i < levels; ++i) {
      faceStride += ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
  }
  uint8_t* out = static_cast<uint8_t*>(RZ_ALLOC((size_t)(faceBytes * faces)));
  if (!out) return -1;
  for (int f = 0; f < faces; ++f) {
    const uint8_t* src = image->Pixels + faceStride * f;
    uint8_t* face = out + faceBytes * f;
    for (uint64_t by = 0; by < blocksY; ++by)
      for (uint64_t bx = 0; bx < blocksX; ++bx, src += blockBytes)
        DecodeBlock(src, kind, face + by * 4 * pitch + bx * 16, (size_t)pitch);
  }
  // With releaseFlag 0 the old buffer is not freed, and the next line drops the image's pointer to
  // it, so the caller must hold its own.
  if (releaseFlag) RZ_FREE(image->Pixels);
  image->Pixels = out;
  InitArgb32ColorData(&image->Color);
  image->Pitch = (int32_t)pitch;
  image->MipMapCount = 0;
  return 0;
}

// ---- Premultiplied alpha -----------------------------------------------

int PremultiplyBaseImageAlpha(BaseImage* image) {
  // Without an alpha field there is nothing to multiply, and the image returns unchanged, neither
  // unpacked nor converted.
  if (image->Color.AlphaWidth == 0) return 0;
  if (image->Color.FormatType != 0 && DecompressDxtBaseImage(image, 1) != 0) return -1;
  if (!image->Pixels) return -1;
  // The loop below relies on four-byte pixels with alpha on top, so any other layout is converted
  // first and the image stays in that form.
  if (ConvertBaseImageToArgb32(image) != 0) return -1;
  // c * a / 255 truncated equals (x + 1 + (x >> 8)) >> 8 for x = c * a below
  // 65536 (checked against MulDiv255Table by the tests); two channels share
  // one 32-bit multiply.
  for (int y = 0; y < image->Height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(image->Pixels + (size_t)y * image->Pitch);
    for (int x = 0; x < image->Width; ++x) {
      uint32_t p;
      std::memcpy(&p, row + x, 4);
      const uint32_t a = p >> 24;
      // Red and blue sit 16 bits apart, and each product is at most 65025, so neither spills into
      // the other. For 200 at alpha 128 the product is 25600, and (25600 + 1 + 100) >> 8 = 100.
      uint32_t rb = (p & 0x00FF00FF) * a;
      rb = ((rb + 0x00010001 + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
      uint32_t g = ((p >> 8) & 0xFF) * a;
      g = (g + 1 + (g >> 8)) >> 8;
      p = (p & 0xFF000000) | rb | g << 8;
      std::memcpy(row + x, &p, 4);
    }
  }
  return 0;
}

}  // namespace ReRaz
