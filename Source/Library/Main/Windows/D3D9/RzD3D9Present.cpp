// The Direct3D 9 sub back buffer: an off-screen render target of the screen
// size that frames are drawn into when they cannot go straight into the swap
// chain's back buffer, and that the present transfers into it.
#include "../../RzDisplay.h"
#include "../../RzLog.h"
#include "RzD3D9Device.h"
#include "RzD3D9State.h"
#include "../../RzGraphicsView.h"

namespace ReRaz {

namespace {

// Sets up the off-screen target on first use and makes it the current render target; later calls
// return at once while its surface exists. The surface comes from a render-target texture if one
// can be created, otherwise from a plain render target. What the back buffer already holds is
// carried over, so drawing continues on the same picture.
int PowerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

int Graphics_D3D9_SetupSubBackBuffer_Core() {
  D3D9Renderer& r = g_D3D9Renderer;
  if (r.subBackBufferSurface) return 0;
  if (!g_D3D9.device) return -1;
  // Batched vertices must be drawn while the old target is still set; left pending, they would
  // miss the copy below.
  Graphics_D3D9_FlushVertexBatch(0);
  Graphics_D3D9_EndScene();
  const int width = FrontView().screen->width, height = FrontView().screen->height;
  const D3DFORMAT format = g_D3D9Formats.screen;
  const bool pow2 = g_D3D9Caps.pow2Textures != 0;
  // On devices limited to power-of-two textures, 1280 by 720 becomes 2048 by 1024.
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
  // The surface is still null here only when texture creation failed, which is logged but not
  // fatal.
  if (!r.subBackBufferSurface) {
    if (FAILED(Direct3DDevice9_CreateRenderTarget((UINT)width, (UINT)height, format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                  &r.subBackBufferSurface, nullptr))) {
      r.subBackBufferSurface = nullptr;
      AddLogUtf16(u"サブバックバッファの作成に失敗しました\n");
      return -1;
    }
  }
  // The copy must precede the black fill, or the picture drawn so far would be lost.
  Direct3DDevice9_StretchRect(r.backBuffer, nullptr, r.subBackBufferSurface, nullptr, D3DTEXF_NONE);
  Direct3DDevice9_ColorFill(r.backBuffer, nullptr, D3DCOLOR_ARGB(255, 0, 0, 0));
  D3D9DeviceState& s = g_D3D9State;
  // The earlier value is put back rather than 0, so a caller that had force set keeps it.
  const int saved = s.force;
  s.force = 1;
  Graphics_D3D9_DeviceState_SetRenderTarget(r.subBackBufferSurface, 0);
  s.force = saved;
  return 0;
}

}  // namespace ReRaz
