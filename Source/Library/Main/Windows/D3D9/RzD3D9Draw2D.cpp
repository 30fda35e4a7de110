// The Direct3D 9 2D primitives: shapes (lines, rectangles, thick lines,
// circles), graphs at a point, stretched, rotated and on quadrilaterals, quad
// lists, caller vertex arrays and the vertex grid. Batched primitives append
// finished vertices through the append protocol of the vertex batch; circles,
// thick lines, grids and caller arrays are drawn at once. Called by the
// front-end's dispatch (RzD3D9BackEnd.cpp).
//
// Pixel centres lie on whole coordinates on this device: graph quads, quad
// lists and thick lines are placed half a pixel up and left of the
// front-end's positions, so that they cover the pixels, and texels fall on
// the pixels, that they do on the Direct3D 11 renderer.
#include <cmath>
#include <cstring>
#include <utility>

#include "../../RzCircleStep.h"
#include "../../RzDisplay.h"
#include "../../RzGraphicsNeighbours.h"
#include "../../RzLog.h"
#include "RzD3D9Device.h"
#include "RzD3D9Draw2D.h"
#include "RzD3D9State.h"
#include "../../RzGraphicsView.h"

namespace ReRaz {

namespace {

// Vertices of one drawn-at-once call before it is sent.
constexpr int kDirectChunk = 2000;
// The half-pixel shift of graph quads (see the file comment).
constexpr float kHalf = 0.5f;

const DrawState& Front() { return *FrontView().draw; }
float Z() { return Front().drawDepth2D; }

// The colour of an untextured vertex: each channel scaled by the batch draw colour.
D3DCOLOR ShapeColor(uint32_t color) {
  // Integer scaling rounds down: channel 200 with draw colour 128 gives 200 * 128 / 255 = 100, and
  // 255 leaves the channel as it is.
  int r, g, b;
  SplitScreenColorValue(color, &r, &g, &b);
  const D3DCOLOR d = g_D3D9Batch.drawColor;
  const uint32_t rr = (uint32_t)r * (d >> 16 & 0xFF) / 255, gg = (uint32_t)g * (d >> 8 & 0xFF) / 255,
                 bb = (uint32_t)b * (d & 0xFF) / 255;
  // The colour argument carries no alpha into the result; the top byte comes from the batch draw
  // colour alone.
  return (d & 0xFF000000u) | rr << 16 | gg << 8 | bb;
}

// The 1.0f beside the depth marks a position already given in screen pixels, so no matrix is
// applied to it.
void Put(D3D9Vertex2D* v, float x, float y, D3DCOLOR color) { *v = D3D9Vertex2D{x, y, Z(), 1.0f, color}; }

// Call it after BeginPrimitive(0x20, nullptr): the cast assumes the batch stands ready for
// untextured vertices. The caller has to fill all n vertices it reserved.
D3D9Vertex2D* ReserveShape(int n, D3DPRIMITIVETYPE type) {
  return reinterpret_cast<D3D9Vertex2D*>(Graphics_D3D9_ReserveVertices(n, type));
}

// Draws caller or work-array vertices at once with the current set-up.
int DrawNow(int vertexType, D3DPRIMITIVETYPE type, const void* vertices, int count, int stride) {
  // A count that makes no whole primitive returns 0, as success, before the device or the
  // draw-call counter is touched.
  const int primitives = D3D9PrimitiveCount(type, count);
  if (primitives <= 0) return 0;
  // DrawPrimitiveUP takes raw bytes, so the device must know the vertex layout before the call;
  // `stride` has to match that type.
  Graphics_D3D9_SetVertexTypeForDraw(vertexType);
  const HRESULT hr = Direct3DDevice9_DrawPrimitiveUP(type, (UINT)primitives, vertices, (UINT)stride);
  Graphics_D3D9_CountDrawCall();
  return FAILED(hr) ? -1 : 0;
}

// Untextured shapes drawn at once: the batch goes first.
int BeginShapeNow() {
  // Vertices still queued belong to earlier draws; sending them before this shape keeps the order
  // in which the caller drew.
  Graphics_D3D9_FlushVertexBatch(0);
  return Graphics_D3D9_BeginPrimitive(0x20, nullptr);
}

// Spans of circle rows as line-list pairs in a work array, drawn in chunks.
struct SpanWriter {
  // Borrowed work memory with room for kDirectChunk vertices. Add writes two at a time, so the
  // count reaches 2000 exactly and is flushed before a further pair could overrun it.
  D3D9Vertex2D* vertices;
  int count;
  D3DCOLOR color;
  // Added to the x of a span's left and right end; the y stays on the row.
  float offsetLeft, offsetRight;

  void Add(int y, int xl, int xr) {
    // xl and xr are both pixels of the span, while the area's right and bottom edges lie outside
    // it. With an area of 0 to 640, a span from -5 to 700 becomes 0 to 639.
    const PixelRect& a = Front().drawArea;
    if (y < a.top || y >= a.bottom || xr < a.left || xl >= a.right) return;
    const int left = xl > a.left ? xl : a.left;
    const int right = xr < a.right - 1 ? xr : a.right - 1;
    Put(&vertices[count++], (float)left + offsetLeft, (float)y, color);
    // The line ends one past the last pixel because a line leaves its end pixel undrawn: pixels 0
    // to 639 need a line from 0 to 640.
    Put(&vertices[count++], (float)(right + 1) + offsetRight, (float)y, color);
    if (count >= kDirectChunk) Flush();
  }
  // The caller must run this once after its last Add, or the spans of an unfilled chunk are lost.
  // An empty writer sends nothing.
  void Flush() {
    if (count) DrawNow(1, D3DPT_LINELIST, vertices, count, sizeof(D3D9Vertex2D));
    count = 0;
  }
};

// ---- Graph tiles ----

uint32_t GraphFlags(const GraphRecord* graph, uint32_t bits) {
  // Builds the flag word for BeginPrimitive: the graph bit, the caller's bits, and one bit each
  // for an image with alpha and with alpha test. A graph without an image gets neither of these
  // two.
  uint32_t flags = 0x8000 | bits;
  if (graph->image && graph->image->format.alpha) flags |= 0x10000;
  if (graph->image && graph->image->format.alphaTest) flags |= 0x20000;
  return flags;
}

IDirect3DBaseTexture9* TileTexture(const GraphTileDrawEntry& entry) {
  // An entry without a tile gives a null texture instead of reading through the missing tile.
  const D3D9GraphTextureRecord* r = entry.tile ? D3D9Tile(*entry.tile) : nullptr;
  return r ? r->texture : nullptr;
}

int TexturedPreamble(const GraphRecord* graph, uint32_t flags) {
  // Begins with the texture of entry 0, so the graph must have at least one entry. This is why the
  // tile loops call PrepareTile from the second tile on.
  return Graphics_D3D9_BeginPrimitive(flags, TileTexture(graph->DrawEntries()[0]));
}

// WriteQuad has a vertex layout for these two kinds and no other. The draws test it after
// BeginPrimitive and give up quietly with 0 when neither is set.
bool KindDrawsGraphs() { return g_D3D9Batch.textureKind == 1 || g_D3D9Batch.textureKind == 2; }

// Before a tile other than the first: its texture, and the draw mode again when it changed.
void PrepareTile(const GraphTileDrawEntry& entry) {
  Graphics_D3D9_DrawMode_SetTexture(TileTexture(entry));
  // The draw mode is applied again just when the texture really changed, so neighbouring tiles on
  // one texture cost no state change.
  if (g_D3D9DrawMode.textureChanged) Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, 1);
}

const GraphTileDrawEntry* BlendTile(const GraphRecord* graph, const GraphRecord* blend, int i) {
  if (!blend || blend->drawEntryCount < 1) return nullptr;
  // Graphs cut into the same number of tiles are paired by index. Otherwise the first blend tile
  // serves every tile: four graph tiles with a one-tile blend graph all use blend tile 0.
  return blend->drawEntryCount == graph->drawEntryCount ? &blend->DrawEntries()[i] : &blend->DrawEntries()[0];
}

void PrepareBlendTile(const GraphTileDrawEntry* blendEntry) {
  // Without a blend tile the blend texture set before stays in place.
  if (!blendEntry || !blendEntry->tile) return;
  // This has to come before SetBlendCoords and ClipCorners for the same tile, since both read the
  // blend scale factors out of the draw mode.
  Graphics_D3D9_DrawMode_SetBlendTexture(TileTexture(*blendEntry), blendEntry->tile->textureWidth,
                                         blendEntry->tile->textureHeight);
  if (g_D3D9DrawMode.textureChanged) Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, 1);
}

