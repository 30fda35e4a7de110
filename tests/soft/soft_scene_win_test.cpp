// The software renderer behind the real front-end under Wine: the engine is
// started with both hardware renderers refused by the loader (CTest sets
// WINEDLLOVERRIDES), so it must choose software. Every entry point of the
// software scene is drawn into the back screen in blend modes 0-4, 10 and 11
// and through a blend graph, read back through
// LockDrawScreen and compared byte for byte with the reference model drawing
// the same calls into a copy of the screen taken before the scene. After the
// flip the window, read from the X display, shows the screen; a screen-mode
// change keeps the vertical-blank object and keeps drawing.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Image/RzBaseImage.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphics.h"
#include "Image/RzImageDecode.h"
#include "Software/RzMemImg.h"
#include "RzMemImgModel.h"
#include "Core/RzMemory.h"
#include "System/RzSystem.h"
#include "SoftScene.h"
#include "RzTestSupport.h"
#include "WindowTestSupport.h"

using namespace ReRaz;

namespace {

auto* const g_Engine = static_cast<rzwin::EngineEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new rzwin::EngineEnvironment("RzSoftwareScene")));

constexpr int kW = rzsoft::kSceneWidth, kH = rzsoft::kSceneHeight;

// The screen's (or a drawable graph's) bytes through the front-end's lock
// (row by row, width x 4 bytes).
std::vector<uint8_t> LockedScreenBytes(int width, int height, int32_t target = -1) {
  std::vector<uint8_t> out;
  const PixelRect whole{0, 0, width, height};
  BaseImage image{};
  if (LockDrawScreen(&whole, &image, target, -1, -1, 0, 0) < 0) return out;
  if (image.Color.PixelBytes == 4 && image.Width == width && image.Height == height) {
    out.resize((size_t)width * height * 4);
    for (int y = 0; y < height; ++y)
      std::memcpy(&out[(size_t)y * width * 4], image.Pixels + (size_t)y * image.Pitch, (size_t)width * 4);
  }
  UnlockDrawScreen();
  return out;
}

// A 32-bit memory image over a copy of the given screen bytes.
struct ModelCanvas {
  std::vector<uint8_t> bytes;
  MemImg image{};
  explicit ModelCanvas(const std::vector<uint8_t>& from) : bytes(from) {
    InitializeMemImg(&image, kW, kH, kW * 4, 0, kMemImgPixel32, 0, 0, 0, bytes.data());
  }
  ~ModelCanvas() { TerminateMemImg(&image); }
};

std::string FirstDifferences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  std::string out;
  int shown = 0, total = 0;
  for (size_t i = 0; i + 3 < want.size(); i += 4) {
    if (std::memcmp(&got[i], &want[i], 4) == 0) continue;
    ++total;
    if (shown++ < 5) {
      char line[96];
      const int x = (int)(i / 4 % kW), y = (int)(i / 4 / kW);
      std::snprintf(line, sizeof line, " (%d,%d) got %02x%02x%02x%02x want %02x%02x%02x%02x", x, y, got[i + 3],
                    got[i + 2], got[i + 1], got[i], want[i + 3], want[i + 2], want[i + 1], want[i]);
      out += line;
    }
  }
  return std::to_string(total) + " pixels differ:" + out;
}

TEST(SoftwareSceneTest, SoftwareIsChosenWithTheVerticalBlankService) {
  ASSERT_TRUE(g_Engine->started());
  EXPECT_EQ(0, IsHardwareInUse());
  EXPECT_NE(nullptr, Graphics_Hardware_GetDirectDrawObject());
  EXPECT_EQ(1, Graphics_Hardware_IsDisplayReady());
  ASSERT_NE(nullptr, GetSoftwareScreenImage());
}

