// How objects get hurt and leave the world: one hit on a unit or piece
// (hit points, kill counts, scratches and chips in the unit's own picture,
// sparks), the staged destruction of a wreck (wait, sparks, pickups, shake,
// halves or quarters flying apart, or sinking and stamping), being
// swallowed, and the plain removal. Called by the hit pass, the behaviours
// and the object update.
#include <cmath>
#include <initializer_list>

#include "Assets.h"
#include "EnginePort.h"
#include "Messages.h"
#include "ShellMath.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "World.h"

namespace Trelvo {

namespace {

float Random(int32_t n) { return (float)eng::GetRandomUpTo(n); }

bool IsUnitKind(int32_t kind) { return kind >= 62 && kind <= 67; }

// Defeated enemies are counted under one id per family.
int32_t EnemyId(int32_t type) {
  // Variants fold into their family's id, so 126, 127 and 170 all count as 125. Other types from
  // 100 to 299 count as themselves, and the rest give -1, which CountKill skips.
  switch (type) {
    case 126: case 127: case 170: return 125;
    case 144: return 141;
    case 161: return 160;
    case 159: return 158;
    case 121: case 122: return 120;
    case 136: case 137: case 138: case 139: return 135;
    case 221: case 222: return 220;
    default: return type >= 100 && type <= 299 ? type : -1;
  }
}

void CountKill(int32_t type) {
  const int32_t id = EnemyId(type);
  if (id < 0) return;
  // Two counters move together, the id and the id plus 300. A kill of type 127 raises entries 125
  // and 425, and each stops at 99999.
  for (int32_t entry : {id, 300 + id}) {
    if (gRECODE[entry] < 99999) gRECODE[entry] += 1;
  }
}

void ReleaseOwnedImages(GameObject& o) {
  // Writing -1 after the delete lets a second release pass over the slot, so a handle is not
  // deleted twice.
  for (int32_t& image : o.ownedImages) {
    if (image != -1) eng::DeleteEngineHandle(image);
    image = -1;
  }
}

// A failed spawn leaves gLastSpawned at 0, so writes through this reference then land in record 0.
// Callers that hand over an image must test for 0 themselves.
GameObject& Last() { return ObjectPool[gLastSpawned]; }

void SpawnAtHitPoint(GameObject& o, int32_t category, int32_t row) {
  if (category == kCategoryEffect) SpawnEffect(&o, row, 6);
  else SpawnDebris(&o, row, 6, -1);
}

// Sparks of a hit on flesh (material 0): a fan of four, a flash ring, two
// or three puffs carried by the victim's motion.
void FleshSparks(GameObject& o, const GameObject& a, int32_t distance) {
  // Both angles use the launch convention, where 0 points down the screen. a1 points back against
  // the attacker's motion and a2 from the victim's centre to the hit point. A motionless attacker
  // gives 0, and b is the middle of the two.
  const float a1 = a.velX == 0 && a.velY == 0 ? 0.0f : std::atan2(a.velX, -a.velY);
  float a2 = std::atan2(-((float)o.hitPointX - o.centreX), (float)o.hitPointY - o.centreY);
  if ((a1 < 0) != (a2 < 0)) a2 += a1 < 0 ? -6.2832f : 6.2832f;
  const float b = (a1 + a2) * 0.5f;
  for (int i = 0; i < 4; ++i) {
    SpawnAtHitPoint(o, kCategoryEffect, 83);
    // Each spark strays up to 0.2 radians either side of b, and the four leave at speeds 0.6, 0.8,
    // 1.0 and 1.2.
    LaunchLastSpawned(&o, b - 0.2f + Random(20) * 0.02f, 0.6f + 0.2f * (float)i, -1.5f, -5);
    Last().scaleX = 0.01f + Random(5) * 0.01f;
  }
  SpawnAtHitPoint(o, kCategoryEffect, 6);
  GameObject& ring = Last();
  ring.heading = b;
  ring.animPeriod = 2;
  ring.halfH = 0;
  ring.lastHitSlot = o.slot;
  ring.opacity = 130;
  ring.dashDir = 1;
  // The spawn point must be set before the spawns with mode 1 below. It leads the hit point by two
  // steps of the victim's motion.
  gSpawnPoint1X = (float)o.hitPointX + 2 * o.velX;
  gSpawnPoint1Y = (float)o.hitPointY + 2 * o.velY;
  const float puffs[3] = {0.15f, 0.6f, 0.9f};
  for (int i = 0; i < (a.category == kCategoryShot && a.kind == 1 ? 3 : 2); ++i) {
    SpawnEffect(&o, 82, 1);
    GameObject& puff = Last();
    puff.lastHitSlot = o.slot;
    puff.scaleX = puffs[i];
    if (i < 2) {
      LaunchLastSpawned(&o, b - 0.2f + Random(20) * 0.02f, i == 0 ? 0.6f : 0.1f, -1.5f, 0);
    } else {
      puff.opacity = 200;
      puff.dashDir = 1;
    }
  }
  ScreenFlash2(0, 1, 1, distance, 60 + (int32_t)Random(160), 1, 1);
  ScreenFlash(1, 0, 0, distance, 120 + (int32_t)Random(180), 1, 1);
  if (o.isPlayer == 1) {
    ScreenShake(1.2f, distance);
    FFSlow = 65;
    gFFSlowHold = 1;
  }
}

void Glint(GameObject& o) {
  if (eng::GetRandomUpTo(1) != 1) return;
  SpawnAtHitPoint(o, kCategoryEffect, 65);
  GameObject& g = Last();
  g.scaleX = 0.5f + Random(3) * 0.1f;
  g.heading = Random(30) * 0.1f;
  g.opacity = 20 + (int32_t)Random(50);
}

void Pickup(GameObject& o, int32_t row, int32_t extra, float velY) {
  SpawnDebris(&o, row, 0, extra);
  GameObject& p = Last();
  p.team = o.team;
  if (velY != 0) p.velY = velY;
}

// Cut pieces of a destroyed object fly apart and run their own destruction.
void FlyingPiece(GameObject& o, int32_t image, float x, float y, float velX, float velY, float a, float massShare) {
  // This takes over the image handle. The new debris keeps it, and if no slot was free it is
  // deleted here, because the caller holds no other copy to free.
  gSpawnPoint1X = x;
  gSpawnPoint1Y = y;
  SpawnDebris(&o, -3, 1, image);
  if (gLastSpawned == 0) {
    if (image != -1) eng::DeleteEngineHandle(image);
    return;
  }
  GameObject& p = Last();
  // The factor runs from -0.5 to 0.5, so pieces of one wreck turn in different directions and at
  // different speeds.
  p.spin *= Random(50) * 0.02f - 0.5f;
  p.velX = velX;
  p.velY = velY;
  p.heading = a;
  // The timer starts at 9502 to 9522, which is 18 to 38 counts short of the 9540 at which
  // DestroySequence breaks up larger pieces, so they do not all burst together.
  p.actionTimer = 9502 + (int32_t)Random(20);
  p.material = o.material;
  p.team = o.team;
  p.edible = 1;
  p.scaleX = o.scaleX;
  p.mass = o.mass * massShare;
  p.collisionClass = 6;
  p.partClass = 79;
  p.pieceMark = 1;
}

// The object's own picture is preferred because HitUnit paints its marks there, so the cut pieces
// show the damage. The shared source serves objects without one.
int32_t CutSource(const GameObject& o) { return o.ownedImages[0] != -1 ? o.ownedImages[0] : o.sourceImages[0]; }

float CutAngle(const GameObject& o) { return o.category == kCategoryUnit ? o.bodyAngle : o.heading; }

}  // namespace

void StartObjectDeath(GameObject* object, int32_t immediate) {
  GameObject& o = *object;
  // A second call on a dying record must not count the placed object twice.
  const bool alive = o.life > 0;
  // On a record already dying only an immediate call goes through. It sets life to 0 and leaves
  // gScrollHold alone, which is why alive is read before life is overwritten.
  if (!alive && immediate == 0) return;
  o.life = immediate != 0 ? 0 : o.category == kCategoryUnit ? -60 : -10;
  // The owned pictures go here, so any cutting with SplitImage or ShatterImage has to happen
  // before this call.
  ReleaseOwnedImages(o);
  if (alive && o.fromPlacedObject == 1) gScrollHold -= 1;
}

void HitUnit(GameObject* object, int32_t attacker) {
  GameObject& o = *object;
  const GameObject& a = ObjectPool[attacker >= 0 && attacker < kPoolSlots ? attacker : 0];
  // The grid size is held to 1 to 12 and the cell to 0 to n - 1, so the hitMask index further down
  // stays within the grid whatever the hit pass stored.
  const int32_t n = o.hitMaskSize < 1 ? 1 : o.hitMaskSize > 12 ? 12 : o.hitMaskSize;
  o.hitCellX = o.hitCellX < 0 ? 0 : o.hitCellX > n - 1 ? n - 1 : o.hitCellX;
  o.hitCellY = o.hitCellY < 0 ? 0 : o.hitCellY > n - 1 ? n - 1 : o.hitCellY;
  const bool shot = a.category == kCategoryShot;
  int32_t d = a.damage;
  if (o.isPlayer != 1) {
    // These hits replace the damage with a flat amount that just kills: hp 1500 minus 1500 is 0,
    // and hp 1000 minus 1000 is 0. With more hp than that, the attacker's own damage applies.
    if (o.hp < 1501 && shot && a.kind == 2 && a.subKind == 0) d = 1500;
    else if (o.hp < 1001 && ((a.kind == 2 && a.subKind == 1) || a.kind == 3)) d = 1000;
  } else {
    PlaySoundEffect(90, o.screenX, o.screenY, 1, 1.0f, 20);
    // Damage from the player's own attack is quartered, so 1000 becomes 250. After a stage clear
    // it drops to 0, but marks and sparks still follow.
    if (a.owner == o.slot) d = (int32_t)((float)d * 0.25f);
    if (gStageClear != 0) d = 0;
  }
  if (o.hp > 0) {
    o.hp -= d;
    // Negative damage would raise hp, so the result is capped at the maximum.
    if (o.hp > o.maxHp) o.hp = o.maxHp;
    if (o.hp < 1) {
      o.hp = 0;
      // destroyRequest makes the kill count, the kick and the messages happen once, even if hp is
      // raised again while the request stands.
      if (o.destroyRequest == 0) {
        o.destroyRequest = 1;
        // The kick is 0.02 to 0.08 and follows the current spin, with a spin of 0 counting as
        // negative.
        float kick = 0.02f + Random(6) * 0.01f;
        if (o.spin <= 0) kick = -kick;
        if (o.tweens[0].active > 0) o.tweens[0].velocity += kick;
        o.reach = o.velX > 0 ? 1.5708f : -1.5708f;
        CountKill(o.type);
        if (a.owner == gPlayerSlot && gPlayerSlot != 0) {
          const int32_t t = o.type;
          PushMessage(a.kind == 0 && a.subKind == 0 ? 1 : 10, (t >= 115 && t <= 119) || t == 144 || t == 156);
          if (shot && a.kind == 1 && a.subKind == 11) ShowMessage(287, 500, 250, 0);
        }
      }
    }
  }
  // The damage above has already been taken. Only the paint, chips, sparks and the player's miss
  // counters are skipped, and hurtTimer is not restarted, so rapid hits cannot stretch this
  // window.
  if (o.hurtTimer >= 1 && o.hurtTimer <= 5) return;  // the last hit's marks are still fresh
  const bool unit = IsUnitKind(o.kind);
  // The order matters: subKind 19 overrides the material choice, and anything that is not a unit
  // overrides both with mark 1.
  int32_t mark = a.material == 2 || o.material == 1 ? 1 : 0;
  if (o.subKind == 19) mark = 2;
  if (!unit) mark = 1;
  const int32_t* body = BodyPartTable[o.bodyRow >= 0 && o.bodyRow < kBodyRows ? o.bodyRow : 0];
  PaintArgs paint = {};
  paint.piece = o.ownedImages[0];
  paint.image = gImages.hitMarks1[mark];
  paint.mask = o.ownedImages[1];
  paint.anchorX = (float)(int32_t)o.centreX;
  paint.anchorY = (float)(int32_t)o.centreY;
  paint.centreX = unit ? body[1] : o.halfW;
  paint.centreY = unit ? body[2] : o.halfH;
  paint.angle = unit ? o.bodyAngle : o.heading;
  paint.pointX = (float)o.hitPointX;
  paint.pointY = (float)o.hitPointY;
  paint.baseAngle = 0;
  paint.mirror = o.mirror;
  paint.scale = 1.0f;
  PaintPieceFromImage(paint);
  int16_t& cell = o.hitMask[o.hitCellY][o.hitCellX];
  // Wear stops at 1, and only breaking out a chip sets 0. A cell at 3 goes to 2, then 1, and on
  // that second hit an attacker of material 1 knocks the chip out. At 0 the cell gives no more
  // chips.
  if (cell > 1) cell -= 1;
  if (unit) {
    const bool dead = o.hp < 1;
    // A live unit chips only where the cell is worn down to 1, while a dead one chips from any
    // cell not yet empty. The player does not chip.
    if (((!dead && cell == 1) || (dead && cell > 0)) && a.material == 1 && o.isPlayer != 1) {
      int32_t chip = -1;
      paint.image = gImages.hitMarks2[eng::GetRandomUpTo(1)];
      PaintPieceWithOverlay(paint, &chip);
      SpawnDebris(&o, -3, 6, chip);
      // The chip's handle belongs to the debris once spawned. Without a free slot it is freed
      // here.
      if (gLastSpawned == 0) {
        if (chip != -1) eng::DeleteEngineHandle(chip);
      }
      GameObject& piece = Last();
      piece.heading = (float)o.mirror * o.bodyAngle;
      piece.material = o.material;
      piece.edible = 1;
      piece.pieceMark = 1;
      cell = 0;
    }
    const int32_t distance = DistanceToCamera(&o);
    switch (o.material) {
      case 0:
        if (a.material == 1) Glint(o);
        FleshSparks(o, a, distance);
        break;
      case 1:
      case 3:
        Glint(o);
        if (gPlayMod[2] != 0) {
          gSpawnPoint1X = (float)o.hitPointX + 2 * o.velX;
          gSpawnPoint1Y = (float)o.hitPointY + 2 * o.velY;
          SpawnDebris(&o, 93, 1, -1);
          Last().size = (int32_t)((float)Last().size * 0.33f);
        }
        break;
      default:
        break;
    }
  }
  eng::SetBlendModeParam(17, 255);
  eng::SetDrawTarget(-2);
  if (o.isPlayer == 1) {
    gStageMisses += 1;
    gRECODE[2] += 1;
  }
  // This is set last, after the window test above has used the old value. Behaviours such as Piece
  // take the value 1 as the sign of a fresh hit.
  o.hurtTimer = 1;
}

void SplitImage(GameObject* object) {
  GameObject& o = *object;
  const int32_t image = CutSource(o);
  int32_t w = 0, h = 0;
  eng::QueryGraphSize(image, &w, &h);
  // The middle of each half lies a quarter of the width from the cut, so a picture 64 wide at
  // scale 1 puts the halves 16 to either side, along the object's tilt.
  const float off = (float)(int32_t)((float)(w / 4) * o.scaleX);
  const float a = CutAngle(o);
  // Slowing the object first means the halves inherit a quarter of its speed, plus 0.15 away from
  // each other.
  o.velX *= 0.25f;
  o.velY *= 0.25f;
  for (int32_t k = 2; k <= 3; ++k) {
    int32_t half = -1;
    MakeMaskedCopyAt(image, &half, o.mirror, k);
    const float s = k == 2 ? -off : off;
    FlyingPiece(o, half, o.centreX + std::cos(a) * s, o.centreY + std::sin(a) * s,
                o.velX + (k == 2 ? -0.15f : 0.15f), o.velY, a, 0.5f);
  }
}

void ShatterImage(GameObject* object) {
  GameObject& o = *object;
  const int32_t image = CutSource(o);
  int32_t w = 0, h = 0;
  eng::QueryGraphSize(image, &w, &h);
  const float ox = (float)(int32_t)((float)(w / 4) * o.scaleX), oy = (float)(int32_t)((float)(h / 4) * o.scaleX);
  const float a = CutAngle(o);
  o.velX *= 0.25f;
  o.velY *= 0.25f;
  for (int32_t k = 0; k < 4; ++k) {
    int32_t quarter = -1;
    MakeMaskedCopy(image, &quarter, o.mirror, k);
    float x, y;
    // Even k is left and odd k right, while 0 and 1 are top and 2 and 3 bottom. The mask number,
    // offset and velocity must keep this pairing, or quarters would appear in the wrong corners.
    // Piece 3 goes right and down and gets 0.1 of extra fall.
    RotateAbout(&x, &y, o.centreX, o.centreY, a, k % 2 == 0 ? -ox : ox, k < 2 ? -oy : oy);
    FlyingPiece(o, quarter, x, y, o.velX + (k % 2 == 0 ? -0.15f : 0.15f), o.velY + (k < 2 ? 0 : 0.1f), a, 0.25f);
  }
}

void DestroySequence(GameObject* object) {
  GameObject& o = *object;
  int32_t& t = o.actionTimer;
  o.accelRate = 0.075f;
  o.turnRate = 0.015f;
  o.targetHeading = 10000;
  if (o.collisionClass == 1) o.collisionClass = 6;
  const int32_t distance = DistanceToCamera(&o);
  auto settle = [&] {
    // Reached only with the timer at 9600 or more. In the air the timer is put back to 9800. On
    // the ground it jumps to 9900 and the wreck starts turning flat.
    if (t >= 9900) {
      o.turnRate = 0.05f;
      // The wreck turns onto a side and is stamped only once it lies down.
      const float pushed = o.heading + (o.heading < 0 ? -0.7854f : 0.7854f);
      o.targetHeading = (float)(int32_t)(pushed / 1.5708f) * 1.5708f;
      // A wreck that is off the ground is held at 9999, so it cannot finish while falling.
      if (o.groundTicks <= 0 && t >= 9999) t = 9999;
    } else if (t >= 9600) {
      if (o.groundTicks < 1) {
        t = 9800;
      } else {
        t = 9900;
        if (o.material == 0) {
          SpawnEffect(&o, 63, 0);
          GameObject& dust = Last();
          dust.opacity = 20 + (int32_t)Random(20);
          dust.scaleX = 0.2f + Random(13) * 0.1f;
        }
      }
    }
  };
  // Past 9600 the object only settles, so none of the break-up code below can run on it.
  if (t >= 9600) {
    settle();
    return;
  }
  o.cullWhenFar = 1;
  // Gravity closes a tenth of the gap to 0.4 on each call, so the wreck grows heavy gradually.
  o.gravity += (0.4f - o.gravity) * 0.1f;
  const bool unit = o.category == kCategoryUnit;
  const bool small = o.size < 8 && o.isPlayer != 1 && o.kind != 65 && !(o.kind < 0 && o.subKind >= 50 && o.subKind <= 56);
  if (small) {
    if (!unit) {
      // A small piece does not split. The timer is held at 9590 while it falls, and touching
      // ground jumps it to 9600, which settle turns into 9900 in the same call.
      if (t > 9590) t = 9590;
      if (o.groundTicks > 0) t = 9600;
      settle();
      return;
    }
    if (t < 9540) return;
    if (o.material == 0) {
      SpawnEffect(&o, 82, 0);
      Last().lastHitSlot = o.slot;
      Last().scaleX = 0.5f;
    }
    ScreenShake(1.0f, distance);
    PlaySoundEffect(55, o.screenX, o.screenY, 1, 1.0f, 20);
    // The halves are cut before StartObjectDeath, which deletes the picture they are cut from.
    SplitImage(&o);
    StartObjectDeath(&o, 0);
    return;
  }
  if (t < 9540) return;
  // Size 24 and up gets the ring every time, and sizes 8 to 23 in two cases out of three.
  if (o.size >= 24 || (o.size > 7 && eng::GetRandomUpTo(2) != 0)) {
    SpawnEffect(&o, 52, 0);
    GameObject& ring = Last();
    const bool large = o.size >= 24;
    ring.scaleX = large ? 1.2f : 0.45f;
    ring.spin = 25;
    ring.opacity = large ? 70 : eng::GetRandomUpTo(1) == 0 ? 8 : 16;
  }
  if (o.material == 0) Pickup(o, 101, 0, 0);
  if (unit) {
    if (o.type == 120) Pickup(o, 102, 0, -2);
    if (o.type == 122) Pickup(o, 102, 1, -2);
    if (o.type == 121) Pickup(o, 103, 1, -2);
    if (o.subKind == 28) {
      Pickup(o, 101, 2, -3.2f);
      // A fountain of coins upward.
      for (int32_t i = 0; i < 5 + eng::GetRandomUpTo(5); ++i) {
        Pickup(o, 101, 1, 0);
        LaunchLastSpawned(&o, 3.1416f - 0.4f + Random(40) * 0.02f, 2.0f + Random(15) * 0.1f, 0, 0);
      }
    }
  }
  if (o.material == 0) {
    SpawnEffect(&o, 82, 0);
    Last().lastHitSlot = o.slot;
    Last().scaleX = o.size >= 24 ? 1.0f : 0.6f;
  }
  if (o.size > 7) {
    SpawnDebris(&o, 93, 0, -1);
    Last().size = (int32_t)((float)Last().size * 0.33f);
  }
  ScreenShake(o.size > 7 ? 1.4f : 1.0f, distance);
  if (o.size >= 24) {
    PlaySoundEffect(57, o.screenX, o.screenY, 1, 1.0f, 20);
    UpdateGoroLoop(0.9f, distance);
  } else if (o.size >= 8) {
    UpdateGoroLoop(0.3f + Random(4) * 0.1f, distance);
  }
  PlaySoundEffect(o.size > 7 ? 56 : 55, o.screenX, o.screenY, 1, 1.0f, 20);
  if (o.kind == 65) {
    const int32_t* body = BodyPartTable[o.bodyRow >= 0 && o.bodyRow < kBodyRows ? o.bodyRow : 0];
    // A unit of this kind turns about a pivot off the picture's middle. The centre moves along the
    // body to that middle first, so the quarters start where the picture is seen.
    RotateAbout(&o.centreX, &o.centreY, o.centreX, o.centreY, o.bodyAngle, 0, (float)(o.halfH - body[2]));
  }
  if (o.isPlayer == 1) {
    gSpawnPoint1X = (float)o.posX;
    gSpawnPoint1Y = (float)o.posY;
    SpawnDebris(&o, 103, 1, 2);
    Last().team = o.team;
    LaunchLastSpawned(&o, -2.7f, 1.5f, 0, 0);
  }
  ShatterImage(&o);
  StartObjectDeath(&o, 0);
}

void UpdateSwallowed(GameObject* object) {
  GameObject& o = *object;
  GameObject& s = ObjectPool[o.swallowerSlot > 0 && o.swallowerSlot < kPoolSlots ? o.swallowerSlot : 0];
  // The first call sets the timer to 11000, and the rest of the sequence counts from there to
  // 11011.
  if (o.actionTimer < 11000) {
    o.actionTimer = 11000;
    o.edible = 0;
    o.drawLayer = 1;
  }
  const float k = (float)(o.actionTimer - 11000);
  // The goal is a third of the way from the swallower's position to its mouth: 30 and 60 give 40.
  // The share covered grows by a tenth per count, from nothing at 11000 to the full distance at
  // 11010.
  o.pendingShiftX = ((2 * (float)s.posX + s.mouthX) / 3 - (float)o.posX) * k * 0.1f;
  o.pendingShiftY = ((2 * (float)s.posY + s.mouthY) / 3 - (float)o.posY) * k * 0.1f;
  if (o.actionTimer > 11003) {
    // Both scales shrink on each call past 11003, for example 1, 0.85, 0.715.
    o.scaleX = o.scaleX * 0.9f - 0.05f;
    o.scaleY = o.scaleY * 0.9f - 0.05f;
  }
  if (o.actionTimer < 11011) return;
  // The object leaves before the swallower is checked, so a dead swallower gains nothing but the
  // object still goes.
  StartObjectDeath(&o, 0);
  if (s.hp < 1) return;
  // A dashDir of 1 gives 5 whatever the size. Otherwise size decides: below 8 gives 10, below 24
  // gives 40, and larger gives 160.
  const int32_t gain = o.dashDir == 1 ? 5 : o.size < 8 ? 10 : o.size < 24 ? 40 : 160;
  s.gauge += gain;
  if (s.gauge > s.gaugeMax) s.gauge = s.gaugeMax;
  if (s.gauge < 0) s.gauge = 0;
}

}  // namespace Trelvo
