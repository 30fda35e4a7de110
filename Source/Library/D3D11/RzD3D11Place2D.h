// Where the Direct3D 11 renderer places 2D draws: its side of the rules in
// which the renderers' graph quads differ (Graphics/RzGraphDrawPlace.h).
// Portable, so that the host tests run the shared placement under these
// rules too; read by the renderer's 2D draws (Windows/RzD3D11Draw2D.cpp,
// Windows/RzD3D11DrawGraph.cpp).
#pragma once

#include "Graphics/RzGraphDrawPlace.h"

namespace ReRaz {

inline constexpr Place2DPolicy kD3D11Place2D{
    0.0f,   // pixel centres at half positions: an edge on the pixel grid maps texels onto pixels
    false,  // (no shift to follow)
    true,   // a cut blend graph stays registered with a scaled graph
    true,   // as a filled box outside, a tile outside adds no vertices
    false,  // the front-end keeps no blend position for this renderer: (0, 0), relative to the graph
    false,  // a flat quad keeps its corners
    true,   // an outline reversed on one axis keeps that axis reversed, as it always has here
};

}  // namespace ReRaz
