// CPU-side images: the pixel-format description (ColorData), the image record
// (BaseImage), the builders of the standard layouts, colour packing and
// splitting, per-pixel access, 16-bit floats, screen colour values, the
// drawing operations on base images, alpha premultiplication, block-
// compression expansion and the module's lookup tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ReRaz {

// Palette entry, bytes in memory order blue, green, red, alpha.
struct PaletteEntry {
  uint8_t Blue;
  uint8_t Green;
  uint8_t Red;
  uint8_t Alpha;
};

// Block-compressed kinds of ColorData::FormatType.
enum : uint8_t {
  kFormatUncompressed = 0,
  kFormatDxt1 = 1,
  kFormatDxt2 = 2,
  kFormatDxt3 = 3,
  kFormatDxt4 = 4,
  kFormatDxt5 = 5,
  kFormatBc7 = 6,
  kFormatBc7Srgb = 7,
};
inline bool IsBlockFormatType(int type) { return type >= kFormatDxt1 && type <= kFormatBc7Srgb; }

// One pixel format: mask-described integer pixels (ChannelCount 0, 2 to 4
// bytes), an 8-bit palette (PixelBytes 1), channel-described pixels
// (ChannelCount 1..4 channels of ChannelBits, integer or float, in the order
// red, green, blue, alpha) or block-compressed data expanding to A8R8G8B8.
struct ColorData {
  uint8_t FormatType;
  uint8_t ChannelCount;
  uint8_t ChannelBits;
  uint8_t IsFloat;
  uint8_t PixelBytes;
  uint8_t BitDepth;
  uint8_t SpareShift;
  uint8_t SpareWidth;
  uint8_t RedWidth, GreenWidth, BlueWidth, AlphaWidth;
  uint8_t RedShift, GreenShift, BlueShift, AlphaShift;
  uint32_t RedMask, GreenMask, BlueMask, AlphaMask;
  uint32_t SpareMask;
  int32_t MaxPaletteIndex;
  PaletteEntry Palette[256];
};
static_assert(sizeof(ColorData) == 1064, "ColorData layout");

// Rows top-down; pixel (x, y) at Pixels + y * Pitch + x * PixelBytes. The
// record owns Pixels (engine allocator) except for views.
struct BaseImage {
  ColorData Color;
  int32_t Width;
  int32_t Height;
  int32_t Pitch;
  uint8_t* Pixels;
  int32_t MipMapCount;    // 0 and 1: one level
  int32_t CubeFaceCount;  // 6 for a cube map, else 0
};

// Largest pixel buffer the engine makes for one image (every size product is
// checked against it in 64 bits).
constexpr uint64_t kMaxImageBytes = 0x7FFFFFFF;

// ---- Layouts ----------------------------------------------------------
int SetupColorDataFromMasks(ColorData* color, int bitDepth, uint32_t redMask, uint32_t greenMask,
                            uint32_t blueMask, uint32_t alphaMask, int channelCount = 0,
                            int channelBits = 0, int isFloat = 0);
void UpdateColorDataSpareMask(ColorData* color);

void InitArgb32ColorData(ColorData* color);
void InitXrgb32ColorData(ColorData* color);
void InitAbgr32ColorData(ColorData* color);
void InitRgb24ColorData(ColorData* color);
void InitBgr24ColorData(ColorData* color);
void InitRgb565ColorData(ColorData* color);
void InitXrgb1555ColorData(ColorData* color);
void InitPal8ColorData(ColorData* color);   // palette untouched
void InitGray8ColorData(ColorData* color);  // grey ramp, alpha 0
void InitPal8FixedColorData(ColorData* color, int alphaFlag);

// 1 when the layout is exactly A8R8G8B8 (integer, no spare bits).
int IsArgb32ColorData(const ColorData* color);

// ---- Creation and release ----------------------------------------------
// Pitch = PixelBytes x width raised to a multiple of 4; pixels not cleared.
// -1 when the pixels cannot be had (the layout and sizes are written then).
int CreateArgb32BaseImage(int width, int height, BaseImage* image);
int CreateXrgb32BaseImage(int width, int height, BaseImage* image);
int CreatePal8BaseImage(int width, int height, BaseImage* image, int alphaFlag);
int CreateRgbaF32BaseImage(int width, int height, BaseImage* image);
// Frees the pixels and clears the record (a null Pixels is fine).
int DisposeBaseImage(BaseImage* image);
// A view sharing the source's pixels: never disposed.
int MakeBaseImageSubView(const BaseImage* source, int x1, int y1, int x2, int y2, BaseImage* view);
// Byte size of the pixel data (all mip levels), or -1.
int64_t GetBaseImageDataSize(const BaseImage* image);
// Largest index in an 8-bit image, or -1 for other images.
int GetMaxPaletteIndexUsed(const BaseImage* image);

