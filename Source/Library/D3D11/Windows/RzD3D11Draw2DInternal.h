// What the two files of the 2D primitives share (RzD3D11Draw2D.cpp:
// untextured shapes; RzD3D11DrawGraph.cpp: graphs and caller vertex arrays):
// the vertex formats of the batch, the draw-state reads and the entry test.
// Nothing else includes it.
#pragma once

#include <cstdint>

#include "D3D11/Windows/RzD3D11Call.h"
// After the call layer's platform headers.
#include "Graphics/RzGraphicsView.h"
#include "D3D11/Windows/RzD3D11Draw.h"
#include "D3D11/RzD3D11Place2D.h"
#include "Graphics/RzGraphDrawPlace.h"
#include "Model/RzModel.h"
#include "Graphics/Windows/RzBatchVertex2D.h"

namespace ReRaz {
namespace d3d11draw {

using Vertex0 = BatchVertex2D;
using Vertex1 = BatchVertex2DTex;
using Vertex2 = BatchVertex2DBlend;

inline constexpr uint32_t kPointList = D3D11_PRIMITIVE_TOPOLOGY_POINTLIST;
inline constexpr uint32_t kLineList = D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
inline constexpr uint32_t kTriangleList = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;

inline const DrawState& Front() { return *FrontView().draw; }

inline float Z() { return Front().drawDepth2D; }

inline bool NeedsSetup(uint32_t flags) {
  return Front().stateDirty || g_D3D11DrawMode.setupStale || g_D3D11DrawMode.lastSetupFlags != flags;
}

// The first thing every batched 2D draw does (false: return -1).
inline bool StartDraw2D() { return ReadyFor2DDraw(g_D3D11.device); }

}  // namespace d3d11draw
}  // namespace ReRaz
