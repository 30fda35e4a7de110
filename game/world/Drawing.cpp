// Object drawing: the draw list (every slot, in-view objects first sorted by
// their draw base, rebuilt every ninth frame) and the drawing of one object:
// units assembled from bands of their own picture, leg pieces, faces and
// tools; shots and effects from the effect pictures. Called by the shell's
// frame draw per layer pass, and by the update for objects stamped into the
// surface layer.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Assets.h"
#include "EnginePort.h"
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

// Order and drawing are kept apart. BuildDrawList writes slot numbers, not pointers, into
// gDrawList from index 1, and the key and scratch arrays serve its sort. DrawUnit takes one
// object, tests its life and present place again, and branches by category, so a list some frames
// old may still name dead or moved objects. For a body, UnitDraw carries the unit and its table
// rows through the band and leg helpers, and the order of those calls decides what covers what.
// Drawing also changes the object: some shots switch drawLayer, and the player's mirror is set.
int32_t gDrawList[kPoolSlots];
int32_t gDrawListCount;
int32_t SivveltDisplayLevel;

namespace {

int32_t gDrawKeys[kPoolSlots];
int32_t gScratchList[kPoolSlots], gScratchKeys[kPoolSlots];

// With a view radius of zero or less nothing is culled: BuildDrawList sorts every slot and
// DrawUnit skips its edge test.
bool CullingOn() { return gViewRadius > 0; }

// Stable bottom-up merge sort of list[1..n] by key, in static storage.
void SortByKey(int32_t n) {
  int32_t *list = gDrawList + 1, *keys = gDrawKeys + 1;
  int32_t *outList = gScratchList, *outKeys = gScratchKeys;
  for (int32_t width = 1; width < n; width *= 2) {
    for (int32_t lo = 0; lo < n; lo += 2 * width) {
      // Both bounds stop at n, so a last run without a partner gets mid == hi and is copied over
      // as it stands.
      const int32_t mid = lo + width < n ? lo + width : n, hi = lo + 2 * width < n ? lo + 2 * width : n;
      int32_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        const bool right = keys[j] < keys[i];  // equal keys keep their order
        outList[k] = right ? list[j] : list[i];
        outKeys[k++] = right ? keys[j++] : keys[i++];
      }
      while (i < mid) outList[k] = list[i], outKeys[k++] = keys[i++];
      while (j < hi) outList[k] = list[j], outKeys[k++] = keys[j++];
    }
    std::swap(list, outList);
    std::swap(keys, outKeys);
  }
  // The array pairs swap after each pass, so an odd number of passes leaves the result in the
  // scratch arrays. With n = 5 the widths 1, 2 and 4 make three passes and the copy is needed;
  // with n = 3 two passes end in place.
  if (list != gDrawList + 1) {
    std::memcpy(gDrawList + 1, list, sizeof(int32_t) * (size_t)n);
    std::memcpy(gDrawKeys + 1, keys, sizeof(int32_t) * (size_t)n);
  }
}

int32_t EffectPicture(int32_t row, int32_t i) {
  // Rows and frames come straight from object fields, so a value outside the table gives -1, no
  // picture, instead of a read past the array.
  if (row < 0 || row >= kEffectRows || i < 0 || i >= kEffectImagesPerRow) return -1;
  return EffectImages[row][i];
}

// Blend 17 below layer 6, 18 from layer 6 up.
void Blend(const GameObject& o, int32_t parameter) { eng::SetBlendModeParam(o.drawLayer < 6 ? 17 : 18, parameter); }

