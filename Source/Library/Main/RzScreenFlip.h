// The flip's own state and the platform's part of it. The public flip and
// lock functions are declared in RzGraphics.h.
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

// ---- Platform side (Windows/RzScreenFlipWin.cpp, Posix/RzScreenFlipPosix.cpp) ----
// 1 once the engine's end has been requested.
int IsFlipEndRequested();
// Shows the software screen image in the output window; 0 (also when there
// is nothing to show).
int PresentSoftwareScreen();
// Frees what the software present keeps between presents (the software
// screen images are going).
void ReleaseSoftwarePresent();

}  // namespace ReRaz
