// The textured 2D draws: graphs at a point, stretched, rotated and on free
// quads, tile by tile, and caller vertex arrays; each appends finished
// vertices to the vertex batch or draws the caller's array at once.
#include "RzD3D11Draw2DInternal.h"

#include <cmath>
#include <utility>

#include "RzBase.h"
#include "RzCircleStep.h"
#include "RzDisplay.h"
#include "RzGraphDrawPlace.h"
#include "RzGraphicsNeighbours.h"
#include "RzLog.h"
#include "RzMemory.h"

namespace ReRaz {

using namespace d3d11draw;

namespace {

// Textured set-up flags of a graph.
uint32_t GraphFlags(const GraphRecord* graph, int transparent, int pixelExact) {
  return GraphSetupFlags(graph, (transparent ? kSetup2DTransparent : 0u) | (pixelExact ? kSetup2DPixelExact : 0u));
}

GraphTextureRecord* TileTexture(const GraphTileDrawEntry& entry) { return entry.tile ? entry.tile->texture : nullptr; }

// Sends the first tile's texture and runs the set-up when needed.
void TexturedPreamble(const GraphRecord* graph, uint32_t flags) {
  GraphTextureRecord* texture = TileTexture(graph->DrawEntries()[0]);
  if (g_D3D11DrawMode.texture != texture) Graphics_D3D11_DrawMode_SetTexture(texture);
  if (NeedsSetup(flags)) Graphics_D3D11_DeviceState_SetupDraw2D(flags);
}

// Before a tile other than the first: its texture, and the shader choice
// when the binding went stale.
void PrepareTile(const GraphTileDrawEntry& entry) {
  GraphTextureRecord* texture = TileTexture(entry);
  if (g_D3D11DrawMode.texture != texture) {
    Graphics_D3D11_DrawMode_SetTexture(texture);
    if (g_D3D11DrawMode.textureBindingStale) Graphics_D3D11_DeviceState_SetupShaderForDraw();
  }
}

// The blend graph's tile that goes with tile i of the drawn graph.
const GraphTileDrawEntry* BlendTile(const GraphRecord* graph, const GraphRecord* blend, int i) {
  if (!blend || blend->drawEntryCount < 1) return nullptr;
  return blend->drawEntryCount == graph->drawEntryCount ? &blend->DrawEntries()[i] : &blend->DrawEntries()[0];
}

void PrepareBlendTile(const GraphTileDrawEntry* blendEntry) {
  if (!blendEntry || !blendEntry->tile) return;
  Graphics_D3D11_DrawMode_SetBlendTexture(blendEntry->tile->texture, blendEntry->tile->textureWidth,
                                          blendEntry->tile->textureHeight);
  if (g_D3D11DrawMode.textureBindingStale) Graphics_D3D11_DeviceState_SetupShaderForDraw();
}

using Corner = GraphQuadCorner;

// A quad of corners (TL, TR, BL, BR) as two triangles.

void WriteQuad(const Corner c[4]) {
  static const int kOrder[6] = {0, 1, 2, 3, 2, 1};
  const VertexBatch& b = g_VertexBatch;
  if (b.textureKind == 1) {
    auto* v = reinterpret_cast<Vertex1*>(Graphics_D3D11_ReserveVertices(6, kTriangleList));
    if (!v) return;
    const uint32_t color = b.drawColor;
    const float z = Z();
    for (int i = 0; i < 6; ++i) {
      const Corner& k = c[kOrder[i]];
      v[i] = Vertex1{k.x, k.y, z, 1.0f, color, k.u, k.v};
    }
  } else if (b.textureKind == 2) {
    auto* v = reinterpret_cast<Vertex2*>(Graphics_D3D11_ReserveVertices(6, kTriangleList));
    if (!v) return;
    const uint32_t color = b.drawColor;
    const float z = Z();
    for (int i = 0; i < 6; ++i) {
      const Corner& k = c[kOrder[i]];
      v[i] = Vertex2{k.x, k.y, z, 1.0f, color, 0u, k.bu, k.bv, k.u, k.v};
    }
  }
}

// Blend coordinates of a corner: placed on the screen (mode 1) or relative to the graph.
void SetBlendCoords(Corner* c, float graphX, float graphY, const GraphTileDrawEntry* blendEntry) {
  if (!blendEntry) return;
  const D3D11DrawMode& m = g_D3D11DrawMode;
  const float tileX = blendEntry->vertex[0][0], tileY = blendEntry->vertex[0][1];
  // The front-end keeps no blend position yet: (0, 0), relative to the graph.
  const float blendX = 0.0f, blendY = 0.0f;
  c->bu = (graphX - tileX + blendX) * m.blendInvWidth;
  c->bv = (graphY - tileY + blendY) * m.blendInvHeight;
}

// Clamps every corner into the draw area; its coordinates move with it, the
// blend coordinates by the same scale as the graph's (a mirrored draw moves
// both backwards).
void ClipCorners(Corner c[4], float texWidth, float texHeight, float sx, float sy) {
  const float* area = Front().drawAreaF;
  for (int i = 0; i < 4; ++i) {
    Corner& k = c[i];
    const float x = k.x < area[0] ? area[0] : k.x > area[2] ? area[2] : k.x;
    const float y = k.y < area[1] ? area[1] : k.y > area[3] ? area[3] : k.y;
    // A corner inside stays as it is (its moves below would add zeros), and
    // the divisions are most of a clipped draw's cost.
    if (x == k.x && y == k.y) continue;
    k.u += (x - k.x) / (texWidth * sx);
    k.v += (y - k.y) / (texHeight * sy);
    k.bu += (x - k.x) * g_D3D11DrawMode.blendInvWidth / sx;
    k.bv += (y - k.y) * g_D3D11DrawMode.blendInvHeight / sy;
    k.x = x;
    k.y = y;
  }
}

// Every corner beyond one edge of the draw area: clamped into it, the quad
// would have no area and draw nothing.
bool CornersBeyondAnEdge(const Corner c[4]) {
  const float* area = Front().drawAreaF;
  bool left = true, top = true, right = true, bottom = true;
  for (int i = 0; i < 4; ++i) {
    left = left && c[i].x <= area[0];
    top = top && c[i].y <= area[1];
    right = right && c[i].x >= area[2];
    bottom = bottom && c[i].y >= area[3];
  }
  return left || top || right || bottom;
}

bool RectInsideArea(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const PixelRect& a = Front().drawArea;
  return x1 >= a.left && y1 >= a.top && x2 <= a.right && y2 <= a.bottom;
}

bool KindDrawsGraphs() { return g_VertexBatch.textureKind == 1 || g_VertexBatch.textureKind == 2; }

// The tiles of a graph placed at (x, y) and scaled by (sx, sy); a scale of 1
// gives the unscaled draw's corners exactly.
struct PlacedTiles {
  GraphRecord* graph;
  GraphRecord* blendGraph;
  bool inside;  // the whole draw lies inside the draw area: no clipping
  float x, y, sx, sy;
};

void DrawTilesPlaced(const PlacedTiles& d) {
  const bool blend = g_VertexBatch.textureKind == 2;
  for (int i = 0; i < d.graph->drawEntryCount; ++i) {
    const GraphTileDrawEntry& entry = d.graph->DrawEntries()[i];
    if (i > 0) PrepareTile(entry);
    const GraphTileDrawEntry* blendEntry = blend ? BlendTile(d.graph, d.blendGraph, i) : nullptr;
    if (blend) PrepareBlendTile(blendEntry);
    Corner c[4];
    TileQuadCorners(entry, c);
    for (Corner& k : c) {
      SetBlendCoords(&k, k.x, k.y, blendEntry);
      k.x = d.x + k.x * d.sx;
      k.y = d.y + k.y * d.sy;
    }
    if (!d.inside && entry.tile) {
      // As a filled box outside, a tile outside adds no vertices.
      if (CornersBeyondAnEdge(c)) continue;
      ClipCorners(c, (float)entry.tile->textureWidth, (float)entry.tile->textureHeight, d.sx, d.sy);
    }
    WriteQuad(c);
  }
}

}  // namespace

// ---- Caller vertex arrays ----

int Graphics_D3D11_DrawVertexArray2D(const Vertex2D* vertices, int count, int topology, GraphRecord* graph,
                                     int transparent, int use3D, int tileIndex) {
  if (!g_D3D11.device) return -1;
  Graphics_D3D11_FlushAll();
  uint32_t flags = kSetup2DVertexArray | (use3D ? kSetup2D3DStyle : 0u) | (transparent ? kSetup2DTransparent : 0u);
  if (graph && graph->drawEntryCount > 0) {
    flags |= GraphFlags(graph, transparent, 0);
    const int tile = tileIndex >= 0 && tileIndex < graph->drawEntryCount ? tileIndex : 0;
    GraphTextureRecord* texture = TileTexture(graph->DrawEntries()[tile]);
    if (g_D3D11DrawMode.texture != texture) Graphics_D3D11_DrawMode_SetTexture(texture);
  } else if (g_D3D11DrawMode.texture) {
    Graphics_D3D11_DrawMode_SetTexture(nullptr);
  }
  if (NeedsSetup(flags)) Graphics_D3D11_DeviceState_SetupDraw2D(flags);
  if (count <= 0) return 0;
  if (GraphicsCaps().vertexColorBgra) {
    return Graphics_D3D11_DrawPrimitiveDirect(1, (D3D11_PRIMITIVE_TOPOLOGY)topology, vertices, count, 1);
  }
  // 9_x devices take the colour as R, G, B, A: swap on a copy, never in the caller's array.
  const size_t bytes = sizeof(Vertex2D) * (size_t)count;
  auto* copy = static_cast<Vertex2D*>(RZ_ALLOC(bytes));
  if (!copy) return -1;
  CopyBytes(copy, vertices, bytes);
  for (int i = 0; i < count; ++i) std::swap(copy[i].r, copy[i].b);
  const int result = Graphics_D3D11_DrawPrimitiveDirect(1, (D3D11_PRIMITIVE_TOPOLOGY)topology, copy, count, 1);
  RZ_FREE(copy);
  return result;
}

// ---- Graph draws ----

int Graphics_D3D11_DrawGraphAtPoint(int x, int y, float xf, float yf, GraphRecord* graph, GraphRecord* blendGraph,
                                    int transparent, int pixelExact) {
  if (!StartDraw2D()) return -1;
  if (!graph || graph->drawEntryCount < 1) return 0;
  TexturedPreamble(graph, GraphFlags(graph, transparent, pixelExact));
  if (!KindDrawsGraphs()) return 0;
  DrawTilesPlaced({graph, blendGraph, RectInsideArea(x, y, x + graph->width, y + graph->height), xf, yf, 1.0f, 1.0f});
  return 0;
}

int Graphics_D3D11_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                      GraphRecord* graph, GraphRecord* blendGraph, int transparent, int pixelExact) {
  if (!StartDraw2D()) return -1;
  if (x1 == x2 || y1 == y2) return -1;
  if (!graph || graph->drawEntryCount < 1) return 0;
  const int exact = pixelExact && Front().drawFilterMode != 1 ? 1 : 0;
  TexturedPreamble(graph, GraphFlags(graph, transparent, exact));
  if (!KindDrawsGraphs()) return 0;
  const float sx = (x2f - x1f) / graph->widthF;
  const float sy = (y2f - y1f) / graph->heightF;
  DrawTilesPlaced({graph, blendGraph, RectInsideArea(x1, y1, x2, y2), x1f, y1f, sx, sy});
  return 0;
}

