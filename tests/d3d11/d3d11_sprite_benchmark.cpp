// 32 x 32 sprites from one sheet through the Direct3D 11 vertex batch, on a
// real device (run under Wine by hand: scripts/wine/run <build>/bin/d3d11_sprite_benchmark.exe).
//   SpriteDraw: time of one sprite draw, batch flushes included (with a
//               software rasteriser the flushes wait for its filling).
//   SpriteDrawCpu: the same with the viewport shrunk to one pixel after the
//               set-up, so that the device fills nothing: the renderer's and
//               the driver's cost.
//   SpriteWriteOnly: the renderer's own cost: full batches are dropped
//               instead of drawn (the batch's suppress flag), no device call.
//   EntryWriteOnly: the same through the public draw functions, unscaled and
//               rotated.
//   SpriteFrame: frames of 10,000 sprites presented without waiting for the
//                vertical blank: sprites per second through the whole pipeline.
#include <benchmark/benchmark.h>

#include <vector>

#include "D3D11TestSupport.h"

using namespace ReRaz;

namespace {

int32_t g_Sprites[16];

void SpriteDraw(benchmark::State& state) {
  GraphRecord* sprites[16];
  for (int i = 0; i < 16; ++i) sprites[i] = GetGraphRecord(g_Sprites[i], 0);
  SetBlendModeParam(17, 255);
  int n = 0;
  for (auto _ : state) {
    const int x = (n * 37) % 600, y = (n * 53) % 440;
    Graphics_Hardware_DrawGraphAtPoint(x, y, (float)x, (float)y, sprites[n & 15], nullptr, 1, 1);
    ++n;
  }
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SpriteDraw);

void SpriteDrawCpu(benchmark::State& state) {
  GraphRecord* sprites[16];
  for (int i = 0; i < 16; ++i) sprites[i] = GetGraphRecord(g_Sprites[i], 0);
  SetBlendModeParam(17, 255);
  Graphics_Hardware_DrawGraphAtPoint(0, 0, 0.0f, 0.0f, sprites[0], nullptr, 1, 1);
  const D3D11_VIEWPORT saved = g_D3D11State.viewport;
  Graphics_D3D11_DeviceState_SetViewportRect(0, 0, 1, 1);
  int n = 0;
  for (auto _ : state) {
    const int x = (n * 37) % 600, y = (n * 53) % 440;
    Graphics_Hardware_DrawGraphAtPoint(x, y, (float)x, (float)y, sprites[n & 15], nullptr, 1, 1);
    ++n;
  }
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  Graphics_D3D11_DeviceState_SetViewport(&saved);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SpriteDrawCpu);

// Draws draw(n) for the state's iterations with full batches dropped.
template <typename Draw>
void RunWriteOnly(benchmark::State& state, Draw draw) {
  SetBlendModeParam(17, 255);
  draw(0);  // the set-up and the first texture outside the timing
  g_VertexBatch.suppress = 1;
  int n = 0;
  for (auto _ : state) draw(n++);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  g_VertexBatch.suppress = 0;
  state.SetItemsProcessed(state.iterations());
}

void SpriteWriteOnly(benchmark::State& state) {
  GraphRecord* sprites[16];
  for (int i = 0; i < 16; ++i) sprites[i] = GetGraphRecord(g_Sprites[i], 0);
  RunWriteOnly(state, [&](int n) {
    const int x = (n * 37) % 600, y = (n * 53) % 440;
    Graphics_Hardware_DrawGraphAtPoint(x, y, (float)x, (float)y, sprites[n & 15], nullptr, 1, 1);
  });
}
BENCHMARK(SpriteWriteOnly);

// The public entry points into the batch: the front-end and batch cost of a
// draw. 0 unscaled; 1 rotated about the centre and scaled, a new angle each
// draw (1,024 angles in turn) as moving sprites have; 2 the same at one angle.
void EntryWriteOnly(benchmark::State& state) {
  const int kind = (int)state.range(0);
  RunWriteOnly(state, [&](int n) {
    const float x = (float)((n * 37) % 600), y = (float)((n * 53) % 440);
    const int32_t sprite = g_Sprites[n & 15];
    if (kind == 0) {
      DrawGraphAtPointFloat(x, y, sprite, 1);
    } else {
      const double angle = kind == 1 ? (n & 1023) * 0.01 : 0.3;
      DrawGraphRotatedAboutCentreFloat(x, y, 16, 16, 1.0 + (n & 3) * 0.25, angle, sprite, 1, 0, 0);
    }
  });
}
BENCHMARK(EntryWriteOnly)->Arg(0)->Arg(1)->Arg(2);

void SpriteFrame(benchmark::State& state) {
  GraphRecord* sprites[16];
  for (int i = 0; i < 16; ++i) sprites[i] = GetGraphRecord(g_Sprites[i], 0);
  SetBlendModeParam(17, 255);
  const int perFrame = (int)state.range(0);
  for (auto _ : state) {
    rzd3d::ClearBackScreen(0, 0, 0);
    for (int n = 0; n < perFrame; ++n) {
      const int x = (n * 37) % 600, y = (n * 53) % 440;
      Graphics_Hardware_DrawGraphAtPoint(x, y, (float)x, (float)y, sprites[n & 15], nullptr, 1, 1);
    }
    PresentScreen();
  }
  state.SetItemsProcessed(state.iterations() * perFrame);
}
BENCHMARK(SpriteFrame)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  rzwin::TempWorkingFolder folder;
  folder.SetUp();
  rzwin::PrepareEngineSettings("RzD3D11Bench");
  SetWaitVSync(0);
  if (StartEngine() != 0) return 1;
  rzd3d::MakeSpriteSheet(g_Sprites);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  StopEngine();
  folder.TearDown();
  return 0;
}
