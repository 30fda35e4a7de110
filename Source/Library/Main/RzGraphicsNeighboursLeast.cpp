// Stand-ins for the graphics front-end's neighbours whose modules are not
// written yet: each block answers "nothing there" and goes when its module
// lands.
#include "RzGraph.h"
#include "RzGraphicsNeighbours.h"

namespace ReRaz {

// ---- Fonts and text drawing: no font system yet ----
int InitializeFontSystem() { return 0; }
int TerminateFontSystem() { return 0; }
int32_t EnsureDefaultFont() { return -1; }
int IsFontHandleValid(int32_t) { return 0; }
int GetFontHandleInfo(int32_t, WChar*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) { return -1; }
int GetFontCharSpacing(int32_t) { return -1; }
int SetDefaultFontSettings(const WChar*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int SetDefaultFontCharSpacing(int32_t) { return 0; }

// ---- 3D models and Live2D: none exist, none is ever pending ----
int FlushPendingModelDraw() { return 0; }
int DeleteAllModels() { return 0; }
int DeleteAllModelBases() { return 0; }
int DeleteAllLive2DModels() { return 0; }

}  // namespace ReRaz
