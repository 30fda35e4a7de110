// Helpers of the Direct3D 11 renderer tests: the engine started once per
// program on a real device, the back screen's pixels read through the
// renderer's lock, and graphs made from test images.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Image/RzBaseImage.h"
#include "D3D11/Windows/RzD3D11Call.h"
#include "Graphics/RzGraphicsView.h"
#include "D3D11/Windows/RzD3D11ConstantBuffers.h"
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11Draw.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11State.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"
#include "Image/RzImageDecode.h"
#include "RzPixelModel.h"
#include "System/RzSystem.h"
#include "System/RzWindow.h"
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
    // Through the dispatch: the same read on whichever renderer runs.
    ok_ = Graphics_Hardware_LockDrawScreen(rect, &image, target, graph, 0, 0, 0, 0) == 0;
    if (!ok_) return;
    width_ = image.Width;
    height_ = image.Height;
    pixels_.resize((size_t)width_ * height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        Rgba& p = pixels_[(size_t)y * width_ + x];
        GetBaseImagePixelRgba(&image, x, y, &p.r, &p.g, &p.b, &p.a);
      }
    Graphics_Hardware_UnlockDrawScreen();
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

// A picture as RGBA values, row by row.
struct Image {
  int width = 0, height = 0;
  std::vector<Rgba> pixels;
  const Rgba& at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

// The back screen's 640 x 480 pixels (empty when they cannot be read).
inline Image BackScreenImage() {
  Image out;
  const PixelRect whole{0, 0, kScreenWidth, kScreenHeight};
  ScreenPixels screen(&whole);
  if (!screen.ok()) return out;
  out.width = kScreenWidth;
  out.height = kScreenHeight;
  out.pixels.resize((size_t)out.width * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) out.pixels[(size_t)y * out.width + x] = screen.at(x, y);
  return out;
}

// A PNG file as it is stored (no premultiplication, no colour key); empty on failure.
inline Image LoadPngImage(const std::string& path) {
  Image out;
  std::vector<uint8_t> bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
  }
  BaseImage image{};
  ImageLoadParams params;
  FillImageLoadParams(&params, 0);
  params.PremultiplyAlpha = 0;
  params.UseColorKey = 0;
  if (bytes.empty() ||
      DecodeImageToBaseImage(&params, nullptr, bytes.data(), bytes.size(), 1, 0, 0, 0, &image, nullptr, nullptr) < 0)
    return out;
  out.width = image.Width;
  out.height = image.Height;
  out.pixels.resize((size_t)out.width * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      Rgba& p = out.pixels[(size_t)y * out.width + x];
      GetBaseImagePixelRgba(&image, x, y, &p.r, &p.g, &p.b, &p.a);
    }
  DisposeBaseImage(&image);
  return out;
}

// Pixels of drawn farther than tolerance (per channel) from reference; the
// first few described in firstOut.
inline int CountPixelsOutside(const Image& drawn, const Image& reference, int tolerance, std::string* firstOut) {
  int outside = 0;
  for (int y = 0; y < drawn.height; ++y) {
    for (int x = 0; x < drawn.width; ++x) {
      if (Near(drawn.at(x, y), reference.at(x, y), tolerance)) continue;
      if (++outside <= 4) {
        *firstOut += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + Describe(drawn.at(x, y)) + " want " +
                     Describe(reference.at(x, y));
      }
    }
  }
  return outside;
}

// Writes the picture as a PNG file (alpha 255) for making a reference image,
// and reads it back: a file that does not hold the picture fails the test.
inline void WritePngImage(const Image& image, const char* path) {
  std::vector<uint8_t> rgba;
  rgba.reserve(image.pixels.size() * 4);
  for (const Rgba& p : image.pixels) rgba.insert(rgba.end(), {(uint8_t)p.r, (uint8_t)p.g, (uint8_t)p.b, 255});
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = (png_uint_32)image.width;
  png.height = (png_uint_32)image.height;
  png.format = PNG_FORMAT_RGBA;
  ASSERT_NE(0, png_image_write_to_file(&png, path, 0, rgba.data(), 0, nullptr)) << path << ": " << png.message;
  const Image written = LoadPngImage(path);
  ASSERT_EQ(image.width, written.width) << path;
  ASSERT_EQ(image.height, written.height) << path;
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const Rgba &a = image.pixels[i], &b = written.pixels[i];
    ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << path << ": pixel " << i << " differs";
  }
}

// While it lives the Direct3D 11 back end refuses to start, so an engine
// started then falls back to Direct3D 9: both renderers in one process.
class D3D11Refused {
 public:
  D3D11Refused() : ops_(*GetD3D11BackEndOps()) {
    ops_.Initialize = [] { return -1; };
    SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, &ops_);
  }
  ~D3D11Refused() { SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, nullptr); }
  D3D11Refused(const D3D11Refused&) = delete;
  D3D11Refused& operator=(const D3D11Refused&) = delete;

 private:
  GraphicsBackEndOps ops_;
};

// Seconds on the performance counter (the benchmarks' own timing).
inline double Seconds() {
  static LARGE_INTEGER frequency{};
  if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (double)now.QuadPart / (double)frequency.QuadPart;
}

// Sixteen 32x32 sprites cut from one 128x128 gradient sheet (the sprite
// benchmarks' drawing).
inline void MakeSpriteSheet(int32_t (&sprites)[16]) {
  std::vector<uint32_t> sheet(128 * 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) sheet[(size_t)y * 128 + x] = 0xFF000000u | (uint32_t)(x * 2) << 16 | (uint32_t)(y * 2) << 8;
  const int32_t graph = MakeGraph(128, 128, sheet);
  for (int i = 0; i < 16; ++i) sprites[i] = ReRaz::CreateSubRectGraph((i % 4) * 32, (i / 4) * 32, 32, 32, graph);
}

}  // namespace rzd3d
