// The end of a drawn frame: the flip (on-screen log, present, frame times and
// counters), the CPU lock of the draw target's pixels, the conversion of
// desktop positions to screen positions in full screen, the flush of every
// pending batch, and whether a flip or a mode change is running.
#include "Core/RzClock.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphDraw.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Model/RzModel.h"
#include "Graphics/RzOnScreenLog.h"
#include "Graphics/RzScreenFlip.h"

namespace ReRaz {

// Ends a frame by flushing the pending mask rectangle, drawing the on-screen log when its flag is
// set, presenting through the renderer in use and then rolling the present times and the draw-call
// counter. g_Flip is shared by the functions here: it marks a flip in progress, log drawing inside
// it and an open pixel lock, which UnlockDrawScreen closes. Present, lock and unlock go through
// the operations table picked by IsHardwareInUse().
FlipState g_Flip;

int FlipScreenCore() {
  FlipState& f = g_Flip;
  f.inFlip = 1;
  // A flip requested from within DrawOnScreenLog ends here with 0 and presents nothing, so drawing
  // the log cannot recurse into another flip.
  if (f.drawingOnScreenLog) {
    f.inFlip = 0;
    return 0;
  }
  if (GetEngineRunState() != 2 || IsFlipEndRequested()) {
    f.inFlip = 0;
    return -1;
  }
  FlushPendingMaskRect();
  DrawState& s = g_DrawState;
  if (GetOnScreenLogDrawFlag()) {
    // The log is drawn with a full-screen clip, no blending and full brightness. The caller's
    // values are copied first because s refers to the live state, which no longer holds them
    // afterwards.
    const PixelRect area = s.drawArea;
    const int mode = s.blendMode, param = s.blendParam;
    const uint32_t bright = s.drawBright;
    int32_t width, height;
    GetScreenSize(&width, &height);
    SetDrawClipRect(0, 0, width, height);
    SetBlendModeParam(kDrawBlendNone, 0);
    SetBrightColor(255, 255, 255);
    f.drawingOnScreenLog = 1;
    DrawOnScreenLog();
    f.drawingOnScreenLog = 0;
    SetDrawClipRect(area.left, area.top, area.right, area.bottom);
    SetBlendModeParam(mode, param);
    // The brightness is packed with red in bits 16 to 23, so 0x00FF8040 goes back as 255, 128, 64.
    SetBrightColor((int)(bright >> 16 & 0xFF), (int)(bright >> 8 & 0xFF), (int)(bright & 0xFF));
  }
  const int result = PresentScreen();
  // The old time must move before it is overwritten. The new one is read after the present
  // returns, so it includes any time spent waiting there.
  g_Graphics.previousPresentTime = g_Graphics.lastPresentTime;
  g_Graphics.lastPresentTime = GetRawTimerCount();
  f.previousFrameDrawCalls = f.drawCalls;
  f.drawCalls = 0;
  f.inFlip = 0;
  return result;
}

int FlipScreen() { return FlipScreenCore(); }

int FlipScreenEntry() {
  if (IsHardwareInUse()) Graphics_Hardware_BeforeFlip(0);
  return FlipScreenCore();
}

int PresentScreen() {
  GraphicsPlatform::EnsureWinApi();
  return DrawOps(IsHardwareInUse()).Present();
}

int LockDrawScreen(const PixelRect* rect, BaseImage* image, int32_t target, int surface, int level, int option1,
                   int option2) {
  // A target of -1 means the current draw target, whose own surface and level then replace the
  // arguments.
  if (target == -1) {
    target = g_DrawState.drawTarget[0];
    surface = g_DrawState.drawTargetSurface[0];
    level = g_DrawState.drawTargetMipLevel[0];
  } else {
    if (surface == -1) surface = 0;
    if (level == -1) level = 0;
  }
  GraphRecord* graph = target >= 0 ? GetGraphRecord(target, 0) : nullptr;
  int32_t width, height;
  if (graph && option1 == 1 && IsHardwareInUse() && graph->image && option2 >= 0 &&
      option2 < graph->image->tileCount) {
    // A read-only lock of one texture tile, in that texture's coordinates.
    width = graph->image->tiles[option2].textureWidth;
    height = graph->image->tiles[option2].textureHeight;
  } else if (graph) {
    GetMipmapLevelSize(graph->width, graph->height, level, &width, &height);
  } else {
    width = g_DrawState.drawTargetWidth;
    height = g_DrawState.drawTargetHeight;
  }
  // The rectangle is refused, not clipped, when empty or partly outside. On a 640 pixel wide
  // target a right edge of 640 passes and 641 fails.
  if (!(0 <= rect->left && rect->left < rect->right && rect->right <= width && 0 <= rect->top &&
        rect->top < rect->bottom && rect->bottom <= height)) {
    return -1;
  }
  if (DrawOps(IsHardwareInUse()).LockDrawScreen(rect, image, target, graph, surface, level, option1, option2) < 0) {
    return -1;
  }
  g_Flip.drawScreenLocked = 1;
  return 0;
}

int UnlockDrawScreen() {
  if (!g_Flip.drawScreenLocked) return 0;
  DrawOps(IsHardwareInUse()).UnlockDrawScreen();
  g_Flip.drawScreenLocked = 0;
  return 0;
}

int WindowToScreenPos(int x, int y, int32_t* screenX, int32_t* screenY) {
  // The monitor the device is on: the primary one of the display table.
  const DisplayTable& table = g_DisplayTable;
  if (table.entries && table.primaryIndex >= 0 && table.primaryIndex < table.count) {
    x -= table.entries[table.primaryIndex].left;
    y -= table.entries[table.primaryIndex].top;
  }
  ComputeWindowFitScale();
  const ScreenSettings& s = g_Screen;
  const int fitWidth = s.fitRight - s.fitLeft, fitHeight = s.fitBottom - s.fitTop;
  // With a fit area from 240 to 1680 and a 640 pixel wide screen, x = 960 gives 720 * 640 / 1440 =
  // 320. Positions beside the fit area give results outside the screen, and an empty fit area
  // leaves the output unwritten.
  if (screenX && fitWidth != 0) *screenX = (x - s.fitLeft) * s.width / fitWidth;
  if (screenY && fitHeight != 0) *screenY = (y - s.fitTop) * s.height / fitHeight;
  return 0;
}

int IsGraphicsBusy() { return g_Graphics.modeChangeInProgress || g_Flip.inFlip ? 1 : 0; }

int FlushAllDrawBatches() {
  Graphics_Hardware_FlushVertexBatch(0);
  FlushPendingModelDrawIfAny();
  return 0;
}

}  // namespace ReRaz
