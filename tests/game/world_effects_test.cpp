// Shot, debris and effect behaviours and the explosion recipes.
#include <cmath>

#include "Assets.h"
#include "SoundFx.h"
#include "WorldFake.h"

namespace rztest {
namespace {

using namespace Trelvo;

// These tests call the update functions directly, so they set by hand what the rest of a frame
// would supply: ages, timers, centres and hit marks.
class BurstTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ResetSoundState();
    LoadEffectTable();
    gFrameCount = 0;
  }
  static GameObject& Spawned(int32_t category, int32_t type, float x, float y, int32_t extra = -1) {
    // Each category may only use its own range of slots; anything other than a shot or debris goes
    // to the effects.
    const int32_t first = category == kCategoryShot ? kShotFirst : category == kCategoryDebris ? kDebrisFirst
                                                                                                 : kEffectFirst;
    const int32_t last = category == kCategoryShot ? kShotLast : category == kCategoryDebris ? kDebrisLast
                                                                                               : kEffectLast;
    EXPECT_NE(SpawnIntoRange(first, last, category, type, x, y, extra), 0);
    // The spawn leaves its slot in gLastSpawned, and the next spawn overwrites it, so a test that
    // needs the slot later keeps a copy.
    GameObject& o = ObjectPool[gLastSpawned];
    o.centreX = x;
    o.centreY = y;
    return o;
  }
  static int Live(int first, int last) {
    int n = 0;
    // A positive life means live; ended objects in these tests hold -10.
    for (int s = first; s <= last; ++s) n += ObjectPool[s].life > 0 ? 1 : 0;
    return n;
  }
};

TEST_F(BurstTest, PuffShotEndsAtAgeThirtyThreeAndPuffsOnlyOnItsTimerSteps) {
  GameObject& s = Spawned(kCategoryShot, 3, 100, 100);
  const int32_t slot = gLastSpawned;
  int age = 0;
  for (; age < 60 && ObjectPool[slot].life > 0; ++age) {
    s.age = age;
    // A timer below 1 is taken as 1, so this is the value the step works with.
    const int32_t before = s.actionTimer < 1 ? 1 : s.actionTimer;
    const int effects = Live(kEffectFirst, kEffectLast);
    UpdateShot(&s);
    if (Live(kEffectFirst, kEffectLast) != effects) {
      EXPECT_TRUE(before == 1 || before == 4 || before == 7 || before == 10 || before == 13) << before;
      EXPECT_EQ(s.actionTimer, 20);
    }
    // Advances the timer as the test's own clock, stopping at 100. After a puff has set it to 20,
    // it climbs away from the five values listed above.
    if (s.actionTimer < 100) s.actionTimer += 1;
  }
  // The loop adds one more to the age before it sees that the shot has ended.
  EXPECT_EQ(age, 34);  // died on the step of age 33 (frame index 11)
  EXPECT_EQ(s.life, -10);
}

TEST_F(BurstTest, BoltIsFasterOnlyOnItsFirstStepOutsideModeZero) {
  for (int32_t mode : {0, 1, 2}) {
    HUD::MODE = mode;
    GameObject& s = Spawned(kCategoryShot, 8, 100, 100);
    s.velX = 2;
    s.lifetime = 100;
    UpdateShot(&s);
    EXPECT_FLOAT_EQ(s.velX, mode == 0 ? 2.0f : 2.9f) << mode;
    // A second step at age 1 must leave the speed as the first step made it, in every mode.
    s.age = 1;
    UpdateShot(&s);
    EXPECT_FLOAT_EQ(s.velX, mode == 0 ? 2.0f : 2.9f) << mode;
    // Two steps have run: 10 + 15 + 15 = 40.
    EXPECT_EQ(s.opacity, 40);  // fading in by 15 a step from 10
  }
  HUD::MODE = 0;
}

TEST_F(BurstTest, BeamLivesOnAfterAHitUnlessTakenOutOfTheHits) {
  GameObject& owner = ObjectPool[600];
  owner.life = 5;
  GameObject& s = Spawned(kCategoryShot, 2, 100, 100);
  s.owner = 600;
  // A hit is reported to the shot through this timer and the slot it struck. The beam clears the
  // timer and lives on; with collision class 0 the same report ends it.
  s.hurtTimer = 1;
  s.lastHitSlot = 600;
  UpdateShot(&s);
  EXPECT_GT(s.life, 0);
  EXPECT_EQ(s.hurtTimer, 0);
  s.hurtTimer = 1;
  s.collisionClass = 0;
  UpdateShot(&s);
  EXPECT_EQ(s.life, -10);
  // Its owner gone, the beam dies at once.
  GameObject& t = Spawned(kCategoryShot, 2, 100, 100);
  // Nothing was put into slot 601, so this owner is not alive.
  t.owner = 601;
  UpdateShot(&t);
  EXPECT_EQ(t.life, -10);
}

