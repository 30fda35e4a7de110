// Helpers of the Direct3D 9 renderer tests: textures made and pixels read
// back through the renderer's own call layer, quads put through the vertex
// batch the way the graph draws do, a recorder of device calls, and the
// shader path switched on or off.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "D3D9/Windows/RzD3D9Call.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9Shader.h"
#include "D3D9/Windows/RzD3D9State.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsState.h"
#include "System/RzSystem.h"
#include "WindowTestSupport.h"

namespace rzd3d9 {

using namespace ReRaz;

struct Rgba {
  int r, g, b, a;
};

inline bool Near(const Rgba& x, const Rgba& y, int tolerance) {
  return std::abs(x.r - y.r) <= tolerance && std::abs(x.g - y.g) <= tolerance && std::abs(x.b - y.b) <= tolerance;
}

inline std::string Describe(const Rgba& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + ")";
}

// The pixels of render target 0, read back through the call layer.
class TargetPixels {
 public:
  TargetPixels() {
    Graphics_D3D9_FlushVertexBatch(0);
    Graphics_D3D9_EndScene();
    IDirect3DSurface9* target = g_D3D9State.renderTargets[0];
    if (!target) return;
    D3DSURFACE_DESC desc{};
    Direct3DSurface9_GetDesc(target, &desc);
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(Direct3DDevice9_CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                           &copy, nullptr)))
      return;
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(Direct3DDevice9_GetRenderTargetData(target, copy)) &&
        SUCCEEDED(Direct3DSurface9_LockRect(copy, &locked, nullptr, D3DLOCK_READONLY))) {
      width_ = (int)desc.Width;
      height_ = (int)desc.Height;
      pixels_.resize((size_t)width_ * height_);
      for (int y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < width_; ++x) {
          const uint32_t p = row[x];
          pixels_[(size_t)y * width_ + x] = Rgba{(int)(p >> 16 & 0xFF), (int)(p >> 8 & 0xFF), (int)(p & 0xFF),
                                                 (int)(p >> 24)};
        }
      }
      Direct3DSurface9_UnlockRect(copy);
      ok_ = true;
    }
    Direct3D9_ReleaseSurface(copy);
  }
  bool ok() const { return ok_; }
  Rgba at(int x, int y) const { return pixels_[(size_t)y * width_ + x]; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  bool ok_ = false;
  int width_ = 0, height_ = 0;
  std::vector<Rgba> pixels_;
};

// A default-pool A8R8G8B8 texture of the given pixels (0xAARRGGBB, row-major).
inline IDirect3DTexture9* MakeTexture(int width, int height, const std::vector<uint32_t>& argb) {
  IDirect3DTexture9* source = nullptr;
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(Direct3DDevice9_CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr)))
    return nullptr;
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(Direct3DTexture9_LockRect(source, 0, &locked, nullptr, 0))) {
    for (int y = 0; y < height; ++y)
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &argb[(size_t)y * width], width * 4);
    Direct3DTexture9_UnlockRect(source, 0);
    if (SUCCEEDED(Direct3DDevice9_CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                                nullptr)))
      Direct3DDevice9_UpdateTexture(source, texture);
  }
  Direct3D9_ReleaseTexture(source);
  return texture;
}

// Keeps the programmable path on or off for a scope, and makes the next
// draw apply its mode in full.
class ShaderPath {
 public:
  explicit ShaderPath(bool on) : saved_(g_D3D9Shaders.used) {
    g_D3D9Shaders.used = on ? 1 : 0;
    g_D3D9DrawMode.changed = 1;
  }
  ~ShaderPath() {
    g_D3D9Shaders.used = saved_;
    g_D3D9DrawMode.changed = 1;
  }

 private:
  int32_t saved_;
};

// Clears render target 0 to an opaque colour.
inline void ClearTarget(int r, int g, int b) {
  Graphics_D3D9_FlushVertexBatch(0);
  Direct3DDevice9_Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, r, g, b), 1.0f, 0);
}

