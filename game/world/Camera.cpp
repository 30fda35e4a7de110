// The camera: eases its position and zoom toward a target once a frame, maps
// world pixels into the 2000-square layer space, and draws sprites and markers
// given in world coordinates. Called by the frame update, the placed objects,
// the object update and every world drawer.
#include <cmath>

#include "EnginePort.h"
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

// Keeps a camera position and zoom that ease toward a private target, and turns world pixels into
// layer pixels for the drawers. UpdateCamera sets the target, jumps, holds or steps, according to
// its code. Steps and jumps end in PointMapping, which derives the offsets, view edges and camera
// cell from the position and gDSPs, the current zoom. The drawers read those offsets, so a change
// to the position or zoom shows consistently only after PointMapping has run.
float gCamX, gCamY, gDSPs, gCamOffX, gCamOffY;
float gCamFollowFast, gCamFollowSlow, gCamZoomRateFast, gCamZoomRateSlow;
int32_t gCamHold;
float gViewRadius, gViewLeft, gViewRight, gViewTop, gViewBottom;
int32_t gCamCellX, gCamCellY, gCamXi, gCamYi;
float gCamLeadX, gCamLeadY;
float gDirectDraw, gDirectOffX, gDirectOffY;

namespace {

constexpr float kHalfCell = 6;  // the half-cell value set at start-up

struct CameraPrivate {
  float targetX, targetY, targetZoom;
  float leadLength, leadAngle, leadTargetLength, leadTargetAngle, leadRate;
};
CameraPrivate gCam;

// Puts the given point at 1000, the middle of the layer. At x 500 and zoom 6.5 the offset is
// -2250, so world 500 maps to 1000 and world 510 to 1065.
void PointMapping(float x, float y) {
  gCamOffX = 1000 - x * gDSPs;
  gCamOffY = 1000 - y * gDSPs;
  // Without a positive radius the view edges keep their last values.
  if (gViewRadius > 0) {
    gViewLeft = x - gViewRadius / gDSPs;
    gViewRight = x + gViewRadius / gDSPs;
    gViewTop = y - gViewRadius / gDSPs;
    gViewBottom = y + gViewRadius / gDSPs;
  }
  // Adding half a cell before dividing picks the nearest multiple of 12: x 500 gives 506 / 12,
  // cell 42.
  gCamCellX = (int32_t)((x + kHalfCell) / 12);
  gCamCellY = (int32_t)((y + kHalfCell) / 12);
  gCamXi = (int32_t)x;
  gCamYi = (int32_t)y;
}

// A coordinate of -9998 or less leaves its axis alone, and a zoom of 0 or less keeps the old
// target, so callers can change one part only.
void SetTarget(float x, float y, float zoom) {
  if (x > -9998) gCam.targetX = x;
  if (y > -9998) gCam.targetY = y;
  if (zoom > 0) gCam.targetZoom = zoom;
}

void Step() {
  const bool hold = gCamHold >= 1;
  const float follow = hold ? gCamFollowFast : gCamFollowSlow;
  // At the slow rate of 0.08 a gap of 100 shrinks to 92 in one step; at the fast rate of 1 the
  // camera lands on the target at once.
  gCamX += (gCam.targetX - gCamX) * follow;
  gCamY += (gCam.targetY - gCamY) * follow;
  if (gCam.targetZoom > 0) {
    // Easing alone would only creep up on the target, so the fixed step below finishes it. From
    // 6.5 toward 7.0 at the slow rate, easing gives 6.54 and the fixed step 6.56.
    gDSPs += (gCam.targetZoom - gDSPs) * (hold ? gCamZoomRateFast : gCamZoomRateSlow);
    // A further fixed step that snaps onto the target when it reaches it.
    const float step = hold ? 0.1f : 0.02f;
    if (gDSPs < gCam.targetZoom) {
      gDSPs = gDSPs + step >= gCam.targetZoom ? gCam.targetZoom : gDSPs + step;
    } else if (gDSPs > gCam.targetZoom) {
      gDSPs = gDSPs - step <= gCam.targetZoom ? gCam.targetZoom : gDSPs - step;
    }
  }
  PointMapping(gCamX, gCamY);
  // Runs on below zero when no hold is active, which is why holds are tested with >= 1 and < 1
  // rather than against 0.
  gCamHold -= 1;
}

// Layer space of a world point, with the current layer's scale below 0.999.
float MapX(float x) {
  const float mapped = x * gDSPs + gCamOffX;
  return gLayoutScale < 0.999f ? mapped * gLayoutScale : mapped;
}
float MapY(float y) {
  const float mapped = y * gDSPs + gCamOffY;
  return gLayoutScale < 0.999f ? mapped * gLayoutScale : mapped;
}
// Must use the same layer rule as MapX and MapY, or sprites would change size without matching
// their places.
float SizeScale() { return gLayoutScale < 0.999f ? gDSPs * gLayoutScale : gDSPs; }

bool MayDraw() { return gDrawnFrame != 0 || gDirectDraw != 0; }

}  // namespace

