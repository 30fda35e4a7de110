// The shadow-map constants of the lit shaders: per slot of the front-end's
// three shadow-map slots, the depth terms and casting lights in the pixel
// registers and the light's view-projection matrix in the vertex registers.
// The dispatch's light refresh and the shader set-up call it.
#include <cstring>

#include "RzD3D9State.h"
#include "RzGraphicsView.h"
#include "RzShaderHandle.h"

namespace ReRaz {

namespace {

constexpr int kShadowMapSlots = 3;

const ShadowMapHead* SlotMap(int slot) {
  const int32_t handle = FrontView().draw->shadowMaps[slot];
  if (handle <= 0) return nullptr;
  return reinterpret_cast<const ShadowMapHead*>(GetShadowMapRecord(handle, 0));
}

}  // namespace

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
