// The object pool, spawning, the per-frame update, the queries, the stamped
// mark layer and the sprite helpers.
#include <cmath>

#include "Assets.h"
#include "SoundFx.h"
#include "WorldFake.h"

namespace rztest {
namespace {

using namespace Trelvo;
using Lines = std::vector<std::string>;

// Fixture for tests that act on single pool records. Most tests place objects with Live in slots
// they choose themselves, so their expectations don't depend on where a range search would start.
class PoolTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ResetSoundState();
    LoadEffectTable();
  }
  // A live record of the category at the slot.
  static GameObject& Live(int slot, int32_t category, int32_t type = 0) {
    GameObject& o = ObjectPool[slot];
    // The record is filled directly instead of through a range search, so the slot number is
    // written here by hand. EXPECT is used because ASSERT can't return from a function that yields
    // a reference.
    EXPECT_EQ(SpawnObject(&o, category, type, 100, 100, -1), 1);
    o.slot = slot;
    return o;
  }
};

TEST_F(PoolTest, ConstructedRecordsAreFreeWithTheirResetValues) {
  const GameObject& o = ObjectPool[1234];
  EXPECT_EQ(o.life, 0);
  EXPECT_EQ(o.scaleX, 1.0f);
  EXPECT_EQ(o.mass, 2.0f);
  EXPECT_EQ(o.opacity, 255);
  EXPECT_EQ(o.team, -1);
  EXPECT_EQ(o.facing, -100);
  for (int i = 0; i < kOwnedImages; ++i) {
    EXPECT_EQ(o.ownedImages[i], -1);
    EXPECT_EQ(o.sourceImages[i], -1);
  }
  EXPECT_EQ(o.hitMask[11][11], 1);
  EXPECT_EQ(o.behaviourWords[4], 1);
  EXPECT_EQ(o.behaviourWords[6], 0);
}

TEST_F(PoolTest, SerialWrapsToOneAndShotsStartAtSlotEleven) {
  // The first shot carries 2000000000 as its life and the counter then goes back to 1, not 0,
  // because a life of 0 marks a free record. The second shot's life of 1 confirms it.
  gSpawnSerial = 2000000000;
  GameObject spawner;
  ConstructObject(&spawner);
  spawner.slot = 600;
  spawner.team = 1;
  SpawnShot(&spawner, 0, 0);
  EXPECT_EQ(gLastSpawned, 1);  // offset 0 at program start: slot 0 + 1
  EXPECT_EQ(ObjectPool[1].life, 2000000000);
  EXPECT_EQ(gSpawnSerial, 1);
  SpawnShot(&spawner, 0, 0);
  // The next search starts ten slots on, at 1 + 10, although slots 2 to 10 are free.
  EXPECT_EQ(gLastSpawned, 11);
  EXPECT_EQ(ObjectPool[11].life, 1);
  EXPECT_EQ(ObjectPool[11].owner, 600);
  EXPECT_EQ(ObjectPool[11].team, 1);
}

TEST_F(PoolTest, AFullRangeWritesIntoScratchSlotZero) {
  gNextSpawnOffset = 10;
  // Slots 500 to 509 are free but lie before the starting offset. The search begins at 500 + 10,
  // finds 510 taken and settles on 511.
  for (int slot = 500; slot <= 509; ++slot) ObjectPool[slot].life = 0;
  ObjectPool[510].life = 7;
  GameObject spawner;
  ConstructObject(&spawner);
  spawner.slot = 3;
  spawner.team = 2;
  SpawnUnit(&spawner, 21);
  EXPECT_EQ(gLastSpawned, 511);
  // With every unit slot taken the spawn still fills in a record, slot 0. Code that writes through
  // gLastSpawned without looking then changes no object in play.
  for (int slot = kUnitFirst; slot <= kUnitLast; ++slot) ObjectPool[slot].life = 9;
  SpawnUnit(&spawner, 21);
  EXPECT_EQ(gLastSpawned, 0);
  EXPECT_EQ(ObjectPool[0].owner, 3);
  EXPECT_EQ(ObjectPool[0].team, 2);
  const int rejects = gSpawnRejects;
  for (int slot = kUnitFirst; slot <= kUnitLast; ++slot) ObjectPool[slot].life = 0;
  SpawnUnit(&spawner, 99);  // no such type: every free slot rejects it
  EXPECT_EQ(gLastSpawned, 0);
  // 290 rejections, ten fewer than 300: a failed search doesn't try every slot of the range.
  EXPECT_EQ(gSpawnRejects - rejects, 300 - 10);
}

