// Canary-bordered memory images for the software renderer's fuzz targets: an
// image whose pixels live inside a guarded buffer, and a view inside it; a
// check that nothing outside the view changed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "Software/RzMemImg.h"

constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuard = 0xA5;

struct GuardedImage {
  std::vector<uint8_t> buffer;  // guard, pixels, guard
  ReRaz::MemImg image{};
  ReRaz::MemImg view{};
  int vx = 0, vy = 0;

  // A w x h image of the type with a view of (vw, vh) at (vx, vy); false when
  // the sizes are refused.
  bool Make(int w, int h, int type, int palette, int alpha, uint32_t key, int vxIn, int vyIn, int vw, int vh,
            FuzzInput& in) {
    const ReRaz::ColorData* c = ReRaz::GetMemImgColorData(type, alpha, palette);
    if (!c || w <= 0 || h <= 0) return false;
    const int bpp = palette ? 1 : c->PixelBytes;
    const int pitch = w * bpp + (in.Byte() & 7);
    buffer.assign((size_t)pitch * h + 2 * kGuardBytes, kGuard);
    for (size_t i = kGuardBytes; i < buffer.size() - kGuardBytes; ++i) buffer[i] = in.Byte();
    if (ReRaz::InitializeMemImg(&image, w, h, pitch, key, type, palette, alpha, 0, buffer.data() + kGuardBytes) != 0)
      return false;
    ReRaz::MakeDerivedMemImg(&view, &image, vxIn, vyIn, vw, vh);
    if (!ReRaz::CheckValidMemImg(&view)) return false;
    vx = vxIn;
    vy = vyIn;
    return true;
  }
  ~GuardedImage() {
    ReRaz::TerminateMemImg(&view);
    ReRaz::TerminateMemImg(&image);
  }
  std::vector<uint8_t> Snapshot() const { return buffer; }
  // Aborts when a byte outside the view (guards, padding, the rest of the
  // image) changed.
  void CheckOutside(const std::vector<uint8_t>& before) const {
    const ReRaz::MemImgBase* b = image.Base;
    const int bpp = b->Format->PixelBytes;
    for (size_t i = 0; i < buffer.size(); ++i) {
      if (buffer[i] == before[i]) continue;
      const int64_t at = (int64_t)i - (int64_t)kGuardBytes;
      const int64_t y = at >= 0 ? at / b->Pitch : -1, xb = at >= 0 ? at % b->Pitch : -1;
      const bool inside = y >= vy && y < vy + view.Height && xb >= (int64_t)vx * bpp &&
                          xb < (int64_t)(vx + view.Width) * bpp;
      if (!inside) {
        std::fprintf(stderr, "byte %zu outside the view changed\n", i);
        std::abort();
      }
    }
  }
};
