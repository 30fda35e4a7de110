// One slot of a full, mixed object pool as the busy-stage benchmarks and the
// scripted busy play fill it: shots, units, debris and effects by slot range,
// two teams, nothing expiring, culled or killed. Used by world_update_benchmark
// and the play script.
#pragma once

#include <cstdint>

#include "World.h"

namespace Trelvo {

// Spawns the slot's kind at (x, y); the live object, or nullptr if none came.
inline GameObject* SpawnBusySlot(int32_t slot, float x, float y) {
  const int32_t category = slot <= kShotLast ? kCategoryShot
                           : slot <= kUnitLast ? kCategoryUnit
                           : slot <= kDebrisLast ? kCategoryDebris
                                                 : kCategoryEffect;
  const int32_t type = category == kCategoryShot ? (slot % 3 == 0 ? 2 : 0)
                       : category == kCategoryUnit ? 101 + slot % 5
                       : category == kCategoryDebris ? 93
                                                     : 81;
  SpawnIntoRange(slot, slot, category, type, x, y, -1);
  GameObject& o = ObjectPool[slot];
  if (o.life <= 0) return nullptr;
  o.team = slot % 2;
  o.lifetime = -1;
  o.cullWhenFar = 0;
  o.velX = (float)(slot % 7 - 3) * 0.3f;
  o.velY = (float)(slot % 5 - 2) * 0.3f;
  o.hp = o.maxHp = 1 << 30;
  return &o;
}

}  // namespace Trelvo
