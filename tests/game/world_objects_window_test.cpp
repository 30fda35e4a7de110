// A fixed scene of objects drawn by the real engine on Direct3D 11 (under
// Wine) over the small stage of world_window_test: a player character with
// legs, an enemy of three bands, a walker boss, shots and effects, through the
// frame's layer passes onto the back screen, compared with
// fixtures/world_objects.png (each channel within 4, at most 0.1 % outside).
// A second scene draws the player characters' faces, eyes and tools and a
// thrown coin (fixtures/world_players.png).
// RZ_REFERENCE_OUT=<file> writes the drawn scene as a PNG file.
#include "WorldWindowScene.h"

namespace {

using namespace rztest;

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
  ExpectMatchesReference(DrawSceneFrame(), "tests/game/fixtures/world_objects.png");
}

// The three player characters with their faces, the blinking eyes of type 3,
// the tools they hold at rest and swing, and a coin thrown from its picture.
TEST_F(WorldWindowTest, PlayersFacesEyesToolsAndACoinMatchTheReference) {
  using namespace Trelvo;
  BuildScene();
  LoadEffectTable();
  LoadLegPartTable();
  const int32_t bodies[][3] = {{1, 240, 200}, {3, 120, 170}, {5, 200, 140}};
  for (const auto& b : bodies) {
    BodyPartPictures[b[0]] = Filled(20, 30, b[1], b[2], 170);
    LegPartPictures[b[0]] = Filled(3, 5, 250, 250, 250);
    for (int f = 0; f < 8; ++f) gImages.faces[b[0]][f] = Filled(22, 32, 40 + 25 * f, 60, 40 * b[0]);
  }
  for (int e = 0; e < 3; ++e) gImages.eyes[3][e] = Filled(6, 2, 255, 255 - 100 * e, 0);
  const int rgb[4][3] = {{255, 80, 200}, {80, 255, 255}, {255, 160, 0}, {160, 0, 255}};
  for (int t = 0; t < 4; ++t) gImages.tools[t] = Filled(10, 28, rgb[t][0], rgb[t][1], rgb[t][2]);
  EffectImages[101][0] = Filled(8, 8, 255, 215, 0);  // the coin
  struct Player {
    int32_t type;
    float x, y;
    int32_t side, face, swing, age;
  };
  const Player players[] = {{1, 66, 95, 1, 0, -1, 0}, {3, 94, 95, -1, 0, -1, 56}, {5, 122, 95, 1, 3, -1, 0},
                            {1, 150, 95, -1, 2, 1, 0}, {3, 178, 95, 1, 5, 2, 10}};
  for (const Player& p : players) {
    ASSERT_NE(SpawnIntoRange(kUnitFirst, kUnitLast, kCategoryUnit, p.type, p.x, p.y, -1), 0);
    GameObject& o = ObjectPool[gLastSpawned];
    ASSERT_EQ(o.kind, 62);
    o.side = p.side;
    o.animFrame = p.face;
    o.swingStep = p.swing;
    o.swingPivotY = 12;
    o.aimAngle = 0.6f * (float)p.side;
    o.age = p.age;
    o.actionTimer = p.swing >= 0 ? 4008 : -1;
    o.bodyAngle = o.partAngle[0] = o.partAngle[1] = 0.15f * (float)p.side;
  }
  UpdateAttachPoints(&ObjectPool[gLastSpawned]);
  gNextSpawnOffset = 5;
  SpawnDebris(&ObjectPool[gLastSpawned], -4, 1, gCoinImage);
  ASSERT_NE(gLastSpawned, 0);
  ObjectPool[gLastSpawned].posX = 136;
  ObjectPool[gLastSpawned].posY = 80;
  for (int slot = 1; slot < kPoolSlots; ++slot) UpdateAttachPoints(&ObjectPool[slot]);
  ExpectMatchesReference(DrawSceneFrame(), "tests/game/fixtures/world_players.png");
}

}  // namespace
