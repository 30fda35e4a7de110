// The software present on Windows: the engine started without hardware, its
// software screen image (kept by the recording fake of the software
// renderer) filled with known pixels and handed to GDI; the window's client
// area then shows them, read back through the window's device context.
#include <windows.h>

#include <gtest/gtest.h>

#include "FakeGraphics.h"
#include "RzDisplay.h"
#include "RzSystem.h"
#include "RzWindow.h"
#include "WindowTestSupport.h"

using namespace ReRaz;

namespace {

TEST(SoftwarePresentTest, ScreenImageReachesTheWindowUnscaled) {
  rzwin::TempWorkingFolder folder;
  folder.SetUp();
  rzwin::PrepareEngineSettings("RzSoftwarePresent");
  SetSoftwareRendererOverride(rzfake::FakeSoftware());
  SetHardwareRenderingWanted(0);
  SetScreenModeRequest(640, 480, 32, 60);
  SetWaitVSync(0);
  ASSERT_EQ(0, StartEngine());
  ASSERT_EQ(0, IsHardwareInUse());
  MemImg* screen = GetSoftwareScreenImage();
  ASSERT_NE(nullptr, screen);
  // Left half red, right half blue, one green row.
  const SoftwareRendererOps* software = SoftwareRenderer();
  const PixelRect left{0, 0, 320, 480}, right{320, 0, 640, 480}, row{0, 100, 640, 101};
  software->FillBox(screen, &left, 0xFF0000);
  software->FillBox(screen, &right, 0x0000FF);
  software->FillBox(screen, &row, 0x00FF00);
  EXPECT_EQ(0, PresentScreen());
  HWND window = static_cast<HWND>(GetEngineWindow());
  HDC dc = GetDC(window);
  const struct {
    int x, y;
    COLORREF want;
  } probes[] = {{5, 5, RGB(255, 0, 0)}, {630, 470, RGB(0, 0, 255)}, {319, 200, RGB(255, 0, 0)},
                {320, 200, RGB(0, 0, 255)}, {50, 100, RGB(0, 255, 0)}, {600, 101, RGB(0, 0, 255)}};
  for (const auto& p : probes) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(p.want, GetPixel(dc, p.x, p.y));
  }
  ReleaseDC(window, dc);
  StopEngine();
  SetSoftwareRendererOverride(nullptr);
  folder.TearDown();
}

}  // namespace
