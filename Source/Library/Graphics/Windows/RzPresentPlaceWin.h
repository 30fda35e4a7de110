// The inputs of the present placement (RzPresentPlace.h) as the front-end and
// the window hold them, for both hardware renderers' presents; each renderer
// then gives the area a maximised window centres the screen in.
#pragma once

#include "Graphics/RzPresentPlace.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

// Screen size, full-screen mode and fit, scale rates, emulation, the
// maximised window's centring switch, toolbar and client height.
PresentPlaceInput ReadPresentPlaceInput(const EngineWindowState& window, int clientHeight);

}  // namespace ReRaz
