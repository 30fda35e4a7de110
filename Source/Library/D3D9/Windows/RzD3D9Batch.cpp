// The Direct3D 9 vertex batch: 2D primitives append pre-transformed vertices
// to one of three CPU-side buffers (by texture kind), and one DrawPrimitiveUP
// draws the run when anything it shares changes, when the buffer is full, or
// at the flush before a state change, a target change, an upload or the
// present. Also the vertex type of a draw and the draw colour.
#include <cstring>

#include "Core/RzASyncLoad.h"
#include "Graphics/RzGraphicsState.h"
#include "System/RzSystem.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9Shader.h"
#include "D3D9/Windows/RzD3D9State.h"
#include "Graphics/RzGraphicsView.h"

namespace ReRaz {

D3D9VertexBatch g_D3D9Batch;

namespace {

// About 64 KB per buffer, in whole vertices of each layout.
constexpr int kCapacity[3] = {3225, 2340, 1638};
constexpr int kStride[3] = {(int)sizeof(D3D9Vertex2D), (int)sizeof(D3D9Vertex2DTex), (int)sizeof(D3D9Vertex2DBlend)};
alignas(16) D3D9Vertex2D g_Plain[kCapacity[0]];
alignas(16) D3D9Vertex2DTex g_Textured[kCapacity[1]];
alignas(16) D3D9Vertex2DBlend g_Blended[kCapacity[2]];

// The vertex-type number the flush selects for a texture kind.
constexpr int kVertexTypeOfTextureKind[3] = {1, 2, 3};

// Flexible vertex formats of the vertex types, and whether the programmable path takes them.
struct VertexType {
  DWORD fvf;
  bool programmable;
};
constexpr VertexType kVertexTypes[10] = {
    {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, true},
    {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, true},
    {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, true},
    {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, true},
    {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, true},
    {D3DFVF_XYZ | D3DFVF_DIFFUSE, false},
    {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, false},
    {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, false},
    {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, false},
    {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX8, true},
};

uint8_t* BufferStart(int textureKind) { return g_D3D9Batch.buffers[textureKind]; }

// Draws what the batch holds with the current state.
void DrawPending() {
  D3D9VertexBatch& b = g_D3D9Batch;
  Graphics_D3D9_SetVertexTypeForDraw(kVertexTypeOfTextureKind[b.textureKind]);
  const D3DPRIMITIVETYPE type = (D3DPRIMITIVETYPE)b.primitiveType;
  Direct3DDevice9_DrawPrimitiveUP(type, (UINT)D3D9PrimitiveCount(type, b.count), BufferStart(b.textureKind),
                                  (UINT)kStride[b.textureKind]);
}

void Restart() {
  D3D9VertexBatch& b = g_D3D9Batch;
  b.count = 0;
  b.write = BufferStart(b.textureKind);
}

}  // namespace

int D3D9BatchStride(int textureKind) { return kStride[textureKind]; }
int D3D9BatchCapacity(int textureKind) { return kCapacity[textureKind]; }

int D3D9PrimitiveCount(D3DPRIMITIVETYPE type, int vertices) {
  switch (type) {
    case D3DPT_POINTLIST: return vertices;
    case D3DPT_LINELIST: return vertices / 2;
    case D3DPT_LINESTRIP: return vertices - 1;
    case D3DPT_TRIANGLELIST: return vertices / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return vertices - 2;
    default: return 0;
  }
}

int Graphics_D3D9_FlushVertexBatch(int handOver) {
  if (handOver) return RunOnMainThread(1, [] { return Graphics_D3D9_FlushVertexBatch(0); });
  if (!g_D3D9.device) return -1;
  D3D9VertexBatch& b = g_D3D9Batch;
  if (b.count > 0 && !IsEngineEndRequested()) {
    Graphics_D3D9_BeginScene();
    if (!b.drawSuppress) DrawPending();
  }
  Restart();
  return 0;
}

uint8_t* Graphics_D3D9_ReserveVertices(int n, D3DPRIMITIVETYPE type) {
  D3D9VertexBatch& b = g_D3D9Batch;
  // Strictly below the capacity: a quad goes in only while count + 6 is less than it.
  if (b.kind != 0 || b.primitiveType != type || b.count + n >= kCapacity[b.textureKind]) {
    // A border fade at its end draws nothing, also when the buffer fills up.
    if (b.count > 0 && !b.drawSuppress) DrawPending();
    b.kind = 0;
    b.primitiveType = type;
    Restart();
  }
  uint8_t* p = b.write;
  b.write += (size_t)n * kStride[b.textureKind];
  b.count += n;
  return p;
}

void Graphics_D3D9_SetBatchTextureKind(int textureKind) {
  D3D9VertexBatch& b = g_D3D9Batch;
  if (b.textureKind == textureKind) return;
  if (b.count > 0) Graphics_D3D9_FlushVertexBatch(0);
  b.textureKind = textureKind;
  Restart();
}

void Graphics_D3D9_ResetVertexBatch() {
  D3D9VertexBatch& b = g_D3D9Batch;
  b.buffers[0] = reinterpret_cast<uint8_t*>(g_Plain);
  b.buffers[1] = reinterpret_cast<uint8_t*>(g_Textured);
  b.buffers[2] = reinterpret_cast<uint8_t*>(g_Blended);
  b.buffers[3] = b.buffers[4] = b.buffers[5] = nullptr;
  // The fields no primitive writes: depth 0, rhw 1, white specular.
  for (D3D9Vertex2D& v : g_Plain) v = D3D9Vertex2D{0, 0, 0, 1.0f, 0};
  for (D3D9Vertex2DTex& v : g_Textured) v = D3D9Vertex2DTex{0, 0, 0, 1.0f, 0, 0, 0};
  for (D3D9Vertex2DBlend& v : g_Blended) v = D3D9Vertex2DBlend{0, 0, 0, 1.0f, 0, 0xFFFFFFFF, 0, 0, 0, 0};
  b.kind = 0;
  b.textureKind = 1;
  b.primitiveType = D3DPT_POINTLIST;
  b.drawSuppress = 0;
  Restart();
}

int Graphics_D3D9_SetVertexTypeForDraw(int vertexType) {
  if (vertexType < 0 || vertexType >= 10) return -1;
  const VertexType& t = kVertexTypes[vertexType];
  const D3D9ShaderObjects& o = g_D3D9Shaders;
  if (o.used && t.programmable && o.base2DVertex && o.declarations[vertexType]) {
    Graphics_D3D9_DeviceState_SetVertexShader(o.base2DVertex, 0);
    return Graphics_D3D9_DeviceState_SetVertexDeclaration(o.declarations[vertexType]);
  }
  return Graphics_D3D9_DeviceState_SetFVF(t.fvf);
}

int Graphics_D3D9_UpdateDrawColor() {
  const DrawState& front = *FrontView().draw;
  // The alpha is the blend parameter whenever a blend mode is set.
  const uint32_t alpha = front.blendMode != kDrawBlendNone ? (uint32_t)(front.blendParam & 0xFF) : 255u;
  g_D3D9Batch.drawColor = alpha << 24 | (front.drawBright & 0xFFFFFF);
  return 0;
}

}  // namespace ReRaz
