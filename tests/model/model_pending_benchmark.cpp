// What the pending model draw's test costs a 2D draw loop, on a real
// Direct3D 11 device (run by hand:
//   scripts/wine/run <build>/bin/model_pending_benchmark.exe [runs]).
// Small sprites (DrawGraphAtPoint) and small filled rectangles
// (DrawFilledRectangle) go through the engine's public draw calls, with the
// renderer's own 2D draws compiled again into this program and switched in
// the back-end table, in three roles:
//   kept:    the sources as shipped;
//   dropped: the sources with the test taken out;
//   control: the kept sources once more.
// Where code lands moves a loop this short by a percent or two either way, as
// much as the test could cost, so every role comes in several placements
// (tests/model/CMakeLists.txt sets them; each role visits every offset once).
// Each loop runs twice: its batches drawn into a 1 x 1 viewport (the
// renderer's and the driver's cost, nothing filled), and with full batches
// dropped (the renderer's own cost, the smallest time per draw, so the test's
// largest share). All copies take turns run by run; per placement, the
// median of the runs' kept : dropped and kept : control ratios is taken, and
// the table gives their mean over placements with a 95 % interval across
// placements, and that of their difference: the test's cost with what
// placement and turn order add to identical code taken off. Means over
// several processes narrow it further (each prints its per-placement medians).
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "D3D11TestSupport.h"
#include "PendingCopies.h"
#include "PendingDrawCopy.h"
#include "RzMedianInterval.h"
#include "Model/RzModel.h"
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

enum Role { kKept, kDropped, kControl, kRoles };
const char* const kRoleNames[kRoles] = {"kept", "dropped", "control"};

struct Copy {
  const char* name;
  int placement;
  Role role;
  int offset;  // bytes past a 4 KB boundary the copy's code starts at
  void (*install)(GraphicsBackEndOps*);
};
#define RZ_PENDING_ENTRY(copy, placement, role, offset) {#copy, placement, role, offset, Pending##copy##_InstallDraws},
const Copy kCopies[] = {RZ_PENDING_COPIES(RZ_PENDING_ENTRY)};
#undef RZ_PENDING_ENTRY
constexpr int kCopyCount = (int)(sizeof(kCopies) / sizeof(kCopies[0]));
constexpr int kPlacements = kCopyCount / kRoles;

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

using rztest::Median;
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
  double best[kRoles] = {1e30, 1e30, 1e30};
  // Per placement, the median over runs of kept : dropped and kept : control.
  double tested[kPlacements] = {}, control[kPlacements] = {};
};

Figures Measure(const Loop& loop, const GraphicsBackEndOps (&tables)[kCopyCount], const int (&copyOf)[kPlacements][kRoles],
                int runs) {
  Figures f;
  std::vector<double> tested[kPlacements], control[kPlacements];
  g_VertexBatch.suppress = (uint32_t)loop.dropBatches;
  // The driver's command thread polls for a while after its last work; on
  // one CPU it would take turns with the loop.
  Sleep(kSettleMs);
  for (int run = 0; run < runs; ++run) {
    double ns[kCopyCount];
    // Each copy goes first in turn, and every other run the order reverses,
    // so that no copy always follows the same one.
    for (int k = 0; k < kCopyCount; ++k) {
      const int step = run % 2 ? kCopyCount - k : k;
      const int c = (run / 2 + step) % kCopyCount;
      SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, &tables[c]);
      ns[c] = TimedRun(loop);
      f.best[kCopies[c].role] = std::min(f.best[kCopies[c].role], ns[c]);
    }
    for (int p = 0; p < kPlacements; ++p) {
      const double kept = ns[copyOf[p][kKept]];
      tested[p].push_back(kept / ns[copyOf[p][kDropped]]);
      control[p].push_back(kept / ns[copyOf[p][kControl]]);
    }
  }
  g_VertexBatch.suppress = 0;
  for (int p = 0; p < kPlacements; ++p) {
    std::sort(tested[p].begin(), tested[p].end());
    std::sort(control[p].begin(), control[p].end());
    f.tested[p] = Median(tested[p]);
    f.control[p] = Median(control[p]);
  }
  return f;
}

