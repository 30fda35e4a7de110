// ClipRectangle (RzClipRect.h).
#include "RzClipRect.h"

namespace ReRaz {

namespace {
// Fits a rectangle into an area by collapsing reversed edges, then clamping each edge separately.
int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }
}  // namespace

int ClipRectangle(PixelRect* rect, const PixelRect* area) {
  // In an area from 0 to 640, left 700 and right 600 first both become 700, then 640.
  if (rect->right < rect->left) rect->right = rect->left;
  if (rect->bottom < rect->top) rect->bottom = rect->top;
  rect->bottom = Clamp(rect->bottom, area->top, area->bottom);
  rect->top = Clamp(rect->top, area->top, area->bottom);
  rect->right = Clamp(rect->right, area->left, area->right);
  rect->left = Clamp(rect->left, area->left, area->right);
  return 0;
}

}  // namespace ReRaz
