// The Direct3D 11 renderer's vertex batch, direct draws and draw mode
// (RzD3D11Batch.cpp) and its 2D primitives (RzD3D11Draw2D.cpp).
#pragma once

#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "D3D11/Windows/RzD3D11Call.h"

namespace ReRaz {

constexpr uint32_t kVertexBatchBytes = 65536;
// The buffer holds several batches one after another, so that it is discarded
// once for all of them rather than once for each.
constexpr uint32_t kVertexBatchBufferBytes = 8 * kVertexBatchBytes;
constexpr int kVertexFormatCount = 8;
inline constexpr uint32_t kVertexFormatStride[kVertexFormatCount] = {20, 28, 40, 16, 24, 48, 88, 40};
// Whole vertices a batch of each 2D format (untextured, one graph, with a
// blend graph) holds: a table, so that no draw divides.
inline constexpr uint32_t kVertexBatch2DCapacity[3] = {kVertexBatchBytes / kVertexFormatStride[0],
                                                      kVertexBatchBytes / kVertexFormatStride[1],
                                                      kVertexBatchBytes / kVertexFormatStride[2]};

struct VertexBatch {
  uint8_t* mapped;
  ID3D11Buffer* buffer;
  uint32_t count;
  // Batches follow one another in the buffer, each from a whole vertex of its
  // own format: `first` is the open batch's first vertex, `used` the bytes
  // the batches drawn since the buffer was last discarded take.
  uint32_t first;
  uint32_t used;
  int32_t kind;         // 0 2D, 1 3D
  int32_t textureKind;  // 0 none, 1 texture, 2 texture and blend texture
  uint32_t topology;
  uint32_t drawColor;   // vertex colour byte order
  uint32_t suppress;
  // The general buffers are written as the batch is: each draw's data behind
  // the last, `...Used` bytes since the last discard.
  ID3D11Buffer* generalVertexBuffer;
  uint32_t generalVertexBufferSize, generalVertexBufferUsed;
  ID3D11Buffer* generalIndexBuffer16;
  uint32_t generalIndexBuffer16Size, generalIndexBuffer16Used;
  ID3D11Buffer* generalIndexBuffer32;
  uint32_t generalIndexBuffer32Size, generalIndexBuffer32Used;
};
extern VertexBatch g_VertexBatch;

struct GraphTextureRecord;

// The draw mode the shader choice works from, and the 2D set-up record.
struct D3D11DrawMode {
  uint32_t lastSetupFlags;
  uint32_t setupStale;
  GraphTextureRecord* texture;
  GraphTextureRecord* blendTexture;
  float blendWidth, blendHeight, blendInvWidth, blendInvHeight;
  int32_t blendGraphMode;    // 0 value, 1 border, 2 mask
  int32_t blendGraphValue;   // mode 0
  int32_t blendBorderValue;  // mode 1
  int32_t blendBorderRange;
  int32_t alphaTestMode;     // -1 none
  int32_t alphaTestRef;
  int32_t blendMode;
  int32_t blendValues[7];
  int32_t alphaTestFlag;
  int32_t alphaChannelFlag;
  int32_t switchA, switchB, switchC;
  int32_t keepDestinationAlpha;
  int32_t shaderChoiceStale;
  int32_t textureBindingStale;
  int32_t addColorSet;  // the draw add colour is not black
};
extern D3D11DrawMode g_D3D11DrawMode;

int Graphics_D3D11_SetupStandardVertexBuffer();
int Graphics_D3D11_FlushVertexBatch(int kind, int fromLoadingThread);
int Graphics_D3D11_FlushVertexBatch_MainThread(MainThreadCallRequest* request);
// The flush idiom: the batch, then a pending model draw.
void Graphics_D3D11_FlushAll();
int Graphics_D3D11_DrawPrimitiveDirect(int formatId, D3D11_PRIMITIVE_TOPOLOGY topology,
                                       const void* vertices, int vertexCount, int setVertexShader);
int Graphics_D3D11_DrawIndexedPrimitiveDirect(int formatId, D3D11_PRIMITIVE_TOPOLOGY topology,
                                              const void* vertices, int vertexCount,
                                              const void* indices, int indexCount,
                                              DXGI_FORMAT indexFormat, int setVertexShader);
int Graphics_D3D11_SetupGeneralVertexBuffer(uint32_t bytes);
// Writes bytes into a dynamic buffer of `size` bytes behind the `used` ones
// (no overwrite), or at its start after a discard when they do not fit
// there: the first whole `unit` they start at, -1 when it cannot be mapped.
int64_t Graphics_D3D11_AppendToDynamicBuffer(ID3D11Buffer* buffer, uint32_t size, uint32_t* used, const void* data,
                                             uint32_t bytes, uint32_t unit);
int Graphics_D3D11_SetupGeneralIndexBuffer(uint32_t bytes, DXGI_FORMAT indexFormat);
void Graphics_D3D11_DeviceState_SetupDraw2D(uint32_t flags);
int Graphics_D3D11_DrawMode_SetTexture(GraphTextureRecord* texture);
int Graphics_D3D11_DrawMode_SetBlendTexture(GraphTextureRecord* texture, int width, int height);
int Graphics_D3D11_DrawMode_SetBlendGraphParam(int mode, const int32_t* params);
int Graphics_D3D11_DrawMode_SetAlphaTest(int mode, int reference);
int Graphics_D3D11_DrawMode_SetBlendMode(int blendMode, const int32_t* blendValues, int alphaTest,
                                         int alphaChannel);
int Graphics_D3D11_DrawMode_SetConstantSwitchA(int on);
int Graphics_D3D11_DrawMode_SetConstantSwitchB(int on);
int Graphics_D3D11_DrawMode_SetConstantSwitchC(int on);
int Graphics_D3D11_DrawMode_SetKeepDestinationAlpha(int value);
// Resets the batch and the draw mode after a default set-up or re-creation.
void Graphics_D3D11_ResetVertexBatch();
// Graphics_D3D11_ReserveVertices in every case: it may draw the open batch,
// start another and map the buffer.
uint8_t* Graphics_D3D11_ReserveVerticesSlow(uint32_t n, uint32_t topology);
// Room for n vertices of the topology in the 2D batch (the reservation
// idiom); null when the batch cannot take them. Inline for the case of
// nearly every draw: an open, mapped 2D batch of that topology with room.
inline uint8_t* Graphics_D3D11_ReserveVertices(uint32_t n, uint32_t topology) {
  VertexBatch& b = g_VertexBatch;
  const uint32_t format = (uint32_t)b.textureKind;  // a 2D batch's format is its texture kind
  if (b.kind == 0 && b.topology == topology && b.count != 0 && b.mapped && format < 3 &&
      b.count + n < kVertexBatch2DCapacity[format]) {
    uint8_t* out = b.mapped + (size_t)(b.first + b.count) * kVertexFormatStride[format];
    b.count += n;
    return out;
  }
  return Graphics_D3D11_ReserveVerticesSlow(n, topology);
}

int Graphics_D3D11_DrawThickLine(const float* corners, uint32_t color, int fill);
int Graphics_D3D11_DrawCircle(int cx, int cy, int r, uint32_t color, int fill, int rightLessOne,
                              int bottomLessOne);
int Graphics_D3D11_DrawCircleThick(int cx, int cy, int r, uint32_t color, int thickness);
int Graphics_D3D11_DrawVertexArray2D(const Vertex2D* vertices, int count, int topology,
                                     GraphRecord* graph, int transparent, int use3D,
                                     int tileIndex);
int Graphics_D3D11_DrawGraphToQuadFloat(const float* corners, GraphRecord* graph,
                                        GraphRecord* blendGraph, int transparent, int ignored);
int Graphics_D3D11_DrawGraphTileToQuad(const float* corners, const GraphTileDrawEntry* tile,
                                       int forceTwoTriangles);
// The table's rows of the graph draws, the lines and the rectangles (RzGraphDrawPlace.h).
void Graphics_D3D11_FillGraphDrawOps(GraphicsBackEndOps* o);
void Graphics_D3D11_FillShapeDrawOps(GraphicsBackEndOps* o);

}  // namespace ReRaz
