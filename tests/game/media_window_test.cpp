// The background media on the real engine under Wine (Direct3D 11, the
// engine's file layer and asynchronous loads): a first start writes both
// text files and stays idle; a folder of pictures, and a Theora movie with
// its .srt, show behind a cleared game layer (the movie with its subtitle);
// a WAV's level, captured from the sound device, follows `volume` and the
// name's tags; panel page 1 drawn from the data set's sheet matches
// fixtures/media_panel_page1.png; names with "%" and UTF-8 make labels of
// their literal width.
//
// RZ_REFERENCE_OUT=<file> writes the drawn page 1 as a PNG file.
#include <algorithm>
#include <cmath>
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
#include "MovieClips.h"
#include "Font/RzFont.h"
#include "Movie/RzMovie.h"
#include "RzTestSupport.h"
#include "SoundCapture.h"
#include "WaveImage.h"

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

// The movies' clock: steps of 16 ms, one a frame, as the game's clock. By
// the wall clock a loaded machine can spend a whole clip in one frame.
uint64_t g_MovieClockUs = 0;
uint64_t MovieFrameClock() { return g_MovieClockUs; }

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
    UseNewFeatureFolder();
    // A frame clock of 16 ms steps: curtains and timers do not follow the wall clock.
    InstalledEngineTable().GetMillisecondClock = [] {
      static int32_t now = 1000;
      return now += 16;
    };
    ReRaz::SetMovieClock(MovieFrameClock);
    // The panel's sheet and frames from the generated data set.
    fs::create_directories("sys/gg");
    for (const char* name : {"gg_opt.png", "gg_grd1.png", "gg_grd2.png"}) {
      std::error_code copied;  // already there from an earlier case
      if (!fs::exists(fs::path("sys/gg") / name)) fs::copy_file(fs::path(RZ_DATA_DIR) / "sys/gg" / name, fs::path("sys/gg") / name, copied);
    }
  }
  void TearDown() override {
    StopMedia();
    Trelvo::RestoreDefaultEngineTable();
    ReRaz::SetMovieClock(nullptr);
  }

  // The feature's three files in a folder of their own, as on a first start.
  void UseNewFeatureFolder() {
    using namespace Trelvo;
    static int serial;
    feature = fs::absolute("feature" + std::to_string(serial++));
    fs::create_directories(feature);
    gSivvelt = SivveltSetup{};
    const std::string base = feature.generic_u8string();
    std::snprintf(gSivvelt.saveFile, sizeof gSivvelt.saveFile, "%s/gg_save.dat", base.c_str());
    std::snprintf(gSivvelt.folderListFile, sizeof gSivvelt.folderListFile, "%s/gg_folderlist.txt", base.c_str());
    std::snprintf(gSivvelt.extensionFile, sizeof gSivvelt.extensionFile, "%s/gg_ext.txt", base.c_str());
  }
  // A start-up forgets the player's handles: what plays goes first.
  static void StopMedia() {
    if (Trelvo::gPlayer.mediaHandle >= 0) ReRaz::DeleteEngineHandle(Trelvo::gPlayer.mediaHandle);
    Trelvo::gPlayer.mediaHandle = -1;
  }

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
    g_MovieClockUs += 16000;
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

