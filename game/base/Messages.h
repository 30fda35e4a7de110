// Message pop-ups (a stack of 8 glyph-text lines that slide in, stay and may
// add a bonus), the kill-combo counter and the boss icons' places (5 tracked
// objects, stepped and drawn by the world's IconQueue, which owns the pool
// they track). Command functions: -1 steps, -2 draws, -3 clears, anything
// else adds. Called by the mode logic, the HUD, the reset and the world's
// behaviours.
#pragma once

#include <cstdint>
#include <utility>

namespace Trelvo {

struct MessageSlot {
  int32_t id;  // text line; above 0 while in use
  float size;  // glyph scale, share of the stack height, lifetime
  int32_t delay, age, slide, yOffset, bonus;
};
struct IconSlot {
  int32_t object;  // pool slot; 0 or less: free
  float size;
  int32_t yOffset;
};
struct MessageState {
  MessageSlot messages[8];
  int32_t kills, killFlag, killDelay;
  IconSlot icons[5];
};
extern MessageState gMessages;
// The screen effects' pop pulse; the icons are drawn at its scale.
extern float gPopScale;

// id: -1 step, -2 draw at (size, bonus) as x, y, -3 clear, else add the text
// line with size x 100, bonus points and a delay in steps.
void ShowMessage(int32_t id, int32_t size, int32_t bonus, int32_t delay);
// window >= 1: a kill opening a burst window of that many steps; 0: step.
void PushMessage(int32_t window, int32_t flag);

// The two stacks' shared steps. Seven (or four) bubble passes: a slot that
// `sinks` trades places with the one below it.
template <typename Slot, int N, typename Sinks>
void SettleStack(Slot (&slots)[N], Sinks sinks) {
  for (int pass = 0; pass < N - 1; ++pass) {
    for (int k = 0; k < N - 1; ++k) {
      if (sinks(slots[k])) std::swap(slots[k], slots[k + 1]);
    }
  }
}
// Eases a place a fifth of the way, in double precision, toward zero.
void EaseStackPlace(int32_t* offset, int32_t target);

}  // namespace Trelvo