// A quad corner: position, graph coordinates, blend coordinates.
struct Corner {
  // Until SetBlendCoords runs x and y may still be graph coordinates; the draws turn them into
  // screen positions in place. bu and bv stay 0 in a draw without a blend graph.
  float x, y, u, v, bu, bv;
};

// TL, TR, BL, BR as two triangles: c0, c1, c2, c3, c2, c1.
void WriteQuad(const Corner c[4]) {
  // The triangles share the edge c1 to c2 and turn the same way, so the quad as a whole has one
  // winding. Swapping c1 and c2 reverses both triangles together, which the quadrilateral draws
  // rely on.
  static const int kOrder[6] = {0, 1, 2, 3, 2, 1};
  const D3DCOLOR color = g_D3D9Batch.drawColor;
  const float z = Z();
  // The two kinds have vertices of different size, so the pointer type must follow the kind the
  // batch was begun with. With another kind nothing is reserved or written.
  if (g_D3D9Batch.textureKind == 1) {
    auto* v = reinterpret_cast<D3D9Vertex2DTex*>(Graphics_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST));
    for (int i = 0; i < 6; ++i) {
      const Corner& k = c[kOrder[i]];
      v[i] = D3D9Vertex2DTex{k.x, k.y, z, 1.0f, color, k.u, k.v};
    }
  } else if (g_D3D9Batch.textureKind == 2) {
    auto* v = reinterpret_cast<D3D9Vertex2DBlend*>(Graphics_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST));
    for (int i = 0; i < 6; ++i) {
      const Corner& k = c[kOrder[i]];
      // The blend coordinates fill the first coordinate pair here and the graph's own the second,
      // unlike the plain textured vertex, where the graph's pair is the first. The second colour
      // is constant white.
      v[i] = D3D9Vertex2DBlend{k.x, k.y, z, 1.0f, color, 0xFFFFFFFFu, k.bu, k.bv, k.u, k.v};
    }
  }
}

// Blend coordinates of a corner: relative to the graph, or placed on the screen (mode 1).
void SetBlendCoords(Corner* c, float graphX, float graphY, const GraphTileDrawEntry* blendEntry) {
  // Leaves bu and bv at the zeros TileCorners put there.
  if (!blendEntry) return;
  const D3D9DrawModeParams& m = g_D3D9DrawMode;
  const DrawState& front = Front();
  // A blend tile's vertices are positions within the whole blend graph, so its corner is
  // subtracted to get a position within that tile's texture.
  const float tileX = blendEntry->vertex[0][0], tileY = blendEntry->vertex[0][1];
  // The position offset changes sign between the modes. With x = 60, offset 10, tile corner 0 and
  // an inverse width of 0.01, mode 1 gives (60 - 10) * 0.01 = 0.5 and the other mode (60 + 10) *
  // 0.01 = 0.7.
  if (front.blendPositionMode == 1) {
    c->bu = (c->x - tileX - (float)front.blendPositionX) * m.blendInvWidth;
    c->bv = (c->y - tileY - (float)front.blendPositionY) * m.blendInvHeight;
  } else {
    c->bu = (graphX - tileX + (float)front.blendPositionX) * m.blendInvWidth;
    c->bv = (graphY - tileY + (float)front.blendPositionY) * m.blendInvHeight;
  }
}

void TileCorners(const GraphTileDrawEntry& e, Corner c[4]) {
  // Each entry vertex holds x, y, u, v. The texture part is an upright rectangle, so u comes from
  // the two top corners and v from the top-left and bottom-left ones. The positions are still in
  // graph pixels.
  const float u0 = e.vertex[0][2], u1 = e.vertex[1][2];
  const float v0 = e.vertex[0][3], v1 = e.vertex[2][3];
  c[0] = Corner{e.vertex[0][0], e.vertex[0][1], u0, v0, 0, 0};
  c[1] = Corner{e.vertex[1][0], e.vertex[1][1], u1, v0, 0, 0};
  c[2] = Corner{e.vertex[2][0], e.vertex[2][1], u0, v1, 0, 0};
  c[3] = Corner{e.vertex[3][0], e.vertex[3][1], u1, v1, 0, 0};
}

// Clamps every corner into the clip rectangle; its coordinates move with it.
void ClipCorners(Corner c[4], const float clip[4], float texWidthScaled, float texHeightScaled) {
  // Works for upright quads, where x and u move together. A texture 256 wide at scale 2 spans 512
  // pixels, so a corner moved from -64 to 0 gains 64 / 512 = 0.125 in u. For a mirrored graph the
  // scaled width is negative and u moves the other way. A tile wholly outside collapses to zero
  // area on the clip edge.
  const D3D9DrawModeParams& m = g_D3D9DrawMode;
  for (int i = 0; i < 4; ++i) {
    Corner& k = c[i];
    const float x = k.x < clip[0] ? clip[0] : k.x > clip[2] ? clip[2] : k.x;
    const float y = k.y < clip[1] ? clip[1] : k.y > clip[3] ? clip[3] : k.y;
    k.u += (x - k.x) / texWidthScaled;
    k.v += (y - k.y) / texHeightScaled;
    k.bu += (x - k.x) * m.blendInvWidth;
    k.bv += (y - k.y) * m.blendInvHeight;
    k.x = x;
    k.y = y;
  }
}

