// Draw targets: binding a graph, a shadow map or the screen to render-target
// slot 0 or another slot, the depth buffer that goes with it, clearing, CPU
// read-back of the draw target, and the small draw-state entry points the
// front-end forwards (draw area, colours, fog, matrices, blend graph).
#include "D3D11/Windows/RzD3D11Call.h"
// After the call layer's platform headers.
#include "Graphics/RzGraphicsView.h"
#include "D3D11/Windows/RzD3D11ConstantBuffers.h"
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11Draw.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11State.h"

#include "Core/RzBase.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzLog.h"
#include "Graphics/RzMask.h"

namespace ReRaz {

namespace {

// Staging texture left mapped by the current lock, or null when nothing is locked. One lock is
// held at a time: LockDrawScreen closes an earlier one before it opens the next, and the pixels it
// hands out point into this texture's mapping, so they end with it.
ID3D11Texture2D* g_LockTexture;
// Copy of the last matrix given to SetProjectionMatrix. Once g_ProjectionSourceSet is true it
// stays true, and from then on this copy replaces the camera's own projection in each constant
// update.
Mat44F g_ProjectionSource;
bool g_ProjectionSourceSet;

// Gives null for a missing graph, a graph without an image and an image without tiles, so callers
// test one pointer. The tile's own record may be null as well.
GraphTextureRecord* FirstTile(const GraphRecord* graph) {
  return graph && graph->image && graph->image->tileCount > 0 ? graph->image->tiles[0].texture : nullptr;
}

// The sign is tested first because special targets such as -1 and -6 are negative, and their high
// bits could otherwise match the type field.
bool IsShadowMapHandle(int32_t handle) {
  return handle >= 0 && ((handle & kHandleTypeMask) >> kHandleTypeShift) == kShadowMapHandleType;
}

// Views are stored face by face with the levels of a face side by side, the order
// CreateTargetViews fills. With 4 levels, surface 2 and mip 1 give index 4 * 2 + 1 = 9. An index
// outside the array gives null.
ID3D11RenderTargetView* GraphTargetView(const GraphRecord* graph, int surface, int mip) {
  GraphTextureRecord* r = FirstTile(graph);
  if (!r || !r->targets) return nullptr;
  const int mips = graph->image->levelCount > 0 ? graph->image->levelCount : 1;
  const int index = mips * surface + mip;
  return index >= 0 && index < r->targetCount ? r->targets[index] : nullptr;
}

// Copies a surface from the multisampled texture that was drawn into to the single-sampled one
// that shaders and read-back use. A graph without both textures needs no resolve and is left
// alone.
void ResolveGraph(const GraphRecord* graph, int surface) {
  GraphTextureRecord* r = FirstTile(graph);
  if (!r || !r->msTexture || !r->texture) return;
  D3D11DeviceContext_ResolveSubresource(r->texture, (UINT)surface, r->msTexture, (UINT)surface, r->format);
}

// The screen's colour target and its texture.
void ScreenTarget(ID3D11Texture2D** texture, ID3D11RenderTargetView** view) {
  // The sub back buffer wins over the swap chain whenever it has a target. Neither pointer gains a
  // reference, so callers must not release them.
  if (g_SubBackBuffer.target) {
    *texture = g_SubBackBuffer.msTexture ? g_SubBackBuffer.msTexture : g_SubBackBuffer.texture;
    *view = g_SubBackBuffer.target;
    return;
  }
  const SwapChainEntry& main = g_SwapChains.entries[g_D3D11Renderer.mainSwapChain];
  *texture = main.backBuffer;
  *view = main.backBufferTarget;
}

}  // namespace

// ---- Draw targets ----

int Graphics_D3D11_SetDrawTarget(int32_t target, int previousSurface, int previousLevel, GraphRecord* newGraph,
                                 GraphRecord* previousGraph, void* newShadowMap, void* previousShadowMap) {
  (void)previousLevel;
  (void)previousShadowMap;
  // A record passed in wins; without one, a target handle of the shadow map type is looked up.
  ShadowMapRecord* shadow = static_cast<ShadowMapRecord*>(newShadowMap);
  if (!shadow && IsShadowMapHandle(target)) shadow = Graphics_D3D11_GetShadowMapRecord(target, 0);
  // The new surface and level are read from the front-end's state, not from the parameters, so the
  // front-end must have stored the new target there before it calls.
  const DrawState& front = *FrontView().draw;
  const int result = Graphics_D3D11_SetDrawTargetCore(newGraph, front.drawTargetSurface[0],
                                                       front.drawTargetMipLevel[0], previousGraph, previousSurface,
                                                       shadow, nullptr, nullptr);
  Graphics_D3D11_RefreshAlphaTargetFlag();
  return result;
}

// Binds one colour target to slot 0, chosen in the order shadow map, graph, raw view, screen, then
// picks the matching depth buffer. A graph whose tile has no view for the surface and level binds
// a null view.
int Graphics_D3D11_SetDrawTargetCore(GraphRecord* newGraph, int surface, int level, GraphRecord* oldGraph,
                                     int oldSurface, ShadowMapRecord* shadowMap, ID3D11RenderTargetView* rawView,
                                     ID3D11DepthStencilView* depthView) {
  if (!g_D3D11.device) return -1;
  // Queued vertices belong to the old target and must be drawn before the binding changes.
  Graphics_D3D11_FlushAll();
  // Direct3D 11 does not let one resource be bound for reading and as a target at the same time.
  // The new target may still be in a shader slot from earlier draws, so the texture and all shader
  // slots are emptied before the bind.
  if (g_D3D11DrawMode.texture) Graphics_D3D11_DrawMode_SetTexture(nullptr);
  ID3D11ShaderResourceView* none[kD3D11ShaderResourceSlots] = {};
  Graphics_D3D11_DeviceState_SetShaderResourceViews(0, kD3D11ShaderResourceSlots, none);
  // Must follow the flush, or the last queued draws would be absent from the texture that shaders
  // read later.
  if (oldGraph) ResolveGraph(oldGraph, oldSurface);
  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  if (shadowMap) {
    texture = shadowMap->colorTexture;
    view = shadowMap->colorTarget;
  } else if (newGraph) {
    GraphTextureRecord* r = FirstTile(newGraph);
    texture = r ? (r->msTexture ? r->msTexture : r->texture) : nullptr;
    view = GraphTargetView(newGraph, surface, level);
  } else if (rawView) {
    ID3D11Resource* resource = nullptr;
    rawView->GetResource(&resource);
    if (resource) {
      // QueryInterface adds a reference of its own, which is dropped again at once; the pointer is
      // only borrowed from the view.
      resource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&texture));
      if (texture) texture->Release();  // the view keeps the texture alive
      resource->Release();
    }
    view = rawView;
  } else {
    ScreenTarget(&texture, &view);
  }
  Graphics_D3D11_DeviceState_SetRenderTarget(texture, view, 0);
  // The depth choice reads the front-end's slot 0 handle again, so that handle has to name the
  // target just bound.
  return Graphics_D3D11_ApplyDepthBufferCore(depthView);
}

