// The software present on Windows: the engine started without hardware, its
// software screen image (kept by the recording fake of the software
// renderer) filled with known pixels and handed to GDI; the window's client
// area then shows them, read back through the window's device context, for
// 32- and 16-bit screens, unscaled and in a scaled window. Also: a present
// waits for the vertical blank as asked, and what the real software renderer
// keeps for its draws is given back at the stop.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeGraphics.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphics.h"
#include "System/RzSystem.h"
#include "System/RzWindow.h"
#include "WindowTestSupport.h"

using namespace ReRaz;

namespace {

// A fill of the software screen and where it shows in the client area.
struct Fill {
  PixelRect rect;
  uint32_t value;  // in the screen's layout
};
struct Probe {
  int x, y;
  COLORREF want;
};
struct PresentCase {
  const char* name;
  int depth;
  double scale;    // the window's scale rate
  double rescale;  // the rate set after a first present (0: none)
  std::vector<Fill> fills;
  std::vector<Probe> probes;
};

void ExpectPresented(const PresentCase& c) {
  SCOPED_TRACE(c.name);
  rzwin::TempWorkingFolder folder;
  folder.SetUp();
  rzwin::PrepareEngineSettings("RzSoftwarePresent");
  SetSoftwareRendererOverride(rzfake::FakeSoftware());
  SetHardwareRenderingWanted(0);
  SetScreenModeRequest(640, 480, c.depth, 60);
  SetWaitVSync(0);
  if (c.scale != 1.0) SetWindowScaleRates(c.scale, c.scale);
  ASSERT_EQ(0, StartEngine());
  ASSERT_EQ(0, IsHardwareInUse());
  MemImg* screen = GetSoftwareScreenImage();
  ASSERT_NE(nullptr, screen);
  const SoftwareRendererOps* software = SoftwareRenderer();
  for (const Fill& f : c.fills) software->FillBox(screen, &f.rect, f.value);
  if (c.rescale != 0) {
    // The window grows and moves under what the first present kept.
    EXPECT_EQ(0, PresentScreen());
    SetWindowScaleRates(c.rescale, c.rescale);
  }
  // Twice: the second present reuses what the first kept.
  EXPECT_EQ(0, PresentScreen());
  EXPECT_EQ(0, PresentScreen());
  HWND window = static_cast<HWND>(GetEngineWindow());
  HDC dc = GetDC(window);
  for (const Probe& p : c.probes) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(p.want, GetPixel(dc, p.x, p.y));
  }
  ReleaseDC(window, dc);
  StopEngine();
  SetSoftwareRendererOverride(nullptr);
  if (c.scale != 1.0 || c.rescale != 0) SetWindowScaleRates(1.0, 1.0);
  folder.TearDown();
}

// Left half red, right half blue, one green row; on the 16-bit screen also a
// grey whose low bits show how 5-6-5 is widened (0x7B, not 0x78).
TEST(SoftwarePresentTest, ScreenImageReachesTheWindow) {
  const PixelRect left{0, 0, 320, 480}, right{320, 0, 640, 480}, row{0, 100, 640, 101}, grey{600, 400, 640, 480};
  const std::vector<Probe> common{{5, 5, RGB(255, 0, 0)},   {630, 300, RGB(0, 0, 255)}, {319, 200, RGB(255, 0, 0)},
                                  {320, 200, RGB(0, 0, 255)}, {50, 100, RGB(0, 255, 0)},  {600, 101, RGB(0, 0, 255)},
                                  {5, 479, RGB(255, 0, 0)}};
  std::vector<Probe> probes32 = common, probes16 = common;
  probes32.push_back({630, 470, RGB(0, 0, 255)});
  probes16.push_back({630, 470, RGB(0x7B, 0x7D, 0x7B)});
  probes16.push_back({599, 470, RGB(0, 0, 255)});
  // 1.25 times (the window fits the display): probes away from the edges,
  // where the stretch's rounding would decide.
  const std::vector<Probe> scaled{{125, 250, RGB(255, 0, 0)}, {625, 250, RGB(0, 0, 255)}, {62, 125, RGB(0, 255, 0)},
                                  {775, 575, RGB(0x7B, 0x7D, 0x7B)}, {737, 562, RGB(0, 0, 255)}};
  const std::vector<Fill> fills16{{left, 0xF800}, {right, 0x001F}, {row, 0x07E0}, {grey, 0x7BEF}};
  const PresentCase cases[] = {
      {"32-bit", 32, 1.0, 0,
       {{left, 0xFF0000}, {right, 0x0000FF}, {row, 0x00FF00}, {grey, 0x0000FF}},
       probes32},
      {"16-bit", 16, 1.0, 0, fills16, probes16},
      {"16-bit, window scaled 1.25x", 16, 1.25, 0, fills16, scaled},
      {"16-bit, window scaled 1.25x after a present", 16, 1.0, 1.25, fills16, scaled},
  };
  for (const PresentCase& c : cases) ExpectPresented(c);
}

// Each present waits for one vertical blank unless the wait is off. The
// fake Direct3D 9 table's waiter stands in for the display's: the waiter is
// that renderer's whenever it exists.
TEST(SoftwarePresentTest, APresentWaitsForTheVerticalBlankUnlessTheWaitIsOff) {
  for (const int wait : {1, 0}) {
    SCOPED_TRACE(wait ? "wait on" : "wait off");
    rzwin::TempWorkingFolder folder;
    folder.SetUp();
    rzwin::PrepareEngineSettings("RzSoftwareVSync");
    SetSoftwareRendererOverride(rzfake::FakeSoftware());
    SetGraphicsBackEndOverride(kGraphicsBackEndD3D9, rzfake::FakeD3D9());
    SetHardwareRenderingWanted(0);
    SetWaitVSync(wait);
    ASSERT_EQ(0, StartEngine());
    ASSERT_EQ(0, IsHardwareInUse());
    const std::vector<std::string> calls = rzfake::Record([] {
      PresentScreen();
      PresentScreen();
    });
    EXPECT_EQ(wait ? 2 : 0, std::count(calls.begin(), calls.end(), "d3d9.VBlankWait()"));
    StopEngine();
    SetGraphicsBackEndOverride(kGraphicsBackEndD3D9, nullptr);
    SetSoftwareRendererOverride(nullptr);
    folder.TearDown();
  }
}

// A thick circle keeps its row spans between draws; the end of the graphics
// gives them back, so the leak report at the stop is empty.
TEST(SoftwarePresentTest, AThickCircleLeavesNoAllocationAtTheStop) {
  rzwin::TempWorkingFolder folder;
  folder.SetUp();
  rzwin::PrepareEngineSettings("RzSoftwareRing");
  SetHardwareRenderingWanted(0);
  SetWaitVSync(0);
  ASSERT_EQ(0, StartEngine());
  ASSERT_EQ(0, IsHardwareInUse());
  EXPECT_EQ(0, DrawCircleShape(320, 240, 100, 0xFFFFFF, 0, 8));
  EXPECT_EQ(0, PresentScreen());
  EXPECT_EQ(0, StopEngine());
  const std::string log = rzwin::ReadEngineLog();
  EXPECT_NE(std::string::npos, log.find("Alloc num:0")) << log;
  EXPECT_EQ("", rzwin::LeakReportBody(log));
  folder.TearDown();
}

}  // namespace
