// Drawing whole graphs and parts of graphs: unscaled, stretched, flipped,
// rotated, onto quadrilaterals and as quad lists. The thin forms reduce to a
// few core draws that validate the graph and call one renderer operation
// inside the draw bracket: the member of the table of the renderer that made
// the graph's image.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "Core/RzBase.h"
#include "Image/RzBaseImage.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphDraw.h"
#include "Graphics/RzGraphDrawPlace.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Core/RzMemory.h"

namespace ReRaz {
namespace {

int Min4(int a, int b, int c, int d) {
  const int ab = a < b ? a : b, cd = c < d ? c : d;
  return ab < cd ? ab : cd;
}
int Max4(int a, int b, int c, int d) {
  const int ab = a > b ? a : b, cd = c > d ? c : d;
  return ab > cd ? ab : cd;
}

// Sorts the corners so that a mirrored draw still yields left <= right and top <= bottom: corners
// (110, 0) and (10, 50) give 10, 0, 110, 50. Only the bracket's rectangle is sorted; the renderer
// still gets the corners as passed, because their order carries the mirroring.
PixelRect SortedRect(int x1, int y1, int x2, int y2) {
  return PixelRect{x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 > x2 ? x1 : x2, y1 > y2 ? y1 : y2};
}

}  // namespace

// Shared prologue of the core draws. On 1, out is filled and the caller goes on to its bracket. On
// 0, out is not filled and the caller must return *result unchanged: -1 for a refused draw, 0 when
// there is simply nothing to draw.
int BeginGraphDraw(int32_t graph, int checkInitialized, GraphDrawTarget* out, int* result) {
  if (checkInitialized && !IsGraphicsInitialized()) {
    *result = -1;
    return 0;
  }
  // An empty draw area counts as success and is tested before the look-up, so even a bad handle
  // gives 0 here rather than -1.
  if (g_DrawState.drawAreaEmpty) {
    *result = 0;
    return 0;
  }
  // The wait comes before the look-up, so no record pointer is held across it.
  WaitWhileInactive();
  GraphRecord* record = GetGraphRecord(graph, 0);
  if (!record || !record->image) {
    *result = -1;
    return 0;
  }
  GraphRecord* blend = nullptr;
  if (g_DrawState.blendGraph > 0) {
    blend = GetGraphRecord(g_DrawState.blendGraph, 0);
    if (CheckSoftwareDrawSource(record) != 0) {
      *result = -1;
      return 0;
    }
  }
  // A graph fed by a movie has its frame updated before the draw reads the image; a handle of -1
  // means there is no movie.
  if (record->image->movieHandle != -1) UpdateMovieFrame(record->image->movieHandle, 0);
  out->graph = record;
  out->blend = blend;
  out->hardware = record->image->format.hardware ? 1 : 0;
  out->ops = &DrawOps(out->hardware);
  return 1;
}

// ---- Unscaled ----

int DrawGraphAtPoint(int x, int y, int32_t graph, int transparent) {
  GraphDrawTarget d;
  int result;
  if (!BeginGraphDraw(graph, 1, &d, &result)) return result;
  return RunDrawBracket(
      d.hardware, [&] { return PixelRect{x, y, x + d.graph->width, y + d.graph->height}; },
      [&] { return d.ops->DrawGraphAtPoint(x, y, (float)x, (float)y, d.graph, d.blend, transparent, 1); });
}

int DrawGraphAtPointFloat(float x, float y, int32_t graph, int transparent) {
  GraphDrawTarget d;
  int result;
  if (!BeginGraphDraw(graph, 0, &d, &result)) return result;
  // The casts cut toward zero, so x = 10.75 gives a rectangle starting at 10. The renderer gets
  // both forms, and the fraction is still there in the float pair.
  const int ix = (int)x, iy = (int)y;
  return RunDrawBracket(
      d.hardware, [&] { return PixelRect{ix, iy, ix + d.graph->width, iy + d.graph->height}; },
      [&] { return d.ops->DrawGraphAtPoint(ix, iy, x, y, d.graph, d.blend, transparent, 0); });
}

// ---- Stretched ----

int DrawGraphStretchedCore(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                           int32_t graph, int transparent, int integerFlag) {
  // Corners arrive twice, as integers for the bracket's rectangle and as floats that keep the
  // fraction. They may be in either order: x1 > x2 mirrors the graph horizontally and y1 > y2
  // vertically, which the flipped draws rely on.
  GraphDrawTarget d;
  int result;
  if (!BeginGraphDraw(graph, 0, &d, &result)) return result;
  return RunDrawBracket(
      d.hardware, [&] { return SortedRect(x1, y1, x2, y2); },
      [&] {
        return d.ops->DrawGraphStretched(x1, y1, x2, y2, x1f, y1f, x2f, y2f, d.graph, d.blend, transparent,
                                         integerFlag);
      });
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, int32_t graph, int transparent) {
  return DrawGraphStretchedCore(x1, y1, x2, y2, (float)x1, (float)y1, (float)x2, (float)y2, graph, transparent, 1);
}

int DrawGraphStretchedFloat(float x1, float y1, float x2, float y2, int32_t graph, int transparent) {
  return DrawGraphStretchedCore((int)x1, (int)y1, (int)x2, (int)y2, x1, y1, x2, y2, graph, transparent, 0);
}

// ---- Flipped ----

int DrawGraphFlipped(int x, int y, int32_t graph, int transparent, int reverseX, int reverseY) {
  // The size is needed before any draw has begun, so the handle is looked up here and again in
  // BeginGraphDraw. A handle without a record therefore gives -1 even when the draw area is empty.
  const GraphRecord* record = GetGraphRecord(graph, 0);
  if (!record) return -1;
  if (!reverseX && !reverseY) return DrawGraphAtPoint(x, y, graph, transparent);
  const int w = record->width, h = record->height;
  // Mirroring is a stretch at the graph's own size with the edges exchanged. A graph 32 wide at x
  // = 100 goes out as x1 = 132, x2 = 100 and covers the same columns as the plain draw.
  if (reverseX && reverseY) return DrawGraphStretched(x + w, y + h, x, y, graph, transparent);
  if (reverseX) return DrawGraphStretched(x + w, y, x, y + h, graph, transparent);
  return DrawGraphStretched(x, y + h, x + w, y, graph, transparent);
}

int DrawGraphFlippedFloat(float x, float y, int32_t graph, int transparent, int reverseX, int reverseY) {
  const GraphRecord* record = GetGraphRecord(graph, 0);
  if (!record) return -1;
  if (!reverseX && !reverseY) return DrawGraphAtPointFloat(x, y, graph, transparent);
  const float w = record->widthF, h = record->heightF;
  if (reverseX && reverseY) return DrawGraphStretchedFloat(x + w, y + h, x, y, graph, transparent);
  if (reverseX) return DrawGraphStretchedFloat(x + w, y, x, y + h, graph, transparent);
  return DrawGraphStretchedFloat(x, y + h, x + w, y, graph, transparent);
}

// ---- Rotated ----

// The rotated draw of a graph whose draw has begun.
static int DrawRotatedBegun(const GraphDrawTarget& d, float x, float y, double scale, double angle, int transparent,
                            int reverseX, int reverseY) {
  // Must run only after BeginGraphDraw has returned 1 for d. Here x, y is where the middle of the
  // graph lands; callers with another pivot move the point first.
  const int ix = (int)x, iy = (int)y;
  auto rect = [&] {
    // Halves are whole numbers, so an odd size splits unevenly: width 5 gives hw = 2 and corners
    // at -2 and 3, which still span 5.
    const int w = d.graph->width, h = d.graph->height, hw = w / 2, hh = h / 2;
    const AngleSinCos turn = RotationSinCos(angle);
    const double s = turn.sine, c = turn.cosine;
    const double px[4] = {(double)-hw, (double)(w - hw), (double)-hw, (double)(w - hw)};
    const double py[4] = {(double)-hh, (double)-hh, (double)(h - hh), (double)(h - hh)};
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // The first corner seeds all four limits. Without the i == 0 tests the starting zeros would
    // pull the box toward the screen origin.
    for (int i = 0; i < 4; ++i) {
      const double X = (px[i] * c - py[i] * s) * scale + ix;
      const double Y = (px[i] * s + py[i] * c) * scale + iy;
      if (i == 0 || X < minX) minX = X;
      if (i == 0 || Y < minY) minY = Y;
      if (i == 0 || X > maxX) maxX = X;
      if (i == 0 || Y > maxY) maxY = Y;
    }
    // The margin of 5 takes up the fractions lost when x, y and the limits are cut to integers. A
    // 10 by 10 graph at (100, 100), scale 2, angle 0, has corners at 90 and 110 and reports 85 to
    // 115.
    return PixelRect{(int)(minX - 5), (int)(minY - 5), (int)(maxX + 5), (int)(maxY + 5)};
  };
  return RunDrawBracket(d.hardware, rect, [&] {
    return d.ops->DrawGraphRotated(ix, iy, x, y, scale, angle, d.graph, d.blend, transparent, reverseX, reverseY, 0);
  });
}

int DrawGraphRotatedCore(float x, float y, double scale, double angle, int32_t graph, int transparent, int reverseX,
                         int reverseY) {
  GraphDrawTarget d;
  int result;
  if (!BeginGraphDraw(graph, 0, &d, &result)) return result;
  return DrawRotatedBegun(d, x, y, scale, angle, transparent, reverseX, reverseY);
}

// An unturned scaled draw: reversal swaps the edges of the stretched rectangle.
static int DrawStretchedReversed(float left, float top, float right, float bottom, int32_t graph, int transparent,
                                 int reverseX, int reverseY) {
  if (reverseX) std::swap(left, right);
  if (reverseY) std::swap(top, bottom);
  return DrawGraphStretchedFloat(left, top, right, bottom, graph, transparent);
}

int DrawGraphRotatedAboutCentreFloat(float x, float y, float cx, float cy, double scale, double angle, int32_t graph,
                                     int transparent, int reverseX, int reverseY) {
  // The point (cx, cy) of the graph lands on (x, y). The cheapest draw that fits is chosen: plain
  // or flipped, then stretched, then rotated. The comparisons are exact, so a full turn given as a
  // nonzero angle takes the rotated route.
  if (angle == 0.0 && scale == 1.0) return DrawGraphFlippedFloat(x - cx, y - cy, graph, transparent, reverseX, reverseY);
  const float s = (float)scale;
  if (angle == 0.0) {
    int32_t w = 0, h = 0;
    QueryGraphSize(graph, &w, &h);
    // With x = 100, cx = 8, scale 2 and width 32, left is 84 and right is 148. Reversal then swaps
    // these two edges, so the image is mirrored inside the same rectangle and the pivot is not
    // mirrored with it.
    float left = x - s * cx, top = y - s * cy;
    float right = left + (float)w * s, bottom = top + (float)h * s;
    return DrawStretchedReversed(left, top, right, bottom, graph, transparent, reverseX, reverseY);
  }
  // The draw's own look-up gives the size the centre needs: one look-up per sprite.
  GraphDrawTarget d;
  int result;
  if (!BeginGraphDraw(graph, 0, &d, &result)) return result;
  // The renderer turns about the graph's middle, so this is the scaled way from the pivot to that
  // middle, to be turned and added to x, y. For a 32 by 32 graph with cx = 0, cy = 16 and scale 2,
  // ox is 32 and oy is 0; a quarter turn moves the drawing point 32 down.
  const float ox = ((float)d.graph->width * 0.5f - cx) * s, oy = ((float)d.graph->height * 0.5f - cy) * s;
  // About the graph's own centre the offset is nothing whatever the angle.
  if (ox != 0.0f || oy != 0.0f) {
    const AngleSinCos turn = RotationSinCos(angle);
    const float sn = turn.sine, cs = turn.cosine;
    const float turnedX = x + cs * ox - sn * oy, turnedY = y + cs * oy + sn * ox;
    x = turnedX;
    y = turnedY;
  }
  return DrawRotatedBegun(d, x, y, scale, angle, transparent, reverseX, reverseY);
}

int DrawGraphRotatedAboutCentre(int x, int y, int cx, int cy, double scale, double angle, int32_t graph,
                                int transparent, int reverseX, int reverseY) {
  // Tested here as well as in the float form so that an unturned, unscaled draw stays on the
  // integer path, with integer edges and the integer flag. Other cases go on in floats.
  if (angle == 0.0 && scale == 1.0) return DrawGraphFlipped(x - cx, y - cy, graph, transparent, reverseX, reverseY);
  return DrawGraphRotatedAboutCentreFloat((float)x, (float)y, (float)cx, (float)cy, scale, angle, graph, transparent,
                                          reverseX, reverseY);
}

// ---- Separate horizontal and vertical scale ----

int DrawGraphRotatedScaledXYCore(float x, float y, float cx, float cy, double scaleX, double scaleY, double angle,
                                 int32_t graph, int transparent, int reverseX, int reverseY, int integerFlag) {
  int32_t w = 0, h = 0;
  QueryGraphSize(graph, &w, &h);
  // Same choice of routes as with a single scale, plus a last one: a turned draw with any scale
  // other than 1 is sent as a quadrilateral, since the rotated draw takes only one scale for both
  // directions.
  if (angle == 0.0 && scaleX == 1.0 && scaleY == 1.0)
    return DrawGraphFlippedFloat(x - cx, y - cy, graph, transparent, reverseX, reverseY);
  const float sx = (float)scaleX, sy = (float)scaleY;
  if (angle == 0.0) {
    float left = x - sx * cx, top = y - sy * cy;
    float right = left + (float)w * sx, bottom = top + (float)h * sy;
    return DrawStretchedReversed(left, top, right, bottom, graph, transparent, reverseX, reverseY);
  }
  const AngleSinCos turn = RotationSinCos(angle);
  const float sn = turn.sine, cs = turn.cosine;
  // Unscaled, the rotated draw can do the work once the pivot has been exchanged for the graph's
  // middle.
  if (scaleX == 1.0 && scaleY == 1.0) {
    const float ox = (float)w * 0.5f - cx, oy = (float)h * 0.5f - cy;
    return DrawGraphRotatedCore(x + cs * ox - sn * oy, y + cs * oy + sn * ox, 1.0, angle, graph, transparent,
                                reverseX, reverseY);
  }
  // Scaling is applied before the turn, so it follows the graph's own axes and not the screen's.
  // Width 32, cx = 8 and scaleX = 2 give left = -16 and right = 48, a span of 64 with the pivot at
  // 0.
  const float left = -sx * cx, right = ((float)w - cx) * sx, top = -sy * cy, bottom = ((float)h - cy) * sy;
  // Corners relative to the pivot: top-left, top-right, bottom-left, bottom-right.
  const float px[4] = {left, right, left, right}, py[4] = {top, top, bottom, bottom};
  float X[4], Y[4];
  for (int i = 0; i < 4; ++i) {
    // With y growing downward, a positive angle turns clockwise on screen: at a quarter turn the
    // offset (1, 0) becomes (0, 1).
    X[i] = x + cs * px[i] - sn * py[i];
    Y[i] = y + cs * py[i] + sn * px[i];
  }
  // Clockwise from the image's top-left, after the reversal.
  static const int kOrder[4][4] = {{0, 1, 3, 2}, {1, 0, 2, 3}, {2, 3, 1, 0}, {3, 2, 0, 1}};
  // Bit 0 of the row number is reverseX and bit 1 is reverseY. Row 1, {1, 0, 2, 3}, puts the
  // image's top-left on the top-right corner and its top-right on the top-left, then does the same
  // along the bottom, so the outline stays put and only the picture is mirrored.
  const int* order = kOrder[(reverseX ? 1 : 0) + (reverseY ? 2 : 0)];
  float p[8];
  for (int i = 0; i < 4; ++i) {
    p[i * 2] = X[order[i]];
    p[i * 2 + 1] = Y[order[i]];
  }
  // A renderer whose pixel centres lie on whole coordinates gets the quad half
  // a pixel up and left, as its other graph draws place themselves (float
  // forms too): else a turned and scaled float draw lands half a pixel off
  // the same draw at scale 1 and off the other renderers.
  if ((integerFlag || IsHardwareInUse()) && !GetNoHalfPixelOffset())
    for (float& v : p) v -= 0.5f;
  return DrawGraphToQuadFloatCore(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], graph, transparent, 1);
}

