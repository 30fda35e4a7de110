#include "Input.h"

#include <initializer_list>
#include <cstring>

#include "EnginePort.h"
#include "ShellState.h"

namespace Trelvo {

ActionHold gActionHold[kActionCount];

int32_t HoldTicksA() { return gActionHold[kActionA].count; }
int32_t HoldTicksB() { return gActionHold[kActionB].count; }

namespace {

bool gPadQueried = false;
bool gPadIsXInput = false;
// The pointer's last screen position: a move is the pointer's own, not a
// window that moved or changed size under it (the WINDOW page's OK does).
int32_t gPreviousScreenX = 0, gPreviousScreenY = 0;
bool gHaveMouse = false;

struct CursorState {
  bool started;
  bool shown;  // as this step last set it; the engine's own state until then
  int32_t lastX, lastY;  // on the screen
  int32_t idleFrames;
};
CursorState gCursor;

// The action flags by action number (kActionNone has none).
int32_t* const kActionFlag[kActionCount] = {&gHoldUp, &gHoldDown, &gHoldLeft, &gHoldRight, nullptr,
                                            &cB1,     &cB2,       &cB3,       &cB4,        &gHoldStart};

// Pad input bits of a non-XInput pad and the slot each one sets.
struct BitSlot {
  int bit;
  int slot;
};
constexpr BitSlot kPadBits[] = {{0x8, 0},     {0x1, 1},     {0x2, 2},     {0x4, 3},     {0x10, 14},   {0x20, 15},
                                {0x40, 12},   {0x80, 13},   {0x100, 8},   {0x200, 9},   {0x400, 10},  {0x800, 11},
                                {0x1000, 6},  {0x2000, 7},  {0x4000, 5},  {0x8000, 4}};
// A stick past this on an axis reads as a direction (exactly it does not).
constexpr int kStickThreshold = 15000;
// A trigger past this reads as pressed.
constexpr int kTriggerThreshold = 120;
// A tap shorter than this (ms) may start a double tap within as long again.
constexpr int kShortPressMs = 200;

void ReadPad() {
  std::memset(gPadSlots, 0, sizeof gPadSlots);
  if (gPadIsXInput) {
    XInputPadState pad = {};
    eng::GetXInputPadState(1, &pad);
    for (int b = 0; b < 16; ++b) {
      if ((b < 10 || b >= 12) && pad.buttons[b] == 1) gPadSlots[b] = 1;
    }
    if (pad.leftTrigger > kTriggerThreshold) gPadSlots[10] = 1;
    if (pad.rightTrigger > kTriggerThreshold) gPadSlots[11] = 1;
    for (int16_t y : {pad.thumbLY, pad.thumbRY}) {
      if (y < -kStickThreshold) gPadSlots[1] = 1;
      if (y > kStickThreshold) gPadSlots[0] = 1;
    }
    for (int16_t x : {pad.thumbLX, pad.thumbRX}) {
      if (x < -kStickThreshold) gPadSlots[2] = 1;
      if (x > kStickThreshold) gPadSlots[3] = 1;
    }
  } else {
    const int bits = eng::GetPadInputBits(1);
    for (const BitSlot& entry : kPadBits) {
      if (bits & entry.bit) gPadSlots[entry.slot] = 1;
    }
  }
}

void StepHold(ActionHold* hold, bool held, bool direction, bool otherDirectionHeld, int32_t* doubleTap) {
  if (held) {
    if (direction && hold->shortPress && hold->timeMs >= -199 && hold->timeMs <= -1) *doubleTap = 1;
    if (hold->count < 0) hold->count = hold->timeMs = 0;
    hold->count += 1;
    hold->timeMs += gFrameTimeMs;
    hold->shortPress = hold->timeMs <= kShortPressMs;
  } else {
    if (direction) *doubleTap = 0;
    if (hold->count > 20 && !direction) {
      // After a long hold a button reads -21 on its first released frame.
      hold->count = -20;
      hold->timeMs = 0;
    } else if (hold->count > 0) {
      hold->count = hold->timeMs = 0;
    }
    hold->count -= 1;
    hold->timeMs -= gFrameTimeMs;
    // No double tap across directions.
    if (direction && otherDirectionHeld) hold->timeMs = -kShortPressMs;
  }
  if (hold->timeMs < -10000) hold->timeMs = -10000;
  if (hold->timeMs > 10000) hold->timeMs = 10000;
}

}  // namespace

void ResetInputState() {
  std::memset(gActionHold, 0, sizeof gActionHold);
  gPadQueried = gPadIsXInput = false;
  gHaveMouse = false;
  gPreviousScreenX = gPreviousScreenY = 0;
  gCursor = {};
}

void PollInput() {
  if (!gPadQueried) {
    gPadQueried = true;
    eng::GetPadCount();
    gPadIsXInput = eng::IsXInputPad(1) == 1;
  }
  for (int32_t* flag : kActionFlag) {
    if (flag) *flag = 0;
  }

  const int buttons = eng::GetMouseButtonBits();
  eng::QueryMousePosition(&gMouseX, &gMouseY);
  int screenX = gPreviousScreenX, screenY = gPreviousScreenY;
  eng::QueryCursorScreenPosition(&screenX, &screenY);
  const bool moved = gHaveMouse && (screenX != gPreviousScreenX || screenY != gPreviousScreenY);
  gHaveMouse = true;
  gPreviousScreenX = screenX;
  gPreviousScreenY = screenY;
  gWheel = eng::GetMouseWheelNotches(1);
  gMouseL = buttons & 1;

  ReadPad();

  eng::GetAllKeyStates(gKeys);
  for (int i = 0; i < 7; ++i) gKeys[kKeyMouseLeft + i] = (uint8_t)(buttons >> i & 1);

  for (int slot = 0; slot < kInputSlots; ++slot) {
    const int32_t key = KeyAssignment[slot];
    const bool keyDown = key > 0 && key < 256 && gKeys[key] == 1;
    const int32_t action = PadAssignment[slot];
    if ((gPadSlots[slot] || keyDown) && action >= 0 && action < kActionCount && kActionFlag[action]) {
      *kActionFlag[action] = 1;
    }
  }
  if (gKeys[kKeyUp] == 1) gHoldUp = 1;
  if (gKeys[kKeyDown] == 1) gHoldDown = 1;
  if (gKeys[kKeyLeft] == 1) gHoldLeft = 1;
  if (gKeys[kKeyRight] == 1) gHoldRight = 1;

  if (gInputLock > 0) {
    gMouseL = 0;
    std::memset(gPadSlots, 0, sizeof gPadSlots);
    for (int32_t* flag : kActionFlag) {
      if (flag) *flag = 0;
    }
    gInputLock -= 1;
  }

  const bool anyDirection = gHoldUp || gHoldDown || gHoldLeft || gHoldRight;
  const bool anyButton = cB1 || cB2 || cB3 || cB4 || gHoldStart;
  cNoDi = anyDirection ? 0 : cNoDi + 1;
  cNoBi = anyButton ? 0 : cNoBi + 1;

  if (gHoldDown) {
    gDirCode = gHoldLeft ? 1 : gHoldRight ? 3 : 2;
  } else if (gHoldUp) {
    gDirCode = gHoldLeft ? 7 : gHoldRight ? 9 : 8;
  } else {
    gDirCode = gHoldRight ? 6 : gHoldLeft ? 4 : 0;
  }
  // Headings of the keypad codes 0..9 (0: none).
  static const float kDirAngle[10] = {-9999.0f, 0.7854f, 0.0f,     -0.7854f, 1.5708f,
                                      0.0f,     -1.5708f, 2.3562f, 3.1416f,  -2.3562f};
  gDirAngle = kDirAngle[gDirCode];

  if (moved || gMouseL || gWheel != 0) gMouseMode = 1;
  if (anyDirection || cB2 || cB3 || cB4 || gHoldStart) gMouseMode = 0;

  int32_t* const doubleTap[4] = {&gDoubleTapUp, &gDoubleTapDown, &gDoubleTapLeft, &gDoubleTapRight};
  const int32_t held[4] = {gHoldUp, gHoldDown, gHoldLeft, gHoldRight};
  for (int d = 0; d < 4; ++d) {
    const bool other = (held[0] + held[1] + held[2] + held[3] - held[d]) > 0;
    StepHold(&gActionHold[d], held[d] != 0, true, other, doubleTap[d]);
  }
  for (int action = kActionMenu; action < kActionCount; ++action) {
    StepHold(&gActionHold[action], *kActionFlag[action] != 0, false, false, nullptr);
  }
}

void AutoHideCursor(int ignored, int mode) {
  int x = 0, y = 0;
  eng::QueryCursorScreenPosition(&x, &y);
  const bool leftDown = (eng::GetMouseButtonBits() & 1) != 0;
  if (!gCursor.started) {
    gCursor.started = true;
    gCursor.lastX = x;
    gCursor.lastY = y;
  }
  const bool moved = x != gCursor.lastX || y != gCursor.lastY;
  if (!moved && !leftDown && mode != 1) {
    gCursor.idleFrames += 1;
    // A pointer resting this many frames is hidden.
    if (gCursor.idleFrames >= 201 && gCursor.shown) {
      eng::SetCursorVisible(0);
      gCursor.shown = false;
    }
  } else {
    if (!gCursor.shown) {
      eng::SetCursorVisible(1);
      gCursor.shown = true;
    }
    gCursor.idleFrames = 0;
  }
  gCursor.lastX = x;
  gCursor.lastY = y;
}

}  // namespace Trelvo
