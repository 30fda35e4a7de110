// Swap chains, the sub back buffer the game draws into, the simple transfer
// (the renderer's textured-rectangle copy) and the present, which copies or
// scales the sub back buffer into the main window's swap chain.
#include "D3D11/Windows/RzD3D11Call.h"
// After the call layer's platform headers.
#include "Graphics/RzGraphicsView.h"
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11Draw.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11State.h"

#include <cfloat>

#include "Core/RzBase.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzLog.h"
#include "Core/Windows/RzWinApi.h"
#include "System/RzWindow.h"
#include "Graphics/Windows/RzPresentPlaceWin.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

// Callers pass an entry's index around, so an entry keeps its slot for as long as it is used.
// count must equal the number of entries with used set, because the scan in SetupSwapChain stops
// once it has seen that many.
SwapChainTable g_SwapChains;
// A non-null texture is the sign that the sub back buffer exists; width and height keep the screen
// size it was made for.
SubBackBuffer g_SubBackBuffer;
SimpleTransferStates g_SimpleTransfer;

namespace {

// The index comes from pointer arithmetic, so e must be an element of g_SwapChains.entries and not
// a local copy. Back buffer references go first and the swap chain that owns the buffer last.
void ReleaseEntryObjects(SwapChainEntry& e) {
  Graphics_D3D11_ReleaseBackBufferViews((int)(&e - g_SwapChains.entries));
  ReleaseAndClear(e.output1);
  ReleaseAndClear(e.output);
  ReleaseAndClear(e.swapChain);
}

// Unbinds the entry's back buffer from the cached targets; the slot, or -1.
int UnbindBackBuffer(const SwapChainEntry& e) {
  // Only the first matching slot is unbound and reported, which is the one RebindBackBuffer can
  // later restore.
  if (!e.backBuffer) return -1;
  for (int i = 0; i < 8; ++i) {
    if (g_D3D11State.targetTexture[i] == e.backBuffer) {
      Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, i);
      return i;
    }
  }
  return -1;
}

// Takes the slot UnbindBackBuffer returned; -1 means the buffer was not bound, so nothing is bound
// now. By this point the entry holds the new back buffer and view, not the ones that were unbound.
void RebindBackBuffer(const SwapChainEntry& e, int slot) {
  if (slot >= 0 && e.backBuffer) Graphics_D3D11_DeviceState_SetRenderTarget(e.backBuffer, e.backBufferTarget, slot);
}

// The refresh rate a swap chain asks for: the screen's, else 60 Hz.
UINT RefreshRate() {
  const int32_t rate = FrontView().screen->refreshRate;
  return rate ? (UINT)rate : 60;
}

void TextureSize(ID3D11Texture2D* texture, int* width, int* height) {
  // The zeroed description makes a null texture report 0 x 0, which StretchRect relies on for its
  // size checks.
  D3D11_TEXTURE2D_DESC desc{};
  if (texture) texture->GetDesc(&desc);
  *width = (int)desc.Width;
  *height = (int)desc.Height;
}

// A window's first present can make the presenter replace the window's
// drawing surface (Wine gives the window a GL child window then), and the
// window's next message pump copies the old GDI contents over what was
// presented: the game's first frame would never be seen. A blank frame is
// presented at set-up instead, and once the device has carried it out the
// window's pending update is taken here.
void PresentFirstFrame(SwapChainEntry& e) {
  const WinAPIFunctions& api = WinAPI();
  static const FLOAT kBlack[4] = {0, 0, 0, 1};
  D3D11DeviceContext_ClearRenderTargetView(e.backBufferTarget, kBlack);
  // Sync interval 0 presents without waiting for a vertical blank. If this fails there is no frame
  // to wait for, and the message step is skipped too.
  if (!g_D3D11.context || FAILED(e.swapChain->Present(0, 0))) return;
  ID3D11Query* query = nullptr;
  const D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
  if (SUCCEEDED(g_D3D11.device->CreateQuery(&desc, &query)) && query) {
    // An event query has no Begin: it is signalled once the device has finished everything issued
    // before this End, here the clear and the present.
    g_D3D11.context->End(query);
    BOOL done = FALSE;
    // Bounded: a device that never answers leaves the frame to chance.
    for (int i = 0; i < 2000 && g_D3D11.context->GetData(query, &done, sizeof done, 0) != S_OK; ++i)
      if (api.Kernel32.Sleep) api.Kernel32.Sleep(1);
    query->Release();
  }
  MSG message;
  // PM_NOREMOVE leaves posted messages in the queue for the window's normal message loop.
  if (api.User32.PeekMessageW) api.User32.PeekMessageW(&message, e.window, 0, 0, PM_NOREMOVE);
}

// Where the sub back buffer goes in the window's back buffer; a maximised
// window centres the screen in its maximised client less the frame's margins.
PresentPlace PresentRects(const EngineWindowState& window, int clientH) {
  PresentPlaceInput in = ReadPresentPlaceInput(window, clientH);
  // The area read from the window state is replaced with the maximised one. With a maximised
  // client 1920 wide and frameLeft 8, areaWidth becomes 1912.
  in.areaWidth = (int)(window.maxClientRect.right - window.maxClientRect.left) - window.frameLeft;
  in.areaHeight = (int)(window.maxClientRect.bottom - window.maxClientRect.top) - window.frameTop;
  return ComputePresentPlace(in);
}

}  // namespace

