// The shell's screens drawn by the game's own code on the real engine on
// Direct3D 11 (under Wine) from the generated data set: the pause menu in
// English and Japanese, its CONTROLS page, the title selection, the ranking
// and defeat-record attract screens, stage clear and the results, each
// compared with fixtures/shell_<name>.png (each channel within 4, at most
// 0.5 % of the pixels outside).
//
// RZ_REFERENCE_OUT=<folder> writes the drawn screens there as PNG files.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "Assets.h"
#include "D3D11TestSupport.h"
#include "EnginePort.h"
#include "MainLoop.h"
#include "PauseMenu.h"
#include "RzTestSupport.h"
#include "ShellScreens.h"
#include "ShellState.h"
#include "StartupLoad.h"
#include "World.h"

namespace {

using rzd3d::Image;

auto* const g_Engine = static_cast<rzd3d::EngineEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new rzd3d::EngineEnvironment("TrelvoShell")));

struct Screen {
  const char* name;
  std::function<void()> state;  // set before the draw
  bool menu;                    // PauseMenu, else DrawHudScreens
};

TEST(ShellWindowTest, ScreensFromTheDataSetMatchTheReferences) {
  using namespace Trelvo;
  ASSERT_TRUE(g_Engine->started());
  std::filesystem::current_path(RZ_DATA_DIR);  // "sys/..." of the data set
  ResetShellGlobals();
  ResetWorldState();
  gScreenW = rzd3d::kScreenWidth;
  gScreenH = rzd3d::kScreenHeight;
  gScreenCX = gScreenW / 2;
  gScreenCY = gScreenH / 2;
  eng::SetNarrowCharCode(65001);  // the game's texts are UTF-8, as its start-up sets
  LoadTextAndFonts();
  BuildSivveltHelp();
  LoadImagesAndSounds();
  UpdateLayerScale();
  gLayoutScale = gLayerScale;
  gDrawnFrame = 1;
  const Screen screens[] = {
      {"menu_en", [] { gLanguage = 1, gMenuPage = 0, gMenuCursor = 2; }, true},
      {"menu_jp", [] { gLanguage = 0, gMenuPage = 0, gMenuCursor = 2; }, true},
      {"controls", [] { gLanguage = 1, gMenuPage = 3, gMenuCursor = 7; }, true},
      {"title", [] { gLanguage = 1, gGamePhase = 0, gPhaseTimer = 100; }, false},
      {"ranking", [] { gGamePhase = 0, gPhaseTimer = 2100; }, false},
      {"defeat_record", [] { gGamePhase = 0, gPhaseTimer = 4100; }, false},
      {"stage_clear", [] { gGamePhase = 5, gPhaseTimer = 100, gScore = 123450; }, false},
      {"results", [] { gGamePhase = 4, gPhaseTimer = 100, gScore = 123450; }, false},
  };
  for (const Screen& s : screens) {
    SCOPED_TRACE(s.name);
    s.state();
    rzd3d::ClearBackScreen(0, 0, 0);
    if (s.menu) {
      // The menu is laid out in the world layer, which the frame then
      // composites onto the back screen.
      ReRaz::SetBackgroundColor(0, 0, 0, 0);
      LayerOp(1, -1, 0, 255);
      LayerOp(1, 1, 0, 255);
      PauseMenu();
      LayerOp(1, 10, 0, 255);
      gLayoutScale = gLayerScale;
    } else {
      DrawHudScreens();  // laid out for the screen at the layer scale
    }
    ReRaz::SetDrawTarget(ReRaz::kScreenBack);
    const Image drawn = rzd3d::BackScreenImage();
    const std::string file = std::string("shell_") + s.name + ".png";
    if (const char* out = std::getenv("RZ_REFERENCE_OUT")) {
      ASSERT_NO_FATAL_FAILURE(rzd3d::WritePngImage(drawn, (std::string(out) + "/" + file).c_str()));
      continue;
    }
    const Image reference = rzd3d::LoadPngImage(rztest::SourcePath("tests/game/fixtures/" + file));
    ASSERT_EQ(drawn.width, reference.width);
    ASSERT_EQ(drawn.height, reference.height);
    std::string first;
    EXPECT_LE(rzd3d::CountPixelsOutside(drawn, reference, 4, &first), drawn.width * drawn.height / 200) << first;
  }
}

}  // namespace
