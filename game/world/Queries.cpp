// Questions the behaviours ask the pool (direction to another object, the
// nearest target in a direction, the unit at a point, unit counts) and small
// shared numeric helpers (easing, game-speed steps, gauges, the collision
// extent by direction, object sounds, the looping rumble). Called by the
// behaviours, spawning and the object update.
#include <cmath>

#include "EnginePort.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "World.h"

namespace Trelvo {

// Scans the object pool to answer questions about nearby objects, and supplies the small number
// helpers that attacks and behaviours share. The target searches sort objects by keypad direction
// with DirectionToObject, keep the nearest for each direction, and let Pick choose among those.
// This array is a one-time request: a caller flags directions before FindNearestTarget, which
// clears all flags before it returns. Failed searches give -1 from the nearest-object functions
// but 0 from FindUnitAtPoint, so callers must not mix the two.
int32_t gTargetExclude[10];

namespace {

struct Bucket {
  int32_t best;
  // Stays -1 while best is already lowered when the nearest object in this direction only blocks
  // the view.
  int32_t candidate;
};

// Buckets by keypad direction, examined in this order.
constexpr int32_t kBucketOrder[8] = {1, 2, 3, 4, 6, 7, 8, 9};

int32_t Pick(const Bucket (&buckets)[10]) {
  int32_t found = -1, best = 0;
  for (int32_t k : kBucketOrder) {
    if (buckets[k].candidate == -1) continue;
    // The strict comparison leaves a tie with the direction examined first. Buckets 0 and 5 are
    // not read at all.
    if (found == -1 || buckets[k].best < best) {
      found = buckets[k].candidate;
      best = buckets[k].best;
    }
  }
  return found;
}

int32_t Distance(const GameObject& a, const GameObject& b) {
  const float dx = (float)(b.posX - a.posX), dy = (float)(b.posY - a.posY);
  return (int32_t)std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// Works on cells, with y growing downward, and returns 0 for a slot outside the pool. An offset of
// (4, 2) counts as straight right, 6, while (2, 4) is still diagonal, 3. Two objects in the same
// cell give 6.
int32_t DirectionToObject(const GameObject* object, int32_t slot) {
  if (slot < 1 || slot >= kPoolSlots) return 0;
  const GameObject& other = ObjectPool[slot];
  const int32_t dx = other.cellX - object->cellX, dy = other.cellY - object->cellY;
  const int32_t a = std::abs(dx), b = std::abs(dy);
  if (a >= 2 * b) return dx < 0 ? 4 : 6;
  if (2 * a < b) return dy < 0 ? 8 : 2;
  if (dy < 0) return dx < 0 ? 7 : 9;
  return dx < 0 ? 1 : 3;
}

int32_t FindNearestTarget(const GameObject* object, int32_t maxDist, int32_t teamFilter, int32_t category,
                          int32_t edibleFilter, int32_t strict) {
  // Without a known category the whole pool from slot 1 is searched.
  int32_t first = 1, last = kPoolSlots - 1;
  if (category == kCategoryShot) {
    first = kShotFirst;
    last = kShotLast;
  } else if (category == kCategoryUnit) {
    first = kUnitFirst;
    last = kUnitLast;
  }
  Bucket buckets[10];
  for (Bucket& b : buckets) b = {999999, -1};
  for (int32_t slot = first; slot <= last; ++slot) {
    const GameObject& o = ObjectPool[slot];
    if (o.life <= 0 || o.hp <= 0 || slot == object->slot) continue;
    if (edibleFilter >= 0 && o.edible != edibleFilter) continue;
    const int32_t d = Distance(*object, o);
    if (d > maxDist) continue;
    const int32_t k = DirectionToObject(object, slot);
    // Distances are whole numbers and an equal one is skipped, so the lower slot wins a tie.
    if (gTargetExclude[k] == 1 || buckets[k].best <= d) continue;
    const bool match =
        (teamFilter < 10 && o.team == teamFilter) || (teamFilter == 60 && o.team != object->team && o.team != -1);
    if (match) {
      buckets[k] = {d, slot};
    } else if (strict == 0) {
      // A nearer object of the wrong side hides what lies behind it.
      buckets[k] = {d, -1};
    }
  }
  for (int32_t& flag : gTargetExclude) flag = 0;
  return Pick(buckets);
}

// Looser than FindNearestTarget: it asks for edible 1, but ignores teams, hp, blocking and
// gTargetExclude, and also scans on through the debris slots.
int32_t FindNearestUnit(const GameObject* object, int32_t maxDist) {
  Bucket buckets[10];
  for (Bucket& b : buckets) b = {999999, -1};
  for (int32_t slot = kUnitFirst; slot <= kDebrisLast; ++slot) {
    const GameObject& o = ObjectPool[slot];
    if (o.life <= 0 || o.edible != 1 || slot == object->slot) continue;
    const int32_t d = Distance(*object, o);
    if (d > maxDist) continue;
    const int32_t k = DirectionToObject(object, slot);
    if (d < buckets[k].best) buckets[k] = {d, slot};
  }
  return Pick(buckets);
}

int32_t FindUnitAtPoint(const GameObject* object, int32_t x, int32_t y, int32_t) {
  for (int32_t slot = kUnitFirst; slot <= kDebrisLast; ++slot) {
    const GameObject& o = ObjectPool[slot];
    if (o.life <= 0 || slot == object->slot || o.collisionClass == 4) continue;
    const float size = (float)o.size;
    // The point is widened to a box reaching 3 each way, with touching edges left out: an object
    // of size 10 centred on x = 100 is met from 88 to 112. The first slot that overlaps is
    // returned, not the nearest.
    if (o.centreX + size > (float)(x - 3) && (float)(x + 3) > o.centreX - size && o.centreY + size > (float)(y - 3) &&
        (float)(y + 3) > o.centreY - size) {
      return slot;
    }
  }
  return 0;
}

// A negative type or subKind matches anything, while kind is compared in all cases. The first
// parameter has no effect.
int32_t CountUnits(int32_t, int32_t type, int32_t kind, int32_t subKind) {
  int32_t count = 0;
  for (int32_t slot = kUnitFirst; slot <= kUnitLast; ++slot) {
    const GameObject& o = ObjectPool[slot];
    if (o.life > 0 && o.kind == kind && (type < 0 || o.type == type) && (subKind < 0 || o.subKind == subKind)) {
      ++count;
    }
  }
  return count;
}

// Builds the profile when a is 0 or more, and reads it when a is -1 or, mirrored, -2. The nine
// extents run from b at the front through a at the side to size at the back, blended in quarters.
// With b 30 and a 10 the front half reads 30, 25, 20, 15, 10. Values below 1 become 1.
int32_t ExtentProfile(GameObject* object, float angle, int32_t a, int32_t b) {
  if (a >= 0) {
    const int32_t s = object->size;
    if (a == 0) a = s;
    if (b < 0) b = s;
    const int32_t values[9] = {b,           (a + 3 * b) / 4, 2 * (a + b) / 4, (3 * a + b) / 4, a,
                               (3 * a + s) / 4, 2 * (a + s) / 4, (a + 3 * s) / 4, s};
    for (int i = 0; i < 9; ++i) object->extentByAngle[i] = values[i] < 1 ? 1 : values[i];
    object->extentZero = 0;
    const int32_t high = a > b ? a : b, low = a < b ? a : b;
    object->extentMax = high > s ? high : s;
    object->extentMin = low < s ? low : s;
    return 0;
  }
  if (a != -1 && a != -2) return 0;
  // Folds by one turn only, so the angle must be within a turn of the range.
  if (angle > 3.1416f) angle -= 6.2832f;
  if (angle < -3.1416f) angle += 6.2832f;
  const float u = std::fabs(angle);
  // Sectors are pi/8 wide, and the first and last are half that, so sector 4 is centred on the
  // side: 1.5 falls there.
  static constexpr float kBounds[8] = {0.196f, 0.589f, 0.981f, 1.374f, 1.767f, 2.159f, 2.552f, 2.945f};
  int sector = 8;
  for (int i = 0; i < 8; ++i) {
    if (u < kBounds[i]) {
      sector = i;
      break;
    }
  }
  if (a == -1) return object->extentByAngle[sector];
  // Mirrored about the side: sector 4 reads the front or back.
  static constexpr int kMirrorPositive[9] = {4, 3, 2, 1, 0, 1, 2, 3, 4};
  // For a = -2, an angle of 1.5 reads entry 0, the front, and -1.5 reads entry 8, the back.
  static constexpr int kMirrorNegative[9] = {4, 5, 6, 7, 8, 7, 6, 5, 4};
  return object->extentByAngle[angle > 0 ? kMirrorPositive[sector] : kMirrorNegative[sector]];
}

void EaseToward(float* value, float target, float rate) {
  // A rate of 0 or more is a fraction of the gap, so 0 toward 10 at 0.5 gives 5, then 7.5. A
  // negative rate is a fixed step that stops exactly on the target.
  if (rate >= 0) {
    *value += (target - *value) * rate;
    return;
  }
  const float step = -rate;
  if (*value < target) {
    *value = *value + step > target ? target : *value + step;
  } else if (*value > target) {
    *value = *value - step < target ? target : *value - step;
  }
}

int32_t EaseIntToward(int32_t* value, int32_t target, float rate) {
  if (*value == target) return 1;
  // Truncation would stall on small gaps, so the value moves by at least 1. The call that arrives
  // still returns 0; only the next one returns 1.
  const int32_t d = (int32_t)((float)(target - *value) * rate);
  if (*value > target) {
    *value += d < 0 ? d : -1;
  } else {
    *value += d > 1 ? d : 1;
  }
  return 0;
}

int32_t StepTowardGameFrames(int32_t* value, int32_t target, int32_t step) {
  if (*value == target) return 1;
  if (step >= 1) {
    if (*value < target) {
      *value = *value + step > target ? target : *value + step;
    } else {
      *value = *value - step < target ? target : *value - step;
    }
    return 0;
  }
  const int32_t counter = -step;
  // Here -step selects a gPlayMod counter and the value moves by one when that counter is zero.
  // Counters above 10 are not read and cause no movement.
  if (counter <= 10 && gPlayMod[counter] == 0) *value += *value < target ? 1 : -1;
  return 0;
}

// Returns 1 only on the call that empties the gauge: 10 with -15 gives 0 and returns 1, and a
// repeat returns 0. An object with hp below 1 is left unchanged.
int32_t AddGauge(GameObject* object, int32_t amount) {
  if (object->hp < 1) return 0;
  const int32_t before = object->gauge;
  object->gauge += amount;
  if (object->gauge > object->gaugeMax) object->gauge = object->gaugeMax;
  if (object->gauge > 0) return 0;
  object->gauge = 0;
  return before >= 1 ? 1 : 0;
}

void PlayObjectSound(const GameObject* object, int32_t id, int32_t mode, float volume, int32_t rate) {
  PlaySoundEffect(id, object->screenX, object->screenY, mode, volume, rate);
}

void UpdateGoroLoop(float strength, int32_t distance) {
  if (strength > 0.001f) {
    const float v = strength * EffectDistanceFactor(distance);
    if (v >= 0.001f && v > gRumbleLevel) gRumbleLevel = v;
    return;
  }
  if (strength < -0.999f) {
    gRumbleLevel = 0;
    return;
  }
  // Drops by a fixed part and a small share, so 0.5 becomes about 0.491, and cuts to zero at 0.01.
  gRumbleLevel = gRumbleLevel > 0.01f ? (gRumbleLevel - 0.007f) * 0.996f : 0.0f;
  PlaySoundEffect(61, 0, 0, 2, gRumbleLevel, 5);
}

}  // namespace Trelvo