TEST_F(PoolTest, PerTypeValues) {
  gSURF = 200;
  GameObject& player = Live(500, kCategoryUnit, 1);
  EXPECT_EQ(player.kind, 62);
  EXPECT_EQ(player.hp, 1000);
  // Live spawns at y 100 and y grows downwards, so the object is above the surface at 200.
  // Negative ticks stand for time out of the water.
  EXPECT_EQ(player.waterTicks, -100);  // spawned above the surface
  EXPECT_EQ(player.groundTicks, -100);
  EXPECT_EQ(gOxygen, 1000);
  EXPECT_EQ(player.halfW, 3);  // no body image: the reset values stay
  EXPECT_FLOAT_EQ(player.flowFactor, 0.1f);
  EXPECT_EQ(player.tweens[0].active, 1);
  EXPECT_EQ(player.tweens[0].value, &player.bodyAngle);

  GameObject& boss = Live(501, kCategoryUnit, 150);
  EXPECT_EQ(boss.extentByAngle[0], 48);
  EXPECT_EQ(boss.extentByAngle[4], 28);
  EXPECT_EQ(boss.extentByAngle[8], 28);
  // One cell from each part of the mask: 15 on the edge, -1 in the core and 0 in the corner.
  EXPECT_EQ(boss.hitMask[2][0], 15);
  EXPECT_EQ(boss.hitMask[5][5], -1);  // core of a side-10 mask: rows 1..8, columns 2..7
  EXPECT_EQ(boss.hitMask[0][0], 0);

  GameObject& pickup = ObjectPool[900];
  ASSERT_EQ(SpawnObject(&pickup, kCategoryDebris, 102, 10, 10, 1), 1);
  EXPECT_EQ(pickup.scoreValue, 200);
  EXPECT_EQ(pickup.animFrame, 1);
  EXPECT_EQ(pickup.subKind, 1);

  GameObject& shot = Live(20, kCategoryShot, 8);
  EXPECT_EQ(shot.mapContactMode, -2);
  EXPECT_EQ(shot.opacity, 10);
  EXPECT_EQ(shot.damage, 350);
  // Shot type 4 is refused with a return of 0, where the types spawned above gave 1.
  EXPECT_EQ(SpawnObject(&ObjectPool[21], kCategoryShot, 4, 0, 0, -1), 0);
}

TEST_F(PoolTest, ChildrenArePlacedOnlyWhileTheyLive) {
  GameObject& parent = Live(600, kCategoryUnit, 21);
  gNextSpawnOffset = 0;
  SpawnShot(&parent, 9, 0);
  // The link takes its slot from gLastSpawned, so it has to follow the spawn before anything else
  // is spawned.
  ASSERT_EQ(LinkLastSpawnedChild(&parent, 2, 1), 1);
  const int32_t child = parent.children[2];
  EXPECT_EQ(PlaceChildObject(&parent, 2, 40, 50, -100, -100), 1);
  EXPECT_EQ(ObjectPool[child].posX, 40);
  // The child dies without its parent being told. The next placement notices, returns 0 and clears
  // the link, so the parent can't go on to move a later object that reuses the slot.
  ObjectPool[child].life = 0;
  EXPECT_EQ(PlaceChildObject(&parent, 2, 40, 50, -100, -100), 0);
  EXPECT_EQ(parent.children[2], 0);
}

