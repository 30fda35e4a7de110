// Graph draws, the vertex draw and the draw bracket against the recording
// fakes: each case is the call log the renderer receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "FakeGraphics.h"
#include "Core/RzBase.h"
#include "Graphics/RzGraphDraw.h"
#include "Graphics/RzGraphDrawPlace.h"
#include "Graphics/RzGraphicsRecords.h"

using namespace ReRaz;
using rzfake::Fake;
using rzfake::Record;
using Calls = std::vector<std::string>;

namespace {

// What the fake's log cannot show: the arrays behind the pointers and the
// draw area at the moment of the call.
struct Captured {
  std::vector<Vertex2D> vertices;
  const Vertex2D* vertexPointer = nullptr;
  std::vector<float> values;
  PixelRect area{};
  std::string graph;  // the drawn record's rectangle and tile entries
};
Captured g_Captured;

std::string Floats(const std::vector<float>& values) {
  std::ostringstream out;
  for (size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
  return out.str();
}

// What a renderer reads of a graph record: its rectangle in the image and
// each tile entry's placement, corners and tile.
std::string Shape(const GraphRecord* g) {
  std::ostringstream out;
  out << g->image << " use " << g->useX << "," << g->useY << " " << g->widthF << "x" << g->heightF << " size "
      << g->width << "x" << g->height << " memImg " << (g->memImg != nullptr);
  for (int i = 0; i < g->drawEntryCount; ++i) {
    const GraphTileDrawEntry& e = g->DrawEntries()[i];
    out << " | tile " << e.tile << " dest " << e.destX << "," << e.destY << " src " << e.sourceX << "," << e.sourceY
        << " " << e.width << "x" << e.height;
    for (int c = 0; c < 4; ++c) out << " " << Floats({e.vertex[c], e.vertex[c] + 4}) << "/" << (int)e.aboveDiagonal[c];
  }
  return out.str();
}

GraphicsBackEndOps MakeCapturingOps() {
  GraphicsBackEndOps ops = *rzfake::FakeD3D11();
  static const GraphicsBackEndOps base = *rzfake::FakeD3D11();
  ops.DrawVertexArray2D = [](const Vertex2D* v, int count, int type, GraphRecord* graph, int transparent) {
    g_Captured.vertexPointer = v;
    g_Captured.vertices.assign(v, v + (count > 0 ? count : 0));
    return base.DrawVertexArray2D(v, count, type, graph, transparent);
  };
  ops.DrawGraphToQuad = [](const int32_t* c, GraphRecord* graph, GraphRecord* blend, int transparent, int extra) {
    g_Captured.values.assign(c, c + 8);
    return base.DrawGraphToQuad(c, graph, blend, transparent, extra);
  };
  ops.DrawGraphToQuadFloat = [](const float* c, GraphRecord* graph, GraphRecord* blend, int transparent, int extra) {
    g_Captured.values.assign(c, c + 8);
    g_Captured.graph = Shape(graph);
    return base.DrawGraphToQuadFloat(c, graph, blend, transparent, extra);
  };
  ops.DrawGraphQuadList = [](const GraphQuadList* list, GraphRecord* graph, GraphRecord* blend) {
    g_Captured.values.assign(list->vertices, list->vertices + list->count * 16);
    return base.DrawGraphQuadList(list, graph, blend);
  };
  ops.DrawGraphStretched = [](int x1, int y1, int x2, int y2, float a, float b, float c, float d, GraphRecord* graph,
                              GraphRecord* blend, int transparent, int integerFlag) {
    g_Captured.area = g_DrawState.drawArea;
    g_Captured.graph = Shape(graph);
    return base.DrawGraphStretched(x1, y1, x2, y2, a, b, c, d, graph, blend, transparent, integerFlag);
  };
  ops.DrawGraphAtPoint = [](int x, int y, float xf, float yf, GraphRecord* graph, GraphRecord* blend, int transparent,
                            int integerFlag) {
    g_Captured.area = g_DrawState.drawArea;
    g_Captured.graph = Shape(graph);
    return base.DrawGraphAtPoint(x, y, xf, yf, graph, blend, transparent, integerFlag);
  };
  return ops;
}

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rzfake::InstallFakes();
    Fake().caps.blendOperations = 1;  // blend mode 3 in the device, as Direct3D 11
    static const GraphicsBackEndOps capturing = MakeCapturingOps();
    SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, &capturing);
    rzfake::StartGraphicsWithFakes();
    g_Captured = Captured{};
    graph_ = Graph(32, 32);
    BeginDraw2D();
    rzfake::ClearCalls();
  }
  void TearDown() override {
    g_Mask.inEffect = 0;
    rzfake::StopGraphics();
  }

  static int32_t Graph(int width, int height) {
    BaseImage image = rzfake::MakeGradient(width, height);
    const int32_t graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    DisposeBaseImage(&image);
    return graph;
  }
  // A fresh start with the software renderer only.
  static void RestartInSoftware() {
    rzfake::StopGraphics();
    rzfake::InstallFakes();
    g_DrawAside.hardwareRefused = 1;
    rzfake::StartGraphicsWithFakes();
    g_DrawAside.hardwareRefused = 0;
  }

  // A draw area, with 2D mode entered again so the logs show only the draws.
  static void Area(int left, int top, int right, int bottom) {
    SetDrawClipRect(left, top, right, bottom);
    BeginDraw2D();
    rzfake::ClearCalls();
  }

  int32_t graph_ = -1;
};

