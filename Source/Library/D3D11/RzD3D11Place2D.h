// Where the Direct3D 11 renderer places 2D draws: its side of the rules in
// which the renderers' graph quads differ (Graphics/RzGraphDrawPlace.h).
// Portable, so that the host tests run the shared placement under these
// rules too; read by the renderer's 2D draws (Windows/RzD3D11Draw2D.cpp,
// Windows/RzD3D11DrawGraph.cpp).
#pragma once

#include "Graphics/RzGraphDrawPlace.h"

namespace ReRaz {

inline constexpr Place2DPolicy kD3D11Place2D = [] {
  Place2DPolicy p{};
  // Pixel centres at half positions: an edge on the pixel grid maps texels onto pixels.
  p.pixelCentre = 0.0f;
  p.stretchedClipAtCentre = false;  // (no shift to follow)
  p.cutBlendScaled = true;  // a cut blend graph stays registered with a scaled graph
  p.skipTilesBeyondEdge = true;  // as a filled box outside, a tile outside adds no vertices
  // The front-end keeps no blend position for this renderer: (0, 0), relative to the graph.
  p.readsBlendPosition = false;
  p.swapFlatQuad = false;  // a flat quad keeps its corners
  // An outline reversed on one axis keeps that axis reversed, as it always has here.
  p.outlineSwapsBoth = true;
  return p;
}();

}  // namespace ReRaz
