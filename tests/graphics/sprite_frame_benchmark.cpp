// CPU milliseconds per frame of 10,000 sprites drawn through the public draw
// functions on the real Direct3D 11 renderer, paced at 60 Hz with the
// vertical-blank wait on (run under Wine by hand:
// scripts/wine/run <build>/bin/sprite_frame_benchmark.exe). The counter
// cpu_ms is the process's user + kernel time per frame over a turn's frames,
// message pumps included (all threads, the driver's too); draw_ms the main
// thread's time in the draw calls (flip excluded; Wine counts thread time in
// 10 ms ticks, so only its mean over many frames means anything); real_time
// is the wall time per frame. Arguments: sprites, draw (0 unscaled, 1
// rotated, 2 rotated through the size query and the core draw, the entry
// point's earlier two look-ups), opaque (blend mode 0 without the alpha
// channel instead of premultiplied alpha), drop-nothing shader (premultiplied
// frames only: the pixel shader that drops nothing is forced in place of the
// chosen one, which draws the texels the alpha test at zero fails
// transparent black; the sheet's transparent texels are black, so the pixels
// are the same and the difference is the cost of that test).
//
// A stable figure: pin the run to one quiet CPU (taskset -c N). Wine's
// Direct3D then still hands the work to a command thread, and the flip waits
// for that thread's earlier frame by spinning: on one CPU more than half the
// process's time, as much as the scheduler's slices make it. Switched off for
// this program, the main thread draws itself and cpu_ms is the work alone.
// What spread is left comes from the machine: on a shared virtual machine a
// CPU's speed follows its neighbours' load, so compare settings within one
// run (their turns are shuffled together) and over several runs. The switch:
//   scripts/wine/run reg.exe add 'HKCU\Software\Wine\AppDefaults\sprite_frame_benchmark.exe\Direct3D'
//       /v csmt /t REG_DWORD /d 0 /f
// (reg.exe delete of the same key turns it back on).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "D3D11TestSupport.h"
#include "Core/RzBase.h"
#include "Image/RzImageDecode.h"

using namespace ReRaz;

namespace {

int32_t g_Sprites[16];

double ThreadCpuMilliseconds() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  auto ms = [](const FILETIME& t) { return (double)(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime) / 10000.0; };
  return ms(kernel) + ms(user);
}

double ProcessCpuMilliseconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ms = [](const FILETIME& t) { return (double)(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime) / 10000.0; };
  return ms(kernel) + ms(user);
}

void MakeSprites() {
  std::vector<uint32_t> sheet(128 * 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const int dx = x % 32 - 16, dy = y % 32 - 16;
      const uint32_t a = dx * dx + dy * dy < 196 ? 255u : 0u;
      sheet[(size_t)y * 128 + x] = a << 24 | (uint32_t)(x * 2) << 16 | (uint32_t)(y * 2) << 8;
    }
  SetPremultipliedAlphaOnLoad(1);
  const int32_t graph = rzd3d::MakeGraph(128, 128, sheet);
  for (int i = 0; i < 16; ++i) g_Sprites[i] = CreateSubRectGraph((i % 4) * 32, (i / 4) * 32, 32, 32, graph);
}

// After the frame's first draw: the shader of the same kind without the add
// that drops nothing (the first half of the plain set) in place of the chosen
// one, which has to be of the second half.
ID3D11PixelShader* ForceDropNothingShader() {
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  const auto& plain = g_D3D11Shaders.plainTexturePS;
  const auto found = std::find(std::begin(plain), std::end(plain), g_D3D11State.pixelShader);
  const ptrdiff_t index = found - std::begin(plain), half = kPlainTextureShaders / 2;
  if (index < half || index >= kPlainTextureShaders) return nullptr;
  Graphics_D3D11_DeviceState_SetPixelShader(plain[index - half], 1);
  return plain[index - half];
}

