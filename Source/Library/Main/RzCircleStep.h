// The midpoint circle walk every renderer's circles and the front-end's ring
// spans step with, so that all of them put the same pixels on the same rows.
#pragma once

#include <cmath>
#include <cstdint>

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

// The hardware renderers' thick circles: per row the ring of outer radius r
// and width `thickness` touches, as five values: outer left, outer right, end
// of the left span, start of the right span, flags (0x4 when the row crosses
// the hole). Rows outside [0, rows) are skipped.
inline void BuildRingEdgeList(int cx, int cy, int r, int thickness, int16_t* table, int rows) {
  const int inner = r - thickness;
  for (int dy = -r; dy <= r; ++dy) {
    const int row = cy + dy;
    if (row < 0 || row >= rows) continue;
    int16_t* e = table + row * 5;
    const int outer = (int)std::floor(std::sqrt((double)r * r - (double)dy * dy));
    e[0] = (int16_t)(cx - outer);
    e[1] = (int16_t)(cx + outer);
    e[4] = 1;
    if (inner >= 0 && dy * dy <= inner * inner) {
      const int hole = (int)std::floor(std::sqrt((double)inner * inner - (double)dy * dy));
      e[2] = (int16_t)(cx - hole - 1);
      e[3] = (int16_t)(cx + hole + 1);
      e[4] |= 0x4;
    } else {
      e[2] = e[3] = 0;
    }
  }
}

}  // namespace ReRaz
