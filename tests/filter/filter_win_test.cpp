// The game's filters and blends through the door on a real renderer under
// Wine (one run per renderer: CTest refuses Direct3D 11, or both hardware
// renderers, through WINEDLLOVERRIDES). Each runs once into the back
// screen and once in place on a drawable graph; both are read back and held
// to the plain model on the same source pixels. While the renderer serves the
// filters without shaders the pixels must be identical; filter shaders may
// round differently (tolerance 2) and blur one direction per pass. Two of
// them also run on a rectangle moved in y only, into another graph and in
// place over overlapping rows.
//
// Also the read-back of a graph held in several texture tiles: each tile is
// locked in its own texture.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Image/RzBaseImage.h"
#include "Filter/RzFilter.h"
#include "Filter/RzFilterInternal.h"
#include "RzFilterModel.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsState.h"
#include "Core/RzHandle.h"
#include "WindowTestSupport.h"

using namespace ReRaz;
using rzfilter::i64;
using rzfilter::Px;

namespace {

// A window class for each renderer's run, told by the libraries the
// environment refuses: programs of one class refuse to run side by side.
const char* FilterWindowClass() {
  const char* overrides = std::getenv("WINEDLLOVERRIDES");
  if (!overrides) return "RzFilter_d3d11";
  if (std::strstr(overrides, "d3d9=")) return "RzFilter_soft";
  return std::strstr(overrides, "d3d11=") ? "RzFilter_d3d9" : "RzFilter_d3d11";
}

// A 32-bit screen, so the back screen holds the filters' bytes exactly.
class FilterEngine : public rzwin::EngineEnvironment {
 public:
  FilterEngine() : EngineEnvironment(FilterWindowClass()) {}
  void SetUp() override {
    SetScreenModeRequest(640, 480, 32, 60);
    EngineEnvironment::SetUp();
  }
};
auto* const g_Engine = static_cast<FilterEngine*>(::testing::AddGlobalTestEnvironment(new FilterEngine));

constexpr int kW = 24, kH = 16;
using Image = std::vector<Px>;  // kW x kH, rows top to bottom

// Premultiplied-looking pixels (colour at most alpha) and plain ones, with
// every alpha class.
Image SourcePixels(uint32_t seed) {
  Image out((size_t)kW * kH);
  uint32_t v = seed;
  for (Px& p : out) {
    v = v * 1664525u + 1013904223u;
    const i64 a = (v >> 24) % 4 == 0 ? 255 : (v >> 24) % 4 == 1 ? 0 : (v >> 16) & 255;
    const bool premultiplied = (v >> 8) & 1;
    p = {(i64)(v >> 3 & 255), (i64)(v >> 11 & 255), (i64)(v >> 19 & 255), a};
    if (premultiplied) p = {rzfilter::Mul(p.b, a), rzfilter::Mul(p.g, a), rzfilter::Mul(p.r, a), a};
  }
  return out;
}

BaseImage ToBaseImage(const Image& image) {
  BaseImage out{};
  EXPECT_EQ(0, CreateArgb32BaseImage(kW, kH, &out));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) rzfilter::Store(image[(size_t)y * kW + x], out.Pixels + (size_t)y * out.Pitch + 4 * x);
  return out;
}

// A drawable graph holding the pixels.
int32_t MakeDrawable(const Image& image) {
  GraphCreateParams params;
  InitGraphCreateParamsForWork(&params, 32, 1);
  const int32_t graph = CreateGraphFromParams(&params, kW, kH, 0, 0, 0, 0);
  EXPECT_GE(graph, 0);
  BaseImage pixels = ToBaseImage(image);
  const PixelRect whole{0, 0, kW, kH};
  EXPECT_EQ(0, TransferBaseImageToGraph(&whole, 0, 0, graph, &pixels, nullptr, 0, 0, 0, 0));
  DisposeBaseImage(&pixels);
  return graph;
}

