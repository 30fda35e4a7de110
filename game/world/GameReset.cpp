// The game reset (new game, stage start, stage intro) and the player spawn:
// clears the pool, pop-ups, icons and shakes, then resets progress, loads the
// stage, places the camera and spawns the player by mode. Called by start-up,
// the main loop's RESTART, the mode logic and the placed map objects.
#include <cstring>

#include "EnginePort.h"
#include "Messages.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "SurfaceLight.h"
#include "World.h"

namespace Trelvo {

namespace {

// Stages: the intro's, the title's (new game) and the first stage.
constexpr int32_t kIntroStage = 2, kTitleStage = 5, kFirstStage = 21;
constexpr int32_t kPlayerCategory = 52;
constexpr int32_t kFirstUnitSlot = 500, kLastUnitSlot = 799;
// Text line greeting a stage start, and the ticks it adds to the clocks.
constexpr int32_t kStageStartLine = 293, kStageStartTicks = 300;

// A stage of play: no delayed breaks left, its map and objects, the surface
// light and mark layer made afresh, the camera lead at rest.
void LoadPlayStage(int32_t stage) {
  QueueCellBreak(-2);
  LoadStage(stage, stage, 0);
  SurfaceLight(-1, -1.0f, 0, 0);
  SurfaceLayer(1, -2, 0);
  UpdateCameraOffset(0.0f, 0.0f, 0.01f);
}

}  // namespace

void ResetGameState(int32_t mode) {
  for (int slot = 1; slot < kPoolSlots; ++slot) {
    GameObject& object = ObjectPool[slot];
    object.life = 0;
    for (int32_t& image : object.ownedImages) {
      if (image == -1) continue;
      eng::DeleteEngineHandle(image);
      image = -1;
    }
  }
  ImpactShake(-1.0f, 0.0f, 0);
  IconQueue(-3, 310, 0);
  ShowMessage(-3, 450, 0, 0);
  gPLYy = 0.0f;
  gScrollMark = gScrollHold = gStageClear = gFinaleFlag = gTIME = 0;
  gScrollDistance = 0.0f;

  if (mode == -1 || mode == -2) {
    LoadStage(kIntroStage, kIntroStage, 0);
    UpdateCamera(150.0f, 250.0f, 8.4f, -1);
  } else if (mode == 0) {
    gGamePhase = 0;
    gHudHp = 1000;
    gHudGauge = 0;
    gLives = 3;
    gScore = gSTAGE = gContinues = 0;
    std::memset(gRECODE, 0, 300 * sizeof gRECODE[0]);  // 300..599 are the saved progress
    LoadPlayStage(kTitleStage);
    SwitchBgm(-1);
    UpdateCamera(150.0f, 250.0f, 7.85f, -1);
    gPLYx = 96.0f;
    gPLYy = 256.0f;
  } else if (mode == 1) {
    gSTAGE += 1;
    gOxygen = 1000;
    gStageMisses = 0;
    SpawnPlayer(120, 60, 0);
    LoadPlayStage(kFirstStage);
    if (gSavedMode == 0) {
      ShowMessage(kStageStartLine, 500, 0, 20);
      gTIME += kStageStartTicks;
      gRECODE[0] += kStageStartTicks;
    }
  }
}

void SpawnPlayer(int32_t x, int32_t y, int32_t carry) {
  const int32_t type = 2 * gCharacter + 1;
  gNextSpawnOffset = gLastSpawned = 0;
  for (int32_t slot = kFirstUnitSlot; slot <= kLastUnitSlot; ++slot) {
    GameObject& record = ObjectPool[slot];
    if (SpawnObject(&record, kPlayerCategory, type, (float)x, (float)y, -1) == 1) {
      record.slot = slot;
      gLastSpawned = slot;
      break;
    }
  }
  const int32_t slot = gLastSpawned;  // 0: the pool's scratch record
  gNextSpawnOffset = 10;
  gPlayerSlot = slot;
  gCoinMsgShown = gBehindTicksX = gBehindTicksY = gPlayerDown = 0;
  GameObject& player = ObjectPool[slot];
  player.isPlayer = 1;
  player.team = 0;
  player.playerMark = 1;
  player.size = 2;
  player.invulnerable = 60;
  player.velY = 16.0f;
  if (carry == 0) gLives -= 1;
}

}  // namespace Trelvo
