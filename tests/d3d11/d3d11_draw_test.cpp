// The 2D primitives on a real Direct3D 11 device, read back pixel by pixel
// and compared with images a reference model makes from each primitive's
// definition, in every blend mode the game draws with (0 none, 1 alpha,
// 2 add, 3 subtract, 17 premultiplied alpha). Also the state cache (no
// context call for state already in place) and the batch (one draw call per
// 389 sprites).
//
// The same program runs on the Direct3D 9 renderer (Direct3D 11 switched
// off): the pixels must come out the same; the cases about Direct3D 11's own
// state, batch and resources are skipped there.
//
// Tolerance: 2 per colour channel (8-bit targets; the blend unit's rounding
// differs from the model's by at most one step per operation).
#include "D3D11TestSupport.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzScreenFlip.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <functional>

using namespace ReRaz;
using rzd3d::Rgba;

namespace {

// A window class per renderer: the two programs may run side by side.
auto* const g_Engine = static_cast<rzd3d::EngineEnvironment*>(::testing::AddGlobalTestEnvironment(
    new rzd3d::EngineEnvironment(rzwin::ExpectedHardwareBackEnd() == kGraphicsBackEndD3D9 ? "RzD3D9Draw" : "RzD3D11Draw")));

bool OnDirect3D11() { return GetGraphicsBackEnd() == kGraphicsBackEndD3D11; }

// Float quadrilateral corners as the front-end hands them on: moved half a
// pixel up and left on a renderer without the no-half-pixel-offset cap.
int DrawQuadFloat(const float* corners, GraphRecord* graph) {
  float p[8];
  for (int i = 0; i < 8; ++i) p[i] = corners[i] - (GetNoHalfPixelOffset() ? 0.0f : 0.5f);
  return Graphics_Hardware_DrawGraphToQuadFloat(p, graph, nullptr, 1, 0);
}

constexpr int kTolerance = 2;
const Rgba kBackground{40, 60, 80, 255};

// The screen's model: 640 x 480 of the background.
class Canvas : public rztest::Canvas {
 public:
  Canvas() : rztest::Canvas(rzd3d::kScreenWidth, rzd3d::kScreenHeight, kBackground) {}
};

// Compares a screen rectangle with the model; describes the first mismatches.
::testing::AssertionResult Matches(const Canvas& model, const PixelRect& area, int allowedMismatches = 0) {
  rzd3d::ScreenPixels screen(&area);
  if (!screen.ok()) return ::testing::AssertionFailure() << "the screen cannot be locked";
  int mismatches = 0;
  std::string first;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      const Rgba got = screen.at(x - area.left, y - area.top), want = model.at(x, y);
      if (rzd3d::Near(got, want, kTolerance)) continue;
      if (++mismatches <= 6)
        first += " (" + std::to_string(x) + "," + std::to_string(y) + ") got " + rzd3d::Describe(got) + " want " +
                 rzd3d::Describe(want) + ";";
    }
  if (mismatches <= allowedMismatches) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatches << " pixels differ:" << first;
}

class D3D11Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_Engine->started());
    rzd3d::ClearBackScreen(kBackground.r, kBackground.g, kBackground.b);
    SetBlendModeParam(0, 255);
    SetBrightColor(255, 255, 255);
    SetDrawFilterMode(0);
  }
  static uint32_t Color(Rgba c) { return MakeScreenColorValue(c.r, c.g, c.b); }
};

struct ModeCase {
  int mode;
  int param;
};
const ModeCase kModes[] = {{0, 255}, {1, 128}, {2, 128}, {3, 160}, {17, 255}, {17, 96}};

std::string ModeName(const ModeCase& m) { return "mode " + std::to_string(m.mode) + " param " + std::to_string(m.param); }

// ---- Untextured primitives ----

TEST_F(D3D11Draw, BoxesAndLinesMatchTheirPixelsInEveryBlendMode) {
  const Rgba color{200, 120, 30, 255};
  for (const ModeCase& m : kModes) {
    SetUp();
    Canvas model;
    SetBlendModeParam(m.mode, m.param);
    // Filled box: [x1, x2) x [y1, y2), corners given in any order.
    ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(90, 70, 30, 40, Color(color)));
    for (int y = 40; y < 70; ++y)
      for (int x = 30; x < 90; ++x) model.Plot(x, y, color, m.mode, m.param);
    // Outline: four bars that never overlap.
    ASSERT_EQ(0, Graphics_Hardware_DrawRectangleOutline(100, 40, 160, 80, Color(color)));
    for (int x = 100; x < 160; ++x) model.Plot(x, 40, color, m.mode, m.param);
    for (int y = 41; y < 80; ++y) model.Plot(159, y, color, m.mode, m.param);
    for (int y = 41; y < 80; ++y) model.Plot(100, y, color, m.mode, m.param);
    for (int x = 101; x < 159; ++x) model.Plot(x, 79, color, m.mode, m.param);
    // Lines leave out their last pixel.
    ASSERT_EQ(0, Graphics_Hardware_DrawLine(10, 100, 60, 100, Color(color)));
    for (int x = 10; x < 60; ++x) model.Plot(x, 100, color, m.mode, m.param);
    ASSERT_EQ(0, Graphics_Hardware_DrawLine(70, 150, 70, 105, Color(color)));
    for (int y = 150; y > 105; --y) model.Plot(70, y, color, m.mode, m.param);
    ASSERT_EQ(0, Graphics_Hardware_DrawLine(60, 110, 10, 110, Color(color)));
    for (int x = 60; x > 10; --x) model.Plot(x, 110, color, m.mode, m.param);
    ASSERT_EQ(0, Graphics_Hardware_DrawLine(80, 100, 120, 140, Color(color)));
    for (int i = 0; i < 40; ++i) model.Plot(80 + i, 100 + i, color, m.mode, m.param);
    // A line of one point draws nothing.
    ASSERT_EQ(0, Graphics_Hardware_DrawLine(130, 100, 130, 100, Color(color)));
    EXPECT_TRUE(Matches(model, PixelRect{0, 30, 200, 160})) << ModeName(m);
  }
}

TEST_F(D3D11Draw, FilledBoxOutsideTheDrawAreaAddsNothing) {
  SetDrawClipRect(100, 100, 200, 200);
  ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(10, 10, 90, 90, Color(Rgba{255, 0, 0, 255})));
  ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(150, 120, 150, 180, Color(Rgba{255, 0, 0, 255})));
  ASSERT_EQ(0u, g_VertexBatch.count);
  // A box across the edge is cut at it.
  ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(80, 80, 120, 120, Color(Rgba{255, 0, 0, 255})));
  SetDrawClipRect(0, 0, rzd3d::kScreenWidth, rzd3d::kScreenHeight);
  Canvas model;
  for (int y = 100; y < 120; ++y)
    for (int x = 100; x < 120; ++x) model.Plot(x, y, Rgba{255, 0, 0, 255}, 0, 255);
  EXPECT_TRUE(Matches(model, PixelRect{0, 0, 220, 220}));
}

// Circle checks: the rows of a shape drawn once with the additive blend show
// a pixel drawn twice at once. The drawn set lies between the disc (or ring)
// one pixel inside and the one one pixel outside.
struct CircleCheck {
  int cx, cy;
  bool once;  // every pixel blended once (the outline plots octant ends twice)
  double inner, outer;  // the pixel must be drawn when inner <= d <= outer
  double innerLimit, outerLimit;  // and may only be drawn when innerLimit <= d <= outerLimit
};

void ExpectCircle(const rzd3d::ScreenPixels& screen, const PixelRect& screenArea, const PixelRect& area,
                  const CircleCheck& c, const Rgba& once, const char* what) {
  int missing = 0, stray = 0, twice = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      const Rgba p = screen.at(x - screenArea.left, y - screenArea.top);
      const bool drawn = !rzd3d::Near(p, kBackground, kTolerance);
      const double d = std::hypot(x + 0.5 - (c.cx + 0.5), y + 0.5 - (c.cy + 0.5));
      if (drawn && c.once && !rzd3d::Near(p, once, kTolerance)) ++twice;
      if (!drawn && d >= c.inner && d <= c.outer) ++missing;
      if (drawn && (d < c.innerLimit || d > c.outerLimit)) ++stray;
    }
  EXPECT_EQ(0, missing) << what << ": pixels of the shape not drawn";
  EXPECT_EQ(0, stray) << what << ": pixels drawn outside the shape";
  EXPECT_EQ(0, twice) << what << ": pixels blended more than once";
}

