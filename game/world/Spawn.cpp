// Spawning: turns a free pool record into a shot, unit, debris piece or
// effect of a type (the per-type values are the game's balance), the
// category spawners with their slot search, launching, child links and hit
// masks. Called by the behaviours, the cells, the placed objects and the
// shell's player spawn.
#include <cmath>
#include <cstring>

#include "EnginePort.h"
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

// Fills free records of the shared ObjectPool from tables and hands the result on through
// gLastSpawned. A category spawner picks a start position, searches its slot range for a record
// whose life is 0, has it set up by category, then writes owner and team. Launching and child
// linking work on gLastSpawned, so they must follow their spawn before another one happens. The
// spawn points here are inputs that callers set beforehand, and gNextSpawnOffset is used up by
// each category spawn. A set-up that does not know its type returns false, and the record is then
// given up again.
float gSpawnPoint1X, gSpawnPoint1Y, gSpawnPoint2X, gSpawnPoint2Y, gSpawnPoint3X, gSpawnPoint3Y, gSpawnPoint4X,
    gSpawnPoint4Y;

namespace {

// One row of unit types: first..last type, then the values every such unit
// gets; sides/front give the extent profile (0: uniform), maskSide and a..v
// the hit mask.
struct UnitRow {
  // Both ends belong to the range, and the first matching row wins, so ranges should not overlap.
  int32_t first, last;
  int32_t kind, subKind, maxHp;
  float mass;
  int32_t size;
  float moveSpeed, gravity;
  int32_t material, cull, score, bodyProfile, drawLayer, edible, collisionClass, maskSide, a, b, c, d, v;
  int32_t sides, front, partClass;
};

// clang-format off
constexpr UnitRow kUnitRows[] = {
    // first last kind sub maxHp mass size speed grav mat cull score prof layer edible class side a b c d v sides front part
    {1, 1, 62, 0, 1000, 2, 9, 1.55f, 0.45f, 0, 0, 0, 0, 2, 0, 1, 4, 2, 2, 0, 0, 3, 0, 0, 0},
    {3, 3, 62, 0, 1000, 2, 9, 1.35f, 0.45f, 0, 0, 0, 0, 2, 0, 1, 4, 2, 2, 0, 0, 3, 0, 0, 0},
    {5, 5, 62, 0, 1000, 2, 10, 1.25f, 0.3f, 0, 0, 0, 0, 2, 0, 1, 4, 2, 2, 0, 0, 3, 0, 0, 0},
    {21, 21, 64, 0, 380, 2, 4, 1.5f, 0.45f, 0, 0, 0, 0, 2, 0, 1, 4, 2, 2, 0, 0, 3, 0, 0, 0},
    {101, 102, 63, 1, 500, 2, 8, 0.4f, 0, 0, 1, 60, 0, 2, 0, 1, 6, 3, 3, 0, 0, 3, 0, 0, 0},
    {103, 103, 63, 9, 1000, 2, 8, 0.4f, 0, 0, 1, 80, 0, 2, 0, 1, 6, 3, 3, 0, 0, 3, 0, 0, 0},
    {104, 104, 63, 8, 12500, 5, 26, 0.3f, 0, 0, 1, 0, 2, 2, 0, 1, 8, 4, 3, 3, 2, 10, 0, 0, 0},
    {105, 105, 67, 4, 4000, 3, 8, 0.3f, -0.5f, 1, 1, 80, 0, 2, 0, 1, 6, 3, 3, 2, 3, 5, 0, 0, 0},
    {106, 106, 63, 9, 1000, 2, 8, 0.4f, 0, 0, 1, 80, 0, 2, 0, 1, 6, 3, 3, 0, 0, 3, 0, 0, 0},
    {107, 107, 63, 2, 37500, 6, 37, 0.25f, 0, 0, 0, 0, 2, 2, 0, 1, 8, 4, 3, 3, 2, 15, 0, 0, 0},
    {108, 108, 63, 8, 12500, 5, 26, 0.3f, 0, 0, 1, 0, 2, 2, 0, 1, 8, 4, 3, 3, 2, 10, 0, 0, 0},
    {109, 109, 63, 5, 50, 2, 6, 0.9f, 0, 0, 1, 30, 1, 2, 0, 1, 4, 2, 2, 0, 0, 3, 0, 0, 0},
    {110, 110, 66, 6, 50, 2, 5, 0.9f, 0.5f, 0, 1, 10, 0, 1, 0, 1, 4, 2, 2, 0, 0, 3, 0, 0, 0},
    {111, 111, 66, 5, 50, 2, 7, 0, 0, 0, 1, 30, 0, 2, 0, 1, 4, 2, 2, 0, 0, 3, 0, 0, 0},
    {112, 112, 66, 6, 50, 2, 5, 0.9f, 0.5f, 0, 1, 10, 0, 1, 0, 1, 4, 2, 2, 0, 0, 3, 0, 0, 0},
    {115, 119, 66, 6, 50, 2, 6, 0.9f, 0.5f, 1, 1, 0, 0, 2, 0, 1, 4, 2, 2, 0, 0, 3, 0, 0, 0},
    {120, 122, 66, 7, 4000, 999, 14, 0.2f, 0.5f, 1, 1, 100, 0, 3, 0, 1, 6, 3, 3, 2, 2, 3, 0, 0, 0},
    {125, 127, 66, 21, 4000, 1, 13, 0.2f, 0.5f, 1, 1, 100, 0, 3, 0, 1, 6, 3, 3, 2, 2, 3, 0, 0, 0},
    {129, 129, 65, 100, 1500, 1, 8, 0.2f, 0.5f, 1, 1, 100, 0, 3, 2, 1, 6, 3, 3, 2, 2, 3, 0, 0, 0},
    {130, 131, 65, 100, 2000, 1, 8, 0.2f, 0.5f, 1, 1, 100, 0, 3, 2, 1, 6, 3, 3, 2, 2, 3, 0, 0, 0},
    {132, 133, 65, 100, 1500, 1, 8, 0.2f, 0.5f, 1, 1, 100, 0, 3, 2, 1, 6, 3, 3, 2, 2, 3, 0, 0, 0},
    {134, 134, 65, 100, 2000, 1, 8, 0.2f, 0.5f, 1, 1, 100, 0, 3, 2, 1, 6, 3, 3, 2, 2, 3, 0, 0, 0},
    {135, 135, 65, 11, 7750, 1, 8, 0.2f, 0.5f, 1, 0, 0, 0, 2, 2, 1, 8, 4, 4, 3, 3, 5, 0, 0, 0},
    {136, 136, 65, 11, 8250, 1, 8, 0.2f, 0.5f, 1, 0, 0, 0, 2, 2, 1, 8, 4, 4, 3, 3, 5, 0, 0, 0},
    {137, 137, 65, 11, 7500, 1, 8, 0.2f, 0.5f, 1, 0, 0, 0, 3, 2, 1, 8, 4, 4, 3, 3, 5, 0, 0, 0},
    {138, 138, 65, 11, 8000, 1, 8, 0.2f, 0.5f, 1, 0, 0, 0, 3, 2, 1, 8, 4, 4, 3, 3, 5, 0, 0, 0},
    {139, 139, 65, 11, 8500, 1, 8, 0.2f, 0.5f, 1, 0, 0, 0, 3, 2, 1, 8, 4, 4, 3, 3, 5, 0, 0, 0},
    {140, 141, 66, 12, 500, 2, 8, 0.2f, 0.5f, 0, 1, 50, 0, 2, 0, 1, 6, 3, 3, 0, 0, 3, 0, 0, 0},
    {144, 144, 66, 13, 900, 2, 8, 0.3f, 0.5f, 0, 1, 50, 0, 2, 0, 1, 6, 3, 3, 0, 0, 3, 0, 0, 0},
    {145, 145, 66, 3, 500, 2, 8, 0.2f, 0.5f, 0, 1, 80, 0, 2, 0, 1, 6, 3, 3, 0, 0, 3, 0, 0, 0},
    {146, 147, 66, 3, 1000, 2, 8, 0.2f, 0.5f, 0, 1, 80, 0, 2, 0, 1, 6, 3, 3, 0, 0, 3, 0, 0, 0},
    {150, 150, 67, 14, 42500, 6, 28, 0, 0.5f, 0, 0, 0, 0, 2, 0, 1, 10, 4, 5, 3, 4, 15, 28, 48, 0},
    {151, 151, 67, 15, 5000, 2, 7, 0.6f, -0.5f, 1, 1, 50, 0, 2, 0, 1, 6, 3, 3, 2, 3, 5, 0, 0, 0},
    {152, 152, 63, 16, 60000, 12, 60, 0.3f, 0, 0, 0, 50, 3, 2, 0, 1, 12, 6, 4, 5, 4, 10, 0, 0, 0},
    {153, 153, 66, 17, 600, 5, 8, 0, 0, 0, 1, 10, 0, 1, 0, 1, 8, 4, 3, 3, 2, 10, 0, 0, 0},
    {155, 155, 63, 18, 10000, 2, 6, 0.5f, 0, 0, 0, 50, 1, 2, 0, 1, 4, 2, 2, 2, 2, 3, 0, 0, 0},
    {156, 156, 63, 19, 1750, 2, 6, 0, 0, 1, 1, 10, 1, 2, 0, 1, 4, 2, 2, 2, 2, 3, 0, 0, 0},
    {157, 157, 67, 4, 2000, 3, 8, 0.3f, -0.5f, 1, 1, 80, 0, 2, 0, 1, 6, 3, 3, 2, 3, 5, 0, 0, 0},
    {158, 159, 65, 20, 1500, 1, 8, 0, 0.5f, 0, 1, 150, 0, 2, 0, 1, 6, 2, 3, 2, 3, 3, 0, 0, 0},
    {160, 160, 65, 20, 2250, 1, 8, 0, 0.5f, 0, 1, 150, 0, 2, 0, 1, 6, 2, 3, 2, 3, 3, 0, 0, 0},
    {161, 161, 65, 20, 2500, 1, 8, 0, 0.5f, 0, 1, 150, 0, 2, 0, 1, 6, 2, 3, 2, 3, 3, 0, 0, 0},
    {162, 162, 65, 22, 5000, 1, 12, 0, 0.5f, 0, 1, 0, 0, 2, 0, 1, 6, 2, 3, 2, 3, 3, 0, 0, 0},
    {165, 165, 66, 23, 750, 4, 12, 0.9f, 0, 0, 1, 50, 0, 2, 0, 1, 4, 2, 2, 2, 2, 3, 0, 0, 0},
    {166, 166, 66, 23, 1250, 5, 15, 0.9f, 0, 0, 1, 150, 0, 2, 0, 1, 4, 2, 2, 2, 2, 3, 0, 0, 0},
    {168, 168, 63, 24, 3000, 2, 12, 0.35f, 0, 0, 1, 150, 2, 2, 0, 1, 6, 3, 3, 3, 3, 3, 0, 0, 0},
    {169, 169, 67, 25, 42500, 8, 35, 0, 0.5f, 0, 0, 0, 0, 2, 0, 1, 10, 4, 5, 3, 4, 15, 35, 63, 0},
    {170, 170, 66, 26, 2500, 1, 10, 0.2f, 0.5f, 1, 1, 50, 0, 3, 0, 1, 6, 3, 3, 2, 2, 3, 0, 0, 0},
    {172, 172, 67, 29, 65000, 8, 43, 0, 0.5f, 0, 0, 0, 0, 2, 0, 1, 10, 4, 5, 3, 4, 15, 43, 80, 0},
    {173, 173, 67, 30, 1500, 3, 14, 0.4f, 0.5f, 0, 0, 150, 0, 2, 0, 1, 10, 4, 5, 3, 4, 15, 14, 20, 0},
    {180, 185, 65, 100, 10000, 1, 10, 0.2f, 0.5f, 1, 1, 50, 0, 3, 2, 4, 6, 3, 3, 2, 2, 3, 0, 0, 77},
    {190, 191, 65, 101, 10000, 1, 10, 0.2f, 0.5f, 1, 1, 50, 0, 3, 2, 4, 6, 3, 3, 2, 2, 3, 0, 0, 77},
    {200, 206, 65, 101, 10000, 1, 10, 0.2f, 0.5f, 1, 1, 50, 0, 3, 2, 4, 6, 3, 3, 2, 2, 3, 0, 0, 77},
    {210, 215, 65, 100, 10000, 1, 10, 0.2f, 0.5f, 1, 1, 50, 0, 3, 2, 4, 6, 3, 3, 2, 2, 3, 0, 0, 77},
    {220, 220, 66, 28, 4000, 999, 26, 0.2f, 0.5f, 1, 1, 250, 0, 3, 0, 1, 8, 4, 4, 3, 3, 3, 0, 0, 0},
    {221, 221, 66, 28, 4500, 999, 32, 0.2f, 0.5f, 1, 1, 300, 0, 3, 0, 1, 8, 4, 4, 3, 3, 3, 0, 0, 0},
    {222, 222, 66, 28, 4000, 999, 26, 0.2f, 0.5f, 1, 1, 250, 0, 3, 0, 1, 8, 4, 4, 3, 3, 3, 0, 0, 0},
    {229, 229, 65, 100, 1500, 1, 8, 0.2f, 0.5f, 1, 1, 50, 0, 3, 2, 1, 6, 3, 3, 2, 2, 3, 0, 0, 0},
    {230, 231, 65, 100, 2000, 1, 8, 0.2f, 0.5f, 1, 1, 50, 0, 3, 2, 1, 6, 3, 3, 2, 2, 3, 0, 0, 0},
    {232, 233, 65, 100, 1500, 1, 8, 0.2f, 0.5f, 1, 1, 50, 0, 3, 2, 1, 6, 3, 3, 2, 2, 3, 0, 0, 0},
    {234, 234, 65, 100, 2000, 1, 8, 0.2f, 0.5f, 1, 1, 50, 0, 3, 2, 1, 6, 3, 3, 2, 2, 3, 0, 0, 0},
    {235, 235, 65, 11, 7750, 1, 8, 0.2f, 0.5f, 1, 0, 0, 0, 2, 2, 1, 8, 4, 4, 3, 3, 5, 0, 0, 0},
    {236, 236, 65, 11, 8250, 1, 8, 0.2f, 0.5f, 1, 0, 0, 0, 2, 2, 1, 8, 4, 4, 3, 3, 5, 0, 0, 0},
    {237, 237, 65, 11, 7500, 1, 8, 0.2f, 0.5f, 1, 0, 0, 0, 3, 2, 1, 8, 4, 4, 3, 3, 5, 0, 0, 0},
    {238, 238, 65, 11, 8000, 1, 8, 0.2f, 0.5f, 1, 0, 0, 0, 3, 2, 1, 8, 4, 4, 3, 3, 5, 0, 0, 0},
    {239, 239, 65, 11, 8500, 1, 8, 0.2f, 0.5f, 1, 0, 0, 0, 3, 2, 1, 8, 4, 4, 3, 3, 5, 0, 0, 0},
};

// Mask cells set after the mask is built: type, row, column, value.
constexpr int32_t kMaskCells[][4] = {
    {150, 2, 0, 15}, {150, 3, 0, 15},
    {152, 8, 0, 0}, {152, 9, 0, 0}, {152, 9, 1, 0}, {152, 9, 11, 0},
    {169, 4, 0, 15}, {169, 5, 0, 15},
    {172, 2, 0, 15}, {172, 3, 0, 15}, {172, 1, 0, 15}, {172, 4, 0, 15}, {172, 5, 0, 15},
};

// Shot types 0..11 (4 does not exist): waterPhysics, material, mass, size,
// lifetime, collisionClass, damage, drawLayer, then gravity, scaleX, bodyRow,
// opacity and mapContactMode where they differ (0: keep).
struct ShotRow {
  // A row with exists 0 only holds its place in the table.
  int32_t exists, water, material;
  float mass;
  int32_t size, lifetime, collisionClass, damage, drawLayer;
  float gravity, scaleX;
  int32_t bodyRow, opacity, mapContactMode;
};
// The table is indexed directly by type, so the empty row 4 has to stay for types 5 to 11 to find
// their own values.
constexpr ShotRow kShotRows[12] = {
    {1, 1, 1, 1.5f, 0, 20, 2, 250, 4, 0, 0, 0, 0, 0},
    {1, 1, 1, 4.0f, 0, 20, 2, 3500, 4, 0, 0, 0, 0, 0},
    {1, 1, 1, 0.6f, 5, 10, 2, 300, 6, 0, 0, 0, 0, 0},
    {1, 0, 2, 0.1f, 0, -1, 2, 250, 6, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 75.0f, 0, 20, 2, 1, 4, 0, 0, 0, 0, 0},
    {1, 1, 2, 1.0f, 0, 30, 2, 1, 6, 0, 0, 0, 0, 0},
    {1, 1, 1, 1.5f, 2, 200, 2, 150, 5, 0.5f, 0.8f, 9, 10, 0},
    {1, 0, 1, 1.5f, 2, 200, 2, 350, 7, 0, 1.5f, 9, 10, -2},
    {1, 0, 1, 1.5f, 10, 20, 3, 1, 4, 0, 0, 0, 0, -2},
    {1, 0, 1, 1.5f, 10, 20, 3, 1, 4, 0, 0, 0, 0, -2},
    {1, 0, 1, 1.5f, 10, 10, 3, 1, 4, 0, 0, 0, 0, -2},
};
// clang-format on

const UnitRow* UnitRowOf(int32_t type) {
  // Type 116, for example, falls in the row 115 to 119, while 113 lies in a gap and gives null,
  // which makes InitUnit reject it.
  for (const UnitRow& row : kUnitRows) {
    if (type >= row.first && type <= row.last) return &row;
  }
  return nullptr;
}

// Half sizes of an image: width and height, each at least 2, halved.
void HalfSizesOf(GameObject& o, int32_t image) {
  int32_t w = 0, h = 0;
  if (eng::QueryGraphSize(image, &w, &h) == -1) return;  // keeps the reset values 3, 3
  // Raising the size to 2 first keeps each half at 1 or more: a width of 1 gives 1, and 25 gives
  // 12.
  o.halfW = (w < 2 ? 2 : w) / 2;
  o.halfH = (h < 2 ? 2 : h) / 2;
}

// Copies the table row, builds the hit mask and extent profile from it, then makes the unit's own
// images and body box. Everything that can reject the type happens before the first image is made.
bool InitUnit(GameObject& o, int32_t type) {
  const UnitRow* row = UnitRowOf(type);
  if (!row) return false;
  o.size = 10;
  o.shotFlag = 0;
  o.drawLayer = 2;
  o.collisionClass = 1;
  o.waterPhysics = 1;
  o.bodyRow = o.spawnType = o.legRow = type;
  o.bodyProfile = 0;
  o.kind = row->kind;
  o.subKind = row->subKind;
  o.maxHp = row->maxHp;
  o.mass = row->mass;
  o.size = row->size;
  o.moveSpeed = row->moveSpeed;
  o.gravity = row->gravity;
  o.material = row->material;
  o.cullWhenFar = row->cull;
  o.scoreValue = row->score;
  o.bodyProfile = row->bodyProfile;
  o.drawLayer = row->drawLayer;
  o.edible = row->edible;
  o.collisionClass = row->collisionClass;
  if (row->partClass) o.partClass = row->partClass;
  // The mask side must be set before BuildHitMask, which takes the middle of the mask from it.
  o.hitMaskSize = row->maskSide;
  BuildHitMask(&o, row->a, row->b, row->c, row->d, row->v);
  // These single cells come after the mask because BuildHitMask writes all 144 cells and would
  // wipe them. Type 169 has side 10 and a = 4, so its box covers columns 1 to 8, and the extra
  // cells add column 0 in rows 4 and 5.
  for (const auto& cell : kMaskCells) {
    if (cell[0] == type) o.hitMask[cell[1]][cell[2]] = (int16_t)cell[3];
  }
  // Rows with front 0 get their uniform profile later, in SpawnObject, as long as extentMax is
  // still 0.
  if (row->front) ExtentProfile(&o, 0, row->sides, row->front);
  // gOxygen is global, so spawning a unit of this kind refills it for the whole game.
  if (o.kind == 62) {
    o.gaugeMax = 1000;
    gOxygen = 1000;
  }
  // The body spring on the body angle, following the heading.
  TweenSlot& spring = o.tweens[0];
  // The spring holds pointers to fields of this same record. A unit copied to another slot would
  // still have its spring tied to the old one, so the pointers must be set anew for each record.
  spring = {1, &o.mirror, 0.05f, 0.75f, -0.75f, 0, &o.bodyAngle, &o.heading, -100, 0, 0.75f, 0};
  // A type outside the body table uses the part data and picture of row 0, while o.bodyRow keeps
  // the type itself.
  const int32_t bodyRow = type >= 0 && type < kBodyRows ? type : 0;
  const int32_t* body = BodyPartTable[bodyRow];
  const int32_t image = BodyPartPictures[bodyRow];
  // The table picture is only borrowed. The two images below are this unit's own, and the list
  // they are in is the one SpawnObject deletes from when a spawn is rejected.
  o.sourceImages[0] = image;
  o.ownedImages[0] = CopyGraphToScreen(image);
  o.ownedImages[1] = MakeChannelMaskCopy(image);
  o.bodyParam5 = (int32_t)(body[5] * 0.5);
  int32_t w = 0, h = 0;
  if (eng::QueryGraphSize(image, &w, &h) != -1) {
    // Unlike HalfSizesOf, this sets no lower limit, so an image 1 pixel wide gives a half width of
    // 0.
    o.halfW = w / 2;
    o.halfH = h / 2;
  }
  const int32_t W = body[8];
  // The two forms differ by half of W in both values. With W = 20, body[11] = 3 and body[12] = 0,
  // kind 62 gets 3 and 10, the other kinds 13 and 20.
  if (o.kind == 62) {
    o.bodyBox[0] = body[11];
    o.bodyBox[1] = W / 2 + body[12];
  } else {
    o.bodyBox[0] = body[11] + W / 2;
    o.bodyBox[1] = W + body[12];
  }
  o.bodyBox[2] = body[13] + W / 2;
  o.bodyBox[3] = W;
  if (o.kind == 65 && o.subKind == 100) {
    // Set down onto solid ground within 12 pixels below.
    const int32_t f = o.posY + body[13] - body[2] + body[12] + body[11];
    // Looks down pixel by pixel for the first cell with a negative value. With f = 100 the search
    // starts in row 8; if row 9 is the ground, it is met at k = 8, so the unit moves down 8 pixels
    // and its contact row becomes 8. Ground already met at k = 0 moves nothing, and neither does
    // finding none.
    for (int32_t k = 0; k < 12; ++k) {
      const int32_t r = (f + k) / 12, c = o.posX / 12;
      int32_t value;
      if (MapCellAt(r, c, &value) && value < 0) {
        if (k > 0) {
          o.contactCellY = r - 1;
          o.posY += k;
        }
        break;
      }
    }
  }
  // Heavier units are given a smaller factor: mass 2 gives 0.1, mass 999 about 0.0002. The mass is
  // a divisor here, so a table row must not have mass 0.
  o.flowFactor = 0.2f / o.mass;
  return true;
}

bool InitShot(GameObject& o, int32_t type) {
  // The range test has to come first, as it guards the table access after it.
  if (type < 0 || type > 11 || !kShotRows[type].exists) return false;
  const ShotRow& row = kShotRows[type];
  o.drawLayer = 4;
  o.shotFlag = 1;
  o.damage = 1;
  // This is the speed for shots that are not launched; LaunchLastSpawned replaces it.
  o.moveSpeed = 5.0f;
  o.mapContactMode = -1;
  o.cullWhenFar = 1;
  // UpdateShot chooses the behaviour by this value, so the table row and the case there must keep
  // the same number.
  o.kind = type;
  o.waterPhysics = row.water;
  o.material = row.material;
  o.mass = row.mass;
  o.size = row.size;
  o.lifetime = row.lifetime;
  o.collisionClass = row.collisionClass;
  o.damage = row.damage;
  o.drawLayer = row.drawLayer;
  // From here on a 0 in the table means no change, so a row cannot use it to force a value to 0.
  // Type 7 is the only one that sets gravity.
  if (row.gravity != 0) o.gravity = row.gravity;
  if (row.scaleX != 0) o.scaleX = row.scaleX;
  if (row.bodyRow) o.bodyRow = row.bodyRow;
  if (row.opacity) o.opacity = row.opacity;
  if (row.mapContactMode) o.mapContactMode = row.mapContactMode;
  return true;
}

// Cuts one or two small pieces out of the middle of the image and draws them on a new 12 by 12
// picture owned by the object. Drawing goes to that picture until the target is set back, so no
// return may be added in between.
void DrawChip(GameObject& o, int32_t image) {
  const int32_t chip = eng::CreateDrawableGraph(12, 12, 1);
  o.ownedImages[0] = chip;
  eng::SetDrawTarget(chip);
  HalfSizesOf(o, image);
  // At this point the half sizes only say where in the source image to cut. Positive values in
  // gChipParams move that place.
  if (gChipParams.halfW > 0) o.halfW = gChipParams.halfW;
  if (gChipParams.halfH > 0) o.halfH = gChipParams.halfH;
  const int32_t r = eng::GetRandomUpTo(4) - 2;
  const int32_t s = eng::GetRandomUpTo(2);
  auto part = [&](int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t x, int32_t y) {
    eng::DrawGraphPartRotatedAboutCentre((float)x, (float)y, sx, sy, w, h, 0, 0, 1.0, 1.0, 0, image, 1, 0, 0);
  };
  // The flag gives a single piece, 2 to 5 wide and 2 to 4 high. Otherwise an upright and a lying
  // strip are laid over each other, shifted by the random r and s, for a larger, uneven chip.
  if (gChipParams.pieceFlag != 0) {
    const int32_t h = 2 + eng::GetRandomUpTo(2);
    const int32_t w = 2 + eng::GetRandomUpTo(3);
    part(o.halfW - 2 - r, o.halfH - 2, w, h, 5 - r, 4);
    o.size = 3;
  } else {
    part((int32_t)(o.halfW - 2.4 + s), o.halfH - 3, 4, 6 + eng::GetRandomUpTo(2), 3 + s, 3);
    part(o.halfW - 3, (int32_t)(o.halfH - 2.4 + r), 6 + eng::GetRandomUpTo(2), 4, 3, 3 + r);
    o.size = 6;
  }
  eng::SetDrawTarget(-2);
  // Replaces the half sizes of the source image with those of the finished 12 by 12 picture.
  o.halfW = o.halfH = 6;
}

// A type from 0 up is a row of EffectTable, which supplies the kind and the values. A negative
// type is itself the kind, and extra is then an image handle; for the pickup rows, extra is the
// variant instead.
bool InitDebrisOrEffect(GameObject& o, int32_t type, int32_t extra) {
  o.drawLayer = 1;
  o.shotFlag = 0;
  o.collisionClass = 0;
  o.mapContactMode = -2;
  o.gravity = 0.4f;
  int32_t kind = type;
  int32_t rowImage = -1;
  if (type >= 0) {
    if (type >= kEffectRows) return false;
    const int32_t* row = EffectTable[type];
    kind = row[1];
    o.animFrames = row[2];
    o.drawLayer = row[3];
    if (row[4] > 0) o.opacity = row[4];
    // The table holds whole numbers: scale in hundredths, scale rate in thousandths. A 150 becomes
    // a scale of 1.5, and 0 or less keeps the scale from the reset.
    if (row[5] > 0) o.scaleX = (float)(row[5] * 0.01);
    o.scaleRate = (float)(row[6] * 0.001);
    o.waterPhysics = row[7];
    o.flowFactor = (float)(row[8] * 0.01);
    o.animPeriod = row[9];
    o.cullWhenFar = row[10];
    o.collisionClass = row[11];
    if (row[12] != 0) o.mapContactMode = row[12];
    o.animLoop = row[13];
    if (row[14] != 0) o.gravity = (float)(row[14] * 0.01);
    rowImage = EffectImages[type][0];
  }
  o.kind = kind;
  switch (kind) {
    case -1:
      // The image stays the caller's: it goes into sourceImages, which the clean-up of a rejected
      // spawn does not touch.
      o.sourceImages[0] = extra;
      HalfSizesOf(o, extra);
      o.size = o.halfW;
      break;
    case -2:
      // Here the object gets its own copy, and extra remains with the caller.
      o.ownedImages[0] = CopyGraphToScreen(extra);
      HalfSizesOf(o, o.ownedImages[0]);
      o.size = o.halfW;
      o.ownedImages[1] = MakeChannelMaskCopy(extra);
      o.hitMaskSize = 8;
      // With side 8 and all four half sizes at 4, the inner box fills rows and columns 0 to 7, so
      // every cell there is -1 and the value 3 does not appear.
      BuildHitMask(&o, 4, 4, 4, 4, 3);
      break;
    case -3:
      // The handle itself goes into ownedImages without being copied, so the object takes it over
      // from the caller.
      o.ownedImages[0] = extra;
      HalfSizesOf(o, extra);
      o.size = o.halfW;
      o.collisionClass = 6;
      break;
    case -4:
      o.sourceImages[0] = extra;
      HalfSizesOf(o, extra);
      o.size = o.halfW;
      o.mass = 5.0f;
      o.collisionClass = 5;
      o.shotFlag = 1;
      o.partClass = 76;
      break;
    case -5:
      DrawChip(o, extra);
      break;
    case 20: {
      HalfSizesOf(o, rowImage);
      o.size = o.halfW + 1;
      // Pickup rows: the score of each of the three variants.
      static constexpr int32_t kScores[3][3] = {{10, 100, 1000}, {150, 200, 250}, {100, 250, 500}};
      if (type >= 101 && type <= 103) {
        o.subKind = type - 101;
        // Type 102 with extra 1 shows frame 1 and scores 200. Any other extra, such as the -1
        // passed by SpawnEffect, leaves frame and score as they were.
        if (extra >= 0 && extra <= 2) {
          o.animFrame = extra;
          o.scoreValue = kScores[type - 101][extra];
        }
      }
      break;
    }
    default:
      // Positive kinds other than 20 pass. Kind 0 and numbers below -5 are rejected, which
      // SpawnObject counts and cleans up.
      if (kind <= 0 || kind < -5) return false;
      if (rowImage != -1) HalfSizesOf(o, rowImage);
      o.size = o.halfW;
      break;
  }
  // Must stay ahead of the next block: setting waterPhysics to 2 here is what gives the pieces
  // made from images their random scatter.
  if (kind < 0) {
    o.flowFactor = 0.1f;
    o.waterPhysics = 2;
    o.drawLayer = 4;
    o.mapContactMode = -1;
  }
  if (o.waterPhysics == 2) {
    if (type >= 50 && type <= 59) {
      o.velX += (float)(eng::GetRandomUpTo(15) * 0.02 - 0.15);
      o.velY -= (float)(eng::GetRandomUpTo(20) * 0.01);
    } else {
      // Adds -1 to 1 sideways and -0.2 to 0.2 vertically, then a spin whose direction is drawn at
      // random. A later LaunchLastSpawned with a speed above 0.01 overwrites the velocity.
      o.velX += (float)(eng::GetRandomUpTo(100) * 0.02 - 1.0);
      o.velY += (float)(eng::GetRandomUpTo(20) * 0.02 - 0.2);
      o.spin += (float)(10.2 + eng::GetRandomUpTo(3) * 0.1);
      if (eng::GetRandomUpTo(1) == 1) o.spin = -o.spin;
    }
  }
  return true;
}

// The spawn point of a category spawner by mode.
void SpawnPoint(const GameObject* spawner, int32_t mode, int32_t category, float* x, float* y) {
  *x = spawner->centreX;
  *y = spawner->centreY;
  // Several modes apply to certain categories only. For the others the position stays at the
  // spawner's centre, as it does for mode numbers not listed.
  const bool shot = category == kCategoryShot, effect = category == kCategoryEffect,
             debris = category == kCategoryDebris;
  switch (mode) {
    case 1:
      *x = gSpawnPoint1X, *y = gSpawnPoint1Y;
      break;
    case 2:
      // The comma puts both assignments under the one if. Split into two statements, y would be
      // set for every category.
      if (shot) *x = gSpawnPoint2X, *y = gSpawnPoint2Y;
      break;
    case 3:
      if (!(category == kCategoryUnit)) *x = gSpawnPoint3X, *y = gSpawnPoint3Y;
      break;
    case 4:
      if (shot) *x = gSpawnPoint4X, *y = gSpawnPoint4Y;
      break;
    case 6:
      if (effect || debris) *x = (float)spawner->hitPointX, *y = (float)spawner->hitPointY;
      break;
    case 8:
      if (effect) *x = (float)(spawner->cellX * 12 + 6), *y = (float)(spawner->cellY * 12 + 6);
      break;
    case 9:
      if (effect || debris) *x = (float)spawner->prevX, *y = (float)spawner->prevY;
      break;
    case 10:
      if (shot || effect) *x = spawner->beamPointX, *y = spawner->beamPointY;
      break;
    default:
      break;
  }
}

// Units are forced to mode 1, so spawn point 1 must be set before SpawnUnit. Shots and units take
// the spawner's team, effects and debris get -1.
void CategorySpawn(const GameObject* spawner, int32_t category, int32_t type, int32_t mode, int32_t extra,
                   int32_t first, int32_t last) {
  float x, y;
  SpawnPoint(spawner, category == kCategoryUnit ? 1 : mode, category, &x, &y);
  // Shots start at the offset + 1 (slot 1 is their range's first).
  SpawnIntoRange(first + gNextSpawnOffset, last, category, type, x, y, extra);
  gNextSpawnOffset = 10;
  // If nothing was spawned this is slot 0, and owner and team are written there without harm to a
  // spawned object.
  GameObject& o = ObjectPool[gLastSpawned];
  o.owner = spawner->slot;
  o.team = (category == kCategoryShot || category == kCategoryUnit) ? spawner->team : -1;
}

}  // namespace