// Binds a graph to one of the slots 0 to 7, for drawing to several targets at once. Slot 0 also
// accepts the two screen handles and brings its depth buffer along; the other slots leave the
// depth buffer as it is. A handle that fits neither case empties the slot.
int Graphics_D3D11_SetRenderTargetSlot(int slot, int32_t graphHandle, int surface, int mip) {
  if (!g_D3D11.device || !g_D3D11Renderer.programmableShaders) return -1;
  if (slot < 0 || slot >= 8) return -1;
  Graphics_D3D11_FlushAll();
  if (g_D3D11DrawMode.texture) Graphics_D3D11_DrawMode_SetTexture(nullptr);
  GraphRecord* graph = graphHandle >= 0 ? GetGraphRecord(graphHandle, 0) : nullptr;
  if (graph && graph->image) {
    // A graph not created as a render target is refused and the slot keeps its old binding, unlike
    // an unknown handle, which clears it.
    if (!graph->image->format.renderTarget) return -1;
    GraphTextureRecord* r = FirstTile(graph);
    if (!r) return -1;
    Graphics_D3D11_DeviceState_SetRenderTarget(r->msTexture ? r->msTexture : r->texture,
                                               GraphTargetView(graph, surface, mip), slot);
    if (slot == 0) Graphics_D3D11_ApplyDepthBufferCore(nullptr);
  } else if (slot == 0 && (graphHandle == kScreenBack || graphHandle == kScreenFront)) {
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* view = nullptr;
    ScreenTarget(&texture, &view);
    Graphics_D3D11_DeviceState_SetRenderTarget(texture, view, 0);
    Graphics_D3D11_ApplyDepthBufferCore(nullptr);
  } else {
    NoticeRenderTargetSlotRefused(slot);
    Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, slot);
  }
  Graphics_D3D11_RefreshAlphaTargetFlag();
  return 0;
}

