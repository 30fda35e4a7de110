// The world's per-frame object costs, run by hand (build/host/bin/world_update_benchmark,
// or scripts/wine/run build/win/bin/world_update_benchmark.exe): the hit pass over
// 1,099 live mixed objects and the whole object update of a full pool against
// the 16.67 ms frame, and the draw list against the bubble sort its order is
// defined by (the lists are compared once before timing).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <utility>

#include "Assets.h"
#include "BusyPool.h"
#include "EnginePort.h"
#include "ShellState.h"
#include "World.h"

namespace {

using namespace Trelvo;

void Quiet() {
  EngineTable& t = InstalledEngineTable();
  static int32_t next = 1000;
  t.AddLogNarrow = [](const char*) { return 0; };
  t.LoadGraphFromFile = [](const char*) { return -1; };
  t.CreateSubRectGraph = [](int, int, int, int, int32_t) { return next++; };
  t.CreateDrawableGraph = [](int, int, int) { return next++; };
  t.QueryGraphSize = [](int32_t, int32_t* w, int32_t* h) {
    if (w) *w = 24;
    if (h) *h = 24;
    return 0;
  };
  t.DeleteEngineHandle = [](int32_t) { return 0; };
  t.SetDrawTarget = [](int32_t) { return 0; };
  t.SetBlendModeParam = [](int, int) { return 0; };
  t.LoadSoundFromFile = [](const char*, int, int) { return -1; };
  ResetShellGlobals();
  ResetWorldState();
  LoadEffectTable();
  gSURF = 100;
  for (auto& row : gCellGrid) {
    for (int16_t& cell : row) cell = -1;
  }
}

// Shots, units and debris spread over a 600 x 300 field, all alive and
// colliding; effects fill the rest when `effects` is set.
void FillPool(bool effects) {
  Quiet();
  const int32_t last = effects ? kEffectLast : kDebrisLast;
  for (int32_t slot = 1; slot <= last; ++slot) {
    SpawnBusySlot(slot, (float)(200 + (slot * 37) % 600), (float)(150 + (slot * 53) % 300));
  }
  for (int32_t slot = 1; slot <= last; ++slot) UpdateAttachPoints(&ObjectPool[slot]);
}

void ResolveHitsMixed(benchmark::State& state) {
  FillPool(false);
  int32_t frame = 0;
  for (auto _ : state) {
    gFrameCount = frame++ * 3;  // every pair tested, as on the first of three frames
    ResolveHits();
  }
  int live = 0;
  for (int s = 1; s <= kDebrisLast; ++s) live += ObjectPool[s].life > 0 ? 1 : 0;
  state.counters["live"] = live;
}
BENCHMARK(ResolveHitsMixed)->Unit(benchmark::kMicrosecond);

void FrameUpdateFullPool(benchmark::State& state) {
  FillPool(true);
  int32_t frame = 0;
  for (auto _ : state) {
    gFrameCount = frame;
    gHalfFrame = frame++ & 1;
    UpdateObjects();
    for (int slot = 1; slot < kPoolSlots; ++slot) UpdateAttachPoints(&ObjectPool[slot]);
    for (int slot = 1; slot < kPoolSlots; ++slot) TouchMap(&ObjectPool[slot]);
    ResolveHits();
    state.PauseTiming();
    if (frame % 60 == 0) FillPool(true);  // keep the pool full
    state.ResumeTiming();
  }
}
BENCHMARK(FrameUpdateFullPool)->Unit(benchmark::kMicrosecond);

void PrepareKeys() {
  Quiet();
  for (int s = 1; s < kPoolSlots; ++s) ObjectPool[s].refPointY = (float)((s * 7919) % 977 - 300);
  gViewRadius = -1;
}

// The order the list is defined by: n - 1 passes of neighbour swaps.
void BubbleList(int32_t* list, int32_t* keys) {
  const int n = kPoolSlots - 1;
  for (int s = 1; s <= n; ++s) list[s] = s, keys[s] = (int32_t)ObjectPool[s].refPointY;
  for (int p = 1; p <= n - 1; ++p) {
    for (int j = n; j >= p + 1; --j) {
      if (keys[j - 1] > keys[j]) std::swap(keys[j - 1], keys[j]), std::swap(list[j - 1], list[j]);
    }
  }
}

void DrawListSort(benchmark::State& state) {
  PrepareKeys();
  static int32_t list[kPoolSlots], keys[kPoolSlots];
  BubbleList(list, keys);
  gFrameCount = 1;
  BuildDrawList();
  for (int e = 1; e < kPoolSlots; ++e) {
    if (gDrawList[e] != list[e]) {
      state.SkipWithError("the draw list differs from the bubble sort");
      return;
    }
  }
  for (auto _ : state) {
    gFrameCount = 1;
    BuildDrawList();
    benchmark::DoNotOptimize(gDrawList[1]);
  }
}
BENCHMARK(DrawListSort)->Unit(benchmark::kMicrosecond);

void DrawListBubbleSort(benchmark::State& state) {
  PrepareKeys();
  static int32_t list[kPoolSlots], keys[kPoolSlots];
  for (auto _ : state) {
    BubbleList(list, keys);
    benchmark::DoNotOptimize(list[1]);
  }
}
BENCHMARK(DrawListBubbleSort)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
