// The world window tests' shared scene (see WorldWindowScene.h).
#include "WorldWindowScene.h"

#include <process.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace rztest {

// A window class of this process's own: ctest runs both files at once.
static const std::string gWindowClass = "TrelvoWorld" + std::to_string(_getpid());
static auto* const g_Engine = static_cast<rzd3d::EngineEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new rzd3d::EngineEnvironment(gWindowClass.c_str())));

static std::vector<uint8_t> gMap, gObj, gPost;

static int64_t Serve(const std::vector<uint8_t>& file, void* buffer, int64_t bytes) {
  const int64_t n = (int64_t)file.size() < bytes ? (int64_t)file.size() : bytes;
  std::memcpy(buffer, file.data(), (size_t)n);
  return n;
}

int32_t Filled(int w, int h, int r, int g, int b) {
  const int32_t graph = ReRaz::CreateDrawableGraph(w, h, 1);
  ReRaz::FillGraph(graph, r, g, b, 255, 0);
  return graph;
}

static void Tile(int32_t t, int32_t image) {
  Trelvo::gTileImages[t] = image;
  Trelvo::TileTable[t][5] = Trelvo::TileTable[t][6] = 6;
}

bool EngineStarted() { return g_Engine->started(); }

void WorldWindowTest::SetUp() {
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

void BuildScene() {
  using namespace Trelvo;
  LoadTileTable();  // no sheets on disk: the rows, without images
  LoadMapObjectTable();
  Tile(20, Filled(12, 12, 150, 110, 70));                // pass 2: stage layer 7
  Tile(100, Filled(12, 12, 60, 150, 200));               // pass 0: stage layer 5
  Tile(600, Filled(12, 12, 230, 200, 60));               // pass 1: stage layer 5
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
  post.Set(440, 1).Set(444, 40).Set(448, 0).Set(452, 20).Set(456, 60);            // tint of the first glow layer
  gPost = post.bytes;
  SetupLayers();
  ClearStage();
  LoadStage(1, 1, 0);
  UpdateCamera(120, 100, 6.5f, -1);
  gVisibleCellSpan = (int32_t)(gVisibleCellSpanBase / gDSPs);
  SurfaceLayer(1, -2, 0);
}

Image DrawSceneFrame() {
  using namespace Trelvo;
  rzd3d::ClearBackScreen(0, 0, 0);
  // The game never sets a background colour: its layers clear to the
  // engine's transparent one, not to the opaque one the clear above left.
  ReRaz::SetBackgroundColor(0, 0, 0, 0);
  for (int layer : {1, 10, 11, 8, 9, 7}) LayerOp(layer, -1, 0, 255);
  gDrawnFrame = 1;
  gFrameCount = 1;  // a frame that builds the draw list
  eng::SetBlendModeParam(17, 255);
  DrawFrame();
  ReRaz::SetDrawTarget(ReRaz::kScreenBack);
  return rzd3d::BackScreenImage();
}

// The drawn back screen against a checked-in image: each channel within 4,
// at most 0.1 % of the pixels outside. RZ_REFERENCE_OUT writes the drawn one.
void ExpectMatchesReference(const Image& drawn, const char* fixture) {
  if (const char* out = std::getenv("RZ_REFERENCE_OUT")) {
    ASSERT_NO_FATAL_FAILURE(rzd3d::WritePngImage(drawn, out));
  }
  const Image reference = rzd3d::LoadPngImage(rztest::SourcePath(fixture));
  ASSERT_EQ(drawn.width, reference.width);
  ASSERT_EQ(drawn.height, reference.height);
  std::string first;
  const int outside = rzd3d::CountPixelsOutside(drawn, reference, 4, &first);
  EXPECT_LE(outside, drawn.width * drawn.height / 1000) << first;
}

}  // namespace rztest
