// The least of the world's unit services until their modules land: the draw
// order and a plain object drawing, and behaviours that only step the body
// spring (units), move the pending shift (shots) or animate and expire (debris
// and effects). Hits, death sequences and swallowing are the next pieces.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "EnginePort.h"
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

int32_t gDrawList[kPoolSlots];
int32_t gDrawListCount;

void BuildDrawList() {
  gDrawListCount = 0;
  for (int32_t slot = 1; slot < kPoolSlots; ++slot) {
    if (ObjectPool[slot].life > 0) gDrawList[gDrawListCount++] = slot;
  }
  std::stable_sort(gDrawList, gDrawList + gDrawListCount, [](int32_t a, int32_t b) {
    const GameObject &x = ObjectPool[a], &y = ObjectPool[b];
    return x.drawLayer != y.drawLayer ? x.drawLayer < y.drawLayer : x.drawSortKey < y.drawSortKey;
  });
}

void DrawUnit(GameObject* o) {
  const int32_t image = o->ownedImages[0] != -1 ? o->ownedImages[0] : o->sourceImages[0];
  if (image == -1) return;
  const bool faded = o->opacity < 255;
  if (faded) eng::SetBlendModeParam(17, o->opacity);
  DrawWorldSprite((float)o->posX, (float)o->posY, (float)o->halfW, (float)o->halfH, o->scaleX, o->heading, image,
                  o->mirror == 1 ? 0 : 1);
  if (faded) eng::SetBlendModeParam(17, 255);
}

void SpawnEffectCluster(float, float, float, float, int32_t) {}

void UpdatePlayer(GameObject* o) { StepTween(o->tweens); }
void UpdateEnemy(GameObject* o) { StepTween(o->tweens); }
void UpdateKind64(GameObject* o) { StepTween(o->tweens); }

void UpdateShot(GameObject* o) { ApplyPendingShift(o, 0, -9999, 1.0f); }

void UpdateDebris(GameObject* o) {
  o->scaleX += o->scaleRate;
  const int32_t period = o->animPeriod;
  if (period >= 1 && period <= 10 && gPlayMod[period] == 0) o->animFrame += 1;
  if (o->animFrame >= o->animFrames) {
    if (o->animLoop == 0) {
      StartObjectDeath(o, 0);
    } else {
      o->animFrame -= o->animLoop;
    }
  }
}

}  // namespace Trelvo
