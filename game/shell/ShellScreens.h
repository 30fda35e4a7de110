// The shell's screens and their small machines, as the main loop, start-up
// and the world call them: the pause menu, the mode logic and HUD, the game
// reset and player spawn, fades, pulses, the banner and the surface light.
#pragma once

#include <cstdint>

namespace Trelvo {

// Pause menu: one step a frame while paused; the command for the main loop
// (0 nothing, 1 resume, 2 restart, 10 display, 20 feature switch, 21 add a
// folder, -1 save and quit).
int32_t PauseMenu();
extern int32_t gGuidePage;  // GUIDE BOOK page 0..7
void BuildSivveltHelp();

// The arcade shell: phases, credits, ranking (every frame) and its drawing.
void UpdateHudMode();
void DrawHudScreens();

// Game reset: 0 new game, 1 stage start, -1 stage intro.
void ResetGameState(int32_t mode);
void SpawnPlayer(int32_t x, int32_t y, int32_t carry);

extern float gPopScale;
void PopScale(int32_t code, int32_t x, int32_t y);
void FlashPulse(int32_t code);
int32_t ScreenFade(int32_t code);
void CoinSlot(int32_t code, int32_t x, int32_t y, float scale);
void DrawBanner(int32_t code, int32_t a, float b, int32_t c, float d, int32_t e, int32_t f);
void SurfaceLight(int32_t code, float f, int32_t a, int32_t b);
void UpdateSurfaceWave();

}  // namespace Trelvo