void DrawShot(GameObject& o) {
  const bool faded = o.opacity < 255;
  if (faded) Blend(o, o.opacity);
  const float cx = o.centreX, cy = o.centreY;
  const int32_t flip = o.mirror == -1 ? 1 : 0;
  switch (o.kind) {
    case 2:
      DrawWorldSpriteXY((float)o.posX, (float)o.posY, 12, 0, o.scaleX, o.scaleY, o.heading,
                        EffectPicture(2, eng::GetRandomUpTo(5)), flip);
      if (o.age == 0) {
        DrawWorldSpriteXY((float)o.posX, (float)o.posY, 12, 12, 0.6f, 0.6f, o.heading, EffectPicture(37, 4), flip);
      }
      break;
    case 3: DrawWorldSprite(cx, cy, 20, 20, o.scaleX, 0, EffectPicture(4, o.animFrame), flip); break;
    case 5: DrawWorldSprite(cx, cy, 5, 5, 1.25f, o.heading, EffectPicture(8, o.animFrame), flip); break;
    case 6:
      // Two passes a frame: the glow at layer 4, the animation at layer 6.
      if (o.drawLayer == 4) {
        DrawWorldSprite(cx, cy, 7, 7, o.scaleX, o.heading, EffectPicture(43, 0), flip);
        // The switched layer brings on the other picture at the next call, which switches it back;
        // calls must come in pairs to leave the layer as it was.
        o.drawLayer = 6;
      } else if (o.drawLayer == 6) {
        DrawWorldSprite(cx, cy, 7, 7, o.scaleX, o.heading, EffectPicture(43, o.animFrame), flip);
        o.drawLayer = 4;
      }
      break;
    case 7: DrawWorldSprite(cx, cy, 6, 6, o.scaleX, o.heading, gImages.throws[3][0], flip); break;
    case 8: {
      // The picture row is the shot's bodyRow. A display level above 0 moves on by four pictures:
      // animFrame 2 shows picture 3 at level 0 and picture 7 at level 1.
      const int32_t r = o.bodyRow, media = SivveltDisplayLevel > 0 ? 4 : 0;
      if (o.drawLayer == 7) {
        DrawWorldSprite(cx, cy, 5, 5, o.scaleX, o.heading, EffectPicture(r, media), flip);
        o.drawLayer = 6;
      } else if (o.drawLayer == 6) {
        DrawWorldSprite(cx, cy, 5, 5, o.scaleX, o.heading, EffectPicture(r, o.animFrame + 1 + media), flip);
        o.drawLayer = 7;
      }
      break;
    }
    default: break;
  }
  if (faded) Blend(o, 255);
}

void DrawEffectObject(GameObject& o) {
  const float angle = (float)o.mirror * o.heading;
  const int32_t flip = o.mirror == -1 ? 1 : 0;
  if (o.kind == 50) {
    if (SivveltDisplayLevel > 0 && gBubbleOff != 0) return;
    DrawWorldMarker(o.centreX, o.centreY, o.size, o.scaleX * 1.5f);
    return;
  }
  // With hurtTimer 1 the scale gains 0.08, falling to 0.02 at 4; at 0 or from 5 up it is plain
  // scaleX.
  if (o.kind < 0 && o.subKind >= 51 && o.subKind <= 56) {
    // A short pulse after a hit.
    const float scale = o.hurtTimer >= 1 && o.hurtTimer <= 4 ? o.scaleX + 0.02f * (float)(5 - o.hurtTimer) : o.scaleX;
    DrawWorldSprite(o.centreX, o.centreY, (float)o.halfW, (float)o.halfH, scale, angle, o.sourceImages[0], flip);
    return;
  }
  if (o.animFrames <= 0 || o.opacity <= 0) return;
  // A type whose row has no first picture draws nothing, even if the object has a picture of its
  // own. A negative type passes this test and then depends on its own picture.
  if (o.type >= 0 && EffectPicture(o.type, 0) == -1) return;
  const bool faded = o.opacity < 255;
  if (faded) Blend(o, o.opacity);
  // The object's owned picture comes first, then its source picture, and the effect table only
  // when both are -1.
  const int32_t own = o.ownedImages[0] != -1 ? o.ownedImages[0] : o.sourceImages[0];
  if (own != -1) {
    DrawWorldSprite(o.centreX, o.centreY, (float)o.halfW, (float)o.halfH, o.scaleX, angle, own, flip);
  } else if (o.type >= 0) {
    const int32_t picture = EffectPicture(o.type, o.animFrame);
    if (o.kind == 20 || o.kind == 55 || o.partClass == 76) {
      DrawWorldSpriteXY(o.centreX, o.centreY, o.halfW, o.halfH, o.scaleX, o.scaleY, angle, picture, flip);
    } else {
      DrawWorldSprite(o.centreX, o.centreY, (float)o.halfW, (float)o.halfH, o.scaleX, angle, picture, flip);
    }
  }
  if (faded) Blend(o, 255);
}

