// What needs Windows: the display table from the real monitor and
// display-device enumeration, graphics start with the renderers this build
// has, and (once the Direct3D 11 renderer exists) a gradient read back from a
// graph.
#include <gtest/gtest.h>

#include <cstring>

#include "FakeGraphics.h"
#include "Filter/RzFilter.h"
#include "Core/RzLog.h"
#include "System/RzSystem.h"
#include "System/RzWindow.h"

using namespace ReRaz;

namespace {

TEST(DisplayTable, ListsEveryMonitorWithItsModesOnce) {
  FreeDisplayInfo();
  ASSERT_EQ(0, SetupDisplayInfo());
  ASSERT_NE(nullptr, g_DisplayTable.entries);
  ASSERT_GE(g_DisplayTable.count, 1);
  ASSERT_LT(g_DisplayTable.primaryIndex, g_DisplayTable.count);
  int primaries = 0;
  for (int i = 0; i < g_DisplayTable.count; ++i) {
    const DisplayEntry& e = g_DisplayTable.entries[i];
    primaries += e.primary;
    EXPECT_NE(0, e.deviceName[0]);
    EXPECT_GT(e.width, 0);
    EXPECT_GE(e.desktopWidth, 1);
    EXPECT_EQ(e.right - e.left, e.width);
    EXPECT_GE(e.colorBits, 16);
    for (int m = 0; m < e.modeCount; ++m) {
      const DisplayModeInfo& a = e.modes[m];
      EXPECT_GE(a.colorBits, 16);
      for (int n = m + 1; n < e.modeCount; ++n) {
        const DisplayModeInfo& b = e.modes[n];
        EXPECT_FALSE(a.width == b.width && a.height == b.height && a.colorBits == b.colorBits &&
                     a.refreshRate == b.refreshRate)
            << m << " and " << n;
      }
    }
  }
  EXPECT_EQ(1, primaries);
  EXPECT_EQ(1, g_DisplayTable.entries[g_DisplayTable.primaryIndex].primary);
  EXPECT_GE(GetDisplayModeCount(g_DisplayTable.primaryIndex), 1);
  FreeDisplayInfo();
  EXPECT_EQ(nullptr, g_DisplayTable.entries);
  // A reader after the end builds the table again.
  EXPECT_GE(GetDisplayModeCount(0), 1);
  FreeDisplayInfo();
}

// The engine running in a window; the graphics back end is whatever this build has.
struct EngineSession {
  EngineSession() {
    SetLogFileOutput(0);
    SetWindowClassName("RzGraphicsTest");
    ChangeWindowMode(1);
    SetRunWhileInactive(1);
    started = StartEngine() == 0;
  }
  ~EngineSession() {
    StopEngine();
    SetLogFileOutput(1);
  }
  bool started = false;
};

TEST(EngineGraphics, StartsOnTheRendererTheBuildHas) {
  EngineSession engine;
  ASSERT_TRUE(engine.started);
  EXPECT_EQ(1, IsGraphicsInitialized());
  if (!GetD3D11BackEndOps() && !GetD3D9BackEndOps()) {
    // Without a Direct3D renderer graphics runs in software.
    EXPECT_EQ(kGraphicsBackEndSoftware, GetGraphicsBackEnd());
    EXPECT_EQ(0, IsHardwareInUse());
  }
  EXPECT_EQ(kScreenFront, GetDrawTargetHandle());
  EXPECT_EQ(0, SetDrawTarget(kScreenBack));
  EXPECT_EQ(0, PumpEngineMessages());
}

TEST(EngineGraphics, GradientTransferredIntoAGraphReadsBackIdentical) {
  if (!GetD3D11BackEndOps()) GTEST_SKIP() << "the Direct3D 11 renderer is not built yet";
  // A 16-bit screen (the default) would quantise the gradient.
  ASSERT_EQ(0, SetScreenModeRequest(640, 480, 32, 60));
  EngineSession engine;
  ASSERT_TRUE(engine.started);
  ASSERT_EQ(kGraphicsBackEndD3D11, GetGraphicsBackEnd());
  ASSERT_EQ(32, GetScreenColorBitDepth());
  BaseImage gradient = rzfake::MakeGradient(100, 60);
  const int32_t graph = CreateDrawableGraph(100, 60, 0);
  ASSERT_GE(graph, 0);
  GraphCreateParams params;
  InitDivisionParams(&params);
  ASSERT_EQ(0, CreateGraphsFromLoadedImage(&params, 1, graph, &gradient, nullptr, 0));
  // Every pixel through one read-back of the graph: a pixel query waits for
  // the device each time, 6,000 of them took minutes on a busy machine.
  BaseImage read{};
  ASSERT_EQ(0, ReadGraphToBaseImage(graph, &read, nullptr));
  ASSERT_EQ(100, read.Width);
  ASSERT_EQ(60, read.Height);
  ASSERT_EQ(4, read.Color.PixelBytes);
  int mismatches = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 100; ++x) {
      const uint32_t expected = rzfake::GradientPixel(100, 60, x, y);
      uint32_t got = 0;
      std::memcpy(&got, read.Pixels + (size_t)y * read.Pitch + 4 * (size_t)x, 4);
      if ((got | 0xFF000000u) != expected && ++mismatches <= 5)
        ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " != " << expected;
    }
  }
  EXPECT_EQ(0, mismatches);
  DisposeBaseImage(&read);
  // The draw-screen pixel query reads the same graph: its corners and centre.
  ASSERT_EQ(0, SetDrawTarget(graph));
  const int probes[5][2] = {{0, 0}, {99, 0}, {0, 59}, {99, 59}, {50, 30}};
  for (const auto& p : probes)
    EXPECT_EQ(rzfake::GradientPixel(100, 60, p[0], p[1]), GetDrawScreenPixel(p[0], p[1])) << p[0] << "," << p[1];
  DisposeBaseImage(&gradient);
  DeleteEngineHandle(graph);
}

}  // namespace