TEST_F(D3D11Draw, CirclesCoverTheirShapeAndBlendEachPixelOnceInEveryBlendMode) {
  const Rgba color{60, 50, 40, 255};
  // The additive case shows a pixel drawn twice at once; the others check the colour each mode gives.
  ModeCase modes[sizeof kModes / sizeof kModes[0] + 1];
  modes[0] = ModeCase{2, 255};
  std::copy(std::begin(kModes), std::end(kModes), modes + 1);
  for (const ModeCase& m : modes) {
    SetUp();
    SetBlendModeParam(m.mode, m.param);
    Canvas one;
    one.Plot(0, 0, color, m.mode, m.param);
    const Rgba once = one.at(0, 0);
    ASSERT_EQ(0, Graphics_Hardware_DrawCircle(100, 100, 30, Color(color), 1, 0, 0));
    ASSERT_EQ(0, Graphics_Hardware_DrawCircle(200, 100, 30, Color(color), 0, 0, 0));
    ASSERT_EQ(0, Graphics_Hardware_DrawCircleThick(300, 100, 30, Color(color), 6));
    ASSERT_EQ(0, Graphics_Hardware_DrawCircle(400, 100, 0, Color(color), 1, 0, 0));
    const PixelRect area{50, 50, 450, 150};
    rzd3d::ScreenPixels screen(&area);
    ASSERT_TRUE(screen.ok());
    const std::string name = ModeName(m);
    ExpectCircle(screen, area, PixelRect{60, 60, 140, 140}, CircleCheck{100, 100, true, 0, 29, 0, 31}, once,
                 ("filled circle, " + name).c_str());
    ExpectCircle(screen, area, PixelRect{160, 60, 240, 140}, CircleCheck{200, 100, false, 30, 30, 29, 31}, once,
                 ("outline circle, " + name).c_str());
    // The front-end's ring: thickness 6 about radius 30 covers the radii 28 to 33.
    ExpectCircle(screen, area, PixelRect{260, 60, 340, 140}, CircleCheck{300, 100, true, 28.5, 32.5, 27, 34}, once,
                 ("thick circle, " + name).c_str());
    // A filled circle of radius 0 is one pixel.
    EXPECT_TRUE(rzd3d::Near(screen.at(400 - area.left, 100 - area.top), once, kTolerance)) << name;
    EXPECT_TRUE(rzd3d::Near(screen.at(401 - area.left, 100 - area.top), kBackground, kTolerance)) << name;
    // The outline is closed: every direction meets a drawn pixel within one pixel of the radius.
    int gaps = 0;
    for (int i = 0; i < 64; ++i) {
      const double t = i * 3.14159265358979 / 32;
      const int x = (int)std::floor(200.5 + 30 * std::cos(t)), y = (int)std::floor(100.5 + 30 * std::sin(t));
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx)
          found = !rzd3d::Near(screen.at(x + dx - area.left, y + dy - area.top), kBackground, kTolerance);
      gaps += found ? 0 : 1;
    }
    EXPECT_EQ(0, gaps) << "outline gaps, " << name;
  }
}

// ---- Graph draws ----

// Texel (i, j) of the test image: distinct colours, alpha from the table.
uint32_t Texel(int i, int j, int alpha) {
  return (uint32_t)alpha << 24 | (uint32_t)(20 + 13 * i) << 16 | (uint32_t)(30 + 17 * j) << 8 | (uint32_t)(90 + 7 * (i + j));
}

Rgba TexelRgba(uint32_t argb) {
  return Rgba{(int)(argb >> 16 & 0xFF), (int)(argb >> 8 & 0xFF), (int)(argb & 0xFF), (int)(argb >> 24)};
}

struct TestGraph {
  int width, height;
  std::vector<uint32_t> texels;  // as uploaded (premultiplied for mode 17 cases)
  int32_t handle = -1;
  TestGraph(int w, int h, bool translucent, bool premultiply) : width(w), height(h) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const int alpha = translucent ? ((i + j) % 3 == 0 ? 0 : (i + j) % 3 == 1 ? 128 : 255) : 255;
        uint32_t t = Texel(i, j, alpha);
        if (premultiply) {
          const Rgba c = TexelRgba(t);
          t = (uint32_t)alpha << 24 | (uint32_t)(c.r * alpha / 255) << 16 | (uint32_t)(c.g * alpha / 255) << 8 |
              (uint32_t)(c.b * alpha / 255);
        }
        texels.push_back(t);
      }
    handle = rzd3d::MakeGraph(w, h, texels);
  }
  ~TestGraph() {
    if (handle >= 0) DeleteEngineHandle(handle);
  }
  Rgba at(int i, int j) const { return TexelRgba(texels[(size_t)j * width + i]); }
};

// Textures at most `size` texels wide until Restore (graphs made then are cut into tiles).
struct SmallTextures {
  int32_t saved;
  explicit SmallTextures(int32_t size) : saved(GraphicsCaps().maxTextureSize) { GraphicsCaps().maxTextureSize = size; }
  void Restore() const { GraphicsCaps().maxTextureSize = saved; }
};

// A 20 x 12 translucent graph in 8-texel tiles: 3 x 2 tiles, more than a graph
// record holds inline.
struct TiledTestGraph : private SmallTextures, TestGraph {
  TiledTestGraph() : SmallTextures(8), TestGraph(20, 12, true, false) { Restore(); }
};

TEST_F(D3D11Draw, UnscaledGraphsMatchTheirTexelsInEveryBlendMode) {
  for (const ModeCase& m : kModes) {
    SetUp();
    TestGraph graph(16, 12, true, m.mode == 17);
    ASSERT_GE(graph.handle, 0);
    Canvas model;
    SetBlendModeParam(m.mode, m.param);
    ASSERT_EQ(0, Graphics_Hardware_DrawGraphAtPoint(200, 200, 200.0f, 200.0f, rzd3d::Graph(graph.handle), nullptr, 1, 1));
    // Partly outside the draw area: the texels move with the clipped corners.
    ASSERT_EQ(0, Graphics_Hardware_DrawGraphAtPoint(-5, 300, -5.0f, 300.0f, rzd3d::Graph(graph.handle), nullptr, 1, 1));
    for (int j = 0; j < graph.height; ++j)
      for (int i = 0; i < graph.width; ++i) {
        const Rgba t = graph.at(i, j);
        // Texels of alpha 0 are dropped by the alpha test in every mode.
        if (t.a == 0) continue;
        model.PlotTexel(200 + i, 200 + j, t, m.mode, m.param);
        if (i >= 5) model.PlotTexel(-5 + i, 300 + j, t, m.mode, m.param);
      }
    EXPECT_TRUE(Matches(model, PixelRect{0, 190, 240, 320})) << ModeName(m);
  }
}

// A graph wholly beyond an edge of the draw area adds no vertices, at a
// point or stretched, on each side and only touching it; one across the edge
// is still cut at it.
TEST_F(D3D11Draw, GraphsOutsideTheDrawAreaAddNothing) {
  TestGraph graph(16, 12, false, false);
  ASSERT_GE(graph.handle, 0);
  SetDrawClipRect(100, 100, 200, 200);
  struct Place {
    int x, y;
  };
  const Place outside[] = {{84, 150}, {200, 150}, {150, 88}, {150, 200}, {20, 20}, {300, 300}};
  for (const Place& p : outside) {
    const float x = (float)p.x, y = (float)p.y;
    ASSERT_EQ(0, Graphics_Hardware_DrawGraphAtPoint(p.x, p.y, x, y, rzd3d::Graph(graph.handle), nullptr, 1, 1));
    ASSERT_EQ(0, Graphics_Hardware_DrawGraphStretched(p.x, p.y, p.x + 16, p.y + 12, x, y, x + 16, y + 12,
                                                       rzd3d::Graph(graph.handle), nullptr, 1, 1));
    EXPECT_EQ(0u, g_VertexBatch.count) << "at " << p.x << "," << p.y;
  }
  ASSERT_EQ(0, Graphics_Hardware_DrawGraphStretched(90, 190, 106, 202, 90.0f, 190.0f, 106.0f, 202.0f,
                                                     rzd3d::Graph(graph.handle), nullptr, 1, 1));
  SetDrawClipRect(0, 0, rzd3d::kScreenWidth, rzd3d::kScreenHeight);
  Canvas model;
  for (int j = 0; j < 10; ++j)
    for (int i = 10; i < 16; ++i) model.PlotTexel(90 + i, 190 + j, graph.at(i, j), 0, 255);
  EXPECT_TRUE(Matches(model, PixelRect{0, 0, 220, 220}));
}

