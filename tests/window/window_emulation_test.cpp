// A 320 x 240 screen that cannot be made while the engine starts is emulated:
// the window's client area becomes 640 x 480, the present doubles the screen
// into all of it (read back from the X display) and positions in the window
// map back onto the screen.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsRecords.h"
#include "WindowTestSupport.h"

using namespace ReRaz;

namespace {

int (*g_AfterDeviceSetup)() = nullptr;

// While it lives the Direct3D 11 back end refuses a 320 x 240 screen unless
// it is emulated; the emulation, which lasts for the process, ends with it.
class SmallScreenRefused {
 public:
  SmallScreenRefused() : ops_(*GetD3D11BackEndOps()) {
    g_AfterDeviceSetup = ops_.AfterDeviceSetup;
    ops_.AfterDeviceSetup = [] {
      return g_Screen.width == 320 && !g_Screen.emulate320x240 ? -1 : g_AfterDeviceSetup();
    };
    SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, &ops_);
  }
  ~SmallScreenRefused() {
    SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, nullptr);
    g_Screen.emulate320x240 = 0;
    g_Screen.emulate320x240Present = 0;
  }
  SmallScreenRefused(const SmallScreenRefused&) = delete;
  SmallScreenRefused& operator=(const SmallScreenRefused&) = delete;

 private:
  GraphicsBackEndOps ops_;
};

struct Colour {
  int r, g, b;
};
constexpr Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

bool Near(uint32_t got, Colour c) {
  auto close = [](int a, int b) { return a - b <= 3 && b - a <= 3; };
  return close((int)(got >> 16 & 0xFF), c.r) && close((int)(got >> 8 & 0xFF), c.g) && close((int)(got & 0xFF), c.b);
}

TEST(ScreenEmulation, Failed320x240AtStartUpIsShownDoubledIn640x480) {
  if (!GetD3D11BackEndOps()) GTEST_SKIP() << "no Direct3D 11 renderer";
  SmallScreenRefused refused;
  SetWindowScaleRates(1.0, 1.0);  // whatever the display's DPI
  SetScreenModeRequest(640, 480, 32, 0);
  SetWaitVSync(0);
  rzwin::EngineSession engine("RzScreenEmulation");
  ASSERT_TRUE(engine.started);
  ASSERT_EQ(kGraphicsBackEndD3D11, GetGraphicsBackEnd());

  // The mode change as start-up makes it: the window layer reports "starting".
  const GraphicsWindowServices* running = GetGraphicsWindowServices();
  GraphicsWindowServices starting = *running;
  starting.GetEngineRunState = [] { return 1; };
  SetGraphicsWindowServices(&starting);
  const int changed = ChangeScreenMode(320, 240, 32, 0, 0, 0);
  SetGraphicsWindowServices(running);
  ASSERT_EQ(0, changed);
  ASSERT_EQ(1, g_Screen.emulate320x240);
  int32_t width = 0, height = 0;
  GetScreenSize(&width, &height);
  EXPECT_EQ(320, width);
  EXPECT_EQ(240, height);
  RECT client{};
  ::GetClientRect(static_cast<HWND>(GetEngineWindow()), &client);
  EXPECT_EQ(640, client.right);
  EXPECT_EQ(480, client.bottom);
  // A desktop position maps into the screen the window shows.
  POINT origin{0, 0};
  ::ClientToScreen(static_cast<HWND>(GetEngineWindow()), &origin);
  int x = 0, y = 0;
  ScreenToDrawCoordinates(origin.x + 639, origin.y + 401, &x, &y);
  EXPECT_EQ(319, x);
  EXPECT_EQ(200, y);

  // Quadrants red, green / blue, white; each fills a quarter of the window.
  SetDrawTarget(kScreenBack);
  const struct {
    PixelRect rect;
    Colour colour;
  } quadrants[] = {{{0, 0, 160, 120}, kRed}, {{160, 0, 320, 120}, kGreen}, {{0, 120, 160, 240}, kBlue},
                   {{160, 120, 320, 240}, kWhite}};
  std::string misses;
  // The X server may show the frame a little later.
  for (int attempt = 0; attempt < 20; ++attempt) {
    for (const auto& q : quadrants)
      DrawFilledRectangle(q.rect.left, q.rect.top, q.rect.right, q.rect.bottom,
                          MakeScreenColorValue(q.colour.r, q.colour.g, q.colour.b));
    EXPECT_EQ(0, FlipScreen());
    PumpEngineMessages();
    const std::vector<uint32_t> shown = rzwin::CaptureClientArea(640, 480);
    ASSERT_FALSE(shown.empty()) << "the screen cannot be captured";
    misses.clear();
    for (const auto& q : quadrants) {
      // Near the doubled quadrant's inner and outer corners.
      const int points[2][2] = {{q.rect.left * 2 + 3, q.rect.top * 2 + 3}, {q.rect.right * 2 - 4, q.rect.bottom * 2 - 4}};
      for (const auto& p : points) {
        const uint32_t got = shown[(size_t)p[1] * 640 + p[0]];
        if (!Near(got, q.colour))
          misses += " (" + std::to_string(p[0]) + "," + std::to_string(p[1]) + ") got " + std::to_string(got);
      }
    }
    if (misses.empty()) break;
    ::Sleep(50);
  }
  EXPECT_EQ("", misses);
}

}  // namespace
