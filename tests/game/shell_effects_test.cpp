// The shell's small machines step by step: fades, the warning flash, the pop
// scale, the coin slot, rolling counters, digit strips, the gauge and the
// banner, with their draws recorded by the fake engine.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Assets.h"
#include "Counters.h"
#include "GameObject.h"
#include "Messages.h"
#include "ScreenEffects.h"
#include "SurfaceLight.h"
#include "ShellScreens.h"
#include "ShellTestSupport.h"
#include "World.h"

namespace {

using namespace Trelvo;
using rztest::Fake;

// Fixture for the tests below. Each image bank gets its own thousand, far wider than the largest
// bank of 40, so a recorded handle tells both bank and frame: 3017 can only be inc[17]. A new bank
// needs a base of its own, or the draw lists become ambiguous.
class EffectsTest : public rztest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // At a scale of 1 the tests can expect positions in the units they pass: the second digit of a
    // strip drawn at 600 is at 600 - 60 = 540.
    gLayoutScale = 1.0f;
    // Images are their own index plus a base, so draws name what they show.
    for (int i = 0; i < 40; ++i) gHud.nam[i] = 1000 + i;
    for (int i = 0; i < 11; ++i) gHud.mpb[i] = 2000 + i;
    for (int i = 0; i < 38; ++i) gHud.inc[i] = 3000 + i;
    for (int i = 0; i < 6; ++i) gHud.slt[i] = 4000 + i;
  }
  // Handles in the order they were drawn, which the tests compare as well as the contents. The
  // record is left as it is, so a test clears Fake().draws before it checks another group.
  std::vector<int32_t> Graphs() const {
    std::vector<int32_t> out;
    for (const rztest::DrawCall& d : Fake().draws) out.push_back(d.graph);
    return out;
  }
};

TEST_F(EffectsTest, FadesRiseWhileRequestedAndFallAfter) {
  std::vector<int32_t> levels;
  for (int i = 0; i < 6; ++i) {
    // A request holds for one step only and has to come before it. The second loop steps without
    // asking, and the level falls from its first step.
    ScreenFade(1);
    ScreenFade(-1);
    levels.push_back(gEffects.fadeLevel[0]);
  }
  for (int i = 0; i < 6; ++i) {
    ScreenFade(-1);
    levels.push_back(gEffects.fadeLevel[0]);
  }
  // Both ways move by 50 and stop at the limits: 250 + 50 is held at 255, and on the way down 5 -
  // 50 is held at 0.
  EXPECT_EQ(levels, (std::vector<int32_t>{50, 100, 150, 200, 250, 255, 205, 155, 105, 55, 5, 0}));
  // Grey set at once to 60, then toward 120 by 20.
  ScreenFade(30);
  EXPECT_EQ(gEffects.fadeLevel[2], 60);
  ScreenFade(-1);
  EXPECT_EQ(gEffects.fadeLevel[2], 80);
  // A request answers the level before it.
  gEffects.fadeLevel[1] = 75;
  EXPECT_EQ(ScreenFade(2), 75);
  EXPECT_EQ(ScreenFade(7), 0);
}

TEST_F(EffectsTest, FlashPeaksOnItsFourteenthStepAndIdlesAfterThirtyTwo) {
  FlashPulse(1);
  std::vector<int32_t> levels;
  for (int step = 0; step < 32; ++step) {
    // Argument 1 starts the pulse and 0 advances it. Fourteen steps of 5 make the peak of 70, and
    // the level is back at 0 by the 28th step, before the machine goes idle.
    FlashPulse(0);
    levels.push_back(gEffects.flashLevel);
  }
  EXPECT_EQ(levels[0], 5);
  EXPECT_EQ(levels[13], 70);
  EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), 70);
  EXPECT_EQ(levels[27], 0);
  EXPECT_EQ(gEffects.flashStep, -1);
}