int Graphics_D3D11_SyncDrawTargets() {
  if (!g_D3D11.device) return 0;
  // Slots the front-end no longer uses must not stay bound.
  const DrawState& front = *FrontView().draw;
  for (int slot = 1; slot < 8; ++slot) {
    // Slot 0 is left out because it always has a target. The cached texture is tested too, so an
    // already empty slot costs no device call.
    if (front.drawTarget[slot] == -1 && g_D3D11State.targetTexture[slot])
      Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, slot);
  }
  return Graphics_D3D11_RefreshAlphaTargetFlag();
}

// The flag is 1 only when slot 0 is the sole target and holds a hardware graph with an alpha
// channel. With a second target in use it is 0 whatever slot 0 holds. A change marks the shader
// choice stale, since the flag takes part in it; an unchanged flag costs nothing.
int Graphics_D3D11_RefreshAlphaTargetFlag() {
  const DrawState& front = *FrontView().draw;
  int flag = 0;
  bool extra = false;
  for (int slot = 1; slot < kRenderTargetSlots; ++slot) extra |= front.drawTarget[slot] != -1;
  if (!extra) {
    const int32_t target = front.drawTarget[0];
    if (target >= 0) {
      const GraphRecord* graph = GetGraphRecord(target, 0);
      flag = graph && graph->image && graph->image->format.hardware && graph->image->format.alpha ? 1 : 0;
    }
  }
  if (flag != g_D3D11Renderer.alphaTarget) {
    g_D3D11Renderer.alphaTarget = flag;
    g_D3D11DrawMode.shaderChoiceStale = 1;
    NoticeDrawStateStale();
  }
  return 0;
}

int Graphics_D3D11_ApplyDepthBuffer() { return Graphics_D3D11_ApplyDepthBufferCore(nullptr); }

// Chooses the depth buffer for the front-end's slot 0 target. A shadow map uses its own, then
// comes a view passed in, then the front-end's depth graph if its size fits, then the target's
// own, and last the renderer's shared buffer. A null result is bound too and leaves drawing
// without depth.
int Graphics_D3D11_ApplyDepthBufferCore(ID3D11DepthStencilView* depthView) {
  if (!g_D3D11.device) return -1;
  ID3D11Texture2D* texture = nullptr;
  ID3D11DepthStencilView* view = nullptr;
  const D3D11Renderer& r = g_D3D11Renderer;
  const DrawState& front = *FrontView().draw;
  const int32_t target = front.drawTarget[0];
  ShadowMapRecord* shadow = IsShadowMapHandle(target) ? Graphics_D3D11_GetShadowMapRecord(target, 0) : nullptr;
  if (shadow) {
    texture = shadow->depthTexture;
    view = shadow->depthView;
  } else if (depthView) {
    ID3D11Resource* resource = nullptr;
    depthView->GetResource(&resource);
    if (resource) {
      resource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&texture));
      if (texture) texture->Release();
      resource->Release();
    }
    view = depthView;
  } else {
    const GraphRecord* t = target >= 0 ? GetGraphRecord(target, 0) : nullptr;
    const int32_t depthHandle = front.depthBufferGraph;
    const GraphRecord* d = depthHandle >= 0 ? GetGraphRecord(depthHandle, 0) : nullptr;
    GraphTextureRecord* dr = FirstTile(d);
    const bool dUsable = dr && dr->depthTexture && dr->depthViews && dr->depthViews[0];
    if (t) {
      GraphTextureRecord* tr = FirstTile(t);
      const int mip = front.drawTargetMipLevel[0];
      // For a graph target the depth graph may be larger: 512x512 serves a 256x256 target, 128x128
      // does not. For the screen, further down, the size must match exactly.
      if (dUsable && d->width >= t->width && d->height >= t->height) {
        texture = dr->depthTexture;
        view = dr->depthViews[0];
      } else if (tr && tr->depthTexture && tr->depthViews && mip < tr->depthViewCount) {
        texture = tr->depthTexture;
        // One depth view exists per level, so the view has to follow the level being drawn to; a
        // level beyond the count falls through to the shared buffer's size test.
        view = tr->depthViews[mip];
      } else if (t->width != r.depthWidth || t->height != r.depthHeight) {
        // The shared buffer has another size than the target, so no depth buffer is bound at all.
        texture = nullptr;
        view = nullptr;
      } else {
        texture = r.depthTexture;
        view = r.depthView;
      }
    } else {
      int32_t w = 0, h = 0;
      GetScreenSize(&w, &h);
      if (dUsable && d->width == w && d->height == h) {
        texture = dr->depthTexture;
        view = dr->depthViews[0];
      } else {
        texture = r.depthTexture;
        view = r.depthView;
      }
    }
  }
  return Graphics_D3D11_DeviceState_SetDepthStencil(texture, view);
}

