// Collision and hit resolution: once a frame of play, after the attachment
// points and map contact, every pair of live objects in slots 1..1099 that
// may interact is given a shape test chosen by their collision classes, and
// a contact is recorded on one or both (hit timer, partner, contact point,
// hit memory) with the immediate reactions. Called by the shell's frame
// update; the behaviours read the contacts on their next step.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Messages.h"
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

int32_t gSwingMsgLeft;

namespace {

constexpr int kLastColliding = kDebrisLast;

GameObject& At(int32_t slot) { return ObjectPool[slot >= 0 && slot < kPoolSlots ? slot : 0]; }

bool InMemory(const GameObject& o, int32_t serial) {
  return o.hitMemory[0] == serial || o.hitMemory[1] == serial || o.hitMemory[2] == serial;
}

// Writes the serial of the object in `slot` into o's hit-memory ring, or
// clears the ring when there is no such slot.
void Remember(GameObject& o, int32_t slot, int32_t timer) {
  if (slot == -1) {
    o.hitMemory[0] = o.hitMemory[1] = o.hitMemory[2] = -1;
    return;
  }
  o.hitMemory[o.hitMemoryIndex >= 0 && o.hitMemoryIndex < 3 ? o.hitMemoryIndex : 0] = At(slot).life;
  o.hitMemoryIndex = (o.hitMemoryIndex + 1) % 3;
  o.hitMemoryTimer = timer;
}

float Wrapped(float a) {
  if (a > 3.1416f) a -= 6.2832f;
  if (a < -3.1416f) a += 6.2832f;
  return a;
}

float Atan2OrZero(float y, float x) { return x == 0 && y == 0 ? 0.0f : std::atan2(y, x); }

}  // namespace

int32_t TestRotatedHit(int32_t ms, int32_t ps) {
  GameObject &m = At(ms), &p = At(ps);
  const int32_t r = (int32_t)((float)m.size * 1.42f);
  const int32_t px = p.posX, py = (int32_t)((float)p.posY + p.pendingShiftY);
  if (std::fabs(m.centreX - (float)px) > (float)r || std::fabs(m.centreY - (float)py) > (float)r) return 0;
  const int32_t qx = p.prevX, qy = (int32_t)((float)p.prevY + p.pendingShiftY);
  const float cs = std::cos(-m.bodyAngle), sn = std::sin(-m.bodyAngle);
  auto local = [&](float x, float y, float* u, float* v) {
    const float dx = x - m.centreX, dy = y - m.centreY;
    *u = (cs * dx - sn * dy) * (float)m.mirror;
    *v = sn * dx + cs * dy;
  };
  float u0, v0, u1, v1;
  local((float)qx, (float)qy, &u0, &v0);
  local((float)px, (float)py, &u1, &v1);
  const float size = (float)m.size;
  const int32_t n = m.hitMaskSize;
  int hit = -1;
  // The path is sampled at 0, 0.2 .. 0.8 of the way: the current point is not.
  for (int k = 0; k < 5 && hit < 0; ++k) {
    const float u = u0 + (u1 - u0) * 0.2f * (float)k, v = v0 + (v1 - v0) * 0.2f * (float)k;
    if (!(-size < u && u < size && -size < v && v < size)) continue;
    const int32_t column = (int32_t)((size + u) / (2 * size / (float)n));
    const int32_t row = (int32_t)((size + v) / (2 * size / (float)n));
    m.hitCellX = column;
    m.hitCellY = row;
    if (column >= 0 && column < n && row >= 0 && row < n && n <= 12 && m.hitMask[row][column] != 0) hit = k;
  }
  if (hit < 0) return 0;
  const int32_t cx = (int32_t)((float)qx + (float)(px - qx) / 5.0f * (float)hit);
  const int32_t cy = (int32_t)((float)qy + (float)(py - qy) / 5.0f * (float)hit);
  m.hitPointX = p.hitPointX = cx;
  m.hitPointY = p.hitPointY = cy;
  // The struck body turns and moves by where and how it was struck.
  const float d = size > 0 ? std::hypot(m.centreX - (float)cx, m.centreY - (float)cy) / size : 0.0f;
  const float phiV = Atan2OrZero(p.velY, p.velX);
  const float phiC = Atan2OrZero(m.centreY - (float)cy, m.centreX - (float)cx);
  float delta = Wrapped(phiC - phiV);
  if (delta > 1.5708f) delta = 3.1416f - delta;
  else if (delta < -1.5708f) delta = -3.1416f - delta;
  delta *= d;
  const float mass = m.mass + p.mass;
  const float w = mass != 0 ? p.mass / mass : 0.0f;
  m.spin += delta * 1.5f * w;
  const float dc = std::cos(delta), ds = std::sin(delta);
  m.velX += (p.velX * dc - p.velY * ds) * 0.3f * w;
  m.velY += (p.velX * ds + p.velY * dc) * 0.3f * w;
  return 1;
}

