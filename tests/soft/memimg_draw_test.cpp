// Scaled, rotated and triangle draws: the worked layouts, each drawn by the
// kernel and by the model, and the guards against long walks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "MemImgTestSupport.h"
#include "Software/RzMemImgKernel.h"
#include "RzTestSupport.h"

using namespace ReRaz;
using rztest::Img;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
const PixelRect kAll{0, 0, 32, 32};

class Draws : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitializeMemImgBlendTables(); }
};

// A 32-bit source whose texel (x, y) is numbered 1 + x + y * width.
void Number(Img& src) {
  for (int y = 0; y < src.m.Height; ++y)
    for (int x = 0; x < src.m.Width; ++x) src.set(x, y, (uint32_t)(1 + x + y * src.m.Width));
}

// Runs a draw on a cleared 32 x 32 canvas by the kernel and by the model; the
// kernel's canvas is returned.
template <class Kernel, class Model>
std::vector<uint32_t> Canvas(const rzmodel::State& s, Kernel kernel, Model model) {
  rztest::ApplyState(s);
  Img k(32, 32, 1), m(32, 32, 1);
  k.fill(0);
  m.fill(0);
  kernel(&k.m);
  model(&m.m);
  EXPECT_EQ(k.bytes(), m.bytes()) << "kernel and model differ";
  std::vector<uint32_t> out(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) out[y * 32 + x] = k.get(x, y);
  return out;
}

std::vector<uint32_t> RowOf(const std::vector<uint32_t>& c, int y, int x0, int x1) {
  return std::vector<uint32_t>(c.begin() + y * 32 + x0, c.begin() + y * 32 + x1 + 1);
}

std::vector<uint32_t> Scaled(int srcW, PixelRect corners, PixelRect area = kAll) {
  Img src(srcW, 1, 1);
  Number(src);
  const rzmodel::State s = rztest::StateFor(0, 255, kWhite, area);
  return Canvas(s, [&](MemImg* d) { DrawMemImgScaled(d, &src.m, &corners, 0, nullptr); },
                [&](MemImg* d) { rzmodel::DrawScaled(s, d, &src.m, &corners, 0, nullptr); });
}

TEST_F(Draws, ScaledColumns) {
  using V = std::vector<uint32_t>;
  EXPECT_EQ(RowOf(Scaled(3, {0, 0, 8, 1}), 0, 0, 7), (V{1, 1, 1, 2, 2, 2, 3, 3}));
  EXPECT_EQ(RowOf(Scaled(3, {8, 0, 0, 1}), 0, 0, 7), (V{3, 3, 3, 2, 2, 2, 1, 1}));
  EXPECT_EQ(RowOf(Scaled(3, {0, 0, 2, 1}), 0, 0, 2), (V{1, 2, 0}));
  EXPECT_EQ(RowOf(Scaled(3, {0, 0, 8, 1}, {3, 0, 32, 32}), 0, 0, 7), (V{0, 0, 0, 2, 2, 2, 3, 3}));
  EXPECT_EQ(RowOf(Scaled(3, {5, 0, 5, 1}), 0, 0, 7), V(8, 0));
  EXPECT_EQ(RowOf(Scaled(3, {3, 0, 0, 1}), 0, 0, 3), (V{3, 2, 1, 0}));  // own size, mirrored
  EXPECT_EQ(RowOf(Scaled(3, {40, 0, 48, 1}), 0, 0, 31), V(32, 0));
}

