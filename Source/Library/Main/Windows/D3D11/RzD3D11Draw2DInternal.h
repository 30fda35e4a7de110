// What the two files of the 2D primitives share (RzD3D11Draw2D.cpp:
// untextured shapes; RzD3D11DrawGraph.cpp: graphs and caller vertex arrays):
// the vertex formats of the batch and the draw-state reads. Nothing else
// includes it.
#pragma once

#include "RzD3D11.h"

namespace ReRaz {
namespace d3d11draw {

struct Vertex0 {
  float x, y, z, rhw;
  uint32_t color;
};
struct Vertex1 {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
struct Vertex2 {
  float x, y, z, rhw;
  uint32_t color0, color1;
  float u0, v0;  // blend graph
  float u1, v1;  // graph
};
static_assert(sizeof(Vertex0) == 20 && sizeof(Vertex1) == 28 && sizeof(Vertex2) == 40, "vertex formats");

inline constexpr uint32_t kPointList = D3D11_PRIMITIVE_TOPOLOGY_POINTLIST;
inline constexpr uint32_t kLineList = D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
inline constexpr uint32_t kTriangleList = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
inline constexpr int kDirectChunk = 2000;

inline const DrawState& Front() { return *FrontView().draw; }

inline float Z() { return Front().drawDepth2D; }

inline bool NeedsSetup(uint32_t flags) {
  return Front().stateDirty || g_D3D11DrawMode.setupStale || g_D3D11DrawMode.lastSetupFlags != flags;
}

}  // namespace d3d11draw
}  // namespace ReRaz
