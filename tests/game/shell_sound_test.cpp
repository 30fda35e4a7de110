// Sound effects and music against a fake sound engine: one-shots, loops and
// their owner, the hearing distance, the music feed with its sequence
// switches and the published beat.
#include <cmath>

#include "ShellTestSupport.h"

namespace {

using namespace Trelvo;
using rztest::Fake;
using rztest::ShellTest;

class ShellSound : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    PlaySoundEffect(-1, 200, 0, 1, 1.0f, 20);
  }
  static void Service() { PlaySoundEffect(0, 0, 0, 1, 1.0f, 20); }
  static int Handle(int id) { return SoundEffectTable[id]; }
  static int StartsOf(int id) {
    int n = 0;
    for (const auto& call : Fake().CallsOf("start")) n += call.sound == Handle(id);
    return n;
  }
};

TEST_F(ShellSound, EveryEffectFileIsLoadedOnceWithThreeBuffers) {
  EXPECT_EQ(Fake().loadedSounds.size(), 69u);
  EXPECT_EQ(Fake().loadedSounds[0], "sys/se/lasr_start.wav");
  EXPECT_EQ(Fake().loadedSounds.back(), "sys/se/copy/voice_e4.wav");
  EXPECT_EQ(Handle(27), -1);  // no file: silent
  LoadSoundEffects();
  EXPECT_EQ(Fake().loadedSounds.size(), 69u);
}

TEST_F(ShellSound, TheLouderOfTwoSameFrameRequestsPlaysOnce) {
  PlaySoundEffect(62, 100, 0, 1, 1.0f, 20);  // half the hearing distance: 50 %
  PlaySoundEffect(62, 20, 0, 1, 1.0f, 20);   // 90 %, louder
  PlaySoundEffect(62, 100, 0, 1, 1.0f, 20);
  Service();
  EXPECT_EQ(StartsOf(62), 1);
  const auto volumes = Fake().CallsOf("nextVolume");
  ASSERT_FALSE(volumes.empty());
  // 90 % of the effect volume of level 16 (205).
  EXPECT_EQ(volumes.back().value, (int)(90 * 0.01 * 205));
  EXPECT_EQ(Fake().CallsOf("nextPan").back().value, (int)(20 * 255 / 200.0));
}

TEST_F(ShellSound, AStartedOneShotIgnoresRequestsForThreeFramesPlusItsDelay) {
  PlaySoundEffect(62, 0, 0, 1, 1.0f, 20);
  gEffectRestartDelay[62] = 2;
  Service();
  int frames = 0;
  while (StartsOf(62) < 2 && frames < 20) {
    ++frames;
    PlaySoundEffect(62, 0, 0, 1, 1.0f, 20);
    Service();
  }
  EXPECT_EQ(frames, 6);  // three frames, two of delay, then it sounds again
  EXPECT_EQ(gEffectRestartDelay[62], 0);
}

TEST_F(ShellSound, TheHearingDistanceIsMeasuredAfterTheTilt) {
  // 250 px to the side: beyond 200 in distance.
  PlaySoundEffect(62, 250, 0, 1, 1.0f, 20);
  Service();
  EXPECT_EQ(StartsOf(62), 0);
  // Far above or below is silent whatever the side.
  PlaySoundEffect(63, 0, 210, 1, 1.0f, 20);
  Service();
  EXPECT_EQ(StartsOf(63), 0);
  // Tilted a quarter turn, a source below turns to the side and is heard,
  // panned.
  gViewTilt = 1.5708f;
  PlaySoundEffect(64, 0, 150, 1, 1.0f, 20);
  Service();
  EXPECT_EQ(StartsOf(64), 1);
  EXPECT_LT(Fake().CallsOf("nextPan").back().value, -180);
  // With the effect level at 0 nothing is taken.
  gViewTilt = 0;
  gSeVol = 0;
  PlaySoundEffect(68, 0, 0, 1, 1.0f, 20);
  Service();
  EXPECT_EQ(StartsOf(68), 0);
}

