// Software filter speed on a 1280 x 720 frame, run by hand
// (scripts/wine/run <build>/bin/filter_benchmark.exe):
//  - the blur for kernel sizes 8, 16 and 32 against a straightforward
//    separable scalar blur (per channel, every tap clamped, the same fixed
//    point) in the same run; identical pixels are checked first, and the
//    summary gives the speed-up (the goal is at least 4x for K = 8);
//  - Mono, premultiplied Level, Hsb and the blends 18 (RGBA mix) and 33
//    (premultiplied alpha-only multiply) against the 16.67 ms of a frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Image/RzBaseImage.h"
#include "Filter/RzFilterKernels.h"
#include "RzFilterModel.h"

using namespace ReRaz;

namespace {

constexpr int kW = 1280, kH = 720;

// A frame with smooth areas, edges and noise, alpha included.
struct Frame {
  std::vector<uint8_t> bytes;
  // The seed only enters the noise, through the XOR before the odd multiplier, so two frames with
  // different seeds share their gradients and checkerboard and differ in the noisy bits alone.
  Frame(uint32_t seed) : bytes((size_t)kW * kH * 4) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint8_t* p = &bytes[((size_t)y * kW + x) * 4];
        const uint32_t noise = ((uint32_t)(y * kW + x) ^ seed) * 2654435761u;
        // At the right edge x / 5 is 255, so noise of up to 15 wraps past 255 to a small value:
        // 255 + 3 is stored as 2. That adds hard jumps to an otherwise smooth ramp.
        p[0] = (uint8_t)(x / 5 + (noise & 15));
        p[1] = (uint8_t)((x ^ y) & 0x80 ? 220 : 30);
        p[2] = (uint8_t)(y / 3);
        // The shift binds tighter than the OR. Even 64-pixel columns OR in 255 and are opaque, odd
        // ones keep the top noise byte. Colours are not scaled by this alpha.
        p[3] = (uint8_t)(noise >> 24 | ((x / 64) % 2 ? 0 : 255));
      }
  }
  uint8_t* data() { return bytes.data(); }
};

// Built on first use and shared from then on. SamePixels calls it before any benchmark runs, so
// filling the frame is not part of a blur's time. Nothing may write to it, or later runs would
// measure another picture.
Frame& Source() {
  static Frame f(1);
  return f;
}
Frame& Blend() {
  static Frame f(2);
  return f;
}

// The model computes in 64 bits while the kernels take 32-bit weights, so the weights are narrowed
// here once and the same array type serves both the kernel and the reference.
std::vector<int32_t> GaussWeights(int kernelSize, float variance) {
  const std::vector<int64_t> w = rzfilter::GaussWeights(kernelSize, variance);
  return std::vector<int32_t>(w.begin(), w.end());
}

// The reference: one channel at a time, every tap clamped to the line.
void ReferenceLine(const uint8_t* in, uint8_t* out, int count, size_t step, int kernelSize, const int32_t* w) {
  for (int x = 0; x < count; ++x) {
    for (int c = 0; c < 4; ++c) {
      auto at = [&](int j) { return (int32_t)in[(size_t)(j < 0 ? 0 : j >= count ? count - 1 : j) * step + c]; };
      int32_t sum = 0;
      // Weight i covers the taps at distances 2i - 1 and 2i on both sides. For K = 8, i runs from
      // 1 to 3, so the blur reaches 6 pixels each way.
      for (int i = 1; i < kernelSize / 2; ++i)
        sum += w[i] * (at(x - (2 * i - 1)) + at(x - 2 * i) + at(x + 2 * i - 1) + at(x + 2 * i));
      // Halving the sum makes w[i] the weight of a pair's mean. On a flat line of value v with K =
      // 8 the result is v * (w[0] + 2 * (w[1] + w[2] + w[3])) >> 16, rounded down. Another order
      // of the shifts could change the last bit.
      out[(size_t)x * step + c] = (uint8_t)(((sum >> 1) + w[0] * at(x)) >> 16);
    }
  }
}

// Rows go first with a step of 4 bytes, then columns with a step of one row. The whole
// intermediate must be filled before the columns start, since a column reads across rows. Its
// values are already rounded to bytes.
void ReferenceGauss(const uint8_t* source, uint8_t* intermediate, uint8_t* dest, int kernelSize, const int32_t* w) {
  for (int y = 0; y < kH; ++y)
    ReferenceLine(source + (size_t)y * kW * 4, intermediate + (size_t)y * kW * 4, kW, 4, kernelSize, w);
  for (int x = 0; x < kW; ++x)
    ReferenceLine(intermediate + (size_t)x * 4, dest + (size_t)x * 4, kH, (size_t)kW * 4, kernelSize, w);
}

KernelRun RunOn(uint8_t* dest, const uint8_t* blend = nullptr) {
  return KernelRun{Source().data(), kW * 4, blend, dest, kW * 4, kW, kH};
}

// The weights and buffers are set up outside the timed loop. The variance, half the kernel size,
// is the one SamePixels and BM_GaussReference use, so the speeds compared belong to the pixels
// that were checked.
void BM_Gauss(benchmark::State& state) {
  const int kernelSize = (int)state.range(0);
  const std::vector<int32_t> w = GaussWeights(kernelSize, kernelSize / 2.0f);
  std::vector<uint8_t> dest(Source().bytes.size()), intermediate(dest.size());
  for (auto _ : state) {
    GaussKernel(RunOn(dest.data()), intermediate.data(), kernelSize, w.data());
    benchmark::DoNotOptimize(dest.data());
  }
}