int Graphics_D3D11_DrawGraphRotated(int x, int y, float xf, float yf, double scale, double angle, GraphRecord* graph,
                                    GraphRecord* blendGraph, int transparent, int reverseX, int reverseY,
                                    int pixelExact) {
  if (!StartDraw2D()) return -1;
  if (scale == 0.0) return -1;
  if (!graph || graph->drawEntryCount < 1) return 0;
  TexturedPreamble(graph, GraphFlags(graph, transparent, pixelExact));
  if (!KindDrawsGraphs()) return 0;

  const RotatedGraphDraw d{graph, x, y, xf, yf, scale, angle, reverseX, reverseY, pixelExact, Front().drawFilterMode};
  const RotationPlacement place = PlaceRotation(d);
  const bool blend = g_VertexBatch.textureKind == 2;
  for (int i = 0; i < graph->drawEntryCount; ++i) {
    const GraphTileDrawEntry& entry = graph->DrawEntries()[i];
    if (i > 0) PrepareTile(entry);
    const GraphTileDrawEntry* blendEntry = blend ? BlendTile(graph, blendGraph, i) : nullptr;
    if (blend) PrepareBlendTile(blendEntry);
    Corner c[4];
    TileQuadCorners(entry, c);
    for (Corner& k : c) SetBlendCoords(&k, k.x, k.y, blendEntry);
    RotateTileCorners(d, place, 0.0f, graph->drawEntryCount == 1, c);
    // Pixel centres lie at half positions here (no half-pixel offset): an
    // edge on the pixel grid maps texels onto pixels.
    if (!blend) SnapRotatedQuadToGrid(d, place, 0.0f, c);
    WriteQuad(c);
  }
  return 0;
}

