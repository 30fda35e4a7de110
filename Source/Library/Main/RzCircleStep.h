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

// The hardware renderers' circle outline: every point once, eight per step.
// sx and sy pull the right column and the bottom row in by one (the
// rectangle-like end rule of the front-end's right-less-one flags).
template <class Plot>
void ForEachCircleOutlinePoint(int x, int y, int r, int sx, int sy, Plot plot) {
  if (!sy) {
    plot(x - r, y);
    plot(x + r - sx, y);
  }
  if (!sx) {
    plot(x, y + r - sy);
    plot(x, y - r);
  }
  CircleStep s(r);
  for (s.Step(); s.b >= s.a; s.Step()) {
    const int a = s.a, b = s.b;
    plot(x - b, y + a - sy);
    plot(x + b - sx, y + a - sy);
    plot(x + a - sx, y + b - sy);
    plot(x - a, y + b - sy);
    plot(x + b - sx, y - a);
    plot(x - b, y - a);
    plot(x + a - sx, y - b);
    plot(x - a, y - b);
  }
}

// The hardware renderers' filled circle: span(row, left, right) per row,
// the same row possibly more than once (callers keep the first).
template <class Span>
void ForEachCircleSpan(int x, int y, int r, int sx, int sy, Span span) {
  CircleStep s(r);
  if (!sy) span(y, x - r, x + r - sx);
  if (s.LowersB()) {
    span(y + r - sy, x, x - sx);
    span(y - r, x, x - sx);
  }
  for (s.Step(); s.b >= s.a; s.Step()) {
    const int a = s.a, b = s.b;
    span(y + a - sy, x - b, x + b - sx);
    span(y - a, x - b, x + b - sx);
    if (s.LowersB()) {
      span(y + b - sy, x - a, x + a - sx);
      span(y - b, x - a, x + a - sx);
    }
  }
}

// The spans of the rows [firstRow, endRow) of a ring edge list: the two
// sides of the hole, or the whole row where the ring has none.
template <class Span>
void ForEachRingSpan(const int16_t* table, int firstRow, int endRow, Span span) {
  for (int row = firstRow < 0 ? 0 : firstRow; row < endRow; ++row) {
    const int16_t* e = table + row * 5;
    if (!e[4]) continue;
    if ((e[4] & 0xC) && e[2] < e[3]) {
      span(row, e[0], e[2]);
      span(row, e[3], e[1]);
    } else {
      span(row, e[0], e[1]);
    }
  }
}

}  // namespace ReRaz
