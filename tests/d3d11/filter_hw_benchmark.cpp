// The image filters on the device against a plain textured copy of the same
// size on the same device, in the same run (run under Wine by hand:
// scripts/wine/run <build>/bin/filter_hw_benchmark.exe; WINEDLLOVERRIDES=d3d11=
// measures the Direct3D 9 renderer once it runs filters).
//   per pass: ms of one run into a 1280 x 720 render target, timed to a
//             one-pixel read-back, as a multiple of the copy's;
//   CPU:      time of a run on a 1 x 1 rectangle (no read-back) over a
//             1 x 1 copy's.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "D3D11TestSupport.h"
#include "RzFilter.h"

using namespace ReRaz;

namespace {

constexpr int kW = 1280, kH = 720;

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return (double)t.QuadPart * 1000.0 / (double)f.QuadPart;
}

void ReadOnePixel(int32_t graph) {
  BaseImage image{};
  const PixelRect one{0, 0, 1, 1};
  if (ReadGraphToBaseImage(graph, &image, &one) == 0) DisposeBaseImage(&image);
}

// Milliseconds per call of run, the work finished by a read-back of target.
double TimePerPass(const std::function<void()>& run, int32_t target, int count) {
  run();
  ReadOnePixel(target);
  const double start = Now();
  for (int i = 0; i < count; ++i) run();
  ReadOnePixel(target);
  return (Now() - start) / count;
}

}  // namespace

int main() {
  rzwin::TempWorkingFolder folder;
  folder.SetUp();
  rzwin::PrepareEngineSettings("RzFilterBench");
  if (StartEngine() != 0) return 1;
  std::vector<uint32_t> pixels((size_t)kW * kH);
  uint32_t seed = 1;
  for (uint32_t& p : pixels) p = (seed = seed * 1664525u + 1013904223u);
  const int32_t source = rzd3d::MakeGraph(kW, kH, pixels);
  const int32_t blend = rzd3d::MakeGraph(kW, kH, pixels);
  const int32_t target = CreateDrawableGraph(kW, kH, 1);
  std::printf("renderer: %s\n", GetD3D11BackEndOps() && GetGraphicsBackEnd() == kGraphicsBackEndD3D11 ? "Direct3D 11" : "Direct3D 9");
  const int count = 30;
  const double copy = TimePerPass([&] { CopyGraphRectToGraph(source, 0, 0, 0, 0, kW, kH, 0, 0, target); }, target, count);
  std::printf("%-28s %8.3f ms\n", "copy", copy);
  struct Case {
    const char* name;
    double goal;
    std::function<int(int, int)> run;  // (width, height) of the rectangle
  };
  const Case cases[] = {
      {"Mono", 1.5, [&](int w, int h) { return ApplyGraphFilterRectTo(source, target, 0, 0, w, h, 0, 0, 0, 0, 0); }},
      {"Invert", 1.5, [&](int w, int h) { return ApplyGraphFilterRectTo(source, target, 0, 0, w, h, 0, 0, 6); }},
      {"Hsb premultiplied", 1.5, [&](int w, int h) { return ApplyGraphFilterRectTo(source, target, 0, 0, w, h, 0, 0, 23, 0, 30, 20, 10); }},
      {"Level premultiplied", 1.5, [&](int w, int h) { return ApplyGraphFilterRectTo(source, target, 0, 0, w, h, 0, 0, 25, 10, 240, 120, 0, 255); }},
      {"BrightClip premultiplied", 1.5, [&](int w, int h) { return ApplyGraphFilterRectTo(source, target, 0, 0, w, h, 0, 0, 21, 2, 1, 1, 0, 0); }},
      {"Gauss K = 8 (two passes)", 6.0, [&](int w, int h) { return ApplyGraphFilterRectTo(source, target, 0, 0, w, h, 0, 0, 1, 8, 200); }},
  };
  auto blendInto = [&](int type, int w, int h, int a, int b, int c, int d) {
    // The blend runs in place: the source is refreshed from a copy first.
    (void)w;
    (void)h;
    return ApplyGraphBlend(target, blend, 255, type, a, b, c, d);
  };
  for (const Case& c : cases) {
    const double ms = TimePerPass([&] { c.run(kW, kH); }, target, count);
    std::printf("%-28s %8.3f ms  %5.2fx copy (goal %.1fx)\n", c.name, ms, ms / copy, c.goal);
  }
  const int blends[][5] = {{33, 0, 0, 0, 0}, {18, 0, 1, 2, 12}, {6, 0, 0, 0, 0}};
  for (const auto& b : blends) {
    const double ms = TimePerPass([&] { blendInto(b[0], kW, kH, b[1], b[2], b[3], b[4]); }, target, count);
    std::printf("blend %-22d %8.3f ms  %5.2fx copy (goal 2.0x, in place: includes the final copy)\n", b[0], ms, ms / copy);
  }
  // CPU time of a run on one pixel against a one-pixel copy.
  const int calls = 2000;
  double start = Now();
  for (int i = 0; i < calls; ++i) CopyGraphRectToGraph(source, 0, 0, 0, 0, 1, 1, 0, 0, target);
  const double copyCpu = (Now() - start) / calls;
  start = Now();
  for (int i = 0; i < calls; ++i) cases[1].run(1, 1);
  const double runCpu = (Now() - start) / calls;
  ReadOnePixel(target);
  std::printf("1x1: copy %.4f ms, Invert %.4f ms, %.2fx (goal 2.0x)\n", copyCpu, runCpu, runCpu / copyCpu);
  StopEngine();
  folder.TearDown();
  return 0;
}
