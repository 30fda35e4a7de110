// Stages from their files and the cache, tiles and stage drawing, cells and
// their breaking, and placed map objects.
#include <cstring>
#include <functional>
#include <vector>

#include <algorithm>
#include <cmath>

#include "Assets.h"
#include "StageFormat.h"
#include "WorldFake.h"

namespace rztest {
namespace {

using namespace Trelvo;
using Lines = std::vector<std::string>;

class StageTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    gVisibleCellSpanBase = 101;
    // Tile sheets 20 (solid, breakable) and 100 (passable) and 600 have images.
    World().images["sys/mm/m0020.png"] = {24, 12};
    World().images["sys/mm/m0100.png"] = {120, 120};
    World().images["sys/mm/m0600.png"] = {24, 96};
    World().images["sys/bb/bb0101.png"] = {30, 20};
    LoadTileTable();
    LoadMapObjectTable();
    LoadEffectTable();
    ClearStage();
  }
  static void Put(const char* path, const std::vector<uint8_t>& bytes) { World().files[path] = bytes; }
  static void PutStage(int n, const StageWriter& s) {
    char path[40];
    std::snprintf(path, sizeof path, "sys/mm/MAP%04d.dat", n);
    Put(path, s.map);
    std::snprintf(path, sizeof path, "sys/mm/OBJ%04d.dat", n);
    Put(path, s.obj);
  }
};

TEST_F(StageTest, TileTableFillsSheetsAndSizesFromImages) {
  EXPECT_EQ(TileTable[21][0], 0);  // fields 0..3 of later rows stay
  EXPECT_EQ(TileTable[21][4], 4);
  EXPECT_EQ(TileTable[21][8], -2);
  EXPECT_EQ(TileTable[20][5], 6);  // half the 12-pixel cell of the 24 x 12 sheet
  EXPECT_EQ(TileTable[20][6], 6);
  EXPECT_NE(gTileImages[21], -1);
  EXPECT_EQ(gTileImages[22], -1);  // sheet 22 is missing
  EXPECT_EQ(TileTable[199][9], 22);
  EXPECT_EQ(TileTable[0][4], 0);
}

TEST_F(StageTest, PlacementOnlyAfterClearKeepsEveryCellAtMinusTwo) {
  StageWriter s;
  s.SetTile(10, 10, 20);
  s.SetPlacement(1, {101, 0, 5, 6, 0, 0, 0, 0, 0});
  s.SetPlacement(2, {101, 0, 7, 6, 0, 0, 0, 0, 0});
  s.SetPlacement(3, {0, 0, 0, 0, 0, 0, 0, 0, 0});  // ends the list
  s.SetPlacement(4, {101, 0, 9, 6, 0, 0, 0, 0, 0});
  s.SetInt(StageLayout::kParallaxOn, 1);
  s.SetCellBounds(0, 900, 900, -5);
  PutStage(1, s);
  LoadStage(1, -1, -1);
  EXPECT_EQ(gTileGrid[10][10], -2);
  EXPECT_EQ(gCellGrid[10][10], -2);
  EXPECT_EQ(gParallaxOn, 1);
  EXPECT_EQ(PlacedObjectClass(1), 1);
  EXPECT_EQ(PlacedObjectClass(2), 1);
  EXPECT_EQ(PlacedObjectClass(4), 0);
  EXPECT_EQ(gCellBounds.left, 1);
  EXPECT_EQ(gCellBounds.top, 94);
  EXPECT_EQ(gCellBounds.right, 862);
  EXPECT_EQ(gCellBounds.bottom, 1);
  EXPECT_EQ(gEntryCode, -1);
}

