// The whole screen in a window on the renderer the environment chooses: the
// client area is the screen times the scale rates, also when the program sets
// a framed style after the engine placed its window (as the game does), and
// the present fills exactly that client area. Read back from the X display:
// the screen's first and last rows and columns, each marked in its own colour,
// lie on the client area's edges.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "WindowTestSupport.h"

using namespace ReRaz;

namespace {

const auto* const g_Folder = ::testing::AddGlobalTestEnvironment(new rzwin::TempWorkingFolder);

// The game's canvas and its framed window at 90 %.
constexpr int kScreenW = 960, kScreenH = 540;
constexpr int kClientW = 864, kClientH = 486;
// Marked bands at the screen's edges, wide enough that a band keeps rows and
// columns of its own colour when the present shrinks the screen to 90 %.
constexpr int kBand = 6;

struct Colour {
  int r, g, b;
};
constexpr Colour kTop{255, 0, 0}, kBottom{0, 255, 0}, kLeft{0, 0, 255}, kRight{255, 255, 0}, kInside{255, 0, 255};

bool Near(uint32_t got, Colour c) {
  auto close = [](int a, int b) { return a - b <= 8 && b - a <= 8; };
  return close((int)(got >> 16 & 0xFF), c.r) && close((int)(got >> 8 & 0xFF), c.g) && close((int)(got & 0xFF), c.b);
}

int ExpectedBackEnd() {
  const char* overrides = std::getenv("WINEDLLOVERRIDES");
  if (overrides && std::strstr(overrides, "d3d9=")) return kGraphicsBackEndSoftware;
  return rzwin::ExpectedHardwareBackEnd();
}

void DrawMarkedScreen() {
  SetDrawTarget(kScreenBack);
  const auto fill = [](int l, int t, int r, int b, Colour c) {
    DrawFilledRectangle(l, t, r, b, MakeScreenColorValue(c.r, c.g, c.b));
  };
  fill(0, 0, kScreenW, kScreenH, kInside);
  fill(0, 0, kScreenW, kBand, kTop);
  fill(0, kScreenH - kBand, kScreenW, kScreenH, kBottom);
  fill(0, kBand, kBand, kScreenH - kBand, kLeft);
  fill(kScreenW - kBand, kBand, kScreenW, kScreenH - kBand, kRight);
}

// Where each band must show in the client area: its outermost client row or
// column and the one next to it, away from the corners; then the inside just
// past each band (the picture moved by a few pixels fails there).
struct Probe {
  int x, y;
  Colour colour;
  const char* what;
};
std::vector<Probe> Probes() {
  const int midX = kClientW / 2, midY = kClientH / 2, in = kBand + 4;
  return {
      {midX, 0, kTop, "first row"},
      {midX, 1, kTop, "first row"},
      {midX, kClientH - 1, kBottom, "last row"},
      {midX, kClientH - 2, kBottom, "last row"},
      {0, midY, kLeft, "first column"},
      {1, midY, kLeft, "first column"},
      {kClientW - 1, midY, kRight, "last column"},
      {kClientW - 2, midY, kRight, "last column"},
      {midX, in, kInside, "inside"},
      {midX, kClientH - 1 - in, kInside, "inside"},
      {in, midY, kInside, "inside"},
      {kClientW - 1 - in, midY, kInside, "inside"},
  };
}

// Presents the marked screen until the display shows every probe (the X
// server may show a frame a little later); the probes that missed.
std::string PresentAndProbe() {
  std::string misses;
  for (int attempt = 0; attempt < 20; ++attempt) {
    DrawMarkedScreen();
    EXPECT_EQ(0, FlipScreen());
    PumpEngineMessages();
    const std::vector<uint32_t> shown = rzwin::CaptureClientArea(kClientW, kClientH);
    if (shown.empty()) return "the screen cannot be captured";
    misses.clear();
    for (const Probe& p : Probes()) {
      const uint32_t got = shown[(size_t)p.y * kClientW + p.x];
      if (!Near(got, p.colour))
        misses += std::string(" ") + p.what + " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ") got " +
                  std::to_string(got);
    }
    if (misses.empty()) break;
    ::Sleep(50);
  }
  return misses;
}

struct Case {
  const char* name;
  int styleNumber;
  bool programFramesWindow;  // the program sets the framed style after the start
};

class WindowClient : public ::testing::TestWithParam<Case> {};

TEST_P(WindowClient, HoldsTheWholeScreenAndThePresentFillsIt) {
  const Case& c = GetParam();
  SetWindowStyleMode(c.styleNumber);
  SetScreenModeRequest(kScreenW, kScreenH, 32, 60);
  SetWindowScaleRates(1.0, 1.0);  // whatever the display's DPI
  SetEngineWindowSize(kClientW, kClientH);
  SetWaitVSync(0);
  rzwin::EngineSession engine("RzWindowClient");
  ASSERT_TRUE(engine.started);
  ASSERT_EQ(ExpectedBackEnd(), GetGraphicsBackEnd());
  HWND window = static_cast<HWND>(GetEngineWindow());
  if (c.programFramesWindow) rzwin::FrameWindowAsTheGame(window);
  PumpEngineMessages();
  ::SetForegroundWindow(window);

  RECT client{};
  ASSERT_TRUE(::GetClientRect(window, &client));
  EXPECT_EQ(kClientW, client.right);
  EXPECT_EQ(kClientH, client.bottom);
  // The frame lies around the client area, the window's corner on the display.
  RECT outer{};
  ASSERT_TRUE(::GetWindowRect(window, &outer));
  POINT origin{0, 0};
  ::ClientToScreen(window, &origin);
  EXPECT_LE(outer.left, origin.x);
  EXPECT_LE(outer.top, origin.y);
  EXPECT_GE(outer.right, origin.x + kClientW);
  EXPECT_GE(outer.bottom, origin.y + kClientH);
  EXPECT_EQ("", PresentAndProbe());
}

INSTANTIATE_TEST_SUITE_P(Styles, WindowClient,
                         ::testing::Values(Case{"EngineCaption", 0, false}, Case{"FramedByTheProgram", 1, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
