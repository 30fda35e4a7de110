// The body-part and leg-part tables, tween slots and attachment points.
#include <cmath>

#include "WorldFake.h"

namespace rztest {
namespace {

using namespace Trelvo;

TEST_F(WorldTest, BodyRowsWithoutPictureKeepBuiltInColumnsAndSplitRowsFillTheRowsAfter) {
  World().images["sys/oo/bod0003.png"] = {20, 30};
  World().images["sys/oo/bod0115.png"] = {25, 6};
  LoadBodyPartTable();
  // Row 1 has no picture: built-in anchors, no picture.
  EXPECT_EQ(BodyPartPictures[1], -1);
  EXPECT_EQ(BodyPartTable[1][3], 10);
  EXPECT_EQ(BodyPartTable[1][5], 14);
  EXPECT_EQ(BodyPartTable[1][9], 15);
  // Row 3 loaded: anchors measured from c9, c9 = c9 - c2.
  EXPECT_NE(BodyPartPictures[3], -1);
  EXPECT_EQ(BodyPartTable[3][3], -5);
  EXPECT_EQ(BodyPartTable[3][5], -1);
  EXPECT_EQ(BodyPartTable[3][9], 5);
  // Row 115 (five side by side): five 5 x 6 pictures for rows 115..119, each
  // with row 115's changed columns; their c0 is left as it was.
  for (int r = 115; r <= 119; ++r) {
    SCOPED_TRACE(r);
    ASSERT_NE(BodyPartPictures[r], -1);
    EXPECT_EQ(World().graphs[BodyPartPictures[r]], std::make_pair(5, 6));
    EXPECT_EQ(BodyPartTable[r][0], r == 115 ? 115 : 0);
    for (int c = 1; c < kPartColumns; ++c) EXPECT_EQ(BodyPartTable[r][c], BodyPartTable[115][c]);
  }
  EXPECT_EQ(BodyPartTable[115][9], -5);
  EXPECT_EQ(BodyPartTable[115][10], -5);
  EXPECT_EQ(BodyPartPictures[120], -1);
}

TEST_F(WorldTest, LegPoseRowsFromTheBuiltInLegs) {
  World().images["sys/oo/leg0105.png"] = {9, 9};
  LoadLegPartTable();
  EXPECT_EQ(LegPartPictures[1], -1);
  EXPECT_NE(LegPartPictures[105], -1);
  // Rows 1, 3, 5: a = 3, b = 2, L = 5.
  for (int r : {1, 3, 5}) {
    const float* p = LegPoseTable[r];
    EXPECT_FLOAT_EQ(p[0], 5.0f);
    EXPECT_FLOAT_EQ(p[31], -5.0f);
    EXPECT_NEAR(p[32], 0.0f, 1e-3);  // frame 0: the straight leg
    EXPECT_NEAR(p[64], 0.0f, 1e-3);
    EXPECT_FLOAT_EQ(p[32 + 30], 1.5708f);
    EXPECT_FLOAT_EQ(p[64 + 30], -1.5708f);
    EXPECT_EQ(p[63], 0.0f);
    EXPECT_EQ(p[95], 0.0f);
  }
  // Row 105: a = 1.5, b = 4.5, L = 6; from frame 20 (reach 3 = |a - b|) the
  // angles move halfway toward the rest pose each frame.
  const float* p = LegPoseTable[105];
  EXPECT_EQ(LegPartTable[105][11], 2);
  EXPECT_FLOAT_EQ(p[0], 6.0f);
  EXPECT_FLOAT_EQ(p[31], -6.0f);
  const float d = 6.0f * LegReachFactors[19];
  const float u19 = std::acos((d * d + 1.5f * 1.5f - 4.5f * 4.5f) / (2 * 1.5f * d));
  EXPECT_NEAR(p[32 + 19], u19, 1e-4);
  float u = p[32 + 19], w = p[64 + 19];
  for (int f = 20; f <= 29; ++f) {
    u += (1.5708f - u) * 0.5f;
    w += (-1.5708f - w) * 0.5f;
    EXPECT_NEAR(p[32 + f], u, 1e-5) << f;
    EXPECT_NEAR(p[64 + f], w, 1e-5) << f;
  }
  EXPECT_FLOAT_EQ(p[32 + 30], 1.5708f);
  EXPECT_FLOAT_EQ(p[64 + 30], -1.5708f);
}

class TweenTest : public WorldTest {
 protected:
  GameObject o;
  TweenSlot& t = o.tweens[0];
  void SetUp() override {
    WorldTest::SetUp();
    ConstructObject(&o);
    t = {1, &o.mirror, 0.05f, 0.75f, -0.75f, 0, &o.bodyAngle, &o.heading, -110, 0, 0.75f, 0};
    gPlayMod[3] = 1;  // no re-aim unless a case asks for it
  }
};

TEST_F(TweenTest, TargetSteps) {
  struct Case {
    float value, target, speed, expected;
  };
  const Case cases[] = {
      {0, 1, 7.0f, 0.7f},        // 70 % of the way
      {0, 1, 10.0f, 1.0f},       // lands on the target
      {0.995f, 1, 0, 1.0f},      // within 0.01: snaps
      {0, 1, -0.3f, 0.3f},       // a step of 0.3 toward it
      {0.9f, 1, -0.3f, 1.0f},    // not past it
      {2, 1, -0.3f, 1.7f},       // from above
      {1.2f, 1, -0.3f, 1.0f},
  };
  for (const Case& c : cases) {
    o.bodyAngle = c.value;
    t.velocity = 0.4f;
    SetTweenTarget(&t, c.target, c.speed);
    EXPECT_EQ(t.velocity, 0.0f);
    StepTween(&t);
    EXPECT_NEAR(o.bodyAngle, c.expected, 1e-6) << c.value << " " << c.speed;
    EXPECT_EQ(t.target, -100.0f);
  }
}

TEST_F(TweenTest, LimitsMirrorWithFacingSoftThenHard) {
  t.upperLimit = 0.5f;
  t.lowerLimit = -0.2f;
  struct Case {
    int32_t facing;
    float value, target, expected;
  };
  const Case cases[] = {
      {1, 2, -110, 0.5f},        {1, -2, -110, -0.2f},   // hard: [r - 0.2, r + 0.5]
      {-1, 2, -110, 0.2f},       {-1, -2, -110, -0.5f},  // mirrored: [r - 0.5, r + 0.2]
      {1, 2, -100, 1.625f},      {-1, -2, -105, -1.625f},  // soft: a quarter of the way back
      {1, 0.3f, -110, 0.3f},
  };
  for (const Case& c : cases) {
    o.mirror = c.facing;
    o.bodyAngle = c.value;
    t.target = c.target;
    t.velocity = 0;
    StepTween(&t);
    EXPECT_NEAR(o.bodyAngle, c.expected, 1e-6) << c.facing << " " << c.value << " " << c.target;
    EXPECT_EQ(t.target, c.target > -110 ? c.target - 1 : c.target);
  }
  // A hard bound bounces the velocity back at half strength.
  o.mirror = 1;
  o.bodyAngle = 0.45f;
  t.velocity = 0.2f;
  StepTween(&t);
  EXPECT_FLOAT_EQ(o.bodyAngle, 0.5f);
  EXPECT_NEAR(t.velocity, 0.2f * 0.98f * -0.5f, 1e-7);
  // Symmetric limits give facing -1 the same range.
  t.upperLimit = 0.75f;
  t.lowerLimit = -0.75f;
  for (int32_t facing : {1, -1}) {
    o.mirror = facing;
    o.bodyAngle = 3;
    t.velocity = 0;
    StepTween(&t);
    EXPECT_FLOAT_EQ(o.bodyAngle, 0.75f);
  }
}

TEST_F(TweenTest, SpringReAimsOnlyOnEveryThirdStep) {
  o.heading = 1.0f;
  o.bodyAngle = 0;
  t.lowerLimit = 100;  // unlimited
  t.velocity = 0.1f;
  StepTween(&t);  // mod-3 counter 1: coasts
  EXPECT_FLOAT_EQ(o.bodyAngle, 0.1f);
  EXPECT_FLOAT_EQ(t.velocity, 0.098f);
  gPlayMod[3] = 0;
  StepTween(&t);  // re-aims: d = 0.9 clamped to 0.75
  const float v = 0.098f + (0.75f - 0.098f) * 0.05f;
  EXPECT_FLOAT_EQ(o.bodyAngle, 0.1f + v);
  EXPECT_FLOAT_EQ(t.velocity, v * 0.98f);
  // A negative spring factor forms the distance from goal + value.
  t.stiffness = -0.05f;
  t.velocity = 0;
  o.bodyAngle = 0.2f;
  StepTween(&t);
  EXPECT_FLOAT_EQ(o.bodyAngle, 0.2f + 0.75f * -0.05f);
  // Without limits the value stays within half a turn of the reference.
  t.stiffness = 0.05f;
  gPlayMod[3] = 1;
  t.velocity = 0;
  o.bodyAngle = 1.0f + 3.2f;
  StepTween(&t);
  EXPECT_NEAR(o.bodyAngle, 1.0f + 3.2f - 6.2832f, 1e-5);
  // Inactive slots do nothing.
  t.active = 0;
  o.bodyAngle = 5;
  SetTweenTarget(&t, 1, 10);
  AddTweenVelocity(&t, 1);
  StepTween(&t);
  EXPECT_EQ(o.bodyAngle, 5.0f);
  t.active = 1;
  AddTweenVelocity(&t, 0.25f);
  EXPECT_FLOAT_EQ(t.velocity, 0.25f);
}

class AttachTest : public WorldTest {
 protected:
  GameObject& Unit(int32_t kind, int32_t row) {
    GameObject& o = ObjectPool[600];
    ConstructObject(&o);
    o.life = 7;
    o.slot = 600;
    o.category = kCategoryUnit;
    o.kind = kind;
    o.bodyRow = o.legRow = row;
    o.posX = 100;
    o.posY = 200;
    return o;
  }
  static void ExpectPoint(const GameObject& o, int i, float x, float y) {
    EXPECT_NEAR(o.pointX[i], x, 1e-4) << "P" << i;
    EXPECT_NEAR(o.pointY[i], y, 1e-4) << "P" << i;
  }
};

TEST_F(AttachTest, PlayerChainByHand) {
  LoadLegPartTable();
  // Row 1 without its picture: c3 10, c5 14, c7 3, c9 15; leg row 1, L = 5.
  GameObject& o = Unit(62, 1);
  o.legFrame[0] = 0;
  o.legFrame[1] = -5;  // the absolute value selects the reach
  o.aimPercent = 50;
  o.aimLength = 20;
  UpdateAttachPoints(&o);
  EXPECT_FLOAT_EQ(o.centreX, 100);
  EXPECT_FLOAT_EQ(o.centreY, 200);
  ExpectPoint(o, 2, 100, 215);
  ExpectPoint(o, 1, 100, 225);
  ExpectPoint(o, 3, 98.5f, 229);
  ExpectPoint(o, 4, 101.5f, 229);
  ExpectPoint(o, 5, 98.5f, 234);
  ExpectPoint(o, 6, 101.5f, 229 + 5 * 0.968f);
  ExpectPoint(o, 7, 110, 217.5f);
  // Facing -1 swaps the hips; a quarter turn of a1 turns the chest chain;
  // pending shift and remainder move the centre.
  o.mirror = -1;
  o.partAngle[1] = 1.5708f;
  o.pendingShiftX = 2;
  o.carryY = 0.5f;
  UpdateAttachPoints(&o);
  EXPECT_FLOAT_EQ(o.centreX, 102);
  EXPECT_FLOAT_EQ(o.centreY, 200.5f);
  ExpectPoint(o, 2, 102 - 15, 200.5f);
  ExpectPoint(o, 1, 102 - 25, 200.5f);
  ExpectPoint(o, 3, 87 + 1.5f, 200.5f + 14);
  ExpectPoint(o, 4, 87 - 1.5f, 200.5f + 14);
  // Scale 0 collapses the hips onto the link point.
  o.scaleX = 0;
  UpdateAttachPoints(&o);
  ExpectPoint(o, 3, 87, 214.5f);
  ExpectPoint(o, 4, 87, 214.5f);
  // A dead object keeps its last points.
  o.life = -5;
  o.posX = 500;
  UpdateAttachPoints(&o);
  EXPECT_FLOAT_EQ(o.centreX, 102);
}

TEST_F(AttachTest, OtherCategoriesTakeTheirPositionPlusOne) {
  GameObject& o = Unit(0, 0);
  o.category = kCategoryDebris;
  o.partClass = 75;  // follows its float position halfway
  o.floatX = 110;
  o.floatY = 190;
  o.waterPhysics = 1;
  o.size = 4;
  UpdateAttachPoints(&o);
  EXPECT_EQ(o.posX, 105);
  EXPECT_EQ(o.posY, 195);
  EXPECT_FLOAT_EQ(o.centreX, 106);
  EXPECT_FLOAT_EQ(o.centreY, 196);
  EXPECT_FLOAT_EQ(o.refPointY, 204);  // physics flag: the draw base lies `size` lower
}

}  // namespace
}  // namespace rztest
