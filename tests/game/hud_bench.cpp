// Main-thread time per drawn frame of the shell's overlays on the real engine (run under
// Wine by hand from build/win/bin, where the data set is:
// scripts/wine/run build/win/bin/hud_bench.exe [frames]): DrawHudScreens with
// a full play HUD (eight pop-ups, five boss icons, five lives, every counter
// rolling) and PauseMenu on the CONTROLS page, each against the same count of
// plain sprite draws; the HUD also against plain sprites drawn from as many
// sheets, one after another, as it ends batches. Per frame, the main thread's wall time of the drawing
// alone: clearing and presenting are left out (the presenter's wait dwarfs
// the drawing on a busy machine), and the thread clock is not used (under
// Wine it ticks at 10 ms and one reading costs about 0.1 ms, more than the
// drawing). The batch is ended inside the timed part, so the last Draw of
// each side is counted. Also per frame: the Direct3D 11 Draw calls (batch
// flushes) and device-context calls. Run it pinned to cores of its own.
// `hud_bench.exe frames split` also lists, per engine row each side calls,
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

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <type_traits>

#include "Assets.h"
#include "Counters.h"
#include "BenchClock.h"
#include "EnginePort.h"
#include "GameObject.h"
#include "MainLoop.h"
#include "Messages.h"
#include "ModeLogic.h"
#include "PauseMenu.h"
#include "RzD3D11Call.h"
#include "SaveFiles.h"
#include "ShellScreens.h"
#include "ShellState.h"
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

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
  gSplit = argc > 2 && std::strcmp(argv[2], "split") == 0;
  const bool cpuMode = argc > 2 && std::strcmp(argv[2], "cpu") == 0;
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
  // The cpu mode's sides run later: one frame each here caches the glyphs.
  const int timed = cpuMode ? 1 : frames;
  const Result hud = Measure(timed, hudFrame);
  if (gSplit) PrintSplit("DrawHudScreens", frames);
  gMenuPage = 3;
  gMenuCursor = 7;
  const Result menu = Measure(timed, menuFrame);
  if (gSplit) PrintSplit("PauseMenu", frames);
  const auto plain = [](uint64_t count) { return [count] { PlainSprites(count); }; };
  const auto switching = [](uint64_t count, uint64_t runs) { return [count, runs] { SheetRuns(count, runs); }; };
  if (cpuMode) {
    // The peers take the counts of the HUD's and the menu's own runs.
    struct Side {
      const char* name;
      std::function<void()> draw;
      double draws = 0, flushes = 0, glyphs = 0;  // per drawing
    };
    Side sides[] = {{"idle", [] {}},
                    {"idle-layer", inLayer([] {})},
                    {"hud", hudFrame},
                    {"menu", menuFrame},
                    {"hud-plain", [&] { PlainSprites((uint64_t)(sides[2].draws + 0.5)); }},
                    {"hud-sheets",
                     [&] { SheetRuns((uint64_t)(sides[2].draws + 0.5), (uint64_t)(sides[2].flushes + 0.5)); }},
                    {"menu-plain", inLayer([&] { PlainSprites((uint64_t)(sides[3].draws + 0.5)); })},
                    {"glyphs", inLayer([&] { PlainSprites(menu.glyphsPerFrame); })}};
    // The glyphs were counted in the frame above: the counting stays out of the sides.
    InstalledEngineTable().DrawScaledTextWithFont = DefaultEngineTable().DrawScaledTextWithFont;
    std::printf("cpu sides:");
    for (const Side& side : sides) std::printf(" %s", side.name);
    std::printf("\ncpu frames: %d; drawings per frame: %d\n", frames, kCpuDraws);
    for (Side& side : sides) {
      Sleep(&side == sides ? kCpuStartPauseMs : kCpuPauseMs);
      ResetEngineCallCounts();
      const uint64_t flushes = ReRaz::D3D11_GetDrawCallCount();
      for (int i = 0; i < frames; ++i) {
        eng::ClearDrawTarget();
        for (int k = 0; k < kCpuDraws; ++k) {
          side.draw();
          eng::SetDrawTarget(-2);  // ends the batch, as a frame of its own would
        }
        eng::FlipScreen();
      }
      const double n = (double)frames * kCpuDraws;
      side.draws = (double)Draws() / n;
      side.flushes = (double)(ReRaz::D3D11_GetDrawCallCount() - flushes) / n;
      side.glyphs = &side == &sides[3] ? (double)menu.glyphsPerFrame : 0.0;
    }
    Sleep(kCpuPauseMs);
    for (const Side& side : sides) {
      std::printf("cpu side %s: %.1f draws, %.1f Draw calls, %.1f glyphs per drawing\n", side.name, side.draws,
                  side.flushes, side.glyphs);
    }
    eng::StopEngine();
    return 0;
  }
  const Result hudPeer = Measure(frames, plain(hud.drawsPerFrame));
  const Result hudRunsPeer =
      Measure(frames, switching(hud.drawsPerFrame, (uint64_t)(hud.flushesPerFrame + 0.5)));
  const Result menuPeer = Measure(frames, inLayer(plain(menu.drawsPerFrame)));
  const Result glyphPeer = Measure(frames, inLayer(plain(menu.glyphsPerFrame)));
  std::printf("frames: %d; per frame, the drawing only (clear and present left out)\n", frames);
  const auto line = [](const char* what, const Result& r, const Result& peer) {
    std::printf("%s (%llu draws): %.3f ms; as many plain sprites: %.3f ms; ratio %.2f\n", what,
                (unsigned long long)r.drawsPerFrame, r.wallMs, peer.wallMs, r.wallMs / peer.wallMs);
    std::printf("  per frame: %.1f Draw calls, %.1f context calls; plain: %.1f, %.1f\n", r.flushesPerFrame,
                r.contextCallsPerFrame, peer.flushesPerFrame, peer.contextCallsPerFrame);
  };
  line("DrawHudScreens, full HUD", hud, hudPeer);
  std::printf("  as many plain sprites in %.0f runs from as many sheets: %.3f ms (%.1f Draw calls); ratio %.2f\n",
              hud.flushesPerFrame, hudRunsPeer.wallMs, hudRunsPeer.flushesPerFrame, hud.wallMs / hudRunsPeer.wallMs);
  line("PauseMenu, CONTROLS", menu, menuPeer);
  std::printf("  its %llu glyphs as as many plain sprites: %.3f ms; ratio %.2f\n",
              (unsigned long long)menu.glyphsPerFrame, glyphPeer.wallMs, menu.wallMs / glyphPeer.wallMs);
  eng::StopEngine();
  return 0;
}
