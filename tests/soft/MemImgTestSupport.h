// Helpers of the software renderer's tests: owned memory images, pixel
// access, and one draw state applied both to the engine and to the model.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Software/RzMemImg.h"
#include "RzMemImgModel.h"

namespace rztest {

// A memory image released with the owner.
struct Img {
  ReRaz::MemImg m{};
  Img() = default;
  Img(int w, int h, int type, int palette = 0, int alpha = 0, int aux = 0, uint32_t key = 0, int pitch = -1) {
    ReRaz::InitializeMemImg(&m, w, h, pitch, key, type, palette, alpha, aux, nullptr);
  }
  Img(const Img&) = delete;
  Img& operator=(const Img&) = delete;
  ~Img() { ReRaz::TerminateMemImg(&m); }
  ReRaz::MemImg* operator&() { return &m; }
  ReRaz::MemImgBase* base() const { return m.Base; }
  int bpp() const { return m.Base->Format->PixelBytes; }
  uint8_t* at(int x, int y) const { return m.Pixels + (int64_t)y * m.Base->Pitch + (int64_t)x * bpp(); }
  uint32_t get(int x, int y) const {
    uint32_t v = 0;
    std::memcpy(&v, at(x, y), bpp());
    return v;
  }
  void set(int x, int y, uint32_t v) { std::memcpy(at(x, y), &v, bpp()); }
  void fill(uint32_t v) {
    for (int y = 0; y < m.Height; ++y)
      for (int x = 0; x < m.Width; ++x) set(x, y, v);
  }
  // All bytes of the whole buffer (pitch padding included).
  std::vector<uint8_t> bytes() const {
    const uint8_t* b = m.Base->PixelBuffer;
    return std::vector<uint8_t>(b, b + (size_t)m.Base->Pitch * m.Base->Height);
  }
  void setBytes(const std::vector<uint8_t>& v) { std::memcpy(m.Base->PixelBuffer, v.data(), v.size()); }
};

// Puts a model draw state into the engine's globals.
inline void ApplyState(const rzmodel::State& s) {
  ReRaz::SetMemImgBlendMode(s.mode, s.param);
  ReRaz::SetMemImgDrawBright(s.bright);
  ReRaz::SetMemImgDrawArea(&s.area);
  ReRaz::MakeMemImgBlendGraphRampTable(s.rampBorder, s.rampRange);
}

inline rzmodel::State StateFor(int mode, int param, uint32_t bright, ReRaz::PixelRect area) {
  rzmodel::State s;
  s.mode = mode;
  s.param = param;
  s.bright = bright;
  s.area = area;
  return s;
}

}  // namespace rztest