int32_t SpawnObject(GameObject* o, int32_t category, int32_t type, float x, float y, int32_t extra) {
  // Life 0 marks a free record. A record in use is left untouched, which lets SpawnIntoRange
  // simply try the next slot.
  if (o->life != 0) return 0;
  ResetObject(o);
  o->category = category;
  o->type = type;
  // Positions are cut to whole pixels, and the cells and reference points are taken from the
  // result: x = 30.7 gives posX 30, cellX 2 and centreX 30.
  o->posX = o->prevX = (int32_t)x;
  o->posY = o->prevY = (int32_t)y;
  o->cellX = o->contactCellX = o->posX / 12;
  o->cellY = o->contactCellY = o->posY / 12;
  o->homeX = o->centreX = o->refPointX = (float)o->posX;
  o->homeY = o->centreY = o->refPointY = (float)o->posY;
  // Stays true for a category none of the branches handles, so such an object keeps its reset
  // values and is still spawned.
  bool known = true;
  if (category == kCategoryUnit) {
    known = InitUnit(*o, type);
  } else if (category == kCategoryShot) {
    known = InitShot(*o, type);
  } else if (category == kCategoryDebris || category == kCategoryEffect) {
    known = InitDebrisOrEffect(*o, type, extra);
  }
  if (!known) {
    gSpawnRejects += 1;
    // Whatever the rejected set-up made stays owned by nobody: give it back.
    for (int32_t& image : o->ownedImages) {
      // An image equal to extra came from the caller and must not be deleted here.
      if (image != -1 && image != extra) eng::DeleteEngineHandle(image);
      image = -1;
    }
    return 0;
  }
  // Comes after the set-up because it needs the final size. Units that already have a profile with
  // sides and front keep it.
  if (o->extentMax == 0) ExtentProfile(o, 0, o->size, -1);
  o->hp = o->maxHp;
  // y grows downwards, so a position greater than gSURF lies below the surface.
  o->waterTicks = o->posY > gSURF ? 100 : -100;
  // Life is given only once the set-up has succeeded. It doubles as a serial number, which starts
  // again at 1 after 2000000000, well inside 32 bits, and so avoids 0, the mark of a free record.
  o->life = gSpawnSerial;
  gSpawnSerial += 1;
  if (gSpawnSerial > 2000000000) gSpawnSerial = 1;
  // A negative start keeps slugs and bomblets, which burst on groundTicks above 0, from going off
  // as soon as they appear.
  o->groundTicks = -100;
  return 1;
}

