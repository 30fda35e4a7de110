// The device-state cache: a copy of everything bound to the immediate
// context (shaders, input layout, buffers, shader resources, targets and
// viewport), its defaults, and the reapply that sends it all again. Its state
// objects, constant blocks and shader choice have files of their own
// (RzD3D11StateObjects, RzD3D11Constants, RzD3D11ShaderChoice).
//
// Every setter skips all work for an unchanged value (unless the force flag
// is set) and flushes the vertex batch before a change, so batched vertices
// are drawn with the state they were written under.
#include "D3D11/Windows/RzD3D11StateInternal.h"

#include "D3D11/Windows/RzD3D11Resources.h"
// After the platform headers of the call layer.
#include "Graphics/RzGraphicsView.h"

#include <cfloat>
#include <cmath>

#include "Core/RzBase.h"
#include "Filter/RzFilter.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzLog.h"

namespace ReRaz {

using namespace d3d11state;

// The setters store plain pointers here without adding a reference, so an object must outlive its
// entry. Whether a call reaches the context is decided by comparing with these values, which is
// why a binding made behind the cache's back would go unnoticed.
D3D11DeviceState g_D3D11State;

// ---- Shaders, layout, buffers ----

int Graphics_D3D11_DeviceState_SetVertexShader(ID3D11VertexShader* shader, int user) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  // The user flag is part of the comparison: the same shader handed over with another flag counts
  // as a change, because Graphics_D3D11_DeviceState_ResetVertexShader decides by that flag whether
  // to keep it.
  if (Unchanged(s.vertexShader == shader && s.userVertexShader == user)) return 0;
  s.vertexShader = shader;
  s.userVertexShader = user;
  D3D11DeviceContext_VSSetShader(shader);
  if (!user) MarkSetupStale();
  return 0;
}

int Graphics_D3D11_DeviceState_SetPixelShader(ID3D11PixelShader* shader, int chosenByShaderChoice) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.pixelShader == shader && s.pixelShaderByChoice == chosenByShaderChoice)) return 0;
  s.pixelShader = shader;
  // Remembered so that Graphics_D3D11_DeviceState_SetupShaderForDraw sets its own shader again
  // after a foreign one, even if the pointers happen to be equal.
  s.pixelShaderByChoice = chosenByShaderChoice;
  D3D11DeviceContext_PSSetShader(shader);
  // A shader from the shader choice needs no mark, since that choice has already marked the set-up
  // stale at its start; one from elsewhere has to do it here.
  if (!chosenByShaderChoice) MarkSetupStale();
  return 0;
}

namespace {
// Resolves a shader handle of the wanted kind: 0 vertex, 1 pixel, 2 geometry, as the three callers
// use it. Null comes back for a negative handle, another handle type, a failed load, another kind
// or a record without a Direct3D object. The callers' static_cast relies on the kind test.
ShaderHandleRecord* UserShader(int32_t handle, int kind) {
  if (handle < 0 || ((handle & kHandleTypeMask) >> kHandleTypeShift) != kShaderHandleType) return nullptr;
  if (ValidateHandleWaitLoad(handle) < 0) return nullptr;
  auto* record = reinterpret_cast<ShaderHandleRecord*>(GetHandleRecord(handle));
  return record && record->kind == kind && record->d3d11Object ? record : nullptr;
}
}  // namespace

// Passing 1 marks the shader as the user's, so a later reset with keepUser leaves it and its input
// layout in place.
int Graphics_D3D11_DeviceState_SetUserVertexShader(int32_t shaderHandle) {
  ShaderHandleRecord* record = UserShader(shaderHandle, 0);
  if (!record) return -1;
  return Graphics_D3D11_DeviceState_SetVertexShader(static_cast<ID3D11VertexShader*>(record->d3d11Object), 1);
}

// The 0 says the shader did not come from the shader choice, which marks the 2D set-up stale. A
// bad handle returns -1 and leaves the current shader bound.
int Graphics_D3D11_DeviceState_SetUserPixelShader(int32_t shaderHandle) {
  ShaderHandleRecord* record = UserShader(shaderHandle, 1);
  if (!record) return -1;
  return Graphics_D3D11_DeviceState_SetPixelShader(static_cast<ID3D11PixelShader*>(record->d3d11Object), 0);
}

