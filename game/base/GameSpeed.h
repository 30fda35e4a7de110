// The game's speed, slowed by the player's attacks and recovered a step every
// frame end: FFSlow 0..100 and its hold (ShellState.h). Called by the main
// loop and the world's attacks.
#pragma once

#include <cstdint>

namespace Trelvo {

// level >= 0 sets the speed and holds it that many frames; -1 recovers a
// step and sets gSpeedFlag; -3 returns the speed.
int32_t SetGameSpeed(int32_t level, int32_t hold);
// One frame's recovery: the hold counts down, then the speed steps to 100.
void RecoverSpeed();
// gFrameMod[10] at or above this runs the frame's play.
int32_t SpeedThreshold();

}  // namespace Trelvo