TEST_F(Draws, ScaledEqualSizeGoesToTheUnscaledKernel) {
  // A key-disabled source: the transparency asked for is dropped.
  Img src(2, 2, 1, 0, 0, 0, 7);
  src.fill(7);
  src.base()->KeyEnabled = 0;
  const PixelRect corners{4, 4, 6, 6};
  const rzmodel::State s = rztest::StateFor(0, 255, kWhite, kAll);
  const auto c = Canvas(s, [&](MemImg* d) { DrawMemImgScaled(d, &src.m, &corners, 1, nullptr); },
                        [&](MemImg* d) { rzmodel::DrawAt(s, d, &src.m, 4, 4, 0, nullptr); });
  EXPECT_EQ(c[5 * 32 + 5], 7u);
  // A wider blend image drawn mirrored is read from the source's last column.
  Img wide(3, 1, 1);
  Number(wide);
  Img blend(5, 1, 2);
  for (int x = 0; x < 5; ++x) blend.set(x, 0, x == 2 ? 255 : 0);
  rzmodel::State t = rztest::StateFor(0, 255, kWhite, kAll);
  t.rampBorder = 128;
  t.rampRange = 255;
  const PixelRect mirrored{6, 0, 0, 1};
  const auto m = Canvas(t, [&](MemImg* d) { DrawMemImgScaled(d, &wide.m, &mirrored, 0, &blend.m); },
                        [&](MemImg* d) { rzmodel::DrawScaled(t, d, &wide.m, &mirrored, 0, &blend.m); });
  EXPECT_NE(m[0], 0u);  // destination 0 shows source column 2, blend 255
  EXPECT_EQ(m[5], 0u);  // destination 5 shows column 0, blend 0
}

std::vector<uint32_t> Rotated(int w, int h, float angle, float sx, float sy, int rx = 0, int ry = 0,
                              PixelRect area = kAll, int cx = 10, int cy = 10) {
  Img src(w, h, 1);
  Number(src);
  const rzmodel::State s = rztest::StateFor(0, 255, kWhite, area);
  return Canvas(s, [&](MemImg* d) { DrawMemImgRotated(d, &src.m, cx, cy, angle, sx, sy, 0, rx, ry, nullptr); },
                [&](MemImg* d) { rzmodel::DrawRotated(s, d, &src.m, cx, cy, angle, sx, sy, 0, rx, ry, nullptr); });
}

// The bounding box of the drawn pixels: left, top, right, bottom (inclusive).
std::vector<int> Box(const std::vector<uint32_t>& c) {
  int l = 99, t = 99, r = -1, b = -1;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (c[y * 32 + x]) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
  return {l, t, r, b};
}

TEST_F(Draws, RotatedLayouts) {
  using V = std::vector<uint32_t>;
  const float pi = 3.14159265f;
  const auto flat = Rotated(5, 3, 0, 1, 1);
  EXPECT_EQ(Box(flat), (std::vector<int>{8, 9, 12, 11}));
  EXPECT_EQ(flat[9 * 32 + 8], 1u);
  EXPECT_EQ(Box(Rotated(8, 3, 0, 1, 1)), (std::vector<int>{6, 9, 13, 11}));
  const auto quarter = Rotated(3, 2, pi / 2, 1, 1);
  EXPECT_EQ((V{quarter[9 * 32 + 10], quarter[10 * 32 + 10], quarter[11 * 32 + 10]}), (V{4, 5, 6}));
  EXPECT_EQ((V{quarter[9 * 32 + 11], quarter[10 * 32 + 11], quarter[11 * 32 + 11]}), (V{1, 2, 3}));
  const auto back = Rotated(3, 2, -pi / 2, 1, 1);
  EXPECT_EQ((V{back[9 * 32 + 9], back[10 * 32 + 9], back[11 * 32 + 9]}), (V{3, 2, 1}));
  EXPECT_EQ((V{back[9 * 32 + 10], back[10 * 32 + 10], back[11 * 32 + 10]}), (V{6, 5, 4}));
  EXPECT_EQ(RowOf(Rotated(5, 3, 0, -1, 1), 9, 8, 12), (V{5, 4, 3, 2, 1}));
  // A draw area smaller than the box: nothing outside it.
  const auto clipped = Rotated(5, 3, 0.3f, 2, 2, 0, 0, {9, 9, 12, 11});
  const auto box = Box(clipped);
  EXPECT_GE(box[0], 9);
  EXPECT_LE(box[2], 11);
  // Reversed draws land as the quadrilateral and walker rules give: reverse Y
  // of a 5 x 3 source covers rows 9 and 10 only, reverse X rows 8 to 10.
  const auto ry = Rotated(5, 3, 0, 1, 1, 0, 1);
  EXPECT_EQ(Box(ry)[1], 9);
  EXPECT_EQ(Box(ry)[3], 10);
  const auto rx = Rotated(5, 3, 0, 1, 1, 1, 0);
  EXPECT_NE(Box(rx)[0], 99);
  // Scale 0, NaN or infinity draws nothing.
  for (float bad : {0.0f, NAN, INFINITY}) {
    EXPECT_EQ(Box(Rotated(5, 3, 0, bad, 1))[0], 99);
    EXPECT_EQ(Box(Rotated(5, 3, bad == 0.0f ? NAN : bad, 1, 1))[0], 99);
  }
}

