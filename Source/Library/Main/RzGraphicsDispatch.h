// Dispatch of the graphics front-end's hardware operations to the renderer
// chosen at start-up.
#pragma once

namespace ReRaz {

// 1 when the renderer's display objects exist.
int Graphics_Hardware_IsDisplayReady();

}  // namespace ReRaz