TEST_F(PoolTest, DyingUnitIsFreedOnTheSixtyFirstFrame) {
  GameObject& unit = Live(550, kCategoryUnit, 21);
  // A negative life is a dying unit, already left out of gLiveUnits. It rises by one an update, so
  // sixty updates bring -60 to 0, and the sixty-first must leave it there instead of counting on
  // to 1, which would be a live record.
  unit.life = -60;
  for (int frame = 1; frame <= 61; ++frame) {
    UpdateObjects();
    EXPECT_EQ(gLiveUnits, 0);
    if (frame == 60) {
      EXPECT_EQ(unit.life, 0);
    }
  }
  EXPECT_EQ(unit.life, 0);
}

TEST_F(PoolTest, TimersCountOnHalfFramesAndLifetimeEndsNext) {
  GameObject& bit = Live(1200, kCategoryEffect, 2);
  bit.lifetime = 1;
  bit.animFrames = 1000;
  // Movement runs on both half frames, but age and lifetime count only when gHalfFrame is 1. Here
  // 1.2 px of speed gives one whole pixel and leaves 0.2 in the carry.
  gHalfFrame = 0;
  bit.velX = 1.2f;
  UpdateObjects();
  EXPECT_EQ(bit.age, 0);
  EXPECT_EQ(bit.lifetime, 1);
  EXPECT_EQ(bit.posX, 101);
  EXPECT_NEAR(bit.carryX, 0.2f, 1e-6);
  gHalfFrame = 1;
  UpdateObjects();  // lives through this one: lifetime 0
  EXPECT_GT(bit.life, 0);
  EXPECT_EQ(bit.lifetime, 0);
  // Lifetime is tested before it is counted down: the update that took it from 1 to 0 let the
  // effect live, and this one ends it.
  UpdateObjects();
  EXPECT_EQ(bit.life, -10);
}

TEST_F(PoolTest, CarriesMoveAPixelOnlyAboveOne) {
  GameObject& bit = Live(1201, kCategoryEffect, 2);
  gHalfFrame = 0;
  // 0.5 is exact in binary, so the carry runs 0.5, 1.0, 1.5 without rounding. Only the third value
  // is above 1 and moves the pixel.
  bit.velX = 0.5f;
  UpdateObjects();
  UpdateObjects();  // carry exactly 1.0: no pixel yet
  EXPECT_EQ(bit.posX, 100);
  UpdateObjects();
  EXPECT_EQ(bit.posX, 101);
}

TEST_F(PoolTest, UnitsEnteringTheWaterSplashByTheirSpeed) {
  gSURF = 100;
  UpdateCamera(50, 100, -1, -1);  // within hearing distance
  for (float speed : {1.5f, 1.0f}) {
    ResetSoundState();
    PlaySoundEffect(-1, 200, 0, 1, 1.0f, 20);  // hearing distance 200
    GameObject& unit = ObjectPool[700];
    // On the second pass the slot still holds the first speed's unit, so it is freed before the
    // new spawn.
    unit.life = 0;
    ASSERT_EQ(SpawnObject(&unit, kCategoryUnit, 21, 50, 95, -1), 1);
    unit.velY = speed;
    gHalfFrame = 0;
    for (int i = 0; i < 10 && unit.waterTicks < 0; ++i) UpdateObjects();
    EXPECT_EQ(gEffectSlot[49].state != 0, speed > 1.3f) << speed;
    EXPECT_EQ(gEffectSlot[48].state != 0, speed <= 1.3f) << speed;
  }
  // Debris crosses silently.
  ResetSoundState();
  PlaySoundEffect(-1, 200, 0, 1, 1.0f, 20);
  GameObject& piece = Live(810, kCategoryDebris, 2);
  piece.waterPhysics = 1;
  piece.waterTicks = -100;
  // The piece lies below the surface at 100 while its waterTicks still say it is above, so this
  // single update sees a crossing.
  piece.posY = 200;
  gHalfFrame = 0;
  UpdateObjects();
  EXPECT_EQ(gEffectSlot[49].state, 0);
  EXPECT_EQ(gEffectSlot[48].state, 0);
}