int32_t TestSweptPoint(int32_t ss, int32_t ps) {
  GameObject &s = At(ss), &p = At(ps);
  const int32_t t = p.kind == 2 ? 5 : 2;
  const int32_t px = p.posX, py = p.posY;
  auto near = [&](int32_t x, int32_t y) { return std::abs(px - x) <= t && std::abs(py - y) <= t; };
  if (!near(s.posX, s.posY) && !near(s.prevX, s.prevY) &&
      !near((int32_t)((float)(s.prevX + s.posX) * 0.5f), (int32_t)((float)(s.prevY + s.posY) * 0.5f))) {
    return 0;
  }
  s.hitPointX = px;
  s.hitPointY = py;
  p.hitPointX = p.posX;
  p.hitPointY = p.posY;
  s.velX += p.velX / 5;
  s.velY += p.velY / 5;
  return 1;
}

int32_t TestBoxOverlap(int32_t as, int32_t bs) {
  const GameObject &a = At(as), &b = At(bs);
  const float r = (float)(int32_t)((float)(a.size + b.size) * 0.8f);
  return std::fabs(b.centreX - a.centreX) <= r && std::fabs(b.centreY - a.centreY) <= r ? 1 : 0;
}

int32_t PushApart(int32_t as, int32_t bs) {
  GameObject &a = At(as), &b = At(bs);
  const float r = (float)(a.size + b.size) * 0.7f;
  if (std::fabs(b.centreX - a.centreX) > r || std::fabs(b.centreY - a.centreY) > r) return 0;
  const float sx = a.centreX < b.centreX ? -0.25f : 0.25f;
  const float sy = a.centreY < b.centreY ? -0.25f : 0.25f;
  const float mass = a.mass + b.mass;
  const float w = mass != 0 ? a.mass / mass : 0.5f;
  if ((a.velX > 0) != (sx > 0)) a.velX *= 0.8f;
  if ((a.velY > 0) != (sy > 0)) a.velY *= 0.8f;
  if ((sx > 0) != (b.velX < 0)) b.velX *= 0.8f;
  if ((sy > 0) != (b.velY < 0)) b.velY *= 0.8f;
  a.velX += sx * (1 - w);
  a.velY += sy * (1 - w);
  b.velX -= sx * w;
  b.velY -= sy * w;
  return 1;
}

int32_t TestMaskOverlap(int32_t as, int32_t bs) {
  const GameObject &a = At(as), &b = At(bs);
  const int32_t r = a.size + b.size;
  if (r == 0) return 0;  // the cell is found by dividing by r
  if (std::fabs(b.centreX - a.centreX) > (float)r || std::fabs(b.centreY - a.centreY) > (float)r) return 0;
  const GameObject& m = a.category == kCategoryDebris ? b : a;
  const GameObject& o = &m == &a ? b : a;
  const float h = (float)(m.hitMaskSize / 2);
  const float dx = o.centreX - m.centreX, dy = o.centreY - m.centreY;
  const float cs = std::cos(-m.bodyAngle), sn = std::sin(-m.bodyAngle);
  const int32_t column = (int32_t)((cs * dx - sn * dy) * h / (float)r + h);
  const int32_t row = (int32_t)((sn * dx + cs * dy) * h / (float)r + h);
  if (column < 0 || column > 11 || row < 0 || row > 11) return 0;
  return m.hitMask[row][column] != 0 ? 1 : 0;
}

