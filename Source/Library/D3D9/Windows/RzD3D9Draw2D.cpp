// The Direct3D 9 2D primitives: shapes (lines, rectangles, thick lines,
// circles), graphs at a point, stretched, rotated and on quadrilaterals, quad
// lists, caller vertex arrays (also for a caller's shader pass) and the vertex
// grid. Batched primitives append finished vertices through the append
// protocol of the vertex batch; circles, thick lines, grids and caller arrays
// are drawn at once. Each draw first draws a model draw left pending. Lines,
// rectangles, circles and the graph draws are the shared ones of
// RzGraphDrawPlace.h on this renderer's side. Called by the front-end's
// dispatch (RzD3D9BackEnd.cpp).
//
// Pixel centres lie on whole coordinates on this device: graph quads, quad
// lists and thick lines are placed half a pixel up and left of the
// front-end's positions, so that they cover the pixels, and texels fall on
// the pixels, that they do on the Direct3D 11 renderer.
#include "D3D9/Windows/RzD3D9Draw2D.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Graphics/RzCircleStep.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphDrawPlace.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsView.h"
#include "Core/RzLog.h"
#include "Model/RzModel.h"
#include "D3D9/RzD3D9Place2D.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9State.h"

namespace ReRaz {

namespace {

// The half-pixel shift of graph quads (see the file comment).
constexpr float kHalf = kD3D9Place2D.pixelCentre;

// Every 2D draw starts here (false: return -1): a model draw left pending
// comes before the draw's own state.
inline bool StartDraw2D() { return ReadyFor2DDraw(g_D3D9.device); }

const DrawState& Front() { return *FrontView().draw; }
float Z() { return Front().drawDepth2D; }

// The colour of an untextured vertex: each channel scaled by the batch draw colour.
D3DCOLOR ShapeColor(uint32_t color) {
  int r, g, b;
  SplitScreenColorValue(color, &r, &g, &b);
  const D3DCOLOR d = g_D3D9Batch.drawColor;
  const uint32_t rr = (uint32_t)r * (d >> 16 & 0xFF) / 255, gg = (uint32_t)g * (d >> 8 & 0xFF) / 255,
                 bb = (uint32_t)b * (d & 0xFF) / 255;
  return (d & 0xFF000000u) | rr << 16 | gg << 8 | bb;
}

void Put(D3D9Vertex2D* v, float x, float y, D3DCOLOR color) { *v = D3D9Vertex2D{x, y, Z(), 1.0f, color}; }

D3D9Vertex2D* ReserveShape(int n, D3DPRIMITIVETYPE type) {
  return reinterpret_cast<D3D9Vertex2D*>(Graphics_D3D9_ReserveVertices(n, type));
}

// Draws caller or work-array vertices at once with the current set-up.
int DrawNow(int vertexType, D3DPRIMITIVETYPE type, const void* vertices, int count, int stride) {
  const int primitives = D3D9PrimitiveCount(type, count);
  if (primitives <= 0) return 0;
  Graphics_D3D9_SetVertexTypeForDraw(vertexType);
  const HRESULT hr = Direct3DDevice9_DrawPrimitiveUP(type, (UINT)primitives, vertices, (UINT)stride);
  return FAILED(hr) ? -1 : 0;
}

// Untextured shapes drawn at once: the batch goes first.
int BeginShapeNow() {
  Graphics_D3D9_FlushVertexBatch(0);
  return Graphics_D3D9_BeginPrimitive(kSetup2DDiffuseRgb, nullptr);
}

// Where this renderer's 2D draws go (RzGraphDrawPlace.h): the shapes' and
// the tiles' side share it.
struct D3D9Place {
  static constexpr Place2DPolicy kPolicy = kD3D9Place2D;
};

// The untextured shapes' side of the shared lines, rectangles and circles
// (RzGraphDrawPlace.h).
struct D3D9Shapes : D3D9Place {
  using Vertex = D3D9Vertex2D;
  using Color = D3DCOLOR;
  static bool StartDraw() { return StartDraw2D(); }
  static D3D9Vertex2D* ReserveLines(int count) { return ReserveShape(count, D3DPT_LINELIST); }
  static D3D9Vertex2D* ReserveTriangles(int count) { return ReserveShape(count, D3DPT_TRIANGLELIST); }
  // The end pixel is not drawn: a straight line's end moves 0.1 toward its
  // start. One that runs up or left starts 0.1 inside its first pixel too,
  // or the rasteriser leaves that pixel out.
  static LineEnds PlaceLine(int x1, int y1, int x2, int y2) {
    float sx = (float)x1, sy = (float)y1, ex = (float)x2, ey = (float)y2;
    if (x1 == x2) {
      ey += y2 > y1 ? -0.1f : 0.1f;
      if (y2 < y1) sy += 0.1f;
    }
    if (y1 == y2) {
      ex += x2 > x1 ? -0.1f : 0.1f;
      if (x2 < x1) sx += 0.1f;
    }
    return {sx, sy, ex, ey};
  }
  static bool BeginShape() { return Graphics_D3D9_BeginPrimitive(kSetup2DDiffuseRgb, nullptr) >= 0; }
  static Color ShapeColor(uint32_t color) { return ReRaz::ShapeColor(color); }
  static void Put(D3D9Vertex2D* v, float x, float y, D3DCOLOR color) { ReRaz::Put(v, x, y, color); }
  static void DrawPoints(const D3D9Vertex2D* v, int count) {
    DrawNow(1, D3DPT_POINTLIST, v, count, sizeof(D3D9Vertex2D));
  }
  static void DrawLines(const D3D9Vertex2D* v, int count) {
    DrawNow(1, D3DPT_LINELIST, v, count, sizeof(D3D9Vertex2D));
  }
  // Pixel centres lie on whole coordinates: points and rings as they are; a
  // filled circle's span ends move by the renderer's measured pixel centre.
  static constexpr float kPointOffset = 0.0f;
  static CircleSpanOffsets FilledSpanOffsets() {
    const D3D9Renderer& renderer = g_D3D9Renderer;
    return {renderer.pixelCentreX, renderer.pixelCentreY, 0.0f};
  }
  static CircleSpanOffsets RingSpanOffsets() { return {0.0f, 0.0f, 0.0f}; }
};

// ---- Graph tiles ----

IDirect3DBaseTexture9* TileTexture(const GraphTileDrawEntry& entry) {
  const D3D9GraphTextureRecord* r = entry.tile ? D3D9Tile(*entry.tile) : nullptr;
  return r ? r->texture : nullptr;
}

int TexturedPreamble(const GraphRecord* graph, uint32_t flags) {
  return Graphics_D3D9_BeginPrimitive(flags, TileTexture(graph->DrawEntries()[0]));
}

bool KindDrawsGraphs() { return g_D3D9Batch.textureKind == 1 || g_D3D9Batch.textureKind == 2; }

using Corner = GraphQuadCorner;

// This renderer's side of the shared tile draws (RzGraphDrawPlace.h).
struct D3D9Tiles : D3D9Place {
  static bool StartDraw() { return StartDraw2D(); }
  static bool BeginGraph(const GraphRecord* graph, uint32_t flags) {
    return TexturedPreamble(graph, flags) >= 0 && KindDrawsGraphs();
  }
  static constexpr auto DrawTileToQuad = Graphics_D3D9_DrawGraphTileToQuad;
  static bool BlendBatch() { return g_D3D9Batch.textureKind == 2; }
  static float BlendInvWidth() { return g_D3D9DrawMode.blendInvWidth; }
  static float BlendInvHeight() { return g_D3D9DrawMode.blendInvHeight; }