// The movie clip (frame k shows k in binary as 4 x 2 black and white
// blocks, 64 x 48, filled 10x) beside its .srt, paused from 0.2 s on (well
// before its last 450 ms darken it) and left until the title and the panel
// have gone: the frame shown is the one paused on, every block's inside is
// its colour within 4, no game-layer colour left, and the one ink on it is
// the subtitle's line, centred, as wide as its text.
TEST_F(MediaWindowTest, AMovieShowsBehindTheClearedGameLayerWithItsSubtitle) {
  const char* const line = "Behind the game";
  fs::create_directories("movie");
  fs::copy_file(fs::u8path(rzmovie::ClipPath("clip_short.ogv")), "movie/clip.ogv", fs::copy_options::overwrite_existing);
  std::ofstream("movie/clip.srt", std::ios::binary) << "1\r\n00:00:00,000 --> 00:00:30,000\r\n" << line << "\r\n\r\n";
  Start();
  Trelvo::AddSivveltFolder(fs::absolute("movie").generic_u8string().c_str());
  ASSERT_EQ(Trelvo::gLibrary.totalMedia, 1);
  using Trelvo::gPlayer;
  bool paused = false;
  for (int i = 0; i < 600 && !paused; ++i) {
    Frame();
    if (gPlayer.mediaState == 11 && Trelvo::eng::GetGraphMovieTimeMs(gPlayer.mediaHandle) >= 200) {
      Trelvo::gPanel.command = 1;  // the pause button
      Trelvo::RunPanelCommand();
      paused = gPlayer.paused == 1;
    }
  }
  ASSERT_TRUE(paused) << "state " << gPlayer.mediaState;
  const int pausedMs = Trelvo::eng::GetGraphMovieTimeMs(gPlayer.mediaHandle);
  ASSERT_EQ(Trelvo::gSubs.loaded, 1);
  // The title keeps the panel up until it has 200 ms left; then the panel hides.
  for (int i = 0; i < 600 && (gPlayer.titleTime > 200 || Trelvo::gSivvelt.visibleMs > 0); ++i) Frame();
  for (int i = 0; i < 30; ++i) Frame();  // the subtitle's scroll and the curtain settle
  ASSERT_EQ(Trelvo::CurtainLevel(1), 0);
  const Image drawn = rzd3d::BackScreenImage();
  ASSERT_EQ(drawn.width, rzd3d::kScreenWidth);

  const int code = rzmovie::ReadCode(drawn.width, drawn.height, [&](int x, int y) { return drawn.at(x, y).g; });
  EXPECT_GT(code, 0);
  EXPECT_LT(code, rzmovie::kClipFrames);
  EXPECT_EQ(code, std::lround(pausedMs * rzmovie::kClipRate / 1000)) << "paused at " << pausedMs << " ms";
  // The subtitle's band: its line ends 54 x 2 sheet pixels above the bottom
  // at the panel scale (480 / 1080), about 30 pixels high.
  const int bandTop = 376, bandBottom = 452;
  const int bw = drawn.width / 4, bh = drawn.height / 2, margin = 12;  // block edges are filtered
  // The clip's studio-range black and white (16, 235) come out at 0 and 255 on
  // every renderer, whether its planes are converted on the device or its frame
  // image on the CPU.
  const int black = 0, white = 255;
  int outside = 0, inkLeft = drawn.width, inkRight = -1, ink = 0;
  std::string first;
  for (int y = 0; y < drawn.height; ++y) {
    for (int x = 0; x < drawn.width; ++x) {
      const int bit = (y / bh) * 4 + x / bw;
      const int v = code >> bit & 1 ? white : black;
      const bool inside = x % bw >= margin && x % bw < bw - margin && y % bh >= margin && y % bh < bh - margin;
      const Rgba& p = drawn.at(x, y);
      if (y >= bandTop && y < bandBottom) {
        if (inside && !Near(p, Rgba{v, v, v, 255}, 64)) {
          ++ink;
          inkLeft = std::min(inkLeft, x);
          inkRight = std::max(inkRight, x);
        }
      } else if (inside && !Near(p, Rgba{v, v, v, 255}, 4) && ++outside <= 4) {
        first += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + rzd3d::Describe(p);
      }
    }
  }
  EXPECT_EQ(outside, 0) << "frame " << code << first;
  ASSERT_GT(ink, 100) << "no subtitle";
  const double sx = std::min((double)Trelvo::gSivvelt.panelScale, drawn.width / 1536.0);
  const double width = Trelvo::eng::GetTextWidthWithFont(line, Trelvo::gSubs.font) * sx;
  // The ink is the advance less the first and last glyphs' bearings.
  EXPECT_NEAR(inkRight - inkLeft + 1, width, 10);
  EXPECT_NEAR((inkLeft + inkRight) / 2.0, drawn.width / 2.0, 4);
}

