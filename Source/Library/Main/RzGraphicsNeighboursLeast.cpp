// Stand-ins for the graphics front-end's neighbours whose modules are not
// written yet: each block answers "nothing there" and goes when its module
// lands.
#include "RzGraph.h"
#include "RzGraphicsNeighbours.h"

namespace ReRaz {

// ---- 3D models and Live2D: none exist, none is ever pending ----
int FlushPendingModelDraw() { return 0; }
int DeleteAllModels() { return 0; }
int DeleteAllModelBases() { return 0; }
int DeleteAllLive2DModels() { return 0; }
int ReleaseAllModelVertexBuffers() { return 0; }
int SetupAllModelBaseVertexBuffers(int) { return 0; }

}  // namespace ReRaz