TEST_F(D3D11Draw, StretchedAndQuadGraphsScaleTexelsInEveryBlendMode) {
  for (const ModeCase& m : kModes) {
    SetUp();
    TestGraph graph(8, 6, true, m.mode == 17);
    ASSERT_GE(graph.handle, 0);
    Canvas model;
    SetBlendModeParam(m.mode, m.param);
    // Twice the size: each texel covers 2 x 2 pixels.
    ASSERT_EQ(0, Graphics_Hardware_DrawGraphStretched(20, 20, 36, 32, 20.0f, 20.0f, 36.0f, 32.0f,
                                                       rzd3d::Graph(graph.handle), nullptr, 1, 1));
    // The same through the quadrangle draw (a parallelogram: two triangles).
    const float quad[8] = {60, 20, 76, 20, 60, 32, 76, 32};
    ASSERT_EQ(0, DrawQuadFloat(quad, rzd3d::Graph(graph.handle)));
    // Mirrored in x by a reversed rectangle.
    ASSERT_EQ(0, Graphics_Hardware_DrawGraphStretched(116, 20, 100, 32, 116.0f, 20.0f, 100.0f, 32.0f,
                                                       rzd3d::Graph(graph.handle), nullptr, 1, 1));
    for (int j = 0; j < 12; ++j)
      for (int i = 0; i < 16; ++i) {
        const Rgba t = graph.at(i / 2, j / 2), mirrored = graph.at(7 - i / 2, j / 2);
        if (t.a) model.PlotTexel(20 + i, 20 + j, t, m.mode, m.param);
        if (t.a) model.PlotTexel(60 + i, 20 + j, t, m.mode, m.param);
        if (mirrored.a) model.PlotTexel(100 + i, 20 + j, mirrored, m.mode, m.param);
      }
    EXPECT_TRUE(Matches(model, PixelRect{0, 10, 140, 50})) << ModeName(m);
  }
}

// A graph larger than the biggest texture is cut into tiles, each drawn with
// its own texture; more tiles than a graph record holds inline.
TEST_F(D3D11Draw, GraphsOfManyTilesDrawEveryTile) {
  const TiledTestGraph graph;
  ASSERT_GE(graph.handle, 0);
  ASSERT_GT(rzd3d::Graph(graph.handle)->drawEntryCount, 4);
  const ModeCase modes[] = {{0, 255}, {1, 200}};
  for (const ModeCase& m : modes) {
    SetUp();
    Canvas model;
    SetBlendModeParam(m.mode, m.param);
    GraphRecord* record = rzd3d::Graph(graph.handle);
    ASSERT_EQ(0, Graphics_Hardware_DrawGraphAtPoint(10, 10, 10.0f, 10.0f, record, nullptr, 1, 1));
    ASSERT_EQ(0, Graphics_Hardware_DrawGraphStretched(40, 10, 80, 34, 40.0f, 10.0f, 80.0f, 34.0f, record, nullptr, 1, 1));
    const float quad[8] = {100, 10, 140, 10, 100, 34, 140, 34};
    ASSERT_EQ(0, DrawQuadFloat(quad, record));
    for (int j = 0; j < 24; ++j)
      for (int i = 0; i < 40; ++i) {
        const Rgba big = graph.at(i / 2, j / 2);
        if (big.a) model.PlotTexel(40 + i, 10 + j, big, m.mode, m.param);
        if (big.a) model.PlotTexel(100 + i, 10 + j, big, m.mode, m.param);
        if (i < 20 && j < 12 && graph.at(i, j).a) model.PlotTexel(10 + i, 10 + j, graph.at(i, j), m.mode, m.param);
      }
    EXPECT_TRUE(Matches(model, PixelRect{0, 0, 150, 40})) << ModeName(m);
  }
}

// A part of a graph draws the pixels of the sub-rectangle graph of the same
// rectangle, across tiles, cut by the draw area, stretched, mirrored and
// turned, without making a graph handle.
TEST_F(D3D11Draw, PartsDrawTheirSubRectangleGraphsPixelsWithoutAHandle) {
  const TiledTestGraph graph;
  ASSERT_GE(graph.handle, 0);
  const int32_t g = graph.handle;
  const int x = 3, y = 2, w = 14, h = 9;  // 3 x 2 tiles
  struct Row {
    const char* name;
    PixelRect clip;
    std::function<void(int32_t sub)> whole;
    std::function<void()> part;
  };
  const Row rows[] = {
      {"stretched, cut by the draw area", {0, 0, 60, 52},
       [](int32_t s) { DrawGraphStretchedFloat(30, 40, 72, 67, s, 1); },
       [&] { DrawGraphPartStretchedFloat(30, 40, 72, 67, x, y, w, h, g, 1); }},
      {"mirrored", {0, 0, 200, 120}, [](int32_t s) { DrawGraphFlippedFloat(80, 45, s, 1, 1, 0); },
       [&] { DrawGraphPartAtPointFloat(80, 45, x, y, w, h, g, 1, 1, 0); }},
      {"turned and scaled", {0, 0, 200, 120},
       [](int32_t s) { DrawGraphRotatedScaledXYFloat(130, 60, 7, 4, 2.0, 1.5, 0.7, s, 1, 0, 0); },
       [&] { DrawGraphPartRotatedAboutCentre(130, 60, x, y, w, h, 7, 4, 2.0, 1.5, 0.7, g, 1, 0, 0); }},
  };
  HandleTypeEntry* graphs = GetHandleTypeEntry(kGraphHandleType);
  const PixelRect area{0, 0, 200, 120};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    SetDrawClipRect(row.clip.left, row.clip.top, row.clip.right, row.clip.bottom);
    const int32_t sub = CreateSubRectGraph(x, y, w, h, g);
    ASSERT_GE(sub, 0);
    row.whole(sub);
    DeleteEngineHandle(sub);
    Canvas model;
    {
      rzd3d::ScreenPixels screen(&area);
      ASSERT_TRUE(screen.ok());
      int drawn = 0;
      for (int j = area.top; j < area.bottom; ++j)
        for (int i = area.left; i < area.right; ++i) {
          const Rgba p = screen.at(i - area.left, j - area.top);
          model.at(i, j) = p;
          drawn += !rzd3d::Near(p, kBackground, 0);
        }
      ASSERT_GT(drawn, 40);
    }
    SetUp();
    SetDrawClipRect(row.clip.left, row.clip.top, row.clip.right, row.clip.bottom);
    const int count = graphs->count, made = graphs->checkCounter;
    row.part();
    EXPECT_EQ(count, graphs->count);
    EXPECT_EQ(made, graphs->checkCounter) << "a graph handle was made";
    EXPECT_TRUE(Matches(model, area));
  }
  SetDrawClipRect(0, 0, rzd3d::kScreenWidth, rzd3d::kScreenHeight);
}

