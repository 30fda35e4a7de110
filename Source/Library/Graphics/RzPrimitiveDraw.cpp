// Untextured 2D primitives: boxes, boxes with anti-aliased float edges (drawn
// as quads of a small pattern graph), circles and rings, lines of any
// thickness. Each makes one renderer call inside the draw bracket: the member
// of the table of the renderer in use.
#include <cmath>
#include <cstring>

#include "Image/RzBaseImage.h"
#include "Graphics/RzCircleStep.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphDraw.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Core/RzMemory.h"

namespace ReRaz {
namespace {

// The common start of the primitives: 1 to go on.
bool BeginPrimitive() {
  // Tested before the wait, so that a draw with nowhere to go does not block on an inactive
  // window.
  if (g_DrawState.drawAreaEmpty) return false;
  WaitWhileInactive();
  return true;
}

// Widens the row's outer span to take in xl and xr. Flag bits 1 and 2 say that the left and right
// values are set, so the spans need their flags cleared beforehand. The array is indexed by screen
// row, and rows outside the draw area are skipped.
void MarkOuter(CircleSpan* spans, int row, int xl, int xr) {
  const PixelRect& a = g_DrawState.drawArea;
  if (row < a.top || row >= a.bottom) return;
  CircleSpan& s = spans[row];
  if (!(s.flags & 1) || xl < s.outerLeft) s.outerLeft = (int16_t)xl;
  if (!(s.flags & 2) || xr > s.outerRight) s.outerRight = (int16_t)xr;
  s.flags |= 3;
}

// The counterpart for the hole of a ring: it keeps the largest left and the smallest right, so the
// hole takes the narrowest extent marked on the row. Flag bits 4 and 8 say that the two values are
// set.
void MarkInner(CircleSpan* spans, int row, int xl, int xr) {
  const PixelRect& a = g_DrawState.drawArea;
  if (row < a.top || row >= a.bottom) return;
  CircleSpan& s = spans[row];
  if (!(s.flags & 4) || xl > s.innerLeft) s.innerLeft = (int16_t)xl;
  if (!(s.flags & 8) || xr < s.innerRight) s.innerRight = (int16_t)xr;
  s.flags |= 12;
}

void MidpointCircle(CircleSpan* spans, int cx, int cy, int r, void (*mark)(CircleSpan*, int, int, int)) {
  // The four extreme points are marked by hand because the loop steps once before its first mark.
  // Each step then mirrors its point into the eight octants, as left and right pairs on four rows.
  mark(spans, cy, cx - r, cx + r);
  mark(spans, cy + r, cx, cx);
  mark(spans, cy - r, cx, cx);
  CircleStep s(r);
  for (s.Step(); s.b >= s.a; s.Step()) {
    mark(spans, cy + s.a, cx - s.b, cx + s.b);
    mark(spans, cy - s.a, cx - s.b, cx + s.b);
    mark(spans, cy + s.b, cx - s.a, cx + s.a);
    mark(spans, cy - s.b, cx - s.a, cx + s.a);
  }
}

}  // namespace

static_assert(sizeof(CircleSpan) == 10, "CircleSpan layout");

int BuildCircleEdgeList(int cx, int cy, int radius, int thickness, CircleSpan* spans) {
  const int half = thickness / 2;
  const int outer = radius + half;
  // An even thickness has no middle pixel, so the inner radius moves out by one. Radius 10 with
  // thickness 4 gives radii 9 to 12, four pixels; thickness 5 gives 8 to 12, five pixels.
  const int inner = radius - half + (thickness % 2 == 0 ? 1 : 0);
  MidpointCircle(spans, cx, cy, outer, MarkOuter);
  MidpointCircle(spans, cx, cy, inner, MarkInner);
  return 0;
}

// ---- Boxes ----

int DrawFilledRectangle(int x1, int y1, int x2, int y2, uint32_t color) {
  if (!BeginPrimitive()) return 0;
  // Read once, so that the bracket and the draw inside it use the same renderer.
  const int hardware = IsHardwareInUse();
  return RunDrawBracket(
      hardware, [&] { return PixelRect{x1, y1, x2, y2}; },
      [&] { return DrawOps(hardware).DrawFilledRectangle(x1, y1, x2, y2, color); });
}

int DrawRectangleOutline(int x1, int y1, int x2, int y2, uint32_t color) {
  if (!BeginPrimitive()) return 0;
  const int hardware = IsHardwareInUse();
  return RunDrawBracket(
      hardware, [&] { return PixelRect{x1, y1, x2, y2}; },
      [&] { return DrawOps(hardware).DrawRectangleOutline(x1, y1, x2, y2, color); });
}

int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t color, int fill) {
  return fill ? DrawFilledRectangle(x1, y1, x2, y2, color) : DrawRectangleOutline(x1, y1, x2, y2, color);
}