int DrawGraphRotatedScaledXY(int x, int y, int cx, int cy, double scaleX, double scaleY, double angle, int32_t graph,
                             int transparent, int reverseX, int reverseY) {
  if (angle == 0.0 && scaleX == 1.0 && scaleY == 1.0)
    return DrawGraphFlipped(x - cx, y - cy, graph, transparent, reverseX, reverseY);
  return DrawGraphRotatedScaledXYCore((float)x, (float)y, (float)cx, (float)cy, scaleX, scaleY, angle, graph,
                                      transparent, reverseX, reverseY, 1);
}

int DrawGraphRotatedScaledXYFloat(float x, float y, float cx, float cy, double scaleX, double scaleY, double angle,
                                  int32_t graph, int transparent, int reverseX, int reverseY) {
  return DrawGraphRotatedScaledXYCore(x, y, cx, cy, scaleX, scaleY, angle, graph, transparent, reverseX, reverseY, 0);
}

// ---- Quadrilaterals ----

int DrawGraphToQuadCore(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int32_t graph,
                        int transparent, uint8_t extraFlag) {
  // Callers pass the corners in order round the outline, while the renderer takes a strip, so the
  // third and fourth change places. Corners (0,0), (10,0), (10,20), (0,20) become (0,0), (10,0),
  // (0,20), (10,20). Left in outline order, the strip's two triangles would not make up the quad.
  GraphDrawTarget d;
  int result;
  if (!BeginGraphDraw(graph, 0, &d, &result)) return result;
  // Strip order: top-left, top-right, bottom-left, bottom-right.
  const int32_t strip[8] = {x1, y1, x2, y2, x4, y4, x3, y3};
  auto rect = [&] {
    // The right and bottom limits never fall below 0, but the left and top ones may: corners
    // between x = -30 and x = -10 report -30 to 0.
    const int minX = Min4(x1, x2, x3, x4), minY = Min4(y1, y2, y3, y4);
    const int maxX = Max4(0, Max4(x1, x2, x3, x4), 0, 0), maxY = Max4(0, Max4(y1, y2, y3, y4), 0, 0);
    return PixelRect{minX, minY, maxX, maxY};
  };
  return RunDrawBracket(d.hardware, rect,
                        [&] { return d.ops->DrawGraphToQuad(strip, d.graph, d.blend, transparent, extraFlag); });
}