namespace {

void ShotHit(GameObject& x, int32_t p) {
  GameObject& P = At(p);
  if (P.collisionClass == 1 || P.collisionClass == 6) Remember(P, x.slot, 9);
  if (P.category == kCategoryUnit) {
    if (x.kind == 0 || P.collisionClass == 4) return;
    if (x.kind == 1) {
      GameObject& owner = At(x.owner);
      owner.hitImpulseX = (int32_t)-x.velX;
      owner.hitImpulseY = (int32_t)-x.velY;
      if (x.subKind == 14 && gSwingMsgLeft >= 1 && P.actionTimer <= 9500) {
        gSwingMsgLeft -= 1;
        ShowMessage(289, 500, 100, 0);
      }
    } else {
      x.hurtTimer = 1;
      if (x.kind == 2 || x.kind == 3) {
        Remember(x, P.slot, 90);
        if (x.kind == 2 && x.subKind == 1 && P.actionTimer < 9505) x.collisionClass = 0;
      } else if (x.kind == 6) {
        x.collisionClass = 0;
      } else {
        x.posX = x.hitPointX;
        x.posY = x.hitPointY;
      }
    }
    x.lastHitSlot = p;
  } else if (P.category == kCategoryShot) {
    if (x.collisionClass == 2) {
      x.hurtTimer = 1;
      x.hitPointX = P.posX;
      x.hitPointY = P.posY;
    }
    x.lastHitSlot = p;
  } else if (P.category == kCategoryDebris && P.partClass == 76 && P.subKind != 0 && P.subKind != 3 &&
             P.subKind != 5) {
    x.hurtTimer = 1;
    x.hitPointX = P.posX;
    x.hitPointY = P.posY;
  }
}

void UnitHit(GameObject& x, int32_t p) {
  GameObject& P = At(p);
  if (P.collisionClass == 2) {
    x.lastHitSlot = p;
    HitUnit(&x, p);
  } else if ((x.subKind == 5 || x.subKind == 6 || x.subKind == 19 || x.subKind == 23) &&
             (x.kind == 63 || x.kind == 66 || x.kind == 67) && P.category == kCategoryUnit && P.team != x.team &&
             P.team >= 0 && x.hurtTimer == 0) {
    x.hurtTimer = 1;
    x.lastHitSlot = p;
  } else if (x.kind == 65 && P.kind == 62) {
    x.hurtTimer = 1;
    x.lastHitSlot = p;
  }
}

// Pieces cut from images (negative kinds) by their source, 50..56.
bool PieceHit(GameObject& x, int32_t p) {
  GameObject& P = At(p);
  if (x.kind >= 0 || x.subKind < 50 || x.subKind > 56) return false;
  if (P.category == kCategoryShot && P.kind == 8) return true;
  if (x.subKind == 50) {
    if (P.collisionClass == 2) {
      HitUnit(&x, p);
      P.contactFlags = 1;
    }
    x.lastHitSlot = p;
    if (x.hurtTimer == 0) x.hurtTimer = 1;
  } else if (P.category == kCategoryShot && (P.kind == 1 || P.kind == 2)) {
    x.velX = P.velX / 3;
    x.velY = P.velY / 3;
    P.hurtTimer = 1;
    x.hp -= P.damage;
    x.hurtTimer = 1;
  } else if (x.subKind == 55 || x.subKind == 56) {
    const float v = std::fmin(std::hypot(P.velX, P.velY) + 3, 5.0f);
    const float a = x.subKind == 55 ? Atan2OrZero(P.velY, P.velX) : x.heading + 1.5708f;
    P.velX = v * std::cos(a);
    P.velY = v * std::sin(a);
    x.velX = -P.velX / 5;
    x.velY = -P.velY / 5;
    x.lastHitSlot = p;
    if (x.hurtTimer == 0) x.hurtTimer = 1;
  } else if (x.subKind == 52 || x.subKind == 53) {
    const float a = x.subKind == 53 ? x.heading + 1.5708f
                                    : Atan2OrZero((float)(P.posY - x.posY), (float)(P.posX - x.posX));
    float n = 1;
    if (x.hurtTimer == 0) {
      x.hurtTimer = 1;
      n = P.mass != 0 ? std::fmin((float)(int32_t)(15 / P.mass + 1), 5.0f) : 5.0f;
    }
    P.velX = n * std::cos(a);
    P.velY = n * std::sin(a);
    x.velX = -P.velX / 3;
    x.velY = -P.velY / 3;
    x.lastHitSlot = p;
  }
  return true;
}

void DebrisHit(GameObject& x, int32_t p) {
  GameObject& P = At(p);
  if (x.partClass == 79 && x.age > 5 && P.collisionClass == 2 && P.mapContactMode >= -1 && x.hurtTimer == 0) {
    x.hurtTimer = 1;
    x.lastHitSlot = p;
    return;
  }
  if (x.partClass == 78) {
    if (P.category == kCategoryUnit) {
      P.hurtTimer = 1;
      if (x.posY < P.posY) P.velY = 0.5f;
      x.lastHitSlot = p;
      if (p == -1) {
        x.hitMemory[0] = x.hitMemory[1] = x.hitMemory[2] = -1;
      } else {
        Remember(x, p, 9);
      }
    } else if (P.category == kCategoryShot) {
      x.lastHitSlot = p;
      if (P.kind == 8) P.hurtTimer = 1;
    }
    return;
  }
  if (PieceHit(x, p)) return;
  if (x.partClass == 76) {
    if (P.category == kCategoryUnit && P.pieceMark != 1 && P.team != x.team && P.slot != x.owner) {
      if (P.kind == 64) {
        P.hurtTimer = 1;
        x.lastHitSlot = p;
      } else {
        x.hurtTimer = 1;
        x.lastHitSlot = p;
      }
    }
  } else if (x.kind == 90) {
    if (P.team == 0 && x.hurtTimer == 0 && (P.category == kCategoryUnit || P.category == kCategoryShot) &&
        (P.collisionClass == 1 || P.collisionClass == 2) &&
        (P.velX > 1 || P.velX < -1 || P.velY > 1 || P.velY < -1)) {
      x.hurtTimer = 1;
      x.lastHitSlot = p;
    }
  } else if (x.kind == 20) {
    if (P.isPlayer == 1 && P.team != x.team && x.actionTimer >= 11 && x.hurtTimer == 0) {
      x.hurtTimer = 1;
      x.lastHitSlot = p;
    }
  }
}

}  // namespace