TEST_F(StageTest, MapCellsTilesWithoutImagesAndMissingFiles) {
  StageWriter s;
  s.SetTile(3, 4, 20);   // solid breakable
  s.SetTile(3, 5, 100);  // passable, value 2
  s.SetTile(3, 6, 22);   // no image: reads back 0, keeps its cell value 0
  s.SetTile(3, 7, 25);   // no image, solid: stays solid
  s.SetTile(3, 8, 2500); // beyond the table: no tile
  s.SetPlayLimits(10, 900, 20, 800);
  PutStage(7, s);
  LoadStage(7, 7, 3);
  EXPECT_EQ(gTileGrid[3][4], 20);
  EXPECT_EQ(gCellGrid[3][4], -2);
  EXPECT_EQ(gCellGrid[3][5], 2);
  EXPECT_EQ(gTileGrid[3][6], 0);
  EXPECT_EQ(gTileGrid[3][7], 0);
  EXPECT_EQ(gCellGrid[3][7], -2);
  EXPECT_EQ(gTileGrid[3][8], -2);
  EXPECT_EQ(gPlayLimits.right, 800);
  EXPECT_EQ(gEntryCode, 3);
  ASSERT_FALSE(Fake().log.empty());
  EXPECT_EQ(Fake().log.back(), "stage file sys/mm/MAP0007.dat: 1 tile numbers above 1999 read as -2\n");

  // A missing map changes nothing but the entry code.
  Fake().log.clear();
  gPlayLimits.right = 5;
  LoadStage(8, 8, 9);
  EXPECT_EQ(gEntryCode, 9);
  EXPECT_EQ(gTileGrid[3][4], 20);
  EXPECT_EQ(gPlayLimits.right, 5);

  // A short map fills the rest with no tile, and a missing placement file
  // still rebuilds the cells of the new tiles.
  StageWriter t;
  t.SetTile(0, 0, 100);
  t.map.resize(10);
  Put("sys/mm/MAP0009.dat", t.map);
  LoadStage(9, 9, 0);
  EXPECT_EQ(gTileGrid[0][0], 100);
  EXPECT_EQ(gCellGrid[0][0], 2);
  EXPECT_EQ(gTileGrid[3][4], -2);
  EXPECT_EQ(gCellGrid[3][4], -2);
  // Read again (preloaded, then loaded), a file is not named again.
  LoadStage(8, 8, 9);
  LoadStage(9, 9, 0);
  // Each file that is missing or short is named in the log, once.
  EXPECT_EQ(Fake().log, Lines({"stage file sys/mm/MAP0008.dat: missing\n",
                               "stage file sys/mm/MAP0009.dat: 10 of 165888 bytes, the rest read as no tile\n",
                               "stage file sys/mm/OBJ0009.dat: missing\n"}));
}

// Map 0 loads the placements alone: the tiles stay as they were.
TEST_F(StageTest, MapZeroLoadsThePlacementsAlone) {
  StageWriter first;
  first.SetTile(2, 3, 20);
  PutStage(21, first);
  LoadStage(21, 21, 0);
  ASSERT_EQ(20, gTileGrid[2][3]);
  StageWriter second;
  second.SetPlacement(1, StageWriter::Placement{101, 0, 7, 8, 0, 0, 0, 0, 0});
  PutStage(22, second);
  World().files.erase("sys/mm/MAP0022.dat");
  LoadStage(22, 0, 0);
  EXPECT_EQ(20, gTileGrid[2][3]);
  EXPECT_EQ(7, gPlaced[1].column);
}

// Finishing a load clears each tile from 1 up whose sheet has no image, tile
// 1 included; tiles with an image and empty cells stay.
TEST_F(StageTest, FinishingClearsTilesWithoutImagesFromTileOne) {
  ASSERT_EQ(-1, gTileImages[1]);
  ASSERT_NE(-1, gTileImages[20]);
  gTileGrid[0][0] = 1;
  gTileGrid[0][1] = 20;
  gTileGrid[0][2] = 22;
  gTileGrid[0][3] = 0;
  gTileGrid[0][4] = -2;
  FinishStageLoad();
  EXPECT_EQ((std::vector<int16_t>{0, 20, 0, 0, -2}),
            (std::vector<int16_t>{gTileGrid[0][0], gTileGrid[0][1], gTileGrid[0][2], gTileGrid[0][3], gTileGrid[0][4]}));
}

