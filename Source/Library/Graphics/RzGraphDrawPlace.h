// Where the hardware renderers' graph quads go: tiles at a point, stretched,
// rotated, on a quadrilateral and in quad lists, their clipping and blend-graph
// coordinates, the snap onto the pixel grid near a quarter turn, the grid that
// follows a quadrilateral which is no parallelogram and its strip indices.
// Computed once on the front-end's records, so that both renderers put a
// graph on the same pixels; where the renderers' rules differ, a renderer's
// Place2DPolicy says which it follows. The renderers only prepare textures
// and write the vertices (the Tiles interface below). Untextured rectangles
// and circles are laid out here too.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "Graphics/RzCircleStep.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsView.h"
#include "Core/RzLog.h"

namespace ReRaz {

// The 2D set-up flags of a graph draw: textured, `bits`, and its image's alpha bits.
inline uint32_t GraphSetupFlags(const GraphRecord* graph, uint32_t bits) {
  uint32_t flags = kSetup2DGraph | bits;
  if (graph->image && graph->image->format.alpha) flags |= kSetup2DImageAlpha;
  if (graph->image && graph->image->format.alphaTest) flags |= kSetup2DImageAlphaTest;
  return flags;
}

// A corner of a graph quad: position, texture coordinates, blend-graph coordinates.
struct GraphQuadCorner {
  float x, y, u, v, bu, bv;
};

// The corners of one tile at the graph's own position and size (TL, TR, BL, BR).
void TileQuadCorners(const GraphTileDrawEntry& entry, GraphQuadCorner c[4]);

// A rotated draw as the dispatch hands it over, plus the sampling mode in use.
struct RotatedGraphDraw {
  const GraphRecord* graph;
  int x, y;
  float xf, yf;
  double scale, angle;
  int reverseX, reverseY, pixelExact;
  int filterMode;  // the front-end's draw filter mode
};

// The sine and cosine of a rotated draw's angle (SinCosF of the angle as a
// float). The last angle's pair is kept: the front-end's centre offset and
// the renderer's corners of one draw, and a run of sprites at one angle,
// evaluate it once. Draws come from one thread.
struct AngleSinCos {
  float sine, cosine;
};
AngleSinCos RotationSinCos(double angle);

// Where a rotated graph goes: its centre on the screen and in the graph, and
// whether the quad is placed by its centre, whether the position has a
// fraction, and whether a pixel-exact draw lies near a quarter turn; the
// angle's sine and cosine for every tile.
struct RotationPlacement {
  float posX, posY, centreX, centreY;
  bool centred, fraction, nearAxis;
  AngleSinCos turn;
};

RotationPlacement PlaceRotation(const RotatedGraphDraw& d);

// Turns one tile's corners (graph coordinates in, screen out) about the
// placement; `shift` is the renderer's pixel-centre offset added to the
// screen position. A one-tile graph placed by its centre mirrors two corners
// so that the quad stays exactly symmetric.
void RotateTileCorners(const RotatedGraphDraw& d, const RotationPlacement& place, float shift, bool oneTile,
                       GraphQuadCorner c[4]);

// Near a quarter turn (or with a fractional position) an axis-aligned edge
// that lies half a pixel off the grid moves onto it; `shift` as above.
void SnapRotatedQuadToGrid(const RotatedGraphDraw& d, const RotationPlacement& place, float shift,
                           GraphQuadCorner c[4]);

// True when the quadrilateral (TL, TR, BL, BR as x, y pairs) has opposite
// edges within a pixel of each other.
bool IsNearParallelogram(const float* corners);

// True when the quad's two triangles, drawn TL, TR, BL and BR, BL, TR, would
// face away: TR and BL then change places.
bool QuadCornersFlipped(const float* corners);

constexpr int kQuadGridSide = 8;
// The 8 x 8 grid of vertices spread over the quadrilateral, texture
// coordinates running u0..u1 and v0..v1, depth z and colour bytes `color`.
struct QuadGridParams {
  const float* corners;  // TL, TR, BL, BR
  float u0, u1, v0, v1;
  float z;
  uint32_t color;
};
void FillQuadGrid(const QuadGridParams& p, Vertex2D grid[kQuadGridSide * kQuadGridSide]);

// The texture coordinates of a tile drawn onto a quadrilateral, moved inward
// so that bilinear taps at the quad's edges stay off the texels beyond the
// tile (its neighbours on a sprite sheet): a sixteenth of a texel on every
// side of a single quad; on the grid a thousandth of a graph pixel, at edges
// inside the texture only.
struct TileUvSpan {
  float u0, u1, v0, v1;
};
TileUvSpan TileUvOnQuad(const GraphTileDrawEntry& tile);
TileUvSpan TileUvOnGrid(const GraphTileDrawEntry& tile);

// A vertex grid as triangle strips: rows joined by degenerate triangles, in
// runs of at most kGridStripRunIndices 16-bit indices, so a row holds at most
// kGridStripMaxColumns columns (2 x 499 + 2 indices of 1000).
constexpr int kGridStripRunIndices = 1000;
constexpr int kGridStripMaxColumns = 499;
// draw(indices, count) for each run of a width x height grid (2 <= width <=
// kGridStripMaxColumns, height >= 2).
template <class Draw>
void ForEachGridStripRun(int width, int height, Draw draw) {
  uint16_t indices[kGridStripRunIndices];
  int count = 0;
  auto drawPending = [&] {
    if (count) draw(indices, count);
    count = 0;
  };
  for (int r = 0; r + 1 < height; ++r) {
    if (count + 2 * width + 2 > kGridStripRunIndices) {
      drawPending();
    } else if (count) {
      indices[count++] = (uint16_t)((r + 1) * width);  // degenerate join
    }
    for (int c = 0; c < width; ++c) {
      indices[count++] = (uint16_t)((r + 1) * width + c);
      indices[count++] = (uint16_t)(r * width + c);
    }
    if (r + 2 < height) {
      indices[count] = indices[count - 1];
      ++count;
    }
  }
  drawPending();
}

// ---- Tiles, clipping and blend coordinates ----

// The rules in which the two hardware renderers place graph quads differently.
struct Place2DPolicy {
  // Subtracted from every screen position: where the device puts pixel
  // centres (half a pixel up and left where they lie on whole coordinates).
  float pixelCentre;
  // A stretched draw clips against the draw area moved by pixelCentre too,
  // a draw at a point against the area as it is.
  bool stretchedClipAtCentre;
  // A cut corner's blend coordinates move by the graph's scale, as its
  // texture coordinates do; else by the unscaled distance.
  bool cutBlendScaled;
  // A clipped draw leaves out each tile wholly beyond an edge (after its
  // texture is prepared); else only a draw wholly outside is left out, before
  // any texture.
  bool skipTilesBeyondEdge;
  // Blend coordinates follow the front-end's blend position and mode; else
  // they are relative to the graph at (0, 0).
  bool readsBlendPosition;
  // A blended quad whose first triangle has no area has TR and BL swapped
  // too; else only one that faces away.
  bool swapFlatQuad;
  // A rectangle outline reversed on either axis swaps both corners; else
  // each axis is ordered on its own.
  bool outlineSwapsBoth;
};

// A renderer's side of the tile draws below, as static members of R:
//   static constexpr Place2DPolicy kPolicy;
//   bool BlendBatch();  // the batch draws with a blend graph
//   float BlendInvWidth(), BlendInvHeight();  // of the blend texture set
//   void PrepareTile(const GraphTileDrawEntry&);  // before a tile other than the first
//   void PrepareBlendTile(const GraphTileDrawEntry*);
//   bool WriteQuad(const GraphQuadCorner[4]);  // TL, TR, BL, BR; false: no room in the batch
// Each draw of tiles below answers -1 at the first quad that found no room
// (the tiles before it stay drawn), else 0.

// The blend graph's tile that goes with tile i of the drawn graph.
const GraphTileDrawEntry* BlendTile(const GraphRecord* graph, const GraphRecord* blend, int i);

enum class RectPlacement { Inside, Outside, Partly };
// Where a rectangle (corners in any order) lies against the draw area.
// Inline: every sprite draw asks.
inline RectPlacement PlaceRect(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const PixelRect& a = FrontView().draw->drawArea;
  if (x1 >= a.left && y1 >= a.top && x2 <= a.right && y2 <= a.bottom) return RectPlacement::Inside;
  if (x2 <= a.left || y2 <= a.top || x1 >= a.right || y1 >= a.bottom) return RectPlacement::Outside;
  return RectPlacement::Partly;
}

// Every corner beyond one edge of the clip rectangle: clamped into it, the
// quad would have no area and draw nothing.
bool CornersBeyondAnEdge(const GraphQuadCorner c[4], const float clip[4]);

// Blend coordinates of a corner: placed on the screen (mode 1) or relative to
// the graph position (graphX, graphY).
template <class R>
void SetBlendCoords(GraphQuadCorner* c, float graphX, float graphY, const GraphTileDrawEntry* blendEntry) {
  if (!blendEntry) return;
  const float tileX = blendEntry->vertex[0][0], tileY = blendEntry->vertex[0][1];
  float blendX = 0.0f, blendY = 0.0f;
  bool onScreen = false;
  if (R::kPolicy.readsBlendPosition) {
    const DrawState& front = *FrontView().draw;
    blendX = (float)front.blendPositionX, blendY = (float)front.blendPositionY;
    onScreen = front.blendPositionMode == 1;
  }
  if (onScreen) {
    c->bu = (c->x - tileX - blendX) * R::BlendInvWidth();
    c->bv = (c->y - tileY - blendY) * R::BlendInvHeight();
  } else {
    c->bu = (graphX - tileX + blendX) * R::BlendInvWidth();
    c->bv = (graphY - tileY + blendY) * R::BlendInvHeight();
  }
}

// Clamps every corner into the clip rectangle; its texture coordinates move
// with it by the graph's scale (a mirrored draw moves them backwards).
template <class R>
void ClipCorners(GraphQuadCorner c[4], const float clip[4], float texWidth, float texHeight, float sx, float sy) {
  for (int i = 0; i < 4; ++i) {
    GraphQuadCorner& k = c[i];
    const float x = k.x < clip[0] ? clip[0] : k.x > clip[2] ? clip[2] : k.x;
    const float y = k.y < clip[1] ? clip[1] : k.y > clip[3] ? clip[3] : k.y;
    // A corner inside stays as it is (its moves below would add zeros), and
    // the divisions are most of a clipped draw's cost.
    if (x == k.x && y == k.y) continue;
    k.u += (x - k.x) / (texWidth * sx);
    k.v += (y - k.y) / (texHeight * sy);
    if (R::kPolicy.cutBlendScaled) {
      k.bu += (x - k.x) * R::BlendInvWidth() / sx;
      k.bv += (y - k.y) * R::BlendInvHeight() / sy;
    } else {
      k.bu += (x - k.x) * R::BlendInvWidth();
      k.bv += (y - k.y) * R::BlendInvHeight();
    }
    k.x = x;
    k.y = y;
  }
}

// The tiles of a graph placed at the front-end's (x, y) and scaled by
// (sx, sy); a scale of 1 gives the unscaled draw's corners exactly.
struct PlacedTiles {
  const GraphRecord* graph;
  const GraphRecord* blendGraph;
  RectPlacement placement;
  float x, y, sx, sy;
  bool stretched;
};

template <class R>
int DrawTilesPlaced(const PlacedTiles& d) {
  constexpr const Place2DPolicy& P = R::kPolicy;
  if (d.placement == RectPlacement::Outside && !P.skipTilesBeyondEdge) return 0;
  const bool blend = R::BlendBatch();
  float clip[4];
  if (d.placement != RectPlacement::Inside) {
    const float* area = FrontView().draw->drawAreaF;
    const float shift = d.stretched && P.stretchedClipAtCentre ? P.pixelCentre : 0.0f;
    for (int k = 0; k < 4; ++k) clip[k] = area[k] - shift;
  }
  const float x = d.x - P.pixelCentre, y = d.y - P.pixelCentre;
  for (int i = 0; i < d.graph->drawEntryCount; ++i) {
    const GraphTileDrawEntry& entry = d.graph->DrawEntries()[i];
    if (i > 0) R::PrepareTile(entry);
    const GraphTileDrawEntry* blendEntry = blend ? BlendTile(d.graph, d.blendGraph, i) : nullptr;
    if (blend) R::PrepareBlendTile(blendEntry);
    GraphQuadCorner c[4];
    TileQuadCorners(entry, c);
    for (GraphQuadCorner& k : c) {
      const float gx = k.x, gy = k.y;
      k.x = x + gx * d.sx;
      k.y = y + gy * d.sy;
      SetBlendCoords<R>(&k, gx, gy, blendEntry);
    }
    if (d.placement != RectPlacement::Inside && entry.tile) {
      if (P.skipTilesBeyondEdge && CornersBeyondAnEdge(c, clip)) continue;
      ClipCorners<R>(c, clip, (float)entry.tile->textureWidth, (float)entry.tile->textureHeight, d.sx, d.sy);
    }
    if (!R::WriteQuad(c)) return -1;
  }
  return 0;
}

// The tiles of a rotated draw; the snap onto the pixel grid works in
// one-tile and many-tile graphs alike, and not with a blend graph.
template <class R>
int DrawTilesRotated(const RotatedGraphDraw& d, const GraphRecord* blendGraph) {
  const RotationPlacement place = PlaceRotation(d);
  const float shift = 0.0f - R::kPolicy.pixelCentre;
  const bool blend = R::BlendBatch();
  for (int i = 0; i < d.graph->drawEntryCount; ++i) {
    const GraphTileDrawEntry& entry = d.graph->DrawEntries()[i];
    if (i > 0) R::PrepareTile(entry);
    const GraphTileDrawEntry* blendEntry = blend ? BlendTile(d.graph, blendGraph, i) : nullptr;
    if (blend) R::PrepareBlendTile(blendEntry);
    GraphQuadCorner c[4];
    TileQuadCorners(entry, c);
    for (GraphQuadCorner& k : c) SetBlendCoords<R>(&k, k.x, k.y, blendEntry);
    RotateTileCorners(d, place, shift, d.graph->drawEntryCount == 1, c);
    if (!blend) SnapRotatedQuadToGrid(d, place, shift, c);
    if (!R::WriteQuad(c)) return -1;
  }
  return 0;
}

// True when the quadrilateral (TL, TR, BL, BR as x, y) is an upright
// rectangle: drawn as a stretched graph.
inline bool QuadIsUprightRect(const int32_t* p) { return p[0] == p[4] && p[2] == p[6] && p[1] == p[3] && p[5] == p[7]; }

// Whole corners as the renderer's device positions (see Place2DPolicy).
template <class R>
void QuadCornersPlaced(const int32_t* p, float f[8]) {
  for (int i = 0; i < 8; ++i) f[i] = (float)p[i] - R::kPolicy.pixelCentre;
}

// The tiles of a graph with a blend graph on a quadrilateral whose corners
// (TL, TR, BL, BR as x, y) are the front-end's: each tile corner goes by the
// triangle of the quadrilateral it lies in.
template <class R>
int DrawTilesOnQuad(const int32_t* p, const GraphRecord* graph, const GraphRecord* blendGraph) {
  const float w = graph->widthF, h = graph->heightF;
  float f[8];
  QuadCornersPlaced<R>(p, f);
  const float tlx = f[0], tly = f[1], trx = f[2], try_ = f[3], blx = f[4], bly = f[5], brx = f[6], bry = f[7];
  const bool blend = R::BlendBatch();
  for (int i = 0; i < graph->drawEntryCount; ++i) {
    const GraphTileDrawEntry& entry = graph->DrawEntries()[i];
    if (i > 0) R::PrepareTile(entry);
    const GraphTileDrawEntry* blendEntry = blend ? BlendTile(graph, blendGraph, i) : nullptr;
    if (blend) R::PrepareBlendTile(blendEntry);
    GraphQuadCorner c[4];
    TileQuadCorners(entry, c);
    for (int k = 0; k < 4; ++k) {
      GraphQuadCorner& q = c[k];
      const float cx = q.x, cy = q.y;
      if (entry.aboveDiagonal[k]) {
        q.x = cx * (trx - tlx) / w + cy * (blx - tlx) / h + tlx;
        q.y = cx * (try_ - tly) / w + cy * (bly - tly) / h + tly;
      } else {
        q.x = brx + (cx - w) * (brx - blx) / w + (cy - h) * (brx - trx) / h;
        q.y = bry + (cx - w) * (bry - bly) / w + (cy - h) * (bry - try_) / h;
      }
      SetBlendCoords<R>(&q, cx, cy, blendEntry);
    }
    // Both triangles keep the winding of the top and left edges.
    const float cross = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[1].y - c[0].y) * (c[2].x - c[0].x);
    if (cross < 0 || (cross == 0 && R::kPolicy.swapFlatQuad)) std::swap(c[1], c[2]);
    if (!R::WriteQuad(c)) return -1;
  }
  return 0;
}