int Graphics_D3D11_DrawGraphToQuad(const int32_t* corners, GraphRecord* graph, GraphRecord* blendGraph,
                                   int transparent, int ignored) {
  if (!StartDraw2D()) return -1;
  if (!graph || graph->drawEntryCount < 1) return 0;
  const int32_t* p = corners;  // TL, TR, BL, BR as (x, y)
  if (p[0] == p[4] && p[2] == p[6] && p[1] == p[3] && p[5] == p[7]) {
    return Graphics_D3D11_DrawGraphStretched(p[0], p[1], p[6], p[7], (float)p[0], (float)p[1], (float)p[6],
                                             (float)p[7], graph, blendGraph, transparent, 1);
  }
  if (!blendGraph) {
    float f[8];
    for (int i = 0; i < 8; ++i) f[i] = (float)p[i];
    return Graphics_D3D11_DrawGraphToQuadFloat(f, graph, nullptr, transparent, ignored);
  }
  TexturedPreamble(graph, GraphFlags(graph, transparent, 1));
  if (!KindDrawsGraphs()) return 0;
  const float w = graph->widthF, h = graph->heightF;
  const float tlx = (float)p[0], tly = (float)p[1], trx = (float)p[2], try_ = (float)p[3];
  const float blx = (float)p[4], bly = (float)p[5], brx = (float)p[6], bry = (float)p[7];
  const bool blend = g_VertexBatch.textureKind == 2;
  for (int i = 0; i < graph->drawEntryCount; ++i) {
    const GraphTileDrawEntry& entry = graph->DrawEntries()[i];
    if (i > 0) PrepareTile(entry);
    const GraphTileDrawEntry* blendEntry = blend ? BlendTile(graph, blendGraph, i) : nullptr;
    if (blend) PrepareBlendTile(blendEntry);
    Corner c[4];
    TileQuadCorners(entry, c);
    for (int k = 0; k < 4; ++k) {
      Corner& q = c[k];
      SetBlendCoords(&q, q.x, q.y, blendEntry);
      const float cx = q.x, cy = q.y;
      if (entry.aboveDiagonal[k]) {
        q.x = cx * (trx - tlx) / w + cy * (blx - tlx) / h + tlx;
        q.y = cx * (try_ - tly) / w + cy * (bly - tly) / h + tly;
      } else {
        q.x = brx - (w - cx) * (brx - blx) / w - (h - cy) * (brx - trx) / h;
        q.y = bry - (w - cx) * (bry - bly) / w - (h - cy) * (bry - try_) / h;
      }
    }
    // Both triangles keep the winding of the top and left edges.
    const float cross = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[1].y - c[0].y) * (c[2].x - c[0].x);
    if (cross < 0) {
      std::swap(c[1], c[2]);
    }
    WriteQuad(c);
  }
  return 0;
}