int DrawGraphToQuadFloatCore(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                             int32_t graph, int transparent, uint8_t extraFlag) {
  GraphDrawTarget d;
  int result;
  if (!BeginGraphDraw(graph, 0, &d, &result)) return result;
  const float strip[8] = {x1, y1, x2, y2, x4, y4, x3, y3};
  auto rect = [&] {
    // Only the rectangle uses the truncated corners; the strip keeps the fractions.
    const int xs[4] = {(int)x1, (int)x2, (int)x3, (int)x4}, ys[4] = {(int)y1, (int)y2, (int)y3, (int)y4};
    const int minX = Min4(xs[0], xs[1], xs[2], xs[3]), minY = Min4(ys[0], ys[1], ys[2], ys[3]);
    const int maxX = Max4(0, Max4(xs[0], xs[1], xs[2], xs[3]), 0, 0);
    const int maxY = Max4(0, Max4(ys[0], ys[1], ys[2], ys[3]), 0, 0);
    return PixelRect{minX, minY, maxX, maxY};
  };
  return RunDrawBracket(d.hardware, rect,
                        [&] { return d.ops->DrawGraphToQuadFloat(strip, d.graph, d.blend, transparent, extraFlag); });
}

int DrawGraphToQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int32_t graph, int transparent) {
  return DrawGraphToQuadCore(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent, 0);
}

