// Main-thread time per drawn frame of the shell's overlays on the real engine (run under
// Wine by hand from build/win/bin, where the data set is, pinned to a quiet
// core: taskset -c N scripts/wine/run build/win/bin/hud_bench.exe [turns [warm]]):
// DrawHudScreens with a full play HUD (eight pop-ups, five boss icons, five
// lives, every counter rolling) and PauseMenu on the CONTROLS page, each
// against the same count of plain sprite draws; the HUD also against plain
// sprites drawn from as many sheets, one after another, as it ends batches,
// and the menu against as many plain sprites as it draws glyphs.
// The sides take turns one drawing each, in a random order each turn, so
// a side and its peer see the machine at the same speed (its speed swings by
// tens of per cent between runs of a second) and no side keeps a neighbour.
// Each drawing is timed on the main thread's own CPU clock, the drawing
// calls alone: setting the layer and ending the batch (the Direct3D calls,
// as many on a side as on its peer) stay outside, as do clearing and
// presenting; the batches the HUD ends between its sheets stay in, and the
// peer from as many sheets ends as many. Under Wine the renderer thread shares the pinned core and
// spins on it long after its work, and the main thread waits on it inside
// those calls; with them timed, one side's drawing swung by up to six times
// and the control below missed 1. Each turn's figure is taken net of that
// turn's idle side (the clock's own cost); the summary gives each side's
// median and each comparison's median per-turn ratio with its 95 %
// interval. A control sets two identical sides against each other: its ratio
// reads 1 within the interval when the turns are steady. A turn is a frame:
// cleared before, presented after; `warm` presents every kWarmTurnsPerPresent
// turns instead.
// `hud_bench.exe frames split` lists, per engine row each side calls,
// its calls, wall time and the Draw calls it set off per frame (the timing
// around every call adds to the totals, so only the split is to be read).
// `hud_bench.exe frames cpu` runs the sides for a sampling profiler instead
// (tests/game/hud_bench_cpu.sh reads it): each side `frames` presents of
// kCpuDraws drawings, with a pause before each side and after the last, so
// the main thread's samples split into the sides at the pauses; an idle side
// (clear, batch end, present) comes first to take the frame's own cost out.
// The menu draws into the world layer as the main loop sets it (LayerOp 1):
// laid out for that layer, on the back screen nearly all of it would fall
// outside. Its peers draw there too, and a second idle side (the layer set,
// the batch ended) takes their frame's cost out.
#include <windows.h>
#include <intrin.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>
#include <type_traits>

#include "Assets.h"
#include "Counters.h"
#include "BenchClock.h"
#include "EnginePort.h"
#include "GameObject.h"
#include "MainLoop.h"
#include "RzMedianInterval.h"
#include "Messages.h"
#include "ModeLogic.h"
#include "PauseMenu.h"
#include "D3D11/Windows/RzD3D11Call.h"
#include "SaveFiles.h"
#include "ShellScreens.h"
#include "ShellState.h"
#include "StartupLoad.h"
#include "World.h"

using namespace Trelvo;