TEST_F(PoolTest, RotationGesture) {
  auto press = [](int d) {
    gHoldUp = d == 1;
    gHoldRight = d == 2;
    gHoldDown = d == 3;
    gHoldLeft = d == 4;
    UpdateObjects();
  };
  // Up, right, down, left and up again is one clockwise circle, which leaves D360 at 3, the value
  // the coin throw test starts from. With no direction held it runs back to 0 in 18 updates.
  for (int d : {1, 2, 3, 4, 1}) press(d);
  EXPECT_EQ(D360, 3);
  int frames = 0;
  while (D360 != 0 && frames < 30) {
    press(0);
    ++frames;
  }
  EXPECT_EQ(frames, 18);
  press(1);
  press(2);
  press(3);
  press(1);  // up after down: reversed
  EXPECT_EQ(D360, 0);
}

TEST_F(PoolTest, Queries) {
  GameObject& me = Live(500, kCategoryUnit, 21);
  me.cellX = 10;
  me.cellY = 10;
  struct Dir {
    int dx, dy, expected;
  } dirs[] = {{4, -2, 6}, {3, -2, 9}, {1, -3, 8}, {0, 0, 6}, {-3, 2, 1}};
  // Results follow the number pad: 6 right, 9 up right, 8 up, 1 down left. An offset of 4 across
  // and 2 up still counts as straight right, while 3 and 2 is diagonal. The same cell gives 6.
  for (const Dir& d : dirs) {
    GameObject& other = ObjectPool[501];
    other.cellX = 10 + d.dx;
    other.cellY = 10 + d.dy;
    EXPECT_EQ(DirectionToObject(&me, 501), d.expected) << d.dx << "," << d.dy;
  }
  // A nearer neutral object straight ahead hides the enemy behind it.
  me.team = 0;
  me.posX = me.posY = 0;
  me.cellX = me.cellY = 0;
  GameObject& neutral = Live(510, kCategoryUnit, 21);
  neutral.team = 5;
  neutral.posX = 24;
  neutral.cellX = 2;
  neutral.posY = neutral.cellY = 0;
  GameObject& enemy = Live(511, kCategoryUnit, 21);
  enemy.team = 1;
  enemy.posX = 60;
  enemy.cellX = 5;
  enemy.posY = enemy.cellY = 0;
  ObjectPool[501].life = 0;
  EXPECT_EQ(FindNearestTarget(&me, 500, 1, 52, -1, 0), -1);
  // With the last argument at 1 the neutral object 24 px away no longer blocks, and the enemy at
  // 60 px is found.
  EXPECT_EQ(FindNearestTarget(&me, 500, 1, 52, -1, 1), 511);
  gTargetExclude[6] = 1;
  EXPECT_EQ(FindNearestTarget(&me, 500, 1, 53, -1, 1), -1);  // shots only: empty range
  // An exclusion holds for one search and is cleared even when nothing is found, so it must be set
  // again before each call.
  EXPECT_EQ(gTargetExclude[6], 0);

  me.gauge = 3;
  me.gaugeMax = 1000;
  // 3 - 5 stops at 0 and returns 1 because the gauge changed. The second call finds it empty and
  // returns 0.
  EXPECT_EQ(AddGauge(&me, -5), 1);
  EXPECT_EQ(me.gauge, 0);
  EXPECT_EQ(AddGauge(&me, -5), 0);
  int32_t v = 0;
  // A twentieth of 10 is 0.5, which an integer would lose. The step is therefore at least 1, or
  // the value would stall short of its target.
  EXPECT_EQ(EaseIntToward(&v, 10, 0.05f), 0);
  EXPECT_EQ(v, 1);
  me.size = 28;
  // A third argument of 0 or more writes the profile, here 28 with 48 at the front. -1 reads it
  // and -2 reads it mirrored.
  ExtentProfile(&me, 0, 28, 48);
  EXPECT_EQ(ExtentProfile(&me, 0, -1, 0), 48);
  EXPECT_EQ(ExtentProfile(&me, 1.5708f, -1, 0), 28);
  EXPECT_EQ(ExtentProfile(&me, 3.1416f, -1, 0), 28);
  EXPECT_EQ(ExtentProfile(&me, 0, -2, 0), 28);  // mirrored: the front reads the side
  EXPECT_EQ(CountUnits(52, -1, 64, -1), 3);
}

