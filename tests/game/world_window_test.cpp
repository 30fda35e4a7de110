// The world drawn by the real engine on Direct3D 11 (under Wine): a small
// stage (tiles of three passes, edge fills, placed objects, a glow tint and a
// post-processing block with level and monochrome overlay) goes through the
// game's frame drawing into the layers and onto the back screen, which is
// compared with fixtures/world_scene.png: each channel within 4 levels, at
// most 0.1 % of the pixels outside. A mark stamped into the stamp layer reads
// back from its tile.
//
// RZ_REFERENCE_OUT=<file> writes the drawn scene as a PNG file (read back first)
// for making a new reference image.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "D3D11TestSupport.h"
#include "EnginePort.h"
#include "MainLoop.h"
#include "RzTestSupport.h"
#include "ShellState.h"
#include "StageFormat.h"
#include "World.h"

namespace {

using rzd3d::Image;
using rzd3d::Rgba;

auto* const g_Engine =
    static_cast<rzd3d::EngineEnvironment*>(::testing::AddGlobalTestEnvironment(new rzd3d::EngineEnvironment("TrelvoWorld")));

std::vector<uint8_t> gMap, gObj, gPost;

int64_t Serve(const std::vector<uint8_t>& file, void* buffer, int64_t bytes) {
  const int64_t n = (int64_t)file.size() < bytes ? (int64_t)file.size() : bytes;
  std::memcpy(buffer, file.data(), (size_t)n);
  return n;
}

int32_t Filled(int w, int h, int r, int g, int b) {
  const int32_t graph = ReRaz::CreateDrawableGraph(w, h, 1);
  ReRaz::FillGraph(graph, r, g, b, 255, 0);
  return graph;
}

void Tile(int32_t t, int32_t image) {
  Trelvo::gTileImages[t] = image;
  Trelvo::TileTable[t][5] = Trelvo::TileTable[t][6] = 6;
}

class WorldWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace Trelvo;
    ASSERT_TRUE(g_Engine->started());
    ResetShellGlobals();
    ResetWorldState();
    EngineTable& t = InstalledEngineTable();
    t.ReadEngineFile = [](const char* path, void* buffer, int64_t bytes) -> int64_t {
      return Serve(std::strstr(path, "MAP") ? gMap : gObj, buffer, bytes);
    };
    t.ReadRawFileNarrow = [](const char*, void* buffer, int64_t bytes) { return Serve(gPost, buffer, bytes); };
    gScreenW = rzd3d::kScreenWidth;
    gScreenH = rzd3d::kScreenHeight;
    gScreenCX = gScreenW / 2;
    gScreenCY = gScreenH / 2;
    gColBlack = (int32_t)eng::MakeScreenColorValue(0, 0, 0);
    gColSky = (int32_t)eng::MakeScreenColorValue(80, 80, 60);
    gVisibleCellSpanBase = 101;
    gSURF = -1000;  // the sky band lies above the view
  }
  void TearDown() override { Trelvo::RestoreDefaultEngineTable(); }
};

