// The software renderer's kernels against their peers, one executable, one
// run: the unscaled alpha draw, and the premultiplied draw (blend mode 17),
// against pixman's OVER of the same (premultiplied) pixels, the plain
// unscaled copy against memcpy of the same
// rows, small clipped draws per call, and the scaled, rotated and triangle
// draws (1:1 and enlarged) per pixel against the unscaled alpha draw. Ratios
// are read from the items-per-second columns, and from the counters of the
// benchmarks that time their draws in turns (UnscaledCopyInTurns,
// DrawsInTurns), which drift least. The making of new cleared drawable
// images of the game's layer sizes is timed against calloc.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Software/RzMemImg.h"

using namespace ReRaz;

namespace {

constexpr int kW = 1280, kH = 720;

// Alpha 0 on the first quarter of each row, 255 on the second, ramps after.
uint32_t AlphaAt(int x) {
  if (x < kW / 4) return 0;
  if (x < kW / 2) return 255;
  return (uint32_t)(x & 255);
}

struct Images {
  MemImg source{}, dest{}, plain{}, premultipliedSource{};
  std::vector<uint32_t> premultiplied, pixmanDest;
  Images() {
    InitializeMemImgBlendTables();
    // RZ_MEMIMG_NARROW=1 measures the SSE2 row blends where AVX2 would run.
    if (std::getenv("RZ_MEMIMG_NARROW")) SelectMemImgRowRuns(0);
    InitializeMemImg(&source, kW, kH, -1, 0, 1, 0, 1, 0, nullptr);
    InitializeMemImg(&dest, kW, kH, -1, 0, 1, 0, 0, 0, nullptr);
    InitializeMemImg(&plain, kW, kH, -1, 0, 1, 0, 0, 0, nullptr);
    InitializeMemImg(&premultipliedSource, kW, kH, -1, 0, 1, 0, 1, 0, nullptr);
    premultiplied.resize((size_t)kW * kH);
    pixmanDest.resize((size_t)kW * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t a = AlphaAt(x), r = (x * 7) & 255, g = (y * 3) & 255, b = (x + y) & 255;
        const uint32_t px = a << 24 | r << 16 | g << 8 | b;
        std::memcpy(source.Pixels + (size_t)y * source.Base->Pitch + 4 * x, &px, 4);
        std::memcpy(plain.Pixels + (size_t)y * plain.Base->Pitch + 4 * x, &px, 4);
        premultiplied[(size_t)y * kW + x] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
        std::memcpy(premultipliedSource.Pixels + (size_t)y * premultipliedSource.Base->Pitch + 4 * x,
                    &premultiplied[(size_t)y * kW + x], 4);
      }
    FillMemImgBox(&dest, nullptr, 0xFF204060);
    for (auto& p : pixmanDest) p = 0xFF204060;
  }
};

Images& Shared() {
  static Images images;
  return images;
}

void Reset(int mode, int param) {
  SetMemImgBlendMode(mode, param);
  SetMemImgDrawBright(0xFFFFFF);
  const PixelRect all{0, 0, kW, kH};
  SetMemImgDrawArea(&all);
}

void UnscaledAlphaBlend(benchmark::State& state) {
  Images& im = Shared();
  Reset(0, 255);
  for (auto _ : state) DrawMemImgAt(&im.dest, &im.source, 0, 0, 1, nullptr);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(UnscaledAlphaBlend)->Unit(benchmark::kMillisecond);

void PixmanOver(benchmark::State& state) {
  Images& im = Shared();
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, im.premultiplied.data(), kW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, im.pixmanDest.data(), kW * 4);
  for (auto _ : state) pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(PixmanOver)->Unit(benchmark::kMillisecond);

void UnscaledPremultiplied(benchmark::State& state) {
  Images& im = Shared();
  Reset(17, 255);
  for (auto _ : state) DrawMemImgAt(&im.dest, &im.premultipliedSource, 0, 0, 1, nullptr);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(UnscaledPremultiplied)->Unit(benchmark::kMillisecond);

void UnscaledCopy(benchmark::State& state) {
  Images& im = Shared();
  Reset(0, 255);
  for (auto _ : state) DrawMemImgAt(&im.dest, &im.plain, 0, 0, 0, nullptr);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(UnscaledCopy)->Unit(benchmark::kMillisecond);

void MemcpyRows(benchmark::State& state) {
  Images& im = Shared();
  for (auto _ : state)
    for (int y = 0; y < kH; ++y)
      std::memcpy(im.dest.Pixels + (size_t)y * im.dest.Base->Pitch, im.plain.Pixels + (size_t)y * im.plain.Base->Pitch,
                  (size_t)kW * 4);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(MemcpyRows)->Unit(benchmark::kMillisecond);

// The two above in turns within one benchmark, each timed on the steady clock
// and the order swapped every iteration: their ratio (copy_vs_memcpy, memcpy's
// time over the copy's) without the drift between two benchmarks run apart.
void UnscaledCopyInTurns(benchmark::State& state) {
  Images& im = Shared();
  Reset(0, 255);
  using Clock = std::chrono::steady_clock;
  Clock::duration copy{}, rows{};
  auto copyOnce = [&] {
    const auto t = Clock::now();
    DrawMemImgAt(&im.dest, &im.plain, 0, 0, 0, nullptr);
    copy += Clock::now() - t;
  };
  auto rowsOnce = [&] {
    const auto t = Clock::now();
    for (int y = 0; y < kH; ++y)
      std::memcpy(im.dest.Pixels + (size_t)y * im.dest.Base->Pitch, im.plain.Pixels + (size_t)y * im.plain.Base->Pitch,
                  (size_t)kW * 4);
    rows += Clock::now() - t;
  };
  bool copyFirst = true;
  for (auto _ : state) {
    if (copyFirst) copyOnce();
    rowsOnce();
    if (!copyFirst) copyOnce();
    copyFirst = !copyFirst;
  }
  state.counters["copy_vs_memcpy"] = (double)rows.count() / (double)copy.count();
  state.SetItemsProcessed(state.iterations() * 2 * kW * kH);
}
BENCHMARK(UnscaledCopyInTurns)->Unit(benchmark::kMillisecond);

// 10,000 draws of an 8 x 16 image, each clipped by the area's edge.
void ClippedSmallDraws(benchmark::State& state) {
  Images& im = Shared();
  MemImg small{};
  InitializeMemImg(&small, 8, 16, -1, 0, 1, 0, 1, 0, nullptr);
  FillMemImgBox(&small, nullptr, 0x80FFFFFF);
  Reset(0, 255);
  const PixelRect area{4, 8, 636, 472};
  SetMemImgDrawArea(&area);
  for (auto _ : state)
    for (int i = 0; i < 10000; ++i) DrawMemImgAt(&im.dest, &small, (i * 37) % 640 - 4, (i * 11) % 480 - 8, 1, nullptr);
  TerminateMemImg(&small);
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(ClippedSmallDraws)->Unit(benchmark::kMicrosecond);

// The draws set against the unscaled alpha draw, on sub-images of the shared
// source: each sets its blend mode, draws once, and counts its pixels.
struct Draw {
  const char* name;
  int mode, param;
  double pixels;
  void (*once)(Images& im, MemImg* tile);
  int x, y, width, height;  // the tile within the shared source
};

// Two triangles covering 512 x 512 at (100, 100), textured from Texels x Texels.
template <int Texels>
void TwoTriangles(Images& im, MemImg* tile) {
  const MemImgVertex v[4] = {{100, 100, 0, 0}, {612, 100, Texels, 0}, {100, 612, 0, Texels}, {612, 612, Texels, Texels}};
  DrawMemImgTriangle(&im.dest, tile, v, 1, nullptr, 0);
  DrawMemImgTriangle(&im.dest, tile, v + 1, 1, nullptr, 0);
}

const Draw kDraws[] = {
    // 640 x 360 enlarged to 1280 x 720, 32-bit alpha, transparency on.
    {"scaled", 0, 255, (double)kW * kH,
     [](Images& im, MemImg* tile) {
       const PixelRect corners{0, 0, kW, kH};
       DrawMemImgScaled(&im.dest, tile, &corners, 1, nullptr);
     },
     320, 180, 640, 360},
    // 256 x 256 at 30 degrees and scale 1.5; pixels of the visited box counted.
    {"rotated", 0, 255,
     std::pow(256 * 1.5 * (std::cos(0.5235988) + std::sin(0.5235988)) + 6, 2),
     [](Images& im, MemImg* tile) {
       DrawMemImgRotated(&im.dest, tile, 640, 360, 0.5235988f, 1.5f, 1.5f, 1, 0, 0, nullptr);
     },
     400, 200, 256, 256},
    // Two textured triangles covering 512 x 512 in mode 1.
    {"triangles", 1, 128, 512.0 * 512,
     TwoTriangles<512>,
     400, 100, 512, 512},
    // The same two triangles textured from 384 x 384 texels: every span gathers.
    {"triangles_enlarged", 1, 128, 512.0 * 512,
     TwoTriangles<384>,
     400, 100, 384, 384},
};

void MakeTile(Images& im, const Draw& d, MemImg* tile) {
  MakeDerivedMemImg(tile, &im.source, d.x, d.y, d.width, d.height);
}

void OneDraw(benchmark::State& state, const Draw& d) {
  Images& im = Shared();
  MemImg tile{};
  MakeTile(im, d, &tile);
  Reset(d.mode, d.param);
  for (auto _ : state) d.once(im, &tile);
  TerminateMemImg(&tile);
  state.SetItemsProcessed((int64_t)(state.iterations() * d.pixels));
}
BENCHMARK_CAPTURE(OneDraw, Scaled, kDraws[0])->Name("Scaled")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OneDraw, Rotated, kDraws[1])->Name("Rotated")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OneDraw, Triangles, kDraws[2])->Name("Triangles")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OneDraw, TrianglesEnlarged, kDraws[3])->Name("TrianglesEnlarged")->Unit(benchmark::kMillisecond);

// The unscaled alpha draw and the draws above in turns within one benchmark,
// the order rotated every iteration: each draw's ns/pixel against the alpha
// draw's (<name>_vs_alpha, the alpha draw's time per pixel over the draw's)
// without the drift between benchmarks run apart, which a neighbour's load on
// the shared cache makes larger than the margins being read.
void DrawsInTurns(benchmark::State& state) {
  Images& im = Shared();
  using Clock = std::chrono::steady_clock;
  constexpr size_t kCount = std::size(kDraws) + 1;  // the alpha draw last
  MemImg tiles[kCount - 1] = {};
  for (size_t i = 0; i + 1 < kCount; ++i) MakeTile(im, kDraws[i], &tiles[i]);
  Clock::duration spent[kCount] = {};
  size_t first = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < kCount; ++k) {
      const size_t i = (first + k) % kCount;
      if (i + 1 == kCount) {
        Reset(0, 255);
        const auto t = Clock::now();
        DrawMemImgAt(&im.dest, &im.source, 0, 0, 1, nullptr);
        spent[i] += Clock::now() - t;
      } else {
        Reset(kDraws[i].mode, kDraws[i].param);
        const auto t = Clock::now();
        kDraws[i].once(im, &tiles[i]);
        spent[i] += Clock::now() - t;
      }
    }
    first = (first + 1) % kCount;
  }
  const double alphaPerPixel = (double)spent[kCount - 1].count() / ((double)kW * kH);
  for (size_t i = 0; i + 1 < kCount; ++i) {
    state.counters[std::string(kDraws[i].name) + "_vs_alpha"] =
        alphaPerPixel / ((double)spent[i].count() / kDraws[i].pixels);
    TerminateMemImg(&tiles[i]);
  }
}
BENCHMARK(DrawsInTurns)->Unit(benchmark::kMillisecond);

// Eleven drawable images of the game's layer sizes (seven 2000-square, one
// 1000, three 500), made and cleared as a new drawable graph once was
// (argument 0) or made zero as it is now (argument 1, nothing touched), then
// freed; against calloc and free of the same bytes. The first round's fresh
// pages are what start-up pays; later rounds may reuse the heap's pages.
constexpr int kLayerSides[] = {2000, 2000, 2000, 2000, 2000, 2000, 2000, 1000, 500, 500, 500};

void NewLayerImages(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Clock::duration making{}, clearing{}, freeing{};
  const bool zeroed = state.range(0) != 0;
  for (auto _ : state) {
    MemImg images[std::size(kLayerSides)] = {};
    for (size_t i = 0; i < std::size(kLayerSides); ++i) {
      const auto t0 = Clock::now();
      InitializeMemImg(&images[i], kLayerSides[i], kLayerSides[i], -1, 0, 1, 0, 1, zeroed ? kMemImgZeroPixels : 0,
                       nullptr);
      const auto t1 = Clock::now();
      if (!zeroed) FillMemImgBox(&images[i], nullptr, 0);
      making += t1 - t0;
      clearing += Clock::now() - t1;
    }
    benchmark::DoNotOptimize(images[0].Pixels);
    const auto t = Clock::now();
    for (MemImg& image : images) TerminateMemImg(&image);
    freeing += Clock::now() - t;
  }
  // Milliseconds a round in each step.
  const auto perRound = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / (double)state.iterations();
  };
  state.counters["make_ms"] = perRound(making);
  state.counters["clear_ms"] = perRound(clearing);
  state.counters["free_ms"] = perRound(freeing);
}
BENCHMARK(NewLayerImages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void CallocLayerBytes(benchmark::State& state) {
  for (auto _ : state) {
    void* blocks[std::size(kLayerSides)];
    for (size_t i = 0; i < std::size(kLayerSides); ++i) {
      blocks[i] = std::calloc((size_t)kLayerSides[i] * kLayerSides[i], 4);
      benchmark::DoNotOptimize(blocks[i]);
    }
    for (void* block : blocks) std::free(block);
  }
}
BENCHMARK(CallocLayerBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
