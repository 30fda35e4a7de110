// The game object record and the object pool: every moving thing of the world
// is one record of ObjectPool, addressed by slot (0 scratch, 1..499 shots,
// 500..799 units, 800..1099 debris, 1100..1699 effects). Read and written by
// the world and by the shell's reset, spawn, icons and HUD.
#pragma once

#include <cstdint>

namespace Trelvo {

constexpr int kPoolSlots = 1700;
constexpr int kOwnedImages = 40;

struct GameObject {
  float velX, velY;
  int32_t posX, posY;
  int32_t slot;
  int32_t drawLayer;
  int32_t playerMark;
  int32_t life;  // 0 free, above 0 the spawn serial, below 0 dying
  int32_t hp, maxHp;
  int32_t gauge, gaugeMax;
  int32_t age;
  int32_t isPlayer;
  int32_t team;
  int32_t category;
  int32_t kind;
  int32_t size;
  int32_t invulnerable;
  int32_t ownedImages[kOwnedImages];
};

extern GameObject ObjectPool[kPoolSlots];

}  // namespace Trelvo