void ApplyHit(GameObject* object, int32_t p) {
  GameObject& x = *object;
  if (x.partClass == 77) {
    if (x.hurtTimer > 0) return;
    x.hurtTimer = 1;
    x.lastHitSlot = p;
    return;
  }
  switch (x.category) {
    case kCategoryShot: ShotHit(x, p); break;
    case kCategoryUnit: UnitHit(x, p); break;
    case kCategoryDebris: DebrisHit(x, p); break;
    default: break;
  }
}

namespace {

enum class Contact { None, Both, OnlyA };

// The first rule that matches the two classes decides the test.
Contact PairContact(int32_t i, int32_t j) {
  const GameObject &A = ObjectPool[i], &B = ObjectPool[j];
  const int32_t ca = A.collisionClass, cb = B.collisionClass;
  auto both = [](int32_t hit) { return hit ? Contact::Both : Contact::None; };
  if (ca == 2 && cb == 1) {
    if (B.kind == 62) return both(TestSweptPoint(j, i));
    if (A.team == 1 && B.team == -1) return Contact::None;
    return both(TestRotatedHit(j, i));
  }
  if (ca == 1 && cb == 2) {
    if (A.kind == 62) return both(TestSweptPoint(i, j));
    if (B.team == 1 && A.team == -1) return Contact::None;
    return both(TestRotatedHit(i, j));
  }
  if ((ca == 3 && cb == 2) || (ca == 2 && cb == 3)) return both(TestBoxOverlap(i, j));
  if (ca == 1 && cb == 1) {
    if ((A.team == 1 && B.kind == 65) || (B.team == 1 && A.kind == 65)) return Contact::None;
    return both(PushApart(i, j));
  }
  if (ca == 6) return cb == 2 ? both(TestRotatedHit(i, j)) : Contact::None;
  if (cb == 6) return ca == 2 ? both(TestRotatedHit(j, i)) : Contact::None;
  if (B.partClass == 76 && A.category != kCategoryDebris) {
    if (ca == 1) return both(TestMaskOverlap(i, j));
    if (ca == 2) return both(TestBoxOverlap(i, j));
    return A.partClass == 77 && TestBoxOverlap(i, j) ? Contact::OnlyA : Contact::None;
  }
  if (A.partClass == 76 && A.category != kCategoryDebris) {
    if (cb == 1) return both(TestMaskOverlap(i, j));
    if (cb == 2) return both(TestBoxOverlap(i, j));
    return B.partClass == 77 && TestBoxOverlap(i, j) ? Contact::OnlyA : Contact::None;
  }
  const bool boxA = (ca == 4 || ca == 5) && (cb == 1 || cb == 2 || B.partClass == 76);
  const bool boxB = (cb == 4 || cb == 5) && (ca == 1 || ca == 2 || A.partClass == 76);
  return boxA || boxB ? both(TestBoxOverlap(i, j)) : Contact::None;
}

}  // namespace