TEST_F(BurstTest, ThrownItemBlastHitsAUnitOnce) {
  GameObject& u = ObjectPool[600];
  ConstructObject(&u);
  ASSERT_EQ(SpawnObject(&u, kCategoryUnit, 101, 100, 100, -1), 1);
  u.slot = 600;
  // The unit and the item are on different teams. The large hit points let the unit survive, so
  // the exact damage can be read off.
  u.team = 1;
  u.material = 2;
  u.hp = u.maxHp = 100000;
  UpdateAttachPoints(&u);
  GameObject& item = Spawned(kCategoryDebris, -4, 100, 100, 7);
  item.team = 0;
  item.owner = 550;
  item.subKind = 0;
  item.hurtTimer = 1;  // struck a unit: explodes at once
  item.lastHitSlot = 600;
  UpdateDebris(&item);
  EXPECT_EQ(item.life, -10);
  int shots = 0, serial = 0;
  for (int slot = kShotFirst; slot <= kShotLast; ++slot) {
    const GameObject& s = ObjectPool[slot];
    if (s.life <= 0) continue;
    shots += 1;
    // Life doubles as a serial number here: the first live shot supplies it and the other fifteen
    // must carry the same one.
    if (serial == 0) serial = s.life;
    EXPECT_EQ(s.life, serial);
    EXPECT_EQ(s.team, 0);
    EXPECT_EQ(s.owner, 550);
  }
  EXPECT_EQ(shots, 16);
  ResolveHits();
  // The sixteen shots of one blast cost the unit 250 once; at 250 from each shot the loss would be
  // 4,000.
  EXPECT_EQ(u.hp, 100000 - 250);
}

TEST_F(BurstTest, PickupIsCollectedOnceAndNotInItsFirstTenSteps) {
  GameObject& p = ObjectPool[600];
  ConstructObject(&p);
  // A living player at the coin's own position, so distance cannot be what delays the pickup.
  p.life = 9;
  p.hp = 10;
  gPlayerSlot = 600;
  p.centreX = 100;
  p.centreY = 100;
  GameObject& coin = Spawned(kCategoryDebris, 101, 100, 100, 1);
  const int32_t value = coin.scoreValue;
  ASSERT_GT(value, 0);
  gScore = 0;
  for (int age = 0; age < 40; ++age) {
    coin.age = age;
    UpdateDebris(&coin);
    // Ages 0 to 10 must leave the score alone.
    if (age <= 10) {
      EXPECT_EQ(gScore, 0) << age;
    }
  }
  // Many steps follow the pickup, so an equal score shows that the value was added only once.
  EXPECT_EQ(gScore, value);
  EXPECT_GE(coin.actionTimer, 7000);
}

TEST_F(BurstTest, DustCloudSplitsOnceAndItsPartNever) {
  GameObject& shot = Spawned(kCategoryShot, 0, 130, 100);
  shot.velX = 4;
  GameObject& cloud = Spawned(kCategoryDebris, 93, 100, 100);
  const int32_t slot = gLastSpawned;
  cloud.scaleX = 1.0f;
  UpdateDebris(&cloud);  // first step: natural size 0.6..1.0
  auto hitAndStep = [&](GameObject& c) {
    c.age = 31;
    c.opacity = 120;
    c.lastHitSlot = shot.slot;
    // A timer of 100 marks a part that must not split again, so the helper leaves it alone;
    // otherwise it reports a new hit.
    if (c.hurtTimer < 100) c.hurtTimer = 1;
    UpdateDebris(&c);
  };
  const int before = Live(kDebrisFirst, kDebrisLast);
  hitAndStep(cloud);
  EXPECT_EQ(Live(kDebrisFirst, kDebrisLast), before + 1);
  GameObject& part = ObjectPool[gLastSpawned];
  ASSERT_NE(gLastSpawned, slot);
  EXPECT_EQ(part.hurtTimer, 100);
  EXPECT_FLOAT_EQ(part.velX, 0.8f);  // half the partner's 4, held to 0.8
  // The part starts from the cloud's opacity less 25, here 95.
  EXPECT_EQ(part.opacity, 120 - 25);
  EXPECT_EQ(cloud.invulnerable, 8);
  hitAndStep(part);
  EXPECT_EQ(Live(kDebrisFirst, kDebrisLast), before + 1);
}

TEST_F(BurstTest, StrongBlastsNearThePlayerSlowTheGame) {
  gPLYx = 100;
  gPLYy = 100;
  struct Case {
    int x;
    float strength;
    int32_t speed;
  };
  // The player stands at 100, so the blasts are 10, 22 and 60 away. At 10 the game drops to speed
  // 65 and at 22 to 75, even with double strength; at 60, or with strength 0.3, it stays at 100.
  const Case cases[] = {{110, 1.0f, 65}, {122, 1.0f, 75}, {122, 2.0f, 75}, {160, 1.0f, 100}, {110, 0.3f, 100}};
  for (const Case& c : cases) {
    // Speed and pool are reset for each case, or an earlier slowdown and its puffs would be
    // counted again.
    FFSlow = 100;
    ResetObjectPoolState();
    SpawnExplosion(c.x, 100, c.strength, 1.0f, 1);
    EXPECT_EQ(FFSlow, c.speed) << c.x << " " << c.strength;
    // The small branch leaves one row-81 puff at 1.25 x strength.
    int puffs = 0;
    for (int s = kEffectFirst; s <= kEffectLast; ++s) {
      const GameObject& o = ObjectPool[s];
      if (o.life > 0 && o.type == 81) {
        puffs += 1;
        if (c.strength < 0.45f) {
          // 1.25 x 0.3 = 0.375.
          EXPECT_FLOAT_EQ(o.scaleX, 0.375f);  // row 81 starts at scale 1
        }
      }
    }
    EXPECT_EQ(puffs, c.strength < 0.45f ? 1 : 4);
  }
}

}  // namespace
}  // namespace rztest
