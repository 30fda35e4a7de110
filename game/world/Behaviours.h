// What the unit behaviour modules share among themselves: the spawn-point
// setters, the random draw, the per-type images of thrown objects and the
// player's attack states. Included only by Player.cpp, PlayerAttacks.cpp,
// Enemy.cpp, EnemyRules.cpp, Bosses.cpp and Followers.cpp.
#pragma once

#include <cstdint>

#include "World.h"

namespace Trelvo {

// An integer 0..n inclusive.
int32_t Random(int32_t n);

// Spawn point k (1..4) := the offset (dx, dy) rotated by `angle`, plus the
// object's centre, plus its velocity when `withVelocity`.
struct SpawnOffset {
  int32_t point;
  float dx, dy;
  float angle;
  bool withVelocity;
};
void SetSpawnPoint(const GameObject& o, const SpawnOffset& at);
// Spawn point k set to a world position.
void SetSpawnPointAt(int32_t point, float x, float y);

// Spawn one shot at spawn point 1 and launch it along its heading: ring and
// fan shots of the enemies, the kick and burst shots.
void SpawnRingShot(GameObject& o, int32_t kind, float heading, float speed);

// The player's four attack states (actionTimer 3000..7999), one tick.
void RunPlayerAttack(GameObject& o);

// Ordinary enemy rules and boss rules by sub-kind: false when the sub-kind
// is none of theirs.
bool RunEnemyRule(GameObject& o);
bool RunBossRule(GameObject& o);

// Direction from the object's position to a point in the heading convention.
float HeadingTo(const GameObject& o, float x, float y);

}  // namespace Trelvo
