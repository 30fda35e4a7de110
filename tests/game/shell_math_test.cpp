// The shell's small math functions: the cases their callers rely on.
#include <cmath>

#include "ShellMath.h"
#include "ShellTestSupport.h"

namespace {

using namespace Trelvo;
using rztest::ShellTest;

// Checks the shell's arithmetic helpers by calling them with chosen values and comparing the
// results, mostly at limits and out-of-range inputs. The helpers work on their arguments alone,
// except that a negative step in StepToward also reads the shared gFrameMod counters, which the
// test sets by hand.
class ShellMath : public ShellTest {};

TEST_F(ShellMath, StepTowardStopsOnTheTargetAndReportsArrival) {
  int32_t v = 5;
  EXPECT_EQ(StepToward(&v, 8, 2), 0);
  EXPECT_EQ(v, 7);
  // The step is cut at the target, 7 + 2 becoming 8, yet arrival is reported only by the next
  // call, which finds the value already there.
  EXPECT_EQ(StepToward(&v, 8, 2), 0);
  EXPECT_EQ(v, 8);
  EXPECT_EQ(StepToward(&v, 8, 2), 1);
  EXPECT_EQ(v, 8);
  // A negative step moves by one on frames where that counter is 0 only.
  v = 0;
  gFrameMod[3] = 1;
  StepToward(&v, 5, -3);
  EXPECT_EQ(v, 0);
  gFrameMod[3] = 0;
  StepToward(&v, 5, -3);
  EXPECT_EQ(v, 1);
  StepToward(&v, -5, 0);
  EXPECT_EQ(v, 1);
}

TEST_F(ShellMath, ClampsAndWaves) {
  int32_t v = 5;
  ClampInt(10, &v, 3);  // hi wins when lo > hi
  EXPECT_EQ(v, 3);
  struct {
    // The wave rises to h at t = h and falls to 0 at 2h, so t = 15 gives 20 - 15 = 5; outside that
    // span it is 0.
    int32_t t, h, wave;
  } const waves[] = {{0, 10, 0}, {20, 10, 0}, {15, 10, 5}, {10, 10, 10}, {-1, 10, 0}, {1, 10, 1}};
  for (const auto& c : waves) EXPECT_EQ(TriangleWave(c.t, c.h), c.wave) << c.t;
  EXPECT_FLOAT_EQ(TriangleWaveF(1.5f, 2.0f), 1.5f);
}

TEST_F(ShellMath, HeadingsAndRotation) {
  EXPECT_NEAR(HeadingOf(1, 0), -1.5708f, 1e-4f);
  EXPECT_EQ(HeadingOf(0, 1), 0.0f);
  EXPECT_EQ(HeadingOf(0, 0), 0.0f);
  float x, y;
  // A quarter turn takes the offset (1, 0) to (0, 1), added to the centre (10, 20).
  RotateAbout(&x, &y, 10, 20, 1.5708f, 1, 0);
  EXPECT_NEAR(x, 10, 1e-4f);
  EXPECT_NEAR(y, 21, 1e-4f);
  float a = 4.0f;
  WrapAngleNear(&a, 0);
  EXPECT_NEAR(a, 4.0f - 6.2832f, 1e-5f);
  EXPECT_NEAR(WrappedAngleNear(-4.0f, 0), -4.0f + 6.2832f, 1e-5f);
}

TEST_F(ShellMath, Digits) {
  struct {
    int32_t v, n, digit;
  } const cases[] = {{4321, 3, 3}, {42, 3, 0}, {4321, 1, 1}, {4321, 0, 1}, {4321, 12, 1}, {-5, 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(DigitAt(c.v, c.n), c.digit) << c.v << " " << c.n;
  EXPECT_EQ(DigitCount(0), 1);
  EXPECT_EQ(DigitCount(-12345), 1);
  EXPECT_EQ(DigitCount(9), 1);
  EXPECT_EQ(DigitCount(10), 2);
  EXPECT_EQ(DigitCount(2147483647), 10);
}

TEST_F(ShellMath, SnapAngleToStep) {
  EXPECT_NEAR(SnapAngleToStep(0.2), 0.15708, 1e-9);
  EXPECT_NEAR(SnapAngleToStep(-0.2), -0.15708, 1e-9);
  EXPECT_EQ(SnapAngleToStep(2.0), 2.0);
  EXPECT_EQ(SnapAngleToStep(1.5708), 1.5708);
  EXPECT_NEAR(SnapAngleToStep(1.57), 9 * 0.15708, 1e-9);
  // Steps are cut toward zero, not rounded: 0.1 / 0.15708 is about 0.64 and gives 0.
  EXPECT_EQ(SnapAngleToStep(0.1), 0.0);
}

}  // namespace
