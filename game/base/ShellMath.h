// Small free functions of the game: range tests and clamps, stepping toward a
// target, triangle waves, rotation in the game's heading convention (heading a
// moves along (-sin a, cos a): 0 points down the screen, pi/2 left) and
// decimal digits. pi and 2 pi are 3.1416 and 6.2832 exactly as the game's
// numbers use them. Called by every module of game/.
#pragma once

#include <cstdint>

namespace Trelvo {

constexpr float kPi = 3.1416f;
constexpr float kTwoPi = 6.2832f;
constexpr double kQuarterTurn = 1.5708;

int IsBetweenF(float lo, float v, float hi);
int IsBetween(int32_t lo, int32_t v, int32_t hi);
// v = lo when v <= lo, then v = hi when v >= hi (hi wins when lo > hi).
void ClampInt(int32_t lo, int32_t* v, int32_t hi);
void ClampFloat(float lo, float* v, float hi);
void SwapInt(int32_t* a, int32_t* b);
// step >= 1: v moves step toward target, stopping on it. step < 1: v moves by
// 1 only on frames where counter -step of gFrameMod is 0 (step 0: no move).
// 1 only when v equalled target on entry.
int StepToward(int32_t* v, int32_t target, int32_t step);
int32_t TriangleWave(int32_t t, int32_t h);
float TriangleWaveF(float t, float h);
void RotateAbout(float* outX, float* outY, float cx, float cy, float angle, float dx, float dy);
float RotatedX(float angle, float x, float y);
float RotatedY(float angle, float x, float y);
void RotateVector(float* outX, float* outY, float angle, float x, float y);
float CosTimes(float angle, float r);
float SinTimes(float angle, float r);
float HeadingOf(float x, float y);
int32_t DigitCount(int32_t v);
int32_t DigitAt(int32_t v, int32_t n);
// Angles strictly inside +-1.5708 rounded toward zero to tenths of 1.5708;
// others (the bounds included) unchanged.
double SnapAngleToStep(double a);
void WrapAngleNear(float* a, float r);
float WrappedAngleNear(float a, float r);

}  // namespace Trelvo