const char* const kG = "graph(32x32)";
std::string G(const char* format) {
  std::string text = format;
  const size_t at = text.find(",G,");
  return at == std::string::npos ? text : text.replace(at + 1, 1, kG);
}

TEST_F(DrawTest, EntryPointsReduceToOneRendererCall) {
  ASSERT_GE(graph_, 0);
  const int32_t g = graph_;
  struct Row {
    const char* name;
    std::function<int()> draw;
    std::string call;
  };
  const Row rows[] = {
      {"point", [&] { return DrawGraphAtPoint(3, 4, g, 1); }, G("DrawGraphAtPoint(3,4,3,4,G,null,1,1)")},
      {"point float", [&] { return DrawGraphAtPointFloat(3.75f, -4.5f, g, 0); },
       G("DrawGraphAtPoint(3,-4,3.75,-4.5,G,null,0,0)")},
      {"stretched keeps the caller's order", [&] { return DrawGraphStretched(10, 10, 0, 20, g, 1); },
       G("DrawGraphStretched(10,10,0,20,10,10,0,20,G,null,1,1)")},
      {"stretched float", [&] { return DrawGraphStretchedFloat(1.5f, 2.5f, 9.5f, 8.25f, g, 1); },
       G("DrawGraphStretched(1,2,9,8,1.5,2.5,9.5,8.25,G,null,1,0)")},
      {"flipped none", [&] { return DrawGraphFlipped(5, 6, g, 1, 0, 0); }, G("DrawGraphAtPoint(5,6,5,6,G,null,1,1)")},
      {"flipped x", [&] { return DrawGraphFlipped(5, 6, g, 1, 1, 0); },
       G("DrawGraphStretched(37,6,5,38,37,6,5,38,G,null,1,1)")},
      {"flipped y", [&] { return DrawGraphFlipped(5, 6, g, 1, 0, 1); },
       G("DrawGraphStretched(5,38,37,6,5,38,37,6,G,null,1,1)")},
      {"flipped both", [&] { return DrawGraphFlipped(5, 6, g, 1, 1, 1); },
       G("DrawGraphStretched(37,38,5,6,37,38,5,6,G,null,1,1)")},
      {"rotated identity is unscaled", [&] { return DrawGraphRotatedAboutCentre(100, 50, 16, 16, 1.0, 0.0, g, 1, 0, 0); },
       G("DrawGraphAtPoint(84,34,84,34,G,null,1,1)")},
      {"rotated float scale 2",
       [&] { return DrawGraphRotatedAboutCentreFloat(100, 100, 16, 16, 2.0, 0.0, g, 1, 0, 0); },
       G("DrawGraphStretched(68,68,132,132,68,68,132,132,G,null,1,0)")},
      {"rotated float scale 2 mirrored",
       [&] { return DrawGraphRotatedAboutCentreFloat(100, 100, 16, 16, 2.0, 0.0, g, 1, 1, 0); },
       G("DrawGraphStretched(132,68,68,132,132,68,68,132,G,null,1,0)")},
      {"rotated about the middle", [&] { return DrawGraphRotatedAboutCentre(100, 50, 16, 16, 1.5, 0.25, g, 1, 0, 1); },
       G("DrawGraphRotated(100,50,100,50,1.5,0.25,G,null,1,0,1,0)")},
      {"rotated half a turn about a corner",
       [&] { return DrawGraphRotatedAboutCentre(100, 50, 0, 0, 1.0, 3.141592653589793, g, 1, 0, 0); },
       G("DrawGraphRotated(84,34,84,34,1,3.14159,G,null,1,0,0,0)")},
      {"rotated core", [&] { return DrawGraphRotatedCore(10.75f, 20.5f, 1.0, 1.0, g, 0, 1, 0); },
       G("DrawGraphRotated(10,20,10.75,20.5,1,1,G,null,0,1,0,0)")},
      {"scaled xy identity", [&] { return DrawGraphRotatedScaledXY(40, 40, 8, 8, 1.0, 1.0, 0.0, g, 1, 0, 0); },
       G("DrawGraphAtPoint(32,32,32,32,G,null,1,1)")},
      {"scaled xy twice as wide", [&] { return DrawGraphRotatedScaledXY(40, 40, 0, 0, 2.0, 1.0, 0.0, g, 1, 0, 0); },
       G("DrawGraphStretched(40,40,104,72,40,40,104,72,G,null,1,0)")},
      {"scaled xy turned at scale 1",
       [&] { return DrawGraphRotatedScaledXY(40, 40, 16, 16, 1.0, 1.0, 0.5, g, 1, 0, 0); },
       G("DrawGraphRotated(40,40,40,40,1,0.5,G,null,1,0,0,0)")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int result = -2;
    EXPECT_EQ(Calls{row.call}, Record([&] { result = row.draw(); }));
    EXPECT_EQ(0, result);
  }
}

// The kept pair follows every change of angle, -0 to +0 included.
TEST(RotationSinCos, IsTheSinCosOfTheAngleAskedFor) {
  for (double angle : {0.3, 0.3, -0.0, 0.0, 2.5, 0.3000001, 0.3}) {
    float s, c;
    SinCosF((float)angle, &s, &c);
    const AngleSinCos turn = RotationSinCos(angle);
    EXPECT_EQ(0, std::memcmp(&s, &turn.sine, sizeof s)) << angle;
    EXPECT_EQ(0, std::memcmp(&c, &turn.cosine, sizeof c)) << angle;
  }
}

// Each cell of the grid is drawn as its two triangles exactly once, every run
// fits one index list, and rows as wide as a list allows still draw.
TEST(GridStrips, CoverEveryCellOnceInRunsThatFit) {
  const int sizes[][2] = {{2, 2}, {3, 2}, {8, 8}, {100, 12}, {kGridStripMaxColumns, 4}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    std::multiset<std::array<int, 3>> drawn;
    ForEachGridStripRun(w, h, [&](const uint16_t* indices, int count) {
      EXPECT_LE(count, kGridStripRunIndices);
      for (int i = 0; i + 2 < count; ++i) {
        std::array<int, 3> t{indices[i], indices[i + 1], indices[i + 2]};
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;  // a join
        std::sort(t.begin(), t.end());
        drawn.insert(t);
      }
    });
    std::multiset<std::array<int, 3>> cells;
    for (int r = 0; r + 1 < h; ++r) {
      for (int c = 0; c + 1 < w; ++c) {
        const int tl = r * w + c, bl = tl + w;
        cells.insert({tl, bl, bl + 1});
        cells.insert({tl, tl + 1, bl + 1});
      }
    }
    EXPECT_TRUE(drawn == cells) << w << " x " << h;
  }
}

TEST_F(DrawTest, QuadDrawsHandOnCornersInStripOrder) {
  const int32_t g = graph_;
  struct Row {
    const char* name;
    std::function<int()> draw;
    std::string call;
    std::string corners;
  };
  const Row rows[] = {
      // The graph's own rectangle at (10, 20), clockwise from top-left.
      {"int", [&] { return DrawGraphToQuad(10, 20, 42, 20, 42, 52, 10, 52, g, 1); }, "DrawGraphToQuad([10,20],",
       "10,20,42,20,10,52,42,52"},
      {"float", [&] { return DrawGraphToQuadFloat(0.5f, 0, 32, 0, 32, 32, 0, 32, g, 0); }, "DrawGraphToQuadFloat(",
       "0.5,0,32,0,0,32,32,32"},
      // Separate scales with a turn of pi: the image ends up left of and above
      // the pivot; on a renderer that needs the half-pixel offset both entry
      // points take it off (the float one too, as the renderer's own float
      // draws do).
      {"scaled xy turned",
       [&] { return DrawGraphRotatedScaledXY(100, 100, 0, 0, 2.0, 0.5, 3.14159265358979, g, 1, 0, 0); },
       "DrawGraphToQuadFloat(", "99.5,99.5,35.5,99.5,99.5,83.5,35.5,83.5"},
      {"scaled xy mirrored", [&] { return DrawGraphRotatedScaledXYFloat(0, 0, 0, 0, 2.0, 0.5, 1e-30, g, 1, 1, 0); },
       "DrawGraphToQuadFloat(", "63.5,-0.5,-0.5,-0.5,63.5,15.5,-0.5,15.5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Calls calls = Record([&] { EXPECT_EQ(0, row.draw()); });
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(0u, calls[0].find(row.call)) << calls[0];
    std::vector<float> rounded;
    for (float v : g_Captured.values) rounded.push_back(std::round(v * 4.0f) / 4.0f + 0.0f);
    EXPECT_EQ(row.corners, Floats(rounded));
  }
  // The separate-scale core tells the renderer with the extra flag.
  const Calls calls = Record([&] { DrawGraphRotatedScaledXYFloat(0, 0, 0, 0, 2.0, 0.5, 0.1, g, 1, 0, 0); });
  EXPECT_EQ(G("DrawGraphToQuadFloat(ptr,G,null,1,1)"), calls.at(0));
}

TEST_F(DrawTest, PartDraws) {
  const int32_t g = graph_;
  Area(0, 0, 640, 480);
  // Unscaled part: the whole graph drawn under a narrowed draw area.
  EXPECT_EQ(Calls{G("DrawGraphAtPoint(92,196,92,196,G,null,1,1)")},
            Record([&] { EXPECT_EQ(0, DrawGraphPartAtPoint(100, 200, 8, 4, 10, 6, g, 1, 0, 0)); }));
  EXPECT_EQ((PixelRect{100, 200, 110, 206}), g_Captured.area);
  // Mirrored: the source rectangle lands inside exactly the destination.
  EXPECT_EQ(Calls{G("DrawGraphStretched(118,196,86,228,118,196,86,228,G,null,1,1)")},
            Record([&] { DrawGraphPartAtPoint(100, 200, 8, 4, 10, 6, g, 1, 1, 0); }));
  EXPECT_EQ((PixelRect{100, 200, 110, 206}), g_Captured.area);
  EXPECT_EQ((PixelRect{0, 0, 640, 480}), g_DrawState.drawArea);
  EXPECT_EQ(480.0f, g_DrawState.drawAreaF[3]);
  // Empty parts are refused before anything changes.
  EXPECT_EQ(Calls{}, Record([&] { EXPECT_EQ(-1, DrawGraphPartAtPoint(1, 1, 0, 0, 0, 5, g, 1, 0, 0)); }));
  EXPECT_EQ(-1, DrawGraphPartStretchedFloat(0, 0, 5, 5, 0, 0, 4, -1, g, 1));
  EXPECT_EQ(-1, DrawGraphPartRotatedAboutCentre(0, 0, 0, 0, 0, 4, 0, 0, 1, 1, 0, g, 1, 0, 0));
  // With the mask in effect the area comes back through the clip setter.
  g_Mask.inEffect = 1;
  DrawGraphPartAtPoint(630, 470, 0, 0, 20, 20, g, 1, 0, 0);
  EXPECT_EQ((PixelRect{0, 0, 640, 480}), g_DrawState.drawArea);
  g_Mask.inEffect = 0;
  BeginDraw2D();

  // A single-tile graph's float part is one quad of texture coordinates.
  EXPECT_EQ(Calls{G("DrawGraphQuadList(ptr,G,null)")},
            Record([&] { EXPECT_EQ(0, DrawGraphPartAtPointFloat(10, 20, 8, 16, 16, 8, g, 1, 1, 0)); }));
  EXPECT_EQ("26,20,0.25,0.5,10,20,0.75,0.5,26,28,0.25,0.75,10,28,0.75,0.75", Floats(g_Captured.values));
  // The other part draws read the part's own record.
  EXPECT_EQ(Calls{"DrawGraphStretched(0,0,20,10,0,0,20,10,graph(10x5),null,1,0)"},
            Record([&] { EXPECT_EQ(0, DrawGraphPartStretchedFloat(0, 0, 20, 10, 2, 3, 10, 5, g, 1)); }));
}

// A part draw hands the renderer the record a sub-rectangle graph of the same
// rectangle has (corners, texture coordinates, tiles), makes no graph handle
// and leaves no part named afterwards; on the software renderer it makes the
// same calls. Cases cross tiles, run past four of them and past the edge.
TEST_F(DrawTest, PartDrawsReadTheSubRectangleGraphsRecordWithoutAHandle) {
  GraphicsCaps().maxTextureSize = 8;
  const int32_t tiled = Graph(40, 20);  // 5 x 3 tiles
  ASSERT_GE(tiled, 0);
  ASSERT_EQ(15, GetGraphRecord(tiled, 0)->drawEntryCount);
  struct Part {
    const char* name;
    int x, y, w, h;
  };
  const Part parts[] = {
      {"inside one tile", 9, 1, 6, 5},  {"across two tiles", 6, 2, 6, 5}, {"six tiles", 3, 3, 18, 10},
      {"past the edge", 30, 12, 20, 20}, {"the whole graph", 0, 0, 40, 20},
  };
  struct Draw {
    const char* name;
    std::function<void(int32_t sub)> whole;
    std::function<void(const Part&)> part;
  };
  const Draw draws[] = {
      {"stretched", [](int32_t s) { DrawGraphStretchedFloat(1.5f, 2, 30, 41.25f, s, 1); },
       [&](const Part& p) { DrawGraphPartStretchedFloat(1.5f, 2, 30, 41.25f, p.x, p.y, p.w, p.h, tiled, 1); }},
      {"float point mirrored", [](int32_t s) { DrawGraphFlippedFloat(7.5f, 3, s, 0, 1, 1); },
       [&](const Part& p) { DrawGraphPartAtPointFloat(7.5f, 3, p.x, p.y, p.w, p.h, tiled, 0, 1, 1); }},
      {"turned", [](int32_t s) { DrawGraphRotatedScaledXYFloat(50, 60, 3, 2, 2.0, 0.5, 0.3, s, 1, 1, 0); },
       [&](const Part& p) { DrawGraphPartRotatedAboutCentre(50, 60, p.x, p.y, p.w, p.h, 3, 2, 2.0, 0.5, 0.3, tiled, 1, 1, 0); }},
  };
  HandleTypeEntry* graphs = GetHandleTypeEntry(kGraphHandleType);
  for (const Draw& d : draws)
    for (const Part& p : parts) {
      SCOPED_TRACE(std::string(d.name) + ", " + p.name);
      const int32_t sub = CreateSubRectGraph(p.x, p.y, p.w, p.h, tiled);
      ASSERT_GE(sub, 0);
      g_Captured = Captured{};
      const Calls viaGraph = Record([&] { d.whole(sub); });
      const Captured wanted = g_Captured;
      DeleteEngineHandle(sub);
      g_Captured = Captured{};
      const int count = graphs->count, made = graphs->checkCounter;
      const Calls viaPart = Record([&] { d.part(p); });
      EXPECT_EQ(count, graphs->count);
      EXPECT_EQ(made, graphs->checkCounter) << "a graph handle was made";
      ASSERT_FALSE(wanted.graph.empty());
      EXPECT_EQ(wanted.graph, g_Captured.graph);
      EXPECT_EQ(Floats(wanted.values), Floats(g_Captured.values));
      EXPECT_EQ(viaGraph, viaPart);
      EXPECT_EQ(nullptr, GetGraphRecord(kGraphPartHandle, 0));
    }
  // A rectangle starting outside the graph draws nothing.
  EXPECT_EQ(Calls{}, Record([&] { EXPECT_EQ(0, DrawGraphPartStretchedFloat(0, 0, 9, 9, 40, 0, 4, 4, tiled, 1)); }));

  // Software: the part's memory image is derived and released as the graph's would be.
  RestartInSoftware();
  const int32_t plain = Graph(12, 10);
  ASSERT_GE(plain, 0);
  SetDrawClipRect(0, 0, 640, 480);
  const Calls viaGraph = Record([&] {
    const int32_t sub = CreateSubRectGraph(2, 3, 6, 5, plain);
    DrawGraphStretchedFloat(4, 5, 16, 25, sub, 1);
    DeleteEngineHandle(sub);
  });
  const Calls viaPart = Record([&] { DrawGraphPartStretchedFloat(4, 5, 16, 25, 2, 3, 6, 5, plain, 1); });
  EXPECT_EQ(viaGraph, viaPart);
  EXPECT_TRUE(rzfake::ContainsInOrder(viaPart, {"sw.MakeDerivedImage(2,3,6,5)"}));
}

// A run of part draws hands the renderer, draw after draw, what each
// DrawGraphPartStretchedFloat would; where the bracket works per draw (blend
// mode 3 emulated) and with the software renderer every draw takes that path.
// A part's memo serves only its own graph and rectangle: each part is drawn
// with its memo empty or left by another graph, then its own, then its
// neighbour's.
TEST_F(DrawTest, PartRunsDrawWhatEachPartDrawWould) {
  GraphicsCaps().maxTextureSize = 8;
  const int32_t tiled = Graph(40, 20);  // 5 x 3 tiles
  ASSERT_GE(tiled, 0);
  struct Part {
    float x1, y1, x2, y2;
    int x, y, w, h;
  };
  // One tile, the same size further left, two, six (more than a record
  // holds), past the edge, outside, empty.
  const Part parts[] = {{1.5f, 2, 30, 41.25f, 9, 1, 6, 5}, {2, 3, 20, 30, 1, 1, 6, 5},   {0, 0, 12, 10, 6, 2, 6, 5},
                        {3, 4, 5, 6, 3, 3, 18, 10},        {7, 8, 70, 9, 30, 12, 20, 20}, {0, 0, 9, 9, 40, 0, 4, 4},
                        {0, 0, 5, 5, 0, 0, 4, -1},         {2.25f, 3, 20, 30.5f, 9, 1, 6, 5}};
  constexpr size_t kParts = sizeof parts / sizeof parts[0];
  GraphPartMemo memos[kParts];
  for (GraphPartMemo& memo : memos) memo.graph = -1;
  const auto compare = [&](const char* setting, int32_t tiled) {
    GraphPartRun run;
    run.Begin(tiled, 1);
    for (size_t draw = 0; draw < 3 * kParts; ++draw) {
      const Part& p = parts[draw % kParts];
      GraphPartMemo* memo = &memos[(draw + draw / (2 * kParts)) % kParts];
      SCOPED_TRACE(std::string(setting) + ": part at " + std::to_string(p.x) + "," + std::to_string(p.y) + ", draw " +
                   std::to_string(draw / kParts));
      g_Captured = Captured{};
      int wantedResult = 0, result = 0;
      const Calls wanted = Record(
          [&] { wantedResult = DrawGraphPartStretchedFloat(p.x1, p.y1, p.x2, p.y2, p.x, p.y, p.w, p.h, tiled, 1); });
      const std::string wantedGraph = g_Captured.graph;
      g_Captured = Captured{};
      const Calls got =
          Record([&] { result = run.DrawStretchedFloat(p.x1, p.y1, p.x2, p.y2, p.x, p.y, p.w, p.h, memo); });
      EXPECT_EQ(wantedResult, result);
      EXPECT_EQ(wanted, got);
      EXPECT_EQ(wantedGraph, g_Captured.graph);
    }
  };
  compare("plain", tiled);
  compare("another graph", Graph(24, 16));
  Fake().caps.blendOperations = 0;
  SetBlendModeParam(3, 200);
  compare("blend mode 3 emulated", tiled);
  SetBlendModeParam(0, 255);
  Fake().caps.blendOperations = 1;
  RestartInSoftware();
  SetDrawClipRect(0, 0, 640, 480);
  compare("software", Graph(40, 20));
}

TEST_F(DrawTest, EveryCoreDrawValidatesItsGraph) {
  const int32_t bad = graph_ + 1;
  const std::vector<std::function<int(int32_t)>> draws = {
      [](int32_t h) { return DrawGraphAtPoint(0, 0, h, 1); },
      [](int32_t h) { return DrawGraphAtPointFloat(0, 0, h, 1); },
      [](int32_t h) { return DrawGraphStretched(0, 0, 4, 4, h, 1); },
      [](int32_t h) { return DrawGraphRotatedCore(0, 0, 2, 1, h, 1, 0, 0); },
      [](int32_t h) { return DrawGraphToQuad(0, 0, 1, 0, 1, 1, 0, 1, h, 1); },
      [](int32_t h) { return DrawGraphToQuadFloat(0, 0, 1, 0, 1, 1, 0, 1, h, 1); },
      [](int32_t h) {
        const float v[16] = {};
        const GraphQuadList list{1, v, h, 1};
        return DrawGraphQuadList(&list);
      },
      [](int32_t h) { return DrawVertexArray2D(nullptr, 0, 5, h, 1); },
  };
  for (size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Calls{}, Record([&] { EXPECT_EQ(-1, draws[i](bad)); }));
  }
  // An empty draw area ends the core draws at once, even for a bad handle.
  SetDrawClipRect(10, 10, 10, 20);
  for (size_t i = 0; i + 1 < draws.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Calls{}, Record([&] { EXPECT_EQ(0, draws[i](bad)); }));
  }
  Area(0, 0, 640, 480);
  // Before graphics starts the unscaled draw refuses.
  g_Graphics.initialized = 0;
  EXPECT_EQ(-1, DrawGraphAtPoint(0, 0, graph_, 1));
  g_Graphics.initialized = 1;
}

