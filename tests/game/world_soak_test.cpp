// A seeded soak of the world: random spawns, hits, destruction and
// swallowing in a full pool for 20,000 frames, every record checked to stay
// within its slot range and its fields within their bounds.
#include <cmath>
#include <cstdlib>

#include "Assets.h"
#include "Core/RzRandom.h"
#include "SoundFx.h"
#include "WorldFake.h"

namespace rztest {
namespace {

using namespace Trelvo;

// Bounds passed in here are a table's size minus one, so the result is taken as 0 to n inclusive:
// Pick(23) covers the 24 entries of kUnits, and Pick(1) is a coin toss.
int32_t Pick(int32_t n) { return ReRaz::GetRandomUpTo(n); }

// Relies on the ranges lying in the order shot, unit, debris, effect. Slot 0 would count as a
// shot, so callers start at 1.
int32_t CategoryOfSlot(int slot) {
  return slot <= kShotLast ? kCategoryShot : slot <= kUnitLast ? kCategoryUnit
                                          : slot <= kDebrisLast ? kCategoryDebris
                                                                : kCategoryEffect;
}

void SpawnSome() {
  static constexpr int32_t kUnits[] = {101, 103, 104, 105, 107, 109, 110, 115, 120, 121, 122, 125,
                                       129, 135, 140, 150, 152, 158, 165, 168, 172, 180, 200, 220};
  static constexpr int32_t kRows[] = {2, 5, 6, 15, 17, 21, 23, 35, 50, 52, 55, 61, 62, 63, 81, 82, 91, 93, 101, 102};
  const float x = (float)(100 + Pick(600)), y = (float)(100 + Pick(400));
  // Six outcomes: 0 is a unit, 1 and 2 a shot, 3 a piece, and 4 and 5 both reach the default.
  switch (Pick(5)) {
    case 0:
      SpawnIntoRange(kUnitFirst, kUnitLast, kCategoryUnit, kUnits[Pick(23)], x, y, -1);
      ObjectPool[gLastSpawned].team = Pick(2) - 1;
      break;
    case 1:
    case 2: {
      const int32_t type = Pick(11);
      if (type == 4) break;
      SpawnIntoRange(kShotFirst, kShotLast, kCategoryShot, type, x, y, -1);
      GameObject& s = ObjectPool[gLastSpawned];
      s.team = Pick(2) - 1;
      // The owner's slot is not checked for life, so a shot may name an empty or dead unit.
      s.owner = kUnitFirst + Pick(299);
      // The angle runs from 0 to 6.28, about a full turn in radians.
      LaunchLastSpawned(&s, (float)Pick(628) * 0.01f, 1 + (float)Pick(6), 0, 0);
      break;
    }
    case 3: {
      // Pieces cut from images: thrown items, halves and the like.
      const int32_t kind = -1 - Pick(4);
      SpawnIntoRange(kDebrisFirst, kDebrisLast, kCategoryDebris, kind, x, y, World().MakeGraph(12, 10));
      GameObject& d = ObjectPool[gLastSpawned];
      d.subKind = kind == -4 ? Pick(5) : 50 + Pick(7);
      d.team = Pick(2) - 1;
      d.hp = d.maxHp = 500;
      LaunchLastSpawned(&d, (float)Pick(628) * 0.01f, (float)Pick(4), 0, 0);
      break;
    }
    default: {
      const int32_t row = kRows[Pick(19)];
      const bool debris = Pick(1) == 0;
      SpawnIntoRange(debris ? kDebrisFirst : kEffectFirst, debris ? kDebrisLast : kEffectLast,
                     debris ? kCategoryDebris : kCategoryEffect, row, x, y, Pick(2));
      break;
    }
  }
  // Each break leaves only the switch, so this also runs after shot type 4, which spawned nothing.
  gNextSpawnOffset = 10;
}

void Upset() {
  GameObject& u = ObjectPool[kUnitFirst + Pick(299)];
  if (u.life <= 0) return;
  switch (Pick(3)) {
    // Gives 9500 to 9510, inside the 9500 to 9999 window that the frame loop hands to
    // DestroySequence.
    case 0: u.actionTimer = 9500 + Pick(10); break;
    case 1: {
      const int32_t attacker = kShotFirst + Pick(498);
      if (ObjectPool[attacker].life > 0) HitUnit(&u, attacker);
      break;
    }
    case 2: {
      GameObject& d = ObjectPool[kDebrisFirst + Pick(299)];
      // A swallowerSlot of 0 means not swallowed; debris already held keeps its first swallower.
      if (d.life > 0 && d.swallowerSlot == 0) d.swallowerSlot = u.slot;
      break;
    }
    default: break;
  }
}

void CheckPool(int frame) {
  for (int slot = 1; slot < kPoolSlots; ++slot) {
    const GameObject& o = ObjectPool[slot];
    // Only a life of exactly 0 marks an empty record. Negative lives are still checked, down to
    // -60.
    if (o.life == 0) continue;
    ASSERT_EQ(o.category, CategoryOfSlot(slot)) << "slot " << slot << " frame " << frame;
    ASSERT_EQ(o.slot, slot) << "frame " << frame;
    ASSERT_GE(o.life, -60);
    ASSERT_TRUE(o.hitMemoryIndex >= 0 && o.hitMemoryIndex < 3);
    ASSERT_TRUE(o.swallowerSlot >= 0 && o.swallowerSlot < kPoolSlots);
    ASSERT_TRUE(o.lastHitSlot >= -1 && o.lastHitSlot < kPoolSlots) << o.lastHitSlot;
    ASSERT_TRUE(std::isfinite(o.centreX) && std::isfinite(o.centreY) && std::isfinite(o.velX) &&
                std::isfinite(o.heading))
        << "slot " << slot << " frame " << frame;
  }
}

TEST_F(WorldTest, SeededSoakKeepsEveryObjectInItsSlotRange) {
  World().logging = false;
  ResetSoundState();
  LoadEffectTable();
  LoadBodyPartTable();
  LoadLegPartTable();
  gSURF = 250;
  for (int r = 0; r < kMapRows; ++r) {
    // Value 0 fills rows 45 and below, row 30 has a cell of 1 in every ninth column, and the rest
    // is -1.
    for (int c = 0; c < kMapColumns; ++c) gCellGrid[r][c] = (int16_t)(r >= 45 ? 0 : r == 30 && c % 9 == 0 ? 1 : -1);
  }
  gViewRadius = 300;
  gViewLeft = 50, gViewRight = 750, gViewTop = 50, gViewBottom = 550;
  // Text in the variable that is not a number reads as 0, which skips the loop.
  const int kFrames = std::getenv("RZ_SOAK_FRAMES") ? std::atoi(std::getenv("RZ_SOAK_FRAMES")) : 20000;
  for (int frame = 1; frame <= kFrames; ++frame) {
    gFrameCount = frame;
    gHalfFrame = frame & 1;
    // Each entry counts frame pairs modulo k: at frame 9, gPlayMod[3] is 4 % 3 = 1. Starting at 1
    // avoids a division by zero.
    for (int k = 1; k <= 10; ++k) gPlayMod[k] = (frame / 2) % k;
    for (int n = 0; n < 12; ++n) SpawnSome();
    Upset();
    UpdateObjects();
    // The enemy behaviours run the destruction they started.
    for (int slot = kUnitFirst; slot <= kUnitLast && gHalfFrame; ++slot) {
      GameObject& u = ObjectPool[slot];
      // Runs on odd frames only, through gHalfFrame in the loop condition, and passes over
      // swallowed units.
      if (u.life > 0 && u.actionTimer >= 9500 && u.actionTimer < 10000 && u.swallowerSlot == 0) DestroySequence(&u);
    }
    for (int slot = 1; slot < kPoolSlots; ++slot) UpdateAttachPoints(&ObjectPool[slot]);
    for (int slot = 1; slot < kPoolSlots; ++slot) TouchMap(&ObjectPool[slot]);
    ResolveHits();
    BuildDrawList();
    for (int e = 1; e < kPoolSlots; ++e) DrawUnit(&ObjectPool[gDrawList[e]]);
    CheckPool(frame);
    // A failed ASSERT returns from CheckPool alone, so the test must stop itself here.
    if (HasFatalFailure()) return;
  }
  // Shows that the pool really filled, so the checks above did not pass over mostly empty records.
  EXPECT_GT(gLiveShots + gLiveUnits + gLiveDebris + gLiveEffects, 1000);
}

}  // namespace
}  // namespace rztest