Image ReadBack(int32_t handle) {
  BaseImage image{};
  const PixelRect rect{0, 0, kW, kH};
  Image out;
  if (ReadGraphToBaseImage(handle, &image, &rect) < 0) return out;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      int r, g, b, a;
      GetBaseImagePixelRgba(&image, x, y, &r, &g, &b, &a);
      out.push_back({b, g, r, a});
    }
  DisposeBaseImage(&image);
  return out;
}

// The blur's model: both directions, per channel.
Image ModelBlur(const Image& in, int kernelSize, float variance) {
  const std::vector<i64> w = rzfilter::GaussWeights(kernelSize, variance);
  Image rows = in, out = in;
  for (int c = 0; c < 4; ++c) {
    for (int y = 0; y < kH; ++y) {
      std::vector<i64> line(kW);
      for (int x = 0; x < kW; ++x) line[x] = in[(size_t)y * kW + x][c];
      line = rzfilter::GaussLine(line, kernelSize, w);
      for (int x = 0; x < kW; ++x) rows[(size_t)y * kW + x][c] = line[x];
    }
    for (int x = 0; x < kW; ++x) {
      std::vector<i64> line(kH);
      for (int y = 0; y < kH; ++y) line[y] = rows[(size_t)y * kW + x][c];
      line = rzfilter::GaussLine(line, kernelSize, w);
      for (int y = 0; y < kH; ++y) out[(size_t)y * kW + x][c] = line[y];
    }
  }
  return out;
}

Image PerPixel(const Image& in, const std::function<Px(const Px&)>& rule) {
  Image out;
  for (const Px& p : in) out.push_back(rule(p));
  return out;
}

// One game filter or blend: the run (into dest) and the model of its pixels.
struct GameCase {
  const char* what;
  bool blurs;  // a software run blurs twice; filter shaders once
  std::function<int(int32_t source, int32_t blend, int32_t dest)> run;
  std::function<Image(const Image& source, const Image& blend)> model;
};

int Blend(int32_t source, int32_t blend, int32_t dest, int ratio, int type, std::vector<int> codes) {
  FilterRunRequest request{};
  request.mode = 1;
  request.source = source;
  request.blendGraph = blend;
  request.dest = dest;
  request.blendRatio = ratio;
  request.type = type;
  request.srcX2 = kW;
  request.srcY2 = kH;
  FilterArgs args{};
  for (size_t i = 0; i < codes.size(); ++i) args.ints[i] = codes[i];
  return GraphFilterDispatch(request, args);
}

std::function<Image(const Image&, const Image&)> MixModel(std::vector<int> codes) {
  return [codes](const Image& s, const Image& b) {
    Image out;
    for (size_t i = 0; i < s.size(); ++i) out.push_back(rzfilter::RgbaMixPixel(s[i], b[i], codes.data()));
    return out;
  };
}

