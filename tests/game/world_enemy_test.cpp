// Enemies, bosses and followers tick by tick: patterns run to their end
// whatever is requested meanwhile, boss phases by hit points, defeat
// announcements, a few movement rules, and the followers' spawn odds and
// life rules.
#include <cmath>

#include "Messages.h"
#include "SoundFx.h"
#include "WorldFake.h"

namespace rztest {
namespace {

using namespace Trelvo;

class EnemyTest : public UnitWorldTest {
 protected:
  void SetUp() override {
    UnitWorldTest::SetUp();
    gSTAGE = 1;
    gPLYx = 100;
    gPLYy = 300;
  }
  static GameObject& Unit(int32_t type, int x = 400, int y = 300) {
    const int32_t slot = SpawnIntoRange(kUnitFirst, kUnitLast, kCategoryUnit, type, (float)x, (float)y, -1);
    EXPECT_NE(slot, 0) << type;
    GameObject& u = ObjectPool[slot];
    u.team = 1;
    u.age = 1;  // past the first tick's introduction
    return u;
  }
  // One behaviour tick of the whole pool.
  static void Tick() {
    gHalfFrame = 1;
    for (int32_t s = 1; s < kPoolSlots; ++s) UpdateAttachPoints(&ObjectPool[s]);
    UpdateObjects();
  }
  static int CountLive(int32_t type) {
    int n = 0;
    for (int32_t s = kUnitFirst; s <= kUnitLast; ++s) n += ObjectPool[s].life > 0 && ObjectPool[s].type == type;
    return n;
  }
  static bool MessageShown(int32_t id) {
    for (const MessageSlot& m : gMessages.messages) {
      if (m.id == id) return true;
    }
    return false;
  }
};

TEST_F(EnemyTest, RequestsWaitUntilTheRunningPatternEnds) {
  GameObject& u = Unit(145);  // a patroller: asks for pattern 3 every tick near the player
  gPLYx = 350;
  u.actionTimer = 850;  // in the middle of a brood
  std::vector<int32_t> timers;
  for (int t = 0; t < 40; ++t) {
    Tick();
    timers.push_back(u.actionTimer);
    if (u.actionTimer >= 300 && u.actionTimer < 400) break;
  }
  ASSERT_GE(timers.size(), 3u);
  // 851..880 without a restart, one idle tick, then pattern 3.
  ASSERT_EQ(timers.size(), 32u);
  for (size_t i = 0; i + 2 < timers.size(); ++i) EXPECT_EQ(timers[i], 851 + (int32_t)i) << i;
  EXPECT_LT(timers[timers.size() - 2], 0);
  EXPECT_EQ(timers.back(), 301);
}

TEST_F(EnemyTest, NoAttacksOnTheFirstStage) {
  gSTAGE = 0;
  GameObject& u = Unit(145);
  gPLYx = 350;
  for (int t = 0; t < 10; ++t) Tick();
  EXPECT_LT(u.actionTimer, 0);
}

TEST_F(EnemyTest, Boss107RaisesOneRowOfSixAtEachThreshold) {
  GameObject& boss = Unit(107, 600, 300);
  const struct {
    int32_t percent;
    int rows;
  } steps[] = {{70, 0}, {64, 1}, {64, 1}, {40, 1}, {34, 2}, {20, 2}, {14, 3}, {1, 3}};
  for (const auto& s : steps) {
    boss.hp = boss.maxHp * s.percent / 100;
    UpdateEnemy(&boss);
    EXPECT_EQ(CountLive(110), 6 * s.rows) << s.percent << " %";
  }
  // The first row lies 22 pixels apart from 152 left of the boss at the water line - 50.
  int32_t xs[6], n = 0;
  for (int32_t s = kUnitFirst; s <= kUnitLast && n < 6; ++s) {
    if (ObjectPool[s].life > 0 && ObjectPool[s].type == 110) {
      xs[n++] = ObjectPool[s].posX;
      EXPECT_EQ(ObjectPool[s].posY, gSURF - 50);
    }
  }
  for (int k = 0; k < 6; ++k) EXPECT_EQ(xs[k], 600 - 152 + 22 * k);
}

TEST_F(EnemyTest, DefeatsAreAnnouncedByType) {
  const struct {
    int32_t type;
    int32_t engaged;  // enemyTimer at the defeat
    int32_t message, quick;  // 0: none
    int32_t clear, scoreGain;
    bool leavesUnit120;
  } cases[] = {
      {107, 100, 246, 281, 1, 0, false},   // a stage boss, quickly
      {107, 2000, 246, 0, 1, 0, false},    // the same, slowly
      {169, 2000, 252, 0, 0, 0, true},     // leaves its unit behind, no clear
      {104, 100, 245, 280, 0, 0, false},   // a mini-boss, quickly
      {101, 100, 0, 0, 0, 60, false},      // an ordinary enemy scores
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ResetObjectPoolState();
    ShowMessage(-3, 0, 0, 0);
    gStageClear = 0;
    gScore = 1000;
    GameObject& u = Unit(c.type);
    u.enemyTimer = c.engaged;
    u.hp = 0;
    UpdateEnemy(&u);
    EXPECT_GE(u.actionTimer, 9500);
    if (c.message) {
      EXPECT_TRUE(MessageShown(c.message));
    }
    EXPECT_EQ(MessageShown(281) || MessageShown(280), c.quick != 0);
    EXPECT_EQ(gStageClear, c.clear);
    EXPECT_EQ(gScore, 1000 + c.scoreGain);
    EXPECT_EQ(CountLive(120), c.leavesUnit120 ? 1 : 0);
  }
}

TEST_F(EnemyTest, RulesThatReactToAHit) {
  // A seeker bursts on the tick after any hit, whatever its hp.
  GameObject& seeker = Unit(109);
  seeker.hurtTimer = 1;
  UpdateEnemy(&seeker);
  EXPECT_GE(seeker.actionTimer, 9500) << "pattern 6 destroys the unit";
  EXPECT_EQ(seeker.hp, seeker.maxHp);
  // A turret stays hidden until the camera comes near.
  GameObject& turret = Unit(158, 2000, 300);
  gCamX = 0;
  UpdateEnemy(&turret);
  EXPECT_EQ(turret.collisionClass, 0);
  EXPECT_EQ(turret.scaleY, 0.0f);
  gCamX = 1990;
  UpdateEnemy(&turret);
  EXPECT_EQ(turret.collisionClass, 1);
  EXPECT_GT(turret.scaleY, 0.0f);
}

TEST_F(EnemyTest, SmallUnitsBurstOrStickByMaterial) {
  for (int32_t material : {0, 1}) {
    ResetObjectPoolState();
    GameObject& u = Unit(110);
    u.material = material;
    u.groundTicks = 3;
    UpdateEnemy(&u);
    if (material == 0) {
      EXPECT_GE(u.actionTimer, 9500) << "bursts on landing";
    } else {
      EXPECT_EQ(u.actionTimer, 10000) << "stamped into the surface";
    }
  }
}

TEST_F(EnemyTest, SwarmBossRefillsOneEscortEveryTwentyTicksAndLetsThemLoose) {
  GameObject& boss = Unit(155, 600, 300);
  boss.age = 0;
  UpdateEnemy(&boss);
  ASSERT_EQ(CountLive(156), kEscortSlots);
  for (int32_t e : gEscorts) {
    EXPECT_LE(std::abs(ObjectPool[e].posX - boss.posX), 30);
    EXPECT_LE(std::abs(ObjectPool[e].posY - boss.posY), 30);
  }
  for (int k : {3, 10, 20}) ConstructObject(&ObjectPool[gEscorts[k]]);
  boss.enemyCounter = 0;
  const struct {
    int ticks, alive;
  } steps[] = {{1, 28}, {19, 28}, {1, 29}, {20, 30}, {20, 30}};
  for (const auto& s : steps) {
    for (int t = 0; t < s.ticks; ++t) {
      boss.age += 1;
      UpdateEnemy(&boss);
    }
    EXPECT_EQ(CountLive(156), s.alive) << "counter " << boss.enemyCounter;
  }
  // Formation 3 releases every escort; formation 1 writes their homes again.
  boss.enemyCounter = 5000;
  UpdateEnemy(&boss);
  EXPECT_EQ(boss.hitRuleWord, 0);
  for (int32_t e : gEscorts) EXPECT_EQ(ObjectPool[e].homeX, -1.0f);
  boss.enemyCounter = 10;
  UpdateEnemy(&boss);
  EXPECT_EQ(boss.hitRuleWord, 1);
  for (int32_t e : gEscorts) EXPECT_GT(ObjectPool[e].homeX, 0.0f);
}

TEST_F(EnemyTest, BeamBossRaisesEscortsOnlyBelowTwoThirds) {
  GameObject& boss = Unit(152, 600, 300);
  boss.age = 40;
  boss.hp = boss.maxHp * 70 / 100;
  for (int t = 0; t < 80; ++t, ++boss.age) UpdateEnemy(&boss);
  EXPECT_EQ(CountLive(153), 0);
  boss.hp = boss.maxHp * 60 / 100;
  for (int t = 0; t < 200; ++t, ++boss.age) UpdateEnemy(&boss);
  EXPECT_EQ(CountLive(153), 4) << "four places, one escort each";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ObjectPool[gEscorts[i]].owner, boss.slot);
}

class FollowerTest : public EnemyTest {
 protected:
  GameObject& Player() {
    GameObject& p = Unit(1);
    p.team = 0;
    return p;
  }
  static GameObject& Follower(const GameObject& owner) {
    GameObject& f = Unit(21, owner.posX - 10, owner.posY);
    f.owner = owner.slot;
    f.team = 2;
    return f;
  }
};

TEST_F(FollowerTest, SpawnOddsFallWithTheNumberAlive) {
  const struct {
    int alive;
    double odds;
  } cases[] = {{0, 1.0 / 2}, {1, 1.0 / 5}, {2, 1.0 / 10}, {3, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alive);
    ResetObjectPoolState();
    GameObject& p = Player();
    GameObject& other = Unit(101);  // owns the followers, so the player owns none
    for (int i = 0; i < c.alive; ++i) Follower(other);
    p.age = 49;
    int spawned = 0;
    for (int trial = 0; trial < 10000; ++trial) {
      gLastSpawned = 0;
      MaybeSpawnKind64(&p);
      if (gLastSpawned != 0) {
        spawned += 1;
        EXPECT_EQ(ObjectPool[gLastSpawned].team, 2);
        ConstructObject(&ObjectPool[gLastSpawned]);
      }
    }
    EXPECT_NEAR(spawned / 10000.0, c.odds, 0.015);
  }
  // A unit that owns a follower brings no other.
  ResetObjectPoolState();
  GameObject& p = Player();
  Follower(p);
  p.age = 49;
  for (int trial = 0; trial < 200; ++trial) MaybeSpawnKind64(&p);
  EXPECT_EQ(CountLive(21), 1);
}

TEST_F(FollowerTest, DiesWithItsOwnerChainOrWhenLeftFarBehind) {
  GameObject& p = Player();
  GameObject& first = Follower(p);
  GameObject& second = Follower(first);
  // The player gone: the chain of the second leads to the first, still alive.
  p.life = -5;
  UpdateKind64(&first);
  UpdateKind64(&second);
  EXPECT_GE(first.actionTimer, 9500);
  EXPECT_LT(second.actionTimer, 9500);
  EXPECT_EQ(second.owner, first.slot);
  // Far from its owner for more than 90 ticks.
  GameObject& q = Player();
  GameObject& far = Unit(21, q.posX - 200, q.posY);
  far.owner = q.slot;
  for (int t = 0; t < 90; ++t) UpdateKind64(&far);
  EXPECT_GT(far.hp, 0);
  UpdateKind64(&far);
  EXPECT_LT(far.hp, 1);
}

TEST_F(FollowerTest, DodgesAnEnemyShotAndThrowsAtEnemies) {
  GameObject& p = Player();
  GameObject& f = Follower(p);
  f.posX = p.posX - 100;  // far enough to swim
  const int32_t shot = SpawnIntoRange(kShotFirst, kShotLast, kCategoryShot, 8, (float)(f.posX + 5), (float)f.posY, -1);
  ObjectPool[shot].team = 1;
  f.age = 3;
  UpdateKind64(&f);
  EXPECT_EQ(f.repeatFlag, shot);
  EXPECT_EQ(f.invulnerable, 6);
  EXPECT_LT(f.targetVelX, 0.0f) << "away from the shot on its right";
  // An enemy within 130 pixels: a throw every 21 ticks.
  ConstructObject(&ObjectPool[shot]);
  f.repeatFlag = 0;
  f.posX = p.posX - 10;
  Unit(101, f.posX + 60, f.posY);
  int throws = 0;
  for (int t = 0; t < 63; ++t) {
    f.age = 30 + t;
    UpdateKind64(&f);
    if (f.actionTimer == 0) throws += 1;
    f.actionTimer = f.actionTimer >= 0 ? f.actionTimer + 1 : f.actionTimer - 1;
  }
  EXPECT_EQ(throws, 3);
}

}  // namespace
}  // namespace rztest