int DrawGraphToQuadFloat(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int32_t graph,
                         int transparent) {
  return DrawGraphToQuadFloatCore(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent, 0);
}

// ---- Quad lists ----

int DrawGraphQuadList(const GraphQuadList* list) {
  GraphDrawTarget d;
  int result;
  if (!BeginGraphDraw(list->graph, 1, &d, &result)) return result;
  // Quad lists are drawn only for graphs whose image is a hardware one; for others the call
  // reports 0 and draws nothing.
  if (!d.hardware) return 0;
  auto rect = [&] {
    // Each quad has four vertices and each vertex four floats, of which the first two are the
    // position. The large starting minimum lets the first vertex replace it. With a count of 0 the
    // loop does not run and the rectangle comes out inverted, left far beyond right.
    int minX = 268435455, minY = 268435455, maxX = 0, maxY = 0;
    for (int i = 0; i < list->count * 4; ++i) {
      const int x = (int)list->vertices[i * 4], y = (int)list->vertices[i * 4 + 1];
      if (x < minX) minX = x;
      if (y < minY) minY = y;
      if (x > maxX) maxX = x;
      if (y > maxY) maxY = y;
    }
    // One pixel more on each side makes up for the truncation: a vertex at 10.7 is cut to 10, and
    // the right limit becomes 11.
    return PixelRect{minX - 1, minY - 1, maxX + 1, maxY + 1};
  };
  return RunDrawBracket(d.hardware, rect, [&] { return d.ops->DrawGraphQuadList(list, d.graph, d.blend); });
}

