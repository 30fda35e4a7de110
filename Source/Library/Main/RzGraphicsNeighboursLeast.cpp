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

// ---- Movie playback: no movies ----
int UpdateMovieFrame(int32_t, int) { return -1; }

// ---- Screen flip and present: the renderer presents, nothing else ----
int PresentScreen() { return IsHardwareInUse() ? Graphics_Hardware_Present() : 0; }
int FlipScreenCore() { return PresentScreen(); }
int FlipScreenEntry() {
  if (IsHardwareInUse()) Graphics_Hardware_BeforeFlip(0);
  return FlipScreenCore();
}

// ---- Graph restore: no graph keeps a restore source yet ----
int KeepGraphRestoreSource(GraphRecord* graph, GraphRestoreSource* source) {
  graph->restoreSource = source;
  return 0;
}
int KeepSubRectRestoreSource(GraphRecord* graph, GraphRecord* sourceGraph) {
  graph->restoreSource = sourceGraph->restoreSource;
  return 0;
}
int ReloadGraphFromImageData(int32_t graph, const BaseImage* image, const BaseImage* alphaImage) {
  return SetGraphImageData(image, alphaImage, 0, 0, graph, 0, 0);
}
int DeleteDeviceLostGraphs() { return 0; }
int RunGraphRestore() { return 0; }
int RestoreGraphsAfterDeviceLoss() { return 0; }
const WChar* GetGraphRestoreFileName(const GraphRestoreSource*) { return nullptr; }

// ---- Drawing: the part draws are not written yet ----
int FillGraphByDrawing(int32_t, int, int, int, int, int, int, int, int) { return -1; }
int FreeVertexArrayWorkBuffer() { return 0; }

// ---- Shader and shadow-map handles: none ----
int32_t GetUserShaderTextureSlot(int) { return -1; }
int QueryShadowMapSize(int32_t, int32_t*, int32_t*) { return -1; }

}  // namespace ReRaz
