// Screen fades (dark, white, grey), the red warning flash, the heartbeat pop
// scale with the health icon, and the coin slot: command functions stepped by
// the mode logic every tick and drawn by the HUD (ShellScreens.h).
#include "ScreenEffects.h"

#include "Assets.h"
#include "EnginePort.h"
#include "Messages.h"
#include "ShellScreens.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "World.h"

namespace Trelvo {

// Keeps the fades, flash, pop and coin slot in one shared state, each behind a function whose code
// argument picks the action: start or request, step, or draw. Time passes only in the step codes,
// and drawing just reads the levels, so a skipped step freezes an effect. The pop scale and the
// credit count live in globals outside that state, and the pop and coin steps write to them
// directly.
ScreenEffectsState gEffects;

namespace {

constexpr int32_t kNormalBlend = 17;
// Per overlay (dark, white, grey): full level and step a tick.
constexpr int32_t kFadeFull[3] = {255, 255, 120};
constexpr int32_t kFadeSpeed[3] = {50, 25, 20};
// Levels set at once by codes 10, 20 and 30.
constexpr int32_t kFadeAtOnce[3] = {255, 255, 60};
constexpr int32_t kSoundCoinIn = 43, kSoundCredit = 34;

int32_t Scaled(float value) { return (int32_t)(value * gLayoutScale); }

// A full-screen layer at a level: the black board, or a filled rectangle.
void DrawOverlay(int32_t level, int32_t graph, uint32_t colour, bool useGraph) {
  // Level 0 has nothing to show, and levels past 255 are refused rather than clamped.
  if (level <= 0 || level >= 256) return;
  eng::SetBlendModeParam(kNormalBlend, level);
  const int32_t size = Scaled(2000.0f);
  if (useGraph) {
    eng::DrawGraphStretched(0, 0, size, size, graph, 1);
  } else {
    eng::DrawRectangle(0, 0, size, size, colour, 1);
  }
  // Back to full strength, or whatever is drawn next would take on this layer's level.
  eng::SetBlendModeParam(kNormalBlend, 255);
}

}  // namespace

void ResetScreenEffects() {
  gEffects = ScreenEffectsState();
  // A finished pop rests at 0.98, so 1.0 is seen only until the first pop.
  gPopScale = 1.0f;
}

// Codes 1 to 3 only request a layer for the next step and return its present level, which tells
// the caller how far the fade has come; the other codes return 0.
int32_t ScreenFade(int32_t code) {
  ScreenEffectsState& e = gEffects;
  if (code >= 1 && code <= 3) {
    const int32_t before = e.fadeLevel[code - 1];
    e.fadeHold[code - 1] = 1;
    return before;
  }
  if (code == 10 || code == 20 || code == 30) {
    const int i = code / 10 - 1;
    e.fadeLevel[i] = kFadeAtOnce[i];
    e.fadeHold[i] = 1;
  } else if (code == -1) {
    for (int i = 0; i < 3; ++i) {
      const int32_t target = e.fadeHold[i] ? kFadeFull[i] : 0;
      int32_t& level = e.fadeLevel[i];
      // Dark climbs 50, 100 .. 250 and is cut to 255 on the sixth step, so a level never swings
      // past its target.
      if (level < target) level = level + kFadeSpeed[i] > target ? target : level + kFadeSpeed[i];
      if (level > target) level = level - kFadeSpeed[i] < target ? target : level - kFadeSpeed[i];
      // A request lasts one step: unless it is repeated before the next one, the layer sinks back
      // towards 0.
      e.fadeHold[i] = 0;
    }
  } else if (code == -2) {
    DrawOverlay(e.fadeLevel[0], gImages.blackBoard, 0, true);
  } else if (code == -3) {
    DrawOverlay(e.fadeLevel[1], -1, eng::MakeScreenColorValue(255, 255, 255), false);
  } else if (code == -4) {
    DrawOverlay(e.fadeLevel[2], -1, eng::MakeScreenColorValue(60, 60, 60), false);
  }
  return 0;
}

void FlashPulse(int32_t code) {
  ScreenEffectsState& e = gEffects;
  if (code == 1) {
    e.flashStep = 0;
  } else if (code == 0 && e.flashStep >= 0) {
    // Fourteen steps up reach 70 and fourteen down reach 0. Code 1 keeps the current level, so a
    // flash restarted at 70 climbs to 140 and has to be forced to 0 at the end.
    e.flashLevel += e.flashStep < 14 ? 5 : -5;
    if (e.flashLevel < 0) e.flashLevel = 0;
    if (e.flashLevel > 255) e.flashLevel = 255;
    if (e.flashStep > 30) {
      e.flashLevel = 0;
      // The increment below makes this -1, the idle value.
      e.flashStep = -2;
    }
    e.flashStep += 1;
  } else if (code == -1) {
    DrawOverlay(e.flashLevel, -1, eng::MakeScreenColorValue(255, 0, 0), false);
  }
}

void PopScale(int32_t code, int32_t x, int32_t y) {
  ScreenEffectsState& e = gEffects;
  if (code == 1) {
    gPopScale = 0.98f;
    e.popStep = 0;
  } else if (code == 0 && e.popStep >= 0) {
    // A quick swell, a short fall, then a slow settle.
    double scale = gPopScale;
    // From 0.98 the swell gives 1.18 and 1.38, six falls lead to 1.08, and the settle meets the
    // 0.98 floor well before step 34.
    if (e.popStep <= 1) {
      scale += 0.2;
    } else if (e.popStep <= 7) {
      scale -= 0.05;
    } else if (e.popStep <= 34) {
      scale -= 0.008;
    } else {
      e.popStep = -2;
      scale = 0.98;
    }
    if (scale <= 0.98) scale = 0.98;
    if (scale >= 1.4) scale = 1.4;
    gPopScale = (float)scale;
    e.popStep += 1;
  } else if (code == -1) {
    // Health 500 gives frame 17 and 999 gives 34; the two limits keep the index within 0..35.
    const int32_t frame = gHudHp >= 1000 ? 35 : gHudHp <= 0 ? 0 : (int32_t)(gHudHp * 0.035);
    const float s = gLayoutScale;
    eng::DrawGraphRotatedAboutCentre((int32_t)((float)x * s), (int32_t)((float)y * s), 35, 25, gPopScale * 3.5 * s,
                                     0.0, gHud.inc[frame], 1, 0, 0);
  }
}

void CoinSlot(int32_t code, int32_t x, int32_t y, float scale) {
  ScreenEffectsState& e = gEffects;
  if (code == 0) {
    if (!e.coinDropping && e.coinSlotShow == 0) {
      e.coinSlotHide = e.coinSlotHide + 20 > 80 ? 80 : e.coinSlotHide + 20;
      return;
    }
    e.coinSlotHide = e.coinSlotHide - 30 < 0 ? 0 : e.coinSlotHide - 30;
    // The coin waits for the slot to open fully (80, 50, 20, 0), then needs nine moves from -120
    // to pass 80 and pay one credit.
    if (e.coinDropping && e.coinSlotHide == 0) {
      e.coinY += 25;
      if (e.coinY > 80) {
        e.coinDropping = 0;
        e.coinY = -120;
        e.coinBounce = 0;
        e.coinSpin = 0.0f;
        PlaySoundEffect(kSoundCredit, 0, 0, 1, 1.0f, 20);
        gCredits += 1;
      }
    }
    if (e.coinY > 40) {
      e.coinBounce = (int32_t)((80 - e.coinY) * 0.3);
      e.coinSpin -= 0.4f;
    } else if (e.coinY >= 1) {
      e.coinBounce = (int32_t)(e.coinY * 0.3);
      e.coinSpin -= 0.4f;
    } else {
      e.coinSpin += 0.1f;
    }
  } else if (code == 2) {
    // A second coin during a drop is ignored, without sound or credit.
    if (!e.coinDropping) {
      e.coinDropping = 1;
      PlaySoundEffect(kSoundCoinIn, 0, 0, 1, 1.0f, 20);
    }
  } else if (code == 3) {
    e.coinSlotShow = x;
  } else if (code == 1) {
    const float s = gLayoutScale;
    const int32_t drawX = (int32_t)((float)x * s);
    const int32_t slotY = (int32_t)(((float)(e.coinSlotHide + e.coinBounce) * scale + (float)y) * s);
    if (e.coinSlotHide < 80) {
      eng::DrawGraphRotatedAboutCentre(drawX, slotY, 70, 40, scale * s, 0.0, gHud.slt[0], 1, 0, 0);
    }
    // Drawn between the slot's two pictures, so the coin passes behind the front one. Its frame
    // runs from 3 at -120 down to 0 from -39 on.
    if (e.coinDropping) {
      int32_t frame = -e.coinY / 40;
      if (frame < 0) frame = 0;
      if (frame > 3) frame = 3;
      const int32_t coinY = (int32_t)(((float)(e.coinY - e.coinBounce) * scale + (float)y) * s);
      eng::DrawGraphRotatedAboutCentre(drawX, coinY, 70, 40, scale * s, e.coinSpin, gHud.slt[2 + frame], 1, 0, 0);
    }
    if (e.coinSlotHide < 80) {
      eng::DrawGraphRotatedAboutCentre(drawX, slotY, 70, 40, scale * s, 0.0, gHud.slt[1], 1, 0, 0);
    }
  }
}

}  // namespace Trelvo
