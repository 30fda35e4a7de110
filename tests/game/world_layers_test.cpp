// The render layers: set-up, the call logs of each layer operation, and the
// post-processing chain driven by the parameter block.
#include "StageFormat.h"
#include "WorldFake.h"

namespace rztest {
namespace {

using namespace Trelvo;
using Lines = std::vector<std::string>;

// Each test sets the layers up through Prepare, runs layer operations and compares the text log of
// the fake world's draw calls, in order, with the calls expected.
class LayersTest : public WorldTest {
 protected:
  // Drops any parameter file left by an earlier call before it stores the given one, so a test can
  // prepare twice and a null pointer means no file. The log is emptied last, after SetupLayers, so
  // it holds only what the test itself draws.
  void Prepare(const PostParamWriter* params = nullptr) {
    World().files.erase("sys/mk2/A0.dat");
    if (params) World().files["sys/mk2/A0.dat"] = params->bytes;
    World().images["sys/mk2/T2.png"] = {400, 400};
    gScreenW = 1920;
    gScreenH = 1080;
    gScreenCX = 960;
    gScreenCY = 540;
    gLayerScaleMode = 0;
    gLayerScaleFactor = 1.0;
    gColBlack = 0;
    SetupLayers();
    World().calls.clear();
  }
  // The layer's graph handle as text, as it appears in the log. Operation 2 records no call, so
  // this can be used inside an expected list without changing the log.
  static std::string G(int layer) { return std::to_string(LayerOp(layer, 2, 0, 0)); }
};

TEST_F(LayersTest, SetUpMakesElevenLayersOfTheirSizes) {
  Prepare();
  // 0.54 is 1080 / 2000, the screen height over the side of a full-size layer.
  EXPECT_FLOAT_EQ(gLayerScale, 0.54f);
  // Layer 0 is the back screen, so -2 is the target logged wherever a composite goes onto layer 0.
  EXPECT_EQ(LayerOp(0, 2, 0, 0), -2);
  for (int layer = 1; layer <= 11; ++layer) {
    int32_t w = 0, h = 0;
    ASSERT_EQ(eng::QueryGraphSize(LayerOp(layer, 2, 0, 0), &w, &h), 0) << layer;
    // These sides give the composite scales onto the 2000-pixel world: 2000 / 1000 = 2 for layer 8
    // and 2000 / 500 = 4 for layers 9 to 11.
    const int size = layer == 8 ? 1000 : layer >= 9 ? 500 : 2000;
    EXPECT_EQ(w, size);
    EXPECT_EQ(h, size);
  }
  EXPECT_TRUE(World().calls.empty());  // operation 2 touches no draw state
}

TEST_F(LayersTest, TargetAndCompositeCallLogs) {
  Prepare();
  gShakeX = 4;
  gShakeY = -2;
  gViewTilt = 0.1f;
  LayerOp(10, 1, 0, 255);  // a glow layer is drawn into additively
  // 500 / 2000: drawing into a quarter layer shrinks the layout to match its side.
  EXPECT_FLOAT_EQ(gLayoutScale, 0.25f);
  LayerOp(1, 1, 0, 255);
  // In operation 10 the third argument is the layer drawn onto and the fourth the alpha. The full
  // shake moves the centre from (960, 540) to (964, 538).
  LayerOp(1, 10, 0, 255);  // the world onto the back screen: shake and tilt
  LayerOp(9, 10, 1, 255);  // a quarter layer onto the world
  // The angle is -0.9 times the tilt: -0.09 for 0.1. An alpha below 255 adds a blend call before
  // the draw and the reset to 255 after it.
  LayerOp(8, 10, 1, 200);  // the HUD turns back against the tilt
  // Glow goes straight to the back screen with a quarter of the shake, 960 + 4 / 4 = 961 and 540 -
  // 2 / 4 = 539.5, at scale 0.54 x 4 = 2.16.
  LayerOp(11, 10, 0, 128);
  LayerOp(1, 7, 0, 255);   // an unknown operation does nothing
  EXPECT_EQ(World().Lines(),
            (Lines{
                "SetBlendModeParam(18,255)", "SetDrawTarget(" + G(10) + ")",
                "SetBlendModeParam(17,255)", "SetDrawTarget(" + G(1) + ")",
                "SetDrawTarget(-2)",
                "DrawGraphRotatedAboutCentreFloat(964,538,1000,1000,0.540,0.100," + G(1) + ",1,0)",
                "SetDrawTarget(" + G(1) + ")",
                "DrawGraphRotatedAboutCentreFloat(1000,1000,250,250,4,0," + G(9) + ",1,0)",
                "SetDrawTarget(" + G(1) + ")", "SetBlendModeParam(17,200)",
                "DrawGraphRotatedAboutCentreFloat(1000,1000,500,500,2,-0.090," + G(8) + ",1,0)",
                "SetBlendModeParam(17,255)",
                "SetDrawTarget(-2)", "SetBlendModeParam(19,128)",
                "DrawGraphRotatedAboutCentreFloat(961,539.500,250,250,2.160,0.100," + G(11) + ",1,0)",
                "SetBlendModeParam(17,255)",
            }));
  gDrawnFrame = 0;  // a skipped frame draws nothing but keeps the targets
  World().calls.clear();
  LayerOp(1, 10, 0, 255);
  EXPECT_EQ(World().Lines(), (Lines{"SetDrawTarget(-2)"}));
}

TEST_F(LayersTest, EndOfFrameClearsOrFades) {
  PostParamWriter params;
  params.Set(460, 1).Set(476, 40);  // the second glow layer fades with the file's alpha
  Prepare(&params);
  // One layer for each way to end a frame: 1 is cleared, 10 fades at the default 100, 11 at the
  // file's 40. A fade paints black over the whole 500 x 500 layer, so part of the old glow stays,
  // and each ends with the back screen as target.
  for (int layer : {1, 10, 11}) LayerOp(layer, -1, 0, 255);
  EXPECT_EQ(World().Lines(), (Lines{
                                 "SetDrawTarget(" + G(1) + ")", "ClearDrawTarget()", "SetDrawTarget(-2)",
                                 "SetDrawTarget(" + G(10) + ")", "SetBlendModeParam(17,100)",
                                 "DrawRectangle(0,0,500,500,0,1)", "SetBlendModeParam(17,255)", "SetDrawTarget(-2)",
                                 "SetDrawTarget(" + G(11) + ")", "SetBlendModeParam(17,40)",
                                 "DrawRectangle(0,0,500,500,0,1)", "SetBlendModeParam(17,255)", "SetDrawTarget(-2)",
                             }));
  Prepare();  // without the file: 100 and 255
  LayerOp(11, -1, 0, 255);
  // The search text fits both the fade and the reset after it, so two lines at 255 show that the
  // fade itself ran at 255. A fade at 40 would leave only the reset.
  EXPECT_EQ(World().Lines({"SetBlendModeParam(17,2"}), (Lines{"SetBlendModeParam(17,255)",
                                                              "SetBlendModeParam(17,255)"}));
}

TEST_F(LayersTest, AllZeroParametersRunNoStep) {
  // A missing file must act like a block of zeros: not even a target change may be logged.
  Prepare(nullptr);
  LayerOp(0, 3, 0, 255);
  EXPECT_TRUE(World().calls.empty());
}

TEST_F(LayersTest, EachEnabledFilterGetsTheFilesValues) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int32_t>> fields;
    std::string expected;  // with W the world, M the monochrome scratch
  } cases[] = {
      {"level", {{116, 1}, {80, 10}, {84, 240}, {88, 120}, {92, 5}, {96, 250}}, "ApplyGraphFilter(W,25,10,240,120,5,250)"},
      {"hsb", {{196, 1}, {160, 1}, {164, 30}, {168, -20}, {172, 15}}, "ApplyGraphFilter(W,23,1,30,-20,15,0)"},
      {"mono", {{156, 1}, {120, -40}, {124, 60}, {128, 90}}, "ApplyGraphFilter(M,0,-40,60,0,0,0)"},
  };
  // Prepare empties the log for each case, so the full check after the loop sees the last case
  // only. "mono" has to stay last.
  for (const Case& c : cases) {
    PostParamWriter params;
    for (const auto& f : c.fields) params.Set(f.first, f.second);
    Prepare(&params);
    LayerOp(0, 3, 0, 255);
    std::string expected = c.expected;
    // Handles are known only after Prepare, so the letter in the expected text is replaced here.
    // The case name's first letter picks layer 3 or layer 1.
    expected.replace(expected.find(c.name[0] == 'm' ? 'M' : 'W'), 1, c.name[0] == 'm' ? G(3) : G(1));
    EXPECT_EQ(World().Lines({"ApplyGraphFilter"}), (Lines{expected})) << c.name;
  }
  // The overlay: the world copied into layer 3, filtered, drawn back at its alpha.
  EXPECT_EQ(World().Lines(), (Lines{
                                 "SetDrawTarget(" + G(3) + ")", "DrawGraphAtPoint(0,0," + G(1) + ",1)",
                                 "ApplyGraphFilter(" + G(3) + ",0,-40,60,0,0,0)", "SetDrawTarget(" + G(1) + ")",
                                 "SetBlendModeParam(17,90)", "DrawGraphAtPoint(0,0," + G(3) + ",1)",
                                 "SetBlendModeParam(17,255)",
                             }));
}

