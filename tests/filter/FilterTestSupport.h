// The filter tests' fixtures: graphics started with the recording fakes,
// either on the software renderer (the fake keeps real pixels, so the door
// and the kernels run end to end) or on the fake Direct3D 11 renderer with
// shaders (its filter operations record the door's hand-over).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FakeGraphics.h"
#include "Filter/RzFilter.h"
#include "RzFilterModel.h"
#include "Graphics/RzGraphicsRecords.h"

namespace rzfilter {

using Pixels = std::vector<uint32_t>;  // 0xAARRGGBB, rows top to bottom

class SoftwareFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rzfake::InstallFakes();
    ReRaz::g_DrawAside.hardwareRefused = 1;
    ReRaz::g_Screen.colorBits = 32;
    rzfake::StartGraphicsWithFakes();
    ReRaz::SetFilterLinearSampling(1);
  }
  void TearDown() override {
    rzfake::StopGraphics();
    ReRaz::g_DrawAside.hardwareRefused = 0;
    ReRaz::g_Screen.colorBits = 16;
  }

  // A graph with alpha holding the pixels.
  static int32_t MakeGraph(int width, int height, const Pixels& pixels) {
    ReRaz::GraphCreateParams params;
    ReRaz::InitGraphCreateParams(&params, 32, 1, 0);
    const int32_t graph = ReRaz::CreateGraphFromParams(&params, width, height, 0, 0, 0, 0);
    EXPECT_GE(graph, 0);
    Write(graph, width, height, pixels);
    return graph;
  }
  static void Write(int32_t graph, int width, int height, const Pixels& pixels) {
    ReRaz::BaseImage image{};
    ASSERT_EQ(0, ReRaz::CreateArgb32BaseImage(width, height, &image));
    for (int y = 0; y < height; ++y) std::memcpy(image.Pixels + (size_t)y * image.Pitch, &pixels[(size_t)y * width], 4 * (size_t)width);
    const ReRaz::PixelRect whole{0, 0, width, height};
    EXPECT_EQ(0, ReRaz::TransferBaseImageToGraph(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0, 0));
    ReRaz::DisposeBaseImage(&image);
  }
  static Pixels Read(int32_t graph) {
    ReRaz::BaseImage image{};
    EXPECT_EQ(0, ReRaz::ReadGraphToBaseImage(graph, &image, nullptr));
    Pixels out((size_t)image.Width * image.Height);
    for (int y = 0; y < image.Height; ++y) std::memcpy(&out[(size_t)y * image.Width], image.Pixels + (size_t)y * image.Pitch, 4 * (size_t)image.Width);
    ReRaz::DisposeBaseImage(&image);
    return out;
  }
  static Pixels Uniform(int count, uint32_t value) { return Pixels((size_t)count, value); }
};

class HardwareFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rzfake::InstallFakes();
    rzfake::StartGraphicsWithFakes();
    ReRaz::GraphicsCaps().hardwareShadersAvailable = 1;
    ReRaz::SetFilterLinearSampling(1);
  }
  void TearDown() override { rzfake::StopGraphics(); }

  static int32_t PlainGraph(int width, int height) {
    ReRaz::GraphCreateParams params;
    ReRaz::InitGraphCreateParams(&params, 32, 1, 0);
    return ReRaz::CreateGraphFromParams(&params, width, height, 0, 0, 0, 0);
  }
};

inline rzfilter::Px ToPx(uint32_t v) { return {v & 255, v >> 8 & 255, v >> 16 & 255, v >> 24}; }
inline uint32_t FromPx(const rzfilter::Px& p) {
  return (uint32_t)p.a << 24 | (uint32_t)p.r << 16 | (uint32_t)p.g << 8 | (uint32_t)p.b;
}
inline uint32_t Bgra(int b, int g, int r, int a) { return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b; }

}  // namespace rzfilter
