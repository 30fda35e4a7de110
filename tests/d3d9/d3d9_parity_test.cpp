// 2D draws on the Direct3D 9 renderer against the Direct3D 11 one, both in
// this process (the engine started on Direct3D 11, then again with it
// refused); the Direct3D 9 screens are drawn on its shader path and again on
// its fixed-function path. Each scene is drawn once per program on a black
// screen and read back: a caller's triangle with a colour per vertex, a cell
// of a sprite sheet drawn skewed, and boxes with anti-aliased float edges.
//
// Tolerance: 6 per colour channel, the renderers' usual rounding apart.
#include "D3D11TestSupport.h"
#include "D3D9TestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Graphics/RzGraphDraw.h"

using namespace ReRaz;
using rzd3d::Image;
using rzd3d::Rgba;
using rzd3d9::ShaderPath;

namespace {

constexpr int kTolerance = 6;

// ---- The scenes ----

// A sheet of 64 x 64: the cell at (16, 16) of 16 x 16 red, all around it
// green (each cell edge at a texture coordinate a float holds exactly); a
// grey graph for the textured triangle.
struct Graphs {
  int32_t sheet = -1, cell = -1, grey = -1;
};
Graphs g_Graphs;

void MakeGraphs() {
  std::vector<uint32_t> sheet(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool cell = x >= 16 && x < 32 && y >= 16 && y < 32;
      sheet[(size_t)y * 64 + x] = cell ? 0xFFFF0000u : 0xFF00FF00u;
    }
  g_Graphs.sheet = rzd3d::MakeGraph(64, 64, sheet);
  g_Graphs.cell = CreateSubRectGraph(16, 16, 16, 16, g_Graphs.sheet);
  g_Graphs.grey = rzd3d::MakeGraph(8, 8, std::vector<uint32_t>(64, 0xFFC0C0C0u));
}

void DeleteGraphs() {
  DeleteEngineHandle(g_Graphs.cell);
  DeleteEngineHandle(g_Graphs.sheet);
  DeleteEngineHandle(g_Graphs.grey);
}

// A caller's vertex at (x, y) of Direct3D 11's pixel grid, on the renderer's
// own: half a pixel up and left where pixel centres lie on whole coordinates
// (the caller's array is drawn as it is).
Vertex2D CallerVertex(float x, float y, uint8_t r, uint8_t g, uint8_t b, float u, float v) {
  const float shift = GetNoHalfPixelOffset() ? 0.0f : 0.5f;
  return Vertex2D{x - shift, y - shift, 0.0f, 1.0f, b, g, r, 255, u, v};
}

// Red, green and blue corners: each pixel between them a blend of the three.
void DrawColouredTriangle(int32_t graph) {
  const Vertex2D v[3] = {CallerVertex(40, 30, 255, 0, 0, 0, 0), CallerVertex(300, 60, 0, 255, 0, 1, 0),
                         CallerVertex(120, 280, 0, 0, 255, 0, 1)};
  EXPECT_EQ(0, DrawVertexArray2D(v, 3, 4 /* triangle list */, graph, 1));
}

// The cell on whole corners (TL, TR, BR, BL, as the front-end takes them).
struct CellShape {
  const char* name;
  int filter;  // draw filter mode: 0 nearest, 1 bilinear
  bool clean;  // no tap may reach a neighbour (else taps near the edges do on every device)
  int corners[8];
};
const CellShape kCellShapes[] = {
    // Sheared 2 pixels a row, 17 pixels square (a little magnified): the
    // pixel centres nearest each edge lie half a pixel inside it, which is
    // less than half a texel, so only the inset texture coordinates keep
    // the taps off the neighbours. One quad each.
    {"parallelogram leaning right, bilinear", 1, true, {40, 40, 57, 40, 91, 57, 74, 57}},
    {"parallelogram leaning left, bilinear", 1, true, {160, 40, 177, 40, 143, 57, 126, 57}},
    // Trapezoids (a grid) whose left edge runs through pixel centres: a
    // point sampler there takes the texel just beyond the edge unless the
    // grid's coordinates are inset.
    {"trapezoid, nearest", 0, true, {240, 40, 256, 40, 272, 56, 224, 56}},
    {"small trapezoid, nearest", 0, true, {320, 40, 328, 40, 336, 48, 312, 48}},
    // Magnified four times, and a trapezoid, both bilinear: the taps of the
    // outermost pixels reach the neighbours on every device, the same way.
    {"parallelogram magnified, bilinear", 1, false, {40, 100, 104, 100, 124, 164, 60, 164}},
    {"trapezoid, bilinear", 1, false, {160, 100, 176, 100, 192, 116, 144, 116}},
};

void DrawSkewedCells() {
  for (const CellShape& c : kCellShapes) {
    SetDrawFilterMode(c.filter);
    const int* p = c.corners;
    EXPECT_EQ(0, DrawGraphToQuad(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], g_Graphs.cell, 0)) << c.name;
  }
  SetDrawFilterMode(0);
}