TEST_F(ShellSound, MusicLevelLoopsHaveOneOwner) {
  PlaySoundEffect(10, 0, 0, 3, 1.0f, 20);
  EXPECT_EQ(gLoopOwner, 10);
  EXPECT_EQ(gEffectSlot[10].state, 3);
  PlaySoundEffect(20, 0, 0, 3, 1.0f, 20);
  EXPECT_EQ(gLoopOwner, 20);
  // The loop that lost ownership fades by 10 a frame and halts at 0.
  for (int i = 0; i < 10; ++i) {
    PlaySoundEffect(20, 0, 0, 3, 1.0f, 20);
    Service();
  }
  EXPECT_EQ(gEffectSlot[10].state, 0);
  EXPECT_EQ(gEffectSlot[20].state, 3);
  EXPECT_EQ(Fake().CallsOf("halt").size(), 1u);
  // Without an owner a loop fades by 1 a frame.
  PlaySoundEffect(-2, 0, 0, 0, 0, 0);
  const int volume = gEffectSlot[20].volume;
  Service();
  EXPECT_EQ(gEffectSlot[20].volume, volume - 1);
}

TEST_F(ShellSound, EffectLoopsFadeUnlessRequestedAgain) {
  gHalfFrame = 1;
  PlaySoundEffect(9, 0, 0, 2, 1.0f, 20);  // starts at 0 %, rises by 22
  EXPECT_EQ(gEffectSlot[9].state, 2);
  EXPECT_EQ(gEffectSlot[9].volume, 22);
  gHalfFrame = 0;
  gSpeedFlag = 1;
  for (int i = 0; i < 4; ++i) Service();
  EXPECT_EQ(gEffectSlot[9].state, 0);
  EXPECT_EQ(StartsOf(9), 1);
}

TEST_F(ShellSound, OverrideLevelsStepInWithTheMedia) {
  gSeVol = 16;
  gSivveltSeVol = 4;
  struct Case {
    int32_t show, level;
  } const cases[] = {{0, 16}, {1, 13}, {2, 10}, {3, 7}, {4, 4}, {9, 4}};
  for (const Case& c : cases) {
    gPanelShow2 = c.show;
    EXPECT_EQ(EffectLevel(), c.level) << c.show;
  }
  gSivveltSeVol = 20;  // only a smaller override counts
  EXPECT_EQ(EffectLevel(), 16);
}

class ShellMusic : public ShellTest {
 protected:
  // Part p's samples are p * 1000 + its step (64 steps a part); part 0's
  // steps last 8000 frames (longer than the beat's 76 ms of feed), the
  // others' 100.
  void SetUp() override {
    ShellTest::SetUp();
    static const char* const kNames[] = {"101_130_p9.wav", "112_143_p8_lo1.wav", "122_141_p8_lo1.wav",
                                         "222_141_p8_lo1.wav", "322_141_p8_lo1.wav", "422_141_p8_lo1.wav",
                                         "523_143_p8_lo1.wav", "623_143_p8_lo1.wav", "723_143_p5_lo4.wav"};
    for (int part = 0; part < 9; ++part) AddPart(kNames[part], part, part == 0 ? 8000 : 100);
    AddPart("a22_141_p8_lo1.wav", 10, 100);
    AddPart("b22_141_p8_lo1.wav", 11, 100);
    AddPart("A23_143_p8_lo1.wav", 21, 100);
    AddPart("B23_143_p8_lo1.wav", 22, 100);
    LoadMusic();
    gBgmVol = 20;  // volume 255: samples * 255 / 256
  }
  void AddPart(const char* name, int part, int framesPerStep) {
    rztest::SoftSound sound;
    for (int i = 0; i < 64 * framesPerStep; ++i) {
      sound.left.push_back(part * 1000 + i / framesPerStep);
      sound.right.push_back(-(part * 1000 + i / framesPerStep));
    }
    Fake().softFiles[std::string("sys/se/jj/") + name] = sound;
  }
  // One frame: the player drains `drain` frames, then the feed runs.
  void Frame(int drain, int ms = 16) {
    Fake().queued = Fake().queued > drain ? Fake().queued - drain : 0;
    Fake().clock += ms;
    TrackBgmLevel();
  }
  static int PartOfLastSample() { return (Fake().playerLeft.back() * 256 / 255 + 1) / 1000; }
};