// A one-tile graph on each quad of a list (x, y, u, v per corner); blend
// coordinates from the tile's own corners.
template <class R>
int DrawTilesQuadList(const GraphQuadList* list, const GraphRecord* graph, const GraphRecord* blendGraph) {
  const float s = R::kPolicy.pixelCentre;
  const bool blend = R::BlendBatch();
  const GraphTileDrawEntry* blendEntry = blend ? BlendTile(graph, blendGraph, 0) : nullptr;
  if (blend) R::PrepareBlendTile(blendEntry);
  GraphQuadCorner tileCorners[4];
  TileQuadCorners(graph->DrawEntries()[0], tileCorners);
  for (int q = 0; q < list->count; ++q) {
    const float* f = list->vertices + q * 16;  // four corners of (x, y, u, v)
    GraphQuadCorner c[4];
    for (int k = 0; k < 4; ++k) {
      c[k] = GraphQuadCorner{f[k * 4] - s, f[k * 4 + 1] - s, f[k * 4 + 2], f[k * 4 + 3], 0, 0};
      SetBlendCoords<R>(&c[k], tileCorners[k].x, tileCorners[k].y, blendEntry);
    }
    if (!R::WriteQuad(c)) return -1;
  }
  return 0;
}

// Each tile of a graph on its part of a quadrilateral (TL, TR, BL, BR as
// x, y): draw(tileCorners, entry) for every tile; -1 at the first draw that
// answers -1, else 0.
template <class Draw>
int ForEachTileOnQuad(const float* corners, const GraphRecord* graph, Draw draw) {
  const double w = graph->widthF, h = graph->heightF;
  for (int i = 0; i < graph->drawEntryCount; ++i) {
    const GraphTileDrawEntry& entry = graph->DrawEntries()[i];
    float tile[8];
    for (int k = 0; k < 4; ++k) {
      const double a = entry.vertex[k][1] / h, b = entry.vertex[k][0] / w;
      const double lx = corners[0] + a * (corners[4] - corners[0]), ly = corners[1] + a * (corners[5] - corners[1]);
      const double rx = corners[2] + a * (corners[6] - corners[2]), ry = corners[3] + a * (corners[7] - corners[3]);
      tile[k * 2] = (float)(lx + b * (rx - lx));
      tile[k * 2 + 1] = (float)(ly + b * (ry - ly));
    }
    if (draw(tile, &entry) < 0) return -1;
  }
  return 0;
}

