// The Direct3D 9 renderer's life cycle: the Direct3D object (Ex interface
// first), the device and its present parameters, the start sequence with its
// unwinding, the scene bracket, the dialog-box mode and termination.
#include "D3D9/Windows/RzD3D9Device.h"

#include "Core/RzASyncLoad.h"
#include "Core/RzCharCode.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsState.h"
#include "Core/RzLog.h"
#include "Graphics/RzMask.h"
#include "Model/RzModel.h"
#include "Core/Windows/RzWinApi.h"
#include "System/RzWindow.h"
#include "Graphics/Windows/RzDirectDraw.h"
#include "System/Windows/RzWindowInternalWin.h"
#include "D3D9/Windows/RzD3D9Shader.h"
#include "D3D9/Windows/RzD3D9State.h"
#include "Graphics/RzGraphicsView.h"

namespace ReRaz {

// Starts and stops the Direct3D 9 renderer, with g_D3D9Renderer holding the state its functions
// share. Initialization loads the library, creates the Direct3D object and sets up the device,
// starting again with the plain interface when the Ex device fails. Only then come the depth
// buffer, the base shaders and whatever else depends on the device. Scene calls are bracketed by
// the sceneOpen flag, which each teardown path resets. Release runs the other way round: surfaces
// and textures, then swap chain and device, then the Direct3D object, and the library after that.
D3D9Renderer g_D3D9Renderer;

namespace {

// Shader model 2.0 in the low 16 bits of a version word.
constexpr DWORD kShaderModel20 = 0x200;

// Does not test for null itself, so release must accept a null pointer: teardown and unwinding
// call this for members that may not have been created. Clearing the pointer keeps a second
// teardown from releasing the same object twice.
template <class T, class Release>
void ReleaseAndClear(T*& object, Release release) {
  release(object);
  object = nullptr;
}

// The software renderer's images follow the screen's depth.
void SetSoftwareDefaultColorType(int is32Bit) { DrawOps(0).SetMemoryColorType(is32Bit); }

// 16-bit exclusive full screen takes R5G6B5 when the adapter lists a mode of it.
D3DFORMAT FullScreenFormat(int colorBits) {
  // Any depth other than 32 or 16, 24 for example, gives D3DFMT_UNKNOWN, which
  // BuildPresentParameters turns into a failure.
  if (colorBits == 32) return D3DFMT_X8R8G8B8;
  if (colorBits == 16) return Direct3D9_GetAdapterModeCount(0, D3DFMT_R5G6B5) > 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
  return D3DFMT_UNKNOWN;
}

// The desktop format decides the screen depth of a windowed device.
void AdoptDesktopFormat(D3DFORMAT format) {
  int bits = 0;
  if (format == D3DFMT_X8R8G8B8) bits = 32;
  if (format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5) bits = 16;
  // A desktop format outside these four leaves the stored screen mode and the software image depth
  // as they were. R5G6B5, for example, stores 16 bits and selects the 16-bit colour type.
  if (!bits) return;
  const ScreenSettings& screen = *FrontView().screen;
  StoreScreenMode(screen.requestedWidth, screen.requestedHeight, bits, screen.refreshRate);
  SetSoftwareDefaultColorType(bits == 32 ? 1 : 0);
}

// Present parameters and the exclusive mode record; -1 for an unusable depth.
int BuildPresentParameters(D3DPRESENT_PARAMETERS* pp, D3DDISPLAYMODEEX* mode, bool exclusive) {
  *pp = D3DPRESENT_PARAMETERS{};
  *mode = D3DDISPLAYMODEEX{};
  // Direct3D 9Ex requires the structure's size to be filled in. The windowed branch sets nothing
  // else here, since the record is passed on only for an exclusive device.
  mode->Size = sizeof *mode;
  if (exclusive) {
    // The geometry must be recomputed before displayMode is read, because the back buffer's size,
    // depth and refresh rate below all come from it.
    RecomputeScreenGeometry();
    const DisplayModeInfo& display = FrontView().screen->displayMode;
    const D3DFORMAT format = FullScreenFormat(display.colorBits);
    if (format == D3DFMT_UNKNOWN) {
      AddLogUtf16(u"非対応のバックバッファービット深度が指定されました\n");
      return -1;
    }
    pp->BackBufferWidth = (UINT)display.width;
    pp->BackBufferHeight = (UINT)display.height;
    pp->BackBufferFormat = format;
    pp->SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp->Windowed = FALSE;
    pp->FullScreen_RefreshRateInHz = (UINT)display.refreshRate;
    // The mode record must agree with the present parameters in size, refresh rate and format, or
    // CreateDeviceEx rejects the call, so it is filled from the same values.
    mode->Width = pp->BackBufferWidth;
    mode->Height = pp->BackBufferHeight;
    mode->RefreshRate = pp->FullScreen_RefreshRateInHz;
    mode->Format = format;
    mode->ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
    AddLogFormatUtf16(u"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", (unsigned)display.width,
                      (unsigned)display.height, (int)display.refreshRate);
    const bool composition = WinAPI().Dwmapi.DwmEnableComposition != nullptr;
    SetDesktopCompositionEnabled(0);
    if (composition) AddLogUtf16(u"Desktop Window Manager を無効にしました\n");
  } else {
    D3DDISPLAYMODE desktop{};
    Direct3D9_GetAdapterDisplayMode(0, &desktop);
    // A device that is not exclusive leaves the display mode alone, so its back buffer takes the
    // desktop's format whatever depth was requested.
    pp->BackBufferFormat = desktop.Format;
    pp->SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp->Windowed = TRUE;
    if (!IsWindowedMode()) {
      // Full screen at the desktop's own mode: the display's size.
      RecomputeScreenGeometry();
      pp->BackBufferWidth = (UINT)FrontView().screen->displayMode.width;
      pp->BackBufferHeight = (UINT)FrontView().screen->displayMode.height;
    } else {
      pp->BackBufferWidth = (UINT)FrontView().screen->width;
      pp->BackBufferHeight = (UINT)FrontView().screen->height;
    }
    AdoptDesktopFormat(desktop.Format);
    SetDesktopCompositionEnabled(1);
  }
  pp->BackBufferCount = 1;
  pp->hDeviceWindow = static_cast<HWND>(GetOutputWindow());
  pp->EnableAutoDepthStencil = FALSE;
  pp->MultiSampleType = D3DMULTISAMPLE_NONE;
  pp->MultiSampleQuality = 0;
  pp->PresentationInterval = FrontView().settings->waitVSyncOff ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
  // Frames go through the sub back buffer (see the present): the back buffer
  // itself is neither kept nor locked. A copied or lockable back buffer makes
  // Wine repaint the window after each windowed present, which presents again.
  pp->Flags = 0;
  return 0;
}

// Both tries of one interface: mixed vertex processing, then software.
template <class Create>
HRESULT CreateWithFallback(DWORD fpu, Create create) {
  D3D9Renderer& r = g_D3D9Renderer;
  HRESULT hr = create((r.mixedVertexProcessing ? D3DCREATE_MIXED_VERTEXPROCESSING
                                               : D3DCREATE_SOFTWARE_VERTEXPROCESSING) | fpu);
  if (SUCCEEDED(hr)) return hr;
  // Clearing the flag records the fallback: CreateDevice reads it afterwards to log which kind of
  // vertex processing the device really has.
  r.mixedVertexProcessing = 0;
  return create(D3DCREATE_SOFTWARE_VERTEXPROCESSING | fpu);
}

}  // namespace

// The front-end keeps red, green, blue, alpha as separate integers; {255, 128, 0, 255} becomes
// 0xFFFF8000. Each channel is masked, not clamped, so 256 turns into 0.
D3DCOLOR Graphics_D3D9_BackgroundColor() {
  const int32_t* c = FrontView().draw->backgroundColor;
  return D3DCOLOR_ARGB(c[3] & 0xFF, c[0] & 0xFF, c[1] & 0xFF, c[2] & 0xFF);
}

int Graphics_D3D9_IsExclusiveFullScreen() { return g_D3D9Renderer.exclusiveFullScreen; }

// ---- The Direct3D object and the device ----

int Graphics_D3D9_CreateDirect3D() {
  GraphicsPlatform::EnsureWinApi();
  // Dropping any earlier object first lets this function be called again by the retry loop in
  // Graphics_D3D9_InitializeDevice. It also means the test of d3d below sees only what this call
  // obtained.
  Direct3D9_ReleaseObject();
  if (!g_D3D9Renderer.exDisabled) {
    AddLogUtf16(u"IDirect3D9Ex オブジェクトを取得します.... ");
    IDirect3D9Ex* ex = nullptr;
    if (SUCCEEDED(Direct3D9_CreateEx(&ex)) && ex) {
      // Both pointers name the same object and share its single reference. Code needing Ex methods
      // tests d3dEx; the rest uses d3d in either case.
      g_D3D9.d3dEx = ex;
      g_D3D9.d3d = ex;
    }
  }
  if (!g_D3D9.d3d) {
    AddLogUtf16(u"IDirect3D9 オブジェクトを取得します.... ");
    if (!g_D3D9.library || !::GetProcAddress(g_D3D9.library, "Direct3DCreate9")) {
      AddLogUtf16(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
      return -1;
    }
    g_D3D9.d3d = Direct3D9_Create();
    if (!g_D3D9.d3d) {
      AddLogUtf16(u"IDirect3D9 オブジェクトの取得に失敗しました\n");
      return -1;
    }
  }
  AddLogUtf16(u"成功\n");
  return 0;
}

int Graphics_D3D9_CreateDevice() {
  GraphicsPlatform::EnsureWinApi();
  D3D9Renderer& r = g_D3D9Renderer;
  D3DCAPS9 caps{};
  Direct3D9_GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
  // Both shader versions must reach 2.0. A vertex version of 0xFFFE0300 with a pixel version of
  // 0xFFFF0104 compares 0x300 and 0x104 with 0x200, and the pixel side selects software
  // processing.
  r.mixedVertexProcessing =
      LOWORD(caps.VertexShaderVersion) >= kShaderModel20 && LOWORD(caps.PixelShaderVersion) >= kShaderModel20;
  r.adapterVertexShaderVersion = caps.VertexShaderVersion;

  // Full screen with resolution mode 0 is not exclusive: it gets a windowed device that covers the
  // display at the desktop's own mode.
  const bool exclusive = !IsWindowedMode() && GetFullScreenResolutionMode() != 0;
  D3DPRESENT_PARAMETERS pp;
  D3DDISPLAYMODEEX mode;
  if (BuildPresentParameters(&pp, &mode, exclusive) < 0) return -1;
  r.exclusiveFullScreen = exclusive;
  // Without this flag Direct3D 9 switches the calling thread's x87 unit to single precision, which
  // would change the results of double arithmetic elsewhere in the program.
  const DWORD fpu = GetEngineWindowState().fpuPreserve ? D3DCREATE_FPU_PRESERVE : 0;
  const HWND focus = static_cast<HWND>(GetEngineWindow());

  if (g_D3D9.d3dEx) {
    AddLogUtf16(u"IDirect3DDevice9Ex オブジェクトを取得します.... ");
    IDirect3DDevice9Ex* device = nullptr;
    const HRESULT hr = CreateWithFallback(fpu, [&](DWORD behaviour) {
      // Device creation may write to the present parameters, so each try works on a fresh copy and
      // the fallback starts from the original values.
      D3DPRESENT_PARAMETERS tried = pp;
      return Direct3D9Ex_CreateDeviceEx(0, D3DDEVTYPE_HAL, focus, behaviour, &tried, exclusive ? &mode : nullptr,
                                        &device);
    });
    if (FAILED(hr) || !device) {
      // Set before returning -2, so that the next Graphics_D3D9_CreateDirect3D skips the Ex
      // interface and the retry takes the plain branch below.
      r.exDisabled = 1;
      AddLogUtf16(u"Direct3DDevice9Ex の作成に失敗しました\n");
      return -2;
    }
    g_D3D9.deviceEx = device;
    g_D3D9.device = device;
    // Lets at most one frame queue ahead of the display, which keeps input delay short. Only the
    // Ex device offers this call.
    Direct3DDevice9Ex_SetMaximumFrameLatency(1);
  } else {
    AddLogUtf16(u"IDirect3DDevice9 オブジェクトを取得します.... ");
    IDirect3DDevice9* device = nullptr;
    const HRESULT hr = CreateWithFallback(fpu, [&](DWORD behaviour) {
      D3DPRESENT_PARAMETERS tried = pp;
      return Direct3D9_CreateDevice(0, D3DDEVTYPE_HAL, focus, behaviour, &tried, &device);
    });
    if (FAILED(hr) || !device) {
      AddLogUtf16(u"Direct3DDevice9 の作成に失敗しました\n");
      return -1;
    }
    g_D3D9.device = device;
  }
  AddLogUtf16(r.mixedVertexProcessing ? u"ハードウエア頂点演算を使用します\n" : u"ソフトウエア頂点演算を使用します\n");

  // Every buffer of the chain starts cleared.
  r.clearColor = IsWindowedMode() || GetFullScreenResolutionMode() == 2 ? Graphics_D3D9_BackgroundColor() : 0;
  Direct3DDevice9_SetRenderState(D3DRS_ZENABLE, TRUE);
  const HWND output = static_cast<HWND>(GetOutputWindow());
  for (int i = 0; i < 3; ++i) {
    Direct3DDevice9_Clear(0, nullptr, D3DCLEAR_TARGET, r.clearColor, 1.0f, 0);
    Direct3DDevice9_Present(nullptr, nullptr, output, nullptr);
  }
  // With the discard swap effect the back buffer's contents are undefined after a present, so it
  // is cleared once more before the first real drawing.
  Direct3DDevice9_Clear(0, nullptr, D3DCLEAR_TARGET, r.clearColor, 1.0f, 0);
  // Making the device gives the window a new drawing surface on the display
  // side (Wine: a GL child window), taken when the window's thread next looks
  // at its messages; a frame presented before then is never seen. Take it now,
  // leaving every message queued, so that the game's first frame shows.
  MSG message;
  if (WinAPI().User32.PeekMessageW) WinAPI().User32.PeekMessageW(&message, output, 0, 0, PM_NOREMOVE);

  // This takes a reference on the swap chain, which Graphics_D3D9_ReleaseDevice must give back
  // before it releases the device.
  Direct3DDevice9_GetSwapChain(0, &r.swapChain);
  InitCharCodes();
  CopyWideStringSized(reinterpret_cast<WChar*>(GraphicsCaps().apiName), sizeof GraphicsCaps().apiName,
                      RZ_W("DirectX 9"));
  return 0;
}

int Graphics_D3D9_GetMultiSampleSupport(D3DFORMAT format, int* count, int* quality, int failAtOnce, int handOver) {
  return RunOnMainThread(handOver, [&]() -> int32_t {
    const BOOL windowed = g_D3D9Renderer.exclusiveFullScreen ? FALSE : TRUE;
    DWORD formatLevels = 0, depthLevels = 0;
    // Steps the sample count down until the format accepts it or it reaches 0, which counts as
    // success. With failAtOnce the first refusal ends the search and leaves the count unchanged.
    auto lower = [&](D3DFORMAT probed, DWORD* levels) {
      while (*count > 0) {
        if (SUCCEEDED(Direct3D9_CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, probed, windowed,
                                                           (D3DMULTISAMPLE_TYPE)*count, levels))) {
          return true;
        }
        if (failAtOnce) return false;
        --*count;
      }
      return true;
    };
    // The depth probe starts from the count the colour format accepted, so the result never
    // exceeds that count.
    if (!lower(format, &formatLevels) || !lower(D3DFMT_D16, &depthLevels)) {
      *quality = 0;
      return -1;
    }
    if (*count <= 0) {
      *count = 0;
      *quality = 0;
      return 0;
    }
    // Quality runs from 0 to levels - 1, and the smaller number of levels decides. With 4 and 2
    // levels the highest is 1, so a requested 3 becomes 1; no levels at all gives 0.
    const int highest = (int)(formatLevels < depthLevels ? formatLevels : depthLevels) - 1;
    if (*quality > highest) *quality = highest < 0 ? 0 : highest;
    return 0;
  });
}

// ---- Start, scene, shutdown ----

int Graphics_D3D9_Initialize() {
  // The constant bank is initialized only once the device is up; a failed start has already
  // unwound itself.
  if (Graphics_D3D9_InitializeDevice() == -1) return -1;
  Graphics_D3D9_ShaderConstant_Initialize(&g_D3D9ConstantBank);
  Graphics_D3D9_ShaderConstant_SetUseMask(&g_D3D9ConstantBank, 1);
  return 0;
}

int Graphics_D3D9_InitializeDevice() {
  D3D9Renderer& r = g_D3D9Renderer;
  SetHardwareInUse(0);
  // Serves a failure at any stage, so it must cope with objects that were never made. It returns
  // -1 so that callers can return its result directly.
  auto unwind = [&r] {
    ReleaseAndClear(r.depthSurface, Direct3D9_ReleaseSurface);
    ReleaseAndClear(r.backBuffer, Direct3D9_ReleaseSurface);
    Graphics_D3D9_ReleaseDevice();
    r.sceneOpen = 0;
    Direct3D9_ReleaseObject();
    Direct3D9_FreeLibrary();
    DirectDraw_Release();
    return -1;
  };
  if (Direct3D9_LoadLibrary() < 0 || DirectDraw_Setup() < 0) return unwind();
  int setup;
  do {
    if (Graphics_D3D9_CreateDirect3D() < 0) return unwind();
    // A result of -2 means the Ex device failed and exDisabled is now set, so the next pass
    // rebuilds the Direct3D object without Ex. Any other result leaves the loop.
    setup = Graphics_D3D9_SetupDevice();
  } while (setup == -2);
  if (setup != 0) return unwind();
  if (Graphics_D3D9_SetupDepthBuffer() < 0) return unwind();
  Graphics_D3D9_SetupBaseShaders();
  if (g_D3D9Shaders.used) {
    Graphics_D3D9_SetupVertexDeclarations();
    Graphics_D3D9_SetupRGBToMaxBrightnessVolumeTexture();
    if (r.exclusiveFullScreen) Graphics_D3D9_SetupSubBackBuffer_Core();
  }
  // Hardware counts as in use only after every step above; the flag was cleared at the start, so a
  // failed start leaves it at 0.
  SetHardwareInUse(1);
  return 0;
}

int Graphics_D3D9_BeginScene() {
  // Calling this with a scene already open does nothing, so drawing code can call it before each
  // draw without tracking the state itself.
  if (!g_D3D9.d3d || g_D3D9Renderer.sceneOpen) return 0;
  Direct3DDevice9_BeginScene();
  g_D3D9Renderer.sceneOpen = 1;
  g_D3D9DrawMode.lastSetupFlags = 0;
  return 0;
}

int Graphics_D3D9_EndScene() {
  if (!g_D3D9.d3d || !g_D3D9Renderer.sceneOpen) return 0;
  Direct3DDevice9_EndScene();
  g_D3D9Renderer.sceneOpen = 0;
  return 0;
}

int Graphics_D3D9_SetDialogBoxMode(int flag) {
  if (!g_D3D9.device) return 0;
  // An open scene is closed before the mode changes and is not reopened here; the next
  // Graphics_D3D9_BeginScene does that.
  Graphics_D3D9_EndScene();
  Direct3DDevice9_SetDialogBoxMode(flag ? TRUE : FALSE);
  return 0;
}

int Graphics_D3D9_ReleaseDevice() {
  D3D9Renderer& r = g_D3D9Renderer;
  // The swap chain belongs to the device, so the reference taken in CreateDevice goes first.
  ReleaseAndClear(r.swapChain, Direct3D9_ReleaseSwapChain);
  if (g_D3D9.device) {
    AddLogUtf16(u"Direct3DDevice9 の解放 2\n");
    Direct3DDevice9_ReleaseDevice();
  }
  return 0;
}

void Graphics_D3D9_ReleaseDeviceObjects() {
  // Mask buffers and the handles' device objects go while the device still exists, since the core
  // termination that follows releases the device and unloads the library.
  ReleaseMaskScreenBuffers();
  Graphics_D3D9_ReleaseHandleObjects();
  Graphics_D3D9_TerminateDeviceCore();
}

int Graphics_D3D9_TerminateDeviceCore() {
  GraphicsPlatform::EnsureWinApi();
  D3D9Renderer& r = g_D3D9Renderer;
  ReleaseAllModelVertexBuffers();
  Graphics_D3D9_ReleaseVertexDeclarations();
  Graphics_D3D9_ReleaseBaseShaders();
  EngineWindowState& window = GetEngineWindowState();
  // A null mode returns the display to the settings stored in the registry. Clearing the flag
  // keeps a repeated termination from switching the display again.
  if (window.displaySettingsChanged) {
    WinAPI().User32.ChangeDisplaySettingsA(nullptr, 0);
    window.displaySettingsChanged = 0;
  }
  ReleaseAndClear(r.depthSurface, Direct3D9_ReleaseSurface);
  ReleaseAndClear(r.subBackBufferSurface, Direct3D9_ReleaseSurface);
  ReleaseAndClear(r.subBackBufferTexture, Direct3D9_ReleaseTexture);
  ReleaseAndClear(r.backBuffer, Direct3D9_ReleaseSurface);
  ReleaseAndClear(r.volumeTexture, Direct3D9_ReleaseVolumeTexture);
  Graphics_D3D9_ReleaseDevice();
  // A flag left at 1 would make BeginScene on the next device return without opening a scene.
  r.sceneOpen = 0;
  // The object's code lives in the Direct3D library, so it has to be released before the library
  // is freed.
  Direct3D9_ReleaseObject();
  DirectDraw_Release();
  Direct3D9_FreeLibrary();
  FreeDisplayInfo();
  return 0;
}

// Also ends the shader code, which Graphics_D3D9_ReleaseDeviceObjects leaves alone. Mask buffers
// and handle objects are not released here.
int Graphics_D3D9_Terminate() {
  Graphics_D3D9_TerminateDeviceCore();
  Graphics_D3D9_ShaderCode_Terminate();
  return 0;
}

}  // namespace ReRaz
