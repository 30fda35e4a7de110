// The player character driven through its buttons frame by frame: the swing
// of a B tap, the charged shot of a long hold, the spit's cadence, breath,
// the stage exit, the left-behind and loss rules, and the landing on the
// generated stage's floor from its entry point.
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "Assets.h"
#include "Input.h"
#include "SoundFx.h"
#include "MainLoop.h"
#include "ShellScreens.h"
#include "SurfaceLight.h"
#include "SyntheticStage.h"
#include "WorldFake.h"

namespace rztest {
namespace {

using namespace Trelvo;

class PlayerTest : public UnitWorldTest {
 protected:
  void SetUp() override {
    UnitWorldTest::SetUp();
    // Neither button touched for a long time.
    gActionHold[kActionA].count = gActionHold[kActionB].count = -100;
  }

  // A player character of `type` at (x, y), under water.
  GameObject& Spawn(int32_t type, int x = 400, int y = 300) {
    slot = SpawnIntoRange(kUnitFirst, kUnitLast, kCategoryUnit, type, (float)x, (float)y, -1);
    GameObject& p = ObjectPool[slot];
    p.isPlayer = 1;
    gPlayerSlot = slot;
    gCamX = (float)x;
    gCamY = (float)y;
    return p;
  }
  GameObject& Player() { return ObjectPool[slot]; }

  // A button's hold count after one more frame, as the input step keeps it.
  static void Hold(ActionHold& h, bool held) {
    if (held) {
      h.count = (h.count < 0 ? 0 : h.count) + 1;
    } else {
      h.count = h.count > 20 ? -21 : h.count > 0 ? -1 : h.count - 1;
    }
  }
  // One frame of play with A and B as given; behaviours run on every second frame.
  void Frame(bool a, bool b) {
    Hold(gActionHold[kActionA], a);
    Hold(gActionHold[kActionB], b);
    cB2 = a ? 1 : 0;
    cB3 = b ? 1 : 0;
    frame += 1;
    gHalfFrame = frame % 2;
    for (int32_t s = 1; s < kPoolSlots; ++s) UpdateAttachPoints(&ObjectPool[s]);
    UpdateObjects();
  }
  // Shots of this player alive now, by their serial.
  std::multiset<int32_t> ShotSerials() {
    std::multiset<int32_t> serials;
    for (int32_t s = kShotFirst; s <= kShotLast; ++s) {
      if (ObjectPool[s].life > 0 && ObjectPool[s].owner == slot) serials.insert(ObjectPool[s].life);
    }
    return serials;
  }

  // The first play stage started, right and Z held as a player runs in spitting.
  static void StartGeneratedStage() {
    LoadTileTable();
    LoadMapObjectTable();
    StageWriter stage = SyntheticStage(21);
    World().files["sys/mm/MAP0021.dat"] = stage.map;
    World().files["sys/mm/OBJ0021.dat"] = stage.obj;
    ResetGameState(1);
    Fake().keys[kKeyRight] = 1;
    Fake().keys[KeyAssignment[12]] = 1;
  }
  // Frame f's input and update, as the main loop runs them (the drawing is the caller's).
  static void UpdateGeneratedStage(int f, bool drawn) {
    gFrameCount = f;
    gHalfFrame = f % 2;
    gSpeedFlag = 1;
    gDrawnFrame = drawn ? 1 : 0;
    PollInput();
    UpdateFrame();
  }