  // Before a tile other than the first: its texture, and the draw mode again when it changed.
  static void PrepareTile(const GraphTileDrawEntry& entry) {
    Graphics_D3D9_DrawMode_SetTexture(TileTexture(entry));
    if (g_D3D9DrawMode.textureChanged) Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, 1);
  }

  static void PrepareBlendTile(const GraphTileDrawEntry* blendEntry) {
    if (!blendEntry || !blendEntry->tile) return;
    Graphics_D3D9_DrawMode_SetBlendTexture(TileTexture(*blendEntry), blendEntry->tile->textureWidth,
                                           blendEntry->tile->textureHeight);
    if (g_D3D9DrawMode.textureChanged) Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, 1);
  }

  // TL, TR, BL, BR as two triangles: c0, c1, c2, c3, c2, c1 (the batch's
  // memory always has room).
  static bool WriteQuad(const Corner c[4]) {
    static const int kOrder[6] = {0, 1, 2, 3, 2, 1};
    const D3DCOLOR color = g_D3D9Batch.drawColor;
    const float z = Z();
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
        v[i] = D3D9Vertex2DBlend{k.x, k.y, z, 1.0f, color, 0xFFFFFFFFu, k.bu, k.bv, k.u, k.v};
      }
    }
    return true;
  }

  static int DrawTileGrid(const float* corners, const TileUvSpan& t) {
    Vertex2D grid[kQuadGridSide * kQuadGridSide];
    FillQuadGrid({corners, t.u0, t.u1, t.v0, t.v1, Z(), g_D3D9Batch.drawColor}, grid);
    return Graphics_D3D9_DrawGrid(grid, kQuadGridSide, kQuadGridSide);
  }
};

}  // namespace