int Graphics_D3D11_ClearDrawScreen(const PixelRect* rect) {
  (void)rect;
  if (!g_D3D11.device) return 0;
  const DrawState& front = *FrontView().draw;
  // Colour components are 0 to 255 in the front-end and 0 to 1 in Direct3D, so 51 becomes 0.2.
  const FLOAT color[4] = {front.backgroundColor[0] / 255.0f, front.backgroundColor[1] / 255.0f,
                          front.backgroundColor[2] / 255.0f, front.backgroundColor[3] / 255.0f};
  Graphics_D3D11_FlushAll();
  for (int slot = 0; slot < kRenderTargetSlots; ++slot) {
    const int32_t handle = front.drawTarget[slot];
    // Slot 0 is handled even when its handle is -1, since that ends in the screen branch below; in
    // the other slots -1 means unused.
    if (slot > 0 && handle == -1) continue;
    const GraphRecord* graph = handle >= 0 ? GetGraphRecord(handle, 0) : nullptr;
    ID3D11RenderTargetView* view = nullptr;
    if (graph) {
      view = GraphTargetView(graph, front.drawTargetSurface[slot], front.drawTargetMipLevel[slot]);
    } else if (slot > 0) {
      continue;
    } else if (handle == -6) {
      // This handle has no record to look up, so the view currently bound to slot 0 is cleared.
      view = g_D3D11State.targetView[0];
    } else if (ShadowMapRecord* shadow = IsShadowMapHandle(handle) ? Graphics_D3D11_GetShadowMapRecord(handle, 0) : nullptr) {
      view = shadow->colorTarget;
    } else {
      ID3D11Texture2D* texture = nullptr;
      ScreenTarget(&texture, &view);
    }
    if (view) D3D11DeviceContext_ClearRenderTargetView(view, color);
  }
  // Clears the depth view that is bound now, once for all slots; 1.0 is the far plane.
  if (g_D3D11State.depthView) D3D11DeviceContext_ClearDepthStencilView(g_D3D11State.depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
  return 0;
}

// ---- Read-back ----

int Graphics_D3D11_LockDrawScreen(const PixelRect* rect, BaseImage* image, int32_t target, GraphRecord* graph,
                                  int arraySlice, int mip, int option1, int option2) {
  (void)target;
  if (!g_D3D11.device) return -1;
  Graphics_D3D11_FlushAll();
  ID3D11Texture2D* texture = nullptr;
  if (graph) {
    // A read-only lock names the tile whose texture it reads.
    const bool tiled = option1 == 1 && graph->image && option2 > 0 && option2 < graph->image->tileCount;
    GraphTextureRecord* r = tiled ? graph->image->tiles[option2].texture : FirstTile(graph);
    if (r) {
      // The multisampled texture holds the newest drawing, so it is resolved before the
      // single-sampled one is read.
      if (r->msTexture) ResolveGraph(graph, arraySlice);
      texture = r->texture;
    }
  } else if (g_SubBackBuffer.texture) {
    if (g_SubBackBuffer.msTexture)
      D3D11DeviceContext_ResolveSubresource(g_SubBackBuffer.texture, 0, g_SubBackBuffer.msTexture, 0,
                                            DXGI_FORMAT_R8G8B8A8_UNORM);
    texture = g_SubBackBuffer.texture;
  } else {
    texture = g_SwapChains.entries[g_D3D11Renderer.mainSwapChain].backBuffer;
  }
  // Closed before the pointer is overwritten; otherwise the earlier staging texture would stay
  // mapped with nobody left to release it.
  if (g_LockTexture) Graphics_D3D11_UnlockDrawScreen();
  if (!texture || Graphics_D3D11_SetupReadBackTexture(texture, arraySlice, mip, rect, image, &g_LockTexture) < 0) {
    AddLogUtf16(u"描画対象バッファのロックに失敗しました\n");
    return -1;
  }
  return 0;
}

// Copies one level of a texture into a CPU-readable staging texture, maps it and describes the
// rectangle in image without copying pixels. On success the caller owns the mapped staging texture
// and must unmap and release it after using the pixels. On failure the temporary textures are
// released, and image and stagingOut keep their old values.
int Graphics_D3D11_SetupReadBackTexture(ID3D11Texture2D* texture, int arraySlice, int mip, const PixelRect* rect,
                                        BaseImage* image, ID3D11Texture2D** stagingOut) {
  if (!g_D3D11.device || !texture) return -1;
  Graphics_D3D11_FlushAll();
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  const ColorData* color = Graphics_D3D11_GetDXGIFormatColorData(desc.Format);
  if (!color) return -1;
  UINT w = desc.Width, h = desc.Height;
  // Each level halves the size, rounding down but not below 1: 100x30 at mip 2 is 25x7.
  for (int i = 0; i < mip; ++i) {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  PixelRect r = rect ? *rect : PixelRect{0, 0, (int32_t)w, (int32_t)h};
  // Right and bottom are exclusive, so they may equal the level's size. Empty, reversed or
  // overhanging rectangles are refused, not clipped, which keeps the pixel pointer below inside
  // the mapping.
  if (r.left < 0 || r.top < 0 || r.right > (int32_t)w || r.bottom > (int32_t)h || r.left >= r.right ||
      r.top >= r.bottom)
    return -1;
  // Direct3D numbers subresources slice by slice: slice 3, mip 2 of a texture with 5 levels is 3 *
  // 5 + 2 = 17.
  const UINT subresource = (UINT)arraySlice * desc.MipLevels + (UINT)mip;
  ID3D11Texture2D* single = nullptr;
  D3D11_TEXTURE2D_DESC level{};
  level.Width = w;
  level.Height = h;
  level.MipLevels = 1;
  level.ArraySize = 1;
  level.Format = desc.Format;
  level.SampleDesc.Count = 1;
  level.Usage = D3D11_USAGE_DEFAULT;
  // CopyResource below needs two textures of the same size, level count and sample count, so the
  // wanted level is first taken out into a plain texture of its own.
  if (desc.SampleDesc.Count > 1 || desc.MipLevels > 1 || desc.ArraySize > 1) {
    if (FAILED(D3D11Device_CreateTexture2D(&level, nullptr, &single, 0))) {
      AddLogUtf16(u"ダウンサンプリング用テクスチャの作成に失敗しました\n");
      return -1;
    }
    // A multisampled level is resolved; a single-sampled one is copied.
    if (desc.SampleDesc.Count > 1) {
      D3D11DeviceContext_ResolveSubresource(single, 0, texture, subresource, desc.Format);
    } else {
      D3D11DeviceContext_CopySubresourceRegion(single, 0, 0, 0, 0, texture, subresource, nullptr);
    }
  }
  ID3D11Texture2D* staging = nullptr;
  // A staging texture cannot be bound to the pipeline, but it is the kind the CPU may map for
  // reading.
  level.Usage = D3D11_USAGE_STAGING;
  level.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  if (FAILED(D3D11Device_CreateTexture2D(&level, nullptr, &staging, 0))) {
    AddLogUtf16(u"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
    if (single) D3D11Texture2D_Release(single);
    return -1;
  }
  D3D11DeviceContext_CopyResource(staging, single ? single : texture);
  if (single) D3D11Texture2D_Release(single);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(D3D11DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped)) || !mapped.pData) {
    AddLogUtf16(u"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
    D3D11Texture2D_Release(staging);
    return -1;
  }
  *image = BaseImage{};
  image->Color = *color;
  image->Width = r.right - r.left;
  image->Height = r.bottom - r.top;
  image->Pitch = (int32_t)mapped.RowPitch;
  // Rows follow the driver's pitch, which can exceed the row's pixels. With a pitch of 1024 and
  // 4-byte pixels, left 10 and top 2 start at 2 * 1024 + 10 * 4 = 2088.
  image->Pixels = static_cast<uint8_t*>(mapped.pData) + (size_t)r.top * mapped.RowPitch + (size_t)r.left * color->PixelBytes;
  image->MipMapCount = 0;
  *stagingOut = staging;
  return 0;
}

int Graphics_D3D11_UnlockDrawScreen() {
  if (g_LockTexture) {
    // Unmapped before it goes.
    D3D11DeviceContext_Unmap_ASync(g_LockTexture, 0, 0);
    D3D11Texture2D_Release(g_LockTexture);
    g_LockTexture = nullptr;
  }
  return 0;
}

// ---- Draw state entry points ----

int Graphics_D3D11_UpdateProjectionConstants() {
  if (!g_D3D11.device) return -1;
  const CameraState& c = *FrontView().camera;
  const Mat44F& m = g_ProjectionSourceSet ? g_ProjectionSource : (c.mode2D ? c.projection2DF : c.projectionF);
  Mat44F result;
  MultiplyMatrixF(&result, &m, &c.viewportF);
  if (D3D11CbVsBase* cb = EditConstants<D3D11CbVsBase>()) {
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) cb->ProjectionMatrix[j][i] = result.m[i][j];
  }
  return 0;
}

// Null keeps the matrix stored earlier and just recomputes the constants. The flush comes before
// the update so that queued vertices are still drawn with the old projection.
int Graphics_D3D11_SetProjectionMatrix(const Mat44F* matrix) {
  if (matrix) {
    g_ProjectionSource = *matrix;
    g_ProjectionSourceSet = true;
  }
  Graphics_D3D11_FlushAll();
  return Graphics_D3D11_UpdateProjectionConstants();
}

// An area of no width or height is refused before anything changes. After the flush the viewport
// is set, then the constants that depend on the camera's viewport matrix, then the screen matrix
// used for 2D drawing.
int Graphics_D3D11_SetDrawArea(int left, int top, int right, int bottom) {
  if (left == right || top == bottom) return -1;
  if (!g_D3D11.device) return 0;
  Graphics_D3D11_FlushAll();
  Graphics_D3D11_DeviceState_SetViewportRect(left, top, right, bottom);
  Graphics_D3D11_UpdateProjectionConstants();
  NoticeDrawAreaApplied();
  Graphics_D3D11_DeviceState_SetScreenMatrix(&FrontView().draw->screenMatrix2DInverseF);
  return 0;
}

int Graphics_D3D11_SetDrawFilterMode(int mode) { return Graphics_D3D11_DeviceState_SetDrawFilterMode(mode) < 0 ? 0 : 0; }

// Uses the graph's first tile as the blend texture. A null, software or empty graph removes the
// current one instead: the flush lets queued draws finish with it, and the stale flags make the
// next draw choose bindings and shader anew.
int Graphics_D3D11_SetBlendGraph(GraphRecord* graph, int mode, const int32_t* params) {
  if (!g_D3D11.device) return 0;
  if (graph && graph->image && graph->image->format.hardware && graph->image->tileCount > 0) {
    const GraphTileEntry& tile = graph->image->tiles[0];
    Graphics_D3D11_DrawMode_SetBlendTexture(tile.texture, tile.textureWidth, tile.textureHeight);
    Graphics_D3D11_DrawMode_SetBlendGraphParam(mode, params);
    return 0;
  }
  NoticeBlendGraphDropped();
  D3D11DrawMode& m = g_D3D11DrawMode;
  if (m.blendTexture) {
    // While state is being forced, as in ReapplyRenderState, the flush is skipped.
    if (!g_D3D11State.force) Graphics_D3D11_FlushAll();
    m.blendTexture = nullptr;
    m.textureBindingStale = 1;
    m.shaderChoiceStale = 1;
    m.setupStale = 1;
  }
  return 0;
}

int Graphics_D3D11_SetDrawAddColor(int r, int g, int b) {
  if (!g_D3D11.device) return 0;
  Graphics_D3D11_FlushAll();
  if (D3D11CbPsBase* cb = EditConstants<D3D11CbPsBase>()) {
    const float values[4] = {r / 255.0f, g / 255.0f, b / 255.0f, 0.0f};
    CopyBytes(cb->DrawAddColor, values, sizeof values);
    // Draws without an added colour may take the shaders that leave the add out.
    const int set = r != 0 || g != 0 || b != 0 ? 1 : 0;
    if (g_D3D11DrawMode.addColorSet != set) {
      g_D3D11DrawMode.addColorSet = set;
      g_D3D11DrawMode.shaderChoiceStale = 1;
    }
  }
  return 0;
}

int Graphics_D3D11_UpdateDrawColor() {
  g_VertexBatch.drawColor = Graphics_D3D11_GetDrawColorPacked();
  return 0;
}

// Sends the remembered states to the device again, for use when the device no longer matches the
// cached values. The force flag is raised around the calls and must be lowered before returning.
int Graphics_D3D11_ReapplyRenderState() {
  if (!g_D3D11.device) return 0;
  Graphics_D3D11_DeviceState_ReapplyAll();
  D3D11DeviceState& s = g_D3D11State;
  D3D11DrawMode& m = g_D3D11DrawMode;
  s.force = 1;
  // Copied out first, so that the call does not receive a pointer into the very record it sets.
  const int32_t values[7] = {m.blendValues[0], m.blendValues[1], m.blendValues[2], m.blendValues[3],
                             m.blendValues[4], m.blendValues[5], m.blendValues[6]};
  Graphics_D3D11_DrawMode_SetBlendMode(m.blendMode, values, m.alphaTestFlag, m.alphaChannelFlag);
  Graphics_D3D11_DeviceState_SetupDraw2D(0);
  s.force = 0;
  return 0;
}

// ---- Fog ----

int Graphics_D3D11_SetFogColor(uint32_t color) { return Graphics_D3D11_DeviceState_SetFogColor(color) < 0 ? 0 : 0; }
int Graphics_D3D11_SetFogEnable(int on) { return Graphics_D3D11_DeviceState_SetFogEnable(on) < 0 ? 0 : 0; }
int Graphics_D3D11_SetFogMode(int mode) { return Graphics_D3D11_DeviceState_SetFogMode(mode) < 0 ? 0 : 0; }
int Graphics_D3D11_SetFogStartEnd(float start, float end) {
  return Graphics_D3D11_DeviceState_SetFogStartEnd(start, end) < 0 ? 0 : 0;
}
int Graphics_D3D11_RefreshFogEnable() {
  if (!g_D3D11.device) return 0;
  const int32_t fogEnable = FrontView().draw->fogEnable;
  // Both sides are compared as 0 or 1, so a front-end value of 5 matches a cached 1 and makes no
  // call.
  if (g_D3D11State.fogEnable != (fogEnable ? 1 : 0)) Graphics_D3D11_DeviceState_SetFogEnable(fogEnable);
  return 0;
}

// ---- Forwarders ----

int Graphics_D3D11_SetTextureAddressModeUV(int modeU, int modeV, int stage) {
  Graphics_D3D11_DeviceState_SetTextureAddressModeU(modeU, stage);
  Graphics_D3D11_DeviceState_SetTextureAddressModeV(modeV, stage);
  return 0;
}

int Graphics_D3D11_SetTextureTransformMatrix(int stage, const Mat44F* matrix) {
  Graphics_D3D11_DeviceState_SetTextureTransformMatrix(stage, matrix);
  return 0;
}

// The flush keeps already queued vertices under the old matrix; SetWorldMatrix does the same.
int Graphics_D3D11_SetViewMatrix(const Mat44F* matrix) {
  Graphics_D3D11_FlushAll();
  Graphics_D3D11_DeviceState_SetViewMatrix(matrix);
  return 0;
}

int Graphics_D3D11_SetWorldMatrix(const Mat44F* matrix) {
  Graphics_D3D11_FlushAll();
  Graphics_D3D11_DeviceState_SetWorldMatrix(matrix);
  return 0;
}

int Graphics_D3D11_Light_SetEnable(int slot, int on) {
  Graphics_D3D11_DeviceState_SetLightEnable(slot, on);
  return 0;
}

int Graphics_D3D11_Light_SetParam(int slot, const LightParams* params) {
  Graphics_D3D11_DeviceState_SetLightParam(slot, params);
  return 0;
}

}  // namespace ReRaz
