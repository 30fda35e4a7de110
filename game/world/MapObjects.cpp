// Placed map objects: the map-object table and its images, the 500 records a
// stage's placements install, their per-frame behaviours (controllers that
// spawn, scroll, stop, move limits, shake and light; scenery that sways,
// falls, shatters or turns into pieces) and their drawing. Installed by
// LoadStage, updated by the frame update, drawn by DrawStage.
#include <cmath>
#include <cstring>

#include "EnginePort.h"
#include "Messages.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "SurfaceLight.h"
#include "World.h"

namespace Trelvo {

// Turns a stage's placements into live records and runs them. LoadMapObjectTable must fill the
// table and images first, because InitPlacedObject copies class, behaviour, scale and cell size
// from them. UpdatePlacedObjects then sends class 10 to Controller and the other classes to
// Scenery. Controllers act on the rest of the game through the shared scroll, stage and spawn
// globals, while scenery mostly watches the map cells around it. A serial of 0 marks a record as
// free, and update and drawing both skip such records.
int32_t MapObjectTable[kTileRows][kTileColumns];
int32_t gMapObjectImages[kTileRows];
// Starts at 1 so that no installed record receives 0, the free mark. ResetMapObjectState does not
// rewind it.
int32_t gPlacedSerial = 1;
int32_t gPlacedLiveCount;
int32_t gBossTimer;
float gScrollDistance, gScrollStep, gScrollPush, gShaftSkew, gRumbleLevel;
// gScrollMark is the scroller's x as a whole number, and behaviours 21 to 27 fire once it has
// passed their own x. AutoScroll stands still while gScrollHold is 1 or more.
int32_t gScrollMark, gScrollHold, gPlayerPushing, gPushCount;
// Record 0 is not used: InitPlacedObject and UpdatePlacedObjects refuse it.
PlacedObject gPlaced[kPlacedRecords];

namespace {

// Column numbers within a table row. Columns 3 and 7 have no name, which is why kBehaviour and
// kCellsAcross restart the count explicitly.
enum MapObjectField { kType, kColumns, kRows, kBehaviour = 4, kScale, kClass, kCellsAcross = 8, kCellsDown };

// type, sheet columns, rows, -, behaviour, scale %, class (10: invisible
// controller), -, width and height in cells (0: from the image).
#define RZ_SCENERY(type, behaviour, scale, cls) {type, 1, 1, 0, behaviour, scale, cls, 0, 0, 0}
#define RZ_CONTROLLER(type, behaviour) {type, 1, 1, 0, behaviour, 100, 10, 0, 0, 0}
// Types 40, 41 and 42 share behaviour 40; what they spawn comes from the parameter of the
// placement, not from the type.
constexpr int32_t kBuiltInMapObjects[][kTileColumns] = {
    RZ_SCENERY(101, 0, 100, 1), RZ_SCENERY(102, 0, 100, 1), RZ_SCENERY(103, 0, 100, 1), RZ_SCENERY(104, 0, 100, 1),
    RZ_SCENERY(105, 0, 100, 1), RZ_SCENERY(106, 0, 100, 1), RZ_SCENERY(107, 0, 100, 1), RZ_SCENERY(108, 0, 100, 1),
    RZ_SCENERY(109, 0, 100, 1), RZ_SCENERY(110, 0, 100, 1), RZ_SCENERY(201, 0, 100, 2), RZ_SCENERY(301, 0, 100, 3),
    RZ_SCENERY(401, 0, 100, 4), RZ_SCENERY(501, 45, 70, 5),
    {510, 1, 2, 0, 46, 70, 5, 0, 0, 0},  // two frames: whole and cracked
    RZ_SCENERY(601, 56, 30, 6), RZ_SCENERY(613, 45, 100, 6),
    {620, 7, 1, 0, 47, 100, 6, 0, 0, 0}, {630, 6, 1, 0, 45, 100, 6, 0, 0, 0}, {640, 2, 1, 0, 47, 100, 6, 0, 0, 0},
    RZ_SCENERY(650, 0, 100, 6), RZ_SCENERY(705, 52, 30, 7), RZ_SCENERY(706, 53, 30, 7), RZ_SCENERY(710, 55, 100, 7),
    RZ_SCENERY(720, 50, 100, 7),
    RZ_CONTROLLER(1, 1), RZ_CONTROLLER(2, 2), RZ_CONTROLLER(3, 3), RZ_CONTROLLER(4, 4), RZ_CONTROLLER(5, 5),
    RZ_CONTROLLER(6, 6), RZ_CONTROLLER(7, 7), RZ_CONTROLLER(8, 8), RZ_CONTROLLER(9, 9), RZ_CONTROLLER(10, 10),
    RZ_CONTROLLER(12, 12), RZ_CONTROLLER(20, 20), RZ_CONTROLLER(21, 21), RZ_CONTROLLER(22, 22), RZ_CONTROLLER(23, 23),
    RZ_CONTROLLER(25, 25), RZ_CONTROLLER(27, 27), RZ_CONTROLLER(31, 31), RZ_CONTROLLER(35, 35), RZ_CONTROLLER(36, 36),
    RZ_CONTROLLER(40, 40), RZ_CONTROLLER(41, 40), RZ_CONTROLLER(42, 40),
};
#undef RZ_SCENERY
#undef RZ_CONTROLLER

// Only the two marks are cleared. The other fields stay readable, so a behaviour may free its
// record and return through UpdatePlacedObjects, which still counts the update. The image belongs
// to gMapObjectImages and is not released here.
void FreeRecord(PlacedObject& p) {
  p.serial = 0;
  p.type = 0;
}

// Spawns at the controller's spawn point into a category's range.
void SpawnFrom(int32_t category, int32_t type, float x, float y, int32_t extra, int32_t firstSlot = -1) {
  int32_t first = 0, last = 0;
  if (category == kCategoryUnit) {
    first = kUnitFirst;
    last = kUnitLast;
  } else if (category == kCategoryDebris) {
    first = kDebrisFirst;
    last = kDebrisLast;
  } else {
    first = kEffectFirst;
    last = kEffectLast;
  }
  // A given firstSlot replaces the usual start of the search, but the end of the category's range
  // stays the same.
  SpawnIntoRange(firstSlot >= 0 ? firstSlot : first + gNextSpawnOffset, last, category, type, x, y, extra);
  // Puts the offset back after each spawn, so a caller that sets it to 0 affects just its own next
  // spawn.
  gNextSpawnOffset = 10;
}

// Meaningful only straight after a spawn. When gLastSpawned is 0, writes land in record 0, which
// UpdateObjects does not visit.
GameObject& Last() { return ObjectPool[gLastSpawned]; }

void EntryPoint(PlacedObject& p) {
  // Uses the code up, so this entry point does not move the players again on the next frame.
  gEntryCode = -1;
  UpdateCamera(p.x + 6, p.y - 6, -1, -1);
  for (int slot = 1; slot < kPoolSlots; ++slot) {
    GameObject& o = ObjectPool[slot];
    if (o.playerMark <= 0) continue;
    // Places the object at the cell's left and top edge, 12 pixels per cell. The contact cell is
    // set along with it, so it does not keep pointing at the old place.
    o.posX = 12 * p.column;
    o.posY = 12 * p.row;
    o.cellX = o.contactCellX = p.column;
    o.cellY = o.contactCellY = p.row;
  }
}

// Moves the scroller, sets the play limits around it and aims the camera at the player within
// those limits. The other scroll controllers depend on the gScrollMark written here.
void AutoScroll(PlacedObject& p) {
  if (gScrollHold < 1) {
    p.x += gScrollStep;
    gScrollDistance += gScrollStep;
    gScrollMark = (int32_t)p.x;
  }
  // The play window reaches 153.6 to each side of the scroller: at x 1000 the limits become 846
  // and 1153.
  gPlayLimits.left = (int32_t)(p.x - 153.6f);
  gPlayLimits.right = (int32_t)(p.x + 153.6f);
  float t = 400 / gDSPs + gPLYx;
  const float m = 816 / gDSPs;
  // Keeps the camera target at least m inside both limits. The target starts ahead of the player
  // by 400 / gDSPs.
  if ((float)gPlayLimits.left + m > t) {
    t = (float)gPlayLimits.left + m;
  } else if (t > (float)gPlayLimits.right - m) {
    t = (float)gPlayLimits.right - m;
    const float push = ObjectPool[gPlayerSlot].velX;
    // Pushing counts only in this branch, where the target is held at the right margin.
    // gScrollPush keeps the larger of its old value and the player's speed.
    if (gScrollHold < 1 && gStageClear < 2 && push > 0.05f) {
      gScrollPush = gScrollPush > push ? gScrollPush : push;
      gPlayerPushing = 1;
    }
  }
  const float n = 459 / gDSPs;
  float b = (float)gPlayLimits.bottom + 2;
  if (gPLYy + 12 > (float)gPlayLimits.bottom) b = (float)(int32_t)(gPLYy + 12);
  const float low = (float)(gSURF - 18) + n;
  float y;
  // The upper bound wins over the lower one: the target follows the player's y, but never rises
  // above low, and otherwise stops n short of b.
  if (low > gPLYy) {
    y = low;
  } else {
    y = b - n < gPLYy ? b - n : gPLYy;
  }
  UpdateCamera(t, y, -1.0f, p.updates == 0 ? -1 : 0);
}

// Waits for gFinaleFlag, then sweeps a block 40 cells wide below and to the right of the record,
// breaking tiles as it goes. state[0] is the step within a sweep and state[1] the number of the
// sweep, with 0 meaning not started.
void Earthquake(PlacedObject& p) {
  if (p.state[1] == 0 && gFinaleFlag == 0) return;
  if (p.state[1] == 0) {
    p.state[1] = 1;
    if (gRumbleLevel < 0.9f) gRumbleLevel = 0.9f;
  }
  const int32_t n = p.state[0];
  if (n % 10 == 0 && n < 300) {
    float level = 0.5f + 0.1f * (float)eng::GetRandomUpTo(2);
    if (n < 70) level += 0.3f;
    // The rumble is only ever raised here, so a weaker tremor does not cut a stronger one short.
    if (level > gRumbleLevel) gRumbleLevel = level;
    ScreenShake(0.6f + 0.1f * (float)eng::GetRandomUpTo(4), 0);
  }
  // The step is read as a position in rows of 40: step 85 is two rows down and five columns
  // across.
  const int32_t r = p.row + n / 40, c = p.column + n % 40;
  int32_t value;
  // The result matters as a bounds check: gTileGrid is indexed only when the cell lies inside the
  // map.
  if (MapCellAt(r, c, &value)) {
    const int32_t t = gTileGrid[r][c];
    if (t >= 0 && TileTable[t][4] > 0 && TileTable[t][8] >= 0) BreakCell(r, c, 1);
  }
  // The random extra skips cells, so successive sweeps can hit different ones.
  p.state[0] = n + 1 + eng::GetRandomUpTo(2);
  if (p.state[0] > 600) {
    // The record is freed at the end of the fourth sweep; before that the step restarts at 0.
    if (p.state[1] >= 4) {
      FreeRecord(p);
    } else {
      p.state[0] = 0;
      p.state[1] += 1;
    }
  }
}

// A one-time trigger: it returns true on the first call within reach and leaves state[0] at 1, so
// later calls return false. Only the horizontal distance counts, and screenX must be refreshed
// beforehand.
bool Armed(PlacedObject& p, int32_t reach) {
  if (p.state[0] != 0 || std::abs(p.screenX) > reach) return false;
  p.state[0] = 1;
  return true;
}

// Runs one invisible controller. The screen position is refreshed first because Armed and the
// distance tests below read it.
void Controller(PlacedObject& p) {
  p.screenX = (int32_t)(p.x - gCamX);
  p.screenY = (int32_t)(p.y - gCamY);
  // The middle of the placement's cell, since x is its left edge and y its bottom edge. Column 10,
  // row 4 has x 120 and y 60, which gives 126 and 54.
  const float sx = p.x + 6, sy = p.y - 6;
  const int32_t b = p.behaviour;
  switch (b) {
    case 1:
    case 2:
    case 3:
      if (!Armed(p, p.valueB + 150)) return;
      // A positive valueA starts the slot search at the very beginning of the range instead of at
      // the usual offset.
      if (p.valueA > 0) gNextSpawnOffset = 0;
      SpawnFrom(kCategoryUnit, p.parameter, sx, sy, -1);
      Last().team = b == 1 ? 1 : b == 2 ? 0 : -1;
      // This mark makes Remove lower gScrollHold when the unit goes, which is how a scroll stopped
      // by behaviour 21 can start again.
      if (b == 1 && p.valueA > 1) Last().fromPlacedObject = 1;
      return;
    case 4:
      if (!Armed(p, p.valueB + 150)) return;
      // Four units go to the corners of a square 24 pixels wide around the cell's middle. The last
      // three begin their slot search at 510.
      SpawnFrom(kCategoryUnit, p.parameter, p.x - 6, p.y - 18, -1);
      Last().team = 1;
      SpawnFrom(kCategoryUnit, p.parameter, p.x + 18, p.y - 18, -1, 510);
      Last().team = 1;
      SpawnFrom(kCategoryUnit, p.parameter, p.x - 6, p.y + 6, -1, 510);
      Last().team = 1;
      SpawnFrom(kCategoryUnit, p.parameter, p.x + 18, p.y + 6, -1, 510);
      Last().team = 1;
      return;
    case 5:
    case 6:
      if (!Armed(p, 300)) return;
      if (b == 5 && p.valueA > 0) gNextSpawnOffset = 0;
      SpawnFrom(b == 5 ? kCategoryEffect : kCategoryDebris, p.parameter, sx, sy, -1);
      Last().team = -1;
      return;
    case 7:
    case 8:
    case 9: {
      if (p.state[0] != 0 || std::abs(p.screenX) > p.valueB + 300) return;
      int32_t value;
      // While the cell is solid the controller returns without setting state[0], so it keeps
      // checking and releases its object once the cell has been opened.
      if (MapCellAt(p.row, p.column, &value) && value < 0) return;
      p.state[0] = 1;
      // Behaviours 7, 8 and 9 spawn debris types 101, 102 and 103.
      SpawnFrom(kCategoryDebris, 101 + (b - 7), sx, sy, p.valueA);
      Last().team = -1;
      return;
    }
    case 10:
      // EntryPoint acts only for the placement whose parameter matches the current entry code.
      if (p.parameter == gEntryCode) EntryPoint(p);
      return;
    case 20:
      AutoScroll(p);
      return;
    case 21:
      if (p.x < (float)gScrollMark) {
        // Holds are counted, so several stops can overlap. Freeing the record makes each stop add
        // just one.
        gScrollHold += 1;
        FreeRecord(p);
      }
      return;
    case 22:
      if (p.x < (float)gScrollMark) gStageClear = 2;
      return;
    case 23:
      if (p.x < (float)gScrollMark) {
        // The push is renewed on each update until the mark is valueA beyond this record or a hold
        // begins; then the record is freed.
        if (gScrollHold < 1 && gStageClear < 2) gScrollPush = 4.0f;
        if (p.x + (float)p.valueA < (float)gScrollMark || gScrollHold > 0) FreeRecord(p);
      }
      return;
    case 25:
      if (p.x < (float)gScrollMark) {
        const int32_t target = (int32_t)p.y;
        // Eases the lower limit towards this record's y by a twentieth of the gap. With a gap of
        // 100 the step is 5; with a gap of 10 it truncates to 0 and the next line makes it 1, so
        // the limit still arrives.
        int32_t step = (int32_t)((float)(target - gPlayLimits.bottom) * 0.05f);
        if (step == 0) step = target > gPlayLimits.bottom ? 1 : -1;
        // Must come before the step is applied: with no gap left, the forced step would be -1 and
        // push the limit off its target.
        if (target == gPlayLimits.bottom) {
          FreeRecord(p);
          return;
        }
        gPlayLimits.bottom += step;
        if (gPlayLimits.bottom == target) FreeRecord(p);
      }
      return;
    case 27:
      // state[0] makes the music, message and reset actions happen once, when the scroll mark
      // passes.
      if (p.state[0] != 0 || !(p.x < (float)gScrollMark)) return;
      p.state[0] = 1;
      if (p.valueB != 0) SwitchBgm(p.valueB);
      if (p.valueA == 14) {
        ShowMessage(247, 500, 3500, 60);
        if (gBossTimer < 2100) ShowMessage(281, 550, 3000, 70);
        if (gStageClear == 0) gStageClear = 1;
      }
      if (p.valueA == 1) ResetGameState(0);
      return;
    case 31:
      Earthquake(p);
      return;
    case 35:
      // One pixel of slack on either side, together with state[0], keeps the light from switching
      // back and forth while the camera rests near the line.
      if (gCamX > p.x + 1 && p.state[0] == 0) {
        p.state[0] = 1;
        SurfaceLight(0, p.rotation, p.valueA, p.valueB);
        // Kept as whole hundredths. The factor is slightly above 100 so that truncation does not
        // lose a step: 0.29 gives 29.003 and is stored as 29.
        p.state[1] = (int32_t)(p.rotation * 100.01f);
        p.state[2] = p.valueA;
        p.state[3] = p.valueB;
      } else if (gCamX < p.x - 1 && p.state[0] == 1) {
        p.state[0] = 0;
        SurfaceLight(0, (float)p.state[1] * 0.01f, p.state[2], p.state[3]);
      }
      return;
    case 36:
      if (gCamX > p.x + 1 && p.state[0] == 0) {
        p.state[0] = 1;
        gShaftSkew = p.rotation;
        p.state[1] = (int32_t)(gShaftSkew * 100.01f);
      } else if (gCamX < p.x - 1 && p.state[0] == 1) {
        p.state[0] = 0;
        gShaftSkew = (float)p.state[1] * 0.01f;
      }
      return;
    case 40:
      if (!Armed(p, 300)) return;
      SpawnFrom(kCategoryDebris, p.parameter, sx, sy, p.valueA);
      Last().team = 1;
      return;
    default:
      return;
  }
}

// Looks at the middle column only, in the cell just below the object and the one just above it. An
// object two cells high at row 10 tests rows 11 and 8, so it may stand or hang. The value must be
// below -1: a cell of -1, or one outside the map, holds nothing.
bool Supported(const PlacedObject& p) {
  const int32_t c = p.column + p.halfCellsAcross;
  int32_t value;
  if (MapCellAt(p.row + 1, c, &value) && value < -1) return true;
  return MapCellAt(p.row - p.cellsDown, c, &value) && value < -1;
}

// Lets a supported object settle: the tilt shrinks by 6 percent per update until it is within
// 0.04.
void Sway(PlacedObject& p) {
  if (std::fabs(p.rotation) > 0.04f) p.rotation *= 0.94f;
}

// Sinks an unsupported object by half a pixel per update while it tilts further to the side it
// already leans to, more slowly past 0.2 and no further than 0.25.
void Fall(PlacedObject& p) {
  float& a = p.rotation;
  if (a > 0.2f) {
    a += 0.0005f;
  } else if (a > 0.001f) {
    a += 0.0015f;
  } else if (a < -0.2f) {
    a -= 0.0005f;
  } else if (a < -0.001f) {
    a -= 0.0015f;
  } else {
    // An upright object gets a random side. The start value lies just past 0.001, so the next
    // update takes one of the growing branches.
    a = eng::GetRandomUpTo(1) == 1 ? 0.0011f : -0.0011f;
  }
  a = a < -0.25f ? -0.25f : a > 0.25f ? 0.25f : a;
  p.y += 0.5f;
  // The inverse of the y set in InitPlacedObject: y 60 gives row 4. Supported reads this row, so
  // the fall ends when the object reaches solid ground.
  p.row = (int32_t)(p.y / 12 - 1);
  // Below row 95 the record is dropped.
  if (p.row > 95) FreeRecord(p);
}

// Replaces the object with four debris pieces, one per quarter of its image, then frees the
// record.
void Shatter(PlacedObject& p, int32_t cx, int32_t cy) {
  // Uses up the hit, so objects updated later in the frame do not answer to the same struck cell.
  gLastStruckCellX = gLastStruckCellY = 0;
  int32_t w = 0, h = 0;
  eng::QueryGraphSize(p.image, &w, &h);
  // A quarter of the scaled size is the distance from the object's middle to the middle of each
  // quarter: 10 pixels for an image 40 wide at scale 1.
  const int32_t qw = (int32_t)(p.scale * (float)w * 0.25f), qh = (int32_t)(p.scale * (float)h * 0.25f);
  const int32_t offsets[4][2] = {{-qw, -qh}, {qw, -qh}, {-qw, qh}, {qw, qh}};
  for (int k = 0; k < 4; ++k) {
    int32_t quarter = -1;
    MakeMaskedCopy(p.image, &quarter, 1, k);
    MakeScaledCopy(&quarter, p.scale);
    SpawnFrom(kCategoryDebris, -3, (float)(cx + offsets[k][0]), (float)(cy + offsets[k][1]), quarter);
    // Without a spawned object nothing would hold the new quarter image, so it is deleted here.
    if (gLastSpawned == 0 && quarter != -1) eng::DeleteEngineHandle(quarter);
    GameObject& piece = Last();
    piece.spin *= (float)(eng::GetRandomUpTo(50) * 0.02 - 0.5);
    const float speed = (float)(eng::GetRandomUpTo(5) * 0.1 + 0.15);
    // Left quarters fly left and right quarters fly right; the upper two also get an extra upward
    // speed of 0.3.
    piece.velX = (k == 0 || k == 2) ? -speed : speed;
    piece.velY = k < 2 ? (float)(-0.3 - eng::GetRandomUpTo(8) * 0.1) : (float)-(eng::GetRandomUpTo(8) * 0.1);
    piece.heading = p.rotation;
    // UpdateObject counts this timer up and stamps an object from 10000 on, so the random part
    // spreads out the moments at which the pieces are stamped.
    piece.actionTimer = 9502 + eng::GetRandomUpTo(20);
    piece.material = 1;
    piece.edible = 1;
    piece.collisionClass = 6;
    piece.partClass = 78;
  }
  FreeRecord(p);
}

// Hands a placed object over to the object pool as one debris piece that keeps its image, scale
// and tilt. From then on the pool moves it, and the record is freed.
void TurnIntoPiece(PlacedObject& p) {
  const int32_t b = p.behaviour;
  // The sprite's middle, worked out from the left and bottom edges that x and y hold.
  const float cx = (float)p.halfWidth * p.scale + p.x, cy = p.y - (float)p.halfHeight * p.scale;
  SpawnFrom(kCategoryDebris, (b == 47 || b == 50) ? -2 : -1, cx, cy, p.image);
  GameObject& piece = Last();
  piece.team = -1;
  piece.scaleX = p.scale;
  piece.size = (int32_t)(p.scale * 0.7f * (float)piece.size);
  ExtentProfile(&piece, 0, 0, -1);
  piece.material = 1;
  piece.heading = p.rotation;
  if (b == 47) {
    piece.subKind = 50;
    piece.hp = 0;
    piece.spin *= 0.1f;
    piece.velX *= 0.2f;
    piece.collisionClass = 5;
    // Positive gravity makes the piece sink. WaterSteps applies it, and only runs for objects with
    // waterPhysics set.
    piece.gravity = 0.5f;
    piece.waterPhysics = 1;
  } else {
    piece.subKind = b == 50 ? 50 : b;
    piece.velX = piece.velY = piece.spin = 0;
    piece.hp = piece.maxHp = 900;
    if (b == 50) {
      piece.collisionClass = 1;
      // Negative gravity makes this piece drift upwards instead.
      piece.gravity = -0.5f;
      piece.waterPhysics = 1;
    } else {
      piece.collisionClass = 5;
      piece.partClass = 75;
    }
    if (p.cls < 7) piece.drawLayer = 1;
  }
  FreeRecord(p);
}

// Behaviours outside the cases below, such as 0, leave the object still.
void Scenery(PlacedObject& p) {
  const int32_t b = p.behaviour;
  if (b == 45) {
    Supported(p) ? Sway(p) : Fall(p);
  } else if (b == 46) {
    p.screenX = (int32_t)(p.x - gCamX);
    p.screenY = (int32_t)(p.y - gCamY);
    const int32_t cx = (int32_t)((float)p.halfWidth * p.scale + p.x);
    const int32_t cy = (int32_t)(p.y - (float)p.halfHeight * p.scale);
    if (p.state[0] == 0) {
      // The object neither falls nor shatters until it comes within 300 pixels ahead of the
      // camera's x.
      if (p.x - gCamX < 300) p.state[0] = 1;
      return;
    }
    // Compares the struck cell with the cells 6 pixels to each side of the middle. With cy 60
    // these are rows 4 and 5, so a hit next to a cell border counts on both sides.
    const bool row = gLastStruckCellY == (cy - 6) / 12 || gLastStruckCellY == (cy + 6) / 12;
    const bool column = gLastStruckCellX == (cx - 6) / 12 || gLastStruckCellX == (cx + 6) / 12;
    if (row && column) {
      Shatter(p, cx, cy);
      return;
    }
    Supported(p) ? Sway(p) : Fall(p);
  } else if (b == 47) {
    // Stays in place while it has support and becomes a sinking piece on the first update without
    // it.
    if (Supported(p)) {
      Sway(p);
    } else {
      TurnIntoPiece(p);
    }
  } else if (b >= 50 && b <= 59) {
    p.state[0] = 1;
    TurnIntoPiece(p);
  }
}

}  // namespace

void LoadMapObjectTable() {
  LoadSheetTable(MapObjectTable, gMapObjectImages, kBuiltInMapObjects,
                 (int)(sizeof kBuiltInMapObjects / sizeof kBuiltInMapObjects[0]), "bb/bb", kColumns,
                 [](int32_t* row, int32_t image) {
                   int32_t w = 0, h = 0;
                   eng::QueryGraphSize(image, &w, &h);
                   // Fills the cell size only where the row leaves it open. A width of 35 gives 3
                   // cells and 30 gives 2; images smaller than a cell count as 1.
                   if (row[kCellsAcross] < 1) row[kCellsAcross] = (w + 1) / 12 < 1 ? 1 : (w + 1) / 12;
                   if (row[kCellsDown] < 1) row[kCellsDown] = (h + 1) / 12 < 1 ? 1 : (h + 1) / 12;
                 });
}

// Installs a placement in a free record. An index out of range or a record still in use is left
// untouched.
void InitPlacedObject(int32_t record, int32_t type, int32_t parameter, int32_t column, int32_t row, int32_t across,
                      int32_t down, int32_t valueA, int32_t valueB, int32_t rotation) {
  if (record < 1 || record >= kPlacedRecords) return;
  PlacedObject& p = gPlaced[record];
  if (p.serial != 0) return;
  p = {};
  p.cls = 3;
  p.image = -1;
  p.width = p.height = 12;
  p.repeatsAcross = across;
  p.repeatsDown = down;
  p.valueA = valueA;
  p.valueB = valueB;
  p.type = type;
  p.column = column;
  p.row = row;
  p.parameter = parameter;
  p.x = 12.0f * (float)column;
  // y is the bottom edge of the cell, hence the extra row, while x is the left edge.
  p.y = 12.0f * ((float)row + 1);
  p.screenX = (int32_t)(p.x - gCamX);
  p.screenY = (int32_t)(p.y - gCamY);
  p.rotation = (float)rotation * 0.01f;
  // Types without a row of the table are not placed.
  p.cls = type >= 1 && type < kTileRows ? MapObjectTable[type][kClass] : 0;
  if (p.cls < 1) {
    FreeRecord(p);
    return;
  }
  p.behaviour = MapObjectTable[type][kBehaviour];
  p.image = gMapObjectImages[type];
  if (p.image != -1) {
    eng::QueryGraphSize(p.image, &p.width, &p.height);
    // The minimum of 2 keeps both half sizes at 1 or more.
    if (p.width < 2) p.width = 2;
    if (p.height < 2) p.height = 2;
  }
  p.halfWidth = p.width / 2;
  p.halfHeight = p.height / 2;
  p.cellsAcross = MapObjectTable[type][kCellsAcross];
  p.cellsDown = MapObjectTable[type][kCellsDown];
  p.halfCellsAcross = p.cellsAcross / 2;
  p.halfCellsDown = p.cellsDown / 2;
  p.drawHalfHeight = p.height / 2;
  const int32_t percent = MapObjectTable[type][kScale];
  p.scale = percent > 0 ? (float)percent * 0.01f : 1.0f;
  // Setting the serial brings the record to life, so it comes last, after the checks that can
  // still reject the placement.
  p.serial = gPlacedSerial;
  gPlacedSerial += 1;
}

void FreePlacedObjects() {
  for (int record = 1; record < kPlacedRecords; ++record) FreeRecord(gPlaced[record]);
}

// The index is not checked, so callers must pass one below kPlacedRecords. A free record gives 0.
int32_t PlacedObjectClass(int32_t record) {
  const PlacedObject& p = gPlaced[record];
  return p.serial == 0 ? 0 : p.cls;
}

void UpdatePlacedObjects(int32_t record) {
  if (record < 1 || record >= kPlacedRecords) return;
  PlacedObject& p = gPlaced[record];
  if (p.serial == 0) return;
  if (p.cls == 10) {
    Controller(p);
  } else {
    Scenery(p);
  }
  // Counted after the behaviour, so AutoScroll sees 0 on its first run.
  p.updates += 1;
}

void DrawPlacedObject(int32_t record) {
  const PlacedObject& p = gPlaced[record];
  if (p.serial == 0 || !gDrawnFrame || p.cls == 10) return;
  const VisibleRange& v = gVisibleRange;
  // Repeats are extra copies: repeatsDown 2 draws three rows, and 0 still draws one.
  for (int32_t j = 0; j <= p.repeatsDown; ++j) {
    for (int32_t i = 0; i <= p.repeatsAcross; ++i) {
      const float ox = 12.0f * (float)p.cellsAcross * (float)i * p.scale + p.x;
      const float oy = 12.0f * (float)p.cellsDown * (float)j * p.scale + p.y;
      const int32_t ci = (int32_t)((float)p.cellsAcross * (float)i * p.scale + (float)p.column);
      const int32_t rj = (int32_t)((float)p.cellsDown * (float)j * p.scale + (float)p.row);
      // Skips copies outside the visible cells. The test uses map positions, before the parallax
      // shift is added.
      if (!(ci + p.cellsAcross >= v.firstColumn && ci <= v.lastColumn && rj >= v.firstRow &&
            rj - p.cellsDown + 1 <= v.lastRow)) {
        continue;
      }
      float x = (float)p.halfWidth * p.scale + ox;
      // oy is the bottom edge, so the sprite's middle lies above it.
      float y = oy - (float)(p.height - p.drawHalfHeight) * p.scale;
      if (gParallaxOn != 0) {
        // Each class has its own parallax strength, and the shift grows with the distance from the
        // parallax camera.
        const float g = gLayerParallax[p.cls];
        x += (ox - gParallaxCamX) * g;
        y += (oy - gParallaxCamY) * g;
      }
      DrawWorldSprite(x, y, (float)p.halfWidth, (float)p.drawHalfHeight, p.scale, p.rotation, p.image, 0);
    }
  }
}

// Zeroing the array also clears the serials, so all records become free.
void ResetMapObjectState() {
  std::memset(gPlaced, 0, sizeof gPlaced);
  gPlacedLiveCount = 0;
  gBossTimer = 0;
  gScrollDistance = gScrollStep = gScrollPush = gShaftSkew = gRumbleLevel = 0;
  gScrollMark = gScrollHold = gPlayerPushing = gPushCount = 0;
}

}  // namespace Trelvo