TEST_F(LayersTest, ProcessedCopyPassDriftsFiltersAndDrawsBack) {
  PostParamWriter params;
  // Field 240 is a percentage: 50 draws the world into the copy at 0.5 and the copy back at 1 /
  // 0.5 = 2.
  params.Set(276, 1).Set(240, 50).Set(248, 3).Set(252, 128).Set(268, 0).Set(260, 1);
  params.Set(200, 10).Set(204, 20).Set(208, 30);
  params.Set(256, 1).Set(320, 1).Set(272, 1).Set(244, 1).Set(332, 70);
  params.Set(400, 1).Set(404, 2).Set(408, 3).Set(412, 4).Set(416, 5);
  params.Set(440, 1).Set(444, 9).Set(448, 8).Set(452, 7);
  Prepare(&params);
  gFrameCount = 45;  // 45 / 3 = 15: |10 - 15| - 10 = -5; 45 / 7 = 6: |10 - 6| - 10 = -6
  UpdateCamera(500, 500, 6.5f, -1);  // offsets -2250: mod 10 is 0
  // The drift must cancel out. A world point x lands in the copy at 2.5 + 0.5x and comes back at
  // -5 + 2(2.5 + 0.5x) = x, so the picture stays in place while the sampling shifts. The four
  // filters run on the copy, before it is drawn back.
  LayerOp(0, 3, 0, 255);
  const std::string w = G(1), c = G(6);
  EXPECT_EQ(World().Lines(), (Lines{
                                 "SetDrawTarget(" + c + ")", "ClearDrawTarget()",
                                 "DrawGraphRotatedAboutCentreFloat(2.500,3,0,0,0.500,0," + w + ",1,0)",
                                 "ApplyGraphFilter(" + c + ",0,0,0,0,0,0)", "ApplyGraphFilter(" + c + ",6,0,0,0,0,0)",
                                 "ApplyGraphFilter(" + c + ",25,1,2,3,4,5)", "ApplyGraphFilter(" + c + ",1,8,70,0,0,0)",
                                 "SetDrawTarget(" + w + ")", "SetBlendModeParam(17,128)", "SetAddedDrawColor(10,20,30)",
                                 "DrawGraphRotatedAboutCentreFloat(-5,-6,0,0,2,0," + c + ",1,0)",
                                 "SetAddedDrawColor(0,0,0)", "SetBlendModeParam(17,255)",
                             }));
  ScreenFlash(-1, 0, 0, 0, -1, 0, 0);  // tint slot 0 of the first bank holds the file's colour
  EXPECT_EQ(FlashBankSum(0).r, 9);
  EXPECT_EQ(FlashBankSum(0).b, 7);
}

