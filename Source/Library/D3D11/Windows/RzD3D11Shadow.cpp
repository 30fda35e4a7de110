// Shadow maps: the colour texture the depth pass renders into, its depth
// buffer, and the constants that tell the lit 3D shaders which shadow maps are
// in use, with which light matrices and for which lights, from the front
// end's shadow-map list. The dispatch's light refresh sends both.
#include "D3D11/Windows/RzD3D11Call.h"
// After the call layer's platform headers.
#include "Graphics/RzGraphicsView.h"
#include "D3D11/Windows/RzD3D11ConstantBuffers.h"
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11State.h"

#include "Core/RzBase.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphicsView.h"
#include "Core/RzLog.h"

namespace ReRaz {

// Gives null for a negative handle, a handle of another type, or, while noWait is 0, one whose
// wait for loading fails. With noWait set the validation is skipped altogether, and the record
// comes back after the sign and type tests alone.
ShadowMapRecord* Graphics_D3D11_GetShadowMapRecord(int32_t handle, int noWait) {
  if (handle < 0 || ((handle & kHandleTypeMask) >> kHandleTypeShift) != kShadowMapHandleType) return nullptr;
  if (!noWait && ValidateHandleWaitLoad(handle) < 0) return nullptr;
  return reinterpret_cast<ShadowMapRecord*>(GetHandleRecord(handle));
}

// Builds the depth pair first, then the colour texture with its target and shader views. A texture
// the record already holds is kept and its block skipped. Each failure logs and returns -1 at
// once, leaving what was made before it in the record for Graphics_D3D11_ReleaseShadowMap.
int Graphics_D3D11_CreateShadowMapTexture(ShadowMapRecord* record, int fromLoadingThread) {
  if (!g_D3D11.device || !record) return -1;
  // The record keeps indexes into the tables of g_D3D11Formats, not formats. Depth 16 takes colour
  // entry 43 or 42 by floatFormat with depth entry 0; every other bitDepth value takes entries 44
  // and 2 and ignores floatFormat.
  if (record->bitDepth == 16) {
    record->colorFormatIndex = record->floatFormat ? 43 : 42;
    record->depthFormatIndex = 0;
  } else {
    record->colorFormatIndex = 44;
    record->depthFormatIndex = 2;
  }
  const DXGI_FORMAT color = g_D3D11Formats.color[record->colorFormatIndex];
  // Tested before anything is created, so a device without the colour format leaves the record
  // with no new objects.
  if (color == DXGI_FORMAT_UNKNOWN) {
    AddLogUtf16(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  const int depth = record->depthFormatIndex;
  // One description serves both textures, with just Format and BindFlags changed between them.
  // Direct3D 11 binds a colour and a depth target together when size and sample count match, so
  // the shared fields must stay shared.
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = (UINT)record->width;
  desc.Height = (UINT)record->height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  if (!record->depthTexture) {
    desc.Format = g_D3D11Formats.depthTexture[depth];
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (FAILED(D3D11Device_CreateTexture2D(&desc, nullptr, &record->depthTexture, fromLoadingThread))) {
      record->depthTexture = nullptr;
      AddLogUtf16(u"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
      return -1;
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC view{};
    // The texture and its view take their formats from two tables by the same index, so entries at
    // one index have to be compatible.
    view.Format = g_D3D11Formats.depthStencilView[depth];
    view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    if (FAILED(D3D11Device_CreateDepthStencilView(record->depthTexture, &view, &record->depthView,
                                                  fromLoadingThread))) {
      record->depthView = nullptr;
      AddLogUtf16(u"シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
      return -1;
    }
  }
  if (!record->colorTexture) {
    desc.Format = color;
    // Both flags are needed: the depth pass renders into this texture, and the lit shaders later
    // read it through colorView.
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    if (FAILED(D3D11Device_CreateTexture2D(&desc, nullptr, &record->colorTexture, fromLoadingThread))) {
      record->colorTexture = nullptr;
      AddLogUtf16(u"シャドウマップ用テクスチャの作成に失敗しました\n");
      return -1;
    }
    D3D11_RENDER_TARGET_VIEW_DESC target{};
    target.Format = color;
    target.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    if (FAILED(D3D11Device_CreateRenderTargetView(record->colorTexture, &target, &record->colorTarget,
                                                  fromLoadingThread))) {
      record->colorTarget = nullptr;
      AddLogFormatUtf16(u"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                        (int)color, (int)record->width, (int)record->height);
      return -1;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = color;
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D.MipLevels = 1;
    if (FAILED(D3D11Device_CreateShaderResourceView(record->colorTexture, &view, &record->colorView,
                                                    fromLoadingThread))) {
      record->colorView = nullptr;
      AddLogFormatUtf16(u"シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                        (int)color, (int)record->width, (int)record->height);
      return -1;
    }
  }
  return 0;
}

// A view holds its own reference to its texture in Direct3D, so the texture may be released before
// its views. Each pointer is cleared as it goes, which makes a second call on the same record
// harmless; a null record is accepted too.
int Graphics_D3D11_ReleaseShadowMap(ShadowMapRecord* record) {
  if (!record) return 0;
  ReleaseAndClear(record->colorTexture, D3D11Texture2D_Release);
  if (record->colorView) Graphics_D3D11_ReleaseShaderResourceView(record->colorView);
  // Cleared by hand because this view goes through a release function that takes the pointer by
  // value, unlike the four released by ReleaseAndClear.
  record->colorView = nullptr;
  ReleaseAndClear(record->colorTarget, D3D11RenderTargetView_Release);
  ReleaseAndClear(record->depthTexture, D3D11Texture2D_Release);
  ReleaseAndClear(record->depthView, D3D11DepthStencilView_Release);
  return 0;
}

// Fills the pixel shader's block for all three map slots on each run, used or not, so values of a
// map that has since left the list do not linger. It does nothing without a device or when the
// constants cannot be edited.
void Graphics_D3D11_RefreshLightShaderState() {
  if (!g_D3D11.device) return;
  D3D11CbPsShadowMap* cb = EditConstants<D3D11CbPsShadowMap>();
  if (!cb) return;
  const D3D11DeviceState& s = g_D3D11State;
  int enabledLights = 0;
  for (int i = 0; i < 6; ++i) enabledLights += s.lightEnable[i] ? 1 : 0;
  const int perSlotLights = enabledLights < 3 ? enabledLights : 3;
  for (int k = 0; k < 3; ++k) {
    // Without a map: depth adjusted by 1, no gradation, every light enabled.
    D3D11ShadowMapBlock block{1.0f, 0.0f, 1.0f, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f}};
    if (ShadowMapRecord* shadow = Graphics_D3D11_GetShadowMapRecord(FrontView().draw->shadowMaps[k], 0)) {
      block.AdjustDepth = shadow->shaderParams[0];
      block.GradationParam = shadow->shaderParams[1];
      // The front-end's lights say which of them cast into this map; lights
      // without a record cast into every map.
      float* enable[3] = {&block.EnableLight0, &block.EnableLight1, &block.EnableLight2};
      for (int light = 0; light < perSlotLights; ++light) *enable[light] = 1.0f;
    }
    cb->ShadowMap[k] = block;
  }
}

// Writes the vertex shader's light matrix for each of the three slots, from the same list of
// handles that Graphics_D3D11_RefreshLightShaderState reads, so slot k means the same map in both
// constant blocks.
void Graphics_D3D11_RefreshShadowMapState() {
  D3D11CbVsOtherMatrix* cb = EditConstants<D3D11CbVsOtherMatrix>();
  if (!cb) return;
  for (int k = 0; k < 3; ++k) {
    float m[16];
    if (ShadowMapRecord* shadow = Graphics_D3D11_GetShadowMapRecord(FrontView().draw->shadowMaps[k], 0)) {
      // The constants hold the transpose of the record's matrix: element 12 of
      // lightViewProjection, for example, lands in m[3].
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) m[j * 4 + i] = shadow->lightViewProjection[i * 4 + j];
    } else {
      // Every point falls outside a map that is not there.
      for (int i = 0; i < 16; ++i) m[i] = (i % 4 == 3) ? -1.0f : 0.0f;
      // Transposed like a real map's matrix, so both cases share one layout: the -1 values move
      // from elements 3, 7, 11 and 15 to elements 12 to 15.
      float transposed[16];
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) transposed[j * 4 + i] = m[i * 4 + j];
      CopyBytes(m, transposed, sizeof m);
    }
    CopyBytes(cb->ShadowMapLightViewProjectionMatrix[k], m, sizeof m);
  }
}

// Touches no slot itself. It raises the two stale flags, so that the next shader choice reads the
// front end's shadow-map list again and binds the views it finds there.
int Graphics_D3D11_ClearShadowMapSlot() {
  g_D3D11DrawMode.shaderChoiceStale = 1;
  g_D3D11DrawMode.setupStale = 1;
  return 0;
}

}  // namespace ReRaz
