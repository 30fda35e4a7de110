// Primitives (boxes, smooth boxes, circles, lines) and the flip against the
// recording fakes.
#include <gtest/gtest.h>

#include <cmath>

#include "FakeGraphics.h"
#include "Graphics/RzGraphDraw.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzScreenFlip.h"

using namespace ReRaz;
using rzfake::Fake;
using rzfake::Record;
using Calls = std::vector<std::string>;

namespace {

// Each test starts with fresh fakes, running graphics and a 640 x 480 draw area. Tests that need
// the software renderer restart from there.
class PrimitiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rzfake::InstallFakes();
    Fake().caps.blendOperations = 1;
    rzfake::StartGraphicsWithFakes();
    Area(0, 0, 640, 480);
  }
  void TearDown() override { rzfake::StopGraphics(); }

  // Graphics again with the hardware refused: the software renderer draws.
  static void RestartInSoftware() {
    rzfake::StopGraphics();
    rzfake::InstallFakes();
    // The switch is a global that outlives the test, so it is set just around the start and
    // cleared again straight after.
    g_DrawAside.hardwareRefused = 1;
    rzfake::StartGraphicsWithFakes();
    g_DrawAside.hardwareRefused = 0;
  }

  // Clears the record last, so the calls made while setting the area don't count as a test's own.
  static void Area(int left, int top, int right, int bottom) {
    SetDrawClipRect(left, top, right, bottom);
    BeginDraw2D();
    rzfake::ClearCalls();
  }
};

const uint32_t kRed = 0xFFFF0000u;

TEST_F(PrimitiveTest, PrimitivesMakeOneRendererCall) {
  struct Row {
    const char* name;
    std::function<int()> draw;
    Calls calls;
  };
  // An odd thickness centres on a pixel, so a straight line becomes a box: x 5 at thickness 3
  // spans 4 to 7, and y 9 at thickness 5 spans 7 to 12. An even thickness has no centre pixel and
  // goes through the quad path. Outline corners are passed on unsorted, and a negative radius
  // counts as success with nothing drawn.
  const Row rows[] = {
      {"filled box", [] { return DrawRectangle(0, 0, 10, 10, kRed, 1); },
       {"DrawFilledRectangle(0,0,10,10,0xffff0000)"}},
      {"outline", [] { return DrawRectangle(10, 10, 0, 0, kRed, 0); },
       {"DrawRectangleOutline(10,10,0,0,0xffff0000)"}},
      {"thin line", [] { return DrawLineSegment(1, 2, 30, 40, kRed, 1); }, {"DrawLine(1,2,30,40,0xffff0000)"}},
      {"odd vertical line is a box", [] { return DrawThickLineSegment(5, 0, 5, 20, kRed, 3); },
       {"DrawFilledRectangle(4,0,7,20,0xffff0000)"}},
      {"odd horizontal line is a box", [] { return DrawLineSegment(0, 9, 20, 9, kRed, 5); },
       {"DrawFilledRectangle(0,7,20,12,0xffff0000)"}},
      {"thickness below 2 is a thin line", [] { return DrawThickLineSegment(0, 0, 3, 4, kRed, 0); },
       {"DrawLine(0,0,3,4,0xffff0000)"}},
      {"even vertical line is a quad", [] { return DrawThickLineSegment(5, 0, 5, 20, kRed, 4); },
       {"DrawThickLine(ptr,0xffff0000,1)"}},
      {"thin circle honours fill", [] { return DrawCircleShape(50, 60, 10, kRed, 1, 1); },
       {"DrawCircle(50,60,10,0xffff0000,1,0,0)"}},
      {"ring ignores fill", [] { return DrawCircleShape(50, 60, 10, kRed, 1, 2); },
       {"DrawCircleThick(50,60,10,0xffff0000,2)"}},
      {"negative radius", [] { return DrawCircleShape(50, 60, -1, kRed, 1, 1); }, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The inner check runs while recording, so each row tests both the return value and the calls.
    EXPECT_EQ(row.calls, Record([&] { EXPECT_EQ(0, row.draw()); }));
  }
  // An empty draw area draws nothing.
  Area(5, 5, 5, 50);
  // The area is 45 high but has no width, and one empty dimension is enough to stop boxes, lines
  // and circles.
  EXPECT_EQ(Calls{}, Record([] {
              DrawFilledRectangle(0, 0, 9, 9, kRed);
              DrawLineSegment(0, 0, 9, 9, kRed, 1);
              DrawCircleShape(5, 5, 3, kRed, 0, 1);
            }));
}

TEST_F(PrimitiveTest, ThickLineQuadIsOffsetByHalfTheThickness) {
  // Static because the back end entry is a plain function pointer, and a lambda that captures
  // can't convert to one.
  static std::vector<float> corners;
  // A copy of the fake's table with one entry replaced; the other entries keep working as before.
  GraphicsBackEndOps ops = *rzfake::FakeD3D11();
  ops.DrawThickLine = [](const float* c, uint32_t, int) {
    corners.assign(c, c + 8);
    return 0;
  };
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, &ops);
  DrawThickLineSegment(5, 0, 5, 20, kRed, 4);
  // Half of 4 is 2, applied across the line: x 5 becomes 7 and 3. The corners run start and end on
  // one side, then end and start on the other.
  EXPECT_EQ((std::vector<float>{7, 0, 7, 20, 3, 20, 3, 0}), corners);
  // Half the thickness along the line is (30, 40) / 50 * 5 = (3, 4); a quarter turn makes it (4,
  // -3), which is added to both ends for one side and subtracted for the other.
  DrawThickLineSegment(0, 0, 30, 40, kRed, 10);  // length 50: offset (4, -3)
  // Rounding to thousandths removes float error, so the exact comparison below can hold.
  for (float& v : corners) v = std::round(v * 1000.0f) / 1000.0f;
  EXPECT_EQ((std::vector<float>{4, -3, 34, 37, 26, 43, -4, 3}), corners);
  // A line without length has no direction to widen.
  corners.clear();
  EXPECT_EQ(0, DrawThickLineSegment(8, 8, 8, 8, kRed, 4));
  EXPECT_TRUE(corners.empty());
  // The replacement table is a local, so the fake's own table goes back before it leaves scope and
  // before TearDown stops graphics.
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, rzfake::FakeD3D11());
}

