// Graphics start and end and the screen-mode change against the recording
// fakes (a failing fake shows the order of the fall-back modes), the screen
// geometry, and the display-mode queries over the host's fixed display.
#include <gtest/gtest.h>

#include "FakeGraphics.h"
#include "Font/RzFont.h"
#include "Graphics/RzGraphicsRecords.h"

using namespace ReRaz;
using rzfake::Fake;
using rzfake::Record;
using Calls = std::vector<std::string>;

namespace {

// The current mode as text, such as "640x480x16". AllowOnly matches against this same form and
// starts records it, so the modes in the tests must be spelled exactly this way.
std::string Mode() {
  return std::to_string(g_Screen.width) + "x" + std::to_string(g_Screen.height) + "x" +
         std::to_string(ScreenColorBits());
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Screen = ScreenSettings{};
    StoreScreenSize(640, 480);
    g_Screen.colorBits = 16;
    rzfake::InstallFakes();
    // Graphics starts in 640x480x16 before the recorder is set, so starts lists only the starts
    // that a test itself causes.
    rzfake::StartGraphicsWithFakes();
    // Every start records the mode it starts in.
    Fake().behaviours["Initialize"] = [this] {
      starts.push_back(Mode());
      return 0;
    };
  }
  void TearDown() override {
    rzfake::StopGraphics();
    g_Screen = ScreenSettings{};
  }
  // Device set-up succeeds only in the given modes.
  void AllowOnly(std::vector<std::string> modes) {
    // Initialize still succeeds in every mode and the failure comes one step later, so a refused
    // mode is in starts too. The list is captured by value because the behaviour outlives this
    // call.
    Fake().behaviours["AfterDeviceSetup"] = [modes] {
      for (const std::string& m : modes)
        if (m == Mode()) return 0;
      return -1;
    };
  }
  std::vector<std::string> starts;
};

TEST_F(DisplayTest, RequestsBeforeStartAreStoredOrRefused) {
  Fake().runState = 0;
  // A depth of 24 and a width of 0 are refused. A depth of 0 is accepted and leaves the screen at
  // 16 bits.
  EXPECT_EQ(-1, SetScreenModeRequest(800, 600, 24, 0));
  EXPECT_EQ(-1, SetScreenModeRequest(0, 480, 16, 0));
  EXPECT_EQ(0, SetScreenModeRequest(800, 600, 0, 0));
  EXPECT_EQ("800x600x16", Mode());
  EXPECT_TRUE(starts.empty());
}

TEST_F(DisplayTest, UnchangedModeChangesNothing) {
  EXPECT_EQ((Calls{"FlushVertexBatch(-1,0)"}), Record([] { EXPECT_EQ(0, SetScreenModeRequest(640, 480, 16, 0)); }));
}

TEST_F(DisplayTest, BackEndResetPathRefusesModesLargerThanEveryDisplay) {
  // Option 0 changes the mode through the renderer's Reinitialize instead of ending and starting
  // graphics. The setting outlasts the test, so it goes back to 1 at the end.
  SetScreenModeChangeOption(0);
  // The change reads the default font's settings: made before, it adds no calls.
  EnsureDefaultFont();
  // The host's fixed display is 1920 wide, so 2000 is refused after the flush and before
  // Reinitialize.
  EXPECT_EQ((Calls{"FlushVertexBatch(-1,0)"}), Record([] { EXPECT_EQ(-1, SetScreenModeRequest(2000, 600, 16, 0)); }));
  Fake().behaviours["Reinitialize"] = [] {
    StoreScreenSize(800, 600);
    return 0;
  };
  EXPECT_TRUE(rzfake::ContainsInOrder(Record([] { EXPECT_EQ(0, SetScreenModeRequest(800, 600, 16, 0)); }),
                                      {"Reinitialize(1,800,600,16,0)"}));
  // No recorded start means that the reset alone changed the mode.
  EXPECT_TRUE(starts.empty());
  EXPECT_EQ("800x600x16", Mode());
  SetScreenModeChangeOption(1);
}

TEST_F(DisplayTest, FailedBackEndResetFallsBackToAFullRestart) {
  SetScreenModeChangeOption(0);
  rzfake::SetResult("Reinitialize", -1);
  const Calls calls = Record([] { EXPECT_EQ(0, ChangeScreenMode(800, 600, 32, 0, 0, 0)); });
  EXPECT_TRUE(rzfake::ContainsInOrder(calls, {"Reinitialize(1,800,600,32,0)", "Terminate()", "AfterDeviceSetup()"}));
  EXPECT_EQ((std::vector<std::string>{"800x600x32"}), starts);
  EXPECT_EQ(1, IsGraphicsInitialized());
  SetScreenModeChangeOption(1);
}

TEST_F(DisplayTest, FullRestartFallsBackInOrder) {
  AllowOnly({"640x480x32"});
  EXPECT_EQ(-1, SetScreenModeRequest(800, 600, 32, 0));
  // The order is the requested mode, the mode before the change, 640x480x16 and then 640x480x32.
  // The previous mode here is already 640x480x16, so it is tried twice. The result is -1 although
  // graphics runs again in the last mode.
  EXPECT_EQ((std::vector<std::string>{"800x600x32", "640x480x16", "640x480x16", "640x480x32"}), starts);
  EXPECT_EQ("640x480x32", Mode());

  // Falling back to 640 x 480 x 16 is reported apart.
  starts.clear();
  AllowOnly({"640x480x16"});
  EXPECT_EQ(-2, SetScreenModeRequest(1024, 768, 32, 0));
  // The previous mode is now 640x480x32, left by the first part, so the fixed 640x480x16 comes
  // third and the search ends there.
  EXPECT_EQ((std::vector<std::string>{"1024x768x32", "640x480x32", "640x480x16"}), starts);

  // Nothing works: graphics stays down.
  starts.clear();
  AllowOnly({});
  // -1 is also the answer when no mode works, so only IsGraphicsInitialized tells a caller whether
  // graphics is still up.
  EXPECT_EQ(-1, ChangeScreenMode(800, 600, 16, 0, 0, 0));
  EXPECT_EQ(4u, starts.size());
  EXPECT_EQ(0, IsGraphicsInitialized());
  AllowOnly({"640x480x16"});
  InitializeGraphicsSystem();
}

