// The player characters' attacks, tick by tick from their first tick: the
// beam (A and B held), the melee swing and its air form (B tapped), the
// charged shot of each character (B held) and the coin throw (a twist, then
// A). Run by UpdatePlayer while actionTimer is in 3000..7999.
#include <cmath>

#include "Behaviours.h"
#include "GameSpeed.h"
#include "Messages.h"
#include "ShellMath.h"
#include "ShellState.h"
#include "SoundFx.h"

namespace Trelvo {

namespace {

// Turns one tick of an attack into shots, effects, pushes and pose changes on the player object.
// RunPlayerAttack picks the routine from the thousand that actionTimer lies in, and the routine
// compares the timer with exact tick values, so progress lives in the object and not in locals.
// The routines only jump the timer, to loop, to skip ahead or to end the attack with -1; counting
// up is left to the caller. Spawn calls leave the new slot in gLastSpawned, and the launch, link
// and tuning lines after them rely on it, so no other spawn may come in between.
constexpr float kHalfPi = 1.5708f;

// Both ends count: In(t, 5002, 5005) covers four ticks. The tables indexed by t minus the lower
// bound are sized on that.
bool In(int32_t v, int32_t lo, int32_t hi) { return lo <= v && v <= hi; }

// The velocity gains `amount` along angle a (standard orientation).
void Push(GameObject& o, float a, float amount) {
  o.velX += CosTimes(a, amount);
  o.velY += SinTimes(a, amount);
}

// A kick of the pending shift against the aim.
void KickAgainstAim(GameObject& o, float pixels) {
  // Aim angles start at the y axis, a quarter turn from the angles Push takes. At aimAngle 0 the
  // whole kick lands in pendingShiftY as -pixels, at pi/2 in pendingShiftX as +pixels. For the
  // same reason callers pass aimAngle + kHalfPi to push along the aim and aimAngle - kHalfPi to
  // push back.
  o.pendingShiftX += pixels * std::sin(o.aimAngle);
  o.pendingShiftY -= pixels * std::cos(o.aimAngle);
}

// Takes off a tenth per call, so a shift of 10 goes to 9, then 8.1. It approaches zero without
// crossing it.
void EaseShiftToRest(GameObject& o) {
  o.pendingShiftX -= o.pendingShiftX * 0.1f;
  o.pendingShiftY -= o.pendingShiftY * 0.1f;
}

// Body angle moved by 2 pi into -3pi/4..3pi/4.
void FoldBodyAngle(GameObject& o) {
  if (o.bodyAngle > 2.3562f) o.bodyAngle -= kTwoPi;
  if (o.bodyAngle < -2.3562f) o.bodyAngle += kTwoPi;
}

void Bubble(GameObject& o, int32_t point, float heading, float speed, float scale) {
  SpawnEffect(&o, 50, point);
  LaunchLastSpawned(&o, heading, speed, 0, 0);
  ObjectPool[gLastSpawned].scaleX *= scale;
}

float HalfTheTime(float scale) { return Random(1) == 0 ? scale : 1.0f; }

// ---- Beam ----

struct BeamRow {
  int32_t type;
  // Offset of the beam's origin from the body centre before rotation by bodyAngle. Beam multiplies
  // width by side, so the point mirrors when the character faces the other way.
  float width, rise;
  int32_t flash[3];
  int32_t jumpFrom;  // the charge ends here (firing from 3029); 0: counted
};
// Beam picks a row by position, not by searching for type, so the order here must match its
// choice. Row 0 also serves as the fallback for types other than 3 and 5.
constexpr BeamRow kBeams[3] = {
    {1, 8, -2, {25, 25, 15}, 0},
    {3, 13, -2, {25, 20, 15}, 3016},
    {5, 6, -1, {20, 5, 2}, 3010},
};

// Fires on even ticks from 3030 to 3040, six volleys in one pass, and each pays its own price: 6 x
// 20 = 120 for type 1, 72 for type 3, 90 for type 5. The gauge is not tested here; AddGauge stops
// at 0, so a volley still fires when less than its price is left.
void Volley(GameObject& o, int32_t t, int32_t d) {
  if (o.type == 5) {
    AddGauge(&o, -15);
    // Drawn once and used for both launches, so the faint, growing spray and the shot of size 14
    // leave at the same speed.
    const float speed = 1.5f + 0.01f * (float)Random(30);
    SpawnShot(&o, 3, 10);
    LaunchLastSpawned(&o, o.armAngle, speed, 0, 0);
    GameObject& spray = ObjectPool[gLastSpawned];
    spray.heading = o.bodyAngle;
    spray.scaleX = spray.scaleY = 0.15f + 0.1f * (float)Random(2);
    spray.scaleRate = 0.04f;
    spray.opacity = (int32_t)((float)spray.opacity * 0.2f);
    SpawnShot(&o, 10, 10);
    LaunchLastSpawned(&o, o.armAngle, speed, 0, 0);
    ObjectPool[gLastSpawned].size = 14;
    ScreenFlash(8, 1, 1, d, 1, 50, 20);
    return;
  }
  AddGauge(&o, o.type == 3 ? -12 : -20);
  SpawnShot(&o, 2, 10);
  LaunchLastSpawned(&o, o.armAngle, 10, 0, 0);
  GameObject& ray = ObjectPool[gLastSpawned];
  ray.heading = o.bodyAngle;
  if (o.type == 3) {
    ray.scaleX = 0.7f;
    ray.scaleY = 0.2f;
    ray.subKind = 1;
    ray.opacity = (int32_t)((float)ray.opacity * 0.7f);
    SetSpawnPoint(o, {1, 17.0f * (float)o.side, -2, o.bodyAngle, true});
    SpawnEffect(&o, 16, 1);
    GameObject& e = ObjectPool[gLastSpawned];
    e.heading = o.armAngle - kPi;
    e.scaleX = 0.75f;
    e.opacity = 75;
    o.pendingShiftX -= 2.0f * (float)o.side;
  } else {
    // The ray thins as the volleys go on: 1.2 at 3030, 0.8 at 3032, 0.4 at 3034 and 0.2 from 3035,
    // plus a part from the body's turning speed. Looping a held beam back to 3035 therefore keeps
    // it thin.
    ray.scaleX = (t < 3035 ? (float)(3035 - t) * 0.2f + 0.2f : 0.2f) + std::fabs(4 * o.tweens[0].velocity);
    ray.scaleY = 1.5f;
    SpawnShot(&o, 11, 10);
    LaunchLastSpawned(&o, o.armAngle, 10, 0, 0);
  }
  ScreenFlash(8, 7, 6, d, 1, 50, 20);
}

void Beam(GameObject& o) {
  // A reference, so a jump written to t is seen by the checks further down in the same call. The
  // order of the tick checks below depends on this.
  int32_t& t = o.actionTimer;
  const BeamRow& row = o.type == 3 ? kBeams[1] : o.type == 5 ? kBeams[2] : kBeams[0];
  const float side = (float)o.side;
  o.aimAngle = o.armAngle = o.bodyAngle - side * kHalfPi;
  float bx, by;
  RotateVector(&bx, &by, o.bodyAngle, row.width * side, row.rise);
  o.beamPointX = o.centreX + bx;
  o.beamPointY = o.centreY + by;
  SetSpawnPoint(o, {1, 5 * side, 0, o.bodyAngle, true});
  if ((o.type == 1 && t < 3007) || (o.type == 3 && t < 3006)) {
    StepToward(&o.animFrame, 0, 2);
  } else {
    // The negative step asks for pacing by gPlayMod: the frame moves by one only when gPlayMod[5]
    // (type 1) or gPlayMod[2] (the others) is zero.
    StepTowardGameFrames(&o.animFrame, 5, o.type == 1 ? -5 : -2);
  }
  const int32_t x = (int32_t)o.centreX, y = (int32_t)o.centreY;
  if (t < 3030) {
    gCamFollowFast = 0.025f;
    gCamZoomRateFast = 0.04f;
    UpdateCamera((float)x, (float)y, 25.0f, 2);
  } else if (t <= 3035) {
    gCamFollowSlow = 0.2f;
    gCamZoomRateSlow = 0.4f;
  }
  const int32_t d = DistanceToCamera(&o);
  // The attack is committed here. If the request is no longer 3 it ends before anything is charged
  // to the gauge; after this tick the request is not looked at again until 3041.
  if (t == 3008) {
    if (o.actionRequest != 3) {
      t = -1;
      return;
    }
    if (o.type == 5) PlayObjectSound(&o, 81, 1, 1.0f, 20);
  }
  if (t == 3010) {
    SetGameSpeed(80, 5);
    // Kept in child slot 3, which the PlaceChildObject call below moves to the beam point each
    // tick up to 3044. Type 1 also uses slot 2, for its glow.
    SpawnShot(&o, 9, 10);
    ObjectPool[gLastSpawned].size = 12;
    LinkLastSpawnedChild(&o, 3, 1);
    ScreenFlash(row.flash[0], row.flash[1], row.flash[2], d, 15, 10, 10);
    ScreenShake(0.8f, d);
    if (o.type == 3) PlayObjectSound(&o, 80, 1, 1.0f, 20);
    if (o.type == 1) {
      SpawnEffect(&o, 52, 10);
      GameObject& glow = ObjectPool[gLastSpawned];
      glow.scaleX = 0.05f;
      glow.opacity = 30;
      glow.scaleRate = 0.06f;
      glow.spin = 1;
      // Grows through the charge and has faded out when the volleys start.
      glow.animPeriod = 6;
      glow.effectWords[kEffectFadeRate] = 2;
      LinkLastSpawnedChild(&o, 2, 1);
    }
  }
  if (o.type == 1 && t == 3020) PlayObjectSound(&o, 9, 1, 1.0f, 20);
  // Must stay below the 3010 block and above the 3029 block. Type 5 jumps from 3010 itself, so it
  // needs the set-up first, and all jumping types need the 3029 push to run in this same call.
  // Type 3 leaves out 3017 to 3028 this way.
  if (row.jumpFrom != 0 && t == row.jumpFrom) t = 3029;
  if (t == 3029) {
    SetGameSpeed(80, 10 + Random(15));
    // Aim plus a quarter turn points forward; taking off half a turn, in either direction for side
    // 1 or -1, makes it a recoil.
    Push(o, o.aimAngle + kHalfPi - side * kPi, 4);
  }
  if (In(t, 3010, 3044)) PlaceChildObject(&o, 3, (int32_t)o.beamPointX, (int32_t)o.beamPointY, -99.9f, -99.9f);
  if (o.type == 1 && t >= 3010) PlaceChildObject(&o, 2, (int32_t)o.beamPointX, (int32_t)o.beamPointY, -99.9f, -99.9f);
  if (In(t, 3030, 3040) && t % 2 == 0) Volley(o, t, d);
  if (t % 6 == 0) {
    Bubble(o, 1, o.armAngle, 0.3f + 0.1f * (float)Random(3), HalfTheTime(0.75f));
    if (o.waterTicks > 30 && o.type != 3) StepToward(&gOxygen, 0, 2);
  }
  if (t == 3030) SpawnEffect(&o, 81, 10);
  if (o.type == 5 && t >= 3026) PlayObjectSound(&o, 60, 2, 1.0f, 20);
  if (o.type == 3 && In(t, 3031, 3042)) PlayObjectSound(&o, 59, 2, 1.0f, 20);
  if (o.type == 1 && t >= 3031) PlayObjectSound(&o, 10, 2, 1.0f, 20);
  if (t % 2 == 0 && (In(t, 3013, 3019) || In(t, 3031, 3041))) ScreenShake(0.2f + 0.1f * (float)Random(4), d);
  // A held beam goes back to 3035, past the one-time start at 3029 and 3030, so the next volley
  // falls on 3036. The second test at 3045 still catches a request that was absent at 3041. With
  // an empty gauge the timer runs on to 3049 and the attack ends.
  if ((t == 3041 || t == 3045) && o.actionRequest == 3 && o.gauge > 0) t = 3035;
  if (t == 3049) {
    PlayObjectSound(&o, 13, 1, 1.0f, 20);
    t = -1;
  }
}

// ---- Swing ----

struct SwingRow {
  int32_t type;
  // Damage factor given when gJJust is positive at tick 4003. The radii are distances along the
  // arm for the three hit points.
  float beatFactor;
  float radii[3];
};
// Read by position like the beam table: row 0 is also the fallback for other types.
constexpr SwingRow kSwings[3] = {{1, 1.75f, {13, 19, 24}}, {3, 1.35f, {22, 28, 33}}, {5, 1.45f, {8, 16, 24}}};

void SwingHitReaction(GameObject& o, int32_t d) {
  // The impulse doubles as the signal that the swing struck something. It is zeroed after use so
  // that one contact reacts once. With hitImpulseX 50 and mass 10 the velocity gains 50 * 0.48 /
  // 12 = 2.
  if (o.hitImpulseX == 0 && o.hitImpulseY == 0) return;
  o.velX += (float)o.hitImpulseX * 0.48f / (o.mass + 2);
  o.velY += (float)o.hitImpulseY * 0.48f / (o.mass + 2);
  o.hitImpulseX = o.hitImpulseY = 0;
  ScreenShake(1.0f, d);
  if (gCamZoom == 0 || gCamZoom == 1) {
    gCamFollowFast = gCamZoom == 0 ? 0.025f : 0.003f;
    gCamZoomRateFast = 0.05f;
    UpdateCamera(o.centreX, o.centreY, o.chargeWords[1] > 1.2f ? 21.0f : 17.0f, 7);
  }
  // Keeps the groundTicks tests later in Swing false for this tick, so a swing that connects at
  // 4012 does not change to the air form.
  o.groundTicks = 1;
  SetGameSpeed(80, 10);
  PlayObjectSound(&o, 63, 1, 1.0f, 20);
  gEffectRestartDelay[63] = 8;
  PlayObjectSound(&o, 55, 1, 1.0f, 20);
}

// Winds up until 4005, has live hit points from 4006 to 4015 and ends at 4016. At 4012 a player
// with groundTicks below -10 is moved to 4100 instead, where the early branch holds the pose until
// 4116 and skips all the rest. The damage factor chosen at 4003 stays in chargeWords[1], because
// later ticks need it.
void Swing(GameObject& o) {
  int32_t& t = o.actionTimer;
  const SwingRow& row = o.type == 3 ? kSwings[1] : o.type == 5 ? kSwings[2] : kSwings[0];
  const float side = (float)o.side;
  float& charge = o.chargeWords[1];
  const int32_t d = DistanceToCamera(&o);
  o.animFrame = 0;
  if (t >= 4100) {
    // The air swing keeps its pose until it ends.
    SetTweenTarget(o.tweens, o.bodyAngle + 0.3f * side, 10);
    if (t >= 4116) {
      FoldBodyAngle(o);
      t = -1;
    }
    return;
  }
  if (t == 4000) {
    o.hitImpulseX = o.hitImpulseY = 0;
    o.aimAngle = o.bodyAngle;
    o.armAngle = o.bodyAngle + side;
    PlayObjectSound(&o, Random(1) == 0 ? 17 : 15, 1, 1.0f, 20);
    Push(o, o.aimAngle + kHalfPi - 2.3f * side, 1);
    if (charge > 1.2f) ScreenFlash(9, 9, 3, d, 1, 125, 15);
  }
  // Gives 0, 1, 2 and then stays at 2 until the value is set to -1, at 4014 or on the change to
  // the air swing.
  if (t <= 4002) o.swingStep = t - 4000;
  if (t == 4003) {
    charge = 1.0f;
    // gJJust is sampled on this single tick. A type 1 swing then gets 1.75, so a damage of 100
    // becomes 175; without it type 5 still gets 1.1 and the others 1.
    if (gJJust > 0) {
      PlayObjectSound(&o, 71, 1, 1.0f, 20);
      charge = row.beatFactor;
    } else if (o.type == 5) {
      charge = 1.1f;
    }
  }
  if (t == 4005) {
    PlayObjectSound(&o, 19, 1, 1.0f, 20);
    Push(o, o.aimAngle + kHalfPi - kPi * side, 2);
  }
  if (In(t, 4006, 4015)) {
    // Reach points from the shoulder joint along the arm.
    for (int i = 0; i < 3; ++i) {
      float dx, dy;
      RotateVector(&dx, &dy, o.armAngle, 0, row.radii[i]);
      // Points 2, 3 and 4 are recomputed on each live tick because armAngle is still easing; the
      // spawns and child placements below read them.
      SetSpawnPointAt(2 + i, o.pointX[2] + dx, o.pointY[2] + dy);
    }
  }
  if (t == 4006) {
    gSwingMsgLeft = 1;
    // One heading, from the body centre to the middle point, is shared by the three shots so that
    // they act as a single blow.
    const float toward = HeadingOf(gSpawnPoint3X - o.centreX, gSpawnPoint3Y - o.centreY);
    for (int i = 0; i < 3; ++i) {
      SpawnShot(&o, 1, 2 + i);
      LaunchLastSpawned(&o, toward, 13, 0, 0);
      if (LinkLastSpawnedChild(&o, i, 1)) {
        GameObject& s = ObjectPool[gLastSpawned];
        s.damage = (int32_t)((float)s.damage * charge);
        // The boosted swing takes precedence: type 5 gets subKind 14 at factor 1.45 and 15 at its
        // ordinary 1.1.
        if (charge > 1.2f) {
          s.subKind = 14;
        } else if (o.type == 5) {
          s.subKind = 15;
        }
        // The next shot takes the same serial: one hit per swing.
        gSpawnSerial -= 1;
      }
    }
    SpawnShot(&o, 9, 2);
    if (LinkLastSpawnedChild(&o, 3, 1)) ObjectPool[gLastSpawned].size = 10;
  }
  if (In(t, 4006, 4015)) {
    // The fourth entry repeats point 2 for child 3, the extra shot that was spawned there.
    const float xs[4] = {gSpawnPoint2X, gSpawnPoint3X, gSpawnPoint4X, gSpawnPoint2X};
    const float ys[4] = {gSpawnPoint2Y, gSpawnPoint3Y, gSpawnPoint4Y, gSpawnPoint2Y};
    for (int i = 0; i < 4; ++i) PlaceChildObject(&o, i, (int32_t)xs[i], (int32_t)ys[i], -99.9f, -99.9f);
  }
  if (charge >= 1.2f && (t == 4006 || t == 4008 || t == 4010 || t == 4012)) {
    SpawnEffect(&o, 40, 3);
    GameObject& e = ObjectPool[gLastSpawned];
    e.scaleX = 0.6f + 0.1f * (float)(t - 4006);
    e.heading = 0.1f * (float)Random(30);
  }
  SwingHitReaction(o, d);
  StepToward(&o.aimPercent, 100, 35);
  EaseIntToward(&o.swingPivotY, t >= 4013 ? 9 : -2, In(t, 4003, 4012) ? 0.75f : 0.5f);
  if (t < 4013) EaseToward(&o.armAngle, o.bodyAngle - side * kHalfPi, 0.5f);
  if (t >= 4014) o.swingStep = -1;
  if (t < 4008) {
    SetTweenTarget(o.tweens, o.bodyAngle + 0.75f * side, 10);
  } else if (t <= 4011) {
    SetTweenTarget(o.tweens, o.bodyAngle + 0.3f * side, 10);
  }
  // Squash and recovery for 4009 to 4015, one entry per tick; the range test and the table length
  // must change together.
  static constexpr float kScaleY[7] = {0.85f, 0.7f, 0.65f, 0.7f, 0.8f, 0.9f, 1.0f};
  if (In(t, 4009, 4015)) o.scaleY = kScaleY[t - 4009];
  if (t == 4011) ScreenShake(1.0f, d);
  if (o.groundTicks < -9) o.scaleY = 1.0f;
  if (t == 4012) {
    FoldBodyAngle(o);
    if (o.groundTicks < -10) {
      t = 4100;
      o.swingStep = -1;
    }
  }
  if (t >= 4016 && t < 4100) {
    o.scaleY = 1;
    t = -1;
  }
}

// ---- Charged shot ----

void Dust(GameObject& o, int32_t row, float speed, float scaleX, int32_t opacity) {
  SpawnDebris(&o, row, 3, -1);
  LaunchLastSpawned(&o, o.aimAngle, speed, 0, 0);
  GameObject& dust = ObjectPool[gLastSpawned];
  dust.scaleX *= scaleX;
  dust.size = (int32_t)((float)dust.size * 0.33f);
  dust.opacity = opacity;
  dust.hurtTimer = 100;
}

void Throw(GameObject& o, int32_t image, float heading, float speed, int32_t subKind) {
  // Set right before the spawn it applies to; the coin throw does the same.
  gNextSpawnOffset = 5;
  SpawnDebris(&o, -4, 3, image);
  // Carries the thrower's side, which FindNearestTarget compares when it looks for opponents.
  ObjectPool[gLastSpawned].team = o.team;
  LaunchLastSpawned(&o, heading, speed, (float)Random(15), 0);
  ObjectPool[gLastSpawned].subKind = subKind;
}

void Muzzle(GameObject& o, int32_t opacity) {
  SpawnEffect(&o, 16, 3);
  GameObject& e = ObjectPool[gLastSpawned];
  e.heading = o.aimAngle;
  e.opacity = opacity;
  e.scaleX = 0.75f;
}

// Type 1: four thrown objects, bubbles and lost breath when the gauge is out.
void ChargedType1(GameObject& o, int32_t t, int32_t d) {
  const float aim = o.aimAngle;
  if (In(t, 5002, 5005)) {
    SetSpawnPoint(o, {3, 0, 7, o.bodyAngle, true});
    PlayObjectSound(&o, 13, 1, 1.0f, 20);
  }
  static constexpr float kEmptyScale[4] = {0.75f, 0.75f, 0.66f, 0.5f};
  // Decided afresh on each of the four ticks. Starting with a gauge of 15, the first two ticks
  // throw (15 to 5, then 5 to 0) and the last two give bubbles and cost 12 oxygen each.
  if (In(t, 5002, 5005) && o.gauge < 1) {
    Bubble(o, 3, aim, 2, t == 5002 ? HalfTheTime(0.75f) : kEmptyScale[t - 5002]);
    if (t > 5002) StepToward(&gOxygen, 0, 12);
  } else if (In(t, 5002, 5005)) {
    AddGauge(&o, -10);
    const int32_t image = gPoopImages[Random(2)];
    if (t == 5002) {
      Throw(o, image, aim, 2, 1);
      Muzzle(o, 30);
    } else if (t == 5003) {
      const float spread = 0.1f + 0.1f * (float)Random(4);
      Throw(o, image, aim - spread, 1.7f + 0.1f * (float)Random(10), 1);
    } else if (t == 5004) {
      const float spread = 0.1f + 0.1f * (float)Random(4);
      Throw(o, image, aim + spread, 1.7f + 0.1f * (float)Random(10), 1);
    } else {
      const float spread = 0.2f * (float)Random(4) - 0.1f;
      Throw(o, image, aim + spread, 1.5f + 0.1f * (float)Random(5), 1);
    }
  }
  if (t == 5002) {
    Dust(o, 94, 0.5f, 0.4f, 80);
    Dust(o, 94, 1.5f, 0.7f + 0.1f * (float)Random(3), 70);
    ScreenShake(0.4f, d);
    Push(o, aim - kHalfPi, 1.25f);
    PlayObjectSound(&o, 14, 1, 1.0f, 20);
  }
  static constexpr float kScaleY[5] = {0.8f, 0.85f, 0.9f, 0.95f, 1.0f};
  if (In(t, 5001, 5005)) o.scaleY = kScaleY[t - 5001];
  if (t <= 5002) {
    // Adds 3 pixels on each of 5000, 5001 and 5002, 9 in all, before the easing takes over.
    KickAgainstAim(o, 3);
  } else {
    EaseShiftToRest(o);
  }
  if (t >= 5005) o.actionTimer = -1;
}

void ChargedType3(GameObject& o, int32_t t, int32_t d) {
  if (t == 5002) {
    SetSpawnPoint(o, {3, -5, 7, o.bodyAngle, true});
    // Anything above zero is enough to fire: a gauge of 5 still throws and is then held at 0 by
    // AddGauge. When empty, only the throw and its flash are replaced by another sound; dust,
    // shake and recoil stay.
    if (o.gauge > 0) {
      AddGauge(&o, -30);
      Throw(o, gThrowImages[3][0], o.aimAngle, 2, 5);
      Muzzle(o, 20);
      PlayObjectSound(&o, 87, 1, 1.0f, 20);
    } else {
      PlayObjectSound(&o, 88, 1, 1.0f, 20);
    }
    Dust(o, 93, 0.5f, 0.4f + 0.1f * (float)Random(3), 70);
    ScreenShake(0.4f, d);
    Push(o, o.aimAngle - kHalfPi, 0.75f);
  }
  if (t <= 5002) {
    KickAgainstAim(o, 2);
  } else {
    EaseShiftToRest(o);
  }
  if (t >= 5005) o.actionTimer = -1;
}

void ChargedType5(GameObject& o, int32_t t, int32_t d) {
  if (t == 5002) {
    SetSpawnPoint(o, {3, 0, 7, o.bodyAngle, true});
    if (o.gauge > 0) {
      AddGauge(&o, -35);
      for (int32_t k = 0; k < 12; ++k) {
        // 0.5236 is a twelfth of a full turn, so twelve steps close the circle. Point 1 has to be
        // set anew before each shot, since SpawnRingShot spawns from it. The price of 35 is paid
        // once for the whole ring.
        const float a = (float)k * 0.5236f;
        SetSpawnPoint(o, {1, 0, 15, a, false});
        SpawnRingShot(o, 8, a, 1.1f);
      }
      PlayObjectSound(&o, 84, 1, 1.0f, 20);
    } else {
      PlayObjectSound(&o, 88, 1, 1.0f, 20);
    }
    ScreenShake(0.4f, d);
  }
  if (In(t, 5002, 5005)) {
    // Four ticks at 0.75 leave about 32 percent of the speed.
    o.velX *= 0.75f;
    o.velY *= 0.75f;
  }
  static constexpr float kScale[5] = {0.95f, 1.05f, 1.15f, 1.3f, 1.15f};
  o.scaleX = o.scaleY = In(t, 5001, 5005) ? kScale[t - 5001] : 1.0f;
  if (t <= 5002) {
    KickAgainstAim(o, 2);
  } else {
    EaseShiftToRest(o);
  }
  if (t >= 5010) o.actionTimer = -1;
}

void ChargedShot(GameObject& o) {
  // Refreshed each tick, before the type routines use it for throws, kicks and pushes, so the shot
  // follows a turning body.
  o.aimAngle = o.bodyAngle;
  o.animFrame = 0;
  const int32_t t = o.actionTimer, d = DistanceToCamera(&o);
  if (o.type == 3) {
    ChargedType3(o, t, d);
  } else if (o.type == 5) {
    ChargedType5(o, t, d);
  } else {
    ChargedType1(o, t, d);
  }
}

// ---- Coin throw ----

void CoinThrow(GameObject& o) {
  // Twists from 6000, throws on 6005, 6007 and 6008, and ends at 6012.
  int32_t& t = o.actionTimer;
  const float side = (float)o.side;
  o.animFrame = 0;
  if (t == 6000) {
    o.aimAngle = -1.9f * side;
    PlayObjectSound(&o, 16, 1, 1.0f, 20);
    gCamFollowFast = 0.025f;
    gCamZoomRateFast = 0.03f;
    UpdateCamera(o.centreX, o.centreY, 22.0f, 7);
    if (gCoinMsgShown == 0 && gScore > 300) ShowMessage(288, 500, 500, 0);
    gCoinMsgShown += 1;
  }
  if (t == 6003) o.velY += 1.5f;
  if (t == 6004) {
    PlayObjectSound(&o, 18, 1, 1.0f, 20);
    if (gJJust > 0) PlayObjectSound(&o, 71, 1, 1.0f, 20);
  }
  if (t == 6005 || t == 6007 || t == 6008) {
    Push(o, side * kHalfPi + kHalfPi, 0.8f);
    SetSpawnPoint(o, {1, 5 * side, 0, o.bodyAngle, true});
    // Each coin is paid for separately. With a score of 250 the first two leave 150 and 50, and
    // the third tick throws nothing, though its push still happens.
    if (gScore >= 100) {
      gScore -= 100;
      gNextSpawnOffset = 5;
      SpawnDebris(&o, -4, 1, gCoinImage);
      // A fixed team, unlike Throw, which hands on the thrower's.
      ObjectPool[gLastSpawned].team = 3;
      LaunchLastSpawned(&o, o.aimAngle, 3.1f, (float)(5 + Random(8)), 0);
      ObjectPool[gLastSpawned].subKind = 2;
    }
  }
  if (t < 6012) EaseToward(&o.armAngle, o.bodyAngle - side * kHalfPi, 0.5f);
  if (t < 6008) {
    SetTweenTarget(o.tweens, o.bodyAngle + 0.75f * side, 10);
  } else if (t <= 6010) {
    SetTweenTarget(o.tweens, o.bodyAngle + 0.3f * side, 10);
  }
  if (t == 6011) FoldBodyAngle(o);
  if (t >= 6012) {
    // Brings the arm to the near side of -pi/2 before easing: 3.0 becomes -3.28 and moves 1.71 in
    // total, where easing straight from 3.0 would sweep 4.57 the other way round.
    if (o.armAngle >= kHalfPi) o.armAngle -= kTwoPi;
    EaseToward(&o.armAngle, -kHalfPi, 0.5f);
    o.scaleY = 1;
    t = -1;
  }
}

}  // namespace

// The caller must have set spawn point 1.
void SpawnRingShot(GameObject& o, int32_t kind, float heading, float speed) {
  SpawnShot(&o, kind, 1);
  LaunchLastSpawned(&o, heading, speed, 0, 0);
}

void RunPlayerAttack(GameObject& o) {
  // Values outside 3000 to 7999, such as the -1 that ends an attack, match no branch and do
  // nothing.
  const int32_t t = o.actionTimer;
  if (In(t, 3000, 3999)) {
    Beam(o);
  } else if (In(t, 4000, 4999)) {
    Swing(o);
  } else if (In(t, 5000, 5999)) {
    ChargedShot(o);
  } else if (In(t, 6000, 7999)) {
    CoinThrow(o);
  }
}

}  // namespace Trelvo