TEST_F(EffectsTest, PopScaleSwellsAndSettles) {
  PopScale(1, 0, 0);
  std::vector<float> scales;
  for (int step = 0; step < 36; ++step) {
    PopScale(0, 0, 0);
    scales.push_back(gPopScale);
  }
  const float expected[] = {1.18f, 1.38f, 1.33f, 1.28f, 1.23f, 1.18f, 1.13f, 1.08f};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(scales[i], expected[i], 1e-4) << i;
  // From here the fall is 0.008 a step instead of 0.05. At that pace index 19 would be 0.984 and
  // index 20 0.976, so the 0.98 expected there is the limit at which the scale settles.
  EXPECT_NEAR(scales[8], 1.072f, 1e-4);
  EXPECT_FLOAT_EQ(scales[20], 0.98f) << "settled on the 21st step";
  for (float s : scales) EXPECT_LE(s, 1.4f);
  EXPECT_EQ(gEffects.popStep, -1);
  // The health icon frame follows the hit points.
  struct Case {
    // The frames fit hp * 35 / 1000 cut to a whole number and held within 0 to 35: 999 gives
    // 34.97, so 34, and 28 gives 0.98, so 0. Both are the last values before the next frame.
    int32_t hp, frame;
  } const cases[] = {{999, 34}, {1000, 35}, {1500, 35}, {28, 0}, {0, 0}, {-5, 0}};
  for (const Case& c : cases) {
    Fake().draws.clear();
    gHudHp = c.hp;
    PopScale(-1, 100, 50);
    ASSERT_EQ(Fake().draws.size(), 1u);
    EXPECT_EQ(Fake().draws[0].graph, 3000 + c.frame) << c.hp;
  }
}

TEST_F(EffectsTest, CoinDropsOnceIntoTheShownSlotAndCountsOneCredit) {
  gCredits = 0;
  CoinSlot(3, 1, 0, 1.0f);
  CoinSlot(2, 0, 0, 1.0f);
  CoinSlot(2, 0, 0, 1.0f);  // ignored: a drop runs
  int steps = 0;
  // The step limit ends the loop if the coin never lands; the count below then fails instead of
  // the test hanging.
  while (gEffects.coinDropping && steps < 50) {
    CoinSlot(0, 0, 0, 1.0f);
    ++steps;
  }
  EXPECT_EQ(gCredits, 1);
  // Three steps slide the slot in (80, 50, 20, 0), then the coin falls from
  // -120 past 80 in nine.
  EXPECT_EQ(steps, 3 + 9 - 1);
  // Hidden slot: nothing drawn; shown: back, front.
  Fake().draws.clear();
  CoinSlot(1, 500, 500, 1.0f);
  EXPECT_EQ(Graphs(), (std::vector<int32_t>{4000, 4001}));
}