// Decides the work in DrawTilesPlaced: Outside draws nothing, Inside skips the clamping, and
// Partly clamps the corners of each tile.
enum class Placement { Inside, Outside, Partly };

Placement PlaceRect(int x1, int y1, int x2, int y2) {
  // Sorted first, so a mirrored rectangle, given right to left or bottom to top, is judged like an
  // upright one.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const PixelRect& a = Front().drawArea;
  // Touching an edge from within counts as inside: in an area 0 to 640 wide, x2 = 640 is Inside,
  // while x1 = 640 is Outside.
  if (x1 >= a.left && y1 >= a.top && x2 <= a.right && y2 <= a.bottom) return Placement::Inside;
  if (x2 <= a.left || y2 <= a.top || x1 >= a.right || y1 >= a.bottom) return Placement::Outside;
  return Placement::Partly;
}

// The tiles of a graph placed at (x, y) and scaled by (sx, sy).
struct PlacedTiles {
  GraphRecord* graph;
  GraphRecord* blendGraph;
  Placement placement;
  // (x, y) is where the graph's origin lands, with the half pixel already taken off by the caller.
  // A negative scale mirrors the graph.
  float x, y, sx, sy;
  float clipShift;  // subtracted from the draw area's edges
};

void DrawTilesPlaced(const PlacedTiles& d) {
  if (d.placement == Placement::Outside) return;
  const bool blend = g_D3D9Batch.textureKind == 2;
  const float* area = Front().drawAreaF;
  // Corners moved by half a pixel need edges moved by the same amount: with a shift of 0.5 a right
  // edge of 640 clips at 639.5.
  const float clip[4] = {area[0] - d.clipShift, area[1] - d.clipShift, area[2] - d.clipShift, area[3] - d.clipShift};
  for (int i = 0; i < d.graph->drawEntryCount; ++i) {
    const GraphTileDrawEntry& entry = d.graph->DrawEntries()[i];
    if (i > 0) PrepareTile(entry);
    const GraphTileDrawEntry* blendEntry = blend ? BlendTile(d.graph, d.blendGraph, i) : nullptr;
    if (blend) PrepareBlendTile(blendEntry);
    Corner c[4];
    TileCorners(entry, c);
    for (Corner& k : c) {
      // The graph position is kept before the screen position overwrites it, as SetBlendCoords
      // needs one or the other depending on the blend position mode.
      const float gx = k.x, gy = k.y;
      // For example, graph x 16 at scale 2 on a position of 99.5 lands at 131.5.
      k.x = d.x + gx * d.sx;
      k.y = d.y + gy * d.sy;
      SetBlendCoords(&k, gx, gy, blendEntry);
    }
    // The clamp needs the texture size to turn pixels into texture coordinates, so an entry
    // without a tile is left unclamped.
    if (d.placement == Placement::Partly && entry.tile)
      ClipCorners(c, clip, (float)entry.tile->textureWidth * d.sx, (float)entry.tile->textureHeight * d.sy);
    WriteQuad(c);
  }
}

// Where a rotated graph goes: its centre on the screen and in the graph, and
// whether the quad is placed by its centre, whether the position has a
// fraction, and whether a pixel-exact draw lies near a quarter turn.
struct RotationPlacement {
  float posX, posY, centreX, centreY;
  bool centred, fraction, nearAxis;
};

RotationPlacement PlaceRotation(const GraphRecord* graph, int x, int y, float xf, float yf, double scale, double angle,
                                int pixelExact) {
  RotationPlacement p{};
  const int w = graph->width, h = graph->height;
  const bool oddW = (w & 1) != 0, oddH = (h & 1) != 0;
  // With a filter mode set and no pixel-exact request the float position is used as given, since
  // nothing has to meet the pixel grid.
  if (!pixelExact && Front().drawFilterMode != 0) {
    p.posX = xf, p.posY = yf;
    p.centreX = graph->widthF / 2, p.centreY = graph->heightF / 2;
    p.centred = true;
  } else {
    // The position counts as whole when the float and integer forms agree to 1e-5: x = 10 with xf
    // = 10.0 is whole, with xf = 10.5 it is not.
    const bool whole = std::fabs(xf - (float)x) < 1e-5f && std::fabs(yf - (float)y) < 1e-5f;
    if (whole && scale == 1.0) {
      p.posX = (float)x, p.posY = (float)y;
      if (oddW && oddH) {
        // An odd graph turns about the middle of a pixel. For width 5 at x = 10 the position is
        // 9.5 and the centre 2.5; the caller takes off another 0.5, so the unrotated left edge is
        // 9 - 2.5 = 6.5 and pixels 7 to 11 are covered.
        p.posX -= 0.5f, p.posY -= 0.5f;
        p.centreX = w * 0.5f, p.centreY = h * 0.5f;
        p.centred = true;
      } else if (!oddW && !oddH) {
        p.centreX = (float)(w / 2), p.centreY = (float)(h / 2);
      } else {
        // With one odd side the turning point is rounded down to a whole graph coordinate: 5 gives
        // 2.0 and 4 gives 2.0. That is not the true middle of the odd side, so `centred` stays
        // false and the caller must transform all four corners.
        p.centreX = w * 0.5f - (oddW ? 0.5f : 0.0f);
        p.centreY = h * 0.5f - (oddH ? 0.5f : 0.0f);
      }
    } else if (whole) {
      p.posX = (float)x, p.posY = (float)y;
      p.centreX = w * 0.5f, p.centreY = h * 0.5f;
      p.centred = true;
    } else {
      // The integer position plus half a pixel is used and the actual fraction is dropped: x = 10
      // with xf = 10.3 goes to 10.5. Setting `fraction` asks the caller for the grid snap whatever
      // the angle, except 0.
      p.posX = (float)x + 0.5f, p.posY = (float)y + 0.5f;
      p.centreX = w * 0.5f, p.centreY = h * 0.5f;
      p.fraction = true;
    }
  }
  // Only the value 1 qualifies, not other non-zero values. Graphs with two even sides, and
  // unrotated ones, are left out of the snap.
  if (pixelExact == 1 && !p.fraction && angle != 0.0 && (oddW || oddH)) {
    // Within 4 degrees of a quarter turn (or beyond a whole one) the snap applies.
    const double limit = 0.06981317007977318;
    const double pi = 3.14159265358979323846;
    for (double a : {0.0, pi / 2, pi, pi * 1.5, pi * 2}) p.nearAxis |= std::fabs(angle - a) <= limit;
    // Together with the loop this makes every negative angle count as near: -0.05 lies within the
    // limit of 0, and -1 is below -limit. An angle of 7 also counts, being above 2 * pi + limit,
    // about 6.35.
    p.nearAxis |= angle < -limit || angle > 2 * pi + limit;
  }
  return p;
}

}  // namespace

