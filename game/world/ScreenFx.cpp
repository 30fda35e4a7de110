// Feedback of hits and explosions: two banks of fading colour flashes, the
// random screen shake, the directed impact shake and pad rumble. Requested by
// the world with the event's distance from the camera, stepped once a frame
// of play by the frame update; the compositor reads the shake offset.
#include <cmath>
#include <cstring>

#include "EnginePort.h"
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

// Turns requests into two summed flash colours, a screen offset and pad vibration that fade over
// the following steps. The public functions read their first argument as either a strength or
// colour, or as a command to step, draw or reset. A near-zero ImpactShake is the combined step: it
// overwrites this offset with the impact's part, lets ShakeStep add the random part, then advances
// the rumble. That order matters, because ShakeStep only adds and would otherwise pile up from one
// step to the next.
float gShakeX, gShakeY;

namespace {

constexpr int kFlashSlots = 60;
constexpr int kTints = 5;

struct FlashSlot {
  int32_t state;  // 0 free, 1 fading in, 2 holding, 3 fading out
  // Runs from 0 to 255 and scales the slot's colour when the bank is summed.
  int32_t level;
  int32_t r, g, b;
  int32_t hold, fadeIn, fadeOut;
};

struct FlashBank {
  FlashSlot slots[kFlashSlots];
  // Standing colours added to each sum without fading, until replaced or cleared.
  int32_t tints[kTints][3];
  FlashSum sum;
};

struct ShakeState {
  float strength;
  // Only ever negated by ShakeStep, so it must start as 1 or -1; a zero would hold that axis
  // still.
  int32_t sign[2];
  int32_t counter[2];
};

struct ImpactState {
  float strength, amplitude, t, targetDirection, direction;
};

struct RumbleState {
  int32_t accumulator;
  int32_t vibrating;
};

FlashBank gFlash[2];
ShakeState gShake;
ImpactState gImpact;
RumbleState gRumble;

// Amplitude of the impact curve: the first row whose bound is not below t.
struct CurveRow {
  float upTo, g;
};
// Bounds must ascend, because the first one not below t wins: t = 0.66 gives 9 and 1.32 gives 12.
// No row may hold exactly -1, which marks the end.
constexpr CurveRow kImpactCurve[] = {
    {0.7f, 9},  {1.4f, 12}, {2.1f, 14}, {2.8f, 15},  {3.5f, 14},  {4.2f, 12},  {5, 9},      {6, 6},     {7, 2},
    {8, -2},    {9, -4},    {10, -6},   {11, -4},    {12, -2},    {13, 0},     {14, 1},     {15, 2},    {16, 3},
    {17, 2},    {18, 1},    {19, 0},    {20, -0.7f}, {21, -1.4f}, {22, -2.1f}, {23, -1.4f}, {24, -0.7f}, {25, 0},
};

// -1 when the impact is over.
float ImpactCurve(float t) {
  if (t == 0) return 5;
  for (const CurveRow& row : kImpactCurve) {
    if (row.upTo >= t) return row.g;
  }
  return -1;
}

void ClearBank(FlashBank& bank) { std::memset(&bank, 0, sizeof bank); }

// r doubles as the command: 0 or more adds a flash, -1 steps and sums the bank, -2 draws it, -3
// clears it. With a negative hold, r, g and b set a tint instead, and distance is then the tint's
// index.
void Flash(FlashBank& bank, float share, int32_t r, int32_t g, int32_t b, int32_t distance, int32_t hold,
           int32_t fadeIn, int32_t fadeOut) {
  if (r >= 0) {
    if (hold < 0) {
      if (distance >= 0 && distance < kTints) {
        bank.tints[distance][0] = r;
        bank.tints[distance][1] = g;
        bank.tints[distance][2] = b;
      }
      return;
    }
    // Distance only decides whether the flash appears, at 300 and beyond not at all; it does not
    // dim the colour. When all slots are busy the new flash is dropped.
    if (EffectDistanceFactor(distance) < 0.001f) return;
    for (FlashSlot& slot : bank.slots) {
      if (slot.state != 0) continue;
      slot = {1, 0, r, g, b, hold, fadeIn, fadeOut};
      return;
    }
    return;
  }
  if (r == -1) {
    FlashSum sum = {0, 0, 0};
    for (FlashSlot& slot : bank.slots) {
      if (slot.state == 0) continue;
      if (slot.state == 1) {
        // With fadeIn 50, hold 1 and fadeOut 20 the level reaches 255 in six steps, holds for one,
        // and the slot is freed on the thirteenth step down.
        slot.level += slot.fadeIn;
        if (slot.level >= 255) {
          slot.level = 255;
          slot.state = 2;
        }
      } else if (slot.state == 2) {
        slot.hold -= 1;
        if (slot.hold < 1) slot.state = 3;
      } else if (slot.state == 3) {
        slot.level -= slot.fadeOut;
        if (slot.level < 1) {
          slot = {};
          continue;
        }
      }
      sum.r += slot.level * slot.r / 255;
      sum.g += slot.level * slot.g / 255;
      sum.b += slot.level * slot.b / 255;
    }
    for (const auto& tint : bank.tints) {
      sum.r += tint[0];
      sum.g += tint[1];
      sum.b += tint[2];
    }
    // Overlapping flashes and tints can add up past a channel's range, so each is capped at 255.
    bank.sum = {sum.r > 255 ? 255 : sum.r, sum.g > 255 ? 255 : sum.g, sum.b > 255 ? 255 : sum.b};
  } else if (r == -2) {
    const int size = (int)(2000 * gLayoutScale);
    const uint32_t colour = eng::MakeScreenColorValue((int)(bank.sum.r * share), (int)(bank.sum.g * share),
                                                      (int)(bank.sum.b * share));
    eng::DrawRectangle(0, 0, size, size, colour, 1);
  } else if (r == -3) {
    ClearBank(bank);
  }
}

void ShakeStep() {
  if (gShake.strength <= 0.01f) {
    gShake.strength = 0;
    return;
  }
  int32_t displacement[2];
  for (int axis = 0; axis < 2; ++axis) {
    displacement[axis] = (int32_t)((float)(eng::GetRandomUpTo(5) + 8) * gShake.strength);
    // A spent counter flips the axis and reloads with at least 2. At 1 the axis rests for a step,
    // so each swing to one side is followed by a return to the middle before the next.
    if (gShake.counter[axis] == 0) {
      gShake.sign[axis] = -gShake.sign[axis];
      gShake.counter[axis] = eng::GetRandomUpTo(1) + 2;
    }
    if (gShake.counter[axis] == 1) displacement[axis] = 0;
  }
  // From strength 1 it takes about 75 steps to fall to the 0.01 cutoff.
  gShake.strength *= 0.94f;
  for (int32_t& counter : gShake.counter) {
    if (counter > 0) counter -= 1;
  }
  // "CAMERA VIBRATION": 0 strong, 1 weak (half), 2 none.
  const float share = gCamShake == 0 ? 1.0f : gCamShake == 1 ? 0.5f : 0.0f;
  gShakeX += (float)(gShake.sign[0] * displacement[0]) * share;
  gShakeY += (float)(gShake.sign[1] * displacement[1]) * share;
}

void ShakeReset() {
  gShake.strength = 0;
  gShakeX = gShakeY = 0;
}

void RumbleStep() {
  if (gRumble.accumulator > 0) {
    if (gRumble.accumulator > 1000) gRumble.accumulator = 1000;
    eng::StartPadVibration(1, (int)((float)gVibration * 0.05f * (float)gRumble.accumulator), 50, -1);
    gRumble.vibrating = 1;
    // The extra 1 makes small values run out: 1 becomes -1, and the next step stops the pad. The
    // vibrating flag makes that stop call happen once, not on each idle step.
    gRumble.accumulator = (int32_t)((float)gRumble.accumulator * 0.83f) - 1;
    return;
  }
  gRumble.accumulator = 0;
  if (gRumble.vibrating) {
    eng::StopPadVibration(1, -1);
    gRumble.vibrating = 0;
  }
}

}  // namespace