TEST_F(DisplayTest, Failed320x240AtStartUpEmulatesItOn640x480) {
  Fake().runState = 1;
  Fake().behaviours["AfterDeviceSetup"] = [] { return g_Screen.width == 320 && !g_Screen.emulate320x240 ? -1 : 0; };
  EXPECT_EQ(0, ChangeScreenMode(320, 240, 16, 0, 0, 0));
  // Both tries read the same because the emulation keeps g_Screen.width at 320. The first is the
  // real mode, which fails, and the second has emulate320x240 set.
  EXPECT_EQ((std::vector<std::string>{"320x240x16", "320x240x16"}), starts);
  EXPECT_EQ(1, g_Screen.emulate320x240);
  // While the emulation is on, a request for another size answers 0 but changes nothing.
  EXPECT_EQ(0, SetScreenModeRequest(800, 600, 16, 0));
  EXPECT_EQ("320x240x16", Mode());
}

TEST_F(DisplayTest, EndTwiceOnlyEndsTheFontSystem) {
  rzfake::ClearCalls();
  EXPECT_EQ(0, TerminateGraphicsSystem());
  EXPECT_FALSE(Fake().calls.empty());
  EXPECT_EQ((Calls{}), Record([] { EXPECT_EQ(0, TerminateGraphicsSystem()); }));
  EXPECT_EQ(nullptr, GetHandleTypeEntry(kGraphHandleType)->records);
  InitializeGraphicsSystem();
}

TEST(ScreenGeometry, FitRectangleKeepsTheAspect) {
  struct Case {
    int w, h, dw, dh;
    PixelRect rect;
  };
  // The smaller of the two scales wins and the rest is split into equal margins. For 1920 x 1080
  // they are 3 and 2.25: 640 * 2.25 = 1440 wide, leaving (1920 - 1440) / 2 = 240 on each side. For
  // 1280 x 1024 the scale is 2, so the height is 960 with 32 above and below.
  const Case cases[] = {{640, 480, 1920, 1080, {240, 0, 1680, 1080}},
                        {640, 480, 1280, 1024, {0, 32, 1280, 992}},
                        {640, 480, 640, 480, {0, 0, 640, 480}}};
  for (const Case& c : cases) {
    PixelRect rect;
    ComputeFitRect(c.w, c.h, c.dw, c.dh, &rect);
    EXPECT_EQ(c.rect, rect);
  }
#ifndef _WIN32
  // The host's display is 1920 x 1080 x 32.
  g_Screen = ScreenSettings{};
  StoreScreenSize(640, 480);
  ComputeWindowFitScale();
  EXPECT_EQ(240, g_Screen.fitLeft);
  EXPECT_EQ(1680, g_Screen.fitRight);
  RecomputeScreenGeometry();
  EXPECT_EQ(1920, g_Screen.displayMode.width);
  EXPECT_EQ(32, g_Screen.displayMode.colorBits);
#endif
}

TEST(ScreenGeometry, ColourFormatsDisplayModesAndWorkBuffers) {
  EXPECT_EQ(nullptr, BuildScreenColorData(5));
  EXPECT_EQ(0xF800u, BuildScreenColorData(0)->RedMask);
  EXPECT_EQ(0x07C0u, BuildScreenColorData(1)->GreenMask);
  EXPECT_EQ(0x000000FFu, BuildScreenColorData(3)->RedMask);
  // Two calls give the same address, so a caller gets shared data and not a copy of its own.
  EXPECT_EQ(BuildScreenColorData(4), BuildScreenColorData(4));

  const int count = GetDisplayModeCount(0);
  ASSERT_GE(count, 1);
  // Display and mode indexes are tested one past the end. A bad index gives -1 as the count, or a
  // mode whose fields are -1.
  EXPECT_EQ(-1, GetDisplayModeCount(g_DisplayTable.count));
  EXPECT_EQ(-1, GetDisplayModeInfo(count, 0).width);
  EXPECT_EQ(-1, GetDisplayModeInfo(-1, 0).width);
  EXPECT_EQ(-1, GetDisplayModeInfo(0, g_DisplayTable.count).refreshRate);
#ifndef _WIN32
  EXPECT_EQ(5, count);
  const DisplayModeInfo mode = GetDisplayModeInfo(1, 0);
  EXPECT_EQ(640, mode.width);
  EXPECT_EQ(32, mode.colorBits);
#endif
  FreeDisplayInfo();
  EXPECT_EQ(nullptr, g_DisplayTable.entries);

  EXPECT_EQ(-1, ReserveGraphicsWorkBuffer(3, 10));
  EXPECT_EQ(-1, ReserveGraphicsWorkBuffer(-1, 10));
  EXPECT_EQ(0, ReserveGraphicsWorkBuffer(1, 100));
  void* first = g_Graphics.workBuffers[1];
  // A smaller request keeps the buffer as it is: asking for 50 after 100 leaves the same address
  // and a recorded size of 100.
  EXPECT_EQ(0, ReserveGraphicsWorkBuffer(1, 50));
  EXPECT_EQ(first, g_Graphics.workBuffers[1]);
  EXPECT_EQ(100u, g_Graphics.workBufferSizes[1]);
}

}  // namespace
