// The least of the game world that the shell needs until the world's own
// modules land: the camera's jump and offsets, the world-to-screen draws, the
// layer screens with their target, composite and end-of-frame operations, an
// empty stage and an object pool that spawns nothing. Each piece goes when its
// module arrives.
#include <cstring>

#include "EnginePort.h"
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

GameObject ObjectPool[kPoolSlots];

float gCamX = 500, gCamY = 500, gDSPs = 6.5f, gCamOffX, gCamOffY;
int32_t gCamHold;
float gLayoutScale = 1.0f;
float gShakeX, gShakeY;
int32_t gVisibleCellSpanBase, gVisibleCellSpan;
int32_t gBossTimer;
int32_t gLastSpawned, gNextSpawnOffset, gPlayerSlot, gLiveEffects;
int32_t gDrawList[kPoolSlots];
int32_t gDrawListCount;
float gScrollDistance, gScrollStep, gScrollPush, gShaftSkew;
int32_t gScrollMark, gScrollHold, gFinaleFlag, gPlayerPushing, gPushCount;

namespace {

// Layer 0 is the back screen; 1..7 the 2000-square world layers, 8 the HUD
// at half size, 9..11 the glow layers at a quarter (kinds 1 and 2 add).
struct Layer {
  int32_t graph;
  double scale;
  int32_t kind;
};
Layer gLayers[12];
constexpr int kLayerSpace = 2000;

void UpdateCameraOffsets() {
  gCamOffX = 1000 - gCamX * gDSPs;
  gCamOffY = 1000 - gCamY * gDSPs;
}

}  // namespace

void UpdateCamera(float x, float y, float zoom, int32_t code) {
  if (code == -1) {
    if (x > -9998) gCamX = x;
    if (y > -9998) gCamY = y;
    if (zoom > 0) gDSPs = zoom;
    gCamHold = 0;
  }
  UpdateCameraOffsets();
}

void UpdateCameraOffset(float, float, float) {}

void DrawWorldSpriteXY(float x, float y, double cx, double cy, float scaleX, float scaleY, float angle, int32_t graph,
                       int32_t reverse) {
  if (!gDrawnFrame) return;
  const float s = gLayoutScale < 0.999f ? gLayoutScale : 1.0f;
  eng::DrawGraphRotatedScaledXY((int)((x * gDSPs + gCamOffX) * s), (int)((y * gDSPs + gCamOffY) * s), (int)cx,
                                (int)cy, scaleX * gDSPs * s, scaleY * gDSPs * s, angle, graph, 1, reverse, 0);
}

void DrawScreenSprite(float x, float y, float cx, float cy, float scale, float angle, int32_t graph,
                      int32_t reverse) {
  const float s = gLayoutScale;
  eng::DrawGraphRotatedAboutCentre((int)(x * s), (int)(y * s), (int)cx, (int)cy, scale * s, angle, graph, 1, reverse,
                                   0);
}

void ImpactShake(float, float, int32_t) {}
void ScreenFlash(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void ScreenFlash2(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

void SetupLayers() {
  for (Layer& layer : gLayers) {
    if (layer.graph > 0) eng::DeleteEngineHandle(layer.graph);
    layer = {-1, 1.0, 0};
  }
  gLayers[0] = {-2, 1.0, 0};
  for (int i = 1; i <= 11; ++i) {
    const double scale = i == 8 ? 0.5 : i >= 9 ? 0.25 : 1.0;
    const int32_t kind = i == 10 ? 1 : i == 11 ? 2 : 0;
    const int size = (int)(kLayerSpace * scale);
    gLayers[i] = {eng::CreateDrawableGraph(size, size, 1), scale, kind};
  }
}

int32_t LayerOp(int32_t layer, int32_t op, int32_t a, int32_t b) {
  if (layer < 0 || layer > 11) return 0;
  Layer& source = gLayers[layer];
  if (op == 1) {
    eng::SetBlendModeParam(source.kind ? 18 : 17, 255);
    gLayoutScale = (float)source.scale;
    eng::SetDrawTarget(source.graph);
  } else if (op == 2) {
    return source.graph;
  } else if (op == 10 && a >= 0 && a <= 11) {
    const Layer& target = gLayers[a];
    gLayoutScale = 1.0f;
    eng::SetDrawTarget(target.graph);
    const bool blended = source.kind != 0 || b < 255;
    if (blended) eng::SetBlendModeParam(17 + source.kind, b);
    if (gDrawnFrame) {
      const double s = source.scale;
      const int centre = (int)(1000 * s);
      if (a == 0) {
        eng::DrawGraphRotatedAboutCentre((int)(gScreenCX + gShakeX * s), (int)(gScreenCY + gShakeY * s), centre,
                                         centre, gLayerScale / s, gViewTilt, source.graph, 1, 0, 0);
      } else {
        const double t = target.scale;
        eng::DrawGraphRotatedAboutCentre((int)(1000 * t), (int)(1000 * t), centre, centre, t / s,
                                         layer == 8 ? -0.9 * gViewTilt : 0.0, source.graph, 1, 0, 0);
      }
    }
    if (blended) eng::SetBlendModeParam(17, 255);
  } else if (op == -1) {
    eng::SetDrawTarget(source.graph);
    if (source.kind == 0) {
      eng::ClearDrawTarget();
    } else {
      const int size = (int)(kLayerSpace * source.scale);
      eng::SetBlendModeParam(17, source.kind == 1 ? 100 : 255);
      eng::DrawRectangle(0, 0, size, size, gColBlack, 1);
      eng::SetBlendModeParam(17, 255);
    }
    eng::SetDrawTarget(-2);
  }
  return 0;
}

void ClearStage() {}
void LoadStage(int32_t, int32_t, int32_t) {}
void PreloadStage(int32_t) {}
void LoadTileTable() {}
void LoadMapObjectTable() {}
void DrawStage(int32_t, int32_t) {}
void UpdatePlacedObjects(int32_t) {}
void UpdateAnimPhases() {}
void QueueCellBreak(int32_t) {}
void SurfaceLayer(int32_t, int32_t, int32_t) {}
int32_t MapCellAt(int32_t, int32_t, int32_t* value) {
  *value = -1;
  return 0;
}

void UpdateObjects() {}
void UpdateAttachPoints(GameObject*) {}
void TouchMap(GameObject*) {}
void ResolveHits() {}
void BuildDrawList() { gDrawListCount = 0; }
void DrawUnit(GameObject*) {}
int32_t SpawnObject(GameObject*, int32_t, int32_t, float, float, int32_t) { return 0; }
void SpawnEffectCluster(float, float, float, float, int32_t) {}
void LoadBodyPartTable() {}
void LoadLegPartTable() {}

}  // namespace Trelvo