// Binds one unit to its table rows, flip and picture for the length of a DrawUnitBody call, so the
// helpers need just a joint, a source rectangle and an angle. It holds a reference, so changes go
// to the unit itself.
struct UnitDraw {
  GameObject& o;
  const int32_t* c;  // body row
  const int32_t* l;  // leg row
  int32_t flip;
  int32_t own;

  void Band(int i, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t px, int32_t py, float angle) const {
    DrawWorldRectSprite(o.pointX[i], o.pointY[i], sx, sy, w, h, px, py, o.scaleX, o.scaleY, angle, own, flip);
  }
  void BandAtCentre(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t px, int32_t py, float angle) const {
    DrawWorldRectSprite(o.centreX, o.centreY, sx, sy, w, h, px, py, o.scaleX, o.scaleY, angle, own, flip);
  }
  // Joint angles of leg frame f, negated for a negative frame.
  float Upper(int32_t f) const { return Pose(32, f); }
  float Lower(int32_t f) const { return Pose(64, f); }
  // The angles lie in blocks of 32 columns, upper from 32 and lower from 64. Frames past 31 use
  // the last column: Upper(-40) reads column 63 and negates it.
  float Pose(int base, int32_t f) const {
    const int32_t row = o.legRow >= 0 && o.legRow < kBodyRows ? o.legRow : 0;
    const int32_t k = std::abs(f) < 32 ? std::abs(f) : 31;
    const float v = LegPoseTable[row][base + k];
    return f < 0 ? -v : v;
  }
  void Legs() const {
    const int32_t picture = LegPartPictures[o.legRow >= 0 && o.legRow < kBodyRows ? o.legRow : 0];
    const float m = (float)o.mirror;
    const int32_t w = l[1], half = (int32_t)(0.5f * (float)l[1]);
    auto leg = [&](int i, int32_t sy, int32_t h, int32_t py, float angle) {
      DrawWorldRectSprite(o.pointX[i], o.pointY[i], 0, sy, w, h, half, py, o.scaleX, o.scaleY, angle, picture, flip);
    };
    // Shins first, so the thighs cover the knees.
    leg(5, l[11] - l[8], l[12] + l[8], l[12], m * Lower(o.legFrame[0]) + o.partAngle[3]);
    leg(6, l[11] - l[8], l[12] + l[8], l[12], m * Lower(o.legFrame[1]) + o.partAngle[4]);
    // Shin and thigh share l[8] rows of the picture, so a bent knee shows no gap. With l[11] = 20,
    // l[12] = 18 and l[8] = 3 the thigh is rows 0 to 19 and the shin rows 17 to 37.
    leg(3, 0, l[11], l[2], m * Upper(o.legFrame[0]) + o.partAngle[3]);
    leg(4, 0, l[11], l[2], m * Upper(o.legFrame[1]) + o.partAngle[4]);
  }
};

