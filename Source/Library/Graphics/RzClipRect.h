// Clipping a rectangle (left, top, right, bottom) to an area: shared by the
// string drawing, the software renderer and the renderers' window code.
// Inline: small draws clip once per call.
#pragma once

#include "Image/RzPixelConvert.h"

namespace ReRaz {

namespace cliprect {
inline int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }
}  // namespace cliprect

// First makes right >= left and bottom >= top, then clamps bottom, top,
// right and left into the area; a rectangle outside the area ends empty on
// the area's nearest border. 0.
inline int ClipRectangle(PixelRect* rect, const PixelRect* area) {
  if (rect->right < rect->left) rect->right = rect->left;
  if (rect->bottom < rect->top) rect->bottom = rect->top;
  rect->bottom = cliprect::Clamp(rect->bottom, area->top, area->bottom);
  rect->top = cliprect::Clamp(rect->top, area->top, area->bottom);
  rect->right = cliprect::Clamp(rect->right, area->left, area->right);
  rect->left = cliprect::Clamp(rect->left, area->left, area->right);
  return 0;
}

}  // namespace ReRaz