// Takes the first free slot in the range and returns it, or 0 if there was none. Slot 0 is skipped
// so that 0 can mean failure. An unknown type fails in each free slot in turn, so one call can
// raise gSpawnRejects many times.
int32_t SpawnIntoRange(int32_t first, int32_t last, int32_t category, int32_t type, float x, float y,
                       int32_t extra) {
  gLastSpawned = 0;
  for (int32_t slot = first < 1 ? 1 : first; slot <= last && slot < kPoolSlots; ++slot) {
    if (SpawnObject(&ObjectPool[slot], category, type, x, y, extra) == 1) {
      // Written after SpawnObject because that call resets the record. The category spawners copy
      // this number as the owner of whatever the object spawns.
      ObjectPool[slot].slot = slot;
      gLastSpawned = slot;
      break;
    }
  }
  return gLastSpawned;
}

void SpawnShot(const GameObject* spawner, int32_t type, int32_t mode) {
  CategorySpawn(spawner, kCategoryShot, type, mode, -1, kShotFirst, kShotLast);
}
void SpawnUnit(const GameObject* spawner, int32_t type) {
  CategorySpawn(spawner, kCategoryUnit, type, 1, -1, kUnitFirst, kUnitLast);
}
void SpawnEffect(const GameObject* spawner, int32_t row, int32_t mode) {
  CategorySpawn(spawner, kCategoryEffect, row, mode, -1, kEffectFirst, kEffectLast);
}
// The only one of the four that passes extra on, so debris made from an image has to come through
// here.
void SpawnDebris(const GameObject* spawner, int32_t row, int32_t mode, int32_t extra) {
  CategorySpawn(spawner, kCategoryDebris, row, mode, extra, kDebrisFirst, kDebrisLast);
}