// Full strength below 50, then a straight line to zero at 300; 175 gives 0.5.
float EffectDistanceFactor(int32_t distance) {
  if (distance < 50) return 1.0f;
  if (distance <= 300) return (float)(300 - distance) / 250.0f;
  return 0.0f;
}

void ScreenFlash(int32_t r, int32_t g, int32_t b, int32_t distance, int32_t hold, int32_t fadeIn, int32_t fadeOut) {
  Flash(gFlash[0], 1.0f, r, g, b, distance, hold, fadeIn, fadeOut);
}

void ScreenFlash2(int32_t r, int32_t g, int32_t b, int32_t distance, int32_t hold, int32_t fadeIn, int32_t fadeOut) {
  // The second bank draws at three quarters of its colour.
  Flash(gFlash[1], 0.75f, r, g, b, distance, hold, fadeIn, fadeOut);
}

void ScreenShake(float strength, int32_t distance) {
  if (strength > 0.001f) {
    const float s = strength * EffectDistanceFactor(distance);
    // A new shake replaces the running one only when it exceeds half its present strength, so weak
    // events do not cut a strong shake short. The pad gets the same distance-scaled value.
    if (s >= 0.001f && s > gShake.strength * 0.5f) {
      gShake.strength = s;
      PadRumble(s);
    }
  } else if (strength < -0.999f) {
    ShakeReset();
  } else {
    ShakeStep();
  }
}