TEST_F(StageTest, CacheTakesTheLaterSlotAndStopsAtTen) {
  StageWriter a, b;
  a.SetTile(1, 1, 20);
  b.SetTile(1, 1, 100);
  PutStage(2, a);
  PreloadStage(2);
  PutStage(2, b);
  PreloadStage(2);
  World().files.clear();  // from here only the cache serves
  LoadStage(2, 2, 0);
  EXPECT_EQ(gTileGrid[1][1], 100);
  PutStage(3, a);
  for (int i = 0; i < 9; ++i) PreloadStage(3);
  EXPECT_EQ(StageCacheCount(), 10);
  PutStage(4, a);
  PreloadStage(4);
  EXPECT_EQ(StageCacheCount(), 10);
  World().files.clear();
  LoadStage(4, 4, 0);  // not cached and no file: nothing
  EXPECT_EQ(gTileGrid[1][1], 100);
}

// A cached stage installs what its files install, also when a tile's image or
// cell value changed since the cache last installed it.
TEST_F(StageTest, CachedStageInstallsAsItsFilesUnderTheCurrentTileTables) {
  StageWriter s;
  s.SetTile(2, 3, 20);
  s.SetTile(2, 4, 100);
  s.SetTile(2, 5, 22);  // no image
  s.SetTile(2, 6, -5);
  PutStage(5, s);
  PreloadStage(5);
  auto fromFiles = [&] {
    LoadStage(5, 5, 0);
    return std::make_pair(std::vector<int16_t>(&gTileGrid[0][0], &gTileGrid[0][0] + kMapCells),
                          std::vector<int16_t>(&gCellGrid[0][0], &gCellGrid[0][0] + kMapCells));
  };
  const auto cached = fromFiles();  // from the cache: it holds stage 5
  EXPECT_EQ(gTileGrid[2][5], 0);
  EXPECT_EQ(gCellGrid[2][4], 2);
  EXPECT_EQ(gCellGrid[2][6], -5);
  EXPECT_EQ(fromFiles(), cached) << "a second install from the cache";
  ResetStageState();
  EXPECT_EQ(fromFiles(), cached) << "the same stage from its files";

  PreloadStage(5);
  LoadStage(5, 5, 0);
  gTileImages[20] = -1;
  TileTable[100][8] = 1;
  LoadStage(5, 5, 0);
  EXPECT_EQ(gTileGrid[2][3], 0);
  EXPECT_EQ(gCellGrid[2][4], 1);
}

TEST_F(StageTest, OutOfRangeFieldsAreHeldAndLogged) {
  StageWriter s;
  s.SetPlacement(1, {5000, 0, 2, 2, 0, 0, 0, 0, 0});
  s.SetPlacement(2, {101, 0, 2000000000, 2, 99999, -4, 0, 0, 0});
  s.SetInt(StageLayout::kLayerParallax, -100);
  s.SetInt(StageLayout::kBackTile, 4000);
  s.SetPlayLimits(0, 0, -2147483647 - 1, 2147483647);
  PutStage(5, s);
  LoadStage(5, 5, 0);
  EXPECT_EQ(PlacedObjectClass(1), 0);
  EXPECT_EQ(PlacedObjectClass(2), 1);
  EXPECT_EQ(gPlaced[2].repeatsAcross, 864);
  EXPECT_EQ(gPlaced[2].repeatsDown, 0);
  EXPECT_GT(gLayerParallax[1], -0.99f);
  EXPECT_EQ(gBackTile, 0);
  EXPECT_EQ(Fake().log.size(), 6u);
  for (const std::string& line : Fake().log) EXPECT_EQ(line.find("stage file sys/mm/OBJ0005.dat: "), 0u) << line;
}