void DrawPlayer(UnitDraw& u) {
  GameObject& o = u.o;
  const int32_t* c = u.c;
  const int32_t type = o.type;
  o.mirror = o.side >= 0 ? 1 : -1;
  // The flip that came in was worked out from the old mirror, so it has to be renewed once side
  // has set the new one.
  u.flip = o.mirror != 1 ? 1 : 0;
  const float m = (float)o.mirror;
  const int32_t row = o.bodyRow >= 0 && o.bodyRow < 6 ? o.bodyRow : 0;
  const float t = o.armBlend;
  // The hand point slides from joint 2 at armBlend 0 to joint 1 at armBlend 1.
  const float hx = (1 - t) * o.pointX[2] + t * o.pointX[1], hy = (1 - t) * o.pointY[2] + t * o.pointY[1];
  if (type == 1 && o.swingStep == -1) {
    DrawWorldSpriteXY(o.centreX, o.centreY, 5, 9, 1, 1, o.bodyAngle + 1.8f * m, gImages.tools[1], o.mirror == 1);
  }
  if (type == 3 && o.swingStep == -1 && o.animFrame == 0) {
    DrawWorldSpriteXY(hx, hy, m + 5, 14, 1, 1, (1 - t) * (o.bodyAngle - 0.5f * m) + t * (o.bodyAngle - 1.5708f),
                      gImages.tools[3], o.mirror == -1);
  }
  u.Legs();
  const int32_t b1 = o.bodyBox[0], b2 = o.bodyBox[1], b3 = o.bodyBox[2];
  // A two-row strip across the border of the first two bands, turned by the mean of their angles.
  // It is drawn before them, so it shows only where they part when the body bends.
  if (type == 3) u.Band(1, c[1] - 4, b1 - 1, 7, 2, 4, 1, (o.partAngle[1] + o.partAngle[0]) / 2);
  else if (type == 5) u.Band(1, c[1] - 7, b1 - 1, 14, 2, 7, 1, (o.partAngle[1] + o.partAngle[0]) / 2);
  else u.Band(1, c[1] - 6, b1 - 1, 11, 2, 6, 1, (o.partAngle[1] + o.partAngle[0]) / 2);
  const int32_t face = o.animFrame >= 0 && o.animFrame < 8 ? gImages.faces[row][o.animFrame] : -1;
  if (type == 1) {
    DrawWorldSpriteXY(o.pointX[1], o.pointY[1], 11 - 17 * m, 20, 0.5f * o.scaleX, 0.5f * o.scaleY, o.bodyAngle, face,
                      u.flip);
  }
  if (type == 3) {
    DrawWorldSpriteXY(hx, hy, 11 - 17 * m, 20, 0.5f * o.scaleX, 0.5f * o.scaleY, o.bodyAngle, face, u.flip);
  }
  u.Band(2, 0, b1, 2 * c[1], b2, c[1], c[12], o.partAngle[1]);
  u.Band(2, 0, b1 + b2 - c[8], 2 * c[1], b3, c[1], c[8] / 2, o.partAngle[2]);
  // The top band goes on last of the three and turns about its lower edge, so it covers the joint
  // below it.
  u.Band(1, 0, 0, 2 * c[1], b1, c[1], b1, o.partAngle[0]);
  if (type == 3) {
    // A blink once every 60 steps.
    const int32_t phase = o.age % 60, e = phase < 55 ? 0 : phase < 57 ? 1 : 2;
    // Ages 0 to 54 of each 60 show picture 0, 55 and 56 picture 1, and 57 to 59 picture 2.
    DrawWorldSpriteXY(o.pointX[1], o.pointY[1], 3, 4, o.scaleX, o.scaleY, o.partAngle[0], gImages.eyes[row][e], u.flip);
  }
  if (type == 5) {
    DrawWorldSpriteXY(o.pointX[1], o.pointY[1], 11 - 15 * m, 18, 0.5f * o.scaleX, 0.5f * o.scaleY, o.partAngle[0],
                      face, u.flip);
  }
  if (o.swingStep >= 0) {
    // The tool grows in height with the swing: 0.4 at step 0, 0.7 at step 1, full size at step 2.
    const float sy = 0.4f + 0.3f * (float)o.swingStep;
    const int32_t flipTool = o.side != 1 ? 1 : 0;
    if (type == 1) {
      DrawWorldSpriteXY(o.pointX[7], o.pointY[7], 4, o.swingPivotY, 1, sy, o.aimAngle, gImages.tools[0], flipTool);
    } else if (type == 3) {
      const int32_t t4 = o.actionTimer;
      const int32_t k = t4 == 4007 ? 5 : t4 == 4008 ? 9 : t4 == 4009 ? 6 : t4 == 4010 ? 4 : 0;
      DrawWorldSpriteXY(o.pointX[7], o.pointY[7], 4 - m, o.swingPivotY - k + 7, 1, sy, o.aimAngle, gImages.tools[2],
                        flipTool);
    }
  }
}

