// The camera's easing, codes and zoom options, the world-to-layer drawing,
// and the screen flashes, shakes and rumble.
#include <cmath>

#include "WorldFake.h"

namespace rztest {
namespace {

using namespace Trelvo;

class CameraTest : public WorldTest {};

TEST_F(CameraTest, ZoomStepsEaseThenSnapOntoTheTarget) {
  struct Case {
    float target;
    float after;
  } cases[] = {
      {6.55f, 6.524f},  // 6.5 + 0.05 x 0.08 + 0.02
      {6.51f, 6.51f},   // the fixed step passes the target: snaps
      {6.4f, 6.472f},   // 6.5 - 0.1 x 0.08 - 0.02
  };
  for (const Case& c : cases) {
    ResetCameraState();
    UpdateCamera(-9999, -9999, c.target, 0);
    UpdateCamera(-9999, -9999, -1, -9);
    EXPECT_NEAR(gDSPs, c.after, 1e-5) << c.target;
  }
}

TEST_F(CameraTest, OptionsCodesAndHolds) {
  gCamZoom = 2;  // NONE: every step forces 7.7
  UpdateCamera(-9999, -9999, 10, -1);
  EXPECT_FLOAT_EQ(gDSPs, 10);
  for (int i = 0; i < 400; ++i) UpdateCamera(-9999, -9999, -1, -9);
  EXPECT_NEAR(gDSPs, 7.7f, 1e-5);

  gCamZoom = 0;
  ResetCameraState();
  UpdateCamera(-9999, 640, -1, -1);  // only y moves
  EXPECT_FLOAT_EQ(gCamX, 500);
  EXPECT_FLOAT_EQ(gCamY, 640);
  EXPECT_FLOAT_EQ(gDSPs, 6.5f);
  EXPECT_FLOAT_EQ(gCamOffY, 1000 - 640 * 6.5f);
  EXPECT_EQ(gCamCellY, (int)((640 + 6) / 12));

  UpdateCamera(800, 640, -1, 5);  // a hold of 5 frames: fast following
  UpdateCamera(100, 100, -1, 0);  // ignored while the hold runs
  UpdateCamera(100, 100, -1, -2);
  UpdateCamera(-9999, -9999, -1, -9);
  EXPECT_FLOAT_EQ(gCamX, 800);  // fast share 1.0
  EXPECT_EQ(gCamHold, 4);
  UpdateCamera(300, -9999, -1, -1);  // a jump cancels the hold
  EXPECT_EQ(gCamHold, 0);
  EXPECT_FLOAT_EQ(gCamX, 300);
}

TEST_F(CameraTest, StepsBeforeTheFirstJumpHoldStill) {
  for (int i = 0; i < 10; ++i) UpdateCamera(-9999, -9999, -1, -9);
  EXPECT_FLOAT_EQ(gCamX, 500);
  EXPECT_FLOAT_EQ(gCamY, 500);
  EXPECT_FLOAT_EQ(gDSPs, 6.5f);
}

TEST_F(CameraTest, WorldSpritesMapThroughTheCameraAndTheLayerScale) {
  UpdateCamera(100, 50, 2, -1);  // offsets 800, 900
  gLayoutScale = 0.25f;
  DrawWorldSprite(10, 20, 4.7f, 3.2f, 1.5f, 0.5f, 77, 1);
  gLayoutScale = 1.0f;
  DrawWorldSprite(10, 20, 4, 3, 1.5f, 0, 77, 0);
  gDirectDraw = 1;
  gDirectOffX = 5;
  gDirectOffY = -5;
  gDrawnFrame = 0;  // direct mode draws on every frame
  DrawWorldSprite(10, 20, 4, 3, 1.5f, 0, 77, 0);
  gDirectDraw = 0;
  DrawWorldSprite(10, 20, 4, 3, 1.5f, 0, 77, 0);  // not a drawn frame: nothing
  EXPECT_EQ(World().Lines(), (std::vector<std::string>{
                                 "DrawGraphRotatedAboutCentre(205,235,4,3,0.750,0.500,77,1,1)",
                                 "DrawGraphRotatedAboutCentre(820,940,4,3,3,0,77,1,0)",
                                 "DrawGraphRotatedAboutCentreFloat(15,15,4,3,1.500,0,77,1,0)",
                             }));
}

TEST_F(CameraTest, MarkersAreTwoBoxesAboveHalfAPixel) {
  UpdateCamera(0, 0, 1, -1);  // offsets 1000, 1000
  gSURF = 0;
  DrawWorldMarker(10, 20, 1, 0.25f);
  DrawWorldMarker(10, 20, 10, 1);  // under the surface: the cross bar 10 higher
  EXPECT_EQ(World().Lines(), (std::vector<std::string>{
                                 "DrawRectangle(1009,1019,1010,1020,5263420,1)",
                                 "DrawRectangle(1004,1012,1016,1029,5263420,1)",
                                 "DrawRectangle(999,1004,1021,1026,5263420,1)",
                             }));
}

class ScreenFxTest : public WorldTest {};

TEST_F(ScreenFxTest, FlashFadesHoldsAndFrees) {
  ScreenFlash(255, 128, 0, 0, 1, 255, 255);
  std::vector<int> levels;
  for (int i = 0; i < 4; ++i) {
    ScreenFlash(-1, 0, 0, 0, -1, 0, 0);
    levels.push_back(FlashBankLevel(0, 0));
    if (i == 0) {
      EXPECT_EQ(FlashBankSum(0).g, 128);
    }
  }
  EXPECT_EQ(levels, (std::vector<int>{255, 255, 0, 0}));
  EXPECT_EQ(FlashBankSum(0).r, 0);
}

TEST_F(ScreenFxTest, SixtyFlashesAtOnceAndTintsAddOnTop) {
  for (int i = 0; i < 61; ++i) ScreenFlash2(1, 1, 1, 0, 10, 255, 1);
  ScreenFlash2(200, 0, 0, 2, -1, 0, 0);  // tint slot 2
  ScreenFlash2(-1, 0, 0, 0, -1, 0, 0);
  EXPECT_EQ(FlashBankSum(1).g, 60);  // the 61st was ignored
  EXPECT_EQ(FlashBankSum(1).r, 255);
  ScreenFlash2(-2, 0, 0, 0, 0, 0, 0);  // three quarters of the sum, over the layer
  gLayoutScale = 0.25f;
  ScreenFlash2(-2, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(World().Lines({"DrawRectangle"}),
            (std::vector<std::string>{"DrawRectangle(0,0,2000,2000,12528941,1)",
                                      "DrawRectangle(0,0,500,500,12528941,1)"}));
}

TEST_F(ScreenFxTest, DistantEventsDoNothing) {
  gVibration = 10;
  ScreenFlash(255, 255, 255, 300, 1, 255, 255);
  ScreenShake(5, 300);
  ImpactShake(5, 1, 300);
  ScreenFlash(-1, 0, 0, 0, -1, 0, 0);
  EXPECT_EQ(FlashBankSum(0).r, 0);
  EXPECT_EQ(ShakeStrength(), 0);
  EXPECT_EQ(ImpactStrength(), 0);
  EXPECT_EQ(RumbleAccumulator(), 0);
  EXPECT_FLOAT_EQ(EffectDistanceFactor(175), 0.5f);
}

TEST_F(ScreenFxTest, ImpactFollowsItsCurveForThirtyEightSteps) {
  ImpactShake(2, 0, 0);  // straight down the screen
  int steps = 0;
  std::vector<float> first;
  while (ImpactStrength() > 0 && steps < 100) {
    ImpactShake(0, 0, 0);
    if (first.size() < 3) first.push_back(gShakeY);
    ++steps;
  }
  EXPECT_EQ(steps, 39);  // 38 steps of amplitude, the 39th ends it
  EXPECT_EQ(first, (std::vector<float>{25, 45, 60}));  // 2 x 2.5 x g: 5, 9, 12
  EXPECT_EQ(gShakeY, 0);
  ImpactShake(0, 0, 0);
  EXPECT_EQ(gShakeX, 0);
}

TEST_F(ScreenFxTest, ShakeRequestsReplaceOnlyWhenStrongerThanHalf) {
  ScreenShake(2, 0);
  ScreenShake(0.9f, 0);
  EXPECT_FLOAT_EQ(ShakeStrength(), 2);
  ScreenShake(1.1f, 0);
  EXPECT_FLOAT_EQ(ShakeStrength(), 1.1f);
  gCamShake = 2;  // NONE: the random shake moves nothing, impacts still do
  ImpactShake(1, 1.5708f, 0);
  ImpactShake(0, 0, 0);
  // The direction eases 0.09 a step toward the target; amplitude 1 x 2.5 x 5.
  EXPECT_NEAR(gShakeX, -std::sin(0.09f) * 12.5f, 1e-4);
}

TEST_F(ScreenFxTest, RumbleDecaysAndStops) {
  gVibration = 0;
  PadRumble(1);
  EXPECT_EQ(RumbleAccumulator(), 0);
  gVibration = 10;
  PadRumble(1);  // 250
  PadRumble(-9999);
  EXPECT_EQ(World().Lines({"StartPadVibration"}), (std::vector<std::string>{"StartPadVibration(1,125,50,-1)"}));
  EXPECT_EQ(RumbleAccumulator(), 206);  // 250 x 0.83 - 1
  gVibration = 0;  // a running rumble still decays
  int frames = 0;
  while (RumbleAccumulator() > 0 && frames < 100) {
    PadRumble(-9999);
    ++frames;
  }
  PadRumble(-9999);
  EXPECT_EQ(World().Lines({"StopPadVibration"}), (std::vector<std::string>{"StopPadVibration(1,-1)"}));
}

}  // namespace
}  // namespace rztest