// ---- Parts of a graph ----

GraphPart::GraphPart(int x, int y, int width, int height, int32_t graph) {
  // Builds a temporary record for a rectangle of the graph and registers it under
  // kGraphPartHandle, so that the ordinary draws can take the part by handle. The early returns
  // leave record_ unassigned, and callers must check Valid() before they use the handle.
  const GraphRecord* source = GetGraphRecord(graph, 0);
  if (!source || !source->image) return;
  GraphSubRect rect{x, y, width, height, (float)x, (float)y, (float)width, (float)height};
  if (!ClampSubRect(*source, &rect)) return;
  // The fields before the tile entries start as a new handle's record does: zero.
  constexpr size_t kHead = offsetof(GraphRecord, drawEntries);
  std::memset(static_cast<void*>(&inline_), 0, kHead);
  inline_.header.handle = kGraphPartHandle;
  PlaceSubRect(&inline_, *source, rect);
  GraphRecord* record = &inline_;
  if (source->image->format.hardware) {
    bool marks[kMaxGraphTiles];
    const int marked = MarkGraphTiles(inline_, marks);
    if (marked < 0) return;
    // The inline record has room for four tile entries. A part that touches more, say six, gets a
    // heap block of the head plus six entries; the head filled in so far is copied before the
    // entries are written behind it.
    if (marked > 4) {
      record = static_cast<GraphRecord*>(RZ_ALLOC(kHead + sizeof(GraphTileDrawEntry) * (size_t)marked));
      if (!record) return;
      std::memcpy(static_cast<void*>(record), &inline_, kHead);
      onHeap_ = true;
    }
    WriteGraphTileDrawEntries(record, marks, marked);
  } else if (DrawOps(0).MakeGraphView(&inline_) < 0) {
    return;
  }
  // Set only once the record is complete. The record registered before is kept, so parts may nest,
  // provided they are destroyed in the reverse order of their making.
  record_ = record;
  previous_ = SetGraphPartRecord(record);
}

