// What the pending model draw's test costs a 2D draw loop, in one run on a
// real Direct3D 11 device (run by hand:
//   scripts/wine/run <build>/bin/model_pending_benchmark.exe [runs]).
// Small sprites (DrawGraphAtPoint) and small filled rectangles
// (DrawFilledRectangle) go through the engine's public draw calls, with the
// renderer's own 2D draws in three builds, switched in the back-end table:
//   shipped: the library's objects;
//   kept:    the same sources compiled again into this program;
//   dropped: those sources compiled once more with the test taken out.
// kept against dropped is the test alone (same compiler, same flags, same
// object layout); shipped against kept shows what placement in another
// object alone moves. Each loop runs twice: its batches drawn into a 1 x 1
// viewport (the renderer's and the driver's cost, nothing filled), and with
// full batches dropped (the renderer's own cost, the smallest time per draw,
// so the test's largest share). The builds take turns run by run; times are
// the fastest of the runs, and the median of the runs' kept : dropped ratios
// is printed beside the ratio of the fastest, with a 95 % confidence interval
// of that median from the ranks of the sorted ratios (no assumption about
// their spread); the median shipped : kept ratio and its interval beside it
// show how far placement alone moves the same code. The interval covers the
// runs' noise, not placement: the test's cost is resolved where the kept :
// dropped interval lies clear of the placement one.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "D3D11TestSupport.h"
#include "PendingDrawCopy.h"
#include "RzMedianInterval.h"
#include "RzModel.h"
#include "WindowTestSupport.h"

using namespace ReRaz;

namespace {

// 10,000 draws take about half a millisecond: long beside the clock's step
// (0.1 us), short enough that many of the runs miss every interruption and
// that a run and the next see the machine at the same speed. More runs
// narrow the median's interval as one over their square root.
constexpr int kDraws = 10000, kDefaultRuns = 1001;
// Long beside the driver thread's polling (tens of milliseconds).
constexpr DWORD kSettleMs = 300;

enum Build { kShipped, kKept, kDropped, kBuilds };
const char* const kBuildNames[kBuilds] = {"shipped", "kept", "dropped"};

struct Loop {
  const char* name;
  int dropBatches;  // 1: full batches are dropped instead of drawn
  int sprites;      // 1: sprites, 0: filled rectangles
};
const Loop kLoops[] = {{"sprites, drawn", 0, 1},
                       {"sprites, batch dropped", 1, 1},
                       {"rectangles, drawn", 0, 0},
                       {"rectangles, batch dropped", 1, 0}};

int32_t g_Sprites[16];

using rzbench::Interval;
using rzbench::MedianInterval;
using rzd3d::Seconds;

void Draw(const Loop& loop, int n) {
  const int x = (n * 37) % 600, y = (n * 53) % 440;
  if (loop.sprites) {
    DrawGraphAtPoint(x, y, g_Sprites[n & 15], 1);
  } else {
    DrawFilledRectangle(x, y, x + 8, y + 8, 0xFF8040C0u);
  }
}

// Nanoseconds per draw of one run; the untimed first draw does the set-up,
// which puts the full viewport back.
double TimedRun(const Loop& loop) {
  Draw(loop, 0);
  if (!loop.dropBatches) Graphics_D3D11_DeviceState_SetViewportRect(0, 0, 1, 1);
  const double start = Seconds();
  for (int n = 1; n <= kDraws; ++n) Draw(loop, n);
  FlushAllDrawBatches();
  return (Seconds() - start) * 1e9 / kDraws;
}

struct Figures {
  double best[kBuilds] = {1e30, 1e30, 1e30};
  std::vector<double> ratios;     // kept : dropped of each run
  std::vector<double> placement;  // shipped : kept of each run (the same code elsewhere)
};

Figures Measure(const Loop& loop, const GraphicsBackEndOps (&tables)[kBuilds], int runs) {
  Figures f;
  g_VertexBatch.suppress = (uint32_t)loop.dropBatches;
  // The driver's command thread polls for a while after its last work; on
  // one CPU it would take turns with the loop.
  Sleep(kSettleMs);
  for (int run = 0; run < runs; ++run) {
    double ns[kBuilds];
    // Each build goes first, second and third in turn.
    for (int k = 0; k < kBuilds; ++k) {
      const int b = (run + k) % kBuilds;
      SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, &tables[b]);
      ns[b] = TimedRun(loop);
      f.best[b] = std::min(f.best[b], ns[b]);
    }
    f.ratios.push_back(ns[kKept] / ns[kDropped]);
    f.placement.push_back(ns[kShipped] / ns[kKept]);
  }
  g_VertexBatch.suppress = 0;
  std::sort(f.ratios.begin(), f.ratios.end());
  std::sort(f.placement.begin(), f.placement.end());
  return f;
}

