// The flip's Windows side: the engine's run state. The software renderer's
// present is its own (RzSoftwarePresentWin.cpp).
#include "Graphics/RzScreenFlip.h"
#include "System/RzSystem.h"

namespace ReRaz {

int IsFlipEndRequested() { return IsEngineEndRequested(); }

}  // namespace ReRaz
