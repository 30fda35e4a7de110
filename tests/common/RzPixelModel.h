// The plain CPU model of what a renderer writes into an 8-bit target, which
// the renderers' pixel tests (Direct3D 11, Direct3D 9, software) compare
// their read-back pixels with: per channel, the formula of each blend mode
// the game draws with, written as plainly as possible, in 64-bit integers
// with an explicit floor. Sources are exact fractions, so the model never
// rounds twice; a renderer may differ from it by its own rounding (the tests
// say by how much).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rztest {

struct Rgba {
  int r, g, b, a;
};

inline bool operator==(const Rgba& x, const Rgba& y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; }

inline std::string Describe(const Rgba& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + ")";
}

// Colour within tolerance per channel (alpha not compared: the targets the
// renderers read back keep no meaningful alpha).
inline bool Near(const Rgba& x, const Rgba& y, int tolerance) {
  auto close = [tolerance](int p, int q) { return p - q <= tolerance && q - p <= tolerance; };
  return close(x.r, y.r) && close(x.g, y.g) && close(x.b, y.b);
}

// Values are kept exactly as multiples of 1 / kOne: a colour channel c in
// 0..255 is c * kOne, an alpha f in 0..1 is f * kOne. kOne = 255 * 255, so
// both a byte / 255 and a product of two bytes / 255^2 are whole numbers.
constexpr int64_t kOne = 255 * 255;

// floor(n / d) for d > 0, also for a negative n.
inline int64_t FloorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

inline int Clamp8(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : (int)v; }

// What the pixel stage hands the blend unit for one pixel: colour channels
// (kOne units of 0..255) and alpha (kOne units of 0..1).
struct SourcePixel {
  int64_t r, g, b, a;
};

// The blend unit, one channel: source s with alpha a over destination d.
//   0 none:        s
//   1 alpha:       s * a + d * (1 - a)
//   2 add:         s * a + d, at most 255
//   3 subtract:    d - s * a, at least 0
//   17 premultiplied alpha (s already multiplied by a): s + d * (1 - a), at most 255
inline int BlendChannel(int mode, int64_t s, int64_t a, int d) {
  const int64_t one2 = kOne * kOne;
  switch (mode) {
    case 0: return Clamp8(FloorDiv(s, kOne));
    case 1: return Clamp8(FloorDiv(s * a + d * kOne * (kOne - a), one2));
    case 2: return Clamp8(FloorDiv(s * a + d * one2, one2));
    case 3: return Clamp8(FloorDiv(d * one2 - s * a, one2));
    default: return Clamp8(FloorDiv(s * kOne + d * kOne * (kOne - a), one2));  // 17
  }
}

inline Rgba BlendPixel(int mode, const SourcePixel& s, const Rgba& d) {
  return Rgba{BlendChannel(mode, s.r, s.a, d.r), BlendChannel(mode, s.g, s.a, d.g), BlendChannel(mode, s.b, s.a, d.b),
              255};
}

// An untextured primitive of colour c drawn in mode with parameter p (the
// alpha of every mode but 0; mode 17 premultiplies the colour by it).
inline SourcePixel UntexturedSource(int mode, int p, const Rgba& c) {
  const int64_t alpha = mode == 0 ? 255 : p;
  const int64_t scale = mode == 17 ? alpha * 255 : kOne;
  return SourcePixel{c.r * scale, c.g * scale, c.b * scale, alpha * 255};
}

// A texel t (straight alpha; colour already premultiplied for mode 17) drawn
// in mode with parameter p. A graph's alpha takes part in every mode, so mode
// 0 blends as mode 1 with parameter 255.
inline SourcePixel TexelSource(int mode, int p, const Rgba& t) {
  const int64_t param = mode == 0 ? 255 : p;
  const int64_t scale = mode == 17 ? param * 255 : kOne;
  return SourcePixel{t.r * scale, t.g * scale, t.b * scale, t.a * param};
}

// The blend mode a texel draw in mode takes at the blend unit.
inline int TexelBlendMode(int mode) { return mode == 0 ? 1 : mode; }

// A CPU model of a target: what drawing each pixel in turn leaves.
class Canvas {
 public:
  Canvas(int width, int height, const Rgba& background)
      : width_(width), height_(height), pixels_((size_t)width * height, background) {}
  int width() const { return width_; }
  int height() const { return height_; }
  Rgba& at(int x, int y) { return pixels_[(size_t)y * width_ + x]; }
  const Rgba& at(int x, int y) const { return pixels_[(size_t)y * width_ + x]; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  // Blends a source pixel in mode; nothing outside the target.
  void Blend(int x, int y, int mode, const SourcePixel& s) {
    if (Inside(x, y)) at(x, y) = BlendPixel(mode, s, at(x, y));
  }
  void Plot(int x, int y, const Rgba& c, int mode, int p) { Blend(x, y, mode, UntexturedSource(mode, p, c)); }
  void PlotTexel(int x, int y, const Rgba& t, int mode, int p) {
    Blend(x, y, TexelBlendMode(mode), TexelSource(mode, p, t));
  }

 private:
  int width_, height_;
  std::vector<Rgba> pixels_;
};

}  // namespace rztest
