// The image filters and blends on a real device, Direct3D 11 or (with
// Direct3D 11 switched off) Direct3D 9: each filter type and blend type run
// by the shaders, read back and held against the software kernels run on the
// same pixels (the same graph, shaders switched off); the framing of runs
// (work targets, copies, the final copy); shaders made again after a device
// re-creation; the missing-shader log line.
//
// Tolerance: 2 per channel, 3 for Hsb (6 for Direct3D 9's two passes
// through an 8-bit image); colour channels of premultiplied pixels with
// alpha below 16 are not compared (a step of the alpha tables there is worth
// many colour steps).
#include "D3D11TestSupport.h"
#include "GraphPixels.h"
#include "D3D11/Windows/RzD3D11Filter.h"
#include "D3D11/Windows/RzD3D11Call.h"
#include "D3D9/Windows/RzD3D9Call.h"
#include "D3D9/Windows/RzD3D9Filter.h"
#include "Filter/RzFilter.h"
#include "Filter/RzFilterHardware.h"
#include "Graphics/RzShaderHandle.h"

#include <cmath>
#include <functional>

#include "Filter/RzFilterKernels.h"

using namespace ReRaz;

namespace {

bool OnD3D9() { return rzwin::ExpectedHardwareBackEnd() == kGraphicsBackEndD3D9; }

auto* const g_Engine = static_cast<rzd3d::EngineEnvironment*>(::testing::AddGlobalTestEnvironment(
    new rzd3d::EngineEnvironment(OnD3D9() ? "RzD3D9Filter" : "RzD3D11Filter")));

// The active back end's framing steps and tables.
int ShaderTable() { return OnD3D9() ? kFilterShadersD3D9 : kFilterShadersD3D11; }
int32_t WorkTexture(int width, int height, int slot) {
  return OnD3D9() ? Graphics_D3D9_Filter_GetWorkTexture(0, 8, width, height, slot)
                  : Graphics_D3D11_Filter_GetWorkTexture(0, width, height, slot);
}
void Begin(GraphFilterInfo* info) {
  if (OnD3D9()) {
    Graphics_D3D9_Filter_Begin(info, nullptr);
    Graphics_D3D9_Filter_End();
  } else {
    Graphics_D3D11_Filter_Begin(info, nullptr);
  }
}
int PassBegin(GraphFilterInfo* info, int32_t* input, int32_t* output) {
  return OnD3D9() ? Graphics_D3D9_Filter_PassBegin(info, input, output)
                  : Graphics_D3D11_Filter_PassBegin(info, input, output);
}
int32_t LoadShader(const char* name) {
  return OnD3D9() ? Graphics_D3D9_Filter_LoadShader(name) : Graphics_D3D11_Filter_LoadShader(name);
}
// Hsb runs in two passes through an 8-bit image on Direct3D 9, but for the hue lock.
int HsbTolerance() { return OnD3D9() ? 6 : 3; }

using Pixels = std::vector<uint32_t>;  // 0xAARRGGBB

constexpr int kW = 61, kH = 37;  // odd sizes: the textures are larger than the graphs

uint32_t Argb(int a, int r, int g, int b) { return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b; }

// Colour ramps across, alpha opaque.
Pixels Gradient(int w, int h) {
  Pixels p((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[(size_t)y * w + x] = Argb(255, x * 255 / (w - 1), y * 255 / (h - 1), (x + y) * 255 / (w + h - 2));
  return p;
}

// Every channel random, alpha too (0 and 255 included).
Pixels Noise(int w, int h, uint32_t seed) {
  Pixels p((size_t)w * h);
  for (size_t i = 0; i < p.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    p[i] = seed ^ (seed >> 13);
    if (i % 17 == 0) p[i] &= 0x00FFFFFF;
    if (i % 19 == 0) p[i] |= 0xFF000000;
  }
  return p;
}

Pixels Premultiplied(Pixels p) {
  for (uint32_t& v : p) {
    const uint32_t a = v >> 24;
    auto mul = [&](int shift) { return ((v >> shift & 255) * a / 255) << shift; };
    v = a << 24 | mul(16) | mul(8) | mul(0);
  }
  return p;
}

int32_t MakeGraph(int w, int h, const Pixels& p) { return rzd3d::MakeGraph(w, h, p); }

Pixels Read(int32_t graph) { return rzd3d::ReadGraphPixels(graph); }

::testing::AssertionResult Close(const Pixels& got, const Pixels& want, int tolerance, bool premultiplied) {
  if (got.size() != want.size() || got.empty()) return ::testing::AssertionFailure() << "sizes differ or unread";
  int bad = 0;
  std::string first;
  for (size_t i = 0; i < got.size(); ++i) {
    const uint32_t g = got[i], w = want[i];
    const bool skipColour = premultiplied && (w >> 24) < 16;
    for (int shift = 0; shift < 32; shift += 8) {
      if (skipColour && shift < 24) continue;
      const int d = (int)(g >> shift & 255) - (int)(w >> shift & 255);
      if (d > tolerance || d < -tolerance) {
        if (++bad <= 4) {
          char text[96];
          std::snprintf(text, sizeof text, " [%zu] %08X want %08X;", i, (unsigned)g, (unsigned)w);
          first += text;
        }
        break;
      }
    }
  }
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad << " pixels differ:" << first;
}

class D3D11Filter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_Engine->started());
    ASSERT_EQ(1, GraphicsCaps().hardwareShadersAvailable);
    SetFilterLinearSampling(1);
  }
  void TearDown() override { GraphicsCaps().hardwareShadersAvailable = 1; }

