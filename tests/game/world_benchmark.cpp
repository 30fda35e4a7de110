// The world's costs, run by hand (scripts/wine/run build/win/bin/world_benchmark.exe,
// or build/host/bin/world_benchmark on the host): installing a cached stage
// against a plain copy of its 771,888 bytes, and one update of a full pool of
// 1,699 live objects against the 16.67 ms frame; the engine rows are answered
// without drawing there, so only the world's own work is measured. On Windows
// also the stage drawn at zoom 6.5 by the real engine on Direct3D 11: batch
// flushes per frame against the distinct tile textures drawn.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#ifdef _WIN32
#include "D3D11/Windows/RzD3D11Call.h"
#include "Graphics/RzGraphics.h"
#include "System/RzSystem.h"
#include "System/RzWindow.h"
#endif

#include "Assets.h"
#include "EnginePort.h"
#include "ShellState.h"
#include "StageFormat.h"
#include "World.h"

namespace {

using namespace Trelvo;

// Stage bytes served in place of files: the file-read row answers from gMap when the path contains
// "MAP" and from gObj for any other path.
std::vector<uint8_t> gMap, gObj;

// Runs its body once per process, although two benchmarks call it and the library may enter each
// of them several times. The engine rows have to be replaced before the table loaders run, and
// both byte buffers filled before the stage is preloaded.
void Prepare() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  EngineTable& t = InstalledEngineTable();
  // Handles count up from 1000, so every loaded or created picture gets its own. Being static, the
  // counter can be used by lambdas that capture nothing.
  static int32_t next = 1000;
  t.AddLogNarrow = [](const char*) { return 0; };
  t.ReadEngineFile = [](const char* path, void* buffer, int64_t bytes) -> int64_t {
    const std::vector<uint8_t>& f = std::strstr(path, "MAP") ? gMap : gObj;
    // Copies the smaller of the file's size and the caller's buffer, so neither side is overrun;
    // while a buffer is still empty the read returns 0.
    const int64_t n = (int64_t)f.size() < bytes ? (int64_t)f.size() : bytes;
    std::memcpy(buffer, f.data(), (size_t)n);
    return n;
  };
  t.LoadGraphFromFile = [](const char*) { return next++; };
  t.CreateSubRectGraph = [](int, int, int, int, int32_t) { return next++; };
  t.CreateDrawableGraph = [](int, int, int) { return next++; };
  t.QueryGraphSize = [](int32_t, int32_t* w, int32_t* h) {
    if (w) *w = 24;
    if (h) *h = 24;
    return 0;
  };
  t.DeleteEngineHandle = [](int32_t) { return 0; };
  t.SetDrawTarget = [](int32_t) { return 0; };
  t.DrawGraphPartRotatedAboutCentre = [](float, float, int, int, int, int, float, float, double, double, double,
                                         int32_t, int, int, int) { return 0; };
  t.LoadSoundFromFile = [](const char*, int, int) { return -1; };
  ResetShellGlobals();
  ResetWorldState();
  gVisibleCellSpanBase = 101;
  LoadTileTable();
  LoadMapObjectTable();
  LoadEffectTable();
  // A stage that uses every cell and all 499 placements.
  StageWriter stage;
  // Rows 41 and below alternate tile 20 in even columns with tile 21 in odd ones; rows 0 to 40
  // hold -2.
  for (int r = 0; r < kMapRows; ++r) {
    for (int c = 0; c < kMapColumns; ++c) stage.SetTile(r, c, (int16_t)(r > 40 ? 20 + (c & 1) : -2));
  }
  // The first field cycles through 101 to 110 and the third spreads the placements below 860: k =
  // 122 gives 854, k = 123 gives 861 and wraps to 1.
  for (int k = 1; k <= 499; ++k) stage.SetPlacement(k, {101 + k % 10, 0, (k * 7) % 860, 30, 0, 0, 0, 0, 0});
  gMap = stage.map;
  gObj = stage.obj;
  PreloadStage(1);
}

// Setup stays outside the loop, so only LoadStage is timed; reading one cell afterwards keeps the
// optimiser from dropping the result.
void LoadStageFromCache(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    LoadStage(1, 1, 0);
    benchmark::DoNotOptimize(gCellGrid[50][50]);
  }
}
BENCHMARK(LoadStageFromCache)->Unit(benchmark::kMicrosecond);