TEST_F(PoolTest, MotionHelpers) {
  GameObject& spawner = Live(600, kCategoryUnit, 21);
  gNextSpawnOffset = 0;
  SpawnEffect(&spawner, 2, 0);
  LaunchLastSpawned(&spawner, 1.5708f, 2, 0, -5);  // heading left, shifted 5 down at once
  GameObject& bit = ObjectPool[gLastSpawned];
  EXPECT_NEAR(bit.velX, -2, 1e-4);
  EXPECT_EQ(bit.posY, 105);
  // The shift already made and the one still pending add up to the spawner's own y: 105 - 5 = 100.
  EXPECT_FLOAT_EQ(bit.pendingShiftY, -5);

  // A unit spawned inside solid cells sinks 6 px a behaviour frame until
  // its cell and the one 7 px above are clear.
  for (int r = 0; r < kMapRows; ++r) {
    for (int c = 0; c < kMapColumns; ++c) gCellGrid[r][c] = (int16_t)(r < 10 ? -2 : 0);
  }
  GameObject& unit = Live(601, kCategoryUnit, 21);
  unit.posY = 100;
  unit.cellX = 8;
  unit.mapContactMode = -2;  // as the drift's first frame sets it
  int frames = 0;
  while (unit.mapContactMode != 0 && frames < 60) {
    SpawnDriftStep(&unit);
    unit.age += 1;
    ++frames;
  }
  EXPECT_GE(unit.posY - 7, 120);  // the point 7 px above is in row 10
  // The drift stops at the first clear step. From 100 in steps of 6 it reaches 124, where 124 - 7
  // = 117 is still in solid row 9, then 130, where 123 is in row 10.
  EXPECT_LT(unit.posY - 7 - 6, 120);

  // The probe square of half side 3 against the unit's square of its size.
  unit.centreX = 50;
  unit.centreY = 50;
  unit.size = 4;
  // The half sides add up to 4 + 3 = 7 and the distance must be less than that: 6 px hits, 7 px
  // doesn't. No hit returns 0, which is no unit's slot.
  EXPECT_EQ(FindUnitAtPoint(&spawner, 56, 50, 3), 601);
  EXPECT_EQ(FindUnitAtPoint(&spawner, 57, 50, 3), 0);
}

TEST_F(PoolTest, StampLayerWrapsColumnsAndReportsNeighbours) {
  SurfaceLayer(1, -2, 0);
  UpdateCamera(300, 300, -1, -1);  // columns at x < 60 fall behind 300 - 240
  World().calls.clear();
  SurfaceLayer(3, -1, 0);
  // Column 0 moves on by six columns of 60 px and becomes the rightmost. Column 1 starts exactly
  // at the limit of 60 and stays.
  EXPECT_EQ(gSurfaceColX[0], 360);
  EXPECT_EQ(gSurfaceColX[1], 60);
  // The wrapped column's ten tiles are wiped.
  EXPECT_EQ(World().Lines({"ClearDrawTarget"}).size(), 10u);

  SurfaceLayer(1, -2, 0);
  // Column 2 starts at 120, so a reach of 15 crosses its left border by 10 px. The copy in column
  // 1 uses that column's own coordinates, 125 - 60 = 65. copies[0] is for the neighbour above or
  // below and stays unused.
  EXPECT_EQ(StampSurface(0, 125, 30, 10), 1);  // 5 px into column 2, reach 15
  const StampReport& r = LastStampReport();
  EXPECT_EQ(r.column, 2);
  EXPECT_EQ(r.copies[1].inUse, 1);
  EXPECT_EQ(r.copies[1].column, 1);
  EXPECT_FLOAT_EQ(r.copies[1].insideX, 65);
  EXPECT_EQ(r.copies[0].inUse, 0);
  EXPECT_FLOAT_EQ(gDirectOffX, 5 - 125);
  // Row 9 starts at 540, so the stamp sits at 55 and its reach of 6 passes the tile's end at 60.
  // Rows wrap, and in row 0 the centre is 55 - 60 = -5.
  EXPECT_EQ(StampSurface(0, 10, 595, 4), 1);  // bottom of row 9 spills into row 0
  EXPECT_EQ(LastStampReport().copies[0].row, 0);
  EXPECT_FLOAT_EQ(LastStampReport().copies[0].insideY, -5);
  gDirectDraw = 0;
  // 600 is past the last of ten 60 px rows. The refused stamp must also clear the report of the
  // one before it and leave direct drawing off.
  EXPECT_EQ(StampSurface(0, 10, 600, 4), 0);
  EXPECT_EQ(LastStampReport().copies[0].inUse, 0);
  EXPECT_EQ(gDirectDraw, 0);
}

