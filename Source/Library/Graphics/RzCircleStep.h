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

// One screen row of a ring: the outer and inner spans (compared as signed
// 16-bit), flags bit 0..3 = outer left, outer right, inner left, inner right set.
struct CircleSpan {
  int16_t outerLeft, outerRight, innerLeft, innerRight;
  uint16_t flags;
};
// The front-end's ring rows, which every renderer's thick circle draws: marks
// the rows (indexed by absolute y, only those inside the draw area) of a ring
// of the radius and thickness in a zero-filled span array.
int BuildCircleEdgeList(int cx, int cy, int radius, int thickness, CircleSpan* spans);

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

// The spans of the rows [firstRow, endRow) of a ring's span array, ends
// included: the two sides of the hole, or the whole row where it has none.
template <class Span>
void ForEachRingSpan(const CircleSpan* spans, int firstRow, int endRow, Span span) {
  for (int row = firstRow < 0 ? 0 : firstRow; row < endRow; ++row) {
    const CircleSpan& s = spans[row];
    if (!s.flags) continue;
    if ((s.flags & 12) && s.innerLeft < s.innerRight) {
      span(row, s.outerLeft, s.innerLeft);
      span(row, s.innerRight, s.outerRight);
    } else {
      span(row, s.outerLeft, s.outerRight);
    }
  }
}

}  // namespace ReRaz