void CopyStageBytes(benchmark::State& state) {
  std::vector<uint8_t> from(kMapFileBytes + kPlacementFileBytes, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    // Makes the copied bytes count as observed, so the copy cannot be optimised away.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(CopyStageBytes)->Unit(benchmark::kMicrosecond);

void UpdateFullPool(benchmark::State& state) {
  Prepare();
  LoadStage(1, 1, 0);
  gSURF = 300;
  // Fills every slot but 0, choosing the category by the slot's range: shots first, then units,
  // debris and effects. Slot 1000 lands at x = 200, y = 300.
  for (int slot = 1; slot < kPoolSlots; ++slot) {
    ObjectPool[slot].life = 0;
    const int32_t category = slot <= kShotLast ? kCategoryShot
                             : slot <= kUnitLast ? kCategoryUnit
                             : slot <= kDebrisLast ? kCategoryDebris
                                                   : kCategoryEffect;
    const int32_t type = category == kCategoryShot ? 0 : category == kCategoryUnit ? 101 : 2;
    SpawnObject(&ObjectPool[slot], category, type, (float)(slot % 800), (float)(200 + slot % 300), -1);
    GameObject& o = ObjectPool[slot];
    o.slot = slot;
    // The object has to outlast the loop, so its end conditions are pushed away, with an animation
    // length of 1 << 30 = 1,073,741,824 frames. A pool that emptied would make later iterations
    // cheaper.
    o.lifetime = -1;
    o.cullWhenFar = 0;
    o.animFrames = 1 << 30;
    o.velX = 0.3f;
    o.velY = 0.2f;
  }
  int frame = 0;
  for (auto _ : state) {
    // Alternates 0 and 1 from one iteration to the next, so the mean covers both kinds of half
    // frame.
    gHalfFrame = frame++ & 1;
    UpdateObjects();
    for (int slot = 1; slot < kPoolSlots; ++slot) TouchMap(&ObjectPool[slot]);
  }
  // Counted after the loop: a value under 1,699 means that the timing did not cover a full pool to
  // the end.
  state.counters["live"] = gLiveShots + gLiveUnits + gLiveDebris + gLiveEffects;
}
BENCHMARK(UpdateFullPool)->Unit(benchmark::kMillisecond);

#ifdef _WIN32
// Tiles cut from two sheets (two textures) over the whole view, drawn into
// the world layer by the stage ranges of a frame.
void DrawStageFlushes(benchmark::State& state) {
  // Set only after a successful start, so the engine starts once however often the library enters
  // this function.
  static bool started = false;
  if (!started) {
    ReRaz::SetWindowClassName("TrelvoWorldBench");
    ReRaz::ChangeWindowMode(1);
    ReRaz::SetRunWhileInactive(1);
    if (ReRaz::StartEngine() != 0) {
      state.SkipWithError("the engine does not start");
      return;
    }
    started = true;
  }
  // Prepare may already have replaced the engine rows in this process, and pictures made through
  // them would not be real. Prepare does not replace them a second time, so the benchmarks that
  // rely on them have to run before this one.
  RestoreDefaultEngineTable();
  ResetShellGlobals();
  ResetWorldState();
  gScreenW = 640;
  gScreenH = 480;
  gVisibleCellSpanBase = 101;
  SetupLayers();
  const int32_t sheetA = ReRaz::CreateDrawableGraph(120, 120, 1), sheetB = ReRaz::CreateDrawableGraph(24, 12, 1);
  ReRaz::FillGraph(sheetA, 60, 150, 200, 255, 0);
  ReRaz::FillGraph(sheetB, 150, 110, 70, 255, 0);
  LoadTileTable();
  for (int k = 0; k < 100; ++k) {
    // Cuts the 120 x 120 sheet into a hundred 12 x 12 tiles, row by row: k = 37 starts at (84, 36)
    // and becomes tile image 137.
    gTileImages[100 + k] = ReRaz::CreateSubRectGraph(12 * (k % 10), 12 * (k / 10), 12, 12, sheetA);
  }
  gTileImages[20] = ReRaz::CreateSubRectGraph(0, 0, 12, 12, sheetB);
  gTileImages[21] = ReRaz::CreateSubRectGraph(12, 0, 12, 12, sheetB);
  for (int t : {20, 21, 100}) TileTable[t][5] = TileTable[t][6] = 6;
  for (int t = 101; t < 200; ++t) TileTable[t][5] = TileTable[t][6] = 6;
  for (int r = 0; r < kMapRows; ++r) {
    for (int c = 0; c < kMapColumns; ++c) {
      // Above row 40 neighbouring cells step through all hundred images of the first sheet: row
      // 10, column 55 gives 100 + 125 % 100 = 125. From row 40 down the two tiles of the second
      // sheet alternate.
      gTileGrid[r][c] = (int16_t)(r < 40 ? 100 + (r * 7 + c) % 100 : 20 + (c & 1));
    }
  }
  gCellBounds = {1, 1, 862, 94};
  UpdateCamera(400, 480, 6.5f, -1);
  // Needs the zoom that the camera jump has just set: 101 / 6.5 = 15.5, cut to 15 cells.
  gVisibleCellSpan = (int32_t)(gVisibleCellSpanBase / gDSPs);
  gDrawnFrame = 1;
  uint64_t flushes = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    LayerOp(1, 1, 0, 255);
    const uint64_t before = ReRaz::D3D11_GetDrawCallCount();
    DrawStage(1, 1);
    DrawStage(2, 5);
    DrawStage(6, 8);
    DrawStage(9, 10);
    eng::SetDrawTarget(-2);  // ends the batch
    // The counter is a running total, so a frame's share is a difference. It is read after the
    // batch has ended, or the last flush would be missed.
    flushes += ReRaz::D3D11_GetDrawCallCount() - before;
    LayerOp(1, -1, 0, 255);
    ++frames;
  }
  state.counters["flushes_per_frame"] = frames ? (double)flushes / (double)frames : 0;
  state.counters["tile_textures"] = 2;
  state.counters["tile_layers"] = 2;  // stage layers 5 and 7
}
BENCHMARK(DrawStageFlushes)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