namespace {

// Where an object can touch anything this frame: its centre, position and
// previous position (with the pending shift the rotated test adds), widened
// by a reach no shape test exceeds (1.42 x size covers every radius of two
// sizes, 6 the swept point's tolerance). Far pairs are skipped before any
// rule, which changes nothing: every test needs this closeness first.
struct Extent {
  float left, right, top, bottom;
};

Extent ExtentOf(const GameObject& o) {
  const float shiftY = o.pendingShiftY;
  const float xs[3] = {o.centreX, (float)o.posX, (float)o.prevX};
  const float ys[3] = {o.centreY, (float)o.posY + shiftY, (float)o.prevY + shiftY};
  Extent e = {xs[0], xs[0], ys[0], ys[0]};
  for (int k = 1; k < 3; ++k) {
    e.left = xs[k] < e.left ? xs[k] : e.left;
    e.right = xs[k] > e.right ? xs[k] : e.right;
    e.top = ys[k] < e.top ? ys[k] : e.top;
    e.bottom = ys[k] > e.bottom ? ys[k] : e.bottom;
  }
  const float reach = (float)(o.size < 0 ? -o.size : o.size) * 1.42f + 6;
  e.left -= reach, e.right += reach, e.top -= reach, e.bottom += reach;
  return e;
}

}  // namespace

namespace {

// A candidate as the sweep reads it: its extent and the values that decide,
// before any shape test, that a pair is skipped. A hit changes none of them
// on a candidate (spawns only take free slots), so they hold all pass.
struct SweepEntry {
  Extent extent;
  int32_t index;  // into the candidate list
  int32_t team;
  uint32_t flags;
};
constexpr uint32_t kEveryFrame = 1, kShot = 2, kGroup = 4;

// 1 when the sweep keeps the pair: the extents meet in y, it is tested this
// frame, it is not a shot and something of its own team, not two of a group.
uint64_t Kept(const SweepEntry& a, const SweepEntry& b) {
  const bool meet = !(a.extent.bottom < b.extent.top) & !(b.extent.bottom < a.extent.top);
  const uint32_t either = a.flags | b.flags, both = a.flags & b.flags;
  const bool sameTeamShot = (a.team == b.team) & ((either & kShot) != 0);
  return (uint64_t)(meet & ((either & kEveryFrame) != 0) & !sameTeamShot & ((both & kGroup) == 0));
}

}  // namespace

void ResolveHits() {
  // Only live colliding objects take part; they are listed once, in slot order.
  static int32_t candidates[kLastColliding];
  static SweepEntry entries[kLastColliding];
  // Near pairs as bits: row p, bit q (p < q, candidate indexes). Reading the
  // rows in order gives the pairs in slot order without sorting them.
  constexpr int kWords = (kLastColliding + 63) / 64;
  static uint64_t near[kLastColliding][kWords];
  // Pairs without an every-frame object are tested one frame in three.
  const bool thirdFrame = gFrameCount % 3 == 0;
  int32_t count = 0;
  for (int32_t i = 1; i <= kLastColliding; ++i) {
    const GameObject& o = ObjectPool[i];
    if (o.life > 0 && o.collisionClass != 0 && o.invulnerable <= 0) {
      const uint32_t flags = (thirdFrame || o.shotFlag != 0 ? kEveryFrame : 0) |
                             (o.category == kCategoryShot ? kShot : 0) | (o.hitRuleWord != 0 ? kGroup : 0);
      entries[count] = {ExtentOf(o), count, o.team, flags};
      candidates[count++] = i;
    }
  }
  // Sweep along x for the near pairs, then take them in slot order: a hit
  // only ever moves a shot along its own path, inside its extent.
  std::sort(entries, entries + count,
            [](const SweepEntry& a, const SweepEntry& b) { return a.extent.left < b.extent.left; });
  std::memset(near, 0, sizeof near[0] * (size_t)count);
  for (int32_t k = 0; k < count; ++k) {
    const SweepEntry a = entries[k];
    for (int32_t m = k + 1; m < count && entries[m].extent.left <= a.extent.right; ++m) {
      const SweepEntry& b = entries[m];
      const int32_t p = a.index < b.index ? a.index : b.index, q = a.index < b.index ? b.index : a.index;
      near[p][q >> 6] |= Kept(a, b) << (q & 63);
    }
  }
  for (int32_t p = 0; p < count; ++p) {
    for (int32_t w = (p + 1) >> 6; w < kWords; ++w) {
      for (uint64_t bits = near[p][w]; bits != 0; bits &= bits - 1) {
        const int32_t i = candidates[p], j = candidates[w * 64 + __builtin_ctzll(bits)];
        GameObject &A = ObjectPool[i], &B = ObjectPool[j];
        // A contact can take an object out of the pass (class 0).
        if (A.collisionClass == 0 || B.collisionClass == 0) continue;
        if ((B.hitMemoryTimer > 0 && InMemory(B, A.life)) || (A.hitMemoryTimer > 0 && InMemory(A, B.life))) continue;
        const Contact c = PairContact(i, j);
        if (c == Contact::Both) ApplyHit(&B, i);
        if (c != Contact::None) ApplyHit(&A, j);
      }
    }
  }
}

}  // namespace Trelvo
