// The rotated image kernel (DrawMemImgRotated): draws a whole memory image
// turned by an angle and scaled about its centre texel. The plain form visits
// the rotated bounding box and steps a source position in 14.18 fixed point;
// a mirrored draw hands the quadrilateral to the triangle kernel
// (DrawMemImgQuad). Called by the front-end's rotated graph draws.
#include <cmath>

#include "Software/RzMemImgKernel.h"

#include "Core/RzBase.h"
#include "Graphics/RzClipRect.h"

namespace ReRaz {

using namespace memimg;

// Row addresses of the source and the blend image, rewritten by every plain draw.
constexpr int kRowTableSize = 4096;
// Both tables are shared, unlocked state, so two plain draws must not overlap in time. Entries
// past the current image's height keep addresses from earlier draws, and the blend table is
// written only when a blend image is given.
const uint8_t* MemImgSourceRowTable[kRowTableSize];
const uint8_t* MemImgBlendRowTable[kRowTableSize];

namespace {

constexpr float kOneF = 262144.0f;  // one pixel in 14.18
// With 18 fraction bits, a signed 32-bit value holds whole pixels from -8192 to 8191.
constexpr int32_t kOne = 0x40000;

// Division rounds toward zero where an arithmetic shift would round down: -0x20000 (minus half a
// pixel) gives 0, not -1.
RZ_KERNEL_INLINE int32_t Whole(int32_t v) { return v / kOne; }
// Float to integer as DoubleToInt: truncated, -2^31 outside the range and for NaN.
RZ_KERNEL_INLINE int32_t Trunc(float v) { return DoubleToInt((double)v); }

// Everything one plain draw needs, fixed before its loop starts. Positions and steps are unsigned,
// so they wrap on overflow and a negative step is simply its two's complement.
struct RotatedJob {
  KernelState st;
  uint8_t* dest;  // the first pixel of the box
  int64_t destPitch;
  const uint8_t* source;
  int64_t sourcePitch;
  int32_t columns, rows;
  uint32_t u0, v0, du, dv, rowDu, rowDv;
  uint32_t widthLimit, heightLimit;
};

// One instantiation per image variant. Depth, kind, mode, blend, white and key are compile-time
// constants here, so the pixel loop doesn't test them.
template <int I>
struct RotatedLoop {
  static constexpr ImageVariant kV = ImageVariantAt(I);
  using P = Pixel<Family::kRotated, kV.bits, kV.kind, kModeNumbers[kV.modeIndex], kV.blend, kV.white, kV.key>;