TEST_F(PrimitiveTest, CircleEdgeListCoversTheRingsRadii) {
  struct Row {
    int thickness;
    int outer, inner;  // the ring's radii on the centre row
  };
  // The outer radius is 10 plus half the thickness, rounded down, and the inner one is the outer
  // less thickness - 1. For 4 that gives 12 and 12 - 3 = 9.
  const Row rows[] = {{2, 11, 10}, {3, 11, 9}, {1, 10, 10}, {4, 12, 9}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.thickness);
    std::vector<CircleSpan> spans(480, CircleSpan{});
    BuildCircleEdgeList(100, 100, 10, row.thickness, spans.data());
    // The list is indexed by screen row, so the circle's centre row is entry 100. Flags of 15 mark
    // a row where both circles have edges, and 3 one that only the outer circle reaches. At
    // thickness 1 the circles coincide, so even the top row has 15.
    const CircleSpan& c = spans[100];
    EXPECT_EQ(15, c.flags);
    EXPECT_EQ(100 - row.outer, c.outerLeft);
    EXPECT_EQ(100 + row.outer, c.outerRight);
    EXPECT_EQ(100 - row.inner, c.innerLeft);
    EXPECT_EQ(100 + row.inner, c.innerRight);
    // The top row of the outer circle is one point; nothing above it.
    EXPECT_EQ(row.inner < row.outer ? 3 : 15, spans[100 - row.outer].flags);
    EXPECT_EQ(0, spans[100 - row.outer - 1].flags);
  }
  // Rows outside the draw area stay zero; the array may end at the area's
  // bottom (the ring reaches rows 89 to 111).
  struct Cut {
    int top, bottom;
  };
  for (const Cut cut : {Cut{95, 480}, Cut{0, 105}}) {
    SCOPED_TRACE(cut.bottom);
    Area(0, cut.top, 640, cut.bottom);
    // The array is just cut.bottom long, so with the cut at 105 a write for rows 105 to 111 would
    // run past its end.
    std::vector<CircleSpan> spans(cut.bottom, CircleSpan{});
    BuildCircleEdgeList(100, 100, 10, 2, spans.data());
    for (int y = 0; y < cut.bottom; ++y) EXPECT_EQ(y >= cut.top && y >= 89 && y <= 111, spans[y].flags != 0) << y;
  }
}

TEST_F(PrimitiveTest, SoftwareRingDrawsTwoRunsPerRow) {
  RestartInSoftware();
  // The software screen needs the software renderer's images; the fake makes them.
  if (!GetSoftwareScreenImage()) GTEST_SKIP() << "no software screen";
  // Radii 11 and 10 leave columns 89 to 90 on the left of row 100 and 110 to 111 on the right.
  const Calls calls = Record([] { DrawCircleShape(100, 100, 10, 0x1234, 0, 2); });
  // Lines end before their second point: the row of a box (89,100)-(91,101).
  EXPECT_TRUE(rzfake::ContainsInOrder(calls, {"sw.DrawMemImgLine(89,100,91,100,0x1234)",
                                              "sw.DrawMemImgLine(110,100,112,100,0x1234)"}));
  EXPECT_EQ(Calls{"sw.DrawFillBox([1,2,3,4],0x1234)"}, Record([] { DrawFilledRectangle(1, 2, 3, 4, 0x1234); }));
}