std::vector<GameCase> GameCases() {
  const std::vector<int> mixMask = {15, 15, 15, 11}, takeAlpha = {0, 1, 2, 12};
  const std::vector<i64> curve = rzfilter::LevelTable(0.8f);
  return {
      {"mono", false, [](int32_t s, int32_t, int32_t d) { return ApplyGraphFilterTo(s, d, 0, 0, 0); },
       [](const Image& s, const Image&) { return PerPixel(s, [](const Px& p) { return rzfilter::Mono(p, 0, 0, 0); }); }},
      // Cb 255, Cr -255: offsets 0.5 x 1.772, (0.5 x 0.71414 - 0.5 x 0.34414), -0.5 x 1.402 of 255 x 4096
      {"mono tinted", false, [](int32_t s, int32_t, int32_t d) { return ApplyGraphFilterTo(s, d, 0, 255, -255); },
       [](const Image& s, const Image&) {
         return PerPixel(s, [](const Px& p) { return rzfilter::Mono(p, 925409, 193228, -732180); });
       }},
      {"blur", true, [](int32_t s, int32_t, int32_t d) { return ApplyGraphFilterTo(s, d, 1, 8, 150); },
       [](const Image& s, const Image&) { return ModelBlur(ModelBlur(s, 8, 1.5f), 8, 1.5f); }},
      {"invert", false, [](int32_t s, int32_t, int32_t d) { return ApplyGraphFilterTo(s, d, 6); },
       [](const Image& s, const Image&) { return PerPixel(s, [](const Px& p) { return rzfilter::Invert(p, false); }); }},
      // Fill (R 200, G 100, B 50) under alpha 128, premultiplied: (25, 50, 100, 128)
      {"bright clip premultiplied", false,
       [](int32_t s, int32_t, int32_t d) {
         return ApplyGraphFilterTo(s, d, 21, 2, 100, 1, MakeScreenColorValue(200, 100, 50), 128);
       },
       [](const Image& s, const Image&) {
         return PerPixel(s, [](const Px& p) { return rzfilter::BrightClip(p, {}, true, 2, 409600, true, {25, 50, 100, 128}); });
       }},
      // Hue 40 degrees: 170 steps; saturation 50: 250 steps (raised five-fold); brightness -30: -30 steps
      {"hsb premultiplied", false, [](int32_t s, int32_t, int32_t d) { return ApplyGraphFilterTo(s, d, 23, 0, 40, 50, -30); },
       [](const Image& s, const Image&) { return PerPixel(s, [](const Px& p) { return rzfilter::Hsb(p, true, 0, 170, 250, -30); }); }},
      {"level premultiplied", false,
       [](int32_t s, int32_t, int32_t d) { return ApplyGraphFilterTo(s, d, 25, 20, 230, 80, 10, 240); },
       [curve](const Image& s, const Image&) {
         return PerPixel(s, [&](const Px& p) { return rzfilter::Level(p, true, curve, 20, 230, 10, 240); });
       }},
      {"rgba mix to an opaque mask", false,
       [](int32_t s, int32_t b, int32_t d) { return Blend(s, b, d, 255, 18, {15, 15, 15, 11}); }, MixModel(mixMask)},
      {"rgba mix taking the mask's alpha", false,
       [](int32_t s, int32_t b, int32_t d) { return Blend(s, b, d, 255, 18, {0, 1, 2, 12}); }, MixModel(takeAlpha)},
      // ratio 200: r256 = 200
      {"alpha-only multiply premultiplied", false, [](int32_t s, int32_t b, int32_t d) { return Blend(s, b, d, 200, 33, {}); },
       [](const Image& s, const Image& b) {
         Image out;
         bool written;
         for (size_t i = 0; i < s.size(); ++i) out.push_back(rzfilter::BlendPixel(33, false, s[i], b[i], 200, &written));
         return out;
       }},
  };
}

// channels: 3 on the back screen (it may hold no alpha), 4 on graphs.
::testing::AssertionResult Matches(const Image& got, const Image& want, int tolerance, int channels) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "the pixels cannot be read";
  int wrong = 0;
  std::string first;
  for (size_t i = 0; i < got.size(); ++i) {
    bool within = true;
    for (int c = 0; c < channels; ++c) within = within && std::llabs(got[i][c] - want[i][c]) <= tolerance;
    if (within) continue;
    if (++wrong <= 4)
      first += " (" + std::to_string(i % kW) + "," + std::to_string(i / kW) + ") " + rzfilter::Describe(got[i]) +
               " want " + rzfilter::Describe(want[i]) + ";";
  }
  if (!wrong) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ:" << first;
}

class FilterWin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_Engine->started());
    SetFilterLinearSampling(0);
    shaders_ = FilterShaderOps() != nullptr;
  }
  // Direct3D 9 runs Hsb in two passes through an 8-bit image.
  int Tolerance(const char* what) const {
    if (!shaders_) return 0;
    return std::strstr(what, "hsb") && GetGraphicsBackEnd() == kGraphicsBackEndD3D9 ? 6 : 2;
  }
  bool shaders_ = false;
};