// The row table holds 4096 rows: a source (or blend image) of 4096 rows is
// drawn, one of 4097 is not.
TEST_F(Draws, RotatedSourcesUpToTheRowTableHeight) {
  const struct {
    int height, blendHeight;  // 0: no blend image
    bool drawn;
  } cases[] = {{4096, 0, true}, {4097, 0, false}, {4096, 4096, true}, {4096, 4097, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " rows, blend " << c.blendHeight);
    Img src(3, c.height, 1);
    Number(src);
    std::unique_ptr<Img> blend;
    if (c.blendHeight) {
      blend = std::make_unique<Img>(3, c.blendHeight, 2);
      blend->fill(255);
    }
    const rzmodel::State s = rztest::StateFor(0, 255, kWhite, kAll);
    const MemImg* b = blend ? &blend->m : nullptr;
    const auto canvas =
        Canvas(s, [&](MemImg* d) { DrawMemImgRotated(d, &src.m, 16, 16, 0.3f, 1, 1, 0, 0, 0, b); },
               [&](MemImg* d) { rzmodel::DrawRotated(s, d, &src.m, 16, 16, 0.3f, 1, 1, 0, 0, 0, b); });
    EXPECT_EQ(Box(canvas)[0] != 99, c.drawn);
  }
}

TEST_F(Draws, ReversedRotationsGoThroughTheQuadrilateral) {
  Img src(5, 3, 1);
  Number(src);
  const rzmodel::State s = rztest::StateFor(0, 255, kWhite, kAll);
  struct Case {
    int rx, ry;
    int32_t points[8];
  } cases[] = {{1, 0, {12, 8, 7, 8, 12, 11, 7, 11}}, {0, 1, {7, 11, 12, 11, 7, 8, 12, 8}},
               {1, 1, {12, 11, 7, 11, 12, 8, 7, 8}}};
  for (const Case& c : cases) {
    const auto viaRotated = Canvas(s, [&](MemImg* d) { DrawMemImgRotated(d, &src.m, 10, 10, 0, 1, 1, 0, c.rx, c.ry, nullptr); },
                                   [&](MemImg* d) { rzmodel::DrawQuad(s, d, &src.m, c.points, 0, nullptr); });
    EXPECT_NE(Box(viaRotated)[0], 99);
  }
  // The widened box decides whether the triangles are walked at all.
  const uint64_t before = GetMemImgWalkCount();
  Img dst(20, 20, 1);
  SetMemImgDrawArea(&kAll);
  DrawMemImgRotated(&dst.m, &src.m, -7, 10, 0, 1, 1, 0, 1, 0, nullptr);
  EXPECT_EQ(GetMemImgWalkCount(), before);
  const PixelRect twenty{0, 0, 20, 20};
  SetMemImgDrawArea(&twenty);
  DrawMemImgRotated(&dst.m, &src.m, -6, 10, 0, 1, 1, 0, 1, 0, nullptr);
  EXPECT_GT(GetMemImgWalkCount(), before);
}

using Points = std::set<std::pair<int, int>>;

// The pixels a solid triangle writes, counted in mode 2 with colour 1.
std::vector<uint32_t> TriangleCanvas(std::vector<std::vector<int32_t>> tris, PixelRect area = kAll) {
  const rzmodel::State s = rztest::StateFor(2, 255, kWhite, area);
  return Canvas(s,
                [&](MemImg* d) {
                  for (auto& t : tris) {
                    const MemImgVertex v[3] = {{t[0], t[1], 0, 0}, {t[2], t[3], 0, 0}, {t[4], t[5], 0, 0}};
                    DrawMemImgTriangle(d, nullptr, v, 0, nullptr, 1);
                  }
                },
                [&](MemImg* d) {
                  for (auto& t : tris) {
                    const int32_t v[12] = {t[0], t[1], 0, 0, t[2], t[3], 0, 0, t[4], t[5], 0, 0};
                    rzmodel::Triangle(s, d, nullptr, v, 0, nullptr, 1);
                  }
                });
}

