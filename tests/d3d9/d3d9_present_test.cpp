// The Direct3D 9 present on Wine's real device (Direct3D 11 switched off),
// read back from the X display: the window's scale rates stretch the screen
// over the client area; a partial present stretches the part of the screen
// left after clamping over the window with point sampling, and a rectangle
// wholly off the screen fails the present; a maximised window centres the
// scaled screen and paints the margins in the background colour; full screen
// fits the screen into the display through the textured quad, also from a
// power-of-two sub back-buffer texture, the display around it cleared.
#include <functional>
#include <string>
#include <vector>

#include "D3D9TestSupport.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsRecords.h"
#include "System/Windows/RzWindowInternalWin.h"

using namespace ReRaz;

namespace {

constexpr int kW = 320, kH = 240;

class PresentEnvironment : public rzwin::EngineEnvironment {
 public:
  PresentEnvironment() : rzwin::EngineEnvironment("RzD3D9Present") {}
  void SetUp() override {
    SetScreenModeRequest(kW, kH, 32, 60);
    SetWaitVSync(0);
    rzwin::EngineEnvironment::SetUp();
  }
};

auto* const g_Engine =
    static_cast<PresentEnvironment*>(::testing::AddGlobalTestEnvironment(new PresentEnvironment()));

struct Colour {
  int r, g, b;
};
constexpr Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};
constexpr Colour kYellow{255, 255, 0}, kMagenta{255, 0, 255}, kBackground{0, 128, 128};

void Fill(int l, int t, int r, int b, Colour c) { DrawFilledRectangle(l, t, r, b, MakeScreenColorValue(c.r, c.g, c.b)); }

// Quadrants red, green / blue, white; the top-left 50 x 50 yellow | magenta.
void DrawPattern() {
  SetDrawTarget(kScreenBack);
  SetBackgroundColor(kBackground.r, kBackground.g, kBackground.b, 255);
  ClearDrawTarget(nullptr);
  Fill(0, 0, kW / 2, kH / 2, kRed);
  Fill(kW / 2, 0, kW, kH / 2, kGreen);
  Fill(0, kH / 2, kW / 2, kH, kBlue);
  Fill(kW / 2, kH / 2, kW, kH, kWhite);
  Fill(0, 0, 25, 50, kYellow);
  Fill(25, 0, 50, 50, kMagenta);
}

struct Probe {
  int x, y;
  Colour want;
};

bool Near(uint32_t got, Colour c) {
  const rzd3d9::Rgba g{(int)(got >> 16 & 0xFF), (int)(got >> 8 & 0xFF), (int)(got & 0xFF), 255};
  return rzd3d9::Near(g, rzd3d9::Rgba{c.r, c.g, c.b, 255}, 3);
}

// The client area of width x height once every probe holds (the X server may
// show the frame a little later); the mismatches otherwise.
std::string WaitForWindow(int width, int height, const std::vector<Probe>& probes,
                          const std::function<void()>& present) {
  std::string misses;
  for (int attempt = 0; attempt < 20; ++attempt) {
    present();
    PumpEngineMessages();
    const std::vector<uint32_t> shown = rzwin::CaptureClientArea(width, height);
    if (shown.empty()) return "the screen cannot be captured";
    misses.clear();
    for (const Probe& p : probes) {
      const uint32_t got = shown[(size_t)p.y * width + p.x];
      if (!Near(got, p.want)) misses += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ") got " +
                                        std::to_string(got);
    }
    if (misses.empty()) return misses;
    Sleep(50);
  }
  return misses;
}

void Present() { EXPECT_EQ(0, PresentScreen()); }

// The four quadrants' centres of a screen shown in (l, t)-(r, b).
std::vector<Probe> QuadrantProbes(int l, int t, int r, int b) {
  const int w = r - l, h = b - t;
  return {{l + w / 4, t + h / 4, kRed},
          {l + 3 * w / 4, t + h / 4, kGreen},
          {l + w / 4, t + 3 * h / 4, kBlue},
          {l + 3 * w / 4, t + 3 * h / 4, kWhite},
          {r - 3, b - 3, kWhite}};
}

class D3D9Present : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_Engine->started());
    ASSERT_EQ(kGraphicsBackEndD3D9, GetGraphicsBackEnd());
  }
};

TEST_F(D3D9Present, ScaleRatesStretchTheScreenOverTheClientArea) {
  SetWindowScaleRates(2.0, 2.0);
  PumpEngineMessages();
  DrawPattern();
  const std::string misses = WaitForWindow(2 * kW, 2 * kH, QuadrantProbes(0, 0, 2 * kW, 2 * kH), Present);
  SetWindowScaleRates(1.0, 1.0);
  PumpEngineMessages();
  EXPECT_EQ("", misses);
}

