// What the filter modules share among themselves: the renderer's filter
// operations as the door and the type functions choose them, and the in-place
// clear of the down-scaling filter. Used by RzFilterDoor.cpp,
// RzFilterImages.cpp and RzFilterSoftware.cpp only.
#pragma once

#include <cstdint>

#include "Graphics/RzGraphicsDispatch.h"

namespace ReRaz {

// The active renderer's table when it frames filter runs itself (its begin,
// pass-begin and pass-end operations exist), else null: the door frames.
const GraphicsBackEndOps* FilterFramingOps();
// That table while pixel shaders are usable too, else null. A type function
// hands its work to the renderer only when this is set and the type's own
// member is not null.
const GraphicsBackEndOps* FilterShaderOps();
// Writes transparent black over (x, y, width, height) of a graph; failures
// are ignored (the filter's own result still lands).
void ClearGraphRectTransparent(int32_t graph, int x, int y, int width, int height);

}  // namespace ReRaz