// Every number the stage files index a table with, and every field held in
// range, at its last good value (read as written, no log line) and its first
// bad one (corrected, one log line). Anchors far past the limit would only
// fit 64 bits once turned into pixels.
TEST_F(StageTest, NumbersAtTheirTableEndsAndFieldsAtTheirLimits) {
  using L = StageWriter::Placement;
  struct Case {
    const char* what;
    std::function<void(StageWriter&)> write;
    std::function<int32_t()> read;
    int32_t expected;
    bool logged;
  };
  const auto placed = [](int32_t type, int32_t column, int32_t row, int32_t across, int32_t down) {
    return [=](StageWriter& s) { s.SetPlacement(1, L{type, 0, column, row, across, down, 0, 0, 0}); };
  };
  const auto tile = [](int16_t t) { return [=](StageWriter& s) { s.SetTile(5, 6, t); }; };
  const auto field = [](int offset, int32_t v) { return [=](StageWriter& s) { s.SetInt(offset, v); }; };
  const auto record = [](int32_t PlacedObject::*member) { return [=] { return gPlaced[1].*member; }; };
  const auto tileAt = [] { return (int32_t)gTileGrid[5][6]; };
  const auto serial = [] { return gPlaced[1].serial != 0 ? 1 : 0; };
  const Case cases[] = {
      {"tile 1999 (no image: empty)", tile(1999), tileAt, 0, false},
      {"tile 2000", tile(2000), tileAt, -2, true},
      {"tile 32767", tile(32767), tileAt, -2, true},
      {"map cut inside a cell",
       [](StageWriter& s) {
         s.SetTile(0, 4, 100);
         s.SetTile(0, 5, 100);
         s.map.resize(11);
       },
       [] { return (int32_t)gTileGrid[0][5] * 10000 + gTileGrid[0][4]; }, -2 * 10000 + 100, true},
      {"type 1999", placed(1999, 2, 2, 0, 0), serial, 0, false},
      {"type 2000", placed(2000, 2, 2, 0, 0), serial, 0, true},
      // Type 1 is the first that does not end the list: the next record is checked.
      {"type 1, then a column past the limit",
       [](StageWriter& s) {
         s.SetPlacement(1, L{1, 0, 2, 2, 0, 0, 0, 0, 0});
         s.SetPlacement(2, L{101, 0, 1000001, 2, 0, 0, 0, 0, 0});
       },
       [] { return gPlaced[2].column; }, 1000000, true},
      // Every record full: the last one is checked and placed too.
      {"the last record's column past the limit",
       [](StageWriter& s) {
         for (int k = 1; k <= StageLayout::kPlacements; ++k) s.SetPlacement(k, L{101, 0, 2, 2, 0, 0, 0, 0, 0});
         s.SetPlacement(StageLayout::kPlacements, L{101, 0, 1000001, 2, 0, 0, 0, 0, 0});
       },
       [] { return gPlaced[StageLayout::kPlacements].column; }, 1000000, true},
      {"type 0, then a column past the limit",
       [](StageWriter& s) { s.SetPlacement(2, L{101, 0, 1000001, 2, 0, 0, 0, 0, 0}); },
       [] { return gPlaced[2].serial != 0 ? 1 : 0; }, 0, false},
      {"back tile 1999", field(StageLayout::kBackTile, 1999), [] { return gBackTile; }, 1999, false},
      {"back tile 2000", field(StageLayout::kBackTile, 2000), [] { return gBackTile; }, 0, true},
      {"back tile 0", field(StageLayout::kBackTile, 0), [] { return gBackTile; }, 0, false},
      {"back tile -1", field(StageLayout::kBackTile, -1), [] { return gBackTile; }, 0, true},
      {"other back tile 1999", field(StageLayout::kAltBackTile, 1999), [] { return gAltBackTile; }, 1999, false},
      {"other back tile 2000", field(StageLayout::kAltBackTile, 2000), [] { return gAltBackTile; }, 0, true},
      {"repeats across 864", placed(101, 2, 2, 864, 0), record(&PlacedObject::repeatsAcross), 864, false},
      {"repeats across 865", placed(101, 2, 2, 865, 0), record(&PlacedObject::repeatsAcross), 864, true},
      {"repeats across -1", placed(101, 2, 2, -1, 0), record(&PlacedObject::repeatsAcross), 0, true},
      {"repeats down 96", placed(101, 2, 2, 0, 96), record(&PlacedObject::repeatsDown), 96, false},
      {"repeats down 97", placed(101, 2, 2, 0, 97), record(&PlacedObject::repeatsDown), 96, true},
      {"column 1000000", placed(101, 1000000, 2, 0, 0), record(&PlacedObject::column), 1000000, false},
      {"column 1000001", placed(101, 1000001, 2, 0, 0), record(&PlacedObject::column), 1000000, true},
      {"column -1000000", placed(101, -1000000, 2, 0, 0), record(&PlacedObject::column), -1000000, false},
      {"column -1000001", placed(101, -1000001, 2, 0, 0), record(&PlacedObject::column), -1000000, true},
      {"row 1000000", placed(101, 2, 1000000, 0, 0), record(&PlacedObject::row), 1000000, false},
      {"row 2147483647", placed(101, 2, 2147483647, 0, 0), record(&PlacedObject::row), 1000000, true},
      {"row -2147483648", placed(101, 2, -2147483647 - 1, 0, 0), record(&PlacedObject::row), -1000000, true},
      {"limit right 1000000", field(StageLayout::kPlayLimits + 12, 1000000), [] { return gPlayLimits.right; },
       1000000, false},
      {"limit right 1000001", field(StageLayout::kPlayLimits + 12, 1000001), [] { return gPlayLimits.right; },
       1000000, true},
      {"limit top -1000001", field(StageLayout::kPlayLimits, -1000001), [] { return gPlayLimits.top; }, -1000000,
       true},
      {"anchor y 1000001", field(StageLayout::kAnchors + 4, 1000001), [] { return gParallaxAnchorY; }, 1000000,
       true},
      {"parallax -98", field(StageLayout::kLayerParallax + 28, -98),
       [] { return (int32_t)std::lround(gLayerParallax[8] * 100); }, -98, false},
      {"parallax -99", field(StageLayout::kLayerParallax + 28, -99),
       [] { return (int32_t)std::lround(gLayerParallax[8] * 100); }, -98, true},
      {"edge fill 1000001", [](StageWriter& s) { s.SetEdgeBand(9, 3, 1000001, 1, 2, 3); },
       [] { return gEdgeFills[9][15]; }, 1000000, true},
      // Cell bounds are held to the map's cells 1..862 across and 1..94 down, silently.
      {"cell bound left 0", field(StageLayout::kCellBounds, 0), [] { return gCellBounds.left; }, 1, false},
      {"cell bound left 2", field(StageLayout::kCellBounds, 2), [] { return gCellBounds.left; }, 2, false},
      {"cell bound top 0", field(StageLayout::kCellBounds + 4, 0), [] { return gCellBounds.top; }, 1, false},
      {"cell bound right 861", field(StageLayout::kCellBounds + 8, 861), [] { return gCellBounds.right; }, 861,
       false},
      {"cell bound right 863", field(StageLayout::kCellBounds + 8, 863), [] { return gCellBounds.right; }, 862,
       false},
      {"cell bound bottom 93", field(StageLayout::kCellBounds + 12, 93), [] { return gCellBounds.bottom; }, 93,
       false},
      {"cell bound bottom 95", field(StageLayout::kCellBounds + 12, 95), [] { return gCellBounds.bottom; }, 94,
       false},
  };
  int n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StageWriter s;
    c.write(s);
    PutStage(++n, s);
    Fake().log.clear();
    LoadStage(n, n, 0);
    EXPECT_EQ(c.expected, c.read());
    EXPECT_EQ(c.logged ? 1u : 0u, Fake().log.size()) << (Fake().log.empty() ? "" : Fake().log[0]);
  }
}