void LaunchLastSpawned(const GameObject*, float heading, float speed, float spin, int32_t shift) {
  GameObject& o = ObjectPool[gLastSpawned];
  o.heading = heading;
  o.moveSpeed = speed;
  // A speed of 0.01 or less still becomes moveSpeed but leaves the velocity alone. Heading 0 at
  // speed 4 gives a velocity of (0, 4), a quarter turn gives about (-4, 0).
  if (speed > 0.01f) {
    o.velX = -std::sin(heading) * speed;
    o.velY = std::cos(heading) * speed;
  }
  // A spin within 0.001 of zero means keep the present one, so this cannot be used to stop a spin.
  if (spin < -0.001f || spin > 0.001f) o.spin = spin;
  if (shift != 0) ApplyPendingShift(&o, 0, shift, 1.0f);
}

int32_t LinkLastSpawnedChild(GameObject* parent, int32_t i, int32_t) {
  if (i < 0 || i >= 10) return 0;
  GameObject& child = ObjectPool[gLastSpawned];
  // PlaceChildObject sets the same value each time it places the child, so the parent has to go on
  // placing it to hold the lifetime at 1.
  child.lifetime = 1;
  parent->children[i] = 0;
  // The last spawned object must belong to this parent; otherwise the entry stays cleared.
  if (child.owner != parent->slot) return 0;
  parent->children[i] = gLastSpawned;
  return 1;
}