void ImpactShake(float strength, float direction, int32_t distance) {
  if (strength > 0.001f) {
    const float s = strength * EffectDistanceFactor(distance);
    if (s >= 0.001f && s > gImpact.strength * 0.5f) {
      gImpact.strength = s;
      PadRumble(s);
      if (direction > 3.1416f) direction -= 6.2832f;
      if (direction < -3.1416f) direction += 6.2832f;
      gImpact.targetDirection = direction;
      gImpact.t = 0;
    }
    return;
  }
  if (strength < -0.999f) {
    gImpact = {};
    gShakeX = gShakeY = 0;
    ShakeReset();
    ClearBank(gFlash[0]);
    ClearBank(gFlash[1]);
    return;
  }
  if (gImpact.strength > 0) {
    const float gap = gImpact.targetDirection - gImpact.direction;
    // Turns by 0.09 a step and rests within 0.1 of the goal; with the step smaller than that
    // margin it does not swing back and forth.
    if (gap > 0.1f) {
      gImpact.direction += 0.09f;
    } else if (gap < -0.1f) {
      gImpact.direction -= 0.09f;
    }
    float g = ImpactCurve(gImpact.t);
    // The time grows by 0.66 a step, so it passes 25 after 38 steps and the next call ends the
    // impact.
    if (g == -1 && gImpact.t > 25) {
      g = 0;
      gImpact.strength = 0;
    }
    gImpact.amplitude = gImpact.strength * 2.5f * g;
    gImpact.t += 0.66f;
    gShakeX = -std::sin(gImpact.direction) * gImpact.amplitude;
    gShakeY = std::cos(gImpact.direction) * gImpact.amplitude;
  } else {
    // Needed even without an impact, as ShakeStep adds to whatever the offset holds.
    gShakeX = gShakeY = 0;
  }
  ShakeStep();
  RumbleStep();
}

void PadRumble(float strength) {
  if (strength > -9998) {
    // Requests add up, 250 for a strength of 1; the limit of 1000 is applied in RumbleStep.
    if (gVibration > 0 && strength > 0) gRumble.accumulator = (int32_t)(strength * 250 + (float)gRumble.accumulator);
    return;
  }
  RumbleStep();
}

FlashSum FlashBankSum(int bank) { return gFlash[bank & 1].sum; }
// bank is masked to 0 or 1, but slot is used as given and must be within 0 to 59.
int32_t FlashBankLevel(int bank, int slot) { return gFlash[bank & 1].slots[slot].level; }
float ImpactStrength() { return gImpact.strength; }
float ShakeStrength() { return gShake.strength; }
int32_t RumbleAccumulator() { return gRumble.accumulator; }

void ResetScreenFxState() {
  ClearBank(gFlash[0]);
  ClearBank(gFlash[1]);
  // The signs need 1 here, so plain zeroing as for the other states would not do.
  gShake = {0, {1, 1}, {0, 0}};
  gImpact = {};
  gRumble = {};
  gShakeX = gShakeY = 0;
}

namespace {
// Runs the reset during static initialisation, which gives the shake signs their starting value.
const bool gScreenFxReady = (ResetScreenFxState(), true);
}  // namespace

}  // namespace Trelvo