TEST_F(StageTest, AnimationPhasesAtFrameTwenty) {
  gFrameCount = 20;
  UpdateAnimPhases();
  EXPECT_EQ(gAnimPhase[1][3], 2);
  EXPECT_EQ(gAnimPhase[2][3], 1);
  EXPECT_EQ(gAnimPhase[3][3], 0);
}

TEST_F(StageTest, TilesDrawPassByPassInsideTheBounds) {
  StageWriter s;
  s.SetTile(5, 5, 600);   // pass 1
  s.SetTile(5, 6, 100);   // pass 0, after it in the grid
  s.SetTile(5, 40, 100);  // beyond the drawn bounds
  s.SetCellBounds(1, 1, 30, 30);
  PutStage(6, s);
  LoadStage(6, 6, 0);
  UpdateCamera(60, 60, 1, -1);
  gVisibleCellSpan = 101;
  DrawStage(5, 5);
  const Lines draws = World().Lines({"DrawGraphRotatedAboutCentre("});
  ASSERT_EQ(draws.size(), 2u);
  // Tile 100 (pass 0) first at cell (5, 6); tile 600 (pass 1) after it.
  EXPECT_EQ(draws[0], "DrawGraphRotatedAboutCentre(1018,1006,6,6,1.010,0," + std::to_string(gTileImages[100]) + ",1,0)");
  EXPECT_EQ(draws[1], "DrawGraphRotatedAboutCentre(1006,1006,6,6,1.010,0," + std::to_string(gTileImages[600]) + ",1,0)");
}