int Graphics_D3D11_DeviceState_SetUserGeometryShader(int32_t shaderHandle) {
  ShaderHandleRecord* record = UserShader(shaderHandle, 2);
  if (!record) return -1;
  return Graphics_D3D11_DeviceState_SetGeometryShader(static_cast<ID3D11GeometryShader*>(record->d3d11Object));
}

int Graphics_D3D11_DeviceState_SetGeometryShader(ID3D11GeometryShader* shader) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.geometryShader == shader)) return 0;
  s.geometryShader = shader;
  D3D11DeviceContext_GSSetShader(shader);
  MarkSetupStale();
  return 0;
}

// With no geometry shader cached there is nothing to unbind, except under the force flag, when the
// null is sent anyway because the context may hold something else.
int Graphics_D3D11_DeviceState_ResetGeometryShader() {
  if (!Device()) return -1;
  if (!S().geometryShader && !S().force) return 0;
  return Graphics_D3D11_DeviceState_SetGeometryShader(nullptr);
}

// Unbinds the vertex shader and the input layout as a pair. With keepUser set and a user shader
// bound it returns before touching either, and the set-up is not marked stale.
int Graphics_D3D11_DeviceState_ResetVertexShader(int keepUser) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (keepUser && s.userVertexShader && s.vertexShader) return 0;
  if (s.vertexShader || s.force) {
    s.vertexShader = nullptr;
    s.userVertexShader = 0;
    D3D11DeviceContext_VSSetShader(nullptr);
  }
  // The null goes to the context directly, because Graphics_D3D11_DeviceState_SetInputLayout
  // merely records a null layout.
  if (s.inputLayout || s.force) {
    s.inputLayout = nullptr;
    D3D11DeviceContext_IASetInputLayout(nullptr);
  }
  MarkSetupStale();
  return 0;
}

int Graphics_D3D11_DeviceState_SetInputLayout(ID3D11InputLayout* layout) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.inputLayout == layout)) return 0;
  s.inputLayout = layout;
  // A null layout changes the cache alone and the context keeps its old one. Setting the old
  // layout again afterwards therefore counts as a change and is sent.
  if (layout) D3D11DeviceContext_IASetInputLayout(layout);
  MarkSetupStale();
  return 0;
}

int Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.topology == topology)) return 0;
  s.topology = topology;
  D3D11DeviceContext_IASetPrimitiveTopology(topology);
  return 0;
}

int Graphics_D3D11_DeviceState_SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  // The format belongs to the key: one buffer read with another index size is a different binding.
  if (Unchanged(s.indexBuffer == buffer && s.indexFormat == format)) return 0;
  s.indexBuffer = buffer;
  s.indexFormat = format;
  if (buffer) D3D11DeviceContext_IASetIndexBuffer(buffer, format, 0);
  return 0;
}

int Graphics_D3D11_DeviceState_SetVertexBuffer(ID3D11Buffer* buffer, UINT stride) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.vertexBuffer == buffer && s.vertexStride == stride)) return 0;
  s.vertexBuffer = buffer;
  s.vertexStride = stride;
  // As with the index buffer, null is recorded but not sent. The stride is compared along with the
  // buffer, since the same buffer may be read with another vertex size.
  if (buffer) {
    const UINT offset = 0;
    D3D11DeviceContext_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  }
  return 0;
}

namespace {
// Shared by the vertex and pixel stages; the cache array passed in must belong to the stage that
// the vertex flag names. A range outside the slots returns -1 with nothing changed. One differing
// buffer, or the force flag, sends the whole range.
int SetConstantBuffers(ID3D11Buffer** cache, int start, int count, ID3D11Buffer* const* buffers, bool vertex) {
  if (!Device()) return -1;
  if (start < 0 || count < 0 || start + count > kD3D11ConstantBufferSlots) return -1;
  bool differs = S().force;
  for (int i = 0; i < count && !differs; ++i) differs = cache[start + i] != buffers[i];
  if (!differs) return 0;
  for (int i = 0; i < count; ++i) cache[start + i] = buffers[i];
  if (vertex) {
    D3D11DeviceContext_VSSetConstantBuffers((UINT)start, (UINT)count, buffers);
  } else {
    D3D11DeviceContext_PSSetConstantBuffers((UINT)start, (UINT)count, buffers);
  }
  return 0;
}
}  // namespace

int Graphics_D3D11_DeviceState_SetVSConstantBuffers(int start, int count, ID3D11Buffer* const* buffers) {
  return SetConstantBuffers(S().vsConstantBuffers, start, count, buffers, true);
}

