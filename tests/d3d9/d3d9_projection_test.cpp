// 3D draws on the Direct3D 9 renderer against the Direct3D 11 one, both in
// this process (the engine started on Direct3D 11, then again with it
// refused): a lit cube model and an unlit triangle land on the same pixels
// with the camera's screen centre moved off the middle, and with a draw area
// smaller than the screen (which clips them, not moves or scales them).
#include "D3D11TestSupport.h"

#include <iterator>
#include <string>
#include <vector>

#include "ModelFixture.h"
#include "ModelScenes.h"
#include "D3D11/Windows/RzD3D11Draw.h"
#include "D3D9/Windows/RzD3D9Call.h"
#include "D3D9/Windows/RzD3D9State.h"
#include "Core/RzMath.h"
#include "Model/RzModel.h"

using namespace ReRaz;

namespace {

[[maybe_unused]] auto* const g_Folder = ::testing::AddGlobalTestEnvironment(new rzwin::TempWorkingFolder);

// A vertex of position and diffuse colour, as both renderers' unlit 3D format takes it.
struct Vertex3D {
  float x, y, z;
  uint32_t diffuse;
};
static_assert(sizeof(Vertex3D) == 16, "position and colour");

// Left of the cube, in grey (the same in either colour byte order).
constexpr Vertex3D kTriangle[3] = {
    {-200, -60, 0, 0xFFC0C0C0u}, {-120, -60, 0, 0xFFC0C0C0u}, {-160, 40, 0, 0xFFC0C0C0u}};
// The set-up of an untextured, unlit draw that takes its vertex colours.
constexpr uint32_t kUnlitFlags = 0x20;

void DrawTriangleD3D11() {
  Graphics_D3D11_DrawMode_SetTexture(nullptr);
  Graphics_D3D11_DeviceState_SetupDraw2D(kUnlitFlags);
  EXPECT_EQ(0, Graphics_D3D11_DrawPrimitiveDirect(3, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, kTriangle, 3, 1));
}

void DrawTriangleD3D9() {
  ASSERT_EQ(0, Graphics_D3D9_BeginPrimitive(kUnlitFlags, nullptr));
  Graphics_D3D9_SetVertexTypeForDraw(5);
  EXPECT_EQ(S_OK, Direct3DDevice9_DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTriangle, sizeof(Vertex3D)));
}

struct Case {
  const char* name;
  double centreX, centreY;
  PixelRect area;
};
const Case kCases[] = {
    {"screen centre off the middle", 200, 300, {0, 0, rzd3d::kScreenWidth, rzd3d::kScreenHeight}},
    {"draw area smaller than the screen", 320, 240, {160, 120, 560, 420}},
    {"both", 420, 200, {100, 40, 600, 300}},
};

// Each case's screen: the cube, then the triangle, on black.
std::vector<rzd3d::Image> DrawCases(void (*drawTriangle)()) {
  std::vector<rzd3d::Image> screens;
  rzmodel::GeometryStore store;
  const int32_t light = rzmodel::BeginModelScene();
  const int32_t cube = rzmodel::LitCubeScene(&store);
  EXPECT_GE(cube, 0);
  if (cube < 0) return screens;
  Mat44D identity;
  SetIdentityMatrixD(&identity);
  for (const Case& c : kCases) {
    SetDrawClipRect(0, 0, rzd3d::kScreenWidth, rzd3d::kScreenHeight);
    rzmodel::ClearSceneScreen();
    SetDrawClipRect(c.area.left, c.area.top, c.area.right, c.area.bottom);
    SetCameraScreenCenter(c.centreX, c.centreY);
    EXPECT_EQ(0, DrawModelCore(rzmodel::Model(cube)));
    SetWorldMatrix(&identity);
    BeginDraw3D(0);
    drawTriangle();
    FlushAllDrawBatches();
    screens.push_back(rzd3d::BackScreenImage());
  }
  SetDrawClipRect(0, 0, rzd3d::kScreenWidth, rzd3d::kScreenHeight);
  SetCameraScreenCenter(rzd3d::kScreenWidth / 2, rzd3d::kScreenHeight / 2);
  rzmodel::EndModelScene(light);
  rzmodel::DeleteSceneModels();
  return screens;
}

TEST(D3D9Projection, CubeAndTriangleLandWhereDirect3D11PutsThem) {
  std::vector<rzd3d::Image> d3d11, d3d9;
  {
    rzwin::EngineSession engine("RzProjection11");
    ASSERT_TRUE(engine.started);
    ASSERT_EQ(kGraphicsBackEndD3D11, GetGraphicsBackEnd());
    d3d11 = DrawCases(DrawTriangleD3D11);
  }
  {
    const rzd3d::D3D11Refused refused;
    rzwin::EngineSession engine("RzProjection9");
    ASSERT_TRUE(engine.started);
    ASSERT_EQ(kGraphicsBackEndD3D9, GetGraphicsBackEnd());
    d3d9 = DrawCases(DrawTriangleD3D9);
  }
  ASSERT_EQ(std::size(kCases), d3d11.size());
  ASSERT_EQ(std::size(kCases), d3d9.size());
  for (size_t i = 0; i < d3d11.size(); ++i) {
    SCOPED_TRACE(kCases[i].name);
    ASSERT_EQ(rzd3d::kScreenWidth, d3d11[i].width);
    ASSERT_EQ(rzd3d::kScreenWidth, d3d9[i].width);
    // Something of both shapes is on the Direct3D 11 screen.
    int lit = 0;
    for (const rzd3d::Rgba& p : d3d11[i].pixels) lit += !rzmodel::Dark(p);
    EXPECT_GT(lit, 5000);
    std::string first;
    const int outside = rzd3d::CountPixelsOutside(d3d9[i], d3d11[i], 6, &first);
    EXPECT_LE(outside, rzd3d::kScreenWidth * rzd3d::kScreenHeight / 100) << first;
  }
}

}  // namespace