TEST_F(FilterWin, GameFiltersAndBlendsIntoTheBackScreen) {
  const Image source = SourcePixels(5), blend = SourcePixels(6);
  const int32_t sourceGraph = MakeDrawable(source), blendGraph = MakeDrawable(blend);
  for (const GameCase& c : GameCases()) {
    if (c.blurs && shaders_) continue;
    SCOPED_TRACE(c.what);
    SetDrawTarget(kScreenBack);
    SetBackgroundColor(7, 7, 7, 255);
    ClearDrawTarget(nullptr);
    EXPECT_EQ(0, c.run(sourceGraph, blendGraph, kScreenBack));
    EXPECT_TRUE(Matches(ReadBack(kScreenBack), c.model(source, blend), Tolerance(c.what), 3));
  }
  DeleteEngineHandle(sourceGraph);
  DeleteEngineHandle(blendGraph);
}

TEST_F(FilterWin, GameFiltersAndBlendsInPlaceOnAGraph) {
  const Image source = SourcePixels(8), blend = SourcePixels(9);
  const int32_t blendGraph = MakeDrawable(blend);
  for (const GameCase& c : GameCases()) {
    if (c.blurs && shaders_) continue;
    SCOPED_TRACE(c.what);
    const int32_t graph = MakeDrawable(source);
    ASSERT_EQ(source, ReadBack(graph));
    EXPECT_EQ(0, c.run(graph, blendGraph, graph));
    EXPECT_TRUE(Matches(ReadBack(graph), c.model(source, blend), Tolerance(c.what), 4));
    DeleteEngineHandle(graph);
  }
  DeleteEngineHandle(blendGraph);
}

// The game's shadow pass draws its layer in black (draw brightness 0) where
// it ran a premultiplied level filter to the output range 0..0 and drew the
// result: the two give the same pixels, byte for byte, on every renderer.
TEST_F(FilterWin, ADrawInBlackIsTheLevelFilterToBlackDrawn) {
  const Image source = SourcePixels(11), under = SourcePixels(12);
  const int32_t filtered = MakeDrawable(source), plain = MakeDrawable(source);
  const int32_t viaFilter = MakeDrawable(under), inBlack = MakeDrawable(under);
  // The premultiplied forms follow the plain ones from BrightClip on.
  const int premultipliedLevel = kFilterPremultipliedFirst + (kFilterLevel - kFilterBrightClip);
  SetBlendModeParam(17, 255);
  ASSERT_EQ(0, ApplyGraphFilter(filtered, premultipliedLevel, 0, 255, 100, 0, 0));
  SetDrawTarget(viaFilter);
  EXPECT_EQ(0, DrawGraphAtPoint(0, 0, filtered, 1));
  SetDrawTarget(inBlack);
  SetBrightColor(0, 0, 0);
  EXPECT_EQ(0, DrawGraphAtPoint(0, 0, plain, 1));
  SetBrightColor(255, 255, 255);
  SetBlendModeParam(0, 255);
  const Image want = ReadBack(viaFilter);
  ASSERT_FALSE(want.empty());
  EXPECT_NE(want, under);  // the shadow darkened something
  EXPECT_TRUE(Matches(ReadBack(inBlack), want, 0, 4));
  for (int32_t graph : {filtered, plain, viaFilter, inBlack}) DeleteEngineHandle(graph);
}

