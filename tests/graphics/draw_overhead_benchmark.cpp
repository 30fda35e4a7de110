// The front-end's cost per draw: the public draw entry points into a null
// back end (every operation returns 0 at once), against calling the null
// operation directly. The difference is the front-end's overhead: handle
// validation, the prologue and the bracket.
#include <benchmark/benchmark.h>

#include "FakeGraphics.h"
#include "Graphics/RzGraphDraw.h"

using namespace ReRaz;

namespace {

int NullDrawGraphAtPoint(int, int, float, float, GraphRecord*, GraphRecord*, int, int) { return 0; }
int NullDrawGraphRotated(int, int, float, float, double, double, GraphRecord*, GraphRecord*, int, int, int, int) {
  return 0;
}
int NullDrawFilledRectangle(int, int, int, int, uint32_t) { return 0; }
int NullDrawVertexArray2D(const Vertex2D*, int, int, GraphRecord*, int) { return 0; }

// Starts as a copy of the fake table, so operations not replaced in Start keep the fakes'
// behaviour. It has static storage because the override is given its address, not a temporary's.
GraphicsBackEndOps g_Null;
int32_t g_Sprite = -1;

void Start() {
  rzfake::InstallFakes();
  g_Null = *rzfake::FakeD3D11();
  g_Null.DrawGraphAtPoint = NullDrawGraphAtPoint;
  g_Null.DrawGraphRotated = NullDrawGraphRotated;
  g_Null.DrawFilledRectangle = NullDrawFilledRectangle;
  g_Null.DrawVertexArray2D = NullDrawVertexArray2D;
  g_Null.FlushVertexBatch = [](int, int) { return 0; };
  g_Null.SetProjectionMatrix = [](const Mat44F*) { return 0; };
  // The table is filled in before its address is handed over and before graphics start, so the
  // null operations are already in place when the sprite is created.
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, &g_Null);
  rzfake::StartGraphicsWithFakes();
  BaseImage image = rzfake::MakeGradient(32, 32);
  g_Sprite = CreateGraphFromBaseImage(&image, nullptr, 0);
  DisposeBaseImage(&image);
  SetDrawClipRect(0, 0, 640, 480);
  SetBlendModeParam(17, 255);
}

void DirectNullCall(benchmark::State& state) {
  // Looked up once, outside the timed loop, so the baseline carries no handle lookup per draw.
  GraphRecord* sprite = GetGraphRecord(g_Sprite, 0);
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Graphics_Hardware_DrawGraphAtPoint(n & 511, n & 255, 0, 0, sprite, nullptr, 1, 1));
    ++n;
  }
}
BENCHMARK(DirectNullCall);

void DrawGraphAtPointNull(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    // The masks keep x in 0..511 and y in 0..255. The 32 x 32 sprite therefore ends at 543, 287 at
    // most, inside the 640 x 480 clip rectangle, and no iteration is clipped.
    benchmark::DoNotOptimize(DrawGraphAtPoint(n & 511, n & 255, g_Sprite, 1));
    ++n;
  }
}
BENCHMARK(DrawGraphAtPointNull);

void DrawGraphRotatedNull(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DrawGraphRotatedAboutCentre(n & 511, n & 255, 16, 16, 1.5, 0.3, g_Sprite, 1, 0, 0));
    ++n;
  }
}
BENCHMARK(DrawGraphRotatedNull);

void DrawFilledRectangleNull(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DrawFilledRectangle(n & 511, 0, (n & 511) + 8, 8, 0xFFFFFFFFu));
    ++n;
  }
}
BENCHMARK(DrawFilledRectangleNull);

// Four vertices with colour scaling (blend parameter below 255).
void DrawVertexArrayScaledNull(benchmark::State& state) {
  Vertex2D v[4] = {};
  // Set once outside the loop, so the state change itself is not timed. The values from Start are
  // put back afterwards because blend state outlasts this function and would alter whatever runs
  // next.
  SetBlendModeParam(1, 128);
  for (auto _ : state) benchmark::DoNotOptimize(DrawVertexArray2D(v, 4, 5, g_Sprite, 1));
  SetBlendModeParam(17, 255);
}
BENCHMARK(DrawVertexArrayScaledNull);

}  // namespace

int main(int argc, char** argv) {
  // Must precede the run: g_Sprite is -1 until Start creates the graph.
  Start();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  rzfake::StopGraphics();
  return 0;
}