  // The run on a graph of the pixels with shaders and without; the two results.
  template <class Run>
  static void BothWays(int w, int h, const Pixels& pixels, Run run, Pixels* hardware, Pixels* software) {
    for (int shaders = 1; shaders >= 0; --shaders) {
      const int32_t graph = MakeGraph(w, h, pixels);
      ASSERT_GE(graph, 0);
      GraphicsCaps().hardwareShadersAvailable = shaders;
      EXPECT_EQ(0, run(graph));
      GraphicsCaps().hardwareShadersAvailable = 1;
      *(shaders ? hardware : software) = Read(graph);
      DeleteEngineHandle(graph);
    }
  }
};

uint32_t Screen(int r, int g, int b) { return MakeScreenColorValue(r, g, b); }

struct FilterCase {
  const char* name;
  int fixture;  // 0 gradient, 1 noise, 2 premultiplied noise
  std::function<int(int32_t)> run;
  int tolerance;
  bool changes = true;  // in place the run alters the image
};

TEST_F(D3D11Filter, ColourFiltersMatchTheSoftwareKernels) {
  const Pixels fixtures[3] = {Gradient(kW, kH), Noise(kW, kH, 7), Premultiplied(Noise(kW, kH, 11))};
  const int32_t gradient = MakeGraph(100, 1, Gradient(100, 2));
  const uint32_t replaced = fixtures[1][5 * kW + 9], replacedPm = fixtures[2][6 * kW + 3];
  auto c = [](uint32_t v, int shift) { return (int)(v >> shift & 255); };
  const FilterCase cases[] = {
      {"Mono", 0, [](int32_t g) { return ApplyGraphFilter(g, 0, 30, -50); }, 2},
      {"Mono on noise", 1, [](int32_t g) { return ApplyGraphFilter(g, 0, -120, 90); }, 2},
      {"BrightClip less, fill", 0, [](int32_t g) { return ApplyGraphFilter(g, 3, 2, 100, 1, Screen(20, 40, 60), 200); }, 2},
      // Clipped pixels keep the destination's, which in place is the source.
      {"BrightClip greater, no fill", 1, [](int32_t g) { return ApplyGraphFilter(g, 3, 5, 128, 0, 0, 0); }, 2, false},
      {"BrightClip greater, fill", 1, [](int32_t g) { return ApplyGraphFilter(g, 3, 5, 90, 1, Screen(250, 0, 9), 90); }, 2},
      {"BrightClip premultiplied (the game's)", 2, [](int32_t g) { return ApplyGraphFilter(g, 21, 2, 1, 1, Screen(0, 0, 0), 0); }, 2},
      {"BrightClip premultiplied, fill", 2, [](int32_t g) { return ApplyGraphFilter(g, 21, 2, 120, 1, Screen(200, 100, 50), 128); }, 2},
      {"BrightnessScale", 0, [](int32_t g) { return ApplyGraphFilter(g, 4, 30, 200); }, 2},
      {"BrightnessScale premultiplied", 2, [](int32_t g) { return ApplyGraphFilter(g, 22, 10, 180); }, 2},
      {"Hsb", 0, [](int32_t g) { return ApplyGraphFilter(g, 5, 0, 40, 30, -20); }, HsbTolerance()},
      {"Hsb hue lock", 1, [](int32_t g) { return ApplyGraphFilter(g, 5, 1, 200, -50, 10); }, 3},
      {"Hsb premultiplied", 2, [](int32_t g) { return ApplyGraphFilter(g, 23, 0, -90, 60, 30); }, HsbTolerance()},
      {"Invert", 1, [](int32_t g) { return ApplyGraphFilter(g, 6); }, 2},
      {"Invert premultiplied", 2, [](int32_t g) { return ApplyGraphFilter(g, 24); }, 2},
      {"Level", 0, [](int32_t g) { return ApplyGraphFilter(g, 7, 20, 230, 150, 10, 240); }, 2},
      {"Level premultiplied (the game's)", 2, [](int32_t g) { return ApplyGraphFilter(g, 25, 0, 255, 100, 0, 0); }, 2},
      {"Level premultiplied", 2, [](int32_t g) { return ApplyGraphFilter(g, 25, 40, 200, 60, 0, 255); }, 2},
      // The same gamma with other bounds: the lookup graph is remade.
      {"Level premultiplied, other bounds", 2, [](int32_t g) { return ApplyGraphFilter(g, 25, 0, 255, 60, 30, 200); }, 2},
      {"TwoColor", 0, [](int32_t g) { return ApplyGraphFilter(g, 8, 128, Screen(10, 20, 30), 255, Screen(240, 200, 100), 128); }, 2},
      {"TwoColor premultiplied", 2, [](int32_t g) { return ApplyGraphFilter(g, 26, 60, Screen(10, 20, 30), 100, Screen(240, 200, 100), 200); }, 2},
      {"GradientMap", 1, [gradient](int32_t g) { return ApplyGraphFilter(g, 9, gradient, 0); }, 2},
      {"GradientMap reversed, premultiplied", 2, [gradient](int32_t g) { return ApplyGraphFilter(g, 27, gradient, 1); }, 2},
      {"Replacement", 1, [&](int32_t g) { return ApplyGraphFilter(g, 10, c(replaced, 16), c(replaced, 8), c(replaced, 0), c(replaced, 24), 1, 2, 3, 200); }, 2},
      {"Replacement premultiplied", 2, [&](int32_t g) {
         // The straight colour of the premultiplied pixel.
         const int a = c(replacedPm, 24);
         auto s = [&](int v) { return a ? std::min(255, v * 255 / a) : 0; };
         return ApplyGraphFilter(g, 28, s(c(replacedPm, 16)), s(c(replacedPm, 8)), s(c(replacedPm, 0)), a, 9, 8, 7, 99);
       }, 2},
      {"PremultipliedAlpha", 1, [](int32_t g) { return ApplyGraphFilter(g, 11); }, 2},
      {"InterpolatedAlpha", 2, [](int32_t g) { return ApplyGraphFilter(g, 12); }, 2},
  };
  for (const FilterCase& f : cases) {
    Pixels hardware, software;
    BothWays(kW, kH, fixtures[f.fixture], f.run, &hardware, &software);
    EXPECT_TRUE(Close(hardware, software, f.tolerance, f.fixture == 2)) << f.name;
    if (f.changes) {
      EXPECT_NE(fixtures[f.fixture], hardware) << f.name << ": the run changed nothing";
    }
  }
  DeleteEngineHandle(gradient);
}

