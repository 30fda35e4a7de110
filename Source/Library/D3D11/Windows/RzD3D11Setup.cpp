// Bringing the renderer up, taking it down and rebuilding it: the start-up
// order, the constant buffers of the built-in shaders, the screen-size depth
// buffer, the full-brightness volume texture, the release and re-creation of
// every handle's device objects, and the restore of the draw settings.
#include "D3D11/Windows/RzD3D11Call.h"
// After the call layer's platform headers.
#include "Graphics/RzGraphicsView.h"
#include "D3D11/Windows/RzD3D11ConstantBuffers.h"
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11Draw.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11State.h"

#include <initializer_list>

#include "Input/RzInput.h"
#include "Core/RzBase.h"
#include "Core/RzCharCode.h"
#include "Graphics/RzDeviceRecreation.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzLog.h"
#include "Graphics/RzMask.h"
#include "Core/RzMemory.h"
#include "Model/RzModel.h"
#include "Core/RzThread.h"
#include "System/RzWindow.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

// Builds the Direct3D 11 renderer's device and objects, tears them down, and rebuilds them when
// the screen mode changes or the device is replaced. Graphics_D3D11_InitializeDevice runs the
// start-up steps in order, and a failing step falls back on Graphics_D3D11_TerminateDeviceCore.
// Graphics_D3D11_Reinitialize joins the two: release, set up again, recreate the handles' objects,
// then send the draw settings or restore the front state. The parts share g_D3D11Renderer for
// owned objects and g_D3D11State for what is cached as bound, so a release has to clear matching
// cache entries too. Handle objects go before the device and come back after it.
D3D11Renderer g_D3D11Renderer;

namespace {

// The ShaderConstantBuffer handle type's lock, when the type exists.
TaggedCriticalSection* ConstantBufferLock() {
  // Gives null while the handle type is missing or not enabled. LockGuard accepts that null, so
  // constant buffers can also be created and deleted when there is no lock to take.
  HandleTypeEntry* entry = GetHandleTypeEntry(kShaderConstantBufferHandleType);
  return entry && entry->enabled ? &entry->lock : nullptr;
}

// Holds the lock for the enclosing scope, so the early error returns in the constant buffer
// functions release it as well. A null lock makes both ends do nothing.
struct LockGuard {
  explicit LockGuard(TaggedCriticalSection* l) : lock(l) {
    if (lock) RZ_ENTER_LOCK(lock);
  }
  ~LockGuard() {
    if (lock) LeaveTaggedCriticalSection(lock);
  }
  TaggedCriticalSection* lock;
};

}  // namespace

int Graphics_D3D11_IsDeviceValid() { return D3D11Device_IsValid(); }

// ---- Start-up ----

int Graphics_D3D11_Initialize() {
  // The hardware flag is raised only after the whole device set-up has succeeded. On failure
  // InitializeDevice has already torn down its partial work, so there is nothing to undo here.
  if (Graphics_D3D11_InitializeDevice() < 0) return -1;
  SetHardwareInUse(1);
  return 0;
}

namespace {
// A screen-mode change on the back-end reset path keeps the device.
bool KeepsDevice() {
  // Both flags must be set. Graphics_D3D11_Reinitialize and Graphics_D3D11_InitializeDevice each
  // ask this separately, one to decide on releasing and the other on creating, so the flags must
  // not change between the two calls. If they did, a device could be released and then not made
  // again.
  const GraphicsFrontView& view = FrontView();
  return view.system->modeChangeInProgress && view.screen->modeChangeOption;
}
}  // namespace

int Graphics_D3D11_InitializeDevice() {
  const bool keepDevice = KeepsDevice();
  bool hadSubBackBuffer = false;
  // Every failure below ends here, also on the path that keeps the device: a depth buffer that
  // can't be made then takes the kept device down with it.
  auto unwind = [] {
    Graphics_D3D11_TerminateDeviceCore();
    return -1;
  };
  if (!keepDevice) {
    // The libraries come first because the device is created through them, and everything after
    // CreateDevice needs that device. A kept device skips this whole block, leaving its shaders,
    // constant buffers and transfer states as they are.
    if (D3D11_LoadLibrary() < 0) return unwind();
    if (DXGI_LoadLibrary(1) < 0) return unwind();
    if (Graphics_D3D11_CreateDevice() < 0) return unwind();
    if (Graphics_D3D11_SetupStandardVertexBuffer() < 0) return unwind();
    if (Graphics_D3D11_SetupShaders() < 0) return unwind();
    if (Graphics_D3D11_SetupConstantBuffers() < 0) return unwind();
    if (Graphics_D3D11_SetupInputLayouts() < 0) return unwind();
    // The result is not checked: without the volume texture, start-up still goes on, unlike the
    // steps around it.
    Graphics_D3D11_SetupRGBToMaxBrightnessVolumeTexture();
    if (Graphics_D3D11_SetupSimpleTransferStates() < 0) return unwind();
  } else {
    // Has to be read before the release on the next line, which sets the texture pointer to null.
    // The answer decides below whether the buffer is built again.
    hadSubBackBuffer = g_SubBackBuffer.texture != nullptr;
    Graphics_D3D11_ReleaseSubBackBuffer();
  }
  if (Graphics_D3D11_SetupDepthBuffer() < 0) return unwind();
  const bool lazySubBackBuffer = IsWindowedMode() || GetFullScreenResolutionMode() == 0;
  // The condition comes down to: not lazy, or a kept device that had the buffer before. A first
  // start in a window has lazy true and keepDevice false, so nothing is built here. A kept device
  // in a window that owned the buffer gets a new one at once.
  if (!(lazySubBackBuffer && !(keepDevice && hadSubBackBuffer))) {
    if (Graphics_D3D11_SetupSubBackBufferTexture() < 0) return unwind();
  }
  g_D3D11Renderer.started = 1;
  return 0;
}

