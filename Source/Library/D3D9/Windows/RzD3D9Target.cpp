// Direct3D 9 draw targets: the screen or a render-target graph as target 0,
// the extra render-target slots, the depth buffer that goes with the target,
// clearing, and the lock that reads a target back into a BaseImage (also the
// single-pixel read). Called by the front-end's dispatch (RzD3D9BackEnd.cpp)
// and by the graph copies.
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphics.h"
#include "Core/RzLog.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9State.h"
#include "Graphics/RzGraphicsView.h"

namespace ReRaz {

namespace {

// The system-memory copy a lock reads, held until the unlock.
IDirect3DSurface9* g_LockSurface;

// A multisampled graph is drawn into its own surface; its texture gets the
// result when the graph stops being the target or is read.
void ResolveGraph(const GraphRecord* graph, int surface) {
  // The lookup gives null for a null graph, one without an image and one without tiles, so callers
  // need no checks of their own. Tile 0 stands for the whole graph.
  const D3D9GraphTextureRecord* r = Graphics_D3D9_FirstTile(graph);
  // Without a multisampled surface the drawing already went into the texture and there is nothing
  // to copy. A plain texture fills surfaces[0] alone, so faces 1 to 5 of it stop at the last test.
  if (!r || !r->msSurface || surface < 0 || surface >= 6 || !r->surfaces[surface]) return;
  // Null rectangles copy the whole surface. CreateTileObjects gives both surfaces the tile's
  // texture size, so nothing is scaled and the samples are merged one to one.
  Direct3DDevice9_StretchRect(r->msSurface, nullptr, r->surfaces[surface], nullptr, D3DTEXF_NONE);
}

// A larger surface passes too, because Direct3D 9 accepts a depth buffer that is bigger than the
// target but not a smaller one. For a 640 x 480 target an 800 x 600 buffer is taken and a 512 x
// 512 one refused. Null gives false.
bool SameSize(IDirect3DSurface9* a, int width, int height) {
  D3DSURFACE_DESC desc{};
  return a && SUCCEEDED(Direct3DSurface9_GetDesc(a, &desc)) && (int)desc.Width >= width && (int)desc.Height >= height;
}

}  // namespace

// The pointer is lent without a new reference, so callers must not release it.
IDirect3DSurface9* Graphics_D3D9_ScreenSurface() {
  const D3D9Renderer& r = g_D3D9Renderer;
  return r.subBackBufferSurface ? r.subBackBufferSurface : r.backBuffer;
}

// Whichever path is taken, the result is lent and not owned by the caller. Null means that the
// graph has no such surface, and callers treat it as a refusal.
IDirect3DSurface9* Graphics_D3D9_GraphTargetSurface(const GraphRecord* graph, int surface, int level) {
  const D3D9GraphTextureRecord* r = Graphics_D3D9_FirstTile(graph);
  if (!r || !r->texture || surface < 0 || surface >= (r->cube ? 6 : 1)) return nullptr;
  // The multisampled surface has a single level and face, so it wins over any level asked for;
  // ResolveGraph carries its content into the texture later.
  if (r->msSurface) return r->msSurface;
  if (level <= 0) return r->surfaces[surface];
  // Levels below the first: the texture keeps the surface alive, so the reference goes at once.
  IDirect3DSurface9* levelSurface = nullptr;
  const HRESULT hr =
      r->cube ? Direct3DCubeTexture9_GetCubeMapSurface(static_cast<IDirect3DCubeTexture9*>(r->texture),
                                                       (D3DCUBEMAP_FACES)surface, (UINT)level, &levelSurface)
              : Direct3DTexture9_GetSurfaceLevel(static_cast<IDirect3DTexture9*>(r->texture), (UINT)level,
                                                 &levelSurface);
  if (FAILED(hr) || !levelSurface) return nullptr;
  Direct3D9_ReleaseSurface(levelSurface);
  return levelSurface;
}

// The steps depend on their order: queued vertices go to the old target, that target is resolved,
// then the new one is bound and its depth buffer chosen. The front-end's draw state must already
// describe the new target, since face, mip level and depth choice are read from there.
int Graphics_D3D9_SetDrawTarget(int32_t target, int previousSurface, GraphRecord* newGraph,
                                GraphRecord* previousGraph) {
  if (!g_D3D9.device) return -1;
  Graphics_D3D9_FlushVertexBatch(0);
  // The texture set for drawing may belong to the new target, and Direct3D 9 does not allow
  // reading from a texture while drawing into it.
  if (g_D3D9DrawMode.texture) Graphics_D3D9_DrawMode_SetTexture(nullptr);
  if (previousGraph) ResolveGraph(previousGraph, previousSurface);
  const DrawState& front = *FrontView().draw;
  IDirect3DSurface9* surface =
      newGraph ? Graphics_D3D9_GraphTargetSurface(newGraph, front.drawTargetSurface[0], front.drawTargetMipLevel[0])
               : Graphics_D3D9_ScreenSurface();
  // The old target stays bound here, although its batch is already flushed and its graph resolved.
  if (!surface) return -1;
  Graphics_D3D9_DeviceState_SetRenderTarget(surface, 0);
  (void)target;
  return Graphics_D3D9_ApplyDepthBuffer();
}

int Graphics_D3D9_SetRenderTargetSlot(int slot, int32_t graphHandle, int surface, int level) {
  if (!g_D3D9.device || slot < 0 || slot >= kD3D9RenderTargets) return -1;
  if (slot >= g_D3D9Caps.simultaneousRenderTargets) {
    NoticeRenderTargetSlotRefused(slot);
    return -1;
  }
  Graphics_D3D9_FlushVertexBatch(0);
  if (g_D3D9DrawMode.texture) Graphics_D3D9_DrawMode_SetTexture(nullptr);
  GraphRecord* graph = graphHandle >= 0 ? GetGraphRecord(graphHandle, 0) : nullptr;
  IDirect3DSurface9* target = nullptr;
  // A graph that is not a render target leaves target null and ends in the refusal below, the same
  // as an unknown handle.
  if (graph && graph->image && graph->image->format.renderTarget) {
    target = Graphics_D3D9_GraphTargetSurface(graph, surface, level);
  } else if (slot == 0 && (graphHandle == kScreenBack || graphHandle == kScreenFront)) {
    target = Graphics_D3D9_ScreenSurface();
  }
  // Slot 2 with handle -1 therefore unbinds slot 2 and returns 0, while slot 0 with an unusable
  // handle returns -1.
  if (!target) {
    NoticeRenderTargetSlotRefused(slot);
    // Target 0 cannot be none on this device: it keeps its surface.
    if (slot > 0) Graphics_D3D9_DeviceState_SetRenderTarget(nullptr, slot);
    return slot > 0 ? 0 : -1;
  }
  Graphics_D3D9_DeviceState_SetRenderTarget(target, slot);
  // The depth buffer is chosen by target 0, so the other slots leave it alone.
  if (slot == 0) Graphics_D3D9_ApplyDepthBuffer();
  return 0;
}

int Graphics_D3D9_SyncDrawTargets() {
  if (!g_D3D9.device) return 0;
  const DrawState& front = *FrontView().draw;
  // Slot 0 is skipped because it must hold a surface. The cached binding is compared so that slots
  // already empty cost no device call.
  for (int slot = 1; slot < kD3D9RenderTargets; ++slot) {
    if (front.drawTarget[slot] == -1 && g_D3D9State.renderTargets[slot])
      Graphics_D3D9_DeviceState_SetRenderTarget(nullptr, slot);
  }
  return 0;
}

// The depth buffer of the target: the front-end's chosen depth graph when it
// is large enough, the target graph's own, or the default one when its size fits.
int Graphics_D3D9_ApplyDepthBuffer() {
  if (!g_D3D9.device) return -1;
  const D3D9Renderer& r = g_D3D9Renderer;
  const DrawState& front = *FrontView().draw;
  const GraphRecord* target = front.drawTarget[0] >= 0 ? GetGraphRecord(front.drawTarget[0], 0) : nullptr;
  const GraphRecord* depthGraph = front.depthBufferGraph >= 0 ? GetGraphRecord(front.depthBufferGraph, 0) : nullptr;
  const D3D9GraphTextureRecord* dr = Graphics_D3D9_FirstTile(depthGraph);
  int width = 0, height = 0;
  // A negative handle in target 0 means the screen, whose size then decides which depth buffer
  // fits.
  if (target) {
    width = target->width, height = target->height;
  } else {
    width = FrontView().screen->width, height = FrontView().screen->height;
  }
  IDirect3DSurface9* depth = nullptr;
  const D3D9GraphTextureRecord* tr = Graphics_D3D9_FirstTile(target);
  // Example: for a 640 x 480 target a chosen 512 x 512 depth graph fails on width, and the choice
  // falls to the target's own buffer.
  if (dr && dr->depthSurface && depthGraph->width >= width && depthGraph->height >= height) {
    depth = dr->depthSurface;
  } else if (tr && tr->depthSurface) {
    // No size test is needed, since this buffer was created with the size of the tile's texture.
    depth = tr->depthSurface;
  } else if (SameSize(r.depthSurface, width, height)) {
    depth = r.depthSurface;
  }
  // Vertices still queued belong to the old depth buffer and must be drawn before it changes. If
  // nothing fitted, depth is null and the target is used without a depth buffer.
  Graphics_D3D9_FlushVertexBatch(0);
  return FAILED(Direct3DDevice9_SetDepthStencilSurface(depth)) ? -1 : 0;
}

int Graphics_D3D9_ClearDrawScreen(const PixelRect* rect) {
  if (!g_D3D9.device) return 0;
  Graphics_D3D9_FlushVertexBatch(0);
  Graphics_D3D9_BeginScene();
  const int32_t* c = FrontView().draw->backgroundColor;
  // The background is stored red, green, blue, alpha. The masks keep the low 8 bits of each, so
  // 256 becomes 0.
  const D3DCOLOR color = D3DCOLOR_ARGB(c[3] & 0xFF, c[0] & 0xFF, c[1] & 0xFF, c[2] & 0xFF);
  IDirect3DSurface9* depth = nullptr;
  DWORD flags = D3DCLEAR_TARGET;
  // Direct3D refuses a depth clear when no depth buffer is bound, so the flag is added after
  // asking. The query adds a reference, which is given back at once.
  if (SUCCEEDED(Direct3DDevice9_GetDepthStencilSurface(&depth)) && depth) {
    flags |= D3DCLEAR_ZBUFFER;
    Direct3D9_ReleaseSurface(depth);
  }
  // A clear covers the viewport only: the whole target for the time of the clear.
  const D3DVIEWPORT9 kept = g_D3D9State.viewport;
  D3DSURFACE_DESC desc{};
  IDirect3DSurface9* target = g_D3D9State.renderTargets[0];
  if (target && SUCCEEDED(Direct3DSurface9_GetDesc(target, &desc))) {
    const D3DVIEWPORT9 whole{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    Direct3DDevice9_SetViewport(&whole);
  }
  const D3DRECT part = rect ? D3DRECT{rect->left, rect->top, rect->right, rect->bottom} : D3DRECT{};
  // A count of 0 with no rectangle clears the whole viewport. Depth goes to 1.0, the farthest
  // value.
  const HRESULT hr = Direct3DDevice9_Clear(rect ? 1 : 0, rect ? &part : nullptr, flags, color, 1.0f, 0);
  // The caller's viewport returns even when the clear failed.
  Direct3DDevice9_SetViewport(&kept);
  return FAILED(hr) ? -1 : 0;
}

// On success the image points into a system-memory copy that stays valid until
// Graphics_D3D9_UnlockDrawScreen; on failure nothing stays locked. Writing to the pixels does not
// change the target.
int Graphics_D3D9_LockDrawScreen(const PixelRect* rect, BaseImage* image, GraphRecord* graph, int surface,
                                 int level, int tile) {
  if (!g_D3D9.device) return -1;
  Graphics_D3D9_FlushVertexBatch(0);
  Graphics_D3D9_EndScene();
  // There is one lock at a time: a second lock ends the first, and the pixels handed out for it
  // become invalid.
  if (g_LockSurface) Graphics_D3D9_UnlockDrawScreen();
  IDirect3DSurface9* source = nullptr;
  bool target = true;  // GetRenderTargetData reads render targets only
  if (graph) {
    const D3D9GraphTextureRecord* r = Graphics_D3D9_FirstTile(graph);
    if (r && r->msSurface) ResolveGraph(graph, surface);
    if (r && graph->image->format.renderTarget) {
      // The texture's own surface is read, not the multisampled one, because GetRenderTargetData
      // rejects multisampled sources. The resolve above has brought it up to date.
      source = level <= 0 && surface >= 0 && surface < 6 ? r->surfaces[surface] : nullptr;
      if (!source && !r->msSurface) source = Graphics_D3D9_GraphTargetSurface(graph, surface, level);
    } else if (r && tile >= 0 && tile < graph->image->tileCount && level <= 0 && surface >= 0 && surface < 6) {
      // A plain texture tile (a graph larger than a texture has several): the one named.
      source = D3D9Tile(graph->image->tiles[tile])->surfaces[surface];
      target = false;
    }
  } else {
    source = Graphics_D3D9_ScreenSurface();
  }
  D3DSURFACE_DESC desc{};
  const ColorData* color = nullptr;
  if (source && SUCCEEDED(Direct3DSurface9_GetDesc(source, &desc)))
    color = Graphics_D3D9_GetD3DFormatColorData(desc.Format);
  // Without a source desc stays zero, so a null rectangle becomes empty and fails the test below.
  const PixelRect r = rect ? *rect : PixelRect{0, 0, (int32_t)desc.Width, (int32_t)desc.Height};
  const bool inside = r.left >= 0 && r.top >= 0 && r.right <= (int32_t)desc.Width &&
                      r.bottom <= (int32_t)desc.Height && r.left < r.right && r.top < r.bottom;
  D3DLOCKED_RECT locked{};
  IDirect3DSurface9* copy = nullptr;
  IDirect3DSurface9* staging = nullptr;  // a plain texture is copied into a render target first
  const bool staged =
      color && inside &&
      (target || (SUCCEEDED(Direct3DDevice9_CreateRenderTarget(desc.Width, desc.Height, desc.Format,
                                                               D3DMULTISAMPLE_NONE, 0, FALSE, &staging, nullptr)) &&
                  SUCCEEDED(Direct3DDevice9_StretchRect(source, nullptr, staging, nullptr, D3DTEXF_NONE))));
  // GetRenderTargetData needs a copy of equal size and format, so the whole surface is copied even
  // for a single pixel. The chain stops at the first failure and one cleanup serves all of them.
  if (!staged ||
      FAILED(Direct3DDevice9_CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                         &copy, nullptr)) ||
      FAILED(Direct3DDevice9_GetRenderTargetData(staging ? staging : source, copy)) ||
      FAILED(Direct3DSurface9_LockRect(copy, &locked, nullptr, D3DLOCK_READONLY))) {
    Direct3D9_ReleaseSurface(copy);
    Direct3D9_ReleaseSurface(staging);
    AddLogUtf16(u"描画対象バッファのロックに失敗しました\n");
    return -1;
  }
  Direct3D9_ReleaseSurface(staging);
  g_LockSurface = copy;
  *image = BaseImage{};
  image->Color = *color;
  image->Width = r.right - r.left;
  image->Height = r.bottom - r.top;
  image->Pitch = (int32_t)locked.Pitch;
  // The address moves to the rectangle's corner. With top 2, left 10, a pitch of 2560 and 4-byte
  // pixels it is 2 x 2560 + 10 x 4 = 5160 bytes in.
  image->Pixels = static_cast<uint8_t*>(locked.pBits) + (size_t)r.top * locked.Pitch + (size_t)r.left * color->PixelBytes;
  return 0;
}

// With nothing locked this returns 0, so a repeated call does no harm.
int Graphics_D3D9_UnlockDrawScreen() {
  if (!g_LockSurface) return 0;
  Direct3DSurface9_UnlockRect(g_LockSurface);
  Direct3D9_ReleaseSurface(g_LockSurface);
  g_LockSurface = nullptr;
  return 0;
}

uint32_t Graphics_D3D9_GetPixel(int x, int y) {
  if (!g_D3D9.device) return 0xFFFFFFFFu;
  const DrawState& front = *FrontView().draw;
  GraphRecord* graph = front.drawTarget[0] >= 0 ? GetGraphRecord(front.drawTarget[0], 0) : nullptr;
  BaseImage image{};
  // A one-pixel rectangle. Coordinates outside the surface are refused by the lock's range test,
  // which gives the failure value.
  const PixelRect rect{x, y, x + 1, y + 1};
  if (Graphics_D3D9_LockDrawScreen(&rect, &image, graph, front.drawTargetSurface[0], front.drawTargetMipLevel[0]) < 0)
    return 0xFFFFFFFFu;
  uint32_t value = 0;
  const int bytes = image.Color.PixelBytes <= 4 ? image.Color.PixelBytes : 4;
  // The lowest byte comes first: bytes 12 34 56 78 (hex) become 0x78563412. The limit of 4 keeps
  // the shift inside 32 bits.
  for (int i = 0; i < bytes; ++i) value |= (uint32_t)image.Pixels[i] << (8 * i);
  int r = 0, g = 0, b = 0, a = 0;
  SplitColorValueByColorData(&image.Color, value, &r, &g, &b, &a);
  Graphics_D3D9_UnlockDrawScreen();
  // The pixel's alpha is dropped and the result is opaque: red 255, green 128, blue 0 gives
  // 0xFFFF8000.
  return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

}  // namespace ReRaz
