// The hardware renderers' shared placement of 2D draws (RzGraphDrawPlace.h),
// run on the host under each renderer's rules through a renderer that only
// records what it is given, against a small reference of the same rules:
// tiles at a point and stretched, clipped at each edge of the draw area (the
// texture coordinates of a non-square texture follow the cut), pixel-exact
// quarter turns of odd and even sizes, each rule in which the two renderers
// differ, tiles on quadrilaterals, filled circles at the area's edges and
// the room of the grid strips' index runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "D3D11/RzD3D11Place2D.h"
#include "D3D9/RzD3D9Place2D.h"
#include "FakeGraphics.h"
#include "Graphics/RzCircleStep.h"
#include "Graphics/RzGraphDrawPlace.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Image/RzBaseImage.h"

using namespace ReRaz;

namespace {

// ---- The recording renderer ----

struct Quad {
  GraphQuadCorner c[4];  // TL, TR, BL, BR
};

struct Recorded {
  std::vector<Quad> quads;
  std::vector<std::array<float, 8>> tileQuads;  // DrawTileToQuad's corners
  std::vector<std::array<float, 2>> vertices;   // shapes: every vertex put
  std::vector<int> spanRows;                    // filled circles: the row of each span
  int preparedTiles = 0;
};
Recorded g_Recorded;
bool g_BlendBatch = false;

constexpr float kBlendInvWidth = 1.0f / 64, kBlendInvHeight = 1.0f / 32;

template <const Place2DPolicy& P>
struct Recording {
  static constexpr Place2DPolicy kPolicy = P;
  // Tiles.
  static bool StartDraw() { return true; }
  static bool BeginGraph(const GraphRecord*, uint32_t) { return true; }
  static bool BlendBatch() { return g_BlendBatch; }
  static float BlendInvWidth() { return kBlendInvWidth; }
  static float BlendInvHeight() { return kBlendInvHeight; }
  static void PrepareTile(const GraphTileDrawEntry&) { ++g_Recorded.preparedTiles; }
  static void PrepareBlendTile(const GraphTileDrawEntry*) {}
  static bool WriteQuad(const GraphQuadCorner c[4]) {
    Quad q;
    for (int i = 0; i < 4; ++i) q.c[i] = c[i];
    g_Recorded.quads.push_back(q);
    return true;
  }
  static int DrawTileToQuad(const float* corners, const GraphTileDrawEntry*) {
    std::array<float, 8> q;
    for (int i = 0; i < 8; ++i) q[(size_t)i] = corners[i];
    g_Recorded.tileQuads.push_back(q);
    return 0;
  }
  // Shapes.
  struct Vertex {
    float x, y;
  };
  using Color = uint32_t;
  static bool BeginShape() { return true; }
  static Color ShapeColor(uint32_t color) { return color; }
  static void Put(Vertex* v, float x, float y, Color) {
    *v = Vertex{x, y};
    g_Recorded.vertices.push_back({x, y});
  }
  static void DrawPoints(const Vertex*, int) {}
  static void DrawLines(const Vertex* v, int count) {
    for (int i = 0; i < count; i += 2) g_Recorded.spanRows.push_back((int)v[i].y);
  }
  static constexpr float kPointOffset = 0.0f;
  static CircleSpanOffsets FilledSpanOffsets() { return {0.0f, 0.0f, 0.0f}; }
  static CircleSpanOffsets RingSpanOffsets() { return {0.0f, 0.0f, 0.0f}; }
};
using D3D11 = Recording<kD3D11Place2D>;
using D3D9 = Recording<kD3D9Place2D>;

class DrawPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    rzfake::InstallFakes();
    rzfake::StartGraphicsWithFakes();
    GraphicsCaps().pow2Only = 0;
    GraphicsCaps().nonPow2Conditional = 0;
    GraphicsCaps().squareOnly = 0;
    Area(0, 0, 640, 480);
    g_BlendBatch = false;
    g_Recorded = Recorded{};
  }
  void TearDown() override {
    g_DrawState.blendPositionX = g_DrawState.blendPositionY = g_DrawState.blendPositionMode = 0;
    g_DrawState.drawFilterMode = 0;
    rzfake::StopGraphics();
  }
  static void Area(int left, int top, int right, int bottom) { SetDrawClipRect(left, top, right, bottom); }
  // A graph of w x h on textures of at most maxTexture a side.
  static GraphRecord* Graph(int w, int h, int maxTexture) {
    GraphicsCaps().maxTextureSize = maxTexture;
    BaseImage image = rzfake::MakeGradient(w, h);
    const int32_t graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    DisposeBaseImage(&image);
    return GetGraphRecord(graph, 0);
  }
  static Recorded Take() {
    Recorded r = g_Recorded;
    g_Recorded = Recorded{};
    return r;
  }
};