// One tile on a quadrilateral (TL, TR, BL, BR as x, y device positions) once
// its texture is in place: one quad where the opposite edges are near
// parallel (or wholeQuad), else the grid that follows its shape. Besides
// WriteQuad, R has
//   int DrawTileGrid(const float* corners, const TileUvSpan&);  // 0, or -1 when nothing was drawn
// -1 when the quad found no room in the batch.
template <class R>
int DrawTileOnQuad(const float* corners, const GraphTileDrawEntry& tile, bool wholeQuad) {
  const float* p = corners;
  if (!wholeQuad && !IsNearParallelogram(p)) return R::DrawTileGrid(p, TileUvOnGrid(tile));
  const TileUvSpan t = TileUvOnQuad(tile);
  GraphQuadCorner c[4] = {{p[0], p[1], t.u0, t.v0, 0, 0},
                          {p[2], p[3], t.u1, t.v0, 0, 0},
                          {p[4], p[5], t.u0, t.v1, 0, 0},
                          {p[6], p[7], t.u1, t.v1, 0, 0}};
  if (QuadCornersFlipped(p)) std::swap(c[1], c[2]);
  return R::WriteQuad(c) ? 0 : -1;
}

// ---- Untextured rectangles ----

// An outline's corners in order, as the renderer's policy orders them.
template <class R>
void OrderOutlineCorners(int* x1, int* y1, int* x2, int* y2) {
  if (R::kPolicy.outlineSwapsBoth) {
    if (*x1 > *x2 || *y1 > *y2) {
      std::swap(*x1, *x2);
      std::swap(*y1, *y2);
    }
    return;
  }
  if (*x1 > *x2) std::swap(*x1, *x2);
  if (*y1 > *y2) std::swap(*y1, *y2);
}

