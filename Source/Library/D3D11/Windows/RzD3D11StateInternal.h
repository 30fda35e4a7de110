// Helpers shared by the files of the device-state cache (RzD3D11State,
// RzD3D11StateObjects, RzD3D11Constants, RzD3D11ShaderChoice); nothing else
// includes it.
#pragma once

#include "D3D11/Windows/RzD3D11Call.h"
#include "D3D11/Windows/RzD3D11Draw.h"
#include "D3D11/Windows/RzD3D11State.h"

namespace ReRaz {
namespace d3d11state {

inline D3D11DeviceState& S() { return g_D3D11State; }
inline bool Device() { return g_D3D11.device != nullptr; }
inline void Flush() { Graphics_D3D11_FlushAll(); }
// True when a setter has nothing to do: the value is in place and not forced.
inline bool Unchanged(bool same) { return same && !S().force; }
inline void MarkSetupStale() { g_D3D11DrawMode.setupStale = 1; }

// Marks a sampler for re-creation at the next state apply.
inline void SetSamplerChanged(int i) {
  S().samplerChanged[i] = 1;
  S().samplersChanged = 1;
}

// One render target's blend description from D3D11 values.
void FillTargetBlend(D3D11_RENDER_TARGET_BLEND_DESC* target, int enable, int src, int dest, int op, int srcAlpha,
                     int destAlpha, int opAlpha, int mask);

}  // namespace d3d11state
}  // namespace ReRaz
