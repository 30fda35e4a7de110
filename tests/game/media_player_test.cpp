// The player on the fake clock over the recording back end: loads, fades,
// ends, failures waiting for a click, segments, repeat, random picks and
// their rarity, and the resume decision at start-up.
#include <cstring>
#include <string>

#include "MediaFake.h"

namespace rztest {
namespace {

using namespace Trelvo;

class MediaPlayer : public MediaTest {
 protected:
  // Slot 0 holds count files "v<i>.<ext>" in the given play mode.
  void Library(int count, int playMode, const char* ext = "mp4") {
    Start();
    CopyField(gSlots.path[0], "lib");
    gSlots.playMode[0] = playMode;
    gSlots.mediaCount[0] = count;
    for (int i = 0; i < count; ++i) {
      CopyField(gLibrary.mediaList[0][i], ("lib/v" + std::to_string(i) + "." + ext).c_str());
    }
    ResetSivveltPlaylist();
  }
  // Frames until the media channel reaches state (at most limit frames).
  bool RunUntil(int state, int ms = 20, int limit = 200) {
    for (int i = 0; i < limit; ++i) {
      Frame(ms);
      if (gPlayer.mediaState == state) return true;
    }
    return false;
  }
  MediaItem& Current() { return *Media().Item(gPlayer.mediaHandle); }
};

TEST_F(MediaPlayer, AVideoLoadsFadesInAndEndsNearItsEnd) {
  Library(3, 1);
  ASSERT_TRUE(RunUntil(11));
  EXPECT_EQ(Current().path, "lib/v0.mp4");
  EXPECT_EQ(gPlayer.durationMs, 9999);  // 300 frames of 33333 us
  EXPECT_EQ(Media().Count("MovieSeekFrame"), 1);
  EXPECT_TRUE(Current().playing);
  for (int i = 0; i < 12; ++i) Frame(20);
  EXPECT_EQ(Current().volume, (int)(50 * 2.55));  // faded in within 200 ms
  EXPECT_EQ(gSivvelt.runState, 1);
  EXPECT_EQ(SivveltShowsPicture(), 1);
  // Under 450 ms left: the fade-out starts; at 200 ms left the file ends.
  Current().timeMs = 9600;
  for (int i = 0; i < 20; ++i) Frame(20);
  EXPECT_EQ(Current().volume, 0);
  EXPECT_GE(CurtainLevel(1), 2000);
  Current().timeMs = 9799;
  RunUntil(-3, 20, 12);
  ASSERT_TRUE(RunUntil(11));
  EXPECT_EQ(Current().path, "lib/v1.mp4");
  EXPECT_EQ(gSlots.nextFile[0], 1);
}

TEST_F(MediaPlayer, MusicEndsOnlyAtItsFullLength) {
  Library(2, 1, "wav");
  ASSERT_TRUE(RunUntil(12));
  EXPECT_EQ(Media().Count("SoundDataKind(2"), 1);
  EXPECT_EQ(Media().calls.back().rfind("SoundStart", 0), 0u);
  const int32_t first = gPlayer.mediaHandle;
  Current().timeMs = 9999;
  for (int i = 0; i < 12; ++i) Frame(20);
  EXPECT_EQ(gPlayer.mediaHandle, first);
  Current().timeMs = 10000;
  for (int i = 0; i < 12 && gPlayer.mediaHandle == first; ++i) Frame(20);
  ASSERT_TRUE(RunUntil(12));
  EXPECT_NE(gPlayer.mediaHandle, first);
  EXPECT_EQ(Media().Item(first), nullptr);
}

TEST_F(MediaPlayer, AFailedLoadWaitsForPressAndReleaseThenSkipsIt) {
  Library(3, 1);
  Media().failing = {"lib/v0.mp4"};
  ASSERT_TRUE(RunUntil(-5));
  EXPECT_EQ(gSlots.nextFile[0], 1);
  for (int i = 0; i < 50; ++i) Frame(20);
  EXPECT_EQ(gPlayer.mediaState, -5);
  EXPECT_EQ(gPlayer.mediaHandle, -1);
  // The panel samples the button after the player: each change shows a frame later.
  Frame(20, true, 5000, 5000);
  Frame(20, true);
  EXPECT_EQ(gPlayer.mediaState, -4);
  Frame(20, true);
  EXPECT_EQ(gPlayer.mediaState, -4);
  Frame(20, false);
  ASSERT_TRUE(RunUntil(11));
  EXPECT_EQ(Current().path, "lib/v1.mp4");
}

TEST_F(MediaPlayer, AHandleThatIsAlreadyGoneCountsAsDeleted) {
  EXPECT_EQ(DeleteMediaHandle(-1), -1);
  EXPECT_EQ(DeleteMediaHandle(123456), -1);
  const int32_t handle = Media().Add("graph", "x");
  EXPECT_EQ(DeleteMediaHandle(handle), -1);
  EXPECT_EQ(Media().Item(handle), nullptr);
}

TEST_F(MediaPlayer, SegmentsLeaveAFileOnlyWithAWholeSegmentAndMarginLeft) {
  struct Case {
    int frames;  // movie length in 33.333 ms frames
    bool leaves;
  };
  for (const Case& c : {Case{18000, true}, Case{3000, false}}) {  // 10 minutes; 100 s
    Library(1, 2);
    gSlots.segmentChoice[0] = 1;  // 60 s
    ASSERT_TRUE(RunUntil(11));
    Current().totalFrames = c.frames;
    gPlayer.durationMs = c.frames * 33333 / 1000;
    const int32_t first = gPlayer.mediaHandle;
    bool left = false;
    for (int second = 1; second <= 75 && !left; ++second) {
      Current().timeMs = second * 1000;
      Frame(200);
      left = gPlayer.mediaHandle != first;
    }
    EXPECT_EQ(left, c.leaves) << c.frames;
    if (!c.leaves) continue;
    EXPECT_EQ(gPlayer.lastEndedSlot, 0);
    // The slot keeps the position polled while the curtain fell.
    const int32_t kept = gSlots.resumeSeconds[0];
    EXPECT_GE(kept, 60);
    EXPECT_LE(kept, 61);
    // The next pick of the shuffled slot continues the same file there.
    ASSERT_TRUE(RunUntil(11));
    EXPECT_EQ(Current().path, "lib/v0.mp4");
    EXPECT_NEAR(Current().timeMs, kept * 1000, 40);
  }
}

TEST_F(MediaPlayer, RepeatOnePlaysTheSameFileAgain) {
  Library(3, 1);
  gSettings.repeatOne = 1;
  ASSERT_TRUE(RunUntil(11));
  Current().timeMs = 9900;
  RunUntil(-3, 20, 20);
  ASSERT_TRUE(RunUntil(11));
  EXPECT_EQ(Current().path, "lib/v0.mp4");
  EXPECT_EQ(gSlots.nextFile[0], 0);
}

TEST_F(MediaPlayer, RandomPicksHonourRarityAndTheSlotJustLeft) {
  Library(1, 2);
  gPlayer.lastEndedSlot = -1;
  // Rarity 5: an attempt landing in the slot is accepted 1 time in 37.
  gSlots.rarity[0] = 5;
  int attempts = 0, picks = 0;
  InstalledEngineTable().GetRandomUpTo = [](int32_t n) {
    static uint64_t seed = 99;
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return n <= 0 ? 0 : (int32_t)((seed >> 33) % (uint64_t)(n + 1));
  };
  ResetEngineCallCounts();
  while (attempts < 100000) {
    PickSivveltMedia();
    ++picks;
    attempts = (int)(EngineCallCount(EngineCall::GetRandomUpTo) / 2);
  }
  EXPECT_NEAR((double)picks / attempts, 1.0 / 37, 0.005);
  // Rarity 0 always accepts.
  gSlots.rarity[0] = 0;
  ResetEngineCallCounts();
  PickSivveltMedia();
  EXPECT_EQ(EngineCallCount(EngineCall::GetRandomUpTo), 2u);
  // The slot just left is refused 1000 times, then taken.
  gPlayer.lastEndedSlot = 0;
  ResetEngineCallCounts();
  PickSivveltMedia();
  EXPECT_EQ(EngineCallCount(EngineCall::GetRandomUpTo), 1000u);
  EXPECT_EQ(gPlayer.currentSlot, 0);
  EXPECT_EQ(gPlayer.recentMediaNext, 0);  // one file: the ring is written at 0
}

TEST_F(MediaPlayer, TheRecentRingWrapsWhenARescanLoweredItsLength) {
  Library(3, 2);
  gPlayer.recentMediaNext = 9;
  PickSivveltMedia();
  EXPECT_EQ(gPlayer.recentMediaNext, 0);
  PickSivveltMedia();
  EXPECT_EQ(gPlayer.recentMediaNext, 1);
  PickSivveltMedia();
  EXPECT_EQ(gPlayer.recentMediaNext, 0);  // k = min(10, 2)
}

// A saved next-file index names an entry of the scanned list: the last entry
// stays, one equal to the list's size (a list that shrank) starts over at 0.
TEST_F(MediaPlayer, ASavedNextFileIndexPastTheListStartsOver) {
  const struct {
    int32_t saved, expected;
  } cases[] = {{2, 2}, {3, 0}, {999, 0}};
  for (const auto& c : cases) {
    fs::remove_all(root / "lib");
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) Write(std::string("lib/") + name, "");
    ResetMediaState();
    CopyField(gSlots.path[0], (root / "lib").u8string().c_str());
    gSlots.playMode[0] = 1;
    gSlots.nextFile[0] = c.saved;
    SaveSivveltSettings();
    ASSERT_EQ(WriteSivveltFolderList(), 0);
    Start();
    ASSERT_EQ(gSlots.mediaCount[0], 3);
    EXPECT_EQ(gSlots.nextFile[0], c.expected) << c.saved;
  }
}

TEST_F(MediaPlayer, StartupResumesOnlyTheSameEntryOfAListThatDidNotShrink) {
  enum Change { kNone, kRenamed, kShrunk, kSwitchedOff };
  for (Change change : {kNone, kRenamed, kShrunk, kSwitchedOff}) {
    fs::remove_all(root / "lib");
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) Write(std::string("lib/") + name, "");
    const std::string lib = (root / "lib").u8string();
    ResetMediaState();
    CopyField(gSlots.path[0], lib.c_str());
    gSlots.playMode[0] = change == kSwitchedOff ? 0 : 1;
    gSlots.mediaCount[0] = 3;
    CopyField(gLibrary.mediaList[0][1], (lib + "/b.mp4").c_str());
    gPlayer.currentSlot = 0;
    gPlayer.currentFile = 1;
    gPlayer.positionMs = 42000;
    SaveSivveltSettings();
    ASSERT_EQ(WriteSivveltFolderList(), 0);
    if (change == kRenamed) fs::rename(root / "lib/b.mp4", root / "lib/bb.mp4");
    if (change == kShrunk) fs::remove(root / "lib/c.mp4");
    Start();
    EXPECT_EQ(gPlayer.startupResume, change == kNone ? 1 : 0) << change;
    if (change != kNone) continue;
    ASSERT_TRUE(RunUntil(11));
    EXPECT_EQ(Current().path, lib + "/b.mp4");
    EXPECT_NEAR(Current().timeMs, 41000, 40);  // one second before the saved point
  }
}

TEST_F(MediaPlayer, PicturesShowForTheirTimeThenTheCurtainSwapsThem) {
  Start();
  CopyField(gSlots.path[0], "pics");
  gSlots.playMode[0] = 2;
  gSlots.imageCount[0] = 2;
  CopyField(gLibrary.imageList[0][0], "pics/a.png");
  CopyField(gLibrary.imageList[0][1], "pics/b.png");
  ResetSivveltPlaylist();
  for (int i = 0; i < 4 && gPlayer.pictureState != 3; ++i) Frame(15);
  ASSERT_EQ(gPlayer.pictureState, 3);
  const int32_t first = gPlayer.pictureHandle;
  int elapsed = 0;
  while (gPlayer.pictureHandle == first && elapsed < 20000) {
    Frame(15);
    elapsed += 15;
  }
  // 560 x 15 ms = 8.4 s, then the curtain's 170 ms fall.
  EXPECT_GE(elapsed, 8400);
  EXPECT_LE(elapsed, 8400 + 200);
  EXPECT_FALSE(Media().DrawsOf(first).empty());
}

}  // namespace
}  // namespace rztest
