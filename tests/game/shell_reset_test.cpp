// The game reset by mode and the player spawn, on the world's stand-in (its
// spawn finds no free unit, so the player lands in the scratch record).
#include "EnginePort.h"
#include "GameObject.h"
#include "Messages.h"
#include "ShellScreens.h"
#include "ShellTestSupport.h"
#include "World.h"

namespace {

using namespace Trelvo;

// Gives each test an empty message state and a pool of default objects that hold no images. The
// pool is global, so TearDown resets it too, or one test's objects would leak into the next.
class ResetTest : public rztest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    gMessages = MessageState();
    for (GameObject& o : ObjectPool) {
      o = GameObject();
      // -1 marks an entry that holds no handle. With the whole pool at -1, the deletions counted
      // later come only from handles a test plants.
      for (int32_t& image : o.ownedImages) image = -1;
    }
  }
  void TearDown() override {
    for (GameObject& o : ObjectPool) o = GameObject();
    ShellTest::TearDown();
  }
};

TEST_F(ResetTest, EveryModeClearsThePoolPopUpsIconsAndStageValues) {
  for (int32_t mode : {0, 1, -1, 5}) {
    ObjectPool[600].life = 7;
    // Each pass plants exactly two handles, in entries 3 and 9, so a reset that skips the -1
    // entries makes 2 delete calls.
    for (int32_t& image : ObjectPool[600].ownedImages) image = -1;
    ObjectPool[600].ownedImages[3] = 12345;
    ObjectPool[600].ownedImages[9] = 12346;
    ShowMessage(240, 500, 0, 0);
    ObjectPool[700].life = 1;
    IconQueue(700, 200, 0);
    gTIME = gStageClear = gScrollMark = 9;
    // The count must start from zero in each pass, or the second mode would see the first one's
    // deletions too.
    ResetEngineCallCounts();
    ResetGameState(mode);
    EXPECT_EQ(ObjectPool[600].life, 0) << mode;
    EXPECT_EQ(ObjectPool[600].ownedImages[3], -1) << mode;
    EXPECT_EQ(EngineCallCount(EngineCall::DeleteEngineHandle), 2u) << "only the held handles, mode " << mode;
    EXPECT_EQ(gMessages.icons[0].object, 0) << mode;
    EXPECT_EQ(gStageClear, 0) << mode;
    EXPECT_EQ(gScrollMark, 0) << mode;
    // Mode 1 starts a stage, which may queue a greeting and set gTIME again, as the next test
    // shows.
    if (mode != 1) {
      for (const MessageSlot& m : gMessages.messages) EXPECT_EQ(m.id, 0) << mode;
      EXPECT_EQ(gTIME, 0) << mode;
    }
  }
}

TEST_F(ResetTest, NewGameThenStageStart) {
  // Every entry gets a nonzero value of its own, so entries 299 and 300 show both sides of the
  // border: 300 becomes 0, while 301 survives.
  for (int i = 0; i < kRecodeEntries; ++i) gRECODE[i] = i + 1;
  gScore = 5000;
  gLives = 0;
  ResetGameState(0);
  EXPECT_EQ(gScore, 0);
  EXPECT_EQ(gLives, 3);
  EXPECT_EQ(gHudHp, 1000);
  EXPECT_EQ(gRECODE[299], 0);
  EXPECT_EQ(gRECODE[300], 301) << "the saved progress stays";
  EXPECT_FLOAT_EQ(gPLYx, 96.0f);
  EXPECT_FLOAT_EQ(gPLYy, 256.0f);

  gSavedMode = 0;
  ResetGameState(1);
  EXPECT_EQ(gSTAGE, 1);
  EXPECT_EQ(gLives, 2) << "the spawn spends a life";
  EXPECT_EQ(gOxygen, 1000);
  const MessageSlot* greeting = nullptr;
  for (const MessageSlot& m : gMessages.messages) {
    // Found by id, so the check does not depend on which slot the message took.
    if (m.id == 293) greeting = &m;
  }
  ASSERT_NE(greeting, nullptr);
  EXPECT_EQ(greeting->delay, 20);
  EXPECT_EQ(gTIME, 300);
  EXPECT_EQ(gRECODE[0], 300);
  // The player takes the first unit slot.
  EXPECT_EQ(gPlayerSlot, 500);
  EXPECT_EQ(ObjectPool[500].isPlayer, 1);
  EXPECT_EQ(ObjectPool[500].kind, 62);
  EXPECT_EQ(ObjectPool[500].invulnerable, 60);
  EXPECT_FLOAT_EQ(ObjectPool[500].velY, 16.0f);
  EXPECT_EQ(gNextSpawnOffset, 10);

  gSavedMode = 1;
  // Mode 0 first wipes the greeting and the 300 in gTIME left from above, so the zeros below show
  // that this stage start adds neither.
  ResetGameState(0);
  ResetGameState(1);
  for (const MessageSlot& m : gMessages.messages) EXPECT_EQ(m.id, 0) << "mode 1 play starts without the greeting";
  EXPECT_EQ(gTIME, 0);
}

}  // namespace