int Count(const std::vector<uint32_t>& c) {
  int n = 0;
  for (uint32_t v : c) n += v != 0;
  return n;
}

TEST_F(Draws, TriangleCoverage) {
  const auto a = TriangleCanvas({{0, 0, 4, 0, 0, 4}});
  EXPECT_EQ(Count(a), 14);
  EXPECT_EQ(RowOf(a, 3, 0, 2), (std::vector<uint32_t>{1, 1, 0}));
  EXPECT_EQ(a[4 * 32], 0u);  // the bottom row is not drawn
  const auto b = TriangleCanvas({{4, 0, 0, 4, 4, 4}});
  EXPECT_EQ(Count(b), 10);
  EXPECT_EQ(RowOf(b, 3, 0, 4), (std::vector<uint32_t>{0, 1, 1, 1, 1}));
  // The square as two triangles: the shared diagonal twice.
  const auto both = TriangleCanvas({{0, 0, 4, 0, 0, 4}, {4, 0, 0, 4, 4, 4}});
  EXPECT_EQ(Count(both), 20);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(both[i * 32 + 4 - i], 2u) << i;
  // One unit right of the middle vertex: row 29 spans 19 to 22.
  const auto step = TriangleCanvas({{1, 21, 21, 27, 24, 31}});
  EXPECT_EQ(step[29 * 32 + 18], 0u);
  EXPECT_EQ(step[29 * 32 + 19], 1u);
  EXPECT_EQ(step[29 * 32 + 22], 1u);
  EXPECT_EQ(step[29 * 32 + 23], 0u);
  // The apex row: the vertex alone.
  const auto apex = TriangleCanvas({{10, 2, 4, 12, 16, 12}});
  EXPECT_EQ(Count(RowOf(apex, 2, 0, 31)), 1);
  EXPECT_EQ(apex[2 * 32 + 10], 1u);
  // Above row 0: rows T.y + 1 to B.y.
  const auto high = TriangleCanvas({{0, -3, 8, -3, 0, 5}});
  EXPECT_NE(Count(RowOf(high, 5, 0, 31)), 0);
  // Collinear: nothing.
  EXPECT_EQ(Count(TriangleCanvas({{0, 0, 5, 5, 10, 10}, {0, 3, 9, 3, 20, 3}})), 0);
}

TEST_F(Draws, LongWalksAreRefused) {
  Img dst(32, 32, 1);
  SetMemImgBlendMode(0, 255);
  SetMemImgDrawArea(&kAll);
  const uint64_t before = GetMemImgWalkCount();
  const MemImgVertex tall[3] = {{0, 0, 0, 0}, {10, 9000, 0, 0}, {0, 9000, 0, 0}};
  DrawMemImgTriangle(&dst.m, nullptr, tall, 0, nullptr, 0xFF);
  const MemImgVertex far[3] = {{0, 0, 0, 0}, {10, 8192, 0, 0}, {-9000, 5, 0, 0}};
  DrawMemImgTriangle(&dst.m, nullptr, far, 0, nullptr, 0xFF);
  DrawMemImgCircle(&dst.m, -2000000, 16, 1000000, 0xFF, 1, 0, 0);
  DrawMemImgCircle(&dst.m, 16, 3000000, 1000000, 0xFF, 0, 0, 0);
  EXPECT_EQ(GetMemImgWalkCount(), before);
  // A triangle of 8191 rows is walked row by row, outside the area too.
  const MemImgVertex tallest[3] = {{0, 0, 0, 0}, {10, 8191, 0, 0}, {0, 8191, 0, 0}};
  DrawMemImgTriangle(&dst.m, nullptr, tallest, 0, nullptr, 0xFF);
  EXPECT_EQ(GetMemImgWalkCount() - before, 8191u);
}

