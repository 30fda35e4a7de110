// The least of the shell's screens until they are built: the menu answers
// what a hook tells it (nothing by default), the reset clears the pool's
// owned images and the progress values, and the HUD draws nothing.
#include <cstring>

#include "EnginePort.h"
#include "ShellLeast.h"
#include "ShellScreens.h"
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

int32_t (*gPauseMenuHook)() = nullptr;
float gPopScale = 1.0f;
int32_t gGuidePage;

int32_t PauseMenu() { return gPauseMenuHook ? gPauseMenuHook() : 0; }
void BuildSivveltHelp() {}
void UpdateHudMode() {}
void DrawHudScreens() {}

void ResetGameState(int32_t mode) {
  for (int slot = 1; slot < kPoolSlots; ++slot) {
    GameObject& object = ObjectPool[slot];
    object.life = 0;
    for (int32_t& image : object.ownedImages) {
      if (image != -1) {
        eng::DeleteEngineHandle(image);
        image = -1;
      }
    }
  }
  gStageClear = gTIME = 0;
  gPLYy = 0;
  if (mode == 0) {
    gGamePhase = 0;
    gHudHp = 1000;
    gHudGauge = 0;
    gLives = 3;
    gScore = gSTAGE = gContinues = 0;
    std::memset(gRECODE, 0, 300 * sizeof gRECODE[0]);
  }
}

void SpawnPlayer(int32_t, int32_t, int32_t) {}
void PopScale(int32_t code, int32_t, int32_t) {
  if (code == 1) gPopScale = 0.98f;
}
void FlashPulse(int32_t) {}
int32_t ScreenFade(int32_t) { return 0; }
void CoinSlot(int32_t, int32_t, int32_t, float) {}
void DrawBanner(int32_t, int32_t, float, int32_t, float, int32_t, int32_t) {}
void SurfaceLight(int32_t, float, int32_t, int32_t) {}
void UpdateSurfaceWave() {}

}  // namespace Trelvo