TEST_F(D3D9Present, PartialPresentStretchesTheClampedRectangleWithPointSampling) {
  struct Restore {
    ~Restore() { g_Screen.presentRectSet = 0; }
  } restore;
  g_Screen.presentRect = PixelRect{-10, -10, 50, 50};
  g_Screen.presentRectSet = 1;
  DrawPattern();
  // Screen (0, 0)-(50, 50) over 320 x 240: column 25 lands at window x 160.
  std::vector<Probe> probes = {{60, 120, kYellow}, {260, 120, kMagenta}, {2, 2, kYellow}, {kW - 2, kH - 2, kMagenta}};
  for (int x = 150; x < 170; ++x) probes.push_back({x, 100, x < 160 ? kYellow : kMagenta});
  EXPECT_EQ("", WaitForWindow(kW, kH, probes, Present));

  for (const PixelRect& off : {PixelRect{kW, 0, kW + 50, 50}, PixelRect{-60, -60, -10, -10}, PixelRect{10, 10, 10, 40}}) {
    SCOPED_TRACE(std::to_string(off.left) + "," + std::to_string(off.top));
    g_Screen.presentRect = off;
    EXPECT_EQ(-1, PresentScreen());
  }
}

TEST_F(D3D9Present, MaximisedWindowCentresTheScreenAndPaintsTheMargins) {
  HWND window = static_cast<HWND>(GetEngineWindow());
  ShowWindow(window, SW_MAXIMIZE);
  PumpEngineMessages();
  const EngineWindowState& s = GetEngineWindowState();
  ASSERT_EQ(1, s.maximized);
  const int clientW = (int)(s.clientRect.right - s.clientRect.left);
  const int clientH = (int)(s.clientRect.bottom - s.clientRect.top);
  double sx = 1, sy = 1;
  GetWindowScaleRates(&sx, &sy);
  const int w = (int)(kW * sx);
  const int left = (clientW - w) / 2;
  ASSERT_GT(left, 10) << "the client is no wider than the scaled screen: " << clientW << " x " << clientH;
  DrawPattern();
  std::vector<Probe> probes = QuadrantProbes(left, 0, left + w, clientH);
  probes.push_back({left / 2, clientH / 2, kBackground});
  probes.push_back({left + w + left / 2, clientH / 2, kBackground});
  const std::string misses = WaitForWindow(clientW, clientH, probes, [window] {
    // A repaint asks the next presents to paint the margins.
    InvalidateRect(window, nullptr, FALSE);
    PumpEngineMessages();
    Present();
  });
  ShowWindow(window, SW_RESTORE);
  PumpEngineMessages();
  EXPECT_EQ("", misses);
}

// Full screen keeps the display's mode: the sub back buffer is fitted into it by the quad.
TEST_F(D3D9Present, FullScreenFitsTheScreenIntoTheDisplay) {
  ASSERT_EQ(0, ChangeWindowMode(0));
  PumpEngineMessages();
  D3D9Renderer& r = g_D3D9Renderer;
  D3DSURFACE_DESC back{};
  ASSERT_NE(nullptr, r.backBuffer);
  Direct3DSurface9_GetDesc(r.backBuffer, &back);
  const int displayW = (int)back.Width, displayH = (int)back.Height;
  PixelRect fit{};
  ComputeFitRect(kW, kH, displayW, displayH, &fit);
  ASSERT_GT(fit.left, 10) << displayW << " x " << displayH;
  std::vector<Probe> probes = QuadrantProbes(fit.left, fit.top, fit.right, fit.bottom);
  probes.push_back({fit.left / 2, displayH / 2, kBackground});
  probes.push_back({(fit.right + displayW) / 2, displayH / 2, kBackground});
  const auto flip = [] {
    DrawPattern();
    Present();
  };
  EXPECT_EQ("", WaitForWindow(displayW, displayH, probes, flip));

  // Textures limited to powers of two: 320 x 240 in a 512 x 256 texture, the
  // quad reading up to 0.625 and 0.9375 of it.
  const int32_t pow2 = g_D3D9Caps.pow2Textures;
  Graphics_D3D9_FlushVertexBatch(0);
  Direct3D9_ReleaseSurface(r.subBackBufferSurface);
  Direct3D9_ReleaseTexture(r.subBackBufferTexture);
  r.subBackBufferSurface = nullptr;
  r.subBackBufferTexture = nullptr;
  g_D3D9Caps.pow2Textures = 1;
  ASSERT_EQ(0, Graphics_D3D9_SetupSubBackBuffer_Core());
  EXPECT_EQ(512, r.subBackBufferWidth);
  EXPECT_EQ(256, r.subBackBufferHeight);
  EXPECT_EQ("", WaitForWindow(displayW, displayH, probes, flip));
  g_D3D9Caps.pow2Textures = pow2;
  EXPECT_EQ(0, ChangeWindowMode(1));
  PumpEngineMessages();
}

}  // namespace