TEST(SoftwareSceneTest, SceneEqualsTheModelAndReachesTheWindow) {
  ASSERT_TRUE(g_Engine->started());
  ASSERT_EQ(0, IsHardwareInUse());
  // The engine starts in 16-bit colour without hardware; the scene is 32-bit.
  ASSERT_EQ(0, ChangeScreenMode(kW, kH, 32, 0, 0, 0));
  const int32_t sprite = rzsoft::LoadSceneSprite();
  ASSERT_GE(sprite, 0);
  const GraphRecord* graph = GetGraphRecord(sprite, 0);
  ASSERT_TRUE(graph && graph->memImg);

  rzsoft::ClearBackScreen();
  const std::vector<uint8_t> before = LockedScreenBytes(kW, kH);
  ASSERT_EQ((size_t)kW * kH * 4, before.size());
  ModelCanvas model(before);
  ASSERT_TRUE(CheckValidMemImg(&model.image));

  const int32_t blendGraph = rzsoft::MakeSceneBlendGraph();
  ASSERT_GT(blendGraph, 0);
  const rzsoft::SceneBlendImage blend;
  rzsoft::DrawScene(sprite, blendGraph, rzsoft::SceneModel{&model.image, graph->memImg, &blend.image});

  const std::vector<uint8_t> drawn = LockedScreenBytes(kW, kH);
  ASSERT_EQ(model.bytes.size(), drawn.size());
  EXPECT_NE(before, drawn);
  EXPECT_TRUE(drawn == model.bytes) << FirstDifferences(drawn, model.bytes);

  // The flip hands the screen to the window unchanged. The window's surface
  // reaches the display when messages are next pumped, so the capture waits
  // for it (a few seconds at most) instead of reading the display at once.
  ASSERT_EQ(0, FlipScreen());
  int differing = -1;
  for (int tries = 0; tries < 150 && differing != 0; ++tries) {
    if (tries) {
      PumpEngineMessages();
      Sleep(20);
    }
    const std::vector<uint32_t> shown = rzwin::CaptureClientArea(kW, kH);
    ASSERT_EQ((size_t)kW * kH, shown.size());
    differing = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      const uint32_t screen = (uint32_t)drawn[i * 4] | (uint32_t)drawn[i * 4 + 1] << 8 | (uint32_t)drawn[i * 4 + 2] << 16;
      differing += shown[i] != screen;
    }
  }
  EXPECT_EQ(0, differing);
}

// The game draws into off-screen layers with alpha in the premultiplied
// modes and composes them onto the back screen, unscaled and scaled: the
// layer keeps its coverage, and only what was drawn into it reaches the
// screen. Expected pixels are the premultiplied "over" rounded to nearest.
TEST(SoftwareSceneTest, LayersWithAlphaAreDrawnAndComposed) {
  ASSERT_TRUE(g_Engine->started());
  ASSERT_EQ(0, ChangeScreenMode(kW, kH, 32, 0, 0, 0));
  // A new layer starts transparent black, also where an earlier one's
  // pixels lay.
  const int32_t earlier = CreateDrawableGraph(64, 64, 1);
  ASSERT_GE(earlier, 0);
  ASSERT_EQ(0, SetDrawTarget(earlier));
  SetBackgroundColor(255, 255, 255, 255);
  ClearDrawTarget(nullptr);
  DeleteEngineHandle(earlier);
  const int32_t layer = CreateDrawableGraph(64, 64, 1);
  ASSERT_GE(layer, 0);
  const std::vector<uint8_t> fresh = LockedScreenBytes(64, 64, layer);
  ASSERT_EQ((size_t)64 * 64 * 4, fresh.size());
  EXPECT_EQ(0, std::count_if(fresh.begin(), fresh.end(), [](uint8_t b) { return b != 0; }));
  ASSERT_EQ(0, SetDrawTarget(layer));
  SetBackgroundColor(0, 0, 0, 0);
  ClearDrawTarget(nullptr);
  SetDrawClipRect(0, 0, 64, 64);
  // An opaque red square, half covered by a half-transparent blue band that
  // also reaches into the empty part.
  SetBlendModeParam(17, 255);
  DrawFilledRectangle(8, 8, 40, 40, MakeScreenColorValue(255, 0, 0));
  SetBlendModeParam(17, 128);
  DrawFilledRectangle(24, 8, 56, 40, MakeScreenColorValue(0, 0, 255));
  SetBlendModeParam(17, 255);

  const std::vector<uint8_t> drawn = LockedScreenBytes(64, 64, layer);
  ASSERT_EQ((size_t)64 * 64 * 4, drawn.size());
  auto argb = [](const std::vector<uint8_t>& bytes, int width, int x, int y) {
    const size_t i = ((size_t)y * width + x) * 4;
    return (uint32_t)bytes[i + 3] << 24 | (uint32_t)bytes[i + 2] << 16 | (uint32_t)bytes[i + 1] << 8 | bytes[i];
  };
  // Blue 255 * 128 / 255 over red: red keeps 127 / 255 of itself.
  const struct {
    int x, y;
    uint32_t want;
  } kLayer[] = {{2, 2, 0x00000000}, {12, 20, 0xFFFF0000}, {30, 20, 0xFF7F0080}, {48, 20, 0x80000080},
                {48, 50, 0x00000000}};
  for (const auto& c : kLayer)
    EXPECT_EQ(c.want, argb(drawn, 64, c.x, c.y)) << "layer at " << c.x << "," << c.y;

  // Composed onto the back screen (40, 60, 80) at its size and twice it.
  ASSERT_EQ(0, SetDrawTarget(kScreenBack));
  SetDrawClipRect(0, 0, kW, kH);
  SetBackgroundColor(40, 60, 80, 0);
  ClearDrawTarget(nullptr);
  DrawGraphAtPoint(100, 100, layer, 1);
  DrawGraphRotatedAboutCentre(400, 200, 32, 32, 2.0, 0.0, layer, 1, 0, 0);
  const std::vector<uint8_t> screen = LockedScreenBytes(kW, kH);
  ASSERT_EQ((size_t)kW * kH * 4, screen.size());
  // The background seen through the band keeps 127 / 255 of itself.
  const uint32_t background = 0x283C50, red = 0xFF0000, redUnderBand = 0x7F0080, band = 0x141EA8;
  const struct {
    int x, y;
    uint32_t want;
  } kScreen[] = {{102, 102, background}, {112, 120, red}, {130, 120, redUnderBand}, {148, 120, band},
                 {148, 150, background},
                 // Scaled about the layer's centre: layer (x, y) lands at 336 + 2x, 136 + 2y.
                 {340, 140, background}, {360, 176, red}, {396, 176, redUnderBand}, {432, 176, band},
                 {432, 236, background}};
  for (const auto& c : kScreen)
    EXPECT_EQ(c.want, argb(screen, kW, c.x, c.y) & 0xFFFFFF) << "screen at " << c.x << "," << c.y;
  DeleteEngineHandle(layer);
}