  static void Run(const RotatedJob& j) {
    if constexpr (HasRowBlend32(kV)) {
      // The row's texels (outside the source: alpha 0, left alone) blended
      // several at a time.
      const RowBlends& blends = g_MemImgRowBlends[RowBlendMode(kV)];
      const TexelSource texels{j.source, j.sourcePitch, j.widthLimit, j.heightLimit};
      // The column steps are the same for every row, so they are prepared once per draw.
      const TexelSteps steps = MakeTexelSteps(j.du, j.dv);
      uint32_t rowU = j.u0, rowV = j.v0;
      uint8_t* destRow = j.dest;
      for (int32_t k = 0; k < j.rows; ++k, destRow += j.destPitch, rowU += j.rowDu, rowV += j.rowDv)
        BlendTexelRun32(blends, j.st.p, destRow, j.columns, rowU, rowV, steps, texels);
      return;
    }
    const TexelSource texels{j.source, j.sourcePitch, j.widthLimit, j.heightLimit};
    const TexelSteps steps = MakeTexelSteps(j.du, j.dv);
    uint32_t rowU = j.u0, rowV = j.v0;
    uint8_t* destRow = j.dest;
    // Each row starts from the previous row's start, not from where its columns ended, so column
    // stepping never carries into the next row.
    for (int32_t k = 0; k < j.rows; ++k, destRow += j.destPitch, rowU += j.rowDu, rowV += j.rowDv)
      ForTexelsInside<P::F::kBytes>(destRow, j.columns, rowU, rowV, steps, texels,
                                    [&](uint32_t column, uint32_t row, uint8_t* dp) {
                                      // The source column is scaled by the source pixel size,
                                      // while the blend image has one byte per pixel and takes the
                                      // column as it is.
                                      const uint8_t* sp = MemImgSourceRowTable[row] + (int64_t)column * P::S::kBytes;
                                      const uint8_t* bp = kV.blend ? MemImgBlendRowTable[row] + column : nullptr;
                                      P::Visit(j.st, sp, bp, dp);
                                    });
  }
};

using RotatedFn = void (*)(const RotatedJob&);
// Indexed by ImageVariantIndex, whose numbering must agree with ImageVariantAt.
constexpr auto kRotatedLoops = MakeLoopTable<RotatedLoop, RotatedFn>(std::make_index_sequence<kImageVariantCount>{});

int32_t Clamp32(int64_t v) { return (int32_t)(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

}  // namespace

// Points come in the order top-left, top-right, bottom-left, bottom-right of the source, as x, y
// pairs.
void DrawMemImgQuad(MemImg* dest, const MemImg* source, const int32_t points[8], int transparent,
                    const MemImg* blend) {
  if (!CheckValidMemImg(dest) || !CheckValidMemImg(source)) return;
  int32_t minX = points[0], maxX = points[0], minY = points[1], maxY = points[1];
  for (int i = 1; i < 4; ++i) {
    minX = points[2 * i] < minX ? points[2 * i] : minX;
    maxX = points[2 * i] > maxX ? points[2 * i] : maxX;
    minY = points[2 * i + 1] < minY ? points[2 * i + 1] : minY;
    maxY = points[2 * i + 1] > maxY ? points[2 * i + 1] : maxY;
  }
  PixelRect area;
  if (!ClippedArea(dest, &area)) return;
  // The points are arbitrary integers, so the margins are added in 64 bits and clamped. This box
  // only decides whether anything can show; the triangles get the original points.
  PixelRect box{Clamp32((int64_t)minX - 2), Clamp32((int64_t)minY - 2), Clamp32((int64_t)maxX + 4),
                Clamp32((int64_t)maxY + 4)};
  ClipRectangle(&box, &area);
  if (box.left == box.right || box.top == box.bottom) return;
  const int32_t w = source->Width, h = source->Height;
  const MemImgVertex v[4] = {{points[0], points[1], 0, 0},
                             {points[2], points[3], w, 0},
                             {points[4], points[5], 0, h},
                             {points[6], points[7], w, h}};
  // Vertices 0-2 and then 1-3 cover the quadrilateral, sharing the edge from top-right to
  // bottom-left.
  DrawMemImgTriangle(dest, source, v, transparent, blend, 0);
  DrawMemImgTriangle(dest, source, v + 1, transparent, blend, 0);
}

void DrawMemImgRotated(MemImg* dest, const MemImg* source, int centreX, int centreY, float angle, float scaleX,
                       float scaleY, int transparent, int reverseX, int reverseY, const MemImg* blend) {
  if (!CheckValidMemImg(dest) || !CheckValidMemImg(source)) return;
  const MemImgBase* sb = source->Base;
  MemImgBase* db = dest->Base;
  // Without a key on the source a transparent draw becomes an opaque one, which selects the
  // variant without the key test.
  if (!sb->KeyEnabled) transparent = 0;
  if (sb->PixelType != db->PixelType || db->PaletteFlag == 1) return;
  // Outside the kernel's limits nothing is drawn.
  if (!std::isfinite(angle) || !std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX == 0.0f || scaleY == 0.0f)
    return;
  if (source->Width < 1 || source->Height < 1 || source->Height > kRowTableSize) return;
  // The blend image is read at the source's own row and column, so it must be at least as large;
  // its height must also fit the row table.
  if (blend && (!CheckValidMemImg(blend) || blend->Width < source->Width || blend->Height < source->Height ||
                blend->Height > kRowTableSize))
    return;

  float sine, cosine;
  SinCosF(angle, &sine, &cosine);
  // The corners and the inverse mapping below both use these truncated values, so the box and the
  // stepping agree on the angle.
  const int32_t s18 = Trunc(sine * kOneF), c18 = Trunc(cosine * kOneF);
  const float fs = (float)s18, fc = (float)c18;
  const float hw = ((float)source->Width * scaleX) * 0.5f, hh = ((float)source->Height * scaleY) * 0.5f;
  const float chw = fc * hw, shh = fs * hh, chh = fc * hh, shw = fs * hw;
  // Half extents in pixels times 14.18 sine and cosine give 14.18 offsets. (a, b) leads from the
  // centre to the bottom-right corner and (c, -d) to the top-right; the opposite corners are their
  // negations. At angle 0, width 100 and scale 2, a is 100 pixels, or 26214400.
  const uint32_t a = (uint32_t)Trunc(chw - shh), b = (uint32_t)Trunc(chh + shw);
  const uint32_t c = (uint32_t)Trunc(chw + shh), d = (uint32_t)Trunc(chh - shw);
  const uint32_t X = (uint32_t)centreX * (uint32_t)kOne, Y = (uint32_t)centreY * (uint32_t)kOne;
  // P0 top-left, P1 bottom-left, P2 bottom-right, P3 top-right of the source.
  const int32_t px[4] = {(int32_t)(X - a), (int32_t)(X - c), (int32_t)(X + a), (int32_t)(X + c)};
  const int32_t py[4] = {(int32_t)(Y - b), (int32_t)(Y + d), (int32_t)(Y + b), (int32_t)(Y - d)};

  if (reverseX || reverseY) {
    // Points 0..3 receive the source's top-left, top-right, bottom-left, bottom-right.
    const int order[3][4] = {{3, 0, 2, 1}, {1, 2, 0, 3}, {2, 1, 3, 0}};
    const int* o = order[reverseX && reverseY ? 2 : reverseX ? 0 : 1];
    int32_t points[8];
    for (int i = 0; i < 4; ++i) {
      points[2 * i] = Whole(px[o[i]]);
      points[2 * i + 1] = Whole(py[o[i]]);
    }
    DrawMemImgQuad(dest, source, points, transparent, blend);
    return;
  }

  const int bits = BitsOfPixelType(sb->PixelType);
  const int modeIndex = ModeIndexFor(MemImgBlendMode, CurrentParam());
  PixelRect area;
  if (!bits || modeIndex < 0 || !DrawsInto(db, modeIndex) || !ClippedArea(dest, &area)) return;
  // Compared in 14.18, before truncation, so only a shape with no height at all is dropped.
  if (py[0] == py[1] && py[0] == py[2] && py[0] == py[3]) return;
  int32_t minX = Whole(px[0]), maxX = minX, minY = Whole(py[0]), maxY = minY;
  for (int i = 1; i < 4; ++i) {
    const int32_t wx = Whole(px[i]), wy = Whole(py[i]);
    minX = wx < minX ? wx : minX;
    maxX = wx > maxX ? wx : maxX;
    minY = wy < minY ? wy : minY;
    maxY = wy > maxY ? wy : maxY;
  }
  // The margin covers the truncation of the corners, and right and bottom are exclusive. Whole
  // values stay within 8192 of zero, so no clamping is needed here.
  PixelRect box{minX - 2, minY - 2, maxX + 4, maxY + 4};
  ClipRectangle(&box, &area);
  if (box.left == box.right || box.top == box.bottom) return;

  // One destination pixel to the right moves the source by cosine / scaleX and -sine / scaleY. At
  // angle 0 and scale 2, du is 131072, half a texel.
  const uint32_t du = (uint32_t)Trunc(fc / scaleX), dv = 0u - (uint32_t)Trunc(fs / scaleY);
  // The size is halved as an integer, so a width of 5 puts texel 2 at the centre.
  const uint32_t halfW = ((uint32_t)source->Width >> 1) * (uint32_t)kOne;
  const uint32_t halfH = ((uint32_t)source->Height >> 1) * (uint32_t)kOne;
  // The source position of destination pixel (x, y), all 32-bit with wrap-around.
  auto sourceAt = [&](int32_t x, int32_t y, uint32_t* u, uint32_t* v) {
    // Rotates the offset from the centre back by the angle, then divides by the scale. At angle 0
    // and scale 2, three pixels right of the centre gives 786432 / 2 = 393216, 1.5 texels past the
    // middle.
    const uint32_t ox = (uint32_t)x - (uint32_t)centreX, oy = (uint32_t)y - (uint32_t)centreY;
    const int32_t nu = (int32_t)(ox * (uint32_t)c18 + oy * (uint32_t)s18);
    const int32_t nv = (int32_t)(oy * (uint32_t)c18 - ox * (uint32_t)s18);
    *u = (uint32_t)Trunc((float)nu / scaleX) + halfW;
    *v = (uint32_t)Trunc((float)nv / scaleY) + halfH;
  };
  uint32_t u0, v0, u1, v1;
  sourceAt(box.left, box.top, &u0, &v0);
  sourceAt(box.left, box.bottom, &u1, &v1);
  const int32_t rows = box.bottom - box.top;
  RotatedJob j;
  // The row step is the difference between the box's two left ends shared over its rows, taken as
  // signed so that it survives wrap-around. At angle 0 and scale 2, ten rows span 1310720 in v, so
  // rowDv is 131072. The empty-box return above keeps rows from being zero.
  j.rowDu = (uint32_t)((int32_t)(u1 - u0) / rows);
  j.rowDv = (uint32_t)((int32_t)(v1 - v0) / rows);
  // Every source row is entered because a rotated line may cross any of them.
  for (int32_t i = 0; i < source->Height; ++i) MemImgSourceRowTable[i] = source->Pixels + (int64_t)i * sb->Pitch;
  if (blend)
    for (int32_t i = 0; i < blend->Height; ++i) MemImgBlendRowTable[i] = blend->Pixels + (int64_t)i * blend->Base->Pitch;
  // Cleared only after the last early return, so a rejected draw leaves the destination's flags as
  // they were.
  db->RunTableValid = 0;
  db->PremulValid = 0;
  j.st = MakeKernelState(sb->Palette, sb->KeyColor);
  j.dest = dest->Pixels + (int64_t)box.top * db->Pitch + (int64_t)box.left * db->Format->PixelBytes;
  j.destPitch = db->Pitch;
  j.source = source->Pixels;
  j.sourcePitch = sb->Pitch;
  j.columns = box.right - box.left;
  j.rows = rows;
  j.u0 = u0;
  j.v0 = v0;
  j.du = du;
  j.dv = dv;
  j.widthLimit = (uint32_t)source->Width * (uint32_t)kOne;
  j.heightLimit = (uint32_t)source->Height * (uint32_t)kOne;
  // Bits and modeIndex were checked above, before they take part in the table index.
  const int index =
      ImageVariantIndex(bits, KindOfBase(sb), modeIndex, blend != nullptr, BrightIsWhite(MemImgDrawBright), transparent != 0);
  kRotatedLoops[index](j);
}

}  // namespace ReRaz