// A filled rectangle's corners (any order) put in order and clamped into
// the draw area; false when nothing of it is left.
inline bool ClampFilledRect(int* x1, int* y1, int* x2, int* y2, const PixelRect& area) {
  if (*x1 > *x2) std::swap(*x1, *x2);
  if (*y1 > *y2) std::swap(*y1, *y2);
  auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
  *x1 = clamp(*x1, area.left, area.right);
  *x2 = clamp(*x2, area.left, area.right);
  *y1 = clamp(*y1, area.top, area.bottom);
  *y2 = clamp(*y2, area.top, area.bottom);
  return *x1 != *x2 && *y1 != *y2;
}

// The rectangle (l, t, r, b) as two triangles TL, TR, BL, BR, BL, TR:
// put(index, x, y) for each of the six vertices.
template <class Put>
void PutRectTriangles(float l, float t, float r, float b, Put put) {
  put(0, l, t);
  put(1, r, t);
  put(2, l, b);
  put(3, r, b);
  put(4, l, b);
  put(5, r, t);
}

// An ordered outline as four bars (top, right, left, bottom; no pixel is
// covered twice), each as PutRectTriangles's six vertices: put(index, x, y)
// with index 0..23.
template <class Put>
void PutOutlineTriangles(int x1, int y1, int x2, int y2, Put put) {
  const float bars[4][4] = {{(float)x1, (float)y1, (float)x2, (float)(y1 + 1)},
                            {(float)(x2 - 1), (float)(y1 + 1), (float)x2, (float)y2},
                            {(float)x1, (float)(y1 + 1), (float)(x1 + 1), (float)y2},
                            {(float)(x1 + 1), (float)(y2 - 1), (float)(x2 - 1), (float)y2}};
  for (int i = 0; i < 4; ++i) {
    PutRectTriangles(bars[i][0], bars[i][1], bars[i][2], bars[i][3],
                     [&](int k, float x, float y) { put(i * 6 + k, x, y); });
  }
}

