// Hit resolution as pair cases, damage, destruction and swallowing.
#include <cmath>
#include <string>
#include <vector>

#include "Assets.h"
#include "Messages.h"
#include "SoundFx.h"
#include "WorldFake.h"

namespace rztest {
namespace {

using namespace Trelvo;

class HitTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ResetSoundState();
    LoadEffectTable();
    gFrameCount = 0;
  }
  // A live object at (x, y), not moving, with a full 8 x 8 mask.
  static GameObject& Make(int slot, int32_t category, int32_t cls, int32_t team, int x = 100, int y = 100) {
    GameObject& o = ObjectPool[slot];
    ConstructObject(&o);
    o.life = 1000 + slot;
    o.slot = slot;
    o.category = category;
    o.collisionClass = cls;
    o.team = team;
    o.size = 10;
    o.mass = 2;
    o.material = 2;  // no sparks
    o.hp = o.maxHp = 5000;
    Place(o, x, y);
    return o;
  }
  static void Place(GameObject& o, int x, int y) {
    o.posX = o.prevX = x;
    o.posY = o.prevY = y;
    o.centreX = (float)x;
    o.centreY = (float)y;
  }
  // A shot of kind 2 flying from (x0, y0) to (x1, y1) this frame.
  static GameObject& Shot(int slot, int x0, int y0, int x1, int y1, int32_t team = 0) {
    GameObject& s = Make(slot, kCategoryShot, 2, team, x1, y1);
    s.prevX = x0;
    s.prevY = y0;
    s.kind = 2;
    s.damage = 300;
    s.shotFlag = 1;
    s.velX = (float)(x1 - x0);
    s.velY = (float)(y1 - y0);
    s.owner = 700;
    return s;
  }
  static GameObject& Enemy(int slot = 600, int32_t team = 1) {
    GameObject& u = Make(slot, kCategoryUnit, 1, team);
    u.kind = 63;
    return u;
  }
};

