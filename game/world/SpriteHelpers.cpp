// Image editing on off-screen screens for damage and destruction: copies,
// channel masks, quarters and halves shaped by the mask sheets, scaled
// copies, painting into a piece and cutting chips out of it; and the
// two-bone solver that precomputes leg poses. Called by spawning, the placed
// objects, destruction and the leg-part table.
#include <cmath>

#include "Assets.h"
#include "EnginePort.h"
#include "World.h"

namespace Trelvo {

namespace {

// The last angles SolveTwoBoneIk worked out. A reach too short to solve starts from them, so its
// answer depends on the calls made before it.
struct SolverState {
  float angle1, angle2;
};
SolverState gSolver;

bool SizeOf(int32_t graph, int32_t* w, int32_t* h) { return eng::QueryGraphSize(graph, w, h) != -1; }

// Sets the handle to -1 after deleting, so a second call does nothing. The handle must hold -1 or
// a live graph on entry.
void Release(int32_t* handle) {
  if (*handle != -1) eng::DeleteEngineHandle(*handle);
  *handle = -1;
}

// A quarter or half of the graph, shaped by a mask when there is one.
void MaskedPart(int32_t graph, int32_t* out, int32_t mirror, int32_t w, int32_t h, int32_t ox, int32_t oy,
                int32_t mask) {
  // The old screen goes first, so `graph` must not be the handle held in `out`.
  Release(out);
  *out = eng::CreateDrawableGraph(w, h, 1);
  eng::SetDrawTarget(*out);
  // The graph is shifted left and up so that the wanted part lands at the screen's origin. With w
  // = 64 and ox = 32, columns 32..63 fall on 0..31 and the rest is cut off by the screen's edge.
  eng::DrawGraphRotatedAboutCentre(-ox, -oy, 0, 0, 1.0, 0, graph, 1, mirror != 1 ? 1 : 0, 0);
  eng::SetDrawTarget(-2);
  if (mask != -1) eng::ApplyGraphBlend(*out, mask, 255, 33, 0, 0, 0, 0);
}

}  // namespace

// The new screen belongs to the caller. -1 comes back when the size query fails, and nothing is
// created then.
int32_t CopyGraphToScreen(int32_t graph) {
  int32_t w, h;
  if (!SizeOf(graph, &w, &h)) return -1;
  const int32_t screen = eng::CreateDrawableGraph(w, h, 1);
  eng::SetDrawTarget(screen);
  eng::DrawGraphAtPoint(0, 0, graph, 1);
  eng::SetDrawTarget(-2);
  return screen;
}

int32_t MakeChannelMaskCopy(int32_t graph) {
  int32_t w, h;
  if (!SizeOf(graph, &w, &h)) return -1;
  const int32_t screen = eng::CreateDrawableGraph(w, h, 1);
  // Selectors 15, 15, 15, 11: white colour channels carrying the alpha.
  eng::ApplyGraphBlend(screen, graph, 255, 18, 15, 15, 15, 11);
  return screen;
}

// k picks the quarter: 0 top left, 1 top right, 2 bottom left, 3 bottom right. Any other k gives
// the top left quarter without a mask. Halves round down, so a width of 65 gives 32 columns. If
// the size query fails, `out` keeps its old graph.
void MakeMaskedCopy(int32_t graph, int32_t* out, int32_t mirror, int32_t k) {
  int32_t w, h;
  if (!SizeOf(graph, &w, &h)) return;
  const int32_t ox = (k == 1 || k == 3) ? w / 2 : 0;
  const int32_t oy = (k == 2 || k == 3) ? h / 2 : 0;
  const int32_t mask = k >= 0 && k < 4 ? gImages.quart[k] : -1;
  MaskedPart(graph, out, mirror, w / 2, h / 2, ox, oy, mask);
}

void MakeMaskedCopyAt(int32_t graph, int32_t* out, int32_t mirror, int32_t k) {
  int32_t w, h;
  if (!SizeOf(graph, &w, &h)) return;
  const int32_t mask = k >= 0 && k < 4 ? gImages.doubl[k] : -1;
  MaskedPart(graph, out, mirror, w / 2, h, k == 3 ? w / 2 : 0, 0, mask);
}

void MakeScaledCopy(int32_t* handle, float scale) {
  int32_t w, h;
  if (!SizeOf(*handle, &w, &h)) return;
  // The 0.1 keeps a product just under a whole number from losing a pixel: 10 at 0.7f is slightly
  // below 7 and would truncate to 6, while 10.1 gives 7.
  int32_t nw = (int32_t)((w + 0.1) * (double)scale), nh = (int32_t)((h + 0.1) * (double)scale);
  if (nw < 1) nw = 1;
  if (nh < 1) nh = 1;
  const int32_t screen = eng::CreateDrawableGraph(nw, nh, 1);
  eng::SetDrawTarget(screen);
  eng::DrawGraphRotatedAboutCentre(0, 0, 0, 0, scale, 0, *handle, 1, 0, 0);
  eng::SetDrawTarget(-2);
  // The old graph is the source of the draw above, so it can go only now. The handle's value
  // changes, and copies of it held elsewhere go stale.
  Release(handle);
  *handle = screen;
}

void PaintPieceFromImage(const PaintArgs& a) {
  if (a.piece == -1) return;
  int32_t w, h;
  if (!SizeOf(a.image, &w, &h)) return;
  const float m = (float)a.mirror;
  // r turns an offset back by the piece's own angle, from the world into the piece's upright
  // picture. At angle 0 and mirror 1, a point 10 right of the anchor with centreX 32 is painted at
  // x = 42.
  const float angle = a.angle * m, r = -angle;
  const int32_t dx = (int32_t)((a.pointX - a.anchorX) * m), dy = (int32_t)(a.pointY - a.anchorY);
  const int32_t x = (int32_t)(std::cos(r) * dx - std::sin(r) * dy) + a.centreX;
  const int32_t y = (int32_t)(std::cos(r) * dy + std::sin(r) * dx) + a.centreY;
  eng::SetDrawTarget(a.piece);
  eng::DrawGraphRotatedAboutCentre(x, y, w / 2, h / 2, a.scale, m * a.baseAngle - angle, a.image, 1, 0, 0);
  eng::SetDrawTarget(-2);
  // Comes after the painting so that the mask also acts on the pixels just added.
  eng::ApplyGraphBlend(a.piece, a.mask, 255, 18, 0, 1, 2, 12);
}

// Lifts the patch under the image out of the piece into `chip`, then draws the image into the mask
// and applies that to the piece. The chip has to be copied first, while the piece still shows what
// is about to change.
void PaintPieceWithOverlay(const PaintArgs& a, int32_t* chip) {
  int32_t pw, ph, sw, sh;
  if (!SizeOf(a.piece, &pw, &ph) || !SizeOf(a.image, &sw, &sh)) return;
  Release(chip);
  *chip = eng::CreateDrawableGraph((int32_t)((float)sw * a.scale), (int32_t)((float)sh * a.scale), 1);
  const float m = (float)a.mirror;
  const float angle = a.angle * m, r = -angle;
  const float dx = (a.pointX - a.anchorX) * m, dy = a.pointY - a.anchorY;
  const int32_t qx = (int32_t)(std::cos(r) * dx - std::sin(r) * dy);
  const int32_t qy = (int32_t)(std::cos(r) * dy + std::sin(r) * dx) + a.centreY;
  eng::SetDrawTarget(*chip);
  // The piece is turned opposite to the image's angle in the mask draw below, with the hit point
  // at the chip's centre, so the patch lines up with the upright image that shapes it next.
  eng::DrawGraphRotatedAboutCentre((int32_t)((float)sw / 2 * a.scale), (int32_t)((float)sh / 2 * a.scale),
                                   (int32_t)(qx * m + (float)a.centreX), qy, 1.0, (angle - a.baseAngle * m) * m,
                                   a.piece, 1, a.mirror != 1 ? 1 : 0, 0);
  eng::ApplyGraphBlend(*chip, a.image, 255, 33, 0, 0, 0, 0);
  eng::SetDrawTarget(a.mask);
  eng::DrawGraphRotatedAboutCentre(qx + a.centreX, qy, sw / 2, sh / 2, a.scale, a.baseAngle * m - angle, a.image, 1,
                                   0, 0);
  eng::SetDrawTarget(-2);
  if (a.mask != -1) eng::ApplyGraphBlend(a.piece, a.mask, 255, 18, 0, 1, 2, 12);
}

void SolveTwoBoneIk(float s, float a, float b, float* out1, float* out2) {
  const float d = (a + b) * s;
  // Almost no reach gives the folded pose at once and leaves the stored angles as they were.
  if (s < 0.0011f) {
    *out1 = 1.5708f;
    *out2 = -1.5708f;
    return;
  }
  // Bones of 30 and 10 cannot bring their ends closer than 20, so s = 0.4 (d = 16) lands here.
  if (std::fabs(a - b) >= d) {
    // Too close to reach: fold halfway toward the rest pose.
    *out1 = gSolver.angle1 + (1.5708f - gSolver.angle1) * 0.5f;
    *out2 = gSolver.angle2 + (-1.5708f - gSolver.angle2) * 0.5f;
  } else {
    // Cosines held within -1..1: a reach above the full length stays straight.
    auto arc = [](float c) { return std::acos(c < -1 ? -1.0f : c > 1 ? 1.0f : c); };
    if (2 * a * d != 0) *out1 = arc((d * d + a * a - b * b) / (2 * a * d));
    if (2 * b * a != 0) *out2 = arc((a * a + b * b - d * d) / (2 * b * a)) + *out1 - 3.1416f;
  }
  gSolver = {*out1, *out2};
}

// From zero, a first call that is too close gives 0.7854 and -0.7854, whatever was solved earlier.
void ResetSolverState() { gSolver = {0, 0}; }

}  // namespace Trelvo