// ---- The reference ----

// A tile's rectangle on the screen and its texture coordinates, before any cut.
struct TileOnScreen {
  float x0, y0, x1, y1, u0, v0, u1, v1;
};

TileOnScreen PlaceTile(const GraphTileDrawEntry& e, float x, float y, float sx, float sy, float centre) {
  return {x - centre + e.vertex[0][0] * sx, y - centre + e.vertex[0][1] * sy, x - centre + e.vertex[3][0] * sx,
          y - centre + e.vertex[3][1] * sy, e.vertex[0][2], e.vertex[0][3], e.vertex[3][2], e.vertex[3][3]};
}

// The screen point (px, py) of the tile, cut to the clip box, with the
// texture point under it: the texture runs evenly across the tile's rectangle.
GraphQuadCorner CutCorner(const TileOnScreen& t, float px, float py, const float clip[4]) {
  const float x = std::min(std::max(px, clip[0]), clip[2]), y = std::min(std::max(py, clip[1]), clip[3]);
  return {x, y, t.u0 + (x - t.x0) / (t.x1 - t.x0) * (t.u1 - t.u0), t.v0 + (y - t.y0) / (t.y1 - t.y0) * (t.v1 - t.v0),
          0, 0};
}

std::string Show(const GraphQuadCorner& c) {
  return "(" + std::to_string(c.x) + "," + std::to_string(c.y) + " uv " + std::to_string(c.u) + "," +
         std::to_string(c.v) + ")";
}

void ExpectCorner(const GraphQuadCorner& want, const GraphQuadCorner& got, const char* which) {
  EXPECT_NEAR(want.x, got.x, 1e-4) << which << " want " << Show(want) << " got " << Show(got);
  EXPECT_NEAR(want.y, got.y, 1e-4) << which << " want " << Show(want) << " got " << Show(got);
  EXPECT_NEAR(want.u, got.u, 1e-5) << which << " want " << Show(want) << " got " << Show(got);
  EXPECT_NEAR(want.v, got.v, 1e-5) << which << " want " << Show(want) << " got " << Show(got);
}

// ---- Tiles at a point and stretched, cut at the draw area ----