TEST_F(D3D11Filter, EveryBlendTypeMatchesTheSoftwareKernels) {
  const Pixels straight = Noise(kW, kH, 21), premultiplied = Premultiplied(Noise(kW, kH, 23));
  const int32_t blend = MakeGraph(kW, kH, Noise(kW, kH, 22));
  const int32_t blendPm = MakeGraph(kW, kH, Premultiplied(Noise(kW, kH, 24)));
  for (int type = 0; type <= kBlendTypeLast; ++type) {
    if (type == kBlendRgbaMix || type == kBlendRgbaMixPremultiplied) continue;
    const bool pm = (type >= 17 && type <= 33) || type == 35;
    for (int ratio : {255, 170}) {
      Pixels hardware, software;
      BothWays(kW, kH, pm ? premultiplied : straight,
               [&](int32_t g) { return ApplyGraphBlend(g, pm ? blendPm : blend, ratio, type, 0, 0, 0, 0); }, &hardware,
               &software);
      EXPECT_TRUE(Close(hardware, software, 2, pm)) << "blend " << type << " ratio " << ratio;
    }
  }
  // RGBA mixes: the game's, precompiled entries (straight, premultiplied,
  // from the blend graph alone), the blend's colour with the source's alpha,
  // one channel three times, the general shader.
  const int mixes[][5] = {{18, 0, 1, 2, 12}, {18, 15, 15, 15, 11}, {1, 2, 1, 0, 3}, {18, 3, 2, 1, 0},
                          {1, 6, 5, 4, 7},   {1, 4, 5, 6, 3},      {1, 1, 1, 1, 4}, {1, 6, 6, 6, 0},
                          {1, 2, 5, 0, 3},   {1, 9, 3, 14, 7}};
  for (const auto& m : mixes) {
    Pixels hardware, software;
    BothWays(kW, kH, straight, [&](int32_t g) { return ApplyGraphBlend(g, blend, 255, m[0], m[1], m[2], m[3], m[4]); },
             &hardware, &software);
    EXPECT_TRUE(Close(hardware, software, 2, false)) << "mix " << m[0] << ": " << m[1] << m[2] << m[3] << m[4];
  }
  // Those of the table ran its precompiled shaders (entry of (2, 1, 0, 3),
  // straight), the named ones their files: (4, 5, 6, 3) as "SRSGSBBA",
  // (1, 1, 1, 4) as "SGSGSGBR".
  const FilterShaderCache& cache = GetFilterShaderCache();
  EXPECT_GE(cache.rgbaMixTable[(((2 * 4 + 1) * 4 + 0) * 4 + 3) * 2], 0);
  EXPECT_GE(cache.rgbaMixNamedRgb[3 * 2], 0);
  EXPECT_GE(cache.rgbaMixNamedGrey[(0 + 1 * 4) * 2], 0);
  DeleteEngineHandle(blend);
  DeleteEngineHandle(blendPm);
}

// Runs into another graph: straight into a render target, through a work
// target into a plain texture, a moved rectangle, and a source that is a
// part of a larger image (copied first).
TEST_F(D3D11Filter, RunsIntoOtherGraphsAndMovedRectangles) {
  const Pixels source = Noise(kW, kH, 31);
  struct Target {
    const char* what;
    bool renderTarget;
    int x1, y1, x2, y2, destX, destY;
    bool partSource;
    bool clip;  // BrightClip without fill (clipped pixels keep the destination's), else Invert
  };
  const Target targets[] = {
      {"render target, same place", true, 0, 0, kW, kH, 0, 0, false, false},
      {"render target, moved", true, 5, 3, 40, 30, 17, 6, false, false},
      {"plain texture, moved", false, 5, 3, 40, 30, 17, 6, false, false},
      {"part of an image into a render target", true, 0, 0, 30, 20, 4, 4, true, false},
      {"clip without fill into a render target", true, 0, 0, kW, kH, 0, 0, false, true},
      {"clip without fill into a plain texture, moved", false, 2, 2, 50, 30, 9, 5, false, true},
  };
  for (const Target& t : targets) {
    Pixels results[2];
    for (int shaders = 1; shaders >= 0; --shaders) {
      int32_t src = MakeGraph(kW, kH, source);
      int32_t part = t.partSource ? CreateSubRectGraph(7, 5, 30, 20, src) : src;
      const int32_t dest = t.renderTarget ? CreateDrawableGraph(kW, kH, 1) : MakeGraph(kW, kH, Gradient(kW, kH));
      ASSERT_GE(dest, 0);
      if (t.renderTarget) FillGraph(dest, 1, 2, 3, 4, 0);
      GraphicsCaps().hardwareShadersAvailable = shaders;
      const int result = t.clip ? ApplyGraphFilterRectTo(part, dest, t.x1, t.y1, t.x2, t.y2, t.destX, t.destY, 3, 2, 128, 0, 0, 0)
                                : ApplyGraphFilterRectTo(part, dest, t.x1, t.y1, t.x2, t.y2, t.destX, t.destY, 6);
      EXPECT_EQ(0, result) << t.what;
      GraphicsCaps().hardwareShadersAvailable = 1;
      results[shaders] = Read(dest);
      if (part != src) DeleteEngineHandle(part);
      DeleteEngineHandle(src);
      DeleteEngineHandle(dest);
    }
    EXPECT_TRUE(Close(results[1], results[0], 2, false)) << t.what;
  }
}