TEST_F(PoolTest, BrokenCellCutsAWindowAcrossTileBorders) {
  SurfaceLayer(1, -2, 0);
  World().calls.clear();
  StampSurfaceCell(12 * 12 + 6, 12 * 5);  // (150, 60): top edge of row 1, middle of column 2
  const Lines blends = World().Lines({"ApplyGraphBlend"});
  ASSERT_EQ(blends.size(), 2u);  // the tile and the one above it
  // rfind from position 0 tests for a prefix, and the comma keeps a handle such as 1 from matching
  // 12.
  EXPECT_EQ(blends[0].rfind("ApplyGraphBlend(" + std::to_string(gSurfaceTiles[1][2]) + ",", 0), 0u);
  EXPECT_EQ(blends[1].rfind("ApplyGraphBlend(" + std::to_string(gSurfaceTiles[0][2]) + ",", 0), 0u);
  // Inside position (30, 0): the window's rows a - 3 .. a + 3 with a = 0.
  EXPECT_EQ(World().Lines({"DrawRectangle"})[0], "DrawRectangle(0,3,12,12,0,1)");
}

TEST_F(PoolTest, SpriteHelpersAndTheSolver) {
  gImages.quart[3] = World().MakeGraph(24, 24);
  const int32_t image = World().MakeGraph(50, 30);
  int32_t out = -1;
  MakeMaskedCopy(image, &out, 1, 3);
  int32_t w = 0, h = 0;
  eng::QueryGraphSize(out, &w, &h);
  EXPECT_EQ(w, 25);
  EXPECT_EQ(h, 15);
  // The 25 by 15 copy holds a quarter of the image. Drawing the source at -25, -15 brings the part
  // right of and below its middle into view.
  EXPECT_EQ(World().Lines({"DrawGraphRotatedAboutCentre("})[0],
            "DrawGraphRotatedAboutCentre(-25,-15,0,0,1,0," + std::to_string(image) + ",1,0)");
  // 25 and 15 times 0.01 are both under a pixel, so each side is held at 1.
  MakeScaledCopy(&out, 0.01f);
  eng::QueryGraphSize(out, &w, &h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);

  float a = 0, b = 0;
  SolveTwoBoneIk(1.0f, 10, 10, &a, &b);
  EXPECT_NEAR(a, 0, 1e-3);
  EXPECT_NEAR(b, 0, 1e-3);
  // The first argument is the reach as a share of both bones' length. At 0.5 it is 10 of 20, an
  // equilateral triangle with 60 degrees at the root and at the joint, so b is 1.0472 + 1.0472 -
  // 3.1416 = -1.0472.
  SolveTwoBoneIk(0.5f, 10, 10, &a, &b);
  EXPECT_NEAR(a, std::acos(0.5f), 1e-5);
  EXPECT_NEAR(b, std::acos(0.5f) + std::acos(0.5f) - 3.1416f, 1e-5);
  // Near zero reach fixed quarter turns are returned: acos(0.001) is about 1.5698, which
  // EXPECT_FLOAT_EQ would not accept for 1.5708.
  SolveTwoBoneIk(0.001f, 10, 10, &a, &b);
  EXPECT_FLOAT_EQ(a, 1.5708f);
  EXPECT_FLOAT_EQ(b, -1.5708f);
}

}  // namespace
}  // namespace rztest
