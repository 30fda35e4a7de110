// The water surface's light shafts and wave: their state (tests read it),
// the placed map objects' and the reset's command and the mode logic's step.
#pragma once

#include <cstdint>

namespace Trelvo {

struct SurfaceState {
  struct Shaft {
    float x = 0.0f;
    float phaseA = 0.0f, phaseB = 0.0f, sway = 0.0f;  // flicker (0..5, 0..1.6) and sway (0..30)
    int32_t openness = 0;                             // 0..7: how open the cells above are
  };
  Shaft shafts[20];
  int32_t steps = 0;
  float depth = 0.0f;  // camera height above the surface, eased in
  int32_t level = 0, levelTarget = 0;
  float density = 0.0f, densityTarget = 0.0f;
  float tilt = 0.0f, tiltSetting = 0.0f, skew = 0.0f;
  // The wave.
  float amplitude = 0.0f, amplitudeTarget = 1.0f;
  int32_t wavePeriod = 160, wavePhase = 0, releaseTimer = 25;
};
extern SurfaceState gSurface;

void ResetSurfaceState();
void SurfaceLight(int32_t code, float f, int32_t a, int32_t b);
void UpdateSurfaceWave();

}  // namespace Trelvo