// Each edge of the area with the graph on it (last good: nothing cut) and a
// pixel over it (first bad: cut), a graph just outside and one pixel in, cut
// stretched and mirrored draws, on a non-square texture and on a graph of
// six tiles, under both renderers' rules; each quad against the reference.
TEST_F(DrawPlace, TilesAtAPointAndStretchedAreCutAtEachEdgeOfTheArea) {
  GraphRecord* wide = Graph(40, 24, 64);  // one texture of 40 x 24
  GraphRecord* tiled = Graph(40, 20, 8);  // 5 x 3 tiles of 8, the last row 4 high
  ASSERT_TRUE(wide && tiled);
  ASSERT_EQ(1, wide->drawEntryCount);
  ASSERT_EQ(15, tiled->drawEntryCount);
  ASSERT_EQ(40, wide->DrawEntries()[0].tile->textureWidth);
  ASSERT_EQ(24, wide->DrawEntries()[0].tile->textureHeight);
  struct Case {
    const char* what;
    GraphRecord* graph;
    bool stretched;
    float x1, y1, x2, y2;  // at a point: x2, y2 unused
    int quadsD3D11, quadsD3D9;
  };
  // The area is (100, 50) .. (300, 200).
  const Case cases[] = {
      {"on the left edge", wide, false, 100, 60, 0, 0, 1, 1},
      {"one pixel over the left edge", wide, false, 99, 60, 0, 0, 1, 1},
      {"on the right edge", wide, false, 260, 60, 0, 0, 1, 1},
      {"one pixel over the right edge", wide, false, 261, 60, 0, 0, 1, 1},
      {"on the top edge", wide, false, 120, 50, 0, 0, 1, 1},
      {"one pixel over the top edge", wide, false, 120, 49, 0, 0, 1, 1},
      {"on the bottom edge", wide, false, 120, 176, 0, 0, 1, 1},
      {"one pixel over the bottom edge", wide, false, 120, 177, 0, 0, 1, 1},
      {"over the top-left corner by a fraction", wide, false, 97.25f, 48.5f, 0, 0, 1, 1},
      {"just outside on the left", wide, false, 60, 60, 0, 0, 0, 0},
      {"one column inside on the left", wide, false, 61, 60, 0, 0, 1, 1},
      {"just outside below", wide, false, 120, 200, 0, 0, 0, 0},
      {"one row inside below", wide, false, 120, 199, 0, 0, 1, 1},
      {"stretched, cut left and below", wide, true, 90, 180, 190, 216, 1, 1},
      {"stretched, cut right and above", wide, true, 250.5f, 40.25f, 310, 70, 1, 1},
      {"stretched mirrored across, cut left", wide, true, 130, 60, 70, 100, 1, 1},
      {"stretched mirrored down, cut above", wide, true, 120, 70, 160, 30, 1, 1},
      {"stretched exactly onto the area", wide, true, 100, 50, 300, 200, 1, 1},
      {"tiles: inside", tiled, false, 150, 100, 0, 0, 15, 15},
      // The first column wholly beyond the left edge, ending on it, one pixel over it.
      {"tiles: first column beyond the left edge", tiled, false, 91, 100, 0, 0, 12, 15},
      {"tiles: first column ending on the left edge", tiled, false, 92, 100, 0, 0, 12, 15},
      {"tiles: first column one pixel in", tiled, false, 93, 100, 0, 0, 15, 15},
      {"tiles: last row beyond the bottom edge", tiled, false, 150, 184, 0, 0, 10, 15},
      // Twice the size: the first row above the area, the last column right of it.
      {"tiles: stretched past the top-right corner", tiled, true, 250, 30, 330, 70, 8, 15},
  };
  auto run = [&](auto renderer, const Place2DPolicy& policy, int quadsWanted, const Case& c) {
    using R = decltype(renderer);
    Area(100, 50, 300, 200);
    g_Recorded = Recorded{};
    const GraphRecord* g = c.graph;
    if (c.stretched) {
      ASSERT_EQ(0, (DrawGraphStretchedEntry<R>((int)c.x1, (int)c.y1, (int)c.x2, (int)c.y2, c.x1, c.y1, c.x2, c.y2,
                                               c.graph, nullptr, 1, 0)));
    } else {
      ASSERT_EQ(0, (DrawGraphAtPointEntry<R>((int)c.x1, (int)c.y1, c.x1, c.y1, c.graph, nullptr, 1, 0)));
    }
    const Recorded r = Take();
    ASSERT_EQ((size_t)quadsWanted, r.quads.size());
    const float sx = c.stretched ? (c.x2 - c.x1) / g->widthF : 1.0f;
    const float sy = c.stretched ? (c.y2 - c.y1) / g->heightF : 1.0f;
    // Inside or not by the whole corners the front-end gives.
    const int x1 = (int)c.x1, y1 = (int)c.y1, x2 = c.stretched ? (int)c.x2 : x1 + g->width;
    const int y2 = c.stretched ? (int)c.y2 : y1 + g->height;
    const bool inside = std::min(x1, x2) >= 100 && std::max(x1, x2) <= 300 && std::min(y1, y2) >= 50 &&
                        std::max(y1, y2) <= 200;
    const bool outside = std::max(x1, x2) <= 100 || std::max(y1, y2) <= 50 || std::min(x1, x2) >= 300 ||
                         std::min(y1, y2) >= 200;
    const float shift = c.stretched && policy.stretchedClipAtCentre ? policy.pixelCentre : 0.0f;
    const float clip[4] = {inside ? -1e9f : 100 - shift, inside ? -1e9f : 50 - shift, inside ? 1e9f : 300 - shift,
                           inside ? 1e9f : 200 - shift};
    size_t q = 0;
    for (int i = 0; i < g->drawEntryCount; ++i) {
      const TileOnScreen t = PlaceTile(g->DrawEntries()[i], c.x1, c.y1, sx, sy, policy.pixelCentre);
      const float left = std::min(t.x0, t.x1), right = std::max(t.x0, t.x1);
      const float top = std::min(t.y0, t.y1), bottom = std::max(t.y0, t.y1);
      const bool beyond = right <= clip[0] || bottom <= clip[1] || left >= clip[2] || top >= clip[3];
      if ((beyond && policy.skipTilesBeyondEdge) || (outside && !policy.skipTilesBeyondEdge)) continue;
      ASSERT_LT(q, r.quads.size()) << "tile " << i;
      const Quad& got = r.quads[q++];
      SCOPED_TRACE("tile " + std::to_string(i));
      ExpectCorner(CutCorner(t, t.x0, t.y0, clip), got.c[0], "TL");
      ExpectCorner(CutCorner(t, t.x1, t.y0, clip), got.c[1], "TR");
      ExpectCorner(CutCorner(t, t.x0, t.y1, clip), got.c[2], "BL");
      ExpectCorner(CutCorner(t, t.x1, t.y1, clip), got.c[3], "BR");
    }
    EXPECT_EQ(r.quads.size(), q);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      SCOPED_TRACE("Direct3D 11");
      run(D3D11{}, kD3D11Place2D, c.quadsD3D11, c);
    }
    {
      SCOPED_TRACE("Direct3D 9");
      run(D3D9{}, kD3D9Place2D, c.quadsD3D9, c);
    }
  }
}