// The line and rectangle draws of a renderer's table. Its side, as static
// members of R, besides kPolicy and the circles' BeginShape, ShapeColor and
// Put below:
//   bool StartDraw();  // false: the draw returns -1
//   Vertex* ReserveLines(int count), *ReserveTriangles(int count);  // in the
//       batch; null: the draw returns -1
//   LineEnds PlaceLine(int x1, int y1, int x2, int y2);  // on the device's pixel grid

// A line's ends as the device draws them.
struct LineEnds {
  float x1, y1, x2, y2;
};

// A line that ends before (x2, y2); nothing for a point.
template <class R>
int DrawLineEntry(int x1, int y1, int x2, int y2, uint32_t color) {
  if (!R::StartDraw()) return -1;
  if (x1 == x2 && y1 == y2) return 0;
  if (!R::BeginShape()) return 0;
  const LineEnds e = R::PlaceLine(x1, y1, x2, y2);
  typename R::Vertex* v = R::ReserveLines(2);
  if (!v) return -1;
  const typename R::Color c = R::ShapeColor(color);
  R::Put(&v[0], e.x1, e.y1, c);
  R::Put(&v[1], e.x2, e.y2, c);
  return 0;
}

template <class R>
int DrawRectangleOutlineEntry(int x1, int y1, int x2, int y2, uint32_t color) {
  if (!R::StartDraw()) return -1;
  OrderOutlineCorners<R>(&x1, &y1, &x2, &y2);
  if (!R::BeginShape()) return 0;
  typename R::Vertex* v = R::ReserveTriangles(24);
  if (!v) return -1;
  const typename R::Color c = R::ShapeColor(color);
  PutOutlineTriangles(x1, y1, x2, y2, [&](int i, float x, float y) { R::Put(&v[i], x, y, c); });
  return 0;
}

