// The background media on the real engine under Wine (Direct3D 11, the
// engine's file layer and asynchronous loads): a first start writes both
// text files and stays idle; a folder of pictures shows behind a cleared
// game layer; panel page 1 drawn from the data set's sheet matches
// fixtures/media_panel_page1.png; names with "%" and UTF-8 make labels of
// their literal width.
//
// RZ_REFERENCE_OUT=<file> writes the drawn page 1 as a PNG file.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "D3D11TestSupport.h"
#include "EnginePort.h"
#include "MediaFake.h"
#include "MediaState.h"
#include "RzFont.h"
#include "RzTestSupport.h"

namespace {

namespace fs = std::filesystem;
using rzd3d::Image;
using rzd3d::Rgba;

auto* const g_Engine = static_cast<rzd3d::EngineEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new rzd3d::EngineEnvironment("TrelvoMedia")));

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Image Solid(int w, int h, Rgba colour) {
  Image image;
  image.width = w;
  image.height = h;
  image.pixels.assign((size_t)w * h, colour);
  return image;
}

class MediaWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace Trelvo;
    ASSERT_TRUE(g_Engine->started());
    static int serial;
    feature = fs::absolute("feature" + std::to_string(serial++));
    fs::create_directories(feature);
    gSivvelt = SivveltSetup{};
    const std::string base = feature.generic_u8string();
    std::snprintf(gSivvelt.saveFile, sizeof gSivvelt.saveFile, "%s/gg_save.dat", base.c_str());
    std::snprintf(gSivvelt.folderListFile, sizeof gSivvelt.folderListFile, "%s/gg_folderlist.txt", base.c_str());
    std::snprintf(gSivvelt.extensionFile, sizeof gSivvelt.extensionFile, "%s/gg_ext.txt", base.c_str());
    // A frame clock of 16 ms steps: curtains and timers do not follow the wall clock.
    InstalledEngineTable().GetMillisecondClock = [] {
      static int32_t now = 1000;
      return now += 16;
    };
    // The panel's sheet and frames from the generated data set.
    fs::create_directories("sys/gg");
    for (const char* name : {"gg_opt.png", "gg_grd1.png", "gg_grd2.png"}) {
      std::error_code copied;  // already there from an earlier case
      if (!fs::exists(fs::path("sys/gg") / name)) fs::copy_file(fs::path(RZ_DATA_DIR) / "sys/gg" / name, fs::path("sys/gg") / name, copied);
    }
  }
  void TearDown() override { Trelvo::RestoreDefaultEngineTable(); }

  // Start-up as the shell runs it on the 640 x 480 screen.
  void Start() {
    ReRaz::SetBackgroundColor(0, 0, 0, 0);
    rztest::StartLikeTheShell(rzd3d::kScreenWidth, rzd3d::kScreenHeight);
  }
  // One frame: the game layer cleared to a colour, then the player and the panel.
  void Frame(int mouseX = -1, int mouseY = -1) {
    rzd3d::ClearBackScreen(60, 120, 180);
    ReRaz::SetBackgroundColor(0, 0, 0, 0);  // the game's own clears leave off-screen screens transparent
    Trelvo::UpdateSivveltPlayer(1, 0, 0, 1.0f, 0.0f);
    Trelvo::UpdateSivveltPanel(0, mouseX, mouseY);
    ReRaz::SetDrawTarget(ReRaz::kScreenBack);
    Trelvo::eng::SleepMs(5);
    Trelvo::eng::PumpEngineMessages();
  }
  fs::path feature;
};

TEST_F(MediaWindowTest, FirstStartWritesBothTextFilesAndStaysIdle) {
  Start();
  const std::string ext = ReadText(feature / "gg_ext.txt");
  EXPECT_EQ(ext.rfind("Video\r\n.avi\r\n.mp4\r\n", 0), 0u);
  std::string empty;
  for (int i = 0; i < 25; ++i) empty += "\r\n";
  EXPECT_EQ(ReadText(feature / "gg_folderlist.txt"), empty);
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(Trelvo::gPlayer.mediaState, -3);
  EXPECT_EQ(Trelvo::gPlayer.pictureState, -3);
  const Image drawn = rzd3d::BackScreenImage();
  ASSERT_EQ(drawn.width, rzd3d::kScreenWidth);
  EXPECT_TRUE(rzd3d::Near(drawn.at(320, 240), Rgba{60, 120, 180, 255}, 0)) << rzd3d::Describe(drawn.at(320, 240));
}

