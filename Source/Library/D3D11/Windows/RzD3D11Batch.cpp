// The vertex batch: primitives write finished vertices straight into a mapped
// dynamic vertex buffer, and one Draw issues them when anything they share
// changes; the next batch is written after it, unseen by the draws before it,
// and the buffer is discarded only when it is full. Shapes of open vertex
// count are drawn at once through a growable general-purpose vertex and index
// buffer. The 2D set-up brings the device-state cache in line with the
// front-end's draw settings, and the draw-mode setters hold what the shader
// choice works from.
#include "D3D11/Windows/RzD3D11Call.h"
// After the call layer's platform headers.
#include "Graphics/RzGraphicsView.h"
#include "D3D11/Windows/RzD3D11ConstantBuffers.h"
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11Draw.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11State.h"

#include "Core/RzASyncLoad.h"
#include "Core/RzBase.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzLog.h"
#include "Model/RzModel.h"
#include "System/RzSystem.h"

namespace ReRaz {

// Turns the front-end's 2D primitives and draw settings into Direct3D 11 draws. Callers reserve
// room in the mapped batch buffer and write vertices there; a flush unmaps it, binds the format's
// layout and shader, draws, and maps it again behind the drawn part. The draw-mode setters flush
// before they store a changed value, so waiting vertices are drawn with the settings they were
// made under. Direct draws bypass the batch and append their data to separate buffers that grow on
// demand. The batch, the draw mode and the device-state cache are globals shared by all of these
// paths.
VertexBatch g_VertexBatch;
// Its three stale flags tell later set-up what to redo: the 2D set-up as a whole, the shader
// choice, or just the texture binding.
D3D11DrawMode g_D3D11DrawMode;

namespace {

// Vertex format of the batch by kind x 3 + texture kind.
const int kBatchFormat[6] = {0, 1, 2, 3, 4, 0};

int BatchFormat() {
  const VertexBatch& b = g_VertexBatch;
  // Kind 1 with texture kind 1 gives index 4 and so format 4; an index outside the table falls
  // back to format 0.
  const int index = b.kind * 3 + b.textureKind;
  return index >= 0 && index < 6 ? kBatchFormat[index] : 0;
}

// The number of whole vertices in one batch's share of bytes, not in the whole buffer, which is
// sized separately by kVertexBatchBufferBytes.
uint32_t Capacity(int format) { return kVertexBatchBytes / kVertexFormatStride[format]; }

// A discard gives the driver a new buffer to rename, at every batch it would
// cost more than the Draw; appending behind the drawn batches needs none.
void MapBatch() {
  VertexBatch& b = g_VertexBatch;
  // Calling this while the buffer is mapped does nothing, so callers need not check. A failed map
  // leaves mapped null, which Graphics_D3D11_ReserveVerticesSlow passes on as a null pointer.
  if (!b.buffer || b.mapped) return;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // No-overwrite promises Direct3D that bytes used by earlier draws stay untouched. That holds
  // because a new batch starts at or after used; with used at 0 there is nothing to keep, so the
  // buffer is discarded.
  const D3D11_MAP type = b.used == 0 ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE;
  if (SUCCEEDED(D3D11DeviceContext_Map(b.buffer, 0, type, 0, &mapped))) {
    b.mapped = static_cast<uint8_t*>(mapped.pData);
  }
}

void UnmapBatch() {
  VertexBatch& b = g_VertexBatch;
  if (b.buffer && b.mapped) {
    D3D11DeviceContext_Unmap_ASync(b.buffer, 0, 0);
    b.mapped = nullptr;
  }
}

// The built-in vertex shader and layout of a vertex format; format 5 runs
// the lit 3D set-up instead. 0, or -1 when that set-up fails.
int BindFormatShader(int format, int setVertexShader) {
  // The layout is set even when the caller keeps its own vertex shader, because it describes the
  // vertex data and not the shader choice.
  Graphics_D3D11_DeviceState_SetInputLayout(g_D3D11Shaders.formatLayout[format]);
  if (!setVertexShader) return 0;
  if (format == 5) return Graphics_D3D11_Shader_Normal3DDraw_Setup() ? 0 : -1;
  Graphics_D3D11_DeviceState_SetVertexShader(g_D3D11Shaders.formatVS[format], 1);
  return 0;
}

int GrowBuffer(ID3D11Buffer** buffer, uint32_t* size, uint32_t* used, uint32_t bytes, UINT bind,
               DXGI_FORMAT indexFormat) {
  // A buffer that is already large enough is kept together with its used mark, so later data goes
  // behind what earlier draws read.
  if (bytes <= *size && *buffer) return 0;
  *used = 0;
  if (*buffer) {
    D3D11DeviceState& s = g_D3D11State;
    // The state cache must forget a buffer before its release. Otherwise it would hold a dangling
    // pointer, and a new buffer created at the same address could pass for the one already bound.
    if (bind == D3D11_BIND_VERTEX_BUFFER && s.vertexBuffer == *buffer) {
      s.vertexBuffer = nullptr;
      s.vertexStride = 0;
    }
    if (bind == D3D11_BIND_INDEX_BUFFER && s.indexBuffer == *buffer) {
      s.indexBuffer = nullptr;
      s.indexFormat = DXGI_FORMAT_R16_UINT;
    }
    D3D11Buffer_Release(*buffer);
    *buffer = nullptr;
    *size = 0;
  }
  D3D11_BUFFER_DESC desc{};
  // The extra 16384 bytes keep slightly larger requests from recreating the buffer each time, and
  // the size is rounded up to a multiple of 16: a request for 1000 bytes creates 17392.
  desc.ByteWidth = (bytes + 16384 + 15) & ~15u;
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = bind;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  if (FAILED(D3D11Device_CreateBuffer(&desc, nullptr, buffer, 0))) {
    *buffer = nullptr;
    if (bind == D3D11_BIND_VERTEX_BUFFER) {
      AddLogFormatUtf16(u"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )\n", (int)desc.ByteWidth);
    } else {
      AddLogFormatUtf16(u"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )\n", (int)desc.ByteWidth);
    }
    (void)indexFormat;
    // The buffer pointer is null after a failure, so the next request tries to create it again.
    return -1;
  }
  *size = desc.ByteWidth;
  return 0;
}

// The force flag makes a setter go through even when the value is unchanged.
bool StoreDiffers(bool same) { return !same || g_D3D11State.force; }

void MarkDrawModeChanged() {
  g_D3D11DrawMode.setupStale = 1;
  g_D3D11DrawMode.shaderChoiceStale = 1;
}

}  // namespace

int Graphics_D3D11_SetupStandardVertexBuffer() {
  VertexBatch& b = g_VertexBatch;
  AddLogUtf16(u"標準描画用の頂点バッファの作成.... ");
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = kVertexBatchBufferBytes;
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  if (FAILED(D3D11Device_CreateBuffer(&desc, nullptr, &b.buffer, 0))) {
    b.buffer = nullptr;
    AddLogUtf16(u"失敗\n");
    return -1;
  }
  b.mapped = nullptr;
  // With used at 0 the first map of the new buffer is a discard. Nothing is mapped here; that is
  // left to the next flush, reserve or reset.
  b.count = b.first = b.used = 0;
  AddLogUtf16(u"成功\n");
  return 0;
}

int Graphics_D3D11_FlushVertexBatch_MainThread(MainThreadCallRequest* request) {
  // The request is already running on the main thread, so 0 is passed to draw directly and not
  // hand over again.
  return Graphics_D3D11_FlushVertexBatch((int)(int32_t)request->arguments[0], 0);
}

int Graphics_D3D11_FlushVertexBatch(int kind, int fromLoadingThread) {
  // A loading thread may not draw itself: the call is packed into a request and its result is that
  // of the main-thread call.
  if (fromLoadingThread && !IsMainThread()) {
    MainThreadCallRequest request{};
    request.function = Graphics_D3D11_FlushVertexBatch_MainThread;
    // Going through uint32_t keeps the bit pattern of a negative kind: -1 travels as 0xFFFFFFFF
    // and is cast back to -1 on the other side.
    request.arguments[0] = (uint64_t)(uint32_t)kind;
    return RequestMainThreadCall(&request);
  }
  if (!g_D3D11.device) return -1;
  VertexBatch& b = g_VertexBatch;
  // While the engine is ending or the batch is suppressed, the waiting vertices are dropped
  // without a draw, but the bookkeeping below still runs.
  if (b.count != 0 && !IsEngineEndRequested() && !b.suppress) {
    const int format = BatchFormat();
    // Direct3D does not allow a draw from a buffer that is still mapped, so the unmap comes first.
    UnmapBatch();
    Graphics_D3D11_DeviceState_SetPrimitiveTopology((D3D11_PRIMITIVE_TOPOLOGY)b.topology);
    Graphics_D3D11_DeviceState_SetInputLayout(g_D3D11Shaders.formatLayout[format]);
    if (format == 5) {
      if (!Graphics_D3D11_Shader_Normal3DDraw_Setup()) {
        b.count = 0;
        MapBatch();
        return -1;
      }
    } else {
      Graphics_D3D11_DeviceState_SetVertexShader(g_D3D11Shaders.formatVS[format], 1);
      // A geometry shader left bound by another draw would also process the batch's vertices.
      Graphics_D3D11_DeviceState_ResetGeometryShader();
    }
    Graphics_D3D11_DeviceState_SetVertexBuffer(b.buffer, kVertexFormatStride[format]);
    Graphics_D3D11_DeviceState_ApplyStateObjectsCore();
    D3D11DeviceContext_Draw(b.count, b.first);
  }
  // Computed before kind changes, because the stride belongs to the batch just finished. With a
  // stride of 24, first 10 and count 6, used becomes 384.
  if (b.count != 0) b.used = (b.first + b.count) * kVertexFormatStride[BatchFormat()];
  b.count = 0;
  // A negative kind keeps the present one, so -1 means flush only.
  if (kind >= 0) b.kind = kind;
  // Mapping again at once lets the next primitive write its vertices without a detour.
  MapBatch();
  return 0;
}

void Graphics_D3D11_FlushAll() {
  // Passing -1 keeps the batch's kind. The setters call this before they change state, so both the
  // batch and a waiting model draw are issued under the old state.
  if (g_VertexBatch.count) Graphics_D3D11_FlushVertexBatch(-1, 0);
  FlushPendingModelDrawIfAny();
}

uint8_t* Graphics_D3D11_ReserveVerticesSlow(uint32_t n, uint32_t topology) {
  VertexBatch& b = g_VertexBatch;
  if (b.kind == 0 && b.topology == topology) {
    // The comparison is >=, so a batch is flushed before it would become exactly full: with room
    // for 100, 96 waiting and 4 more, it is drawn first. A request is not split, so n must fit
    // into one batch.
    if (b.count + n >= Capacity(BatchFormat())) Graphics_D3D11_FlushVertexBatch(-1, 0);
  } else {
    // The flush must come before the new topology is stored, since it draws the waiting vertices
    // with b.topology. It also switches the batch to kind 0.
    Graphics_D3D11_FlushVertexBatch(0, 0);
    b.topology = topology;
  }
  // Read after the flush, which may have changed the kind and with it the format.
  const uint32_t stride = kVertexFormatStride[BatchFormat()];
  // Formats differ in stride, so used need not be a multiple of this one. With a stride of 24 and
  // 100 bytes used, first becomes 123 / 24 = 5, which is byte 120.
  if (b.count == 0) {
    // A batch starts at a whole vertex of its format, where a full batch
    // still fits; else the buffer is discarded and it starts at 0.
    b.first = (b.used + stride - 1) / stride;
    if ((uint64_t)b.first * stride + kVertexBatchBytes > kVertexBatchBufferBytes) {
      // The flush left the buffer mapped for appending. Only after an unmap, and with used at 0,
      // does MapBatch below map it again with a discard.
      UnmapBatch();
      b.first = b.used = 0;
    }
  }
  if (!b.mapped) MapBatch();
  if (!b.mapped) return nullptr;
  uint8_t* out = b.mapped + (size_t)(b.first + b.count) * stride;
  // The vertices count as present from here on, so the caller must fill in all n of them before
  // anything flushes the batch.
  b.count += n;
  return out;
}

int Graphics_D3D11_SetupGeneralVertexBuffer(uint32_t bytes) {
  VertexBatch& b = g_VertexBatch;
  // Only makes sure of the capacity; the data is written by Graphics_D3D11_AppendToDynamicBuffer.
  // Growing replaces the buffer, so its pointer must be read after this call.
  return GrowBuffer(&b.generalVertexBuffer, &b.generalVertexBufferSize, &b.generalVertexBufferUsed, bytes,
                    D3D11_BIND_VERTEX_BUFFER, DXGI_FORMAT_UNKNOWN);
}

int Graphics_D3D11_SetupGeneralIndexBuffer(uint32_t bytes, DXGI_FORMAT indexFormat) {
  VertexBatch& b = g_VertexBatch;
  // 16-bit and 32-bit indices have separate buffers, each with its own size and used mark, so
  // growing one leaves the other alone.
  if (indexFormat == DXGI_FORMAT_R16_UINT)
    return GrowBuffer(&b.generalIndexBuffer16, &b.generalIndexBuffer16Size, &b.generalIndexBuffer16Used, bytes,
                      D3D11_BIND_INDEX_BUFFER, indexFormat);
  return GrowBuffer(&b.generalIndexBuffer32, &b.generalIndexBuffer32Size, &b.generalIndexBuffer32Used, bytes,
                    D3D11_BIND_INDEX_BUFFER, indexFormat);
}

int64_t Graphics_D3D11_AppendToDynamicBuffer(ID3D11Buffer* buffer, uint32_t size, uint32_t* used, const void* data,
                                             uint32_t bytes, uint32_t unit) {
  // The result is used as a start vertex or start index, which Direct3D counts in whole units, so
  // the offset is rounded up: with 10 bytes used and a unit of 4, first is 3 and the data starts
  // at byte 12.
  uint64_t first = (*used + unit - 1) / unit;
  D3D11_MAP type = D3D11_MAP_WRITE_NO_OVERWRITE;
  // Data that does not fit behind the used part starts over at 0 in a discarded buffer. It must
  // fit into size by itself, which the direct draws ensure by growing the buffer beforehand.
  if (*used == 0 || first * unit + bytes > size) {
    type = D3D11_MAP_WRITE_DISCARD;
    first = 0;
  }
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // On failure used is left as it was, so the next append starts from the same state.
  if (!buffer || FAILED(D3D11DeviceContext_Map(buffer, 0, type, 0, &mapped)) || !mapped.pData) return -1;
  CopyBytes(static_cast<uint8_t*>(mapped.pData) + first * unit, data, bytes);
  D3D11DeviceContext_Unmap_ASync(buffer, 0, 0);
  *used = (uint32_t)(first * unit + bytes);
  return (int64_t)first;
}

int Graphics_D3D11_DrawPrimitiveDirect(int formatId, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices,
                                       int vertexCount, int setVertexShader) {
  if (!g_D3D11.device) return -1;
  // An empty draw or an unknown format counts as done and returns 0; -1 is kept for a missing
  // device or a failed step.
  if (vertexCount <= 0 || formatId < 0 || formatId >= kVertexFormatCount) return 0;
  VertexBatch& b = g_VertexBatch;
  const uint32_t stride = kVertexFormatStride[formatId];
  const uint32_t bytes = (uint32_t)vertexCount * stride;
  // A buffer that cannot be had or written draws nothing.
  if (Graphics_D3D11_SetupGeneralVertexBuffer(bytes) < 0) return -1;
  // The vertex size is the unit, so first can go straight into the Draw as the start vertex.
  const int64_t first = Graphics_D3D11_AppendToDynamicBuffer(b.generalVertexBuffer, b.generalVertexBufferSize,
                                                             &b.generalVertexBufferUsed, vertices, bytes, stride);
  if (first < 0) return -1;
  Graphics_D3D11_DeviceState_SetPrimitiveTopology(topology);
  if (BindFormatShader(formatId, setVertexShader) < 0) return -1;
  Graphics_D3D11_DeviceState_SetVertexBuffer(b.generalVertexBuffer, stride);
  Graphics_D3D11_DeviceState_ApplyStateObjectsCore();
  D3D11DeviceContext_Draw((UINT)vertexCount, (UINT)first);
  return 0;
}

int Graphics_D3D11_DrawIndexedPrimitiveDirect(int formatId, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices,
                                              int vertexCount, const void* indices, int indexCount,
                                              DXGI_FORMAT indexFormat, int setVertexShader) {
  if (!g_D3D11.device) return -1;
  if (vertexCount <= 0 || indexCount <= 0 || formatId < 0 || formatId >= kVertexFormatCount) return 0;
  VertexBatch& b = g_VertexBatch;
  const uint32_t stride = kVertexFormatStride[formatId];
  const uint32_t vertexBytes = (uint32_t)vertexCount * stride;
  // Every format other than R16_UINT is treated as 32-bit, here and in the choice of the buffer.
  const uint32_t indexSize = indexFormat == DXGI_FORMAT_R16_UINT ? 2 : 4;
  const uint32_t indexBytes = (uint32_t)indexCount * indexSize;
  // Both buffers are brought to size before either is written, so a failure to create one leaves
  // no half-stored draw behind.
  if (Graphics_D3D11_SetupGeneralVertexBuffer(vertexBytes) < 0) return -1;
  if (Graphics_D3D11_SetupGeneralIndexBuffer(indexBytes, indexFormat) < 0) return -1;
  const bool short16 = indexFormat == DXGI_FORMAT_R16_UINT;
  ID3D11Buffer* indexBuffer = short16 ? b.generalIndexBuffer16 : b.generalIndexBuffer32;
  const int64_t firstVertex = Graphics_D3D11_AppendToDynamicBuffer(
      b.generalVertexBuffer, b.generalVertexBufferSize, &b.generalVertexBufferUsed, vertices, vertexBytes, stride);
  if (firstVertex < 0) return -1;
  const int64_t firstIndex = Graphics_D3D11_AppendToDynamicBuffer(
      indexBuffer, short16 ? b.generalIndexBuffer16Size : b.generalIndexBuffer32Size,
      short16 ? &b.generalIndexBuffer16Used : &b.generalIndexBuffer32Used, indices, indexBytes, indexSize);
  if (firstIndex < 0) return -1;
  Graphics_D3D11_DeviceState_SetPrimitiveTopology(topology);
  if (BindFormatShader(formatId, setVertexShader) < 0) return -1;
  Graphics_D3D11_DeviceState_ResetGeometryShader();
  Graphics_D3D11_DeviceState_SetVertexBuffer(b.generalVertexBuffer, stride);
  Graphics_D3D11_DeviceState_SetIndexBuffer(indexBuffer, indexFormat);
  Graphics_D3D11_DeviceState_ApplyStateObjectsCore();
  // Direct3D adds firstVertex to each index, so the caller's indices count from 0 within its own
  // vertices: with firstVertex 120, index 2 fetches vertex 122.
  D3D11DeviceContext_DrawIndexed((UINT)indexCount, (UINT)firstIndex, (INT)firstVertex);
  return 0;
}

// ---- The 2D set-up ----

void Graphics_D3D11_DeviceState_SetupDraw2D(uint32_t flags) {
  D3D11DrawMode& m = g_D3D11DrawMode;
  D3D11DeviceState& s = g_D3D11State;
  const GraphicsFrontView& view = FrontView();
  const DrawState& front = *view.draw;
  // Cleared first because steps below may set it again: the draw-mode setters on a change, and the
  // steps that switch off lighting, depth writes or culling left on by another draw.
  m.setupStale = 0;
  NoticeDrawStateApplied();

  if ((flags & kSetup2DLighting) && !front.lightingOff) {
    // Changed lights are sent as a whole; otherwise it is enough to switch lighting back on if an
    // earlier set-up without it had switched it off.
    if (front.lightsChanged) {
      ApplyLightsToDevice();
    } else if (!s.lightingEnable) {
      Graphics_D3D11_DeviceState_SetLighting(1);
    }
  } else if (s.lightingEnable) {
    Graphics_D3D11_DeviceState_SetLighting(0);
    m.setupStale = 1;
  }
  if (TakeMaterialChange()) Graphics_D3D11_DeviceState_SetMaterial(&front.material);
  // The front-end has no switches to ignore the vertex colours: both are used.
  if (!s.useVertexDiffuse) Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(1);
  if (!s.useVertexSpecular) Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(1);
  const int specular = (flags & kSetup2DSpecular) ? 1 : 0;
  if (s.specularEnable != specular) Graphics_D3D11_DeviceState_SetSpecularEnable(specular);

  // The front-end keeps separate depth settings for 2D and 3D drawing, and the flag chooses which
  // of them this draw follows.
  const DepthSettings& depth = (flags & kSetup2DDepth3D) ? front.depth3D : front.depth2D;
  if (depth.enable) {
    Graphics_D3D11_DeviceState_SetDepthEnable(1);
    Graphics_D3D11_DeviceState_SetDepthWriteEnable(depth.writeEnable);
    Graphics_D3D11_DeviceState_SetDepthFunc(depth.compareFunction ? depth.compareFunction : 4);
    Graphics_D3D11_DeviceState_SetDepthBias(depth.bias);
  } else {
    Graphics_D3D11_DeviceState_SetDepthEnable(0);
    // Depth writes are switched off along with the test. The set-up is marked stale again because
    // the cached state was changed from what an earlier draw had asked for.
    if (s.depthStencilDesc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL) {
      Graphics_D3D11_DeviceState_SetDepthWriteEnable(0);
      m.setupStale = 1;
    }
  }
  Graphics_D3D11_DeviceState_SetFillMode(front.fillMode == 2 ? 2 : 3);
  Graphics_D3D11_DeviceState_SetFogEnable((flags & kSetup2DFog) ? front.fogEnable : 0);

  // With this flag the blend mode, alpha test and shader choice stay as the caller has set them.
  if (!(flags & kSetup2DKeepDrawMode)) {
    const Setup2DImageAlpha alpha = ImageAlphaOfSetup2D(flags, front.blendMode, front.drawFilterMode);
    // The front-end keeps no ignore-colour or keep-destination-alpha values: both 0.
    Graphics_D3D11_DrawMode_SetConstantSwitchB(0);
    Graphics_D3D11_DrawMode_SetKeepDestinationAlpha(0);
    static const int32_t kNoValues[7] = {0, 0, 0, 0, 0, 0, 0};
    Graphics_D3D11_DrawMode_SetBlendMode(front.blendMode, kNoValues, alpha.alphaTest, alpha.alphaChannel);
    Graphics_D3D11_DrawMode_SetAlphaTest(front.alphaTestMode, front.alphaTestParam);
    // Checked after the setters above, since they may have just made the choice stale. A pixel
    // shader that was bound without the choice must also be replaced, even if no draw mode has
    // changed.
    if (m.shaderChoiceStale || m.textureBindingStale || (s.pixelShader && !s.pixelShaderByChoice))
      Graphics_D3D11_DeviceState_SetupShaderForDraw();
  }
  // A filter mode outside 0 to 2 leaves the samplers' filter as it is.
  if (front.drawFilterMode >= 0 && front.drawFilterMode <= 2) Graphics_D3D11_DeviceState_SetDrawFilterMode(front.drawFilterMode);
  if (front.maxAnisotropy > 0) Graphics_D3D11_DeviceState_SetMaxAnisotropy(front.maxAnisotropy, -1);
  if (flags & kSetup2DCull) {
    // Without the cull flag, culling is switched off, so 2D shapes appear whichever way their
    // corners run.
    Graphics_D3D11_DeviceState_SetCullMode(front.cullMode);
  } else if (s.rasterizerDesc.CullMode != D3D11_CULL_NONE) {
    Graphics_D3D11_DeviceState_SetCullMode(0);
    m.setupStale = 1;
  }
  const CameraState& camera = *view.camera;
  // The matrix is sent once and then noted as sent, so later set-ups skip it until the front-end
  // marks it unsent. A stage other than 1 is taken as 0.
  if (!camera.textureTransformSent) {
    Graphics_D3D11_DeviceState_SetTextureTransformMatrix(camera.textureTransformStage == 1 ? 1 : 0,
                                                          &camera.textureTransformF);
    NoticeTextureTransformSent();
    m.setupStale = 1;
  }
  if (!(flags & kSetup2DAddressModes)) {
    for (int i = 0; i < 4; ++i) {
      const D3D11_SAMPLER_DESC& d = s.samplerDesc[i];
      // Clamping keeps filtering at a graph's edge from picking up texels of the opposite edge.
      // Only the first four samplers are brought back here.
      if (d.AddressU != D3D11_TEXTURE_ADDRESS_CLAMP || d.AddressV != D3D11_TEXTURE_ADDRESS_CLAMP)
        Graphics_D3D11_DeviceState_SetTextureAddressMode(D3D11_TEXTURE_ADDRESS_CLAMP, i);
    }
  } else {
    for (int i = 0; i < kSamplerStages; ++i) {
      // An unset mode (0) becomes 3, the value of D3D11_TEXTURE_ADDRESS_CLAMP, so u and v can be
      // compared directly with the sampler description.
      const int u = front.textureAddressU[i] ? front.textureAddressU[i] : 3;
      const int v = front.textureAddressV[i] ? front.textureAddressV[i] : 3;
      const D3D11_SAMPLER_DESC& d = s.samplerDesc[i];
      // Different modes are set per axis, each only if it differs; equal modes go through the one
      // call that sets the address mode as a whole.
      if (u != v) {
        if (d.AddressU != u) Graphics_D3D11_DeviceState_SetTextureAddressModeU(u, i);
        if (d.AddressV != v) Graphics_D3D11_DeviceState_SetTextureAddressModeV(v, i);
      } else if (d.AddressU != u || d.AddressV != v) {
        Graphics_D3D11_DeviceState_SetTextureAddressMode(u, i);
      }
    }
  }
  m.lastSetupFlags = flags;
}

// ---- Draw-mode setters ----

int Graphics_D3D11_DrawMode_SetTexture(GraphTextureRecord* texture) {
  if (!g_D3D11.device) return -1;
  D3D11DrawMode& m = g_D3D11DrawMode;
  if (!StoreDiffers(m.texture == texture)) return 0;
  Graphics_D3D11_FlushAll();
  // The shader choice depends on whether there is a texture, not on which one. Exchanging one
  // texture for another only makes the binding stale.
  if ((m.texture == nullptr) != (texture == nullptr)) m.shaderChoiceStale = 1;
  m.texture = texture;
  m.setupStale = 1;
  m.textureBindingStale = 1;
  return 0;
}

int Graphics_D3D11_DrawMode_SetBlendTexture(GraphTextureRecord* texture, int width, int height) {
  if (!g_D3D11.device) return -1;
  D3D11DrawMode& m = g_D3D11DrawMode;
  // The size matters only while there is a blend texture; clearing an already empty slot counts as
  // no change whatever size is passed.
  if (!StoreDiffers(m.blendTexture == texture && (!texture || (m.blendWidth == (float)width && m.blendHeight == (float)height))))
    return 0;
  Graphics_D3D11_FlushAll();
  if ((m.blendTexture == nullptr) != (texture == nullptr)) m.shaderChoiceStale = 1;
  m.blendTexture = texture;
  // A width or height of 0 or less keeps the former size, which also avoids a division by zero.
  // For a width of 256 the inverse is 0.00390625.
  if (texture && width > 0 && height > 0) {
    m.blendWidth = (float)width;
    m.blendHeight = (float)height;
    m.blendInvWidth = 1.0f / (float)width;
    m.blendInvHeight = 1.0f / (float)height;
  }
  m.setupStale = 1;
  m.textureBindingStale = 1;
  return 0;
}

int Graphics_D3D11_DrawMode_SetBlendGraphParam(int mode, const int32_t* params) {
  if (!g_D3D11.device) return -1;
  D3D11DrawMode& m = g_D3D11DrawMode;
  // Mode 0 reads one parameter and mode 1 reads two. Other modes do not touch params, so it may be
  // null for them.
  bool same = m.blendGraphMode == mode;
  if (mode == 0) same = same && m.blendGraphValue == params[0];
  if (mode == 1) same = same && m.blendBorderValue == params[0] && m.blendBorderRange == params[1];
  if (!StoreDiffers(same)) return 0;
  Graphics_D3D11_FlushAll();
  if (mode == 0) m.blendGraphValue = params[0];
  if (mode == 1) {
    m.blendBorderValue = params[0];
    m.blendBorderRange = params[1];
  }
  m.blendGraphMode = mode;
  MarkDrawModeChanged();
  return 0;
}

int Graphics_D3D11_DrawMode_SetAlphaTest(int mode, int reference) {
  if (!g_D3D11.device) return -1;
  D3D11DrawMode& m = g_D3D11DrawMode;
  if (!StoreDiffers(m.alphaTestMode == mode && m.alphaTestRef == reference)) return 0;
  Graphics_D3D11_FlushAll();
  m.alphaTestMode = mode;
  m.alphaTestRef = reference;
  MarkDrawModeChanged();
  return 0;
}

int Graphics_D3D11_DrawMode_SetBlendMode(int blendMode, const int32_t* blendValues, int alphaTest, int alphaChannel) {
  if (!g_D3D11.device) return -1;
  D3D11DrawMode& m = g_D3D11DrawMode;
  static const int32_t kNoValues[7] = {0, 0, 0, 0, 0, 0, 0};
  // Null stands for seven zeros, so it compares equal to zeros set explicitly and causes no
  // needless flush.
  if (!blendValues) blendValues = kNoValues;
  if (!StoreDiffers(m.blendMode == blendMode && CompareBytes(m.blendValues, blendValues, sizeof m.blendValues) == 0 &&
                    m.alphaTestFlag == alphaTest && m.alphaChannelFlag == alphaChannel))
    return 0;
  Graphics_D3D11_FlushAll();
  m.blendMode = blendMode;
  CopyBytes(m.blendValues, blendValues, sizeof m.blendValues);
  m.alphaTestFlag = alphaTest;
  m.alphaChannelFlag = alphaChannel;
  MarkDrawModeChanged();
  return 0;
}

int Graphics_D3D11_DrawMode_SetKeepDestinationAlpha(int value) {
  if (!g_D3D11.device) return -1;
  D3D11DrawMode& m = g_D3D11DrawMode;
  if (!StoreDiffers(m.keepDestinationAlpha == value)) return 0;
  Graphics_D3D11_FlushAll();
  m.keepDestinationAlpha = value;
  MarkDrawModeChanged();
  return 0;
}

namespace {
// A draw-mode constant switch: stored, written into the pixel constants.
int SetSwitch(int32_t* stored, int on, void (*write)(D3D11CbPsBase& constants, bool on)) {
  if (!g_D3D11.device) return -1;
  // Reduced to 0 or 1 before the comparison, so that 1 and 5 count as the same setting.
  on = on ? 1 : 0;
  if (!StoreDiffers(*stored == on)) return 0;
  Graphics_D3D11_FlushAll();
  *stored = on;
  // The constants are edited after the flush, so the waiting vertices are still drawn with the old
  // value.
  if (D3D11CbPsBase* cb = EditConstants<D3D11CbPsBase>()) write(*cb, on != 0);
  g_D3D11DrawMode.shaderChoiceStale = 1;
  return 0;
}
}  // namespace

int Graphics_D3D11_DrawMode_SetConstantSwitchA(int on) {
  return SetSwitch(&g_D3D11DrawMode.switchA, on,
                   [](D3D11CbPsBase& c, bool value) { c.IgnoreTextureAlpha = value ? 1.0f : 0.0f; });
}
int Graphics_D3D11_DrawMode_SetConstantSwitchB(int on) {
  return SetSwitch(&g_D3D11DrawMode.switchB, on, [](D3D11CbPsBase& c, bool value) {
    // The switch is written to every component of the constant, so it applies to all of them
    // alike.
    for (float& v : c.IgnoreTextureColor) v = value ? 1.0f : 0.0f;
  });
}
int Graphics_D3D11_DrawMode_SetConstantSwitchC(int on) {
  return SetSwitch(&g_D3D11DrawMode.switchC, on,
                   [](D3D11CbPsBase& c, bool value) { c.DrawSwitchC = value ? 1 : 0; });
}

void Graphics_D3D11_ResetVertexBatch() {
  D3D11DrawMode& m = g_D3D11DrawMode;
  VertexBatch& b = g_VertexBatch;
  // The fields are set directly, not through the setters, so nothing is flushed. The stale flags
  // make the next set-up bind textures and choose shaders afresh.
  m.texture = nullptr;
  m.blendTexture = nullptr;
  m.setupStale = 1;
  m.shaderChoiceStale = 1;
  m.textureBindingStale = 1;
  b.textureKind = 1;
  b.drawColor = 0xFFFFFFFF;
  b.suppress = 0;
  // Waiting vertices are discarded, not drawn. Since used does not move, their space is written
  // again by the next batch.
  b.count = 0;
  MapBatch();
}

}  // namespace ReRaz
