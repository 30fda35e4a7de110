// The screen flip's state. The flip (RzScreenFlip.cpp) owns it; the renderers'
// draw-call notice (RzGraphicsView.cpp) counts into it without reaching the flip.
#pragma once

#include <cstdint>

namespace ReRaz {

struct FlipState {
  int32_t inFlip;              // the message pump tests it
  int32_t drawingOnScreenLog;  // a flip started meanwhile returns at once
  int32_t drawScreenLocked;
  uint32_t drawCalls;  // the renderers count the draw calls of the current frame
  uint32_t previousFrameDrawCalls;
};
extern FlipState g_Flip;

}  // namespace ReRaz