// ---- Pixel-exact quarter turns ----

// A graph turned by whole quarter turns, pixel-exact at a whole position and
// scale 1, covers whole pixels: each corner is the graph's corner turned
// exactly about its pivot. The pivot is the graph's centre line on an even
// side; on an odd side the line left of (above) the centre pixel, except
// when both sides are odd: then the centre itself, put at the position less
// half a pixel. Mirrored draws turn the mirrored graph.
TEST_F(DrawPlace, PixelExactQuarterTurnsOfOddAndEvenSizesCoverWholePixels) {
  const int sizes[][2] = {{4, 4}, {5, 5}, {5, 4}, {4, 5}, {1, 1}, {2, 3}, {7, 2}};
  const double kQuarter = 1.5707963267948966;
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    GraphRecord* g = Graph(w, h, 16);
    ASSERT_TRUE(g);
    const bool oddW = w % 2 != 0, oddH = h % 2 != 0;
    const float pivotX = oddW && oddH ? w / 2.0f : (float)(w / 2), pivotY = oddW && oddH ? h / 2.0f : (float)(h / 2);
    const float placeX = 50 - (oddW && oddH ? 0.5f : 0.0f), placeY = 40 - (oddW && oddH ? 0.5f : 0.0f);
    for (int turns = 0; turns <= 4; ++turns) {
      for (int mirror = 0; mirror <= 1; ++mirror) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", " + std::to_string(turns) +
                     " quarter turns" + (mirror ? ", mirrored" : ""));
        const float graphCorners[4][2] = {{0, 0}, {(float)w, 0}, {0, (float)h}, {(float)w, (float)h}};
        auto expectTurned = [&](const Quad& got, float centre) {
          for (int k = 0; k < 4; ++k) {
            float dx = graphCorners[k][0] - pivotX, dy = graphCorners[k][1] - pivotY;
            if (mirror) dx = -dx;
            for (int t = 0; t < turns % 4; ++t) {
              const float turned = -dy;
              dy = dx;
              dx = turned;
            }
            EXPECT_NEAR(placeX + dx - centre, got.c[k].x, 1e-4) << "corner " << k;
            EXPECT_NEAR(placeY + dy - centre, got.c[k].y, 1e-4) << "corner " << k;
          }
        };
        ASSERT_EQ(0, (DrawGraphRotatedEntry<D3D11>(50, 40, 50, 40, 1.0, turns * kQuarter, g, nullptr, 1, mirror, 0,
                                                   1)));
        ASSERT_EQ(0, (DrawGraphRotatedEntry<D3D9>(50, 40, 50, 40, 1.0, turns * kQuarter, g, nullptr, 1, mirror, 0,
                                                  1)));
        const Recorded r = Take();
        ASSERT_EQ(2u, r.quads.size());
        expectTurned(r.quads[0], kD3D11Place2D.pixelCentre);
        expectTurned(r.quads[1], kD3D9Place2D.pixelCentre);
      }
    }
  }
}

