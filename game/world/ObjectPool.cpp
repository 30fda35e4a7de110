// The object pool: its 1700 records, their construction before the entry
// point, the reset values every spawn starts from, and the pool-wide values
// the spawners and the update share.
#include <cstring>

#include "EnginePort.h"
#include "GameObject.h"

namespace Trelvo {

// Holds all game objects in one fixed array, split by slot number into ranges for shots, units,
// debris and effects. ConstructObject zeroes a record and lets ResetObject add the defaults that
// are not zero. ResetObject also works on a used record, where it first has owned images to
// release. Whether a record is in use depends on its life alone, which only ConstructObject sets
// here.
GameObject ObjectPool[kPoolSlots];
// gPlayerSlot and gLastSpawned use 0 for no object, which works because the update starts at slot
// 1.
int32_t gNextSpawnOffset, gLastSpawned, gSpawnSerial = 1, gSpawnRejects, gPlayerSlot;
int32_t gLiveShots, gLiveUnits, gLiveDebris, gLiveEffects;

// The image handles must be real or -1 on entry, because owned ones are deleted. life is not
// touched, so the caller has to set it.
void ResetObject(GameObject* o) {
  for (TweenSlot& tween : o->tweens) tween.active = 0;
  o->heading = 0;
  o->mass = 2.0f;
  o->pendingShiftX = o->pendingShiftY = 0;
  o->velX = o->velY = 0;
  o->spin = 0;
  o->carryX = o->carryY = 0;
  o->targetVelX = o->targetVelY = o->targetHeading = 0;
  o->homeX = o->homeY = 0;
  o->enemyCounter = o->enemyPhase = 0;
  o->posX = o->posY = 0;
  o->cellX = o->cellY = 1;
  o->prevX = o->prevY = 0;
  o->contactCellX = o->contactCellY = 1;
  o->screenX = o->screenY = 0;
  // The slot number is cleared as well, so it has to be written again before code such as TouchMap
  // looks the object up by it.
  o->slot = o->targetSlot = o->lastHitSlot = o->destroyRequest = o->type = 0;
  o->drawLayer = 1;
  o->opacity = 255;
  o->waterPhysics = 0;
  o->material = 1;
  o->playerMark = 0;
  o->flowFactor = 0;
  o->cullWhenFar = o->fromPlacedObject = o->enemyTimer = o->bodyRow = o->spawnType = 0;
  o->scaleX = o->scaleY = 1.0f;
  o->scaleRate = 0;
  o->turnRate = 0.01f;
  o->accelRate = 0.01f;
  o->moveSpeed = 1.0f;
  o->hp = o->maxHp = 1;
  o->gauge = o->gaugeMax = 0;
  o->mirror = 1;
  o->age = 0;
  // UpdateObject ends an object when this is exactly 0 and then counts down, so -1 means no time
  // limit.
  o->lifetime = -1;
  o->isPlayer = 0;
  o->team = -1;
  o->category = o->kind = o->subKind = o->shotFlag = 0;
  o->size = 3;
  o->damage = 0;
  o->collisionClass = 1;
  o->partClass = o->mapContactMode = 0;
  // -1 marks an empty entry, as 0 could be read as a slot number.
  for (int32_t& entry : o->hitMemory) entry = -1;
  o->hitMemoryIndex = o->hitMemoryTimer = o->owner = 0;
  o->facing = -100;
  std::memset(o->extentByAngle, 0, sizeof o->extentByAngle);
  o->extentZero = o->extentMax = o->extentMin = 0;
  o->hurtTimer = o->invulnerable = 0;
  o->groundTicks = 0;
  // Must not be 0: the water step counts away from zero and leaves 0 where it is.
  o->waterTicks = 1;
  o->gravity = 0;
  o->edible = 0;
  o->bodyParams[0] = o->bodyParams[1] = 80;
  o->bodyParams[2] = 0;
  o->swallowerSlot = o->scoreValue = 0;
  o->hitImpulseX = o->hitImpulseY = 0;
  o->halfW = o->halfH = 3;
  // These images are only forgotten, while the owned ones below are deleted.
  for (int32_t& image : o->sourceImages) image = -1;
  for (int32_t& image : o->ownedImages) {
    if (image != -1) eng::DeleteEngineHandle(image);
    image = -1;
  }
  o->animFrame = 0;
  o->animPeriod = o->animFrames = 1;
  o->animAux = o->animLoop = 0;
  for (auto& row : o->hitMask) {
    for (int16_t& cell : row) cell = 1;
  }
  o->hitMaskSize = 8;
  o->hitCellX = o->hitCellY = 0;
  o->bodyPointWords[4] = 0;
  o->bodyAngle = 0;
  o->bodyWords[2] = o->bodyWords[3] = 0;
  // Of the first twelve behaviour words, the fifth, sixth, eleventh and
  // twelfth start at 1 (leg phase flags of the body code).
  for (int i = 0; i < 12; ++i) o->behaviourWords[i] = (i == 4 || i == 5 || i == 10 || i == 11) ? 1 : 0;
  // UpdateObject counts negative timers down and the others up, so -1 keeps both from ever
  // reaching the positive values that trigger actions.
  o->actionTimer = o->moveTimer = -1;
  o->behaviourPair[0] = o->behaviourPair[1] = 1;
  o->actionRequest = o->dashRequest = 0;
  o->aimAngle = 0;
  o->mouthX = o->mouthY = 0;
  o->armAngle = 0;
  std::memset(o->playerWords, 0, sizeof o->playerWords);
  o->side = 1;
  o->bodyParamWord = o->bodyParam5 = 0;
  o->strokeBoost = 0;
  std::memset(o->effectWords, 0, sizeof o->effectWords);
  o->beamPointX = o->beamPointY = 0;
  o->dashDir = 0;
  o->repeatFlag = o->repeatWords[0] = o->repeatWords[1] = 0;
  o->reach = 0;
  o->chargeWords[0] = o->chargeWords[1] = o->chargeWords[2] = 0;
  std::memset(o->children, 0, sizeof o->children);
  o->walkCycle = 0;
  std::memset(o->walkWords, 0, sizeof o->walkWords);
  o->contactFlags = 0;
  o->hitRuleWord = 0;
  o->pieceMark = 0;
  o->swingStep = -1;
}

void ConstructObject(GameObject* object) {
  std::memset(object, 0, sizeof *object);
  // A zeroed record owns no image yet: nothing to release.
  for (int32_t& image : object->ownedImages) image = -1;
  ResetObject(object);
  // Marks the record as free: UpdateObject returns at once for a life of 0.
  object->life = 0;
}

void ConstructObjectPool() {
  for (GameObject& object : ObjectPool) ConstructObject(&object);
}

namespace {
// The pool is constructed before the entry point runs.
const bool gPoolConstructed = (ConstructObjectPool(), true);
}  // namespace

void ResetObjectPoolState() {
  (void)gPoolConstructed;
  ConstructObjectPool();
  gNextSpawnOffset = gLastSpawned = gSpawnRejects = gPlayerSlot = 0;
  // The serial restarts at 1 and not with the zeroed values.
  gSpawnSerial = 1;
  gLiveShots = gLiveUnits = gLiveDebris = gLiveEffects = 0;
}

}  // namespace Trelvo