// A quadrangle that is not a parallelogram is drawn as a 7 x 7 grid: the
// picture follows the bilinear map of the corners.
TEST_F(D3D11Draw, TrapezoidQuadFollowsItsCorners) {
  std::vector<uint32_t> quarters(32 * 32);
  const uint32_t colors[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) quarters[(size_t)y * 32 + x] = colors[(y / 16) * 2 + x / 16];
  const int32_t graph = rzd3d::MakeGraph(32, 32, quarters);
  ASSERT_GE(graph, 0);
  const double tl[2] = {300, 200}, tr[2] = {380, 200}, bl[2] = {260, 300}, br[2] = {420, 300};
  const float quad[8] = {(float)tl[0], (float)tl[1], (float)tr[0], (float)tr[1],
                         (float)bl[0], (float)bl[1], (float)br[0], (float)br[1]};
  const uint64_t drawsBefore = D3D11_GetDrawCallCount();
  ASSERT_EQ(0, DrawQuadFloat(quad, rzd3d::Graph(graph)));
  if (OnDirect3D11()) {
    EXPECT_GT(D3D11_GetDrawCallCount(), drawsBefore) << "the grid is drawn at once";
  }
  rzd3d::ScreenPixels screen;
  ASSERT_TRUE(screen.ok());
  for (int q = 0; q < 4; ++q) {
    const double a = q / 2 ? 0.75 : 0.25, b = q % 2 ? 0.75 : 0.25;  // quarter centres
    const double lx = tl[0] + a * (bl[0] - tl[0]), rx = tr[0] + a * (br[0] - tr[0]);
    const double y = tl[1] + a * (bl[1] - tl[1]);
    const int x = (int)(lx + b * (rx - lx));
    const Rgba want = TexelRgba(colors[q]);
    EXPECT_TRUE(rzd3d::Near(screen.at(x, (int)y), want, kTolerance))
        << "quarter " << q << " at (" << x << ", " << (int)y << "): " << rzd3d::Describe(screen.at(x, (int)y));
  }
  EXPECT_TRUE(rzd3d::Near(screen.at(250, 250), kBackground, 0));
  EXPECT_EQ(0, DeleteEngineHandle(graph));
}

// The rotated draw puts texels onto pixels one to one: even sizes at 90
// degrees, odd sizes (shifted half a pixel) at 0 and 90 degrees.
TEST_F(D3D11Draw, RotatedGraphsMapTexelsOntoPixels) {
  const double kQuarter = 3.14159265358979323846 / 2;
  struct Case {
    int w, h;
    double angle;
    int mode, param;
  };
  const Case cases[] = {{16, 12, kQuarter, 0, 255},  {15, 9, 0.0, 1, 200},   {15, 9, kQuarter, 17, 255},
                        {16, 12, 3.14159265358979323846, 2, 128}, {15, 9, kQuarter, 3, 160}, {15, 8, kQuarter, 0, 255},
                        {15, 8, 3 * kQuarter, 17, 96}};
  for (const Case& c : cases) {
    SetUp();
    TestGraph graph(c.w, c.h, false, false);
    ASSERT_GE(graph.handle, 0);
    SetBlendModeParam(c.mode, c.param);
    ASSERT_EQ(0, Graphics_Hardware_DrawGraphRotated(320, 240, 320.0f, 240.0f, 1.0, c.angle, rzd3d::Graph(graph.handle),
                                                    nullptr, 1, 0, 0, 1));
    const PixelRect area{290, 210, 350, 270};
    rzd3d::ScreenPixels screen(&area);
    ASSERT_TRUE(screen.ok());
    // Where texel (0, 0) landed, then every texel where the rotation puts it.
    const int quarterTurns = (int)std::lround(c.angle / kQuarter) % 4;
    Canvas background;
    int originX = -1, originY = -1;
    Rgba want0{};
    {
      Canvas one;
      one.PlotTexel(0, 0, graph.at(0, 0), c.mode, c.param);
      want0 = one.at(0, 0);
    }
    for (int y = 0; y < screen.height() && originX < 0; ++y)
      for (int x = 0; x < screen.width() && originX < 0; ++x)
        if (rzd3d::Near(screen.at(x, y), want0, kTolerance)) originX = x + area.left, originY = y + area.top;
    ASSERT_GE(originX, 0) << "texel (0, 0) not found: " << c.w << "x" << c.h << " angle " << c.angle << " mode " << c.mode << " want " << rzd3d::Describe(want0);
    // Near the place the centre of rotation gives.
    EXPECT_LE(std::abs(originX - 320) + std::abs(originY - 240), 20);
    Canvas model;
    for (int j = 0; j < c.h; ++j)
      for (int i = 0; i < c.w; ++i) {
        int dx = i, dy = j;
        if (quarterTurns == 1) dx = -j, dy = i;
        if (quarterTurns == 2) dx = -i, dy = -j;
        if (quarterTurns == 3) dx = j, dy = -i;
        model.PlotTexel(originX + dx, originY + dy, graph.at(i, j), c.mode, c.param);
      }
    EXPECT_TRUE(Matches(model, area)) << c.w << "x" << c.h << " angle " << c.angle;
  }
}

// A graph centred on an integer point with integer coordinates, unscaled and
// unrotated, covers exactly the pixels its size gives, the same on both
// renderers (they share the placement): a side of 4 takes two pixels each side
// of the centre, a side of 5 is centred on the centre pixel when the other
// side is even and one pixel up and left of it when both are odd. A straight
// line leaves out its last pixel.
TEST_F(D3D11Draw, CentredGraphsAndLinesCoverTheirExactPixels) {
  const Rgba white{255, 255, 255, 255};
  struct Case {
    const char* what;
    int w, h;          // a graph, or 0 for the line (5, 5)-(5, 9)
    PixelRect covered;
  };
  const Case cases[] = {{"5 x 5 at (10, 10)", 5, 5, {7, 7, 12, 12}},
                        {"4 x 4 at (10, 10)", 4, 4, {8, 8, 12, 12}},
                        {"4 x 5 at (10, 10)", 4, 5, {8, 8, 12, 13}},
                        {"line (5, 5)-(5, 9)", 0, 0, {5, 5, 6, 9}}};
  for (const Case& c : cases) {
    SetUp();
    if (c.w) {
      const int32_t graph = rzd3d::MakeGraph(c.w, c.h, std::vector<uint32_t>((size_t)c.w * c.h, 0xFFFFFFFFu));
      ASSERT_GE(graph, 0);
      ASSERT_EQ(0, Graphics_Hardware_DrawGraphRotated(10, 10, 10.0f, 10.0f, 1.0, 0.0, rzd3d::Graph(graph), nullptr, 0,
                                                      0, 0, 1));
      Graphics_Hardware_FlushVertexBatch(0);
      DeleteEngineHandle(graph);
    } else {
      ASSERT_EQ(0, Graphics_Hardware_DrawLine(5, 5, 5, 9, Color(white)));
    }
    Canvas model;
    for (int y = c.covered.top; y < c.covered.bottom; ++y)
      for (int x = c.covered.left; x < c.covered.right; ++x) model.Plot(x, y, white, 0, 255);
    EXPECT_TRUE(Matches(model, PixelRect{0, 0, 24, 24})) << c.what;
  }
}

// The shaders without the add and the discard (g_D3D11Shaders.plainTexturePS):
// the first half for draws no alpha test can drop a pixel of, the second for
// those whose dropped pixels, drawn transparent black instead, blend into
// nothing.
enum class PixelShaderKind { kGeneral, kNothingDropped, kDroppedAsBlack };

PixelShaderKind BoundPixelShaderKind() {
  const auto& plain = g_D3D11Shaders.plainTexturePS;
  const auto found = std::find(std::begin(plain), std::end(plain), g_D3D11State.pixelShader);
  if (found == std::end(plain)) return PixelShaderKind::kGeneral;
  return found - std::begin(plain) < kPlainTextureShaders / 2 ? PixelShaderKind::kNothingDropped
                                                                : PixelShaderKind::kDroppedAsBlack;
}

