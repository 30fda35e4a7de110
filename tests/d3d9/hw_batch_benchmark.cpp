// The two hardware renderers' vertex batches side by side, in one run: the
// engine starts on Direct3D 11, then again with the Direct3D 11 table refusing
// to start, so that the start falls back to Direct3D 9 as on a machine
// without Direct3D 11. For each renderer:
//   batch ns/quad:  one 32 x 32 sprite draw with full batches dropped instead
//                   of drawn (no device call): the renderer's own CPU cost;
//   device ns/quad: the same with the batches drawn into a 1 x 1 viewport:
//                   the renderer's and the driver's cost, hardly any filling;
//   calls/frame:    device calls (Direct3D 11: context calls) of one frame of
//                   a fixed sequence of state changes and draws, present
//                   included, counted by the renderer's call layer.
// Times are the fastest of several wall-clock runs, which on a shared machine
// keeps most of what other work adds out. Run by hand:
//   scripts/wine/run <build>/bin/hw_batch_benchmark.exe
#include <windows.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "D3D11TestSupport.h"
#include "D3D11/Windows/RzD3D11Call.h"
#include "D3D9/Windows/RzD3D9Call.h"
#include "D3D9/Windows/RzD3D9State.h"

using namespace ReRaz;

namespace {

// What differs between the two renderers' batches.
struct Renderer {
  const char* name;
  void (*dropBatches)(int on);
  void (*flush)();
  void (*tinyViewport)(bool on);
  uint64_t (*deviceCalls)();
};

const Renderer kD3D11{
    "Direct3D 11", [](int on) { g_VertexBatch.suppress = on; }, [] { Graphics_D3D11_FlushVertexBatch(-1, 0); },
    [](bool on) {
      static D3D11_VIEWPORT saved;
      if (on) {
        saved = g_D3D11State.viewport;
        Graphics_D3D11_DeviceState_SetViewportRect(0, 0, 1, 1);
      } else {
        Graphics_D3D11_DeviceState_SetViewport(&saved);
      }
    },
    D3D11_GetContextCallCount};

const Renderer kD3D9{
    "Direct3D 9", [](int on) { g_D3D9Batch.drawSuppress = on; }, [] { Graphics_D3D9_FlushVertexBatch(0); },
    [](bool on) {
      static D3DVIEWPORT9 saved;
      if (on) {
        saved = g_D3D9State.viewport;
        Graphics_D3D9_DeviceState_SetViewportRect(0, 0, 1, 1);
      } else {
        Graphics_D3D9_DeviceState_SetViewport(&saved);
      }
    },
    D3D9_GetTotalCallCount};

struct Figures {
  double batchNs = 0, deviceNs = 0;
  double batchCalls = 0;  // device calls per quad while batches are dropped
  uint64_t callsPerFrame = 0;
};

using rzd3d::Seconds;

std::vector<GraphRecord*> MakeSprites() {
  std::vector<uint32_t> sheet(128 * 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) sheet[(size_t)y * 128 + x] = 0xFF000000u | (uint32_t)(x * 2) << 16 | (uint32_t)(y * 2) << 8;
  const int32_t graph = rzd3d::MakeGraph(128, 128, sheet);
  std::vector<GraphRecord*> sprites;
  for (int i = 0; i < 16; ++i)
    sprites.push_back(GetGraphRecord(CreateSubRectGraph((i % 4) * 32, (i / 4) * 32, 32, 32, graph), 0));
  return sprites;
}

void DrawSprites(const std::vector<GraphRecord*>& sprites, int count) {
  for (int n = 0; n < count; ++n) {
    const int x = (n * 37) % 600, y = (n * 53) % 440;
    Graphics_Hardware_DrawGraphAtPoint(x, y, (float)x, (float)y, sprites[n & 15], nullptr, 1, 1);
  }
}

constexpr int kTimedQuads = 100000, kTimedRuns = 7;

// Nanoseconds per sprite draw, the fastest of the runs.
double NsPerQuad(const Renderer& r, const std::vector<GraphRecord*>& sprites) {
  constexpr int kQuads = kTimedQuads, kRuns = kTimedRuns;
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    const double start = Seconds();
    DrawSprites(sprites, kQuads);
    r.flush();
    const double ns = (Seconds() - start) * 1e9 / kQuads;
    if (ns < best) best = ns;
  }
  return best;
}