namespace {

// Draw calls of the image and text rows since the last reset.
uint64_t Draws() {
  return EngineCallCount(EngineCall::DrawGraphRotatedAboutCentre) +
         EngineCallCount(EngineCall::DrawGraphRotatedScaledXY) + EngineCallCount(EngineCall::DrawGraphStretched) +
         EngineCallCount(EngineCall::DrawRectangle) + EngineCallCount(EngineCall::DrawScaledTextWithFont);
}

// Characters other than blanks in the texts drawn: a text draw puts one quad
// per glyph, so the menu is also set against as many plain sprites as glyphs.
uint64_t gGlyphs = 0;

int CountGlyphs(int x, int y, double scaleX, double scaleY, const char* text, uint32_t colour, int32_t font) {
  for (const char* c = text; c && *c; ++c) gGlyphs += *c != ' ' ? 1 : 0;
  return DefaultEngineTable().DrawScaledTextWithFont(x, y, scaleX, scaleY, text, colour, font);
}

// Per engine row: calls, wall time and Draw calls set off inside it, summed
// while gSplit is on.
struct RowSplit {
  uint64_t calls, flushes;
  double ms;
};
bool gSplit = false;
RowSplit gRows[static_cast<int>(EngineCall::Count)];

template <EngineCall C, typename F>
struct SplitRow;
template <EngineCall C, typename R, typename... Args>
struct SplitRow<C, R (*)(Args...)> {
  static inline R (*inner)(Args...) = nullptr;
  static R Call(Args... args) {
    RowSplit& row = gRows[static_cast<int>(C)];
    const uint64_t draws = ReRaz::D3D11_GetDrawCallCount();
    const double start = WallMs();
    if constexpr (std::is_void_v<R>) {
      inner(args...);
      row.ms += WallMs() - start;
      row.flushes += ReRaz::D3D11_GetDrawCallCount() - draws;
      ++row.calls;
    } else {
      R result = inner(args...);
      row.ms += WallMs() - start;
      row.flushes += ReRaz::D3D11_GetDrawCallCount() - draws;
      ++row.calls;
      return result;
    }
  }
};

// Wraps every drawing row of the installed table in the split.
void InstallSplit() {
  EngineTable& t = InstalledEngineTable();
#define TRELVO_ROW(R, N, P, A)                                  \
  SplitRow<EngineCall::N, decltype(t.N)>::inner = t.N;          \
  t.N = &SplitRow<EngineCall::N, decltype(t.N)>::Call;
  TRELVO_ENGINE_CALLS(TRELVO_ROW)
#undef TRELVO_ROW
}

void PrintSplit(const char* what, int frames) {
  std::printf("%s, per frame by engine row:\n", what);
  for (int i = 0; i < static_cast<int>(EngineCall::Count); ++i) {
    const RowSplit& r = gRows[i];
    if (r.calls == 0) continue;
    std::printf("  %-32s %7.1f calls %8.4f ms %5.1f Draw calls\n", EngineCallName(static_cast<EngineCall>(i)),
                (double)r.calls / frames, r.ms / frames, (double)r.flushes / frames);
  }
  std::memset(gRows, 0, sizeof gRows);
}

// Drawings per present in the cpu mode: the present (and the renderer's
// work on it) is a frame's dearest part under Wine by far; 50 of a side's
// drawings keep the idle side's share small.
constexpr int kCpuDraws = 50;
// Pauses longer than any stall of the main thread inside a side (the
// renderer's present runs a few ms), the first longer than the others and
// than any wait of the start-up, so the script's split is unambiguous.
constexpr DWORD kCpuStartPauseMs = 1500;
constexpr DWORD kCpuPauseMs = 400;

struct Result {
  double wallMs;  // per frame, the drawing only
  uint64_t drawsPerFrame;
  double flushesPerFrame, contextCallsPerFrame;
  uint64_t glyphsPerFrame;
};

// Runs one frame's drawing `frames` times into the back screen, presenting each.
Result Measure(int frames, const std::function<void()>& frame) {
  ResetEngineCallCounts();
  gGlyphs = 0;
  double wall = 0;
  uint64_t flushes = 0, contextCalls = 0;
  for (int i = 0; i < frames; ++i) {
    eng::ClearDrawTarget();
    const uint64_t draws = ReRaz::D3D11_GetDrawCallCount(), calls = ReRaz::D3D11_GetContextCallCount();
    const double start = WallMs();
    frame();
    eng::SetDrawTarget(-2);  // ends the batch
    wall += WallMs() - start;
    flushes += ReRaz::D3D11_GetDrawCallCount() - draws;
    contextCalls += ReRaz::D3D11_GetContextCallCount() - calls;
    eng::FlipScreen();
  }
  return {wall / frames, Draws() / (uint64_t)frames, (double)flushes / frames, (double)contextCalls / frames,
          gGlyphs / (uint64_t)frames};
}

// `count` plain sprites on a grid; graph(i) names the i-th one's image.
template <typename Pick>
void Sprites(uint64_t count, Pick graph) {
  for (uint64_t i = 0; i < count; ++i) {
    eng::DrawGraphRotatedAboutCentre(100 + (int)(i % 40) * 20, 100 + (int)(i / 40) * 20, 0, 0, 1.0, 0.0, graph(i), 1,
                                     0, 0);
  }
}

// From one sheet (the 40 name images are its cells).
void PlainSprites(uint64_t count) {
  Sprites(count, [](uint64_t i) { return gHud.nam[i % 40]; });
}

// The HUD's sheets are textures of their own and each change of texture
// ends a batch: the same count of plain sprites taken in as many runs from
// as many sheets shows what those batches cost by themselves.
void SheetRuns(uint64_t count, uint64_t runs) {
  const int32_t sheets[] = {gHud.nam[0], gHud.rnk[0], gHud.inc[0], gHud.mpb[0], gHud.slt[0],
                            gHud.ctr[0], gHud.unk[0], gHud.life[0], gHud.pen[0], gHud.ruiseki[0]};
  constexpr uint64_t kSheets = sizeof sheets / sizeof sheets[0];
  const uint64_t n = runs < 1 ? 1 : runs > kSheets ? kSheets : runs;
  Sprites(count, [&](uint64_t i) { return sheets[i * n / count]; });
}

void FullHud() {
  gGamePhase = 1;
  gPhaseTimer = 100;
  gHudHp = 700;
  gHudGauge = 640;
  gOxygen = 500;
  gLives = 5;
  gScore = 1234567;
  gCredits = 3;
  for (int i = 0; i < 8; ++i) ShowMessage(240 + i, 500, 0, 0);
  for (int i = 0; i < 5; ++i) {
    ObjectPool[600 + i].life = 1;
    ObjectPool[600 + i].hp = 100 * i;
    ObjectPool[600 + i].maxHp = 1000;
    IconQueue(600 + i, 200, 0);
  }
  for (int i = 0; i < 10; ++i) ShowMessage(-1, 450, 0, 0);
}

// One side of the comparisons: its drawing, the idle side its figures are
// taken net of, and whether it is a control's copy (the cpu mode skips those).
struct Side {
  const char* name;
  std::function<void()> draw;
  int idle;            // index of its idle side; -1 for an idle side itself
  bool layer = false;  // drawn into the world layer as the loop sets it
  bool copy = false;
  uint64_t* lastDraws = nullptr;  // if set, takes the draws of its last drawing
  double draws = 0, flushes = 0, glyphs = 0;  // per drawing, cpu mode
};

struct Comparison {
  const char* what;
  int side, peer;
};

// Turns whose figures are dropped: the first drawings of a side fill the
// renderer's caches and the vertex buffer's first laps.
constexpr int kWarmTurns = 50;
// Turns per present in the `warm` run. A present under Wine rasterises the
// frame in software on the same core and clears its caches: presented every
// turn, each side starts cold, as after a frame's other work; every 20th,
// nearly all start warm, which shows the drawing's own steps.
constexpr int kWarmTurnsPerPresent = 20;

// The main thread's CPU time in ns. Wall time does not do: the renderer
// thread shares the pinned core and spins there for long after its work, so
// a drawing's wall time swings by several times with what preempts it.
// GetThreadTimes steps at 10 ms under Wine; there the Linux thread clock is
// read directly (the program is a Linux process; Wine passes the system
// call through), on Windows the thread's cycles at the stamp counter's rate.
#if defined(__x86_64__)
uint64_t LinuxThreadNs() {
  struct {
    int64_t sec, nsec;
  } time{};
  long result;
  constexpr long kClockGetTime = 228, kThreadCpuClock = 3;  // x86-64 Linux numbers
  asm volatile("syscall" : "=a"(result) : "a"(kClockGetTime), "D"(kThreadCpuClock), "S"(&time) : "rcx", "r11", "memory");
  return result == 0 ? (uint64_t)time.sec * 1000000000u + (uint64_t)time.nsec : 0;
}
#endif

bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// Cycles per ns of the stamp counter, against the performance counter over
// a pause long beside the latter's step.
double CyclesPerNs() {
  LARGE_INTEGER frequency, before, after;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&before);
  const uint64_t start = __rdtsc();
  Sleep(200);
  QueryPerformanceCounter(&after);
  const uint64_t cycles = __rdtsc() - start;
  return (double)cycles / ((double)(after.QuadPart - before.QuadPart) * 1e9 / (double)frequency.QuadPart);
}

