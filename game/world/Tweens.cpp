// Tween slots: one float of an object (a unit's body angle) pulled toward a
// reference (its heading) by a damped spring within limits that mirror with
// the object's facing, or sent toward a target for one step. Set up by the
// unit spawn; stepped, aimed and kicked by the unit behaviours.
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

void SetTweenTarget(TweenSlot* t, float target, float speed) {
  if (t->active <= 0) return;
  t->target = target;
  t->targetSpeed = speed;
  t->velocity = 0;
}

void AddTweenVelocity(TweenSlot* t, float amount) {
  if (t->active <= 0) return;
  t->velocity += amount;
}

void StepTween(TweenSlot* t) {
  if (t->active <= 0 || !t->value || !t->reference) return;
  float& value = *t->value;
  if (t->target > -99) {
    const float v = value, goal = t->target;
    if (t->targetSpeed > 0) {
      value = v - (v - goal) * 0.1f * t->targetSpeed;
    } else if (v > goal + 0.01f) {
      value = v + t->targetSpeed;
      if (value < goal) value = goal;
    } else if (v < goal - 0.01f) {
      value = v - t->targetSpeed;
      if (value > goal) value = goal;
    } else {
      value = goal;
    }
    t->target = -100;
    return;
  }
  // The spring re-aims on one game step in three and coasts between.
  if (gPlayMod[3] == 0) {
    const float goal = *t->reference + t->restOffset;
    float d = t->stiffness > 0 ? goal - value : goal + value;
    d = d > t->maxVelocity ? t->maxVelocity : d < -t->maxVelocity ? -t->maxVelocity : d;
    t->velocity += (d - t->velocity) * t->stiffness;
  }
  value += t->velocity;
  t->velocity *= 0.98f;
  if (t->lowerLimit < 100) {
    const float r = *t->reference;
    // Limits as given for facing +1, mirrored about the reference for -1.
    const bool normal = !t->mirrorFlag || *t->mirrorFlag == 1;
    const float top = normal ? r + t->upperLimit : r - t->lowerLimit;
    const float bottom = normal ? r + t->lowerLimit : r - t->upperLimit;
    if (t->target > -110) {
      // Soft limits for ten steps after a target: eased back by a quarter.
      t->target -= 1;
      if (value > top) value += (top - value) * 0.25f;
      else if (value < bottom) value += (bottom - value) * 0.25f;
    } else if (value > top) {
      value = top;
      t->velocity *= -0.5f;
    } else if (value < bottom) {
      value = bottom;
      t->velocity *= -0.5f;
    }
    return;
  }
  const float e = value - (*t->reference + t->restOffset);
  if (e >= 3.1416f) value -= 6.2832f;
  else if (e <= -3.1416f) value += 6.2832f;
}

}  // namespace Trelvo