// ---- Swap chains ----

int Graphics_D3D11_SetupSwapChain(HWND window, uint32_t mainTarget) {
  // Returns the entry index for the window, making a swap chain only if it has none yet, or -1 if
  // no slot is free or creation fails. Calling it again for a known window returns the same index
  // and leaves its mainTarget as it was.
  const WinAPIFunctions& api = WinAPI();
  SwapChainTable& t = g_SwapChains;
  // The used entries lie among the first slots; a hole seen among them is reused.
  int lastFree = -1;
  // Stops after count used entries. With count 2 and slots 1 and 2 used, slot 0 is noted as
  // lastFree and the scan ends after slot 2.
  for (int i = 0, seen = 0; i < kSwapChainEntries && seen < t.count; ++i) {
    if (!t.entries[i].used) {
      lastFree = i;
      continue;
    }
    ++seen;
    if (t.entries[i].window == window) return i;
  }
  for (int i = 0; i < kSwapChainEntries; ++i) {
    SwapChainEntry& e = t.entries[i];
    // Entries whose window has been destroyed are given back before the table is judged full. The
    // null window makes ReleaseSwapChain go by index, and it also lowers count.
    if (e.used && api.User32.IsWindow && !api.User32.IsWindow(e.window)) Graphics_D3D11_ReleaseSwapChain(nullptr, i);
  }
  if (t.count >= kSwapChainEntries) return -1;
  int index = lastFree;
  // The first scan may have met no hole, so the whole table is searched, which also finds slots
  // the sweep has just freed.
  if (index < 0 || t.entries[index].used) {
    index = -1;
    for (int i = 0; i < kSwapChainEntries && index < 0; ++i)
      if (!t.entries[i].used) index = i;
  }
  if (index < 0) return -1;
  SwapChainEntry& e = t.entries[index];
  e = SwapChainEntry{};
  // window and mainTarget must be set before CreateSwapChain, which reads both to choose the size
  // and the mode.
  e.window = window;
  e.mainTarget = mainTarget;
  if (Graphics_D3D11_CreateSwapChain(index) < 0 || Graphics_D3D11_SetupBackBufferViews(index) < 0) {
    // The objects are released before the entry is reset, since the reset overwrites the only
    // pointers to them.
    ReleaseEntryObjects(e);
    e = SwapChainEntry{};
    return -1;
  }
  PresentFirstFrame(e);
  // The entry counts as used only once everything has succeeded, so a failed set-up never touches
  // count.
  e.used = 1;
  ++t.count;
  return index;
}

