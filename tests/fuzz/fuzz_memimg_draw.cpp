// The software renderer's boxes, lines, circles, unscaled, scaled, rotated and
// triangle draws with any 32-bit coordinates, draw areas, blend modes and
// parameters, and any float scale and angle, on canary-bordered images. Each draw is also made by the reference model: the two
// must agree byte for byte, and nothing outside the destination view may
// change. Built with RZ_FUZZ_KERNEL_OP (4 scaled, 5 rotated, 6 triangles) the
// target draws that kernel alone from the same input layout, so the shared
// seeds serve every build and a long run stays on one kernel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "FuzzMemImg.h"
#include "RzMemImgModel.h"

using namespace ReRaz;

namespace {

int SmallSize(FuzzInput& in) { return 1 + in.Byte() % 24; }

int32_t Coord(FuzzInput& in) {
  const uint8_t pick = in.Byte();
  return pick < 200 ? (int32_t)(int8_t)in.Byte() : (int32_t)in.U32();
}

// Walks stay short: the radius keeps to 16 bits.
// Floats with the special values in the mix: 0, NaN, infinities, denormals.
float AnyFloat(FuzzInput& in) {
  switch (in.Byte() % 8) {
    case 0: return 0.0f;
    case 1: return NAN;
    case 2: return in.Byte() & 1 ? INFINITY : -INFINITY;
    case 3: return 1e-40f;
    case 4: {
      const uint32_t bits = in.U32();
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
    default: return (float)(int8_t)in.Byte() / 16.0f;
  }
}

int32_t Radius(FuzzInput& in) {
  const uint8_t pick = in.Byte();
  return pick < 8 ? -(int32_t)in.Byte() : pick < 200 ? in.Byte() % 40 : (int32_t)(in.U32() & 0xFFFF);
}

bool MakeImage(FuzzInput& in, GuardedImage* g, int type, int w, int h) {
  return g->Make(w, h, type, in.Byte() % 4 == 0, in.Byte() % 3 == 0, in.U32(), 0, 0, w, h, in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  InitializeMemImgBlendTables();
  const int type = in.Byte() % 4;
  const int w = SmallSize(in), h = SmallSize(in);
  GuardedImage dest;
  if (!dest.Make(w + 2, h + 2, type, in.Byte() % 8 == 0, in.Byte() % 8 == 0, 0, 1, 1, w, h, in)) return 0;
  GuardedImage source, blend;
  const int sw = SmallSize(in), sh = SmallSize(in);
  if (!MakeImage(in, &source, in.Byte() % 8 ? type : in.Byte() % 4, sw, sh)) return 0;
  if (in.Byte() & 1) source.image.Base->KeyEnabled = 0;
  const bool haveBlend = in.Byte() & 1;
  if (haveBlend && !blend.Make(sw - 1 + in.Byte() % 3, sh - 1 + in.Byte() % 3, 2, 0, 0, 0, 0, 0, 1, 1, in)) return 0;

  while (in.size) {
    rzmodel::State s;
    s.mode = in.Byte() < 200 ? (int32_t)(in.Byte() % 12) : (int32_t)in.U32();
    const int32_t param = (int32_t)in.U32();
    s.param = param < 0 ? 0 : param > 255 ? 255 : param;
    s.bright = in.Byte() & 1 ? 0xFFFFFF | in.U32() : in.U32();
    s.area = in.Byte() < 128 ? PixelRect{0, 0, w, h}
                             : PixelRect{Coord(in), Coord(in), Coord(in), Coord(in)};
    s.rampBorder = in.Byte();
    s.rampRange = in.Byte();
    SetMemImgBlendMode(s.mode, param);
    SetMemImgDrawBright(s.bright);
    SetMemImgDrawArea(&s.area);
    MakeMemImgBlendGraphRampTable(s.rampBorder, s.rampRange);

    const uint32_t colour = in.U32();
    const int32_t a = Coord(in), b = Coord(in), c = Coord(in), d = Coord(in);
    const uint8_t opByte = in.Byte();
#ifdef RZ_FUZZ_KERNEL_OP
    // Triangles: textured or solid by the op byte.
    const int op = RZ_FUZZ_KERNEL_OP == 6 ? 6 + (opByte & 1) : RZ_FUZZ_KERNEL_OP;
#else
    const int op = opByte % 8;
#endif
    const float angle = AnyFloat(in), sx = AnyFloat(in), sy = AnyFloat(in);
    const int rx = in.Byte() & 1, ry = in.Byte() & 1;
    const int32_t e = Coord(in), f = Coord(in), g = Coord(in), h2 = Coord(in);
    const int transparent = (int)(int8_t)in.Byte() % 3;
    const PixelRect r{a, b, c, d};
    const int fill = in.Byte() & 1, ew = in.Byte() & 1, eh = in.Byte() & 1;
    const int32_t radius = Radius(in);
    const MemImg* bl = haveBlend ? &blend.image : nullptr;
    auto draw = [&](bool model) {
      MemImg* v = &dest.view;
      switch (op) {
        case 0:
          model ? rzmodel::FillBox(s, v, fill ? nullptr : &r, colour) : DrawMemImgFillBox(v, fill ? nullptr : &r, colour);
          break;
        case 1: model ? rzmodel::Line(s, v, a, b, c, d, colour) : DrawMemImgLine(v, a, b, c, d, colour); break;
        case 2:
          model ? rzmodel::Circle(s, v, a, b, radius, colour, fill, ew, eh)
                : DrawMemImgCircle(v, a, b, radius, colour, fill, ew, eh);
          break;
        case 3:
          model ? rzmodel::DrawAt(s, v, &source.image, a, b, transparent, bl)
                : DrawMemImgAt(v, &source.image, a, b, transparent, bl);
          break;
        case 4:
          model ? rzmodel::DrawScaled(s, v, &source.image, &r, transparent, bl)
                : DrawMemImgScaled(v, &source.image, &r, transparent, bl);
          break;
        case 5:
          model ? rzmodel::DrawRotated(s, v, &source.image, a, b, angle, sx, sy, transparent, rx, ry, bl)
                : DrawMemImgRotated(v, &source.image, a, b, angle, sx, sy, transparent, rx, ry, bl);
          break;
        default: {
          // Triangles over the whole 32-bit range, textured or solid.
          const MemImg* tex = op == 6 ? &source.image : nullptr;
          const MemImgVertex tv[3] = {{a, b, c, d}, {e, f, g, h2}, {c, h2, a, f}};
          const int32_t mv[12] = {a, b, c, d, e, f, g, h2, c, h2, a, f};
          if (model) rzmodel::Triangle(s, v, tex, mv, transparent, bl, colour);
          else DrawMemImgTriangle(v, tex, tv, transparent, bl, colour);
          break;
        }
      }
    };
    const std::vector<uint8_t> before = dest.Snapshot();
    draw(false);
    dest.CheckOutside(before);
    const std::vector<uint8_t> byKernel = dest.Snapshot();
    std::copy(before.begin(), before.end(), dest.buffer.begin());
    // Destination types other than 16- and 32-bit are refused by both; the
    // model reads the same records.
    draw(true);
    if (dest.buffer != byKernel) {
      std::fprintf(stderr, "kernel and model differ (op %d, mode %d)\n", op, s.mode);
      std::abort();
    }
  }
  return 0;
}
