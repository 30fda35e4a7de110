// The textured 2D draws: this renderer's side of the shared graph draws
// (RzGraphDrawPlace.h: at a point, stretched, rotated, on free quads and in
// quad lists, tile by tile), which append finished vertices to the vertex
// batch, and caller vertex arrays, drawn at once.
#include "D3D11/Windows/RzD3D11Draw2DInternal.h"
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11State.h"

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
  // vertex format; false when the batch has no room (its buffer cannot be mapped).
  static bool WriteQuad(const Corner c[4]) {
    const int32_t kind = g_VertexBatch.textureKind;
    if (kind == 1) {
      return WriteTriangles<Vertex1>(c, [](const Corner& k, float z, uint32_t color) {
        return Vertex1{k.x, k.y, z, 1.0f, color, k.u, k.v};
      });
    }
    if (kind == 2) {
      return WriteTriangles<Vertex2>(c, [](const Corner& k, float z, uint32_t color) {
        return Vertex2{k.x, k.y, z, 1.0f, color, 0u, k.bu, k.bv, k.u, k.v};
      });
    }
    return true;
  }

  template <class V, class Make>
  static bool WriteTriangles(const Corner c[4], Make make) {
    static const int kOrder[6] = {0, 1, 2, 3, 2, 1};
    auto* v = reinterpret_cast<V*>(Graphics_D3D11_ReserveVertices(6, kTriangleList));
    if (!v) return false;
    const uint32_t color = g_VertexBatch.drawColor;
    const float z = Z();
    for (int i = 0; i < 6; ++i) v[i] = make(c[kOrder[i]], z, color);
    return true;
  }

  static int DrawTileGrid(const float* corners, const TileUvSpan& t) {
    Vertex2D grid[kQuadGridSide * kQuadGridSide];
    FillQuadGrid({corners, t.u0, t.u1, t.v0, t.v1, Z(), g_VertexBatch.drawColor}, grid);
    return Graphics_D3D11_DrawGridStrips(grid, kQuadGridSide, kQuadGridSide);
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
  return DrawTileOnQuad<D3D11Tiles>(corners, *tile, forceTwoTriangles != 0);
}

}  // namespace ReRaz