// Fills the entry's swap chain, description and outputs, and returns 0 or -1. It does not make the
// back buffer views: SetupBackBufferViews has to follow. The entry's old objects must already be
// released, as their pointers are overwritten here.
int Graphics_D3D11_CreateSwapChain(int index) {
  if (index < 0 || index >= kSwapChainEntries) return -1;
  SwapChainEntry& e = g_SwapChains.entries[index];
  const WinAPIFunctions& api = WinAPI();
  const EngineWindowState& window = GetEngineWindowState();
  // Exclusive full screen is only for the main target, and only with a resolution mode other than
  // 0. In mode 0 a full-screen game still gets a windowed swap chain.
  const bool fullScreen = e.mainTarget && !IsWindowedMode() && GetFullScreenResolutionMode() != 0;
  e.fullScreen = fullScreen ? 1 : 0;
  int width, height;
  if (fullScreen) {
    // The display mode read just below comes from this geometry, so it is recomputed first.
    RecomputeScreenGeometry();
    width = FrontView().screen->displayMode.width;
    height = FrontView().screen->displayMode.height;
    g_D3D11Renderer.fullScreenState = 1;
    AddLogFormatUtf16(u"[フルスクリーンモード %dx%d]", width, height);
  } else if (e.mainTarget) {
    int32_t w = 0, h = 0;
    // The main window starts with buffers of the game's screen size, not of its client area. If
    // the two differ, the next Present resizes the buffers to the client.
    GetScreenSize(&w, &h);
    width = w, height = h;
    g_D3D11Renderer.fullScreenState = 0;
    const RECT& c = window.clientRect;
    AddLogFormatUtf16(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d )]", width, height, (int)c.left, (int)c.top,
                      (int)c.right, (int)c.bottom);
  } else {
    // Other windows take their client size. The rectangles start zeroed, so a missing API call
    // gives 0 x 0, which DXGI reads as "use the window's own size".
    RECT client{}, frame{};
    if (api.User32.GetClientRect) api.User32.GetClientRect(e.window, &client);
    if (api.User32.GetWindowRect) api.User32.GetWindowRect(e.window, &frame);
    width = client.right - client.left;
    height = client.bottom - client.top;
    AddLogFormatUtf16(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d ) Not Main Target]", width, height,
                      (int)frame.left, (int)frame.top, (int)frame.right, (int)frame.bottom);
  }
  // The engine never raises the multisample setting: one sample.
  g_SwapChains.sampleCount = 1;
  g_SwapChains.sampleQuality = 0;
  HRESULT hr;
  if (g_D3D11.factory2) {
    AddLogUtf16(u"IDXGISwapChain2 を作成します.... ");
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = (UINT)width;
    desc.Height = (UINT)height;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = g_SwapChains.sampleCount;
    desc.SampleDesc.Quality = g_SwapChains.sampleQuality;
    // Shader input lets the back buffer be sampled as well as drawn into;
    // SetupSubBackBufferTexture needs that to copy its contents out.
    desc.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC full{};
    full.RefreshRate.Numerator = RefreshRate();
    full.RefreshRate.Denominator = 1;
    full.Windowed = fullScreen ? FALSE : TRUE;
    IDXGISwapChain1* swapChain1 = nullptr;
    hr = IDXGIFactory2_CreateSwapChainForHwnd(e.window, &desc, &full, &swapChain1);
    // The interface derives from IDXGISwapChain, so the entry simply takes over the one reference;
    // there is nothing extra to release.
    e.swapChain = swapChain1;
  } else {
    AddLogUtf16(u"IDXGISwapChain を作成します.... ");
    // Without factory2 the same settings go through the older description, which holds the window,
    // the mode and the refresh rate in one structure.
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = (UINT)width;
    desc.BufferDesc.Height = (UINT)height;
    desc.BufferDesc.RefreshRate.Numerator = RefreshRate();
    desc.BufferDesc.RefreshRate.Denominator = 1;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = g_SwapChains.sampleCount;
    desc.SampleDesc.Quality = g_SwapChains.sampleQuality;
    desc.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = e.window;
    desc.Windowed = fullScreen ? FALSE : TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    hr = IDXGIFactory_CreateSwapChain(&desc, &e.swapChain);
  }
  // hr is captured by value, so the lambda has to be defined after the creation call to log that
  // call's result.
  auto fail = [&e, hr] {
    AddLogFormatUtf16(u"失敗 エラーコード：0x%08x", (unsigned)hr);
    ReleaseEntryObjects(e);
    return -1;
  };
  // Success is judged by the pointer; hr is only logged.
  if (!e.swapChain) return fail();
  // Keeps DXGI from watching the window's messages and from switching to full screen on Alt+Enter,
  // so the mode changes only through the engine's own calls.
  IDXGIFactory_MakeWindowAssociation(e.window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
  AddLogUtf16(u"成功\n");
  AddLogFormatUtf16(g_D3D11.factory2 ? u"IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x"
                                     : u"IDXGIFactory->CreateSwapChain の戻り値：0x%08x",
                    (unsigned)hr);
  // Read back from the swap chain, so the entry holds what DXGI really set up, including a size it
  // worked out itself.
  e.swapChain->GetDesc(&e.desc);
  AddLogUtf16(u"IDXGIOutput を取得します.... ");
  const HRESULT outputResult = e.swapChain->GetContainingOutput(&e.output);
  // The output is required: SetFullscreenState passes it to DXGI and Present waits on it. Without
  // one the new swap chain is given up again.
  if (FAILED(outputResult) || !e.output) {
    AddLogFormatUtf16(u"失敗 エラーコード：0x%08x", (unsigned)outputResult);
    ReleaseEntryObjects(e);
    return -1;
  }
  // output1 is optional. It stays null where the interface is not supported, and that does not
  // count as a failure.
  e.output->QueryInterface(__uuidof(IDXGIOutput1), reinterpret_cast<void**>(&e.output1));
  AddLogUtf16(u"成功\n");
  return 0;
}