// The framing seen through the pass targets' handles.
TEST_F(D3D11Filter, PassTargetsAreTheDestinationOrCachedWorkTargets) {
  const int32_t plain = MakeGraph(300, 200, Noise(300, 200, 41));
  const int32_t target = CreateDrawableGraph(300, 200, 1);
  GraphRecord* plainRecord = GetGraphRecord(plain, 0);
  auto record = [&](int32_t source, int32_t dest, int type, int pass) {
    GraphFilterInfo info{};
    info.type = type;
    info.source = source;
    info.dest = dest;
    info.srcX2 = 300;
    info.srcY2 = 200;
    info.divisor = 1;
    info.sourceRecord = GetGraphRecord(source, 0);
    Begin(&info);
    info.passIndex = pass;
    return info;
  };
  int32_t input = plain, output = -1;
  // One pass into a render target: straight in; Direct3D 11 without the work flag.
  GraphFilterInfo info = record(plain, target, kFilterInvert, 0);
  EXPECT_EQ(OnD3D9() ? 1 : 0, info.workFlag);
  ASSERT_EQ(0, PassBegin(&info, &input, &output));
  EXPECT_EQ(target, output);
  EXPECT_EQ(plain, input);
  // In place: work slot 1 of 512 x 256 (the texture's size rounded up).
  info = record(plain, plain, kFilterInvert, 0);
  ASSERT_EQ(0, PassBegin(&info, &input, &output));
  EXPECT_EQ(WorkTexture(512, 256, 1), output);
  int32_t w = 0, h = 0;
  QueryGraphSize(output, &w, &h);
  EXPECT_EQ(512, w);
  EXPECT_EQ(256, h);
  // Gauss in place: slot 0, then slot 1; into B: slot 0, then B.
  const int32_t expected[2][2] = {{WorkTexture(300, 200, 0), WorkTexture(300, 200, 1)},
                                  {WorkTexture(300, 200, 0), target}};
  for (int intoB = 0; intoB < 2; ++intoB) {
    for (int pass = 0; pass < 2; ++pass) {
      info = record(plain, intoB ? target : plain, kFilterGauss, pass);
      EXPECT_EQ(2, info.passCount);
      ASSERT_EQ(0, PassBegin(&info, &input, &output));
      EXPECT_EQ(expected[intoB][pass], output) << "into B " << intoB << " pass " << pass;
    }
  }
  // A moved rectangle sets the work flag; the work target reaches the result.
  info = record(plain, plain, kFilterInvert, 0);
  info.srcX2 = 100;
  info.destX = 450;
  Begin(&info);
  EXPECT_EQ(1, info.workFlag);
  ASSERT_EQ(0, PassBegin(&info, &input, &output));
  QueryGraphSize(output, &w, &h);
  EXPECT_EQ(1024, w);
  // A part of a larger image is copied into a work target of its own size.
  const int32_t part = CreateSubRectGraph(10, 10, 100, 50, plain);
  info = record(part, target, kFilterInvert, 0);
  info.srcX2 = 100;
  info.srcY2 = 50;
  input = part;
  ASSERT_EQ(0, PassBegin(&info, &input, &output));
  EXPECT_EQ(WorkTexture(100, 50, 0), input);
  EXPECT_EQ(target, output);
  // A deleted work target is made again on the next request.
  const int32_t before = WorkTexture(300, 200, 1);
  EXPECT_EQ(0, DeleteEngineHandle(before));
  const int32_t after = WorkTexture(300, 200, 1);
  EXPECT_GE(after, 0);
  EXPECT_NE(before, after);
  (void)plainRecord;
  DeleteEngineHandle(part);
  DeleteEngineHandle(plain);
  DeleteEngineHandle(target);
}

TEST_F(D3D11Filter, MissingShaderIsLoggedAndLeavesTheSlotEmpty) {
  int32_t slot = -1;
  EXPECT_EQ(-1, FilterShaderFromSlot(&slot, "NoSuchFilter.pso", LoadShader));
  EXPECT_EQ(-1, slot);
  const std::string log = rzwin::ReadFileBytes(L"Log.txt");
  EXPECT_NE(std::string::npos, log.find("フィルター用シェーダーの作成に失敗しました NoSuchFilter.pso")) << log.size();
  // Every file of the table is in the archive and makes a shader.
  for (int n = 0; n < FilterShaderCount(ShaderTable()); ++n) {
    const char* name = FilterShaderFileName(ShaderTable(), n);
    if (!name) continue;
    const int32_t shader = LoadShader(name);
    EXPECT_GE(shader, 0) << name;
    DeleteEngineHandle(shader);
  }
}