// ---- Lines ----

int DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t color, int thickness) {
  // The two line functions hand over to each other. This one passes on only thicknesses above 1,
  // and DrawThickLineSegment sends back those below 2 as exactly 1, so the calls cannot loop.
  if (thickness > 1) return DrawThickLineSegment(x1, y1, x2, y2, color, thickness);
  if (!BeginPrimitive()) return 0;
  const int hardware = IsHardwareInUse();
  const int t = thickness;
  auto rect = [&] {
    // Sorts the ends, widens by the thickness and adds 1 because right and bottom are exclusive. A
    // line from (10,20) to (5,30) of thickness 1 gives 4, 19, 12, 32.
    return PixelRect{(x1 < x2 ? x1 : x2) - t, (y1 < y2 ? y1 : y2) - t, (x1 > x2 ? x1 : x2) + t + 1,
                     (y1 > y2 ? y1 : y2) + t + 1};
  };
  return RunDrawBracket(hardware, rect, [&] { return DrawOps(hardware).DrawLine(x1, y1, x2, y2, color); });
}

int DrawThickLineSegment(int x1, int y1, int x2, int y2, uint32_t color, int thickness) {
  const int t = thickness;
  if (t < 2) return DrawLineSegment(x1, y1, x2, y2, color, 1);
  // An odd thickness centres exactly on a pixel, so upright and level lines become plain boxes: x
  // 10 with thickness 3 spans 9 to 12. Even thicknesses take the general path below.
  if (t % 2 == 1 && x1 == x2) return DrawFilledRectangle(x1 - t / 2, y1, x1 - t / 2 + t, y2, color);
  if (t % 2 == 1 && y1 == y2) return DrawFilledRectangle(x1, y1 - t / 2, x2, y1 - t / 2 + t, color);
  WaitWhileInactive();
  const int hardware = IsHardwareInUse();
  if (hardware) BeginDraw2D();
  const float dx = (float)(x2 - x1), dy = (float)(y2 - y1);
  const float length = std::sqrt(dx * dx + dy * dy);
  // A zero-length line has no direction: nothing to draw.
  if (length == 0.0f) return 0;
  // Scales the perpendicular (dy, -dx) to half the thickness. From (0,0) to (10,0) with thickness
  // 4, k is 0.2 and the offset (0,-2), giving the corners (0,-2), (10,-2), (10,2), (0,2) in order
  // around the outline.
  const float k = ((float)t * 0.5f) / length;
  const float ox = dy * k, oy = -dx * k;
  const float corners[8] = {(float)x1 + ox, (float)y1 + oy, (float)x2 + ox, (float)y2 + oy,
                            (float)x2 - ox, (float)y2 - oy, (float)x1 - ox, (float)y1 - oy};
  DrawOps(hardware).DrawThickLine(corners, color, 1);
  return 0;
}

// ---- Circles ----

int DrawCircleShape(int x, int y, int radius, uint32_t color, int fill, int thickness) {
  if (g_DrawState.drawAreaEmpty) return 0;
  WaitWhileInactive();
  if (radius < 0) return 0;
  const int hardware = IsHardwareInUse();
  auto rect = [&] { return PixelRect{x - radius - 1, y - radius - 1, x + radius + 1, y + radius + 1}; };
  return RunDrawBracket(hardware, rect, [&] {
    const GraphicsBackEndOps& ops = DrawOps(hardware);
    // Only the one-pixel call takes the fill flag; with any other thickness the flag is ignored.
    if (thickness == 1) return ops.DrawCircle(x, y, radius, color, fill, 0, 0);
    return ops.DrawCircleThick(x, y, radius, color, thickness);
  });
}

// ---- Smooth boxes ----

