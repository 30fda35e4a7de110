// The enemy behaviour (units of kinds 63, 65, 66 and 67): the common head
// (pose by kind, rates), the movement rule of the sub-kind (EnemyRules.cpp,
// Bosses.cpp), and the common tail: boss introductions, defeat
// announcements, starting the requested attack pattern, the catalogue of
// patterns and the wanted velocity. Called by the object update once per
// behaviour tick of a live enemy unit.
#include <cmath>
#include <initializer_list>

#include "Behaviours.h"
#include "Counters.h"
#include "Messages.h"
#include "ShellMath.h"
#include "ShellState.h"
#include "SoundFx.h"

namespace Trelvo {

namespace {

// UpdateEnemy runs a tick in fixed order. Head restores the rates, clears facing and actionRequest
// and poses the joints, so the movement rule after it can override them and request an attack. The
// shared state is actionTimer: negative is idle, 100 to 2299 a running pattern with its number in
// the hundreds and its tick in the rest, 9000 to 9499 a unit just spat out, 9500 to 9999
// destruction. RunPattern hands each tick to the attack helpers, some of which move the timer to
// loop or skip. Last, the direction in facing becomes the wanted velocity.
constexpr float kHalfPi = 1.5708f;

bool In(int32_t v, int32_t lo, int32_t hi) { return lo <= v && v <= hi; }
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// The upper end is left out, unlike In, so neighbouring stretches of the walk cycle never both
// match.
bool InF(float v, float lo, float hi) { return lo <= v && v < hi; }

const int32_t* BodyRowOf(const GameObject& o) {
  return BodyPartTable[o.bodyRow >= 0 && o.bodyRow < kBodyRows ? o.bodyRow : 0];
}

// ---- Pose by kind ----

// Swimmers with legs: the body bends with the walk cycle, which advances in
// strokes that also push the unit along.
void PoseSwimmer(GameObject& o) {
  float* a = o.partAngle;
  const float B = o.bodyAngle;
  // A dying swimmer stops swimming: its ends close half the remaining angle to the body each tick,
  // and the middle stays at their mean.
  if (o.destroyRequest != 0) {
    WrapAngleNear(&a[1], B);
    WrapAngleNear(&a[2], B);
    a[2] += (B - a[2]) * 0.5f;
    a[0] += (B - a[0]) * 0.5f;
    a[1] = (a[0] + a[2]) / 2;
    return;
  }
  float& lean = o.bodyWords[5];
  const float w = o.walkCycle;
  // A triangle over the cycle of 20, highest at 10. At w = 4 tri is 4 and k is -1; at w = 10 k is
  // 5, the furthest bend.
  const float tri = 0 < w && w < 20 ? 10 - std::fabs(w - 10) : 0.0f;
  const float k = tri - 5;
  // The lean is kept between ticks and closes a tenth of the gap each time, so the tail trails
  // behind a turn; the clamp holds it within 0.5 of the body.
  lean += (WrappedAngleNear(o.heading - o.velY, B) - lean) * 0.1f;
  lean = Clamp(lean, B - 0.5f, B + 0.5f);
  float s, rate;
  switch (o.bodyProfile) {
    case 1:
      s = 0.12f * k, a[0] = B - s / 5, a[2] = B + s, rate = 4.5f;
      break;
    case 2:
      s = 0.06f * k, a[0] = B + s / 8, a[2] = (lean + B) / 2 + s / 4, rate = 0.5f;
      break;
    case 3:
      s = 0.04f * k, a[0] = B + s / 8, a[2] = (lean + B) / 2 + s / 4, rate = 0.3f;
      break;
    default:
      s = 0.1f * k, a[0] = B + s / 2, a[2] = (lean + B) / 2 + s, rate = 0.5f;
      break;
  }
  a[1] = (a[2] + a[0]) / 2;
  o.bodyWords[6] = s;
  // The cycle lingers at both ends and in the middle and hurries between them, where the push is
  // greatest. At w = 5 with rate 0.5 it advances 0.5 and the boost is 0.4; at w = 10 it advances
  // 0.15 without boost.
  const bool slowest = w < 2 || InF(w, 8, 12) || w >= 18;
  const bool stroke = InF(w, 2, 4) || InF(w, 6, 8) || InF(w, 12, 14) || InF(w, 16, 18);
  o.walkCycle += rate * (slowest ? 0.3f : stroke ? 0.6f : 1.0f);
  o.strokeBoost = stroke ? 0.2f : (InF(w, 4, 6) || InF(w, 14, 16)) ? 0.4f : 0.0f;
  if (o.walkCycle > 20) o.walkCycle -= 20;
}

void PoseWalker(GameObject& o) {
  float* a = o.partAngle;
  const float B = o.bodyAngle;
  float& stride = o.bodyWords[7];
  const int32_t column12 = BodyRowOf(o)[12];
  float t = (float)o.groundTicks + o.heading <= 1.0f ? stride / 2 : 0.0f;
  WrapAngleNear(&t, B);
  t = Clamp(t, B - 0.5f, B + 0.5f);
  float l = 0.12f * TriangleWaveF(o.walkCycle, 10) - 0.6f;
  ClampFloat(-0.55f, &l, 0.55f);
  const float low = column12 == 0 ? 0.1f : 0.0f;
  // The swing is taken from one leg and added to the other, so they move in opposite directions
  // about t.
  a[3] = t - l - low;
  a[4] = t + l - low;
  // Once destruction is requested the stride no longer drives the cycle, so the legs stop walking.
  if (o.destroyRequest == 0) {
    if (column12 == 0) {
      if (o.velX < 0) EaseToward(&stride, o.velX - 0.5f, 0.5f);
    } else {
      EaseToward(&stride, o.type == 172 ? 0.6f * o.velX : 1.1f * o.velX, 0.5f);
    }
    o.walkCycle += stride;
    // The body shifts with the spread of the legs: at an angle of 0.3 the shift is 3, or 3.6 for
    // type 172. This replaces what Head left there.
    if (column12 > 0) o.pendingShiftY = std::fabs(a[3]) * (o.type == 172 ? 12.0f : 10.0f);
  }
  // The stride can be negative when the unit walks backwards, so the cycle wraps at both ends.
  if (o.walkCycle < 0) o.walkCycle += 20;
  if (o.walkCycle > 20) o.walkCycle -= 20;
  a[0] = B;
  a[1] = 0.25f * B;
  a[2] = (0.25f * B + B) / 2;
  const int32_t bent = column12 > 0 ? 6 : 16;
  const bool moving = std::fabs(stride) >= 0.01f;
  const float w = o.walkCycle;
  // Each leg bends in its own half of the cycle, one frame at a time, and both straighten when the
  // stride is nearly nothing.
  StepTowardGameFrames(&o.legFrame[0], moving && w >= 2 && w <= 10 ? bent : 0, 1);
  StepTowardGameFrames(&o.legFrame[1], moving && w >= 10 && w <= 18 ? bent : 0, 1);
}

void Head(GameObject& o) {
  o.accelRate = 0.2f;
  o.turnRate = 0.04f;
  SpawnImpactEffects(&o, 1.0f, 0);
  // Shifts die away by a tenth a tick, so a pattern only has to give a push and need not take it
  // back.
  o.pendingShiftX -= o.pendingShiftX * 0.1f;
  o.pendingShiftY -= o.pendingShiftY * 0.1f;
  // This stands for no direction; UpdateEnemy leaves the wanted velocity alone unless a rule puts
  // in a value above -99.
  o.facing = -100;
  o.actionRequest = 0;
  if (o.kind == 63) {
    PoseSwimmer(o);
  } else if (o.kind == 65) {
    const float B = o.bodyAngle;
    o.partAngle[0] = B;
    o.partAngle[1] = 0.15f * B;
    o.partAngle[2] = 0.55f * 0.15f * B + 0.45f * B;
  } else if (o.kind == 67) {
    PoseWalker(o);
  }
  // A placed unit that lives past 5400 ticks gives back its scroll hold. Clearing the flag makes
  // sure that happens once.
  if (o.fromPlacedObject == 1 && o.age > 5400) {
    gScrollHold -= 1;
    o.fromPlacedObject = 0;
  }
}

// ---- Boss introductions and defeats ----

struct BossRow {
  int32_t first, last;
  int32_t iconSize;
  int32_t music;         // -1: none
  int32_t bannerLine;    // the English line; the Japanese one is 300 less
  int32_t recode;        // gRECODE[5] in the saved mode; 0: none
  // Zero in defeatLine means no message; zero in defeatSound makes AnnounceDefeat leave at once,
  // whatever the other columns hold.
  int32_t defeatLine, defeatDuration, defeatSound, defeatMusic;
  // A row with clears ends the stage on defeat; stageBoss only allows the message for a fast win.
  // Type 169 has the second without the first.
  bool clears, stageBoss;
};
// clang-format off
constexpr BossRow kBosses[] = {
    // first last icon music banner recode line duration sound music clears stage
    {107, 107, 350, 10, 621, 1, 246, 3000, 91, 21, true, true},
    {104, 104, 200, -1, 0, 0, 245, 1000, 92, -1, false, false},
    {108, 108, 200, -1, 0, 0, 245, 1000, 92, -1, false, false},
    {135, 138, 200, -1, 0, 0, 0, 0, 92, -1, false, false},
    {139, 139, 200, 10, 622, 4, 0, 0, 92, -1, false, false},
    {150, 150, 350, 10, 623, 2, 248, 3000, 91, 22, true, true},
    {152, 152, 400, 12, 625, 5, 251, 5000, 91, 27, true, true},
    {155, 155, 150, 10, 624, 3, 250, 3500, 91, 23, true, true},
    {160, 160, 150, -1, 0, 0, 0, 0, 0, -1, false, false},
    {161, 161, 175, -1, 0, 0, 0, 0, 0, -1, false, false},
    {162, 162, 225, -1, 0, 0, 245, 1000, 92, -1, false, false},
    {169, 169, 350, 11, 626, 0, 252, 3000, 91, 25, false, true},
    {172, 172, 400, 14, 627, 6, 253, 10000, 91, 27, true, true},
};
// clang-format on

const BossRow* BossOf(int32_t type) {
  for (const BossRow& row : kBosses) {
    if (type >= row.first && type <= row.last) return &row;
  }
  return nullptr;
}

void Introduce(GameObject& o) {
  const BossRow* boss = BossOf(o.type);
  if (!boss) return;
  IconQueue(o.slot, boss->iconSize, 0);
  if (boss->music >= 0) SwitchBgm(boss->music);
  if (boss->bannerLine != 0) {
    // The Japanese lines lie 300 lower, so banner 621 becomes 321.
    const bool english = gLanguage != 0;
    DrawBanner(english ? boss->bannerLine : boss->bannerLine - 300, -180, english ? 8.0f : 10.0f, 320, 0.0f, 0, -1);
  }
  if (o.type == 139) gBossTimer = 1;
  if (boss->recode != 0 && gSavedMode == 1) gRECODE[5] = boss->recode;
}

void AnnounceDefeat(GameObject& o) {
  const BossRow* boss = BossOf(o.type);
  // Only types outside the table add their scoreValue here. A boss row without a sound ends in
  // silence.
  if (!boss || boss->defeatSound == 0) {
    if (!boss) gScore += o.scoreValue;
    return;
  }
  if (boss->defeatLine != 0) ShowMessage(boss->defeatLine, 500, boss->defeatDuration, 60);
  PlayObjectSound(&o, boss->defeatSound, 1, 1.0f, 20);
  if (o.type == 152) {
    // This type picks its music by how the game was played, so its defeatMusic column is not read.
    SwitchBgm(gSavedMode == 1 && gContinues == 0 ? 6 : 27);
  } else if (boss->defeatMusic >= 0) {
    SwitchBgm(boss->defeatMusic);
  }
  // enemyTimer starts when the unit is first hurt or has lived past 120 ticks, so this measures
  // the fight and not the unit's age.
  if (boss->defeatLine == 245 && o.enemyTimer < 250) ShowMessage(280, 500, 1500, 70);
  // This boss leaves a unit of type 120 behind, thrown out to one side of its body angle.
  if (o.type == 169) {
    SetSpawnPoint(o, {1, 25, 5, o.bodyAngle, false});
    SpawnUnit(&o, 120);
    LaunchLastSpawned(&o, o.bodyAngle - 0.8f, 5, 0, 0);
  }
  if (boss->stageBoss && o.enemyTimer < 900) ShowMessage(281, 500, 3000, 70);
  if (boss->clears && gStageClear == 0) gStageClear = 1;
}

// ---- Attack patterns ----

// A shot of kind 8 `out` pixels from the centre along angle a, launched along
// it (or along `launch` when given).
void ShotOut(GameObject& o, float out, float a, float speed) {
  SetSpawnPoint(o, {1, 0, out, a, false});
  SpawnRingShot(o, 8, a, speed);
}

// The caller closes the circle by its choice of step: 8 times 0.7854 and 5 times 1.25664 are both
// a full turn.
void Ring(GameObject& o, int32_t n, float out, float base, float step, float speed) {
  for (int32_t k = 0; k < n; ++k) ShotOut(o, out, base + (float)k * step, speed);
}

// Headings count from straight down, so a quarter turn less gives the direction opposite to the
// arm. With armAngle 0 the push is 4 straight up.
void RecoilPush(GameObject& o) {
  o.velX += CosTimes(o.armAngle - kHalfPi, 4);
  o.velY += SinTimes(o.armAngle - kHalfPi, 4);
}

void SetBeamPoint(GameObject& o, float dx, float dy, float angle) {
  float x, y;
  RotateVector(&x, &y, angle, dx, dy);
  o.beamPointX = o.centreX + x;
  o.beamPointY = o.centreY + y;
}

// Sixteen one-tick shots round the unit that hit as one.
void Burst(GameObject& o) {
  PlayObjectSound(&o, 55, 1, 1.0f, 20);
  SpawnEffect(&o, 64, 0);
  GameObject& e = ObjectPool[gLastSpawned];
  e.scaleX = 0.8f + 0.1f * (float)Random(5);
  e.heading = 0.1f * (float)Random(30);
  e.opacity = 5 + Random(35);
  SetSpawnPointAt(1, o.centreX, o.centreY);
  for (int32_t k = 0; k < 16; ++k) {
    SpawnRingShot(o, 0, (float)k * 0.3927f, 5);
    GameObject& s = ObjectPool[gLastSpawned];
    // A spawn may fail, so the slot is changed only if it holds a live shot.
    if (s.life > 0) {
      s.lifetime = 1;
      s.damage = 350;
    }
    // Taking the serial back lets the next shot use it again. The sixteenth keeps it, so whatever
    // is spawned after the burst gets a new one.
    if (k < 15 && gLastSpawned != 0) gSpawnSerial -= 1;
  }
}

void SpitFish(GameObject& o, int32_t k) {
  static constexpr float kTurn[8] = {0.1f, -0.1f, -0.1f, 0.15f, 0.15f, -0.15f, -0.15f, 0.2f};
  static constexpr float kShiftX[8] = {1, -1, -2, 1, 2, -1, -2, 1};
  // The two tables hold eight entries, and the pattern runs on well past them.
  if (k <= 7) {
    o.bodyAngle += kTurn[k];
    o.pendingShiftX = kShiftX[k];
  }
  o.pendingShiftY = k == 4 ? 1.0f : k == 5 ? 2.0f : k == 6 ? 1.0f : k == 7 ? -1.0f : k == 8 ? -2.0f : 0.0f;
  o.scaleY = k == 4 ? 0.9f : k == 5 ? 0.8f : k == 6 ? 0.9f : k == 7 ? 1.15f : k == 8 ? 1.05f : 1.0f;
  if (k == 7) {
    SetSpawnPointAt(1, o.centreX, o.centreY - (float)o.size / 2);
    SpawnUnit(&o, 109);
    LaunchLastSpawned(&o, kPi, 1.5f, 0, 0);
    GameObject& fish = ObjectPool[gLastSpawned];
    // At 9000 the fish's own UpdateEnemy takes the branch for units just spat out, which makes it
    // briefly invulnerable and then sets it idle.
    fish.actionTimer = 9000;
    fish.heading = fish.bodyAngle = fish.targetHeading;
    fish.velY = -2;
  }
}

// Patterns 8 and 20: a wait that may loop, then small units every fifth tick.
void Brood(GameObject& o, int32_t k, int32_t type) {
  int32_t& t = o.actionTimer;
  if (k == 20 && Random(1) == 0) {
    t -= 20;
    return;
  }
  if (k < 50) return;
  // With the timer going up by one, units appear at ticks 54, 59, 64, 69, 74 and 79 of the
  // pattern.
  if (t % 5 == 4) {
    SetSpawnPoint(o, {1, 0, -(float)o.size / 2, o.bodyAngle, true});
    SpawnUnit(&o, type);
    LaunchLastSpawned(&o, kPi - 0.4f + 0.02f * (float)Random(40), 2 + 0.1f * (float)Random(15), 0, 0);
    ObjectPool[gLastSpawned].lifetime = 60;
  }
  static constexpr float kShift[5] = {3, -3, 3, -3, 0};
  static constexpr float kTurn[5] = {0.1f, -0.2f, 0.2f, -0.2f, 0.1f};
  // Each entry lasts two ticks and both tables sum to zero, so ten ticks of shaking leave no
  // lasting shift or turn.
  const int32_t phase = (t % 10) / 2;
  o.pendingShiftX += kShift[phase];
  o.bodyAngle += kTurn[phase];
}

void Spawner(GameObject& o, int32_t k) {
  int32_t& t = o.actionTimer;
  // Here dashDir holds a random delay drawn at tick 20, which moves the whole spawning phase
  // later.
  int32_t& s = o.dashDir;
  const float dx = gPLYx - (float)o.posX, dy = gPLYy - (float)o.posY;
  if (k == 20) {
    s = Random(20);
    if (Random(1) == 0) {
      t = 1000;
      return;
    }
  }
  // A player within 35 on both axes cuts the wait short by jumping to tick 40.
  if (k < 40 && std::fabs(dx) < 35 && std::fabs(dy) < 35) {
    t = 1040;
    return;
  }
  // With a delay of 12, units come at ticks 62, 67, 72 and 77.
  if (k >= 50 + s && (k - 50 - s) % 5 == 0) {
    // Straight up unless the player is close, when the throw is aimed, or off to a side, when it
    // goes up and towards that side.
    float base = kPi;
    if (dx >= -35 && dx <= 50 && dy >= -35 && dy <= 50) {
      base = HeadingOf(dx, dy);
    } else if (dx < -30) {
      base = 2.2f;
    } else if (dx > 30) {
      base = -2.2f;
    }
    SetSpawnPoint(o, {1, 0, -(float)o.size / 2, o.bodyAngle, true});
    // Body rows 135 to 139 give types 115 to 119, so row 137 throws type 117; other rows throw
    // 115.
    SpawnUnit(&o, o.bodyRow >= 135 && o.bodyRow <= 139 ? o.bodyRow - 20 : 115);
    LaunchLastSpawned(&o, base + 0.02f * (float)Random(80) - 0.8f, 2 + 0.1f * (float)Random(30), 0, 0);
    ObjectPool[gLastSpawned].lifetime = 160;
  }
  if (In(k, 50 + s, 69 + s)) {
    SetTweenTarget(o.tweens, o.heading + 1.4f * (float)((t / 10) % 2) - 0.7f, 1.0f);
  } else if (In(k, 70 + s, 77 + s)) {
    SetTweenTarget(o.tweens, o.heading, 1.0f);
  } else if (k >= 78 + s) {
    SetTweenTarget(o.tweens, o.heading, 5.0f);
  }
}

void BeamShot(GameObject& o, int32_t k) {
  SpawnShot(&o, 2, 10);
  LaunchLastSpawned(&o, o.armAngle, 10, 0, 0);
  GameObject& ray = ObjectPool[gLastSpawned];
  ray.heading = o.bodyAngle;
  // The ray narrows as the beam runs out: 1.2 at tick 30, 0.4 at 34, and never under 0.2. A fast
  // sway of the body widens it again.
  const float x = (float)(35 - k) * 0.2f + 0.2f;
  ray.scaleX = (x < 0.2f ? 0.2f : x) + std::fabs(4 * o.tweens[0].velocity);
  ray.scaleY = 1.5f;
}

// The beam of patterns 13 and 22; k counts from the pattern's first tick.
void BeamTicks(GameObject& o, int32_t k) {
  const int32_t d = DistanceToCamera(&o);
  if (k == 10) {
    ScreenShake(0.8f, d);
    ScreenFlash(15, 12, 10, d, 15, 10, 10);
    SpawnEffect(&o, 52, 10);
    LinkLastSpawnedChild(&o, 2, 1);
  }
  // The glow is moved to the beam point every tick, so the caller must call SetBeamPoint first or
  // it trails the turning body.
  if (k >= 10) PlaceChildObject(&o, 2, (int32_t)o.beamPointX, (int32_t)o.beamPointY, -99.9f, -99.9f);
  if (k == 20) PlayObjectSound(&o, 9, 1, 1.0f, 20);
  if (k == 29) RecoilPush(o);
  // Six rays, on the even ticks 30 to 40, after the recoil at 29.
  if (In(k, 30, 40) && k % 2 == 0) BeamShot(o, k);
  if (In(k, 20, 41) && k % 6 == 0) {
    SpawnEffect(&o, 50, 10);
    LaunchLastSpawned(&o, o.armAngle, 0.3f + 0.1f * (float)Random(3), 0, 0);
  }
  if (k == 30) SpawnEffect(&o, 81, 10);
  if (k <= 41) PlayObjectSound(&o, 20, 2, 1.0f, 20);
}

void Spray(GameObject& o, int32_t k) {
  const int32_t d = DistanceToCamera(&o);
  o.armAngle = o.bodyAngle + kHalfPi;
  SetBeamPoint(o, 0, (float)o.size, o.armAngle);
  if (k < 40) o.targetHeading = -0.8f;
  if (k == 20) {
    ScreenShake(0.8f, d);
    ScreenFlash(8, 1, 1, d, 1, 50, 20);
  }
  if (k == 39) {
    RecoilPush(o);
    PlayObjectSound(&o, 81, 1, 1.0f, 20);
  }
  if (In(k, 40, 71)) {
    o.targetHeading = 0.46f;
    SpawnShot(&o, 3, 10);
    // Odd and even ticks send drops to either side of the arm, which makes two streams.
    LaunchLastSpawned(&o, o.armAngle + (o.actionTimer % 2 == 0 ? -0.1f : 0.1f), 2 + 0.01f * (float)Random(30), 0, 0);
    GameObject& drop = ObjectPool[gLastSpawned];
    drop.scaleX = drop.scaleY = 0.25f + 0.1f * (float)Random(2);
    drop.scaleRate = 0.03f;
    drop.opacity = (int32_t)((float)drop.opacity * 0.2f);
  }
  if (k == 40) SpawnEffect(&o, 81, 10);
  if (k > 45) PlayObjectSound(&o, 60, 2, 1.0f, 20);
}

// A negative margin also accepts a player somewhat to the left: with -65 and posX 200, anything
// beyond 135 counts.
bool PlayerRightOf(const GameObject& o, float margin) { return gPLYx > (float)o.posX + margin; }

// One tick of the running pattern; t is actionTimer in 100..2299.
void RunPattern(GameObject& o) {
  int32_t& t = o.actionTimer;
  const int32_t r = t / 100, k = t % 100;
  const float size = (float)o.size;
  int32_t end = 0;
  switch (r) {
    case 1:
      // Starting from the age turns each new ring a little against the one before.
      if (k == 0) Ring(o, 8, 20, (float)o.age * 0.02f, 0.7854f, 0.5f);
      end = 10;
      break;
    case 2:
      if (k == 0) Ring(o, 7, 20, (float)o.age * 0.025f, 0.8976f, 0.5f);
      end = 12;
      break;
    case 3:
      if (k == 0) ShotOut(o, 12, o.aimAngle, 0.7f);
      end = o.type == 147 ? 20 : o.subKind == 20 ? 30 : 25;
      break;
    case 4:
      SpitFish(o, k);
      end = 60;
      break;
    case 5:
      if (k == 0) ShotOut(o, 12, kHalfPi, 0.75f);
      end = 25;
      break;
    case 6:
      Burst(o);
      SpawnExplosion(o.posX, o.posY, 1.0f, 1.0f, 0);
      // The unit destroys itself. Since the timer is already at 9500, UpdateEnemy does not call
      // AnnounceDefeat, and no score is added there.
      t = 9500;
      return;
    case 7:
      if (k == 0) {
        SetSpawnPointAt(1, o.centreX, o.centreY + size / 2);
        SpawnUnit(&o, 110);
      }
      end = gSTAGE >= 5 ? 15 : 30;
      break;
    case 8:
      Brood(o, k, 110);
      end = 80;
      break;
    case 9:
      if (k == 0) {
        for (float a : {kHalfPi - 0.2f, kHalfPi + 0.2f}) {
          ShotOut(o, 12, a, 0.75f);
          ObjectPool[gLastSpawned].heading = kHalfPi;
        }
      }
      end = 25;
      break;
    case 10:
      Spawner(o, k);
      end = 80;
      break;
    case 11:
      if (k == 0) {
        SetSpawnPoint(o, {1, 0, -size, o.bodyAngle, true});
        SpawnRingShot(o, 8, o.bodyAngle - kPi, 0.75f);
        ObjectPool[gLastSpawned].heading = kHalfPi;
      }
      end = 25;
      break;
    case 12:
    case 16:
      if (k == 0) {
        const int32_t n = r == 12 ? 5 : 3;
        const float spread = r == 12 ? 0.8f : 0.4f, out = r == 12 ? 0.66f * size : 8.0f;
        for (int32_t i = 0; i < n; ++i) {
          // The fan is centred on the aim in steps of 0.4: five shots run from -0.8 to 0.8, three
          // from -0.4 to 0.4.
          const float a = o.aimAngle - spread + 0.4f * (float)i;
          float x1, y1, x2, y2;
          RotateVector(&x1, &y1, a, 0, out);
          RotateVector(&x2, &y2, o.aimAngle, 0, 8);
          SetSpawnPointAt(1, o.centreX + x1 + x2, o.centreY + y1 + y2);
          SpawnRingShot(o, 8, a, 0.7f);
        }
      }
      end = r == 12 ? 16 : 25;
      break;
    case 13:
      o.armAngle = o.bodyAngle + kHalfPi;
      SetBeamPoint(o, 0, size, o.armAngle);
      BeamTicks(o, k);
      end = 42;
      break;
    case 14:
      if (k == 0) ShotOut(o, 12, o.bodyAngle + kHalfPi, 0.75f);
      end = 40;
      break;
    case 15:
      if (k == 0) Ring(o, 5, 12, o.bodyAngle - kPi, 1.25664f, 0.75f);
      end = o.subKind == 26 ? 10 : 25;
      break;
    case 17:
      Burst(o);
      t = -1;
      return;
    case 18:
      if (k == 0) Ring(o, 5, 12, (float)o.age * 0.025f, 1.25664f, 0.75f);
      end = 15;
      break;
    case 19:
      if (k == 0) Ring(o, 10, (PlayerRightOf(o, -65) ? 0.45f : 0.65f) * size, (float)o.age * 0.02f, 0.62832f, 0.65f);
      // With the player in reach the pattern ends at tick 5 instead of 10, so rings can follow
      // each other twice as fast.
      end = k >= 5 && PlayerRightOf(o, -65) ? k : 10;
      break;
    case 20:
      if (k == 50) PlayObjectSound(&o, 76, 1, 1.0f, 20);
      Brood(o, k, 112);
      end = 80;
      break;
    case 21:
      Spray(o, k);
      end = 72;
      break;
    case 22:
      o.armAngle = o.bodyAngle + kHalfPi;
      SetBeamPoint(o, -size, -size / 2, o.bodyAngle);
      if (k < 20) {
        o.targetHeading = -0.1f;
        o.turnRate = 0.5f;
      } else if (k <= 41) {
        o.targetHeading = 0.2f;
        o.turnRate = 0.3f;
      } else if (k <= 59) {
        o.turnRate = 0.3f;
      }
      if (k <= 41) BeamTicks(o, k);
      // Going back to tick 60 adds another 20 ticks of rest, as often as the draw repeats.
      if (k == 80 && Random(1) == 0) {
        t = 2260;
        return;
      }
      end = 80;
      break;
    default:
      t = -1;
      return;
  }
  // The timer is read again because Brood and Spawner may have moved it. A Brood set back from 820
  // to 800 is at tick 0 and goes on.
  if (t % 100 >= end && t / 100 == r) t = -1;
}

}  // namespace

void UpdateEnemy(GameObject* object) {
  GameObject& o = *object;
  Head(o);
  if (!RunEnemyRule(o)) RunBossRule(o);
  if (gStageClear != 0) o.actionRequest = 0;
  if (o.age == 0) Introduce(o);
  int32_t& t = o.actionTimer;
  if (o.destroyRequest == 0 && o.hp < 1) o.destroyRequest = 1;
  if (o.hp >= 1) {
    if (gSTAGE == 0) {
      // Running patterns are stopped here as well, since -1 replaces whatever the timer held.
      t = -1;  // no attacks on the first stage
    } else if (o.actionRequest >= 1 && o.actionRequest <= 22 && t < 0) {
      // Request 13 sets 1300, and RunPattern below plays its tick 0 in this same call. A request
      // made while the timer is not negative is dropped.
      t = 100 * o.actionRequest;
    }
  }
  // The jump to 9500 makes this condition false from then on, so the defeat is announced once.
  if (o.destroyRequest != 0 && t < 9500) {
    t = 9500;
    AnnounceDefeat(o);
  }
  if (In(t, 9500, 9999)) {
    DestroySequence(&o);
  } else if (In(t, 9000, 9499)) {
    // Just spat out by another unit.
    o.targetHeading = 10000;
    o.invulnerable = 2;
    t = -1;
  } else if (In(t, 100, 2299)) {
    RunPattern(o);
  }
  if (o.groundTicks > 0 && o.kind != 65 && std::fabs(o.velX) < 0.1f) {
    // A unit standing still eases sideways until its feet are under its centre; a walker uses the
    // point between its two feet.
    const float footX = o.kind == 67 ? (o.pointX[5] + o.pointX[6]) * 0.5f : o.pointX[5];
    o.pendingShiftX += (o.centreX - footX - o.pendingShiftX) * 0.1f;
  }
  if (o.facing > -99) {
    RotateVector(&o.targetVelX, &o.targetVelY, o.facing - gViewTilt, 0, o.moveSpeed + o.strokeBoost);
    // The boost is spent once it has gone into the speed, so each stroke pushes for the tick that
    // made it.
    o.strokeBoost = 0;
  }
  if (o.enemyTimer == 0) {
    if (o.hp < o.maxHp || o.age > 120) o.enemyTimer = 2;
  } else {
    o.enemyTimer += 1;
  }
  StepTween(o.tweens);
}

}  // namespace Trelvo
