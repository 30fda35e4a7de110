// Where a hardware present puts the screen: the part of the sub back buffer
// it shows and the rectangle of the window it fills (scaled by the window's
// rates, fitted into the display in full screen, centred in a maximised
// window, kept below a toolbar), the clamp of a partial-present rectangle and
// the margins a centred screen leaves in the client area. Pure arithmetic on
// values the caller reads, shared by both hardware renderers' presents; each
// renderer says what a maximised window centres the screen in.
#pragma once

#include "Image/RzPixelConvert.h"

namespace ReRaz {

struct PresentPlaceInput {
  int screenWidth, screenHeight;
  int fullScreen;           // not in window mode
  int resolutionMode;       // the full-screen resolution mode
  PixelRect fit;            // the screen fitted into the display (full screen)
  double scaleX, scaleY;    // the window scale rates
  int emulate320x240;
  int centre;               // maximised, and neither sizing switch is set
  int areaWidth, areaHeight;  // what a centred screen is centred in
  int snap;                 // an edge this close to the area's edge takes that edge
  int toolbarHeight;        // 0: no toolbar
  int clientHeight;
  int sizeSwitch;           // the window's size was set explicitly
};

struct PresentPlace {
  PixelRect source;       // in the sub back buffer
  PixelRect destination;  // in the window
};

PresentPlace ComputePresentPlace(const PresentPlaceInput& in);

// A partial-present rectangle clamped to the screen; false when nothing of it
// lies on the screen.
bool ClampPresentSource(const PixelRect& rect, int screenWidth, int screenHeight, PixelRect* out);

// The client area outside the destination: above, below, left and right, in
// that order. A side whose client and destination edges agree is empty
// (left == right or top == bottom). The number of non-empty margins.
int PresentMargins(const PixelRect& client, const PixelRect& destination, PixelRect margins[4]);

}  // namespace ReRaz
