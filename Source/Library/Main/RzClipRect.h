// Clipping a rectangle (left, top, right, bottom) to an area: shared by the
// string drawing, the software renderer and the renderers' window code.
#pragma once

#include "RzPixelConvert.h"

namespace ReRaz {

// First makes right >= left and bottom >= top, then clamps bottom, top,
// right and left into the area; a rectangle outside the area ends empty on
// the area's nearest border. 0.
int ClipRectangle(PixelRect* rect, const PixelRect* area);

}  // namespace ReRaz