// Needs a finished device, since it sends the cached state and clears the screen before it sets up
// the character codes and the API name.
int Graphics_D3D11_AfterDeviceSetup() {
  Graphics_D3D11_DeviceState_ReapplyAll();
  Graphics_D3D11_ClearDrawScreen(nullptr);
  InitCharCodes();
  CopyWideStringSized(g_D3D11Renderer.apiName, sizeof g_D3D11Renderer.apiName, RZ_W("DirectX 11"));
  return 0;
}

// ---- Constant buffers ----

RendererConstantBuffer* Graphics_D3D11_ConstantBuffer_Create(uint32_t size, int fromLoadingThread) {
  // Creates one record that owns both the device buffer and a CPU copy of its contents, and links
  // it at the head of the renderer's list. The caller gets null on failure, with nothing left
  // allocated or linked.
  LockGuard guard(ConstantBufferLock());
  // Direct3D 11 demands constant buffer widths in multiples of 16. A size of 100 leaves 4 and is
  // refused, while 112 passes.
  if (size % 16 != 0) {
    AddLogUtf16(u"定数バッファのサイズは１６の倍数である必要があります\n");
    return nullptr;
  }
  // Record and CPU copy share one allocation. Rounding the record up to a multiple of 16 puts the
  // copy at an offset that is also a multiple of 16: a 52-byte record would take 64 bytes, and
  // data would begin at byte 64. Freeing the record therefore frees the copy too.
  const size_t recordBytes = (sizeof(RendererConstantBuffer) + 15) & ~(size_t)15;
  auto* record = static_cast<RendererConstantBuffer*>(RZ_CALLOC(recordBytes + size));
  if (!record) {
    AddLogUtf16(u"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
    return nullptr;
  }
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = size;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  if (FAILED(D3D11Device_CreateBuffer(&desc, nullptr, &record->buffer, fromLoadingThread)) || !record->buffer) {
    AddLogUtf16(u"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
    RZ_FREE(record);
    return nullptr;
  }
  record->size = size;
  record->data = reinterpret_cast<uint8_t*>(record) + recordBytes;
  // The device buffer was made without initial data, and this flag keeps
  // Graphics_D3D11_ConstantBuffer_Update from sending anything. Whoever writes to data has to set
  // changed, or the values stay on the CPU side.
  record->changed = 0;
  D3D11Renderer& r = g_D3D11Renderer;
  record->next = r.constantBufferHead;
  record->prev = nullptr;
  if (r.constantBufferHead) r.constantBufferHead->prev = record;
  r.constantBufferHead = record;
  ++r.constantBufferCount;
  return record;
}

// Takes null as already deleted. The record and its data are gone afterwards, so the caller must
// clear its own pointer, as Graphics_D3D11_TerminateConstantBuffers does.
int Graphics_D3D11_ConstantBuffer_Delete(RendererConstantBuffer* record) {
  if (!record) return 0;
  LockGuard guard(ConstantBufferLock());
  D3D11DeviceState& s = g_D3D11State;
  // A buffer may sit in several slots of both stages, so each slot is checked. An entry left
  // behind would name a released buffer, and a new buffer at the same address could be mistaken
  // for it.
  for (int i = 0; i < kD3D11ConstantBufferSlots; ++i) {
    if (s.vsConstantBuffers[i] == record->buffer) s.vsConstantBuffers[i] = nullptr;
    if (s.psConstantBuffers[i] == record->buffer) s.psConstantBuffers[i] = nullptr;
  }
  D3D11Buffer_Release(record->buffer);
  D3D11Renderer& r = g_D3D11Renderer;
  if (record->prev) record->prev->next = record->next;
  if (record->next) record->next->prev = record->prev;
  // The head has no prev to patch, so the list start is moved on separately. If this was the last
  // record, next is null and the list becomes empty.
  if (r.constantBufferHead == record) r.constantBufferHead = record->next;
  --r.constantBufferCount;
  RZ_FREE(record);
  return 0;
}

// Uploads the whole CPU copy, but only when changed is set, and then clears the flag. Several
// writes before one call thus cost a single upload. A null record counts as nothing to do.
int Graphics_D3D11_ConstantBuffer_Update(RendererConstantBuffer* record) {
  if (!record || !record->changed) return 0;
  D3D11DeviceContext_UpdateSubresource(record->buffer, 0, nullptr, record->data, 0, 0);
  record->changed = 0;
  return 0;
}

namespace {
// Turns records into device buffers for one run of slots and passes them to the vertex or pixel
// stage. The range check protects the fixed local array as well as the slots. A null entry in
// records is passed on as a null buffer, but the records array itself must hold count entries.
int SetConstantBufferRecords(uint32_t start, uint32_t count, RendererConstantBuffer* const* records, bool vertex) {
  if (start + count > kD3D11ConstantBufferSlots) return -1;
  ID3D11Buffer* buffers[kD3D11ConstantBufferSlots];
  for (uint32_t i = 0; i < count; ++i) buffers[i] = records[i] ? records[i]->buffer : nullptr;
  return vertex ? Graphics_D3D11_DeviceState_SetVSConstantBuffers((int)start, (int)count, buffers)
                : Graphics_D3D11_DeviceState_SetPSConstantBuffers((int)start, (int)count, buffers);
}
}  // namespace

int Graphics_D3D11_ConstantBuffer_SetVS(uint32_t startSlot, uint32_t count, RendererConstantBuffer* const* records) {
  return SetConstantBufferRecords(startSlot, count, records, true);
}

int Graphics_D3D11_ConstantBuffer_SetPS(uint32_t startSlot, uint32_t count, RendererConstantBuffer* const* records) {
  return SetConstantBufferRecords(startSlot, count, records, false);
}

int Graphics_D3D11_SetupConstantBuffers() {
  D3D11Renderer& r = g_D3D11Renderer;
  AddLogUtf16(u"各種シェーダー用定数バッファの作成.... ");
  // Pairs with sizes by index, so a new buffer has to be added at the same place in both arrays,
  // and to the list in Graphics_D3D11_TerminateConstantBuffers. Each structure's size must be a
  // multiple of 16, or Create refuses it.
  RendererConstantBuffer** slots[7] = {&r.cbCommon, &r.cbMatrix, &r.cbTexture, &r.cbSkinning,
                                       &r.cbPixel,  &r.cbShadowPixel, &r.cbFilter};
  const uint32_t sizes[7] = {sizeof(D3D11CbCommon), sizeof(D3D11CbVsBase), sizeof(D3D11CbVsOtherMatrix),
                             sizeof(D3D11CbVsLocalWorldMatrix), sizeof(D3D11CbPsBase), sizeof(D3D11CbPsShadowMap),
                             sizeof(D3D11CbFilter)};
  for (int i = 0; i < 7; ++i) {
    *slots[i] = Graphics_D3D11_ConstantBuffer_Create(sizes[i], 0);
    // The failed slot now holds null and the ones before it hold live records. The terminate call
    // deletes those and passes over the null.
    if (!*slots[i]) {
      AddLogUtf16(u"失敗\n");
      Graphics_D3D11_TerminateConstantBuffers();
      return -1;
    }
  }
  AddLogUtf16(u"成功\n");
  return 0;
}

int Graphics_D3D11_TerminateConstantBuffers() {
  D3D11Renderer& r = g_D3D11Renderer;
  RendererConstantBuffer** slots[7] = {&r.cbCommon, &r.cbMatrix, &r.cbTexture, &r.cbSkinning,
                                       &r.cbPixel,  &r.cbShadowPixel, &r.cbFilter};
  // Clearing each slot after the delete makes a second call harmless, which matters because a
  // failed set-up calls this and then the unwinding calls it again.
  for (RendererConstantBuffer** slot : slots) {
    Graphics_D3D11_ConstantBuffer_Delete(*slot);
    *slot = nullptr;
  }
  return 0;
}

// ---- Depth buffer ----

int Graphics_D3D11_SetupDepthBuffer() {
  // Replaces the depth buffer with one of the current screen size. It runs for new and kept
  // devices alike, so an earlier buffer may still exist and even be bound.
  if (!g_D3D11.device) return -1;
  D3D11Renderer& r = g_D3D11Renderer;
  // Unbinds the old view before it is released. The second test stops a null cached view from
  // matching a null depthView when no depth buffer exists yet.
  if (g_D3D11State.depthView == r.depthView && r.depthView) Graphics_D3D11_DeviceState_SetDepthStencil(nullptr, nullptr);
  ReleaseAndClear(r.depthView, D3D11DepthStencilView_Release);
  ReleaseAndClear(r.depthTexture, D3D11Texture2D_Release);
  AddLogUtf16(u"深度バッファを作成します.... ");
  int32_t width = 0, height = 0;
  GetScreenSize(&width, &height);
  r.depthWidth = width;
  r.depthHeight = height;
  r.depthBits = 16;
  // Depth buffer and colour target must have the same sample count to be bound together, so the
  // swap chains' setting is used. Zero becomes 1, as a texture needs at least one sample.
  const UINT samples = g_SwapChains.sampleCount ? g_SwapChains.sampleCount : 1;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = (UINT)width;
  desc.Height = (UINT)height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  // A zero entry means no format was chosen, since DXGI_FORMAT_UNKNOWN is 0. The 16-bit format
  // then stands in, here and for the view below.
  desc.Format = g_D3D11Formats.depthTexture[0] ? g_D3D11Formats.depthTexture[0] : DXGI_FORMAT_D16_UNORM;
  desc.SampleDesc.Count = samples;
  desc.SampleDesc.Quality = g_SwapChains.sampleQuality;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  if (FAILED(D3D11Device_CreateTexture2D(&desc, nullptr, &r.depthTexture, 0))) {
    r.depthTexture = nullptr;
    AddLogUtf16(u"深度バッファ用 Texture2D の作成に失敗しました\n");
    return -1;
  }
  D3D11_DEPTH_STENCIL_VIEW_DESC view{};
  view.Format = g_D3D11Formats.depthStencilView[0] ? g_D3D11Formats.depthStencilView[0] : DXGI_FORMAT_D16_UNORM;
  // The view dimension has to fit the texture: 4 samples need the multisample kind, 1 sample the
  // plain one.
  view.ViewDimension = samples >= 2 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
  if (FAILED(D3D11Device_CreateDepthStencilView(r.depthTexture, &view, &r.depthView, 0))) {
    // The texture is kept at this point. InitializeDevice answers the -1 with the core teardown,
    // which releases it.
    r.depthView = nullptr;
    AddLogUtf16(u"深度バッファ用 DepthStencilView の作成に失敗しました\n");
    return -1;
  }
  Graphics_D3D11_DeviceState_SetDepthStencil(r.depthTexture, r.depthView);
  // A new texture has no defined contents. 1.0 is the far end of the depth range, so with the
  // usual less-than tests the first drawing passes.
  D3D11DeviceContext_ClearDepthStencilView(r.depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
  AddLogUtf16(u"成功\n");
  return 0;
}

// ---- Full-brightness volume ----

void Graphics_FillRGBToMaxBrightnessVolume(int r, int g, int b, uint8_t* outR, uint8_t* outG, uint8_t* outB) {
  // Scales a colour so that its largest channel becomes 255 while the ratios between channels stay
  // about the same. Inputs above 255 are cut down; they must not be negative.
  if (r > 255) r = 255;
  if (g > 255) g = 255;
  if (b > 255) b = 255;
  // Greys, black included, come out as white. This also keeps the divisions below from dividing by
  // zero: past this point the largest channel is above the smallest, and so above 0.
  if (r == g && g == b) {
    *outR = *outG = *outB = 255;
    return;
  }
  int in[3] = {r, g, b};
  // Channel order largest, middle, smallest (the first of two equals taken first).
  int maxI = 0, minI = 0;
  for (int i = 1; i < 3; ++i) {
    if (in[i] > in[maxI]) maxI = i;
    if (in[i] < in[minI]) minI = i;
  }
  if (maxI == minI) minI = (maxI + 1) % 3;
  // The three indexes add up to 0 + 1 + 2 = 3, so taking away two of them leaves the third.
  const int midI = 3 - maxI - minI;
  const int mx = in[maxI], md = in[midI], mn = in[minI];
  // Example with (200, 100, 50): s = 150 * 255 / 200 = 191 and x = -50 * 255 / 150 = -85. The
  // smallest becomes 255 - 191 = 64, the middle 255 - 170 * 191 / 255 = 128, giving (255, 128,
  // 64). x runs from -255, where the middle equals the largest, to 0, where it equals the
  // smallest.
  const int s = (mx - mn) * 255 / mx;
  const int x = (mn - md) * 255 / (mx - mn);
  int out[3];
  out[maxI] = 255;
  out[minI] = 255 - s;
  out[midI] = 255 - ((x + 255) * s) / 255;
  *outR = (uint8_t)out[0];
  *outG = (uint8_t)out[1];
  *outB = (uint8_t)out[2];
}

int Graphics_D3D11_SetupRGBToMaxBrightnessVolumeTexture() {
  if (!g_D3D11.device) return -1;
  D3D11Renderer& r = g_D3D11Renderer;
  // Earlier objects are released, not just forgotten.
  ReleaseAndClear(r.volumeView, D3D11ShaderResourceView_Release);
  ReleaseAndClear(r.volumeTexture, D3D11Texture3D_Release);
  // Logs the reason and releases whatever was made so far, so a failure leaves both members null
  // instead of a texture without its view.
  auto fail = [&r](const char16_t* text) {
    AddLogUtf16(text);
    ReleaseAndClear(r.volumeView, D3D11ShaderResourceView_Release);
    ReleaseAndClear(r.volumeTexture, D3D11Texture3D_Release);
    return -1;
  };
  D3D11_TEXTURE3D_DESC desc{};
  desc.Width = desc.Height = desc.Depth = 128;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  if (FAILED(D3D11Device_CreateTexture3D(&desc, nullptr, &r.volumeTexture, 0)))
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
  view.Texture3D.MipLevels = 1;
  if (FAILED(D3D11Device_CreateShaderResourceView(r.volumeTexture, &view, &r.volumeView, 0)))
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました");
  auto* texels = static_cast<uint8_t*>(RZ_ALLOC(128 * 128 * 128 * 4));
  if (!texels) return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
  uint8_t* p = texels;
  for (int z = 0; z < 128; ++z)
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x, p += 4) {
        // The 128 steps per axis stand for channel values 0, 2, 4 up to 254, which halves the
        // resolution of each channel. x carries red, y green and z blue.
        Graphics_FillRGBToMaxBrightnessVolume(2 * x, 2 * y, 2 * z, &p[2], &p[1], &p[0]);
        p[3] = 255;
        // Very dark colours, with all three channels at 14 or below, are set to white, overriding
        // the result above. So few steps are left there that the ratios between channels would be
        // coarse.
        if (x < 8 && y < 8 && z < 8) p[0] = p[1] = p[2] = 255;
      }
  const D3D11_BOX box{0, 0, 0, 128, 128, 128};
  // The pitches follow from the size: 128 texels * 4 bytes = 512 per row, and 512 * 128 rows =
  // 65536 per slice. They must change together with the texture's dimensions.
  D3D11DeviceContext_UpdateSubresource(r.volumeTexture, 0, &box, texels, 512, 65536);
  RZ_FREE(texels);
  return 0;
}

// ---- Releases ----

int Graphics_D3D11_ReleaseSubBackBuffer() {
  SubBackBuffer& b = g_SubBackBuffer;
  D3D11DeviceState& s = g_D3D11State;
  // The target cache must not keep what is released.
  for (int i = 0; i < 8; ++i) {
    // The test on b.target comes first so that, with no buffer made, empty slots don't match a
    // null target.
    if (b.target && s.targetView[i] == b.target) {
      s.targetView[i] = nullptr;
      s.targetTexture[i] = nullptr;
      s.targetDesc[i] = D3D11_TEXTURE2D_DESC{};
    }
  }
  if (b.view) Graphics_D3D11_ReleaseShaderResourceView(b.view);
  b.view = nullptr;
  ReleaseAndClear(b.target, D3D11RenderTargetView_Release);
  ReleaseAndClear(b.msTexture, D3D11Texture2D_Release);
  ReleaseAndClear(b.texture, D3D11Texture2D_Release);
  // The transfer memory goes along with the textures. Its size is zeroed too, so pointer and size
  // keep agreeing.
  if (b.transferMemory) RZ_FREE(b.transferMemory);
  b.transferMemory = nullptr;
  b.transferSize = 0;
  return 0;
}

int Graphics_D3D11_ReleaseSimpleTransferStates() {
  SimpleTransferStates& t = g_SimpleTransfer;
  ReleaseAndClear(t.pointSampler, D3D11SamplerState_Release);
  ReleaseAndClear(t.linearSampler, D3D11SamplerState_Release);
  ReleaseAndClear(t.pointWrapSampler, D3D11SamplerState_Release);
  ReleaseAndClear(t.rasterizer, D3D11RasterizerState_Release);
  ReleaseAndClear(t.depthStencil, D3D11DepthStencilState_Release);
  ReleaseAndClear(t.copyBlend, D3D11BlendState_Release);
  ReleaseAndClear(t.alphaBlend, D3D11BlendState_Release);
  return 0;
}

int Graphics_D3D11_ReleaseGeneralIndexBuffer(int format) {
  VertexBatch& b = g_VertexBatch;
  // The three references pick one set of members, so the code below serves both buffers. Any
  // format other than DXGI_FORMAT_R16_UINT selects the 32-bit set.
  ID3D11Buffer*& buffer = format == DXGI_FORMAT_R16_UINT ? b.generalIndexBuffer16 : b.generalIndexBuffer32;
  uint32_t& size = format == DXGI_FORMAT_R16_UINT ? b.generalIndexBuffer16Size : b.generalIndexBuffer32Size;
  uint32_t& used = format == DXGI_FORMAT_R16_UINT ? b.generalIndexBuffer16Used : b.generalIndexBuffer32Used;
  // Clears the cached binding while the old pointer can still be compared; after the release
  // below, buffer is null.
  if (buffer && g_D3D11State.indexBuffer == buffer) {
    g_D3D11State.indexBuffer = nullptr;
    g_D3D11State.indexFormat = DXGI_FORMAT_R16_UINT;
  }
  ReleaseAndClear(buffer, D3D11Buffer_Release);
  size = used = 0;
  return 0;
}

namespace {

// Direct3D 11's side of the device walks and the restore (RzDeviceRecreation.h).
struct D3D11Recreation {
  using ShadowMap = ShadowMapRecord;
  // Vertex and index buffer handles hold device buffers of their own here.
  static constexpr bool kBufferHandleObjects = true;
  // The new texture is empty: an owner watching the graph fills it again.
  static constexpr bool kMarksRecreatedGraphsLost = true;
  RZ_DEVICE_RECREATION_CALLS(Graphics_D3D11_)
  static constexpr auto CreateShadowMapTexture = Graphics_D3D11_CreateShadowMapTexture;

  static void ReleaseBuffer(HandleRecordHeader* record) {
    // The walk hands over only the common header. The cast relies on that header standing at the
    // start of the full record.
    ReleaseAndClear(reinterpret_cast<BufferHandleRecord*>(record)->d3d11Buffer, D3D11Buffer_Release);
  }

  static void RecreateBuffer(HandleRecordHeader* record, int type) {
    auto* buffer = reinterpret_cast<BufferHandleRecord*>(record);
    // Handles without a usable size are skipped, since a buffer of zero bytes can't be created.
    // Otherwise the width is the product: 100 elements of 24 bytes give 2400.
    if (buffer->elementSize <= 0 || buffer->elementCount <= 0) return;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = (UINT)(buffer->elementSize * buffer->elementCount);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = type == kVertexBufferHandleType ? D3D11_BIND_VERTEX_BUFFER : D3D11_BIND_INDEX_BUFFER;
    if (FAILED(D3D11Device_CreateBuffer(&desc, nullptr, &buffer->d3d11Buffer, 0))) {
      buffer->d3d11Buffer = nullptr;
      AddLogUtf16(type == kVertexBufferHandleType ? u"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n"
                                                  : u"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n");
      return;
    }
    // Only a handle with a kept CPU copy gets its contents back. Without one, the buffer exists
    // again but its owner has to fill it.
    if (buffer->keptData)
      D3D11DeviceContext_UpdateSubresource(buffer->d3d11Buffer, 0, nullptr, buffer->keptData, 0, 0);
  }

  static void RecreateShader(HandleRecordHeader* record) {
    auto* shader = reinterpret_cast<ShaderHandleRecord*>(record);
    // Rebuilding needs the stored bytecode. A shader that already has its device object is left
    // alone, so the object isn't overwritten and leaked.
    if (!shader->code || shader->d3d11Object) return;
    void* object = nullptr;
    HRESULT hr = E_FAIL;
    if (shader->kind == 0)
      hr = D3D11Device_CreateVertexShader(shader->code, (SIZE_T)shader->codeSize,
                                          reinterpret_cast<ID3D11VertexShader**>(&object), 0);
    if (shader->kind == 1)
      hr = D3D11Device_CreatePixelShader(shader->code, (SIZE_T)shader->codeSize,
                                         reinterpret_cast<ID3D11PixelShader**>(&object), 0);
    if (shader->kind == 2)
      hr = D3D11Device_CreateGeometryShader(shader->code, (SIZE_T)shader->codeSize,
                                            reinterpret_cast<ID3D11GeometryShader**>(&object), 0);
    // hr starts as E_FAIL, so a kind outside 0 to 2 ends up here as a failure. In that case the
    // handle stays valid but has no device object, and no message is logged.
    if (SUCCEEDED(hr)) shader->d3d11Object = object;
  }

  // The restored draw settings start with lighting on: the front-end's
  // switch goes to the device again.
  static void AfterLightsNoticed(const DrawState& front) { SwitchLighting(front.lightingOff ? 0 : 1); }
  static int RenderTargetCount() { return GraphicsCaps().renderTargetCount; }
};

}  // namespace

int Graphics_D3D11_ReleaseRendererObjects() {
  // The handles' objects go first and the cached bindings are dropped after them, so the cache
  // doesn't go on naming textures or buffers that were just released.
  ReleaseHandleDeviceObjects<D3D11Recreation>();
  Graphics_D3D11_DeviceState_ForgetBindings();
  return 0;
}

int Graphics_D3D11_RecreateHandleObjects() {
  // Needs the new device, so Graphics_D3D11_Reinitialize calls it only after InitializeDevice has
  // succeeded.
  RecreateHandleDeviceObjects<D3D11Recreation>();
  return 0;
}

int Graphics_D3D11_TerminateDeviceCore() {
  // Releases objects first, then the device, then the libraries they came from. It also unwinds a
  // start-up that failed at any step, so each part has to cope with objects that were never made.
  ReleaseAllModelVertexBuffers();
  Graphics_D3D11_ReleaseSimpleTransferStates();
  Graphics_D3D11_Texture_FreeCommonBuffer();
  Graphics_D3D11_ReleaseSamplerStateCache();
  Graphics_D3D11_ReleaseRasterizerStateCache();
  Graphics_D3D11_ReleaseDepthStencilStateCache();
  Graphics_D3D11_ReleaseBlendStateCache();

  VertexBatch& b = g_VertexBatch;
  if (b.generalVertexBuffer && g_D3D11State.vertexBuffer == b.generalVertexBuffer) {
    g_D3D11State.vertexBuffer = nullptr;
    g_D3D11State.vertexStride = 0;
  }
  ReleaseAndClear(b.generalVertexBuffer, D3D11Buffer_Release);
  b.generalVertexBufferSize = b.generalVertexBufferUsed = 0;
  Graphics_D3D11_ReleaseGeneralIndexBuffer(DXGI_FORMAT_R16_UINT);
  Graphics_D3D11_ReleaseGeneralIndexBuffer(DXGI_FORMAT_R32_UINT);
  // A batch buffer that is still mapped is unmapped before its release, and the mapped pointer is
  // cleared below because it is no longer valid.
  if (b.buffer && b.mapped) D3D11DeviceContext_Unmap_ASync(b.buffer, 0, 0);
  ReleaseAndClear(b.buffer, D3D11Buffer_Release);
  b.mapped = nullptr;
  b.count = b.first = b.used = 0;

  Graphics_D3D11_ReleaseInputLayouts();
  Graphics_D3D11_ReleaseModelInputLayouts();
  Graphics_D3D11_ReleaseShaders();
  Graphics_D3D11_TerminateConstantBuffers();

  D3D11Renderer& r = g_D3D11Renderer;
  // DXGI doesn't allow a swap chain to be released while it is full screen, so this switch back to
  // windowed mode must stay ahead of the swap chain loop below.
  if (r.fullScreenState) {
    r.fullScreenState = 0;
    SwapChainEntry& main = g_SwapChains.entries[r.mainSwapChain];
    if (main.swapChain) main.swapChain->SetFullscreenState(FALSE, nullptr);
  }
  ReleaseAndClear(r.depthView, D3D11DepthStencilView_Release);
  ReleaseAndClear(r.depthTexture, D3D11Texture2D_Release);
  Graphics_D3D11_ReleaseSubBackBuffer();
  ReleaseAndClear(r.volumeView, D3D11ShaderResourceView_Release);
  ReleaseAndClear(r.volumeTexture, D3D11Texture3D_Release);
  for (int i = 0; i < kSwapChainEntries; ++i) {
    if (g_SwapChains.entries[i].used || g_SwapChains.entries[i].swapChain) Graphics_D3D11_ReleaseSwapChain(nullptr, i);
  }

  // Taken before the releases, after which these pointers can't tell whether there was a device.
  // It keeps the object counts out of the log when nothing had been loaded.
  const bool hadDevice = g_D3D11.device || g_D3D11.d3d11Library || g_D3D11.dxgiLibrary;
  D3D11_ReleaseDevice();
  DXGI_ReleaseFactory();
  D3D11_FreeLibrary();
  DXGI_FreeLibrary(1);
  if (hadDevice) D3D11_LogObjectCounts();

  D3D11DeviceState& s = g_D3D11State;
  // The state objects belonged to the caches released above, so the pointers to them are dropped
  // before a new device can be given them.
  for (int i = 0; i < kD3D11Samplers; ++i) s.sampler[i] = nullptr;
  s.blend = nullptr;
  s.depthStencil = nullptr;
  s.rasterizer = nullptr;
  Graphics_D3D11_DeviceState_ForgetBindings();
  // With lightStored at 0, Graphics_D3D11_RestoreDrawSettings passes over the slot until a light
  // is stored in it again.
  for (int i = 0; i < 6; ++i) {
    s.lightEnable[i] = 0;
    s.lightStored[i] = 0;
  }
  s.maxLightIndex = 0;
  s.lightingEnable = 0;
  for (float& a : s.ambient) a = 0.0f;
  r.started = 0;
  r.alphaTarget = 0;
  r.resizePending = 0;
  return 0;
}

void Graphics_D3D11_ReleaseDeviceObjects() {
  // Order matters: mask buffers and handle objects are released while the device still exists,
  // because the last call takes the device and the libraries away.
  ReleaseMaskScreenBuffers();
  Graphics_D3D11_ReleaseRendererObjects();
  Graphics_D3D11_TerminateDeviceCore();
}

int Graphics_D3D11_Terminate() {
  Graphics_D3D11_TerminateDeviceCore();
  // The base shader code is dropped here and not in the core teardown, which also runs ahead of a
  // rebuild.
  Graphics_D3D11_ShaderCode_Base_Terminate();
  return 0;
}

// ---- Re-initialisation ----

int Graphics_D3D11_RestoreDrawSettings() {
  if (!g_D3D11.device) return -1;
  D3D11DeviceState& s = g_D3D11State;
  D3D11DrawMode& m = g_D3D11DrawMode;
  const DrawState& front = *FrontView().draw;
  const CameraState& camera = *FrontView().camera;
  // Stays raised while the setters below run and is lowered just before the final ReapplyAll. A
  // new setting belongs between the two.
  s.force = 1;
  // The remembered texture may belong to the device that is gone, so it is forgotten, and both
  // stale flags ask for the draw set-up and texture binding to be done again.
  m.texture = nullptr;
  m.alphaTestFlag = 0;
  m.setupStale = 1;
  m.textureBindingStale = 1;
  const int32_t values[7] = {0, 0, 0, 0, 0, 0, 0};
  Graphics_D3D11_DrawMode_SetBlendMode(front.blendMode, values, 0, 0);
  Graphics_D3D11_DrawMode_SetConstantSwitchA(m.switchA);
  Graphics_D3D11_DrawMode_SetConstantSwitchB(m.switchB);
  Graphics_D3D11_DrawMode_SetConstantSwitchC(m.switchC);
  Graphics_D3D11_DrawMode_SetKeepDestinationAlpha(m.keepDestinationAlpha);
  Graphics_D3D11_DeviceState_SetMaxAnisotropy(front.maxAnisotropy > 0 ? front.maxAnisotropy : 1, -1);
  for (int i = 0; i < kSamplerStages; ++i) {
    // A mode of 0 counts as not set and is sent as 3. Each later axis is sent only if the one
    // before it succeeded.
    const int u = front.textureAddressU[i] ? front.textureAddressU[i] : 3;
    const int v = front.textureAddressV[i] ? front.textureAddressV[i] : 3;
    const int w = front.textureAddressW[i] ? front.textureAddressW[i] : 3;
    if (Graphics_D3D11_DeviceState_SetTextureAddressModeU(u, i) == 0 &&
        Graphics_D3D11_DeviceState_SetTextureAddressModeV(v, i) == 0)
      Graphics_D3D11_DeviceState_SetTextureAddressModeW(w, i);
  }
  Graphics_D3D11_DeviceState_SetTextureTransformMatrix(s.textureTransformEnable, &s.textureTransform);
  Graphics_D3D11_DeviceState_SetPrimitiveTopology(s.topology ? s.topology : D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  Graphics_D3D11_DeviceState_SetFogEnable(front.fogEnable);
  Graphics_D3D11_DeviceState_SetFogMode(front.fogMode);
  Graphics_D3D11_DeviceState_SetFogColor(front.fogColor);
  Graphics_D3D11_DeviceState_SetFogStartEnd(front.fogStart, front.fogEnd);
  // A density of 0 counts as not set and becomes 1.0, much as a missing topology becomes a
  // triangle list above.
  Graphics_D3D11_DeviceState_SetFogDensity(s.fogDensity ? s.fogDensity : 1.0f);
  Graphics_D3D11_DeviceState_SetWorldMatrix(&camera.worldF);
  Graphics_D3D11_DeviceState_SetViewMatrix(&camera.viewF);
  Graphics_D3D11_SetProjectionMatrix(nullptr);
  // A copy, as with each light below, so that the setter doesn't read its input from the same
  // state block it maintains.
  const float ambient[4] = {s.ambient[0], s.ambient[1], s.ambient[2], s.ambient[3]};
  Graphics_D3D11_DeviceState_SetAmbientColor(ambient);
  Graphics_D3D11_DeviceState_SetLighting(s.lightingEnable);
  for (int slot = 0; slot < 6; ++slot) {
    if (!s.lightStored[slot]) continue;
    const LightParams light = s.lights[slot];
    Graphics_D3D11_DeviceState_SetLightParam(slot, &light);
    Graphics_D3D11_DeviceState_SetLightEnable(slot, s.lightEnable[slot]);
  }
  s.force = 0;
  Graphics_D3D11_DeviceState_ReapplyAll();
  return 0;
}

int Graphics_D3D11_Reinitialize(int mode, int width, int height, int colorBits, int refreshRate) {
  const GraphicsFrontView& view = FrontView();
  const bool keepDevice = KeepsDevice();
  // Must come before the new screen mode is stored and the set-up runs. A kept device skips it,
  // and then InitializeDevice replaces only the depth buffer and the sub back buffer.
  if (!keepDevice) Graphics_D3D11_ReleaseDeviceObjects();
  if (mode == 1) {
    // Mode 1 brings a new screen mode, stored before InitializeDevice because the depth buffer
    // takes its size from GetScreenSize. Other modes restart the input devices and read the size
    // back, since width and height are used again at the end.
    StoreScreenMode(width, height, colorBits, refreshRate);
  } else {
    TerminateInputDevices();
    InitializeInputDevices();
    // A restore carries no size (callers pass -1): the screen keeps its own.
    GetScreenSize(&width, &height);
  }
  // A device that cannot be made again is reported, not hidden.
  if (Graphics_D3D11_InitializeDevice() < 0) return -1;
  if (!keepDevice) Graphics_D3D11_RecreateHandleObjects();
  RestoreMaskScreen();
  // With modeChangeOption set, this tells a restore from a mode change in progress, which kept its
  // device. The restore returns here, so the swap chain and clip steps below are not run for it.
  if (!view.system->modeChangeInProgress && view.screen->modeChangeOption) {
    // A restore of the display: everything goes back as it was.
    RestoreFrontStateOnNewDevice<D3D11Recreation>(view, true);
    return 0;
  }
  if (!keepDevice) {
    // A device made anew holds none of the draw settings: send them again.
    const DrawState& front = *view.draw;
    SetRenderTargetToSlot(0, front.drawTarget[0], front.drawTargetSurface[0], 0);
    Graphics_D3D11_RestoreDrawSettings();
  }
  // Full screen, or a switch between window and full screen, needs a new main swap chain. A window
  // that stays a window only has its buffers resized.
  if (!IsWindowedMode() || GetEngineWindowState().changingWindowMode) {
    Graphics_D3D11_RecreateSwapChain(g_D3D11Renderer.mainSwapChain);
  } else {
    Graphics_D3D11_ResizeSwapChainBuffers(g_D3D11Renderer.mainSwapChain, width, height);
  }
  // The old clip rectangle was meant for the former size, so it is opened up to the whole new
  // screen.
  SetDrawClipRect(0, 0, width, height);
  return 0;
}

}  // namespace ReRaz