TEST_F(EffectsTest, CountersRollAQuarterDigitAStep) {
  RollCounterRecord r = {};
  r.minimumDigits = 1;
  r.direction = 1;
  // Steps the counter until it reports that it has arrived, noting one wheel after each step. The
  // record is captured by reference, so every call goes on from where the last one stopped.
  auto roll = [&](int32_t value, int wheel) {
    std::vector<int32_t> path;
    while (RollCounter(&r, value)) path.push_back(r.wheels[wheel]);
    return path;
  };
  // A wheel's position counts quarters of a digit, 4 for each digit and 40 for a full turn. Wheel
  // 7 is the units and wheel 6 the tens.
  EXPECT_EQ(roll(1, 7), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(roll(0, 7), (std::vector<int32_t>{3, 2, 1, 0}));
  SetRollCounterAtOnce(&r, 9);
  r.direction = 1;
  std::vector<int32_t> units, tens;
  while (RollCounter(&r, 10)) {
    units.push_back(r.wheels[7]);
    tens.push_back(r.wheels[6]);
  }
  // The units go from 9 x 4 = 36 forward through 39 and wrap to 0 instead of rolling back, while
  // the tens climb from 0 to 4 in the same four steps.
  EXPECT_EQ(units, (std::vector<int32_t>{37, 38, 39, 0}));
  EXPECT_EQ(tens, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(r.digitsShown, 2);
  // Value 5 with three digits minimum draws three wheels (005).
  int32_t digits[10];
  for (int i = 0; i < 10; ++i) digits[i] = 500 + i;
  RollCounterRecord five = {};
  five.minimumDigits = 3;
  five.spacing = 33;
  five.height = 40;
  // The record keeps a pointer to this array, which therefore has to outlive every draw of the
  // counter.
  five.digits = digits;
  SetRollCounterAtOnce(&five, 5);
  DrawRollCounter(&five, 0, 0, 1.0f, 1.0f);
  EXPECT_EQ(Graphs(), (std::vector<int32_t>{500, 500, 505}));
  // Eight wheels at most: the largest eight-digit value in full, a longer one
  // (a saved ranking score can hold any int) by its lower eight digits.
  const struct {
    int32_t value;
    std::vector<int32_t> drawn;
  } capped[] = {{99999999, std::vector<int32_t>(8, 509)},
                {100000000, std::vector<int32_t>(8, 500)},
                {2147483647, {504, 507, 504, 508, 503, 506, 504, 507}}};
  // The draws run from the highest digit to the lowest: 2147483647 loses its leading 21 and shows
  // 47483647.
  for (const auto& c : capped) {
    Fake().draws.clear();
    SetRollCounterAtOnce(&five, c.value);
    DrawRollCounter(&five, 0, 0, 1.0f, 1.0f);
    EXPECT_EQ(Graphs(), c.drawn) << c.value;
  }
}

TEST_F(EffectsTest, DigitStripsAndGauge) {
  DrawDigits8(600, 0, 1.0f, 0);
  EXPECT_EQ(Graphs(), (std::vector<int32_t>{1000}));
  Fake().draws.clear();
  DrawDigits8(600, 0, 1.0f, 100000000);
  // The value has nine digits. The strip stops after eight, so the leading 1 is not drawn.
  EXPECT_EQ(Graphs(), std::vector<int32_t>(8, 1000));
  EXPECT_EQ(Fake().draws[1].x, 540) << "right to left, 60 apart";
  Fake().draws.clear();
  DrawDigits8(600, 0, 1.0f, -3);
  EXPECT_TRUE(Fake().draws.empty());
  // A ranking code: character 1, letters 2, 3, 4 shown in order right to left.
  DrawDigitPairs(600, 0, 1.0f, ((1 * 100 + 2) * 100 + 3) * 100 + 4);
  // Each pair of decimal digits picks one name image, lowest pair first. 1020304 gives 04, 03 and
  // 02, and the character in front of them is left out.
  EXPECT_EQ(Graphs(), (std::vector<int32_t>{1004, 1003, 1002}));
  Fake().draws.clear();
  DrawDigitPairs(600, 0, 1.0f, 99);  // beyond the name sheet: skipped
  // The two higher pairs of 99 are both 00, which still draw image 0.
  EXPECT_EQ(Graphs(), (std::vector<int32_t>{1000, 1000}));

  Fake().draws.clear();
  gGamePhase = 1;
  gHudGauge = 235;
  DrawSegmentGauge(600, 0, 1.0f);
  // Ten segments stand for 100 each and show their share in tenths. 235 fills two (image 10),
  // leaves 35 for the third (image 3) and nothing for the other seven (image 0).
  EXPECT_EQ(Graphs(), (std::vector<int32_t>{2010, 2010, 2003, 2000, 2000, 2000, 2000, 2000, 2000, 2000}));
  Fake().draws.clear();
  gGamePhase = 0;
  DrawSegmentGauge(600, 0, 1.0f);
  EXPECT_TRUE(Fake().draws.empty());
}

TEST_F(EffectsTest, BannerWaitsForABeatThenShowsItsFrames) {
  gBeat = -1;
  // A negative time marks a banner that waits. It stays at -180 while gBeat is -1 and turns to
  // +180 on the first call with a beat, after which each call takes one off.
  DrawBanner(150, -180, 2.0f, 0, 0.0f, 0, -1);
  for (int i = 0; i < 5; ++i) DrawBanner(0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(gBanner.timer, -180);
  gBeat = 0;
  DrawBanner(0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(gBanner.timer, 180);
  int shown = 0;
  while (gBanner.timer > 0) {
    DrawBanner(0, 0, 0, 0, 0, 0, 0);
    ++shown;
  }
  EXPECT_EQ(shown, 180);
  EXPECT_FLOAT_EQ(gBanner.secondScale, 1.0f) << "second scale 0 means half the first";
  DrawBanner(-2, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(gBanner.text, 0);
}

TEST_F(EffectsTest, MessagesStackSlideInAndPayTheirBonusOnce) {
  gMessages = MessageState();
  gScore = 0;
  for (int32_t id : {240, 241, 243}) ShowMessage(id, 500, id == 240 ? 3000 : 0, 0);
  ShowMessage(293, 500, 0, 20);  // a waiting message sinks to the bottom slot
  ASSERT_EQ(gMessages.messages[7].id, 293);
  std::vector<int32_t> firstSteps;
  for (int step = 1; step <= 30; ++step) {
    ShowMessage(-1, 450, 0, 0);
    if (step <= 2) firstSteps.push_back(gMessages.messages[1].yOffset);
    if (step == 5) {
      EXPECT_EQ(gScore, 0);
    }
    if (step == 6) {
      EXPECT_EQ(gScore, 3000) << "paid on the age of 6, five steps after showing";
    }
    if (step == 19) {
      EXPECT_EQ(gMessages.messages[7].age, 0);
    }
    if (step == 20) {
      EXPECT_EQ(gMessages.messages[7].age, 1) << "shown on the 20th step";
    }
  }
  EXPECT_EQ(gScore, 3000);
  // The distance left is divided by 5 in whole numbers: 65 / 5 = 13, then (65 - 13) / 5 = 10,
  // which makes 23.
  EXPECT_EQ(firstSteps, (std::vector<int32_t>{13, 23})) << "a fifth of 65 a step";
  // Truncated easing stops short of the place (65, 130, below them 195) by less than 5.
  for (int i = 0; i < 40; ++i) ShowMessage(-1, 450, 0, 0);
  // At a distance of 4 the division gives 0 and the message stands still, hence 65 - 4 = 61, and
  // likewise 126 and 191. Empty slots take no height, so slot 7 lies just below the three
  // messages.
  EXPECT_EQ(gMessages.messages[1].yOffset, 61);
  EXPECT_EQ(gMessages.messages[2].yOffset, 126);
  EXPECT_EQ(gMessages.messages[7].yOffset, 191);
  // A size-5 message lives 90 steps once shown, then slides out over 4.
  gMessages = MessageState();
  ShowMessage(231, 500, 0, 0);
  int steps = 0;
  while (gMessages.messages[0].id > 0 && steps < 200) {
    ShowMessage(-1, 450, 0, 0);
    ++steps;
  }
  EXPECT_EQ(steps, 90 + 4);
}

TEST_F(EffectsTest, KillBurstsBecomeComboMessages) {
  struct Case {
    int kills, flag;
    int32_t line, bonus;
  } const cases[] = {{1, 0, 0, 0}, {2, 0, 260, 200}, {3, 0, 261, 300}, {6, 0, 262, 500}, {3, 1, 264, 150}};
  for (const Case& c : cases) {
    gMessages = MessageState();
    int closedOn = -1;
    for (int step = 0; step < 15; ++step) {
      // At most one kill a step, given before the step is run, so even the case of six has them
      // all in by step 5, while the burst is still open.
      if (step < c.kills) PushMessage(10, c.flag);
      PushMessage(0, 0);
      if (closedOn < 0 && gMessages.killDelay == 0) closedOn = step;
    }
    // The same for every case: later kills do not extend the burst. A single kill closes it too,
    // but leaves no message.
    EXPECT_EQ(closedOn, 9) << "ten steps after the first kill";
    EXPECT_EQ(gMessages.messages[0].id, c.line) << c.kills;
    EXPECT_EQ(gMessages.messages[0].bonus, c.bonus) << c.kills;
  }
}

TEST_F(EffectsTest, BossIconsShowHealthAndLeaveWithTheirObject) {
  gMessages = MessageState();
  struct Case {
    int32_t slot, hp, frame;
  } const cases[] = {{600, 1000, 35}, {601, 1, 0}, {602, 500, 17}};
  for (const Case& c : cases) {
    ObjectPool[c.slot].life = 1;
    ObjectPool[c.slot].hp = c.hp;
    ObjectPool[c.slot].maxHp = 1000;
    IconQueue(c.slot, 200, 0);
  }
  Fake().draws.clear();
  IconQueue(-2, 1800, 100);
  EXPECT_EQ(Graphs(), (std::vector<int32_t>{3035, 3000, 3017}));
  // Long enough for the easing to come to rest, which happens 4 short of the 180 taken up by the
  // two icons above.
  for (int i = 0; i < 30; ++i) IconQueue(-1, 310, 0);
  EXPECT_EQ(gMessages.icons[2].yOffset, 176) << "two icons of size 2 above (90 each), eased short by 4";
  ObjectPool[600].life = 0;
  IconQueue(-1, 310, 0);
  // The dead object's icon is emptied by the step, but its place stays open until the next icon is
  // added. Then 601 and 602 move up, and 603 takes the third place.
  EXPECT_EQ(gMessages.icons[0].object, 0);
  IconQueue(603, 100, 0);  // free places gather first
  EXPECT_EQ(gMessages.icons[0].object, 601);
  EXPECT_EQ(gMessages.icons[2].object, 603);
  // The pool is global, so the records used here are emptied again.
  for (const Case& c : cases) ObjectPool[c.slot] = GameObject();
}

TEST_F(EffectsTest, SurfaceShaftsFollowTheCameraAndTheWaveKeepsItsBand) {
  gSTAGE = 1;
  SurfaceLight(-1, -1.0f, 0, 0);
  gCamX = 1000.0f;
  SurfaceLight(3, -1.0f, 0, 0);
  // A step moves a shaft by one jump at most: at 480 it is still 520 left of the camera. Shaft 19
  // comes from 936 - 480 = 456, or 19 x 24, so a jump of 20 x 24 keeps the spacing even.
  EXPECT_FLOAT_EQ(gSurface.shafts[0].x, 480.0f) << "more than 240 left of the camera: 480 right";
  EXPECT_FLOAT_EQ(gSurface.shafts[19].x, 936.0f);
  gCamX = 0.0f;
  SurfaceLight(3, -1.0f, 0, 0);
  EXPECT_FLOAT_EQ(gSurface.shafts[0].x, 0.0f) << "more than 240 right: 480 left";
  // Targets set by a trigger are eased toward.
  SurfaceLight(0, 0.1f, 50, 3);
  SurfaceLight(3, 0.1f, 0, 0);
  EXPECT_EQ(gSurface.level, 1);
  // One step brings the density to only 0.05 of the 0.1 asked for.
  EXPECT_NEAR(gSurface.density, 0.05f, 1e-6);

  // A cycle with amplitude target 0.3 lasts 48 steps; the surface stays
  // within 200 +- 2 at any amplitude.
  gSpeedFlag = 1;
  // A phase past the period makes the first update begin a new cycle and work out its period.
  // Without this the check of the period in the loop could meet one left from before the target
  // was set.
  gSurface.wavePhase = gSurface.wavePeriod + 1;
  gSurface.amplitude = gSurface.amplitudeTarget = 1.0f;
  for (int step = 0; step < 2000; ++step) {
    UpdateSurfaceWave();
    EXPECT_GE(gSURF, 198);
    EXPECT_LE(gSURF, 202);
    EXPECT_EQ(gSurface.wavePeriod, (int32_t)(gSurface.amplitudeTarget * 160.0f));
  }
  gSpeedFlag = 0;
  const int32_t phase = gSurface.wavePhase;
  UpdateSurfaceWave();
  EXPECT_EQ(gSurface.wavePhase, phase) << "no step while play is frozen";
}

}  // namespace
