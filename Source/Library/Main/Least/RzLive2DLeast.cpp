// The least of the Live2D runtime that start-up, shutdown and the graphics
// shutdown need: no Live2D core library is loaded and no Live2D model exists.
// Replaced by the Live2D module.
#include "RzLeast.h"

#include "../RzGraphicsNeighbours.h"

namespace ReRaz {

int InitializeLive2D() { return -1; }
int TerminateLive2D() { return 0; }
int DeleteAllLive2DModels() { return 0; }

}  // namespace ReRaz
