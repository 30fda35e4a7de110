// State of the arcade shell's phase machine (UpdateHudMode, ShellScreens.h)
// beyond the shared globals of ShellState.h: the input pulses, the ranking
// entry, the air counters and the credit notice. The HUD reads it.
#pragma once

#include <cstdint>

namespace Trelvo {

struct ModeState {
  // Inputs with a hold count (ticks held) and a pulse (first tick, then
  // every 6th): A or B, UP, DOWN, LEFT, RIGHT, COIN, START (or Insert).
  enum Which { kAB, kUp, kDown, kLeft, kRight, kCoin, kStart, kInputCount };
  struct Input {
    int32_t held = 0;
    int32_t pulse = 0;
  };
  Input inputs[kInputCount];
  int32_t rankPos = -1;         // the ranking place the score takes, -1 none
  int32_t entryName[3] = {0, 0, 0};  // letters 0..36
  int32_t entryLetter = 0;      // letter being chosen; 3 done
  int32_t entryBlink = 0;       // 0..26
  int32_t noAirTicks = 0, fullAirTicks = 0;
  int32_t coinNotice = 0;       // 0, or 2..90 while the credit notice shows
};
extern ModeState gMode;

void ResetModeState();

}  // namespace Trelvo