namespace {

// Collects quads as four corners of x, y, u, v: top left, top right, bottom left, bottom right.
// The room for 20 is just what the thick outline needs (8 outer, 8 inner, 4 strips), and Add does
// not check it, so a caller that adds more must enlarge the array.
struct QuadWriter {
  float vertices[20 * 16];
  int count = 0;
  void Add(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
    float* v = vertices + count * 16;
    const float q[16] = {x0, y0, u0, v0, x1, y0, u1, v0, x0, y1, u0, v1, x1, y1, u1, v1};
    for (int i = 0; i < 16; ++i) v[i] = q[i];
    ++count;
  }
};

// Sorted corners; false when the box is empty. No half-pixel offset here:
// the renderer's quad list puts its quads on the device's pixel centres
// itself, as it does for every caller.
bool SmoothBoxEdges(float x1, float y1, float x2, float y2, bool outline, float* l, float* t, float* r, float* b) {
  if (x1 == x2 || y1 == y2) return false;
  *l = x1 < x2 ? x1 : x2;
  *r = x1 < x2 ? x2 : x1;
  *t = y1 < y2 ? y1 : y2;
  *b = y1 < y2 ? y2 : y1;
  // An outline runs along the last column and row inside the box, so 10 to 20 becomes 10 to 19.
  if (outline) {
    *r -= 1.0f;
    *b -= 1.0f;
  }
  return true;
}

// Sets filter, blend and draw-bright for the pattern draw, draws the quads,
// and puts everything back. kind: 0 fill, 1 thin outline, 2 thick outline.
int DrawSmoothQuads(const QuadWriter& quads, int kind, uint32_t color) {
  DrawState& s = g_DrawState;
  const uint32_t keptBright = s.drawBright;
  const int keptFilter = s.drawFilterMode;
  if (keptFilter != 1) SetDrawFilterMode(1);
  const int keptMode = s.blendMode, keptParam = s.blendParam;
  // The tests use the kept mode and not the current one, so at most one replacement applies.
  if (keptMode == kDrawBlendPremultipliedInvertedSource) SetBlendModeParam(kDrawBlendPremultipliedAlpha, keptParam);
  if (keptMode == kDrawBlendInvertedSource) SetBlendModeParam(kDrawBlendAlpha, keptParam);
  if (keptMode == kDrawBlendMultiply) SetBlendModeParam(kDrawBlendWeightedMultiply, 255);

  int r, g, b;
  SplitScreenColorValue(color, &r, &g, &b);
  // The pattern gets its colour through the draw-bright, so the caller's own bright has to be
  // multiplied in here. A red of 200 under a bright of 128 gives 200 * 128 / 255 = 100.
  if (keptBright != 0xFFFFFF) {
    r = r * (int)(keptBright >> 16 & 0xFF) / 255;
    g = g * (int)(keptBright >> 8 & 0xFF) / 255;
    b = b * (int)(keptBright & 0xFF) / 255;
  }
  const uint32_t bright = (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
  if (bright != s.drawBright) {
    s.drawBright = bright;
    DrawOps(IsHardwareInUse()).UpdateDrawColorPacked(bright);
  }

  // Reads the mode after the replacements above, so that the pattern matches the blending really
  // in force.
  const int premultiplied = s.blendMode >= kDrawBlendPremultipliedAlpha && s.blendMode <= kDrawBlendPremultipliedLast;
  const int32_t pattern = kind == 0   ? GetSmoothRectFillGraph(premultiplied)
                          : kind == 1 ? GetSmoothRectOutlineGraphA(premultiplied)
                                      : GetSmoothRectOutlineGraphB(premultiplied);
  const GraphQuadList list{quads.count, quads.vertices, pattern, 1};
  // Without a pattern only the draw is skipped; the state below must still be put back.
  if (pattern >= 0) DrawGraphQuadList(&list);

  if (keptFilter != 1) {
    s.drawFilterMode = keptFilter;
    s.stateDirty = 1;
    if (IsHardwareInUse()) Graphics_Hardware_SetDrawFilterMode(keptFilter);
  }
  SetBlendModeParam(keptMode, keptParam);
  if (s.drawBright != keptBright) {
    s.drawBright = keptBright;
    DrawOps(IsHardwareInUse()).UpdateDrawColorPacked(keptBright);
  }
  return 0;
}

}  // namespace

int DrawRectangleSmoothFilled(float x1, float y1, float x2, float y2, uint32_t color) {
  float l, t, r, b;
  if (!SmoothBoxEdges(x1, y1, x2, y2, false, &l, &t, &r, &b)) return 0;
  // Cuts the box into nine cells whose borders reach from 2 pixels outside the edge to 1 inside. A
  // box from 10 to 20 gives 8, 11, 19, 22. The corner cells keep their size and the middle ones
  // stretch.
  const float X[4] = {l - 2, l + 1, r - 1, r + 2}, Y[4] = {t - 2, t + 1, b - 1, b + 2};
  const float T[4] = {0.0f, 0.375f, 0.625f, 1.0f};
  QuadWriter quads;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) quads.Add(X[i], Y[j], X[i + 1], Y[j + 1], T[i], T[j], T[i + 1], T[j + 1]);
  return DrawSmoothQuads(quads, 0, color);
}

