// The flip's own state (RzFlipState.h) and the platform's part of it: the end
// request here, the software present (RzSoftwarePresent.h). The public flip and
// lock functions are declared in RzGraphics.h.
#pragma once

#include "Graphics/RzFlipState.h"
#include "Software/RzSoftwarePresent.h"

namespace ReRaz {

// ---- Platform side (Windows/RzScreenFlipWin.cpp, Posix/RzScreenFlipPosix.cpp) ----
// 1 once the engine's end has been requested.
int IsFlipEndRequested();

}  // namespace ReRaz
