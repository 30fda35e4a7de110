// Frames per second of the software scene (every entry point, one row per
// blend mode and one through a blend graph, 640 x 480, 32-bit) drawn through
// the public draw functions with the hardware renderers refused, flipped to
// the window through GDI without the vertical-blank wait. Run under Wine by
// hand: scripts/wine/run <build>/bin/soft_scene_benchmark.exe. The counter
// fps counts frames per wall second; draw_ms is the drawing alone per frame.
// The screen is 32-bit; --16 (first argument) measures the 16-bit screen.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "Graphics/RzDisplay.h"
#include "SoftScene.h"
#include "WindowTestSupport.h"

using namespace ReRaz;

namespace {

int32_t g_Sprite = -1;

int32_t g_BlendGraph = -1;

void DrawScene() {
  rzsoft::ClearBackScreen();
  rzsoft::DrawScene(g_Sprite, g_BlendGraph, rzsoft::SceneModel{});
}

void SoftwareSceneFrames(benchmark::State& state) {
  double drawing = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    DrawScene();
    drawing += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    FlipScreen();
    PumpEngineMessages();
  }
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["draw_ms"] = benchmark::Counter(drawing / (double)state.iterations());
}
BENCHMARK(SoftwareSceneFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  rzwin::TempWorkingFolder folder;
  folder.SetUp();
  rzwin::PrepareEngineSettings("RzSoftwareSceneBench");
  SetHardwareRenderingWanted(0);
  SetScreenModeRequest(640, 480, argc > 1 && std::string(argv[1]) == "--16" ? 16 : 32, 60);
  SetWaitVSync(0);
  if (StartEngine() != 0 || IsHardwareInUse()) return 1;
  SetDrawClipRect(0, 0, 640, 480);
  g_Sprite = rzsoft::LoadSceneSprite();
  g_BlendGraph = rzsoft::MakeSceneBlendGraph();
  if (g_Sprite < 0 || g_BlendGraph < 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  StopEngine();
  folder.TearDown();
  return 0;
}