TEST_F(PrimitiveTest, SoftwarePrimitivesGoToTheKernels) {
  RestartInSoftware();
  if (!GetSoftwareScreenImage()) GTEST_SKIP() << "no software screen";
  // The blend parameter 77 is expected back as the last value of each outline point.
  SetBlendModeParam(1, 77);
  SetDrawClipRect(0, 0, 640, 480);
  const Calls calls = Record([] {
    // Right and bottom are exclusive, so the far edges lie at 29 and 39. Each of the four lines
    // starts where the previous one ends, so the corner a line leaves out is drawn by the next.
    DrawRectangleOutline(10, 20, 30, 40, 0x1234);
    DrawLineSegment(1, 2, 50, 60, 0x55, 1);
    // The offset is (40, 30) / 50 * 5 = (4, 3), turned to (3, -4). The two triangles share the
    // edge from P2 to P4.
    DrawLineSegment(0, 0, 40, 30, 0x66, 10);  // 10 thick, slanted: two triangles
    DrawCircleShape(100, 100, 10, 0x77, 1, 1);
  });
  const Calls expected = {
      "sw.DrawMemImgLineList(4,10,20,29,20,77 29,20,29,39,77 29,39,10,39,77 10,39,10,20,77)",
      "sw.DrawMemImgLine(1,2,50,60,0x55)",
      // Corners (0,0) +- (3,-4), (40,30) +- (3,-4): P1, P2, P4 then P3, P4, P2.
      "sw.DrawMemImgTriangle([3,-4,0,0 43,26,0,0 -3,4,0,0],0,0,0,0x66)",
      "sw.DrawMemImgTriangle([37,34,0,0 -3,4,0,0 43,26,0,0],0,0,0,0x66)",
      "sw.DrawMemImgCircle(100,100,10,0x77,1)",
  };
  EXPECT_TRUE(rzfake::ContainsInOrder(calls, expected));
}

TEST_F(PrimitiveTest, SmoothBoxesRestoreFilterBlendAndBright) {
  // Distinctive values, so that a state left at some other setting shows up in the checks after
  // the draw.
  SetBlendModeParam(20, 99);
  SetBrightColor(128, 255, 255);
  // Done before recording, so the work of making the graph doesn't appear in the calls compared
  // below.
  DrawRectangleSmooth(0, 0, 5, 5, kRed, 0, 1.0f);  // makes the pattern graph
  rzfake::ClearCalls();
  // Empty boxes touch nothing.
  EXPECT_EQ(Calls{}, Record([] { EXPECT_EQ(0, DrawRectangleSmooth(5, 1, 5, 9, kRed, 1, 1)); }));
  // The colour is multiplied by the bright setting: red 0x20 at 128 of 255 becomes 0x10, while
  // green and blue stay. Blend mode 17 is used just for the draw and keeps the parameter 99.
  const Calls calls = Record([] { EXPECT_EQ(0, DrawRectangleSmooth(30.5f, 9, 10, 20, 0xFF204080u, 0, 1.0f)); });
  EXPECT_TRUE(rzfake::ContainsInOrder(calls, {"SetDrawFilterMode(1)", "UpdateDrawColorForBlend(17,99)",
                                              "UpdateDrawColorPacked(0x104080)", "DrawGraphQuadList(ptr,graph(16x16),null)",
                                              "SetDrawFilterMode(0)", "UpdateDrawColorForBlend(20,99)",
                                              "UpdateDrawColorPacked(0x80ffff)"}))
      << ::testing::PrintToString(calls);
  int32_t mode, param;
  GetBlendModeParam(&mode, &param);
  EXPECT_EQ(20, mode);
  EXPECT_EQ(99, param);
  EXPECT_EQ(0x80FFFFu, g_DrawState.drawBright);
  EXPECT_EQ(0, g_DrawState.drawFilterMode);
  // Corners in either order make the same box.
  EXPECT_EQ(calls, Record([] { DrawRectangleSmooth(10, 9, 30.5f, 20, 0xFF204080u, 0, 1.0f); }));
}