TEST_F(HitTest, SkipRulesBeforeTheShapeTest) {
  struct Case {
    const char* name;
    void (*change)(GameObject& shot, GameObject& unit);
    bool hit;
  };
  const Case cases[] = {
      {"plain", [](GameObject&, GameObject&) {}, true},
      {"class 0", [](GameObject&, GameObject& u) { u.collisionClass = 0; }, false},
      {"invulnerable", [](GameObject& s, GameObject&) { s.invulnerable = 1; }, false},
      {"frame phase", [](GameObject& s, GameObject&) { s.shotFlag = 0, gFrameCount = 1; }, false},
      {"frame phase, every-frame shot", [](GameObject&, GameObject&) { gFrameCount = 2; }, true},
      {"same team", [](GameObject& s, GameObject& u) { s.team = u.team; }, false},
      {"in the body's memory", [](GameObject& s, GameObject& u) { u.hitMemory[1] = s.life, u.hitMemoryTimer = 3; }, false},
      {"memory run out", [](GameObject& s, GameObject& u) { u.hitMemory[1] = s.life; }, true},
      {"in the shot's memory", [](GameObject& s, GameObject& u) { s.hitMemory[2] = u.life, s.hitMemoryTimer = 1; }, false},
      {"both grouped", [](GameObject& s, GameObject& u) { s.hitRuleWord = u.hitRuleWord = 1; }, false},
      {"one grouped", [](GameObject&, GameObject& u) { u.hitRuleWord = 1; }, true},
      {"team 1 on neutral", [](GameObject& s, GameObject& u) { s.team = 1, u.team = -1; }, false},
      {"dead body", [](GameObject&, GameObject& u) { u.life = -3; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gFrameCount = 0;
    GameObject& u = Enemy();
    GameObject& s = Shot(5, 100, 92, 100, 108);
    c.change(s, u);
    ResolveHits();
    EXPECT_EQ(s.hurtTimer, c.hit ? 1 : 0);
    EXPECT_EQ(s.lastHitSlot, c.hit ? 600 : 0);
    EXPECT_EQ(u.lastHitSlot, c.hit ? 5 : 0);
    EXPECT_EQ(u.hp, c.hit ? 4700 : 5000);
  }
}

// A kind-6 shot leaves the pass at its first contact, so of two bodies on its
// path only the one in the lower slot is struck: pairs go in slot order, not
// in the order they are found, also with more than 64 others listed between.
TEST_F(HitTest, PairsAreTakenInSlotOrder) {
  for (const int between : {0, 89}) {
    SCOPED_TRACE(between);
    for (int k = 0; k < between; ++k) Make(601 + k, kCategoryUnit, 1, 1, 5000 + 40 * k, 100);
    GameObject& first = Enemy(600);
    GameObject& second = Enemy(790);
    Place(second, 96, 100);  // met first along x
    GameObject& s = Shot(5, 100, 92, 100, 108);
    s.kind = 6;
    ResolveHits();
    EXPECT_EQ(s.collisionClass, 0);
    EXPECT_EQ(first.lastHitSlot, 5);
    EXPECT_EQ(first.hp, 4700);
    EXPECT_EQ(second.lastHitSlot, 0);
    EXPECT_EQ(second.hp, 5000);
  }
}

TEST_F(HitTest, RotatedMaskIsSampledOverTheFirstFourFifthsOfThePath) {
  // Only the mask's left column is solid (8 x 8 over 20 px: columns 2.5 px).
  auto leftColumn = [](GameObject& u) {
    for (auto& row : u.hitMask)
      for (int16_t& cell : row) cell = 0;
    for (int r = 0; r < 8; ++r) u.hitMask[r][0] = 1;
  };
  struct Case {
    const char* name;
    int32_t mirror;
    float angle;
    int x0, y0, x1, y1;
    bool hit;
    int contactY;
  };
  const Case cases[] = {
      {"left column", 1, 0, 91, 95, 91, 105, true, 95},
      {"mirrored: left column is right", -1, 0, 91, 95, 91, 105, false, 0},
      {"mirrored, right side", -1, 0, 109, 95, 109, 105, true, 95},
      {"across the top, unturned", 1, 0, 95, 91, 105, 91, false, 0},
      {"quarter turn: the left column lies along the top", 1, 1.5708f, 95, 91, 105, 91, true, 91},
      {"only the end point inside", 1, 0, 91, 50, 91, 100, false, 0},
      {"last sample inside", 1, 0, 91, 50, 91, 101, true, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject& u = Enemy();
    leftColumn(u);
    u.mirror = c.mirror;
    u.bodyAngle = c.angle;
    GameObject& s = Shot(5, c.x0, c.y0, c.x1, c.y1);
    ResolveHits();
    EXPECT_EQ(s.hurtTimer, c.hit ? 1 : 0);
    if (c.hit) {
      EXPECT_EQ(s.hitPointY, c.contactY);
      EXPECT_EQ(u.hitPointY, c.contactY);
      // Memories: the body keeps the shot for 9 steps, the beam the body for 90.
      EXPECT_EQ(u.hitMemory[0], s.life);
      EXPECT_EQ(u.hitMemoryTimer, 9);
      EXPECT_EQ(s.hitMemory[0], u.life);
      EXPECT_EQ(s.hitMemoryTimer, 90);
      EXPECT_NE(u.velY, 0.0f);  // momentum from the shot
    }
  }
}

// The centre-distance tests take the distance both ways: a against b gives
// what b against a gives, on each side of each axis, at the last distance
// that meets and the first that does not.
TEST_F(HitTest, CentreDistanceTestsAreSymmetricAtTheirReach) {
  struct Case {
    const char* name;
    int32_t (*test)(int32_t, int32_t);
    int reach;  // sizes 10 and 10
  };
  const Case tests[] = {{"box overlap", TestBoxOverlap, 16}, {"push apart", PushApart, 14}};
  for (const Case& t : tests) {
    for (const int axis : {0, 1}) {
      for (const int sign : {1, -1}) {
        for (const int step : {0, 1}) {
          const int d = sign * (t.reach + step);
          SCOPED_TRACE(std::string(t.name) + " axis " + std::to_string(axis) + " distance " + std::to_string(d));
          for (const bool swapped : {false, true}) {
            GameObject& a = Make(600, kCategoryUnit, 1, 1);
            GameObject& b = Make(601, kCategoryUnit, 1, 1, 100 + (axis == 0 ? d : 0), 100 + (axis == 1 ? d : 0));
            EXPECT_EQ(step == 0 ? 1 : 0, swapped ? t.test(b.slot, a.slot) : t.test(a.slot, b.slot)) << swapped;
          }
        }
      }
    }
  }
}

// The body's hit memory is a ring of three: five shots in a row leave the
// last three, the fourth and fifth over the first two.
TEST_F(HitTest, HitMemoryRingWrapsAfterThree) {
  GameObject& u = Enemy();
  for (int k = 0; k < 5; ++k) {
    GameObject& s = Shot(5 + k, 100, 92, 100, 108);
    ResolveHits();
    ASSERT_EQ(s.lastHitSlot, 600) << k;
    s.life = -3;  // spent
    u.hitMemoryTimer = 0;
  }
  EXPECT_EQ(u.hp, 5000 - 5 * 300);
  EXPECT_EQ(u.hitMemory[0], 1008);
  EXPECT_EQ(u.hitMemory[1], 1009);
  EXPECT_EQ(u.hitMemory[2], 1007);
  EXPECT_EQ(u.hitMemoryIndex, 2);
}

TEST_F(HitTest, ClassRules) {
  // Rule 1 on the player: its swept position within 5 px of a beam.
  {
    GameObject& p = Make(600, kCategoryUnit, 1, 0, 100, 100);
    p.kind = 62;
    p.prevX = 130;
    GameObject& s = Shot(5, 0, 0, 118, 103, 1);  // 3 px off the middle point (115, 100)
    ResolveHits();
    EXPECT_EQ(s.hurtTimer, 1);
    EXPECT_EQ(p.hitPointX, 118);
    EXPECT_FLOAT_EQ(p.velX, 118.0f / 5);
  }
  // Rule 3: a class-3 blast and a class-2 shot of other teams meet by squares.
  {
    GameObject& blast = Make(3, kCategoryShot, 3, 0, 100, 100);
    blast.kind = 9;
    GameObject& s = Shot(5, 115, 100, 115, 100, 1);  // 15 <= trunc(20 x 0.8)
    ResolveHits();
    EXPECT_EQ(s.hurtTimer, 1);
    EXPECT_EQ(s.lastHitSlot, 3);
    EXPECT_EQ(blast.lastHitSlot, 5);
    EXPECT_EQ(blast.hurtTimer, 0);
    Place(s, 117, 100);
    s.hurtTimer = 0;
    ResolveHits();
    EXPECT_EQ(s.hurtTimer, 0);
  }
  ResetObjectPoolState();
  // Rule 4: two bodies of one team push apart, on one frame in three only.
  for (int frame : {1, 2, 3}) {
    gFrameCount = frame;
    GameObject& a = Enemy(600, 0);
    GameObject& b = Enemy(601, 0);
    Place(b, 105, 100);
    ResolveHits();
    EXPECT_EQ(a.velX, frame == 3 ? -0.125f : 0.0f) << frame;
    EXPECT_EQ(b.velX, frame == 3 ? 0.125f : 0.0f) << frame;
  }
  gFrameCount = 0;
  {
    GameObject& a = Enemy(600, 1);
    GameObject& b = Enemy(601, 0);
    b.kind = 65;  // team 1 never pushes kind 65
    ResolveHits();
    EXPECT_EQ(a.velX, 0.0f);
  }
  // Rule 4 falls through to the square test of class 4 (rule 9).
  {
    GameObject& a = Enemy(600, 0);
    a.subKind = 5;
    GameObject& b = Enemy(601, 1);
    b.collisionClass = 4;
    Place(b, 110, 110);
    ResolveHits();
    EXPECT_EQ(a.hurtTimer, 1);
    EXPECT_EQ(a.lastHitSlot, 601);
  }
  ResetObjectPoolState();
  // Rules 5 and 6: a class-6 piece is struck by class 2 only.
  {
    GameObject& piece = Make(900, kCategoryDebris, 6, -1);
    piece.kind = -3;
    GameObject& s = Shot(5, 100, 92, 100, 108);
    ResolveHits();
    EXPECT_EQ(piece.hitMemory[0], s.life);
    EXPECT_EQ(piece.hitMemoryTimer, 9);
    GameObject& u = Enemy(600, 0);
    ResolveHits();
    EXPECT_EQ(u.lastHitSlot, 0);
  }
  ResetObjectPoolState();
  // Rule 7: a thrown item meets a body through the body's mask.
  {
    GameObject& u = Enemy(600, 1);
    GameObject& item = Make(900, kCategoryDebris, 5, 0, 104, 100);
    item.kind = -4;
    item.partClass = 76;
    item.owner = 550;
    ResolveHits();
    EXPECT_EQ(item.hurtTimer, 1);
    EXPECT_EQ(item.lastHitSlot, 600);
    u.hitMask[4][4] = 0;  // the cell under the item's centre: column trunc(4 x 4 / 20 + 4)
    item.hurtTimer = 0;
    item.lastHitSlot = 0;
    ResolveHits();
    EXPECT_EQ(item.hurtTimer, 0);
  }
}

TEST_F(HitTest, MaskOverlapWithZeroSizesIsNoHit) {
  GameObject& a = Enemy(600, 0);
  GameObject& b = Make(900, kCategoryDebris, 5, 1);
  a.size = b.size = 0;
  EXPECT_EQ(TestMaskOverlap(600, 900), 0);
  b.size = 1;
  EXPECT_EQ(TestMaskOverlap(600, 900), 1);
}

TEST_F(HitTest, DamageRules) {
  struct Case {
    const char* name;
    int32_t hp, kind, subKind, damage;
    bool player, ownShot;
    int32_t expected;
  };
  const Case cases[] = {
      {"beam finishes 1,400", 1400, 2, 0, 300, false, false, 0},
      {"beam on 1,600", 1600, 2, 0, 300, false, false, 1300},
      {"puff finishes 1,000", 1000, 3, 0, 250, false, false, 0},
      {"own shot on the player", 1000, 0, 0, 250, true, true, 938},
      {"enemy shot on the player", 1000, 0, 0, 250, true, false, 750},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject& u = Enemy(600, 1);
    u.hp = c.hp;
    u.maxHp = 5000;
    u.isPlayer = c.player ? 1 : 0;
    GameObject& s = Shot(5, 0, 0, 0, 0);
    s.kind = c.kind;
    s.subKind = c.subKind;
    s.damage = c.damage;
    s.owner = c.ownShot ? 600 : 700;
    HitUnit(&u, 5);
    EXPECT_EQ(u.hp, c.expected);
    EXPECT_EQ(u.destroyRequest, c.expected == 0 ? 1 : 0);
    EXPECT_EQ(u.hurtTimer, 1);
  }
  // Kills are counted once, under the family's id, in both records.
  GameObject& u = Enemy(600, 1);
  u.type = 137;
  u.hp = 100;
  gRECODE[135] = gRECODE[435] = 0;
  HitUnit(&u, 5);
  HitUnit(&u, 5);
  EXPECT_EQ(gRECODE[135], 1);
  EXPECT_EQ(gRECODE[435], 1);
  // Cleared stage: the player takes nothing; its misses are counted.
  gStageClear = 1;
  GameObject& p = Enemy(601, 0);
  p.isPlayer = 1;
  const int32_t misses = gStageMisses;
  HitUnit(&p, 5);
  EXPECT_EQ(p.hp, 5000);
  EXPECT_EQ(gStageMisses, misses + 1);
}

TEST_F(HitTest, MaskCellsWearDownAndChipOff) {
  GameObject& u = Enemy(600, 1);
  GameObject& s = Shot(5, 0, 0, 0, 0);
  s.material = 1;
  u.hitMask[2][3] = 3;
  u.hitMask[5][5] = 1;
  u.hitMask[6][6] = -1;
  auto hit = [&](int column, int row) {
    u.hitCellX = column;
    u.hitCellY = row;
    u.hurtTimer = 0;
    HitUnit(&u, 5);
  };
  hit(3, 2);
  EXPECT_EQ(u.hitMask[2][3], 2);
  hit(3, 2);
  EXPECT_EQ(u.hitMask[2][3], 0);  // worn to 1, then chipped off
  EXPECT_GT(gLastSpawned, 799);
  EXPECT_EQ(ObjectPool[gLastSpawned].kind, -3);
  hit(5, 5);
  EXPECT_EQ(u.hitMask[5][5], 0);
  hit(6, 6);
  EXPECT_EQ(u.hitMask[6][6], -1);
  // A hit within five steps of the last only costs hit points.
  u.hitMask[1][1] = 3;
  u.hurtTimer = 4;
  u.hitCellX = u.hitCellY = 1;
  const int32_t hp = u.hp;
  HitUnit(&u, 5);
  EXPECT_EQ(u.hitMask[1][1], 3);
  EXPECT_EQ(u.hp, hp - 300);
  // Out-of-range cells are clamped into the mask.
  u.hurtTimer = 0;
  u.hitCellX = 40;
  u.hitCellY = -3;
  HitUnit(&u, 5);
  EXPECT_EQ(u.hitCellX, 7);
  EXPECT_EQ(u.hitCellY, 0);
}

TEST_F(HitTest, SwallowedObjectsFeedTheGauge) {
  struct Case {
    int32_t size, dashDir, swallowerHp, gain;
  };
  const Case cases[] = {{5, 0, 10, 10}, {10, 0, 10, 40}, {24, 0, 10, 160}, {24, 1, 10, 5}, {24, 0, 0, 0}};
  for (const Case& c : cases) {
    GameObject& s = Enemy(600, 0);
    s.gauge = 100;
    s.gaugeMax = 1000;
    s.hp = c.swallowerHp;
    GameObject& o = Make(900, kCategoryDebris, 6, -1);
    o.size = c.size;
    o.dashDir = c.dashDir;
    o.swallowerSlot = 600;
    for (int step = 0; step <= 11; ++step) {
      UpdateSwallowed(&o);
      if (o.life < 0) break;
      o.actionTimer += 1;
    }
    EXPECT_EQ(o.life, -10);
    EXPECT_EQ(s.gauge, 100 + c.gain) << c.size;
  }
}

// A unit row's mask: a box of its value 2a wide and 2b tall around the
// middle cell line (half the side, cut down), with a hole of -1 2c wide and
// 2d tall inside it; boxes reaching past the 12 cells are cut at the edges,
// and every cell outside stays 0.
TEST_F(HitTest, UnitRowMasksAreCentredBoxesCutAtTheEdges) {
  struct Case {
    const char* what;
    int32_t side, a, b, c, d, v;
    std::vector<std::string> rows;  // 12 rows of 12 cells: '.' 0, 'v' the value, 'x' -1
  };
  const Case cases[] = {
      {"side 8, 3 by 2 around a 1 by 1 hole", 8, 3, 2, 1, 1, 4,
       {"............", "............", ".vvvvvv.....", ".vvxxvv.....", ".vvxxvv.....", ".vvvvvv.....",
        "............", "............", "............", "............", "............", "............"}},
      {"side 7 centres as 6", 7, 1, 1, 0, 0, 2,
       {"............", "............", "..vv........", "..vv........", "............", "............",
        "............", "............", "............", "............", "............", "............"}},
      {"side 12, the box to every edge", 12, 6, 6, 0, 0, 9,
       {"vvvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv",
        "vvvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv"}},
      {"side 12, the box past every edge", 12, 7, 7, 6, 1, 9,
       {"vvvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv", "xxxxxxxxxxxx",
        "xxxxxxxxxxxx", "vvvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv"}},
      {"side 2, one cell each way", 2, 1, 1, 0, 0, 1,
       {"vv..........", "vv..........", "............", "............", "............", "............",
        "............", "............", "............", "............", "............", "............"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject& u = Enemy();
    u.hitMaskSize = c.side;
    for (auto& row : u.hitMask)
      for (int16_t& cell : row) cell = 77;
    BuildHitMask(&u, c.a, c.b, c.c, c.d, c.v);
    for (int r = 0; r < 12; ++r) {
      std::string got;
      for (int k = 0; k < 12; ++k) {
        const int16_t cell = u.hitMask[r][k];
        got += cell == 0 ? '.' : cell == -1 ? 'x' : cell == c.v ? 'v' : '?';
      }
      EXPECT_EQ(c.rows[(size_t)r], got) << "row " << r;
    }
  }
}

}  // namespace
}  // namespace rztest