// A 1 kHz tone at a quarter of full scale, as a 48 kHz WAV (the device's
// rate: nothing resamples it), in a folder of its own under each name; its
// captured level (the median of 10 ms windows, so the device's stalls do not
// count) against the sound engine's rule for the player's 0..255 level
// (volume + 5 x tags) x 2.55: 50 log10(level / 255) dB. The capture file is
// written up to a device buffer behind the mixer, so what it gains first
// after the fade ends was mixed during the fade: the level is measured on
// the last half of a second of sound captured after the fade.
TEST_F(MediaWindowTest, AWavesCapturedLevelFollowsTheVolumeAndItsTags) {
  constexpr int kRate = 48000, kPeak = 8192;
  // A quarter sample off zero: the capture's dropped silent frames are never the tone's.
  std::vector<uint8_t> pcm((size_t)kRate * 10 * 4);
  for (size_t i = 0; i < pcm.size() / 4; ++i) {
    const int16_t s = (int16_t)std::lround(kPeak * std::sin(6.283185307179586 * (i + 0.25) / 48));
    std::memcpy(&pcm[i * 4], &s, 2);
    std::memcpy(&pcm[i * 4 + 2], &s, 2);
  }
  const std::vector<uint8_t> wave = rzsound::PcmWave(2, kRate, 16, pcm);
  const struct {
    int volume;
    const char* name;
    int total;  // volume + 5 x the tags' sum (clamped to -9..9)
  } cases[] = {{100, "tone.wav", 100}, {50, "tone [p3][m1].wav", 60}, {40, "tone [p9][p5].wav", 85}};
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StopMedia();
    UseNewFeatureFolder();
    const fs::path tones = fs::absolute("tones" + std::to_string(folder++));
    fs::create_directories(tones);
    std::ofstream(tones / fs::u8path(c.name), std::ios::binary).write((const char*)wave.data(), (std::streamsize)wave.size());
    Start();
    Trelvo::gSettings.volume = c.volume;
    Trelvo::AddSivveltFolder(tones.generic_u8string().c_str());
    ASSERT_EQ(Trelvo::gLibrary.totalMedia, 1);
    for (int i = 0; i < 600 && !(Trelvo::gPlayer.mediaState == 12 && Trelvo::gPlayer.fadeLevel >= 1.0); ++i) Frame();
    ASSERT_EQ(Trelvo::gPlayer.mediaState, 12);
    ASSERT_EQ(Trelvo::gPlayer.fadeLevel, 1.0);
    const size_t mark = rzsound::CaptureSize();
    constexpr size_t kSecondBytes = kRate * 8;  // stereo floats
    for (int i = 0; i < 6000 && rzsound::CaptureSize() < mark + kSecondBytes; ++i) Frame();
    ASSERT_GE(rzsound::CaptureSize(), mark + kSecondBytes);
    std::vector<float> got = rzsound::CapturedSince(mark);
    if (got.size() > kRate) got.erase(got.begin(), got.end() - kRate);  // half a second of stereo samples
    std::vector<double> windows;
    for (size_t at = 0; at + 960 <= got.size(); at += 960) {  // 480 frames: ten periods
      double sum = 0;
      for (size_t i = at; i < at + 960; i += 2) sum += (double)got[i] * got[i];
      windows.push_back(std::sqrt(sum / 480));
    }
    ASSERT_GE(windows.size(), 10u) << got.size() / 2 << " frames captured";
    std::nth_element(windows.begin(), windows.begin() + windows.size() / 2, windows.end());
    const double full = kPeak / 32768.0 / std::sqrt(2.0);
    const double heard = 20 * std::log10(windows[windows.size() / 2] / full);
    const double rule = 50 * std::log10(c.total / 100.0);
    std::printf("%s at volume %d: %.2f dB (rule %.2f dB)\n", c.name, c.volume, heard, rule);
    EXPECT_NEAR(heard, rule, 0.5);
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
