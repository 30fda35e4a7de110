// Input polling and the key and pad assignment: once a frame PollInput reads
// the mouse, the keyboard and the first pad through the engine and turns them
// into the action flags of ShellState.h through KeyAssignment and
// PadAssignment, with hold counts, hold times, double taps and idle counts.
// AutoHideCursor hides a resting mouse pointer. Called by the main loop; the
// menu, the mode logic and the world read the globals.
#pragma once

#include <cstdint>

namespace Trelvo {

// Actions of PadAssignment.
enum Action : int32_t {
  kActionUp = 0,
  kActionDown = 1,
  kActionLeft = 2,
  kActionRight = 3,
  kActionNone = 4,
  kActionMenu = 5,
  kActionA = 6,
  kActionB = 7,
  kActionCoin = 8,
  kActionStart = 9,
  kActionCount = 10
};

// Per action: frames held (positive, 1 on the first) or since release
// (negative); milliseconds held or released (limited to +-10000); 1 while the
// current or last press lasted 200 ms or less.
struct ActionHold {
  int32_t count;
  int32_t timeMs;
  int32_t shortPress;
};
extern ActionHold gActionHold[kActionCount];
// The hold counts of A and B, as the world reads them.
int32_t HoldTicksA();
int32_t HoldTicksB();

// Engine key codes the shell reads by number.
constexpr int kKeyEscape = 1, kKeyReturn = 28, kKeyUp = 200, kKeyLeft = 203, kKeyRight = 205, kKeyDown = 208;
constexpr int kKeyInsert = 210, kKeyDelete = 211, kKeyMouseLeft = 212;

void PollInput();
// mode -1: the per-frame step; 1: show the cursor now.
void AutoHideCursor(int ignored, int mode);
// Forgets the first-call pad query, the hold records and the cursor state.
void ResetInputState();

}  // namespace Trelvo