// ---- Shapes ----

int Graphics_D3D9_DrawLine(int x1, int y1, int x2, int y2, uint32_t color) {
  if (!g_D3D9.device) return -1;
  // A line without length draws nothing, not even a point, and reports success. A failed
  // BeginPrimitive below also returns 0; -1 stands for a missing device.
  if (x1 == x2 && y1 == y2) return 0;
  if (Graphics_D3D9_BeginPrimitive(0x20, nullptr) < 0) return 0;
  float ex = (float)x2, ey = (float)y2;
  // The end pixel is not drawn: a straight line's end moves 0.1 toward its start.
  if (x1 == x2) ey += y2 > y1 ? -0.1f : 0.1f;
  // At most one of the two ends moves, since equal points have returned already. A horizontal line
  // from 10 to 20 ends at 19.9; a slanted line keeps its end.
  if (y1 == y2) ex += x2 > x1 ? -0.1f : 0.1f;
  D3D9Vertex2D* v = ReserveShape(2, D3DPT_LINELIST);
  const D3DCOLOR c = ShapeColor(color);
  Put(&v[0], (float)x1, (float)y1, c);
  Put(&v[1], ex, ey, c);
  return 0;
}

int Graphics_D3D9_DrawRectangleOutline(int x1, int y1, int x2, int y2, uint32_t color) {
  if (!g_D3D9.device) return -1;
  // The strips below add and subtract 1 from these edges, which works only with the corners in
  // ascending order.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (Graphics_D3D9_BeginPrimitive(0x20, nullptr) < 0) return 0;
  // Four strips of six vertices. x2 and y2 lie outside the outline: for (0, 0) to (10, 10) the
  // right strip covers x 9 to 10 and the bottom one y 9 to 10.
  D3D9Vertex2D* v = ReserveShape(24, D3DPT_TRIANGLELIST);
  const D3DCOLOR c = ShapeColor(color);
  // Top, right, left, bottom strips: no pixel is covered twice.
  const float bars[4][4] = {{(float)x1, (float)y1, (float)x2, (float)(y1 + 1)},
                            {(float)(x2 - 1), (float)(y1 + 1), (float)x2, (float)y2},
                            {(float)x1, (float)(y1 + 1), (float)(x1 + 1), (float)y2},
                            {(float)(x1 + 1), (float)(y2 - 1), (float)(x2 - 1), (float)y2}};
  for (const auto& b : bars) {
    Put(&v[0], b[0], b[1], c);
    Put(&v[1], b[2], b[1], c);
    Put(&v[2], b[0], b[3], c);
    Put(&v[3], b[2], b[3], c);
    Put(&v[4], b[0], b[3], c);
    Put(&v[5], b[2], b[1], c);
    v += 6;
  }
  return 0;
}

int Graphics_D3D9_DrawFilledRectangle(int x1, int y1, int x2, int y2, uint32_t color) {
  if (!g_D3D9.device) return -1;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const PixelRect& a = Front().drawArea;
  auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
  // Clamping both sides to the draw area needs no separate outside test: with a right edge of 640,
  // a rectangle from 700 to 800 becomes 640 to 640 and is dropped by the test for an empty one.
  x1 = clamp(x1, a.left, a.right), x2 = clamp(x2, a.left, a.right);
  y1 = clamp(y1, a.top, a.bottom), y2 = clamp(y2, a.top, a.bottom);
  if (x1 == x2 || y1 == y2) return 0;
  if (Graphics_D3D9_BeginPrimitive(0x20, nullptr) < 0) return 0;
  D3D9Vertex2D* v = ReserveShape(6, D3DPT_TRIANGLELIST);
  const D3DCOLOR c = ShapeColor(color);
  const float l = (float)x1, t = (float)y1, r = (float)x2, b = (float)y2;
  Put(&v[0], l, t, c);
  Put(&v[1], r, t, c);
  Put(&v[2], l, b, c);
  Put(&v[3], r, b, c);
  Put(&v[4], l, b, c);
  Put(&v[5], r, t, c);
  return 0;
}

int Graphics_D3D9_DrawThickLine(const float* corners, uint32_t color, int fill) {
  if (!g_D3D9.device) {
    return -1;
  }
  if (BeginShapeNow() < 0) return 0;
  // The batch draw colour is read after BeginPrimitive, the order the other shape draws keep too.
  const D3DCOLOR c = ShapeColor(color);
  const float* p = corners;  // P1..P4 as (x, y), in order around the quadrilateral
  D3D9Vertex2D v[5];
  if (fill) {
    // The corners come in order around the shape, but a strip needs them crosswise. Sent as 0, 1,
    // 2, 3 the two triangles would overlap and leave part of the quadrilateral empty.
    static const int kStrip[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) Put(&v[i], p[kStrip[i] * 2] - kHalf, p[kStrip[i] * 2 + 1] - kHalf, c);
    return DrawNow(1, D3DPT_TRIANGLESTRIP, v, 4, sizeof(D3D9Vertex2D));
  }
  // The fifth vertex wraps to corner 0 and closes the outline.
  for (int i = 0; i < 5; ++i) Put(&v[i], p[(i % 4) * 2] - kHalf, p[(i % 4) * 2 + 1] - kHalf, c);
  return DrawNow(1, D3DPT_LINESTRIP, v, 5, sizeof(D3D9Vertex2D));
}