// Both kinds (filled, and outlines thin and thick) at fractional edges.
void DrawSmoothBoxes() {
  const uint32_t white = MakeScreenColorValue(255, 255, 255);
  EXPECT_EQ(0, DrawRectangleSmooth(20.3f, 30.7f, 120.6f, 90.2f, white, 1, 1.0f));
  EXPECT_EQ(0, DrawRectangleSmooth(150.25f, 30.5f, 260.75f, 100.4f, white, 0, 1.0f));
  EXPECT_EQ(0, DrawRectangleSmooth(290.6f, 30.2f, 400.1f, 120.8f, white, 0, 3.5f));
}

enum SceneId { kUntexturedTriangle, kTexturedTriangle, kSkewedCells, kSmoothBoxes, kSceneCount };

const struct {
  const char* name;
  void (*draw)();
} kScenes[kSceneCount] = {
    {"untextured triangle", [] { DrawColouredTriangle(kNoGraph); }},
    {"textured triangle", [] { DrawColouredTriangle(g_Graphs.grey); }},
    {"skewed cells", DrawSkewedCells},
    {"smooth boxes", DrawSmoothBoxes},
};

std::vector<Image> DrawScenes() {
  std::vector<Image> screens;
  MakeGraphs();
  for (const auto& s : kScenes) {
    rzd3d::ClearBackScreen(0, 0, 0);
    SetBlendModeParam(0, 255);
    s.draw();
    screens.push_back(rzd3d::BackScreenImage());
  }
  DeleteGraphs();
  return screens;
}

// Every scene on each screen kind, drawn once for the program.
struct Screens {
  std::vector<Image> d3d11, d3d9Shaders, d3d9Fixed;
};

class D3D9Parity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    {
      rzwin::EngineSession engine("RzParity11");
      ASSERT_TRUE(engine.started);
      ASSERT_EQ(kGraphicsBackEndD3D11, GetGraphicsBackEnd());
      screens_.d3d11 = DrawScenes();
    }
    const rzd3d::D3D11Refused refused;
    rzwin::EngineSession engine("RzParity9");
    ASSERT_TRUE(engine.started);
    ASSERT_EQ(kGraphicsBackEndD3D9, GetGraphicsBackEnd());
    ASSERT_NE(0, g_D3D9Shaders.used) << "the device offers no shader path";
    {
      const ShaderPath on(true);
      screens_.d3d9Shaders = DrawScenes();
    }
    const ShaderPath off(false);
    screens_.d3d9Fixed = DrawScenes();
  }

  void SetUp() override {
    for (const std::vector<Image>* v : {&screens_.d3d11, &screens_.d3d9Shaders, &screens_.d3d9Fixed}) {
      ASSERT_EQ((size_t)kSceneCount, v->size());
      for (const Image& image : *v) ASSERT_EQ(rzd3d::kScreenWidth, image.width);
    }
  }

  // The Direct3D 9 screens of a scene with their names.
  struct Direct3D9Screen {
    const char* path;
    const Image& image;
  };
  static std::vector<Direct3D9Screen> Direct3D9Screens(SceneId scene) {
    return {{"shader path", screens_.d3d9Shaders[scene]}, {"fixed-function path", screens_.d3d9Fixed[scene]}};
  }

  static Screens screens_;
};
Screens D3D9Parity::screens_;