// A texture draw that adds no colour takes a shader without the add and the
// discard when no alpha test can drop a pixel of it, or when its blend leaves
// the destination as it is under a transparent black pixel and the test is
// its own "greater than 0"; an added colour, a blend that shows black, a
// caller's test or depth writes keep the general one. Pixels as the mode's
// formula gives them either way.
TEST_F(D3D11Draw, DrawsNothingCanDropOrTintSkipTheAddAndTheTest) {
  if (!OnDirect3D11()) GTEST_SKIP() << "Direct3D 11 internals";
  using K = PixelShaderKind;
  struct Case {
    const char* what;
    int mode, param, transparent, add;
    int userTest;  // a caller's comparison (reference 100), or -1
    bool depthWrites;
    K shader;
  };
  const Case cases[] = {
      {"opaque", 0, 255, 0, 0, -1, false, K::kNothingDropped},
      {"opaque with an added colour", 0, 255, 0, 40, -1, false, K::kGeneral},
      {"alpha blended", 1, 255, 1, 0, -1, false, K::kDroppedAsBlack},
      {"premultiplied alpha", 17, 96, 1, 0, -1, false, K::kDroppedAsBlack},
      {"subtracted", 3, 160, 1, 0, -1, false, K::kDroppedAsBlack},
      {"opaque under a caller's alpha test", 0, 255, 0, 0, D3D11_COMPARISON_GREATER, false, K::kGeneral},
      {"alpha blended under a caller's greater-than test", 1, 255, 1, 0, D3D11_COMPARISON_GREATER, false,
       K::kGeneral},
      {"alpha blended under a caller's less-than test", 1, 255, 1, 0, D3D11_COMPARISON_LESS, false, K::kGeneral},
      {"premultiplied alpha with 2D depth writes", 17, 255, 1, 0, -1, true, K::kGeneral},
  };
  const DepthSettings savedDepth = g_DrawState.depth2D;
  for (const Case& c : cases) {
    SetUp();
    TestGraph graph(12, 10, true, c.mode == 17);
    ASSERT_GE(graph.handle, 0);
    SetBlendModeParam(c.mode, c.param);
    SetAddedDrawColor(c.add, c.add, c.add);
    if (c.userTest >= 0) SetAlphaTestMode(c.userTest, 100);
    if (c.depthWrites) {
      g_DrawState.depth2D = DepthSettings{1, 1, D3D11_COMPARISON_ALWAYS, 0};
      g_DrawState.stateDirty = 1;
    }
    ASSERT_EQ(0, DrawGraphAtPoint(100, 100, graph.handle, c.transparent));
    Graphics_Hardware_FlushVertexBatch(0);
    const K shader = BoundPixelShaderKind();
    SetAddedDrawColor(0, 0, 0);
    SetAlphaTestMode(-1, 0);
    g_DrawState.depth2D = savedDepth;
    g_DrawState.stateDirty = 1;
    EXPECT_EQ(c.shader, shader) << c.what;
    Canvas model;
    for (int j = 0; j < graph.height; ++j)
      for (int i = 0; i < graph.width; ++i) {
        Rgba t = graph.at(i, j);
        if (!c.transparent) t.a = 255;
        if (c.userTest == D3D11_COMPARISON_GREATER && !(t.a > 100)) continue;
        if (c.userTest == D3D11_COMPARISON_LESS && !(t.a < 100)) continue;
        t.r = std::min(255, t.r + c.add), t.g = std::min(255, t.g + c.add), t.b = std::min(255, t.b + c.add);
        model.PlotTexel(100 + i, 100 + j, t, c.mode, c.param);
      }
    EXPECT_TRUE(Matches(model, PixelRect{90, 90, 130, 130})) << c.what;
  }
}

// The shaders without the add and the discard give the general shader's
// pixels bit for bit, also where the alpha test drops texels that keep their
// colour (a premultiplied or additive blend would show them): alpha 0, and
// alpha 1 and 2, which parameter 96 takes under half a step. The general
// shader is forced by marking an added colour that stays black.
TEST_F(D3D11Draw, ShadersWithoutTheAddAndTheDiscardGiveTheGeneralShadersPixels) {
  if (!OnDirect3D11()) GTEST_SKIP() << "Direct3D 11 internals";
  constexpr int kW = 20, kH = 4;
  const int alphas[5] = {0, 1, 2, 128, 255};
  std::vector<uint32_t> texels;
  for (int j = 0; j < kH; ++j)
    for (int i = 0; i < kW; ++i) texels.push_back(Texel(i, j, alphas[(i + j) % 5]));
  const int32_t handle = rzd3d::MakeGraph(kW, kH, texels);
  ASSERT_GE(handle, 0);
  const ModeCase modes[] = {{0, 255}, {1, 96}, {2, 128}, {3, 160}, {17, 255}, {17, 96}};
  D3D11DrawMode& m = g_D3D11DrawMode;
  for (const ModeCase& mode : modes) {
    SetUp();
    SetBlendModeParam(mode.mode, mode.param);
    ASSERT_EQ(0, DrawGraphAtPoint(100, 100, handle, 1));
    Graphics_Hardware_FlushVertexBatch(0);
    EXPECT_EQ(PixelShaderKind::kDroppedAsBlack, BoundPixelShaderKind()) << ModeName(mode);
    m.addColorSet = 1;
    m.shaderChoiceStale = 1;
    ASSERT_EQ(0, DrawGraphAtPoint(100, 110, handle, 1));
    Graphics_Hardware_FlushVertexBatch(0);
    EXPECT_EQ(PixelShaderKind::kGeneral, BoundPixelShaderKind()) << ModeName(mode);
    m.addColorSet = 0;
    m.shaderChoiceStale = 1;
    const PixelRect area{100, 100, 100 + kW, 110 + kH};
    rzd3d::ScreenPixels screen(&area);
    ASSERT_TRUE(screen.ok());
    int differ = 0, drawn = 0;
    for (int j = 0; j < kH; ++j)
      for (int i = 0; i < kW; ++i) {
        const Rgba plain = screen.at(i, j), general = screen.at(i, 10 + j);
        differ += rzd3d::Near(plain, general, 0) ? 0 : 1;
        drawn += rzd3d::Near(general, kBackground, 0) ? 0 : 1;
      }
    EXPECT_EQ(0, differ) << ModeName(mode);
    EXPECT_GT(drawn, 0) << ModeName(mode);
  }
  DeleteEngineHandle(handle);
}

// ---- Render-target graphs ----

TEST_F(D3D11Draw, DrawingIntoAGraphReadsBackFromIt) {
  const int32_t target = CreateDrawableGraph(64, 32, 1);
  ASSERT_GE(target, 0);
  ASSERT_EQ(0, SetDrawTarget(target));
  ASSERT_EQ(0, FillGraph(target, 0, 0, 0, 0, 0));
  SetBlendModeParam(0, 255);
  ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(10, 5, 30, 15, Color(Rgba{1, 2, 250, 255})));
  {
    rzd3d::ScreenPixels pixels;
    ASSERT_TRUE(pixels.ok());
    ASSERT_EQ(64, pixels.width());
    EXPECT_TRUE(rzd3d::Near(pixels.at(20, 10), Rgba{1, 2, 250, 255}, 0)) << rzd3d::Describe(pixels.at(20, 10));
    EXPECT_EQ(255, pixels.at(20, 10).a);
    EXPECT_EQ(0, pixels.at(40, 10).a);
  }
  // The graph drawn onto the screen brings its picture along.
  rzd3d::ClearBackScreen(kBackground.r, kBackground.g, kBackground.b);
  ASSERT_EQ(0, Graphics_Hardware_DrawGraphAtPoint(100, 100, 100.0f, 100.0f, rzd3d::Graph(target), nullptr, 1, 1));
  rzd3d::ScreenPixels screen;
  EXPECT_TRUE(rzd3d::Near(screen.at(120, 110), Rgba{1, 2, 250, 255}, kTolerance));
  EXPECT_TRUE(rzd3d::Near(screen.at(140, 110), kBackground, kTolerance));
  EXPECT_EQ(0, DeleteEngineHandle(target));
}

// ---- Blend graphs ----

