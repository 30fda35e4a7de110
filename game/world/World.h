// What the shell and the world's own modules call and read of the game world:
// the camera and the world-to-screen draws, screen effects, render layers,
// stages, cells and tiles, placed map objects, the stamped mark layer, the
// sprite helpers, the object pool's spawning, update and queries, and the
// services of the unit behaviours. Implemented by the modules of game/world.
#pragma once

#include <cstdint>

#include "EffectRows.h"
#include "GameObject.h"

namespace Trelvo {

// ---- Camera and world-to-screen drawing (Camera.cpp) ----
extern float gCamX, gCamY, gDSPs, gCamOffX, gCamOffY;
extern float gCamFollowFast, gCamFollowSlow, gCamZoomRateFast, gCamZoomRateSlow;
extern int32_t gCamHold;
extern float gViewRadius, gViewLeft, gViewRight, gViewTop, gViewBottom;
extern int32_t gCamCellX, gCamCellY, gCamXi, gCamYi;
extern float gCamLeadX, gCamLeadY;
extern float gDirectDraw, gDirectOffX, gDirectOffY;
// Codes: -9 step, -5 point the mapping, -1 jump, 0 and other negatives set
// the target, 1 or more set the target and hold fast following that long.
void UpdateCamera(float x, float y, float zoom, int32_t code);
void UpdateCameraOffset(float a, float b, float c);
void DrawWorldSprite(float x, float y, float cx, float cy, float scale, float angle, int32_t graph, int32_t reverse);
void DrawWorldSpriteXY(float x, float y, double cx, double cy, float scaleX, float scaleY, float angle, int32_t graph,
                       int32_t reverse);
void DrawWorldRectSprite(float x, float y, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t cx, int32_t cy,
                         float scaleX, float scaleY, float angle, int32_t graph, int32_t reverse);
void DrawScreenSprite(float x, float y, float cx, float cy, float scale, float angle, int32_t graph, int32_t reverse);
void DrawWorldMarker(float x, float y, int32_t n, float k);
// The camera's compiled-in values (tests).
void ResetCameraState();

// ---- Screen flashes, shakes and rumble (ScreenFx.cpp) ----
extern float gShakeX, gShakeY;
// r >= 0, hold >= 0: start a flash; hold < 0: tint slot `distance`;
// r -1 step, -2 draw, -3 clear.
void ScreenFlash(int32_t r, int32_t g, int32_t b, int32_t distance, int32_t hold, int32_t fadeIn, int32_t fadeOut);
void ScreenFlash2(int32_t r, int32_t g, int32_t b, int32_t distance, int32_t hold, int32_t fadeIn, int32_t fadeOut);
void ScreenShake(float strength, int32_t distance);
void ImpactShake(float strength, float direction, int32_t distance);
void PadRumble(float strength);
// 1 below 50 px, falling to 0 at 300 px.
float EffectDistanceFactor(int32_t distance);
struct FlashSum {
  int32_t r, g, b;
};
FlashSum FlashBankSum(int bank);
int32_t FlashBankLevel(int bank, int slot);
float ImpactStrength();
float ShakeStrength();
int32_t RumbleAccumulator();
void ResetScreenFxState();

// ---- Render layers (Layers.cpp) ----
// op 1 makes the layer the draw target, 2 gives its graph, 3 post-processes,
// 10 draws it onto another layer (a: target, b: alpha), -1 clears or fades it.
int32_t LayerOp(int32_t layer, int32_t op, int32_t a, int32_t b);
void SetupLayers();
constexpr int kPostParamBytes = 800;
extern uint8_t PostParams[kPostParamBytes];
void ResetLayerState();

// ---- Stages (Stage.cpp) ----
constexpr int kMapRows = 96, kMapColumns = 864;
constexpr int kMapCells = kMapRows * kMapColumns;
constexpr int kMapFileBytes = kMapCells * 2;
constexpr int kPlacementFileBytes = 606000;
constexpr int kPlacedRecords = 500;
extern int16_t gTileGrid[kMapRows][kMapColumns];
extern int16_t gCellGrid[kMapRows][kMapColumns];
extern uint8_t gPlacementImage[kPlacementFileBytes];
extern int32_t gParallaxOn;
extern float gLayerParallax[12];
struct CellBounds {
  int32_t left, top, right, bottom;
};
extern CellBounds gCellBounds;
struct PlayLimits {
  int32_t top, bottom, left, right;
};
extern PlayLimits gLoadedLimits, gPlayLimits;
extern int32_t gParallaxAnchorX, gParallaxAnchorY;
extern float gAnchorWeightX, gAnchorWeightY;
extern int32_t gBackTile, gAltBackTile;
extern int32_t gEdgeFills[12][25];
extern int32_t gEntryCode;
void PreloadStage(int32_t stage);
void LoadStage(int32_t placement, int32_t map, int32_t entry);
void ClearStage();
void FinishStageLoad();
// Filled cache slots (0..10).
int32_t StageCacheCount();
void ResetStageState();

// ---- Cells (Cells.cpp) ----
extern int32_t gFinaleFlag;
extern int32_t gLastStruckCellX, gLastStruckCellY;
int32_t ReadCell(int32_t row, int32_t column);
int32_t TestCell(int32_t row, int32_t column);
void BreakCell(int32_t row, int32_t column, int32_t force);
void QueueCellBreak(int32_t row, int32_t column = 0);
void CollideWithCells(int32_t slot, int32_t threshold, float bounce);
// 1 and the cell value when (row, column) lies in the grid, else 0.
int32_t MapCellAt(int32_t row, int32_t column, int32_t* value);
struct QueuedBreak {
  int32_t timer, row, column;
};
const QueuedBreak* CellBreakQueue();  // 20 entries
// Spawn parameters the cell code sets before it spawns a chip.
struct ChipParams {
  int32_t pieceFlag, halfW, halfH;
};
extern ChipParams gChipParams;
void ResetCellState();

// ---- Tiles and stage drawing (Tiles.cpp) ----
constexpr int kTileRows = 2000;
constexpr int kTileColumns = 15;
extern int32_t TileTable[kTileRows][kTileColumns];
extern int32_t gTileImages[kTileRows];
extern int32_t gAnimPhase[4][21];
extern int32_t gVisibleCellSpanBase, gVisibleCellSpan;
extern float gParallaxCamX, gParallaxCamY;
struct VisibleRange {
  int32_t firstRow, lastRow, firstColumn, lastColumn;
};
extern VisibleRange gVisibleRange;
void LoadTileTable();
void UpdateAnimPhases();
void DrawStage(int32_t first, int32_t last);
void DrawEdgeFills(int32_t layer);
void DrawTileLayer(int32_t layer);
void ResetTileState();

// ---- Placed map objects (MapObjects.cpp) ----
struct PlacedObject {
  float x, y;  // left edge, bottom edge
  float rotation;
  float scale;
  int32_t serial;  // 0 free
  int32_t cls;
  int32_t type;
  int32_t image;
  int32_t width, height;
  int32_t halfWidth, halfHeight;
  int32_t column, row;
  int32_t cellsAcross, cellsDown;
  int32_t halfCellsAcross, halfCellsDown;
  int32_t drawHalfHeight;
  int32_t screenX, screenY;
  int32_t repeatsAcross, repeatsDown;
  int32_t parameter;
  int32_t valueA, valueB;
  int32_t updates;
  int32_t state[4];
  int32_t behaviour;
};
extern PlacedObject gPlaced[kPlacedRecords];
extern int32_t MapObjectTable[kTileRows][kTileColumns];
extern int32_t gMapObjectImages[kTileRows];
extern int32_t gPlacedSerial;
extern int32_t gBossTimer;
extern float gScrollDistance, gScrollStep, gScrollPush, gShaftSkew, gRumbleLevel;
extern int32_t gScrollMark, gScrollHold, gPlayerPushing, gPushCount;
void LoadMapObjectTable();
// Installs one placement into its record; called by LoadStage.
void InitPlacedObject(int32_t record, int32_t type, int32_t parameter, int32_t column, int32_t row, int32_t across,
                      int32_t down, int32_t valueA, int32_t valueB, int32_t rotation);
// Frees records 1..499.
void FreePlacedObjects();
int32_t PlacedObjectClass(int32_t record);  // 0 for a free record
void UpdatePlacedObjects(int32_t record);
void DrawPlacedObject(int32_t record);
void ResetMapObjectState();
// Fills a 2000-row table from built-in rows and loads each sheet row's images
// ("sys/<prefix>%04d.png"), copying fields from firstCopied on into the rows
// the sheet fills; `sized` completes a row from its first image.
void LoadSheetTable(int32_t (*table)[kTileColumns], int32_t* images, const int32_t (*rows)[kTileColumns],
                    int rowCount, const char* prefix, int firstCopied, void (*sized)(int32_t* row, int32_t image));

// ---- Stamped mark layer (StampLayer.cpp) ----
extern int32_t gSurfaceTiles[10][6];
extern int32_t gSurfaceRowY[10];
extern int32_t gSurfaceColX[6];
struct StampCopy {
  int32_t inUse, row, column;
  float insideX, insideY;
};
struct StampReport {
  float x, y;
  int32_t row, column;
  float insideX, insideY;
  StampCopy copies[3];  // vertical, horizontal, diagonal
};
// 1 create (with -2), 3 the wrap step, 0 draw the visible tiles.
void SurfaceLayer(int32_t command, int32_t a, int32_t b);
int32_t StampSurface(int32_t command, float x, float y, int32_t size);
void StampSurfaceCell(float x, float y);
const StampReport& LastStampReport();
int32_t SurfaceTile(int32_t row, int32_t column);
void ResetStampLayerState();

// ---- Sprite helpers and the two-bone solver (SpriteHelpers.cpp) ----
int32_t CopyGraphToScreen(int32_t graph);
int32_t MakeChannelMaskCopy(int32_t graph);
void MakeMaskedCopy(int32_t graph, int32_t* out, int32_t mirror, int32_t k);
void MakeMaskedCopyAt(int32_t graph, int32_t* out, int32_t mirror, int32_t k);
void MakeScaledCopy(int32_t* handle, float scale);
struct PaintArgs {
  int32_t piece, image, mask;  // image: the scratch or the chip's shape
  float anchorX, anchorY;
  int32_t centreX, centreY;
  float angle;
  float pointX, pointY;
  float baseAngle;
  int32_t mirror;
  float scale;
};
void PaintPieceFromImage(const PaintArgs& args);
void PaintPieceWithOverlay(const PaintArgs& args, int32_t* chip);
void SolveTwoBoneIk(float reach, float first, float second, float* out1, float* out2);
void ResetSolverState();

// ---- Spawning (Spawn.cpp) ----
extern float gSpawnPoint1X, gSpawnPoint1Y, gSpawnPoint2X, gSpawnPoint2Y, gSpawnPoint3X, gSpawnPoint3Y, gSpawnPoint4X,
    gSpawnPoint4Y;
int32_t SpawnObject(GameObject* record, int32_t category, int32_t type, float x, float y, int32_t extra);
// Spawns into the first slot of first..last that takes it: gLastSpawned and
// the record's `slot` name it; 0 when none did.
int32_t SpawnIntoRange(int32_t first, int32_t last, int32_t category, int32_t type, float x, float y, int32_t extra);
void SpawnShot(const GameObject* spawner, int32_t type, int32_t mode);
void SpawnUnit(const GameObject* spawner, int32_t type);
void SpawnEffect(const GameObject* spawner, int32_t row, int32_t mode);
void SpawnDebris(const GameObject* spawner, int32_t row, int32_t mode, int32_t extra);
void LaunchLastSpawned(const GameObject* object, float heading, float speed, float spin, int32_t shift);
int32_t LinkLastSpawnedChild(GameObject* parent, int32_t i, int32_t life);
int32_t PlaceChildObject(GameObject* parent, int32_t i, int32_t x, int32_t y, float heading, float scale);
void BuildHitMask(GameObject* object, int32_t a, int32_t b, int32_t c, int32_t d, int32_t v);

// ---- Object update (ObjectUpdate.cpp) ----
extern int32_t gHoldTicksA, gHoldTicksB, D360;
void UpdateObjects();
// The player characters face their side: last in a frame's update, where a
// drawn frame's drawing set it before, so that undrawn frames turn them too.
void FacePlayersBySide();
int32_t UpdateObject(GameObject* object);
void MoveObject(GameObject* shot);
void WrapObjectAngles(GameObject* unit);
int32_t DistanceToCamera(GameObject* object);
int32_t ApplyPendingShift(GameObject* object, int32_t a, int32_t target, float rate);
void ApplyHorizontalBounds(GameObject* object, int32_t a, int32_t b, int32_t c, int32_t d, float pull);
void SteerAlongWall(GameObject* object, float step);
void AvoidPlayerOverlap(GameObject* object, int32_t reach, float push);
void SpawnDriftStep(GameObject* unit);
void MaybeSpawnKind64(GameObject* unit);
void ResetUpdateState();

// ---- Queries and small utilities (Queries.cpp) ----
extern int32_t gTargetExclude[10];
int32_t DirectionToObject(const GameObject* object, int32_t slot);
int32_t FindNearestTarget(const GameObject* object, int32_t maxDist, int32_t teamFilter, int32_t category,
                          int32_t edibleFilter, int32_t strict);
int32_t FindNearestUnit(const GameObject* object, int32_t maxDist);
int32_t FindUnitAtPoint(const GameObject* object, int32_t x, int32_t y, int32_t r);
int32_t CountUnits(int32_t category, int32_t type, int32_t kind, int32_t subKind);
// a >= 0 sets the profile up (0), -1 reads it by angle, -2 mirrored.
int32_t ExtentProfile(GameObject* object, float angle, int32_t a, int32_t b);
void EaseToward(float* value, float target, float rate);
int32_t EaseIntToward(int32_t* value, int32_t target, float rate);
int32_t StepTowardGameFrames(int32_t* value, int32_t target, int32_t step);
int32_t AddGauge(GameObject* object, int32_t amount);
void PlayObjectSound(const GameObject* object, int32_t id, int32_t mode, float volume, int32_t rate);
void UpdateGoroLoop(float strength, int32_t distance);

// ---- Body-part and leg-part tables (PartTables.cpp) ----
constexpr int kBodyRows = 1000;
constexpr int kPartColumns = 15;
constexpr int kLegPoseValues = 96;  // reaches 0..31, upper angles 32.., lower angles 64..
extern int32_t BodyPartTable[kBodyRows][kPartColumns];
extern int32_t BodyPartPictures[kBodyRows];
extern int32_t LegPartTable[kBodyRows][kPartColumns];
extern int32_t LegPartPictures[kBodyRows];
extern float LegPoseTable[kBodyRows][kLegPoseValues];
extern const float LegReachFactors[32];
void LoadBodyPartTable();
void LoadLegPartTable();

// ---- Tweens (Tweens.cpp); a record's address is that of its first slot ----
void StepTween(TweenSlot* slot);
void SetTweenTarget(TweenSlot* slot, float target, float speed);
void AddTweenVelocity(TweenSlot* slot, float amount);

// ---- Attachment points (AttachPoints.cpp), map contact (MapContact.cpp) ----
void UpdateAttachPoints(GameObject* object);
void TouchMap(GameObject* object);

// ---- Collision and hit resolution (Hits.cpp) ----
// The swing's message allowance: message 289 once per swing.
extern int32_t gSwingMsgLeft;
void ResolveHits();
// Shape tests and the contact of one pair, by slots (ApplyHit: the record).
int32_t TestRotatedHit(int32_t mask, int32_t point);
int32_t TestSweptPoint(int32_t body, int32_t point);
int32_t TestBoxOverlap(int32_t a, int32_t b);
int32_t PushApart(int32_t a, int32_t b);
int32_t TestMaskOverlap(int32_t a, int32_t b);
void ApplyHit(GameObject* object, int32_t partner);

// ---- Damage, destruction and swallowing (Damage.cpp) ----
void HitUnit(GameObject* object, int32_t attacker);
// One step of the staged destruction (actionTimer 9500..9999).
void DestroySequence(GameObject* object);
void SplitImage(GameObject* object);
void ShatterImage(GameObject* object);
void UpdateSwallowed(GameObject* object);
void StartObjectDeath(GameObject* object, int32_t immediate);

// ---- Explosions, splashes and debris bursts (Explosions.cpp) ----
void SpawnExplosion(int32_t x, int32_t y, float strength, float shake, int32_t noFlash);
void SpawnDebrisBurst(int32_t x, int32_t y, float strength);
void SpawnEffectCluster(float x, float y, float size, float velX, int32_t withRing);
void SpawnImpactEffects(GameObject* object, float size, int32_t force);

// ---- Shot, debris and effect behaviours (Shots.cpp, Debris.cpp) ----
void UpdateShot(GameObject* object);
void UpdateDebris(GameObject* object);

// ---- Object drawing (Drawing.cpp) ----
// The draw order: entries 1..1699 of all slots, rebuilt on frames whose
// counter mod 9 is 1 (entry 0 stays 0).
extern int32_t gDrawList[kPoolSlots];
extern int32_t gDrawListCount;
// 1..4 while the background media show a picture (set by that feature).
extern int32_t SivveltDisplayLevel;
void BuildDrawList();
void DrawUnit(GameObject* object);

// ---- Unit behaviours (Player.cpp, PlayerAttacks.cpp, Enemy.cpp,
// EnemyRules.cpp, Bosses.cpp, Followers.cpp) ----
// Ticks the spit has run without a break (the hold hint).
extern int32_t gHoldMsgTicks;
// Images of the thrown objects by unit type (1, 3, 5 and 21 for followers;
// entries 0, 3, 6, 9 and 12 used), the type-1 charged shot's three images
// and the thrown coin's.
extern int32_t* const gThrowImages[22];
extern int32_t* const gPoopImages;
extern int32_t& gCoinImage;
void UpdatePlayer(GameObject* object);
void UpdateEnemy(GameObject* object);
void UpdateKind64(GameObject* object);
// Escort slots of the formation boss alive (0: empty).
constexpr int kEscortSlots = 30;
extern int32_t gEscorts[kEscortSlots];
void ResetBossState();

// ---- Boss icons (BossIcons.cpp) ----
// code -1 step, -2 draw at (a, b), -3 clear, >= 0 track that pool slot at a percent.
void IconQueue(int32_t code, int32_t a, int32_t b);

// ---- Game reset and player spawn (GameReset.cpp) ----
// Game reset: 0 new game, 1 stage start, -1 stage intro.
void ResetGameState(int32_t mode);
void SpawnPlayer(int32_t x, int32_t y, int32_t carry);

// Every module of the world back to its compiled-in state (tests).
void ResetWorldState();

}  // namespace Trelvo
