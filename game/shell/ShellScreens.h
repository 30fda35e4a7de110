// The shell's screens and their small machines, as the main loop and start-up
// call them: the pause menu, the mode logic and HUD, fades and pulses.
#pragma once

#include <cstdint>

namespace Trelvo {

// Pause menu: one step a frame while paused; the command for the main loop
// (0 nothing, 1 resume, 2 restart, 10 display, 20 feature switch, 21 add a
// folder, -1 save and quit).
int32_t PauseMenu();
extern int32_t gGuidePage;  // GUIDE BOOK page 0..7
void BuildSivveltHelp();
// Makes again the help graphs a renderer's new device took with the old one
// (a window mode change on Direct3D 9); leaves the back screen as draw target
// when it made one.
void RemakeLostSivveltHelp();

// The arcade shell: phases, credits, ranking (every frame) and its drawing.
void UpdateHudMode();
void DrawHudScreens();

void PopScale(int32_t code, int32_t x, int32_t y);
void FlashPulse(int32_t code);
int32_t ScreenFade(int32_t code);
void CoinSlot(int32_t code, int32_t x, int32_t y, float scale);

}  // namespace Trelvo