// One frame: a clear, sprites in three blend modes, a filled box and a line
// between them, the present.
void FixedFrame(const std::vector<GraphRecord*>& sprites) {
  SetDrawTarget(kScreenBack);
  SetBackgroundColor(0, 0, 0, 255);
  ClearDrawTarget(nullptr);
  SetBlendModeParam(17, 255);
  DrawSprites(sprites, 200);
  SetBlendModeParam(1, 128);
  DrawFilledRectangle(10, 10, 200, 100, MakeScreenColorValue(255, 0, 0));
  DrawSprites(sprites, 200);
  SetBlendModeParam(0, 255);
  DrawLineSegment(0, 0, 300, 200, MakeScreenColorValue(0, 255, 0), 1);
  DrawSprites(sprites, 200);
  SetBlendModeParam(17, 255);
  PresentScreen();
}

Figures Measure(const Renderer& r) {
  Figures f;
  const std::vector<GraphRecord*> sprites = MakeSprites();
  SetBlendModeParam(17, 255);
  DrawSprites(sprites, 1);  // the state of the loop is in place before it is timed
  r.dropBatches(1);
  const uint64_t calls = r.deviceCalls();
  f.batchNs = NsPerQuad(r, sprites);
  f.batchCalls = (double)(r.deviceCalls() - calls) / ((double)kTimedRuns * kTimedQuads);
  r.dropBatches(0);
  r.tinyViewport(true);
  f.deviceNs = NsPerQuad(r, sprites);
  r.tinyViewport(false);
  for (int frame = 0; frame < 3; ++frame) {  // the last frame, its state already warm
    const uint64_t before = r.deviceCalls();
    FixedFrame(sprites);
    f.callsPerFrame = r.deviceCalls() - before;
  }
  return f;
}

int g_Failures = 0;

bool RunOn(const Renderer& r, int backEnd, Figures* out) {
  rzwin::PrepareEngineSettings("RzBatchBench");
  SetWaitVSync(0);
  if (StartEngine() != 0 || GetGraphicsBackEnd() != backEnd) {
    std::printf("%s: the engine did not start on it\n", r.name);
    ++g_Failures;
    StopEngine();
    return false;
  }
  *out = Measure(r);
  StopEngine();
  return true;
}

}  // namespace

int main() {
  rzwin::TempWorkingFolder folder;
  folder.SetUp();
  Figures d3d11, d3d9;
  const bool have11 = RunOn(kD3D11, kGraphicsBackEndD3D11, &d3d11);
  bool have9 = false;
  {
    const rzd3d::D3D11Refused onD3D9;
    have9 = RunOn(kD3D9, kGraphicsBackEndD3D9, &d3d9);
  }
  folder.TearDown();
  std::printf("%-12s %14s %17s %15s %12s\n", "renderer", "batch ns/quad", "batch calls/quad", "device ns/quad",
              "calls/frame");
  for (const auto& row : {std::make_pair(&kD3D11, &d3d11), std::make_pair(&kD3D9, &d3d9)}) {
    if (row.first == &kD3D11 ? !have11 : !have9) continue;
    const Figures& f = *row.second;
    std::printf("%-12s %14.1f %17.3f %15.1f %12llu\n", row.first->name, f.batchNs, f.batchCalls, f.deviceNs,
                (unsigned long long)f.callsPerFrame);
  }
  if (have11 && have9)
    std::printf("Direct3D 9 : Direct3D 11 time per quad: batch %.2f, device %.2f\n", d3d9.batchNs / d3d11.batchNs,
                d3d9.deviceNs / d3d11.deviceNs);
  return g_Failures ? 1 : 0;
}
