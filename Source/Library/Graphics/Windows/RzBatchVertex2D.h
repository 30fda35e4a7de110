// The pre-transformed 2D vertex formats both hardware renderers batch in:
// untextured, one graph, a graph with a blend graph. Each renderer declares
// these layouts to its device (D3D11 input layouts, D3D9 vertex formats),
// so the offsets below are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ReRaz {

struct BatchVertex2D {
  float x, y, z, rhw;
  uint32_t color;
};
struct BatchVertex2DTex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
struct BatchVertex2DBlend {
  float x, y, z, rhw;
  uint32_t color0, color1;  // diffuse, specular
  float u0, v0;             // the blend graph's coordinates
  float u1, v1;             // the graph's own coordinates
};

static_assert(sizeof(BatchVertex2D) == 20 && offsetof(BatchVertex2D, rhw) == 12 && offsetof(BatchVertex2D, color) == 16,
              "untextured batch vertex");
static_assert(sizeof(BatchVertex2DTex) == 28 && offsetof(BatchVertex2DTex, color) == 16 &&
                  offsetof(BatchVertex2DTex, u) == 20 && offsetof(BatchVertex2DTex, v) == 24,
              "textured batch vertex");
static_assert(sizeof(BatchVertex2DBlend) == 40 && offsetof(BatchVertex2DBlend, color0) == 16 &&
                  offsetof(BatchVertex2DBlend, color1) == 20 && offsetof(BatchVertex2DBlend, u0) == 24 &&
                  offsetof(BatchVertex2DBlend, u1) == 32 && offsetof(BatchVertex2DBlend, v1) == 36,
              "blended batch vertex");

}  // namespace ReRaz