TEST_F(ShellMusic, TheFeedTopsThePlayerUpTo2206FramesScaledByTheLevel) {
  SwitchBgm(10);  // silent: part 6 starts at once
  EXPECT_EQ(Fake().playerBegun, 1);
  EXPECT_EQ(gMusic.current, 6);
  Frame(0);
  ASSERT_EQ(Fake().playerLeft.size(), (size_t)kBgmQueueFrames);
  EXPECT_EQ(Fake().playerLeft[0], 6000 * 255 / 256);
  EXPECT_EQ(Fake().playerRight[0], -6000 * 255 / 256);  // truncated toward zero
  Frame(0);
  EXPECT_EQ(Fake().playerLeft.size(), (size_t)kBgmQueueFrames);  // full: nothing more
  Frame(735);
  EXPECT_EQ(Fake().playerLeft.size(), (size_t)kBgmQueueFrames + 735);
  gBgmVol = 8;  // 52 / 256
  Frame(100);
  EXPECT_EQ(Fake().playerLeft.back(), (6000 + 30) * 52 / 256);
}

TEST_F(ShellMusic, ASwitchWhilePlayingWaitsForTheNextBar) {
  SwitchBgm(2);  // part 1 plays
  Frame(0);
  EXPECT_EQ(gMusic.current, 1);
  SwitchBgm(10);  // mode 2: the next bar step
  EXPECT_EQ(gMusic.pendingMode, 2);
  int fed = (int)Fake().playerLeft.size();
  for (int frame = 0; frame < 40 && gMusic.pendingMode; ++frame) {
    Frame(735);
    fed = (int)Fake().playerLeft.size();
  }
  EXPECT_EQ(gMusic.pendingMode, 0);
  EXPECT_EQ(gMusic.current, 6);
  // The old part was fed up to a bar boundary (a multiple of 4 steps of 100
  // frames after its start), then part 6 from its beginning.
  int lastOld = 0;
  for (int i = 0; i < fed; ++i) {
    if (Fake().playerLeft[i] < 6000 * 255 / 256) lastOld = i;
  }
  EXPECT_EQ((lastOld + 1) % 400, 0) << lastOld;
  EXPECT_EQ(Fake().playerLeft[lastOld + 1], 6000 * 255 / 256);
}

TEST_F(ShellMusic, EachStepIsPublishedOnceAtLeast76MsAfterItWasQueued) {
  SwitchBgm(9);  // part 0 alone
  std::vector<int> beats;
  int32_t stampedAt = -1;
  for (int frame = 0; frame < 300; ++frame) {
    Frame(735);
    if (gBeat >= 0) {
      EXPECT_GE(Fake().clock - stampedAt, 76);
      EXPECT_LT(Fake().clock - stampedAt, 76 + 16);
      beats.push_back(gBeat);
    }
    if (gMusic.beatStamp != -1) stampedAt = gMusic.beatStamp;
  }
  ASSERT_GE(beats.size(), 20u);
  for (size_t i = 1; i < beats.size(); ++i) EXPECT_EQ(beats[i], (beats[i - 1] + 1) % 64);
}

TEST_F(ShellMusic, SequencesResumeWhereTheyShould) {
  SwitchBgm(1);  // 0, 1, 2, then 2 again and again
  gMusicParts[0] = gMusicParts[1];  // short parts for this walk
  std::vector<int> parts = {gMusic.current};
  int64_t last = 0;
  while (parts.size() < 5) {
    Fake().queued = 0;
    TrackBgmLevel();
    if (gMusic.position < last) parts.push_back(gMusic.current);
    last = gMusic.position;
  }
  EXPECT_EQ(parts, (std::vector<int>{0, 1, 2, 2, 2}));
  SwitchBgm(-1);
  EXPECT_EQ(gMusic.playing, 0);
  EXPECT_EQ(Fake().playerEnded, 1);
  EXPECT_EQ(Fake().playerReset, 1);
}

TEST_F(ShellMusic, AMissingPartFeedsNothingWhileItIsCurrent) {
  gMusicParts[6] = {-1, 0};
  SwitchBgm(10);
  Frame(0);
  EXPECT_TRUE(Fake().playerLeft.empty());
  EXPECT_EQ(gBeat, -1);
}

TEST_F(ShellMusic, WithoutAPlayerMusicIsMutedForTheRun) {
  Fake().playerMade = false;
  LoadMusic();
  EXPECT_EQ(gMusic.muted, 1);
  SwitchBgm(27);
  EXPECT_EQ(gMusic.playing, 0);
  EXPECT_EQ(gMusic.restart, 2);
  SwitchBgm(13);
  EXPECT_EQ(gMusic.restart, 1);
  SwitchBgm(60);
  EXPECT_EQ(gMusic.restart, 0);
  Frame(0);
  EXPECT_TRUE(Fake().playerLeft.empty());
}

}  // namespace