// One quad through the batch as a graph draw makes it: (x, y)-(x + w, y + h)
// with texture coordinates 0..1 (the blend graph's too), the batch's draw
// colour; -1 when the draw mode refuses it.
inline int DrawQuad(uint32_t flags, IDirect3DBaseTexture9* texture, int x, int y, int w, int h) {
  if (Graphics_D3D9_BeginPrimitive(flags, texture) < 0) return -1;
  const float l = (float)x - 0.5f, t = (float)y - 0.5f, r = l + (float)w, b = t + (float)h;
  const float xs[6] = {l, r, l, r, l, r}, ys[6] = {t, t, b, b, b, t};
  const float us[6] = {0, 1, 0, 1, 0, 1}, vs[6] = {0, 0, 1, 1, 1, 0};
  const D3DCOLOR color = g_D3D9Batch.drawColor;
  uint8_t* p = Graphics_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST);
  for (int i = 0; i < 6; ++i) {
    switch (g_D3D9Batch.textureKind) {
      case 0: reinterpret_cast<D3D9Vertex2D*>(p)[i] = D3D9Vertex2D{xs[i], ys[i], 0, 1, color}; break;
      case 1: reinterpret_cast<D3D9Vertex2DTex*>(p)[i] = D3D9Vertex2DTex{xs[i], ys[i], 0, 1, color, us[i], vs[i]}; break;
      default:
        reinterpret_cast<D3D9Vertex2DBlend*>(p)[i] =
            D3D9Vertex2DBlend{xs[i], ys[i], 0, 1, color, 0xFFFFFFFF, us[i], vs[i], us[i], vs[i]};
        break;
    }
  }
  return 0;
}

// Records the device calls of the layer while it lives, with the vertices
// of the user-pointer draws and the 16-bit indices of the indexed one.
class CallRecorder {
 public:
  struct Call {
    D3D9Call call;
    uint64_t a0, a1, a2;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    uint64_t a3 = 0, a4 = 0, a5 = 0;
    std::vector<float> constants;  // SetVertexShaderConstantF: the registers sent
  };
  CallRecorder() {
    current_ = this;
    D3D9_SetCallObserver(&Observe);
  }
  ~CallRecorder() {
    D3D9_SetCallObserver(nullptr);
    current_ = nullptr;
  }
  const std::vector<Call>& calls() const { return calls_; }
  void Clear() { calls_.clear(); }
  // The value last sent for a render state, or -1.
  int64_t RenderState(D3DRENDERSTATETYPE state) const {
    int64_t value = -1;
    for (const Call& c : calls_)
      if (c.call == D3D9Call_Direct3DDevice9_SetRenderState && c.a0 == (uint64_t)state) value = (int64_t)c.a1;
    return value;
  }
  int64_t StageState(int stage, D3DTEXTURESTAGESTATETYPE type) const {
    int64_t value = -1;
    for (const Call& c : calls_)
      if (c.call == D3D9Call_Direct3DDevice9_SetTextureStageState && c.a0 == (uint64_t)stage && c.a1 == (uint64_t)type)
        value = (int64_t)c.a2;
    return value;
  }
  size_t Count(D3D9Call call) const {
    size_t n = 0;
    for (const Call& c : calls_) n += c.call == call;
    return n;
  }

 private:
  static size_t VerticesOf(uint64_t type, uint64_t primitives) {
    switch ((D3DPRIMITIVETYPE)type) {
      case D3DPT_POINTLIST: return primitives;
      case D3DPT_LINELIST: return 2 * primitives;
      case D3DPT_LINESTRIP: return primitives + 1;
      case D3DPT_TRIANGLELIST: return 3 * primitives;
      default: return primitives + 2;
    }
  }
  static void Observe(D3D9Call call, const uint64_t* a) {
    if (!current_) return;
    Call c{call, a[0], a[1], a[2], {}, {}, a[3], a[4], a[5], {}};
    if (call == D3D9Call_Direct3DDevice9_SetVertexShaderConstantF) {
      const auto* data = reinterpret_cast<const float*>((uintptr_t)a[1]);
      c.constants.assign(data, data + 4 * a[2]);
    } else if (call == D3D9Call_Direct3DDevice9_DrawPrimitiveUP) {
      const auto* data = reinterpret_cast<const uint8_t*>((uintptr_t)a[2]);
      c.vertices.assign(data, data + VerticesOf(a[0], a[1]) * a[3]);
    } else if (call == D3D9Call_Direct3DDevice9_DrawIndexedPrimitiveUP && a[5] == D3DFMT_INDEX16) {
      const auto* data = reinterpret_cast<const uint16_t*>((uintptr_t)a[4]);
      c.indices.assign(data, data + VerticesOf(a[0], a[3]));
      const auto* vertices = reinterpret_cast<const uint8_t*>((uintptr_t)a[6]);
      c.vertices.assign(vertices, vertices + a[2] * a[7]);
    }
    current_->calls_.push_back(std::move(c));
  }
  static inline CallRecorder* current_ = nullptr;
  std::vector<Call> calls_;
};

}  // namespace rzd3d9
