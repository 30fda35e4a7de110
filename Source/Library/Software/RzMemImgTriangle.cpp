// The triangle kernel (DrawMemImgTriangle): one triangle, solid or textured
// with affine texture coordinates, in 14.18 fixed point: the set-up of edges
// and gradients, the row walker, and one pixel loop per variant chosen once
// per call. Called by the front-end's quadrilateral draws and thick lines and
// by the rotated kernel's mirrored draws.
#include "Software/RzMemImgKernel.h"

#include "Core/RzBase.h"

namespace ReRaz {

using namespace memimg;

namespace {

constexpr int32_t kOne = 0x40000;   // one pixel in 14.18
// Added to vertex x and y, so truncation rounds a stepped edge to the nearest column: from x = 0
// with half a pixel per row, the edge holds 0.5, 1.0, 1.5 and gives columns 0, 1, 1.
constexpr int32_t kHalf = 0x20000;
// Vertex coordinates whose 14.18 form fits in 32 bits.
constexpr int32_t kMinCoord = -8192, kMaxCoord = 8191;

// The whole-pixel part of a 14.18 value, truncated toward zero.
RZ_KERNEL_INLINE int32_t Whole(int32_t v) { return v / kOne; }
RZ_KERNEL_INLINE int32_t Wrap(uint32_t v) { return (int32_t)v; }

// One side's run between two vertices: its start and its x change per row in 14.18, but its row
// count as a plain integer.
struct Edge {
  int32_t xs, ys, rows, step;
};

struct TriangleJob {
  KernelState st;
  uint32_t colour;  // solid fill, after draw bright
  uint8_t* pixels;
  int64_t pitch;
  PixelRect area;
  // Textured: the source and blend image, and the gradients.
  const uint8_t* source;
  int64_t sourcePitch;
  const uint8_t* blend;
  int64_t blendPitch;
  uint32_t widthLimit, heightLimit;  // source width and height in 14.18, compared unsigned
  // Texels per pixel in 14.18, then the leftmost vertex as anchor: x0 and y0 in whole pixels, u0
  // and v0 in 14.18.
  int32_t dudx, dudy, dvdx, dvdy, x0, y0, u0, v0;
  // The walker: each side's two edge slots and its first slot.
  Edge left[2], right[2];
  // A side with a single edge keeps it in slot 1 and starts there, with slot 0 left unset. Only
  // the side that bends at the middle vertex starts in slot 0.
  int leftSlot, rightSlot;
};

// Walks every row of the triangle; span(X, Y, count, pointer) draws the
// clipped span starting at column X.
template <int DestBytes, class Span>
RZ_KERNEL_INLINE void Walk(const TriangleJob& j, Span&& span) {
  int ls = j.leftSlot, rs = j.rightSlot;
  int32_t lx = j.left[ls].xs, rx = j.right[rs].xs;
  int32_t lstep = j.left[ls].step, rstep = j.right[rs].step;
  // Both sides start at the same height, so the left edge alone supplies the first row.
  int32_t y = Whole(j.left[ls].ys);
  int32_t lrows = j.left[ls].rows, rrows = j.right[rs].rows;
  const int32_t lrows2 = ls == 0 ? j.left[1].rows : 0, rrows2 = rs == 0 ? j.right[1].rows : 0;
  int32_t x = Whole(lx), count = Whole(rx) - x;
  // Counts clipped rows too, and reaches the global counter once, after the loop.
  uint64_t walked = 0;
  for (;;) {
    ++walked;
    const int32_t keep = lx;
    // Columns cut off on the left come out of the count as well, so the right end stays put: x =
    // -3 with count 10 becomes x = 0 with count 7.
    if (x < j.area.left) {
      count -= j.area.left - x;
      x = j.area.left;
    }
    // The right column belongs to the span, hence one more than the difference. The count is
    // worked out afresh for the next row, so this does not build up.
    ++count;
    // A row outside the area is skipped but still stepped, because the edges must advance through
    // it to be right further down.
    if (y >= j.area.top && y < j.area.bottom && x < j.area.right && count > 0) {
      const int32_t n = count < j.area.right - x ? count : j.area.right - x;
      span(x, y, n, j.pixels + (int64_t)y * j.pitch + (int64_t)x * DestBytes);
    }
    rx = Wrap((uint32_t)rx + (uint32_t)rstep);
    lx = Wrap((uint32_t)keep + (uint32_t)lstep);
    x = Whole(lx);
    count = Whole(rx) - x;
    ++y;
    --lrows;
    --rrows;
    // The row is drawn before this test, so an edge needs at least one row. Finishing slot 1 on
    // either side ends the triangle; finishing slot 0 restarts that side exactly at the middle
    // vertex, dropping the rounding its truncated steps gathered.
    if (lrows == 0) {
      if (ls == 1) break;
      ls = 1;
      lstep = j.left[1].step;
      lx = j.left[1].xs;
      x = Whole(lx);
      y = Whole(j.left[1].ys);
      lrows = lrows2;
      count = Whole(rx) - x;
    }
    if (rrows == 0) {
      if (rs == 1) break;
      rs = 1;
      rstep = j.right[1].step;
      rx = j.right[1].xs;
      rrows = rrows2;
      count = Whole(rx) - x;
    }
  }
  g_MemImgWalkCount += walked;
}

template <int I>
struct TexturedLoop {
  static constexpr ImageVariant kV = ImageVariantAt(I);
  using P = Pixel<Family::kTriangle, kV.bits, kV.kind, kModeNumbers[kV.modeIndex], kV.blend, kV.white, kV.key>;