double Percent(double ratio) { return (ratio - 1.0) * 100.0; }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : kDefaultRuns;
  rzwin::TempWorkingFolder folder;
  folder.SetUp();
  rzwin::PrepareEngineSettings("RzPendingBench");
  SetWaitVSync(0);
  if (StartEngine() != 0 || GetGraphicsBackEnd() != kGraphicsBackEndD3D11) {
    std::printf("the engine did not start on Direct3D 11\n");
    StopEngine();
    return 1;
  }
  rzd3d::MakeSpriteSheet(g_Sprites);
  SetBlendModeParam(17, 255);

  GraphicsBackEndOps tables[kBuilds] = {*GetD3D11BackEndOps(), *GetD3D11BackEndOps(), *GetD3D11BackEndOps()};
  PendingKept_InstallDraws(&tables[kKept]);
  PendingDropped_InstallDraws(&tables[kDropped]);

  int failures = 0;
  // The dispatch calls each build's own draws once its table is set.
  for (const GraphicsBackEndOps& table : tables) {
    SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, &table);
    const GraphicsBackEndOps* active = GetGraphicsBackEndOps(kGraphicsBackEndD3D11);
    if (!active || active->DrawGraphAtPoint != table.DrawGraphAtPoint ||
        active->DrawFilledRectangle != table.DrawFilledRectangle) {
      std::printf("a build's table did not take\n");
      ++failures;
    }
  }
  if (tables[kKept].DrawGraphAtPoint == tables[kShipped].DrawGraphAtPoint ||
      tables[kDropped].DrawFilledRectangle == tables[kShipped].DrawFilledRectangle) {
    std::printf("the copies did not replace the shipped draws\n");
    ++failures;
  }

  const D3D11_VIEWPORT saved = g_D3D11State.viewport;
  std::printf("%d draws a run, %d runs; ns per draw, fastest run\n", kDraws, runs);
  std::printf("%-26s %8s %8s %8s %13s %13s %21s %13s %21s\n", "loop", kBuildNames[kShipped], kBuildNames[kKept],
              kBuildNames[kDropped], "kept:dropped", "median", "95 % interval", "shipped:kept", "95 % interval");
  for (const Loop& loop : kLoops) {
    const Figures f = Measure(loop, tables, runs);
    // Nothing was pending: every test took its not-taken branch.
    if (PendingModelDraw) ++failures;
    const double share = Percent(f.best[kKept] / f.best[kDropped]);
    const Interval median = MedianInterval(f.ratios), placement = MedianInterval(f.placement);
    std::printf("%-26s %8.1f %8.1f %8.1f %+12.2f%% %+12.2f%% %+9.2f%% to %+6.2f%% %+12.2f%% %+9.2f%% to %+6.2f%%%s\n",
                loop.name, f.best[kShipped], f.best[kKept], f.best[kDropped], share,
                Percent(f.ratios[f.ratios.size() / 2]), Percent(median.low), Percent(median.high),
                Percent(f.placement[f.placement.size() / 2]), Percent(placement.low), Percent(placement.high),
                share < 1.0 ? "" : "  (goal < 1 % missed)");
  }
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, nullptr);
  Graphics_D3D11_DeviceState_SetViewport(&saved);
  StopEngine();
  folder.TearDown();
  if (failures) std::printf("a model draw was pending during the loops\n");
  return failures ? 1 : 0;
}
