// Shadow maps on Direct3D 9: the device objects behind a ShadowMap handle
// (made and released by their callers and with the other handles' objects
// around a device re-creation), and the constants of the lit shaders: per
// slot of the front-end's three shadow-map slots, the depth terms and
// casting lights in the pixel registers and the light's view-projection
// matrix in the vertex registers. The dispatch's light refresh and the
// shader set-up send the constants.
#include <cstring>

#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9State.h"
#include "Graphics/RzGraphicsView.h"
#include "Core/RzLog.h"
#include "Graphics/RzShaderHandle.h"

namespace ReRaz {

namespace {

constexpr int kShadowMapSlots = 3;

const ShadowMapHead* SlotMap(int slot) {
  const int32_t handle = FrontView().draw->shadowMaps[slot];
  if (handle <= 0) return nullptr;
  return reinterpret_cast<const ShadowMapHead*>(GetShadowMapRecord(handle, 0));
}

// Colour types of the format table a shadow map's colour texture takes.
constexpr int kShadowMapColor16 = 42, kShadowMapColor16Float = 43, kShadowMapColor32Float = 44;

}  // namespace

D3D9ShadowMapRecord* Graphics_D3D9_ShadowMapRecord(int32_t handle) {
  return reinterpret_cast<D3D9ShadowMapRecord*>(GetShadowMapRecord(handle, 0));
}

int Graphics_D3D9_ShadowMap_CreateTexture(D3D9ShadowMapRecord* record, int handOver) {
  if (!g_D3D9.device || !record) return -1;
  ShadowMapHead& head = record->head;
  if (head.bitDepth == 16) {
    head.colorFormatIndex = head.floatFormat ? kShadowMapColor16Float : kShadowMapColor16;
    head.depthFormatIndex = 0;
  } else {
    head.colorFormatIndex = kShadowMapColor32Float;
    head.depthFormatIndex = 2;
  }
  const D3DFORMAT color = g_D3D9Formats.formats[head.colorFormatIndex];
  if (color == D3DFMT_UNKNOWN) {
    AddLogUtf16(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  const UINT width = (UINT)head.width, height = (UINT)head.height;
  if (!record->depthSurface &&
      FAILED(Direct3DDevice9_CreateDepthStencilSurface_ASync(
          width, height, g_D3D9Formats.formats[kD3D9FormatDepth16 + head.depthFormatIndex], D3DMULTISAMPLE_NONE, 0,
          FALSE, &record->depthSurface, nullptr, handOver))) {
    record->depthSurface = nullptr;
    AddLogUtf16(u"シャドウマップ用深度サーフェスの作成に失敗しました\n");
    return -1;
  }
  if (!record->texture &&
      FAILED(Direct3DDevice9_CreateTexture_ASync(width, height, 1, D3DUSAGE_RENDERTARGET, color, D3DPOOL_DEFAULT,
                                                 &record->texture, nullptr, handOver))) {
    record->texture = nullptr;
    AddLogUtf16(u"シャドウマップ用テクスチャの作成に失敗しました\n");
    return -1;
  }
  if (!record->surface && FAILED(Direct3DTexture9_GetSurfaceLevel_ASync(record->texture, 0, &record->surface, handOver))) {
    record->surface = nullptr;
    AddLogUtf16(u"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
    return -1;
  }
  return 0;
}

int Graphics_D3D9_ReleaseShadowMap(D3D9ShadowMapRecord* record) {
  if (!record) return 0;
  D3D9DeviceState& s = g_D3D9State;
  // No stage or target may keep an object that goes.
  for (int stage = 0; stage < kD3D9Stages; ++stage) {
    if (record->texture && s.stages[stage].texture == record->texture)
      Graphics_D3D9_DeviceState_BindStageTexture(stage, nullptr);
  }
  for (IDirect3DSurface9*& target : s.renderTargets) {
    if (record->surface && target == record->surface) target = nullptr;
  }
  Direct3D9_ReleaseSurface(record->depthSurface);
  record->depthSurface = nullptr;
  Direct3D9_ReleaseSurface(record->surface);
  record->surface = nullptr;
  Direct3D9_ReleaseTexture(record->texture);
  record->texture = nullptr;
  return 0;
}

void Graphics_D3D9_RefreshLightShaderState() {
  D3D9PsShadowMapTerms terms{};
  for (int s = 0; s < kShadowMapSlots; ++s) {
    D3D9ShadowSlotTerms& t = terms.slots[s];
    t = D3D9ShadowSlotTerms{1.0f, 0.0f, {1.0f, 1.0f, 1.0f}};
    // Lights keep no list of the maps they cast into: each casts into every map.
    if (const ShadowMapHead* map = SlotMap(s)) {
      t.adjustDepth = map->shaderParams[0];
      t.gradation = map->shaderParams[1];
    }
  }
  float registers[kD3D9PsShadowMapTermRegisters][4];
  std::memcpy(registers, &terms, sizeof registers);
  Graphics_D3D9_SetEngineConstantF(kShaderConstantPixelFloat, kD3D9PsShadowMapTerms, registers[0],
                                   kD3D9PsShadowMapTermRegisters);
}

void Graphics_D3D9_RefreshShadowMapState() {
  D3D9VsShadowMapMatrices m{};
  for (int s = 0; s < kShadowMapSlots; ++s) {
    const ShadowMapHead* map = SlotMap(s);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m.slots[s][r][c] = map ? map->lightViewProjection[c * 4 + r] : c == 3 ? -1.0f : 0.0f;
  }
  Graphics_D3D9_SetEngineConstantF(kShaderConstantVertexFloat, kD3D9VsShadowMapMatrices, m.slots[0][0],
                                   (int)sizeof m / 16);
}

}  // namespace ReRaz