int Graphics_D3D11_DeviceState_SetPSConstantBuffers(int start, int count, ID3D11Buffer* const* buffers) {
  return SetConstantBuffers(S().psConstantBuffers, start, count, buffers, false);
}

// Sends the smallest run of slots that covers every change. With start 0 and count 11, changes at
// 1 and 8 give first 1 and last 8, so eight views go out from slot 1, the unchanged ones between
// them included. An empty or out-of-range request returns 0 and binds nothing.
int Graphics_D3D11_DeviceState_SetShaderResourceViews(int start, int count, ID3D11ShaderResourceView* const* views) {
  if (!Device()) return -1;
  if (count < 1 || start < 0 || start + count > kD3D11ShaderResourceSlots) return 0;
  D3D11DeviceState& s = S();
  int first = -1, last = -1;
  for (int i = 0; i < count; ++i) {
    if (s.views[start + i] != views[i] || s.force) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) return 0;
  // The cache must be filled before the calls below, because they send the views straight from it.
  // All three stages get the same run, so one cached array can stand for each of them.
  for (int i = first; i <= last; ++i) s.views[start + i] = views[i];
  const UINT slot = (UINT)(start + first), n = (UINT)(last - first + 1);
  D3D11DeviceContext_PSSetShaderResources(slot, n, &s.views[slot]);
  D3D11DeviceContext_VSSetShaderResources(slot, n, &s.views[slot]);
  D3D11DeviceContext_GSSetShaderResources(slot, n, &s.views[slot]);
  return 0;
}

// ---- Targets and viewport ----

int Graphics_D3D11_DeviceState_ApplyRenderTargets() {
  // Binds the cached colour targets and depth buffer together. The lowest used slot sets the size
  // the others must match; without a colour target the depth buffer goes alone, with no size test.
  D3D11DeviceState& s = S();
  int first = -1;
  for (int i = 0; i < 8 && first < 0; ++i)
    if (s.targetTexture[i]) first = i;
  if (first >= 0) {
    const UINT w = s.targetDesc[first].Width, h = s.targetDesc[first].Height;
    for (int i = 0; i < 8; ++i) {
      if (!s.targetTexture[i]) continue;
      // Mixed sizes cannot be bound together: the previous binding stays.
      if (s.targetDesc[i].Width != w || s.targetDesc[i].Height != h) return 0;
    }
    // Makes a change of size in two calls work. Going from 640x480 to 1024x1024, the new colour
    // target meets the old depth buffer and is held back in the cache; once the new depth buffer
    // is set, the sizes agree and both are bound.
    if (s.depthTexture && (s.depthDesc.Width != w || s.depthDesc.Height != h)) return 0;
  }
  // All eight slots are sent, so an emptied one is unbound by its null view.
  D3D11DeviceContext_OMSetRenderTargets(8, s.targetView, s.depthView);
  return 0;
}

int Graphics_D3D11_DeviceState_SetRenderTarget(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot) {
  if (!Device()) return -1;
  if (slot < 0 || slot >= 8) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.targetTexture[slot] == texture && s.targetView[slot] == view)) return 0;
  // Has to precede the cache and binding changes: vertices already batched belong to the old
  // target.
  Flush();
  s.targetTexture[slot] = texture;
  s.targetView[slot] = view;
  if (texture) {
    texture->GetDesc(&s.targetDesc[slot]);
  } else {
    s.targetDesc[slot] = D3D11_TEXTURE2D_DESC{};
  }
  Graphics_D3D11_DeviceState_ApplyRenderTargets();
  // Binding a target does not change the viewport in Direct3D, so a view of a smaller mip level in
  // slot 0 gets a viewport of its own. At level 0 the viewport is left as it was.
  if (slot == 0 && texture && view) {
    D3D11_RENDER_TARGET_VIEW_DESC viewDesc;
    view->GetDesc(&viewDesc);
    UINT mip = 0;
    if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D) mip = viewDesc.Texture2D.MipSlice;
    if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) mip = viewDesc.Texture2DArray.MipSlice;
    if (mip > 0) {
      UINT w = s.targetDesc[0].Width, h = s.targetDesc[0].Height;
      // Halves once per level and stops at 1, as mip sizes do: 256x64 at level 3 goes 128x32,
      // 64x16, 32x8.
      for (UINT i = 0; i < mip; ++i) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
      }
      Graphics_D3D11_DeviceState_SetViewportRect(0, 0, (int)w, (int)h);
    }
  }
  return 0;
}