TEST_F(PrimitiveTest, SmoothBoxQuadsPutThePatternEdgeOnTheBoxEdge) {
  static std::vector<float> quads;
  GraphicsBackEndOps ops = *rzfake::FakeD3D11();
  ops.DrawGraphQuadList = [](const GraphQuadList* list, GraphRecord*, GraphRecord*) {
    // A quad is 16 floats: four vertices of x, y and two texture coordinates.
    quads.assign(list->vertices, list->vertices + list->count * 16);
    return 0;
  };
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, &ops);
  GraphicsCaps().noHalfPixelOffset = 1;
  DrawRectangleSmoothFilled(10, 20, 30, 40, kRed);
  // Must stop the test on a mismatch, since the checks below index into the list. The box is
  // widened by 2 on each side, 10 to 30 becoming 8 to 32, to make room for the soft edge.
  ASSERT_EQ(9u * 16, quads.size());
  // First quad: x (8, 11), y (18, 21), texture (0, 0.375).
  EXPECT_EQ((std::vector<float>{8, 18, 0, 0, 11, 18, 0.375f, 0}), std::vector<float>(quads.begin(), quads.begin() + 8));
  // Last quad: bottom-right corner ends at (32, 42) with texture (1, 1).
  EXPECT_EQ((std::vector<float>{32, 42, 1, 1}), std::vector<float>(quads.end() - 4, quads.end()));
  // The quad count depends on the thickness: 20 at 3.0, but 8 at 1.0. Each draw replaces the
  // captured list, so the sizes don't add up.
  DrawRectangleSmoothOutline(10, 20, 30, 40, kRed, 3.0f);
  EXPECT_EQ(20u * 16, quads.size());
  DrawRectangleSmoothOutline(10, 20, 30, 40, kRed, 1.0f);
  EXPECT_EQ(8u * 16, quads.size());
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, rzfake::FakeD3D11());
}

TEST_F(PrimitiveTest, FlipPresentsAndMovesTheFrameTimes) {
  g_Graphics.lastPresentTime = 1234;
  g_Flip.drawCalls = 7;
  // Starts at a value neither outcome returns, so the 0 below must come from the flip.
  int result = -2;
  EXPECT_EQ(Calls{"Present()"}, Record([&] { result = FlipScreen(); }));
  EXPECT_EQ(0, result);
  // A flip hands the current frame's values on: the last present time becomes the previous one,
  // and the 7 draw calls move to the previous frame's count before the counter restarts at 0.
  EXPECT_EQ(1234, g_Graphics.previousPresentTime);
  EXPECT_GT(g_Graphics.lastPresentTime, 0);
  EXPECT_EQ(7u, g_Flip.previousFrameDrawCalls);
  EXPECT_EQ(0u, g_Flip.drawCalls);
  EXPECT_EQ(0, g_Flip.inFlip);
  // A failed present is passed on to the caller as -1.
  rzfake::SetResult("Present", -1);
  EXPECT_EQ(-1, FlipScreen());
  EXPECT_EQ((Calls{"BeforeFlip(0)", "Present()"}), Record([] { FlipScreenEntry(); }));
  // Not running: nothing is presented.
  Fake().runState = 1;
  EXPECT_EQ(Calls{}, Record([&] { EXPECT_EQ(-1, FlipScreen()); }));
  // Put back to running before TearDown stops graphics.
  Fake().runState = 2;
}

TEST_F(PrimitiveTest, LockDrawScreenChecksTheRectangle) {
  SetDrawTarget(kScreenBack);
  BaseImage image{};
  const PixelRect whole{0, 0, 640, 480}, wide{0, 0, 641, 480}, empty{5, 5, 5, 9};
  EXPECT_EQ(Calls{"LockDrawScreen([0,0,640,480],ptr,-2,null,0,0,3,4)"},
            Record([&] { EXPECT_EQ(0, LockDrawScreen(&whole, &image, -1, 0, 0, 3, 4)); }));
  // The first unlock reaches the back end. The second finds nothing locked, so it succeeds without
  // a call.
  EXPECT_EQ(Calls{"UnlockDrawScreen()"}, Record([] { EXPECT_EQ(0, UnlockDrawScreen()); }));
  EXPECT_EQ(Calls{}, Record([] { EXPECT_EQ(0, UnlockDrawScreen()); }));
  // One column too many or a width of zero is refused before the back end is asked.
  EXPECT_EQ(Calls{}, Record([&] {
              EXPECT_EQ(-1, LockDrawScreen(&wide, &image, -1, 0, 0, 0, 0));
              EXPECT_EQ(-1, LockDrawScreen(&empty, &image, -1, 0, 0, 0, 0));
            }));
  // Any back end failure is reported as -1, here from -3, and the screen must not count as locked
  // afterwards, or a later unlock would release a lock that was never taken.
  rzfake::SetResult("LockDrawScreen", -3);
  EXPECT_EQ(-1, LockDrawScreen(&whole, &image, -1, 0, 0, 0, 0));
  EXPECT_EQ(0, g_Flip.drawScreenLocked);
}

}  // namespace