  static void Run(const TriangleJob& j) {
    const RowBlends& blends = g_MemImgRowBlends[RowBlendMode(kV)];
    const TexelSource texels{j.source, j.sourcePitch, j.widthLimit, j.heightLimit};
    const TexelSteps steps = MakeTexelSteps((uint32_t)j.dudx, (uint32_t)j.dvdx);
    Walk<P::F::kBytes>(j, [&](int32_t x, int32_t y, int32_t n, uint8_t* dp) {
      // Each span takes its texture position from the anchor, not from the row above, so no error
      // carries down and a span clipped on the left starts at the right texel. Unsigned arithmetic
      // lets the products wrap without undefined overflow.
      const uint32_t u = (uint32_t)j.dudx * (uint32_t)(x - j.x0) + (uint32_t)j.dudy * (uint32_t)(y - j.y0) + (uint32_t)j.u0;
      const uint32_t v = (uint32_t)j.dvdx * (uint32_t)(x - j.x0) + (uint32_t)j.dvdy * (uint32_t)(y - j.y0) + (uint32_t)j.v0;
      if constexpr (HasRowBlend32(kV)) {
        // The span's texels blended several at a time.
        BlendTexelRun32(blends, j.st.p, dp, n, u, v, steps, texels);
        return;
      }
      ForTexelsInside<P::F::kBytes>(dp, n, u, v, steps, texels,
                                    [&](uint32_t column, uint32_t row, uint8_t* tp) {
                                      const uint8_t* sp = j.source + row * j.sourcePitch + (int64_t)column * P::S::kBytes;
                                      // The blend image has one byte per pixel and shares the
                                      // source's column and row, which is why it must be at least
                                      // as large as the source.
                                      const uint8_t* bp = kV.blend ? j.blend + row * j.blendPitch + column : nullptr;
                                      P::Visit(j.st, sp, bp, tp);
                                    });
    });
  }
};

template <int I>
struct SolidLoop {
  using Put = SolidPixel<SolidVariantBits(I), SolidVariantMode(I)>;
  static void Run(const TriangleJob& j) {
    constexpr int kBytes = SolidVariantBits(I) / 8;
    // The colour is the same everywhere, so the span's position is not needed.
    Walk<kBytes>(j, [&](int32_t, int32_t, int32_t n, uint8_t* dp) {
      for (int32_t i = 0; i < n; ++i, dp += kBytes) Put::Put(j.st, j.colour, dp);
    });
  }
};

using TriangleFn = void (*)(const TriangleJob&);
constexpr auto kTexturedLoops =
    MakeLoopTable<TexturedLoop, TriangleFn>(std::make_index_sequence<kImageVariantCount>{});
constexpr auto kSolidLoops = MakeLoopTable<SolidLoop, TriangleFn>(std::make_index_sequence<kSolidVariantCount>{});

// The end must lie at least one whole row below the start, or the step divides by zero. From (0,
// 0) to (10, 4) there are 4 rows and a step of 655360, which is 2.5 pixels; the end row itself is
// not counted, so triangles stacked on a common row do not both draw it.
Edge MakeEdge(int32_t xs, int32_t ys, int32_t xe, int32_t ye) {
  Edge e;
  e.xs = xs;
  e.ys = ys;
  e.rows = (ye - ys) / kOne;
  e.step = (xe - xs) / e.rows;
  return e;
}

// The solid colour through the product rows of the draw bright, once per
// call; a 16-bit colour keeps to 16 bits.
uint32_t PrepareTriangleColour(int bits, uint32_t colour) {
  // Needs the product table built beforehand. Each entry is bright * value / 255, so a channel of
  // 200 under bright 128 becomes 100.
  const uint32_t b = MemImgDrawBright;
  const uint32_t* kr = MemImgProductTable + 256 * (b >> 16 & 0xFF);
  const uint32_t* kg = MemImgProductTable + 256 * (b >> 8 & 0xFF);
  const uint32_t* kb = MemImgProductTable + 256 * (b & 0xFF);
  if (bits == 16) {
    colour &= 0xFFFF;
    // The 5 and 6-bit channels use the same rows unscaled: 31 under 128 gives 15. A product never
    // exceeds its channel value, so no field spills into the next.
    return kr[colour >> 11] << 11 | kg[(colour & 0x7E0) >> 5] << 5 | kb[colour & 0x1F];
  }
  // The top byte passes through without the bright.
  return (colour & 0xFF000000) | kr[colour >> 16 & 0xFF] << 16 | kg[colour >> 8 & 0xFF] << 8 | kb[colour & 0xFF];
}

}  // namespace

// Checks the input, derives the texture gradients from the vertices in x order and the edges from
// the vertices in y order, then runs one loop picked from a table. A null source selects the solid
// fill, which ignores blend and transparent.
void DrawMemImgTriangle(MemImg* dest, const MemImg* source, const MemImgVertex vertices[3], int transparent,
                        const MemImg* blend, uint32_t colour) {
  if (!CheckValidMemImg(dest) || (source && !CheckValidMemImg(source))) return;
  const MemImgBase* db = dest->Base;
  const MemImgBase* sb = source ? source->Base : nullptr;
  if (sb && !sb->KeyEnabled) transparent = 0;
  if (sb && sb->PixelType != db->PixelType) return;
  if (db->PaletteFlag == 1) return;
  if (sb && blend && (!CheckValidMemImg(blend) || blend->Width < source->Width || blend->Height < source->Height))
    return;
  // Coordinates whose 14.18 forms or extents would not fit draw nothing.
  int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
  for (int i = 0; i < 3; ++i) {
    const MemImgVertex& p = vertices[i];
    for (int32_t c : {p.x, p.y, p.u, p.v})
      if (c < kMinCoord || c > kMaxCoord) return;
    minX = p.x < minX ? p.x : minX;
    maxX = p.x > maxX ? p.x : maxX;
    minY = p.y < minY ? p.y : minY;
    maxY = p.y > maxY ? p.y : maxY;
  }
  // Two coordinates can each pass the test above and still lie too far apart: -8192 and 8191
  // differ by 16383, which 14.18 cannot hold. The limit also keeps the 32-bit products below in
  // range.
  if (maxX - minX > kMaxCoord || maxY - minY > kMaxCoord) return;
  const int bits = BitsOfPixelType(db->PixelType);
  if (!bits) return;

  int32_t xf[3], yf[3], uf[3], vf[3];
  for (int i = 0; i < 3; ++i) {
    xf[i] = vertices[i].x * kOne + kHalf;
    yf[i] = vertices[i].y * kOne + kHalf;
    uf[i] = Wrap((uint32_t)vertices[i].u * (uint32_t)kOne);
    vf[i] = Wrap((uint32_t)vertices[i].v * (uint32_t)kOne);
  }
  // Only indices are sorted, so each vertex keeps its own x, y, u and v together.
  int ox[3] = {0, 1, 2}, oy[3] = {0, 1, 2};
  for (int i = 0; i < 3; ++i)
    for (int k = i + 1; k < 3; ++k) {
      if (xf[ox[i]] > xf[ox[k]]) std::swap(ox[i], ox[k]);
      if (yf[oy[i]] > yf[oy[k]]) std::swap(oy[i], oy[k]);
    }
  const int T = oy[0], M = oy[1], B = oy[2], L = ox[0], K = ox[1], R = ox[2];
  const int32_t dx1 = Whole(xf[R] - xf[L]), dy1 = Whole(yf[R] - yf[L]);
  // Texture extents have no limit like that of x and y, so the difference is taken unsigned and
  // wraps.
  const int32_t du1 = Whole(Wrap((uint32_t)uf[R] - (uint32_t)uf[L])), dv1 = Whole(Wrap((uint32_t)vf[R] - (uint32_t)vf[L]));
  const int32_t dx2 = Whole(xf[K] - xf[L]), dy2 = Whole(yf[K] - yf[L]);
  const int32_t du2 = Whole(Wrap((uint32_t)uf[K] - (uint32_t)uf[L])), dv2 = Whole(Wrap((uint32_t)vf[K] - (uint32_t)vf[L]));
  const int32_t det = dx1 * dy2 - dx2 * dy1;
  // Zero means the three points lie on one line or coincide. Leaving here protects the divisions
  // by det, and also guarantees that the edges built below span at least one row.
  if (det == 0) return;

  // The blend mode, with its returns on the parameter.
  const int modeIndex = ModeIndexFor(MemImgBlendMode, CurrentParam());
  if (modeIndex < 0 || !DrawsInto(db, modeIndex)) return;

  TriangleJob j;
  if (!ClippedArea(dest, &j.area)) return;
  j.pixels = dest->Pixels;
  j.pitch = db->Pitch;
  const double d = (double)det;
  // Solves the plane through the three vertices. For (0, 0), (10, 0) and (0, 10) with u of 0, 20
  // and 0, det is 100 and dudx is 200 * 262144 / 100, or two texels per pixel.
  j.dudx = DoubleToInt((double)(du1 * dy2 - du2 * dy1) * 262144.0 / d);
  j.dudy = DoubleToInt((double)(du2 * dx1 - du1 * dx2) * 262144.0 / d);
  j.dvdx = DoubleToInt((double)(dv1 * dy2 - dv2 * dy1) * 262144.0 / d);
  j.dvdy = DoubleToInt((double)(dv2 * dx1 - dv1 * dx2) * 262144.0 / d);
  j.x0 = Whole(xf[L]);
  j.y0 = Whole(yf[L]);
  j.u0 = uf[L];
  j.v0 = vf[L];

  // With two vertices level at the top or at the bottom, each side is a single edge, and the
  // smaller x of the level pair decides which is left.
  if (yf[T] == yf[M]) {
    j.leftSlot = j.rightSlot = 1;
    const bool topLeft = xf[T] <= xf[M];
    j.left[1] = MakeEdge(xf[topLeft ? T : M], yf[topLeft ? T : M], xf[B], yf[B]);
    j.right[1] = MakeEdge(xf[topLeft ? M : T], yf[topLeft ? M : T], xf[B], yf[B]);
  } else if (yf[M] == yf[B]) {
    j.leftSlot = j.rightSlot = 1;
    const bool middleLeft = xf[M] <= xf[B];
    j.left[1] = MakeEdge(xf[T], yf[T], xf[middleLeft ? M : B], yf[middleLeft ? M : B]);
    j.right[1] = MakeEdge(xf[T], yf[T], xf[middleLeft ? B : M], yf[middleLeft ? B : M]);
  } else {
    const double s1 = (double)(xf[M] - xf[T]) / ((double)(yf[M] - yf[T]) / 262144.0);
    const double s2 = (double)(xf[B] - xf[T]) / ((double)(yf[B] - yf[T]) / 262144.0);
    // The long edge from top to bottom moves right faster than the one to the middle vertex, so
    // the bend is on the left. For (0, 0), (2, 4), (20, 10) the slopes are 0.5 and 2 pixels per
    // row. Equal slopes would mean a zero det, already returned.
    if (s2 > s1) {
      j.leftSlot = 0;
      j.rightSlot = 1;
      j.left[0] = MakeEdge(xf[T], yf[T], xf[M], yf[M]);
      j.left[1] = MakeEdge(xf[M], yf[M], xf[B], yf[B]);
      j.right[1] = MakeEdge(xf[T], yf[T], xf[B], yf[B]);
    } else {
      j.leftSlot = 1;
      j.rightSlot = 0;
      j.left[1] = MakeEdge(xf[T], yf[T], xf[B], yf[B]);
      j.right[0] = MakeEdge(xf[T], yf[T], xf[M], yf[M]);
      // The lower right edge starts one 14.18 unit right of the middle vertex.
      j.right[1] = MakeEdge(xf[M] + 1, yf[M], xf[B], yf[B]);
    }
  }
  // Cleared only once a loop is certain to run; the returns above leave both flags as they were.
  dest->Base->RunTableValid = 0;
  dest->Base->PremulValid = 0;

  if (!source) {
    j.st = MakeKernelState(nullptr, 0);
    j.colour = PrepareTriangleColour(bits, colour);
    // The table holds the 16-bit modes first, then the 32-bit ones in the same order.
    kSolidLoops[(bits == 32 ? kModeCount : 0) + modeIndex](j);
    return;
  }
  j.st = MakeKernelState(sb->Palette, sb->KeyColor);
  j.source = source->Pixels;
  j.sourcePitch = sb->Pitch;
  j.blend = blend ? blend->Pixels : nullptr;
  j.blendPitch = blend ? blend->Base->Pitch : 0;
  // Under an unsigned comparison one test covers both ends: a width of 64 gives 16777216, while u
  // = -1 reads as 0xFFFC0000 and falls outside.
  j.widthLimit = (uint32_t)source->Width * (uint32_t)kOne;
  j.heightLimit = (uint32_t)source->Height * (uint32_t)kOne;
  const int index =
      ImageVariantIndex(bits, KindOfBase(sb), modeIndex, blend != nullptr, BrightIsWhite(MemImgDrawBright), transparent != 0);
  kTexturedLoops[index](j);
}

}  // namespace ReRaz