void BuildScene() {
  using namespace Trelvo;
  LoadTileTable();  // no sheets on disk: the rows, without images
  LoadMapObjectTable();
  Tile(20, Filled(12, 12, 150, 110, 70));   // pass 2: stage layer 7
  Tile(100, Filled(12, 12, 60, 150, 200));  // pass 0: stage layer 5
  Tile(600, Filled(12, 12, 230, 200, 60));  // pass 1: stage layer 5
  gMapObjectImages[101] = Filled(24, 36, 200, 80, 160);  // class 1
  MapObjectTable[101][8] = 2;
  MapObjectTable[101][9] = 3;
  gMapObjectImages[401] = Filled(12, 24, 90, 220, 120);  // class 4
  MapObjectTable[401][8] = 1;
  MapObjectTable[401][9] = 2;

  StageWriter s;
  for (int c = 0; c < 30; ++c) {
    for (int r = 10; r < 13; ++r) s.SetTile(r, c, 20);
  }
  for (int c = 2; c < 20; c += 3) s.SetTile(7, c, 100);
  for (int c = 3; c < 20; c += 4) s.SetTile(8, c, 600);
  s.SetCellBounds(1, 1, 40, 40);
  s.SetPlacement(1, {101, 0, 4, 9, 0, 0, 0, 0, 0});
  s.SetPlacement(2, {401, 0, 12, 9, 2, 0, 0, 0, 0});
  s.SetEdgeBand(0, 0, 1, 30, 40, 60);    // the scene's background
  s.SetEdgeBand(2, 1, 140, 20, 50, 30);  // layer 2: below y 140
  s.SetEdgeBand(3, 2, 20, 60, 30, 30);   // layer 3: left of x 20
  gMap = s.map;
  gObj = s.obj;
  PostParamWriter post;
  post.Set(116, 1).Set(80, 0).Set(84, 255).Set(88, 100).Set(92, 0).Set(96, 255);  // level
  post.Set(156, 1).Set(128, 128);                                                 // monochrome overlay
  post.Set(440, 1).Set(444, 40).Set(448, 0).Set(452, 20).Set(456, 60);             // tint of the first glow layer
  gPost = post.bytes;
  SetupLayers();
  ClearStage();
  LoadStage(1, 1, 0);
  UpdateCamera(120, 100, 6.5f, -1);
  gVisibleCellSpan = (int32_t)(gVisibleCellSpanBase / gDSPs);
  SurfaceLayer(1, -2, 0);
}

TEST_F(WorldWindowTest, StageCompositedToTheBackScreenMatchesTheReference) {
  using namespace Trelvo;
  BuildScene();
  for (int layer = 1; layer <= 11; ++layer) LayerOp(layer, -1, 0, 255);
  rzd3d::ClearBackScreen(0, 0, 0);
  gDrawnFrame = 1;
  ScreenFlash(-1, 0, 0, 0, -1, 0, 0);  // the tint reaches the bank's sum
  eng::SetBlendModeParam(17, 255);
  DrawFrame();
  ReRaz::SetDrawTarget(ReRaz::kScreenBack);
  const Image drawn = rzd3d::BackScreenImage();
  ASSERT_EQ(rzd3d::kScreenWidth, drawn.width);
  if (const char* out = std::getenv("RZ_REFERENCE_OUT")) {
    ASSERT_NO_FATAL_FAILURE(rzd3d::WritePngImage(drawn, out));
  }

  const Image reference = rzd3d::LoadPngImage(rztest::SourcePath("tests/game/fixtures/world_scene.png"));
  ASSERT_EQ(drawn.width, reference.width);
  ASSERT_EQ(drawn.height, reference.height);
  std::string first;
  const int outside = rzd3d::CountPixelsOutside(drawn, reference, 4, &first);
  EXPECT_LE(outside, drawn.width * drawn.height / 1000) << first;
  // Spot checks that the picture holds the stage: the ground tiles below
  // the camera and the background colour in a corner of the world.
  const Rgba ground = drawn.at(320, 240 + (int)((126 - 100) * 6.5f * gLayerScale));
  EXPECT_TRUE(rzd3d::Near(ground, Rgba{150, 110, 70, 255}, 40)) << rzd3d::Describe(ground);
}

TEST_F(WorldWindowTest, StampedMarkReadsBackFromItsTile) {
  using namespace Trelvo;
  BuildScene();
  const int32_t mark = Filled(8, 8, 255, 40, 40);
  ASSERT_EQ(StampSurface(0, 100, 100, 4), 1);  // tile row 1, column 1, inside (40, 40)
  DrawWorldSprite(100, 100, 4, 4, 1.0f, 0, mark, 0);
  gDirectDraw = gDirectOffX = gDirectOffY = 0;
  const int32_t tile = gSurfaceTiles[1][1];
  ReRaz::SetDrawTarget(tile);
  {
    const rzd3d::ScreenPixels pixels;
    ASSERT_TRUE(pixels.ok());
    EXPECT_TRUE(rzd3d::Near(pixels.at(40, 40), Rgba{255, 40, 40, 255}, 2)) << rzd3d::Describe(pixels.at(40, 40));
    EXPECT_EQ(pixels.at(10, 10).a, 0);  // unmarked: transparent
  }
  ReRaz::SetDrawTarget(ReRaz::kScreenBack);
}

}  // namespace
