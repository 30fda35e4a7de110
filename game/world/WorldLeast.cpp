// The least of the world's unit services until their modules land: the body
// and leg tables (empty), the body spring, map contact, the draw order and a
// plain object drawing, and behaviours that only step the body spring (units),
// move the pending shift (shots) or animate and expire (debris and effects).
// Hits, death sequences and swallowing are the next pieces of the world.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "EnginePort.h"
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

int32_t gDrawList[kPoolSlots];
int32_t gDrawListCount;
int32_t BodyPartTable[kBodyRows][15];
int32_t gBodyImages[kBodyRows];

void LoadBodyPartTable() {
  std::memset(BodyPartTable, 0, sizeof BodyPartTable);
  for (int32_t& image : gBodyImages) image = -1;
}

void LoadLegPartTable() {}

void StepTweens(GameObject* o) {
  TweenSlot& t = o->tweens[0];
  if (t.active <= 0 || !t.value || !t.reference) return;
  float& value = *t.value;
  if (t.target > -99) {
    const float gap = t.target - value;
    if (t.targetSpeed > 0) {
      value += 0.1f * t.targetSpeed * gap;
    } else {
      const float step = std::fabs(t.targetSpeed);
      value = std::fabs(gap) <= step || std::fabs(gap) < 0.01f ? t.target : value + (gap > 0 ? step : -step);
    }
    t.target = -100;
    return;
  }
  if (gPlayMod[3] != 0) return;
  float pull = *t.reference + t.restOffset - value;
  pull = pull > t.maxVelocity ? t.maxVelocity : pull < -t.maxVelocity ? -t.maxVelocity : pull;
  t.velocity += (pull - t.velocity) * t.stiffness;
  value += t.velocity;
  t.velocity *= 0.98f;
  const float centre = *t.reference + t.restOffset;
  if (t.lowerLimit >= 100) {
    while (value > centre + 3.1416f) value -= 6.2832f;
    while (value < centre - 3.1416f) value += 6.2832f;
    return;
  }
  const bool mirrored = t.mirrorFlag && *t.mirrorFlag == 1;
  const float high = *t.reference + (mirrored ? -t.lowerLimit : t.upperLimit);
  const float low = *t.reference + (mirrored ? -t.upperLimit : t.lowerLimit);
  value = value > high ? high : value < low ? low : value;
}

void UpdateAttachPoints(GameObject* o) {
  if (o->life <= 0) return;
  o->centreX = (float)o->posX;
  o->centreY = (float)o->posY;
  o->refPointX = (float)o->posX;
  o->refPointY = (float)o->posY + (float)o->halfH;
}

void TouchMap(GameObject* o) {
  if (o->life <= 0 || o->mapContactMode < -1) return;
  const int32_t slot = (int32_t)(o - ObjectPool);
  CollideWithCells(slot, o->mapContactMode, o->category == kCategoryUnit ? 0.2f : 0.33f);
  if (o->category == kCategoryShot && o->contactFlags != 0 && o->material == 1) {
    int32_t force = 1;
    if (o->damage < 300 || (o->subKind != 14 && o->subKind != 15 && eng::GetRandomUpTo(4) >= 3)) force = 0;
    BreakCell(o->cellY, o->cellX, force);
  }
}

void ResolveHits() {}

void BuildDrawList() {
  gDrawListCount = 0;
  for (int32_t slot = 1; slot < kPoolSlots; ++slot) {
    if (ObjectPool[slot].life > 0) gDrawList[gDrawListCount++] = slot;
  }
  std::stable_sort(gDrawList, gDrawList + gDrawListCount, [](int32_t a, int32_t b) {
    const GameObject &x = ObjectPool[a], &y = ObjectPool[b];
    return x.drawLayer != y.drawLayer ? x.drawLayer < y.drawLayer : x.drawSortKey < y.drawSortKey;
  });
}

void DrawUnit(GameObject* o) {
  const int32_t image = o->ownedImages[0] != -1 ? o->ownedImages[0] : o->sourceImages[0];
  if (image == -1) return;
  const bool faded = o->opacity < 255;
  if (faded) eng::SetBlendModeParam(17, o->opacity);
  DrawWorldSprite((float)o->posX, (float)o->posY, (float)o->halfW, (float)o->halfH, o->scaleX, o->heading, image,
                  o->mirror == 1 ? 0 : 1);
  if (faded) eng::SetBlendModeParam(17, 255);
}

void SpawnEffectCluster(float, float, float, float, int32_t) {}

void UpdatePlayer(GameObject* o) { StepTweens(o); }
void UpdateEnemy(GameObject* o) { StepTweens(o); }
void UpdateKind64(GameObject* o) { StepTweens(o); }

void UpdateShot(GameObject* o) { ApplyPendingShift(o, 0, -9999, 1.0f); }

void UpdateDebris(GameObject* o) {
  o->scaleX += o->scaleRate;
  const int32_t period = o->animPeriod;
  if (period >= 1 && period <= 10 && gPlayMod[period] == 0) o->animFrame += 1;
  if (o->animFrame >= o->animFrames) {
    if (o->animLoop == 0) {
      StartObjectDeath(o, 0);
    } else {
      o->animFrame -= o->animLoop;
    }
  }
}

void UpdateSwallowed(GameObject* o) { StartObjectDeath(o, 0); }

void StartObjectDeath(GameObject* o, int32_t) {
  if (o->life <= 0) return;
  o->life = o->category == kCategoryUnit ? -60 : -10;
  for (int32_t& image : o->ownedImages) {
    if (image != -1) eng::DeleteEngineHandle(image);
    image = -1;
  }
  if (o->fromPlacedObject == 1) gScrollHold -= 1;
}

}  // namespace Trelvo