GraphPart::~GraphPart() {
  if (!record_) return;
  // The earlier record goes back first, so the part handle does not refer to this record while its
  // memory image and heap block are being released.
  SetGraphPartRecord(previous_);
  if (record_->memImg) DrawOps(0).ReleaseMemoryImage(record_->memImg);
  if (onHeap_) RZ_FREE(record_);
}

void GraphPartRun::Begin(int32_t graph, int transparent) {
  // Prepares a run of part draws from one graph. If a test below fails, source_ stays null and
  // each draw of the run takes the general path, so callers need not check. Otherwise source_ is
  // held as a bare pointer: the graph must outlive the run, and the draw state tested here must
  // not change before its last draw.
  graph_ = graph;
  transparent_ = transparent;
  source_ = nullptr;
  // The conditions under which the prologue and the bracket of one draw
  // would give every later draw of the run the same outcome.
  const DrawState& s = g_DrawState;
  if (!IsHardwareInUse() || s.drawAreaEmpty || s.blendGraph > 0 || g_Mask.inEffect) return;
  if (s.blendMode == kDrawBlendSubtract && !GraphicsCaps().blendOperations) return;
  WaitWhileInactive();
  const GraphRecord* source = GetGraphRecord(graph, 0);
  if (!source || !source->image || !source->image->format.hardware || source->image->movieHandle != -1) return;
  if (!ActiveGraphicsBackEndOps()) return;
  // Done once for the whole run and only after the last refusal, so a run that falls back has not
  // begun 2D drawing here.
  BeginDraw2D();
  source_ = source;
}

int GraphPartRun::DrawStretchedFloat(float x1, float y1, float x2, float y2, int srcX, int srcY, int w, int h,
                                     GraphPartMemo* memo) {
  if (!source_) return DrawGraphPartStretchedFloat(x1, y1, x2, y2, srcX, srcY, w, h, graph_, transparent_);
  if (w <= 0 || h <= 0) return -1;
  GraphRecord* record = &record_;
  // The key holds the image pointer as well as the handle, so a handle that now has a different
  // image misses. The rectangle compared is the one asked for, not the clamped one, so a part
  // reaching over the graph's edge can still hit.
  if (memo && memo->graph == graph_ && memo->image == source_->image && memo->x == srcX && memo->y == srcY &&
      memo->width == w && memo->height == h) {
    record = memo->Record();
  } else {
    GraphSubRect rect{srcX, srcY, w, h, (float)srcX, (float)srcY, (float)w, (float)h};
    // A part with nothing left after clamping is a success that draws nothing, the same answer the
    // general path gives through Valid().
    if (!ClampSubRect(*source_, &rect)) return 0;
    // The fields before the tile entries start as a new handle's record does.
    if (!recordHead_) {
      std::memset(static_cast<void*>(&record_), 0, offsetof(GraphRecord, drawEntries));
      record_.header.handle = kGraphPartHandle;
      recordHead_ = true;
    }
    PlaceSubRect(&record_, *source_, rect);
    bool marks[kMaxGraphTiles];
    const int marked = MarkGraphTiles(record_, marks);
    if (marked < 0) return 0;
    // More tiles than the record holds: the general path's record on the heap.
    if (marked > 4) return DrawGraphPartStretchedFloat(x1, y1, x2, y2, srcX, srcY, w, h, graph_, transparent_);
    WriteGraphTileDrawEntries(&record_, marks, marked);
    // Only parts lying on a single tile are remembered; those on two to four tiles are worked out
    // again on each call.
    if (memo && marked == 1) {
      memo->graph = graph_;
      memo->image = source_->image;
      memo->x = srcX;
      memo->y = srcY;
      memo->width = w;
      memo->height = h;
      std::memcpy(memo->record, static_cast<const void*>(&record_), GraphPartMemo::kBytes);
    }
  }
  // Goes straight to the renderer, without BeginGraphDraw or the bracket, because Begin has
  // already settled what they would test. The blend graph is null since Begin refuses a run that
  // has one.
  Graphics_Hardware_DrawGraphStretched((int)x1, (int)y1, (int)x2, (int)y2, x1, y1, x2, y2, record, nullptr,
                                       transparent_, 0);
  return 0;
}