// The sampling loops skip a run's texels outside the source by arithmetic:
// against the test of every position, on runs that wrap around 2^32, leave
// the signed range mid-run, step backwards, stand still, or meet a limit of
// 2^31 and above (a source 8192 or more texels wide).
TEST_F(Draws, AffineRunsVisitExactlyTheTexelsInside) {
  struct Axis {
    uint32_t at, step, limit;
  };
  const uint32_t kOne = 0x40000;
  const Axis edges[] = {
      {0, kOne, 4 * kOne},                             // all inside from the first
      {0u - 3 * kOne, kOne, 4 * kOne},                 // enters after three
      {5 * kOne - 1, 0u - kOne, 4 * kOne},             // backwards, enters at once minus one unit
      {4 * kOne, 0, 4 * kOne},                         // standing on the limit
      {0x7FFFFFF0u, 0x10, 0x80000000u},                // crosses into the negative range
      {0x7FFFFFF0u, 0x10, 0x80000001u},                // limit above 2^31
      {0xFFFFFFF0u, 0x8, 0x7FFFFFFFu},                 // wraps through zero
      {0x80000000u, 0xFFFFFFFFu, 0x40},                // wraps from the most negative
      {0x10, 0x7FFFFFFFu, 0x20},                       // a step of nearly 2^31
      {0, 0x80000000u, 0x10},                          // a step of 2^31
      {0, 0u - kOne, 4 * kOne},                        // backwards from 0: only the first
      {0, 0xFFFFFFFFu, 4 * kOne},                      // one unit below 0 after the first
      {kOne, 0u - kOne, 4 * kOne},                     // backwards: two, then below 0
      {2 * kOne - 1, 0u - kOne, 2 * kOne},             // backwards from the limit's last unit
  };
  rztest::TestRng rng(0x5EED0245);
  std::vector<Axis> axes(std::begin(edges), std::end(edges));
  for (int i = 0; i < 400; ++i) {
    const uint32_t limit = (uint32_t)(rng.Next() % 64 + 1) * kOne;
    Axis a{(uint32_t)((int32_t)(rng.Next() % (160 * kOne)) - (int32_t)(48 * kOne)),
           (uint32_t)((int32_t)(rng.Next() % (6 * kOne)) - (int32_t)(3 * kOne)), limit};
    if (i % 8 == 0) a = {(uint32_t)rng.Next(), (uint32_t)rng.Next(), (uint32_t)rng.Next()};
    axes.push_back(a);
  }
  int answered = 0;
  for (size_t k = 0; k < axes.size(); ++k) {
    const Axis& a = axes[k];
    const Axis& b = axes[(k * 7 + 3) % axes.size()];
    for (int32_t n : {1, 3, 9, 200}) {
      const memimg::TexelSource src{nullptr, 0, a.limit, b.limit};
      std::vector<int32_t> want, got;
      for (int32_t i = 0; i < n; ++i)
        if (a.at + (uint32_t)i * a.step < a.limit && b.at + (uint32_t)i * b.step < b.limit) want.push_back(i);
      std::vector<uint8_t> dest(4 * (size_t)n);
      uint8_t* const base = dest.data();
      const memimg::TexelSteps steps = memimg::MakeTexelSteps(a.step, b.step);
      memimg::ForTexelsInside<4>(base, n, a.at, b.at, steps, src,
                                 [&](uint32_t column, uint32_t row, uint8_t* dp) {
                                   const int32_t i = (int32_t)((dp - base) / 4);
                                   got.push_back(i);
                                   EXPECT_EQ(column, (a.at + (uint32_t)i * a.step) >> 18);
                                   EXPECT_EQ(row, (b.at + (uint32_t)i * b.step) >> 18);
                                 });
      ASSERT_EQ(got, want) << "case " << k << ", " << n << " pixels";
      // Where the arithmetic answers, the inside texels are its one stretch.
      memimg::IndexRun run;
      if (!memimg::RunInside(a.at, b.at, steps, n, src, &run)) continue;
      ++answered;
      if (want.empty()) {
        EXPECT_GE(run.first, run.end) << "case " << k;
      } else {
        EXPECT_EQ(run.first, want.front()) << "case " << k;
        EXPECT_EQ(run.end, want.back() + 1) << "case " << k;
      }
    }
  }
  // Runs near the source do not wrap: most are answered by arithmetic.
  EXPECT_GT(answered, (int)axes.size() * 2);
}

}  // namespace