int Graphics_D3D9_DrawCircle(int x, int y, int r, uint32_t color, int fill, int rightLessOne, int bottomLessOne) {
  Graphics_D3D9_FlushVertexBatch(0);
  if (!g_D3D9.device) return -1;
  // 40000 bytes hold kDirectChunk vertices of 20 bytes, four floats and a colour. Changing the
  // chunk or the vertex means changing this size, here and in DrawCircleThick.
  auto* work = static_cast<D3D9Vertex2D*>(ReserveGraphicsWorkBufferMemory(0, 40000));
  if (!work) return -1;
  if (Graphics_D3D9_BeginPrimitive(0x20, nullptr) < 0) return 0;
  const D3DCOLOR c = ShapeColor(color);
  // These take one pixel off the right and bottom side. With x = 10 and r = 5 the circle spans 5
  // to 15, or 5 to 14 with rightLessOne.
  const int sx = rightLessOne ? 1 : 0, sy = bottomLessOne ? 1 : 0;
  const PixelRect& area = Front().drawArea;

  if (!fill) {
    int count = 0;
    // Clips pixel by pixel and sends a full chunk at once, so a large circle still fits the work
    // array.
    auto plot = [&](int px, int py) {
      if (px < area.left || px >= area.right || py < area.top || py >= area.bottom) return;
      Put(&work[count++], (float)px, (float)py, c);
      if (count >= kDirectChunk) {
        DrawNow(1, D3DPT_POINTLIST, work, count, sizeof(D3D9Vertex2D));
        count = 0;
      }
    };
    // The axis points are plotted here because the loop steps before its first use. With sy set,
    // the lower half moves up a row and a = 1 already lands on row y, so plotting it here would
    // cover pixels twice; sx does the same for column x.
    if (!sy) {
      plot(x - r, y);
      plot(x + r - sx, y);
    }
    if (!sx) {
      plot(x, y + r - sy);
      plot(x, y - r);
    }
    CircleStep s(r);
    // Walks one eighth of the circle until a passes b; each step is mirrored into the eight points
    // below. The right and lower points carry the one-pixel reduction, the left and upper ones do
    // not.
    for (s.Step(); s.b >= s.a; s.Step()) {
      const int a = s.a, b = s.b;
      plot(x - b, y + a - sy);
      plot(x + b - sx, y + a - sy);
      plot(x + a - sx, y + b - sy);
      plot(x - a, y + b - sy);
      plot(x + b - sx, y - a);
      plot(x - b, y - a);
      plot(x + a - sx, y - b);
      plot(x - a, y - b);
    }
    if (count) DrawNow(1, D3DPT_POINTLIST, work, count, sizeof(D3D9Vertex2D));
    return 0;
  }

  // Filled: one span per row, never a row twice.
  const int rows = area.bottom > 0 ? area.bottom : 0;
  // Buffer 1 is used because buffer 0 holds the vertices waiting to be drawn. There is one mark
  // per screen row down to the area's bottom; the extra byte keeps the request above zero when
  // there are no rows.
  auto* done = static_cast<uint8_t*>(ReserveGraphicsWorkBufferMemory(1, (size_t)rows + 1));
  if (!done) {
    AddLogUtf16(u"メモリの確保に失敗しました in G_D3D_DrawCircle\n");
    return -1;
  }
  // The work buffer is reused between calls, and marks left in it would suppress rows of this
  // circle.
  std::memset(done, 0, (size_t)rows + 1);
  const D3D9Renderer& renderer = g_D3D9Renderer;
  SpanWriter spans{work, 0, c, renderer.pixelCentreX, renderer.pixelCentreY};
  // The first span of a row wins and later ones are ignored, so a row must be sent at its full
  // width the first time. Rows outside the area are turned away before `done` is indexed.
  auto span = [&](int yy, int xl, int xr) {
    if (yy < area.top || yy >= area.bottom || xr < area.left || xl >= area.right || done[yy]) return;
    done[yy] = 1;
    spans.Add(yy, xl, xr);
  };
  CircleStep s(r);
  if (!sy) span(y, x - r, x + r - sx);
  if (s.LowersB()) {
    // The topmost and lowest rows hold the single pixel x. With sx set the right end is x - 1,
    // which makes a line of no length, so nothing shows, but the row is still marked.
    span(y + r - sy, x, x - sx);
    span(y - r, x, x - sx);
  }
  for (s.Step(); s.b >= s.a; s.Step()) {
    const int a = s.a, b = s.b;
    span(y + a - sy, x - b, x + b - sx);
    span(y - a, x - b, x + b - sx);
    // While b stays the same and a grows, row y + b would widen. Sending it early would fix it at
    // a span too short, so the row waits for LowersB.
    if (s.LowersB()) {
      span(y + b - sy, x - a, x + a - sx);
      span(y - b, x - a, x + a - sx);
    }
  }
  spans.Flush();
  return 0;
}

int Graphics_D3D9_DrawCircleThick(int x, int y, int r, uint32_t color, int thickness) {
  // Rejected before the flush, so a call with a thickness below 2 leaves the batch untouched.
  if (thickness < 2) return -1;
  Graphics_D3D9_FlushVertexBatch(0);
  if (!g_D3D9.device) return -1;
  const PixelRect& area = Front().drawArea;
  const int rows = area.bottom > 0 ? area.bottom : 0;
  auto* work = static_cast<D3D9Vertex2D*>(ReserveGraphicsWorkBufferMemory(0, 40000));
  if (!work) return -1;
  // Ten bytes per row: five 16-bit values, plus one spare row so that the size is never zero.
  auto* table = static_cast<int16_t*>(ReserveGraphicsWorkBufferMemory(1, (size_t)rows * 10 + 10));
  if (!table) return -1;
  // A zero fifth value means a row the ring does not touch, so the table must be cleared before it
  // is built.
  std::memset(table, 0, (size_t)rows * 10 + 10);
  if (Graphics_D3D9_BeginPrimitive(0x20, nullptr) < 0) return 0;
  // The ring both hardware renderers draw (outer radius r, `thickness` pixels inwards).
  BuildRingEdgeList(x, y, r, thickness, table, rows);
  SpanWriter spans{work, 0, ShapeColor(color), 0.0f, 0.0f};
  // The table starts at screen row 0, so a draw area reaching above it must not index negative
  // rows.
  for (int row = area.top > 0 ? area.top : 0; row < area.bottom; ++row) {
    const int16_t* e = table + row * 5;
    if (!e[4]) continue;
    // e[0] and e[1] are the outer ends of the row, e[2] and e[3] the ends beside the hole. With
    // 10, 50, 15, 45 the row is drawn as 10 to 15 and 45 to 50. A row without a hole is one span.
    if ((e[4] & 0xC) && e[2] < e[3]) {
      spans.Add(row, e[0], e[2]);
      spans.Add(row, e[3], e[1]);
    } else {
      spans.Add(row, e[0], e[1]);
    }
  }
  spans.Flush();
  return 0;
}

// ---- Caller vertices ----

int Graphics_D3D9_DrawVertexArray2D(const Vertex2D* vertices, int count, int primitiveType, GraphRecord* graph,
                                    int transparent) {
  if (!g_D3D9.device) return -1;
  Graphics_D3D9_FlushVertexBatch(0);
  uint32_t flags = 0x5000u | (transparent ? 0x1u : 0u);
  IDirect3DBaseTexture9* texture = nullptr;
  // Only the first tile's texture is bound, so the vertices' texture coordinates refer to that
  // tile. Without a graph the draw is untextured.
  if (graph && graph->drawEntryCount > 0) {
    flags = GraphFlags(graph, flags);
    texture = TileTexture(graph->DrawEntries()[0]);
  }
  if (Graphics_D3D9_BeginPrimitive(flags, texture) < 0) return 0;
  // An empty list is success. Unlike graph quads, the caller's positions go to the device as they
  // are, without the half-pixel shift.
  if (count <= 0) return 0;
  // Vertex2D's colour bytes (b, g, r, a) are the device's D3DCOLOR as they are.
  return DrawNow(2, (D3DPRIMITIVETYPE)primitiveType, vertices, count, sizeof(Vertex2D));
}

