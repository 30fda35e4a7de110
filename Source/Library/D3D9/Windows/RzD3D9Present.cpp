// The Direct3D 9 present: the sub back buffer (an off-screen render target of
// the screen size that frames are drawn into when they cannot go straight
// into the swap chain's back buffer), its transfer into the back buffer
// (scaled to the window, or fitted into the display by a textured quad in
// full screen), the present into the window's destination rectangle and the
// margins a centred screen leaves in a maximised window. The front-end's flip
// calls the step before the flip and the present through the dispatch.
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsView.h"
#include "Core/RzLog.h"
#include "Core/Windows/RzWinApi.h"
#include "System/RzWindow.h"
#include "Graphics/Windows/RzDirectDraw.h"
#include "Graphics/Windows/RzPresentPlaceWin.h"
#include "System/Windows/RzWindowInternalWin.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9Settings.h"
#include "D3D9/Windows/RzD3D9State.h"

namespace ReRaz {

namespace {

// Doubles from 1 until n is reached: 640 gives 1024, 512 stays 512, and zero or less gives 1. n
// must not exceed 2^30, the largest power of two an int can hold.
int PowerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

RECT ToRect(const PixelRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

int ClientWidth(const EngineWindowState& w) { return (int)(w.clientRect.right - w.clientRect.left); }
int ClientHeight(const EngineWindowState& w) { return (int)(w.clientRect.bottom - w.clientRect.top); }

// A maximised window without a sizing switch or toolbar centres the screen in
// its client area and paints the margins around it.
bool CentredMaximised(const EngineWindowState& w) {
  return w.maximized && !w.settings.explicitSize && GetToolbarHeight() <= 0;
}

// Where the sub back buffer goes in the window: the maximised window centres
// the screen in its client area, edges within 2 pixels of the client's
// taking the client's.
PresentPlace D3D9PresentPlace(const EngineWindowState& window) {
  PresentPlaceInput in = ReadPresentPlaceInput(window, ClientHeight(window));
  // The area is set to the full client rectangle here, replacing whatever the reader filled in.
  in.areaWidth = ClientWidth(window);
  in.areaHeight = ClientHeight(window);
  in.snap = 2;
  return ComputePresentPlace(in);
}

// The client area around a centred screen, in the background colour when
// one is set, else black.
void PaintMargins(HWND output, const PixelRect& destination) {
  const WinAPIFunctions& api = WinAPI();
  const EngineWindowState& window = GetEngineWindowState();
  const PixelRect client{0, 0, ClientWidth(window), ClientHeight(window)};
  PixelRect margins[4];
  // A result of 0 means the picture leaves no margin, so no device context is fetched.
  if (PresentMargins(client, destination, margins) == 0 || !api.User32.GetDC) return;
  HDC dc = api.User32.GetDC(output);
  if (!dc) return;
  HBRUSH brush = nullptr;
  const DrawState& draw = *FrontView().draw;
  if (draw.backgroundColorSet && api.Gdi32.CreateSolidBrush) {
    // Only the low eight bits of each component are kept, so values should lie in 0 to 255: 300
    // would come out as 44.
    const int32_t* c = draw.backgroundColor;
    brush = api.Gdi32.CreateSolidBrush(RGB(c[0] & 0xFF, c[1] & 0xFF, c[2] & 0xFF));
  }
  HBRUSH fill = brush ? brush : static_cast<HBRUSH>(api.Gdi32.GetStockObject(BLACK_BRUSH));
  for (const PixelRect& m : margins) {
    // A side without a margin is an empty rectangle and is passed over.
    if (m.left >= m.right || m.top >= m.bottom) continue;
    const RECT rect = ToRect(m);
    api.User32.FillRect(dc, &rect, fill);
  }
  // Only a brush created here is deleted. The stock black brush belongs to the system.
  if (brush) api.Gdi32.DeleteObject(brush);
  api.User32.ReleaseDC(output, dc);
}

}  // namespace

// Creates the off-screen target on first use and makes it the current render target; later calls
// return at once because the surface exists. A texture is tried first, since the full-screen quad
// can sample it, and a plain render target is the fallback. Returns -1 without a device or when no
// surface could be made.
int Graphics_D3D9_SetupSubBackBuffer_Core() {
  D3D9Renderer& r = g_D3D9Renderer;
  if (r.subBackBufferSurface) return 0;
  if (!g_D3D9.device) return -1;
  // Batched vertices were meant for the back buffer, so they must be drawn before its content is
  // copied and the target changes.
  Graphics_D3D9_FlushVertexBatch(0);
  Graphics_D3D9_EndScene();
  const int width = FrontView().screen->width, height = FrontView().screen->height;
  const D3DFORMAT format = g_D3D9Formats.screen;
  const bool pow2 = g_D3D9Caps.pow2Textures != 0;
  // On devices limited to power-of-two textures the stored size is the padded one, for example
  // 1024x512 for a 640x480 screen. The quad later divides by this size to find its texture
  // coordinates.
  r.subBackBufferWidth = pow2 ? PowerOfTwoAtLeast(width) : width;
  r.subBackBufferHeight = pow2 ? PowerOfTwoAtLeast(height) : height;
  r.subBackBufferFormat = format;
  if (FAILED(Direct3DDevice9_CreateTexture((UINT)r.subBackBufferWidth, (UINT)r.subBackBufferHeight, 1,
                                           D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &r.subBackBufferTexture,
                                           nullptr))) {
    r.subBackBufferTexture = nullptr;
    AddLogFormatUtf16(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                      (int)format, r.subBackBufferWidth, r.subBackBufferHeight);
  } else if (FAILED(Direct3DTexture9_GetSurfaceLevel(r.subBackBufferTexture, 0, &r.subBackBufferSurface))) {
    r.subBackBufferSurface = nullptr;
    AddLogUtf16(u"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
    return -1;
  }
  // Reached without a surface only when the texture could not be created. The plain render target
  // uses the exact screen size.
  if (!r.subBackBufferSurface) {
    if (FAILED(Direct3DDevice9_CreateRenderTarget((UINT)width, (UINT)height, format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                  &r.subBackBufferSurface, nullptr))) {
      r.subBackBufferSurface = nullptr;
      AddLogUtf16(u"サブバックバッファの作成に失敗しました\n");
      return -1;
    }
  }
  // What has been drawn so far is carried over before the back buffer is blackened; swapping these
  // two lines would lose the picture.
  Direct3DDevice9_StretchRect(r.backBuffer, nullptr, r.subBackBufferSurface, nullptr, D3DTEXF_NONE);
  Direct3DDevice9_ColorFill(r.backBuffer, nullptr, D3DCOLOR_ARGB(255, 0, 0, 0));
  D3D9DeviceState& s = g_D3D9State;
  const int saved = s.force;
  // The flag is raised for this one call and then returned to its earlier value, not to 0, so a
  // caller that had already raised it keeps it.
  s.force = 1;
  Graphics_D3D9_DeviceState_SetRenderTarget(r.subBackBufferSurface, 0);
  s.force = saved;
  return 0;
}

// ---- Present ----

int Graphics_D3D9_BeforeFlip() {
  // Runs in full screen with a resolution mode other than 0. Windowed drawing gets its sub back
  // buffer in Graphics_D3D9_Present instead.
  if (!IsWindowedMode() && GetFullScreenResolutionMode() != 0) Graphics_D3D9_SetupSubBackBuffer_Core();
  return 0;
}

int Graphics_D3D9_Present() {
  if (!g_D3D9.device) return -1;
  // Only full screen at the display's own size, showing the whole screen,
  // draws straight into the back buffer.
  const bool direct =
      !IsWindowedMode() && GetFullScreenResolutionMode() == 2 && !FrontView().screen->presentRectSet;
  // Once the sub back buffer exists the flip goes through it, even when direct is true, because
  // the flip tests for the surface and not for this condition.
  if (!direct) Graphics_D3D9_SetupSubBackBuffer_Core();
  return Graphics_D3D9_Present_Flip();
}

// Finishes the drawing, moves the sub back buffer into the back buffer and presents it. The batch
// must be flushed and the scene ended before the transfer, or the last draws would be missing from
// the frame. A failed transfer returns -1 and nothing is presented.
int Graphics_D3D9_Present_Flip() {
  WinAPI();
  D3D9Renderer& r = g_D3D9Renderer;
  EngineWindowState& window = GetEngineWindowState();
  const bool windowed = IsWindowedMode() != 0;
  const int mode = GetFullScreenResolutionMode();
  const PresentPlace place = D3D9PresentPlace(window);
  Graphics_D3D9_FlushVertexBatch(0);
  Graphics_D3D9_EndScene();

  if (r.subBackBufferSurface && r.backBuffer) {
    const ScreenSettings& screen = *FrontView().screen;
    int32_t width = 0, height = 0;
    GetScreenSize(&width, &height);
    PixelRect source{0, 0, width, height};
    const bool partial = screen.presentRectSet != 0;
    // A present rectangle that cannot be clamped to a usable part of the screen ends the flip with
    // an error.
    if (partial && !ClampPresentSource(screen.presentRect, width, height, &source)) return -1;
    if (windowed || mode == 2) {
      // The shown part fills the back buffer; the present then shows the back buffer as a whole.
      const RECT src = ToRect(source);
      // A part of the screen has to be stretched over the whole back buffer, so it names the point
      // filter. The full-screen source asks for none.
      const HRESULT hr = Direct3DDevice9_StretchRect(r.subBackBufferSurface, &src, r.backBuffer, nullptr,
                                                     partial ? D3DTEXF_POINT : D3DTEXF_NONE);
      if (FAILED(hr)) {
        AddLogFormatUtf16(windowed ? u"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x"
                                   : u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x",
                          (unsigned)hr);
        return -1;
      }
    } else if (Graphics_D3D9_DrawSubBackBufferToBackBuffer(&source) < 0) {
      AddLogUtf16(u"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
      return -1;
    }
  }

  // Without a swap chain the transfer above is the whole job, and that counts as success.
  if (!r.swapChain) return 0;
  if (window.minimized) {
    // Nothing is presented while minimised, so a program that keeps running would get no wait from
    // the present. The explicit wait paces it unless waiting for vertical sync is off.
    if (IsRunWhileInactive() && !FrontView().settings->waitVSyncOff) DirectDraw_WaitVSync();
    return 0;
  }
  // Full screen shows the whole back buffer without rectangles; scaling and placement were settled
  // during the transfer.
  if (!windowed) return FAILED(Direct3DSwapChain9_Present(r.swapChain, nullptr, nullptr, nullptr, nullptr, 0)) ? -1 : 0;
  HWND output = static_cast<HWND>(GetOutputWindow());
  const RECT src = ToRect(place.source), dst = ToRect(place.destination);
  if (FAILED(Direct3DSwapChain9_Present(r.swapChain, &src, &dst, output, nullptr, 0))) return -1;
  // Margins are painted after the present and only while the counter lasts: a value of 3 covers
  // the next three successful presents. A failed present returns earlier and does not use up a
  // count.
  if (CentredMaximised(window) && window.marginRepaint > 0) {
    --window.marginRepaint;
    PaintMargins(output, place.destination);
  }
  return 0;
}

// Scales the given part of the sub back buffer into the fitted rectangle of the back buffer, by a
// device stretch when there is no texture and by a textured quad otherwise. The quad path puts
// back render targets, filters, depth and viewport. Shaders, buffers, vertex format and draw mode
// stay as set here, so later drawing must set its own.
int Graphics_D3D9_DrawSubBackBufferToBackBuffer(const PixelRect* source) {
  D3D9Renderer& r = g_D3D9Renderer;
  D3D9DeviceState& s = g_D3D9State;
  if (!g_D3D9.device || !r.subBackBufferSurface || !r.backBuffer || !source) return -1;
  // Must come before the fit rectangle is read below, so that the rectangle matches the current
  // display.
  ComputeWindowFitScale();
  const ScreenSettings& screen = *FrontView().screen;
  const PixelRect dst{screen.fitLeft, screen.fitTop, screen.fitRight, screen.fitBottom};
  D3DSURFACE_DESC back{};
  Direct3DSurface9_GetDesc(r.backBuffer, &back);
  // Compares sizes only: a 640x480 picture fitted into 1920x1080 becomes 1440x1080, which differs
  // in width, so the background is filled first.
  const bool margins = dst.right - dst.left != (int)back.Width || dst.bottom - dst.top != (int)back.Height;
  const bool point = screen.fullScreenScaleFilter == 1;
  const D3DCOLOR background = Graphics_D3D9_BackgroundColor();

  if (!r.subBackBufferTexture) {
    // A multisampled sub back buffer has no texture: the device scales it.
    const bool linear = !point && (g_D3D9Caps.caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MINFLINEAR);
    if (margins) Direct3DDevice9_ColorFill(r.backBuffer, nullptr, background);
    const RECT src = ToRect(*source), to = ToRect(dst);
    const HRESULT hr = Direct3DDevice9_StretchRect(r.subBackBufferSurface, &src, r.backBuffer, &to,
                                                   linear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
    if (FAILED(hr)) {
      AddLogFormatUtf16(u"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", (unsigned)hr);
      return -1;
    }
    return 0;
  }

  IDirect3DSurface9* targets[kD3D9RenderTargets];
  // Taken before the first state change, because these values are what the end of the function
  // restores.
  for (int i = 0; i < kD3D9RenderTargets; ++i) targets[i] = s.renderTargets[i];
  const DWORD magFilter = s.samplers[0].magFilter, minFilter = s.samplers[0].minFilter;
  const int32_t filterMode = s.filterMode, depthEnable = s.depthEnable;
  const D3DVIEWPORT9 viewport = s.viewport;

  // Direct3D 9 resets the viewport to the full surface when target 0 changes. The clear below
  // therefore reaches the whole back buffer, and the saved viewport has to be set again at the
  // end.
  Graphics_D3D9_DeviceState_SetRenderTarget(r.backBuffer, 0);
  for (int i = 1; i < kD3D9RenderTargets; ++i)
    if (targets[i]) Graphics_D3D9_DeviceState_SetRenderTarget(nullptr, i);
  if (margins) Direct3DDevice9_Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
  Graphics_D3D9_BeginScene();
  const DWORD filter = point ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  Graphics_D3D9_DeviceState_SetSamplerFilter(0, D3DSAMP_MAGFILTER, filter);
  Graphics_D3D9_DeviceState_SetSamplerFilter(0, D3DSAMP_MINFILTER, filter);
  Graphics_D3D9_DeviceState_SetDepthEnable(0);
  Graphics_D3D9_DeviceState_SetVertexShader(nullptr, 0);
  Graphics_D3D9_DeviceState_SetPixelShader(nullptr, 0);
  Graphics_D3D9_DeviceState_SetVertexBuffer(nullptr, 0);
  Graphics_D3D9_DeviceState_SetIndexBuffer(nullptr);
  // Pretransformed vertices: positions are given in pixels and no world, view or projection matrix
  // applies.
  Graphics_D3D9_DeviceState_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  // One stage that copies the texture.
  D3D9DrawModeRecord copy{};
  copy.alphaFunc = D3DCMP_ALWAYS;
  copy.textureFactor = 0xFFFFFFFF;
  copy.src = copy.dest = copy.op = copy.srcAlpha = copy.destAlpha = copy.opAlpha = -1;
  copy.stageCount = 1;
  // Selecting the first argument passes the texture's colour and alpha through unchanged; the
  // diffuse argument has no effect.
  copy.stages[0] = D3D9StageRecord{r.subBackBufferTexture, 0, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                                   D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1};
  Graphics_D3D9_DeviceState_SetupDrawMode(&copy, 0, 0, 0);
  // Direct3D 9 puts pixel centres at whole coordinates, so edges are moved by half a pixel to line
  // texels up with pixels. A rectangle from 240 to 1680 is drawn from 239.5 to 1679.5.
  const float l = (float)dst.left - 0.5f, t = (float)dst.top - 0.5f;
  const float rt = (float)dst.right - 0.5f, b = (float)dst.bottom - 0.5f;
  const float tw = (float)r.subBackBufferWidth, th = (float)r.subBackBufferHeight;
  // Dividing by the texture's real size leaves out the padding: the right edge of a 640-pixel
  // screen in a 1024-pixel texture is at 0.625.
  const float u0 = (float)source->left / tw, v0 = (float)source->top / th;
  const float u1 = (float)source->right / tw, v1 = (float)source->bottom / th;
  // Strip order is top left, top right, bottom left, bottom right, so two triangles cover the
  // rectangle.
  const D3D9Vertex2DTex quad[4] = {{l, t, 0, 1, 0xFFFFFFFF, u0, v0},
                                   {rt, t, 0, 1, 0xFFFFFFFF, u1, v0},
                                   {l, b, 0, 1, 0xFFFFFFFF, u0, v1},
                                   {rt, b, 0, 1, 0xFFFFFFFF, u1, v1}};
  Direct3DDevice9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, (UINT)sizeof quad[0]);
  Graphics_D3D9_EndScene();

  // Targets come back before the viewport, because setting target 0 would overwrite a viewport
  // restored earlier.
  for (int i = 0; i < kD3D9RenderTargets; ++i)
    if (targets[i] != s.renderTargets[i]) Graphics_D3D9_DeviceState_SetRenderTarget(targets[i], i);
  Graphics_D3D9_DeviceState_SetSamplerFilter(0, D3DSAMP_MAGFILTER, magFilter);
  Graphics_D3D9_DeviceState_SetSamplerFilter(0, D3DSAMP_MINFILTER, minFilter);
  // Written straight into the state, after the two filter calls, so the saved mode is what
  // remains.
  s.filterMode = filterMode;
  Graphics_D3D9_DeviceState_SetDepthEnable(depthEnable);
  const int saved = s.force;
  s.force = 1;
  Graphics_D3D9_DeviceState_SetViewport(&viewport);
  s.force = saved;
  return 0;
}

}  // namespace ReRaz