// Y + UV to RGB: every chroma layout against the software conversion, in
// place and from a moved part into a render target; the right-half alpha
// forms; the movies' limited-range rule; without a UV graph the chroma is
// neutral (the luma as grey).
TEST_F(D3D11Filter, YuvToRgbMatchesTheSoftwareConversion) {
  constexpr int kLw = 60, kLh = 36;  // textures 64 x 64: the coordinates are scaled
  const Pixels luma = Noise(kLw, kLh, 81);
  const int layouts[][2] = {{kLw, kLh}, {kLw / 2, kLh / 2}, {kLw / 2, kLh}, {kLw, kLh / 2}, {kLw / 4, kLh}};
  for (const auto& layout : layouts) {
    const int32_t uv = MakeGraph(layout[0], layout[1], Noise(layout[0], layout[1], 82 + layout[0]));
    Pixels hardware, software;
    BothWays(kLw, kLh, luma, [uv](int32_t g) { return ApplyGraphFilter(g, 14, uv); }, &hardware, &software);
    EXPECT_TRUE(Close(hardware, software, 2, false)) << "UV " << layout[0] << "x" << layout[1];
    EXPECT_NE(luma, hardware);
    DeleteEngineHandle(uv);
  }
  // A moved part (the blocks count from the luma graph's origin) and the
  // right-half alpha form, each into a render target; the movies' planes
  // (the whole luma graph, or its left half with the alpha) by the limited rule.
  struct Into {
    const char* what;
    int lumaW, type, uvW, uvH, x1, y1, x2, y2, destX, destY;
    bool movie;
  };
  const Into runs[] = {{"part, 2x2 blocks", kLw, 14, kLw / 2, kLh / 2, 9, 5, 51, 31, 3, 2, false},
                       {"right-half alpha, 2x2 blocks", 2 * kLw, 16, kLw, kLh / 2, 0, 0, kLw, kLh, 0, 0, false},
                       {"right-half alpha, 2x1 blocks", 2 * kLw, 16, kLw, kLh, 0, 0, kLw, kLh, 0, 0, false},
                       {"movie planes, limited range", kLw, 14, kLw / 2, kLh / 2, 0, 0, kLw, kLh, 0, 0, true},
                       {"movie planes, right-half alpha, limited range", 2 * kLw, 16, kLw, kLh / 2, 0, 0, kLw, kLh, 0,
                        0, true}};
  for (const Into& r : runs) {
    const int32_t uv = MakeGraph(r.uvW, r.uvH, Noise(r.uvW, r.uvH, 91));
    Pixels results[2];
    for (int shaders = 1; shaders >= 0; --shaders) {
      const int32_t source = MakeGraph(r.lumaW, kLh, Noise(r.lumaW, kLh, 92));
      const int32_t dest = CreateDrawableGraph(kLw, kLh, 1);
      FillGraph(dest, 1, 2, 3, 4, 0);
      GraphicsCaps().hardwareShadersAvailable = shaders;
      EXPECT_EQ(0, r.movie ? ConvertMoviePlanesToGraph(source, uv, dest, r.type == 16, YuvRange::Limited)
                           : ApplyGraphFilterRectTo(source, dest, r.x1, r.y1, r.x2, r.y2, r.destX, r.destY, r.type, uv))
          << r.what;
      GraphicsCaps().hardwareShadersAvailable = 1;
      results[shaders] = Read(dest);
      DeleteEngineHandle(source);
      DeleteEngineHandle(dest);
    }
    EXPECT_TRUE(Close(results[1], results[0], 2, false)) << r.what;
    DeleteEngineHandle(uv);
  }
  // No UV graph (hardware only): grey of the luma; alpha 255, or from the right half.
  const Pixels wide = Noise(2 * kLw, kLh, 93);
  const int32_t source = MakeGraph(2 * kLw, kLh, wide);
  const int32_t dest = CreateDrawableGraph(kLw, kLh, 1);
  for (int type : {13, 15}) {
    ASSERT_EQ(0, ApplyGraphFilterRectTo(source, dest, 0, 0, kLw, kLh, 0, 0, type));
    Pixels want((size_t)kLw * kLh);
    for (int y = 0; y < kLh; ++y)
      for (int x = 0; x < kLw; ++x) {
        const int v = (int)(wide[(size_t)y * 2 * kLw + x] & 255);
        const int a = type == 13 ? 255 : (int)(wide[(size_t)y * 2 * kLw + x + kLw] & 255);
        want[(size_t)y * kLw + x] = Argb(a, v, v, v);
      }
    EXPECT_TRUE(Close(Read(dest), want, 0, false)) << "type " << type;
  }
  DeleteEngineHandle(source);
  DeleteEngineHandle(dest);
}

// Draw calls of whole runs through the call layer: one per pass, one more
// per copied source tile, two passes for the blur (and for Hsb on Direct3D
// 9), none with the shaders off.
uint64_t DrawCalls() { return OnD3D9() ? D3D9_GetDrawCallCount() : D3D11_GetDrawCallCount(); }