int32_t PlaceChildObject(GameObject* parent, int32_t i, int32_t x, int32_t y, float heading, float scale) {
  if (i < 0 || i >= 10) return 0;
  const int32_t c = parent->children[i];
  // The slot may have been freed or reused since it was linked, so owner and life are checked
  // again before the child is moved. If a check fails, the link is dropped below.
  if (c > 0 && c < kPoolSlots && ObjectPool[c].owner == parent->slot && ObjectPool[c].life >= 1) {
    GameObject& child = ObjectPool[c];
    child.posX = x;
    child.posY = y;
    // Values of -99 or less mean that the child keeps its heading or scale.
    if (heading > -99) child.heading = heading;
    if (scale > -99) child.scaleX = scale;
    child.lifetime = 1;
    return 1;
  }
  parent->children[i] = 0;
  return 0;
}

// Centres two boxes in the mask: a and b are the half width and half height of the outer one, c
// and d those of the inner. Inner cells become -1 and win where both overlap, the rest of the
// outer box gets v, and everything else 0. For type 105 (side 6; 3, 3, 2, 3; v = 5) rows 0 to 5
// hold 5 in columns 0 and 5 and -1 in columns 1 to 4. With c and d at 0 there is no inner box.
void BuildHitMask(GameObject* o, int32_t a, int32_t b, int32_t c, int32_t d, int32_t v) {
  const int32_t h = (int32_t)(o->hitMaskSize * 0.5);
  for (int32_t r = 0; r < 12; ++r) {
    for (int32_t k = 0; k < 12; ++k) {
      int16_t cell = 0;
      if (h - d <= r && r <= h + d - 1 && h - c <= k && k <= h + c - 1) {
        cell = -1;
      } else if (h - b <= r && r <= h + b - 1 && h - a <= k && k <= h + a - 1) {
        cell = (int16_t)v;
      }
      o->hitMask[r][k] = cell;
    }
  }
}

}  // namespace Trelvo