void ResetCameraState() {
  gCamX = gCamY = 500;
  gDSPs = 6.5f;
  gCamFollowFast = gCamZoomRateFast = 1.0f;
  gCamFollowSlow = gCamZoomRateSlow = 0.08f;
  gCamHold = 0;
  gViewRadius = -1;
  gViewLeft = gViewRight = gViewTop = gViewBottom = 0;
  gCamLeadX = gCamLeadY = 0;
  gDirectDraw = gDirectOffX = gDirectOffY = 0;
  gLayoutScale = 1.0f;
  // The target starts on the compiled-in camera, so steps before the first
  // jump hold it still rather than easing toward whatever a step passes.
  gCam = {500, 500, 6.5f, 0, 0, 0, 0, 0};
  // Run last, since it derives the offsets from the position and zoom set above.
  PointMapping(gCamX, gCamY);
}

namespace {
// The comma expression runs the reset while globals are being initialised, so the offsets are
// usable before the first call to UpdateCamera.
const bool gCameraReady = (ResetCameraState(), true);
}  // namespace

void UpdateCamera(float x, float y, float zoom, int32_t code) {
  (void)gCameraReady;
  // Limits the stored target before the code is handled, so a zoom passed in this call meets the
  // limit on the next one.
  if (gCamZoom == 1 && gCam.targetZoom > 10.5f) gCam.targetZoom = 10.5f;
  if (gCamZoom == 2) gCam.targetZoom = 7.7f;
  if (code == -9) {
    Step();
  } else if (code == -5) {
    // Maps round another point without moving gCamX and gCamY; the next step maps round the camera
    // again.
    PointMapping(x, y);
  } else if (code == -1) {
    SetTarget(x, y, zoom);
    // A jump writes the target and the current values together, otherwise the next step would ease
    // back toward the old target. It also ends any hold.
    if (x > -9998) gCamX = x;
    if (y > -9998) gCamY = y;
    if (zoom > 0) gDSPs = zoom;
    gCamHold = 0;
    PointMapping(gCamX, gCamY);
  } else if (code < 1) {
    // Code 0 and the remaining negative codes are ordinary requests, ignored while a hold is
    // running.
    if (gCamHold < 1) SetTarget(x, y, zoom);
  } else {
    // A hold overrides an earlier one and lasts `code` steps. Both coordinates are taken as they
    // are, so the -9998 convention does not work here.
    gCam.targetX = x;
    gCam.targetY = y;
    if (zoom > 0) gCam.targetZoom = zoom;
    gCamHold = code;
  }
}

// A length above -0.1 only stores the goal; a lower one, such as -1, performs a step and ignores b
// and c. The angle is eased without wrapping, so a goal should be given near the current angle to
// avoid a long turn.
void UpdateCameraOffset(float a, float b, float c) {
  if (a > -0.1f) {
    gCam.leadTargetLength = a;
    gCam.leadTargetAngle = b;
    gCam.leadRate = c;
    return;
  }
  gCam.leadLength += (gCam.leadTargetLength - gCam.leadLength) * gCam.leadRate;
  gCam.leadAngle += (gCam.leadTargetAngle - gCam.leadAngle) * gCam.leadRate;
  // Angle 0 leads down the screen and 1.5708 toward smaller x: a length of 100 gives about (0,
  // 100) and (-100, 0).
  gCamLeadX = -std::sin(gCam.leadAngle) * gCam.leadLength;
  gCamLeadY = std::cos(gCam.leadAngle) * gCam.leadLength;
}

