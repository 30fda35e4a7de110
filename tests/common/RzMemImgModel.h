// An independent reference model of the software renderer's pixel rules and
// traversals, for the differential tests. Written from the per-channel
// readings of the rules: 64-bit integers, products and divisions by formula
// with an explicit floor, no lookup tables. It shares nothing with the
// kernels but the memory-image records it reads and writes.
#pragma once

#include <cstdint>

#include "Software/RzMemImg.h"

namespace rzmodel {

// The draw state the model draws with (the engine keeps the same values in its
// globals; the ramp is computed here from its two parameters).
struct State {
  int32_t mode = 0;
  int32_t param = 255;
  uint32_t bright = 0xFFFFFF;
  ReRaz::PixelRect area{0, 0, 0, 0};
  int rampBorder = 128;
  int rampRange = 255;
};

// floor(a / b) and trunc(a / b) for b > 0.
int64_t FloorDiv(int64_t a, int64_t b);
int64_t TruncDiv(int64_t a, int64_t b);
// floor(a * v / 255), a * v / 255 rounded half up, and trunc(a * d / 255).
int64_t Product(int64_t a, int64_t v);
int64_t RoundedProduct(int64_t a, int64_t v);
int64_t SignedProduct(int64_t a, int64_t d);
// The blend-image ramp entry for byte i.
int64_t Ramp(int border, int range, int i);
int64_t Mix6(int64_t a, int64_t s, int64_t d);

// The packed add and subtract, channel by channel.
uint32_t AddPacked(int bits, uint32_t dest, uint32_t term);
uint32_t SubPacked(int bits, uint32_t dest, uint32_t term);

// One solid-colour write: the colour prepared by PrepareSolid.
uint32_t PrepareSolid(int bits, uint32_t colour, uint32_t bright);
uint32_t SolidPixel(int bits, int mode, int p, uint32_t colour, uint32_t dest);

// One image pixel: colour is the source colour (16-bit value, or 32-bit word
// with its byte 3), weighted selects the alpha-weighted formula.
struct ImagePixelArgs {
  int bits;
  int mode;  // 0, 1, 2, 3, 4, 10, 11, 17-22 (1 only with p in 1..254)
  int p;
  uint32_t bright;
  bool blend;
  int g;  // blend value
  bool weighted;
  int a;
  uint32_t colour;
};
uint32_t ImagePixel(const ImagePixelArgs& args, uint32_t dest);

// The kernels, drawn by the model.
void FillBox(const State& s, ReRaz::MemImg* dest, const ReRaz::PixelRect* rect, uint32_t colour);
void Line(const State& s, ReRaz::MemImg* dest, int x1, int y1, int x2, int y2, uint32_t colour);
void Circle(const State& s, ReRaz::MemImg* dest, int x, int y, int radius, uint32_t colour, int fill,
            int evenWidth, int evenHeight);
void DrawAt(const State& s, ReRaz::MemImg* dest, const ReRaz::MemImg* source, int x, int y, int transparent,
            const ReRaz::MemImg* blend);
// corners: x1, y1, x2, y2 in the fields left, top, right, bottom.
void DrawScaled(const State& s, ReRaz::MemImg* dest, const ReRaz::MemImg* source, const ReRaz::PixelRect* corners,
                int transparent, const ReRaz::MemImg* blend);
void DrawRotated(const State& s, ReRaz::MemImg* dest, const ReRaz::MemImg* source, int cx, int cy, float angle,
                 float scaleX, float scaleY, int transparent, int reverseX, int reverseY, const ReRaz::MemImg* blend);
void DrawQuad(const State& s, ReRaz::MemImg* dest, const ReRaz::MemImg* source, const int32_t points[8],
              int transparent, const ReRaz::MemImg* blend);
// vertices: x, y, u, v of three vertices. Returns the rows walked.
int64_t Triangle(const State& s, ReRaz::MemImg* dest, const ReRaz::MemImg* source, const int32_t vertices[12],
                 int transparent, const ReRaz::MemImg* blend, uint32_t colour);

}  // namespace rzmodel