TEST_F(DrawTest, VertexColoursAreScaledByBrightAndBlendParameter) {
  struct Row {
    int bright[3];
    int mode, param;
    uint8_t in[4];   // b, g, r, a
    uint8_t out[4];  // b, g, r, a
  };
  const Row rows[] = {
      {{255, 255, 255}, 1, 128, {10, 20, 255, 255}, {10, 20, 255, 128}},
      {{255, 255, 255}, 0, 128, {10, 20, 255, 255}, {10, 20, 255, 255}},
      {{128, 255, 255}, 0, 255, {200, 100, 255, 77}, {200, 100, 128, 77}},
      {{255, 64, 3}, 2, 100, {255, 255, 255, 200}, {3, 64, 255, 78}},
  };
  const Vertex2D base{1.5f, 2.5f, 0.25f, 1.0f, 0, 0, 0, 0, 0.125f, 0.75f};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    SetBrightColor(row.bright[0], row.bright[1], row.bright[2]);
    SetBlendModeParam(row.mode, row.param);
    Vertex2D v[3] = {base, base, base};
    v[1].b = row.in[0], v[1].g = row.in[1], v[1].r = row.in[2], v[1].a = row.in[3];
    const Vertex2D before = v[1];
    EXPECT_EQ(Calls{"DrawVertexArray2D(ptr,3,5,null,1)"},
              Record([&] { EXPECT_EQ(0, DrawVertexArray2D(v, 3, 5, kNoGraph, 1)); }));
    ASSERT_EQ(3u, g_Captured.vertices.size());
    const Vertex2D& got = g_Captured.vertices[1];
    EXPECT_EQ((std::vector<int>{row.out[0], row.out[1], row.out[2], row.out[3]}),
              (std::vector<int>{got.b, got.g, got.r, got.a}));
    EXPECT_EQ(0, std::memcmp(&before, &v[1], sizeof before)) << "the caller's array is never written";
    EXPECT_EQ(1.5f, got.x);
    EXPECT_EQ(0.75f, got.v);
  }
  // White, parameter 255: the caller's array itself goes on.
  SetBrightColor(255, 255, 255);
  SetBlendModeParam(1, 255);
  Vertex2D v[4] = {};
  DrawVertexArray2D(v, 4, 5, graph_, 0);
  EXPECT_EQ(v, g_Captured.vertexPointer);
}

