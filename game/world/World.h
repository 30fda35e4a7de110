// What the shell calls and reads of the game world: the camera and the
// world-to-screen draws, screen effects, render layers, stages and cells,
// placed map objects, the object pool's update, spawning and drawing, and the
// start-up tables. Implemented by the modules of game/world.
#pragma once

#include <cstdint>

#include "GameObject.h"

namespace Trelvo {

// ---- Camera and world-to-screen drawing ----
extern float gCamX, gCamY, gDSPs, gCamOffX, gCamOffY;
extern int32_t gCamHold;
extern float gLayoutScale;  // scale of the current layer (set by LayerOp 1)
void UpdateCamera(float x, float y, float zoom, int32_t code);
void UpdateCameraOffset(float a, float b, float c);
void DrawWorldSpriteXY(float x, float y, double cx, double cy, float scaleX, float scaleY, float angle, int32_t graph,
                       int32_t reverse);
void DrawScreenSprite(float x, float y, float cx, float cy, float scale, float angle, int32_t graph, int32_t reverse);

// ---- Screen flashes, shakes and rumble ----
extern float gShakeX, gShakeY;
void ImpactShake(float strength, float distance, int32_t code);
void ScreenFlash(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g);
void ScreenFlash2(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g);

// ---- Render layers ----
// op 1 makes the layer the draw target, 2 gives its graph, 3 post-processes,
// 10 draws it onto another layer (a: target, b: alpha), -1 clears or fades it.
int32_t LayerOp(int32_t layer, int32_t op, int32_t a, int32_t b);
void SetupLayers();

// ---- Stages, cells, tiles, placed objects ----
extern int32_t gVisibleCellSpanBase, gVisibleCellSpan;
extern int32_t gBossTimer;
void ClearStage();
void LoadStage(int32_t map, int32_t placement, int32_t flag);
void PreloadStage(int32_t stage);
void LoadTileTable();
void LoadMapObjectTable();
void DrawStage(int32_t first, int32_t last);
void UpdatePlacedObjects(int32_t record);
void UpdateAnimPhases();
void QueueCellBreak(int32_t code);
void SurfaceLayer(int32_t code, int32_t a, int32_t b);
// 1 and the cell value when (row, column) lies in the grid, else 0.
int32_t MapCellAt(int32_t row, int32_t column, int32_t* value);

// ---- Objects ----
extern int32_t gLastSpawned, gNextSpawnOffset, gPlayerSlot, gLiveEffects;
void UpdateObjects();
void UpdateAttachPoints(GameObject* object);
void TouchMap(GameObject* object);
void ResolveHits();
// The draw order of slots 1..1699, rebuilt on the frames it is due.
extern int32_t gDrawList[kPoolSlots];
extern int32_t gDrawListCount;
void BuildDrawList();
void DrawUnit(GameObject* object);
int32_t SpawnObject(GameObject* record, int32_t category, int32_t type, float x, float y, int32_t extra);
void SpawnEffectCluster(float x, float y, float a, float b, int32_t c);
void LoadBodyPartTable();
void LoadLegPartTable();

// ---- Auto-scroll (placed map objects) ----
extern float gScrollDistance, gScrollStep, gScrollPush, gShaftSkew;
extern int32_t gScrollMark, gScrollHold, gFinaleFlag, gPlayerPushing, gPushCount;

}  // namespace Trelvo
