// The movement rules of the stage bosses, the mini-bosses and the escorts
// that two of the bosses keep in formation through gEscorts: phases by hit
// points, the units each phase brings, formations and their attacks. Run by
// UpdateEnemy as the middle layer of a boss's or escort's tick.
#include <cmath>

#include "Behaviours.h"
#include "Messages.h"
#include "ShellMath.h"
#include "ShellState.h"

namespace Trelvo {

// Decides, one tick at a time, where a boss or its escort heads, how it leans and which action it
// asks for. RunBossRule picks the rule by sub-kind, and several rules run a cycle on enemyCounter:
// approach the player, weave round home, then draw a new starting count. The two bosses with
// escorts keep pool slots in gEscorts, where 0 marks an empty entry. They write homeX, homeY and
// dashDir into each escort, and the escort's own rule reads these on its tick. Both bosses use the
// same table and clear it at age 0, so only one of them can hold a formation at a time.
int32_t gEscorts[kEscortSlots];

void ResetBossState() {
  for (int32_t& e : gEscorts) e = 0;
}

namespace {

// As a facing, +kHalfPi leads toward smaller x and -kHalfPi toward larger x; the walking bosses
// and drifting escorts rely on this.
constexpr float kHalfPi = 1.5708f;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Engaged: on screen or damaged, and for some rules older than 60 ticks.
bool Engaged(const GameObject& o, bool ageRule) {
  return o.screenX < 100 || o.hp < o.maxHp || (ageRule && o.age > 60);
}

void Toward(GameObject& o, float x, float y) { o.facing = HeadingTo(o, x, y); }

// The wave value is centred on 45 and quartered after the cast to float, so a value of 85 moves
// the goal 10 pixels down and quarter pixels are kept.
void WeaveAround(GameObject& o, float x, float y) {
  Toward(o, x, y + (float)(TriangleWave(o.enemyCounter, 90) - 45) / 4);
}

float ToPlayer(const GameObject& o) { return HeadingTo(o, gPLYx, gPLYy); }

// The direction to the player is first wrapped to lie near the current aim, so easing takes the
// short way round instead of a full turn.
void TurnAim(GameObject& o) {
  const float goal = (float)SnapAngleToStep(WrappedAngleNear(ToPlayer(o), o.aimAngle));
  EaseToward(&o.aimAngle, goal, -0.05f);
}
void SetAim(GameObject& o) { o.aimAngle = (float)SnapAngleToStep(ToPlayer(o)); }

// Half the horizontal speed becomes the lean: velX 0.4 gives 0.2, while velX 3 stops at `high`.
void Lean(GameObject& o, float high) { o.targetHeading = Clamp(0.5f * o.velX, -0.35f, high); }

// Below the next of `count` percentages of the maximum hp: the phase rises.
bool NextPhase(GameObject& o, const int32_t* percents, int32_t count) {
  // enemyPhase indexes the next percentage, so this test must come before the read, and `count`
  // may not exceed the array's length.
  if (o.enemyPhase >= count) return false;
  // Cross-multiplied in 64 bits to avoid division and overflow. With maxHp 200 and 65 percent, hp
  // 130 does not pass but 129 does. One call raises the phase by one at most, so a heavy hit
  // across two thresholds takes two ticks.
  if ((int64_t)o.hp * 100 >= (int64_t)o.maxHp * percents[o.enemyPhase]) return false;
  o.enemyPhase += 1;
  return true;
}

bool BelowPercent(const GameObject& o, int32_t percent) { return (int64_t)o.hp * 100 < (int64_t)o.maxHp * percent; }

void SpawnUnitAt(GameObject& o, int32_t type, float x, float y) {
  SetSpawnPointAt(1, x, y);
  SpawnUnit(&o, type);
}

// y grows downward, so this is 50 pixels above gSURF, the height at which the bosses bring in
// their helpers.
float WaterLine() { return (float)(gSURF - 50); }

void StageBoss107(GameObject& o) {
  int32_t& c = o.enemyCounter;
  if (o.age == 0) c = 30;
  if (Engaged(o, true)) {
    c += 1;
    static constexpr int32_t kPhases[3] = {65, 35, 15};
    // A new phase outranks the cycle. The count of 300 makes the next tick fall through to the
    // random restart, so the boss goes straight back to approaching the player.
    if (NextPhase(o, kPhases, 3)) {
      o.velX += 3;
      c = 300;
      // Six units 22 pixels apart, from 152 to 42 pixels left of the boss.
      for (int32_t k = 0; k < 6; ++k) SpawnUnitAt(o, 110, (float)(o.posX - 152 + 22 * k), WaterLine());
    } else if (c < 160) {
      Toward(o, gPLYx + 60, gPLYy - 15);
    } else if (c < 300) {
      WeaveAround(o, o.homeX + 30, o.homeY);
    } else {
      c = Random(60);
    }
    o.actionRequest = 1;
  }
  Lean(o, 0.35f);
  AvoidPlayerOverlap(&o, (int32_t)(0.9f * (float)o.size), 1.5f);
}

void MiniBoss(GameObject& o) {
  if (Engaged(o, false)) {
    int32_t& c = o.enemyCounter;
    c += 1;
    if (c < 180) {
      Toward(o, gPLYx + 50, gPLYy);
    } else if (c < 300) {
      WeaveAround(o, o.homeX, o.homeY);
    } else {
      c = Random(60);
    }
    o.actionRequest = 2;
  }
  Lean(o, 0.35f);
}

void GroupBoss(GameObject& o) {
  o.targetHeading = 0;
  o.turnRate = 0.05f;
  // A hit sets the boss spinning the way the hitting object was moving, at a rate of at least 1. A
  // faster spin in that direction is kept.
  if (o.hurtTimer == 1 && o.lastHitSlot > 0 && o.lastHitSlot < kPoolSlots) {
    if (ObjectPool[o.lastHitSlot].velX < 0) {
      o.spin = o.spin < -1 ? o.spin : -1.0f;
    } else {
      o.spin = o.spin > 1 ? o.spin : 1.0f;
    }
  }
  if (o.velY < 0) o.velY = 0;
  if (o.age > 120 || o.screenX < 100) o.actionRequest = 10;
  // The age test passes at 201, 301 and so on. Past age 600 the first unit count no longer
  // matters, but the limit of ten on the second count still holds.
  if (o.age > 150 && o.age % 100 == 1 && (o.age > 600 || CountUnits(kCategoryUnit, -1, 65, 11) < 5) &&
      CountUnits(kCategoryUnit, 144, 66, -1) < 10) {
    SpawnUnitAt(o, 144, (float)(o.posX + 120), WaterLine());
  }
}

// The walking stage bosses (sub-kinds 14 and 25): they hold a distance to
// the player, then walk home and bring a helper.
void WalkingBoss(GameObject& o, const int32_t* phases, int32_t count, int32_t helper) {
  if (o.age == 0) SetAim(o);
  if (Engaged(o, true)) {
    TurnAim(o);
    o.moveSpeed = 0.3f;
    int32_t& c = o.enemyCounter;
    c += 1;
    // Set to 299, not 300, because the helper below needs the count to be exactly 300, which the
    // next tick's increment reaches. NextPhase stands first, so the phase also rises during the
    // walk home, without restarting it.
    if (NextPhase(o, phases, count) && c <= 298) c = 299;
    if (c < 300) {
      // Between 40 and 50 pixels right of the player neither branch runs and the old facing stays,
      // which keeps the boss from flipping at a single boundary.
      if ((float)o.posX > gPLYx + 50) {
        o.facing = kHalfPi;
      } else if ((float)o.posX < gPLYx + 40) {
        o.facing = -kHalfPi;
      }
    } else {
      // The count passes 300 once per walk home, so each walk brings at most one helper.
      if (c == 300 && BelowPercent(o, 80)) {
        if (helper == 151) {
          SpawnUnitAt(o, 151, o.homeX + 20, WaterLine());
        } else {
          // The further right of the two places wins: with the player at 500 and the boss at 560,
          // the helper enters at 572, not 540.
          const float x = gPLYx + 40 > (float)(o.posX + 12) ? gPLYx + 40 : (float)(o.posX + 12);
          SpawnUnitAt(o, helper, x, WaterLine());
        }
      }
      o.moveSpeed = 0.7f;
      if ((float)o.posX > o.homeX + 5) {
        o.facing = kHalfPi;
      } else if ((float)o.posX < o.homeX - 5) {
        o.facing = -kHalfPi;
      } else {
        c = Random(100);
      }
    }
    o.actionRequest = 12;
  }
  Lean(o, 0.15f);
  SteerAlongWall(&o, 0.015f);
  AvoidPlayerOverlap(&o, (int32_t)(0.9f * (float)o.size), 1.5f);
}

void LastBoss(GameObject& o) {
  if (o.age == 0) SetAim(o);
  static constexpr int32_t kPhases[4] = {80, 50, 30, 15};
  if (NextPhase(o, kPhases, 4)) SpawnUnitAt(o, 173, (float)(o.posX + 150), WaterLine());
  if (Engaged(o, true)) {
    TurnAim(o);
    o.moveSpeed = 0.3f;
    int32_t& c = o.enemyCounter;
    c += 1;
    o.actionRequest = 12;
    if (c < 100) {
      Toward(o, gPLYx + 60, gPLYy);
    } else if (c < 180) {
      Toward(o, gPLYx + 90, gPLYy);
    } else if (c < 300) {
      WeaveAround(o, o.homeX, o.homeY);
      // Replaces the request of 12 made above, for counts 251 to 299. Under 30 percent the later
      // test does so for the whole cycle.
      if (c > 250 && BelowPercent(o, 90)) o.actionRequest = 21;
    } else {
      c = Random(60);
    }
    if (BelowPercent(o, 30)) o.actionRequest = 21;
  }
  Lean(o, 0.15f);
  SteerAlongWall(&o, 0.015f);
  AvoidPlayerOverlap(&o, (int32_t)(0.9f * (float)o.size), 1.5f);
}

// ---- Escort tables ----

bool OwnedBy(int32_t slot, const GameObject& boss) {
  // Checks the range before indexing the pool, which also rejects the empty entry 0. The owner is
  // compared because a pool slot can come to hold another boss's unit.
  if (slot < kUnitFirst || slot > kUnitLast) return false;
  const GameObject& u = ObjectPool[slot];
  return u.life > 0 && u.owner == boss.slot;
}

// Empty entries of first..last move back one place at a time.
void Compact(int32_t last) {
  // `last` is an index, not a count, since entry i + 1 is read. One pass carries a single hole to
  // the end, but several holes need several passes: 0, 0, 7, 9 becomes 0, 7, 9, 0 and then 7, 9,
  // 0, 0.
  for (int32_t i = 0; i < last; ++i) {
    if (gEscorts[i] == 0) SwapInt(&gEscorts[i], &gEscorts[i + 1]);
  }
}

int32_t FirstEmpty(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (gEscorts[i] == 0) return i;
  }
  return -1;
}

// The offset turns with the boss's heading, so the formation swings round with it; it has to be
// set again each tick to follow the boss.
void SetHome(GameObject& escort, const GameObject& boss, float dx, float dy) {
  RotateAbout(&escort.homeX, &escort.homeY, (float)boss.posX, (float)boss.posY, boss.heading, dx, dy);
}

void BeamBoss(GameObject& o) {
  o.hitRuleWord = 1;
  if (o.age == 0) {
    for (int32_t& e : gEscorts) e = 0;
  }
  if (o.age < 10) {
    o.velX = -1.5f;
    o.velY = -0.5f;
  } else if (o.age < 20) {
    o.velX = -1;
  } else if (o.age < 30) {
    o.velX = -0.8f;
  }
  if (Engaged(o, true)) {
    int32_t& c = o.enemyCounter;
    c += 1;
    if (c < 70) {
      Toward(o, gPLYx + 60, gPLYy);
    } else if (c < 180) {
      Toward(o, gPLYx + 100, gPLYy);
    } else if (c < 300) {
      WeaveAround(o, o.homeX - 30, o.homeY);
      // If the boss is still right of this point, the weave is cut short: the count jumps to 270
      // and the restart comes 30 ticks later.
      if ((float)o.posX > o.homeX - 70 && c < 270) c = 270;
    } else {
      c = Random(60);
    }
    o.actionRequest = 19;
  }
  // Lost escorts are cleared first, so the steps below can index the pool with any entry that is
  // not 0.
  for (int32_t i = 0; i < 4; ++i) {
    if (!OwnedBy(gEscorts[i], o)) gEscorts[i] = 0;
  }
  if (BelowPercent(o, 66) && o.destroyRequest == 0) {
    // Testing and then setting gFinaleFlag shows the message once. The flag also changes how
    // BreakCell fills broken cells.
    if (gSavedMode == 1 && gContinues == 0 && gFinaleFlag == 0) {
      ShowMessage(290, 500, 5000, 10);
      gFinaleFlag = 1;
    }
    if (o.age % 5 == 1) Compact(3);
    // Ages with remainder 1 by 40 also have remainder 1 by 5, so the table has just been tidied
    // when a free entry is sought.
    const int32_t empty = o.age % 40 == 1 ? FirstEmpty(4) : -1;
    if (empty >= 0) {
      RotateAbout(&gSpawnPoint1X, &gSpawnPoint1Y, (float)o.posX, (float)o.posY, o.bodyAngle, -20, 20);
      SpawnUnit(&o, 153);
      // With no unit spawned the entry stays empty and is tried again 40 ticks later.
      if (gLastSpawned != 0) {
        GameObject& e = ObjectPool[gLastSpawned];
        RotateVector(&e.velX, &e.velY, o.bodyAngle, -2, 2);
        gEscorts[empty] = gLastSpawned;
      }
      o.velX += 2;
      PlayObjectSound(&o, 62, 1, 1.0f, 20);
    }
  }
  static constexpr float kHomes[4][2] = {{-85, -35}, {-85, 35}, {-50, -70}, {-50, 70}};
  for (int32_t i = 0; i < 4; ++i) {
    if (gEscorts[i] == 0) continue;
    GameObject& e = ObjectPool[gEscorts[i]];
    SetHome(e, o, kHomes[i][0], kHomes[i][1]);
    // The turn to attack passes round the four entries, 16 ticks each: at age 40, 40 / 16 is 2, so
    // entry 2 has it.
    e.dashDir = (o.age % 64) / 16 == i ? 1 : 0;
  }
  Lean(o, 0.35f);
  AvoidPlayerOverlap(&o, (int32_t)(0.8f * (float)o.size), 2.5f);
}

bool OwnerAlive(const GameObject& o) {
  return o.owner >= kUnitFirst && o.owner <= kUnitLast && ObjectPool[o.owner].life > 0;
}

void Drift(GameObject& o, float speed) {
  o.hitRuleWord = 0;
  o.facing = kHalfPi;
  o.targetHeading = 0;
  o.mapContactMode = -2;
  o.moveSpeed = speed;
}

void BeamEscort(GameObject& o) {
  if (o.age > 5) {
    o.drawLayer = 3;
    o.accelRate = 0.2f;
  }
  // Only the vertical distance counts; an escort level with its place may attack even while off it
  // sideways.
  const bool farFromHome = std::fabs((float)o.posY - o.homeY) > 20;
  if (o.actionTimer >= 1300 && o.actionTimer <= 1399) {
    o.moveSpeed = 0.3f;
  } else if (farFromHome) {
    o.moveSpeed = 1.5f;
    o.accelRate = 0.35f;
  } else {
    o.moveSpeed = 0.9f;
  }
  // A homeX of 0 or less means no place has been given, so the escort drifts left just as when its
  // boss is gone.
  if (!OwnerAlive(o) || o.homeX <= 0) {
    Drift(o, 0.9f);
  } else {
    o.hitRuleWord = 1;
    Toward(o, o.homeX, o.homeY);
    o.targetHeading = WrappedAngleNear(ObjectPool[o.owner].heading, o.heading);
    o.turnRate = 0.2f;
    if (!farFromHome && o.dashDir != 0) o.actionRequest = 13;
    if (o.actionTimer >= 0) o.dashDir = 0;
  }
  // Stands last because it must override the facing, heading and acceleration chosen above during
  // the first six ticks.
  if (o.age < 6) {
    o.facing = -100;
    o.targetHeading = 10000;
    o.accelRate = 0.05f;
  }
}

// Formation 1: seven columns, offsets handed to the live escorts in order.
struct Column {
  float dx;
  int32_t count;
  float dy[5];
  bool attacks;
};
// The counts add up to 30 places, filled column by column. The first three live escorts take dx
// -45 and the fourth goes to (-30, -30), in a column that attacks. A loss moves every later escort
// up one place.
constexpr Column kColumns[7] = {
    {-45, 3, {-15, 0, 15}, false},        {-30, 5, {-30, -15, 0, 15, 30}, true},
    {-15, 5, {-30, -15, 0, 15, 30}, false}, {0, 4, {-30, -15, 15, 30}, true},
    {15, 5, {-30, -15, 0, 15, 30}, false},  {30, 3, {-15, 0, 15}, false},
    {45, 5, {-30, -15, 0, 15, 30}, false},
};

void NewSwarmEscort(GameObject& boss, int32_t entry, bool clamp) {
  SpawnUnitAt(boss, 156, (float)(boss.posX + 20), WaterLine());
  if (gLastSpawned == 0) return;
  GameObject& e = ObjectPool[gLastSpawned];
  if (clamp) {
    ClampInt(boss.posX - 30, &e.posX, boss.posX + 30);
    ClampInt(boss.posY - 30, &e.posY, boss.posY + 30);
    // The previous position follows the clamped one, so the two agree after the shift.
    e.prevX = e.posX;
    e.prevY = e.posY;
  }
  gEscorts[entry] = gLastSpawned;
}

void SwarmBoss(GameObject& o) {
  int32_t& c = o.enemyCounter;
  if (o.age == 0) {
    for (int32_t i = 0; i < kEscortSlots; ++i) {
      gEscorts[i] = 0;
      NewSwarmEscort(o, i, true);
    }
  }
  const float x = gPLYx + 150 < o.homeX ? gPLYx + 150 : o.homeX;
  Toward(o, x, gPLYy + (float)(TriangleWave(c, 90) - 45) / 4);
  o.targetHeading = WrappedAngleNear(ToPlayer(o) - kHalfPi, o.heading);
  o.turnRate = 0.2f;
  c += 1;
  // Each band of counts is one formation: below 500 columns, from 500 lines, from 5000 released. A
  // new count starts 0 to 150 into its band and ends at 300, so a formation lasts 150 to 300
  // ticks. The columns repeat until the boss is worn.
  if (c == 300) {
    const bool worn = (int64_t)o.hp * 100 <= (int64_t)o.maxHp * 95 || o.age >= 1000;
    if (worn) {
      c = Random(1) == 0 ? 5000 + Random(150) : 500 + Random(150);
    } else {
      c = Random(150);
    }
  } else if (c == 800) {
    c = Random(1) == 0 ? 5000 + Random(150) : Random(150);
  } else if (c == 5300) {
    c = Random(1) == 0 ? 500 + Random(150) : Random(150);
  }
  // Entries of escorts lost since are empty before the table is tidied.
  for (int32_t& e : gEscorts) {
    if (!OwnedBy(e, o)) e = 0;
  }
  if (c % 5 == 1) Compact(kEscortSlots - 1);
  // At most one lost escort is replaced per 20 counts, after the tidying above has moved a hole
  // back.
  if (c % 20 == 1) {
    const int32_t empty = FirstEmpty(kEscortSlots);
    if (empty >= 0) NewSwarmEscort(o, empty, false);
  }
  if (c < 500) {
    o.hitRuleWord = 1;
    int32_t column = 0, row = 0;
    for (int32_t e : gEscorts) {
      if (e == 0 || column >= 7) continue;
      GameObject& u = ObjectPool[e];
      SetHome(u, o, kColumns[column].dx, kColumns[column].dy[row]);
      u.dashDir = kColumns[column].attacks ? 1 : 0;
      if (++row >= kColumns[column].count) {
        row = 0;
        column += 1;
      }
    }
  } else if (c < 5000) {
    o.hitRuleWord = 1;
    static constexpr float kMiddle[10] = {-90, -72, -54, -36, -18, 18, 36, 54, 72, 90};
    for (int32_t i = 0; i < kEscortSlots; ++i) {
      // Places here go by table index, not by order among the living, so a gap stays open until
      // tidying or a new escort closes it. The ten in the middle get no order to attack.
      if (gEscorts[i] == 0) continue;
      GameObject& u = ObjectPool[gEscorts[i]];
      const int32_t k = i % 10;
      if (i < 10 || i >= 20) {
        SetHome(u, o, i < 10 ? -18.0f : 18.0f, -81.0f + 18.0f * (float)k);
        u.dashDir = 1;
      } else {
        SetHome(u, o, 0, kMiddle[k]);
      }
    }
  } else {
    o.hitRuleWord = 0;
    for (int32_t e : gEscorts) {
      // The negative homeX is the signal to SwarmEscort that it is released; the next formation
      // writes real homes again.
      if (e != 0) ObjectPool[e].homeX = -1;
    }
    Toward(o, gPLYx, gPLYy);
  }
}

void SwarmEscort(GameObject& o) {
  // enemyPhase: 0 in formation, 1 released; enemyCounter: ticks in it.
  const bool released = o.homeX <= 0;
  // Restarting the count on each change gives the escort its burst of acceleration, 30 ticks after
  // release or 25 after being called back.
  if (o.enemyPhase != (released ? 1 : 0)) {
    o.enemyPhase = released ? 1 : 0;
    o.enemyCounter = 0;
  }
  o.enemyCounter += 1;
  if (!OwnerAlive(o)) {
    Drift(o, 1.25f);
  } else if (released) {
    o.hitRuleWord = 0;
    o.facing = ToPlayer(o);
    o.targetHeading = WrappedAngleNear(o.facing - kHalfPi, o.heading);
    o.turnRate = 0.2f;
    o.moveSpeed = 1.25f;
    if (o.enemyCounter <= 30) o.accelRate = 0.5f;
  } else {
    o.hitRuleWord = 1;
    Toward(o, o.homeX, o.homeY);
    o.targetHeading = WrappedAngleNear(ObjectPool[o.owner].heading, o.heading);
    o.turnRate = 0.2f;
    if (o.enemyCounter <= 25) {
      o.moveSpeed = 1.25f;
      o.accelRate = 0.5f;
    } else {
      o.moveSpeed = 0.9f;
    }
    if (o.dashDir != 0 && o.enemyCounter > 45 && o.age > 99) o.actionRequest = 14;
  }
  // Comes after the formation's request of 14 so that the answer to a hit by another unit replaces
  // it.
  if (o.hurtTimer == 1 && o.lastHitSlot >= kUnitFirst && o.lastHitSlot <= kUnitLast) o.actionRequest = 6;
  o.hurtTimer = 0;
  // The order to attack lasts one tick; the boss must renew it for the escort to go on.
  o.dashDir = 0;
}

}  // namespace

// Each phase table is passed with its own length, which is what stops NextPhase from reading past
// its end.
bool RunBossRule(GameObject& o) {
  static constexpr int32_t kWalkerPhases[4] = {50, 30, 20, 10};
  static constexpr int32_t kCrabPhases[6] = {66, 55, 44, 33, 22, 11};
  switch (o.subKind) {
    case 2: StageBoss107(o); break;
    case 8: MiniBoss(o); break;
    case 11: GroupBoss(o); break;
    case 14: WalkingBoss(o, kWalkerPhases, 4, 151); break;
    case 25: WalkingBoss(o, kCrabPhases, 6, 170); break;
    case 29: LastBoss(o); break;
    case 16: BeamBoss(o); break;
    case 17: BeamEscort(o); break;
    case 18: SwarmBoss(o); break;
    case 19: SwarmEscort(o); break;
    default: return false;
  }
  return true;
}

}  // namespace Trelvo