// A pixel-exact draw at a fractional position, and one at a whole position
// scaled by an odd factor, still lands on whole pixels near each quarter
// turn on the graph's odd sides; a smooth draw (linear filtering, not
// pixel-exact) keeps its fractional centre.
TEST_F(DrawPlace, PixelExactDrawsOffTheGridMoveOntoItNearAQuarterTurn) {
  const double kQuarter = 1.5707963267948966;
  struct Case {
    const char* what;
    int w, h;
    float xf, yf;
    double scale;
    int exact, filter;
    bool whole;  // every corner on a whole position (less the device's pixel centre)
  };
  const Case cases[] = {
      {"even sides, fractional position", 4, 6, 50.25f, 40.75f, 1.0, 1, 0, true},
      {"odd sides, fractional position", 5, 7, 50.25f, 40.75f, 1.0, 1, 0, true},
      {"mixed sides, fractional position", 5, 6, 50.5f, 40.5f, 1.0, 1, 0, true},
      {"odd sides scaled by 3", 5, 3, 50, 40, 3.0, 1, 0, true},
      {"odd sides scaled by 3, not pixel-exact", 5, 3, 50, 40, 3.0, 0, 0, false},
      {"smooth draw at a fractional position", 4, 6, 50.25f, 40.75f, 1.0, 0, 1, false},
  };
  for (const Case& c : cases) {
    GraphRecord* g = Graph(c.w, c.h, 16);
    ASSERT_TRUE(g);
    g_DrawState.drawFilterMode = c.filter;
    for (int turns = 1; turns <= 3; ++turns) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(turns) + " quarter turns");
      ASSERT_EQ(0, (DrawGraphRotatedEntry<D3D11>(50, 40, c.xf, c.yf, c.scale, turns * kQuarter, g, nullptr, 1, 0, 0,
                                                 c.exact)));
      const Recorded r = Take();
      ASSERT_EQ(1u, r.quads.size());
      bool whole = true;
      for (const GraphQuadCorner& k : r.quads[0].c) {
        whole = whole && std::fabs(k.x - std::round(k.x)) < 1e-3f && std::fabs(k.y - std::round(k.y)) < 1e-3f;
      }
      EXPECT_EQ(c.whole, whole) << Show(r.quads[0].c[0]) << Show(r.quads[0].c[3]);
      // The turned box is the graph's box turned, on either side of the position.
      const float spanX = std::fabs(r.quads[0].c[3].x - r.quads[0].c[0].x);
      const float spanY = std::fabs(r.quads[0].c[3].y - r.quads[0].c[0].y);
      const float w = (float)(c.w * c.scale), h = (float)(c.h * c.scale);
      EXPECT_NEAR(turns % 2 ? h : w, spanX, 1e-3);
      EXPECT_NEAR(turns % 2 ? w : h, spanY, 1e-3);
      if (!c.exact) {
        EXPECT_NEAR(c.xf, (r.quads[0].c[0].x + r.quads[0].c[3].x) / 2, 1e-3);
        EXPECT_NEAR(c.yf, (r.quads[0].c[0].y + r.quads[0].c[3].y) / 2, 1e-3);
      }
    }
  }
}

// ---- The rules in which the renderers differ ----

