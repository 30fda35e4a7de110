// Where a hardware present puts the screen (see RzPresentPlace.h).
#include "Graphics/RzPresentPlace.h"

namespace ReRaz {

namespace {

bool Empty(const PixelRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// An edge near its bound takes the bound, so that no sliver of margin is left.
int Snap(int edge, int bound, int snap) { return edge - bound <= snap && bound - edge <= snap ? bound : edge; }

}  // namespace

PresentPlace ComputePresentPlace(const PresentPlaceInput& in) {
  PresentPlace p{};
  p.source = PixelRect{0, 0, in.screenWidth, in.screenHeight};
  p.destination = p.source;
  if (in.fullScreen) {
    // Mode 2 keeps the screen at its own size in the top left; the other modes use the fitted
    // rectangle. The window scale plays no part in full screen.
    if (in.resolutionMode != 2) p.destination = in.fit;
    return p;
  }
  if (in.emulate320x240) {
    p.source = PixelRect{0, 0, 320, 240};
    // The 320x240 corner fills a scaled 640x480 area: a scale of 1.5 gives 960x720. Centring and
    // the toolbar are skipped.
    p.destination = PixelRect{0, 0, (int)(640 * in.scaleX), (int)(480 * in.scaleY)};
    return p;
  }
  const int width = (int)(in.screenWidth * in.scaleX), height = (int)(in.screenHeight * in.scaleY);
  PixelRect& d = p.destination;
  d = PixelRect{0, 0, width, height};
  if (in.centre) {
    d.left = (in.areaWidth - width) / 2;
    d.top = (in.areaHeight - height) / 2;
    d.right = d.left + width;
    d.bottom = d.top + height;
    // Each edge snaps by itself, so the picture may stretch slightly. A width of 1270 in an area
    // of 1280 runs from 5 to 1275, and a snap of 8 makes it 0 to 1280.
    if (in.snap > 0) {
      d.left = Snap(d.left, 0, in.snap);
      d.top = Snap(d.top, 0, in.snap);
      d.right = Snap(d.right, in.areaWidth, in.snap);
      d.bottom = Snap(d.bottom, in.areaHeight, in.snap);
    }
  }
  // The toolbar replaces only the vertical place. Without sizeSwitch the picture rests on the
  // client's bottom: a client height of 520 and a picture of 480 give a top of 40.
  if (in.toolbarHeight > 0) {
    if (in.sizeSwitch) {
      d.top = in.toolbarHeight;
      d.bottom = height + d.top;
    } else {
      d.bottom = in.clientHeight;
      d.top = d.bottom - height;
    }
  }
  return p;
}

bool ClampPresentSource(const PixelRect& rect, int screenWidth, int screenHeight, PixelRect* out) {
  PixelRect r = rect;
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right > screenWidth) r.right = screenWidth;
  if (r.bottom > screenHeight) r.bottom = screenHeight;
  // On failure the output is left untouched.
  if (Empty(r)) return false;
  *out = r;
  return true;
}

int PresentMargins(const PixelRect& client, const PixelRect& destination, PixelRect margins[4]) {
  const PixelRect& c = client;
  const PixelRect& d = destination;
  // The upper and lower margins take the full client width and the side ones only the
  // destination's height, so the corners are not covered twice.
  margins[0] = PixelRect{c.left, c.top, c.right, d.top};
  margins[1] = PixelRect{c.left, d.bottom, c.right, c.bottom};
  margins[2] = PixelRect{c.left, d.top, d.left, d.bottom};
  margins[3] = PixelRect{d.right, d.top, c.right, d.bottom};
  int count = 0;
  for (int i = 0; i < 4; ++i) {
    // Empty margins keep their slot, so a caller must look at all four entries and not just the
    // first count of them.
    if (Empty(margins[i])) margins[i] = PixelRect{0, 0, 0, 0};
    else ++count;
  }
  return count;
}

}  // namespace ReRaz