// A mean and the half width of its 95 % interval (Student's t: a handful of
// placements).
struct MeanAndReach {
  double mean, reach;
};
MeanAndReach MeanInterval(const std::vector<double>& v) {
  // t's 97.5 % point for 1 to 10 degrees of freedom; past that the normal
  // one with its first correction for few degrees of freedom.
  static const double kT975[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228};
  const int n = (int)v.size();
  double sum = 0.0, squares = 0.0;
  for (double x : v) sum += x;
  const double mean = sum / n;
  for (double x : v) squares += (x - mean) * (x - mean);
  const int df = n - 1;
  const double t = df <= 10 ? kT975[df - 1] : 1.96 + (1.96 * 1.96 * 1.96 + 1.96) / (4.0 * df);
  return {mean, t * std::sqrt(squares / df / n)};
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

  GraphicsBackEndOps tables[kCopyCount];
  int copyOf[kPlacements][kRoles];
  for (int c = 0; c < kCopyCount; ++c) {
    tables[c] = *GetD3D11BackEndOps();
    kCopies[c].install(&tables[c]);
    copyOf[kCopies[c].placement][kCopies[c].role] = c;
  }

  int failures = 0;
  // The dispatch calls each copy's own draws once its table is set, and no
  // two copies share them.
  for (int c = 0; c < kCopyCount; ++c) {
    SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, &tables[c]);
    const GraphicsBackEndOps* active = GetGraphicsBackEndOps(kGraphicsBackEndD3D11);
    if (!active || active->DrawGraphAtPoint != tables[c].DrawGraphAtPoint ||
        active->DrawFilledRectangle != tables[c].DrawFilledRectangle) {
      std::printf("copy %s's table did not take\n", kCopies[c].name);
      ++failures;
    }
    auto shares = [&](const GraphicsBackEndOps& t) {
      return t.DrawGraphAtPoint == tables[c].DrawGraphAtPoint || t.DrawFilledRectangle == tables[c].DrawFilledRectangle;
    };
    bool shared = shares(*GetD3D11BackEndOps());
    for (int other = 0; other < c; ++other) shared = shared || shares(tables[other]);
    if (shared) {
      std::printf("copy %s shares its draws\n", kCopies[c].name);
      ++failures;
    }
  }

  // Where the placements put the two draws the loops reach: offset mod 4096
  // (a copy's code starts at its placement's offset; the draws lie further in).
  std::printf("%d draws a run, %d runs, %d placements; the draws' offsets mod 4096 (sprite/rectangle):\n", kDraws, runs,
              kPlacements);
  std::printf("%-10s %12s %12s %12s\n", "placement", kRoleNames[kKept], kRoleNames[kDropped], kRoleNames[kControl]);
  for (int p = 0; p < kPlacements; ++p) {
    std::printf("%-10d", p);
    for (int r = 0; r < kRoles; ++r) {
      const GraphicsBackEndOps& t = tables[copyOf[p][r]];
      std::printf(" %5u/%-6u", (unsigned)((uintptr_t)t.DrawGraphAtPoint & 4095),
                  (unsigned)((uintptr_t)t.DrawFilledRectangle & 4095));
    }
    std::printf("\n");
  }

  const D3D11_VIEWPORT saved = g_D3D11State.viewport;
  std::vector<std::vector<double>> columns[3];  // per loop: kept:dropped, control, their difference, by placement
  for (const Loop& loop : kLoops) {
    const Figures f = Measure(loop, tables, copyOf, runs);
    // Nothing was pending: every test took its not-taken branch.
    if (PendingModelDraw) {
      std::printf("a model draw was pending during the loop\n");
      ++failures;
    }
    std::printf("%s: ns per draw, fastest run: kept %.1f, dropped %.1f, control %.1f; per placement (%%):\n", loop.name,
                f.best[kKept], f.best[kDropped], f.best[kControl]);
    std::vector<double> tested, control, difference;
    for (int p = 0; p < kPlacements; ++p) {
      tested.push_back(Percent(f.tested[p]));
      control.push_back(Percent(f.control[p]));
      difference.push_back(tested.back() - control.back());
    }
    const std::vector<double>* rows[] = {&tested, &control};
    const char* const rowNames[] = {"  kept:dropped", "  kept:control"};
    for (int row = 0; row < 2; ++row) {
      std::printf("%-15s", rowNames[row]);
      for (double x : *rows[row]) std::printf(" %+6.2f", x);
      std::printf("\n");
    }
    columns[0].push_back(tested);
    columns[1].push_back(control);
    columns[2].push_back(difference);
  }

  std::printf("\nmean over placements, %%, with 95 %% interval across placements\n");
  std::printf("%-26s %23s %23s %23s\n", "loop", "kept:dropped", "kept:control", "difference");
  for (size_t l = 0; l < columns[0].size(); ++l) {
    std::printf("%-26s", kLoops[l].name);
    double high = 0.0;
    for (const auto& column : columns) {
      const MeanAndReach m = MeanInterval(column[l]);
      std::printf(" %+6.2f (%+6.2f, %+6.2f)", m.mean, m.mean - m.reach, m.mean + m.reach);
      high = m.mean + m.reach;
    }
    std::printf("%s\n", high < 1.0 ? "" : "  (< 1 % not shown)");
  }
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, nullptr);
  Graphics_D3D11_DeviceState_SetViewport(&saved);
  StopEngine();
  folder.TearDown();
  return failures ? 1 : 0;
}