// Each row of the placement policy at work: one draw whose quads differ
// between the two renderers, with what each must give.
TEST_F(DrawPlace, EachRuleOfTheRenderersPolicies) {
  GraphRecord* wide = Graph(40, 24, 64);
  GraphRecord* tiled = Graph(40, 20, 8);
  GraphRecord* blend = Graph(64, 32, 64);
  ASSERT_TRUE(wide && tiled && blend);
  Area(100, 50, 300, 200);

  // Pixel centres: a draw inside at (110, 60).
  DrawGraphAtPointEntry<D3D11>(110, 60, 110, 60, wide, nullptr, 1, 0);
  DrawGraphAtPointEntry<D3D9>(110, 60, 110, 60, wide, nullptr, 1, 0);
  Recorded r = Take();
  ASSERT_EQ(2u, r.quads.size());
  EXPECT_EQ(110.0f, r.quads[0].c[0].x);
  EXPECT_EQ(109.5f, r.quads[1].c[0].x);
  EXPECT_EQ(83.5f, r.quads[1].c[3].y);

  // A stretched draw cut on the left: at the edge, or half a pixel before it.
  DrawGraphStretchedEntry<D3D11>(90, 60, 170, 84, 90, 60, 170, 84, wide, nullptr, 1, 0);
  DrawGraphStretchedEntry<D3D9>(90, 60, 170, 84, 90, 60, 170, 84, wide, nullptr, 1, 0);
  r = Take();
  ASSERT_EQ(2u, r.quads.size());
  EXPECT_EQ(100.0f, r.quads[0].c[0].x);
  EXPECT_EQ(99.5f, r.quads[1].c[0].x);
  // A draw at a point cut on the left: both at the edge.
  DrawGraphAtPointEntry<D3D11>(90, 60, 90, 60, wide, nullptr, 1, 0);
  DrawGraphAtPointEntry<D3D9>(90, 60, 90, 60, wide, nullptr, 1, 0);
  r = Take();
  ASSERT_EQ(2u, r.quads.size());
  EXPECT_EQ(100.0f, r.quads[0].c[0].x);
  EXPECT_EQ(100.0f, r.quads[1].c[0].x);

  // Tiles beyond an edge: left out after their texture, or drawn flat; a
  // draw wholly outside prepares the later tiles' textures, or nothing.
  DrawGraphAtPointEntry<D3D11>(92, 100, 92, 100, tiled, nullptr, 1, 0);
  r = Take();
  EXPECT_EQ(12u, r.quads.size());
  EXPECT_EQ(14, r.preparedTiles);
  DrawGraphAtPointEntry<D3D9>(92, 100, 92, 100, tiled, nullptr, 1, 0);
  r = Take();
  ASSERT_EQ(15u, r.quads.size());
  EXPECT_EQ(14, r.preparedTiles);
  EXPECT_EQ(r.quads[0].c[0].x, r.quads[0].c[1].x) << "the tile beyond the edge has no width";
  DrawGraphAtPointEntry<D3D11>(10, 100, 10, 100, tiled, nullptr, 1, 0);
  EXPECT_EQ(0u, g_Recorded.quads.size());
  EXPECT_EQ(14, Take().preparedTiles);
  DrawGraphAtPointEntry<D3D9>(10, 100, 10, 100, tiled, nullptr, 1, 0);
  r = Take();
  EXPECT_EQ(0u, r.quads.size());
  EXPECT_EQ(0, r.preparedTiles);

  // Blend coordinates: relative to the graph at (0, 0), or where the blend
  // position puts the blend graph (mode 0 beside the graph, mode 1 on the
  // screen); a cut corner's moves by the scale, or by the distance.
  g_BlendBatch = true;
  g_DrawState.blendPositionX = 8;
  g_DrawState.blendPositionY = 4;
  for (int mode : {0, 1}) {
    SCOPED_TRACE("blend position mode " + std::to_string(mode));
    g_DrawState.blendPositionMode = mode;
    DrawGraphAtPointEntry<D3D11>(110, 60, 110, 60, wide, blend, 1, 0);
    DrawGraphAtPointEntry<D3D9>(110, 60, 110, 60, wide, blend, 1, 0);
    r = Take();
    ASSERT_EQ(2u, r.quads.size());
    EXPECT_FLOAT_EQ(40 * kBlendInvWidth, r.quads[0].c[3].bu);
    EXPECT_FLOAT_EQ(24 * kBlendInvHeight, r.quads[0].c[3].bv);
    // The corner (40, 24) of the graph drawn at (109.5, 59.5) on the screen.
    EXPECT_FLOAT_EQ((mode ? 149.5f - 8 : 40 + 8) * kBlendInvWidth, r.quads[1].c[3].bu);
    EXPECT_FLOAT_EQ((mode ? 83.5f - 4 : 24 + 4) * kBlendInvHeight, r.quads[1].c[3].bv);
  }
  g_DrawState.blendPositionX = g_DrawState.blendPositionY = g_DrawState.blendPositionMode = 0;
  // Stretched by 2 across and cut by 10 on the left (D3D9: 10.5 from 89.5).
  DrawGraphStretchedEntry<D3D11>(90, 60, 170, 84, 90, 60, 170, 84, wide, blend, 1, 0);
  DrawGraphStretchedEntry<D3D9>(90, 60, 170, 84, 90, 60, 170, 84, wide, blend, 1, 0);
  r = Take();
  ASSERT_EQ(2u, r.quads.size());
  EXPECT_FLOAT_EQ(10 / 2.0f * kBlendInvWidth, r.quads[0].c[0].bu);
  EXPECT_FLOAT_EQ(10 * kBlendInvWidth, r.quads[1].c[0].bu);
  g_BlendBatch = false;

  // A quad whose first triangle has no area: kept, or turned as one that
  // faces away (TR and BL change places). A quad that faces away turns on both.
  const int32_t flat[8] = {10, 10, 50, 10, 30, 10, 50, 40};
  const int32_t away[8] = {50, 10, 10, 10, 50, 40, 10, 40};
  for (const int32_t* p : {flat, away}) {
    DrawTilesOnQuad<D3D11>(p, wide, blend);
    DrawTilesOnQuad<D3D9>(p, wide, blend);
  }
  r = Take();
  ASSERT_EQ(4u, r.quads.size());
  EXPECT_EQ(50.0f, r.quads[0].c[1].x);
  EXPECT_EQ(29.5f, r.quads[1].c[1].x);
  EXPECT_EQ(40.0f, r.quads[2].c[1].y);
  EXPECT_EQ(39.5f, r.quads[3].c[1].y);

  // An outline reversed on one axis: both corners swapped, or each axis ordered.
  int a[4] = {50, 10, 20, 40}, b[4] = {50, 10, 20, 40};
  OrderOutlineCorners<D3D11>(&a[0], &a[1], &a[2], &a[3]);
  OrderOutlineCorners<D3D9>(&b[0], &b[1], &b[2], &b[3]);
  EXPECT_EQ((std::array<int, 4>{20, 40, 50, 10}), (std::array<int, 4>{a[0], a[1], a[2], a[3]}));
  EXPECT_EQ((std::array<int, 4>{20, 10, 50, 40}), (std::array<int, 4>{b[0], b[1], b[2], b[3]}));
}