int DrawGraphPartAtPoint(int x, int y, int srcX, int srcY, int w, int h, int32_t graph, int transparent, int reverseX,
                         int reverseY) {
  // Draws the whole graph, shifted so that the wanted part falls on (x, y), with the draw area
  // narrowed to the destination so that the rest is cut off. For x = 100, srcX = 32 and w = 16 the
  // area is 100 to 116 and the graph goes to 68.
  if (w <= 0 || h <= 0) return -1;
  DrawState& s = g_DrawState;
  const PixelRect kept = s.drawArea;
  float keptF[4];
  for (int i = 0; i < 4; ++i) keptF[i] = s.drawAreaF[i];
  const GraphicsBackEndOps& chosen = DrawOps(IsHardwareInUse());
  auto clamp = [](int v, int low, int high) { return v < low ? low : v > high ? high : v; };
  // Clamping to the kept area means a part draw can never widen the clip. With an area of 0 to 640
  // and x = 700, both edges become 640 and the width is 0.
  s.drawArea = PixelRect{clamp(x, kept.left, kept.right), clamp(y, kept.top, kept.bottom),
                         clamp(x + w, kept.left, kept.right), clamp(y + h, kept.top, kept.bottom)};
  chosen.SetMemoryDrawArea(&s.drawArea);
  // The draw area exists as integers, as floats and in the memory renderer, and all three have to
  // be changed together.
  s.drawAreaF[0] = (float)s.drawArea.left;
  s.drawAreaF[1] = (float)s.drawArea.top;
  s.drawAreaF[2] = (float)s.drawArea.right;
  s.drawAreaF[3] = (float)s.drawArea.bottom;

  int result;
  if (!reverseX && !reverseY) {
    result = DrawGraphAtPoint(x - srcX, y - srcY, graph, transparent);
  } else if (const GraphRecord* record = GetGraphRecord(graph, 0)) {
    const int gw = record->width, gh = record->height;
    // In a mirrored graph the part sits at the mirrored distance from the edge. For a graph 64
    // wide with srcX = 16, w = 16 and x = 100, dx is 68: source column 16 then lands on 115 and
    // column 31 on 100, which fills exactly 100 to 115.
    const int dx = reverseX ? x + w + srcX - gw : x - srcX;
    const int dy = reverseY ? y + h + srcY - gh : y - srcY;
    result = DrawGraphFlipped(dx, dy, graph, transparent, reverseX, reverseY);
  } else {
    result = -1;
  }

  // Every outcome of the draw, failure included, must pass through here, which is why the result
  // is held and not returned at once. Under a mask the old rectangle goes back through
  // SetDrawClipRect; otherwise the three copies are put back directly.
  if (g_Mask.inEffect) {
    SetDrawClipRect(kept.left, kept.top, kept.right, kept.bottom);
  } else {
    s.drawArea = kept;
    for (int i = 0; i < 4; ++i) s.drawAreaF[i] = keptF[i];
    chosen.SetMemoryDrawArea(&s.drawArea);
  }
  return result;
}

int DrawGraphPartAtPointFloat(float x, float y, int srcX, int srcY, int w, int h, int32_t graph, int transparent,
                              int reverseX, int reverseY) {
  const GraphRecord* record = GetGraphRecord(graph, 0);
  // A graph held on a single tile needs no temporary record: the part becomes one textured quad.
  // This route and the one below both return 0 whatever the inner draw reports.
  if (record && record->drawEntryCount == 1 && record->DrawEntries()[0].tile) {
    const GraphTileDrawEntry& e = record->DrawEntries()[0];
    const float tw = (float)e.tile->textureWidth, th = (float)e.tile->textureHeight;
    // Texture coordinates are fractions of the tile's texture, counted from where the graph starts
    // in it. With sourceX = 0, a texture 256 wide, srcX = 64 and w = 32, u0 is 0.25 and u1 is
    // 0.375.
    const float u0 = (float)(srcX + e.sourceX) / tw, u1 = (float)(srcX + e.sourceX + w) / tw;
    const float v0 = (float)(srcY + e.sourceY) / th, v1 = (float)(srcY + e.sourceY + h) / th;
    float left = x, right = x + (float)w, top = y, bottom = y + (float)h;
    // Mirroring exchanges the positions and leaves the texture coordinates alone: x = 10 and w =
    // 32 give left = 42 and right = 10.
    if (reverseX) {
      left = right;
      right = x;
    }
    if (reverseY) {
      top = bottom;
      bottom = y;
    }
    const float vertices[16] = {left, top, u0, v0, right, top, u1, v0, left, bottom, u0, v1, right, bottom, u1, v1};
    const GraphQuadList list{1, vertices, graph, transparent};
    DrawGraphQuadList(&list);
    return 0;
  }
  // The handle stands for this part only while the object lives, so the draw has to finish inside
  // its scope.
  const GraphPart part(srcX, srcY, w, h, graph);
  if (!part.Valid()) return 0;
  if (!reverseX && !reverseY) {
    DrawGraphAtPointFloat(x, y, part.Handle(), transparent);
  } else {
    DrawGraphFlippedFloat(x, y, part.Handle(), transparent, reverseX, reverseY);
  }
  return 0;
}

