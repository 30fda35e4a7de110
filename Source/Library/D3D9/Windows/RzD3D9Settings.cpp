// The Direct3D 9 renderer's small entry points of the dispatch: draw area,
// blend graph, add colour, fog, matrices, re-application of the render state;
// caller shaders and buffer handles; the pixel-centre calibration after the
// start and the screen-mode change.
#include "D3D9/Windows/RzD3D9Settings.h"

#include <cstddef>
#include <cstring>

#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphicsView.h"
#include "Input/RzInput.h"
#include "Core/RzLog.h"
#include "Graphics/RzMask.h"
#include "Core/RzMemory.h"
#include "Model/RzModel.h"
#include "Graphics/RzShaderCode.h"
#include "D3D9/RzShaderConstantBank.h"
#include "Graphics/RzShaderHandle.h"
#include "System/RzWindow.h"
#include "Graphics/Windows/RzDirectDraw.h"
#include "System/Windows/RzWindowInternalWin.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9Recreation.h"
#include "D3D9/Windows/RzD3D9Shader.h"
#include "D3D9/Windows/RzD3D9State.h"

namespace ReRaz {

namespace {

// Carries the front-end's draw settings to the Direct3D 9 device, keeps the device objects behind
// shader and buffer handles, and makes the device again after a loss or a mode change. The setters
// return 0 when there is no device, so a setting made too early is not an error. Bound objects are
// tracked in g_D3D9State, which the release functions consult before they free anything. A shader
// record keeps a copy of its code, and that copy lets Graphics_D3D9_Reinitialize release the old
// device's objects, set up a new device and then refill the handles, in that order.
D3DMATRIX ToD3DMatrix(const Mat44F* matrix) {
  D3DMATRIX out;
  // Copies the 64 bytes of a D3DMATRIX as they lie, so Mat44F must hold its sixteen floats in the
  // same order; nothing is transposed here.
  std::memcpy(&out, matrix, sizeof out);
  return out;
}

int CreateShaderObject(ShaderRecord* record, int handOver) {
  // Starting from E_FAIL makes a kind other than 0 or 1 end in the failure branch, as no create
  // call runs for it.
  HRESULT hr = E_FAIL;
  void* object = nullptr;
  if (record->kind == 0) {
    hr = Direct3DDevice9_CreateVertexShader_ASync(static_cast<const DWORD*>(record->code),
                                                  reinterpret_cast<IDirect3DVertexShader9**>(&object), handOver);
  } else if (record->kind == 1) {
    hr = Direct3DDevice9_CreatePixelShader_ASync(static_cast<const DWORD*>(record->code),
                                                 reinterpret_cast<IDirect3DPixelShader9**>(&object), handOver);
  }
  if (FAILED(hr) || !object) {
    AddLogUtf16(record->kind == 0 ? u"頂点シェーダーの作成に失敗しました\n" : u"ピクセルシェーダーの作成に失敗しました\n");
    return -1;
  }
  // Stored only on success: a record whose creation failed keeps its old pointer, and
  // Graphics_D3D9_Shader_Recreate tries again while that is null.
  record->platformData = object;
  return 0;
}

// Lock, copy and unlock one range of a device buffer; the log line names the buffer's kind.
template <class Buffer, class Lock, class Unlock>
int CopyIntoBuffer(Buffer* buffer, Lock lock, Unlock unlock, UINT offset, UINT bytes, const void* data,
                   const char16_t* lockFailed) {
  void* locked = nullptr;
  if (FAILED(lock(buffer, offset, bytes, &locked, 0))) {
    AddLogUtf16(lockFailed);
    return -1;
  }
  // Lock returns a pointer that already stands at the requested offset, so the copy starts at
  // locked itself and must not add the offset again.
  std::memcpy(locked, data, bytes);
  unlock(buffer);
  return 0;
}

// The pixel-centre calibration's probe: a filled circle of radius 10 at (16, 16);
// true when its left edge pixel stays dark and its right one is lit.
bool CircleLandsOnPixels() {
  const int32_t* bg = FrontView().draw->backgroundColor;
  const uint32_t background = MakeScreenColorValue(bg[0], bg[1], bg[2]);
  // The circle should span x 6 to 26, so the probe reads 5, just outside it, and 26, its last
  // column. A picture shifted by one pixel fails one of the two tests.
  DrawCircleShape(16, 16, 10, MakeScreenColorValue(255, 255, 255), 1, 1);
  // A pixel is lit when it is not black.
  const uint32_t left = Graphics_D3D9_GetPixel(5, 16) & 0xFFFFFF, right = Graphics_D3D9_GetPixel(26, 16) & 0xFFFFFF;
  // Wipes the probe with the background colour, so that a second try does not read the first one's
  // pixels.
  DrawFilledRectangle(5, 5, 28, 28, background);
  return left == 0 && right != 0;
}

}  // namespace

// ---- Draw settings ----

int Graphics_D3D9_SetDrawArea(int left, int top, int right, int bottom) {
  // An empty area is refused before the device is looked at, so it gives -1 even when there is no
  // device.
  if (left == right || top == bottom) return -1;
  if (!g_D3D9.device) return 0;
  // Vertices still waiting in the batch belong to the old area and must be drawn before the
  // viewport moves.
  Graphics_D3D9_FlushVertexBatch(0);
  Graphics_D3D9_DeviceState_SetViewportRect(left, top, right, bottom);
  const RECT area{left, top, right, bottom};
  Graphics_D3D9_DeviceState_SetScissorRect(&area);
  // The projection contains the inverse of the draw area's screen matrix, so a new area needs it
  // computed again.
  Graphics_D3D9_SetProjectionMatrix();
  NoticeDrawAreaApplied();
  return 0;
}

int Graphics_D3D9_SetBlendGraph(GraphRecord* graph, int mode, const int32_t* params) {
  if (!g_D3D9.device) return 0;
  const D3D9GraphTextureRecord* r = Graphics_D3D9_FirstTile(graph);
  // Only the graph's first tile can serve as the blend texture, and only when its image is a
  // hardware one; any other graph takes the path below, which removes the current blend texture.
  if (r && r->texture && graph->image->format.hardware) {
    const GraphTileEntry& tile = graph->image->tiles[0];
    Graphics_D3D9_DrawMode_SetBlendTexture(r->texture, tile.textureWidth, tile.textureHeight);
    Graphics_D3D9_DrawMode_SetBlendGraphParam(mode, params);
    return 0;
  }
  NoticeBlendGraphDropped();
  if (g_D3D9DrawMode.blendTexture) Graphics_D3D9_DrawMode_SetBlendTexture(nullptr, 0, 0);
  return 0;
}

int Graphics_D3D9_SetDrawAddColor(int r, int g, int b) {
  if (!g_D3D9.device) return 0;
  // Maps 0 to 255 onto 0.0 to 1.0, so 51 becomes 0.2. Values outside that range are not clamped
  // here, and the fourth component stays 0 so that alpha gets no addition.
  const float values[4] = {r / 255.0f, g / 255.0f, b / 255.0f, 0.0f};
  Graphics_D3D9_SetEngineConstantF(kShaderConstantPixelFloat, kD3D9PsDrawAddColor, values, 1);
  return 0;
}

int Graphics_D3D9_RefreshFogEnable() {
  if (!g_D3D9.device) return 0;
  // Brought to exactly 0 or 1 because the next line compares it with the cached value; another
  // non-zero number would look like a change each time.
  const int32_t fog = FrontView().draw->fogEnable ? 1 : 0;
  if (g_D3D9State.fogEnable != fog) Graphics_D3D9_DeviceState_SetFogEnable(fog);
  return 0;
}

int Graphics_D3D9_SetProjectionMatrix() {
  if (!g_D3D9.device) return 0;
  // Batched vertices were queued under the previous matrix, so they go out before it is replaced.
  Graphics_D3D9_FlushVertexBatch(0);
  const CameraState& c = *FrontView().camera;
  Mat44F m;
  MultiplyMatrixF(&m, c.mode2D ? &c.projection2DF : &c.projectionF, &c.viewportF);
  MultiplyMatrixF(&m, &m, &FrontView().draw->screenMatrix2DInverseF);
  const D3DMATRIX d = ToD3DMatrix(&m);
  return Graphics_D3D9_DeviceState_SetProjectionMatrix(&d) < 0 ? -1 : 0;
}

int Graphics_D3D9_SetTransformMatrix(D3DTRANSFORMSTATETYPE state, const Mat44F* matrix) {
  if (!g_D3D9.device || !matrix) return 0;
  Graphics_D3D9_FlushVertexBatch(0);
  const D3DMATRIX m = ToD3DMatrix(matrix);
  if (state == D3DTS_VIEW) return Graphics_D3D9_DeviceState_SetViewMatrix(&m) < 0 ? -1 : 0;
  if (state == D3DTS_WORLD) return Graphics_D3D9_DeviceState_SetWorldMatrix(&m) < 0 ? -1 : 0;
  return FAILED(Direct3DDevice9_SetTransform(state, &m)) ? -1 : 0;
}

int Graphics_D3D9_ReapplyRenderState() {
  if (!g_D3D9.device) return 0;
  Graphics_D3D9_DeviceState_ReapplyAll();
  NoticeDrawStateStale();
  return 0;
}

// ---- Caller shaders and buffers ----

D3D9ShaderPart& Graphics_D3D9_ShaderPart(ShaderRecord* record) {
  // The part is laid over raw bytes of the record, so both its size and its alignment are checked
  // at compile time; a field added to D3D9ShaderPart that no longer fits stops the build.
  static_assert(sizeof(D3D9ShaderPart) <= sizeof(record->platformArea), "D3D9ShaderPart fits the platform area");
  static_assert(offsetof(ShaderRecord, platformArea) % alignof(D3D9ShaderPart) == 0, "platform area alignment");
  return *reinterpret_cast<D3D9ShaderPart*>(record->platformArea);
}

int Graphics_D3D9_Shader_Create(int32_t handle, int kind, const void* code, int size, int freeCode, int handOver) {
  // Each exit that refuses the shader calls this, so a caller that passes freeCode gives up its
  // buffer whether or not the shader is made.
  auto freeGiven = [&] {
    if (freeCode && code) RZ_FREE(const_cast<void*>(code));
  };
  if (!handOver && ValidateHandleWaitLoad(handle) < 0) {
    freeGiven();
    return -1;
  }
  auto* record = reinterpret_cast<ShaderRecord*>(GetHandleRecord(handle));
  if (!record || !g_D3D9.device || (kind != 0 && kind != 1)) {
    freeGiven();
    return -1;
  }
  // A negative size is passed as 0, since the cast to size_t would turn it into a huge length.
  if (!IsShaderTokenStream(code, (size_t)(size > 0 ? size : 0), kind)) {
    AddLogUtf16(u"シェーダーのコードが正しくありません\n");
    freeGiven();
    return -1;
  }
  // The table is read from the code as given: a count that reaches past it refuses the shader.
  ShaderConstantTable table;
  if (ReadShaderConstantTable(code, (size_t)size, &table) < 0) {
    AddLogUtf16(u"シェーダーの定数テーブルがコードに収まっていません\n");
    freeGiven();
    return -1;
  }
  // The kept copy makes the object again after a device re-creation.
  void* copy = RZ_ALLOC((size_t)size);
  if (!copy) {
    freeGiven();
    return -1;
  }
  std::memcpy(copy, code, (size_t)size);
  freeGiven();
  record->kind = kind;
  record->codeSize = size;
  record->code = copy;
  // Read a second time, now from the copy: the entries of the first reading point into the
  // caller's buffer, which may just have been freed.
  ReadShaderConstantTable(copy, (size_t)size, &table);
  D3D9ShaderPart& part = Graphics_D3D9_ShaderPart(record);
  part.constantInfo = table.entries;
  part.constantCount = table.count;
  return CreateShaderObject(record, handOver);
}

int Graphics_D3D9_Shader_Recreate(ShaderRecord* record) {
  // A record that still has its object, or never got any code, counts as done and returns 0, so
  // the call can be repeated over all shader records.
  if (!record || record->platformData || !record->code) return 0;
  return CreateShaderObject(record, 0);
}

int Graphics_D3D9_Shader_Release(void* handleRecord) {
  auto* record = static_cast<ShaderRecord*>(handleRecord);
  if (!record || !record->platformData) return 0;
  D3D9DeviceState& s = g_D3D9State;
  if (record->kind == 0) {
    auto* shader = static_cast<IDirect3DVertexShader9*>(record->platformData);
    // The device state must let go of the shader before it is released, or the cache would keep a
    // pointer to a freed object. The kept code stays in the record for a later re-creation.
    if (s.vertexShader == shader) Graphics_D3D9_DeviceState_ResetVertexShader(0);
    Direct3D9_ReleaseVertexShader(shader);
  } else {
    auto* shader = static_cast<IDirect3DPixelShader9*>(record->platformData);
    if (s.pixelShader == shader) Graphics_D3D9_DeviceState_ResetPixelShader(0);
    Direct3D9_ReleasePixelShader(shader);
  }
  record->platformData = nullptr;
  return 0;
}

int Graphics_D3D9_GetShaderVersionLevel() {
  if (!g_D3D9.device || !g_D3D9Shaders.used) return 0;
  // 300 needs both shader kinds at 3.0; 200 needs either at 2.0.
  const D3D9DeviceCaps& c = g_D3D9Caps;
  // A device with 3.0 vertex shaders but only 2.0 pixel shaders therefore reports 200.
  return c.shaderModel30 ? 300 : (c.vertexShader20 || c.pixelShader20) ? 200 : 0;
}

int Graphics_D3D9_ShaderConstantBuffer_Release(void*) { return -1; }

int Graphics_D3D9_BufferHandle_SetData(void* handleRecord, int start, const void* data, int count) {
  auto* record = static_cast<BufferRecord*>(handleRecord);
  if (!record || !record->platformData || !data || count <= 0 || start < 0) return 0;
  const UINT size = (UINT)record->elementSize;
  // Added in 64 bits so that a large start cannot wrap past the test. With 100 elements, start 90
  // and count 20 give 110 and are refused as a whole, not cut short.
  if ((int64_t)start + count > record->elementCount) return -1;
  // Element numbers become bytes: start 10 and count 4 with 32-byte elements give offset 320 and
  // 128 bytes.
  const UINT offset = (UINT)start * size, bytes = (UINT)count * size;
  const int type = (record->header.handle & kHandleTypeMask) >> kHandleTypeShift;
  if (type == kIndexBufferHandleType) {
    return CopyIntoBuffer(static_cast<IDirect3DIndexBuffer9*>(record->platformData), Direct3DIndexBuffer9_Lock,
                          Direct3DIndexBuffer9_Unlock, offset, bytes, data, u"インデックスバッファのロックに失敗しました\n");
  }
  return CopyIntoBuffer(static_cast<IDirect3DVertexBuffer9*>(record->platformData), Direct3DVertexBuffer9_Lock,
                        Direct3DVertexBuffer9_Unlock, offset, bytes, data, u"頂点バッファのロックに失敗しました\n");
}

int Graphics_D3D9_ReleaseBufferHandle(void* handleRecord) {
  auto* record = static_cast<BufferRecord*>(handleRecord);
  if (!record || !record->platformData) return 0;
  D3D9DeviceState& s = g_D3D9State;
  const int type = (record->header.handle & kHandleTypeMask) >> kHandleTypeShift;
  if (type == kIndexBufferHandleType) {
    auto* buffer = static_cast<IDirect3DIndexBuffer9*>(record->platformData);
    // Unbound first for the same reason as a shader: the cache must not hold a buffer that is
    // about to go.
    if (s.indexBuffer == buffer) Graphics_D3D9_DeviceState_SetIndexBuffer(nullptr);
    Direct3D9_ReleaseIndexBuffer(buffer);
  } else {
    auto* buffer = static_cast<IDirect3DVertexBuffer9*>(record->platformData);
    if (s.vertexBuffer == buffer) Graphics_D3D9_DeviceState_SetVertexBuffer(nullptr, 0);
    Direct3D9_ReleaseVertexBuffer(buffer);
  }
  record->platformData = nullptr;
  return 0;
}

// ---- Full screen ----

int Graphics_D3D9_SetFullscreenState(int flag) {
  (void)flag;
  // The exclusive mode belongs to the device: it changes through a re-creation.
  return 0;
}

// ---- Start and screen-mode change ----

int Graphics_D3D9_AfterDeviceSetup() {
  if (!g_D3D9.device) return -1;
  Graphics_D3D9_DeviceState_ReapplyAll();
  D3D9Renderer& r = g_D3D9Renderer;
  r.pixelCentreX = -0.5f;
  r.pixelCentreY = -0.5f;
  if (!CircleLandsOnPixels()) {
    r.pixelCentreX = -0.1f;
    // The last choice, 0, is taken without another probe, so the calibration always ends with a
    // value.
    if (!CircleLandsOnPixels()) r.pixelCentreX = 0.0f;
  }
  return 0;
}

void Graphics_D3D9_CheckDeviceLost() {
  if (!g_D3D9.device) return;
  // The open scene is closed first, whatever the device's state turns out to be.
  Graphics_D3D9_EndScene();
  // A lost device (or one waiting for a reset) is made again with every handle's objects.
  if (Direct3DDevice9_TestCooperativeLevel()) ReinitializeGraphicsAfterChange();
}

int Graphics_D3D9_Reinitialize(int changeSize, int width, int height, int colorBits, int refreshRate) {
  const GraphicsFrontView& view = FrontView();
  // Must run while the old device still exists, and it clears the way for the handle objects made
  // again below.
  Graphics_D3D9_ReleaseDeviceObjects();
  if (changeSize == 1) {
    // The new mode is stored before the device is made. With any other changeSize the four mode
    // arguments are ignored.
    StoreScreenMode(width, height, colorBits, refreshRate);
  } else {
    TerminateInputDevices();
    InitializeInputDevices();
  }
  // A failure here returns with the old objects already released and nothing restored.
  if (Graphics_D3D9_InitializeDevice() < 0) return -1;
  Graphics_D3D9_RecreateHandleObjects();
  RestoreMaskScreen();
  // A re-creation in the same mode (a lost device) puts the game's matrices back.
  RestoreFrontStateOnNewDevice<D3D9Recreation>(view, changeSize != 1);
  return 0;
}

}  // namespace ReRaz
