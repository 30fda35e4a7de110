// Message pop-ups (a stack of 8 glyph-text lines that slide in, stay and may
// add a bonus), the kill-combo counter and the boss icons (5 tracked objects
// drawn as health frames). Command functions: -1 steps, -2 draws, -3 clears,
// anything else adds. Called by the mode logic, the HUD, the reset and the
// world's behaviours.
#pragma once

#include <cstdint>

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
// code -1 step, -2 draw at (a, b), -3 clear, >= 0 track that pool slot at a percent.
void IconQueue(int32_t code, int32_t a, int32_t b);

}  // namespace Trelvo