TEST_F(D3D11Filter, RunsDrawOnePassEachThroughTheCallLayer) {
  constexpr int kSw = 64, kSh = 32;  // the source fills its texture: no rows below the blur
  const Pixels pixels = Noise(kSw, kSh, 101);
  struct Case {
    const char* what;
    int into;  // 0 in place, 1 a render target, 2 from a part of a larger image into a render target
    int shaders;
    std::function<int(int32_t, int32_t)> run;
    uint64_t d3d11, d3d9;
  };
  const Case cases[] = {
      {"Invert in place", 0, 1, [](int32_t s, int32_t d) { return ApplyGraphFilterTo(s, d, 6); }, 1, 1},
      {"Invert into a render target", 1, 1, [](int32_t s, int32_t d) { return ApplyGraphFilterTo(s, d, 6); }, 1, 1},
      {"Invert from a part", 2, 1,
       [](int32_t s, int32_t d) { return ApplyGraphFilterRectTo(s, d, 0, 0, 20, 10, 0, 0, 6); }, 2, 2},
      {"Gauss in place", 0, 1, [](int32_t s, int32_t d) { return ApplyGraphFilterTo(s, d, 1, 8, 100); }, 2, 2},
      {"Hsb", 1, 1, [](int32_t s, int32_t d) { return ApplyGraphFilterTo(s, d, 5, 0, 40, 30, -20); }, 1, 2},
      {"Hsb hue lock", 1, 1, [](int32_t s, int32_t d) { return ApplyGraphFilterTo(s, d, 5, 1, 40, 30, -20); }, 1, 1},
      {"blend in place", 0, 1, [](int32_t s, int32_t d) { return ApplyGraphBlend(d, s, 255, 2, 0, 0, 0, 0); }, 1, 1},
      {"Invert without shaders", 0, 0, [](int32_t s, int32_t d) { return ApplyGraphFilterTo(s, d, 6); }, 0, 0},
  };
  for (const Case& c : cases) {
    const int32_t graph = MakeGraph(kSw, kSh, pixels);
    const int32_t part = c.into == 2 ? CreateSubRectGraph(3, 2, 20, 10, graph) : graph;
    const int32_t target = c.into ? CreateDrawableGraph(kSw, kSh, 1) : graph;
    ASSERT_GE(target, 0);
    GraphicsCaps().hardwareShadersAvailable = c.shaders;
    const uint64_t before = DrawCalls();
    EXPECT_EQ(0, c.run(part, target)) << c.what;
    EXPECT_EQ(OnD3D9() ? c.d3d9 : c.d3d11, DrawCalls() - before) << c.what;
    GraphicsCaps().hardwareShadersAvailable = 1;
    if (part != graph) DeleteEngineHandle(part);
    if (target != graph) DeleteEngineHandle(target);
    DeleteEngineHandle(graph);
  }
}

// A run leaves the caller's user shaders and user-shader textures as they were.
TEST_F(D3D11Filter, RunsKeepTheUserShaderSelection) {
  const int32_t pixelShader = LoadShader(FilterShaderFileName(ShaderTable(), kFsInvert));
  const int32_t texture = MakeGraph(8, 8, Noise(8, 8, 111));
  ASSERT_GE(pixelShader, 0);
  ASSERT_EQ(0, SelectUserPixelShader(pixelShader));
  ASSERT_EQ(0, BindUserShaderTexture(0, texture));
  ASSERT_EQ(0, BindUserShaderTexture(1, texture));
  const int32_t graph = MakeGraph(kW, kH, Noise(kW, kH, 112));
  const int32_t gradient = MakeGraph(100, 1, Gradient(100, 2));
  EXPECT_EQ(0, ApplyGraphFilter(graph, 25, 0, 255, 100, 0, 0));  // Level: the lookup graph in slot 1
  EXPECT_EQ(0, ApplyGraphFilter(graph, 9, gradient, 0));         // GradientMap: the gradient in slot 1
  EXPECT_EQ(0, ApplyGraphBlend(graph, gradient, 255, 0, 0, 0, 0, 0));
  EXPECT_EQ(pixelShader, g_UserShaders.pixelShader);
  EXPECT_EQ(0, g_UserShaders.vertexShader);
  EXPECT_EQ(texture, GetUserShaderTextureSlot(0));
  EXPECT_EQ(texture, GetUserShaderTextureSlot(1));
  SelectUserPixelShader(0);
  BindUserShaderTexture(0, -1);
  BindUserShaderTexture(1, -1);
  DeleteEngineHandle(pixelShader);
  DeleteEngineHandle(texture);
  DeleteEngineHandle(graph);
  DeleteEngineHandle(gradient);
}

// Direct3D 9 runs keep the caller's depth buffer bound, setting it aside only
// for a pass target it does not cover (a graph wider than the screen, in
// place through a 2048-wide work target): every pixel still changes.
TEST_F(D3D11Filter, RunsLeaveTheDepthBufferBound) {
  if (!OnD3D9()) GTEST_SKIP() << "the Direct3D 9 framing";
  IDirect3DSurface9* before = nullptr;
  ASSERT_TRUE(SUCCEEDED(Direct3DDevice9_GetDepthStencilSurface(&before)) && before);
  D3DSURFACE_DESC depth{};
  Direct3DSurface9_GetDesc(before, &depth);
  const int wide = (int)depth.Width + 100;
  const Pixels pixels = Noise(wide, 4, 131);
  const int32_t small = MakeGraph(16, 4, Pixels(pixels.begin(), pixels.begin() + 64));
  const int32_t target = CreateDrawableGraph(16, 4, 1);
  const int32_t graph = MakeGraph(wide, 4, pixels);
  EXPECT_EQ(0, ApplyGraphFilterTo(small, target, 6));
  EXPECT_EQ(0, ApplyGraphFilter(graph, 6));
  IDirect3DSurface9* after = nullptr;
  Direct3DDevice9_GetDepthStencilSurface(&after);
  EXPECT_EQ(before, after);
  const Pixels result = Read(graph);
  for (int x : {0, (int)depth.Width - 1, wide - 1}) {
    EXPECT_EQ(pixels[x] ^ 0x00FFFFFFu, result[x]) << "x " << x;
  }
  Direct3D9_ReleaseSurface(before);
  Direct3D9_ReleaseSurface(after);
  DeleteEngineHandle(small);
  DeleteEngineHandle(target);
  DeleteEngineHandle(graph);
}