int Graphics_D3D9_DrawGrid(const Vertex2D* vertices, int width, int height) {
  // Sets no texture or blend state itself: the caller must have applied the draw mode first, as
  // DrawGraphTileToQuad does.
  if (!g_D3D9.device) return 0;
  // One index list holds a row of at most 499 columns (2 x 499 + 2 indices of 1000).
  if (width < 2 || height < 2 || width > 499) return -1;
  Graphics_D3D9_FlushVertexBatch(0);
  uint16_t indices[1024];
  int count = 0;
  auto drawPending = [&] {
    // A strip of n indices makes n - 2 triangles, so fewer than three draw nothing.
    if (count > 2) {
      Graphics_D3D9_SetVertexTypeForDraw(2);
      Direct3DDevice9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, (UINT)(width * height), (UINT)(count - 2),
                                             indices, D3DFMT_INDEX16, vertices, sizeof(Vertex2D));
      Graphics_D3D9_CountDrawCall();
    }
    count = 0;
  };
  for (int r = 0; r + 1 < height; ++r) {
    // A row needs up to 2 * width indices and two joins. When that would pass 1000 the strip is
    // drawn and a new one starts, which needs no leading join.
    if (count + 2 * width + 2 > 1000) {
      drawPending();
    } else if (count) {
      indices[count++] = (uint16_t)((r + 1) * width);  // degenerate join
    }
    for (int c = 0; c < width; ++c) {
      // Each column gives the lower vertex, then the upper. A 3 by 3 grid becomes 3 0 4 1 5 2 2,
      // then 6 6 3 7 4 8 5. The repeated 2 and 6 make triangles without area, and as there are two
      // of them the winding of the next row is kept.
      indices[count++] = (uint16_t)((r + 1) * width + c);
      indices[count++] = (uint16_t)(r * width + c);
    }
    if (r + 2 < height) {
      indices[count] = indices[count - 1];
      ++count;
    }
  }
  drawPending();
  return 0;
}

// ---- Graph draws ----

int Graphics_D3D9_DrawGraphAtPoint(int x, int y, float xf, float yf, GraphRecord* graph, GraphRecord* blendGraph,
                                   int transparent, int pixelExact) {
  if (!g_D3D9.device) return -1;
  // A missing or empty graph counts as nothing to draw and returns 0, not an error.
  if (!graph || graph->drawEntryCount < 1) return 0;
  const uint32_t bits = (transparent ? 0x1u : 0u) | (pixelExact ? 0x2u : 0u);
  if (TexturedPreamble(graph, GraphFlags(graph, bits)) < 0 || !KindDrawsGraphs()) return 0;
  // The clip test uses the integer rectangle, while the corners come from the float position moved
  // up and left by half a pixel.
  DrawTilesPlaced({graph, blendGraph, PlaceRect(x, y, x + graph->width, y + graph->height), xf - kHalf, yf - kHalf,
                   1.0f, 1.0f, 0.0f});
  return 0;
}

int Graphics_D3D9_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                     GraphRecord* graph, GraphRecord* blendGraph, int transparent, int pixelExact) {
  if (!g_D3D9.device) return -1;
  // Tested before the graph, so an empty target is an error even when there is no graph to draw.
  if (x1 == x2 || y1 == y2) return -1;
  if (!graph || graph->drawEntryCount < 1) return 0;
  // Filter mode 1 overrides the pixel-exact request.
  const uint32_t bits = (transparent ? 0x1u : 0u) | (pixelExact && Front().drawFilterMode != 1 ? 0x2u : 0u);
  if (TexturedPreamble(graph, GraphFlags(graph, bits)) < 0 || !KindDrawsGraphs()) return 0;
  // A target given right to left yields a negative factor and so a mirrored graph: width 100 from
  // 300 to 100 gives -2.
  const float sx = (x2f - x1f) / graph->widthF, sy = (y2f - y1f) / graph->heightF;
  DrawTilesPlaced({graph, blendGraph, PlaceRect(x1, y1, x2, y2), x1f - kHalf, y1f - kHalf, sx, sy, kHalf});
  return 0;
}

