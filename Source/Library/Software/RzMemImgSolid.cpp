// The solid-colour kernels of the software renderer: filled boxes, one-pixel
// lines and line lists, in the current blend mode, clipped to the draw area.
// The graphics front-end calls them for filled rectangles, graph fills,
// lines, rectangle outlines and the rows of thick circles.
#include <cmath>

#include "Software/RzMemImgKernel.h"

namespace ReRaz {

using namespace memimg;

namespace {

// ---- Boxes ----

struct BoxJob {
  SolidTarget t;
  uint8_t* first;
  int32_t width, height;
};

template <int I>
struct BoxLoop {
  static void Run(const BoxJob& job) {
    constexpr int kBits = SolidVariantBits(I);
    using Put = SolidPixel<kBits, SolidVariantMode(I)>;
    uint8_t* row = job.first;
    for (int32_t y = 0; y < job.height; ++y, row += job.t.pitch) {
      uint8_t* p = row;
      for (int32_t x = 0; x < job.width; ++x, p += kBits / 8) Put::Put(job.t.st, job.t.colour, p);
    }
  }
};

using BoxFn = void (*)(const BoxJob&);
constexpr auto kBoxLoops = MakeLoopTable<BoxLoop, BoxFn>(std::make_index_sequence<kSolidVariantCount>{});

// ---- Lines ----

struct LineJob {
  SolidTarget t;
  int32_t x, y, dx, dy;  // start, then the signed extents to the excluded end
};

template <int I>
struct LineLoop {
  static void Run(const LineJob& job) {
    using Put = SolidPixel<SolidVariantBits(I), SolidVariantMode(I)>;
    const int32_t sx = job.dx < 0 ? -1 : 1, sy = job.dy < 0 ? -1 : 1;
    const int32_t ax = job.dx < 0 ? -job.dx : job.dx, ay = job.dy < 0 ? -job.dy : job.dy;
    const bool alongX = ax >= ay;
    const int32_t major = alongX ? ax : ay, minor = alongX ? ay : ax;
    int32_t x = job.x, y = job.y, err = major / 2;
    const SolidTarget& t = job.t;
    const PixelRect& a = t.area;
    for (int32_t i = 0; i < major; ++i) {
      if (x >= a.left && x < a.right && y >= a.top && y < a.bottom)
        Put::Put(t.st, t.colour, t.pixels + y * t.pitch + (int64_t)x * t.bpp);
      err += minor;
      if (alongX) x += sx;
      else y += sy;
      if (err >= major) {
        if (alongX) y += sy;
        else x += sx;
        err -= major;
      }
    }
  }
};

using LineFn = void (*)(const LineJob&);
constexpr auto kLineLoops = MakeLoopTable<LineLoop, LineFn>(std::make_index_sequence<kSolidVariantCount>{});

// Truncation toward zero, saturating outside the 32-bit range.
int32_t TruncToInt(double v) {
  if (!(v > -2147483649.0)) return INT32_MIN;
  if (!(v < 2147483648.0)) return INT32_MAX;
  return (int32_t)v;
}

// Whether the segment from (x1, y1) to (x2, y2) meets the rectangle
// [l, r] x [t, b] (edges included): a parametric clip in exact arithmetic.
bool SegmentMeets(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t l, int64_t t, int64_t r, int64_t b) {
  __int128 loN = 0, loD = 1, hiN = 1, hiD = 1;
  // One constraint p * s <= q on the parameter s in [0, 1].
  auto bound = [&](int64_t p, int64_t q) {
    if (p == 0) return q >= 0;
    int64_t n = q, d = p;
    if (d < 0) {
      n = -n;
      d = -d;
    }
    if (p > 0) {
      if ((__int128)n * hiD < hiN * d) hiN = n, hiD = d;
    } else if ((__int128)n * loD > loN * d) {
      loN = n, loD = d;
    }
    return true;
  };
  const int64_t dx = x2 - x1, dy = y2 - y1;
  if (!bound(-dx, x1 - l) || !bound(dx, r - x1) || !bound(-dy, y1 - t) || !bound(dy, b - y1)) return false;
  return loN * hiD <= hiN * loD;
}

}  // namespace

void DrawMemImgFillBox(MemImg* dest, const PixelRect* rect, uint32_t color) {
  BoxJob job;
  if (!MakeSolidTarget(dest, true, color, &job.t)) return;
  const PixelRect& area = job.t.area;
  PixelRect r = rect ? *rect : PixelRect{0, 0, dest->Width, dest->Height};
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  auto clamp = [](int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; };
  r.left = clamp(r.left, area.left, area.right);
  r.right = clamp(r.right, area.left, area.right);
  r.top = clamp(r.top, area.top, area.bottom);
  r.bottom = clamp(r.bottom, area.top, area.bottom);
  if (r.left == r.right || r.top == r.bottom) return;
  job.first = job.t.pixels + (int64_t)r.top * job.t.pitch + (int64_t)r.left * job.t.bpp;
  job.width = r.right - r.left;
  job.height = r.bottom - r.top;
  kBoxLoops[job.t.loop](job);
}

void DrawMemImgLine(MemImg* dest, int x1, int y1, int x2, int y2, uint32_t color) {
  LineJob job;
  if (!MakeSolidTarget(dest, false, color, &job.t)) return;
  const int32_t L = job.t.area.left, T = job.t.area.top, R = job.t.area.right, B = job.t.area.bottom;
  if ((y1 < y2 ? y1 : y2) >= B || (x1 < x2 ? x1 : x2) >= R || (y1 > y2 ? y1 : y2) < T ||
      (x1 > x2 ? x1 : x2) < L)
    return;
  // A line that misses the area would otherwise be clamped onto a corner.
  if (!SegmentMeets(x1, y1, x2, y2, L, T, R - 1, B - 1)) return;
  const double kx = y1 == y2 ? 0.0 : ((double)x2 - x1) / ((double)y2 - y1);
  const double ky = x1 == x2 ? 0.0 : ((double)y2 - y1) / ((double)x2 - x1);
  const double cy = y1 - x1 * ky, cx = x1 - y1 * kx;
  auto yAt = [&](int32_t x) { return TruncToInt(x * ky + cy); };
  auto xAt = [&](int32_t y) { return TruncToInt(y * kx + cx); };
  if (x1 < L) x1 = L, y1 = yAt(x1);
  else if (x1 >= R) x1 = R - 1, y1 = yAt(x1);
  if (x2 < L) x2 = L - 1, y2 = yAt(x2);
  else if (x2 >= R) x2 = R, y2 = yAt(x2);
  if (y1 < T) y1 = T, x1 = xAt(y1);
  else if (y1 >= B) y1 = B - 1, x1 = xAt(y1);
  if (y2 < T) y2 = T - 1, x2 = xAt(y2);
  else if (y2 >= B) y2 = B, x2 = xAt(y2);
  x1 = x1 < L ? L : x1 > R - 1 ? R - 1 : x1;
  y1 = y1 < T ? T : y1 > B - 1 ? B - 1 : y1;
  x2 = x2 < L ? L - 1 : x2 >= R ? R : x2;
  y2 = y2 < T ? T - 1 : y2 >= B ? B : y2;
  if (x1 == x2 && y1 == y2) return;
  job.x = x1;
  job.y = y1;
  job.dx = x2 - x1;
  job.dy = y2 - y1;
  kLineLoops[job.t.loop](job);
}

void DrawMemImgLineList(MemImg* dest, const MemImgLineRecord* lines, int count) {
  for (int i = 0; i < count; ++i) DrawMemImgLine(dest, lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, lines[i].color);
}

}  // namespace ReRaz
