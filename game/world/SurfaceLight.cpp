// The water surface: UpdateSurfaceWave bobs the surface line gSURF on a slowly
// changing sine, adds faint warm flashes and surface effects and releases an
// ambient object into open water now and then; SurfaceLight keeps twenty
// flickering light shafts that follow the camera (dimmed where the cells
// above the surface are closed) and a glow band along the surface. Stepped by
// the mode logic, initialised by the game reset, drawn by DrawFrame, moved by
// placed trigger objects.
#include "SurfaceLight.h"

#include <cmath>

#include "Assets.h"
#include "EnginePort.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "World.h"

namespace Trelvo {

// Shared by the wave, its release timer and the light shafts, so clearing it restarts all three.
SurfaceState gSurface;

namespace {

constexpr int32_t kNormalBlend = 17;
constexpr float kRestSurface = 200.0f;
// The shafts tile a 480-pixel window around the camera.
constexpr float kShaftWindow = 480.0f;
constexpr int32_t kAmbientCategory = 55, kAmbientType = 50;
constexpr int32_t kFirstEffectSlot = 1100, kLastEffectSlot = 1699;

int32_t Random(int32_t n) { return eng::GetRandomUpTo(n); }

// A triangle over (0, 2 peak): rises to peak at its middle; 0 outside.
float Tent(float v, float peak) { return v > 0.0f && v < 2.0f * peak ? peak - std::fabs(v - peak) : 0.0f; }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Sway runs up to 30 and the offset goes 0, 15, 0 over it. A negative starting sway holds the
// shaft still until it climbs past zero.
float SwayOffset(const SurfaceState::Shaft& shaft) { return Tent(shaft.sway, 15.0f); }

// Brightness of both draws: deeper and dimmer as the camera rises.
float Brightness() { return (45.0f - gSurface.depth) + (float)gSurface.level; }

void DrawBand(float verticalScale) {
  DrawWorldSpriteXY(gCamX, (float)gSURF - 35.0f, 12, 0, 20.0f, verticalScale, 0.0f, gImages.light00, 0);
}

// Advances the light by one frame without drawing. Values ease toward their targets here, so
// callers change the targets and the picture follows gradually.
void Step() {
  SurfaceState& st = gSurface;
  const float above = gCamY - (float)gSURF;
  // The pull grows with the step count: none at step 0, half the remaining gap at 50, all of it at
  // 100. From then on depth simply follows the camera.
  if (st.steps <= 100) {
    st.depth += (above - st.depth) * (float)st.steps * 0.01f;
  } else {
    st.depth = above;
  }
  // Each wrap length is twice the peak given to Tent for that value (2.5, 0.8, 15), so the
  // triangle is at zero on both sides of the wrap and nothing jumps. Subtracting keeps the
  // remainder.
  for (SurfaceState::Shaft& shaft : st.shafts) {
    shaft.phaseA += (float)(Random(5) + 10) * 0.0001f;
    if (shaft.phaseA > 5.0f) shaft.phaseA -= 5.0f;
    shaft.phaseB += (float)(Random(5) + 10) * 0.0003f;
    if (shaft.phaseB > 1.6f) shaft.phaseB -= 1.6f;
    shaft.sway += (float)(Random(5) + 10) * 0.005f;
    if (shaft.sway > 30.0f) shaft.sway -= 30.0f;
  }
  // Twenty shafts 24 apart fill exactly 480 pixels, so moving one by the whole window keeps the
  // spacing. One move is made per step, and a longer camera jump takes several steps to catch up.
  for (SurfaceState::Shaft& shaft : st.shafts) {
    if (shaft.x < gCamX - 240.0f) shaft.x += kShaftWindow;
    if (shaft.x > gCamX + 240.0f) shaft.x -= kShaftWindow;
  }
  // The row just above the surface line: 200 / 12 - 1 = 15.
  const int32_t row = gSURF / 12 - 1;
  for (SurfaceState::Shaft& shaft : st.shafts) {
    const int32_t column = (int32_t)((SwayOffset(shaft) + shaft.x) / 12.0f);
    int32_t open = 0;
    // Five columns round the swayed shaft are tested. One that counts gives 3, two give 6, and
    // three or more are held to 7.
    for (int32_t c = column - 2; c <= column + 2; ++c) {
      int32_t value = 0;
      if (!MapCellAt(row, c, &value) || value >= -1) open += 3;
    }
    if (open > 6) open = 7;
    // One unit per step, so a shaft passing under an edge fades over up to seven steps instead of
    // switching.
    shaft.openness += shaft.openness < open ? 1 : shaft.openness > open ? -1 : 0;
  }
  st.level += st.level < st.levelTarget ? 1 : st.level > st.levelTarget ? -1 : 0;
  st.density += (st.densityTarget - st.density) * 0.1f;
  st.skew += (gShaftSkew - st.skew) * 0.1f;
  float target = st.tiltSetting;
  // A setting of -0.9 or below means the tilt follows the camera: none at x = 1250, -0.15 at x =
  // 1000, and held at 0.2 either way.
  if (st.tiltSetting <= -0.9f) target = Clamp((1250.0f - gCamX) * -0.0006f, -0.2f, 0.2f);
  st.tilt += (target - st.tilt) * 0.1f;
  st.steps += 1;
}

void DrawGlow(float verticalScale) {
  const int32_t r = Random(6);
  int32_t alpha = (int32_t)(Brightness() * ((float)r * 0.1f + 6.0f));
  // The hold at 230..255 comes before the 0.33, so the band is drawn at 75 to 84 and the flicker
  // stays slight.
  alpha = alpha < 230 ? 230 : alpha > 255 ? 255 : alpha;
  eng::SetBlendModeParam(kNormalBlend, (int32_t)(alpha * 0.33));
  DrawBand(verticalScale);
  eng::SetBlendModeParam(kNormalBlend, 255);
}

void DrawShafts() {
  const SurfaceState& st = gSurface;
  const float b = Brightness();
  const int32_t r = Random(6);
  int32_t light = (int32_t)(b * ((float)r * 0.1f + 6.0f));
  light = light < 70 ? 70 : light > 100 ? 100 : light;
  // Takes effect only when brightness is negative: -30 shortens the shafts by 0.3, and the loss
  // stops at 0.5.
  const float d = Clamp(b * 0.01f, -0.5f, 0.0f);
  for (const SurfaceState::Shaft& shaft : st.shafts) {
    const float a = Tent(shaft.phaseA, 2.5f), bb = Tent(shaft.phaseB, 0.8f);
    // t is the signed distance from the camera, so with a lean the shafts on one side grow wider
    // and longer while those on the other side shrink.
    const float t = gCamX - shaft.x, lean = st.tilt + st.skew;
    const float across = Clamp(a + 1.3f - t * 0.02f * lean, 0.1f, 3.5f);
    const float down = st.density + (bb + 0.4f - t * 0.015f * lean + d);
    // 0.143 is about 1/7, which makes full openness 1. Closed shafts keep 0.3 of the light: with
    // light at 100, openness 0 draws at 30 and openness 7 at 100.
    eng::SetBlendModeParam(kNormalBlend, (int32_t)(((float)shaft.openness * 0.143f * 0.7f + 0.3f) * (float)light));
    DrawWorldSpriteXY(shaft.x + SwayOffset(shaft), (float)gSURF - 40.0f, 12, 0, across, down, st.tilt,
                      gImages.light01, 0);
  }
  eng::SetBlendModeParam(kNormalBlend, 30);
  DrawBand(1.0f);
  // Back to full strength, since the blend setting would otherwise carry over into later draws.
  eng::SetBlendModeParam(kNormalBlend, 255);
}

// An ambient object let go into open water near the camera, with a sound.
void Release() {
  SurfaceState& st = gSurface;
  const int32_t c = Random(12) - 4;
  const int32_t x = (int32_t)(6.0f + gCamX + 12.0f * (float)c);
  int32_t y = -1;
  // Tries ten heights downward and stops at the first cell with a negative value. The added 6
  // makes 270 test row 23 and 378 test row 32.
  for (int32_t probe = 270; probe <= 378 && y < 0; probe += 12) {
    int32_t value = 0;
    if (MapCellAt((6 + probe) / 12, x / 12, &value) && value < 0) y = probe;
  }
  // No such cell, or fifty live effects: the timer still moves, and an expired one gets a new
  // wait, so the next try comes later rather than on the next frame.
  if (y < 0 || gLiveEffects >= 50) {
    st.releaseTimer = st.releaseTimer <= 0 ? Random(120) + 60 - 1 : st.releaseTimer - 1;
    return;
  }
  gLastSpawned = 0;
  // The first slot SpawnObject accepts is taken. The search begins gNextSpawnOffset past the
  // range's start, and the offset is left at 10 afterwards.
  for (int32_t slot = kFirstEffectSlot + gNextSpawnOffset; slot <= kLastEffectSlot; ++slot) {
    GameObject& record = ObjectPool[slot];
    if (SpawnObject(&record, kAmbientCategory, kAmbientType, (float)x, (float)y, -1) == 1) {
      record.slot = slot;
      gLastSpawned = slot;
      break;
    }
  }
  gNextSpawnOffset = 10;
  // Reached with time left on an early release at 25 or 50. That object gets no push, size change
  // or sound, and the countdown runs on.
  if (st.releaseTimer > 0) {
    st.releaseTimer -= 1;
    return;
  }
  GameObject& spawned = ObjectPool[gLastSpawned];
  spawned.velY -= 0.5f;
  spawned.size -= 1;
  PlaySoundEffect(Random(2) / 2 + 25, (int32_t)((float)x - gCamX), (int32_t)((float)y - gCamY), 1,
                  (float)Random(5) * 0.1f + 0.5f, 20);
  st.releaseTimer = Random(120) + 60 - 1;
}

}  // namespace

namespace {
// The wave and its release timer step on every frame of every phase, so the
// shell's globals reset clears them too.
void ClearSurfaceState() { gSurface = SurfaceState(); }
// The constant exists for its initialiser, which registers the reset while the program's globals
// are being set up.
const bool kClearedWithShellGlobals = (AddShellGlobalsReset(ClearSurfaceState), true);
}  // namespace

// Unlike the shell reset above, this also spreads the shafts 24 pixels apart across the window.
void ResetSurfaceState() {
  gSurface = SurfaceState();
  for (int k = 0; k < 20; ++k) gSurface.shafts[k].x = 24.0f * (float)k;
}

// Code -1 starts the light, 0 sets new targets, 3 steps it, 1 draws the glow and 2 the shafts;
// other codes do nothing. The density `a` is taken whole at -1 but in hundredths at 0.
void SurfaceLight(int32_t code, float f, int32_t a, int32_t b) {
  SurfaceState& st = gSurface;
  if (code == -1) {
    st.steps = 0;
    for (int k = 0; k < 20; ++k) {
      SurfaceState::Shaft& shaft = st.shafts[k];
      shaft.x = 24.0f * (float)k;
      shaft.phaseA = (float)Random(10) * 0.1f;
      shaft.phaseB = (float)Random(100) * 0.01f;
      shaft.sway = (float)(Random(60) - 30);
    }
    if (gSTAGE == 0) {
      UpdateCamera(150.0f, 250.0f, 7.85f, -1);
      st.depth = 250.0f - (float)gSURF;
    } else {
      st.depth = 0.0f;
    }
    // A start of -0.9 or below begins at -0.2, while tiltSetting keeps the raw value so that Step
    // goes on to follow the camera.
    st.tilt = f > -0.9f ? f : -0.2f;
    st.tiltSetting = f;
    st.level = st.levelTarget = b;
    st.density = st.densityTarget = (float)a;
    gShaftSkew = 0.0f;
    st.skew = 0.0f;
  } else if (code == 0) {
    st.densityTarget = (float)a * 0.01f;
    st.tiltSetting = f;
    st.levelTarget = b;
  } else if (code == 3) {
    Step();
  } else if (code == 1) {
    DrawGlow(0.5f);
  } else if (code == 2) {
    DrawShafts();
  }
}

void UpdateSurfaceWave() {
  // A zero flag holds everything here: the wave, the flashes and the release timer.
  if (!gSpeedFlag) return;
  SurfaceState& st = gSurface;
  st.amplitude += (st.amplitudeTarget - st.amplitude) * 0.05f;
  const int32_t phase = st.wavePhase;
  if (phase == 4 || phase == 9 || phase == 14 || phase == 19) {
    const int32_t r = Random(6);
    // Each channel is weaker than the one before, which gives the warm tint: r = 5 flashes 5, 4,
    // 3.
    if (r > 3) ScreenFlash(r, (int32_t)(r * 0.8), (int32_t)(r * 0.7), 0, 0, 10, 10);
  }
  // Nothing is spawned in the first fifth of a wave: with a period of 100 the phase must be past
  // 20.
  if (phase % 4 == 0 && Random(3) == 0 && (float)phase > 0.2f * (float)st.wavePeriod) {
    SpawnEffectCluster(gCamX + 100.0f, (float)gSURF, (float)Random(25) * 0.01f + 0.2f, st.amplitudeTarget * -2.0f, 0);
  }
  // A new wave starts at phase 0, where the sine is zero, so changing the period does not jolt the
  // surface. Taller waves last longer: a target of 0.5 gives a period of about 80, or some 40
  // frames at two per frame.
  if (st.wavePhase > st.wavePeriod) {
    st.wavePhase = 0;
    st.amplitudeTarget = (float)Random(70) * 0.01f + 0.3f;
    st.wavePeriod = (int32_t)(st.amplitudeTarget * 160.0f);
  }
  // Swings up to twice the amplitude round 200: amplitude 1 reaches 202 a quarter of the way
  // through.
  gSURF = (int32_t)(2.0 * std::sin(6.2832 / st.wavePeriod * st.wavePhase) * st.amplitude + kRestSurface);
  st.wavePhase += 2;
  int32_t& timer = st.releaseTimer;
  if (timer > 0 && timer != 25 && timer != 50) {
    timer -= 1;
    return;
  }
  // At 50 and 25 a random draw may let an object go early. Release lowers or renews the timer on
  // each of its paths, so the count cannot stick at these values.
  if ((timer == 25 || timer == 50) && Random(2) != 0) {
    timer -= 1;
    return;
  }
  Release();
}

}  // namespace Trelvo
