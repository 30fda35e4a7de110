// The movement rules of the ordinary enemies by sub-kind: where each one
// swims, walks or falls, how it turns and which attack pattern it asks for.
// Run by UpdateEnemy as the middle layer of an enemy's tick; the bosses and
// their escorts are Bosses.cpp's.
#include <cmath>

#include "Behaviours.h"
#include "ShellMath.h"
#include "ShellState.h"
#include "SoundFx.h"

namespace Trelvo {

namespace {

// Picks one movement rule by subKind and lets it write the tick's wishes into the object record:
// facing, targetHeading, turnRate, actionRequest and, in some rules, speed, mass or scale. A few
// rules also change velocity, spin or hp directly. What a rule must remember between ticks sits in
// the record too, mainly in enemyCounter, enemyPhase and aimAngle, and age 0 marks the tick for
// first-time setup. In facing, +kHalfPi means left and -kHalfPi right.
constexpr float kHalfPi = 1.5708f;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
float Sign(float v) { return v < 0 ? -1.0f : 1.0f; }

bool PlayerLeft(const GameObject& o) { return gPLYx <= (float)o.posX; }
bool Standing(const GameObject& o) { return o.groundTicks > 0; }
bool Solid(int32_t row, int32_t column) { return ReadCell(row, column) < 0; }

void Lean(GameObject& o) { o.targetHeading = Clamp(0.5f * o.velX, -0.35f, 0.35f); }
void Wall(GameObject& o) { SteerAlongWall(&o, 0.2f); }

float ToPlayer(const GameObject& o) { return HeadingTo(o, gPLYx, gPLYy); }

// The aim turns by at most `rate` a tick toward the player, in steps of pi/20.
void TurnAim(GameObject& o, float rate) {
  // The goal is wrapped near the current aim before it is rounded, so the ease takes the short way
  // round instead of nearly a full turn.
  const float goal = (float)SnapAngleToStep(WrappedAngleNear(ToPlayer(o), o.aimAngle));
  EaseToward(&o.aimAngle, goal, -rate);
}

// A spin of `base` either way plus a random part, signed by the random part.
float RandomSpin(float base) {
  // A draw of 0 counts as positive, and both parts share a sign, so the size never falls below
  // base: with base 5, r = -3 gives -8 and r = 2 gives 7.
  const float r = (float)(Random(10) - 5);
  return (r < 0 ? -base : base) + r;
}

bool HitLastTick(const GameObject& o) { return o.hurtTimer == 1; }
bool HitByUnit(const GameObject& o) {
  return HitLastTick(o) && o.lastHitSlot >= kUnitFirst && o.lastHitSlot <= kUnitLast;
}
float AttackerVelX(const GameObject& o) {
  return o.lastHitSlot > 0 && o.lastHitSlot < kPoolSlots ? ObjectPool[o.lastHitSlot].velX : 0.0f;
}
// The spin becomes at least f in the direction `sign`.
void SpinAtLeast(GameObject& o, float f, float sign) {
  // A spin already faster in that direction is kept: with f = 1 and sign -1, 0.3 becomes -1 but -4
  // stays -4.
  if (sign > 0) {
    o.spin = o.spin > f ? o.spin : f;
  } else {
    o.spin = o.spin < -f ? o.spin : -f;
  }
}
void Heal(GameObject& o, int32_t amount) { o.hp = o.hp + amount > o.maxHp ? o.maxHp : o.hp + amount; }

void Weaver(GameObject& o) {
  if (o.screenX < 151) {
    if (PlayerLeft(o)) {
      o.enemyCounter += 1;
      // Steers for a point 100 pixels to the left on a sine wave round homeY. The step is 2
      // degrees a tick, so a wave takes 180 ticks; at counter 45 the point lies 60 pixels below
      // homeY. Adding homeY - posY pulls a displaced object back to its row.
      o.facing = std::atan2(100.0f, 60 * std::sin((float)o.enemyCounter * 0.0349067f) + (o.homeY - (float)o.posY));
      o.targetHeading = WrappedAngleNear((o.facing - kHalfPi) * 0.25f, o.heading);
      o.turnRate = 0.1f;
      SetTweenTarget(o.tweens, o.heading, 1.0f);
      o.actionRequest = 5;
    } else {
      o.facing = kHalfPi;
      o.targetHeading = 0;
    }
  }
  Wall(o);
}

void Patroller(GameObject& o) {
  if (o.age == 0) o.aimAngle = (float)SnapAngleToStep(ToPlayer(o));
  if (std::fabs(gPLYx - (float)o.posX) <= 150) {
    int32_t& c = o.enemyCounter;
    if (c < 120) {
      if (!PlayerLeft(o)) {
        o.facing = -kHalfPi;
      } else if (Solid(o.cellY + 1, o.cellX - 1)) {
        o.facing = kHalfPi;  // never off a ledge
      } else if (c > 115) {
        // Held at a ledge late in the chase, it enters the homeward phase at a random point: a
        // draw of 100 gives 220, leaving about 75 ticks of that phase instead of 175.
        c = 120 + Random(160);
      }
    } else if (c < 300) {
      // Within 10 pixels either side of home neither branch applies and facing keeps its last
      // value, so it does not flip every tick.
      if ((float)o.posX > o.homeX + 10) {
        o.facing = kHalfPi;
      } else if ((float)o.posX < o.homeX - 10) {
        o.facing = -kHalfPi;
      }
      if (c >= 295) c = Random(80);
    } else {
      c = Random(80);
    }
    c += 1;
    TurnAim(o, 0.02f);
    o.actionRequest = 3;
  }
  Lean(o);
  Wall(o);
}

void Float(GameObject& o) {
  if (o.screenX < 151) o.facing = kHalfPi;
  if (o.age >= 46 && o.waterTicks < 1) o.actionRequest = 7;
  o.targetHeading = 0;
  o.turnRate = 0.01f;
}

void Seeker(GameObject& o) {
  if (o.age % 30 == 0) {
    const int32_t found = FindNearestTarget(&o, 250, 60, kCategoryUnit, -1, 1);
    o.targetSlot = found > 0 ? found : 0;
    if (o.type == 111) o.moveSpeed = 0.3f + 0.1f * (float)Random(8);
  }
  const GameObject* target = o.targetSlot > 0 ? &ObjectPool[o.targetSlot] : nullptr;
  // Searches run every 30 ticks, so the stored target may die in between; its life is therefore
  // tested each tick, with straight left as the fallback.
  o.facing = target && target->life > 0 ? HeadingTo(o, (float)target->posX, (float)target->posY) : kHalfPi;
  if (o.hurtTimer > 0) o.actionRequest = 6;
  o.targetHeading = WrappedAngleNear(o.facing - kHalfPi, o.heading);
  o.turnRate = 0.2f;
  // Must follow the general heading above, which it replaces for this type.
  if (o.type == 111) o.targetHeading = Clamp(0.5f * o.velX, -0.35f, 0.15f);
}

void SmallUnit(GameObject& o) {
  const bool limited = o.lifetime >= 0;  // -1 and below: no life limit
  if (o.age == 0) {
    o.spin = RandomSpin(5);
    o.drawLayer = 1;
    o.invulnerable = limited ? 3 : 15;
  }
  if (o.age == (limited ? 3 : 15) || (limited && o.age > 3)) o.drawLayer = 2;
  if (limited && o.velY < 0) o.accelRate = 0.045f;
  if (o.material == 0) {
    if (Standing(o) || o.hurtTimer > 0 || o.lifetime == 0) o.actionRequest = 6;
  } else if (o.hurtTimer > 0 && !Standing(o)) {
    o.actionRequest = 6;
  } else if (Standing(o) && o.actionTimer < 10000) {
    // The actionTimer test lets the jump to 10000 happen once; without it every standing tick
    // would restart that stage.
    o.actionTimer = 10000;  // stamped into the surface by the object update
  }
  o.targetHeading = 10000;
  o.turnRate = 0.01f;
}

void HeavyFaller(GameObject& o, int32_t request, float fallingMass, float standingMass) {
  if (o.age == 0 && o.posY <= gSURF) o.spin = RandomSpin(15);
  if (Standing(o)) {
    if (o.screenX < 150 && o.bodyAngle >= -0.3f && o.bodyAngle <= 0.3f) o.actionRequest = request;
    // Aiming at half the present heading each tick rights the object gradually: 0.4 asks for 0.2,
    // then less as it turns.
    o.targetHeading = 0.5f * o.heading;
    if (std::fabs(o.heading) > 0.1f) o.turnRate = 0.25f;
    o.mass = standingMass;
  } else {
    o.targetHeading = 10000;
    o.turnRate = 0.02f;
    SetTweenTarget(o.tweens, o.heading, 1.0f);
    o.mass = fallingMass;
  }
}

void Diver(GameObject& o) {
  if (o.screenX < 151 && PlayerLeft(o)) {
    // Halving only the sideways distance steepens the dive: a player 100 left and 60 below is
    // approached as if 50 left and 60 below.
    o.facing = HeadingOf((gPLYx - (float)o.posX) / 2, gPLYy - (float)o.posY);
    o.actionRequest = 9;
  } else {
    o.facing = kHalfPi;
  }
  Lean(o);
  Wall(o);
}

void Hoverer(GameObject& o) {
  if (o.screenX < 151) {
    int32_t& c = o.enemyCounter;
    if (c < 120) {
      o.facing = PlayerLeft(o) ? kHalfPi : -kHalfPi;
    } else if (c < 300) {
      if ((float)o.posX > o.homeX + 30) {
        o.facing = kHalfPi;
      } else if ((float)o.posX < o.homeX - 30) {
        o.facing = -kHalfPi;
      } else {
        // Home is reached, so the chase restarts at once; 300 only limits a return that takes too
        // long, and then the new chase starts at a random count.
        c = 0;
      }
    } else {
      c = Random(50);
    }
    c += 1;
  }
  o.actionRequest = 11;
  Lean(o);
  Wall(o);
}

void Stray(GameObject& o) {
  if (o.screenX < -150) {
    StartObjectDeath(&o, 0);
    return;
  }
  o.facing = kHalfPi;
  o.enemyCounter += 1;
  if ((float)o.posX >= gPLYx + 50) {
    Heal(o, 1);
  } else {
    o.actionRequest = 11;
  }
  Lean(o);
  Wall(o);
}

void Turret(GameObject& o) {
  if (o.age == 0) o.aimAngle = (float)SnapAngleToStep(ToPlayer(o));
  TurnAim(o, 0.02f);
  // Nothing in this rule sets the phase back to 0, so once the camera or the scroll mark has come
  // close enough the turret stays raised.
  if ((float)o.posX < gCamX + 50 || o.posX < gScrollMark + 62) o.enemyPhase = 1;
  if (o.enemyPhase == 0) {
    o.scaleY = 0;
    o.collisionClass = 0;
  } else {
    o.scaleY += (1 - o.scaleY) * 0.1f;
    o.collisionClass = 1;
    o.actionRequest = o.subKind == 22 ? 16 : 3;
  }
  o.targetHeading = 0;
  o.turnRate = 0.05f;
  if (HitLastTick(o)) SpinAtLeast(o, 1, Sign(AttackerVelX(o)));
  Heal(o, 2);
  if (o.velY < 0) o.velY = 0;
}

void Dropped(GameObject& o) {
  // Cells are 12 pixels; when the one 20 pixels under the reference point is not solid, the object
  // starts with a push to the left and a tumble.
  if (o.age == 0 && ReadCell((int32_t)(o.refPointY + 20) / 12, o.cellX) >= 0) {
    o.velX = -1.5f;
    o.velY = 1;
    o.spin = RandomSpin(10);
  }
  if (o.waterTicks < 10) {
    o.accelRate = 0.025f;
  } else if (o.waterTicks < 15) {
    o.accelRate = 0.05f;
  } else if (o.waterTicks < 20) {
    o.accelRate = 0.1f;
  }
  o.targetHeading = 10000;
  o.turnRate = 0.02f;
  // The phase test makes the first landing bounce once. Its sideways speed is raised to at least
  // 0.5, so -0.2 becomes -0.5.
  if (Standing(o) && o.enemyPhase == 0) {
    o.enemyPhase = 1;
    o.velY -= 2;
    if (std::fabs(o.velX) < 0.5f) o.velX = 0.5f * Sign(o.velX);
  }
  if (o.enemyPhase == 0) {
    SetTweenTarget(o.tweens, o.heading, 1.0f);
    if (std::fabs(o.spin) < 1) o.spin = Sign(o.spin);
    if (o.age > (o.subKind == 26 ? 2 : 15)) o.actionRequest = 15;
  } else {
    o.targetHeading = 0.5f * o.heading;
    if (std::fabs(o.heading) > 0.1f) o.turnRate = 0.25f;
    SetTweenTarget(o.tweens, o.heading, 7.0f);
  }
  if (o.subKind == 26 && o.groundTicks > 5) o.hp = 0;
}

// Squash of the lunger by step 1..11 of a hit or of the lunge's wind-up.
constexpr float kLungeScale[11][2] = {{0.85f, 1}, {0.7f, 1},   {0.6f, 1},   {0.6f, 1},    {0.8f, 1},   {1.1f, 1},
                                      {1.2f, 0.9f}, {1.3f, 0.8f}, {1.3f, 0.8f}, {1.2f, 0.9f}, {1.1f, 0.95f}};

void Lunger(GameObject& o) {
  o.turnRate = 0.2f;
  SetTweenTarget(o.tweens, o.heading, 2.0f);
  int32_t& c = o.enemyCounter;
  if (o.age == 0) c = 70 + Random(60);
  o.facing = ToPlayer(o);
  if (gHudHp > 0 && o.hp > 0) o.targetHeading = WrappedAngleNear(o.facing - kHalfPi, o.heading);
  c += 1;
  const bool large = o.type == 166;
  if (c < 141) {
    o.moveSpeed = large ? 0.5f : 0.65f;
  } else if (c <= 152) {
    o.moveSpeed = large ? 2.85f : 2.25f;
    o.accelRate = o.turnRate = 0.5f;
  } else {
    c = 70 + Random(60);
  }
  if (HitByUnit(o)) {
    o.actionRequest = 17;
    c = Random(100);
    o.invulnerable = 15;
  }
  int32_t step = 0;
  // A hit's squash takes precedence over the wind-up's. The wind-up starts five ticks before the
  // lunge: count 138 is step 3, width 0.6, and count 141 is step 6, width 1.1, just as the speed
  // jumps.
  if (o.hurtTimer >= 1 && o.hurtTimer <= 11) {
    step = o.hurtTimer;
  } else if (c >= 136 && c <= 146) {
    step = c - 135;
  }
  o.scaleX = step ? kLungeScale[step - 1][0] : 1.0f;
  o.scaleY = step ? kLungeScale[step - 1][1] : 1.0f;
  if (o.hurtTimer > 10) o.hurtTimer = 0;
  if (o.hp < 1) o.scaleX = o.scaleY = 1;
}

void Hunter(GameObject& o) {
  if (o.screenX < 100 || o.hp < o.maxHp) {
    int32_t& c = o.enemyCounter;
    c += 1;
    if (c < 180) {
      o.facing = HeadingTo(o, gPLYx + 50, gPLYy);
    } else if (c < 300) {
      o.facing = HeadingTo(o, o.homeX, o.homeY + (float)(TriangleWave(c, 90) - 45) / 4);
    } else {
      c = Random(60);
    }
    o.actionRequest = 18;
  }
  Lean(o);
}

void Walker(GameObject& o) {
  o.facing = kHalfPi;
  if (PlayerLeft(o) && Standing(o)) o.actionRequest = 22;
  if (!PlayerLeft(o)) o.moveSpeed = 0.7f;
  SteerAlongWall(&o, 0.015f);
}

void Block(GameObject& o) {
  if (o.age == 0 && o.posY <= gSURF) o.spin = RandomSpin(15);
  if (o.actionTimer < 9600) {
    o.targetHeading = 0;
    o.turnRate = 0.05f;
  }
  if (HitLastTick(o)) {
    const float f = o.collisionClass == 1 ? 1.0f : 0.25f + 0.1f * (float)Random(7);
    const float sign = Sign(AttackerVelX(o));
    // Sub-kind 101 spins against the attacker's motion, 100 with it.
    SpinAtLeast(o, f, o.subKind == 101 ? -sign : sign);
    o.hurtTimer += Random(10);
  }
  Heal(o, 1);
  if (o.velY < 0) o.velY = 0;
  if (o.hurtTimer > 15 || o.collisionClass == 1) o.hurtTimer = 0;
}

}  // namespace

// False means that no rule exists for the sub-kind and the record was left untouched. Sub-kinds
// that share a rule differ by arguments or by tests of subKind inside it.
bool RunEnemyRule(GameObject& o) {
  switch (o.subKind) {
    case 1: Weaver(o); break;
    case 3: Patroller(o); break;
    case 4:
    case 15: Float(o); break;
    case 5: Seeker(o); break;
    case 6: SmallUnit(o); break;
    case 7: HeavyFaller(o, 8, 2, 5); break;
    case 9: Diver(o); break;
    case 12: Hoverer(o); break;
    case 13: Stray(o); break;
    case 20:
    case 22: Turret(o); break;
    case 21:
    case 26: Dropped(o); break;
    case 23: Lunger(o); break;
    case 24: Hunter(o); break;
    case 28: HeavyFaller(o, 20, 6, 8); break;
    case 30: Walker(o); break;
    case 100:
    case 101: Block(o); break;
    default: return false;
  }
  return true;
}

}  // namespace Trelvo
