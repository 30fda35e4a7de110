// The game object record and the object pool: every moving thing of the world
// is one record of ObjectPool, addressed by slot (0 scratch, 1..499 shots,
// 500..799 units, 800..1099 debris, 1100..1699 effects). Records are never
// allocated during play: spawning initialises a free record, removal starts a
// dying countdown in `life`. Read and written by the world and by the shell's
// reset, spawn, icons and HUD; ObjectPool.cpp owns construction and reset.
#pragma once

#include <cstdint>

namespace Trelvo {

constexpr int kPoolSlots = 1700;
constexpr int kOwnedImages = 40;
constexpr int kTweenSlots = 20;

// Slot ranges and category values.
constexpr int kShotFirst = 1, kShotLast = 499;
constexpr int kUnitFirst = 500, kUnitLast = 799;
constexpr int kDebrisFirst = 800, kDebrisLast = 1099;
constexpr int kEffectFirst = 1100, kEffectLast = 1699;
constexpr int32_t kCategoryUnit = 52, kCategoryShot = 53, kCategoryDebris = 54, kCategoryEffect = 55;

// Effect words of the debris and effect update: [0], [1] the follow anchor,
// [2] the settled flag, [3] the fade rate (r > 0: opacity falls r a step; r < 0:
// one on every (-r)th step; the object dies at 0).
constexpr int kEffectFadeRate = 3;

// A spring that animates one float of its own record (only slot 0 is used).
struct TweenSlot {
  int32_t active;
  int32_t* mirrorFlag;
  float stiffness;
  float upperLimit;
  float lowerLimit;  // 100 or more: no bounds
  float velocity;
  float* value;
  float* reference;
  float target;  // -100: none
  float targetSpeed;
  float maxVelocity;
  float restOffset;
};

// Other names used for these fields: facing = `mirror`, physics flag =
// `waterPhysics`, breaks-cells flag = `material` 1, hit role = `partClass`,
// hit timer = `hurtTimer`, contact partner = `lastHitSlot`, contact point =
// `hitPointX/Y`, map-contact threshold = `mapContactMode`, map-contact flags =
// `contactFlags`, state timer = `actionTimer`, own slot = `slot`, body type =
// `bodyRow`, bands b1, b2, b3 and overlap o = `bodyBox`, draw base point =
// `refPointX/Y`, every-frame flag = `shotFlag`, group flag = `hitRuleWord`,
// aim side = `side`, invulnerability timer = `invulnerable`.
struct GameObject {
  TweenSlot tweens[kTweenSlots];
  float heading;
  float mass;
  float pendingShiftX, pendingShiftY;
  float velX, velY;
  float spin;
  float carryX, carryY;
  float targetVelX, targetVelY, targetHeading;
  float homeX, homeY;
  int32_t enemyCounter, enemyPhase;
  int32_t posX, posY;
  int32_t cellX, cellY;
  int32_t prevX, prevY;
  int32_t contactCellX, contactCellY;
  int32_t screenX, screenY;
  int32_t slot;
  int32_t targetSlot;
  int32_t lastHitSlot;
  int32_t destroyRequest;
  int32_t type;
  int32_t drawLayer;
  int32_t opacity;
  int32_t waterPhysics;
  int32_t material;
  float refPointY, refPointX;
  float stageWord;
  int32_t playerMark;
  float flowFactor;
  int32_t cullWhenFar;
  int32_t fromPlacedObject;
  int32_t enemyTimer;
  int32_t bodyRow;
  int32_t spawnType;
  float scaleX, scaleY;
  float scaleRate;
  float turnRate;
  float accelRate;
  float moveSpeed;
  int32_t life;  // 0 free, above 0 the spawn serial, below 0 dying
  int32_t hp, maxHp;
  int32_t gauge, gaugeMax;
  int32_t mirror;
  int32_t age;
  int32_t lifetime;
  int32_t isPlayer;
  int32_t team;
  int32_t category;
  int32_t kind;
  int32_t subKind;
  int32_t shotFlag;
  int32_t size;
  int32_t damage;
  int32_t collisionClass;
  int32_t partClass;
  int32_t mapContactMode;
  int32_t hitMemory[10];
  int32_t hitMemoryIndex;
  int32_t hitMemoryTimer;
  int32_t owner;
  float facing;
  int32_t extentByAngle[9];
  int32_t extentZero, extentMax, extentMin;
  int32_t hurtTimer;
  int32_t invulnerable;
  int32_t groundTicks;
  int32_t waterTicks;
  float gravity;
  int32_t edible;
  int32_t bodyParams[3];
  int32_t swallowerSlot;
  int32_t scoreValue;
  int32_t hitImpulseX, hitImpulseY;
  int32_t halfW, halfH;
  int32_t sourceImages[kOwnedImages];
  int32_t ownedImages[kOwnedImages];
  int32_t animFrame;
  int32_t animPeriod;
  int32_t animFrames;
  int32_t animAux;
  int32_t animLoop;
  int16_t hitMask[12][12];
  int32_t hitMaskSize;
  int32_t hitCellX, hitCellY;
  int32_t hitPointX, hitPointY;
  int32_t bodyPointWords[5];
  float centreX, centreY;
  float bodyAngle;
  float bodyWords[10];  // [2] and [3] are angles kept with the heading
  int32_t behaviourWords[22];
  int32_t bodyBox[4];
  int32_t actionTimer;
  int32_t moveTimer;
  int32_t behaviourPair[2];
  int32_t actionRequest, dashRequest;
  float aimAngle;
  float mouthX, mouthY;
  float armAngle;
  int32_t playerWords[3];
  int32_t side;
  int32_t bodyParamWord;
  int32_t bodyParam5;
  float strokeBoost;
  int32_t bodyProfile;
  int32_t effectWords[8];  // see kEffectFadeRate
  float beamPointX, beamPointY;
  int32_t dashDir;
  int32_t repeatFlag;
  int32_t repeatWords[2];
  float reach;
  float chargeWords[3];  // [1] is the swing's damage multiplier
  int32_t children[10];
  float walkCycle;
  int32_t walkWords[19];
  int32_t contactFlags;
  int32_t hitRuleWord;
  int32_t nearPlayerFrames;
  int32_t drawSortKey;
  // The body geometry of the attachment, hit and drawing code, named here
  // (the record's body words): attach points P1..P7 at index 1..7, part
  // angles a0..a4, leg frames f1 and f2 (a negative frame bends the other
  // way), the leg row, the float position that kind 65 and role-75 pieces
  // follow, kind 62's aim point and swing, kind 63's offsets.
  float pointX[8], pointY[8];
  float partAngle[5];
  int32_t legFrame[2];
  int32_t legRow;
  float floatX, floatY;
  int32_t aimLength, aimPercent;
  int32_t offsetU, offsetW;
  int32_t swingStep, swingPivotY;
  float armBlend;
  int32_t pieceMark;  // 1 on objects cut from an image
};

extern GameObject ObjectPool[kPoolSlots];

// Pool-wide values shared by the spawners and the update.
extern int32_t gNextSpawnOffset, gLastSpawned, gSpawnSerial, gSpawnRejects, gPlayerSlot;
extern int32_t gLiveShots, gLiveUnits, gLiveDebris, gLiveEffects;

// Clears the record to zero, resets it and frees it.
void ConstructObject(GameObject* object);
// The reset values of every field that has one; releases the owned images.
void ResetObject(GameObject* object);
// Runs ConstructObject over the pool in slot order (also at load time).
void ConstructObjectPool();
// Back to the program-start values of the pool globals and records (tests).
void ResetObjectPoolState();

}  // namespace Trelvo
