/*
 * Does the game's small arithmetic on plain numbers, with results returned or written through
 * pointers that must not be null. Two functions depend on more than their arguments: StepToward
 * reads the frame counters in gFrameMod when its step is negative, and SnapAngleToStep fills a
 * table on its first call.
 */
#include "ShellMath.h"

#include <cmath>
#include <cstdlib>

#include "ShellState.h"

namespace Trelvo {

int IsBetweenF(float lo, float v, float hi) { return lo <= v && v <= hi; }
int IsBetween(int32_t lo, int32_t v, int32_t hi) { return lo <= v && v <= hi; }

void ClampInt(int32_t lo, int32_t* v, int32_t hi) {
  if (*v <= lo) *v = lo;
  if (*v >= hi) *v = hi;
}

void ClampFloat(float lo, float* v, float hi) {
  if (*v <= lo) *v = lo;
  if (*v >= hi) *v = hi;
}

void SwapInt(int32_t* a, int32_t* b) {
  const int32_t t = *a;
  *a = *b;
  *b = t;
}

// The call that arrives still returns 0: from 7 toward 10 with step 5, v becomes 10 and only the
// next call returns 1. Steps below -10 never move v, since gFrameMod ends at counter 10.
int StepToward(int32_t* v, int32_t target, int32_t step) {
  if (*v == target) return 1;
  if (step >= 1) {
    *v = *v < target ? (target - *v <= step ? target : *v + step) : (*v - target <= step ? target : *v - step);
  } else if (step <= -1 && step >= -10 && gFrameMod[-step] == 0) {
    *v += *v < target ? 1 : -1;
  }
  return 0;
}

// Rises from 0 to h at t = h and falls back to 0 at 2h: with h = 10, t = 4 gives 4 and t = 15
// gives 5.
int32_t TriangleWave(int32_t t, int32_t h) { return 0 < t && t < 2 * h ? h - std::abs(h - t) : 0; }
float TriangleWaveF(float t, float h) { return 0 < t && t < 2 * h ? h - std::fabs(h - t) : 0.0f; }

void RotateAbout(float* outX, float* outY, float cx, float cy, float angle, float dx, float dy) {
  const float c = std::cos(angle), s = std::sin(angle);
  *outX = c * dx - s * dy + cx;
  *outY = c * dy + s * dx + cy;
}

float RotatedX(float angle, float x, float y) { return std::cos(angle) * x - std::sin(angle) * y; }
float RotatedY(float angle, float x, float y) { return std::sin(angle) * x + std::cos(angle) * y; }

void RotateVector(float* outX, float* outY, float angle, float x, float y) {
  *outX = RotatedX(angle, x, y);
  *outY = RotatedY(angle, x, y);
}

float CosTimes(float angle, float r) { return std::cos(angle) * r; }
float SinTimes(float angle, float r) { return std::sin(angle) * r; }

// The zero vector is handled apart because atan2 of two zeros depends on their signs and can give
// half a turn.
float HeadingOf(float x, float y) { return x == 0 && y == 0 ? 0.0f : std::atan2(-x, y); }

int32_t DigitCount(int32_t v) {
  int32_t count = 1;
  // The bound is 64 bits wide because it reaches 10^10 for ten-digit values. Negative values count
  // as one digit.
  for (int64_t bound = 10; count < 10 && v >= bound; bound *= 10) ++count;
  return count;
}

// Digits count from the right: digit 2 of 4729 is 2. An n outside 1..9 reads the units, and a
// negative v gives 0.
int32_t DigitAt(int32_t v, int32_t n) {
  if (n < 1 || n > 9) n = 1;
  int32_t place = 1;
  for (int i = 1; i < n; ++i) place *= 10;
  return v < place ? 0 : v / place % 10;
}

double SnapAngleToStep(double a) {
  // Tenths of the quarter turn, tabulated once.
  static double steps[10];
  static const bool filled = [] {
    for (int k = 0; k < 10; ++k) steps[k] = k * kQuarterTurn / 10;
    return true;
  }();
  (void)filled;
  if (!(-kQuarterTurn < a && a < kQuarterTurn)) return a;
  // The size is snapped and the sign put back, so 0.5 gives 0.47124 and -0.5 gives -0.47124.
  const double size = std::fabs(a);
  int k = 9;
  while (k > 0 && steps[k] > size) --k;
  return a < 0 ? -steps[k] : steps[k];
}

// Adds or takes off one turn at most, so a must start within a turn and a half of r. With r = 0,
// 6.0 becomes -0.2832.
void WrapAngleNear(float* a, float r) {
  if (*a < r - kPi) {
    *a += kTwoPi;
  } else if (*a > r + kPi) {
    *a -= kTwoPi;
  }
}

float WrappedAngleNear(float a, float r) {
  WrapAngleNear(&a, r);
  return a;
}

}  // namespace Trelvo
