// Stages: the map and placement files, the ten-slot stage cache filled at
// start-up, and the installing, clearing and finishing of a stage into the
// tile and cell grids, the stage parameters, edge fills and placed objects.
// Stage files are outside input: each image is checked once when it is read
// (tile and table numbers, parallax, limits and repeats held in range, one log
// line per kind of correction naming the file); the readers rely on that.
// Called by start-up, the game reset and mode changes.
#include <cstdio>
#include <cstring>

#include "EnginePort.h"
#include "StageFormat.h"
#include "World.h"

namespace Trelvo {

int16_t gTileGrid[kMapRows][kMapColumns];
int16_t gCellGrid[kMapRows][kMapColumns];
uint8_t gPlacementImage[kPlacementFileBytes];
int32_t gParallaxOn;
float gLayerParallax[12];
CellBounds gCellBounds;
PlayLimits gLoadedLimits, gPlayLimits;
int32_t gParallaxAnchorX, gParallaxAnchorY;
float gAnchorWeightX, gAnchorWeightY;
int32_t gBackTile, gAltBackTile;
int32_t gEdgeFills[12][25];
int32_t gEntryCode = -1;

namespace {

static_assert(kMapFileBytes == StageLayout::kMapBytes && kPlacementFileBytes == StageLayout::kObjBytes,
              "stage file sizes");

struct CacheSlot {
  int16_t map[kMapRows][kMapColumns];
  uint8_t obj[kPlacementFileBytes];
  int32_t stage;
  // The installed tile and cell grids of `map`, kept from the first load
  // under the tile tables of `derivedStamp` (0: none yet).
  int16_t tiles[kMapRows][kMapColumns];
  int16_t cells[kMapRows][kMapColumns];
  uint32_t derivedStamp;
};

struct StageCache {
  CacheSlot slots[10];
  int32_t count;
};
StageCache gCache;
int16_t gMapScratch[kMapRows][kMapColumns];

// Play limits and placement anchors beyond this are held to it, so that the
// pixel arithmetic on them stays far from overflow.
constexpr int32_t kCoordinateLimit = 1000000;

void LogCorrection(const char* path, const char* what, int count) {
  if (count == 0) return;
  char line[192];
  std::snprintf(line, sizeof line, "stage file %s: %d %s\n", path, count, what);
  eng::AddLogNarrow(line);
}

// Files already named as missing or short: a file read again (a preloaded
// stage loaded later) is named once.
struct NamedFiles {
  char paths[32][32];
  int count;
};
NamedFiles gNamed;

bool FirstNaming(const char* path) {
  for (int i = 0; i < gNamed.count; ++i) {
    if (std::strcmp(gNamed.paths[i], path) == 0) return false;
  }
  if (gNamed.count < 32) std::snprintf(gNamed.paths[gNamed.count++], sizeof gNamed.paths[0], "%s", path);
  return true;
}

// A stage file that does not open, or opens short, says so in the log.
void LogShortFile(const char* path, int64_t got, int64_t size, const char* rest) {
  if (got >= size || !FirstNaming(path)) return;
  char line[192];
  if (got < 0) {
    std::snprintf(line, sizeof line, "stage file %s: missing\n", path);
  } else {
    std::snprintf(line, sizeof line, "stage file %s: %lld of %lld bytes, the rest read as %s\n", path, (long long)got,
                  (long long)size, rest);
  }
  eng::AddLogNarrow(line);
}

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

// Holds a field of the image in range; 1 when it changed.
int HoldInt(uint8_t* at, int32_t low, int32_t high) {
  const int32_t v = ReadLe32(at);
  const int32_t held = Clamp(v, low, high);
  if (held == v) return 0;
  WriteLe32(at, held);
  return 1;
}

void ValidateMap(int16_t (*map)[kMapColumns], const char* path) {
  int bad = 0;
  for (int r = 0; r < kMapRows; ++r) {
    for (int c = 0; c < kMapColumns; ++c) {
      if (map[r][c] > 1999) {
        map[r][c] = -2;
        ++bad;
      }
    }
  }
  LogCorrection(path, "tile numbers above 1999 read as -2", bad);
}

void ValidatePlacements(uint8_t* obj, const char* path) {
  using namespace StageLayout;
  int types = 0, repeats = 0, anchors = 0;
  for (int k = 1; k <= kPlacements; ++k) {
    uint8_t* at = obj + k * kPlacementBytes;
    const int32_t type = ReadLe32(at);
    if (type < 1) break;
    if (type > 1999) {
      // Still ends nothing: the record stays free (InitPlacedObject).
      ++types;
    }
    anchors += HoldInt(at + 8, -kCoordinateLimit, kCoordinateLimit);
    anchors += HoldInt(at + 12, -kCoordinateLimit, kCoordinateLimit);
    repeats += HoldInt(at + 16, 0, kMapColumns);
    repeats += HoldInt(at + 20, 0, kMapRows);
  }
  LogCorrection(path, "placement types outside 1..1999 left free", types);
  LogCorrection(path, "repeat counts held to the map", repeats);
  LogCorrection(path, "anchor cells held in range", anchors);
  int parallax = 0;
  for (int layer = 0; layer < 8; ++layer) parallax += HoldInt(obj + kLayerParallax + 4 * layer, -98, 1000000);
  LogCorrection(path, "layer parallax values held above -0.99", parallax);
  int limits = 0;
  for (int i = 0; i < 4; ++i) limits += HoldInt(obj + kPlayLimits + 4 * i, -kCoordinateLimit, kCoordinateLimit);
  for (int i = 0; i < 2; ++i) limits += HoldInt(obj + kAnchors + 4 * i, -kCoordinateLimit, kCoordinateLimit);
  LogCorrection(path, "play limits or parallax anchors held in range", limits);
  int tiles = 0;
  for (int offset : {kBackTile, kAltBackTile}) {
    const int32_t tile = ReadLe32(obj + offset);
    if (tile < 0 || tile > 1999) {
      WriteLe32(obj + offset, 0);
      ++tiles;
    }
  }
  LogCorrection(path, "background tiles outside 0..1999 read as 0", tiles);
  int fills = 0;
  for (int record = 0; record < 10; ++record) {
    for (int band = 0; band < 4; ++band) {
      fills += HoldInt(obj + kEdgeFills + record * kEdgeFillBytes + band * 20, -kCoordinateLimit, kCoordinateLimit);
    }
  }
  LogCorrection(path, "edge-fill coordinates held in range", fills);
}

void MapPath(char* out, size_t size, int32_t n) { std::snprintf(out, size, "sys/mm/MAP%04d.dat", n); }
void ObjPath(char* out, size_t size, int32_t n) { std::snprintf(out, size, "sys/mm/OBJ%04d.dat", n); }

// Reads a map file into the image (-2 where the file is short); false when
// the file does not open.
bool ReadMap(int32_t n, int16_t (*map)[kMapColumns]) {
  char path[40];
  MapPath(path, sizeof path, n);
  static uint8_t bytes[kMapFileBytes];
  const int64_t got = eng::ReadEngineFile(path, bytes, kMapFileBytes);
  LogShortFile(path, got, kMapFileBytes, "no tile");
  if (got < 0) return false;
  for (int i = 0; i < kMapCells; ++i) {
    (&map[0][0])[i] = 2 * (int64_t)i + 1 < got ? (int16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8) : (int16_t)-2;
  }
  ValidateMap(map, path);
  return true;
}

// Reads a placement file into the image (zero where the file is short).
bool ReadObj(int32_t n, uint8_t* obj) {
  char path[40];
  ObjPath(path, sizeof path, n);
  static uint8_t bytes[kPlacementFileBytes];
  const int64_t got = eng::ReadEngineFile(path, bytes, kPlacementFileBytes);
  LogShortFile(path, got, kPlacementFileBytes, "zero");
  if (got < 0) return false;
  std::memset(obj, 0, kPlacementFileBytes);
  std::memcpy(obj, bytes, (size_t)got);
  ValidatePlacements(obj, path);
  return true;
}

CacheSlot* Cached(int32_t n) {
  CacheSlot* found = nullptr;
  for (CacheSlot& slot : gCache.slots) {
    if (slot.stage > 0 && slot.stage == n) found = &slot;
  }
  return found;
}

void ApplyParams() {
  using namespace StageLayout;
  const uint8_t* o = gPlacementImage;
  gParallaxOn = ReadLe32(o + kParallaxOn);
  for (int layer = 1; layer <= 8; ++layer) {
    gLayerParallax[layer] = (float)(ReadLe32(o + kLayerParallax + 4 * (layer - 1)) * 0.01);
  }
  gCellBounds = {ReadLe32(o + kCellBounds), ReadLe32(o + kCellBounds + 4), ReadLe32(o + kCellBounds + 8),
                 ReadLe32(o + kCellBounds + 12)};
  gLoadedLimits = {ReadLe32(o + kPlayLimits), ReadLe32(o + kPlayLimits + 4), ReadLe32(o + kPlayLimits + 8),
                   ReadLe32(o + kPlayLimits + 12)};
  gParallaxAnchorX = ReadLe32(o + kAnchors);
  gParallaxAnchorY = ReadLe32(o + kAnchors + 4);
  gAnchorWeightX = (float)(ReadLe32(o + kAnchors + 8) * 0.01);
  gAnchorWeightY = (float)(ReadLe32(o + kAnchors + 12) * 0.01);
  gBackTile = ReadLe32(o + kBackTile);
  gAltBackTile = ReadLe32(o + kAltBackTile);
  for (int record = 0; record < 10; ++record) {
    for (int i = 0; i < 25; ++i) gEdgeFills[record][i] = ReadLe32(o + kEdgeFills + record * kEdgeFillBytes + 4 * i);
  }
}

void InstallPlacements() {
  FreePlacedObjects();
  for (int k = 1; k <= StageLayout::kPlacements; ++k) {
    const uint8_t* at = gPlacementImage + k * StageLayout::kPlacementBytes;
    int32_t f[9];
    for (int i = 0; i < 9; ++i) f[i] = ReadLe32(at + 4 * i);
    if (f[0] < 1) break;
    InitPlacedObject(k, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
  }
}

// What installing reads of the tile tables: each tile's cell value and
// whether it lacks an image. `stamp` changes whenever they do, which retires
// the grids the cache derived under the old tables.
struct TileTables {
  int16_t cellOf[kTileRows];
  bool imageless[kTileRows];
  uint32_t stamp;
};
TileTables gTables;

const TileTables& CurrentTileTables() {
  TileTables now;
  for (int t = 0; t < kTileRows; ++t) {
    now.cellOf[t] = (int16_t)(uint16_t)TileTable[t][8];
    now.imageless[t] = t >= 1 && gTileImages[t] == -1;
  }
  if (gTables.stamp == 0 || std::memcmp(now.cellOf, gTables.cellOf, sizeof now.cellOf) != 0 ||
      std::memcmp(now.imageless, gTables.imageless, sizeof now.imageless) != 0) {
    now.stamp = gTables.stamp + 1;
    gTables = now;
  }
  return gTables;
}

// The cell grid from a tile grid, and the finishing step's removal of tiles
// without an image, in one pass over the cells (`from` may be `tiles`).
void DeriveCells(const int16_t* from, int16_t* tiles, int16_t* cells) {
  const TileTables& tables = CurrentTileTables();
  for (int i = 0; i < kMapCells; ++i) {
    const int16_t t = from[i];
    if (t < 0) {
      tiles[i] = cells[i] = t;
      continue;
    }
    cells[i] = tables.cellOf[t];
    // An imageless tile reads back as 0; its cell keeps the tile's value.
    tiles[i] = tables.imageless[t] ? 0 : t;
  }
}

void BuildCellsAndFinishTiles() { DeriveCells(&gTileGrid[0][0], &gTileGrid[0][0], &gCellGrid[0][0]); }

// A cached map installs as two copies once the slot holds its grids for the
// current tile tables.
void InstallCachedMap(CacheSlot& slot) {
  if (slot.derivedStamp != CurrentTileTables().stamp) {
    DeriveCells(&slot.map[0][0], &slot.tiles[0][0], &slot.cells[0][0]);
    slot.derivedStamp = gTables.stamp;
  }
  std::memcpy(gTileGrid, slot.tiles, sizeof gTileGrid);
  std::memcpy(gCellGrid, slot.cells, sizeof gCellGrid);
}

void ClampCellBounds() {
  auto clamp = [](int32_t* v, int32_t high) {
    if (*v <= 1) *v = 1;
    if (*v >= high) *v = high;
  };
  clamp(&gCellBounds.left, 862);
  clamp(&gCellBounds.right, 862);
  clamp(&gCellBounds.top, 94);
  clamp(&gCellBounds.bottom, 94);
}

}  // namespace

void PreloadStage(int32_t n) {
  if (gCache.count >= 10) return;
  CacheSlot& slot = gCache.slots[gCache.count];
  slot.derivedStamp = 0;
  if (!ReadMap(n, slot.map)) return;
  if (!ReadObj(n, slot.obj)) return;
  slot.stage = n;
  gCache.count += 1;
}

void LoadStage(int32_t placement, int32_t map, int32_t entry) {
  gEntryCode = entry;
  bool mapChanged = false, cellsBuilt = false;
  if (map > 0) {
    if (CacheSlot* slot = Cached(map)) {
      InstallCachedMap(*slot);
      cellsBuilt = true;
    } else {
      // Read aside first: a map that does not open changes nothing.
      if (!ReadMap(map, gMapScratch)) return;
      std::memcpy(gTileGrid, gMapScratch, sizeof gTileGrid);
    }
    mapChanged = true;
  }
  if (placement > 0) {
    if (const CacheSlot* slot = Cached(placement)) {
      // Only the placements and the parameter block are ever read.
      std::memcpy(gPlacementImage, slot->obj, StageLayout::kPlacementBytes * (StageLayout::kPlacements + 1));
      std::memcpy(gPlacementImage + StageLayout::kParams, slot->obj + StageLayout::kParams,
                  StageLayout::kEdgeFills + 10 * StageLayout::kEdgeFillBytes - StageLayout::kParams);
    } else if (!ReadObj(placement, gPlacementImage)) {
      // The new tiles still get their cells.
      if (mapChanged) {
        if (!cellsBuilt) BuildCellsAndFinishTiles();
        ClampCellBounds();
      }
      return;
    }
    ApplyParams();
    InstallPlacements();
  }
  gPlayLimits = gLoadedLimits;
  if (!cellsBuilt) BuildCellsAndFinishTiles();
  ClampCellBounds();
}

void FinishStageLoad() {
  for (auto& row : gTileGrid) {
    for (int16_t& t : row) {
      if (t >= 1 && gTileImages[t] == -1) t = 0;
    }
  }
  ClampCellBounds();
}

void ClearStage() {
  for (auto& row : gTileGrid) {
    for (int16_t& t : row) t = -2;
  }
  std::memset(gCellGrid, 0, sizeof gCellGrid);
  std::memset(gPlacementImage, 0, sizeof gPlacementImage);
  std::memset(gEdgeFills, 0, sizeof gEdgeFills);
  gParallaxOn = 0;
  gCellBounds = {1, 1, 30, 30};
  for (float& p : gLayerParallax) p = 0;
  gLoadedLimits = gPlayLimits = {0, 0, 0, 0};
  gParallaxAnchorX = gParallaxAnchorY = -1;
  gAnchorWeightX = gAnchorWeightY = 1.0f;
  FreePlacedObjects();
  gViewRadius = (float)(12 * gVisibleCellSpanBase);
}

int32_t StageCacheCount() { return gCache.count; }

void ResetStageState() {
  std::memset(&gCache, 0, sizeof gCache);
  gTables.stamp = 0;
  gNamed = {};
  gBackTile = gAltBackTile = 0;
  gEntryCode = -1;
  ClearStage();
}

}  // namespace Trelvo
