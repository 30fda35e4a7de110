// The midpoint circle walk every renderer's circles and the front-end's ring
// spans step with, so that all of them put the same pixels on the same rows.
#pragma once

namespace ReRaz {

// Walks the first octant of a circle of radius r from (0, r): a is the
// distance from the centre row, b the half width at it. Callers start with
// one Step() after the axis points and go on while b >= a; before a step,
// LowersB() tells that the step moves b inwards (the row b is then done).
struct CircleStep {
  int a, b, e;
  explicit CircleStep(int r) : a(0), b(r), e(3 - 2 * r) {}
  bool LowersB() const { return e >= 0; }
  void Step() {
    if (e >= 0) {
      --b;
      e -= 4 * b;
    }
    ++a;
    e += 4 * a + 2;
  }
};

}  // namespace ReRaz
