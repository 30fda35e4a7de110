// Shot behaviours: what each kind of projectile does on its behaviour steps
// after it has moved and its contacts were recorded: bursting on walls,
// recoil of held strikes, beam hits, puffs, slugs, smoking bomblets and
// fading bolts, with the effects they leave. Called by the object update.
#include <cmath>

#include "EnginePort.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "World.h"

namespace Trelvo {

namespace {

// Picks a handler by shot kind and turns the contact marks on the record (contactFlags, hurtTimer,
// groundTicks) into effects, sounds, shake and usually the shot's end. UpdateShot resets the
// steering values first, so a handler that wants other values must set them again on each step.
// Puffs and bomblets keep their stage in actionTimer, where 100 marks a shot that has already
// struck. New effects go through Leave, which shares gNextSpawnOffset and gLastSpawned with the
// spawner and hands back the new object for adjustment.
int32_t Random(int32_t n) { return eng::GetRandomUpTo(n); }

// Effects and debris the shot leaves, owned by it (team none), from the
// range's first slot plus the search offset.
GameObject& Leave(GameObject& s, int32_t category, int32_t row, float x, float y) {
  // The offset counts for one spawn: it is added to the range's first slot and put back to 10
  // straight after, so a caller that wants another starting slot must set it before each spawn.
  const int32_t first = category == kCategoryEffect ? kEffectFirst : kDebrisFirst;
  SpawnIntoRange(first + gNextSpawnOffset, category == kCategoryEffect ? kEffectLast : kDebrisLast, category, row,
                 x, y, -1);
  gNextSpawnOffset = 10;
  // When the range is full, gLastSpawned is 0 and the reference is to slot 0, which SpawnIntoRange
  // does not fill. Callers can therefore write to the result without testing it.
  GameObject& o = ObjectPool[gLastSpawned];
  o.owner = s.slot;
  o.team = -1;
  return o;
}

GameObject& Effect(GameObject& s, int32_t row) { return Leave(s, kCategoryEffect, row, s.centreX, s.centreY); }

// Cells are 12 pixels wide, so cellX 3 gives x = 6 + 36 = 42, the middle of the cell.
GameObject& CellEffect(GameObject& s, int32_t row) {
  return Leave(s, kCategoryEffect, row, (float)(6 + 12 * s.cellX), (float)(6 + 12 * s.cellY));
}

void Sound(const GameObject& s, int32_t id, int32_t delay) {
  PlaySoundEffect(id, s.screenX, s.screenY, 1, 1.0f, 20);
  gEffectRestartDelay[id] = delay;
}

void Shake(GameObject& s, float strength) { ScreenShake(strength, DistanceToCamera(&s)); }

void AbsorbShift(GameObject& s) { ApplyPendingShift(&s, 0, 0, 1.0f); }

// MapCellAt takes the row first. The value has no start value, so it may be read only after the
// call has returned true.
bool OverEmptyCell(const GameObject& s) {
  int32_t value;
  return MapCellAt(s.cellY, s.cellX, &value) && value == -1;
}

void Die(GameObject& s) { StartObjectDeath(&s, 0); }

// An object hit goes before a map hit: with hurtTimer set, the function returns before it looks at
// contactFlags. A map hit ends the beam, while an object hit does so only when collisionClass is
// 0.
void Beam(GameObject& s) {
  SpawnImpactEffects(&s, 1.0f, 0);
  if (ObjectPool[s.owner >= 0 && s.owner < kPoolSlots ? s.owner : 0].life <= 0) Die(s);
  const float px = (float)s.hitPointX, py = (float)s.hitPointY;
  if (s.hurtTimer != 0) {
    Sound(s, 11, 1 + Random(4));
    Sound(s, 55, 1 + Random(4));
    const bool unit = ObjectPool[s.lastHitSlot].category == kCategoryUnit;
    PlaySoundEffect(unit ? 65 : 66, s.screenX, s.screenY, 1, 1.0f, 20);
    gEffectRestartDelay[65] = 3 + Random(5);
    gEffectRestartDelay[66] = 3 + Random(5);
    GameObject& spark = Leave(s, kCategoryEffect, 21, px, py);
    spark.scaleX = 0.7f;
    spark.scaleRate = -0.1f;
    spark.animPeriod = 1;
    spark.opacity = 100;
    if (Random(1) != 0) Leave(s, kCategoryEffect, 81, px, py);
    Shake(s, 0.4f + 0.1f * (float)Random(3));
    // Clearing the mark keeps the next step from answering the same hit again.
    s.hurtTimer = 0;
    if (s.collisionClass == 0) Die(s);
    return;
  }
  if (s.contactFlags <= 0) return;
  Sound(s, 11, 3 + Random(3));
  Sound(s, 55, 1 + Random(4));
  const float x = (float)s.prevX, y = (float)s.prevY;
  GameObject& spark = Leave(s, kCategoryEffect, 21, x, y);
  spark.scaleX = 0.8f;
  spark.scaleRate = -0.1f;
  spark.animPeriod = 1;
  spark.opacity = 150;
  if (Random(1) != 0) {
    GameObject& dust = Leave(s, kCategoryDebris, 93, x, y);
    dust.scaleX *= 0.7f + 0.1f * (float)Random(6);
    dust.size = (int32_t)((float)dust.size * 0.33f);
  }
  Leave(s, kCategoryEffect, 81, x, y);
  const float vx = s.velX, vy = s.velY;
  GameObject& a = Leave(s, kCategoryEffect, 15, x, y);
  // The piece keeps a fifth of the horizontal speed and turns the vertical one round: a velocity
  // of (10, 5) gives x from 2.0 to 2.2 and y from -0.5 to -0.3.
  a.velX = 0.2f * vx + 0.1f * (float)Random(2);
  a.velY = 0.1f * (float)Random(2) - 0.1f * vy;
  GameObject& b = Leave(s, kCategoryEffect, 15, x, y);
  b.velX = 0.1f * vx + 0.1f * (float)Random(2);
  b.velY = 0.1f * (float)Random(2) - 0.2f * vy;
  Shake(s, 0.4f + 0.1f * (float)Random(3));
  Die(s);
}

void Puff(GameObject& s) {
  s.scaleX += s.scaleRate;
  // Each frame lasts three steps, so the puff ends at age 33, when 33 / 3 reaches 11.
  s.animFrame = s.age / 3;
  if (s.animFrame >= 11) Die(s);
  int32_t& t = s.actionTimer;
  if (t >= 100) return;  // spent
  // One draw in eleven leaves row 81 and jumps the timer to 20, past the marks 4, 7, 10 and 13
  // tested below.
  if (t <= 1) {
    t = 1;
    if (Random(10) == 0) {
      t = 20;
      Effect(s, 81);
    }
  }
  if (t >= 50) t = 50;
  if (t == 4 || t == 7 || t == 10 || t == 13) {
    if (Random(10) == 0) {
      t = 20;
      Effect(s, 81);
    }
  }
  if (s.contactFlags == 0 && s.hurtTimer == 0) return;
  t = 100;
  s.animFrame = 4;
  const float f = 0.35f + 0.1f * (float)Random(5);
  s.velX *= f;
  s.velY *= f;
  AbsorbShift(s);
  GameObject& burst = Effect(s, 5);
  burst.scaleX = 1.0f;
  burst.lastHitSlot = s.lastHitSlot;
  // Only a map contact stops the puff and takes it out of collision. After an object hit it keeps
  // 0.35 to 0.85 of its velocity.
  if (s.contactFlags != 0) {
    s.collisionClass = 0;
    CellEffect(s, 62).opacity = 35 + Random(35);
    Effect(s, 81);
    s.velX = s.velY = 0;
    s.moveSpeed = 0;
  }
}

void Slug(GameObject& s) {
  s.accelRate = 0.01f;
  if (s.groundTicks > 0 || s.contactFlags != 0 || s.hurtTimer != 0) {
    AbsorbShift(s);
    if (OverEmptyCell(s)) Effect(s, 19).scaleX = 0.6f;
    else SpawnDebrisBurst(s.posX, s.posY, 1.0f);
    Effect(s, 17).opacity = 150;
    // Row 61 is kept for ground and map contacts; an object hit goes without it.
    if (s.hurtTimer == 0) Effect(s, 61);
    Die(s);
  }
  s.animFrame = (s.age / 2) % 3;
}

void Bomblet(GameObject& s) {
  s.accelRate = 0.01f;
  int32_t& t = s.actionTimer;
  if (t >= 100) {
    s.animFrame += 1;
    s.velX *= 0.5f;
    s.velY *= 0.5f;
    if (s.animFrame > 9) {
      Effect(s, 81);
      Die(s);
    }
    return;
  }
  if (t <= 1) t = 1;
  if (t >= 50) t = 50;
  if (s.groundTicks > 0 || s.contactFlags != 0 || s.hurtTimer != 0) {
    t = 100;
    s.collisionClass = 0;
    s.velX = 0.5f;
    s.velY *= 0.5f;
    s.animFrame = 4;
    AbsorbShift(s);
    if (OverEmptyCell(s)) {
      Effect(s, 19).scaleX = 0.6f;
    } else {
      GameObject& flash = Effect(s, 23);
      flash.heading = 0.7854f;
      if (s.hurtTimer != 0) flash.scaleX = 1.25f;
      int32_t made = 0;
      // The goal is drawn again after each piece, which favours small counts: with equal draws
      // from 0 to 2, none comes up in 3 of 9 cases, one in 4 and two in 2.
      for (int32_t goal = Random(2); made < goal; goal = Random(2)) {
        Effect(s, 15);
        made += 1;
      }
    }
    Effect(s, 81);
    Effect(s, 17);
    if (s.hurtTimer == 0) {
      // SpawnEffect in mode 1 reads spawn point 1, so both coordinates must be set before the
      // call.
      gSpawnPoint1X = (float)s.posX + s.pendingShiftX + s.velX;
      gSpawnPoint1Y = (float)s.posY + s.pendingShiftY + s.velY;
      SpawnEffect(&s, 61, 1);
    }
    GameObject& burst = Effect(s, 5);
    burst.scaleX = 1.0f;
    burst.lastHitSlot = s.lastHitSlot;
  }
  s.animFrame = (s.age / 2) % 3 + 1;
  if (gPlayMod[3] == 0) Effect(s, 81);  // smoke trail
}

void Bolt(GameObject& s) {
  // The age test limits the boost to the first step; without it the speed would grow by 1.45 on
  // every step.
  if (s.age == 0 && HUD::MODE != 0) {
    s.velX *= 1.45f;
    s.velY *= 1.45f;
  }
  s.accelRate = 0.01f;
  // A type 8 shot starts at opacity 10, so it takes 17 steps of 15 to reach the cap of 255. From
  // lifetime 15 down, the same step fades it out.
  if (s.lifetime > 15) s.opacity = s.opacity + 15 > 255 ? 255 : s.opacity + 15;
  else s.opacity = s.opacity - 15 < 0 ? 0 : s.opacity - 15;
  if (s.hurtTimer != 0 || s.contactFlags != 0) {
    AbsorbShift(s);
    if (s.hurtTimer == 0) Effect(s, 61);
    const GameObject& partner = ObjectPool[s.lastHitSlot >= 0 && s.lastHitSlot < kPoolSlots ? s.lastHitSlot : 0];
    if (partner.category == kCategoryUnit) {
      GameObject& burst = Effect(s, 5);
      burst.scaleX = 0.75f;
      burst.animAux = 10;
      burst.lastHitSlot = s.lastHitSlot;
    }
    PlaySoundEffect(55, s.screenX, s.screenY, 1, 1.0f, 20);
    // Class 3 is what shot types 9 to 11 are given at spawn.
    if (partner.collisionClass == 3) {
      SpawnExplosion(s.posX, s.posY, 0.3f, 1.0f, 0);
      Shake(s, 0.8f);
    } else {
      SpawnExplosion(s.posX, s.posY, 1.0f, 1.0f, 0);
    }
    Die(s);
  }
  s.animFrame = (s.age / 2) % 3;
}

}  // namespace

void UpdateShot(GameObject* object) {
  GameObject& s = *object;
  s.accelRate = 0.05f;
  s.turnRate = 0.02f;
  s.targetHeading = 10000;
  switch (s.kind) {
    case 0:
      if (s.contactFlags == 0) return;
      Effect(s, 23);
      CellEffect(s, 62).opacity = 5 + Random(35);
      Effect(s, 81);
      Die(s);
      return;
    case 1:
      SpawnImpactEffects(&s, 1.0f, 0);
      // Heading 0 points down the screen. The velocity is rebuilt from heading and moveSpeed on
      // each step, so changes made to it elsewhere do not last.
      s.velX = -std::sin(s.heading) * s.moveSpeed;
      s.velY = std::cos(s.heading) * s.moveSpeed;
      if (s.contactFlags != 0 || s.hurtTimer != 0) {
        GameObject& owner = ObjectPool[s.owner >= 0 && s.owner < kPoolSlots ? s.owner : 0];
        // The owner is pushed against the strike, in whole units: a velocity of (0, 5) gives it an
        // impulse of (0, -5).
        owner.hitImpulseX = (int32_t)-s.velX;
        owner.hitImpulseY = (int32_t)-s.velY;
        Die(s);
      }
      return;
    case 2: Beam(s); return;
    case 3: Puff(s); return;
    case 5: Slug(s); return;
    case 6: Bomblet(s); return;
    case 8: Bolt(s); return;
    // Types 7 and 9 to 11 can be spawned too and end up here, with just the steering values above.
    default: return;
  }
}

}  // namespace Trelvo