TEST_F(DrawTest, SoftwarePathDrawsNoVerticesAndNoQuadLists) {
  RestartInSoftware();
  const int32_t graph = Graph(8, 8);
  ASSERT_GE(graph, 0);
  Vertex2D v[4] = {};
  const float quad[16] = {};
  const GraphQuadList list{1, quad, graph, 1};
  EXPECT_EQ(Calls{}, Record([&] {
              EXPECT_EQ(0, DrawVertexArray2D(v, 4, 5, kNoGraph, 1));
              EXPECT_EQ(0, DrawVertexArray2D(v, 4, 5, graph, 1));
              EXPECT_EQ(0, DrawGraphQuadList(&list));
            }));
}

TEST_F(DrawTest, SoftwarePathDrawsGraphsWithTheKernels) {
  RestartInSoftware();
  const int32_t graph = Graph(8, 6);
  ASSERT_GE(graph, 0);
  SetDrawClipRect(0, 0, 640, 480);
  const Calls calls = Record([&] {
    EXPECT_EQ(0, DrawGraphAtPoint(3, 4, graph, 1));
    EXPECT_EQ(0, DrawGraphAtPointFloat(3.9f, 4.2f, graph, 0));
    EXPECT_EQ(0, DrawGraphFlipped(10, 20, graph, 1, 1, 0));  // corners in the caller's order mirror
    EXPECT_EQ(0, DrawGraphRotatedAboutCentre(50, 60, 4, 3, 2.0, 0.5, graph, 1, 0, 1));
    EXPECT_EQ(0, DrawGraphToQuad(100, 100, 120, 102, 118, 130, 98, 128, graph, 0));
  });
  const Calls expected = {
      "sw.DrawMemImgAt(3,4,1)",
      "sw.DrawMemImgAt(3,4,0)",
      "sw.DrawMemImgScaled([18,20,10,26],1)",
      "sw.DrawMemImgRotated(50,60,0.5,2,2,1,0,1,0)",
      // P1, P2, P4 then P2, P4, P3, in whole source pixels.
      "sw.DrawMemImgTriangle([100,100,0,0 120,102,8,0 98,128,0,6],1,0,0,0x0)",
      "sw.DrawMemImgTriangle([120,102,8,0 98,128,0,6 118,130,8,6],1,0,0,0x0)",
  };
  EXPECT_EQ(expected, calls);
}