// A blend graph mixes its texels into a graph drawn through it: by a value,
// as a mask of its alpha, or as a wipe at a border on its alpha.
TEST_F(D3D11Draw, BlendGraphsMixMaskAndWipe) {
  std::vector<uint32_t> a(16 * 8), b(16 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      a[(size_t)y * 16 + x] = 0xFFC83214u;  // (200, 50, 20)
      b[(size_t)y * 16 + x] = (uint32_t)(x * 16 + 8) << 24 | 0x1478C8u;  // (20, 120, 200), alpha ramp
    }
  const int32_t graph = rzd3d::MakeGraph(16, 8, a), blend = rzd3d::MakeGraph(16, 8, b);
  ASSERT_GE(graph, 0);
  ASSERT_GE(blend, 0);
  const Rgba ca{200, 50, 20, 255}, cb{20, 120, 200, 255};
  auto draw = [&](int x, int y) {
    return Graphics_Hardware_DrawGraphAtPoint(x, y, (float)x, (float)y, rzd3d::Graph(graph), rzd3d::Graph(blend), 1, 1);
  };
  Canvas model;
  // Mode 0: a cross-fade by 128 / 255, alpha included.
  ASSERT_EQ(0, SelectBlendGraph(blend, 0, 128));
  ASSERT_EQ(0, draw(100, 100));
  // In the model's units (1 / 255^2): a + (b - a) * 128 / 255 per channel.
  auto fade = [](int a, int b) { return (int64_t)(a * 255 + (b - a) * 128) * 255; };
  for (int x = 0; x < 16; ++x) {
    const int64_t alpha = 255 * 255 + (int64_t)((x * 16 + 8) - 255) * 128;
    const rztest::SourcePixel faded{fade(ca.r, cb.r), fade(ca.g, cb.g), fade(ca.b, cb.b), alpha};
    for (int y = 0; y < 8; ++y) model.Blend(100 + x, 100 + y, 1, faded);
  }
  // Mode 2: the blend graph's alpha masks the graph.
  ASSERT_EQ(0, SelectBlendGraph(blend, 2));
  ASSERT_EQ(0, draw(130, 100));
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 8; ++y) model.PlotTexel(130 + x, 100 + y, Rgba{ca.r, ca.g, ca.b, x * 16 + 8}, 1, 255);
  // Mode 1, a hard border at 128: where the blend alpha reaches it the graph shows, unblended.
  ASSERT_EQ(0, SelectBlendGraph(blend, 1, 128, 1));
  ASSERT_EQ(0, draw(160, 100));
  for (int x = 8; x < 16; ++x)
    for (int y = 0; y < 8; ++y) model.at(160 + x, 100 + y) = ca;
  // A border at 255 draws nothing.
  ASSERT_EQ(0, SelectBlendGraph(blend, 1, 255, 1));
  const uint64_t draws = D3D11_GetDrawCallCount();
  ASSERT_EQ(0, draw(190, 100));
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  EXPECT_EQ(draws, D3D11_GetDrawCallCount());
  ASSERT_EQ(0, SelectBlendGraph(-1, 0));
  EXPECT_TRUE(Matches(model, PixelRect{90, 90, 220, 120}));
  DeleteEngineHandle(graph);
  DeleteEngineHandle(blend);
}

// A draw cut by the draw area shows on its visible pixels what the whole draw
// shows there, the blend graph's texels included: cut corners move the blend
// coordinates by the draw's scale, backwards when it is mirrored.
TEST_F(D3D11Draw, CutDrawsKeepTheirBlendGraphTexels) {
  // Direct3D 9 moves a cut corner's blend coordinates by the distance alone.
  if (!OnDirect3D11()) GTEST_SKIP() << "Direct3D 11 rule";
  std::vector<uint32_t> a(16 * 8), b(16 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      a[(size_t)y * 16 + x] = 0xFF000000u | (uint32_t)(x * 15) << 16 | (uint32_t)(y * 30) << 8 | 100u;
      b[(size_t)y * 16 + x] = 0xFF000000u | (uint32_t)(240 - y * 30) << 16 | (uint32_t)(x * 12) << 8 | 40u;
    }
  const int32_t graph = rzd3d::MakeGraph(16, 8, a), blend = rzd3d::MakeGraph(16, 8, b);
  ASSERT_GE(graph, 0);
  ASSERT_GE(blend, 0);
  struct Case {
    const char* name;
    PixelRect corners;  // relative to the draw's origin, in the caller's order
    PixelRect cut;      // the draw area of the cut draw, relative likewise
  };
  const Case cases[] = {{"mirrored vertically", {0, 8, 16, 0}, {3, 2, 16, 8}},
                        {"mirrored, twice as large", {32, 16, 0, 0}, {5, 3, 27, 13}},
                        {"twice as large", {0, 0, 32, 16}, {5, 3, 27, 13}}};
  const PixelRect area{0, 0, 240, 80};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_EQ(0, SelectBlendGraph(blend, 0, 128));
    auto draw = [&](int x, int y) {
      const PixelRect& r = c.corners;
      return Graphics_Hardware_DrawGraphStretched(x + r.left, y + r.top, x + r.right, y + r.bottom,
                                                  (float)(x + r.left), (float)(y + r.top), (float)(x + r.right),
                                                  (float)(y + r.bottom), rzd3d::Graph(graph), rzd3d::Graph(blend), 1, 1);
    };
    ASSERT_EQ(0, draw(20, 20));
    SetDrawClipRect(120 + c.cut.left, 20 + c.cut.top, 120 + c.cut.right, 20 + c.cut.bottom);
    ASSERT_EQ(0, draw(120, 20));
    SetDrawClipRect(0, 0, rzd3d::kScreenWidth, rzd3d::kScreenHeight);
    ASSERT_EQ(0, SelectBlendGraph(-1, 0));
    rzd3d::ScreenPixels screen(&area);
    ASSERT_TRUE(screen.ok());
    int differing = 0;
    for (int y = c.cut.top; y < c.cut.bottom; ++y)
      for (int x = c.cut.left; x < c.cut.right; ++x)
        differing += !rzd3d::Near(screen.at(120 + x, 20 + y), screen.at(20 + x, 20 + y), kTolerance);
    EXPECT_EQ(0, differing);
  }
  DeleteEngineHandle(graph);
  DeleteEngineHandle(blend);
}

// ---- Decisions on faults ----

// A direct draw whose buffer cannot be written, or cannot grow to its size,
// draws nothing and says so; the next draw makes the buffer again.
TEST_F(D3D11Draw, DirectDrawWithoutAUsableBufferDrawsNothing) {
  if (!OnDirect3D11()) GTEST_SKIP() << "Direct3D 11 internals";
  struct Case {
    const char* name;
    D3D11FaultPoint fault;
    int vertices;  // beyond the buffer's size forces a growth
  };
  const int beyond = (int)(g_VertexBatch.generalVertexBufferSize / sizeof(Vertex2D)) + 3000;
  const Case cases[] = {{"map", kD3D11FaultMap, 3}, {"growth", kD3D11FaultCreateBuffer, beyond}};
  for (const Case& c : cases) {
    std::vector<Vertex2D> v((size_t)c.vertices);
    for (size_t i = 0; i < v.size(); ++i) v[i] = Vertex2D{(float)(i % 3 == 1 ? 20 : 10), (float)(i % 3 == 2 ? 20 : 10),
                                                          0.2f, 1, 255, 255, 255, 255, 0, 0};
    Graphics_D3D11_FlushVertexBatch(-1, 0);
    const uint64_t flushed = D3D11_GetDrawCallCount();
    D3D11_InjectFault(c.fault, E_OUTOFMEMORY, 1);
    EXPECT_EQ(-1, Graphics_D3D11_DrawPrimitiveDirect(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, v.data(), c.vertices, 1))
        << c.name;
    EXPECT_EQ(flushed, D3D11_GetDrawCallCount()) << c.name;
    D3D11_ClearFaults();
    EXPECT_EQ(0, Graphics_D3D11_DrawPrimitiveDirect(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, v.data(), c.vertices, 1))
        << c.name;
    EXPECT_EQ(flushed + 1, D3D11_GetDrawCallCount()) << c.name;
    EXPECT_GE(g_VertexBatch.generalVertexBufferSize, (uint32_t)(c.vertices * sizeof(Vertex2D))) << c.name;
  }
}