template <class R>
int DrawFilledRectangleEntry(int x1, int y1, int x2, int y2, uint32_t color) {
  if (!R::StartDraw()) return -1;
  if (!ClampFilledRect(&x1, &y1, &x2, &y2, FrontView().draw->drawArea)) return 0;
  if (!R::BeginShape()) return 0;
  typename R::Vertex* v = R::ReserveTriangles(6);
  if (!v) return -1;
  const typename R::Color c = R::ShapeColor(color);
  PutRectTriangles((float)x1, (float)y1, (float)x2, (float)y2,
                   [&](int i, float x, float y) { R::Put(&v[i], x, y, c); });
  return 0;
}

// The line and rectangle rows of a renderer's table.
template <class R>
void FillShapeDrawOps(GraphicsBackEndOps* o) {
  o->DrawLine = DrawLineEntry<R>;
  o->DrawRectangleOutline = DrawRectangleOutlineEntry<R>;
  o->DrawFilledRectangle = DrawFilledRectangleEntry<R>;
}

// ---- Untextured circles ----

// A renderer's side of the circles, as static members of R:
//   using Vertex; using Color;
//   bool BeginShape();  // the untextured set-up; false: the draw returns 0
//   Color ShapeColor(uint32_t color);  // after the set-up
//   void Put(Vertex*, float x, float y, Color);
//   void DrawPoints(const Vertex*, int count), DrawLines(const Vertex*, int count);
//   float kPointOffset;  // where an outline point sits in its pixel
//   CircleSpanOffsets FilledSpanOffsets(), RingSpanOffsets();

// Vertices of one circle draw before they are sent.
constexpr int kCircleChunk = 2000;

// Where a span's ends and its row sit against the device's pixel grid.
struct CircleSpanOffsets {
  float left, right, row;
};

// Circle rows as line-list pairs in a work array, clipped to the draw area
// and drawn in chunks.
template <class R>
struct CircleSpanWriter {
  typename R::Vertex* vertices;
  int count;
  typename R::Color color;
  CircleSpanOffsets at;

  void Add(int y, int xl, int xr) {
    const PixelRect& a = FrontView().draw->drawArea;
    if (y < a.top || y >= a.bottom || xr < a.left || xl >= a.right) return;
    const int left = xl > a.left ? xl : a.left;
    const int right = xr < a.right - 1 ? xr : a.right - 1;
    R::Put(&vertices[count++], (float)left + at.left, (float)y + at.row, color);
    R::Put(&vertices[count++], (float)(right + 1) + at.right, (float)y + at.row, color);
    if (count >= kCircleChunk) Flush();
  }
  void Flush() {
    if (count) R::DrawLines(vertices, count);
    count = 0;
  }
};

// Work array 0 holds one chunk of 20-byte untextured vertices.
constexpr size_t kCircleWorkBytes = 40000;

