// The playable characters (units of kind 62): posture, the button decode into
// action and dash requests, breath, the left-behind and loss rules, the
// swallow search, the spit, turn-around, gulp and dying states, the swim, run
// and dash movement with its heading target, bobbing and bubbles. The attacks
// themselves are PlayerAttacks.cpp's. Called by the object update once per
// behaviour tick of a live player unit.
#include <cmath>

#include "Assets.h"
#include "Behaviours.h"
#include "EnginePort.h"
#include "Input.h"
#include "Messages.h"
#include "ShellMath.h"
#include "ShellState.h"
#include "SoundFx.h"

namespace Trelvo {

// Each tick turns the held buttons, double taps and water state into one action request and one
// dash request, which then drive two timers in the object whose thousands select the state.
// StartAction and StartMovement place the timers, and RunAction and Movement act on their exact
// values. The later steps derive heading, picture shift and target velocity from the result, so
// the call order in UpdatePlayer matters. Penalties, breath and the hold counter live in globals,
// not in the object. Spawned objects are adjusted through gLastSpawned straight after the spawn,
// before another one can replace it.
int32_t gHoldMsgTicks;
// Indexed by character type: slots 1, 3, 5 and 21 have pictures and the rest are null, so Spit
// tests both the type range and the pointer before using an entry.
int32_t* const gThrowImages[22] = {nullptr,          gImages.throws[1], nullptr, gImages.throws[3], nullptr,
                                   gImages.throws[5], nullptr,          nullptr, nullptr,          nullptr,
                                   nullptr,          nullptr,          nullptr, nullptr,          nullptr,
                                   nullptr,          nullptr,          nullptr, nullptr,          nullptr,
                                   nullptr,          gImages.throws[2]};
int32_t* const gPoopImages = gImages.poop;
// The thrown coin is drawn with the smallest pickup coin's picture.
int32_t& gCoinImage = EffectImages[101][0];

int32_t Random(int32_t n) { return eng::GetRandomUpTo(n); }

// Points are numbered 1 to 4. Another number is ignored, which leaves the earlier coordinates in
// place.
void SetSpawnPointAt(int32_t point, float x, float y) {
  float* const xs[4] = {&gSpawnPoint1X, &gSpawnPoint2X, &gSpawnPoint3X, &gSpawnPoint4X};
  float* const ys[4] = {&gSpawnPoint1Y, &gSpawnPoint2Y, &gSpawnPoint3Y, &gSpawnPoint4Y};
  if (point < 1 || point > 4) return;
  *xs[point - 1] = x;
  *ys[point - 1] = y;
}

// The offset is given in the unit's own frame, turned by at.angle and then moved to the unit's
// centre. Adding the velocity puts the point where the centre will be after one more tick at that
// speed.
void SetSpawnPoint(const GameObject& o, const SpawnOffset& at) {
  float x, y;
  RotateVector(&x, &y, at.angle, at.dx, at.dy);
  x += o.centreX;
  y += o.centreY;
  if (at.withVelocity) {
    x += o.velX;
    y += o.velY;
  }
  SetSpawnPointAt(at.point, x, y);
}

float HeadingTo(const GameObject& o, float x, float y) { return HeadingOf(x - (float)o.posX, y - (float)o.posY); }

namespace {

constexpr float kHalfPi = 1.5708f;

// The columns of the character table by type 1, 3, 5.
struct CharacterRow {
  int32_t type;
  float swimAccelSlow, swimAccelFast;  // move timer below 1005 / below 2000
  int32_t swallowIdle, swallowBusy;
  int32_t drain, drainLow;
};
// CharacterOf picks these rows by position, so their order must stay 1, 3, 5. A type outside those
// three gets the first row.
constexpr CharacterRow kCharacters[3] = {
    {1, 0.2f, 0.2f, 20, 3, 25, 15},
    {3, 0.26f, 0.22f, 20, 3, 25, 15},
    {5, 0.29f, 0.23f, 25, 5, 15, 10},
};
const CharacterRow& CharacterOf(int32_t type) { return type == 3 ? kCharacters[1] : type == 5 ? kCharacters[2] : kCharacters[0]; }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Zero counts as positive, so a target such as kPi * Sign(heading) still picks a side when the
// heading is exactly 0.
float Sign(float v) { return v < 0 ? -1.0f : 1.0f; }
bool In(int32_t v, int32_t lo, int32_t hi) { return lo <= v && v <= hi; }
// A triangle wave over the 20-step walk cycle: 0 at the ends, 5 at w = 5 or 15, and 10 at w = 10.
float Tri(float w) { return 0 < w && w < 20 ? 10 - std::fabs(w - 10) : 0.0f; }

// Negative cell values are solid. A cell that MapCellAt cannot deliver counts as open.
bool SolidAt(int32_t row, int32_t column) {
  int32_t value;
  return MapCellAt(row, column, &value) && value < 0;
}
// The cell 17 pixels below the centre, in the unit's column.
bool SolidUnderFeet(const GameObject& o) { return SolidAt((o.posY + 17) / 12, o.cellX); }

void ClearDoubleTaps() { gDoubleTapUp = gDoubleTapDown = gDoubleTapLeft = gDoubleTapRight = 0; }

float FootX(const GameObject& o) { return (o.pointX[5] + o.pointX[6]) * 0.5f; }

// A kick of the pending shift by (dx, dy) turned by the body angle.
void Kick(GameObject& o, float dx, float dy) {
  o.pendingShiftX += RotatedX(o.bodyAngle, dx, dy);
  o.pendingShiftY += RotatedY(o.bodyAngle, dx, dy);
}

// The scale multiplies what SpawnEffect set, so it must follow the spawn, and the caller may go on
// changing ObjectPool[gLastSpawned] afterwards, as Spit does.
void Bubble(GameObject& o, float heading, float speed, float scale) {
  SpawnEffect(&o, 50, 1);
  LaunchLastSpawned(&o, heading, speed, 0, 0);
  ObjectPool[gLastSpawned].scaleX *= scale;
}

// Eases the body parts toward a blend of body angle and lean, then swings the last two angles in
// opposite directions with the walk cycle. The other parts stay within 0.5 radians of the body
// angle.
void Posture(GameObject& o) {
  const float B = o.bodyAngle;
  float* a = o.partAngle;
  a[0] = B;
  float t = (float)o.groundTicks + o.heading <= 1.0f ? o.velX * 0.5f : 0.0f;
  WrapAngleNear(&t, B);
  t = Clamp(t, B - 0.5f, B + 0.5f);
  WrapAngleNear(&a[1], t);
  WrapAngleNear(&a[2], t);
  a[1] = Clamp(a[1] + ((3 * B + t) / 4 - a[1]) * 0.2f, B - 0.5f, B + 0.5f);
  a[2] = Clamp(a[2] + ((B + t) / 2 - a[2]) * 0.2f, B - 0.5f, B + 0.5f);
  // At walkCycle 5 the wave gives 0.14 * 5 - 0.7 = 0, at 10 it gives 0.7, cut to 0.55, and at 0 it
  // gives -0.7, cut to -0.55. The limit makes the swing pause briefly at both extremes.
  const float s = Clamp(0.14f * Tri(o.walkCycle) - 0.7f, -0.55f, 0.55f);
  a[3] = t - s;
  a[4] = t + s;
  if (o.destroyRequest == 0 && (o.groundTicks < 2 || std::fabs(o.velX) >= 0.1f)) {
    o.walkCycle += In(o.moveTimer, 1000, 1999) ? 2.5f : o.groundTicks < 2 ? 0.85f : 1.5f;
    // Subtracting 20 instead of resetting keeps the overshoot, so 21.5 becomes 1.5 and the step
    // rhythm stays even.
    if (o.walkCycle > 20) o.walkCycle -= 20;
  }
  // The row index is checked first because it comes from the object; a row outside the table
  // borrows row 0. Column 12 selects how far the legs bend.
  const int32_t bent = BodyPartTable[o.bodyRow >= 0 && o.bodyRow < kBodyRows ? o.bodyRow : 0][12] > 0 ? -6 : -18;
  const bool walking = std::fabs(o.velX) >= 0.1f;
  // The legs bend in turn, the first during 2 to 10 of the cycle and the second during 10 to 18.
  // Standing still sends both back to frame 0.
  StepTowardGameFrames(&o.legFrame[0], walking && o.walkCycle >= 2 && o.walkCycle <= 10 ? bent : 0, 2);
  StepTowardGameFrames(&o.legFrame[1], walking && o.walkCycle >= 10 && o.walkCycle <= 18 ? bent : 0, 2);
}

void SpitHold(GameObject& o) {
  if (In(o.actionTimer, 1000, 1999)) {
    o.armBlend = o.armBlend + 0.5f > 1 ? 1.0f : o.armBlend + 0.5f;
    gHoldMsgTicks += 1;
    // The counter was raised just above, so the message appears at 90, 150, 210 and so on while
    // spitting goes on.
    if (gHoldMsgTicks > 89 && gHoldMsgTicks % 60 == 30) ShowMessage(242, 500, 500, 0);
  } else {
    o.armBlend = o.armBlend - 0.2f < 0 ? 0.0f : o.armBlend - 0.2f;
    gHoldMsgTicks = 0;
  }
}

// A reach of -100 means no aimed direction; a greater value is an angle used by Spit and
// HeadingTarget. With both buttons held and no up or down double tap, none of the branches apply,
// so the angle from the first press is kept.
void ComboAim(GameObject& o) {
  const bool together = (cB2 && gHoldTicksB == 1) || (gHoldTicksA == 1 && cB3);
  if (together) {
    const bool busy = In(o.actionTimer, 4000, 4999) || In(o.actionTimer, 6000, 6999);
    o.reach = busy ? 0.0f : o.bodyAngle;
    // With solid ground below and the body turned between 0 and a quarter turn, the aim is
    // straightened to 0.
    if (SolidUnderFeet(o) && o.bodyAngle >= 0 && o.bodyAngle <= kHalfPi) {
      o.reach = 0;
      o.heading = 0;
    }
  } else if (cB2 && cB3 && (gDoubleTapUp || gDoubleTapDown)) {
    o.reach = 0;
    o.heading *= 0.9f;
  } else if (!(cB2 && cB3)) {
    o.reach = -100;
  }
  if (o.gauge < 1) o.reach = -100;
}

// The first match wins, so the order is the priority. A side of -1 asks for the turn-around ahead
// of the ordinary buttons, which brings the unit back to side 1 after an action that left it at
// -1.
int32_t DecodeAction(const GameObject& o) {
  if (gHoldTicksA == -1 && D360 >= 3) return 60;
  if (gHoldTicksA == -1 && D360 <= -3) return 61;
  if (o.side == -1) return 2;
  if (cB2 && gHoldTicksB >= 11) return 3;
  if (cB3 && gHoldTicksB >= 11) return 5;
  if (gHoldTicksB == -1 || gHoldTicksB == -2) return gHoldLeft ? 51 : 50;
  if (cB2 && !cB3) return 1;
  return 0;
}

void Requests(GameObject& o) {
  o.actionRequest = DecodeAction(o);
  if (gStageClear < 2) {
    if (!gDoubleTapUp && !gDoubleTapDown && !gDoubleTapLeft && !gDoubleTapRight) {
      o.dashRequest = 0;
    } else {
      o.dashDir = gDoubleTapDown ? 1 : gDoubleTapLeft ? 2 : gDoubleTapRight ? 3 : 0;
      o.dashRequest = 1;
    }
  } else {
    // The stage is left: the character runs right by itself.
    o.actionRequest = 0;
    // Facing -kHalfPi gives a positive x target in TargetVelocity, since -sin(-pi/2) is 1.
    // Clearing the action request matters too, because StartMovement refuses to run while one is
    // pending.
    o.dashRequest = 1;
    o.facing = -kHalfPi;
    o.dashDir = 3;
    gOxygen = 1000;
  }
}

void Breath(GameObject& o) {
  if (o.waterTicks < 0) {
    // Surfacing is silent after a short dip: the sound needs at least 21 units of breath to be
    // gone. The test must come before the refill.
    if (gOxygen < 980) PlaySoundEffect(50, 0, 0, 1, 1.0f, 20);
    gOxygen = 1000;
  }
  if (o.waterTicks >= 31 && (gJJust == 1 || gJJust == 2)) {
    const CharacterRow& c = CharacterOf(o.type);
    // Drain slows once under 100. Type 3 loses 25 a step from 1000 to 100 and then to 75, and from
    // there 15 a step.
    StepToward(&gOxygen, 0, gOxygen < 100 ? c.drainLow : c.drain);
  }
  if (o.waterTicks >= 0 && gOxygen < 1 && gStageClear == 0) StepToward(&o.hp, 0, 3);
}

// Counts consecutive ticks beyond the left or upper limit; one tick back inside resets that
// counter. The age test spares a unit that has just appeared.
void LeftBehind(GameObject& o) {
  gBehindTicksX = (float)o.posX < gCamX - 960 / gDSPs ? gBehindTicksX + 1 : 0;
  gBehindTicksY = (float)o.posY < gCamY - 510 / gDSPs ? gBehindTicksY + 1 : 0;
  if ((gBehindTicksX > 30 || gBehindTicksY > 30) && o.age > 30) StepToward(&o.hp, 0, 10);
}

// Consumes gPlayerDown, so a death is charged once. The flag is raised later in the tick, by
// StartAction or Dying, and is therefore settled on the next call.
void Loss() {
  if (!gPlayerDown) return;
  gPlayerDown = 0;
  ShowMessage(291, 500, 0, 0);
  ShowMessage(292, 500, 0, 0);
  gTIME += 90;
  gRECODE[0] += 90;
  gScore = gScore - 500 < 0 ? 0 : gScore - 500;
}

// Must run between Requests and StartAction: it reads the fresh action request and may replace a 0
// with 8, the gulp. The search range is shorter while another action is requested, for example 3
// instead of 20 for type 3.
void Swallow(GameObject& o) {
  if (gPlayMod[2] != 0 || o.moveTimer >= 2000) return;
  const CharacterRow& c = CharacterOf(o.type);
  o.targetSlot = FindNearestUnit(&o, o.actionRequest == 0 ? c.swallowIdle : c.swallowBusy);
  if (o.targetSlot > 0) {
    GameObject& prey = ObjectPool[o.targetSlot];
    prey.swallowerSlot = o.slot;
    PlaySoundEffect(40 + Random(2), prey.screenX, prey.screenY, 1, 1.0f, 20);
    gEffectRestartDelay[40] = gEffectRestartDelay[41] = gEffectRestartDelay[42] = 6;
    if (o.actionRequest == 0) o.actionRequest = 8;
  }
}

// Moves the action timer to the start of a state if the current one may be interrupted.
// Destruction outranks death, and death outranks requests; the comparisons with 9500 and 9400 keep
// a running end sequence from restarting each tick.
void StartAction(GameObject& o) {
  int32_t& t = o.actionTimer;
  if (o.destroyRequest != 0) {
    if (t < 9500) {
      t = 9500;
      if (o.isPlayer) gPlayerDown = 1;
    }
    return;
  }
  if (o.hp < 1) {
    if (t < 9400) t = 9400;
    return;
  }
  const bool idle = t < 0;
  // Attacks 50 and 51 may cut short idling, spitting, turning, the first two ticks of the 7000
  // state and the gulp, but not the rest of 3000 to 7999.
  const bool interruptible = t < 3000 || t == 7000 || t == 7001 || In(t, 8000, 8999);
  switch (o.actionRequest) {
    case 8: if (idle) t = 8000; break;
    case 2: if (t < 2000 || t == 7000 || t == 7001 || In(t, 8000, 8999)) t = 2000; break;
    case 5: if (t < 2000) t = 5000; break;
    case 1: if (idle) t = 1000; break;
    case 3: if (idle && o.gauge > 0) t = 3000; break;
    case 50:
    case 51:
      if (interruptible) {
        t = 4000;
        o.side = o.actionRequest == 50 ? 1 : -1;
      }
      break;
    case 60:
    case 61:
      if (t < 3000) {
        t = 6000;
        o.side = o.actionRequest == 60 ? 1 : -1;
      }
      break;
    default: break;
  }
}

void StartMovement(GameObject& o) {
  if (o.dashRequest != 1 || o.actionRequest != 0 || o.moveTimer >= 1000) return;
  // Looks 17 pixels below the centre for a unit or a solid cell. Only an upward dash with such
  // footing gets the wind-up at 2000; the others start running at 1000.
  const bool footing = FindUnitAtPoint(&o, o.posX, o.posY + 17, 0) > 0 || SolidUnderFeet(o);
  o.moveTimer = o.dashDir == 0 && footing ? 2000 : 1000;
  // The tap is used up here; left set, it would request another dash on the next tick.
  ClearDoubleTaps();
}

void Dying(GameObject& o) {
  int32_t& t = o.actionTimer;
  SetSpawnPoint(o, {1, 5.0f * (float)o.side, 0, o.bodyAngle, true});
  if (t == 9400) {
    SpawnEffect(&o, 50, 1);
  } else if (gPlayMod[5] == 0) {
    SpawnEffect(&o, 50, 1);
    if (Random(1) == 0) ObjectPool[gLastSpawned].scaleX *= 0.75f;
  }
  if (t == 9430) {
    // Jumping past 9500 hands the next tick to DestroySequence, and StartAction's t < 9500 test
    // then cannot raise the loss flag a second time.
    t = 9525;
    if (o.isPlayer) gPlayerDown = 1;
  }
  if (o.groundTicks < 1) {
    o.turnRate = 0.01f;
    o.accelRate = 0.02f;
    // A unit off the ground rolls upside down; one on the ground falls to its side instead.
    o.targetHeading = kPi * Sign(o.heading);
  } else {
    o.turnRate = 0.02f;
    o.targetHeading = kHalfPi * Sign(o.heading);
    if (std::fabs(o.velX) < 0.1f) o.pendingShiftX += (o.centreX - FootX(o) - o.pendingShiftX) * 0.1f;
  }
}

void Spit(GameObject& o) {
  int32_t& t = o.actionTimer;
  const float side = (float)o.side;
  o.aimAngle = o.armAngle = o.bodyAngle - side * kHalfPi;
  StepToward(&o.animFrame, t < 1003 ? 0 : 5, 2);
  // An aimed combo cancels the spit, and returning at once avoids firing on a tick that has
  // already been given up.
  if (o.reach > -9) {
    t = -1;
    o.repeatFlag = 0;
    return;
  }
  if (t == 1001) o.repeatFlag = 0;
  if (t == 1002) Kick(o, -side, 0);
  if (t == 1003) {
    SetSpawnPoint(o, {1, 5 * side, 0, o.bodyAngle, true});
    AddTweenVelocity(o.tweens, -0.03f * side);
    PlayObjectSound(&o, 12, 1, 1.0f, 20);
    // The picture index is a multiple of 3 and is also stored as the thrown object's frame, so the
    // two must stay the same value.
    const int32_t r = o.type == 3 ? 3 * (Random(3) + 1) : 3 * Random(4);
    gNextSpawnOffset = 5;
    const int32_t* images = o.type >= 0 && o.type < 22 ? gThrowImages[o.type] : nullptr;
    SpawnDebris(&o, -4, 1, images ? images[r] : -1);
    GameObject& thrown = ObjectPool[gLastSpawned];
    thrown.animFrame = r;
    thrown.team = 3;
    LaunchLastSpawned(&o, o.armAngle, 4, (float)Random(15), 0);
    if (o.waterTicks > 10) {
      const float speeds[2] = {0.5f + 0.1f * (float)Random(1), 1.1f + 0.1f * (float)Random(3)};
      for (int i = 0; i < 2; ++i) {
        const float scale = i == 0 ? 1.1f : Random(1) == 0 ? 0.75f : 1.0f;
        Bubble(o, o.armAngle, speeds[i], scale);
        ObjectPool[gLastSpawned].velX += o.velX * 0.5f;
        ObjectPool[gLastSpawned].velY += o.velY * 0.5f;
      }
    }
    Kick(o, -2 * side, 0);
  }
  if (t > 1004 && o.actionRequest == 1) o.repeatFlag = 1;
  // The longer A is held, the sooner the next spit.
  const int32_t again = gHoldMsgTicks > 90 ? 1005 : gHoldMsgTicks > 55 ? 1006 : gHoldMsgTicks > 20 ? 1007 : 1009;
  if (o.repeatFlag == 1 && t >= again) {
    t = 1000;
  } else if (o.repeatFlag != 1 && t >= 1009) {
    t = -1;
  }
}

void Gulp(GameObject& o) {
  int32_t& t = o.actionTimer;
  float& angle = o.chargeWords[2];
  // The direction is fixed on the first tick and stored in the object, because Swallow searches
  // again on later ticks and may change targetSlot.
  if (t == 8000 && o.targetSlot > 0 && o.targetSlot < kPoolSlots) {
    const GameObject& prey = ObjectPool[o.targetSlot];
    angle = std::atan2((float)(prey.posY - o.posY), (float)(prey.posX - o.posX));
  }
  if (t < 8005) {
    // The lunge grows by 3 pixels a tick, from 3 at 8000 to 15 at 8004. It is written outright,
    // which overrides the general decay in UpdatePlayer until the return begins at 8005.
    const float d = 3.0f * (float)(t - 7999);
    o.pendingShiftX = d * std::cos(angle);
    o.pendingShiftY = d * std::sin(angle);
    StepToward(&o.animFrame, 7, 2);
    // Over solid ground a downward lunge is cut to a quarter, so 12 pixels become 3.
    if (SolidAt(o.cellY + 1, o.cellX) && o.pendingShiftY > 0) o.pendingShiftY *= 0.25f;
  } else {
    StepToward(&o.animFrame, 0, 1);
    o.pendingShiftX -= o.pendingShiftX * 0.15f;
    o.pendingShiftY -= o.pendingShiftY * 0.15f;
  }
  if (t >= 8007) t = -1;
}

// Runs the action state; false after the dying and destruction states.
bool RunAction(GameObject& o) {
  int32_t& t = o.actionTimer;
  if (t >= 9500) {
    DestroySequence(&o);
    return false;
  }
  if (t >= 9400) {
    Dying(o);
    return false;
  }
  if (t < 0) {
    StepToward(&o.animFrame, 0, 1);
  } else if (In(t, 1000, 1999)) {
    Spit(o);
  } else if (In(t, 2000, 2999)) {
    if (t == 2000) PlayObjectSound(&o, 85, 1, 1.0f, 20);
    // The side flips on the third of the five turning ticks, when UpdatePlayer has squeezed the
    // picture to its narrowest.
    if (t == 2002) o.side = -o.side;
    if (t >= 2005) t = -1;
  } else if (In(t, 3000, 7999)) {
    RunPlayerAttack(o);
  } else if (In(t, 8000, 8999)) {
    Gulp(o);
  }
  return true;
}

bool Grounded(const GameObject& o) { return o.groundTicks > 0; }

void Footstep(GameObject& o, int32_t every, float volume) {
  // The tick of landing always sounds; after that a step needs a direction and comes on multiples
  // of the given interval.
  if (o.groundTicks == 1 || (o.facing > -99 && Grounded(o) && o.groundTicks % every == 0)) {
    PlayObjectSound(&o, 21, 1, volume, 20);
  }
}

// Dash axis offsets by tick 2000..2004 and direction (up, down, left, right).
constexpr float kDashWindUp[5][4] = {{2, -1, 1, -1}, {4, -2, 2, -2}, {7, -4, 4, -4}, {10, -6, 6, -6}, {13, -7, 7, -7}};
constexpr float kDashScaleY[5] = {0.85f, 0.7f, 0.65f, 0.6f, 0.8f};

void SetDashAxisShift(GameObject& o, float v) {
  if (o.dashDir <= 1) {
    o.pendingShiftY = v;
  } else {
    o.pendingShiftX = v;
  }
}

// Places five short-lived shots under the feet, two at 14 pixels below the centre and three at 22.
void DashKick(GameObject& o) {
  const float x = (float)o.posX, y = (float)o.posY;
  const float points[5][2] = {{x - 6, y + 14}, {x + 6, y + 14}, {x - 6, y + 22}, {x + 6, y + 22}, {x, y + 22}};
  for (int i = 0; i < 5; ++i) {
    SetSpawnPointAt(1, points[i][0], points[i][1]);
    SpawnShot(&o, 1, 1);
    LaunchLastSpawned(&o, 0, 6, 0, 0);
    GameObject& s = ObjectPool[gLastSpawned];
    if (s.life > 0) {
      s.lifetime = 2;
      s.damage = 1500;
      s.subKind = 11;
    }
    // One serial for the five: they hit as one (the last leaves it taken).
    if (i < 4 && gLastSpawned != 0) gSpawnSerial -= 1;
  }
}

void Puff(GameObject& o, float x, float y, float heading, float scaleX) {
  SetSpawnPointAt(1, x, y);
  SpawnEffect(&o, 24, 1);
  GameObject& e = ObjectPool[gLastSpawned];
  e.heading = heading;
  e.scaleX = scaleX;
}

bool StraightUp() { return gDirCode == 8 && gHoldUp; }

// The movement state; the speed factor of this tick.
float Movement(GameObject& o) {
  int32_t& m = o.moveTimer;
  const bool standing = Grounded(o);
  if (m < 1000) {
    // The cap keeps a long rest from reaching 1000, which would begin a run without a dash
    // request. The 1090 cap below likewise keeps a run out of the 2000 wind-up.
    if (m > 990) m = 990;
    Footstep(o, 8, 0.5f);
    return 1;
  }
  if (m < 2000) {
    float s = m < 1005 ? 1.0f : m < 1015 ? (standing ? 1.5f : 2.0f) : (standing ? 1.4f : 1.2f);
    if (m > 1090) m = 1090;
    Footstep(o, 5, 0.65f);
    if (o.facing <= -99 || o.actionRequest != 0) {
      // Losing direction or requesting an action ends the run, and leftover taps are dropped so
      // that it does not start again by itself.
      m = 10;
      ClearDoubleTaps();
    }
    return s;
  }
  if (m >= 3000) return 1;
  const int32_t k = m - 2000;
  float s = 1;
  if (k <= 4) {
    o.scaleY = kDashScaleY[k];
    const int32_t column = o.dashDir == 0 ? 0 : o.dashDir == 1 ? 1 : o.dashDir == 3 ? 3 : 2;
    SetDashAxisShift(o, kDashWindUp[k][column]);
    if (k == 0) PlayObjectSound(&o, 21, 1, 0.6f, 20);
    if (k == 2) DashKick(o);
    if (k == 3) {
      PlayObjectSound(&o, 22, 1, 1.0f, 20);
      PlayObjectSound(&o, 68, 1, 1.0f, 20);
      gEffectRestartDelay[68] = 8;
    }
  } else {
    o.scaleY = 1;
    SetDashAxisShift(o, 0);
  }
  if (k == 5) {
    if (gCamShake < 2) ImpactShake(1.0f, o.facing, DistanceToCamera(&o));
    // Guarantees an upward speed of at least 2.5 at take-off: -1 becomes -2.5, while -4 is kept.
    if (o.dashDir == 0 && o.velY > -2.5f) o.velY = -2.5f;
  }
  if (k == 7) {
    const float behindX = o.dashDir == 2 ? 16.0f : o.dashDir == 3 ? -16.0f : 0.0f;
    const float behindY = o.dashDir == 0 ? 16.0f : o.dashDir == 1 ? -16.0f : 0.0f;
    Puff(o, o.centreX + behindX, o.centreY + behindY, o.facing, 0.8f);
  }
  if (k == 8 || k == 9 || k == 11) {
    const float scale = k == 8 ? 1.2f : k == 9 ? 0.9f : 0.6f;
    Puff(o, FootX(o), (o.pointY[5] + o.pointY[6]) * 0.5f, 0, scale);
  }
  if (k == 6) s = 1.25f;
  if (k == 7) s = StraightUp() ? 1.5f : 1.2f;
  if (k == 8) s = StraightUp() ? 2.0f : 1.2f;
  if (k >= 9) s = StraightUp() ? 2.0f : 1.6f;
  // The dash passes into an ordinary run near the end of its timer range, so it skips that run's
  // starting burst.
  if (k >= 18) {
    m = 1090;
    s = 1.2f;
  }
  // Cancelling waits for the fifth tick, by which time the branch above has restored the scale and
  // the axis shift.
  if (k >= 5 && (o.facing <= -99 || o.actionRequest != 0)) {
    m = 10;
    ClearDoubleTaps();
  }
  return s;
}

void HeadingTarget(GameObject& o) {
  const int32_t t = o.actionTimer, m = o.moveTimer;
  // An aimed reach takes precedence over the movement headings below, but only early in the 3000
  // state or with no action requested.
  if (o.reach > -99 && (In(t, 3000, 3009) || o.actionRequest == 0)) {
    o.targetHeading = o.reach;
    o.turnRate = 0.05f;
  } else if (t < 1) {
    if (In(m, 2001, 2005)) {
      const float targets[4] = {0, kPi * Sign(o.heading), -kHalfPi, kHalfPi};
      // The mask keeps the index within the four targets: up, down, left, right.
      o.targetHeading = targets[o.dashDir & 3];
      o.turnRate = 0.5f;
      SetTweenTarget(o.tweens, o.heading, 5);
    } else if (o.groundTicks < 1 && m < 1000) {
      o.targetHeading = Clamp(gHoldTicksA < -9 ? o.velX * 0.5f : 0.0f, -0.35f, 0.35f);
      o.turnRate = 0.1f;
      if (In(t, -9, -1)) {
        o.targetHeading = 0;
        o.turnRate = 0.3f;
      }
    } else if (o.groundTicks < 1) {
      if (m < 1015) o.turnRate = 0.1f;
      o.targetHeading = o.facing > -99 ? o.facing - kPi : kPi * Sign(o.heading);
      // Shifts the target by whole turns toward the current heading, so the body takes the short
      // way round. Facing -pi/2 gives -3pi/2, which near heading 1 becomes pi/2.
      WrapAngleNear(&o.targetHeading, o.heading);
    } else {
      o.targetHeading = Clamp(gHoldTicksA < -9 ? o.velX * 0.5f : 0.0f, -0.35f, 0.35f);
      if (o.groundTicks < 10) SetTweenTarget(o.tweens, o.targetHeading, 2);
      o.turnRate = 0.25f;
    }
  } else if (o.actionRequest == 0) {
    o.targetHeading = 0;
    o.turnRate = 0.2f;
  } else {
    o.targetHeading = 10000;
    o.turnRate = 0.05f;
    if (!gHoldUp && !gHoldDown) {
      if (gDoubleTapLeft) {
        o.targetHeading = o.heading - 0.5f;
        o.turnRate = 0.2f;
      } else if (gDoubleTapRight) {
        o.targetHeading = o.heading + 0.5f;
        o.turnRate = 0.2f;
      }
    } else {
      gDoubleTapLeft = gDoubleTapRight = 0;
    }
  }
}

void Bobbing(GameObject& o) {
  if (o.type == 5 && In(o.actionTimer, 4000, 4999)) {
    if (In(o.actionTimer, 4006, 4011)) {
      // Eases the body toward a point 20 pixels out along the arm, a fifth of the remaining
      // distance per tick; arm angle 0 gives (0, 20).
      o.pendingShiftX += (-20 * std::sin(o.armAngle) - o.pendingShiftX) * 0.2f;
      o.pendingShiftY += (20 * std::cos(o.armAngle) - o.pendingShiftY) * 0.2f;
      o.animFrame = 7;
    } else {
      o.pendingShiftX *= 0.5f;
      o.pendingShiftY *= 0.5f;
    }
    return;
  }
  if (!Grounded(o)) return;
  if (std::fabs(o.velX) < 0.1f) o.pendingShiftX += (o.centreX - FootX(o) - o.pendingShiftX) * 0.1f;
  if (o.bodyAngle >= -0.8f && o.bodyAngle <= 0.8f) {
    const int32_t c = o.moveTimer >= 1000 ? gPlayMod[5] : gPlayMod[9];
    // Turns the counter into a bob: 0 gives 2, 2 gives 0 and 4 gives -2. Below 0.2 sideways speed
    // the target is level.
    const float b = std::fabs(o.velX) < 0.2f ? 0.0f : (float)(std::abs(c - 4) - 2);
    o.pendingShiftY += (b - o.pendingShiftY) * 0.5f;
  }
}

void TargetVelocity(GameObject& o, float s) {
  if (o.facing > -99) {
    SteerAlongWall(&o, 0.2f);
    const float speed = s * o.moveSpeed, a = o.facing - gViewTilt;
    o.targetVelX = -speed * std::sin(a);
    o.targetVelY = speed * std::cos(a);
  }
  // Read after Movement has run, so a dash cancelled this tick has a timer of 10 here and gets no
  // thrust.
  const int32_t k = o.moveTimer - 2000;
  if (k < 1 || k > 10) return;
  // The dash axis: y for up and down, x for left and right; sign of travel.
  const bool vertical = o.dashDir <= 1;
  // For an upward dash travel is -1: the wind-up asks for +1, downward, and tick 6 then adds -5 to
  // the steering speed.
  const float travel = o.dashDir == 0 || o.dashDir == 2 ? -1.0f : 1.0f;
  float& axis = vertical ? o.targetVelY : o.targetVelX;
  if (k <= 5) {
    o.accelRate = 0.5f;
    axis = -travel;  // the wind-up pushes the other way first
  } else {
    axis += (k == 6 ? 5.0f : 3.0f) * travel;
    o.accelRate = 1.0f;
  }
}

void Bubbles(GameObject& o) {
  if (o.age % 20 != 0 || Random(2) != 0) return;
  SetSpawnPoint(o, {1, 5.0f * (float)o.side, 0, o.bodyAngle, true});
  const int32_t n = Random(3);
  for (int32_t i = 0; i < n; ++i) {
    SpawnEffect(&o, 50, 1);
    GameObject& b = ObjectPool[gLastSpawned];
    // Later bubbles in a group rise faster and are smaller, which spreads them out: the third gets
    // 0.5 more upward speed and 2 less size.
    b.velY -= 0.25f * (float)i;
    b.size -= i;
  }
  PlaySoundEffect(25 + Random(2) / 2, o.screenX, o.screenY, 1, 0.5f + 0.1f * (float)Random(5), 20);
}

}  // namespace

// Runs one tick in a fixed order: posture and input first, then conditions that change hp or the
// request, then the state changes, then motion. The rates set midway are defaults that later steps
// overwrite, so they must stay ahead of StartAction.
void UpdatePlayer(GameObject* object) {
  GameObject& o = *object;
  Posture(o);
  SpitHold(o);
  gViewTiltTarget = Clamp(-0.1f * o.bodyAngle, -0.3f, 0.3f);
  o.facing = gDirAngle;
  SpawnDriftStep(&o);
  ComboAim(o);
  Requests(o);
  Breath(o);
  LeftBehind(o);
  Loss();
  gHudHp = o.hp > 0 ? o.hp : 0;
  gHudGauge = o.gauge > 0 ? o.gauge : 0;
  Swallow(o);
  MaybeSpawnKind64(&o);
  o.accelRate = 0.2f;
  o.turnRate = 0.04f;
  SpawnImpactEffects(&o, 1.0f, 0);
  // A general decay of 10% per tick brings the picture back after kicks and lunges; states that
  // need a shift write or ease it afterwards.
  o.pendingShiftX -= o.pendingShiftX * 0.1f;
  o.pendingShiftY -= o.pendingShiftY * 0.1f;
  if (o.facing > -99 && o.waterTicks > 1 && o.hp > 0 && o.type != 1) {
    const CharacterRow& c = CharacterOf(o.type);
    // A dash at 2000 or above keeps the default of 0.2 here, and TargetVelocity then raises it.
    o.accelRate = o.moveTimer < 1005 ? c.swimAccelSlow : o.moveTimer < 2000 ? c.swimAccelFast : o.accelRate;
  }
  StartAction(o);
  StartMovement(o);
  // A dying or destroyed unit skips steering and bubbles, so the heading and rates chosen in Dying
  // are not overwritten.
  if (RunAction(o)) {
    const float s = Movement(o);
    HeadingTarget(o);
    Bobbing(o);
    TargetVelocity(o, s);
    const int32_t k = o.actionTimer - 2000;
    static constexpr float kSquash[5] = {0.7f, 0.4f, 0.2f, 0.4f, 0.7f};
    // The timer is read again after RunAction, which has already set it to -1 when the turn ends,
    // so the width returns to 1 on that same tick.
    o.scaleX = k >= 0 && k <= 4 ? kSquash[k] : 1.0f;
    Bubbles(o);
  }
  if (gStageClear == 0) ApplyHorizontalBounds(&o, -1, -1, 15, 15, 0.05f);
  const bool swinging = In(o.actionTimer, 4000, 4999) || In(o.actionTimer, 7000, 7999);
  // Clears swing data outside the two swinging states, so the next swing does not start from an
  // old step or pivot.
  if (!(swinging && o.swingStep >= 0)) {
    o.swingStep = -1;
    o.swingPivotY = 9;
    o.aimPercent = 0;
  }
  // Comes last so that velocities and targets added to the tweens during this tick take effect in
  // it.
  StepTween(o.tweens);
}

}  // namespace Trelvo
