// The player's followers (units of kind 64): they swim after their owner,
// dodge enemy shots, throw at the nearest enemy every 21 ticks while one is
// near, and die when their owner chain ends or they fall too far behind.
// Called by the object update once per behaviour tick of a live follower.
#include <cmath>

#include "Behaviours.h"
#include "ShellMath.h"
#include "ShellState.h"
#include "SoundFx.h"

namespace Trelvo {

namespace {

// Runs one follower tick: UpdateKind64 gathers wishes for the way to swim and whether to throw,
// repairs or ends the owner link, then settles the action timer and turns the wish into a target
// velocity. The order matters, since a near shot overrides the swim toward the owner and a cleared
// stage cancels a throw already asked for. actionTimer carries the state: below 0 idle, 0 the
// throw itself, up to 20 the pause after it, 9500 and above the death sequence.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
float Sign(float v) { return v < 0 ? -1.0f : 1.0f; }

bool Alive(int32_t slot) { return slot > 0 && slot < kPoolSlots && ObjectPool[slot].life > 0; }

bool Solid(int32_t row, int32_t column) {
  int32_t value;
  return MapCellAt(row, column, &value) && value < 0;
}

// The nearest live enemy shot within `reach` pixels, else 0.
int32_t NearestEnemyShot(const GameObject& o, int32_t reach) {
  int32_t best = 0;
  // The extra 1 makes the reach inclusive under the strict comparison: reach 10 starts at 101, so
  // a shot 6 across and 8 down, at 100, still counts.
  int64_t bestSquare = (int64_t)reach * reach + 1;
  for (int32_t s = kShotFirst; s <= kShotLast; ++s) {
    const GameObject& shot = ObjectPool[s];
    if (shot.life <= 0 || shot.team != 1) continue;
    const int64_t dx = shot.posX - o.posX, dy = shot.posY - o.posY;
    if (dx * dx + dy * dy < bestSquare) {
      bestSquare = dx * dx + dy * dy;
      best = s;
    }
  }
  return best;
}

void Throw(GameObject& o) {
  PlaySoundEffect(12, o.screenX, o.screenY, 1, 1.0f, 20);
  const int32_t r = Random(4);
  const int32_t* images = gThrowImages[21];
  SpawnIntoRange(kDebrisFirst + gNextSpawnOffset, kDebrisLast, kCategoryDebris, -4, o.centreX, o.centreY,
                 images[3 * r]);
  gNextSpawnOffset = 10;
  GameObject& thrown = ObjectPool[gLastSpawned];
  thrown.owner = o.slot;
  thrown.animFrame = 3 * r;
  thrown.team = 0;
  thrown.subKind = 3;
  LaunchLastSpawned(&o, o.aimAngle, 4, (float)Random(15), 0);
  thrown.damage /= 2;
  ScreenShake(0.4f, DistanceToCamera(&o));
  // Recoil: swimming along an angle is (-sin, cos), so this shifts 4 pixels the opposite way from
  // the throw.
  o.pendingShiftX += 4 * std::sin(o.aimAngle);
  o.pendingShiftY -= 4 * std::cos(o.aimAngle);
}

// While the wanted velocity points up, solid cells round the contact cell
// turn it along the ceiling or the walls.
void CeilingCorrections(GameObject& o) {
  const int32_t row = o.contactCellY, column = o.contactCellX;
  float& vx = o.targetVelX;
  float& vy = o.targetVelY;
  // Each test looks at vy afresh because the previous one may have ended the climb. Under a
  // ceiling the climb becomes sideways speed: (-0.6, -0.8) turns into (-1.4, -0.8).
  if (vy < 0 && Solid(row - 1, column)) vx += Sign(vx) * std::fabs(vy);
  if (vy < 0 && Solid(row + 1, column)) vx -= Sign(vx) * std::fabs(vy);
  if (vy < 0 && Solid(row, column - 1)) vy += vx;
  if (vy < 0 && Solid(row, column + 1)) vy -= vx;
}

void Posture(GameObject& o) {
  o.targetHeading = Clamp(0.5f * o.velX, -0.35f, 0.35f);
  const bool moving = std::fabs(o.velX) >= 0.1f;
  if (o.groundTicks == 1 || (o.groundTicks > 0 && moving && o.groundTicks % 8 == 0)) {
    PlayObjectSound(&o, 21, 1, 0.5f, 20);
  }
  if (o.groundTicks <= 0) return;
  if (!moving) o.pendingShiftX += (o.centreX - o.pointX[5] - o.pendingShiftX) * 0.1f;
  if (o.bodyAngle >= -0.8f && o.bodyAngle <= 0.8f) {
    // Bobs with the shared value while moving: 0 gives 2, 4 gives -2.
    const float b = std::fabs(o.velX) < 0.2f ? 0.0f : (float)(std::abs(gPlayMod[9] - 4) - 2);
    o.pendingShiftY += (b - o.pendingShiftY) * 0.5f;
  }
}

}  // namespace

void UpdateKind64(GameObject* object) {
  GameObject& o = *object;
  o.actionRequest = 0;
  o.facing = -100;
  const GameObject& owner = ObjectPool[o.owner >= 0 && o.owner < kPoolSlots ? o.owner : 0];
  const int32_t dx = owner.posX - o.posX, dy = owner.posY - o.posY;
  int32_t d = (int32_t)std::sqrt((double)dx * dx + (double)dy * dy);
  if (d > 28) o.facing = HeadingOf((float)dx, (float)dy);
  // Counts ticks in a row spent 56 or more pixels from the owner; above 90 the follower dies
  // below.
  o.dashDir = d < 56 ? 0 : o.dashDir + 1;
  if (o.age % 30 == 0) {
    const int32_t found = FindNearestTarget(&o, 130, 1, kCategoryUnit, -1, 1);
    o.targetSlot = found > 0 ? found : 0;
  }
  if (o.targetSlot > 0) {
    const GameObject& target = ObjectPool[o.targetSlot];
    o.aimAngle = HeadingTo(o, (float)target.posX, (float)target.posY);
    o.actionRequest = 1;
  }
  // A shot found at age 3 of each 9 is dodged through age 9, where the clear below runs after the
  // dodge: seven ticks.
  if (o.age % 9 == 3) {
    o.repeatFlag = NearestEnemyShot(o, 10);
  }
  if (o.repeatFlag > 0) {
    const GameObject& shot = ObjectPool[o.repeatFlag];
    o.facing = HeadingOf((float)(o.posX - shot.posX), (float)(o.posY - shot.posY));
    // Zero keeps the catch-up speed below from applying during a dodge.
    d = 0;
    o.invulnerable = 6;
  }
  if (o.age % 9 == 0) o.repeatFlag = 0;
  // Passes dead owners by taking their owner in turn, so the chain closes up; 20 steps bound the
  // search should dead slots point at each other.
  for (int32_t step = 0; step < 20 && !Alive(o.owner); ++step) {
    o.owner = o.owner > 0 && o.owner < kPoolSlots ? ObjectPool[o.owner].owner : 0;
  }
  if (!Alive(o.owner) || o.dashDir > 90) o.hp = 0;
  SpawnDriftStep(&o);
  MaybeSpawnKind64(&o);
  SteerAlongWall(&o, 0.2f);
  if (gStageClear != 0) o.actionRequest = 0;
  o.accelRate = 0.2f;
  o.turnRate = 0.04f;
  SpawnImpactEffects(&o, 1.0f, 0);
  o.pendingShiftX -= o.pendingShiftX * 0.1f;
  o.pendingShiftY -= o.pendingShiftY * 0.1f;
  int32_t& t = o.actionTimer;
  if (o.destroyRequest == 0) {
    if (o.hp < 1) {
      o.destroyRequest = 1;
    } else if (o.actionRequest == 1 && t < 0) {
      t = 0;
    }
  }
  // The timer test lets this run once, so the score is added a single time.
  if (o.destroyRequest != 0 && t < 9500) {
    t = 9500;
    gScore += o.scoreValue;
  }
  if (t >= 9500) {
    DestroySequence(&o);
    return;
  }
  if (t == 0) Throw(o);
  if (t >= 20 && t < 9500) t = -1;
  Posture(o);
  if (o.facing > -99) {
    const float s = o.moveSpeed * (d > 35 ? 1.75f : 1.0f);
    o.targetVelX = -s * std::sin(o.facing);
    o.targetVelY = s * std::cos(o.facing);
    CeilingCorrections(o);
  }
  if (o.hurtTimer >= 1 && o.hurtTimer <= 5) {
    static constexpr float kSquash[5] = {0.7f, 0.4f, 0.2f, 0.4f, 0.7f};
    o.scaleX = kSquash[o.hurtTimer - 1];
    if (o.hurtTimer == 1) {
      PlayObjectSound(&o, 85, 1, 1.0f, 20);
      gEffectRestartDelay[85] = 6;
    }
  } else {
    o.scaleX = 1.0f;
  }
  StepTween(o.tweens);
}

}  // namespace Trelvo