// Gauss and DownScale against one application of their kernels, on a source
// that fills its texture (Gauss in place: the software door would blur twice).
TEST_F(D3D11Filter, BlurAndReductionMatchTheirKernels) {
  constexpr int kSw = 64, kSh = 32;
  const Pixels noise = Noise(kSw, kSh, 71);
  auto expectBlur = [](int w, int h, const Pixels& pixels, int kernel) {
    KernelRun run{};
    Pixels intermediate(pixels.size()), expected(pixels.size());
    run.source = reinterpret_cast<const uint8_t*>(pixels.data());
    run.sourcePitch = 4 * w;
    run.dest = reinterpret_cast<uint8_t*>(expected.data());
    run.destPitch = 4 * w;
    run.width = w;
    run.height = h;
    // The software blur's weights for variance 2.
    float weights[16] = {}, total = 0.0f;
    for (int i = 0; i < kernel / 2; ++i) {
      weights[i] = std::exp(-0.5f * (float)(i * i) / 2.0f);
      total += i == 0 ? weights[i] : 2.0f * weights[i];
    }
    int32_t fixed[16] = {};
    for (int i = 0; i < kernel / 2; ++i) fixed[i] = (int32_t)(weights[i] / total * 65536.0f);
    GaussKernel(run, reinterpret_cast<uint8_t*>(intermediate.data()), kernel, fixed);
    const int32_t graph = MakeGraph(w, h, pixels);
    EXPECT_EQ(0, ApplyGraphFilter(graph, 1, kernel, 200));
    EXPECT_TRUE(Close(Read(graph), expected, 3, false)) << "Gauss " << kernel << " on " << w << "x" << h;
    DeleteEngineHandle(graph);
  };
  for (int kernel : {8, 16, 32}) expectBlur(kSw, kSh, noise, kernel);
  // The game's blur in place on a large graph.
  expectBlur(2048, 1024, Noise(2048, 1024, 73), 8);
  for (int divisor : {2, 4, 8}) {
    Pixels hardware, software;
    BothWays(kSw, kSh, noise, [divisor](int32_t g) { return ApplyGraphFilter(g, 2, divisor); }, &hardware, &software);
    EXPECT_TRUE(Close(hardware, software, 3, false)) << "DownScale " << divisor;
  }
}

// Bicubic (a = -0.5) and Lanczos3 (normalised weights) in double precision,
// the source's edge texels repeated outward.
double ResampleReference(const Pixels& src, int w, int h, int dw, int dh, int x, int y, int channel, bool lanczos) {
  auto weight = [&](double d) {
    d = std::fabs(d);
    if (lanczos) {
      if (d < 1e-9) return 1.0;
      if (d >= 3.0) return 0.0;
      const double px = 3.14159265358979323846 * d;
      return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
    }
    const double a = -0.5;
    return d <= 1.0 ? ((a + 2.0) * d - (a + 3.0)) * d * d + 1.0 : d < 2.0 ? ((a * d - 5.0 * a) * d + 8.0 * a) * d - 4.0 * a : 0.0;
  };
  const double px = (x + 0.5) * w / dw - 0.5, py = (y + 0.5) * h / dh - 0.5;
  const int cx = (int)std::floor(px), cy = (int)std::floor(py);
  const int from = lanczos ? -2 : -1, to = lanczos ? 3 : 2;
  double sum = 0.0, total = 0.0;
  for (int j = from; j <= to; ++j)
    for (int i = from; i <= to; ++i) {
      const int sx = std::min(w - 1, std::max(0, cx + i)), sy = std::min(h - 1, std::max(0, cy + j));
      const double k = weight(cx + i - px) * weight(cy + j - py);
      sum += k * (double)(src[(size_t)sy * w + sx] >> (8 * channel) & 255);
      total += k;
    }
  return std::min(255.0, std::max(0.0, sum / total));
}

TEST_F(D3D11Filter, BicubicAndLanczosMatchTheirKernels) {
  constexpr int kSw = 32, kSh = 16;
  const Pixels sources[2] = {Gradient(kSw, kSh), Pixels((size_t)kSw * kSh, Argb(200, 90, 140, 30))};
  const int sizes[][2] = {{64, 32}, {32, 16}, {24, 40}};
  for (int lanczos = 0; lanczos < 2; ++lanczos) {
    for (int flat = 0; flat < 2; ++flat) {
      for (const auto& size : sizes) {
        const int dw = size[0], dh = size[1];
        const int32_t src = MakeGraph(kSw, kSh, sources[flat]);
        const int32_t dest = CreateDrawableGraph(dw, dh, 1);
        EXPECT_EQ(0, ApplyGraphFilterTo(src, dest, lanczos ? 18 : 17, dw, dh));
        const Pixels got = Read(dest);
        ASSERT_EQ((size_t)dw * dh, got.size());
        int bad = 0;
        for (int y = 0; y < std::min(dh, kSh); ++y)
          for (int x = 0; x < std::min(dw, kSw); ++x)
            for (int c = 0; c < 4; ++c) {
              const double want = flat ? (double)(sources[1][0] >> (8 * c) & 255)
                                       : ResampleReference(sources[0], kSw, kSh, dw, dh, x, y, c, lanczos);
              const int v = (int)(got[(size_t)y * dw + x] >> (8 * c) & 255);
              if (std::fabs(v - want) > (flat ? 1.0 : 3.0)) ++bad;
            }
        EXPECT_EQ(0, bad) << (lanczos ? "Lanczos3 " : "Bicubic ") << (flat ? "flat " : "") << dw << "x" << dh;
        DeleteEngineHandle(src);
        DeleteEngineHandle(dest);
      }
    }
  }
}