int DrawRectangleSmoothOutline(float x1, float y1, float x2, float y2, uint32_t color, float thickness) {
  float l, t, r, b;
  if (!SmoothBoxEdges(x1, y1, x2, y2, true, &l, &t, &r, &b)) return 0;
  const float h = thickness * 0.5f;
  // The outer bands are 4 pixels wide. For a box from 10 to 20, already shortened to 19, thickness
  // 1 gives 8, 12, 18, 22.
  const float Xo[4] = {l - h - 1.5f, l - h + 2.5f, r + h - 1.5f, r + h + 2.5f};
  const float Yo[4] = {t - h - 1.5f, t - h + 2.5f, b + h - 1.5f, b + h + 2.5f};
  const float T[4] = {0.0f, 0.25f, 0.75f, 1.0f};
  QuadWriter quads;
  if (thickness <= 1.0f) {
    // The middle cell is left out, so the inside of the box stays undrawn.
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        if (i != 1 || j != 1) quads.Add(Xo[i], Yo[j], Xo[i + 1], Yo[j + 1], T[i], T[j], T[i + 1], T[j + 1]);
    return DrawSmoothQuads(quads, 1, color);
  }
  // A second ring of cells draws the inner edge of a thick outline. With edges 10 and 19 and
  // thickness 4, Xo is 6.5, 10.5, 19.5, 23.5 and Xi is 11.5, 14.5, 15.5, 18.5. That leaves a strip
  // of thickness minus 3, here 1 pixel, between the rings.
  const float Xi[4] = {l + h - 0.5f, l + h + 2.5f, r - h - 1.5f, r - h + 1.5f};
  const float Yi[4] = {t + h - 0.5f, t + h + 2.5f, b - h - 1.5f, b - h + 1.5f};
  const float Ti[4] = {0.3125f, 0.5f, 0.5f, 0.6875f};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      if (i == 1 && j == 1) continue;
      quads.Add(Xo[i], Yo[j], Xo[i + 1], Yo[j + 1], T[i], T[j], T[i + 1], T[j + 1]);
      quads.Add(Xi[i], Yi[j], Xi[i + 1], Yi[j + 1], Ti[i], Ti[j], Ti[i + 1], Ti[j + 1]);
    }
  // All corners of a strip share one texture point, so it gets a single even value. The upper and
  // lower strips take the corners and the side strips only the height between them, so no part is
  // blended twice.
  const float s = 0.3125f;
  quads.Add(Xo[1], Yo[1], Xo[2], Yi[0], s, s, s, s);  // top
  quads.Add(Xo[1], Yi[3], Xo[2], Yo[2], s, s, s, s);  // bottom
  quads.Add(Xi[3], Yi[0], Xo[2], Yi[3], s, s, s, s);  // right
  quads.Add(Xo[1], Yi[0], Xi[0], Yi[3], s, s, s, s);  // left
  return DrawSmoothQuads(quads, 2, color);
}

// The thickness matters only for the outline.
int DrawRectangleSmooth(float x1, float y1, float x2, float y2, uint32_t color, int fill, float thickness) {
  return fill ? DrawRectangleSmoothFilled(x1, y1, x2, y2, color)
              : DrawRectangleSmoothOutline(x1, y1, x2, y2, color, thickness);
}

}  // namespace ReRaz