// ---- Colour values ----------------------------------------------------
uint32_t MakeColorValueByColorData(const ColorData* color, int r, int g, int b, int a);
int SplitColorValueByColorData(const ColorData* color, uint32_t value, int* r, int* g, int* b,
                               int* a);
int GetBaseImagePixelRgba(BaseImage* image, int x, int y, int* r, int* g, int* b, int* a);
int SetBaseImagePixelRgba(BaseImage* image, int x, int y, int r, int g, int b, int a);
// A8R8G8B8 value widened by shifting; 0 outside the image or without pixels.
uint32_t GetBaseImagePixelArgb32(BaseImage* image, int x, int y);

float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);

// Colour values of the drawing API: 0xFFRRGGBB on a hardware screen, else
// packed for the software screen layout.
uint32_t MakeScreenColorValue(int r, int g, int b);
int SplitScreenColorValue(uint32_t value, int* r, int* g, int* b);
// The graphics front-end keeps this current: whether a hardware renderer
// draws the screen, and the screen colour depth (16 or 32).
void SetScreenColorState(int hardwareDraws, int colorDepth);

float* MakeFloatRgba(float* color, float r, float g, float b, float a);
inline uint32_t PackArgb32(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return a << 24 | r << 16 | g << 8 | b;
}

// ---- Drawing on base images (1- to 4-byte uncompressed pixels) --------------
int ClearBaseImageToColor(BaseImage* image, int r, int g, int b, int a);
int FillBaseImageRect(BaseImage* image, int x, int y, int width, int height, int r, int g, int b,
                      int a);
int DrawCircleOnBaseImage(BaseImage* image, int centreX, int centreY, int radius, int r, int g,
                          int b, int a, int fill);
int MirrorBaseImageHorizontal(BaseImage* image);

// ---- Transformations ----------------------------------------------------
// Expands DXT1..DXT5 data in place to A8R8G8B8 (one level); 0 for an
// uncompressed image, -1 for BC7 or when memory runs out (image unchanged).
int DecompressDxtBaseImage(BaseImage* image, int releaseFlag);
// Converts to A8R8G8B8 with premultiplied colour; nothing for an image
// without alpha.
int PremultiplyBaseImageAlpha(BaseImage* image);

// ---- Module tables (filled once, before first use) ------------------------
// [a][b] = a * b / 255 and [a][b] = min(255, a * 255 / b) (0 for b = 0).
extern uint8_t MulDiv255Table[256][256];
extern uint8_t DivTo255Table[256][256];
// A Y + UV to RGB rule in 1.14 fixed point: with u = U - 128, v = V - 128
// and Y' = luma x (Y - lumaOffset), blue = Y' + blueU u, green = Y' + greenU u
// + greenV v + greenRound, red = Y' + redV v, each shifted right by 14 and
// clamped to 0..255.
struct YuvRule {
  int32_t lumaOffset, luma, blueU, greenU, greenV, greenRound, redV;
};
// Limited-range BT.601 (coded video: black at 16, white at 235), the movie
// frame image's rule.
constexpr YuvRule kYuvLimitedRule{16, 19070, 33062, -6406, -13320, 1024, 26148};
// The limited rule's tables: sums of the per-byte terms are shifted right by
// 14 and clamped through the clamp table (index value + 512).
extern uint8_t Yuv601ClampTable[1280];
extern int32_t Yuv601YTable[256];       // 19070 * (Y - 16)
extern int32_t Yuv601VToRedTable[256];  // 26148 * (V - 128)
extern int32_t Yuv601UToGreenTable[256];  // -6406 * (U - 128)
extern int32_t Yuv601VToGreenTable[256];  // -13320 * (V - 128) + 1024
extern int32_t Yuv601UToBlueTable[256];   // 33062 * (U - 128)
void EnsureBaseImageTables();

}  // namespace ReRaz