// FloatColorScale between float graphs: source x scale + offset, values
// outside 0..1 kept.
TEST_F(D3D11Filter, FloatColorScaleKeepsValuesOutsideTheUnitRange) {
  if (OnD3D9()) GTEST_SKIP() << "a Direct3D 11 filter";
  GraphCreateParams params;
  InitGraphCreateParamsForWork(&params, 32, 1);
  params.renderTargetFloatKind = 1;
  params.renderTargetChannels = 4;
  params.channelBits = 32;
  const int32_t src = CreateGraphFromParams(&params, 16, 8, 0, 0, 0, 0);
  const int32_t dest = CreateGraphFromParams(&params, 16, 8, 0, 0, 0, 0);
  ASSERT_GE(src, 0);
  ASSERT_GE(dest, 0);
  ASSERT_EQ(0, FillGraph(src, 51, 102, 204, 255, 0));
  ASSERT_EQ(0, ApplyGraphFilterTo(src, dest, 20, 3.0, -2.0, 1.5, 1.0, -0.5, 0.25, 0.0, 0.5));
  BaseImage image{};
  const PixelRect rect{3, 2, 4, 3};
  ASSERT_EQ(0, Graphics_Hardware_LockDrawScreen(&rect, &image, dest, GetGraphRecord(dest, 0), 0, 0, 0, 0));
  ASSERT_TRUE(image.Color.IsFloat);
  ASSERT_EQ(32, image.Color.ChannelBits);
  float got[4];
  std::memcpy(got, image.Pixels, sizeof got);
  Graphics_Hardware_UnlockDrawScreen();
  const float want[4] = {0.2f * 3.0f - 0.5f, 0.4f * -2.0f + 0.25f, 0.8f * 1.5f, 1.0f + 0.5f};
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(want[c], got[c], 1e-3) << c;
  // In place: through a float work target of the creator's default depth
  // (16-bit channels: about three decimal digits).
  ASSERT_EQ(0, ApplyGraphFilter(dest, 20, 2.0, 2.0, 2.0, 1.0, 0.0, 0.0, 0.0, 0.0));
  ASSERT_EQ(0, Graphics_Hardware_LockDrawScreen(&rect, &image, dest, GetGraphRecord(dest, 0), 0, 0, 0, 0));
  std::memcpy(got, image.Pixels, sizeof got);
  Graphics_Hardware_UnlockDrawScreen();
  EXPECT_NEAR(2.0f * want[2], got[2], 4e-3);
  EXPECT_NEAR(2.0f * want[1], got[1], 4e-3);
  DeleteEngineHandle(src);
  DeleteEngineHandle(dest);
}

// A device made anew still runs the filters; a cached shader or work target
// deleted (as a device loss deletes them) is made again by the next run.
TEST_F(D3D11Filter, RunsAgainAfterDeviceRecreation) {
  const Pixels pixels = Noise(kW, kH, 51);
  auto invert = [](int32_t g) { return ApplyGraphFilter(g, 6); };
  Pixels before, software;
  BothWays(kW, kH, pixels, invert, &before, &software);
  ASSERT_EQ(0, Graphics_Hardware_Reinitialize(0, 0, 0, 0, 0));
  ASSERT_EQ(1, GraphicsCaps().hardwareShadersAvailable);
  Pixels after;
  BothWays(kW, kH, pixels, invert, &after, &software);
  EXPECT_EQ(before, after);
  int32_t& slot = GetFilterShaderCache().shader[kFsInvert];
  ASSERT_GE(slot, 0);
  EXPECT_EQ(0, DeleteEngineHandle(slot));
  EXPECT_LT(slot, 0);
  const int32_t work = WorkTexture(kW, kH, 1);
  EXPECT_EQ(0, DeleteEngineHandle(work));
  BothWays(kW, kH, pixels, invert, &after, &software);
  EXPECT_GE(slot, 0);
  EXPECT_EQ(before, after);
}

// The game's filters and blends in place on a large graph.
TEST_F(D3D11Filter, GameSetInPlaceOnALargeGraph) {
  constexpr int kSide = 2000;
  const Pixels pixels = Premultiplied(Noise(kSide, kSide, 61));
  const int32_t mask = MakeGraph(kSide, kSide, Noise(kSide, kSide, 62));
  const FilterCase cases[] = {
      {"Mono", 2, [](int32_t g) { return ApplyGraphFilter(g, 0, 0, 0); }, 2},
      {"Invert", 2, [](int32_t g) { return ApplyGraphFilter(g, 6); }, 2},
      {"BrightClip 21", 2, [](int32_t g) { return ApplyGraphFilter(g, 21, 2, 1, 1, Screen(0, 0, 0), 0); }, 2},
      {"Hsb 23", 2, [](int32_t g) { return ApplyGraphFilter(g, 23, 0, 30, 20, 10); }, HsbTolerance()},
      {"Level 25", 2, [](int32_t g) { return ApplyGraphFilter(g, 25, 0, 255, 100, 0, 0); }, 2},
      {"blend 18", 2, [mask](int32_t g) { return ApplyGraphBlend(g, mask, 255, 18, 0, 1, 2, 12); }, 2},
      {"blend 33", 2, [mask](int32_t g) { return ApplyGraphBlend(g, mask, 255, 33, 0, 0, 0, 0); }, 2},
  };
  for (const FilterCase& f : cases) {
    Pixels hardware, software;
    BothWays(kSide, kSide, pixels, f.run, &hardware, &software);
    EXPECT_TRUE(Close(hardware, software, f.tolerance, true)) << f.name;
  }
  DeleteEngineHandle(mask);
}

}  // namespace