// Mirrors the colour setter: flush, cache, then bind through the common size test. The viewport
// stays untouched here.
int Graphics_D3D11_DeviceState_SetDepthStencil(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.depthTexture == texture && s.depthView == view)) return 0;
  Flush();
  s.depthTexture = texture;
  s.depthView = view;
  if (texture) {
    texture->GetDesc(&s.depthDesc);
  } else {
    s.depthDesc = D3D11_TEXTURE2D_DESC{};
  }
  Graphics_D3D11_DeviceState_ApplyRenderTargets();
  return 0;
}

int Graphics_D3D11_DeviceState_SetViewport(const D3D11_VIEWPORT* viewport) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  // Compared byte by byte, so values equal as numbers but not in bits, such as 0.0 and -0.0, count
  // as a change. The pointer is read without a test and must not be null.
  if (Unchanged(CompareBytes(&s.viewport, viewport, sizeof *viewport) == 0)) return 0;
  Flush();
  s.viewport = *viewport;
  D3D11DeviceContext_RSSetViewports(1, &s.viewport);
  return 0;
}

// Takes corners, with x2 and y2 exclusive: (10, 20, 110, 70) gives a viewport of 100x50 at (10,
// 20). The depth range is fixed at 0 to 1.
int Graphics_D3D11_DeviceState_SetViewportRect(int x1, int y1, int x2, int y2) {
  D3D11_VIEWPORT viewport{(FLOAT)x1, (FLOAT)y1, (FLOAT)(x2 - x1), (FLOAT)(y2 - y1), 0.0f, 1.0f};
  return Graphics_D3D11_DeviceState_SetViewport(&viewport);
}

// ---- Reapply and defaults ----

void Graphics_D3D11_DeviceState_ForgetBindings() { static_cast<D3D11Bindings&>(S()) = D3D11Bindings{}; }

// Sends the cached state again by handing each setter its own cached value. Without the force flag
// the setters would see nothing new and skip the work, so the flag spans the whole body.
void Graphics_D3D11_DeviceState_ReapplyAll() {
  if (!Device()) return;
  D3D11DeviceState& s = S();
  s.force = 1;
  MarkSetupStale();
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  D3D11DeviceContext_RSSetViewports(1, &s.viewport);
  Graphics_D3D11_DrawMode_SetTexture(g_D3D11DrawMode.texture);
  Graphics_D3D11_DeviceState_ApplyStateObjects_Forced();
  const int filterMode = s.drawFilterMode;
  // A negative filter mode is not sent again; the samplers then keep what the state objects above
  // gave them.
  if (filterMode >= 0) Graphics_D3D11_DeviceState_SetDrawFilterMode(filterMode);
  Graphics_D3D11_DeviceState_SetupShaderForDraw();
  // Copied before the setters run, so that whatever they write into the state cannot alter the
  // arguments of the calls that follow. The rasterizer description and the material below are
  // copied for the same reason.
  const D3D11_DEPTH_STENCIL_DESC depth = s.depthStencilDesc;
  Graphics_D3D11_DeviceState_SetDepthEnable(depth.DepthEnable);
  Graphics_D3D11_DeviceState_SetDepthWriteEnable(depth.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL);
  Graphics_D3D11_DeviceState_SetDepthFunc(depth.DepthFunc);
  const D3D11_RASTERIZER_DESC raster = s.rasterizerDesc;
  Graphics_D3D11_DeviceState_SetDepthBias(raster.DepthBias);
  Graphics_D3D11_DeviceState_SetFillMode(raster.FillMode);
  // Turns the Direct3D cull mode back into the setter's own numbers: 1 for back, 2 for front, 0
  // for none.
  Graphics_D3D11_DeviceState_SetCullMode(raster.CullMode == D3D11_CULL_BACK ? 1 : raster.CullMode == D3D11_CULL_FRONT ? 2 : 0);
  const MaterialParams material = s.material;
  Graphics_D3D11_DeviceState_SetMaterial(&material);
  Graphics_D3D11_DeviceState_SetSpecularEnable(s.specularEnable);
  Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(s.useVertexDiffuse);
  Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(s.useVertexSpecular);
  Graphics_D3D11_DeviceState_SetPrimitiveTopology(s.topology);
  if (s.inputLayout) Graphics_D3D11_DeviceState_SetInputLayout(s.inputLayout);
  Graphics_D3D11_DeviceState_SetVertexShader(s.vertexShader, s.userVertexShader);
  if (s.indexBuffer) Graphics_D3D11_DeviceState_SetIndexBuffer(s.indexBuffer, s.indexFormat);
  Graphics_D3D11_DeviceState_SetGeometryShader(s.geometryShader);
  Graphics_D3D11_DeviceState_SetPixelShader(s.pixelShader, s.pixelShaderByChoice);
  Graphics_D3D11_DeviceState_SetVertexBuffer(s.vertexBuffer, s.vertexStride);
  // Called directly, since it compares nothing with an earlier binding and works from the cache
  // alone.
  Graphics_D3D11_DeviceState_ApplyRenderTargets();
  D3D11DeviceContext_RSSetViewports(1, &s.viewport);
  D3D11Renderer& r = g_D3D11Renderer;
  RendererConstantBuffer* all[7] = {r.cbCommon, r.cbMatrix, r.cbTexture, r.cbSkinning,
                                    r.cbPixel,  r.cbShadowPixel, r.cbFilter};
  for (RendererConstantBuffer* cb : all) {
    if (!cb) continue;
    // Marked changed so that the update uploads the contents even if nobody has edited them since
    // the last upload. Null buffers are passed over.
    cb->changed = 1;
    Graphics_D3D11_ConstantBuffer_Update(cb);
  }
  RendererConstantBuffer* vs[4] = {r.cbCommon, r.cbMatrix, r.cbTexture, r.cbSkinning};
  RendererConstantBuffer* ps[4] = {r.cbCommon, r.cbPixel, r.cbShadowPixel, r.cbFilter};
  // The array order fixes the slots: the common block is slot 0 in both stages, and the other
  // three differ by stage. A stage is bound when all four of its buffers exist, otherwise its
  // slots are left alone.
  if (r.cbCommon && r.cbMatrix && r.cbTexture && r.cbSkinning) Graphics_D3D11_ConstantBuffer_SetVS(0, 4, vs);
  if (r.cbCommon && r.cbPixel && r.cbShadowPixel && r.cbFilter) Graphics_D3D11_ConstantBuffer_SetPS(0, 4, ps);
  // Lowered last; from here on the setters skip unchanged values again.
  s.force = 0;
}