// Needs a live swap chain, and an entry whose old views are already released. On failure, whatever
// was made so far stays in the entry, so the caller has to release it or call
// ReleaseBackBufferViews before the next try.
int Graphics_D3D11_SetupBackBufferViews(int index) {
  if (index < 0 || index >= kSwapChainEntries) return -1;
  SwapChainEntry& e = g_SwapChains.entries[index];
  if (FAILED(IDXGISwapChain_GetBuffer(e.swapChain, 0, &e.backBuffer)) || !e.backBuffer) {
    e.backBuffer = nullptr;
    AddLogUtf16(u"スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
    return -1;
  }
  // Present compares the client area with this description to decide on a resize, so it has to be
  // refreshed each time the buffers change.
  e.backBuffer->GetDesc(&e.backBufferDesc);
  if (FAILED(D3D11Device_CreateShaderResourceView(e.backBuffer, nullptr, &e.backBufferView, 0))) {
    e.backBufferView = nullptr;
    AddLogUtf16(u"スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
    return -1;
  }
  if (FAILED(D3D11Device_CreateRenderTargetView(e.backBuffer, nullptr, &e.backBufferTarget, 0))) {
    e.backBufferTarget = nullptr;
    AddLogUtf16(u"スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
    return -1;
  }
  return 0;
}

// Releases both views and the texture but leaves the swap chain alone, so the resize path can use
// it too. Each pointer is cleared, so a second call finds nothing to do.
int Graphics_D3D11_ReleaseBackBufferViews(int index) {
  if (index < 0 || index >= kSwapChainEntries) return -1;
  SwapChainEntry& e = g_SwapChains.entries[index];
  if (e.backBufferView) Graphics_D3D11_ReleaseShaderResourceView(e.backBufferView);
  e.backBufferView = nullptr;
  ReleaseAndClear(e.backBufferTarget, D3D11RenderTargetView_Release);
  ReleaseAndClear(e.backBuffer, D3D11Texture2D_Release);
  return 0;
}

// Replaces the swap chain in place: the index, used and count stay as they are. The order is
// flush, unbind, leave full screen, release, create, bind again.
int Graphics_D3D11_RecreateSwapChain(int index) {
  if (index < 0 || index >= kSwapChainEntries) return -1;
  SwapChainEntry& e = g_SwapChains.entries[index];
  Graphics_D3D11_FlushAll();
  const int slot = UnbindBackBuffer(e);
  // DXGI does not allow a swap chain to be released while it is full screen, so it is switched to
  // windowed first.
  if (e.fullScreen && e.swapChain) e.swapChain->SetFullscreenState(FALSE, nullptr);
  ReleaseEntryObjects(e);
  if (Graphics_D3D11_CreateSwapChain(index) < 0 || Graphics_D3D11_SetupBackBufferViews(index) < 0) {
    ReleaseEntryObjects(e);
    return -1;
  }
  // Binds the new back buffer to the slot the old one had, so drawing goes on to the same target.
  RebindBackBuffer(e, slot);
  return 0;
}

// Keeps the swap chain and changes only its buffers. Sizes of 0 or less are refused here, although
// DXGI itself would take 0 as the window's size.
int Graphics_D3D11_ResizeSwapChainBuffers(int index, int width, int height) {
  if (index < 0 || index >= kSwapChainEntries || width <= 0 || height <= 0) return -1;
  SwapChainEntry& e = g_SwapChains.entries[index];
  if (!e.swapChain) return -1;
  Graphics_D3D11_FlushAll();
  const int slot = UnbindBackBuffer(e);
  // ResizeBuffers fails while any reference to a back buffer is left, so the cached binding, both
  // views and the texture must all be gone by now.
  Graphics_D3D11_ReleaseBackBufferViews(index);
  if (FAILED(IDXGISwapChain_ResizeBuffers(e.swapChain, 2, (UINT)width, (UINT)height, DXGI_FORMAT_R8G8B8A8_UNORM, 0))) {
    AddLogUtf16(u"バックバッファのサイズ変更に失敗しました\n");
    return -1;
  }
  // A failure here or above leaves the entry without a complete back buffer. Present records it in
  // resizePending and tries again on its next call.
  if (Graphics_D3D11_SetupBackBufferViews(index) < 0) return -1;
  RebindBackBuffer(e, slot);
  return 0;
}

int Graphics_D3D11_ReleaseSwapChain(HWND window, int index) {
  SwapChainTable& t = g_SwapChains;
  // A window, if given, takes precedence and the index passed in is ignored; only a null window
  // selects by index.
  if (window) {
    index = -1;
    for (int i = 0; i < kSwapChainEntries && index < 0; ++i)
      if (t.entries[i].used && t.entries[i].window == window) index = i;
  }
  if (index < 0 || index >= kSwapChainEntries) return -1;
  SwapChainEntry& e = t.entries[index];
  // An entry that is not used but still holds a swap chain is also released; count goes down only
  // for used ones.
  if (!e.used && !e.swapChain) return -1;
  // The state cache must let go of the back buffer before it is released, or later restores would
  // bind a dead view.
  UnbindBackBuffer(e);
  ReleaseEntryObjects(e);
  if (e.used) --t.count;
  e = SwapChainEntry{};
  return 0;
}

int Graphics_D3D11_SetFullscreenState(int fullScreen) {
  D3D11Renderer& r = g_D3D11Renderer;
  SwapChainEntry& main = g_SwapChains.entries[r.mainSwapChain];
  // Reduced to 0 or 1 so that it compares correctly with fullScreenState; a caller passing 5 would
  // otherwise never match the stored 1.
  fullScreen = fullScreen ? 1 : 0;
  if (!main.swapChain || fullScreen == r.fullScreenState) return 0;
  // DXGI accepts a target output only when entering full screen, so leaving passes null.
  main.swapChain->SetFullscreenState(fullScreen ? TRUE : FALSE, fullScreen ? main.output : nullptr);
  r.fullScreenState = fullScreen;
  return 0;
}

// ---- Sub back buffer ----

int Graphics_D3D11_SetupSubBackBufferTexture() {
  SubBackBuffer& b = g_SubBackBuffer;
  if (b.texture) return 0;
  if (!g_D3D11.device) return -1;
  Graphics_D3D11_FlushAll();
  int32_t width = 0, height = 0;
  GetScreenSize(&width, &height);
  b.width = width;
  b.height = height;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = (UINT)width;
  desc.Height = (UINT)height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  // Logs the format and size, then releases whatever was made, so the next call starts over. desc
  // is captured by reference and must outlive the lambda's use.
  auto fail = [&](const char16_t* text) {
    AddLogFormatUtf16(text, (int)desc.Format, width, height);
    Graphics_D3D11_ReleaseSubBackBuffer();
    return -1;
  };
  const UINT samples = g_SwapChains.sampleCount;
  if (samples >= 2 && g_D3D11.featureLevel >= D3D_FEATURE_LEVEL_10_0) {
    D3D11_TEXTURE2D_DESC ms = desc;
    ms.SampleDesc.Count = samples;
    ms.SampleDesc.Quality = g_SwapChains.sampleQuality;
    if (FAILED(D3D11Device_CreateTexture2D(&ms, nullptr, &b.msTexture, 0)))
      return fail(u"サブバックバッファマルチサンプリング用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  }
  if (FAILED(D3D11Device_CreateTexture2D(&desc, nullptr, &b.texture, 0)))
    return fail(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  D3D11_RENDER_TARGET_VIEW_DESC target{};
  target.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  // The view's dimension must match the texture it is made for, or creation fails. With one
  // sample, b.msTexture stays null and the plain texture is both drawn into and sampled.
  target.ViewDimension = b.msTexture ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
  if (FAILED(D3D11Device_CreateRenderTargetView(b.msTexture ? b.msTexture : b.texture, &target, &b.target, 0)))
    return fail(u"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  view.Texture2D.MipLevels = 1;
  if (FAILED(D3D11Device_CreateShaderResourceView(b.texture, &view, &b.view, 0)))
    return fail(u"サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");

  // What was drawn into the back buffer so far carries over.
  SwapChainEntry& main = g_SwapChains.entries[g_D3D11Renderer.mainSwapChain];
  if (main.backBuffer) {
    // Only the area common to both is copied, at 1:1. With an 800 x 600 screen and a 640 x 480
    // back buffer the rectangle is 640 x 480.
    const int w = width < (int)main.backBufferDesc.Width ? width : (int)main.backBufferDesc.Width;
    const int h = height < (int)main.backBufferDesc.Height ? height : (int)main.backBufferDesc.Height;
    const PixelRect rect{0, 0, w, h};
    Graphics_D3D11_StretchRect(main.backBuffer, main.backBufferView, &rect, b.texture, b.target, &rect, 0, 0, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0);
    static const FLOAT kClear[4] = {0, 0, 0, 0};
    D3D11DeviceContext_ClearRenderTargetView(main.backBufferTarget, kClear);
  }
  D3D11DeviceState& s = g_D3D11State;
  // force is raised for this one call and then put back to its earlier value, so a caller that had
  // already raised it keeps it.
  const int savedForce = s.force;
  s.force = 1;
  Graphics_D3D11_DeviceState_SetRenderTarget(b.msTexture ? b.msTexture : b.texture, b.target, 0);
  s.force = savedForce;
  return 0;
}

// ---- Simple transfer ----

int Graphics_D3D11_SetupSimpleTransferStates() {
  SimpleTransferStates& t = g_SimpleTransfer;
  // copyBlend stands for the whole set: once it exists, nothing more is created.
  if (t.copyBlend) return 0;
  if (!g_D3D11.device) return -1;
  D3D11_BLEND_DESC blend{};
  for (D3D11_RENDER_TARGET_BLEND_DESC& rt : blend.RenderTarget) {
    rt.BlendEnable = TRUE;
    // One times source plus zero times destination: the copy replaces the pixel, alpha included.
    rt.SrcBlend = rt.SrcBlendAlpha = D3D11_BLEND_ONE;
    rt.DestBlend = rt.DestBlendAlpha = D3D11_BLEND_ZERO;
    rt.BlendOp = rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  }
  bool ok = SUCCEEDED(D3D11Device_CreateBlendState(&blend, &t.copyBlend));
  // Only target 0 changes, which is enough because independent blending is off and target 0's
  // settings apply to all. Alpha is blended with the same factors: source alpha 0.5 over 1.0 gives
  // 0.5 * 0.5 + 0.5 * 1.0 = 0.75.
  blend.RenderTarget[0].SrcBlend = blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_SRC_ALPHA;
  blend.RenderTarget[0].DestBlend = blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
  // The creation call stands before "&& ok" so that it still runs after an earlier failure; ok
  // only gathers the results.
  ok = SUCCEEDED(D3D11Device_CreateBlendState(&blend, &t.alphaBlend)) && ok;
  D3D11_SAMPLER_DESC sampler{};
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler.MaxAnisotropy = 16;
  sampler.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  sampler.MinLOD = -FLT_MAX;
  sampler.MaxLOD = FLT_MAX;
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  ok = SUCCEEDED(D3D11Device_CreateSamplerState(&sampler, &t.pointSampler)) && ok;
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  ok = SUCCEEDED(D3D11Device_CreateSamplerState(&sampler, &t.linearSampler)) && ok;
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  // The same description is changed step by step, so the order matters: this last sampler is the
  // point filter again, now with wrapping.
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
  ok = SUCCEEDED(D3D11Device_CreateSamplerState(&sampler, &t.pointWrapSampler)) && ok;
  D3D11_RASTERIZER_DESC raster{};
  raster.FillMode = D3D11_FILL_SOLID;
  // The strip's corner order is clockwise on screen and so faces front. A destination mirrored
  // along one axis would turn the winding round and be culled. The scissor test is off, so a clip
  // rectangle does not cut the transfer.
  raster.CullMode = D3D11_CULL_BACK;
  raster.DepthClipEnable = TRUE;
  ok = SUCCEEDED(D3D11Device_CreateRasterizerState(&raster, &t.rasterizer)) && ok;
  D3D11_DEPTH_STENCIL_DESC depth{};
  depth.DepthEnable = FALSE;
  depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
  depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
  depth.StencilReadMask = depth.StencilWriteMask = 0xFF;
  const D3D11_DEPTH_STENCILOP_DESC face{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                        D3D11_COMPARISON_ALWAYS};
  depth.FrontFace = depth.BackFace = face;
  ok = SUCCEEDED(D3D11Device_CreateDepthStencilState(&depth, &t.depthStencil)) && ok;
  if (!ok) {
    Graphics_D3D11_ReleaseSimpleTransferStates();
    return -1;
  }
  return 0;
}

// Draws one textured rectangle straight on the context, bypassing the state cache, and then binds
// the cached state again. Null rectangles mean the whole texture, and null shaders mean the
// built-in ones. It returns 0 even when nothing was drawn, so callers cannot tell from the result.
int Graphics_D3D11_StretchRect(ID3D11Texture2D* srcTexture, ID3D11ShaderResourceView* srcView,
                               const PixelRect* srcRect, ID3D11Texture2D* dstTexture, ID3D11RenderTargetView* dstView,
                               const PixelRect* dstRect, int linearFilter, int alphaBlend,
                               ID3D11VertexShader* vertexShader, ID3D11PixelShader* pixelShader,
                               ID3D11Texture2D* src2Texture, ID3D11ShaderResourceView* src2View,
                               const PixelRect* src2Rect, const float* vertices, int useSampler2,
                               ID3D11ShaderResourceView* src3View, int8_t sampler2Wrap) {
  if (!g_D3D11.device || !dstView) return 0;
  // Batched drawing has to reach the device first, because this draw does not go through the batch
  // and would overtake it.
  Graphics_D3D11_FlushAll();
  int srcW, srcH, dstW, dstH, src2W = 1, src2H = 1;
  TextureSize(srcTexture, &srcW, &srcH);
  TextureSize(dstTexture, &dstW, &dstH);
  if (src2Texture) TextureSize(src2Texture, &src2W, &src2H);
  // The destination size is a divisor below, so an empty one ends the call; a missing source
  // merely counts as 1 x 1.
  if (dstW <= 0 || dstH <= 0) return 0;
  if (srcW <= 0) srcW = 1;
  if (srcH <= 0) srcH = 1;
  const PixelRect src = srcRect ? *srcRect : PixelRect{0, 0, srcW, srcH};
  const PixelRect dst = dstRect ? *dstRect : PixelRect{0, 0, dstW, dstH};
  const PixelRect src2 = src2Rect ? *src2Rect : PixelRect{0, 0, src2W, src2H};

  // Corners TL, TR, BL, BR: clip-space position, then texture coordinates.
  float data[4 * 18];
  // With the caller's own vertices each corner has 18 floats instead of 6, and the three
  // rectangles play no part in the positions or coordinates.
  const bool wide = vertices != nullptr;
  const int floats = wide ? 18 : 6;
  const int xs[4] = {dst.left, dst.right, dst.left, dst.right}, ys[4] = {dst.top, dst.top, dst.bottom, dst.bottom};
  const int us[4] = {src.left, src.right, src.left, src.right}, vs[4] = {src.top, src.top, src.bottom, src.bottom};
  const int us2[4] = {src2.left, src2.right, src2.left, src2.right};
  const int vs2[4] = {src2.top, src2.top, src2.bottom, src2.bottom};
  for (int i = 0; i < 4; ++i) {
    float* v = data + i * floats;
    if (wide) {
      // An input vertex is 21 floats: the first two are the pixel position, the next three are
      // skipped, and the last sixteen are copied as they are.
      const float* in = vertices + i * 21;
      v[0] = 2.0f * in[0] / (float)dstW - 1.0f;
      v[1] = -(2.0f * in[1] / (float)dstH - 1.0f);
      for (int k = 0; k < 16; ++k) v[2 + k] = in[5 + k];
    } else {
      // Pixels become clip space: with a destination 640 wide, x 0, 320 and 640 give -1, 0 and 1.
      // The y value is negated because clip space points up, so y 0 lands at +1, the top edge.
      v[0] = 2.0f * (float)xs[i] / (float)dstW - 1.0f;
      v[1] = -(2.0f * (float)ys[i] / (float)dstH - 1.0f);
      v[2] = (float)us[i] / (float)srcW;
      v[3] = (float)vs[i] / (float)srcH;
      // The second texture is divided by its own size, so it may differ in size from the first.
      v[4] = src2Texture ? (float)us2[i] / (float)src2W : 0.0f;
      v[5] = src2Texture ? (float)vs2[i] / (float)src2H : 0.0f;
    }
  }
  // Four corners of 4-byte floats: 96 bytes for the narrow form, 288 for the wide one.
  const uint32_t bytes = (uint32_t)(4 * floats * 4);
  VertexBatch& b = g_VertexBatch;
  if (Graphics_D3D11_SetupGeneralVertexBuffer(bytes) < 0) return 0;
  const UINT stride = (UINT)(floats * 4), offset = 0;
  // The result is the first vertex's number, counted in strides, as Draw takes it; negative means
  // the data was not stored.
  const int64_t first = Graphics_D3D11_AppendToDynamicBuffer(b.generalVertexBuffer, b.generalVertexBufferSize,
                                                             &b.generalVertexBufferUsed, data, bytes, stride);
  if (first < 0) return 0;

  const SimpleTransferStates& t = g_SimpleTransfer;
  const D3D11ShaderObjects& o = g_D3D11Shaders;
  // The target is replaced before the source views are set. In Present the source is the sub back
  // buffer, which may still be bound as a target, and D3D11 binds null in place of a view whose
  // resource is bound for output.
  D3D11DeviceContext_OMSetRenderTargets(1, &dstView, nullptr);
  ID3D11ShaderResourceView* views[3] = {srcView, src2View, src3View};
  D3D11DeviceContext_PSSetShaderResources(0, 3, views);
  // Covers the whole destination, since the vertex positions were worked out against its full
  // size; the rectangle alone limits what is drawn.
  const D3D11_VIEWPORT viewport{0.0f, 0.0f, (FLOAT)dstW, (FLOAT)dstH, 0.0f, 1.0f};
  D3D11DeviceContext_RSSetViewports(1, &viewport);
  ID3D11SamplerState* sampler0 = linearFilter > 0 ? t.linearSampler : t.pointSampler;
  // Slots 1 and 2 get a transfer sampler only when they are needed; otherwise the cached sampler
  // is bound again unchanged.
  ID3D11SamplerState* samplers[3] = {sampler0, src2View ? sampler0 : g_D3D11State.sampler[1],
                                     useSampler2 ? (sampler2Wrap ? t.pointWrapSampler : sampler0)
                                                 : g_D3D11State.sampler[2]};
  D3D11DeviceContext_PSSetSamplers(0, 3, samplers);
  D3D11DeviceContext_RSSetState(t.rasterizer);
  D3D11DeviceContext_OMSetDepthStencilState(t.depthStencil, 0);
  static const FLOAT kFactor[4] = {0, 0, 0, 0};
  D3D11DeviceContext_OMSetBlendState(alphaBlend > 0 ? t.alphaBlend : t.copyBlend, kFactor, 0xFFFFFFFF);
  D3D11DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // The layout must match the float count chosen above, and a vertex shader passed by the caller
  // must accept that layout.
  D3D11DeviceContext_IASetInputLayout(wide ? o.transferLayout8 : o.transferLayout);
  D3D11DeviceContext_PSSetShader(pixelShader ? pixelShader : o.transferPS);
  D3D11DeviceContext_VSSetShader(vertexShader ? vertexShader : wide ? o.transferVS8 : o.transferVS);
  D3D11DeviceContext_IASetVertexBuffers(0, 1, &b.generalVertexBuffer, &stride, &offset);
  D3D11DeviceContext_Draw(4, (UINT)first);

  // Everything the cache says is bound goes back.
  const D3D11DeviceState& s = g_D3D11State;
  const UINT cachedStride = s.vertexStride;
  ID3D11Buffer* cachedBuffer = s.vertexBuffer;
  D3D11DeviceContext_IASetVertexBuffers(0, 1, &cachedBuffer, &cachedStride, &offset);
  D3D11DeviceContext_VSSetShader(s.vertexShader);
  D3D11DeviceContext_PSSetShader(s.pixelShader);
  D3D11DeviceContext_IASetInputLayout(s.inputLayout);
  // A topology of 0 means none has been cached yet, and the triangle list is used.
  D3D11DeviceContext_IASetPrimitiveTopology(s.topology ? s.topology : D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  D3D11DeviceContext_OMSetBlendState(s.blend, kFactor, 0xFFFFFFFF);
  D3D11DeviceContext_OMSetDepthStencilState(s.depthStencil, 0);
  D3D11DeviceContext_RSSetState(s.rasterizer);
  D3D11DeviceContext_PSSetSamplers(0, 3, s.sampler);
  // Targets come back before the source views: a cached view of the destination texture could not
  // be bound while that texture is still the render target.
  D3D11DeviceContext_OMSetRenderTargets(8, s.targetView, s.depthView);
  D3D11DeviceContext_RSSetViewports(1, &s.viewport);
  D3D11DeviceContext_PSSetShaderResources(0, 3, s.views);
  return 0;
}

// ---- Present ----

int Graphics_D3D11_BeforeFlip() {
  // Makes the sub back buffer ahead of the flip, only for full screen with a resolution mode other
  // than 0.
  if (!IsWindowedMode() && GetFullScreenResolutionMode() != 0) Graphics_D3D11_SetupSubBackBufferTexture();
  return 0;
}

// Fits the back buffer to the window, draws the sub back buffer into it and presents. Returns 0
// after a present, and also when the window is gone, while -1 means no frame was shown.
int Graphics_D3D11_Present() {
  WinAPI();
  if (!g_D3D11.device) return -1;
  const bool fullScreen = !IsWindowedMode();
  const int resolutionMode = GetFullScreenResolutionMode();
  // In full-screen mode 2 the sub back buffer is not made here. If none exists the copy below is
  // skipped, and the main back buffer is presented as the game drew it.
  if (!(fullScreen && resolutionMode == 2)) Graphics_D3D11_SetupSubBackBufferTexture();
  Graphics_D3D11_FlushAll();
  D3D11Renderer& r = g_D3D11Renderer;
  SwapChainEntry& main = g_SwapChains.entries[r.mainSwapChain];
  const WinAPIFunctions& api = WinAPI();
  if (!main.window || (api.User32.IsWindow && !api.User32.IsWindow(main.window))) return 0;

  const EngineWindowState& window = GetEngineWindowState();
  const int clientW = (int)(window.clientRect.right - window.clientRect.left);
  const int clientH = (int)(window.clientRect.bottom - window.clientRect.top);
  // A client area with no width or height, as when minimised, does not count as a size change, so
  // the buffers keep their size.
  const bool sizeDiffers = clientW > 0 && clientH > 0 &&
                           (clientW != (int)main.backBufferDesc.Width || clientH != (int)main.backBufferDesc.Height);
  if (sizeDiffers || r.resizePending || !main.backBuffer) {
    // Resizing discards the back buffer's contents, so the sub back buffer has to exist first:
    // creating it copies them over.
    Graphics_D3D11_SetupSubBackBufferTexture();
    const int w = clientW > 0 ? clientW : (int)main.backBufferDesc.Width;
    const int h = clientH > 0 ? clientH : (int)main.backBufferDesc.Height;
    r.resizePending = Graphics_D3D11_ResizeSwapChainBuffers(r.mainSwapChain, w, h) < 0 ? 1 : 0;
  }
  // Without a back buffer there is nothing to copy into or present; the
  // resize is tried again next time.
  if (r.resizePending || !main.backBuffer) return -1;

  SubBackBuffer& sub = g_SubBackBuffer;
  if (sub.texture) {
    const PresentPlace place = PresentRects(window, clientH);
    PixelRect src = place.source, dst = place.destination;
    const int backW = (int)main.backBufferDesc.Width, backH = (int)main.backBufferDesc.Height;
    // A destination that reaches past the back buffer is cut, and the source is cut in proportion
    // so the scale stays the same. With src.right 640, dst.right 1280 and backW 1000, src.right
    // becomes 640 - 280 * 640 / 1280 = 500.
    if (dst.right > backW && dst.right > 0) {
      src.right = src.right - (dst.right - backW) * src.right / dst.right;
      dst.right = backW;
    }
    if (dst.bottom > backH && dst.bottom > 0) {
      src.bottom = src.bottom - (dst.bottom - backH) * src.bottom / dst.bottom;
      dst.bottom = backH;
    }
    // When the sizes differ the copy may leave margins, which are filled with the background
    // colour, scaled from 0..255 to 0..1.
    if (backW != sub.width || backH != sub.height) {
      const int32_t* bg = FrontView().draw->backgroundColor;
      const FLOAT color[4] = {bg[0] / 255.0f, bg[1] / 255.0f, bg[2] / 255.0f, bg[3] / 255.0f};
      D3D11DeviceContext_ClearRenderTargetView(main.backBufferTarget, color);
    }
    // sub.view looks at the single-sample texture, so a multisampled image is resolved into it
    // before the copy reads it.
    if (sub.msTexture)
      D3D11DeviceContext_ResolveSubresource(sub.texture, 0, sub.msTexture, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    // Linear filtering only when the copy scales: a 1:1 copy samples texel
    // centres, where point sampling gives the same pixels for less work.
    const bool scales = dst.right - dst.left != src.right - src.left || dst.bottom - dst.top != src.bottom - src.top;
    Graphics_D3D11_StretchRect(sub.texture, sub.view, &src, main.backBuffer, main.backBufferTarget, &dst, scales ? 1 : 0,
                               0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0);
  }

  const bool waitVSync = FrontView().settings->waitVSyncOff == 0;
  const HRESULT hr = IDXGISwapChain_Present(main.swapChain, waitVSync ? 1 : 0, 0);
  if (FAILED(hr)) {
    // A lost device is reported to the rest of the engine; other failures only return -1.
    if (hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET) {
      NoticeDeviceRemoved();
    }
    return -1;
  }
  // Present may return at once for a minimised window, so the wait for the vertical blank is made
  // here to keep a game running in the background at the display's pace.
  if (IsRunWhileInactive() && waitVSync && window.minimized && main.output) main.output->WaitForVBlank();
  // Reached only after a successful present; the failure paths above return without it.
  Graphics_D3D11_ReapplyRenderState();
  return 0;
}

}  // namespace ReRaz