TEST_F(LayersTest, PatternPassTilesTheWorldAndHoldsItsIndex) {
  PostParamWriter params;
  params.Set(316, 1).Set(280, 9).Set(284, 250).Set(292, 77);  // index 9 is held to 5; T5 is missing
  Prepare(&params);
  LayerOp(0, 3, 0, 255);
  // p = 2.5: 2000 / 1000 + 1 = 3 tiles a side.
  EXPECT_EQ(World().Lines({"DrawGraphRotatedAboutCentreFloat"}).size(), 9u);
  // The middle of a tile, 200 x 2.5 = 500, puts the first tile's corner at 0. The missing image
  // shows as handle -1, yet the draws are still made.
  EXPECT_EQ(World().Lines({"DrawGraphRotatedAboutCentreFloat"})[0],
            "DrawGraphRotatedAboutCentreFloat(500,500,200,200,2.500,0,-1,1,0)");
  // The blend is set once around all nine tiles, not for each tile.
  EXPECT_EQ(World().Lines({"SetBlendModeParam"}), (Lines{"SetBlendModeParam(17,77)", "SetBlendModeParam(17,255)"}));
}

TEST_F(LayersTest, ACopyScaleOfZeroSwitchesThePassOff) {
  PostParamWriter params;
  // The pass is enabled by field 276, but drawing back needs 1 / scale, which zero does not have.
  // It must stop before it changes a target or clears the copy.
  params.Set(276, 1).Set(240, 0);
  Prepare(&params);
  LayerOp(0, 3, 0, 255);
  EXPECT_TRUE(World().calls.empty());
}

}  // namespace
}  // namespace rztest
