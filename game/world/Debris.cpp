// Debris and effect behaviours: bubbles, surface rings, thrown items with
// their fuses and blasts, image pieces that take hits and fall apart, chips,
// flakes, pick-ups, bursts stuck to what they hit, marks on cells, smoke and
// dust clouds, and the plain animated effects, each followed by the fade
// tail. Called by the object update on behaviour steps.
#include <cmath>

#include "EnginePort.h"
#include "Messages.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "World.h"

namespace Trelvo {

namespace {

int32_t Random(int32_t n) { return eng::GetRandomUpTo(n); }
float RandomF(int32_t n) { return (float)eng::GetRandomUpTo(n); }

// A bad slot number yields record 0 instead of reading outside the pool. Callers that need a real
// partner also test the number and its life.
GameObject& Slot(int32_t slot) { return ObjectPool[slot >= 0 && slot < kPoolSlots ? slot : 0]; }

GameObject& Leave(GameObject& o, int32_t category, int32_t row, float x, float y) {
  const bool effect = category == kCategoryEffect;
  // The offset shifts where the search for a free slot begins and is put back to 10 after use, so
  // a special offset serves one spawn only.
  SpawnIntoRange((effect ? kEffectFirst : kDebrisFirst) + gNextSpawnOffset, effect ? kEffectLast : kDebrisLast,
                 category, row, x, y, -1);
  gNextSpawnOffset = 10;
  GameObject& n = ObjectPool[gLastSpawned];
  n.owner = o.slot;
  n.team = -1;
  return n;
}

GameObject& Effect(GameObject& o, int32_t row) { return Leave(o, kCategoryEffect, row, o.centreX, o.centreY); }

void Die(GameObject& o) { StartObjectDeath(&o, 0); }

void Sound(GameObject& o, int32_t id, int32_t mode, int32_t delay) {
  PlaySoundEffect(id, o.screenX, o.screenY, mode, 1.0f, 20);
  // A negative delay leaves the restart delay of this sound as it was.
  if (delay >= 0) gEffectRestartDelay[id] = delay;
}

bool OnEmptyCell(const GameObject& o) {
  int32_t value;
  // Outside the map MapCellAt returns false and the cell does not count as empty, so value is read
  // only after it was filled.
  return MapCellAt(o.cellY, o.cellX, &value) && value == -1;
}

// The frame rises on the period; at the frame count it loops back or ends.
void Animate(GameObject& o) {
  const int32_t k = o.animPeriod;
  // The frame moves on every k-th step. A period outside 1 to 10 freezes it, and the bounds also
  // guard the gPlayMod index.
  if (k >= 1 && k <= 10 && gPlayMod[k] == 0) o.animFrame += 1;
  // Looping comes before the end test, so with 8 frames and a loop of 4, frame 8 becomes 4 and the
  // effect lives on. Without a loop it ends at frame 8.
  if (o.animLoop > 0 && o.animFrame >= o.animFrames) o.animFrame -= o.animLoop;
  if (o.animFrame >= o.animFrames) Die(o);
}

void AdvanceOnPeriod(GameObject& o) {
  const int32_t k = o.animPeriod;
  // There is no loop and no end test here, so each caller has to decide what happens at the last
  // frame.
  if (k >= 1 && k <= 10 && gPlayMod[k] == 0) o.animFrame += 1;
}

// Followers move with their partner's centre: effect words 0 and 1 are the
// anchor, the follow factor is `animAux` (tenths, 0 all of it).
void Follow(GameObject& o, float fx, float fy) {
  GameObject& p = Slot(o.lastHitSlot);
  // Once the partner is dead the link is cleared, so the effect stays where it is and does not
  // jump to a new object that reuses the slot.
  if (o.lastHitSlot <= 0 || p.life < 1) {
    o.lastHitSlot = 0;
    return;
  }
  // Taking the anchor on the first step makes the first shift zero.
  if (o.age == 0) {
    o.effectWords[0] = (int32_t)p.centreX;
    o.effectWords[1] = (int32_t)p.centreY;
  }
  // Only the partner's movement since the last call is added, so the effect keeps its own offset.
  // The result is cut to whole pixels: a move of 3 at factor 0.5 gives 1.
  o.posX += (int32_t)(((float)((int32_t)p.centreX - o.effectWords[0])) * fx);
  o.posY += (int32_t)(((float)((int32_t)p.centreY - o.effectWords[1])) * fy);
  o.effectWords[0] = (int32_t)p.centreX;
  o.effectWords[1] = (int32_t)p.centreY;
}

float FollowFactor(const GameObject& o) { return o.animAux >= 1 ? (float)o.animAux * 0.1f : 1.0f; }

void Bubble(GameObject& o) {
  const bool out = o.waterTicks < 0;
  if (out) {
    o.waterPhysics = 0;
    // Above the water the bubble is pinned 2 pixels over the surface, and the last line of this
    // function ends it once its scale is 0.3 or less.
    o.posY = gSURF - 2;
  }
  // A negative timer marks the first step, where the bubble gets a random size and a start count
  // of 1 to 5.
  if (o.actionTimer < 0) {
    o.actionTimer = 1 + Random(4);
    o.scaleX *= 0.7f + 0.1f * RandomF(3);
    if (o.scaleX > 0.5f && Random(1) != 0) {
      GameObject& b = Effect(o, 50);
      b.scaleX = 0.2f;
      b.velY = o.velY - 0.1f * RandomF(3);
    }
  }
  const int32_t c = gPlayMod[8];
  const int32_t m = o.scaleX > 0.5f ? 20 : 5;
  // Over a cycle of 8 steps the bubble is pushed right on two, left on two and not at all on the
  // others. The push reaches 2.0 for large bubbles and 0.5 for small ones.
  o.pendingShiftX = c <= 1 ? 0.1f * RandomF(m) : (c == 4 || c == 5) ? -0.1f * RandomF(m) : 0.0f;
  // Larger bubbles, and any at the surface, shrink after 11 counts and small ones after 16.
  if (o.actionTimer > 15 || (o.actionTimer > 10 && (o.scaleX > 0.3f || out))) {
    o.actionTimer = 0;
    o.scaleX -= o.scaleX > 0.3f ? 0.1f : 0.02f;
    if (o.scaleX > 0.3f) {
      if (o.scaleX > 0.4f && Random(2) != 0) {
        o.scaleX *= 0.6f;
        GameObject& b = Effect(o, 50);
        b.scaleX = 0.7f * o.scaleX;
        b.velY = o.velY - 0.2f;
        o.velY += 0.2f;
        int32_t made = 0;
        // The limit is redrawn on each pass, so 4 to 8 small bubbles come out, with the lower
        // counts likelier.
        while (made < 4 + Random(4)) {
          GameObject& t = Effect(o, 50);
          t.scaleX = 0.2f;
          t.velX *= 0.5f;
          t.velY = o.velY - 0.1f * RandomF(3);
          t.posX += Random(2) - 1;
          made += 1;
        }
      }
    } else if (o.scaleX < 0.15f && Random(1) != 0) {
      Die(o);
    } else if (o.scaleX < 0.05f) {
      Die(o);
    }
  }
  if (out && o.scaleX <= 0.3f) Die(o);
}

// Fuses of thrown items by sub-kind, in steps.
int32_t Fuse(int32_t s) { return s == 1 ? 50 : s == 2 ? 70 : s == 5 ? 55 : 25; }

void Explode(GameObject& o) {
  const int32_t s = o.subKind;
  GameObject& fire = Effect(o, 64);
  fire.scaleX = 0.8f + 0.1f * RandomF(5);
  fire.heading = 0.1f * RandomF(30);
  fire.opacity = 50 + Random(70);
  Sound(o, 55 - Random(1), 1, -1);
  UpdateGoroLoop(0.2f + 0.1f * RandomF(2), DistanceToCamera(&o));
  GameObject& bubble = Effect(o, 50);
  if (Random(1) != 0) bubble.scaleX *= 1.3f;
  // Sixteen shots of one identity: a unit in the blast is hit once.
  const float speed = s == 3 ? 2.0f : s == 2 ? 7.0f : 4.0f;
  for (int i = 0; i < 16; ++i) {
    SpawnIntoRange(kShotFirst + gNextSpawnOffset, kShotLast, kCategoryShot, 0, o.centreX, o.centreY, -1);
    gNextSpawnOffset = 10;
    // Steps of 0.3927 over sixteen shots make a full circle. They live one step, so the blast
    // reaches about as far as their speed carries them.
    LaunchLastSpawned(&o, 0.3927f * (float)i, speed, 0, 0);
    if (gLastSpawned != 0) {
      GameObject& shot = ObjectPool[gLastSpawned];
      shot.lifetime = 1;
      shot.subKind = s;
      shot.team = o.team;
      shot.owner = o.owner;
      if (s == 2 || s == 5) shot.damage *= 2;
      if (s == 1) shot.damage = (int32_t)((float)shot.damage * 1.5f);
      // Taking the serial back after each shot that was made lets the next one get the same
      // number. The wrap to 2000000000 keeps it from reaching zero.
      gSpawnSerial = gSpawnSerial > 1 ? gSpawnSerial - 1 : 2000000000;
    }
  }
  if (s == 2) {
    SpawnExplosion(o.posX, o.posY, 1.0f, 1.0f, 0);
    Sound(o, 23, 1, -1);
  } else {
    float size = 1.0f;
    if (s == 3) size = 0.3f + 0.1f * RandomF(1);
    if (s == 0) {
      size = 0.3f + 0.1f * RandomF(3);
      // The blast of subKind 0 is drawn at full size if gHoldTicksB is above 10 or the player is
      // within 20 pixels sideways. Otherwise it is 0.3 to 0.6.
      if (gHoldTicksB > 10 || std::fabs(gPLYx - (float)o.posX) < 20) size = 1.0f;
    }
    SpawnExplosion(o.posX, o.posY, 0.66f, size, s == 0 || s == 3 ? 1 : 0);
  }
  BreakCell(o.cellY, o.cellX, 0);
  gLastStruckCellX = o.cellX;
  gLastStruckCellY = o.cellY;
  if ((float)o.posY < (float)gSURF + 50) SpawnImpactEffects(&o, 1.0f, 1);
  Die(o);
  o.hurtTimer = 0;
}

void ThrownItem(GameObject& o) {
  const int32_t s = o.subKind;
  SpawnImpactEffects(&o, 1.0f, 0);
  o.scaleX = o.age < 5 ? 0.5f + 0.1f * (float)o.age : s == 2 ? 1.3f : 1.0f;
  if (o.contactFlags != 0) {
    if (s == 0 || s == 3) Sound(o, 67, 1, 9);
    o.contactFlags = 0;
  }
  const GameObject& partner = Slot(o.lastHitSlot);
  bool explode;
  // Three cases follow. SubKinds 1 and 2 lose a quarter of their speed on touching something other
  // than a unit and wait for the fuse. An untouched item, or one touched by a shot, also waits.
  // Any other contact sets it off at once.
  if ((s == 1 || s == 2) && o.hurtTimer != 0 && partner.category != kCategoryUnit) {
    o.hurtTimer = 0;
    o.velX *= 0.75f;
    o.velY *= 0.75f;
    explode = o.age > Fuse(s) && Random(2) == 0;
  } else if (o.hurtTimer == 0 || partner.category == kCategoryShot) {
    // Past the fuse each step has one chance in three, so subKind 1 with a fuse of 50 can go off
    // from age 51 on, and items thrown together do not burst in unison.
    explode = o.age > Fuse(s) && Random(2) == 0;
  } else {
    explode = true;
  }
  if (explode) {
    Explode(o);
    return;
  }
  if (s == 5) {
    if (o.age % 30 == 0) {
      // The left side (keypad directions 1, 4, 7) is not searched.
      for (int i = 0; i < 10; ++i) gTargetExclude[i] = i == 1 || i == 4 || i == 7 ? 1 : 0;
      o.targetSlot = FindNearestTarget(&o, 250, 1, kCategoryUnit, -1, 1);
      for (int32_t& e : gTargetExclude) e = 0;
    }
    const GameObject& t = Slot(o.targetSlot);
    // Without a living target the aim is a quarter turn negative, which the velocity lines below
    // turn into flight to the right.
    const float aim = o.targetSlot > 0 && t.life > 0 ? std::atan2(-(t.centreX - o.centreX), t.centreY - o.centreY)
                                                     : -1.5708f;
    o.aimAngle = aim;
    if (o.hurtTimer != 0) o.actionRequest = 6;
    // Flight to the right corresponds to heading 0, hence the added quarter turn. The goal is then
    // shifted by full turns to within half a turn of the heading, so the item takes the short way
    // round.
    float goal = aim + 1.5708f;
    while (goal - o.heading > 3.1416f) goal -= 6.2832f;
    while (goal - o.heading < -3.1416f) goal += 6.2832f;
    o.targetHeading = goal;
    o.turnRate = 0.2f;
    o.targetVelX = -2 * std::sin(aim - gViewTilt);
    o.targetVelY = 2 * std::cos(aim - gViewTilt);
    // For ages 0 to 6 the item brakes to a stop, then pulls away hard for four steps. Later steps
    // use the weaker rate that UpdateDebris sets again before each dispatch.
    if (o.age < 7) {
      o.targetVelX = o.targetVelY = 0;
      o.velX *= 0.75f;
      o.velY *= 0.75f;
      if (o.age == 6) o.velX = o.velY = 0;
    } else if (o.age <= 10) {
      o.accelRate = 0.5f;
    }
  }
  if (s == 0) {
    static constexpr float kSquash[6] = {1.0f, 0.7f, 0.4f, 0.2f, 0.4f, 0.7f};
    // After a hit the width goes 0.7, 0.4, 0.2, 0.4, 0.7 and returns to 1. The range test also
    // guards the table index.
    o.scaleX = o.hurtTimer >= 1 && o.hurtTimer <= 5 ? kSquash[o.hurtTimer] : 1.0f;
    if (o.hurtTimer == 1) Sound(o, 86, 1, 6);
    if (o.age > 11) gHoldTicksB = 0;
  }
}

void Piece(GameObject& o) {
  const int32_t s = o.subKind;
  o.accelRate = 0.2f;
  o.turnRate = 0.04f;
  const bool bouncer = s == 52 || s == 53 || s == 55 || s == 56;
  if (bouncer) {
    // A piece of these subKinds gets its full hp back once its timer falls below -150, and the
    // timer returns to -1 to start the next wait.
    if (o.actionTimer < -150) {
      o.hp = o.maxHp;
      o.actionTimer = -1;
    }
    if (o.hurtTimer == 1) Sound(o, s <= 53 ? 69 : 28, o.hurtTimer, -1);
    // Clearing the hurt timer after the bounce lets the piece react to the next hit.
    if (o.hurtTimer >= 7) o.hurtTimer = 0;
    if (s == 55 && o.hurtTimer != 0) {
      o.spin = o.spin > 0.1f ? 10.0f : o.spin < -0.1f ? -10.0f : Random(1) != 0 ? 10.0f : -10.0f;
    }
  }
  if (s == 50) SpawnImpactEffects(&o, 1.0f, 0);
  if (bouncer || s == 50) {
    if (o.hp < 1) {
      // These pieces enter the destruction only when hp is gone, and at 9520 at the least, so 20
      // counts remain before the break at 9540. Other pieces run DestroySequence on each step.
      if (o.actionTimer < 9520) o.actionTimer = 9520;
      DestroySequence(&o);
    }
    return;
  }
  if (o.age > 30 && o.effectWords[2] == 0) {
    o.effectWords[2] = 1;  // settled
    o.animAux = 1;
  }
  if (o.hurtTimer == 1) {
    const GameObject& p = Slot(o.lastHitSlot);
    const float mass = p.mass + o.mass;
    // The push scales with the other object's share of the joint mass: 30 against 10 gives 0.75,
    // equal masses give 0.5. Two massless objects would divide by zero, so they give 0.
    const float f = mass != 0 ? p.mass / mass : 0.0f;
    if (p.material == 1) Sound(o, 64, 1, 8);
    // The cap of 2.5 on each axis keeps a heavy or fast object from flinging the piece away.
    auto knock = [](float v) { return v < -2.5f ? -2.5f : v > 2.5f ? 2.5f : v; };
    o.velX = knock(o.velX + 0.75f * f * p.velX);
    o.velY = knock(o.velY + 0.75f * f * p.velY);
    o.spin = RandomF(20) * f;
    if (Random(1) == 0) o.spin = -o.spin;
    if (o.size < 8) {
      GameObject& puff = Effect(o, o.material == 1 ? 81 : 82);
      puff.scaleX *= 0.5f;
      puff.opacity = (int32_t)((float)puff.opacity * 0.7f);
      if (Random(1) != 0) Effect(o, 15);
    } else if (o.actionTimer < 9540) {
      o.actionTimer = 9540;
    }
  }
  if (o.hurtTimer > 30) o.hurtTimer = 0;
  DestroySequence(&o);
}

bool Lands(GameObject& o) {
  // Opacity doubles as the landing flag. It drops to 150 here, which fails this test next time, so
  // the slowdown and the effect happen once.
  if (o.opacity > 150 && o.groundTicks > 0 && OnEmptyCell(o)) {
    o.velX *= 0.5f;
    o.velY *= 0.5f;
    Effect(o, 25);
    o.opacity = 150;
    return true;
  }
  return false;
}

void Chip(GameObject& o) {
  Lands(o);
  if (o.age == 0) {
    o.actionTimer = 0;
    o.animFrame = Random(o.animFrames - 1);
  }
  DestroySequence(&o);
}

void Flake(GameObject& o) {
  Lands(o);
  if (o.groundTicks > 0) {
    o.velX *= 0.75f;
    o.velY *= 0.75f;
    // The first step on the ground moves the flake to its new layer. The next one stops its spin
    // and turns it to the nearest quarter turn, by the same rounding as in DestroySequence.
    if (o.actionTimer < 1000) {
      o.drawLayer = 1;
      o.actionTimer = 1000;
    } else {
      o.spin = 0;
      o.animFrame = 0;
      o.actionTimer = 10000;
      o.heading = (float)(int32_t)((o.heading + (o.heading > 0 ? 0.7854f : -0.7854f)) / 1.5708f) * 1.5708f;
    }
  }
  // A flutter runs through frames 1, 2 and 3 and back to 0. From rest it starts in one step out of
  // seven on average.
  if (o.animFrame == 1 || o.animFrame == 2) {
    o.animFrame += 1;
  } else if (o.animFrame >= 3) {
    o.animFrame = 0;
  } else if (Random(6) == 0) {
    o.animFrame = 1;
    if (Random(4) == 0) Effect(o, 22).heading = 1.5708f * RandomF(3);
  }
}

void Pickup(GameObject& o) {
  SpawnImpactEffects(&o, 1.0f, 0);
  // The timer is the state: below 1000 growing, up to 2999 lying, 6000 just taken, 7000 widening,
  // 8000 vanishing. The branches below must stay in rising order.
  int32_t& t = o.actionTimer;
  if (o.age == 0) {
    t = 0;
    o.scaleX = 0.4f;
    o.spin = 5 + RandomF(8);
    if (Random(1) != 0) o.spin = -o.spin;
  }
  o.targetHeading = 10000;
  o.turnRate = 0.006f;
  if (o.groundTicks > 0 || t > 1000) {
    o.spin = 0;
    o.heading -= o.heading * 0.1f;
    if (std::fabs(o.heading) < 0.2f) o.heading = 0;
  }
  if (o.heading > 3.1416f) o.heading -= 6.2832f;
  if (o.heading < -3.1416f) o.heading += 6.2832f;
  GameObject& player = Slot(gPlayerSlot);
  // The player takes it within 6 pixels on both axes, but only after age 10, so a fresh drop is
  // seen before it is collected.
  if (o.age > 10 && t < 6000 && gPlayerSlot > 0 && std::fabs(player.centreX - (float)o.posX) <= 6 &&
      std::fabs(player.centreY - (float)o.posY) <= 6) {
    o.lastHitSlot = gPlayerSlot;
    o.hurtTimer = 1;
  }
  if (o.hurtTimer == 1 && t < 6000) {
    // Setting 6000 here leads into the reward branch in this same call. That branch sets 7000 at
    // once, so the reward is paid a single time.
    t = 6000;
    Sound(o, 34 + o.subKind, 1, -1);
  }
  if (o.hurtTimer == 1) o.hurtTimer = 0;
  if (t < 1000) {
    o.scaleX = o.scaleX + 0.1f > 1.0f ? 1.0f : o.scaleX + 0.1f;
    o.scaleY = o.scaleX;
    if (o.groundTicks > 0) t = 2000;
  } else if (t < 3000) {
    o.scaleX = o.scaleY = 1.0f;
    if (t > 2004 && o.groundTicks > 0) o.velX = o.velY = 0;
    if (t > 2040) t = 2000;
    // The item bobs over 40 counts: no shift at 2000, 2.5 up at 2010, 5 up at 2020 and back down
    // by 2040.
    o.pendingShiftY = t > 2000 && t < 2040 ? 0.25f * (float)(std::abs((t - 2000) % 40 - 20) - 20) : 0.0f;
  } else if (t < 7000) {
    o.scaleX = 1.0f;
    t = 7000;
    o.waterPhysics = 0;
    o.drawLayer = 4;
    // Health and gauge go to whoever touched the item, if still alive. Score is added without that
    // test.
    GameObject& p = Slot(o.lastHitSlot);
    if (o.subKind == 0) {
      gScore += o.scoreValue;
    } else if (o.subKind == 1 && p.hp > 0) {
      p.hp = p.hp + o.scoreValue > p.maxHp ? p.maxHp : p.hp + o.scoreValue < 0 ? 0 : p.hp + o.scoreValue;
      if (gHudHp >= 1000) ShowMessage(244, 500, 1000, 0);
    } else if (o.subKind == 2 && p.hp > 0) {
      AddGauge(&p, o.scoreValue);
    }
  } else if (t < 8000) {
    if (gPlayMod[2] == 0) {
      o.scaleX += 0.15f;
      o.pendingShiftY = (1 - o.scaleY) * (float)o.halfH;
    }
    // Adding 0.15 on every second step takes the width from 1.0 to 1.45 in three goes. It is cut
    // back to 1.35 and the vanishing begins.
    if (o.scaleX > 1.35f) {
      o.scaleX = 1.35f;
      t = 8000;
      o.waterPhysics = 1;
      Effect(o, 40).halfH = 20;
    }
  } else {
    if (gPlayMod[2] == 0) {
      o.scaleX -= 0.2f;
      o.scaleY += 0.2f;
    }
    // While it narrows and stretches, the item also rises 2 pixels per step, until it is thinner
    // than 0.15 and ends.
    o.pendingShiftY -= 2;
    if (o.scaleX < 0.15f) Die(o);
  }
}

void StuckBurst(GameObject& o) {
  GameObject& p = Slot(o.lastHitSlot);
  // At these three ages the burst creeps one pixel towards the partner's centre, on top of the
  // full following below.
  if ((o.age == 1 || o.age == 5 || o.age == 15) && o.lastHitSlot > 0 && p.life >= 1) {
    o.posX += p.centreX > (float)o.posX ? 1 : p.centreX < (float)o.posX ? -1 : 0;
    o.posY += p.centreY > (float)o.posY ? 1 : p.centreY < (float)o.posY ? -1 : 0;
  }
  Follow(o, 1, 1);
  AdvanceOnPeriod(o);
  if (o.age == 5 || (o.age == 60 && o.animFrame < 10)) {
    GameObject& dust = Leave(o, kCategoryDebris, 93, o.centreX, o.centreY);
    dust.size = (int32_t)((float)dust.size * 0.33f);
    dust.scaleX *= 0.5f;
    dust.opacity -= 50 + Random(50);
    Effect(o, 81);
  }
  o.scaleX += o.scaleRate;
  if (o.animFrame >= o.animFrames) Die(o);
}

void CellMark(GameObject& o) {
  int32_t value;
  // The mark has no meaning without its cell, so it ends when the cell lies outside the map, is 0
  // in the tile grid or has the value 1. The map test comes first because it guards the grid
  // index.
  if (!MapCellAt(o.cellY, o.cellX, &value) || gTileGrid[o.cellY][o.cellX] == 0 || value == 1) {
    Die(o);
    return;
  }
  // Period 0 means a still mark: one random frame is picked and it counts as finished at once.
  // Others play through to their last frame.
  if (o.animPeriod == 0) o.animFrame = Random(o.animFrames - 1);
  else AdvanceOnPeriod(o);
  if (o.animPeriod == 0 || o.animFrame >= o.animFrames - 1) {
    o.actionTimer = 10000;
    if (value == -1) o.opacity = (int32_t)((float)o.opacity * 0.5f);
  }
}

void Smoke(GameObject& o) {
  if (o.age <= 13) {
    const float f = FollowFactor(o);
    Follow(o, f, f);
  } else {
    o.lastHitSlot = 0;
  }
  AdvanceOnPeriod(o);
  // Frame 12 goes back to 8 while the smoke is visible and younger than 500 steps. After that the
  // frames run out and the last line ends it.
  if (o.opacity > 10 && o.age < 500 && o.animFrame > 11) o.animFrame = 8;
  // For nine steps the cloud grows at three times its rate and barely fades. Then it loses 5 a
  // step down to 20, and from there 1 on every second step.
  if (o.age < 9) {
    o.opacity -= 2;
    o.scaleX += 3 * o.scaleRate;
  } else {
    o.scaleX += o.scaleRate;
    if (o.opacity > 20) o.opacity -= 5;
    else if (gPlayMod[2] == 0) o.opacity += o.opacity > 0 ? -1 : o.opacity < 0 ? 1 : 0;
  }
  if (o.scaleX > 10) o.scaleX = 10;
  if (o.animFrame >= o.animFrames) Die(o);
}

// Dust clouds: charge word 0 keeps the natural size fixed on the first step.
void Dust(GameObject& o) {
  float& base = o.chargeWords[0];
  // The size is fixed at 0.6 to 1.1 times the starting scale, and the growth limits below are all
  // measured from it.
  if (o.age == 0) base = o.scaleX * (0.6f + 0.1f * RandomF(5));
  o.actionTimer = 0;
  if (o.hurtTimer != 0 && o.opacity > 40 && o.age > 30) {
    GameObject& p = Slot(o.lastHitSlot);
    o.velX += (p.velX - o.velX) * 0.03f;
    o.velY += (p.velY - o.velY) * 0.03f;
    // A struck cloud splits only when its natural size is above 0.45. The piece appears halfway
    // between cloud and striker, is smaller and fainter, and moves at up to 0.8 on each axis.
    if (o.hurtTimer < 100 && base > 0.45f) {
      gSpawnPoint1X = ((float)p.posX + o.centreX) / 2;
      gSpawnPoint1Y = o.centreY;
      SpawnDebris(&o, o.type, 1, -1);
      if (gLastSpawned != 0) {
        GameObject& c = ObjectPool[gLastSpawned];
        auto clamp = [](float v) { return v < -0.8f ? -0.8f : v > 0.8f ? 0.8f : v; };
        c.velX = clamp(p.velX * 0.5f);
        c.velY = clamp(p.velY * 0.5f);
        c.scaleX = o.scaleX - (0.2f + 0.01f * RandomF(45));
        if (c.scaleX < 0.4f) c.scaleX = 0.4f;
        c.size = (int32_t)((float)c.size * 0.4f * c.scaleX);
        c.opacity = o.opacity - 25;
        c.hurtTimer = 100;  // never splits again
      }
    }
    o.opacity -= 15;
    o.invulnerable = 8;
    // An ordinary cloud is cleared for its next hit. A split piece keeps its 100, so this block
    // goes on draining it by 15 a step past age 30 until opacity is 40 or less.
    if (o.hurtTimer < 100) o.hurtTimer = 0;
  }
  o.scaleX += o.scaleRate;
  AdvanceOnPeriod(o);
  if (SivveltDisplayLevel > 0) {
    o.animPeriod = 1;
    o.scaleX += 0.015f;
  } else if (o.opacity >= 90 && o.animFrame > 7) {
    // While opacity is 90 or more, frames loop from 8 back to 4. Below that the animation runs out
    // and the cloud ends.
    o.animFrame = 4;
  }
  if (o.animFrame >= o.animFrames) Die(o);
  if (o.opacity < 115 || o.scaleX > 2 * base + 0.19f || o.hurtTimer >= 100) o.effectWords[kEffectFadeRate] = o.age <= 30 ? 1 : 2;
  // Growth is capped relative to the natural size: with a base of 0.5 the scale stops at 1.5, and
  // the line below already slows it from 0.85.
  if (o.scaleX > 2 * base + 0.5f) o.scaleX = 2 * base + 0.5f;
  if (o.scaleX > 1.5f * base + 0.1f && o.scaleRate >= 0.005f) o.scaleRate = 0.005f;
}

void Standard(GameObject& o) {
  // During the first three steps sideways movement is followed in full, and the follow factor
  // applies only to the vertical part.
  if (o.age < 3) {
    Follow(o, 1, FollowFactor(o));
  } else {
    const float f = FollowFactor(o);
    Follow(o, f, f);
  }
  o.scaleX += o.scaleRate;
  Animate(o);
}

// The fade rate: r > 0 r a step, r < 0 one on every (-r)th step.
void FadeTail(GameObject& o) {
  const int32_t r = o.effectWords[kEffectFadeRate];
  // A rate of 0 means no fading, so such an effect depends on its own behaviour to end it.
  if (r == 0) return;
  int32_t step = r;
  if (r < 0) step = -r <= 10 && gPlayMod[-r] == 0 ? 1 : 0;
  if (o.opacity > 0) o.opacity = o.opacity - step < 0 ? 0 : o.opacity - step;
  else if (o.opacity < 0) o.opacity = o.opacity + step > 0 ? 0 : o.opacity + step;
  if (o.opacity <= 0) Die(o);
}

}  // namespace

void UpdateDebris(GameObject* object) {
  GameObject& o = *object;
  // These defaults are written before each dispatch, so a behaviour that wants other values must
  // set them again on every step.
  o.accelRate = 0.05f;
  o.turnRate = 0.01f;
  o.targetHeading = 10000;
  if (o.partClass == 76) {
    ThrownItem(o);
  } else if (o.kind < 0) {
    Piece(o);
  } else {
    switch (o.kind) {
      case 13: Chip(o); break;
      case 14: Flake(o); break;
      case 20: Pickup(o); break;
      case 21: StuckBurst(o); break;
      case 50: Bubble(o); break;
      case 55:
        o.posY = gSURF;
        o.scaleX += o.scaleRate;
        if (o.actionTimer < 0) {
          o.actionTimer = 0;
          // The negative timer serves as a first-step flag, so the half height is changed once,
          // for example from 20 to 35.
          o.halfH = 2 * o.halfH - 5;
        }
        Animate(o);
        break;
      case 60: CellMark(o); break;
      case 80: Smoke(o); break;
      case 90: Dust(o); break;
      default: Standard(o); break;
    }
  }
  // This also runs when the behaviour has just ended the object. StartObjectDeath ignores a record
  // that is no longer alive, so a fade reaching zero in the same step changes nothing.
  FadeTail(o);
}

}  // namespace Trelvo