// A primitive or graph draw that finds no room in the batch (its buffer
// cannot be mapped) draws nothing and says so; once the buffer maps again it
// draws.
TEST_F(D3D11Draw, PrimitiveWithoutBatchRoomReportsFailure) {
  if (!OnDirect3D11()) GTEST_SKIP() << "Direct3D 11 internals";
  const uint32_t c = Color(Rgba{200, 10, 10, 255});
  const float corners[8] = {10, 10, 40, 12, 40, 20, 10, 18};
  const int32_t quad[8] = {10, 10, 40, 12, 12, 30, 42, 32};  // a parallelogram: one quad
  const int32_t handle = rzd3d::MakeGraph(4, 4, std::vector<uint32_t>(16, 0xFF20C040u));
  ASSERT_GE(handle, 0);
  GraphRecord* graph = rzd3d::Graph(handle);
  const float listed[16] = {10, 10, 0, 0, 30, 10, 1, 0, 10, 30, 0, 1, 30, 30, 1, 1};
  const GraphQuadList list{1, listed, handle, 1};
  struct Case {
    const char* name;
    std::function<int()> draw;
  };
  const Case cases[] = {
      {"line", [&] { return Graphics_Hardware_DrawLine(10, 10, 50, 30, c); }},
      {"outline", [&] { return Graphics_Hardware_DrawRectangleOutline(10, 10, 50, 30, c); }},
      {"box", [&] { return Graphics_Hardware_DrawFilledRectangle(10, 10, 50, 30, c); }},
      {"filled thick line", [&] { return Graphics_Hardware_DrawThickLine(corners, c, 1); }},
      {"thick line outline", [&] { return Graphics_Hardware_DrawThickLine(corners, c, 0); }},
      {"graph at a point", [&] { return Graphics_Hardware_DrawGraphAtPoint(10, 10, 10, 10, graph, nullptr, 1, 1); }},
      {"graph stretched",
       [&] { return Graphics_Hardware_DrawGraphStretched(10, 10, 30, 40, 10, 10, 30, 40, graph, nullptr, 1, 1); }},
      {"graph rotated",
       [&] { return Graphics_Hardware_DrawGraphRotated(20, 20, 20, 20, 2.0, 0.5, graph, nullptr, 1, 0, 0, 1); }},
      {"graph on a quadrilateral", [&] { return Graphics_Hardware_DrawGraphToQuad(quad, graph, nullptr, 1, 0); }},
      {"graph on a quadrilateral with a blend graph",
       [&] { return Graphics_Hardware_DrawGraphToQuad(quad, graph, graph, 1, 0); }},
      {"quad list", [&] { return Graphics_Hardware_DrawGraphQuadList(&list, graph, nullptr); }},
  };
  for (const Case& k : cases) {
    // A pending line makes the flush unmap the buffer; mapping it again fails
    // there, at the flushes a graph's texture brings, and at the reservation.
    ASSERT_EQ(0, Graphics_Hardware_DrawLine(0, 0, 5, 0, c)) << k.name;
    D3D11_InjectFault(kD3D11FaultMap, E_OUTOFMEMORY, 16);
    Graphics_D3D11_FlushVertexBatch(-1, 0);
    EXPECT_EQ(-1, k.draw()) << k.name;
    EXPECT_EQ(0u, g_VertexBatch.count) << k.name;
    D3D11_ClearFaults();
    EXPECT_EQ(0, k.draw()) << k.name;
    EXPECT_NE(0u, g_VertexBatch.count) << k.name;
    Graphics_D3D11_FlushVertexBatch(-1, 0);
  }
  DeleteEngineHandle(handle);
}

// Render-target graphs of each layout take draws and read them back: a
// multisampled one (resolved, with a multisampled depth view), one with a
// depth buffer, and one with two levels (its top level copied out).
TEST_F(D3D11Draw, RenderTargetsOfEachLayoutReadBackWhatWasDrawn) {
  struct Case {
    int samples, levels, depth, depthBits;
  };
  const Case cases[] = {{1, 1, 0, 0}, {1, 1, 1, 0}, {4, 1, 0, 0}, {4, 1, 1, 24}, {1, 2, 0, 0}};
  for (const Case& c : cases) {
    const std::string name = "samples " + std::to_string(c.samples) + " levels " + std::to_string(c.levels) +
                             " depth " + std::to_string(c.depth) + "/" + std::to_string(c.depthBits);
    GraphCreateParams params;
    InitDivisionParams(&params);
    params.renderTarget = 1;
    params.colorBits = 32;
    params.multiSampleCount = c.samples > 1 ? c.samples : 0;
    params.renderTargetLevels = c.levels;
    params.depthBuffer = c.depth;
    params.depthBufferBits = c.depthBits;
    const int32_t target = CreateGraphFromParams(&params, 64, 32, 0, 0, 0, 0);
    ASSERT_GE(target, 0) << name;
    if (OnDirect3D11()) {
      const GraphTextureRecord* texture = rzd3d::Graph(target)->image->tiles[0].texture;
      if (c.samples > 1) {
        EXPECT_GE(texture->sampleCount, 2u) << name;
        EXPECT_NE(nullptr, texture->msTexture) << name;
      }
      // Every depth view has the dimension of its texture.
      for (int i = 0; i < texture->depthViewCount; ++i) {
        D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
        texture->depthViews[i]->GetDesc(&desc);
        EXPECT_EQ(texture->sampleCount >= 2 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D,
                  desc.ViewDimension) << name;
      }
      if (c.depth) {
        EXPECT_GT(texture->depthViewCount, 0) << name;
      }
    }
    ASSERT_EQ(0, SetDrawTarget(target)) << name;
    ASSERT_EQ(0, FillGraph(target, 9, 8, 7, 255, 0)) << name;
    SetBlendModeParam(0, 255);
    ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(10, 5, 30, 15, Color(Rgba{250, 100, 1, 255}))) << name;
    {
      rzd3d::ScreenPixels pixels;
      ASSERT_TRUE(pixels.ok()) << name;
      ASSERT_EQ(64, pixels.width()) << name;
      EXPECT_TRUE(rzd3d::Near(pixels.at(20, 10), Rgba{250, 100, 1, 255}, 0)) << name << rzd3d::Describe(pixels.at(20, 10));
      EXPECT_TRUE(rzd3d::Near(pixels.at(40, 10), Rgba{9, 8, 7, 255}, 0)) << name << rzd3d::Describe(pixels.at(40, 10));
      EXPECT_TRUE(rzd3d::Near(pixels.at(9, 10), Rgba{9, 8, 7, 255}, 0)) << name << rzd3d::Describe(pixels.at(9, 10));
    }
    // Leaving the target resolves it: drawn onto the screen it shows what was drawn into it.
    rzd3d::ClearBackScreen(kBackground.r, kBackground.g, kBackground.b);
    ASSERT_EQ(0, Graphics_Hardware_DrawGraphAtPoint(100, 100, 100.0f, 100.0f, rzd3d::Graph(target), nullptr, 1, 1));
    {
      rzd3d::ScreenPixels screen;
      ASSERT_TRUE(screen.ok()) << name;
      EXPECT_TRUE(rzd3d::Near(screen.at(120, 110), Rgba{250, 100, 1, 255}, kTolerance)) << name << rzd3d::Describe(screen.at(120, 110));
      EXPECT_TRUE(rzd3d::Near(screen.at(140, 110), Rgba{9, 8, 7, 255}, kTolerance)) << name << rzd3d::Describe(screen.at(140, 110));
    }
    EXPECT_EQ(0, DeleteEngineHandle(target)) << name;
  }
}

// The caller's array may be read-only: a swap in place would fault.
TEST_F(D3D11Draw, ColourSwapForOlderDevicesLeavesTheCallersArrayAlone) {
  if (!OnDirect3D11()) GTEST_SKIP() << "Direct3D 11 internals";
  static const Vertex2D v[3] = {{10, 10, 0.2f, 1, 1, 2, 3, 255, 0, 0},
                                {30, 10, 0.2f, 1, 1, 2, 3, 255, 0, 0},
                                {10, 30, 0.2f, 1, 1, 2, 3, 255, 0, 0}};
  GraphicsDeviceCaps& caps = GraphicsCaps();
  const int saved = caps.vertexColorBgra;
  caps.vertexColorBgra = 0;
  EXPECT_EQ(0, Graphics_Hardware_DrawVertexArray2D(v, 3, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, nullptr, 1));
  caps.vertexColorBgra = saved;
  for (const Vertex2D& p : v) {
    EXPECT_EQ(1, p.b);
    EXPECT_EQ(3, p.r);
  }
}

TEST_F(D3D11Draw, BlendModeZeroOntoATargetWithAlphaTakesRow14) {
  if (!OnDirect3D11()) GTEST_SKIP() << "Direct3D 11 internals";
  const int32_t target = CreateDrawableGraph(16, 16, 1);
  ASSERT_GE(target, 0);
  ASSERT_EQ(0, SetDrawTarget(target));
  ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(0, 0, 4, 4, Color(Rgba{1, 2, 3, 255})));
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  EXPECT_EQ(14, g_D3D11State.blendRow);
  SetDrawTarget(kScreenBack);
  ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(0, 0, 4, 4, Color(Rgba{1, 2, 3, 255})));
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  EXPECT_EQ(0, g_D3D11State.blendRow);
  DeleteEngineHandle(target);
}

// ---- State cache and batch ----

