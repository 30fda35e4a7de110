// Where the Direct3D 9 renderer places 2D draws: its side of the rules in
// which the renderers' graph quads differ (Graphics/RzGraphDrawPlace.h).
// Pixel centres lie on whole coordinates on this device, so quads sit half a
// pixel up and left of the front-end's positions and cover the pixels, and
// put texels on the pixels, that they do on Direct3D 11. Portable, so that
// the host tests run the shared placement under these rules too; read by the
// renderer's 2D draws (Windows/RzD3D9Draw2D.cpp).
#pragma once

#include "Graphics/RzGraphDrawPlace.h"

namespace ReRaz {

inline constexpr Place2DPolicy kD3D9Place2D = [] {
  Place2DPolicy p{};
  p.pixelCentre = 0.5f;  // see above
  // A stretched draw's cut edges fall where the pixels it covers end.
  p.stretchedClipAtCentre = true;
  p.cutBlendScaled = false;  // cut blend coordinates move by the unscaled distance
  p.skipTilesBeyondEdge = false;  // a draw wholly outside sets no texture at all
  p.readsBlendPosition = true;  // the blend graph goes where the front-end's blend position puts it
  p.swapFlatQuad = true;  // a flat quad is drawn turned like one that faces away
  // An outline reversed on one axis is drawn as the same rectangle in order.
  p.outlineSwapsBoth = false;
  return p;
}();

}  // namespace ReRaz