// ---- Shapes ----

void Graphics_D3D9_FillShapeDrawOps(GraphicsBackEndOps* o) { FillShapeDrawOps<D3D9Shapes>(o); }

int Graphics_D3D9_DrawThickLine(const float* corners, uint32_t color, int fill) {
  if (!StartDraw2D()) return -1;
  if (BeginShapeNow() < 0) return 0;
  const D3DCOLOR c = ShapeColor(color);
  const float* p = corners;  // P1..P4 as (x, y), in order around the quadrilateral
  D3D9Vertex2D v[5];
  if (fill) {
    static const int kStrip[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) Put(&v[i], p[kStrip[i] * 2] - kHalf, p[kStrip[i] * 2 + 1] - kHalf, c);
    return DrawNow(1, D3DPT_TRIANGLESTRIP, v, 4, sizeof(D3D9Vertex2D));
  }
  for (int i = 0; i < 5; ++i) Put(&v[i], p[(i % 4) * 2] - kHalf, p[(i % 4) * 2 + 1] - kHalf, c);
  return DrawNow(1, D3DPT_LINESTRIP, v, 5, sizeof(D3D9Vertex2D));
}

int Graphics_D3D9_DrawCircle(int x, int y, int r, uint32_t color, int fill, int rightLessOne, int bottomLessOne) {
  if (!StartDraw2D()) return -1;
  Graphics_D3D9_FlushVertexBatch(0);
  return DrawCircleShape<D3D9Shapes>(x, y, r, color, fill, rightLessOne, bottomLessOne);
}

int Graphics_D3D9_DrawCircleThick(int x, int y, int r, uint32_t color, int thickness) {
  if (thickness < 2) return -1;
  if (!StartDraw2D()) return -1;
  Graphics_D3D9_FlushVertexBatch(0);
  return DrawCircleRing<D3D9Shapes>(x, y, r, color, thickness);
}

// ---- Caller vertices ----

namespace {
// A caller's vertices are drawn at once and carry one pair of texture
// coordinates: the batch goes first, and no blend graph takes part.
void BeginCallerVertices() {
  Graphics_D3D9_FlushVertexBatch(0);
  Graphics_D3D9_BeginScene();
  Graphics_D3D9_DrawMode_SetBlendTexture(nullptr, 0, 0);
}
}  // namespace

int Graphics_D3D9_DrawVertexArray2D(const Vertex2D* vertices, int count, int primitiveType, GraphRecord* graph,
                                    int transparent) {
  if (!StartDraw2D()) return -1;
  BeginCallerVertices();
  uint32_t flags = kSetup2DCallerVertices | (transparent ? kSetup2DTransparent : 0u);
  IDirect3DBaseTexture9* texture = nullptr;
  if (graph && graph->drawEntryCount > 0) {
    flags = GraphSetupFlags(graph, flags);
    texture = TileTexture(graph->DrawEntries()[0]);
  }
  if (Graphics_D3D9_BeginPrimitive(flags, texture) < 0) return 0;
  if (count <= 0) return 0;
  // Vertex2D's colour bytes (b, g, r, a) are the device's D3DCOLOR as they are.
  return DrawNow(2, (D3DPRIMITIVETYPE)primitiveType, vertices, count, sizeof(Vertex2D));
}

