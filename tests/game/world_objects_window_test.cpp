// A fixed scene of objects drawn by the real engine on Direct3D 11 (under
// Wine) over the small stage of world_window_test: a player character with
// legs, an enemy of three bands, a walker boss, shots and effects, through the
// frame's layer passes onto the back screen, compared with
// fixtures/world_objects.png (each channel within 4, at most 0.1 % outside).
// RZ_REFERENCE_OUT=<file> writes the drawn scene as a PNG file.
#include "WorldWindowScene.h"

namespace {

using namespace worldwindow;

// A fixed scene of objects over the stage: a player character with legs, an
// enemy of three bands, a walker boss, shots and effects, one of them
// translucent, drawn by the frame's layer passes.
TEST_F(WorldWindowTest, ObjectsDrawnOverTheStageMatchTheReference) {
  using namespace Trelvo;
  BuildScene();
  LoadEffectTable();
  LoadLegPartTable();
  BodyPartPictures[1] = Filled(20, 30, 240, 200, 170);
  BodyPartPictures[101] = Filled(30, 14, 90, 200, 90);
  BodyPartPictures[173] = Filled(40, 30, 200, 60, 60);
  LegPartPictures[1] = Filled(3, 5, 250, 250, 250);
  LegPartPictures[173] = Filled(9, 10, 120, 40, 40);
  struct Unit {
    int32_t type;
    float x, y, angle;
    int32_t legs;
  };
  const Unit units[] = {{1, 100, 95, 0.2f, 4}, {101, 128, 88, 0, 0}, {173, 150, 98, -0.3f, -6}};
  for (const Unit& u : units) {
    ASSERT_NE(SpawnIntoRange(kUnitFirst, kUnitLast, kCategoryUnit, u.type, u.x, u.y, -1), 0);
    GameObject& o = ObjectPool[gLastSpawned];
    o.bodyAngle = o.partAngle[0] = o.partAngle[1] = u.angle;
    o.partAngle[3] = 0.3f;
    o.legFrame[0] = u.legs;
    o.legFrame[1] = -u.legs;
  }
  for (int i = 0; i < 11; ++i) EffectImages[4][i] = Filled(40, 40, 255, 230, 120);   // shot kind 3
  for (int i = 0; i < 3; ++i) EffectImages[8][i] = Filled(10, 10, 80, 160, 255);     // shot kind 5
  for (int i = 0; i < 19; ++i) EffectImages[81][i] = Filled(16, 16, 200, 200, 220);  // smoke
  struct Thing {
    int32_t category, type;
    float x, y;
  };
  const Thing things[] = {{kCategoryShot, 3, 112, 80}, {kCategoryShot, 5, 140, 112}, {kCategoryEffect, 81, 90, 110}};
  for (const Thing& t : things) {
    const bool shot = t.category == kCategoryShot;
    ASSERT_NE(SpawnIntoRange(shot ? kShotFirst : kEffectFirst, shot ? kShotLast : kEffectLast, t.category, t.type, t.x,
                             t.y, -1),
              0);
    ObjectPool[gLastSpawned].scaleX = 0.5f;
  }
  for (int slot = 1; slot < kPoolSlots; ++slot) UpdateAttachPoints(&ObjectPool[slot]);
  for (int layer = 1; layer <= 11; ++layer) LayerOp(layer, -1, 0, 255);
  rzd3d::ClearBackScreen(0, 0, 0);
  gDrawnFrame = 1;
  gFrameCount = 1;  // a frame that builds the draw list
  eng::SetBlendModeParam(17, 255);
  DrawFrame();
  ReRaz::SetDrawTarget(ReRaz::kScreenBack);
  const Image drawn = rzd3d::BackScreenImage();
  ExpectMatchesReference(drawn, "tests/game/fixtures/world_objects.png");
}

}  // namespace