// ---- The tests ----

// A caller's triangle blends its three vertex colours across its pixels on
// Direct3D 9 as on Direct3D 11 (within 6 per channel, at most 1 % of its
// pixels apart), textured or not.
TEST_F(D3D9Parity, CallerTriangleBlendsItsVertexColours) {
  for (SceneId scene : {kUntexturedTriangle, kTexturedTriangle}) {
    const Image& want = screens_.d3d11[scene];
    int covered = 0;
    for (const Rgba& p : want.pixels) covered += p.r + p.g + p.b > 0;
    EXPECT_GT(covered, 25000) << kScenes[scene].name;
    for (const Direct3D9Screen& s : Direct3D9Screens(scene)) {
      std::string first;
      const int outside = rzd3d::CountPixelsOutside(s.image, want, kTolerance, &first);
      EXPECT_LE(outside, covered / 100) << kScenes[scene].name << ", " << s.path << ":" << first;
    }
  }
}

// A cell of a sprite sheet drawn skewed shows nothing of its green
// neighbours where its taps can stay inside it, on either device (at most 2
// levels of green, rounding), and Direct3D 9 draws every skewed cell as
// Direct3D 11 does.
TEST_F(D3D9Parity, SkewedSheetCellShowsNoNeighbour) {
  std::vector<std::pair<std::string, const Image*>> screens{{"Direct3D 11", &screens_.d3d11[kSkewedCells]}};
  for (const Direct3D9Screen& s : Direct3D9Screens(kSkewedCells))
    screens.emplace_back(std::string("Direct3D 9, ") + s.path, &s.image);
  for (const auto& [device, image] : screens) {
    for (const CellShape& c : kCellShapes) {
      if (!c.clean) continue;
      const int* p = c.corners;
      const int left = std::min({p[0], p[2], p[4], p[6]}), right = std::max({p[0], p[2], p[4], p[6]});
      const int top = std::min({p[1], p[3], p[5], p[7]}), bottom = std::max({p[1], p[3], p[5], p[7]});
      int red = 0, green = 0;
      std::string first;
      for (int y = top - 1; y <= bottom; ++y)
        for (int x = left - 1; x <= right; ++x) {
          const Rgba& q = image->at(x, y);
          red += q.r > 128;
          if (q.g <= 2) continue;
          if (++green <= 3) first += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + rzd3d::Describe(q);
        }
      EXPECT_GT(red, 100) << device << ", " << c.name;
      EXPECT_EQ(0, green) << device << ", " << c.name << ":" << first;
    }
  }
  for (const Direct3D9Screen& s : Direct3D9Screens(kSkewedCells)) {
    std::string first;
    EXPECT_EQ(0, rzd3d::CountPixelsOutside(s.image, screens_.d3d11[kSkewedCells], kTolerance, &first))
        << s.path << ":" << first;
  }
}

// Smooth boxes with fractional edges, filled and outlined thin and thick,
// land on Direct3D 9 pixel for pixel where Direct3D 11 puts them.
TEST_F(D3D9Parity, SmoothBoxesLandWhereDirect3D11PutsThem) {
  int lit = 0;
  for (const Rgba& p : screens_.d3d11[kSmoothBoxes].pixels) lit += p.r > 0;
  EXPECT_GT(lit, 6000);
  for (const Direct3D9Screen& s : Direct3D9Screens(kSmoothBoxes)) {
    std::string first;
    EXPECT_EQ(0, rzd3d::CountPixelsOutside(s.image, screens_.d3d11[kSmoothBoxes], kTolerance, &first))
        << s.path << ":" << first;
  }
}

}  // namespace