// A circle's outline as points, or filled as one span per row (never a row
// twice), once the batch is flushed; -1 without work memory.
template <class R>
int DrawCircleShape(int x, int y, int r, uint32_t color, int fill, int rightLessOne, int bottomLessOne) {
  auto* work = static_cast<typename R::Vertex*>(ReserveGraphicsWorkBufferMemory(0, kCircleWorkBytes));
  if (!work) return -1;
  if (!R::BeginShape()) return 0;
  const typename R::Color c = R::ShapeColor(color);
  const int sx = rightLessOne ? 1 : 0, sy = bottomLessOne ? 1 : 0;
  const PixelRect& area = FrontView().draw->drawArea;
  if (!fill) {
    int count = 0;
    auto plot = [&](int px, int py) {
      if (px < area.left || px >= area.right || py < area.top || py >= area.bottom) return;
      R::Put(&work[count++], (float)px + R::kPointOffset, (float)py + R::kPointOffset, c);
      if (count >= kCircleChunk) {
        R::DrawPoints(work, count);
        count = 0;
      }
    };
    ForEachCircleOutlinePoint(x, y, r, sx, sy, plot);
    if (count) R::DrawPoints(work, count);
    return 0;
  }
  const int rows = area.bottom > 0 ? area.bottom : 0;
  auto* done = static_cast<uint8_t*>(ReserveGraphicsWorkBufferMemory(1, (size_t)rows + 1));
  if (!done) {
    AddLogUtf16(u"メモリの確保に失敗しました in G_D3D_DrawCircle\n");
    return -1;
  }
  std::memset(done, 0, (size_t)rows + 1);
  CircleSpanWriter<R> spans{work, 0, c, R::FilledSpanOffsets()};
  auto span = [&](int yy, int xl, int xr) {
    if (yy < area.top || yy >= area.bottom || xr < area.left || xl >= area.right || done[yy]) return;
    done[yy] = 1;
    spans.Add(yy, xl, xr);
  };
  ForEachCircleSpan(x, y, r, sx, sy, span);
  spans.Flush();
  return 0;
}

// A ring `thickness` pixels wide as one span per row part, once the batch is
// flushed; -1 without work memory.
template <class R>
int DrawCircleRing(int x, int y, int r, uint32_t color, int thickness) {
  const PixelRect& area = FrontView().draw->drawArea;
  const int rows = area.bottom > 0 ? area.bottom : 0;
  auto* work = static_cast<typename R::Vertex*>(ReserveGraphicsWorkBufferMemory(0, kCircleWorkBytes));
  if (!work) return -1;
  auto* table = static_cast<CircleSpan*>(ReserveGraphicsWorkBufferMemory(1, ((size_t)rows + 1) * sizeof(CircleSpan)));
  if (!table) return -1;
  std::memset(table, 0, ((size_t)rows + 1) * sizeof(CircleSpan));
  if (!R::BeginShape()) return 0;
  BuildCircleEdgeList(x, y, r, thickness, table);
  CircleSpanWriter<R> spans{work, 0, R::ShapeColor(color), R::RingSpanOffsets()};
  ForEachRingSpan(table, area.top, area.bottom, [&](int row, int left, int right) { spans.Add(row, left, right); });
  spans.Flush();
  return 0;
}

// ---- The graph draws of a renderer's table ----

// A renderer's side of these, besides the tile draws' members of R:
//   bool StartDraw();  // false: the draw returns -1
//   bool BeginGraph(const GraphRecord*, uint32_t flags);  // first tile's texture and
//       set-up; false when the batch then draws no graphs
//   int DrawTileToQuad(const float corners[8], const GraphTileDrawEntry*);

// The set-up flags of a graph draw with the front-end's flags.
inline uint32_t GraphDrawFlags(const GraphRecord* graph, int transparent, int pixelExact) {
  return GraphSetupFlags(graph, (transparent ? kSetup2DTransparent : 0u) | (pixelExact ? kSetup2DPixelExact : 0u));
}

template <class R>
int DrawGraphAtPointEntry(int x, int y, float xf, float yf, GraphRecord* graph, GraphRecord* blendGraph,
                          int transparent, int pixelExact) {
  if (!R::StartDraw()) return -1;
  if (!graph || graph->drawEntryCount < 1) return 0;
  if (!R::BeginGraph(graph, GraphDrawFlags(graph, transparent, pixelExact))) return 0;
  return DrawTilesPlaced<R>(
      {graph, blendGraph, PlaceRect(x, y, x + graph->width, y + graph->height), xf, yf, 1.0f, 1.0f, false});
}

// Under linear filtering (mode 1) a stretch is never drawn pixel-exact.
template <class R>
int DrawGraphStretchedEntry(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                            GraphRecord* graph, GraphRecord* blendGraph, int transparent, int pixelExact) {
  if (!R::StartDraw()) return -1;
  if (x1 == x2 || y1 == y2) return -1;
  if (!graph || graph->drawEntryCount < 1) return 0;
  const int exact = pixelExact && FrontView().draw->drawFilterMode != 1 ? 1 : 0;
  if (!R::BeginGraph(graph, GraphDrawFlags(graph, transparent, exact))) return 0;
  const float sx = (x2f - x1f) / graph->widthF, sy = (y2f - y1f) / graph->heightF;
  return DrawTilesPlaced<R>({graph, blendGraph, PlaceRect(x1, y1, x2, y2), x1f, y1f, sx, sy, true});
}