int Graphics_D3D9_DrawGraphRotated(int x, int y, float xf, float yf, double scale, double angle, GraphRecord* graph,
                                   GraphRecord* blendGraph, int transparent, int reverseX, int reverseY,
                                   int pixelExact) {
  if (!g_D3D9.device) return -1;
  if (scale == 0.0) return -1;
  if (!graph || graph->drawEntryCount < 1) return 0;
  const uint32_t bits = (transparent ? 0x1u : 0u) | (pixelExact ? 0x2u : 0u);
  if (TexturedPreamble(graph, GraphFlags(graph, bits)) < 0 || !KindDrawsGraphs()) return 0;
  const RotationPlacement place = PlaceRotation(graph, x, y, xf, yf, scale, angle, pixelExact);
  const bool oddW = (graph->width & 1) != 0, oddH = (graph->height & 1) != 0;
  // Mirroring is a negative scale about the graph's centre, applied before the rotation. Only the
  // value 1 mirrors.
  const float xs = (float)scale * (reverseX == 1 ? -1.0f : 1.0f);
  const float ys = (float)scale * (reverseY == 1 ? -1.0f : 1.0f);
  // Angle 0 takes exact values, so an unrotated graph picks up no rounding from sin and cos.
  const float sinA = angle != 0.0 ? std::sin((float)angle) : 0.0f;
  const float cosA = angle != 0.0 ? std::cos((float)angle) : 1.0f;
  const float posX = place.posX - kHalf, posY = place.posY - kHalf;
  // Scales or mirrors about the centre, rotates, then moves to the screen position. The inputs are
  // copies, so the results may be written over the same corner. With y pointing down, a positive
  // angle turns clockwise.
  auto transform = [&](float cx, float cy, float* ox, float* oy) {
    const float dx = (cx - place.centreX) * xs, dy = (cy - place.centreY) * ys;
    *ox = dx * cosA - dy * sinA + posX;
    *oy = dy * cosA + dx * sinA + posY;
  };
  auto aligned = [](float a, float b) { return a == b || std::fabs(a - b) < 0.01f; };
  auto wholeDistance = [](float v) { return std::fabs(v - std::trunc(v)); };
  const bool blend = g_D3D9Batch.textureKind == 2;
  const bool oneTile = graph->drawEntryCount == 1;
  for (int i = 0; i < graph->drawEntryCount; ++i) {
    const GraphTileDrawEntry& entry = graph->DrawEntries()[i];
    if (i > 0) PrepareTile(entry);
    const GraphTileDrawEntry* blendEntry = blend ? BlendTile(graph, blendGraph, i) : nullptr;
    if (blend) PrepareBlendTile(blendEntry);
    Corner c[4];
    TileCorners(entry, c);
    for (Corner& k : c) SetBlendCoords(&k, k.x, k.y, blendEntry);
    // Two corners are transformed and the opposite two mirrored through the position, which keeps
    // opposite sides equal without rounding differences. This holds only when the tile is the
    // whole graph and the turning point is its true middle.
    if (oneTile && place.centred) {
      transform(c[0].x, c[0].y, &c[0].x, &c[0].y);
      transform(c[1].x, c[1].y, &c[1].x, &c[1].y);
      c[3].x = 2 * posX - c[0].x, c[3].y = 2 * posY - c[0].y;
      c[2].x = 2 * posX - c[1].x, c[2].y = 2 * posY - c[1].y;
    } else {
      for (Corner& k : c) transform(k.x, k.y, &k.x, &k.y);
    }
    // Near a quarter turn (or with a fractional position) an axis-aligned edge
    // half a pixel off the grid moves onto it, in one-tile and many-tile graphs alike.
    if (!blend && angle != 0.0 && (place.fraction || place.nearAxis)) {
      const bool testX = place.fraction || oddW, testY = place.fraction || oddH;
      const Corner &tl = c[0], &tr = c[1], &bl = c[2];
      // True for a whole coordinate: 7.0 + 0.5 leaves a fraction of 0.5. The half pixel is already
      // off these positions, so a fitting edge lies at 6.5, and the shift below moves 7.0 there.
      auto offGrid = [&](float v) { return std::fabs(wholeDistance(v + kHalf) - 0.5f) < 0.001f; };
      // The edge must be upright or level after the rotation, with its corners within 0.01 of each
      // other; a slanted edge is not snapped.
      const bool shiftX = testX && (aligned(tl.x, bl.x) || aligned(tl.x, tr.x)) && offGrid(tl.x);
      const bool shiftY = testY && (aligned(tl.y, bl.y) || aligned(tl.y, tr.y)) && offGrid(tl.y);
      // Both decisions were made from the corners before this loop changes them, and all four
      // corners move together, so the shape stays the same.
      for (Corner& k : c) {
        if (shiftX) k.x -= 0.5f;
        if (shiftY) k.y -= 0.5f;
      }
    }
    WriteQuad(c);
  }
  return 0;
}

int Graphics_D3D9_DrawGraphTileToQuad(const float* corners, const GraphTileDrawEntry* tile) {
  // Expects the caller to have checked the device, begun the primitive and taken off the half
  // pixel; the corners are used as they come.
  Graphics_D3D9_DrawMode_SetTexture(TileTexture(*tile));
  if (g_D3D9DrawMode.textureChanged) Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, 1);
  if (g_D3D9Batch.textureKind != 1) return 0;
  const float* p = corners;  // TL, TR, BL, BR
  const float topX = p[2] - p[0], topY = p[3] - p[1], bottomX = p[6] - p[4], bottomY = p[7] - p[5];
  const float leftX = p[4] - p[0], leftY = p[5] - p[1], rightX = p[6] - p[2], rightY = p[7] - p[3];
  // Opposite sides must match within a pixel in x and y. Two triangles map the texture evenly only
  // on a parallelogram: with a top side 100 long and a bottom side 150 long the picture would
  // break along the diagonal, so the grid is used.
  const bool parallelogram = std::fabs(topX - bottomX) < 1.0f && std::fabs(topY - bottomY) < 1.0f &&
                             std::fabs(leftX - rightX) < 1.0f && std::fabs(leftY - rightY) < 1.0f;
  const float u0 = tile->vertex[0][2], u1 = tile->vertex[1][2];
  const float v0 = tile->vertex[0][3], v1 = tile->vertex[2][3];
  if (!parallelogram) {
    // A 7 x 7 grid follows the quadrilateral's shape.
    constexpr int kGrid = 8;
    Vertex2D grid[kGrid * kGrid];
    const D3DCOLOR color = g_D3D9Batch.drawColor;
    for (int r = 0; r < kGrid; ++r) {
      const float a = r / 7.0f;
      for (int col = 0; col < kGrid; ++col) {
        const float b = col / 7.0f;
        // `a` runs down and `b` across, each from 0 to 1. The point is found on the left and right
        // side first, then between the two, so the outer grid points lie on the quadrilateral's
        // sides.
        const float lx = p[0] + a * (p[4] - p[0]), ly = p[1] + a * (p[5] - p[1]);
        const float rx = p[2] + a * (p[6] - p[2]), ry = p[3] + a * (p[7] - p[3]);
        Vertex2D& v = grid[r * kGrid + col];
        v.x = lx + b * (rx - lx);
        v.y = ly + b * (ry - ly);
        v.z = Z();
        v.rhw = 1.0f;
        std::memcpy(&v.b, &color, 4);
        v.u = u0 + b * (u1 - u0);
        v.v = v0 + a * (v1 - v0);
      }
    }
    // The grid is drawn at once, and DrawGrid flushes the batch first, so quads queued before it
    // keep their place in the order.
    return Graphics_D3D9_DrawGrid(grid, kGrid, kGrid);
  }
  Corner c[4] = {{p[0], p[1], u0, v0, 0, 0}, {p[2], p[3], u1, v0, 0, 0}, {p[4], p[5], u0, v1, 0, 0},
                 {p[6], p[7], u1, v1, 0, 0}};
  const float crossTL = topX * leftY - topY * leftX;
  const float crossBR = (p[4] - p[6]) * (p[3] - p[7]) - (p[5] - p[7]) * (p[2] - p[6]);
  // Both products are zero or less when the quad is mirrored: TL (100, 0), TR (0, 0), BL (100,
  // 100), BR (0, 100) gives -10000 twice. The swap reverses the winding, and as each corner keeps
  // its texture coordinates the picture stays mirrored.
  if (crossTL <= 0 && crossBR <= 0) std::swap(c[1], c[2]);
  WriteQuad(c);
  return 0;
}