// Writes the defaults into the cache and the draw mode first and has
// Graphics_D3D11_DeviceState_ReapplyAll send them at the end. A new default therefore belongs
// above that call. Returns -1 without a device, with nothing changed.
int Graphics_D3D11_DeviceState_SetDefault() {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  // New device objects: every cached filter shader is made again on first use.
  ResetFilterShaderCache();
  // The setters called below must not skip a default that happens to equal the cached value.
  s.force = 1;
  D3D11_RASTERIZER_DESC raster{};
  raster.FillMode = D3D11_FILL_SOLID;
  raster.CullMode = D3D11_CULL_NONE;
  raster.DepthClipEnable = TRUE;
  raster.MultisampleEnable = TRUE;
  s.rasterizerDesc = raster;
  s.rasterizerChanged = 1;
  D3D11_DEPTH_STENCIL_DESC depth{};
  depth.DepthEnable = FALSE;
  depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
  depth.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
  depth.StencilReadMask = 0xFF;
  depth.StencilWriteMask = 0xFF;
  // Keep on every outcome and a comparison that passes: if stencil is enabled later without
  // further settings, it neither rejects pixels nor changes the buffer.
  const D3D11_DEPTH_STENCILOP_DESC face{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                        D3D11_COMPARISON_ALWAYS};
  depth.FrontFace = face;
  depth.BackFace = face;
  s.depthStencilDesc = depth;
  s.depthStencilChanged = 1;
  D3D11_BLEND_DESC blend{};
  for (D3D11_RENDER_TARGET_BLEND_DESC& t : blend.RenderTarget)
    FillTargetBlend(&t, FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
                    D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL);
  s.callerBlendDesc = blend;
  for (int i = 0; i < kD3D11Samplers; ++i) {
    D3D11_SAMPLER_DESC& d = s.samplerDesc[i];
    d = D3D11_SAMPLER_DESC{};
    d.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    d.MipLODBias = 0.0f;
    d.MaxAnisotropy = D3D11_MAX_MAXANISOTROPY;  // used only by the anisotropic filter
    d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    // The whole float range, so the sampler does not limit which mip levels are used.
    d.MinLOD = -FLT_MAX;
    d.MaxLOD = FLT_MAX;
    SetSamplerChanged(i);
  }
  NoticeDefaultTextureAddressModes();
  s.drawFilterMode = 0;
  s.maxAnisotropy = D3D11_MAX_MAXANISOTROPY;
  SetIdentityMatrixF(&s.textureTransform);
  s.textureTransformEnable = 0;
  Graphics_D3D11_DeviceState_UpdateTextureTransformConstants();
  s.lightingEnable = 1;
  // The engine's default material: light grey diffuse and specular, power 20.
  const MaterialParams material{{0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0}, 20.0f};
  Graphics_D3D11_DeviceState_SetMaterial(&material);
  Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(1);
  Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(1);
  Graphics_D3D11_DeviceState_SetSpecularEnable(1);
  s.fogEnable = 0;
  Graphics_D3D11_DeviceState_SetFogColor(0);
  s.fogMode = 0;
  s.fogStart = 0.0f;
  s.fogEnd = 1.0f;
  s.fogDensity = 1.0f;
  Graphics_D3D11_DeviceState_UpdateFogConstants();
  const float black[4] = {0, 0, 0, 0};
  CopyBytes(s.ambient, black, sizeof s.ambient);
  Graphics_D3D11_DeviceState_UpdateAmbientConstants();
  int32_t width = 0, height = 0;
  GetScreenSize(&width, &height);
  // Stored without being sent; the reapply below passes it to the context.
  s.viewport = D3D11_VIEWPORT{0.0f, 0.0f, (FLOAT)width, (FLOAT)height, 0.0f, 1.0f};
  Graphics_D3D11_DrawMode_SetConstantSwitchA(0);
  Graphics_D3D11_DrawMode_SetConstantSwitchB(0);
  Graphics_D3D11_DrawMode_SetConstantSwitchC(0);
  Graphics_D3D11_DrawMode_SetKeepDestinationAlpha(0);
  const SwapChainEntry& main = g_SwapChains.entries[g_D3D11Renderer.mainSwapChain];
  // Runs under the force flag, so the back buffer is bound even if the cache already names it.
  Graphics_D3D11_DeviceState_SetRenderTarget(main.backBuffer, main.backBufferTarget, 0);
  static const int32_t kNoCodes[7] = {0, 0, 0, 0, 0, 0, 0};
  s.blendRow = 0;
  CopyBytes(s.blendCodes, kNoCodes, sizeof s.blendCodes);
  s.keepDestinationAlpha = 0;
  s.blendChanged = 1;
  s.topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  // A mode of -1 is what the shader choice reads as no alpha test set by the user.
  Graphics_D3D11_DrawMode_SetAlphaTest(-1, 0);
  D3D11DrawMode& m = g_D3D11DrawMode;
  m.blendTexture = nullptr;
  m.blendBorderValue = -1;
  m.blendGraphMode = 0;
  // With no texture in the draw mode, the reapply's shader choice takes an untextured shader and
  // reads no view of an earlier texture.
  m.texture = nullptr;
  m.alphaTestFlag = 0;
  m.alphaChannelFlag = 0;
  m.textureBindingStale = 1;
  // Graphics_D3D11_DeviceState_ReapplyAll raises and lowers the flag itself.
  s.force = 0;
  Graphics_D3D11_DeviceState_ReapplyAll();
  Graphics_D3D11_ResetVertexBatch();
  return 0;
}

int Graphics_D3D11_SetDefaultDrawState() { return Graphics_D3D11_DeviceState_SetDefault(); }

// Packs the draw colour for a vertex, in the byte order the device wants. Alpha is 255 without
// blending, otherwise the low eight bits of blendParam. With blending on, drawBright 0xFF8040 and
// blendParam 128 give 0x80FF8040 in BGRA order and 0x804080FF in the other.
uint32_t Graphics_D3D11_GetDrawColorPacked() {
  const DrawState& d = *FrontView().draw;
  const uint32_t alpha = d.blendMode == kDrawBlendNone ? 255u : (uint32_t)(d.blendParam & 0xFF);
  const uint32_t r = d.drawBright >> 16 & 0xFF, g = d.drawBright >> 8 & 0xFF, b = d.drawBright & 0xFF;
  if (GraphicsCaps().vertexColorBgra) return b | g << 8 | r << 16 | alpha << 24;
  return r | g << 8 | b << 16 | alpha << 24;
}

}  // namespace ReRaz