TEST_F(StageTest, EdgeFillsAndBackgroundColour) {
  StageWriter s;
  s.SetEdgeBand(0, 0, 1, 10, 20, 30);   // background on
  s.SetEdgeBand(2, 0, 60, 1, 2, 3);     // layer 2 top band at y 60
  s.SetEdgeBand(2, 3, 0, 9, 9, 9);      // coordinate 0: not drawn
  s.SetInt(StageLayout::kLayerParallax + 4, 300);  // ignored without parallax
  PutStage(4, s);
  LoadStage(4, 4, 0);
  UpdateCamera(0, 0, 1, -1);
  DrawStage(1, 2);
  EXPECT_EQ(World().Lines({"DrawRectangle"}), (Lines{"DrawRectangle(0,0,2000,2000,660510,1)",
                                                     "DrawRectangle(0,0,2000,1060,66051,1)"}));
}

class CellTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    for (int r = 0; r < kMapRows; ++r) {
      for (int c = 0; c < kMapColumns; ++c) {
        gTileGrid[r][c] = -1;
        gCellGrid[r][c] = -1;
      }
    }
  }
  static void Set(int r, int c, int16_t tile) {
    gTileGrid[r][c] = tile;
    gCellGrid[r][c] = (int16_t)TileTable[tile][8];
  }
};

TEST_F(CellTest, QueriesOutsideTheMap) {
  EXPECT_EQ(ReadCell(-1, 5), 0);
  EXPECT_EQ(ReadCell(96, 5), 0);
  EXPECT_EQ(ReadCell(5, 864), 0);
  gCellGrid[0][5] = 0;
  EXPECT_EQ(TestCell(-1, 5), 1);  // reads row 0
}

TEST_F(CellTest, ForceZeroChipsNineTimesInTenAndForceOneBreaks) {
  int replaced = 0, chips = 0;
  for (int i = 0; i < 200; ++i) {
    Set(10, 10, 20);
    gLiveDebris = 0;
    ResetObjectPoolState();
    BreakCell(10, 10, 0);
    if (gTileGrid[10][10] != 20) ++replaced;
    for (int slot = kDebrisFirst; slot <= kDebrisLast; ++slot) chips += ObjectPool[slot].life > 0 ? 1 : 0;
  }
  EXPECT_GT(replaced, 5);
  EXPECT_LT(replaced, 40);
  EXPECT_GT(chips, 150);
  Set(10, 10, 20);
  BreakCell(10, 10, 1);
  EXPECT_EQ(gTileGrid[10][10], 0);  // replacement of tile 20
  EXPECT_EQ(gCellGrid[10][10], 0);
  gFinaleFlag = 1;
  Set(11, 11, 25);
  ResetObjectPoolState();
  BreakCell(11, 11, 1);
  EXPECT_EQ(gTileGrid[11][11], 0);
  for (int slot = kEffectFirst; slot <= kEffectLast; ++slot) EXPECT_EQ(ObjectPool[slot].life, 0);
}

TEST_F(CellTest, BuriedCellsCannotBreak) {
  Set(20, 20, 20);
  for (auto n : {std::pair<int, int>{19, 20}, {21, 20}, {20, 19}, {20, 21}}) gCellGrid[n.first][n.second] = -2;
  BreakCell(20, 20, 1);
  EXPECT_EQ(gTileGrid[20][20], 20);
}

TEST_F(CellTest, BreakingSpreadsThroughTheQueue) {
  // Tile 550 (kind 2) hangs below the broken cell; its sides are open.
  for (int c = 8; c <= 12; ++c) {
    gTileGrid[30][c] = 0;
    gCellGrid[30][c] = 0;
  }
  Set(30, 10, 20);
  Set(31, 10, 550);
  BreakCell(30, 10, 1);
  const QueuedBreak* q = CellBreakQueue();
  ASSERT_EQ(q[0].row, 31);
  EXPECT_EQ(q[0].column, 10);
  const int32_t timer = q[0].timer;
  EXPECT_GE(timer, 1);
  EXPECT_LE(timer, 31);
  int steps = 0;
  while (gTileGrid[31][10] == 550 && steps < 100) {
    QueueCellBreak(-1);
    ++steps;
  }
  EXPECT_EQ(steps, 41 - timer);
  EXPECT_GE(steps, 10);
  EXPECT_LE(steps, 40);
  QueueCellBreak(0, 10);
  QueueCellBreak(10, 0);
  EXPECT_EQ(CellBreakQueue()[0].timer, 0);
}