template <class R>
int DrawGraphRotatedEntry(int x, int y, float xf, float yf, double scale, double angle, GraphRecord* graph,
                          GraphRecord* blendGraph, int transparent, int reverseX, int reverseY, int pixelExact) {
  if (!R::StartDraw()) return -1;
  if (scale == 0.0) return -1;
  if (!graph || graph->drawEntryCount < 1) return 0;
  if (!R::BeginGraph(graph, GraphDrawFlags(graph, transparent, pixelExact))) return 0;
  const RotatedGraphDraw d{graph, x, y, xf, yf, scale, angle, reverseX, reverseY, pixelExact,
                           FrontView().draw->drawFilterMode};
  return DrawTilesRotated<R>(d, blendGraph);
}

// One-tile graphs only.
template <class R>
int DrawGraphQuadListEntry(const GraphQuadList* list, GraphRecord* graph, GraphRecord* blendGraph) {
  if (!R::StartDraw()) return -1;
  if (!graph || graph->drawEntryCount != 1) return -1;
  if (!R::BeginGraph(graph, GraphDrawFlags(graph, list->transparent, 0))) return 0;
  return DrawTilesQuadList<R>(list, graph, blendGraph);
}

// A graph without a blend graph on corners (TL, TR, BL, BR as x, y) that are
// device positions: one tile at once, or each tile on its part.
template <class R>
int DrawGraphOnPlacedQuad(const float* corners, GraphRecord* graph, int transparent) {
  if (!R::BeginGraph(graph, GraphSetupFlags(graph, transparent ? kSetup2DTransparent : 0u))) return 0;
  if (graph->drawEntryCount == 1) return R::DrawTileToQuad(corners, &graph->DrawEntries()[0]);
  return ForEachTileOnQuad(
      corners, graph, [](const float* tile, const GraphTileDrawEntry* entry) { return R::DrawTileToQuad(tile, entry); });
}

// The front-end's whole corners (TL, TR, BL, BR as x, y): an upright
// rectangle is a stretched draw. The last argument is the front-end's and
// unused.
template <class R>
int DrawGraphToQuadEntry(const int32_t* corners, GraphRecord* graph, GraphRecord* blendGraph, int transparent, int) {
  if (!R::StartDraw()) return -1;
  if (!graph || graph->drawEntryCount < 1) return 0;
  const int32_t* p = corners;
  if (QuadIsUprightRect(p)) {
    return DrawGraphStretchedEntry<R>(p[0], p[1], p[6], p[7], (float)p[0], (float)p[1], (float)p[6], (float)p[7],
                                      graph, blendGraph, transparent, 1);
  }
  if (!blendGraph) {
    float f[8];
    QuadCornersPlaced<R>(p, f);
    return DrawGraphOnPlacedQuad<R>(f, graph, transparent);
  }
  const uint32_t bits = (transparent ? kSetup2DTransparent : 0u) | kSetup2DPixelExact;
  if (!R::BeginGraph(graph, GraphSetupFlags(graph, bits))) return 0;
  return DrawTilesOnQuad<R>(p, graph, blendGraph);
}

// The front-end's float corners, already device positions; a blend graph
// goes by whole corners.
template <class R>
int DrawGraphToQuadFloatEntry(const float* corners, GraphRecord* graph, GraphRecord* blendGraph, int transparent,
                              int) {
  if (!R::StartDraw()) return -1;
  if (!graph || graph->drawEntryCount < 1) return 0;
  if (blendGraph) {
    int32_t p[8];
    for (int i = 0; i < 8; ++i) p[i] = (int32_t)corners[i];
    return DrawGraphToQuadEntry<R>(p, graph, blendGraph, transparent, 0);
  }
  return DrawGraphOnPlacedQuad<R>(corners, graph, transparent);
}

// Every graph draw row of a renderer's table.
template <class R>
void FillGraphDrawOps(GraphicsBackEndOps* o) {
  o->DrawGraphAtPoint = DrawGraphAtPointEntry<R>;
  o->DrawGraphStretched = DrawGraphStretchedEntry<R>;
  o->DrawGraphRotated = DrawGraphRotatedEntry<R>;
  o->DrawGraphToQuad = DrawGraphToQuadEntry<R>;
  o->DrawGraphToQuadFloat = DrawGraphToQuadFloatEntry<R>;
  o->DrawGraphQuadList = DrawGraphQuadListEntry<R>;
}

}  // namespace ReRaz