int Graphics_D3D9_DrawGraphToQuadFloat(const float* corners, GraphRecord* graph, GraphRecord* blendGraph,
                                       int transparent, int ignored) {
  if (!g_D3D9.device) return -1;
  if (!graph || graph->drawEntryCount < 1) return 0;
  if (blendGraph) {
    int32_t p[8];
    // A blend graph is handled by the integer form, so fractions are cut toward zero: 10.7 becomes
    // 10. That form calls back here only without a blend graph, so the two do not call each other
    // endlessly.
    for (int i = 0; i < 8; ++i) p[i] = (int32_t)corners[i];
    return Graphics_D3D9_DrawGraphToQuad(p, graph, blendGraph, transparent, ignored);
  }
  if (TexturedPreamble(graph, GraphFlags(graph, transparent ? 0x1u : 0u)) < 0 || !KindDrawsGraphs()) return 0;
  if (graph->drawEntryCount == 1) return Graphics_D3D9_DrawGraphTileToQuad(corners, &graph->DrawEntries()[0]);
  const double w = graph->widthF, h = graph->heightF;
  for (int i = 0; i < graph->drawEntryCount; ++i) {
    const GraphTileDrawEntry& entry = graph->DrawEntries()[i];
    float tile[8];
    for (int k = 0; k < 4; ++k) {
      // Each tile corner becomes a fraction of the graph, such as 256 / 512 = 0.5, and is placed
      // between the quadrilateral's sides. Corners shared by neighbouring tiles get the same
      // result, so the tiles meet without gaps.
      const double a = entry.vertex[k][1] / h, b = entry.vertex[k][0] / w;
      const double lx = corners[0] + a * (corners[4] - corners[0]), ly = corners[1] + a * (corners[5] - corners[1]);
      const double rx = corners[2] + a * (corners[6] - corners[2]), ry = corners[3] + a * (corners[7] - corners[3]);
      tile[k * 2] = (float)(lx + b * (rx - lx));
      tile[k * 2 + 1] = (float)(ly + b * (ry - ly));
    }
    Graphics_D3D9_DrawGraphTileToQuad(tile, &entry);
  }
  return 0;
}

int Graphics_D3D9_DrawGraphToQuad(const int32_t* corners, GraphRecord* graph, GraphRecord* blendGraph,
                                  int transparent, int ignored) {
  if (!g_D3D9.device) return -1;
  if (!graph || graph->drawEntryCount < 1) return 0;
  const int32_t* p = corners;  // TL, TR, BL, BR as (x, y)
  // An upright rectangle, mirrored or not, goes to the stretched draw, which also clips to the
  // draw area. It receives whole positions and takes off the half pixel itself.
  if (p[0] == p[4] && p[2] == p[6] && p[1] == p[3] && p[5] == p[7]) {
    return Graphics_D3D9_DrawGraphStretched(p[0], p[1], p[6], p[7], (float)p[0], (float)p[1], (float)p[6],
                                            (float)p[7], graph, blendGraph, transparent, 1);
  }
  if (!blendGraph) {
    float f[8];
    // The half pixel is taken off here because the float form and the tile draw below it use the
    // corners unchanged.
    for (int i = 0; i < 8; ++i) f[i] = (float)p[i] - kHalf;
    return Graphics_D3D9_DrawGraphToQuadFloat(f, graph, nullptr, transparent, ignored);
  }
  if (TexturedPreamble(graph, GraphFlags(graph, (transparent ? 0x1u : 0u) | 0x2u)) < 0 || !KindDrawsGraphs())
    return 0;
  const float w = graph->widthF, h = graph->heightF;
  const float tlx = p[0] - kHalf, tly = p[1] - kHalf, trx = p[2] - kHalf, try_ = p[3] - kHalf;
  const float blx = p[4] - kHalf, bly = p[5] - kHalf, brx = p[6] - kHalf, bry = p[7] - kHalf;
  const bool blend = g_D3D9Batch.textureKind == 2;
  for (int i = 0; i < graph->drawEntryCount; ++i) {
    const GraphTileDrawEntry& entry = graph->DrawEntries()[i];
    if (i > 0) PrepareTile(entry);
    const GraphTileDrawEntry* blendEntry = blend ? BlendTile(graph, blendGraph, i) : nullptr;
    if (blend) PrepareBlendTile(blendEntry);
    Corner c[4];
    TileCorners(entry, c);
    for (int k = 0; k < 4; ++k) {
      Corner& q = c[k];
      const float cx = q.x, cy = q.y;
      // The graph is split along the diagonal from top right to bottom left. Corners above it are
      // measured from the top-left corner, the others from the bottom-right. Both formulas give
      // the same points for top right and bottom left, so the halves join.
      if (entry.aboveDiagonal[k]) {
        q.x = cx * (trx - tlx) / w + cy * (blx - tlx) / h + tlx;
        q.y = cx * (try_ - tly) / w + cy * (bly - tly) / h + tly;
      } else {
        q.x = brx + (cx - w) * (brx - blx) / w + (cy - h) * (brx - trx) / h;
        q.y = bry + (cx - w) * (bry - bly) / w + (cy - h) * (bry - try_) / h;
      }
      SetBlendCoords(&q, cx, cy, blendEntry);
    }
    const float cross = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[1].y - c[0].y) * (c[2].x - c[0].x);
    // Same correction as in DrawGraphTileToQuad, decided for each tile from its own top-left
    // corner.
    if (cross <= 0) std::swap(c[1], c[2]);
    WriteQuad(c);
  }
  return 0;
}

int Graphics_D3D9_DrawGraphQuadList(const GraphQuadList* list, GraphRecord* graph, GraphRecord* blendGraph) {
  if (!g_D3D9.device) return -1;
  // The list's texture coordinates refer to one texture, so a graph cut into several tiles is
  // refused.
  if (!graph || graph->drawEntryCount != 1) return -1;
  if (TexturedPreamble(graph, GraphFlags(graph, list->transparent ? 0x1u : 0u)) < 0 || !KindDrawsGraphs()) return 0;
  const bool blend = g_D3D9Batch.textureKind == 2;
  const GraphTileDrawEntry* blendEntry = blend ? BlendTile(graph, blendGraph, 0) : nullptr;
  if (blend) PrepareBlendTile(blendEntry);
  Corner tileCorners[4];
  TileCorners(graph->DrawEntries()[0], tileCorners);
  for (int q = 0; q < list->count; ++q) {
    // Sixteen floats per quad: x, y, u, v for the top-left, top-right, bottom-left and
    // bottom-right corner. Quad 2 starts at float 32.
    const float* f = list->vertices + q * 16;
    Corner c[4];
    for (int k = 0; k < 4; ++k) {
      c[k] = Corner{f[k * 4] - kHalf, f[k * 4 + 1] - kHalf, f[k * 4 + 2], f[k * 4 + 3], 0, 0};
      // Unless the blend graph is placed on the screen, its coordinates come from the tile's own
      // corners, so each quad shows the same part of it whatever u and v the caller gave.
      SetBlendCoords(&c[k], tileCorners[k].x, tileCorners[k].y, blendEntry);
    }
    WriteQuad(c);
  }
  return 0;
}

}  // namespace ReRaz
