// Helpers of the Direct3D 11 renderer tests: the engine started once per
// program on a real device, the back screen's pixels read through the
// renderer's lock, and graphs made from test images.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RzBaseImage.h"
#include "RzD3D11.h"
#include "RzDisplay.h"
#include "RzGraph.h"
#include "RzGraphics.h"
#include "RzGraphicsNeighbours.h"
#include "RzGraphicsState.h"
#include "RzPixelModel.h"
#include "RzSystem.h"
#include "RzWindow.h"
#include "WindowTestSupport.h"

namespace rzd3d {

using namespace ReRaz;

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

using rztest::Describe;
using rztest::Near;
using rztest::Rgba;

using EngineEnvironment = rzwin::EngineEnvironment;

// The back screen as draw target, cleared to a colour.
inline void ClearBackScreen(int r, int g, int b) {
  SetDrawTarget(kScreenBack);
  SetBackgroundColor(r, g, b, 255);
  ClearDrawTarget(nullptr);
}

// The draw target's pixels (the screen when no graph is the target).
class ScreenPixels {
 public:
  explicit ScreenPixels(const PixelRect* rect = nullptr) {
    BaseImage image{};
    const int32_t target = g_DrawState.drawTarget[0];
    GraphRecord* graph = target >= 0 ? GetGraphRecord(target, 0) : nullptr;
    ok_ = Graphics_D3D11_LockDrawScreen(rect, &image, target, graph, 0, 0, 0, 0) == 0;
    if (!ok_) return;
    width_ = image.Width;
    height_ = image.Height;
    pixels_.resize((size_t)width_ * height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        Rgba& p = pixels_[(size_t)y * width_ + x];
        GetBaseImagePixelRgba(&image, x, y, &p.r, &p.g, &p.b, &p.a);
      }
    Graphics_D3D11_UnlockDrawScreen();
  }
  bool ok() const { return ok_; }
  int width() const { return width_; }
  int height() const { return height_; }
  Rgba at(int x, int y) const { return pixels_[(size_t)y * width_ + x]; }

 private:
  bool ok_ = false;
  int width_ = 0, height_ = 0;
  std::vector<Rgba> pixels_;
};

// A graph of the given A8R8G8B8 pixels (row-major, width x height).
inline int32_t MakeGraph(int width, int height, const std::vector<uint32_t>& argb) {
  BaseImage image{};
  if (CreateArgb32BaseImage(width, height, &image) < 0) return -1;
  for (int y = 0; y < height; ++y)
    std::memcpy(image.Pixels + (size_t)y * image.Pitch, &argb[(size_t)y * width], (size_t)width * 4);
  const int32_t graph = CreateGraphFromBaseImage(&image, nullptr, 0);
  DisposeBaseImage(&image);
  return graph;
}

inline GraphRecord* Graph(int32_t handle) { return GetGraphRecord(handle, 0); }

}  // namespace rzd3d