TEST_F(DrawTest, BracketClipsTheRectangleForTheMask) {
  Area(0, 0, 640, 480);
  g_Mask.inEffect = 1;
  struct Row {
    int x;
    const char* rect;
  };
  const Row rows[] = {{100, "[100,10,132,42]"}, {620, "[620,10,640,42]"}, {700, "[640,10,640,42]"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.x);
    const Calls calls = Record([&] { DrawGraphAtPoint(row.x, 10, graph_, 1); });
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(std::string("Mask_BeginRect(") + row.rect + ")", calls[0]);
    EXPECT_EQ(0u, calls[1].find("DrawGraphAtPoint("));
    // The mask is applied afterwards unless the clipped rectangle is empty.
    EXPECT_EQ(row.x < 640 ? 3u : 2u, calls.size());
  }
}

TEST_F(DrawTest, BlendModeThreeIsEmulatedWhereTheDeviceLacksIt) {
  GraphicsCaps().blendOperations = 0;
  SetBlendModeParam(3, 77);
  Area(0, 0, 640, 480);
  const Calls calls = Record([&] { DrawGraphAtPoint(620, 10, graph_, 1); });
  // The software renderer keeps its copy of the blend mode in step.
  const Calls expected = {
      "sw.SetBlendMode(3,255)",
      "UpdateDrawColorForBlend(3,255)",
      "DrawFilledRectangle(620,10,640,42,0xffffffff)",
      "sw.SetBlendMode(5,77)",
      "UpdateDrawColorForBlend(5,77)",
      G("DrawGraphAtPoint(620,10,620,10,G,null,1,1)"),
      "sw.SetBlendMode(3,255)",
      "UpdateDrawColorForBlend(3,255)",
      "DrawFilledRectangle(620,10,640,42,0xffffffff)",
      "sw.SetBlendMode(3,77)",
      "UpdateDrawColorForBlend(3,77)",
  };
  EXPECT_EQ(expected, calls);
  int32_t mode, param;
  GetBlendModeParam(&mode, &param);
  EXPECT_EQ(3, mode);
  EXPECT_EQ(77, param);
  // A draw-bright colour other than white is lifted for the boxes only.
  SetBrightColor(10, 20, 30);
  const Calls tinted = Record([&] { DrawGraphAtPoint(0, 0, graph_, 1); });
  EXPECT_TRUE(rzfake::ContainsInOrder(tinted, {"UpdateDrawColorPacked(0xffffff)", "DrawFilledRectangle(0,0,32,32,0xffffffff)",
                                               "UpdateDrawColorPacked(0xa141e)", G("DrawGraphAtPoint(0,0,0,0,G,null,1,1)"),
                                               "UpdateDrawColorPacked(0xffffff)", "UpdateDrawColorPacked(0xa141e)"}));
  EXPECT_EQ(0x0A141Eu, g_DrawState.drawBright);
}