void DrawUnitBody(GameObject& o) {
  const int32_t* c = BodyPartTable[o.bodyRow >= 0 && o.bodyRow < kBodyRows ? o.bodyRow : 0];
  const int32_t* l = LegPartTable[o.legRow >= 0 && o.legRow < kBodyRows ? o.legRow : 0];
  UnitDraw u = {o, c, l, o.mirror != 1 ? 1 : 0, o.ownedImages[0]};
  const int32_t b1 = o.bodyBox[0], b2 = o.bodyBox[1], b3 = o.bodyBox[2], ov = o.bodyBox[3];
  const float* a = o.partAngle;
  switch (o.kind) {
    case 62: DrawPlayer(u); break;
    case 63: {
      const int32_t h = 2 * o.halfH;
      // Neighbouring bands overlap by ov and turn about the middle of the overlap. With b1 = 20
      // and ov = 4 the first band pivots at column 18, and the second, cut from column 16, pivots
      // at its own column 2, the same place in the picture.
      u.BandAtCentre(0, 0, b1, h, b1 - ov / 2, c[2], a[0]);
      u.BandAtCentre(b1 - ov, 0, b2, h, ov / 2, c[2], a[1]);
      u.Band(3, b1 + b2 - 2 * ov, 0, b3, h, ov / 2, c[2], a[2]);
      break;
    }
    case 64:
    case 66:
      DrawWorldSpriteXY(o.centreX, o.centreY, c[1], c[2], o.scaleX, o.scaleY, o.bodyAngle,
                        o.ownedImages[0] != -1 ? o.ownedImages[0] : o.sourceImages[0], u.flip);
      break;
    case 65:
      if (o.subKind != 101) {
        u.BandAtCentre(0, 0, 2 * c[1], b1, c[1], c[2], a[0]);
        u.Band(3, 0, b1 - ov, 2 * c[1], b2, c[1], ov / 2, a[1]);
        u.Band(4, 0, b1 + b2 - 2 * ov, 2 * c[1], b3, c[1], ov / 2, a[2]);
      } else {
        // For this sub-kind the chain runs the other way up: the lowest band sits at the centre
        // with the first angle, and the top band hangs on joint 4.
        u.BandAtCentre(0, b1 + b2 - 2 * ov, 2 * c[1], b3, c[1], c[2] - c[11] - c[12], a[0]);
        u.Band(3, 0, b1 - ov, 2 * c[1], b2, c[1], c[12] + ov / 2, a[1]);
        u.Band(4, 0, 0, 2 * c[1], b1, c[1], c[11] + ov / 2, a[2]);
      }
      break;
    case 67:
      u.Legs();
      // A row with column 12 at zero has a body of one band only.
      if (c[12] > 0) {
        u.Band(1, 0, b1 - c[8], 2 * o.halfW, b2, c[1], c[8] / 2, a[1]);
        u.Band(2, 0, b1 + b2 - 2 * c[8], 2 * o.halfW, b3, c[1], c[8] / 2, a[2]);
      }
      u.Band(1, 0, 0, 2 * o.halfW, b1, c[1], c[11], a[0]);
      break;
    default: break;
  }
}

}  // namespace

void BuildDrawList() {
  if (gFrameCount % 9 != 1) return;
  std::memset(gDrawList, 0, sizeof gDrawList);
  int32_t n = 0, m = kPoolSlots - 1;
  const bool cull = CullingOn();
  for (int32_t s = 1; s < kPoolSlots; ++s) {
    const GameObject& o = ObjectPool[s];
    const float x = (float)o.posX, y = (float)o.posY;
    // This tests the position alone, without the object's size. An object just past the edge goes
    // to the unsorted tail, yet DrawUnit's wider test may still draw it.
    if (!cull || (gViewLeft <= x && x <= gViewRight && gViewTop <= y && y <= gViewBottom)) {
      n += 1;
      gDrawList[n] = s;
      gDrawKeys[n] = (int32_t)o.refPointY;
    } else {
      // The rest fill the array from the back. Each slot from 1 up takes exactly one place, so the
      // two ends meet without overlap.
      gDrawList[m] = s;
      m -= 1;
    }
  }
  if (n >= 2) SortByKey(n);
  gDrawListCount = kPoolSlots;
}

void DrawUnit(GameObject* object) {
  GameObject& o = *object;
  // The list holds empty slots too, and they are dropped here.
  if (o.life < 1) return;
  if (CullingOn()) {
    const float x = (float)(int32_t)o.centreX, y = (float)(int32_t)o.centreY, r = (float)o.size;
    if (gViewLeft > x + r || x - r > gViewRight || gViewTop > y + r || y - r > gViewBottom) return;
  }
  switch (o.category) {
    case kCategoryUnit: DrawUnitBody(o); break;
    case kCategoryShot: DrawShot(o); break;
    case kCategoryDebris:
    case kCategoryEffect: DrawEffectObject(o); break;
    default: break;
  }
}

}  // namespace Trelvo