// A new drawable graph reads back transparent black where an earlier one of
// its size was drawn white, small ones and big ones (whose pixels come on
// pages of their own) alike, and its pixels are counted by the engine's
// allocator while it lives.
TEST(SoftwareSceneTest, NewDrawableGraphsStartTransparentBlackAtEverySize) {
  ASSERT_TRUE(g_Engine->started());
  ASSERT_EQ(0, ChangeScreenMode(kW, kH, 32, 0, 0, 0));
  const struct {
    int width, height, alpha;
  } kCases[] = {{64, 64, 1}, {511, 511, 0}, {512, 512, 1}, {1200, 900, 1}, {1000, 1000, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " alpha " + std::to_string(c.alpha));
    const int32_t earlier = CreateDrawableGraph(c.width, c.height, c.alpha);
    ASSERT_GE(earlier, 0);
    ASSERT_EQ(0, SetDrawTarget(earlier));
    SetBackgroundColor(255, 255, 255, 255);
    ClearDrawTarget(nullptr);
    DeleteEngineHandle(earlier);
    const uint64_t before = GetAllocTotalSize();
    const int32_t graph = CreateDrawableGraph(c.width, c.height, c.alpha);
    ASSERT_GE(graph, 0);
    EXPECT_GE(GetAllocTotalSize() - before, (uint64_t)c.width * c.height * 4);
    const std::vector<uint8_t> fresh = LockedScreenBytes(c.width, c.height, graph);
    ASSERT_EQ((size_t)c.width * c.height * 4, fresh.size());
    EXPECT_EQ(0, std::count_if(fresh.begin(), fresh.end(), [](uint8_t b) { return b != 0; }));
    DeleteEngineHandle(graph);
    EXPECT_EQ(before, GetAllocTotalSize());
  }
  ASSERT_EQ(0, SetDrawTarget(kScreenBack));
  SetBackgroundColor(0, 0, 0, 0);
}

TEST(SoftwareSceneTest, ScreenModeChangeKeepsDrawing) {
  ASSERT_TRUE(g_Engine->started());
  ASSERT_EQ(0, ChangeScreenMode(800, 600, 32, 0, 0, 0));
  EXPECT_EQ(0, IsHardwareInUse());
  EXPECT_NE(nullptr, Graphics_Hardware_GetDirectDrawObject());
  rzsoft::ClearBackScreen();
  SetDrawClipRect(0, 0, 800, 600);
  SetBlendModeParam(0, 255);
  DrawFilledRectangle(700, 500, 760, 560, MakeScreenColorValue(255, 0, 0));
  const std::vector<uint8_t> bytes = LockedScreenBytes(800, 600);
  ASSERT_EQ((size_t)800 * 600 * 4, bytes.size());
  auto rgb = [&](int x, int px) {
    const size_t i = ((size_t)px * 800 + x) * 4;
    return (uint32_t)bytes[i + 2] << 16 | (uint32_t)bytes[i + 1] << 8 | bytes[i];
  };
  EXPECT_EQ(0xFF0000u, rgb(710, 510));
  EXPECT_EQ(0x283C50u, rgb(10, 10));  // the background (40, 60, 80)
  ASSERT_EQ(0, ChangeScreenMode(kW, kH, 32, 0, 0, 0));
}

}  // namespace
