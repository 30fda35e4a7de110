// The per-frame object update: the dying countdown, the player's camera
// focus, motion with sub-pixel carries, the water surface, and on every
// second frame the behaviour of the object's kind followed by the shared
// easing, gravity, drift, stamping and timer steps; plus the motion helpers
// the behaviours call. Called once a frame of play by the frame update.
#include <cmath>

#include "EnginePort.h"
#include "Input.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "World.h"

namespace Trelvo {

// Advances the pool slot by slot. UpdateObjects first refreshes the input values that behaviours
// read, then calls UpdateObject for each slot and adds up the live objects per range. Movement
// runs on every call, but behaviours and timers run only when gHalfFrame is set, so their counts
// are in behaviour frames. Behaviours mostly write target speeds and timers, which the steps after
// them turn into motion, stamping or death. The helpers at the end are for behaviours to call and
// work on the object's own fields.
int32_t gHoldTicksA, gHoldTicksB, D360;

namespace {

// The last direction held, 0 for none yet, and the frames since it last changed.
struct GestureState {
  int32_t previous;
  int32_t frames;
};
GestureState gGesture;

// n / 2 with an odd remainder taken away from zero.
int32_t HalveAway(int32_t n) { return n / 2 + n % 2; }

// Recognises a circling motion on the direction inputs. D360 counts quarter turns, positive
// clockwise and negative the other way, up to 3.
void RotationGesture() {
  int32_t d = 0;
  if (gHoldUp) {
    d = 1;
  } else if (gHoldRight) {
    d = 2;
  } else if (gHoldDown) {
    d = 3;
  } else if (gHoldLeft) {
    d = 4;
  }
  if (d != 0) {
    const int32_t p = gGesture.previous;
    if (p >= 1 && p <= 4 && p != d) {
      // Directions are numbered clockwise from up, and the added 4 handles the wrap: from left (4)
      // to up (1) gives 1.
      const int32_t turn = (d - p + 4) % 4;  // 1 clockwise, 3 counter-clockwise, 2 reversed
      if (turn == 1) {
        // Changing the sense starts afresh: a clockwise turn at D360 -2 gives 1, not -1.
        D360 = (D360 > 0 ? D360 : 0) + 1;
        if (D360 > 3) D360 = 3;
      } else if (turn == 3) {
        D360 = (D360 < 0 ? D360 : 0) - 1;
        if (D360 < -3) D360 = -3;
      } else {
        D360 = 0;
      }
      gGesture.frames = 0;
    }
    gGesture.previous = d;
  }
  gGesture.frames += 1;
  // A finished gesture stays readable for 18 frames, an unfinished one for 8. Holding one
  // direction does not restart the count.
  const int32_t limit = (D360 == 3 || D360 == -3) ? 18 : 8;
  if (gGesture.frames > limit) D360 = 0;
}

// Integer division rounds towards zero, which would put position -5 in cell 0; the correction
// gives -1.
int32_t CellOf(int32_t position) { return position / 12 - (position < 0 ? 1 : 0); }

// Moves whole pixels and saves the fractions in the carries. At speed 1.4 the object moves 1, 1
// and then 2 pixels, with 0.2 left over.
void Integrate(GameObject& o) {
  o.prevX = o.posX;
  o.prevY = o.posY;
  auto axis = [](float velocity, float* carry, int32_t* position) {
    const int32_t whole = (int32_t)velocity;
    *carry += velocity - (float)whole;
    int32_t extra = 0;
    if (*carry > 1) {
      *carry -= 1;
      extra = 1;
    } else if (*carry < -1) {
      *carry += 1;
      extra = -1;
    }
    *position += whole + extra;
  };
  axis(o.velX, &o.carryX, &o.posX);
  axis(o.velY, &o.carryY, &o.posY);
  o.heading += o.spin * 0.02f;
  o.cellX = CellOf(o.posX);
  o.cellY = CellOf(o.posY);
}

void Remove(GameObject& o) {
  // A negative life counts up to 0 in UpdateObject, so the slot rests for 60 frames after a unit
  // and 10 after the others before it is free.
  o.life = o.category == kCategoryUnit ? -60 : -10;
  for (int32_t& image : o.ownedImages) {
    if (image != -1) eng::DeleteEngineHandle(image);
    image = -1;
  }
  // Pairs with the mark set by the placed controllers: the unit's end takes back one scroll hold.
  if (o.fromPlacedObject == 1) gScrollHold -= 1;
}

// Draws the object permanently into the surface tiles and then removes it.
void Stamp(GameObject& o) {
  if (StampSurface(0, o.centreX, o.centreY, o.size) == 1) DrawUnit(&o);
  const StampReport& report = LastStampReport();
  for (const StampCopy& copy : report.copies) {
    // An object across a tile border is drawn again for each further tile in the report, shifted
    // to that tile's coordinates.
    if (!copy.inUse) continue;
    gDirectDraw = 1.0f;
    gDirectOffX = copy.insideX - report.x;
    gDirectOffY = copy.insideY - report.y;
    eng::SetDrawTarget(SurfaceTile(copy.row, copy.column));
    DrawUnit(&o);
  }
  // Direct drawing and the target must be put back, or later sprites would still go to the tile.
  gDirectDraw = gDirectOffX = gDirectOffY = 0;
  eng::SetDrawTarget(-2);
  // Remove deletes the owned images, so it has to follow the last DrawUnit.
  Remove(o);
}

int32_t Away(int32_t v) { return v > 0 ? v + 1 : v < 0 ? v - 1 : 0; }

void Behaviour(GameObject& o) {
  // A swallowed object is driven by UpdateSwallowed alone; its own behaviour does not run.
  if (o.swallowerSlot != 0) {
    UpdateSwallowed(&o);
    return;
  }
  switch (o.category) {
    case kCategoryUnit:
      // Done first, so that unit behaviours start with a wrapped heading.
      WrapObjectAngles(&o);
      if (o.kind == 62) {
        UpdatePlayer(&o);
      } else if (o.kind == 63 || o.kind == 65 || o.kind == 66 || o.kind == 67) {
        UpdateEnemy(&o);
      } else if (o.kind == 64) {
        UpdateKind64(&o);
      }
      break;
    case kCategoryShot:
      UpdateShot(&o);
      break;
    case kCategoryDebris:
    case kCategoryEffect:
      UpdateDebris(&o);
      break;
    default:
      break;
  }
}

// Eases heading and speed towards the targets that the behaviour has just set, and slows the spin.
void WaterSteps(GameObject& o) {
  o.waterTicks = Away(o.waterTicks);
  o.groundTicks = Away(o.groundTicks);
  if (o.groundTicks < 0) o.targetVelY += o.gravity;
  // Above the surface a fixed downward target replaces whatever the behaviour and gravity asked
  // for, so this must follow the gravity line.
  if ((float)o.posY < (float)gSURF) o.targetVelY = 1.25f;
  // A target of 9999 or more leaves that value alone.
  if (o.targetHeading < 9999) o.heading += (o.targetHeading - o.heading) * o.turnRate;
  if (o.targetVelX < 9999) o.velX += (o.targetVelX - o.velX) * o.accelRate;
  if (o.targetVelY < 9999) o.velY += (o.targetVelY - o.velY) * o.accelRate;
  if (o.spin > 0.1f) {
    // Loses a share plus a fixed 0.05: with turnRate 0.04, a spin of 1 drops to 0.85. Within 0.1
    // it becomes 0 and cannot swing to the other side.
    o.spin -= o.spin * o.turnRate * 2.5f + 0.05f;
    if (!(o.spin > 0.1f)) o.spin = 0;
  } else if (o.spin < -0.1f) {
    o.spin += 0.05f - o.spin * o.turnRate * 2.5f;
    if (!(o.spin < -0.1f)) o.spin = 0;
  } else {
    o.spin = 0;
  }
  // Targets last for one step only, so a behaviour must set them each time or the object is eased
  // towards 0.
  o.targetVelX = o.targetVelY = o.targetHeading = 0;
}

}  // namespace

// Returns 1 for a live object and 0 for a free or dying one; UpdateObjects sums these into the
// live counts.
int32_t UpdateObject(GameObject* object) {
  GameObject& o = *object;
  if (o.life == 0) return 0;
  if (o.life < 0) {
    o.life += 1;
    return 0;
  }
  if (o.isPlayer) {
    int32_t value;
    // The camera keeps its old focus while the player's cell is solid.
    if (!MapCellAt(o.cellY, o.cellX, &value) || value >= 0) {
      gPLYx = o.centreX;
      gPLYy = o.centreY;
      gCamFollowSlow = 0.08f;
      gCamZoomRateSlow = 0.02f;
      // The zoom falls with depth: 50 pixels below the surface gives 9. It stays between 7.7 and
      // 11.
      float zoom = 12 - (gPLYy - (float)gSURF) * 0.06f;
      zoom = zoom < 7.7f ? 7.7f : zoom > 11 ? 11 : zoom;
      UpdateCamera(-9999, -9999, zoom, 0);
    }
  }
  o.screenX = (int32_t)((float)o.posX - gCamX);
  o.screenY = (int32_t)((float)o.posY - gCamY);
  if (o.category == kCategoryShot) {
    MoveObject(&o);
  } else {
    Integrate(o);
  }
  if (o.waterPhysics != 0) {
    int32_t sound = -1;
    // Entering water needs both 2 pixels of depth and more than 10 ticks out of it, so bobbing at
    // the surface does not repeat the splash.
    if (o.posY > gSURF + 2 && o.waterTicks < -10) {
      o.waterTicks = 1;
      sound = o.velY > 1.3f ? 49 : 48;
    } else if (o.posY < gSURF && o.waterTicks > 10) {
      o.waterTicks = -1;
      sound = o.velY < -1.3f ? 47 : 46;
    }
    if (sound != -1 && o.category == kCategoryUnit) PlaySoundEffect(sound, o.screenX, o.screenY, 1, 1.0f, 20);
    // Contact bit 2 switches groundTicks to counting up; without it the count turns negative, and
    // WaterSteps then applies gravity.
    if (o.contactFlags & 2) {
      if (o.groundTicks < 0) o.groundTicks = 1;
    } else if (o.groundTicks >= 0) {
      o.groundTicks = -1;
    }
  }
  if (!gHalfFrame) return 1;
  // Set before the behaviour, which may choose other rates for the steps that follow.
  o.turnRate = 0.04f;
  o.accelRate = 0.01f;
  Behaviour(o);
  if (o.waterPhysics != 0) WaterSteps(o);
  if (o.flowFactor > 0.001f) {
    const bool eased = o.category == kCategoryUnit || o.category == kCategoryShot || o.waterPhysics != 0;
    if (eased) {
      // For objects with waterPhysics this comes after WaterSteps has cleared the targets, so the
      // drift takes effect on the next behaviour frame.
      o.targetVelX += o.flowFactor * gCamLeadX;
      o.targetVelY += o.flowFactor * gCamLeadY;
    } else {
      o.velX += (o.flowFactor * gCamLeadX - o.velX) * 0.1f;
      o.velY += (o.flowFactor * gCamLeadY - o.velY) * 0.1f;
    }
  }
  if (o.actionTimer >= 10000 && o.actionTimer <= 10999) Stamp(o);
  if (o.cullWhenFar && (o.screenY > 200 || o.screenX < -200)) StartObjectDeath(&o, 0);
  // Cleared only after the behaviour has had its chance to read the contacts.
  o.contactFlags = 0;
  if (o.hitMemoryTimer > 0) {
    o.hitMemoryTimer -= 1;
    if (o.hitMemoryTimer == 0) o.hitMemory[0] = o.hitMemory[1] = o.hitMemory[2] = -1;
  }
  // Tested before the countdown, so a lifetime of 1 lasts one more behaviour frame.
  if (o.lifetime == 0) StartObjectDeath(&o, 0);
  o.lifetime -= 1;
  o.age += 1;
  o.actionTimer = o.actionTimer >= 0 ? o.actionTimer + 1 : o.actionTimer - 1;
  o.moveTimer = o.moveTimer >= 0 ? o.moveTimer + 1 : o.moveTimer - 1;
  // Once started, hurtTimer runs upwards until other code clears it, while invulnerable runs down
  // to 0.
  if (o.hurtTimer > 0) o.hurtTimer += 1;
  if (o.invulnerable > 0) o.invulnerable -= 1;
  return 1;
}

void UpdateObjects() {
  gLiveShots = gLiveUnits = gLiveDebris = gLiveEffects = 0;
  gHoldTicksA = HalveAway(HoldTicksA());
  gHoldTicksB = HalveAway(HoldTicksB());
  RotationGesture();
  if (gHalfFrame) UpdateGoroLoop(0, 0);
  for (int32_t slot = 1; slot < kPoolSlots; ++slot) {
    const int32_t alive = UpdateObject(&ObjectPool[slot]);
    // The tests rely on the ranges lying in the order shots, units, debris, effects.
    if (slot <= kShotLast) {
      gLiveShots += alive;
    } else if (slot <= kUnitLast) {
      gLiveUnits += alive;
    } else if (slot <= kDebrisLast) {
      gLiveDebris += alive;
    } else {
      gLiveEffects += alive;
    }
  }
}

void FacePlayersBySide() {
  for (GameObject& o : ObjectPool) {
    if (o.life >= 1 && o.category == kCategoryUnit && o.kind == 62) o.mirror = o.side >= 0 ? 1 : -1;
  }
}

// Kinds 2 and 11 follow their owner's arm, 1 and 9 take their heading from movement made
// elsewhere, and the others move by their speed.
void MoveObject(GameObject* shot) {
  GameObject& o = *shot;
  if (o.kind == 2 || o.kind == 11) {
    o.prevX = o.posX;
    o.prevY = o.posY;
    // An owner outside the pool falls back to record 0, so the lookup stays within the array.
    const int32_t ownerSlot = o.owner >= 0 && o.owner < kPoolSlots ? o.owner : 0;
    const GameObject& owner = ObjectPool[ownerSlot];
    const float a = owner.armAngle;
    // Angle 0 points down the screen. reach grows by moveSpeed on each call, so the shot runs
    // outwards along the arm.
    o.posX = (int32_t)(owner.beamPointX - std::sin(a) * o.reach);
    o.posY = (int32_t)(owner.beamPointY + std::cos(a) * o.reach);
    o.reach += o.moveSpeed;
    o.heading = a;
  } else if (o.kind == 1 || o.kind == 9) {
    // Without movement there is no direction to read, so the old heading is kept.
    if (o.posX != o.prevX || o.posY != o.prevY) {
      o.heading = std::atan2(-(float)(o.posX - o.prevX), (float)(o.posY - o.prevY));
    }
    o.prevX = o.posX;
    o.prevY = o.posY;
  } else {
    Integrate(o);
  }
  // Shots take their cell from the centre values, replacing the cell that Integrate derived from
  // the position.
  o.cellX = (int32_t)(o.centreX / 12 - (o.posX < 0 ? 1.0f : 0.0f));
  o.cellY = (int32_t)(o.centreY / 12 - (o.posY < 0 ? 1.0f : 0.0f));
}

// Brings the heading back within half a turn of 0, so 3.2 becomes about -3.083. The body angles
// and active tween values get the same turn; otherwise the parts would swing a full circle to
// catch up.
void WrapObjectAngles(GameObject* o) {
  float turn = 0;
  if (o->heading < -3.1416f) {
    turn = 6.2832f;
  } else if (o->heading > 3.1416f) {
    turn = -6.2832f;
  } else {
    return;
  }
  o->heading += turn;
  o->bodyWords[2] += turn;
  o->bodyWords[3] += turn;
  for (TweenSlot& tween : o->tweens) {
    if (tween.active > 0 && tween.value) *tween.value += turn;
  }
}

// Also refreshes the screen position. The squares are taken in double, so large distances do not
// overflow.
int32_t DistanceToCamera(GameObject* o) {
  o->screenX = (int32_t)((float)o->posX - gCamX);
  o->screenY = (int32_t)((float)o->posY - gCamY);
  return (int32_t)std::sqrt((double)o->screenX * o->screenX + (double)o->screenY * o->screenY);
}

// Works off a pending shift a part at a time: 25 at rate 0.1 moves 2 and leaves 23. The result is
// 1 only when there was nothing to move.
int32_t ApplyPendingShift(GameObject* o, int32_t, int32_t target, float rate) {
  bool moved = false;
  const float p = o->pendingShiftX;
  if ((int32_t)p != 0) {
    int32_t s = (int32_t)(p * rate);
    if (s == 0) s = p + 1 < 0 ? -1 : p - 1 > 0 ? 1 : 0;
    o->posX += s;
    // The previous position moves too, so the shift does not look like motion of the object's own.
    o->prevX += s;
    o->pendingShiftX -= (float)s;
    moved = true;
  }
  // A target below -9997 means that the vertical shift is left alone.
  if (target < -9997 || target == (int32_t)o->pendingShiftY) return moved ? 0 : 1;
  const float q = o->pendingShiftY;
  int32_t s = (int32_t)((q - (float)target) * rate);
  if (s == 0) s = (float)target > q + 1 ? -1 : q - 1 > (float)target ? 1 : 0;
  o->posY += s;
  o->prevY += s;
  o->pendingShiftY -= (float)s;
  return 0;
}

// A soft border: up to 15 pixels outside, the object is pulled back in proportion to the distance;
// beyond that it is also placed at the 15 pixel mark. With no positive right limit nothing
// happens.
void ApplyHorizontalBounds(GameObject* o, int32_t, int32_t, int32_t, int32_t, float pull) {
  const int32_t left = gPlayLimits.left, right = gPlayLimits.right;
  if (right <= 0) return;
  if (o->posX < left) {
    if (o->posX < left - 15) o->posX = left - 15;
    o->velX += (float)(left - o->posX) * pull;
  }
  if (right >= 1 && o->posX > right) {
    if (o->posX > right + 15) o->posX = right + 15;
    o->velX += (float)(right - o->posX) * pull;
  }
}

// Acts only when the object faces a side within 0.3 of a quarter turn and touches a wall there.
void SteerAlongWall(GameObject* o, float step) {
  int32_t column;
  bool leftWall;
  if (o->facing >= 1.2708f && o->facing <= 1.8708f && (o->contactFlags & 4)) {
    column = o->cellX - 1;
    leftWall = true;
  } else if (o->facing >= -1.8708f && o->facing <= -1.2708f && (o->contactFlags & 8)) {
    column = o->cellX + 1;
    leftWall = false;
  } else {
    return;
  }
  auto open = [&](int32_t row) {
    int32_t value;
    return !MapCellAt(row, column, &value) || value >= 0;
  };
  int32_t above = 0, below = 0;
  for (int32_t i = 0; i < 10; ++i) {
    above += open(o->cellY - i) ? 1 : 0;
    below += open(o->cellY + i) ? 1 : 0;
  }
  // Heads for the side with more open cells among ten rows of the wall's column; a tie goes down.
  if (above <= below) {
    o->velY = o->velY > 2 ? o->velY : 2;
  } else {
    o->velY = o->velY < -2 ? o->velY : -2;
  }
  if (o->tweens[0].active > 0) o->tweens[0].velocity += leftWall ? step : -step;
}

// Pushes the player away once this object has been within reach for 11 calls in a row.
void AvoidPlayerOverlap(GameObject* o, int32_t reach, float push) {
  // ResetObject does not clear this count, so a reused record must start it here.
  if (o->age == 0) o->nearPlayerFrames = 0;
  const int32_t px = (int32_t)gPLYx, py = (int32_t)gPLYy;
  if (o->posX >= px - reach && o->posX <= px + reach && o->posY >= py - reach && o->posY <= py + reach) {
    o->nearPlayerFrames += 1;
    if (o->nearPlayerFrames >= 11 && gPlayerSlot > 0 && gPlayerSlot < kPoolSlots) {
      GameObject& player = ObjectPool[gPlayerSlot];
      player.velX = (float)o->posX > gPLYx ? -push : push;
      player.velY = (float)o->posY > gPLYy ? -push : push;
    }
  } else {
    o->nearPlayerFrames = 0;
  }
}

// Lets a new object sink 6 pixels per call through solid cells until its own cell and the spot 7
// pixels higher are clear, or until age 60. Mode -2 makes TouchMap leave it alone meanwhile.
void SpawnDriftStep(GameObject* o) {
  if (o->age >= 60) {
    o->mapContactMode = 0;
    return;
  }
  if (o->age == 0) o->mapContactMode = -2;
  if (o->age >= 2) {
    int32_t a, b;
    const bool clearHere = !MapCellAt(o->posY / 12, o->cellX, &a) || a >= 0;
    const bool clearAbove = !MapCellAt((o->posY - 7) / 12, o->cellX, &b) || b >= 0;
    if (clearHere && clearAbove) {
      o->mapContactMode = 0;
      return;
    }
  }
  o->posY += 6;
  if (o->mapContactMode == -2) o->facing = o->facing < -0.7854f ? -0.7854f : o->facing > 0.7854f ? 0.7854f : o->facing;
}

// Tries once every 50 steps of age.
void MaybeSpawnKind64(GameObject* o) {
  if (o->age % 50 != 49) return;
  int32_t count = 0;
  bool owned = false;
  for (int32_t slot = kUnitFirst; slot <= kUnitLast; ++slot) {
    const GameObject& u = ObjectPool[slot];
    if (u.life > 0 && u.kind == 64) {
      ++count;
      if (u.owner == o->slot) owned = true;
    }
  }
  // Allows one per owner and three in all. The random range grows as 1, 4 and 9 with 0, 1 and 2
  // alive, so each further one is less likely.
  if (owned || count >= 3 || eng::GetRandomUpTo((count + 1) * (count + 1)) != 0) return;
  gSpawnPoint1X = gPLYx - 250;
  gSpawnPoint1Y = (float)(gSURF - 20);
  SpawnUnit(o, 21);
  ObjectPool[gLastSpawned].team = 2;
  ObjectPool[gLastSpawned].invulnerable = 45;
}

void ResetUpdateState() {
  gGesture = {0, 0};
  gHoldTicksA = gHoldTicksB = D360 = 0;
}

}  // namespace Trelvo
