// Hooks of the shell's stand-in screens (tests script the menu's commands).
#pragma once

#include <cstdint>

namespace Trelvo {

extern int32_t (*gPauseMenuHook)();

}  // namespace Trelvo
