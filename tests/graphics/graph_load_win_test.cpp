// Loading under Wine with each real renderer: what a loaded graph draws, for
// immediate and queued loads from loose files and from an archive, with the
// "_a" companion alpha, and again after a forced re-initialisation of the
// device (each distinct file decoded once).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Core/RzASyncLoad.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphLoad.h"
#include "Graphics/RzGraphics.h"
#include "Image/RzImageDecode.h"
#include "Core/RzLog.h"
#include "System/RzSystem.h"
#include "RzTestSupport.h"
#include "System/RzWindow.h"
#include "WindowTestSupport.h"

using namespace ReRaz;
using rzwin::DrawnOnTarget;

namespace {

std::string Fixture(const std::string& name) { return rztest::SourcePath("tests/graphics/fixtures/load/" + name); }
// The root comes from RZ_GRAPH_FIXTURE, or the current directory when that is not set. Under Wine
// the host's root directory is drive Z by default, so an absolute Unix path gets that prefix:
// "/tmp/x" with "pack/sprite.png" becomes "Z:/tmp/x/pack/sprite.png". A relative root is used as
// it is.
std::string PackedFixture(const std::string& name) {
  const char* root = std::getenv("RZ_GRAPH_FIXTURE");
  std::string path = root ? root : ".";
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  return path + "/" + name;
}

class GraphLoadWin : public ::testing::Test {
 protected:
  void SetUp() override {
    const int backEnd = rzwin::ExpectedHardwareBackEnd();
    // The skip comes before the session is made, so engine is still null when TearDown deletes it,
    // which C++ allows. The same holds when an assertion above the session's creation ends SetUp
    // early.
    if (!(backEnd == kGraphicsBackEndD3D9 ? GetD3D9BackEndOps() : GetD3D11BackEndOps()))
      GTEST_SKIP() << "no such renderer in this build";
    SetNarrowCharCode(65001);
    ASSERT_EQ(0, SetScreenModeRequest(640, 480, 32, 60));
    // Each renderer's run has a window class of its own: the two may run side by side.
    engine = new rzwin::EngineSession(backEnd == kGraphicsBackEndD3D9 ? "RzGraphLoadD3D9" : "RzGraphLoadTest");
    ASSERT_TRUE(engine->started);
    ASSERT_EQ(backEnd, GetGraphicsBackEnd());
    // The size matches the 8 x 4 sprite, so reading the target back gives 32 pixels in rows of 8.
    // A smaller graph drawn here still gives 32.
    target = CreateDrawableGraph(8, 4, 0);
    ASSERT_GT(target, 0);
  }
  void TearDown() override { delete engine; }
  rzwin::EngineSession* engine = nullptr;
  int32_t target = -1;
};

TEST_F(GraphLoadWin, ImmediateAndQueuedLoadsDrawTheSame) {
  for (const std::string& path : {Fixture("sprite.png"), PackedFixture("pack/sprite.png")}) {
    SCOPED_TRACE(path);
    // The switch is set around each load, so the first finishes inside the call and the second is
    // queued. It goes off again before drawing, since it would also apply to later loads.
    SetASyncLoadEnabled(0);
    const int32_t now = LoadGraphFromFile(path.c_str());
    SetASyncLoadEnabled(1);
    const int32_t queued = LoadGraphFromFile(path.c_str());
    SetASyncLoadEnabled(0);
    ASSERT_GT(now, 0);
    ASSERT_GT(queued, 0);
    const std::vector<uint32_t> a = DrawnOnTarget(now, target);
    const std::vector<uint32_t> b = DrawnOnTarget(queued, target);
    ASSERT_EQ(32u, a.size());
    EXPECT_EQ(a, b);
    // The alpha of sprite_a.png (x * 32 + y) scales the colour (x * 30, y * 60, 100).
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) {
        const int alpha = x * 32 + y;
        // Pixel (7, 3) is a[31]. Its alpha is 7 * 32 + 3 = 227, so the colour (210, 180, 100)
        // should be drawn as about (186, 160, 89). The tolerance of 2 leaves room for renderers
        // that round differently.
        const uint32_t p = a[y * 8 + x];
        EXPECT_NEAR(x * 30 * alpha / 255, (int)(p >> 16 & 0xFF), 2) << x << "," << y;
        EXPECT_NEAR(y * 60 * alpha / 255, (int)(p >> 8 & 0xFF), 2) << x << "," << y;
        EXPECT_NEAR(100 * alpha / 255, (int)(p & 0xFF), 2) << x << "," << y;
      }
    }
    DeleteEngineHandle(now);
    DeleteEngineHandle(queued);
  }
}

TEST_F(GraphLoadWin, MissingFileFailsAndItsQueuedHandleGoes) {
  EXPECT_EQ(-1, LoadGraphFromFile(Fixture("no_such_sprite.png").c_str()));
  SetASyncLoadEnabled(1);
  // A queued load hands out its handle before the outcome is known, so a missing file still gives
  // a positive number here. The failure shows only later, when the handle is no longer valid; the
  // immediate load above reports -1 at once.
  const int32_t queued = LoadGraphFromFile(Fixture("no_such_sprite.png").c_str());
  SetASyncLoadEnabled(0);
  ASSERT_GT(queued, 0);
  EXPECT_EQ(0, IsGraphHandleValid(queued));
}

TEST_F(GraphLoadWin, ForcedReinitialisationRestoresEveryGraph) {
  const int32_t a = LoadGraphFromFile(Fixture("sprite.png").c_str());
  const int32_t b = LoadGraphFromFile(Fixture("sprite.png").c_str());
  const int32_t plain = LoadGraphFromFile(Fixture("plain.png").c_str());
  int32_t cells[8];
  // The sheet is cut into 4 columns and 2 rows of 4 x 4 cells, so cell 6 is column 2, row 1. It
  // stands for the cells whose origin is not (0, 0), which a restore into the wrong rectangle
  // would spoil.
  ASSERT_EQ(0, LoadDivGraphFromFile(Fixture("sheet.png").c_str(), 8, 4, 2, 4, 4, cells));
  ASSERT_TRUE(a > 0 && b > 0 && plain > 0);
  const std::vector<uint32_t> before[4] = {DrawnOnTarget(a, target), DrawnOnTarget(b, target),
                                           DrawnOnTarget(plain, target), DrawnOnTarget(cells[6], target)};
  ASSERT_EQ(32u, before[3].size());
  EXPECT_EQ(0xB44B06u, before[3][0]);  // cell 6 is (180, 75, 6)

  // The counter is compared as a difference, so only decodes made by the restore count. Four loads
  // used three distinct files: both sprite graphs share one decode and the eight cells share
  // another.
  const int64_t decodes = GetGraphRestoreDecodeCount();
  ASSERT_EQ(0, SetScreenModeChangeOption(0));  // re-create the device, then restore
  ASSERT_EQ(0, ReinitializeGraphicsAfterChange());
  EXPECT_EQ(3, GetGraphRestoreDecodeCount() - decodes);

  const std::vector<uint32_t> after[4] = {DrawnOnTarget(a, target), DrawnOnTarget(b, target),
                                          DrawnOnTarget(plain, target), DrawnOnTarget(cells[6], target)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(before[i], after[i]) << i;
}

}  // namespace
