// The draw list and object drawing, recorded at the engine table.
#include <sstream>

#include "Assets.h"
#include "Core/RzRandom.h"
#include "WorldFake.h"

namespace rztest {
namespace {

using namespace Trelvo;
using Lines = std::vector<std::string>;

// The fields of a logged call, "Name(a,b,c)".
std::vector<double> Fields(const std::string& line) {
  std::vector<double> out;
  // Skips the call's name and the bracket. The last field keeps its closing bracket, where atof
  // stops, so "Name(1,2,3)" gives 1, 2, 3.
  std::stringstream s(line.substr(line.find('(') + 1));
  std::string field;
  while (std::getline(s, field, ',')) out.push_back(std::atof(field.c_str()));
  return out;
}

class DrawTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    LoadEffectTable();
    gViewRadius = -1;  // no culling unless a case asks for it
  }
  // Builds a live object straight in its slot without spawning it. The fields are set after
  // ConstructObject, and both position and centre are given because the draw list culls by
  // position while DrawUnit tests the centre.
  static GameObject& Live(int slot, int32_t category, int32_t layer) {
    GameObject& o = ObjectPool[slot];
    ConstructObject(&o);
    o.life = 10 + slot;
    o.slot = slot;
    o.category = category;
    o.drawLayer = layer;
    o.posX = o.posY = 100;
    o.centreX = o.centreY = 100;
    return o;
  }
};

TEST_F(DrawTest, ListMatchesTheSortedOrderAndIsRebuiltOnlyEveryNinthFrame) {
  // Far more slots than distinct keys, so ties are plentiful and their order is tested too. Keys
  // are cut toward zero: -0.3 and 0.7 both become 0.
  for (int s = 1; s < kPoolSlots; ++s) ObjectPool[s].refPointY = (float)(ReRaz::GetRandomUpTo(300) - 100) + 0.7f;
  // A rebuild falls on frames that leave 1 when divided by 9, such as 1, 10 and 19.
  gFrameCount = 10;
  BuildDrawList();
  // The reference: the bubble sort the list order is defined by.
  int32_t list[kPoolSlots], keys[kPoolSlots];
  for (int s = 1; s < kPoolSlots; ++s) list[s] = s, keys[s] = (int32_t)ObjectPool[s].refPointY;
  const int n = kPoolSlots - 1;
  // Pass p carries the smallest remaining key up to entry p. Only a strictly greater key is
  // swapped, so equal keys stay in slot order.
  for (int p = 1; p <= n - 1; ++p) {
    for (int j = n; j >= p + 1; --j) {
      if (keys[j - 1] > keys[j]) std::swap(keys[j - 1], keys[j]), std::swap(list[j - 1], list[j]);
    }
  }
  for (int e = 1; e <= n; ++e) ASSERT_EQ(gDrawList[e], list[e]) << e;
  EXPECT_EQ(gDrawList[0], 0);
  // Other frames leave the list as it was.
  ObjectPool[gDrawList[1]].refPointY = 5000;
  // The first entry's key is now far beyond the others, so a rebuild on any of these frames would
  // move it and show up here. 18 and 27 are multiples of 9 and still leave the list alone.
  for (int32_t frame : {11, 12, 18, 27}) {
    gFrameCount = frame;
    BuildDrawList();
    EXPECT_EQ(gDrawList[1], list[1]);
  }
  gFrameCount = 19;
  BuildDrawList();
  EXPECT_NE(gDrawList[1], list[1]);
}

TEST_F(DrawTest, OutOfViewSlotsFillTheListFromItsEnd) {
  // Everything is moved out of view first, then three slots are brought back.
  for (int s = 1; s < kPoolSlots; ++s) ObjectPool[s].posX = -5000;
  gViewRadius = 100;
  gViewLeft = 0, gViewRight = 200, gViewTop = 0, gViewBottom = 200;
  const int32_t inView[3] = {40, 7, 900};
  const float keyOf[3] = {50, 20, 50};
  for (int i = 0; i < 3; ++i) {
    GameObject& o = ObjectPool[inView[i]];
    o.posX = o.posY = 100;
    o.refPointY = keyOf[i];
  }
  gFrameCount = 1;
  BuildDrawList();
  EXPECT_EQ(gDrawList[1], 7);
  EXPECT_EQ(gDrawList[2], 40);  // equal keys keep slot order
  EXPECT_EQ(gDrawList[3], 900);
  // The 1,696 slots out of view fill entries 1699 down to 4 in slot order, so slot 1 comes last
  // and slot 1699 directly follows the three visible ones.
  EXPECT_EQ(gDrawList[4], 1699);
  EXPECT_EQ(gDrawList[1699], 1);
  // Drawing tests view and life itself.
  GameObject& o = Live(7, kCategoryEffect, 5);
  o.type = -1;
  o.sourceImages[0] = World().MakeGraph(10, 10);
  o.size = 5;
  // The position is still 100, inside the view, so the centre alone decides. At 300 a size of 5
  // reaches only to 295, outside the right edge of 200; at 204 it reaches to 199.
  o.centreX = 300;
  World().calls.clear();
  DrawUnit(&o);
  EXPECT_TRUE(World().calls.empty());
  o.centreX = 204;  // its size reaches into the view
  DrawUnit(&o);
  EXPECT_EQ(World().calls.size(), 1u);
  o.life = -3;
  DrawUnit(&o);
  EXPECT_EQ(World().calls.size(), 1u);
}