// Returns the main thread's CPU milliseconds of the draw calls (flip
// excluded); false in *forced when the drop-nothing shader was asked for and
// did not draw the frame.
double Frame(int count, int rotated, int transparent, int frame, bool dropNothing, bool* forced) {
  rzd3d::ClearBackScreen(0, 0, 0);
  const double before = ThreadCpuMilliseconds();
  ID3D11PixelShader* shader = nullptr;
  for (int n = 0; n < count; ++n) {
    if (n == 1 && dropNothing) shader = ForceDropNothingShader();
    const float x = (float)((n * 37 + frame) % 600), y = (float)((n * 53) % 440);
    const double scale = 1.0 + (n & 3) * 0.25, angle = n * 0.01 + frame * 0.02;
    if (rotated == 1) {
      DrawGraphRotatedAboutCentreFloat(x, y, 16, 16, scale, angle, g_Sprites[n & 15], transparent, 0, 0);
    } else if (rotated == 2) {
      int32_t w = 0, h = 0;
      QueryGraphSize(g_Sprites[n & 15], &w, &h);
      const float s = (float)scale, ox = ((float)w * 0.5f - 16) * s, oy = ((float)h * 0.5f - 16) * s;
      float sn, cs;
      SinCosF((float)angle, &sn, &cs);
      DrawGraphRotatedCore(x + cs * ox - sn * oy, y + cs * oy + sn * ox, scale, angle, g_Sprites[n & 15], transparent,
                           0, 0);
    } else {
      DrawGraphAtPointFloat(x, y, g_Sprites[n & 15], transparent);
    }
  }
  const double drawing = ThreadCpuMilliseconds() - before;
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  *forced = !dropNothing || (shader && g_D3D11State.pixelShader == shader);
  FlipScreen();
  return drawing;
}

// Frames after a setting changes that are not counted: the first frames of
// a setting pay for shader and state creation and refill the caches.
constexpr int kWarmUpFrames = 3;

void SpritesAt60Hz(benchmark::State& state) {
  const int count = (int)state.range(0), rotated = (int)state.range(1), opaque = (int)state.range(2);
  const bool dropNothing = state.range(3) != 0;
  SetBlendModeParam(opaque ? 0 : 17, 255);
  int frame = 0;
  bool forced = true;
  for (int i = 0; i < kWarmUpFrames && forced; ++i) {
    Frame(count, rotated, opaque ? 0 : 1, frame++, dropNothing, &forced);
    PumpEngineMessages();
  }
  // The process's time over all the frames, message pumps included: the
  // driver's threads finish a frame's filling after its flip has returned.
  const double start = ProcessCpuMilliseconds();
  double drawing = 0;
  for (auto _ : state) {
    if (!forced) break;
    drawing += Frame(count, rotated, opaque ? 0 : 1, frame++, dropNothing, &forced);
    PumpEngineMessages();
  }
  if (!forced) {
    state.SkipWithError("the drop-nothing shader did not draw the frame");
    return;
  }
  state.counters["cpu_ms"] = benchmark::Counter((ProcessCpuMilliseconds() - start) / (double)state.iterations());
  state.counters["draw_ms"] = benchmark::Counter(drawing / (double)state.iterations());
}

double Minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Maximum(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Each setting runs in several short turns, the turns of all settings
// shuffled (main turns random interleaving on): a drift of the machine over
// the run (other work, the clock) reaches every setting alike, and the
// median with its spread (min, max) shows what is left.
BENCHMARK(SpritesAt60Hz)
    ->Args({10000, 0, 0, 0})
    ->Args({10000, 1, 0, 0})
    ->Args({10000, 2, 0, 0})
    ->Args({10000, 0, 1, 0})
    ->Args({10000, 1, 1, 0})
    ->Args({10000, 0, 0, 1})
    ->Args({10000, 1, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12)
    ->Repetitions(5)
    ->ComputeStatistics("min", Minimum)
    ->ComputeStatistics("max", Maximum);

}  // namespace

int main(int argc, char** argv) {
  rzwin::TempWorkingFolder folder;
  folder.SetUp();
  rzwin::PrepareEngineSettings("RzSpriteFrameBench");
  if (StartEngine() != 0) return 1;
  MakeSprites();
  // Turns in shuffled order unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = (int)args.size();
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  StopEngine();
  folder.TearDown();
  return 0;
}