TEST_F(CellTest, CollisionStopsAtTheWallAndReflects) {
  gCellGrid[5][11] = -2;  // wall right of cell (5, 10)
  GameObject& o = ObjectPool[600];
  o.posX = 12 * 10 + 11;
  o.posY = 12 * 5 + 4;
  o.refPointY = (float)o.posY;
  o.contactCellX = 10;
  o.contactCellY = 5;
  o.velX = 2;
  CollideWithCells(600, 0, 0.2f);
  EXPECT_EQ(o.posX, 12 * 10 + 9);
  EXPECT_FLOAT_EQ(o.velX, -0.4f);
  EXPECT_EQ(o.contactFlags & 8, 8);
}

class MapObjectTest : public StageTest {};

TEST_F(MapObjectTest, ControllerFiresOnceWithinReachFromEitherSide) {
  StageWriter s;
  s.SetPlacement(1, {2, 21, 100, 10, 0, 0, 0, 50, 0});  // behaviour 2: a unit of type 21, B = 50
  PutStage(3, s);
  LoadStage(3, 3, 0);
  const float x = 1200;
  for (float camX : {x - 250, x + 199, x - 200, x + 150}) {
    gCamX = camX;
    UpdatePlacedObjects(1);
  }
  EXPECT_EQ(CountUnits(52, 21, 64, -1), 1);
  EXPECT_EQ(gPlaced[1].state[0], 1);
  EXPECT_EQ(ObjectPool[gLastSpawned].team, 0);
}

TEST_F(MapObjectTest, RepeatsDrawCopiesSideBySide) {
  StageWriter s;
  s.SetPlacement(1, {101, 0, 10, 10, 2, 0, 0, 0, 0});
  s.SetCellBounds(1, 1, 862, 94);
  PutStage(3, s);
  LoadStage(3, 3, 0);
  UpdateCamera(150, 120, 1, -1);
  gVisibleCellSpan = 101;
  DrawStage(1, 1);
  const Lines draws = World().Lines({"DrawGraphRotatedAboutCentre("});
  ASSERT_EQ(draws.size(), 3u);
  // 30 x 20 image: (30 + 1) / 12 = 2 cells across, so the copies are 24 px apart.
  EXPECT_EQ(gPlaced[1].cellsAcross, 2);
  for (int i = 0; i < 3; ++i) {
    const std::string prefix = "DrawGraphRotatedAboutCentre(" + std::to_string(1000 - 150 + 120 + 15 + 24 * i) + ",";
    EXPECT_EQ(draws[i].rfind(prefix, 0), 0u) << draws[i];
  }
}

TEST_F(MapObjectTest, AutoScrollReachesTheExitMarker) {
  StageWriter s;
  s.SetPlacement(1, {20, 0, 50, 10, 0, 0, 0, 0, 0});  // the driver at x 600
  s.SetPlacement(2, {22, 0, 60, 10, 0, 0, 0, 0, 0});  // the exit at x 720
  s.SetPlayLimits(0, 1000, 0, 0);
  PutStage(3, s);
  LoadStage(3, 3, 0);
  gScrollStep = 1.5f;
  gSURF = 0;
  gPLYy = 50;
  int frame = 0;
  while (gStageClear != 2 && frame < 1000) {
    ++frame;
    for (int record = 1; record < 500; ++record) UpdatePlacedObjects(record);
  }
  // The mark passes 720 on update 81 (600 + 81 x 1.5 = 721.5); the marker
  // that comes after the driver in the record order sees it that frame.
  EXPECT_EQ(frame, 81);
  EXPECT_EQ(gPlayLimits.left, (int)(721.5f - 153.6f));
}

