// Map cells: the cell queries, breaking a cell into debris (chipping by
// chance), the delayed-break queue through which breaking spreads to cells
// that lost their support, and the collision of one object with the cells
// round it. Called by map contact, bursting debris, the placed objects and
// once a frame of play by the frame update (the queue step).
#include <initializer_list>

#include "EnginePort.h"
#include "World.h"

namespace Trelvo {

// Answers what a map cell holds, breaks cells into debris and keeps objects out of solid ones. A
// break rewrites gTileGrid and gCellGrid together, then Spread looks for neighbours left without
// support and queues them. The queue step later breaks those with force, which may spread further,
// so a collapse runs over many frames instead of recursing. Tile columns used here are 4 for the
// break kind, 8 for the cell value and 9 for the replacement.
int32_t gFinaleFlag;
int32_t gLastStruckCellX, gLastStruckCellY;
ChipParams gChipParams;

namespace {

constexpr int kQueueEntries = 20;
// A timer of 0 marks a free entry; a running one is always positive.
QueuedBreak gQueue[kQueueEntries];

bool InMap(int32_t r, int32_t c) { return r >= 0 && r < kMapRows && c >= 0 && c < kMapColumns; }

// A coordinate outside the map reads row 0 or column 0.
int32_t ClampRow(int32_t r) { return r >= 0 && r < kMapRows ? r : 0; }
int32_t ClampColumn(int32_t c) { return c >= 0 && c < kMapColumns ? c : 0; }

int32_t BreakKindOf(int32_t tile) { return tile < 0 ? 0 : TileTable[tile][4]; }
int32_t KindAt(int32_t r, int32_t c) { return BreakKindOf(gTileGrid[ClampRow(r)][ClampColumn(c)]); }
int32_t CellAtClamped(int32_t r, int32_t c) { return gCellGrid[ClampRow(r)][ClampColumn(c)]; }

void SpawnPiece(int32_t first, int32_t type, float x, float y, int32_t image, ChipParams params, int32_t cls) {
  // The parameters reach the spawn through a global, so they are set just before it and cleared
  // after it to keep them from later spawns.
  gChipParams = params;
  SpawnIntoRange(first, kDebrisLast, kCategoryDebris, type, x, y, image);
  gChipParams = {0, 0, 0};
  gNextSpawnOffset = 10;
  GameObject& piece = ObjectPool[gLastSpawned];
  piece.collisionClass = cls;
  piece.partClass = 78;  // pieces of map cells
}

void Spread(int32_t r, int32_t c) {
  auto open = [](int32_t row, int32_t column) { return TestCell(row, column) == 1; };
  for (int32_t dr : {-1, 1}) {
    const int32_t kind = dr < 0 ? 1 : 2;  // kind 1 falls onto what is gone below it, kind 2 the other way
    // These three tests are one rule seen from three cells: a cell goes when the three cells on
    // its supporting side are open. The cell just broken is one of them, so only the other two are
    // checked.
    if (KindAt(r + dr, c) == kind && open(r, c - 1) && open(r, c + 1)) QueueCellBreak(r + dr, c);
    if (KindAt(r + dr, c - 1) == kind && open(r, c - 1) && open(r, c - 2)) QueueCellBreak(r + dr, c - 1);
    if (KindAt(r + dr, c + 1) == kind && open(r, c + 1) && open(r, c + 2)) QueueCellBreak(r + dr, c + 1);
  }
  static constexpr int32_t kAround[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  for (const auto& n : kAround) {
    const int32_t nr = r + n[0], nc = c + n[1];
    if (KindAt(nr, nc) != 4) continue;
    int diagonal = 0, orthogonal = 0;
    // Relies on the order of kAround, with the four straight neighbours first and the four
    // diagonal ones after.
    for (int i = 0; i < 4; ++i) diagonal += open(nr + kAround[4 + i][0], nc + kAround[4 + i][1]) ? 1 : 0;
    for (int i = 0; i < 4; ++i) orthogonal += open(nr + kAround[i][0], nc + kAround[i][1]) ? 1 : 0;
    // Three or more open diagonals count as one open side. Two open sides and three diagonals
    // break the cell; two sides and two diagonals do not.
    if ((diagonal >= 3 ? 1 : 0) + orthogonal >= 3) QueueCellBreak(nr, nc);
  }
}

}  // namespace

int32_t ReadCell(int32_t row, int32_t column) { return InMap(row, column) ? gCellGrid[row][column] : 0; }

// Open means a tile that cannot break and a cell value above -2. Places off the map are read from
// row 0 or column 0, unlike ReadCell, which gives 0 for them.
int32_t TestCell(int32_t row, int32_t column) {
  row = ClampRow(row);
  column = ClampColumn(column);
  return BreakKindOf(gTileGrid[row][column]) == 0 && gCellGrid[row][column] > -2 ? 1 : 0;
}

int32_t MapCellAt(int32_t row, int32_t column, int32_t* value) {
  // Off the map `value` is left untouched, so callers must look at the result first.
  if (!InMap(row, column)) return 0;
  *value = gCellGrid[row][column];
  return 1;
}

void BreakCell(int32_t r, int32_t c, int32_t force) {
  if (!InMap(r, c)) return;
  const int32_t t = gTileGrid[r][c];
  if (BreakKindOf(t) < 1) return;
  // A cell walled in on all four sides by -2 stays whole even when forced.
  if (gCellGrid[r][c] == -2 && CellAtClamped(r - 1, c) == -2 && CellAtClamped(r + 1, c) == -2 &&
      CellAtClamped(r, c - 1) == -2 && CellAtClamped(r, c + 1) == -2) {
    return;  // buried
  }
  const int32_t* row = TileTable[t];
  const int32_t value = row[8];
  const int32_t image = gTileImages[t];
  const float x = (float)(12 * c), y = (float)(12 * r + 6);
  const ChipParams sized = {0, row[5], row[6]};
  // Unless forced, only a draw of 0 breaks the cell. Other draws leave the grid as it is, and
  // cells with a negative value throw off one or two chips.
  if (force != 1 && eng::GetRandomUpTo(9) != 0) {
    if (value >= 0) return;
    const int32_t n = gLiveDebris < 50 ? 1 + eng::GetRandomUpTo(1) : 1;
    for (int i = 0; i < n; ++i) {
      SpawnPiece(kDebrisFirst + gNextSpawnOffset, -5, x + 6, y, image, {1, row[5], row[6]}, 5);
      // Chips start with an upward push of 0.6 to 2.2, as negative velY is up.
      ObjectPool[gLastSpawned].velY -= (float)(eng::GetRandomUpTo(16) * 0.1 + 0.6);
    }
    return;
  }
  const int32_t cls = value < 0 ? 5 : 0;
  if (value == 2) {
    SpawnPiece(kDebrisFirst + gNextSpawnOffset, -1, x + 3, y, image, {0, 0, 0}, cls);
  } else {
    SpawnPiece(kDebrisFirst + gNextSpawnOffset, -5, x + 3, y, image, sized, cls);
    // The limits on live debris thin out the pieces: one is always requested, up to three more
    // follow while there is room.
    if (gLiveDebris < 110) SpawnPiece(810, -5, x + 9, y, image, sized, cls);
    if (gLiveDebris < 100 && eng::GetRandomUpTo(1) == 1) {
      SpawnPiece(kDebrisFirst + gNextSpawnOffset, -5, x + 4, y, image, {1, row[5], row[6]}, cls);
    }
    if (gLiveDebris < 100 && eng::GetRandomUpTo(1) == 1) {
      SpawnPiece(kDebrisFirst + gNextSpawnOffset, -5, x + 8, y, image, {1, row[5], row[6]}, cls);
    }
  }
  int32_t replacement = 0;
  if (gFinaleFlag == 0) {
    replacement = row[9] == -1 ? gBackTile : row[9] == -2 ? gAltBackTile : row[9];
    // Narrowed before the lookup below, so the cell value is taken for the same number that the
    // 16-bit tile grid stores.
    replacement = (int16_t)replacement;
  }
  gTileGrid[r][c] = (int16_t)replacement;
  gCellGrid[r][c] = replacement >= 0 && replacement < kTileRows ? (int16_t)TileTable[replacement][8]
                                                                 : (int16_t)replacement;
  StampSurfaceCell((float)(12 * c + 6), (float)(12 * r));
  if (gFinaleFlag == 0 && gLiveEffects < 300) {
    SpawnIntoRange(kEffectFirst + gNextSpawnOffset, kEffectLast, kCategoryEffect, 93, (float)(12 * c + 6),
                   (float)(12 * r), -1);
    gNextSpawnOffset = 10;
  }
  ObjectPool[gLastSpawned].size /= 2;
  // Has to follow both grid writes, because its support tests read the new tile and cell value
  // here.
  Spread(r, c);
}

// Row -1 advances the queue by one step and row -2 empties it; both are handled before the range
// test, which would reject them.
void QueueCellBreak(int32_t r, int32_t c) {
  if (r == -1) {
    for (QueuedBreak& entry : gQueue) {
      if (entry.timer <= 0) continue;
      entry.timer += 1;
      if (entry.timer > 40) {
        // The entry is copied and freed before the break, since BreakCell can queue new cells into
        // this same table.
        const QueuedBreak due = entry;
        entry = {0, 0, 0};
        BreakCell(due.row, due.column, 1);
      }
    }
    return;
  }
  if (r == -2) {
    for (QueuedBreak& entry : gQueue) entry = {0, 0, 0};
    return;
  }
  if (r < 1 || r > 95 || c < 1 || c > 863) return;
  // Timers start at 1 to 31 and fire above 40, so a cell breaks 10 to 40 steps later. When all 20
  // entries are taken the request is dropped, and a cell already waiting is not looked for.
  for (QueuedBreak& entry : gQueue) {
    if (entry.timer == 0) {
      entry = {eng::GetRandomUpTo(30) + 1, r, c};
      return;
    }
  }
}

const QueuedBreak* CellBreakQueue() { return gQueue; }

void CollideWithCells(int32_t slot, int32_t threshold, float bounce) {
  GameObject& o = ObjectPool[slot];
  // Off the map ReadCell gives 0, so the outside is solid whenever the threshold is positive.
  auto solid = [&](int32_t r, int32_t c) { return ReadCell(r, c) < threshold; };
  int32_t cc = o.contactCellX, cr = o.contactCellY;
  const float foot = o.refPointY;
  const int32_t h = (int32_t)(o.refPointY - (float)o.posY);
  int32_t side = 0;
  // Keeps the object clear of the cell's side: in column 10 beside a solid right neighbour, posX
  // 130 or more goes back to 129. Speed is reversed and scaled by `bounce` only if it leads into
  // the wall.
  if (solid(cr, cc + 1) && o.posX >= 12 * cc + 10) {
    o.posX = 12 * cc + 9;
    if (o.velX > 0) o.velX = -bounce * o.velX;
    side = 8;
  } else if (solid(cr, cc - 1) && o.posX < 12 * cc + 2) {
    o.posX = 12 * cc + 2;
    if (o.velX < 0) o.velX = -bounce * o.velX;
    side = 4;
  } else {
    // The contact column moves on only when no side blocks, and the vertical tests below already
    // use the new one.
    cc = o.posX / 12;
    o.contactCellX = cc;
  }
  // The reference point is h below posY, so subtracting h puts it on the top edge of the solid
  // cell: row 5 gives 72.
  if (solid(cr + 1, cc) && o.refPointY >= (float)(12 * cr + 12)) {
    o.posY = 12 * cr + 12 - h;
    if (o.velY > 0) o.velY = -bounce * o.velY;
    side += 2;
  } else if (solid(cr - 1, cc) && o.refPointY < (float)(12 * cr + 12)) {
    o.posY = 12 * cr + 11 - h;
    if (o.velY < 0) o.velY = -bounce * o.velY;
    side += 1;
  } else {
    cr = (o.posY + h) / 12;
    o.contactCellY = cr;
  }
  // Depth of the foot, as it was before the push, below the top of the ground: 73 over ground at
  // 72 gives 1. Without ground it is -12.
  o.stageWord = solid(cr + 1, cc) ? foot - (float)(12 * (cr + 1)) : -12.0f;
  // Bits 8, 4, 2 and 1 stand for right, left, below and above; they are added to flags already
  // set, so clearing them is up to the caller.
  o.contactFlags |= side;
}

// Clearing gFinaleFlag restores normal replacement tiles and lets BeamBoss show its message again.
void ResetCellState() {
  for (QueuedBreak& entry : gQueue) entry = {0, 0, 0};
  gFinaleFlag = 0;
  gLastStruckCellX = gLastStruckCellY = 0;
  gChipParams = {0, 0, 0};
}

}  // namespace Trelvo