// ---- Tiles on quadrilaterals ----

// A graph of many tiles on a quadrilateral: the tiles meet without gaps, the
// graph's outer corners land on the quadrilateral's, and on a parallelogram
// every tile corner lies where the graph's point lies on it.
TEST_F(DrawPlace, TilesOnAQuadrilateralMeetAndFillIt) {
  GraphRecord* tiled = Graph(40, 20, 8);
  ASSERT_TRUE(tiled);
  struct Case {
    const char* what;
    float corners[8];  // TL, TR, BL, BR
    bool parallelogram;
  };
  const Case cases[] = {
      {"upright rectangle", {10, 20, 84, 20, 10, 62, 84, 62}, true},
      {"sheared parallelogram", {10, 20, 84, 30, 30, 62, 104, 72}, true},
      {"trapezium", {10, 20, 84, 20, 0, 80, 120, 80}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, DrawGraphOnPlacedQuad<D3D11>(c.corners, tiled, 1));
    const Recorded r = Take();
    ASSERT_EQ(15u, r.tileQuads.size());
    std::multiset<std::pair<long, long>> points;  // corners in 1/1024ths
    for (size_t i = 0; i < r.tileQuads.size(); ++i) {
      const GraphTileDrawEntry& e = tiled->DrawEntries()[i];
      for (int k = 0; k < 4; ++k) {
        const float gx = e.vertex[k][0] / 40.0f, gy = e.vertex[k][1] / 20.0f;
        const float x = r.tileQuads[i][(size_t)k * 2], y = r.tileQuads[i][(size_t)k * 2 + 1];
        points.insert({std::lround(x * 1024), std::lround(y * 1024)});
        if (c.parallelogram) {
          EXPECT_NEAR(c.corners[0] + gx * (c.corners[2] - c.corners[0]) + gy * (c.corners[4] - c.corners[0]), x, 1e-3);
          EXPECT_NEAR(c.corners[1] + gx * (c.corners[3] - c.corners[1]) + gy * (c.corners[5] - c.corners[1]), y, 1e-3);
        }
      }
    }
    // 5 x 3 tiles: 6 x 4 grid points; inner ones shared by 2 or 4 tiles.
    std::set<std::pair<long, long>> distinct(points.begin(), points.end());
    EXPECT_EQ(24u, distinct.size());
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(1u, points.count({std::lround(c.corners[k * 2] * 1024), std::lround(c.corners[k * 2 + 1] * 1024)}))
          << "outer corner " << k;
    }
  }
}