TEST_F(MapObjectTest, UnsupportedScenerySwaysThenFallsOutOfTheMap) {
  StageWriter s;
  s.FillTiles(0);  // cells of value 0: nothing below -1 holds it
  s.SetPlacement(1, {501, 0, 10, 93, 0, 0, 0, 0, 0});
  PutStage(3, s);
  LoadStage(3, 3, 0);
  int updates = 0;
  float maxTilt = 0;
  while (PlacedObjectClass(1) != 0 && updates < 1000) {
    UpdatePlacedObjects(1);
    maxTilt = std::max(maxTilt, std::fabs(gPlaced[1].rotation));
    ++updates;
  }
  EXPECT_LE(maxTilt, 0.25f);
  EXPECT_GT(maxTilt, 0.05f);
  // From y 1128 at 0.5 a step until the row passes 95 (y 1164: 1164 / 12 - 1 = 96).
  EXPECT_EQ(updates, 72);
}

class MapContactTest : public CellTest {
 protected:
  // A live shot at cell (row, column), moving down by one cell this frame.
  static GameObject& Shot(int32_t row, int32_t column, int32_t threshold) {
    GameObject& o = ObjectPool[5];
    ConstructObject(&o);
    o.life = 3;
    o.slot = 5;
    o.category = kCategoryShot;
    o.mapContactMode = threshold;
    o.cellX = column;
    o.cellY = row;
    o.posX = 12 * column + 6;
    o.posY = 12 * row + 6;
    o.prevX = o.posX;
    o.prevY = o.posY - 12;
    o.velX = 1;
    o.velY = 12;
    o.pendingShiftY = 2;
    return o;
  }
};

TEST_F(MapContactTest, ShotsStopBelowTheirThresholdAndPassAtIt) {
  gCellGrid[10][10] = 0;
  GameObject& o = Shot(10, 10, 1);  // 0 < 1: solid
  TouchMap(&o);
  EXPECT_EQ(o.posY, 12 * 10 + 6 - 12);
  EXPECT_EQ(o.velX, 0.0f);
  EXPECT_EQ(o.velY, 0.0f);
  EXPECT_FLOAT_EQ(o.centreY, (float)(12 * 10 + 6 - 12 + 2));
  EXPECT_EQ(o.contactFlags, 1);
  GameObject& p = Shot(10, 10, 0);  // equal: flies on
  TouchMap(&p);
  EXPECT_EQ(p.posY, 126);
  EXPECT_EQ(p.contactFlags, 0);
  // Outside the grid the cell reads 0.
  EXPECT_EQ((TouchMap(&Shot(-3, 10, 1)), ObjectPool[5].contactFlags), 1);
  EXPECT_EQ((TouchMap(&Shot(-3, 10, 0)), ObjectPool[5].contactFlags), 0);
  // Threshold -2 or below: only the map cell is copied.
  GameObject& q = Shot(10, 10, -2);
  gCellGrid[10][10] = -5;
  TouchMap(&q);
  EXPECT_EQ(q.posY, 126);
  EXPECT_EQ(q.contactCellX, 10);
  EXPECT_EQ(q.contactCellY, 10);
}

TEST_F(MapContactTest, ForcedBreaksByDamageAndSubKind) {
  // Unforced, a breakable cell breaks 1 time in 10 (BreakCell's own chance).
  struct Case {
    int32_t damage, subKind;
    double breaks;
  };
  const Case cases[] = {{250, 0, 0.1}, {300, 14, 1.0}, {300, 15, 1.0}, {300, 0, 0.6 + 0.4 * 0.1}};
  for (const Case& c : cases) {
    constexpr int kDraws = 10000;
    int broken = 0;
    for (int i = 0; i < kDraws; ++i) {
      Set(20, 20, 20);
      GameObject& o = Shot(20, 20, -1);
      o.material = 1;
      o.contactFlags = 1;
      o.damage = c.damage;
      o.subKind = c.subKind;
      TouchMap(&o);
      broken += gTileGrid[20][20] != 20 ? 1 : 0;
    }
    EXPECT_NEAR((double)broken / kDraws, c.breaks, 0.02) << c.damage << " " << c.subKind;
  }
}

}  // namespace
}  // namespace rztest
