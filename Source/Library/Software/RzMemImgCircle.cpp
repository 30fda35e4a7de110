// Circles of the software renderer: the one-pixel outline and the filled disc
// of one integer circle walk (decision value 3 - 2r), in the current blend
// mode, clipped to the draw area. The filled form keeps a table of the rows
// already drawn so that every covered pixel is written once. The graphics
// front-end calls it for circles of line thickness 1.
#include "Software/RzMemImgKernel.h"
#include "Core/RzMemory.h"

namespace ReRaz {

using namespace memimg;

namespace {

// Tag and line of the row table's allocation.
constexpr const char* kModule = "RiRodOraDoroDavozove3";
constexpr int kRowTableLine = 1357;

struct CircleJob {
  SolidTarget t;
  int64_t cx, cy, r;
  int64_t ew, eh;       // the even-width and even-height flags, 0 or 1
  uint8_t* rowsDrawn;   // filled form: one byte per area row, from the top
};

// The walk's positions are 64-bit so that no centre and radius overflow.
template <int Bits, int Mode>
struct CircleWalk {
  using Put = SolidPixel<Bits, Mode>;

  static void Point(const CircleJob& j, int64_t x, int64_t y) {
    const SolidTarget& t = j.t;
    if (x >= t.area.left && x < t.area.right && y >= t.area.top && y < t.area.bottom)
      Put::Put(t.st, t.colour, t.pixels + y * t.pitch + x * t.bpp);
  }

  static void Span(const CircleJob& j, int64_t y, int64_t a, int64_t b) {
    const SolidTarget& t = j.t;
    if (y < t.area.top || y >= t.area.bottom || b < t.area.left || a >= t.area.right || b < a) return;
    uint8_t& drawn = j.rowsDrawn[y - t.area.top];
    if (drawn) return;
    drawn = 1;
    if (a < t.area.left) a = t.area.left;
    if (b >= t.area.right) b = t.area.right - 1;
    uint8_t* p = t.pixels + y * t.pitch + a * t.bpp;
    for (int64_t x = a; x <= b; ++x, p += t.bpp) Put::Put(t.st, t.colour, p);
  }

  static void Outline(const CircleJob& j) {
    const int64_t cx = j.cx, cy = j.cy, r = j.r, ew = j.ew, eh = j.eh;
    auto left = [&](int64_t k) { return cx - k; };
    auto right = [&](int64_t k) { return cx + k - ew; };
    auto up = [&](int64_t k) { return cy - k; };
    auto down = [&](int64_t k) { return cy + k - eh; };
    if (!eh) {
      Point(j, cx - r, cy);
      Point(j, cx + r - ew, cy);
    }
    if (!ew) {
      Point(j, cx, cy + r - eh);
      Point(j, cx, cy - r);
    }
    int64_t d = 3 - 2 * r, y = r;
    if (d >= 0) {
      --y;
      d -= 4 * y;
    }
    d += 6;
    int64_t x = 1;
    for (; y >= x; ++x) {
      Point(j, left(y), down(x));
      Point(j, right(y), down(x));
      Point(j, left(y), up(x));
      Point(j, right(y), up(x));
      Point(j, left(x), down(y));
      Point(j, right(x), down(y));
      Point(j, left(x), up(y));
      Point(j, right(x), up(y));
      if (d >= 0) {
        --y;
        d -= 4 * y;
      }
      d += 4 * x + 6;
    }
    g_MemImgWalkCount += (uint64_t)x;
  }

  static void Filled(const CircleJob& j) {
    const int64_t cx = j.cx, cy = j.cy, r = j.r, ew = j.ew, eh = j.eh;
    auto left = [&](int64_t k) { return cx - k; };
    auto right = [&](int64_t k) { return cx + k - ew; };
    auto up = [&](int64_t k) { return cy - k; };
    auto down = [&](int64_t k) { return cy + k - eh; };
    if (!eh) Span(j, cy, cx - r, cx + r - ew);
    int64_t d = 3 - 2 * r, y = r;
    if (d >= 0) {
      Span(j, down(y), cx, cx - ew);
      Span(j, up(y), cx, cx - ew);
      --y;
      d -= 4 * y;
    }
    d += 6;
    int64_t x = 1;
    for (; y >= x; ++x) {
      Span(j, down(x), left(y), right(y));
      Span(j, up(x), left(y), right(y));
      if (d >= 0) {
        Span(j, down(y), left(x), right(x));
        Span(j, up(y), left(x), right(x));
        --y;
        d -= 4 * y;
      }
      d += 4 * x + 6;
    }
    g_MemImgWalkCount += (uint64_t)x;
  }
};

template <int I>
struct OutlineLoop {
  static void Run(const CircleJob& j) { CircleWalk<SolidVariantBits(I), SolidVariantMode(I)>::Outline(j); }
};
template <int I>
struct FilledLoop {
  static void Run(const CircleJob& j) { CircleWalk<SolidVariantBits(I), SolidVariantMode(I)>::Filled(j); }
};

using CircleFn = void (*)(const CircleJob&);
constexpr auto kOutlineLoops = MakeLoopTable<OutlineLoop, CircleFn>(std::make_index_sequence<kSolidVariantCount>{});
constexpr auto kFilledLoops = MakeLoopTable<FilledLoop, CircleFn>(std::make_index_sequence<kSolidVariantCount>{});

}  // namespace

void DrawMemImgCircle(MemImg* dest, int x, int y, int radius, uint32_t color, int fill, int evenWidth,
                      int evenHeight) {
  CircleJob job;
  if (radius < 0 || !MakeSolidTarget(dest, false, color, &job.t)) return;
  const PixelRect& area = job.t.area;
  // Wholly outside: nothing to walk.
  if ((int64_t)x + radius < area.left || (int64_t)x - radius >= area.right || (int64_t)y + radius < area.top ||
      (int64_t)y - radius >= area.bottom)
    return;
  job.rowsDrawn = nullptr;
  if (fill) {
    job.rowsDrawn = static_cast<uint8_t*>(CallocTagged((size_t)(area.bottom - area.top), kModule, kRowTableLine));
    if (!job.rowsDrawn) return;
  }
  job.cx = x;
  job.cy = y;
  job.r = radius;
  job.ew = evenWidth ? 1 : 0;
  job.eh = evenHeight ? 1 : 0;
  (fill ? kFilledLoops : kOutlineLoops)[job.t.loop](job);
  FreeTagged(job.rowsDrawn);
}

}  // namespace ReRaz