struct ThreadClock {
  bool wine = UnderWine();
  double cyclesPerNs = wine ? 1.0 : CyclesPerNs();
  double Ns() const {
#if defined(__x86_64__)
    if (wine) return (double)LinuxThreadNs();
#endif
    ULONG64 cycles = 0;
    QueryThreadCycleTime(GetCurrentThread(), &cycles);
    return (double)cycles / cyclesPerNs;
  }
};

// Ends the batch, as a frame of its own would, and puts the scale back
// after a drawing in the layer.
void EndSide(const Side& side) {
  eng::SetDrawTarget(-2);
  if (side.layer) gLayoutScale = gLayerScale;
}

// Every side draws once a turn, in an order drawn afresh, each drawing timed
// on its own; a comparison's per-turn ratio is of the two sides' net times
// in the same turn.
void RunTurns(const std::vector<Side>& sides, const std::vector<Comparison>& comparisons, int turns,
              int turnsPerPresent) {
  const ThreadClock clock;
  const size_t n = sides.size();
  std::vector<double> us(n);
  std::vector<uint64_t> draws(n);
  std::vector<std::vector<double>> net(n), ratios(comparisons.size());
  std::vector<size_t> order(n);
  for (size_t s = 0; s < n; ++s) order[s] = s;
  std::mt19937 random(34);
  for (int turn = -kWarmTurns; turn < turns; ++turn) {
    const int phase = (turn + kWarmTurns) % turnsPerPresent;
    if (phase == 0) eng::ClearDrawTarget();
    // A fresh order each turn: a side's cost depends on the one before it
    // (the renderer thread that one woke), so no side keeps a neighbour.
    std::shuffle(order.begin(), order.end(), random);
    for (const size_t s : order) {
      if (sides[s].layer) LayerOp(1, 1, 0, 255);
      const uint64_t before = Draws();
      const double start = clock.Ns();
      sides[s].draw();
      us[s] = (clock.Ns() - start) / 1000.0;
      const uint64_t drawn = Draws() - before;
      if (sides[s].lastDraws) *sides[s].lastDraws = drawn;
      if (turn >= 0) draws[s] += drawn;
      EndSide(sides[s]);
    }
    if (phase == turnsPerPresent - 1) eng::FlipScreen();
    if (turn < 0) continue;
    for (size_t s = 0; s < n; ++s) net[s].push_back(us[s] - (sides[s].idle < 0 ? 0.0 : us[(size_t)sides[s].idle]));
    for (size_t c = 0; c < comparisons.size(); ++c) {
      ratios[c].push_back(net[(size_t)comparisons[c].side].back() / net[(size_t)comparisons[c].peer].back());
    }
  }
  std::printf("turns: %d, %d per present; us per drawing (net: less its idle side), median [95 %% interval]\n", turns,
              turnsPerPresent);
  for (size_t s = 0; s < n; ++s) {
    std::sort(net[s].begin(), net[s].end());
    const rztest::Interval i = rztest::MedianInterval(net[s]);
    std::printf("  %-16s %8.2f [%.2f, %.2f]  %.1f draws\n", sides[s].name, rztest::Median(net[s]), i.low, i.high,
                (double)draws[s] / turns);
  }
  std::printf("per-turn ratio of net times, median [95 %% interval]\n");
  for (size_t c = 0; c < comparisons.size(); ++c) {
    std::sort(ratios[c].begin(), ratios[c].end());
    const rztest::Interval i = rztest::MedianInterval(ratios[c]);
    std::printf("  %-46s %-12s / %-16s %6.3f [%.3f, %.3f]\n", comparisons[c].what, sides[(size_t)comparisons[c].side].name,
                sides[(size_t)comparisons[c].peer].name, rztest::Median(ratios[c]), i.low, i.high);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 3000;
  gSplit = argc > 2 && std::strcmp(argv[2], "split") == 0;
  const bool cpuMode = argc > 2 && std::strcmp(argv[2], "cpu") == 0;
  const bool warm = argc > 2 && std::strcmp(argv[2], "warm") == 0;
  eng::SetLogFileOutput(0);
  ResetShellGlobals();
  CreateUserFolders();
  gWindowMode = 0;
  InstalledEngineTable().ReadRawFile = [](const WChar*, void*, int64_t) { return int64_t{-1}; };
  InstalledEngineTable().DrawScaledTextWithFont = CountGlyphs;
  if (LoadStartupSettings() != 0) {
    std::fprintf(stderr, "the engine did not start\n");
    return 1;
  }
  LoadTextAndFonts();
  BuildSivveltHelp();
  LoadImagesAndSounds();
  gLayoutScale = gLayerScale;
  gDrawnFrame = 1;
  FullHud();
  if (gSplit) InstallSplit();

  const auto hudFrame = [] {
    RollCounter(&gScoreRoll, gScore + 1);  // keep the wheels rolling
    DrawHudScreens();
  };
  // As the loop draws the menu: into layer 1, at its scale.
  const auto inLayer = [](std::function<void()> draw) {
    return [draw] {
      LayerOp(1, 1, 0, 255);
      draw();
      gLayoutScale = gLayerScale;
    };
  };
  const auto menuFrame = inLayer([] { PauseMenu(); });
  // The first frame of each caches the glyphs; the counts come from the next
  // few (the split mode's from all of them).
  constexpr int kCountFrames = 8;
  const int counted = gSplit ? count : kCountFrames;
  if (!gSplit) Measure(1, hudFrame);
  const Result hud = Measure(counted, hudFrame);
  if (gSplit) PrintSplit("DrawHudScreens", count);
  gMenuPage = 3;
  gMenuCursor = 7;
  if (!gSplit) Measure(1, menuFrame);
  const Result menu = Measure(counted, menuFrame);
  if (gSplit) PrintSplit("PauseMenu", count);
  if (gSplit) {
    eng::StopEngine();
    return 0;
  }
  // The glyphs were counted in the frames above: the counting stays out of the sides.
  InstalledEngineTable().DrawScaledTextWithFont = DefaultEngineTable().DrawScaledTextWithFont;
  // The HUD's draws fall as its pop-ups run out: its peers follow its last drawing.
  uint64_t hudDraws = hud.drawsPerFrame;
  const uint64_t hudRuns = (uint64_t)(hud.flushesPerFrame + 0.5);
  const uint64_t menuDraws = menu.drawsPerFrame, glyphs = menu.glyphsPerFrame;
  const auto plain = [](uint64_t n) { return [n] { PlainSprites(n); }; };
  enum { kIdle, kIdleLayer, kHud, kMenu, kHudPlain, kHudSheets, kMenuPlain, kGlyphs, kHudPlainCopy, kGlyphsCopy };
  std::vector<Side> sides = {{"idle", [] {}, -1},
                             {"idle-layer", [] {}, -1, true},
                             {"hud", hudFrame, kIdle, false, false, &hudDraws},
                             {"menu", [] { PauseMenu(); }, kIdleLayer, true},
                             {"hud-plain", [&] { PlainSprites(hudDraws); }, kIdle},
                             {"hud-sheets", [&] { SheetRuns(hudDraws, hudRuns); }, kIdle},
                             {"menu-plain", plain(menuDraws), kIdleLayer, true},
                             {"glyphs", plain(glyphs), kIdleLayer, true},
                             {"hud-plain-copy", [&] { PlainSprites(hudDraws); }, kIdle, false, true},
                             {"glyphs-copy", plain(glyphs), kIdleLayer, true, true}};
  std::printf("DrawHudScreens, full HUD: %llu draws, %.1f Draw calls, %.1f context calls; PauseMenu, CONTROLS: %llu "
              "draws, %llu glyphs, %.1f Draw calls, %.1f context calls\n",
              (unsigned long long)hudDraws, hud.flushesPerFrame, hud.contextCallsPerFrame, (unsigned long long)menuDraws,
              (unsigned long long)glyphs, menu.flushesPerFrame, menu.contextCallsPerFrame);
  if (!cpuMode) {
    RunTurns(sides,
             {{"HUD : as many plain sprites", kHud, kHudPlain},
              {"HUD : as many from as many sheets as batches", kHud, kHudSheets},
              {"menu : as many plain sprites as glyphs", kMenu, kGlyphs},
              {"menu : as many plain sprites as draws", kMenu, kMenuPlain},
              {"control, plain sprites : the same", kHudPlain, kHudPlainCopy},
              {"control, glyph sprites : the same", kGlyphs, kGlyphsCopy}},
             count, warm ? kWarmTurnsPerPresent : 1);
    eng::StopEngine();
    return 0;
  }
  std::printf("cpu sides:");
  for (const Side& side : sides) {
    if (!side.copy) std::printf(" %s", side.name);
  }
  std::printf("\ncpu frames: %d; drawings per frame: %d\n", count, kCpuDraws);
  bool first = true;
  for (Side& side : sides) {
    if (side.copy) continue;
    Sleep(first ? kCpuStartPauseMs : kCpuPauseMs);
    first = false;
    ResetEngineCallCounts();
    const uint64_t flushes = ReRaz::D3D11_GetDrawCallCount();
    for (int i = 0; i < count; ++i) {
      eng::ClearDrawTarget();
      for (int k = 0; k < kCpuDraws; ++k) {
        if (side.layer) LayerOp(1, 1, 0, 255);
        side.draw();
        EndSide(side);
      }
      eng::FlipScreen();
    }
    const double n = (double)count * kCpuDraws;
    side.draws = (double)Draws() / n;
    side.flushes = (double)(ReRaz::D3D11_GetDrawCallCount() - flushes) / n;
    side.glyphs = &side == &sides[kMenu] ? (double)glyphs : 0.0;
    if (side.lastDraws) *side.lastDraws = (uint64_t)(side.draws + 0.5);  // the HUD runs before its peers
  }
  Sleep(kCpuPauseMs);
  for (const Side& side : sides) {
    if (side.copy) continue;
    std::printf("cpu side %s: %.1f draws, %.1f Draw calls, %.1f glyphs per drawing\n", side.name, side.draws,
                side.flushes, side.glyphs);
  }
  eng::StopEngine();
  return 0;
}
