// The control panel: hit edges, the panel scale's mapping, held buttons and
// cooldowns, the two-click delete, pages, numbers and times in the sheet's
// digits, the curtains and the subtitle block.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MediaFake.h"

namespace rztest {
namespace {

using namespace Trelvo;

class MediaPanel : public MediaTest {
 protected:
  // A 1280 x 1080 area: panelScale 1.0, centreX 640.
  void SetUp() override {
    MediaTest::SetUp();
    Start(1280, 1080);
  }
  // Game-area point of a page-screen (top) or bottom-strip point.
  static int AreaX(int px) { return 640 + px - 350; }
  static int BottomY(int py) { return 1080 - 280 + py; }
  std::vector<int> DigitXs(const int32_t* images, int count) const {
    std::vector<int> xs;
    for (const MediaDraw& d : Media().draws) {
      for (int i = 0; i < count; ++i) {
        if (d.what == "point" && d.graph == images[i]) xs.push_back(d.x);
      }
    }
    return xs;
  }
};

TEST_F(MediaPanel, HitsAreStrictlyInsideTheHalfWidthAndRadius) {
  struct Case {
    int dx, dy;
    bool hit;
  };
  const Case cases[] = {{0, 0, true},    {69, 0, true},  {-69, 0, true}, {70, 0, false},
                        {-70, 0, false}, {0, 69, true},  {0, -69, true}, {0, 70, false},
                        {0, -70, false}, {69, 69, true}};
  for (const Case& c : cases) {
    gPanel.cooldownMs = 0;
    gPlayer.paused = 0;
    Frame(16, false, AreaX(350 + c.dx) + 1, BottomY(210 + c.dy));  // move: the strips show
    Frame(16, true, AreaX(350 + c.dx), BottomY(210 + c.dy));
    EXPECT_EQ(gPanel.command == 1, c.hit) << c.dx << "," << c.dy;
    EXPECT_EQ(gPlayer.paused, c.hit ? 1 : 0);
    Frame(16, false);
  }
}

TEST_F(MediaPanel, HalfScalePanelMapsClicksAndCoversHalfTheArea) {
  ResetMediaState();
  Start(700, 540);
  ASSERT_FLOAT_EQ(gSivvelt.panelScale, 0.5f);
  gPanel.page = 1;
  // 100 px right of centreX is panel x 550: record 29 (490 +- 63) flips the resume switch.
  Frame(16, true, 350 + 100, 105);
  EXPECT_EQ(gPanel.command, 51);
  EXPECT_EQ(gResume.resumeOn, 0);
  bool placed = false;
  for (const MediaDraw& d : Media().draws) {
    placed = placed || (d.graph == gPanelImages.pageScreen && d.target == -2 && d.x == 350 && d.y == 0 && d.cx == 350 &&
                        d.cy == 0 && d.sx == 0.5);
  }
  EXPECT_TRUE(placed);  // 700 x 980 at 0.5: 350 x 490 from the top
}

TEST_F(MediaPanel, HeldNextFileStepsEvery150MsThenEvery30Ms) {
  gSlots.mediaCount[0] = 500;
  CopyField(gSlots.path[0], "/x");
  gPanel.page = 2;
  std::vector<int> steps;
  int last = gSlots.nextFile[0];
  for (int t = 0; t < 1000; t += 10) {
    Frame(10, true, AreaX(434), 210);  // record 33: next file on by one
    if (gSlots.nextFile[0] != last) {
      steps.push_back(t);
      last = gSlots.nextFile[0];
    }
  }
  ASSERT_GE(steps.size(), 6u);
  // Each step waits the cooldown plus the frame that runs it out.
  EXPECT_EQ(steps[1] - steps[0], 160);
  EXPECT_EQ(steps[2] - steps[1], 160);
  EXPECT_EQ(steps.back() - steps[steps.size() - 2], 40);
}

TEST_F(MediaPanel, PauseTogglesOncePerPress) {
  for (int i = 0; i < 60; ++i) Frame(16, true, AreaX(350), BottomY(210));
  EXPECT_EQ(gPlayer.paused, 1);
  Frame(16, false);
  Frame(16, false);
  for (int i = 0; i < 5; ++i) Frame(16, true, AreaX(350), BottomY(210));
  EXPECT_EQ(gPlayer.paused, 0);
}

TEST_F(MediaPanel, DeleteNeedsASecondClickWithin1500Ms) {
  for (int gap : {1000, 1600}) {
    ResetMediaState();
    Start(1280, 1080);
    for (int s = 0; s < kSlots; ++s) {
      CopyField(gSlots.path[s], ("/none/f" + std::to_string(s)).c_str());
      gSlots.rarity[s] = s % 6;
      gSlots.volumeOffset[s] = s % 19 - 9;
      gSlots.labelScreen[s] = 700 + s;
    }
    Media().items[703] = MediaItem{};
    gPanel.page = 2;
    gPanel.openSlot = 3;
    const int deleteY = 210 + 140 * 3;
    Frame(16, true, AreaX(525), deleteY);
    EXPECT_EQ(gPanel.removeArmedSlot, 3);
    Frame(16, false, AreaX(525) + 300, deleteY);
    for (int t = 0; t < gap; t += 20) Frame(20, false);
    Frame(16, true, AreaX(525), deleteY);
    Frame(16, false);
    if (gap == 1000) {
      EXPECT_STREQ(gSlots.path[3], "/none/f4");
      EXPECT_EQ(gSlots.rarity[3], 4);
      EXPECT_EQ(gSlots.volumeOffset[23], 24 % 19 - 9);
      EXPECT_EQ(gSlots.labelScreen[23], 724);
      EXPECT_EQ(gSlots.path[24][0], 0);
      EXPECT_EQ(gSlots.labelScreen[24], -1);
      EXPECT_EQ(Media().Item(703), nullptr);
      EXPECT_EQ(gPanel.openSlot, -1);
    } else {
      EXPECT_STREQ(gSlots.path[3], "/none/f3");
      EXPECT_EQ(gPanel.removeArmedSlot, 3);
    }
  }
}

TEST_F(MediaPanel, AClickAwayFromTheInformationPageClosesIt) {
  gPanel.page = 4;
  Frame(16, true, 20, 1000);
  EXPECT_EQ(gPanel.page, 0);
  EXPECT_EQ(gPanel.cooldownMs, 250);
}

TEST_F(MediaPanel, SubtitleLinesAndFontSizeStepAsTheirRules) {
  auto run = [](int32_t command) {
    gPanel.command = command;
    gPanel.cooldownMs = 0;
    RunPanelCommand();
  };
  gSettings.subtitleLines = 0;
  for (int expected : {3, 4, 5, 6, 7, 8, 9, 10, 10}) {
    run(26);
    EXPECT_EQ(gSettings.subtitleLines, expected);
  }
  gSettings.subtitleLines = 4;
  for (int expected : {3, 0, 0}) {
    run(27);
    EXPECT_EQ(gSettings.subtitleLines, expected);
  }
  const int32_t font = gSubs.font;
  gSettings.subtitleFontSize = 85;
  run(20);
  EXPECT_EQ(gSubs.font, font);
  gSettings.subtitleFontSize = 80;
  run(20);
  EXPECT_EQ(gSettings.subtitleFontSize, 85);
  EXPECT_NE(gSubs.font, font);
}

TEST_F(MediaPanel, NumbersAndTimesUseTheSheetDigits) {
  gPlayer.frameDrawn = 1;
  struct Case {
    int x, value, alignment, minimum;
    std::vector<int> xs;
  };
  const Case cases[] = {{100, -5, 0, 0, {100}}, {100, 7, 2, 2, {12, 56}}, {300, 123, 1, 0, {234, 278, 322}}};
  for (const Case& c : cases) {
    Media().draws.clear();
    DrawSivveltNumber(c.x, 10, c.value, c.alignment, c.minimum);
    EXPECT_EQ(DigitXs(gPanelImages.row1060, 10), c.xs) << c.value;
  }
  Media().draws.clear();
  DrawSivveltSmallNumber(100, 10, 123);
  EXPECT_EQ(DigitXs(gPanelImages.smallDigits, 10), (std::vector<int>{67, 89, 111}));
  for (int ms : {3725000, -61000}) {
    Media().draws.clear();
    DrawSivveltTime(0, 452, ms);
    std::string shown;
    for (const MediaDraw& d : Media().draws) {
      for (int i = 0; i <= 10; ++i) {
        if (d.graph == gPanelImages.row1060[i]) shown += i == 10 ? ':' : (char)('0' + i);
      }
    }
    EXPECT_EQ(shown, ms > 0 ? "62:05" : "01:01");
  }
  Media().draws.clear();
  gButtons[16].pressMs = 100;
  DrawSivveltButton(gButtons[16]);
  ASSERT_EQ(Media().DrawsOf(gPanelImages.levelFill).size(), 1u);
  EXPECT_DOUBLE_EQ(Media().DrawsOf(gPanelImages.levelFill)[0].sx, 0.98);
}

TEST_F(MediaPanel, ACurtainSetDarkFallsBackWithin255Ms) {
  Frame(15);  // the clock's first reading
  DarkenCurtainNow(1);
  Frame(15);  // the frame that set it holds it
  EXPECT_EQ(CurtainLevel(1), kDark);
  int elapsed = 0;
  while (CurtainLevel(1) > 0 && elapsed < 1000) {
    Frame(15);
    elapsed += 15;
  }
  EXPECT_EQ(elapsed, 255);
  // With pictureMode 1 the media curtain darkens nothing.
  gSettings.pictureMode = 1;
  DarkenCurtainNow(1);
  Media().draws.clear();
  Frame(15);
  for (const MediaDraw& d : Media().draws) EXPECT_NE(d.what, "rect");
}

TEST_F(MediaPanel, WideSubtitleLinesAreSqueezedTo1536AndNarrowOnesCentred) {
  CopyField(gSubs.text[0][0], std::string(200, 'w').c_str());  // 2000 px in the fake's font
  CopyField(gSubs.text[1][0], std::string(100, 'n').c_str());  // 1000 px
  CopyField(gSubs.text[2][0], "100% literal %s");
  Media().draws.clear();
  DrawSivveltSubtitles(71, 0);
  DrawSivveltSubtitles(71, 1);
  DrawSivveltSubtitles(71, 2);
  std::vector<MediaDraw> texts;
  for (const MediaDraw& d : Media().draws) {
    if (d.what == "text") texts.push_back(d);
  }
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].x, 0);
  EXPECT_DOUBLE_EQ(texts[0].sx, 1536.0 / 2000);
  EXPECT_EQ(texts[1].x, 268);
  EXPECT_DOUBLE_EQ(texts[1].sx, 1.0);
  EXPECT_EQ(texts[2].text, "100% literal %s");
}