int Graphics_D3D11_DrawGraphToQuadFloat(const float* corners, GraphRecord* graph, GraphRecord* blendGraph,
                                        int transparent, int ignored) {
  if (!StartDraw2D()) return -1;
  if (!graph || graph->drawEntryCount < 1) return 0;
  if (blendGraph) {
    int32_t p[8];
    for (int i = 0; i < 8; ++i) p[i] = (int32_t)corners[i];
    return Graphics_D3D11_DrawGraphToQuad(p, graph, blendGraph, transparent, ignored);
  }
  TexturedPreamble(graph, GraphFlags(graph, transparent, 0));
  if (!KindDrawsGraphs()) return 0;
  if (graph->drawEntryCount == 1) return Graphics_D3D11_DrawGraphTileToQuad(corners, &graph->DrawEntries()[0], 0);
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
    Graphics_D3D11_DrawGraphTileToQuad(tile, &entry, 0);
  }
  return 0;
}

int Graphics_D3D11_DrawGraphTileToQuad(const float* corners, const GraphTileDrawEntry* tile, int forceTwoTriangles) {
  if (!StartDraw2D()) return -1;
  GraphTextureRecord* texture = TileTexture(*tile);
  if (g_D3D11DrawMode.texture != texture) Graphics_D3D11_DrawMode_SetTexture(texture);
  if (g_D3D11DrawMode.textureBindingStale || g_D3D11DrawMode.shaderChoiceStale)
    Graphics_D3D11_DeviceState_SetupShaderForDraw();
  if (g_VertexBatch.textureKind != 1) return 0;
  const float* p = corners;  // TL, TR, BL, BR
  const float u0 = tile->vertex[0][2], u1 = tile->vertex[1][2];
  const float v0 = tile->vertex[0][3], v1 = tile->vertex[2][3];
  if (!forceTwoTriangles && !IsNearParallelogram(p)) {
    // A 7 x 7 grid follows the quadrangle's shape.
    Vertex2D grid[kQuadGridSide * kQuadGridSide];
    const float spanX = tile->widthF > 0 ? tile->widthF : 1.0f, spanY = tile->heightF > 0 ? tile->heightF : 1.0f;
    auto inward = [](float value, float delta) { return value < 1e-6f || value > 0.99999f ? value : value + delta; };
    const float gu0 = inward(u0, 0.001f * (u1 - u0) / spanX), gu1 = inward(u1, -0.001f * (u1 - u0) / spanX);
    const float gv0 = inward(v0, 0.001f * (v1 - v0) / spanY), gv1 = inward(v1, -0.001f * (v1 - v0) / spanY);
    FillQuadGrid({p, gu0, gu1, gv0, gv1, Z(), g_VertexBatch.drawColor}, grid);
    return Graphics_D3D11_DrawGridStrips(grid, kQuadGridSide, kQuadGridSide);
  }
  const float du = 0.0625f / (tile->tile ? (float)tile->tile->textureWidth : 1.0f);
  const float dv = 0.0625f / (tile->tile ? (float)tile->tile->textureHeight : 1.0f);
  Corner c[4] = {{p[0], p[1], u0 + du, v0 + dv, 0, 0},
                 {p[2], p[3], u1 - du, v0 + dv, 0, 0},
                 {p[4], p[5], u0 + du, v1 - dv, 0, 0},
                 {p[6], p[7], u1 - du, v1 - dv, 0, 0}};
  if (QuadCornersFlipped(p)) std::swap(c[1], c[2]);
  WriteQuad(c);
  return 0;
}

int Graphics_D3D11_DrawGraphQuadList(const GraphQuadList* list, GraphRecord* graph, GraphRecord* blendGraph) {
  if (!StartDraw2D()) return -1;
  if (!graph || graph->drawEntryCount != 1) return -1;
  TexturedPreamble(graph, GraphFlags(graph, list->transparent, 0));
  if (!KindDrawsGraphs()) return 0;
  const bool blend = g_VertexBatch.textureKind == 2;
  const GraphTileDrawEntry* blendEntry = blend ? BlendTile(graph, blendGraph, 0) : nullptr;
  if (blend) PrepareBlendTile(blendEntry);
  Corner tileCorners[4];
  TileQuadCorners(graph->DrawEntries()[0], tileCorners);
  for (int q = 0; q < list->count; ++q) {
    const float* f = list->vertices + q * 16;
    Corner c[4];
    for (int k = 0; k < 4; ++k) {
      c[k] = Corner{f[k * 4], f[k * 4 + 1], f[k * 4 + 2], f[k * 4 + 3], 0, 0};
      SetBlendCoords(&c[k], tileCorners[k].x, tileCorners[k].y, blendEntry);
    }
    WriteQuad(c);
  }
  return 0;
}

}  // namespace ReRaz