TEST_F(DrawTest, BaseImageIsDrawnThroughATemporaryGraph) {
  BaseImage image = rzfake::MakeGradient(6, 5);
  const Calls calls = Record([&] { EXPECT_EQ(0, DrawBaseImageAtPoint(7, 8, &image)); });
  EXPECT_TRUE(rzfake::ContainsInOrder(calls, {"CreateGraphTexture(image(6x5),0)", "DrawGraphAtPoint(7,8,7,8,graph(6x5),null,1,1)",
                                              "ReleaseGraphTextures(image(6x5))"}))
      << ::testing::PrintToString(calls);
  DisposeBaseImage(&image);
  // Not even a graph: still 0.
  BaseImage empty{};
  EXPECT_EQ(0, DrawBaseImageAtPoint(0, 0, &empty));
}

TEST_F(DrawTest, FillGraphByDrawing) {
  EXPECT_EQ(-1, FillGraphByDrawing(graph_, 1, 0, 32, 4, 0, 0, 0, 0));
  EXPECT_EQ(-1, FillGraphByDrawing(graph_, -1, 0, 4, 4, 0, 0, 0, 0));
  // The whole graph is the graph fill, with clamped channels.
  EXPECT_EQ(Calls{"FillGraph(graph(32x32),255,0,7,255,0)"},
            Record([&] { EXPECT_EQ(0, FillGraphByDrawing(graph_, 0, 0, 32, 32, 300, -4, 7, 999)); }));
  // A render-target graph draws the box into itself in blend mode 14.
  const int32_t target = CreateDrawableGraph(16, 16, 1);
  ASSERT_GE(target, 0);
  const int32_t drawTarget = GetDrawTargetHandle();
  const Calls calls = Record([&] { EXPECT_EQ(0, FillGraphByDrawing(target, 2, 3, 4, 5, 1, 2, 3, 99)); });
  EXPECT_TRUE(rzfake::ContainsInOrder(calls, {"UpdateDrawColorForBlend(14,99)", "DrawFilledRectangle(2,3,6,8,0xff010203)"}));
  EXPECT_EQ(drawTarget, GetDrawTargetHandle());
}

}  // namespace
