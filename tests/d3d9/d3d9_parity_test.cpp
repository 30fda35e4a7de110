// 2D draws on the Direct3D 9 renderer against the Direct3D 11 one, both in
// this process (the engine started on Direct3D 11, then again with it
// refused); the Direct3D 9 screens are drawn on its shader path and again on
// its fixed-function path. Each scene is drawn once per program on a black
// screen and read back: a caller's triangle with a colour per vertex.
//
// Tolerance: 6 per colour channel, the renderers' usual rounding apart.
#include "D3D11TestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "D3D9/Windows/RzD3D9Shader.h"
#include "D3D9/Windows/RzD3D9State.h"
#include "Graphics/RzGraphDraw.h"

using namespace ReRaz;
using rzd3d::Image;
using rzd3d::Rgba;

namespace {

constexpr int kTolerance = 6;

// ---- The scenes ----

// A grey graph for the textured triangle.
int32_t g_Grey = -1;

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

enum SceneId { kUntexturedTriangle, kTexturedTriangle, kSceneCount };

const struct {
  const char* name;
  void (*draw)();
} kScenes[kSceneCount] = {
    {"untextured triangle", [] { DrawColouredTriangle(kNoGraph); }},
    {"textured triangle", [] { DrawColouredTriangle(g_Grey); }},
};

std::vector<Image> DrawScenes() {
  std::vector<Image> screens;
  g_Grey = rzd3d::MakeGraph(8, 8, std::vector<uint32_t>(64, 0xFFC0C0C0u));
  for (const auto& s : kScenes) {
    rzd3d::ClearBackScreen(0, 0, 0);
    SetBlendModeParam(0, 255);
    s.draw();
    screens.push_back(rzd3d::BackScreenImage());
  }
  DeleteEngineHandle(g_Grey);
  return screens;
}

// Keeps the Direct3D 9 renderer's shader path on or off while it lives.
class ShaderPath {
 public:
  explicit ShaderPath(bool on) : saved_(g_D3D9Shaders.used) {
    g_D3D9Shaders.used = on ? 1 : 0;
    g_D3D9DrawMode.changed = 1;
  }
  ~ShaderPath() {
    g_D3D9Shaders.used = saved_;
    g_D3D9DrawMode.changed = 1;
  }

 private:
  int32_t saved_;
};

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

}  // namespace