int DrawGraphPartStretchedFloat(float x1, float y1, float x2, float y2, int srcX, int srcY, int w, int h,
                                int32_t graph, int transparent) {
  if (w <= 0 || h <= 0) return -1;
  const GraphPart part(srcX, srcY, w, h, graph);
  // Only a size of 0 or less is an error; a part that could not be made gives 0, and so does a
  // draw that fails.
  if (!part.Valid()) return 0;
  DrawGraphStretchedFloat(x1, y1, x2, y2, part.Handle(), transparent);
  return 0;
}

int DrawGraphPartRotatedAboutCentre(float x, float y, int srcX, int srcY, int w, int h, float cx, float cy,
                                    double scaleX, double scaleY, double angle, int32_t graph, int transparent,
                                    int reverseX, int reverseY) {
  if (w <= 0 || h <= 0) return -1;
  const GraphPart part(srcX, srcY, w, h, graph);
  if (!part.Valid()) return 0;
  // The core treats the part as a whole graph, so cx, cy count from the part's top-left and not
  // the source graph's. For a 32 by 32 part, (16, 16) is its middle wherever srcX and srcY are.
  DrawGraphRotatedScaledXYCore(x, y, cx, cy, scaleX, scaleY, angle, part.Handle(), transparent, reverseX, reverseY,
                               0);
  return 0;
}

// ---- Filling a graph rectangle ----

int FillGraphByDrawing(int32_t graph, int x, int y, int w, int h, int r, int g, int b, int a) {
  GraphRecord* record = GetGraphRecord(graph, 0);
  if (!record || !record->image) return -1;
  // A rectangle reaching outside the graph is refused, not clipped, so the routes below can use it
  // as it stands.
  if (x < 0 || y < 0 || x + w > record->width || y + h > record->height) return -1;
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  r = clamp(r);
  g = clamp(g);
  b = clamp(b);
  a = clamp(a);
  GraphImageInfo* image = record->image;
  // False for a graph that covers only a portion of its image. Filling the image, or drawing to it
  // as a target, would then not be confined to this graph.
  const bool wholeImage = record->useX == 0 && record->useY == 0 && record->width == image->width &&
                          record->height == image->height;
  // Given the bounds test above, a rectangle of the graph's full size must start at (0, 0), so x
  // and y need no test.
  if (w == record->width && h == record->height && wholeImage) return FillGraph(graph, r, g, b, a, 0);
  if (!image->format.hardware) {
    const PixelRect rect{x, y, x + w, y + h};
    DrawOps(0).FillGraphRect(record, &rect, r, g, b);
    return 0;
  }
  if (image->format.renderTarget && wholeImage) {
    SavedDrawSettings saved;
    // Target, clip rectangle and blend mode are all changed for this fill, so they are saved
    // before the first change and restored after the draw.
    SaveDrawSettings(&saved);
    SetDrawTarget(graph);
    SetDrawClipRect(0, 0, record->width, record->height);
    SetBlendModeParam(kDrawBlendCopy, a);
    DrawFilledRectangle(x, y, x + w, y + h, MakeScreenColorValue(r, g, b));
    RestoreDrawSettings(&saved);
    return 0;
  }
  // The remaining hardware graphs are filled by copying in a temporary image of one colour, just w
  // by h in size, which is disposed of here after the transfer.
  BaseImage fill{};
  if (CreateArgb32BaseImage(w, h, &fill) < 0) return -1;
  ClearBaseImageToColor(&fill, r, g, b, a);
  const PixelRect source{0, 0, w, h};
  TransferBaseImageToGraphAt(&fill, nullptr, &source, x, y, graph, 1, 0);
  DisposeBaseImage(&fill);
  return 0;
}

}  // namespace ReRaz