  int32_t slot = 0;
  int32_t frame = 0;
};

TEST_F(PlayerTest, TappingBSwingsOnceWithFourShotsOfOneSerial) {
  Spawn(1);
  int swings = 0;
  std::multiset<int32_t> shots;
  for (int f = 0; f < 60; ++f) {
    const int32_t before = Player().actionTimer;
    Frame(false, f < 3);  // pressed for three frames
    if (Player().actionTimer == 4001 && before != 4001) swings += 1;
    if (Player().actionTimer == 4007) shots = ShotSerials();
  }
  EXPECT_EQ(swings, 1);
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_EQ(shots.count(*shots.begin()), 4u) << "the swing's shots share one serial";
  // The serial is not handed on to whatever spawns next.
  SpawnIntoRange(kShotFirst, kShotLast, kCategoryShot, 1, 0, 0, -1);
  EXPECT_NE(ObjectPool[gLastSpawned].life, *shots.begin());
}

TEST_F(PlayerTest, HoldingBChargesAfterTwentyTwoFramesAndNeverSwings) {
  for (int32_t type : {1, 3, 5}) {
    SCOPED_TRACE(type);
    ResetObjectPoolState();
    Spawn(type).gauge = 500;
    int chargedAt = 0;
    for (int f = 1; f <= 30; ++f) {
      Frame(false, true);
      if (Player().actionTimer >= 5000 && Player().actionTimer < 6000 && chargedAt == 0) chargedAt = f;
    }
    EXPECT_GE(chargedAt, 21);
    EXPECT_LE(chargedAt, 22);
    EXPECT_LT(Player().gauge, 500) << "the charged shot spends gauge";
    bool swung = false;
    for (int f = 0; f < 20; ++f) {
      Frame(false, false);
      swung = swung || (Player().actionTimer >= 4000 && Player().actionTimer < 5000);
    }
    EXPECT_FALSE(swung) << "a long hold released is no tap";
  }
}

TEST_F(PlayerTest, SpitComesFasterTheLongerAIsHeld) {
  Spawn(1);
  std::vector<int> spits;
  for (int tick = 0; tick < 160; ++tick) {
    Frame(true, false);
    Frame(true, false);  // one behaviour tick per two frames
    if (Player().actionTimer == 1004) spits.push_back(tick);
  }
  ASSERT_GT(spits.size(), 10u);
  std::vector<int> gaps;
  for (size_t i = 1; i < spits.size(); ++i) gaps.push_back(spits[i] - spits[i - 1]);
  EXPECT_EQ(gaps.front(), 9);
  EXPECT_EQ(gaps.back(), 5);
  EXPECT_TRUE(std::is_sorted(gaps.rbegin(), gaps.rend())) << "never slower again";
  EXPECT_EQ(std::set<int>(gaps.begin(), gaps.end()), (std::set<int>{9, 7, 6, 5}));
}

// One behaviour tick of the player alone, with the timers the object update keeps.
void TickAlone(GameObject& p) {
  UpdatePlayer(&p);
  p.actionTimer = p.actionTimer >= 0 ? p.actionTimer + 1 : p.actionTimer - 1;
  p.moveTimer = p.moveTimer >= 0 ? p.moveTimer + 1 : p.moveTimer - 1;
}

TEST_F(PlayerTest, BeamLastsWhileBothButtonsHoldAndTheGaugeLasts) {
  const struct {
    int32_t gauge;
    int releaseAtTick;  // -1: never
    bool running;       // still beaming after 80 ticks
    bool fired;
  } cases[] = {{1000, -1, true, true}, {1000, 6, false, false}, {0, -1, false, false}, {60, -1, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gauge * 100 + c.releaseAtTick);
    ResetObjectPoolState();
    GameObject& p = Spawn(1);
    p.gauge = c.gauge;
    bool fired = false;
    for (int tick = 0; tick < 80; ++tick) {
      const bool held = c.releaseAtTick < 0 || tick < c.releaseAtTick;
      cB2 = cB3 = held ? 1 : 0;
      gHoldTicksA = gHoldTicksB = held ? 20 + tick : -30;
      TickAlone(p);
      for (int32_t s = kShotFirst; s <= kShotLast; ++s) fired = fired || (ObjectPool[s].life > 0 && ObjectPool[s].kind == 2);
    }
    EXPECT_EQ(p.actionTimer >= 3000 && p.actionTimer < 4000, c.running);
    EXPECT_EQ(fired, c.fired);
    if (c.fired) {
      EXPECT_LT(p.gauge, c.gauge);
    }
  }
}

// The type-1 beam's glow: kept at the beam point, it grows through the charge
// and fades 2 a step from 30, gone before the volleys at 3030.
TEST_F(PlayerTest, BeamGlowFollowsTheBeamPointAndFadesBeforeTheVolleys) {
  GameObject& p = Spawn(1);
  p.gauge = 1000;
  cB2 = cB3 = 1;
  int32_t glowSlot = 0;
  std::vector<int32_t> opacities;
  for (int tick = 0; tick < 60 && p.actionTimer < 3030; ++tick) {
    gHoldTicksA = gHoldTicksB = 20 + tick;
    TickAlone(p);
    if (glowSlot == 0 && p.actionTimer >= 3010) glowSlot = p.children[2];
    if (glowSlot == 0 || ObjectPool[glowSlot].life < 1) continue;
    GameObject& glow = ObjectPool[glowSlot];
    EXPECT_EQ(glow.posX, (int32_t)p.beamPointX);
    EXPECT_EQ(glow.posY, (int32_t)p.beamPointY);
    opacities.push_back(glow.opacity);
    const float scale = glow.scaleX;
    for (int k = 1; k <= 10; ++k) gPlayMod[k] = (gPlayMod[k] + 1) % k;  // the play step counters
    UpdateDebris(&glow);
    if (glow.life >= 1) {
      EXPECT_NEAR(glow.scaleX, scale + 0.06f, 1e-5f);
    }
  }
  ASSERT_NE(glowSlot, 0);
  ASSERT_EQ(opacities.size(), 15u);
  EXPECT_EQ(opacities.front(), 30);
  EXPECT_EQ(opacities.back(), 2);
  EXPECT_LT(ObjectPool[glowSlot].life, 1) << "faded out by the first volley";
}

TEST_F(PlayerTest, CoinThrowAfterATwistSpendsTheScore) {
  const struct {
    int32_t turn, score;
    int32_t side, coins;
  } cases[] = {{3, 1000, 1, 3}, {-3, 1000, -1, 3}, {3, 250, 1, 2}, {3, 50, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.turn * 10000 + c.score);
    ResetObjectPoolState();
    GameObject& p = Spawn(1);
    gScore = c.score;
    D360 = c.turn;
    gHoldTicksA = -1;  // A tapped
    TickAlone(p);
    gHoldTicksA = -5;
    EXPECT_EQ(p.side, c.side);
    for (int tick = 0; tick < 15; ++tick) TickAlone(p);
    EXPECT_LT(p.actionTimer, 6000) << "the throw ends at 6012";
    int coins = 0;
    for (int32_t s = kDebrisFirst; s <= kDebrisLast; ++s) coins += ObjectPool[s].life > 0 && ObjectPool[s].subKind == 2;
    EXPECT_EQ(coins, c.coins);
    EXPECT_EQ(gScore, c.score - 100 * c.coins);
  }
}

TEST_F(PlayerTest, BreathDrainsOncePerBeatUnderWaterAndRefillsAbove) {
  const struct {
    int32_t type, perBeat;
  } cases[] = {{1, 25}, {3, 25}, {5, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ResetObjectPoolState();
    Spawn(c.type);
    gOxygen = 1000;
    for (int f = 0; f < 600; ++f) {
      gJJust = f % 60 == 0 ? 14 : (gJJust > 0 ? gJJust - 1 : 0);  // a beat every 60 frames
      Frame(false, false);
    }
    EXPECT_EQ(gOxygen, 1000 - 10 * c.perBeat);
  }
  // Above the water: full again, with the refill sound only from below 980.
  for (int32_t before : {990, 900}) {
    ResetSoundState();
    PlaySoundEffect(-1, 200, 0, 1, 1.0f, 20);  // hearing distance 200
    gOxygen = before;
    Player().posY = -50;
    Player().waterTicks = -5;
    UpdatePlayer(&Player());
    EXPECT_EQ(gOxygen, 1000);
    EXPECT_EQ(gEffectSlot[50].state != 0, before < 980) << before;
  }
}

TEST_F(PlayerTest, StageExitRunsRightIgnoringButtons) {
  Spawn(1);
  gStageClear = 2;
  gOxygen = 10;
  for (int f = 0; f < 40; ++f) Frame(true, f % 4 < 2);
  EXPECT_EQ(gOxygen, 1000);
  EXPECT_LT(Player().actionTimer, 0) << "no attack while leaving";
  EXPECT_GT(Player().velX, 1.0f);
  EXPECT_GE(Player().moveTimer, 1000);
}

TEST_F(PlayerTest, LeftBehindCostsTenHpATickAfterThirtyTicks) {
  GameObject& p = Spawn(1);
  p.age = 100;
  gCamX = (float)p.posX + 2000;  // the view has moved on
  for (int t = 0; t < 30; ++t) UpdatePlayer(&p);
  EXPECT_EQ(p.hp, 1000);
  UpdatePlayer(&p);
  UpdatePlayer(&p);
  EXPECT_EQ(p.hp, 980);
}

TEST_F(PlayerTest, LossOnTheNextTickCostsScoreAndTime) {
  GameObject& p = Spawn(1);
  gPlayerDown = 1;
  gScore = 300;
  gTIME = 5;
  UpdatePlayer(&p);
  EXPECT_EQ(gPlayerDown, 0);
  EXPECT_EQ(gScore, 0) << "not below 0";
  EXPECT_EQ(gTIME, 95);
  EXPECT_EQ(gRECODE[0], 90);
}

// The stage start as the game runs it: the player spawned falling, the stage
// loaded, its entry point moving the player onto the entry cell on the first
// frame, then the shell's frame update (objects, attachment points, map
// contact) frame by frame.
TEST_F(PlayerTest, PlayerFromTheEntryPointLandsOnTheGeneratedFloor) {
  using namespace SyntheticStageLayout;
  constexpr float kFloorTop = 12.0f * kFloorRow;
  struct Case {
    const char* name;
    int32_t entryRow;
    bool stands;  // else it drifts down through the floor and out of the map
  };
  const Case cases[] = {
      {"generated stage", kEntryRow, true},
      {"lowest entry that holds", kFloorRow - 9, true},
      {"entry too close to the floor", kFloorRow - 6, false},
  };
  LoadTileTable();
  LoadMapObjectTable();
  for (const Case& c : cases) {
    StageWriter stage = SyntheticStage(21);  // the first play stage
    if (c.entryRow != kEntryRow) stage.SetPlacement(1, {10, 0, kEntryColumn, c.entryRow, 0, 0, 0, 0, 0});
    World().files["sys/mm/MAP0021.dat"] = stage.map;
    World().files["sys/mm/OBJ0021.dat"] = stage.obj;
    ResetGameState(1);
    gSpeedFlag = 1;
    float lowestFoot = 0;
    for (int f = 0; f < 240; ++f) {
      gHalfFrame = f % 2;
      UpdateFrame();
      lowestFoot = std::max(lowestFoot, ObjectPool[gPlayerSlot].refPointY);
    }
    const GameObject& p = ObjectPool[gPlayerSlot];
    if (c.stands) {
      EXPECT_EQ(p.refPointY, kFloorTop) << c.name;
      EXPECT_EQ(p.contactFlags & 2, 2) << c.name << ": standing";
      EXPECT_LT(lowestFoot, kFloorTop + 12) << c.name << ": never a cell deep into the floor";
    } else {
      EXPECT_GT(p.posY, 12 * StageLayout::kRows) << c.name;
    }
  }
}

// The pacing leaves frames undrawn on a slow machine, so the drawing must not
// move the game's course. The first play stage fought through its keys
// (right and Z held, as a player runs in spitting): the drawing's flicker
// takes random numbers, yet every drawn frame leaves the generator as it was
// (else each update's numbers would follow how many frames were drawn).
TEST_F(PlayerTest, DrawingLeavesTheGameRandomSequenceAsItWas) {
  constexpr int kFrames = 600;  // into the first enemies
  StartGeneratedStage();
  int moved = 0;
  for (int f = 1; f <= kFrames; ++f) {
    UpdateGeneratedStage(f, true);
    const ReRaz::MtRandomState before = ReRaz::SaveMtRandom();
    DrawFrame();
    const ReRaz::MtRandomState after = ReRaz::SaveMtRandom();
    if (std::memcmp(&before, &after, sizeof before) != 0) moved += 1;
  }
  EXPECT_EQ(moved, 0) << "drawn frames that moved the generator";
  EXPECT_GT(ObjectPool[gPlayerSlot].posX, 12 * SyntheticStageLayout::kEntryColumn) << "the player ran in";
}

// Two games of the generated stage in one process, each from the world's and
// the shell's reset and the same seed, play alike: nothing of the first (the
// surface's release timer and wave) carries into the second.
TEST_F(PlayerTest, TheGeneratedStagePlaysAlikeAfterAReset) {
  constexpr int kFrames = 1200;  // 20 s of the stage run
  constexpr int kEvery = 50;     // frames between two looks at the pool
  std::vector<uint32_t> firstGame;
  for (int game = 0; game < 2; ++game) {
    SetUp();
    StartGeneratedStage();
    for (int f = 1; f <= kFrames; ++f) {
      UpdateGeneratedStage(f, false);
      if (f % kEvery != 1) continue;
      uint32_t h = 2166136261u;
      const auto* words = reinterpret_cast<const uint32_t*>(ObjectPool);
      for (size_t i = 0; i < sizeof ObjectPool / 4; ++i) h = (h ^ words[i]) * 16777619u;
      if (game == 0) {
        firstGame.push_back(h);
      } else if (h != firstGame[f / kEvery]) {
        FAIL() << "the second game's pool differs at frame " << f;
      }
    }
  }
}

// A swing to the left turns the character for its course: the body spring
// and the attachment points read the facing, which follows the side in the
// update whether the pacing draws the frames or not.
TEST_F(PlayerTest, ASwingToTheLeftPlaysTheSameDrawnOrNot) {
  constexpr int kFrames = 40;  // the swing and the turn back
  std::vector<uint8_t> drawnEvery;
  for (const bool drawn : {true, false}) {
    SetUp();
    // The surface's ambient releases take spawn slots too; both runs start
    // them alike.
    ResetSurfaceState();
    Spawn(1);
    gSpeedFlag = 1;
    gHoldLeft = 1;
    bool turned = false;
    for (int f = 1; f <= kFrames; ++f) {
      Hold(gActionHold[kActionB], f == 2);  // a tap of B with left held
      cB3 = f == 2;
      gHalfFrame = f % 2;
      UpdateFrame();
      turned = turned || Player().side == -1;
      gDrawnFrame = drawn;
      if (drawn) DrawUnit(&Player());
    }
    EXPECT_TRUE(turned) << (drawn ? "drawn" : "undrawn");
    const uint8_t* record = reinterpret_cast<const uint8_t*>(&Player());
    const std::vector<uint8_t> bytes(record, record + sizeof(GameObject));
    if (drawn) {
      drawnEvery = bytes;
    } else {
      size_t at = 0;
      while (at < bytes.size() && bytes[at] == drawnEvery[at]) ++at;
      EXPECT_EQ(at, bytes.size()) << "the undrawn run's player differs from byte " << at;
    }
  }
}

}  // namespace
}  // namespace rztest