int Graphics_D3D9_DrawPrimitive2DUserShader(const D3D9UserShaderDraw2D& d) {
  if (!StartDraw2D()) return -1;
  BeginCallerVertices();
  // Quad coordinates keep no culling and take no vertex colour.
  uint32_t flags = d.quadCoordinates == 1 ? kSetup2DAddressModes : kSetup2DCallerVertices;
  flags |= (d.style3D ? kSetup2D3DStyle : 0u) | (d.transparent ? kSetup2DTransparent : 0u);
  const GraphTileDrawEntry* entry = nullptr;
  if (!d.byHandle) {
    IDirect3DBaseTexture9* texture = nullptr;
    if (d.graph && d.tile >= 0 && d.tile < d.graph->drawEntryCount) {
      flags = GraphSetupFlags(d.graph, flags);
      texture = TileTexture(d.graph->DrawEntries()[d.tile]);
      entry = &d.graph->DrawEntries()[0];
    }
    if (Graphics_D3D9_BeginPrimitive(flags, texture) < 0) return 0;
  } else if (GraphRecord* graph = GetGraphRecord(d.graphHandle, 0); graph && graph->drawEntryCount > 0) {
    // An invalid handle leaves the texture and the set-up as they are.
    if (Graphics_D3D9_BeginPrimitive(flags | kSetup2DGraph, TileTexture(graph->DrawEntries()[0])) < 0) return 0;
  }
  // Quad coordinates come from a graph given as a record.
  if (d.quadCoordinates == 1 && entry) {
    float u0 = entry->vertex[0][2], v0 = entry->vertex[0][3], u1 = entry->vertex[3][2], v1 = entry->vertex[3][3];
    if (d.reverseX) std::swap(u0, u1);
    if (d.reverseY) std::swap(v0, v1);
    // Top left, top right, bottom left, bottom right, bottom left, top right.
    const float us[6] = {u0, u1, u0, u1, u0, u1}, vs[6] = {v0, v0, v1, v1, v1, v0};
    for (int g = 0; g < d.count / 6; ++g) {
      for (int k = 0; k < 6; ++k) {
        d.vertices[g * 6 + k].u = us[k];
        d.vertices[g * 6 + k].v = vs[k];
      }
    }
  }
  if (d.count <= 0) return 0;
  DrawNow(2, (D3DPRIMITIVETYPE)d.primitiveType, d.vertices, d.count, sizeof(Vertex2D));
  return 0;
}

int Graphics_D3D9_DrawGrid(const Vertex2D* vertices, int width, int height) {
  if (!g_D3D9.device) return 0;
  if (width < 2 || height < 2 || width > kGridStripMaxColumns) return -1;
  Graphics_D3D9_FlushVertexBatch(0);
  ForEachGridStripRun(width, height, [&](const uint16_t* indices, int count) {
    Graphics_D3D9_SetVertexTypeForDraw(2);
    Direct3DDevice9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, (UINT)(width * height), (UINT)(count - 2), indices,
                                           D3DFMT_INDEX16, vertices, sizeof(Vertex2D));
  });
  return 0;
}

// ---- Graph draws ----

void Graphics_D3D9_FillGraphDrawOps(GraphicsBackEndOps* o) { FillGraphDrawOps<D3D9Tiles>(o); }

int Graphics_D3D9_DrawGraphTileToQuad(const float* corners, const GraphTileDrawEntry* tile) {
  Graphics_D3D9_DrawMode_SetTexture(TileTexture(*tile));
  if (g_D3D9DrawMode.textureChanged) Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, 1);
  if (g_D3D9Batch.textureKind != 1) return 0;
  return DrawTileOnQuad<D3D9Tiles>(corners, *tile, false);
}

}  // namespace ReRaz