void DrawWorldSprite(float x, float y, float cx, float cy, float scale, float angle, int32_t graph, int32_t reverse) {
  if (!MayDraw()) return;
  const int icx = (int)cx, icy = (int)cy;
  // Direct drawing bypasses the camera: the place is only shifted and the scale is used without
  // zoom or layer scale.
  if (gDirectDraw != 0) {
    eng::DrawGraphRotatedAboutCentreFloat(x + gDirectOffX, y + gDirectOffY, (float)icx, (float)icy, scale, angle,
                                          graph, 1, reverse, 0);
    return;
  }
  eng::DrawGraphRotatedAboutCentre((int)MapX(x), (int)MapY(y), icx, icy, scale * SizeScale(), angle, graph, 1,
                                   reverse, 0);
}

void DrawWorldSpriteXY(float x, float y, double cx, double cy, float scaleX, float scaleY, float angle, int32_t graph,
                       int32_t reverse) {
  if (!MayDraw()) return;
  if (gDirectDraw != 0) {
    eng::DrawGraphRotatedScaledXYFloat(x + gDirectOffX, y + gDirectOffY, (float)cx, (float)cy, scaleX, scaleY, angle,
                                       graph, 1, reverse, 0);
    return;
  }
  // Place and centre stay fractional here, unlike DrawWorldSprite, which cuts both to whole
  // pixels.
  eng::DrawGraphRotatedScaledXYFloat(MapX(x), MapY(y), (float)cx, (float)cy, scaleX * SizeScale(),
                                     scaleY * SizeScale(), angle, graph, 1, reverse, 0);
}

void DrawWorldRectSprite(float x, float y, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t cx, int32_t cy,
                         float scaleX, float scaleY, float angle, int32_t graph, int32_t reverse) {
  if (!MayDraw()) return;
  if (gDirectDraw != 0) {
    eng::DrawGraphPartRotatedAboutCentre(x + gDirectOffX, y + gDirectOffY, sx, sy, w, h, (float)cx, (float)cy, scaleX,
                                         scaleY, angle, graph, 1, reverse, 0);
    return;
  }
  eng::DrawGraphPartRotatedAboutCentre(MapX(x), MapY(y), sx, sy, w, h, (float)cx, (float)cy, scaleX * SizeScale(),
                                       scaleY * SizeScale(), angle, graph, 1, reverse, 0);
}

void DrawScreenSprite(float x, float y, float cx, float cy, float scale, float angle, int32_t graph,
                      int32_t reverse) {
  // Direct drawing alone is not enough here, as it is for the world drawers; x and y are layer
  // pixels and take only the layer scale.
  if (!gDrawnFrame) return;
  const float s = gLayoutScale;
  eng::DrawGraphRotatedAboutCentre((int)(x * s), (int)(y * s), (int)cx, (int)cy, scale * s, angle, graph, 1, reverse,
                                   0);
}

void DrawWorldMarker(float x, float y, int32_t n, float k) {
  if (!MayDraw()) return;
  const uint32_t colour = eng::MakeScreenColorValue(80, 80, 60);
  // Markers always take the layer scale, also at 1.0 and above.
  auto box = [&](float x1, float y1, float x2, float y2) {
    const float s = gLayoutScale;
    eng::DrawRectangle((int)((x1 * gDSPs + gCamOffX) * s), (int)((y1 * gDSPs + gCamOffY) * s),
                       (int)((x2 * gDSPs + gCamOffX) * s), (int)((y2 * gDSPs + gCamOffY) * s), colour, 1);
  };
  // Small markers are one square of half-width s. From 0.5 up, an upright and a wide box overlap:
  // at s 2 they measure 2.4 by 3.4 and 4.4 by 2.4.
  const float s = k * (float)n;
  if (s < 0.5f) {
    box(x - s, y - s, x + s, y + s);
    return;
  }
  box(x - 0.6f * s, y - 0.8f * s, x + 0.6f * s, y + 0.9f * s);
  // At or below the water line the wide box reaches 10 world pixels higher, while its lower edge
  // stays.
  const float raise = y >= (float)gSURF + 1 ? 10.0f : 0.0f;
  box(x - 1.1f * s, y - 0.6f * s - raise, x + 1.1f * s, y + 0.6f * s);
}

}  // namespace Trelvo
