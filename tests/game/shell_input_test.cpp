// Input polling: assignment tables to action flags, pad thresholds, double
// taps, the input lock and the resting cursor, on scripted devices.
#include "ShellTestSupport.h"

namespace {

using namespace Trelvo;
using rztest::Fake;
using rztest::ShellTest;

class ShellInput : public ShellTest {
 protected:
  // Polls once as a frame of `ms` milliseconds.
  void Poll(int ms = 16) {
    gFrameTimeMs = ms;
    PollInput();
  }
};

TEST_F(ShellInput, DefaultTablesMapKeysAndArrowsToActions) {
  struct Case {
    int key;
    int32_t* flag;
  } const cases[] = {{44, &cB2}, {46, &cB2}, {45, &cB3}, {47, &cB3}, {200, &gHoldUp},
                     {208, &gHoldDown}, {203, &gHoldLeft}, {205, &gHoldRight}};
  for (const Case& c : cases) {
    Fake().keys[c.key] = 1;
    Poll();
    EXPECT_EQ(*c.flag, 1) << c.key;
    Fake().keys[c.key] = 0;
    Poll();
    EXPECT_EQ(*c.flag, 0) << c.key;
  }
  // No key opens the menu unless assigned; the mouse buttons can be.
  Fake().keys[1] = Fake().keys[28] = 1;
  Poll();
  EXPECT_EQ(cB1, 0);
  KeyAssignment[17] = 213;  // right mouse button
  PadAssignment[17] = 5;
  Fake().mouseButtons = 2;
  Poll();
  EXPECT_EQ(cB1, 1);
  EXPECT_EQ(gKeys[213], 1);
}

TEST_F(ShellInput, XInputSticksNeedMoreThan15000) {
  Fake().xinput = true;
  struct Case {
    int16_t lx, ly, rx, ry;
    int32_t up, down, left, right;
  } const cases[] = {
      {0, 15000, 0, 0, 0, 0, 0, 0},      {0, 15001, 0, 0, 1, 0, 0, 0},   {0, -15001, 0, 0, 0, 1, 0, 0},
      {-15000, 0, 0, 0, 0, 0, 0, 0},     {0, 0, -15001, 0, 0, 0, 1, 0},  {0, 0, 15001, 0, 0, 0, 0, 1},
      {15001, 0, 0, -15001, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    Fake().pad = {};
    Fake().pad.thumbLX = c.lx;
    Fake().pad.thumbLY = c.ly;
    Fake().pad.thumbRX = c.rx;
    Fake().pad.thumbRY = c.ry;
    Poll();
    EXPECT_EQ(gHoldUp, c.up);
    EXPECT_EQ(gHoldDown, c.down);
    EXPECT_EQ(gHoldLeft, c.left);
    EXPECT_EQ(gHoldRight, c.right);
  }
  // Triggers past 120 and the START button go through the pad table.
  Fake().pad = {};
  Fake().pad.leftTrigger = 121;
  Fake().pad.buttons[4] = 1;
  Poll();
  EXPECT_EQ(gPadSlots[10], 1);
  EXPECT_EQ(cB1, 1);
  EXPECT_EQ(gHoldStart, 1);
}

TEST_F(ShellInput, OtherPadsReadTheInputBits) {
  Fake().padBits = 0x8 | 0x8000 | 0x40;  // up, button 12 (START slot), button 3 (A slot)
  Poll();
  EXPECT_EQ(gHoldUp, 1);
  EXPECT_EQ(gHoldStart, 1);
  EXPECT_EQ(cB2, 1);
  EXPECT_EQ(gDirCode, 8);
}

TEST_F(ShellInput, DirectionCodesAndAngles) {
  struct Case {
    int keys[2];
    int32_t code;
    float angle;
  } const cases[] = {{{208, 203}, 1, 0.7854f}, {{208, 0}, 2, 0.0f},     {{208, 205}, 3, -0.7854f},
                     {{203, 0}, 4, 1.5708f},   {{205, 0}, 6, -1.5708f}, {{200, 203}, 7, 2.3562f},
                     {{200, 0}, 8, 3.1416f},   {{200, 205}, 9, -2.3562f}, {{0, 0}, 0, -9999.0f}};
  for (const Case& c : cases) {
    std::fill(std::begin(Fake().keys), std::end(Fake().keys), 0);
    for (int key : c.keys) {
      if (key) Fake().keys[key] = 1;
    }
    Poll();
    EXPECT_EQ(gDirCode, c.code);
    EXPECT_FLOAT_EQ(gDirAngle, c.angle);
  }
}

// Presses: a list of (key or 0, frames) at 10 ms a frame.
int DoubleTapAfter(std::initializer_list<std::pair<int, int>> script) {
  int tapped = 0;
  for (const auto& [key, frames] : script) {
    for (int i = 0; i < frames; ++i) {
      std::fill(std::begin(Fake().keys), std::end(Fake().keys), 0);
      if (key) Fake().keys[key] = 1;
      gFrameTimeMs = 10;
      PollInput();
      tapped = gDoubleTapLeft;
    }
  }
  return tapped;
}

TEST_F(ShellInput, DoubleTapsNeedTwoShortPressesCloseTogether) {
  // 150 ms held, 100 ms released, pressed again: a double tap while held.
  EXPECT_EQ(DoubleTapAfter({{203, 15}, {0, 10}, {203, 1}}), 1);
  EXPECT_EQ(DoubleTapAfter({{203, 20}}), 1);  // held on: stays set
  ResetInputState();
  // A first press longer than 200 ms does not start one.
  EXPECT_EQ(DoubleTapAfter({{203, 21}, {0, 10}, {203, 1}}), 0);
  ResetInputState();
  // Nor a release of 200 ms or more.
  EXPECT_EQ(DoubleTapAfter({{203, 15}, {0, 20}, {203, 1}}), 0);
  ResetInputState();
  // Nor another direction pressed in between.
  EXPECT_EQ(DoubleTapAfter({{203, 15}, {205, 3}, {0, 5}, {203, 1}}), 0);
  // Released: cleared.
  EXPECT_EQ(DoubleTapAfter({{0, 1}}), 0);
}

TEST_F(ShellInput, ButtonHoldsCountAndLongHoldsRestartBelowZero) {
  Fake().keys[44] = 1;
  for (int i = 0; i < 25; ++i) Poll();
  EXPECT_EQ(HoldTicksA(), 25);
  EXPECT_EQ(gActionHold[kActionA].timeMs, 400);
  Fake().keys[44] = 0;
  Poll();
  EXPECT_EQ(HoldTicksA(), -21);
  Fake().keys[44] = 1;
  for (int i = 0; i < 3; ++i) Poll();
  Fake().keys[44] = 0;
  Poll();
  EXPECT_EQ(HoldTicksA(), -1);
  EXPECT_EQ(cNoBi, 1);
}

TEST_F(ShellInput, TheLockReadsTwelvePollsAsNoInputAtAll) {
  gInputLock = 12;
  Fake().keys[44] = Fake().keys[200] = 1;
  Fake().mouseButtons = 1;
  Fake().padBits = 0x8000;
  for (int i = 0; i < 12; ++i) {
    Poll();
    EXPECT_EQ(cB2 + gHoldUp + gHoldStart + gMouseL, 0) << i;
    EXPECT_EQ(gPadSlots[4], 0);
  }
  Poll();
  EXPECT_EQ(cB2 + gHoldUp + gHoldStart + gMouseL, 4);
  EXPECT_EQ(gKeys[212], 1);  // the key states themselves are not locked
}

TEST_F(ShellInput, MouseModeFollowsTheLastDeviceUsed) {
  Poll();
  Fake().mouseX = 50;
  Poll();
  EXPECT_EQ(gMouseMode, 1);
  Poll();
  EXPECT_EQ(gMouseMode, 1);  // unchanged while nothing happens
  Fake().keys[45] = 1;
  Poll();
  EXPECT_EQ(gMouseMode, 0);
  Fake().keys[45] = 0;
  Fake().wheel = -1;
  Poll();
  EXPECT_EQ(gMouseMode, 1);
  EXPECT_EQ(gWheel, -1);
}

TEST_F(ShellInput, ARestingPointerHidesAfter201FramesAndShowsOnMovement) {
  AutoHideCursor(0, -1);
  Fake().mouseX = 5;  // moved: shown
  AutoHideCursor(0, -1);
  ASSERT_EQ(Fake().cursorCalls, std::vector<int>{1});
  for (int i = 1; i <= 201; ++i) {
    AutoHideCursor(0, -1);
    EXPECT_EQ(Fake().cursorCalls.size(), i < 201 ? 1u : 2u) << i;
  }
  EXPECT_EQ(Fake().cursorCalls.back(), 0);
  for (int i = 0; i < 300; ++i) AutoHideCursor(0, -1);
  EXPECT_EQ(Fake().cursorCalls.size(), 2u);
  Fake().mouseY = 9;
  AutoHideCursor(0, -1);
  EXPECT_EQ(Fake().cursorCalls.back(), 1);
  // Mode 1 shows it whatever the mouse does.
  ResetInputState();
  Fake().cursorCalls.clear();
  AutoHideCursor(0, 1);
  EXPECT_EQ(Fake().cursorCalls, std::vector<int>{1});
}

}  // namespace
