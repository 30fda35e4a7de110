// The stages of the generated data set ("sys/mm/MAP%04d.dat" and
// "OBJ%04d.dat"): an open map with a solid floor and side walls, a breakable
// ledge, an entry point, the auto-scroll driver, one enemy, the exit marker
// and scenery; the play stages (21 on) add enemies of several kinds and two
// bosses that each stop the scroll until beaten, and an exit soon after.
// Written by the data tool; the world's tests and the scripted play play them.
#pragma once

#include <cstdint>

#include "StageFormat.h"

namespace Trelvo {

namespace SyntheticStageLayout {
// Tiles of the world's table: 0 open (its row is all zero), 27 solid and
// unbreakable, 20 solid and breakable.
constexpr int16_t kOpen = 0, kSolid = 27, kBreakable = 20;
constexpr int kFloorRow = 84;  // rows 84..95 are solid
// The player arrives falling (spawn speed 16) and ignores the map for its
// first two behaviour steps while it drifts down, about 100 px in all; an
// entry point closer to the floor than that sinks it into the floor, and a
// unit in solid cells drifts on down and out of the map. Twelve rows leave
// room for both.
constexpr int kEntryColumn = 10, kEntryRow = kFloorRow - 12;
constexpr int kExitColumn = 200;  // the auto-scroll reaches it in about 25 s
// Play stages: the scroll stops at each hold column until that column's boss
// is beaten (unit types 104 and 108: both come to the player and fire rings).
// The second waits near the surface, where a lost life comes back: a unit
// more than 200 px below the view is culled, which would end the stop.
constexpr int kFirstPlayStage = 21;
constexpr int kFirstHoldColumn = 55, kFirstBossColumn = 63, kFirstBossRow = 78;
constexpr int kSecondHoldColumn = 70, kSecondBossColumn = 78, kSecondBossRow = 20;
constexpr int kPlayExitColumn = 95;  // about 20 s of play when no boss holds it
}  // namespace SyntheticStageLayout

inline StageWriter SyntheticStage(int number) {
  using namespace SyntheticStageLayout;
  StageWriter s;
  s.FillTiles(kOpen);
  for (int row = kFloorRow; row < StageLayout::kRows; ++row) {
    for (int column = 0; column < StageLayout::kColumns; ++column) s.SetTile(row, column, kSolid);
  }
  for (int row = 0; row < kFloorRow; ++row) {
    s.SetTile(row, 0, kSolid);
    s.SetTile(row, StageLayout::kColumns - 1, kSolid);
  }
  for (int column = 40 + number % 5; column < 64; ++column) s.SetTile(70, column, kBreakable);  // a ledge
  // Placements: type (controller type = behaviour), parameter, column, row,
  // repeats across and down, value A, value B, rotation.
  s.SetPlacement(1, {10, 0, kEntryColumn, kEntryRow, 0, 0, 0, 0, 0});  // entry point for entry code 0
  s.SetPlacement(2, {20, 0, 10, 60, 0, 0, 0, 0, 0});                    // auto-scroll driver
  s.SetPlacement(3, {1, 101, 120, 80, 0, 0, 0, 200, 0});                // one enemy (unit type 101, team 1)
  const int exitColumn = number >= kFirstPlayStage ? kPlayExitColumn : kExitColumn;
  s.SetPlacement(4, {22, 0, exitColumn, 82, 0, 0, 0, 0, 0});            // exit marker
  s.SetPlacement(5, {101, 0, 30, 83, 2, 0, 0, 0, 0});                   // scenery on the floor
  if (number >= kFirstPlayStage) {
    // Enemies of several kinds along the way: column, row, unit type.
    const int32_t enemies[][3] = {{20, 70, 109}, {24, 75, 168}, {28, 65, 165}, {32, 78, 140},
                                  {36, 70, 145}, {40, 75, 103}, {44, 72, 166}, {48, 75, 168}};
    int record = 6;
    for (const auto& e : enemies) s.SetPlacement(record++, {1, e[2], e[0], e[1], 0, 0, 0, 200, 0});
    // Value A 2: the boss ends the stop when it dies. The second comes only
    // once the view is on it (value B 0), not while the first holds the view.
    s.SetPlacement(record++, {21, 0, kFirstHoldColumn, 60, 0, 0, 0, 0, 0});
    s.SetPlacement(record++, {1, 104, kFirstBossColumn, kFirstBossRow, 0, 0, 2, 200, 0});
    s.SetPlacement(record++, {21, 0, kSecondHoldColumn, 60, 0, 0, 0, 0, 0});
    s.SetPlacement(record++, {1, 108, kSecondBossColumn, kSecondBossRow, 0, 0, 2, 0, 0});
  }
  // Drawn-cell bounds, play limits, parallax anchor off with full weights.
  s.SetCellBounds(1, 1, 862, 94);
  s.SetPlayLimits(0, 12 * kFloorRow, 0, 12 * StageLayout::kColumns);
  const int32_t anchors[4] = {-1, -1, 100, 100};
  for (int i = 0; i < 4; ++i) s.SetInt(StageLayout::kAnchors + 4 * i, anchors[i]);
  // Edge fill 0: the scene's background colour, a dark blue per stage.
  s.SetEdgeBand(0, 0, 1, 10, 20 + number, 60);
  return s;
}

}  // namespace Trelvo