// Left for later at start-up (the feature off), the panel's pictures load on
// the first frame the feature is on, once, and the panel then draws what it
// draws when they load with the rest.
class MediaPanelLoad : public MediaTest {};

TEST_F(MediaPanelLoad, LeftForLaterThePanelLoadsWhenTheFeatureComesOnAndDrawsTheSame) {
  // Each graph by what it is (kind, file, size, rank among its likes), as the
  // two starts number their handles differently.
  const auto name = [](int32_t handle) -> std::string {
    const MediaItem* item = Media().Item(handle);
    if (!item) return std::to_string(handle);
    const auto key = [](const MediaItem& i) {
      return i.kind + ":" + i.path + ":" + std::to_string(i.width) + "x" + std::to_string(i.height);
    };
    int rank = 0;
    for (const auto& [h, other] : Media().items) rank += h < handle && key(other) == key(*item);
    return key(*item) + "#" + std::to_string(rank);
  };
  const auto panelFrames = [&] {
    Media().draws.clear();
    for (int i = 0; i < 3; ++i) Frame(16, false, 600 + i, 700);  // moving over the strips shows them
    std::vector<std::string> drawn;
    for (const MediaDraw& d : Media().draws) {
      char geometry[160];
      std::snprintf(geometry, sizeof geometry, " %d,%d %d,%d %g,%g ", d.x, d.y, d.cx, d.cy, d.sx, d.sy);
      drawn.push_back(d.what + " " + name(d.graph) + " on " + name(d.target) + geometry + d.text);
    }
    return drawn;
  };
  // The sheet is freed once cut; the frame pictures stay.
  const auto panelLoads = [] {
    int n = 0;
    for (const auto& [h, item] : Media().items) n += item.path == "sys/gg/gg_grd1.png";
    return n;
  };

  // Both starts: off for three frames, then switched on.
  std::vector<std::string> drawn[2];
  for (const SivveltPanelLoad load : {SivveltPanelLoad::AtSetUp, SivveltPanelLoad::WhenShown}) {
    const bool later = load == SivveltPanelLoad::WhenShown;
    SCOPED_TRACE(later ? "when shown" : "at set-up");
    if (later) {
      TearDown();
      SetUp();
    }
    Start(1280, 720, load);
    gSivvelt.runState = -2;  // off at start, as the shell leaves it
    for (int i = 0; i < 3; ++i) Frame(16, false, 600 + i, 700);
    EXPECT_EQ(later ? 0 : 1, panelLoads());
    EXPECT_EQ(later, gPanelImages.pageScreen == -1);
    gSivvelt.runState = 1;
    drawn[later] = panelFrames();
    EXPECT_EQ(1, panelLoads());
  }
  ASSERT_FALSE(drawn[0].empty());
  EXPECT_EQ(drawn[0], drawn[1]);
}

}  // namespace
}  // namespace rztest