// Filters moved in y only: rows 2..12 of the source into rows 5..15 of a
// graph, x the same. In place the rows overlap, so the run must take its
// source before it writes; rows outside the target keep their pixels.
TEST_F(FilterWin, FiltersMovedInYOnly) {
  constexpr int kFrom = 2, kRows = 11, kTo = 5;
  const Image source = SourcePixels(10), under = SourcePixels(11);
  struct Run {
    const char* what;
    std::function<int(int32_t source, int32_t dest)> run;
    std::function<Px(const Px&)> model;
  } const runs[] = {
      {"mono", [](int32_t s, int32_t d) { return ApplyGraphFilterRectTo(s, d, 0, kFrom, kW, kFrom + kRows, 0, kTo, 0, 0, 0); },
       [](const Px& p) { return rzfilter::Mono(p, 0, 0, 0); }},
      {"invert", [](int32_t s, int32_t d) { return ApplyGraphFilterRectTo(s, d, 0, kFrom, kW, kFrom + kRows, 0, kTo, 6); },
       [](const Px& p) { return rzfilter::Invert(p, false); }},
  };
  for (const bool inPlace : {false, true})
    for (const Run& r : runs) {
      SCOPED_TRACE(std::string(r.what) + (inPlace ? " in place" : " into another graph"));
      const int32_t graph = MakeDrawable(source);
      const int32_t dest = inPlace ? graph : MakeDrawable(under);
      Image want = inPlace ? source : under;
      for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kW; ++x) want[(size_t)(kTo + y) * kW + x] = r.model(source[(size_t)(kFrom + y) * kW + x]);
      EXPECT_EQ(0, r.run(graph, dest));
      EXPECT_TRUE(Matches(ReadBack(dest), want, Tolerance(r.what), 4));
      DeleteEngineHandle(graph);
      if (!inPlace) DeleteEngineHandle(dest);
    }
}

// A graph larger than the largest texture is held in tiles; reading a
// rectangle across them gives the graph's own pixels from its corner on.
TEST_F(FilterWin, ReadsARectangleAcrossTextureTiles) {
  if (!IsHardwareInUse()) GTEST_SKIP() << "the software renderer keeps graphs whole";
  GraphicsDeviceCaps& caps = GraphicsCaps();
  const int32_t largest = caps.maxTextureSize;
  caps.maxTextureSize = 16;
  constexpr int kGraphW = 40, kGraphH = 48;
  BaseImage pixels{};
  ASSERT_EQ(0, CreateArgb32BaseImage(kGraphW, kGraphH, &pixels));
  for (int y = 0; y < kGraphH; ++y)
    for (int x = 0; x < kGraphW; ++x) {
      const uint32_t v = 0xFF000000u | (uint32_t)x << 16 | (uint32_t)y << 8 | (uint32_t)((x * 7 + y * 3) & 255);
      std::memcpy(pixels.Pixels + (size_t)y * pixels.Pitch + 4 * x, &v, 4);
    }
  const int32_t graph = CreateGraphFromBaseImage(&pixels, nullptr, 0);
  caps.maxTextureSize = largest;
  ASSERT_GE(graph, 0);
  ASSERT_GT(GetGraphRecord(graph, 0)->image->tileCount, 1);
  for (const PixelRect rect : {PixelRect{10, 20, 30, 40}, PixelRect{16, 16, 32, 32}, PixelRect{0, 0, kGraphW, kGraphH}}) {
    SCOPED_TRACE(::testing::Message() << "(" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << ")");
    BaseImage read{};
    ASSERT_EQ(0, ReadGraphToBaseImage(graph, &read, &rect));
    ASSERT_EQ(rect.right - rect.left, read.Width);
    ASSERT_EQ(rect.bottom - rect.top, read.Height);
    int wrong = 0;
    for (int y = 0; y < read.Height; ++y)
      for (int x = 0; x < read.Width; ++x) {
        int r, g, b, a;
        GetBaseImagePixelRgba(&read, x, y, &r, &g, &b, &a);
        const int gx = rect.left + x, gy = rect.top + y;
        if (r == gx && g == gy && b == ((gx * 7 + gy * 3) & 255) && a == 255) continue;
        if (++wrong <= 3) ADD_FAILURE() << "(" << x << ", " << y << "): R " << r << " G " << g << ", want graph pixel (" << gx << ", " << gy << ")";
      }
    DisposeBaseImage(&read);
  }
  DeleteEngineHandle(graph);
  DisposeBaseImage(&pixels);
}

}  // namespace