TEST_F(D3D11Draw, StateAlreadyInPlaceCostsNoContextCall) {
  if (!OnDirect3D11()) GTEST_SKIP() << "Direct3D 11 internals";
  SetBlendModeParam(1, 128);
  ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(0, 0, 4, 4, Color(Rgba{1, 2, 3, 255})));
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  D3D11DeviceState& s = g_D3D11State;
  const uint64_t before = D3D11_GetContextCallCount();
  const int32_t codes[7] = {0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, Graphics_D3D11_DeviceState_SetBlendDesc(s.blendRow, s.blendCodes, s.keepDestinationAlpha));
  EXPECT_EQ(0, Graphics_D3D11_DeviceState_SetSamplerFilter(s.samplerDesc[0].Filter, 0));
  EXPECT_EQ(0, Graphics_D3D11_DeviceState_SetViewport(&s.viewport));
  EXPECT_EQ(0, Graphics_D3D11_DeviceState_SetShaderResourceViews(0, 4, s.views));
  EXPECT_EQ(0, Graphics_D3D11_DeviceState_SetPixelShader(s.pixelShader, s.pixelShaderByChoice));
  EXPECT_EQ(0, Graphics_D3D11_DeviceState_SetVertexBuffer(s.vertexBuffer, s.vertexStride));
  EXPECT_EQ(0, Graphics_D3D11_DeviceState_SetRenderTarget(s.targetTexture[0], s.targetView[0], 0));
  EXPECT_EQ(0, Graphics_D3D11_DeviceState_ApplyStateObjectsCore());
  (void)codes;
  EXPECT_EQ(before, D3D11_GetContextCallCount());

  // A hundred primitives in one state cost what one costs.
  auto callsFor = [&](int boxes) {
    const uint64_t start = D3D11_GetContextCallCount();
    for (int i = 0; i < boxes; ++i)
      Graphics_Hardware_DrawFilledRectangle(i % 20, 0, i % 20 + 2, 2, Color(Rgba{1, 2, 3, 255}));
    Graphics_D3D11_FlushVertexBatch(-1, 0);
    return D3D11_GetContextCallCount() - start;
  };
  const uint64_t one = callsFor(1);
  EXPECT_EQ(one, callsFor(100));
  EXPECT_LE(one, 4u) << "unmap, draw, map, and nothing else";

  // Changing the blend mode draws the pending vertices first.
  ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(0, 0, 4, 4, Color(Rgba{1, 2, 3, 255})));
  const uint64_t draws = D3D11_GetDrawCallCount();
  SetBlendModeParam(1, 128);
  ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(0, 0, 4, 4, Color(Rgba{1, 2, 3, 255})));
  EXPECT_EQ(draws, D3D11_GetDrawCallCount()) << "same state: still batched";
  SetBlendModeParam(2, 128);
  ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(0, 0, 4, 4, Color(Rgba{1, 2, 3, 255})));
  EXPECT_EQ(draws + 1, D3D11_GetDrawCallCount());
  // Blend mode 3 is the reverse subtraction of row 16.
  SetBlendModeParam(3, 128);
  ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(0, 0, 4, 4, Color(Rgba{1, 2, 3, 255})));
  EXPECT_EQ(16, s.blendRow);
}

// Lines and triangles never share a draw call; a suppressed batch drops its vertices.
TEST_F(D3D11Draw, BatchFlushesAtEachTopologyChangeAndDropsWhenSuppressed) {
  if (!OnDirect3D11()) GTEST_SKIP() << "Direct3D 11 internals";
  const uint32_t c = Color(Rgba{1, 2, 3, 255});
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  const uint64_t start = D3D11_GetDrawCallCount();
  ASSERT_EQ(0, Graphics_Hardware_DrawLine(10, 10, 50, 10, c));
  ASSERT_EQ(0, Graphics_Hardware_DrawLine(10, 12, 50, 12, c));
  EXPECT_EQ(start, D3D11_GetDrawCallCount());
  ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(10, 20, 50, 30, c));
  EXPECT_EQ(start + 1, D3D11_GetDrawCallCount());
  ASSERT_EQ(0, Graphics_Hardware_DrawLine(10, 40, 50, 40, c));
  EXPECT_EQ(start + 2, D3D11_GetDrawCallCount());
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  EXPECT_EQ(start + 3, D3D11_GetDrawCallCount());
  // Suppressed: the pending box is dropped, no draw call is made.
  ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(100, 100, 140, 140, c));
  g_VertexBatch.suppress = 1;
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  g_VertexBatch.suppress = 0;
  EXPECT_EQ(start + 3, D3D11_GetDrawCallCount());
  EXPECT_EQ(0u, g_VertexBatch.count);
  rzd3d::ScreenPixels screen;
  ASSERT_TRUE(screen.ok());
  EXPECT_TRUE(rzd3d::Near(screen.at(120, 120), kBackground, 0)) << rzd3d::Describe(screen.at(120, 120));
  EXPECT_TRUE(rzd3d::Near(screen.at(30, 25), Rgba{1, 2, 3, 255}, 0)) << rzd3d::Describe(screen.at(30, 25));
}

TEST_F(D3D11Draw, SpritesFromOneSheetTakeOneDrawCallPer389) {
  if (!OnDirect3D11()) GTEST_SKIP() << "Direct3D 11 internals";
  std::vector<uint32_t> sheet(128 * 64, 0xFF808080u);
  const int32_t sheetGraph = rzd3d::MakeGraph(128, 64, sheet);
  ASSERT_GE(sheetGraph, 0);
  int32_t sprites[8];
  for (int i = 0; i < 8; ++i) {
    sprites[i] = CreateSubRectGraph((i % 4) * 32, (i / 4) * 32, 32, 32, sheetGraph);
    ASSERT_GE(sprites[i], 0);
  }
  SetBlendModeParam(17, 255);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  // The first sprite brings the state; count from the second on.
  ASSERT_EQ(0, Graphics_Hardware_DrawGraphAtPoint(0, 0, 0.0f, 0.0f, rzd3d::Graph(sprites[0]), nullptr, 1, 1));
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  const uint64_t before = D3D11_GetDrawCallCount();
  constexpr int kSprites = 20000;
  for (int n = 0; n < kSprites; ++n) {
    const int x = (n * 37) % 600, y = (n * 53) % 440;
    ASSERT_EQ(0, Graphics_Hardware_DrawGraphAtPoint(x, y, (float)x, (float)y, rzd3d::Graph(sprites[n % 8]), nullptr, 1, 1));
  }
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  EXPECT_EQ((uint64_t)((kSprites + 388) / 389), D3D11_GetDrawCallCount() - before);
  for (int32_t s : sprites) DeleteEngineHandle(s);
  DeleteEngineHandle(sheetGraph);
}

// The frame's draw-call count the flip hands on, on either renderer: 10,000
// sprites of one sheet fill 26 batches of 389; the Direct3D 11 present copies
// the back screen with one draw, the Direct3D 9 one (windowed) with a
// surface copy.
TEST_F(D3D11Draw, FlipCountsTheFramesDrawCalls) {
  const uint32_t presentDraws = OnDirect3D11() ? 1 : 0;
  std::vector<uint32_t> sheet(128 * 64, 0xFF808080u);
  const int32_t sheetGraph = rzd3d::MakeGraph(128, 64, sheet);
  ASSERT_GE(sheetGraph, 0);
  int32_t sprites[8];
  for (int i = 0; i < 8; ++i) {
    sprites[i] = CreateSubRectGraph((i % 4) * 32, (i / 4) * 32, 32, 32, sheetGraph);
    ASSERT_GE(sprites[i], 0);
  }
  ASSERT_EQ(0, SetDrawTarget(kScreenBack));
  SetBlendModeParam(17, 255);
  ASSERT_EQ(0, FlipScreen());
  for (int n = 0; n < 10000; ++n) ASSERT_EQ(0, DrawGraphAtPoint((n * 37) % 600, (n * 53) % 440, sprites[n % 8], 1));
  ASSERT_EQ(0, FlipScreen());
  EXPECT_EQ(26u + presentDraws, g_Flip.previousFrameDrawCalls);
  ASSERT_EQ(0, FlipScreen());
  EXPECT_EQ(presentDraws, g_Flip.previousFrameDrawCalls) << "an empty frame";
  for (int32_t s : sprites) DeleteEngineHandle(s);
  DeleteEngineHandle(sheetGraph);
}

}  // namespace
