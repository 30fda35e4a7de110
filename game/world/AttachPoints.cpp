// Attachment points: once a frame of play the centre of every object and,
// for units, the joints P1..P7 of the body chain from the body-part row and
// the leg pose table, turned by the part angles. Called by the shell's frame
// update before map contact and the hit pass; read by drawing, hits and the
// behaviours' spawn points.
#include <cmath>
#include <cstdlib>

#include "World.h"

namespace Trelvo {

namespace {

struct Point {
  float x, y;
};

Point Rotated(Point c, float angle, float dx, float dy) {
  const float cs = std::cos(angle), sn = std::sin(angle);
  return {c.x + cs * dx - sn * dy, c.y + sn * dx + cs * dy};
}

void Set(GameObject& o, int i, Point p) {
  o.pointX[i] = p.x;
  o.pointY[i] = p.y;
}

Point At(const GameObject& o, int i) { return {o.pointX[i], o.pointY[i]}; }

// Hip-to-foot distance of leg frame f (its absolute value selects the entry).
float Reach(const GameObject& o, int32_t f) {
  const int32_t row = o.legRow >= 0 && o.legRow < kBodyRows ? o.legRow : 0;
  const int32_t k = std::abs(f) < 32 ? std::abs(f) : 31;
  return LegPoseTable[row][k];
}

void Feet(GameObject& o, float s) {
  Set(o, 5, Rotated(At(o, 3), o.partAngle[3], 0, Reach(o, o.legFrame[0]) * s));
  Set(o, 6, Rotated(At(o, 4), o.partAngle[4], 0, Reach(o, o.legFrame[1]) * s));
}

// Kind 65 hangs from its foot point: the chain is built from the float
// position and the body is shifted so the foot stays there.
void HangingChain(GameObject& o, const int32_t* c, float s) {
  o.posX = (int32_t)o.floatX;
  const float X = (float)o.posX, Y = (float)o.posY;
  const float* a = o.partAngle;
  o.refPointY = (float)(2 * o.halfH - c[2]) + Y;
  if (o.subKind != 101) {
    Set(o, 3, Rotated({X, Y}, a[0], 0, (float)(c[11] - c[2]) * s));
    Set(o, 4, Rotated(At(o, 3), a[1], 0, (float)c[12] * s));
    Set(o, 5, Rotated(At(o, 4), a[2], 0, (float)c[13] * s));
    o.pendingShiftX = X - o.pointX[5];
    o.pendingShiftY = o.refPointY - o.pointY[5];
  } else {
    Set(o, 3, Rotated({X, Y}, a[0], 0, (float)(c[12] - c[2] + c[11]) * s));
    Set(o, 4, Rotated(At(o, 3), a[1], 0, (float)-c[12] * s));
    Set(o, 5, Rotated(At(o, 4), a[2], 0, (float)-c[11] * s));
    o.pendingShiftX = X - o.pointX[5];
    o.pendingShiftY = (Y - (float)c[2]) - o.pointY[5];
    int32_t value;
    if (MapCellAt((int32_t)(o.pointY[5] / 12), o.cellX, &value) && value < 0) o.velY = 0;
    if (o.groundTicks >= 1 && o.actionTimer < 9520) o.actionTimer = 9520;
  }
  const float dx = o.carryX + o.pendingShiftX, dy = o.carryY + o.pendingShiftY;
  o.centreX = X + dx;
  o.centreY = Y + dy;
  for (int i = 3; i <= 4; ++i) {
    o.pointX[i] += dx;
    o.pointY[i] += dy;
  }
}

}  // namespace

void UpdateAttachPoints(GameObject* object) {
  GameObject& o = *object;
  if (o.life <= 0) return;
  o.refPointX = (float)o.posX;
  o.refPointY = (float)(o.posY + (o.waterPhysics ? o.size : 0));
  if (o.category != kCategoryUnit) {
    if (o.partClass == 75) {
      o.posX = (int32_t)((float)o.posX + (o.floatX - (float)o.posX) * 0.5f);
      o.posY = (int32_t)((float)o.posY + (o.floatY - (float)o.posY) * 0.5f);
    }
    o.centreX = (float)o.posX + 1 + o.pendingShiftX;
    o.centreY = (float)o.posY + 1 + o.pendingShiftY;
    return;
  }
  const int32_t* c = BodyPartTable[o.bodyRow >= 0 && o.bodyRow < kBodyRows ? o.bodyRow : 0];
  const float s = o.scaleY, k = (float)o.mirror * o.scaleX;
  const float* a = o.partAngle;
  const Point q = {(float)o.posX + o.carryX + o.pendingShiftX, (float)o.posY + o.carryY + o.pendingShiftY};
  switch (o.kind) {
    case 62:
      Set(o, 2, Rotated(q, a[1], 0, (float)c[9] * s));
      Set(o, 1, Rotated(At(o, 2), a[1], 0, (float)c[3] * s));
      Set(o, 3, Rotated(At(o, 2), a[2], -((float)c[7] * 0.5f) * k, (float)c[5] * s));
      Set(o, 4, Rotated(At(o, 2), a[2], (float)c[7] * 0.5f * k, (float)c[5] * s));
      Feet(o, s);
      Set(o, 7, Rotated(At(o, 2), o.bodyAngle, o.scaleX * (float)o.aimPercent * 0.01f * (float)o.aimLength,
                        (float)o.aimPercent * 0.01f * 5.0f * s));
      break;
    case 67:
      Set(o, 1, Rotated(q, o.bodyAngle, 0, (float)(c[11] - c[2]) * s));
      if (c[12] > 0) {
        Set(o, 2, Rotated(At(o, 1), a[1], 0, (float)c[12] * s));
        Set(o, 3, Rotated(At(o, 2), a[2], -((float)c[7] * 0.55f) * k, (float)c[13] * s));
        Set(o, 4, Rotated(At(o, 2), a[2], (float)c[7] * 0.45f * k, (float)c[13] * s));
      } else {
        Set(o, 3, Rotated(At(o, 1), a[0], -((float)c[7] * 0.55f) * k, (float)-(c[8] / 2)));
        Set(o, 4, Rotated(At(o, 1), a[0], (float)c[7] * 0.45f * k, (float)-(c[8] / 2)));
      }
      Feet(o, s);
      break;
    case 63:
      Set(o, 3, Rotated(q, a[1], (float)(o.offsetU - o.offsetW), 0));
      Set(o, 5, Rotated(q, o.bodyAngle, 0, (float)o.size * s));
      break;
    case 64:
    case 66:
      Set(o, 5, Rotated(q, o.bodyAngle, 0, (float)o.size * s));
      break;
    case 65:
      HangingChain(o, c, s);
      return;
    default:
      return;
  }
  o.centreX = q.x;
  o.centreY = q.y;
  o.refPointY = (float)(o.posY + ExtentProfile(&o, o.bodyAngle, -1, -1));
}

}  // namespace Trelvo
