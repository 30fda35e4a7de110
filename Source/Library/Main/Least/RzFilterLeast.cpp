// Stand-in for the image filters: graphs are left unchanged until the filter
// module lands. Called by the game's frame drawing.
#include <cstdarg>
#include <cstdint>

#include "RzLeast.h"

namespace ReRaz {

// Filters leave the graph as it is until the filter module lands.
int ApplyGraphFilter(int32_t graph, int filterType, ...) { return 0; }
int ApplyGraphBlend(int32_t graph, int32_t blendGraph, int ratio, int blendType, ...) { return 0; }
int SetFilterOptionInverted(int flag) { return 0; }

}  // namespace ReRaz
