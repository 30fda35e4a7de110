// The image filters on the device against a plain textured copy of the same
// size on the same device, in the same run (run under Wine by hand:
// scripts/wine/run <build>/bin/filter_hw_benchmark.exe; WINEDLLOVERRIDES=d3d11=
// measures the Direct3D 9 renderer).
//   copies:   "draw", the source drawn into the target by the 2D draw (no
//             blending), the batch handed to the device after each draw;
//             "rect", CopyGraphRectToGraph (Direct3D 11 draws a textured
//             quad, Direct3D 9 asks the device for a surface copy);
//   per pass: ms of one run into a 1280 x 720 render target, timed to a
//             one-pixel read-back, as multiples of both copies'; a blend
//             pass writes into another graph, the in-place blend adds the
//             final copy the in-place framing makes;
//   CPU:      time of a run on a 1 x 1 rectangle (no read-back) over a
//             1 x 1 copy's, both kinds.
// Arguments: "calls" lists the Direct3D 9 call-layer calls of one 1 x 1 run
// and of one 1 x 1 copy of each kind (between "calls:" marks a debugger
// trace shows); "cpu N" times only the 1 x 1 runs, N calls each (for a
// profiler: past a few thousand the device's command queue is full and
// both sides wait for the device thread).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "D3D11TestSupport.h"
#include "D3D9/Windows/RzD3D9Call.h"
#include "Filter/RzFilter.h"
#include "Graphics/RzGraphicsDispatch.h"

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

// The call-layer calls of one call of run, by kind (Direct3D 9).
void ListD3D9Calls(const char* what, const std::function<void()>& run) {
  uint64_t before[kD3D9CallCount];
  for (int i = 0; i < kD3D9CallCount; ++i) before[i] = D3D9_GetCallCount((D3D9Call)i);
  OutputDebugStringA("calls: begin\n");
  run();
  OutputDebugStringA("calls: end\n");
  std::printf("%s:", what);
  for (int i = 0; i < kD3D9CallCount; ++i) {
    const uint64_t n = D3D9_GetCallCount((D3D9Call)i) - before[i];
    if (n) std::printf(" %s %llu", D3D9_CallName((D3D9Call)i), (unsigned long long)n);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const bool listCalls = argc > 1 && std::strcmp(argv[1], "calls") == 0;
  const int cpuOnly = argc > 2 && std::strcmp(argv[1], "cpu") == 0 ? std::atoi(argv[2]) : 0;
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
  // The peer: a textured draw that reaches the device like a filter pass.
  SetDrawTarget(target);
  SetBlendModeParam(0, 255);
  auto drawCopy = [&](int w, int h) {
    DrawGraphStretched(0, 0, w, h, source, 0);
    Graphics_Hardware_FlushVertexBatch(0);
  };
  auto rectCopy = [&](int w, int h) { return CopyGraphRectToGraph(source, 0, 0, 0, 0, w, h, 0, 0, target); };
  if (rectCopy(kW, kH) != 0) std::printf("CopyGraphRectToGraph failed\n");
  const double copy = TimePerPass([&] { drawCopy(kW, kH); }, target, count);
  const double rect = TimePerPass([&] { rectCopy(kW, kH); }, target, count);
  std::printf("%-28s %8.3f ms\n%-28s %8.3f ms\n", "copy: draw", copy, "copy: rect", rect);
  auto report = [&](const char* name, double ms, double goal) {
    std::printf("%-28s %8.3f ms  %5.2fx draw  %5.2fx rect  (goal %.1fx)\n", name, ms, ms / copy, ms / rect, goal);
  };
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
  // One blend pass from the source into the target (no final copy).
  auto blendPass = [&](int type, const int* codes) {
    FilterRunRequest request{};
    request.mode = 1;
    request.source = source;
    request.blendGraph = blend;
    request.dest = target;
    request.blendRatio = 255;
    request.type = type;
    request.srcX2 = kW;
    request.srcY2 = kH;
    FilterArgs args{};
    for (int i = 0; i < 4; ++i) args.ints[i] = codes[i];
    return GraphFilterDispatch(request, args);
  };
  const bool d3d9 = GetGraphicsBackEnd() == kGraphicsBackEndD3D9;
  if (listCalls && d3d9) {
    cases[1].run(1, 1);
    ListD3D9Calls("1x1 Invert", [&] { cases[1].run(1, 1); });
    ListD3D9Calls("1x1 draw copy", [&] { drawCopy(1, 1); });
    ListD3D9Calls("1x1 rect copy", [&] { rectCopy(1, 1); });
  }
  for (const Case& c : cases) {
    if (listCalls || cpuOnly) break;
    const double ms = TimePerPass([&] { c.run(kW, kH); }, target, count);
    report(c.name, ms, c.goal);
  }
  const int blends[][5] = {{33, 0, 0, 0, 0}, {18, 0, 1, 2, 12}, {6, 0, 0, 0, 0}};
  for (const auto& b : blends) {
    if (listCalls || cpuOnly) break;
    const double ms = TimePerPass([&] { blendPass(b[0], &b[1]); }, target, count);
    const double inPlace =
        TimePerPass([&] { ApplyGraphBlend(target, blend, 255, b[0], b[1], b[2], b[3], b[4]); }, target, count);
    char name[40];
    std::snprintf(name, sizeof name, "blend %d", b[0]);
    report(name, ms, 2.0);
    std::snprintf(name, sizeof name, "blend %d in place", b[0]);
    report(name, inPlace, 2.0);
  }
  // CPU time of a run on one pixel against one-pixel copies.
  const int calls = cpuOnly > 0 ? cpuOnly : 2000;
  auto cpu = [&](const std::function<void()>& call) {
    const double start = Now();
    for (int i = 0; i < calls; ++i) call();
    const double ms = (Now() - start) / calls;
    ReadOnePixel(target);
    return ms;
  };
  const double drawCpu = cpu([&] { drawCopy(1, 1); });
  const double rectCpu = cpu([&] { rectCopy(1, 1); });
  const double runCpu = cpu([&] { cases[1].run(1, 1); });
  std::printf("1x1 CPU: draw %.4f ms, rect %.4f ms, Invert %.4f ms: %.2fx draw, %.2fx rect (goal 2.0x)\n", drawCpu,
              rectCpu, runCpu, runCpu / drawCpu, runCpu / rectCpu);
  StopEngine();
  folder.TearDown();
  return 0;
}