TEST_F(MediaWindowTest, PicturesShowBehindTheClearedGameLayer) {
  const Rgba colours[2] = {{200, 40, 30, 255}, {30, 60, 210, 255}};
  fs::create_directories("pics");
  rzd3d::WritePngImage(Solid(64, 48, colours[0]), "pics/a.png");
  rzd3d::WritePngImage(Solid(64, 48, colours[1]), "pics/b.png");
  Start();
  Trelvo::AddSivveltFolder(fs::absolute("pics").generic_u8string().c_str());
  ASSERT_EQ(Trelvo::gLibrary.totalImages, 2);
  for (int i = 0; i < 400 && Trelvo::gPlayer.pictureState != 3; ++i) Frame();
  ASSERT_EQ(Trelvo::gPlayer.pictureState, 3);
  Frame();
  const Image drawn = rzd3d::BackScreenImage();
  ASSERT_EQ(drawn.width, rzd3d::kScreenWidth);
  // Filled by the larger ratio (10x): every corner shows the picture.
  const Rgba want = colours[Trelvo::gPlayer.pictureNumber];
  for (const auto& at : {std::pair{320, 240}, std::pair{2, 2}, std::pair{637, 477}}) {
    EXPECT_TRUE(rzd3d::Near(drawn.at(at.first, at.second), want, 4))
        << at.first << "," << at.second << " " << rzd3d::Describe(drawn.at(at.first, at.second));
  }
}

TEST_F(MediaWindowTest, SettingsPageMatchesTheReference) {
  Start();
  ASSERT_NE(Trelvo::gPanelImages.tiles[0], -1);
  Trelvo::gPanel.page = 1;
  for (int i = 0; i < 10; ++i) Frame();  // the veil settles at 1500 of 2550
  ASSERT_EQ(Trelvo::CurtainLevel(0), 1500);
  const Image drawn = rzd3d::BackScreenImage();
  ASSERT_EQ(drawn.width, rzd3d::kScreenWidth);
  if (const char* out = std::getenv("RZ_REFERENCE_OUT")) {
    ASSERT_NO_FATAL_FAILURE(rzd3d::WritePngImage(drawn, out));
  }
  const Image reference = rzd3d::LoadPngImage(rztest::SourcePath("tests/game/fixtures/media_panel_page1.png"));
  ASSERT_EQ(drawn.width, reference.width);
  ASSERT_EQ(drawn.height, reference.height);
  std::string first;
  const int outside = rzd3d::CountPixelsOutside(drawn, reference, 4, &first);
  EXPECT_LE(outside, drawn.width * drawn.height / 1000) << first;
}

TEST_F(MediaWindowTest, LabelsDrawNamesAsLiteralText) {
  Start();
  for (const char* name : {"100%d%s%n", u8"Übung 日本", "plain"}) {
    Trelvo::CopyField(Trelvo::gPlayer.titleText, name);
    int32_t label = -1;
    Trelvo::MakeSivveltLabel(&label, 600);
    ASSERT_NE(label, -1);
    ReRaz::SetDrawTarget(label);
    int left = 601, right = -1;
    {
      const rzd3d::ScreenPixels pixels;
      ASSERT_TRUE(pixels.ok());
      for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < 601; ++x) {
          if (pixels.at(x, y).a == 0) continue;
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    ReRaz::SetDrawTarget(ReRaz::kScreenBack);
    const int width = ReRaz::GetTextWidthWithFontConverted(name, -1, Trelvo::gSivvelt.font, 0);
    ASSERT_GT(right, left) << name;
    // The ink (text and its shadow one pixel right) spans the literal text's width.
    EXPECT_NEAR(right - left + 1, width, 6) << name;
    EXPECT_NEAR(left, (600 - width) / 2, 4) << name;
    ReRaz::DeleteEngineHandle(label);
  }
}

}  // namespace
