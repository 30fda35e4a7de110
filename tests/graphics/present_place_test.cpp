// Where the hardware presents put the screen: window scale, 320 x 240
// emulation, full-screen fit, a maximised window's centring with and without
// the snap of near edges, a toolbar; the clamp of a partial-present
// rectangle; the margins around a centred screen.
#include <gtest/gtest.h>

#include <string>

#include "Graphics/RzPresentPlace.h"

using namespace ReRaz;

namespace {

// Rectangles are compared as text, in the order left, top, right, bottom, so a failed check prints
// all four edges at once.
std::string Str(const PixelRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Value-initialised, so each mode switch a case doesn't set is zero.
PresentPlaceInput Windowed(double sx, double sy) {
  PresentPlaceInput in{};
  in.screenWidth = 640, in.screenHeight = 480;
  in.scaleX = sx, in.scaleY = sy;
  return in;
}

TEST(PresentPlace, DestinationByMode) {
  struct Case {
    const char* name;
    PresentPlaceInput in;
    PixelRect source, destination;
  };
  // Only the source shrinks to 320 x 240. The destination still scales the full screen size: 640 *
  // 1.5 = 960 wide and 480 * 1.0 = 480 high.
  PresentPlaceInput emulated = Windowed(1.5, 1.0);
  emulated.emulate320x240 = 1;
  PresentPlaceInput fitted = Windowed(2.0, 2.0);
  fitted.fullScreen = 1;
  // The fit rectangle wins over the window scale, which would have given 1280 x 960.
  fitted.fit = PixelRect{160, 0, 1120, 720};
  // The fit rectangle and the scale of 2 are still set here, yet the expected destination is the
  // plain 640 x 480.
  PresentPlaceInput ownMode = fitted;
  ownMode.resolutionMode = 2;
  PresentPlaceInput centred = Windowed(1.0, 1.0);
  // (1001 - 640) / 2 is 180.5, cut to 180, and (700 - 480) / 2 is 110.
  centred.centre = 1, centred.areaWidth = 1001, centred.areaHeight = 700;
  PresentPlaceInput near = centred;
  near.areaWidth = 643, near.areaHeight = 481;
  PresentPlaceInput snapped = near;
  // The gaps are 1 left, 2 right, 0 top and 1 bottom. None exceeds the snap of 2, so the screen is
  // stretched to the whole 643 x 481 area.
  snapped.snap = 2;
  PresentPlaceInput farther = snapped;
  farther.areaWidth = 646;  // 3 pixels each side: kept
  PresentPlaceInput smaller = snapped;
  smaller.areaWidth = 600;  // wider than the area: truncated toward zero, no snap
  PresentPlaceInput toolbar = Windowed(1.0, 1.0);
  // The screen sits against the client's bottom edge: 540 - 480 puts its top at 60, not at the
  // toolbar's 30. With sizeSwitch set, it starts right under the toolbar instead.
  toolbar.toolbarHeight = 30, toolbar.clientHeight = 540;
  PresentPlaceInput toolbarSized = toolbar;
  toolbarSized.sizeSwitch = 1;
  // Fractions are dropped, not rounded up: 480 * 1.501 is 720.48 and gives 720.
  const Case cases[] = {
      {"scale 1", Windowed(1.0, 1.0), {0, 0, 640, 480}, {0, 0, 640, 480}},
      {"scale 2 x 1.5, truncated", Windowed(2.0, 1.501), {0, 0, 640, 480}, {0, 0, 1280, 720}},
      {"320 x 240 emulation", emulated, {0, 0, 320, 240}, {0, 0, 960, 480}},
      {"full screen fitted", fitted, {0, 0, 640, 480}, {160, 0, 1120, 720}},
      {"full screen at its own mode", ownMode, {0, 0, 640, 480}, {0, 0, 640, 480}},
      {"centred", centred, {0, 0, 640, 480}, {180, 110, 820, 590}},
      {"centred, no snap", near, {0, 0, 640, 480}, {1, 0, 641, 480}},
      {"centred, near edges snap", snapped, {0, 0, 640, 480}, {0, 0, 643, 481}},
      {"centred, far edges stay", farther, {0, 0, 640, 480}, {3, 0, 643, 481}},
      {"centred in a smaller area", smaller, {0, 0, 640, 480}, {-20, 0, 620, 481}},
      {"below a toolbar, at the bottom", toolbar, {0, 0, 640, 480}, {0, 60, 640, 540}},
      {"below a toolbar, sized window", toolbarSized, {0, 0, 640, 480}, {0, 30, 640, 510}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PresentPlace p = ComputePresentPlace(c.in);
    EXPECT_EQ(Str(c.source), Str(p.source));
    EXPECT_EQ(Str(c.destination), Str(p.destination));
  }
}

TEST(PresentPlace, PartialRectangleIsClampedToTheScreen) {
  struct Case {
    PixelRect in;
    bool kept;
    PixelRect out;
  };
  // Right and bottom are exclusive, which is why a rectangle ending at 0,0 covers no pixel.
  const Case cases[] = {
      {{-10, -10, 50, 50}, true, {0, 0, 50, 50}},
      {{600, 400, 700, 500}, true, {600, 400, 640, 480}},
      {{0, 0, 640, 480}, true, {0, 0, 640, 480}},
      {{700, 0, 800, 50}, false, {}},   // wholly right of the screen
      {{-50, -50, 0, 0}, false, {}},    // ends where the screen begins
      {{10, 10, 10, 40}, false, {}},    // no width
      {{50, 50, 10, 10}, false, {}},    // inverted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Str(c.in));
    // The -1 values are a marker: a refused rectangle must leave the output untouched.
    PixelRect out{-1, -1, -1, -1};
    EXPECT_EQ(c.kept, ClampPresentSource(c.in, 640, 480, &out));
    if (c.kept) EXPECT_EQ(Str(c.out), Str(out));
    else EXPECT_EQ("-1,-1,-1,-1", Str(out));
  }
}

// The slots are top, bottom, left, right. Top and bottom take the full client width, while left
// and right span just the destination's height, so the corners aren't covered twice.
TEST(PresentPlace, MarginsAreTheSidesWhereClientAndDestinationDiffer) {
  const PixelRect client{0, 0, 1000, 700};
  PixelRect m[4];
  ASSERT_EQ(4, PresentMargins(client, PixelRect{180, 110, 820, 590}, m));
  EXPECT_EQ("0,0,1000,110", Str(m[0]));
  EXPECT_EQ("0,590,1000,700", Str(m[1]));
  EXPECT_EQ("0,110,180,590", Str(m[2]));
  EXPECT_EQ("820,110,1000,590", Str(m[3]));
  // The result counts the margins with content, but the slots don't close up: the sides stay in 2
  // and 3 while slot 0 is empty. A caller must not read just the first two.
  ASSERT_EQ(2, PresentMargins(client, PixelRect{180, 0, 820, 700}, m));
  EXPECT_EQ("0,0,0,0", Str(m[0]));
  EXPECT_EQ("0,0,180,700", Str(m[2]));
  EXPECT_EQ("820,0,1000,700", Str(m[3]));
  EXPECT_EQ(0, PresentMargins(client, client, m));
}

}  // namespace
