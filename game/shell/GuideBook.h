// Where the menu loop draws the GUIDE BOOK over the canvas (DrawGuide in
// MainLoop.cpp): a page, the two arrows, the corner image and the page
// number, each at scale 1 with its own point on the canvas. The data tool
// lays the pictures out for these points and the shell's data test checks
// the pages against them.
#pragma once

namespace Trelvo {

struct GuidePoint {
  int x, y;
};

inline constexpr int kGuidePages = 8;
// A page's own point, set on the canvas centre.
inline constexpr GuidePoint kGuidePagePoint = {540, 491};
// The arrow's own point, set this far left of the centre and, mirrored, as
// far right.
inline constexpr GuidePoint kGuideArrowPoint = {70, 55};
inline constexpr int kGuideArrowOffset = 650;
// Where the corner image's top-left pixel lands.
inline constexpr GuidePoint kGuideCornerAt = {-3, -32};
// The page number ("%02d", the game font): its top-left corner and scale.
inline constexpr GuidePoint kGuideNumberAt = {20, 10};
inline constexpr double kGuideNumberScale = 5.0;

}  // namespace Trelvo