void BM_GaussReference(benchmark::State& state) {
  const int kernelSize = (int)state.range(0);
  const std::vector<int32_t> w = GaussWeights(kernelSize, kernelSize / 2.0f);
  std::vector<uint8_t> dest(Source().bytes.size()), intermediate(dest.size());
  for (auto _ : state) {
    ReferenceGauss(Source().data(), intermediate.data(), dest.data(), kernelSize, w.data());
    benchmark::DoNotOptimize(dest.data());
  }
}

// One parameter block is filled for all three variants, so a single function can time them. The
// level table raises i / 255 to the power 1.25 and truncates: 0 stays 0, 128 becomes 107, 255
// stays 255.
void BM_PixelFilter(benchmark::State& state, PixelFilterVariant variant) {
  static int32_t levelTable[256];
  for (int i = 0; i < 256; ++i) levelTable[i] = (int32_t)(std::pow(i / 255.0f, 1 / 0.8f) * 255.0f);
  PixelFilterParams p{};
  p.offsetB = 200000, p.offsetG = -60000, p.offsetR = 10000;                // Mono
  p.levelTable = levelTable, p.inMin = 20, p.inMax = 230, p.outMax = 255;   // Level
  p.hueKind = 0, p.hueSteps = 300, p.saturationSteps = 80, p.brightnessSteps = -20;  // Hsb
  std::vector<uint8_t> dest(Source().bytes.size());
  for (auto _ : state) {
    PixelFilterKernels()[variant].kernel(RunOn(dest.data()), p);
    benchmark::DoNotOptimize(dest.data());
  }
}

void BM_Blend(benchmark::State& state, int type) {
  BlendKernelParams p{};
  p.r256 = 256;
  const int codes[4] = {0, 1, 2, 12};  // a piece takes the mask's alpha
  std::memcpy(p.codes, codes, sizeof codes);
  std::vector<uint8_t> dest(Source().bytes.size());
  for (auto _ : state) {
    BlendKernels()[type].kernel(RunOn(dest.data(), Blend().data()), p);
    benchmark::DoNotOptimize(dest.data());
  }
}

// Each Arg becomes a suffix such as BM_Gauss/8, which main uses to find the result. The
// millisecond unit matters too, because the summary prints the reported figures as milliseconds
// without converting them.
BENCHMARK(BM_Gauss)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaussReference)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PixelFilter, Mono, kPixelMono)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PixelFilter, LevelPremultiplied, kPixelLevelPremultiplied)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PixelFilter, Hsb, kPixelHsb)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Blend, RGBAMixPremultiplied18, 18)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Blend, MultipleAOnlyPremultiplied33, 33)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // The adjusted time is per iteration and in the benchmark's own unit. A name reported twice
    // keeps the last figure.
    for (const Run& run : runs) ms[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
};

// The kernel and the reference must give the same pixels before speeds mean anything.
bool SamePixels() {
  // These sizes must match the registered Args, or a size would be timed unchecked. Both blurs
  // share the scratch buffer; the reference overwrites all of it before reading, so nothing of the
  // kernel's pass leaks into its result.
  for (int kernelSize : {8, 16, 32}) {
    const std::vector<int32_t> w = GaussWeights(kernelSize, kernelSize / 2.0f);
    std::vector<uint8_t> a(Source().bytes.size()), b(a.size()), scratch(a.size());
    GaussKernel(RunOn(a.data()), scratch.data(), kernelSize, w.data());
    ReferenceGauss(Source().data(), scratch.data(), b.data(), kernelSize, w.data());
    if (a != b) {
      std::printf("K %d: the kernel and the reference differ\n", kernelSize);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  EnsureBaseImageTables();
  // Checked before the command line is read, so a benchmark filter cannot skip it, and a mismatch
  // ends the program with 1 and no timings.
  if (!SamePixels()) return 1;
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nBlur speed-up against the reference (goal: at least 4x for K = 8):\n");
  for (int kernelSize : {8, 16, 32}) {
    const std::string k = "/" + std::to_string(kernelSize);
    const auto kernel = reporter.ms.find("BM_Gauss" + k), reference = reporter.ms.find("BM_GaussReference" + k);
    // A benchmark filter can leave out either side, and then the ratio has no meaning and the row
    // is skipped.
    if (kernel != reporter.ms.end() && reference != reporter.ms.end())
      std::printf("  K %2d: %.2f ms against %.2f ms, %.2fx\n", kernelSize, kernel->second, reference->second,
                  reference->second / kernel->second);
  }
  std::printf("Share of a 16.67 ms frame:\n");
  // The prefix test drops both the kernel's blur and the reference, whose names start alike. For
  // the others, 2 ms prints as 12.0%.
  for (const auto& [name, ms] : reporter.ms)
    if (name.rfind("BM_Gauss", 0) != 0) std::printf("  %-45s %6.2f ms, %5.1f%%\n", name.c_str(), ms, ms / 16.667 * 100);
  benchmark::Shutdown();
  return 0;
}
