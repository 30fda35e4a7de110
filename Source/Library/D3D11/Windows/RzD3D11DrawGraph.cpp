// The textured 2D draws: this renderer's side of the shared graph draws
// (RzGraphDrawPlace.h: at a point, stretched, rotated, on free quads and in
// quad lists, tile by tile), which append finished vertices to the vertex
// batch, and caller vertex arrays, drawn at once.
#include "D3D11/Windows/RzD3D11Draw2DInternal.h"

#include <cmath>
#include <utility>

#include "Core/RzBase.h"
#include "Graphics/RzCircleStep.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphDrawPlace.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

namespace ReRaz {

using namespace d3d11draw;

namespace {

GraphTextureRecord* TileTexture(const GraphTileDrawEntry& entry) { return entry.tile ? entry.tile->texture : nullptr; }

// Sends the first tile's texture and runs the set-up when needed.
void TexturedPreamble(const GraphRecord* graph, uint32_t flags) {
  GraphTextureRecord* texture = TileTexture(graph->DrawEntries()[0]);
  if (g_D3D11DrawMode.texture != texture) Graphics_D3D11_DrawMode_SetTexture(texture);
  if (NeedsSetup(flags)) Graphics_D3D11_DeviceState_SetupDraw2D(flags);
}

bool KindDrawsGraphs() { return g_VertexBatch.textureKind == 1 || g_VertexBatch.textureKind == 2; }

using Corner = GraphQuadCorner;

// This renderer's side of the shared tile draws (RzGraphDrawPlace.h).
struct D3D11Tiles {
  static constexpr Place2DPolicy kPolicy = kD3D11Place2D;
  static bool StartDraw() { return StartDraw2D(); }
  static bool BeginGraph(const GraphRecord* graph, uint32_t flags) {
    TexturedPreamble(graph, flags);
    return KindDrawsGraphs();
  }
  static int DrawTileToQuad(const float* corners, const GraphTileDrawEntry* tile) {
    return Graphics_D3D11_DrawGraphTileToQuad(corners, tile, 0);
  }
  static bool BlendBatch() { return g_VertexBatch.textureKind == 2; }
  static float BlendInvWidth() { return g_D3D11DrawMode.blendInvWidth; }
  static float BlendInvHeight() { return g_D3D11DrawMode.blendInvHeight; }

  // Before a tile other than the first: its texture, and the shader choice
  // when the binding went stale.
  static void PrepareTile(const GraphTileDrawEntry& entry) {
    GraphTextureRecord* texture = TileTexture(entry);
    if (g_D3D11DrawMode.texture != texture) {
      Graphics_D3D11_DrawMode_SetTexture(texture);
      if (g_D3D11DrawMode.textureBindingStale) Graphics_D3D11_DeviceState_SetupShaderForDraw();
    }
  }

  static void PrepareBlendTile(const GraphTileDrawEntry* blendEntry) {
    if (!blendEntry || !blendEntry->tile) return;
    Graphics_D3D11_DrawMode_SetBlendTexture(blendEntry->tile->texture, blendEntry->tile->textureWidth,
                                            blendEntry->tile->textureHeight);
    if (g_D3D11DrawMode.textureBindingStale) Graphics_D3D11_DeviceState_SetupShaderForDraw();
  }

  // A quad of corners (TL, TR, BL, BR) as two triangles in the batch's
  // vertex format.
  static void WriteQuad(const Corner c[4]) {
    const int32_t kind = g_VertexBatch.textureKind;
    if (kind == 1) {
      WriteTriangles<Vertex1>(c, [](const Corner& k, float z, uint32_t color) {
        return Vertex1{k.x, k.y, z, 1.0f, color, k.u, k.v};
      });
    } else if (kind == 2) {
      WriteTriangles<Vertex2>(c, [](const Corner& k, float z, uint32_t color) {
        return Vertex2{k.x, k.y, z, 1.0f, color, 0u, k.bu, k.bv, k.u, k.v};
      });
    }
  }

  template <class V, class Make>
  static void WriteTriangles(const Corner c[4], Make make) {
    static const int kOrder[6] = {0, 1, 2, 3, 2, 1};
    auto* v = reinterpret_cast<V*>(Graphics_D3D11_ReserveVertices(6, kTriangleList));
    if (!v) return;
    const uint32_t color = g_VertexBatch.drawColor;
    const float z = Z();
    for (int i = 0; i < 6; ++i) v[i] = make(c[kOrder[i]], z, color);
  }
};

}  // namespace

// ---- Caller vertex arrays ----

int Graphics_D3D11_DrawVertexArray2D(const Vertex2D* vertices, int count, int topology, GraphRecord* graph,
                                     int transparent, int use3D, int tileIndex) {
  if (!g_D3D11.device) return -1;
  Graphics_D3D11_FlushAll();
  uint32_t flags = kSetup2DVertexArray | (use3D ? kSetup2D3DStyle : 0u) | (transparent ? kSetup2DTransparent : 0u);
  if (graph && graph->drawEntryCount > 0) {
    flags |= GraphDrawFlags(graph, transparent, 0);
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

void Graphics_D3D11_FillGraphDrawOps(GraphicsBackEndOps* o) { FillGraphDrawOps<D3D11Tiles>(o); }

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
  D3D11Tiles::WriteQuad(c);
  return 0;
}

}  // namespace ReRaz