TEST_F(DrawTest, TranslucentObjectsBlendByLayerThenRestore) {
  EffectImages[17][0] = World().MakeGraph(8, 8);
  for (int32_t layer : {5, 6, 7}) {
    GameObject& o = Live(1200, kCategoryEffect, layer);
    o.type = 17;
    o.kind = 1;
    o.opacity = 100;
    World().calls.clear();
    DrawUnit(&o);
    const Lines blends = World().Lines({"SetBlendModeParam"});
    // Layer 5 blends with mode 17, layers 6 and 7 with mode 18. The second call puts the parameter
    // back to 255, so the next object is not drawn translucent; a fully opaque object makes
    // neither call.
    const std::string mode = layer < 6 ? "17" : "18";
    ASSERT_EQ(blends.size(), 2u);
    EXPECT_EQ(blends[0], "SetBlendModeParam(" + mode + ",100)");
    EXPECT_EQ(blends[1], "SetBlendModeParam(" + mode + ",255)");
    o.opacity = 255;
    World().calls.clear();
    DrawUnit(&o);
    EXPECT_TRUE(World().Lines({"SetBlendModeParam"}).empty());
  }
}

TEST_F(DrawTest, BombletsAndBoltsDrawInTwoPassesAFrame) {
  for (int i = 0; i < 10; ++i) EffectImages[43][i] = EffectImages[9][i] = World().MakeGraph(14, 14);
  GameObject& bomb = Live(3, kCategoryShot, 4);
  bomb.kind = 6;
  bomb.animFrame = 2;
  GameObject& bolt = Live(4, kCategoryShot, 7);
  bolt.kind = 8;
  bolt.bodyRow = 9;
  bolt.animFrame = 1;
  // Plays one frame's passes in drawing order and returns the picture handles drawn. The order
  // matters, since 6 comes before 7 and after 4.
  auto frame = [&] {
    World().calls.clear();
    for (int32_t pass : {0, 1, 2, 3, 4, 8, 9, 6, 5, 7}) {
      for (GameObject* o : {&bomb, &bolt}) {
        // The layer is read again at each pass because DrawUnit may change it. An object moved to
        // a layer whose pass is still to come is drawn again in the same frame; one moved to a
        // layer already passed waits for the next.
        if (o->drawLayer == pass) DrawUnit(o);
      }
    }
    std::vector<double> graphs;
    for (const std::string& line : World().Lines({"DrawGraphRotatedAboutCentre"})) graphs.push_back(Fields(line)[6]);
    return graphs;
  };
  auto E = [](int row, int i) { return (double)EffectImages[row][i]; };
  // First frame: the bomblet's glow (pass 4) and animation (pass 6), the
  // bolt's glow (pass 7, which moves it to layer 6).
  EXPECT_EQ(frame(), (std::vector<double>{E(43, 0), E(43, 2), E(9, 0)}));
  EXPECT_EQ(bomb.drawLayer, 4);
  EXPECT_EQ(bolt.drawLayer, 6);
  // From then on both appear twice a frame.
  EXPECT_EQ(frame(), (std::vector<double>{E(43, 0), E(43, 2), E(9, 2), E(9, 0)}));
  SivveltDisplayLevel = 2;  // the bolt's other pictures behind background media
  // The bolt's picture indexes each move up by 4, from 2 to 6 and from 0 to 4, while the bomblet
  // keeps its own.
  EXPECT_EQ(frame(), (std::vector<double>{E(43, 0), E(43, 2), E(9, 6), E(9, 4)}));
  SivveltDisplayLevel = 0;
}

TEST_F(DrawTest, NegativeLegFramesNegateTheJointAngles) {
  LoadLegPartTable();
  LegPartPictures[169] = World().MakeGraph(18, 24);
  // Draws one unit with both legs on the same frame and returns the rotation angles, field 10, of
  // the first four part draws. With fewer draws the result is shorter, and the size checks below
  // stop the test before it is indexed.
  auto legAngles = [&](int32_t frame) {
    GameObject& o = Live(600, kCategoryUnit, 2);
    o.kind = 67;
    o.bodyRow = o.legRow = 169;
    o.legFrame[0] = o.legFrame[1] = frame;
    o.ownedImages[0] = World().MakeGraph(80, 90);
    World().calls.clear();
    DrawUnit(&o);
    std::vector<double> out;
    const Lines parts = World().Lines({"DrawGraphPartRotatedAboutCentre"});
    for (int i = 0; i < 4 && i < (int)parts.size(); ++i) out.push_back(Fields(parts[i])[10]);
    return out;
  };
  const std::vector<double> plus = legAngles(3), minus = legAngles(-3);
  ASSERT_EQ(plus.size(), 4u);
  ASSERT_EQ(minus.size(), 4u);
  EXPECT_NEAR(plus[0], LegPoseTable[169][64 + 3], 1e-3);  // shin first (the log keeps 3 places)
  EXPECT_NEAR(plus[2], LegPoseTable[169][32 + 3], 1e-3);
  // Frame -3 reads the same pose column as frame 3 and only turns the sign of the angle.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(minus[i], -plus[i], 1e-3) << i;
}

}  // namespace
}  // namespace rztest