// ---- Filled circles at the area's edges ----

// A filled circle cut by each edge of the area draws each row inside the
// area once, its spans never past the area, at every row the reference
// step draws inside; a circle just outside an edge draws nothing.
TEST_F(DrawPlace, FilledCirclesAreCutToTheArea) {
  struct Case {
    const char* what;
    int x, y, r;
  };
  // The area is (100, 50) .. (300, 200).
  const Case cases[] = {
      {"inside", 200, 120, 20},         {"over the left edge", 105, 120, 20}, {"over the right edge", 295, 120, 20},
      {"over the top edge", 200, 55, 20}, {"over the bottom edge", 200, 195, 20},
      {"touching the left edge", 80, 120, 20}, {"outside on the left", 79, 120, 20},
      {"touching the bottom edge", 200, 219, 20}, {"outside below", 200, 220, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Area(100, 50, 300, 200);
    g_Recorded = Recorded{};
    ASSERT_EQ(0, (DrawCircleShape<D3D11>(c.x, c.y, c.r, 0xFFFFFF, 1, 0, 0)));
    Recorded got = Take();
    std::sort(got.spanRows.begin(), got.spanRows.end());
    std::set<int> rows;
    ForEachCircleSpan(c.x, c.y, c.r, 0, 0, [&](int y, int xl, int xr) {
      if (y >= 50 && y < 200 && xr >= 100 && xl < 300) rows.insert(y);
    });
    EXPECT_EQ(std::vector<int>(rows.begin(), rows.end()), got.spanRows);
    for (const auto& v : got.vertices) {
      EXPECT_GE(v[0], 100.0f);
      EXPECT_LE(v[0], 300.0f);
    }
  }
}

// ---- Grid strips ----

// A run of indices ends only when the next row would not fit in it: rows as
// wide as a run allows, widths whose rows fill a run exactly, and narrow
// grids of many rows.
TEST_F(DrawPlace, GridStripRunsEndOnlyWhenTheNextRowWouldNotFit) {
  const int sizes[][2] = {{2, 600}, {3, 9}, {4, 200}, {249, 5}, {250, 5}, {499, 3}, {498, 4}, {8, 8}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    std::vector<int> runs;
    ForEachGridStripRun(w, h, [&](const uint16_t*, int count) { runs.push_back(count); });
    ASSERT_FALSE(runs.empty());
    // A row takes its 2 w indices, a join and a repeat between rows.
    int total = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_LE(runs[i], kGridStripRunIndices);
      if (i + 1 < runs.size()) {
        EXPECT_GT(runs[i] + 2 * w + 2, kGridStripRunIndices) << "run " << i;
      }
      total += runs[i];
    }
    // Every row pair drawn once: its 2 w indices, a repeat after each but
    // the last and a join before each that does not start a run.
    const int pairs = h - 1;
    EXPECT_EQ(pairs * 2 * w + (pairs - 1) + (pairs - (int)runs.size()), total);
  }
}

}  // namespace
