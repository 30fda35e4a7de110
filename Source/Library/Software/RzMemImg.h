// The software renderer: memory images (MEMIMG records sharing a reference-
// counted MemImgBase), the software draw state with its lookup tables, and
// the pixel kernels that draw into memory images: boxes, lines, circles,
// unscaled, scaled and rotated image draws and triangles.
//
// Callers: the graphics front-end through its SoftwareRendererOps table, the
// mask screen, the font system's software text drawing and the software
// present. Everything runs on the drawing thread and takes no lock.
//
// Kernels return nothing and refuse silently; memory-image management returns
// 0 or -1.
#pragma once

#include <cstdint>

#include "Image/RzBaseImage.h"
#include "Image/RzPixelConvert.h"

namespace ReRaz {

// ---- Memory images ----------------------------------------------------

constexpr uint32_t kMemImgInitMark = 0x12345678;

// Pixel types.
enum : int32_t {
  kMemImgPixel16 = 0,      // 5-6-5 colour in a 16-bit word
  kMemImgPixel32 = 1,      // byte 0 blue, 1 green, 2 red, 3 no colour (or alpha)
  kMemImgPixelMono8 = 2,   // one byte standing for every channel (blend images)
  kMemImgPixelMono16 = 3,  // one 16-bit value
};

// The shared, reference-counted base of one pixel buffer.
struct MemImgBase {
  int32_t RefCount;
  int32_t Width;
  int32_t Height;
  int32_t Pitch;
  int32_t PitchShift;       // log2(Pitch) when Pitch is the power of two of the row, else -1
  const ColorData* Format;  // shared descriptor; its PixelBytes steps every operation
  int32_t KeyEnabled;       // the transparent-colour test may be used
  uint32_t KeyColor;        // in the image's own format; a palette index for palette images
  int32_t PixelType;
  int32_t PaletteFlag;
  int32_t PaletteCount;
  int32_t AlphaFlag;
  int32_t PremulValid;
  int32_t RunTableValid;
  int32_t UserMemory;       // PixelBuffer belongs to the caller
  uint8_t* Palette;         // 2048-byte block: the palette, then its copy
  uint8_t* PaletteCopy;
  uint8_t* PixelBuffer;
  uint8_t* PremulBuffer;
  uint8_t* RunTable;        // per row: run bytes (length - 1) | class << 6, then 0xC0
};

// One image or view of a base.
struct MemImg {
  uint32_t InitMark;
  int32_t Width;
  int32_t Height;
  uint8_t* Pixels;
  uint8_t* PremulPixels;
  MemImgBase* Base;
};
using MEMIMG = MemImg;

// The largest pixel buffer a memory image gets (Pitch x Height).
constexpr int64_t kMemImgMaxBytes = 0x7FFFFFFF;

// What InitializeMemImg makes besides the pixels.
enum MemImgExtras : int {
  kMemImgAuxiliaryBuffers = 1,  // the premultiplied copy (with alpha) and the run table
  kMemImgZeroPixels = 2,        // pixel bytes all zero (large ones on untouched pages)
};

// pitch -1: automatic (row bytes rounded up to 16). extras: MemImgExtras bits;
// kMemImgZeroPixels does not apply to userPixels, a caller-owned buffer of
// Pitch x Height bytes. -1 when the record is already initialised, a size or
// the pixel type is refused, or memory runs out (then nothing is kept and Base
// is null).
int InitializeMemImg(MemImg* image, int width, int height, int pitch, uint32_t keyColor,
                     int pixelType, int paletteFlag, int alphaFlag, int extras,
                     uint8_t* userPixels);
// Clears the record, then InitializeMemImg with automatic pitch, key 0, no
// palette, alpha or extras; pixelType -1 takes MemImgDefaultPixelType.
int InitializeMemImgDefaultType(MemImg* image, int width, int height, int pixelType);
void TerminateMemImg(MemImg* image);
// Inline: every kernel call checks its images first.
inline int CheckValidMemImg(const MemImg* image) {
  return image->InitMark == kMemImgInitMark && image->Base != nullptr ? 1 : 0;
}
// view becomes a view of (x, y, width, height) of parent when that lies inside
// it; an initialised view record is released first. Otherwise nothing changes.
void MakeDerivedMemImg(MemImg* view, const MemImg* parent, int x, int y, int width, int height);
// Plain fill (no draw state); null rect: the whole image.
void FillMemImgBox(MemImg* image, const PixelRect* rect, uint32_t value);
// Null for a pixel type outside 0-3.
const ColorData* GetMemImgColorData(int pixelType, int alphaFlag, int paletteFlag);
void BltBaseImageToMemImg(const BaseImage* source, const BaseImage* alpha, MemImg* dest, int sourceX,
                          int sourceY, int width, int height, int destX, int destY, int transparent);
// Null rect: the whole source.
void BltMemImgToMemImg(MemImg* dest, const MemImg* source, const PixelRect* sourceRect, int destX,
                       int destY);
// The palette index that is transparent in a palette image (the key colour).
void SetMemImgKeyColor(MemImg* image, uint32_t keyColor);

// ---- Draw state and tables ---------------------------------------------

extern int32_t MemImgBlendMode;
extern int32_t MemImgBlendParam;
extern uint32_t MemImgDrawBright;   // 0x00RRGGBB; low 24 bits 0xFFFFFF: no modulation
extern PixelRect MemImgDrawArea;    // right and bottom exclusive
extern int32_t MemImgDefaultPixelType;

// [a][v] = floor(a * v / 255), row a at entry 256 * a.
extern uint32_t MemImgProductTable[256 * 256];
// Row a at entry 512 * a; column 256 + d holds trunc(a * d / 255), d = -255..255.
extern int32_t MemImgSignedProductTable[256 * 512];
// Entry (a, s, d) at 4096 * a + 64 * s + d: floor((a * s + (63 - a) * d) / 63).
extern uint8_t MemImgMix6Table[64 * 64 * 64];
// Blend-image byte to blend value.
extern uint8_t MemImgBlendGraphRamp[256];

// The parameter is clamped to 0..255.
int SetMemImgBlendMode(int mode, int param);
int SetMemImgDrawBright(uint32_t rgb);
int SetMemImgDrawArea(const PixelRect* area);
int SetMemImgDefaultColorType(int pixelType);
int InitializeMemImgBlendTables();
// The row blends of alpha sources run in their AVX2 form when wide is
// non-zero and the processor has it, else in SSE2 (same bits); chosen at
// start-up with wide 1. 1 when the AVX2 form runs.
int SelectMemImgRowRuns(int wide);
// position and width are clamped to 0..255.
void MakeMemImgBlendGraphRampTable(int position, int width);

// ---- Kernels ------------------------------------------------------------

// Box in the current blend mode; null rect: the whole image.
void DrawMemImgFillBox(MemImg* dest, const PixelRect* rect, uint32_t color);
void DrawMemImgLine(MemImg* dest, int x1, int y1, int x2, int y2, uint32_t color);
// One line-list record: x1, y1, x2, y2, colour, and the blend parameter of
// the caller (not read).
struct MemImgLineRecord {
  int32_t x1, y1, x2, y2;
  uint32_t color;
  int32_t param;
};
void DrawMemImgLineList(MemImg* dest, const MemImgLineRecord* lines, int count);
void DrawMemImgCircle(MemImg* dest, int x, int y, int radius, uint32_t color, int fill,
                      int evenWidth, int evenHeight);
// Unscaled: the whole source with its top-left pixel at (x, y).
void DrawMemImgAt(MemImg* dest, const MemImg* source, int x, int y, int transparent,
                  const MemImg* blend);
// Scaled into the rectangle of two opposite corners, given as x1, y1, x2, y2
// in the fields left, top, right, bottom; corners the other way round on an
// axis mirror the image on it.
void DrawMemImgScaled(MemImg* dest, const MemImg* source, const PixelRect* corners, int transparent,
                      const MemImg* blend);
// Rotated by angle (radians, clockwise on screen) and scaled about the
// source's centre texel, which lands on (centreX, centreY).
void DrawMemImgRotated(MemImg* dest, const MemImg* source, int centreX, int centreY, float angle, float scaleX,
                       float scaleY, int transparent, int reverseX, int reverseY, const MemImg* blend);
// Four corner points x0, y0 .. x3, y3 receiving the source's top-left,
// top-right, bottom-left and bottom-right; two triangles.
void DrawMemImgQuad(MemImg* dest, const MemImg* source, const int32_t points[8], int transparent,
                    const MemImg* blend);
// A triangle vertex: destination pixel (x, y), source texel (u, v).
struct MemImgVertex {
  int32_t x, y, u, v;
};
// Textured from source, or filled with colour when source is null.
void DrawMemImgTriangle(MemImg* dest, const MemImg* source, const MemImgVertex vertices[3], int transparent,
                        const MemImg* blend, uint32_t colour);
// Rows walked by the triangle kernel and steps walked by the circle kernel
// since the process started (for tests of the guards against long walks).
uint64_t GetMemImgWalkCount();

}  // namespace ReRaz
