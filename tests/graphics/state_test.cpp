// The draw state against the recording fakes: every setter's call log (and
// none when the value does not change), the draw target and draw area, the
// defaults of graphics start, save and restore, 2D and 3D mode, the camera,
// the light push and the mask bracket.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "FakeGraphics.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsView.h"
#include "Graphics/RzMask.h"

using namespace ReRaz;
using rzfake::Fake;
using rzfake::Record;
using Calls = std::vector<std::string>;

namespace {

// Logged when pending vertices are sent off. Expected lists put it ahead of the renderer call it
// belongs to, so what is already batched is sent before the state changes.
const std::string kFlush = "FlushVertexBatch(-1,0)";

// Gives each test new fakes and a running graphics start. A test that needs a different start
// stops graphics itself, starts again, and leaves the last stop to TearDown.
class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fakes have to be in place first, because the graphics start already calls the renderer.
    rzfake::InstallFakes();
    rzfake::StartGraphicsWithFakes();
  }
  void TearDown() override { rzfake::StopGraphics(); }
};

// Every row starts from a fresh graphics start with the hardware fake.
TEST(StateSetters, CallTheRendererExactlyAndNeverForAnUnchangedValue) {
  // One case of the table. setup runs unrecorded to reach a starting state, act runs under Record,
  // and calls is the complete log expected from act, so an extra call or another order fails the
  // row. An empty list means the renderer must hear nothing.
  struct Row {
    const char* name;
    std::function<void()> setup;
    std::function<void()> act;
    Calls calls;
  };
  // For rows that start from the defaults of graphics start.
  const auto none = [] {};
  // The "unchanged" rows set the very values graphics start leaves, such as address mode 3 or
  // brightness 255. In "blend 300 again" the setter is expected to call out twice: 300 was stored
  // as 255, so a second 300 still differs from the stored value.
  const Row rows[] = {
      {"blend clamps",
       none,
       [] { SetBlendModeParam(1, 300); },
       {"sw.SetBlendMode(1,255)", "UpdateDrawColorForBlend(1,255)"}},
      {"blend unchanged", none, [] { SetBlendModeParam(0, 0); }, {}},
      {"blend 300 again",
       [] { SetBlendModeParam(1, 300); },
       [] { SetBlendModeParam(1, 300); },
       {"sw.SetBlendMode(1,255)", "UpdateDrawColorForBlend(1,255)"}},
      {"alpha test", none, [] { SetAlphaTestMode(5, -3); }, {"UpdateDrawColorForBlend(5,0)"}},
      {"alpha test unchanged", none, [] { SetAlphaTestMode(-1, 0); }, {}},
      {"bright clamps", none, [] { SetBrightColor(-5, 300, 128); }, {"UpdateDrawColor(0,255,128)"}},
      {"bright unchanged", none, [] { SetBrightColor(255, 255, 255); }, {}},
      {"added colour", none, [] { SetAddedDrawColor(1, 2, 300); }, {kFlush, "SetDrawAddColor(1,2,300)"}},
      {"added colour unchanged", none, [] { SetAddedDrawColor(0, 0, 0); }, {}},
      {"filter", none, [] { SetDrawFilterMode(2); }, {"SetDrawFilterMode(2)"}},
      {"filter unchanged", none, [] { SetDrawFilterMode(0); }, {}},
      {"fog", none, [] { SetFogOnOff(1); }, {kFlush, "SetFogEnable(1)"}},
      {"fog unchanged", none, [] { SetFogOnOff(0); }, {}},
      {"address all", none, [] { SetTextureAddressModeUV(1, 2, -1); }, {kFlush, "SetTextureAddressMode(1,2,-1)"}},
      {"address all unchanged", none, [] { SetTextureAddressModeUV(3, 3, -1); }, {}},
      {"address one", none, [] { SetTextureAddressModeUV(1, 3, 5); }, {kFlush, "SetTextureAddressMode(1,3,5)"}},
      {"address stage 16", none, [] { SetTextureAddressModeUV(1, 1, 16); }, {}},
      {"sampler override", none, [] { SetDrawSamplerOverride(4); }, {kFlush}},
      {"sampler override unchanged", none, [] { SetDrawSamplerOverride(0); }, {}},
      {"lighting never returns early",
       none,
       [] {
         // Two equal calls must leave two log entries, unlike the setters that compare with the
         // stored value first.
         SwitchLighting(1);
         SwitchLighting(1);
       },
       {"DeviceState_SetLighting(1)", "DeviceState_SetLighting(1)"}},
      {"clip rect ordered",
       none,
       [] { SetDrawClipRect(100, 80, 20, 10); },
       {kFlush, "sw.SetDrawArea([20,10,100,80])", "SetDrawArea(20,10,100,80)"}},
      {"clip rect empty", none, [] { SetDrawClipRect(5, 5, 5, 50); }, {kFlush, "sw.SetDrawArea([5,5,5,50])"}},
      {"draw target -3", none, [] { EXPECT_EQ(-1, SetDrawTarget(-3)); }, {}},
      {"draw target -16", none, [] { EXPECT_EQ(-1, SetDrawTarget(-16)); }, {}},
      {"render target slot 4 of 4", none, [] { EXPECT_EQ(-1, SetRenderTargetToSlot(4, -2, 0, 0)); }, {}},
      {"blend graph none",
       none,
       [] { EXPECT_EQ(0, SelectBlendGraph(0, 1, 300, -4)); },
       {"SetBlendGraph(null,1,[0,0])"}},
      {"blend graph mode 3", none, [] { EXPECT_EQ(-1, SelectBlendGraph(0, 3)); }, {}},
      {"clear with negative left",
       none,
       [] {
         // A negative left edge stands for the whole target, so the renderer receives null instead
         // of a rectangle.
         const int32_t r[4] = {-1, 0, 10, 10};
         ClearDrawTarget(r);
       },
       {"ClearDrawScreen(null)"}},
      {"clear a rectangle",
       none,
       [] {
         const int32_t r[4] = {1, 2, 10, 10};
         ClearDrawTarget(r);
       },
       {"ClearDrawScreen([1,2,10,10])"}},
      {"back screen",
       none,
       [] { EXPECT_EQ(0, SetDrawTarget(kScreenBack)); },
       {"BeforeFlip(1)", "Present()", "SyncDrawTargets()", "SetDrawTarget(-2,0,0,null,null,null,null)",
        // Draw area of the whole target.
        kFlush, "sw.SetDrawArea([0,0,640,480])", "SetDrawArea(0,0,640,480)",
        // Aspect factor and projection, world, viewport, view, field of view, near and far.
        kFlush, kFlush, "SetProjectionMatrix(mat)", kFlush, "SetWorldMatrix(mat)", kFlush, "SetProjectionMatrix(mat)",
        kFlush, "SetViewMatrix(mat)", kFlush, kFlush, "SetProjectionMatrix(mat)", kFlush, kFlush,
        "SetProjectionMatrix(mat)", "AfterSetDrawTarget(-2)"}},
  };
  // Each row gets its own start and stop, so no row can pass or fail because of state left by the
  // one before.
  for (const Row& row : rows) {
    // Names the row in a failure message, including failures of the expectations that sit inside
    // some act closures.
    SCOPED_TRACE(row.name);
    rzfake::InstallFakes();
    rzfake::StartGraphicsWithFakes();
    row.setup();
    EXPECT_EQ(row.calls, Record(row.act));
    rzfake::StopGraphics();
  }
}

// A renderer reads the front-end only through its view: when it is told of a
// change, the view must already show the new state (the Direct3D 11 renderer
// reads the target's surface and the inverse screen matrix from it then).
TEST_F(StateTest, RenderersToldOfAChangeFindItInTheView) {
  // The size differs from the 640x480 screen, so a view that still shows the old target cannot
  // pass by chance.
  const int32_t graph = CreateDrawableGraph(200, 100, 1);
  ASSERT_GE(graph, 0);
  DrawState seen{};
  // Runs inside the fake's renderer call and copies the state as the view shows it at that moment.
  // Checking g_DrawState after the setter returned would not notice a setter that stores its
  // values too late.
  auto look = [&seen] {
    seen = *FrontView().draw;
    return 0;
  };
  Fake().behaviours["SetDrawTarget"] = look;
  ASSERT_EQ(0, SetDrawTarget(graph));
  EXPECT_EQ(graph, seen.drawTarget[0]);
  EXPECT_EQ(0, seen.drawTargetSurface[0]);
  EXPECT_EQ(200, seen.drawTargetWidth);

  Fake().behaviours["SetDrawArea"] = look;
  // The corners are given in reverse: (150, 60) and (10, 20) must already be ordered to
  // [10,20,150,60] when the renderer is called.
  ASSERT_EQ(0, SetDrawClipRect(150, 60, 10, 20));
  EXPECT_EQ((PixelRect{10, 20, 150, 60}), seen.drawArea);
  EXPECT_FLOAT_EQ(150.0f, seen.drawAreaF[2]);
  // The mark is still 0 while the renderer is being told.
  EXPECT_EQ(0, seen.drawAreaApplied);
  // The inverse screen matrix takes the area's centre to the origin.
  const Mat44F& inverse = seen.screenMatrix2DInverseF;
  // The area's centre is ((10 + 150) / 2, (20 + 60) / 2) = (80, 40). The matrix works on row
  // vectors, so the translation stands in row 3.
  EXPECT_NEAR(0.0, 80.0 * inverse.m[0][0] + inverse.m[3][0], 1e-5);
  EXPECT_NEAR(0.0, 40.0 * inverse.m[1][1] + inverse.m[3][1], 1e-5);
  Fake().behaviours.clear();  // they hold this test's record
}

TEST_F(StateTest, StoredValuesFollowTheSetters) {
  // A reference, so each expectation below reads the state as the latest setter left it.
  const DrawState& s = g_DrawState;
  SetBlendModeParam(7, 300);
  EXPECT_EQ(255, s.blendParam);
  SetBrightColor(-5, 300, 128);
  // Each channel is clamped to 0..255 and packed with red highest: -5 gives 00, 300 gives FF and
  // 128 gives 80.
  EXPECT_EQ(0x00FF80u, s.drawBright);
  SetAddedDrawColor(51, 0, 510);
  // The added colour is stored as a fraction of 255 with no upper clamp: 51 / 255 is 0.2 and 510 /
  // 255 is 2.0.
  EXPECT_FLOAT_EQ(0.2f, s.addColorF[0]);
  EXPECT_FLOAT_EQ(2.0f, s.addColorF[2]);

  // A new parameter with the same mode leaves the dirty flag alone.
  g_DrawState.stateDirty = 0;
  SetBlendModeParam(7, 10);
  EXPECT_EQ(0, s.stateDirty);
  // Here the mode itself changes, from 7 to 8, and that raises the flag.
  SetBlendModeParam(8, 10);
  EXPECT_EQ(1, s.stateDirty);

  // The request is cut to the 640x480 target: left -50 becomes 0 and right 700 becomes 640.
  SetDrawClipRect(-50, 0, 700, 480);
  EXPECT_EQ((PixelRect{0, 0, 640, 480}), s.drawArea);
  // A rectangle of no width is accepted. It marks the area empty, and the request is kept as it
  // was given.
  SetDrawClipRect(5, 5, 5, 50);
  EXPECT_EQ(1, s.drawAreaEmpty);
  EXPECT_EQ((PixelRect{5, 5, 5, 50}), s.requestedDrawArea);

  // Only the low eight bits of a channel are kept, so 0x112 reads back as 0x12.
  SetTransparentColorKey(0x112, 0x34, 0x56);
  int32_t r, g, b;
  ASSERT_EQ(0, GetTransparentColorKey(&r, &g, &b));
  EXPECT_EQ(0x12, r);
  EXPECT_EQ(0x34, g);
  EXPECT_EQ(0x56, b);

  // With the run state at 2 both settings are refused, and the vertical sync setting still reads 1
  // afterwards.
  Fake().runState = 2;
  EXPECT_EQ(-1, SetWaitVSync(0));
  EXPECT_EQ(-1, SetHardwareRenderingWanted(0));
  EXPECT_EQ(1, GetWaitVSync());
}

TEST_F(StateTest, SoftwarePathTellsTheSoftwareRenderer) {
  // SetUp has already started graphics with hardware, so that run has to end before another kind
  // of start can be tried.
  rzfake::StopGraphics();
  rzfake::InstallFakes();
  // Must be set before the start, which settles whether hardware is used.
  g_DrawAside.hardwareRefused = 1;
  rzfake::StartGraphicsWithFakes();
  EXPECT_EQ(0, IsHardwareInUse());
  // The colour arrives as one packed value: 1, 2, 3 becomes 0x010203. The complete log holds this
  // one call, so the hardware draw colour is not updated on this path.
  EXPECT_EQ((Calls{"sw.SetDrawBright(0x10203)"}), Record([] { SetBrightColor(1, 2, 3); }));
  EXPECT_EQ((Calls{"sw.SetBlendMode(2,10)"}), Record([] { SetBlendModeParam(2, 10); }));
  // A drawable graph with alpha (the game's layers) is a 32-bit image with
  // alpha whatever the screen's depth; one without follows the screen.
  ASSERT_EQ(16, ScreenColorBits());
  const int32_t layer = CreateDrawableGraph(16, 16, 1);
  ASSERT_GE(layer, 0);
  const GraphImageInfo* image = GetGraphRecord(layer, 0)->image;
  EXPECT_EQ(32, image->format.colorBits);
  EXPECT_EQ(1, image->format.alpha);
  EXPECT_EQ(1, image->format.renderTarget);
  // The layer is made the target and then given up again, so that the deletion below does not hit
  // the current target.
  EXPECT_EQ(0, SetDrawTarget(layer));
  EXPECT_EQ(0, SetDrawTarget(kScreenBack));
  DeleteEngineHandle(layer);
  const int32_t graph = CreateDrawableGraph(16, 16, 0);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(16, GetGraphRecord(graph, 0)->image->format.colorBits);
  DeleteEngineHandle(graph);
  // The flag is global and would otherwise make later tests start without hardware.
  g_DrawAside.hardwareRefused = 0;
}

TEST_F(StateTest, DefaultsOfGraphicsStart) {
  const DrawState& s = g_DrawState;
  const CameraState& c = g_Camera;
  EXPECT_EQ(kScreenFront, s.drawTarget[0]);
  // Slot 0 holds the screen, while the other render target slots start out unused, marked by -1.
  for (int slot = 1; slot < kRenderTargetSlots; ++slot) EXPECT_EQ(-1, s.drawTarget[slot]);
  EXPECT_EQ((PixelRect{0, 0, 640, 480}), s.drawArea);
  EXPECT_EQ(0, s.blendMode);
  EXPECT_EQ(0, s.blendParam);
  EXPECT_EQ(-1, s.alphaTestMode);
  EXPECT_EQ(0xFFFFFFu, s.drawBright);
  EXPECT_EQ(3, s.fogMode);
  EXPECT_EQ(0xFFFFFFFFu, s.fogColor);
  EXPECT_EQ(1500.0f, s.fogEnd);
  EXPECT_EQ(1, s.maxAnisotropy);
  EXPECT_EQ(3, s.fillMode);
  EXPECT_EQ(-1, s.blendGraph);
  EXPECT_FLOAT_EQ(0.2f, s.drawDepth2D);
  for (int i = 0; i < kSamplerStages; ++i) {
    EXPECT_EQ(3, s.textureAddressU[i]);
    EXPECT_EQ(3, s.textureAddressV[i]);
    EXPECT_EQ(3, s.textureAddressW[i]);
  }
  EXPECT_FLOAT_EQ(0.8f, s.material.diffuse[0]);
  EXPECT_FLOAT_EQ(20.0f, s.material.power);
  EXPECT_EQ(0, c.projectionMode);
  EXPECT_EQ(10000.0, c.farZ);
  EXPECT_EQ(10.0, c.nearZ);
  // The default angle of a third of pi has passed through single precision, so the expected value
  // is rounded the same way before the exact comparison.
  EXPECT_EQ((double)(float)(3.14159265358979323846 / 3), c.fieldOfView);
  EXPECT_EQ(1, g_Mask.enabled);
  EXPECT_EQ(1, g_DrawAside.createAlphaTest);
  // The default light points along (1, -1, 1).
  const LightRecord* light = GetLightRecord(GetDefaultLight());
  ASSERT_NE(nullptr, light);
  EXPECT_EQ(3, light->params.type);
  // Normalising (1, -1, 1) divides by the square root of 3, which leaves about -0.577 for y.
  EXPECT_NEAR(-1.0 / std::sqrt(3.0), light->params.direction[1], 1e-6);
}

TEST_F(StateTest, ResetTellsTheRendererItsDefaults) {
  // The fixture's own start is undone and the fakes are put in afresh, so that the log holds the
  // calls of this one start.
  rzfake::StopGraphics();
  rzfake::InstallFakes();
  InitializeGraphicsSystem();
  // Checks the order of these calls but lets others stand between them: the list names a single
  // clear, while the log must hold six.
  EXPECT_TRUE(rzfake::ContainsInOrder(
      Fake().calls, {"Initialize()", "SetDefaultDrawState()", "UpdateDrawColor(255,255,255)", kFlush, "SetFogMode(3)",
                     kFlush, "SetFogColor(0xffffffff)", kFlush, "SetFogStartEnd(0,1500)", "AfterSetDrawTarget(-4)",
                     "sw.InitializeBlendTables()", "AfterDeviceSetup()", "ClearDrawScreen(null)", "Present()"}));
  int clears = 0;
  // The comparison counts as 1 or 0, so the sum is the number of whole-target clears.
  for (const std::string& call : Fake().calls) clears += call == "ClearDrawScreen(null)";
  EXPECT_EQ(6, clears);
}

TEST_F(StateTest, GraphTargetsResizeTheAreaAndDeletingOneFallsBackToTheFrontScreen) {
  const int32_t graph = CreateDrawableGraph(200, 100, 1);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(0, SetDrawTarget(graph));
  EXPECT_EQ(200, g_DrawState.drawTargetWidth);
  EXPECT_EQ((PixelRect{0, 0, 200, 100}), g_DrawState.drawArea);
  // The camera's centre follows the new target: half of the width 200.
  EXPECT_NEAR(100.0, g_Camera.screenCenterX, 1e-9);
  // Drops the calls made by creating and selecting the graph, so the checks below see the deletion
  // alone.
  rzfake::ClearCalls();
  DeleteEngineHandle(graph);
  EXPECT_EQ(kScreenFront, GetDrawTargetHandle());
  // The order matters: the renderer must be moved to the front screen before the textures of the
  // graph it was drawing to are released.
  EXPECT_TRUE(
      rzfake::ContainsInOrder(Fake().calls, {"SetDrawTarget(-4,0,0,null,graph(200x100),null,null)",
                                             "AfterSetDrawTarget(-4)", "ReleaseGraphTextures(image(200x100))"}));
  // A render-target slot above 0 is given back to the renderer too.
  const int32_t second = CreateDrawableGraph(8, 8, 0);
  EXPECT_EQ((Calls{"SyncDrawTargets()", "SetRenderTargetSlot(1," + std::to_string(second) + ",0,0)"}),
            Record([&] { EXPECT_EQ(0, SetRenderTargetToSlot(1, second, 0, 0)); }));
  // Deleting the graph empties its slot: the renderer gets -1 for slot 1, and the stored state
  // must agree.
  EXPECT_TRUE(rzfake::ContainsInOrder(Record([&] { DeleteEngineHandle(second); }),
                                      {"SyncDrawTargets()", "SetRenderTargetSlot(1,-1,0,0)"}));
  EXPECT_EQ(-1, g_DrawState.drawTarget[1]);
}

TEST_F(StateTest, SaveAndRestoreBringSettingsBack) {
  // The target comes before the clip rectangle, because selecting a target resets the draw area to
  // the whole of it.
  SetDrawTarget(kScreenBack);
  SetBlendModeParam(3, 128);
  SetDrawClipRect(10, 20, 30, 40);
  SavedDrawSettings saved;
  SaveDrawSettings(&saved);
  // Mode, target and area are all changed after the save, so a setting that restore forgets would
  // show up below.
  SetBlendModeParam(1, 1);
  SetDrawTarget(kScreenFront);
  SetDrawClipRect(0, 0, 5, 5);
  RestoreDrawSettings(&saved);
  EXPECT_EQ(3, g_DrawState.blendMode);
  EXPECT_EQ(128, g_DrawState.blendParam);
  EXPECT_EQ(kScreenBack, GetDrawTargetHandle());
  // This also shows that restore sets the area after the target. The other way round, the area
  // would end up as the full screen.
  EXPECT_EQ((PixelRect{10, 20, 30, 40}), g_DrawState.drawArea);
}

TEST_F(StateTest, TwoDimensionalAndThreeDimensionalModeSendOnlyWhatChanged) {
  // The second call finds 2D mode already set and must add nothing to the log.
  EXPECT_EQ((Calls{kFlush, "SetProjectionMatrix(mat)"}), Record([] {
              BeginDraw2D();
              BeginDraw2D();
            }));
  // Enters 3D mode outside the record, so that the repeated call on the next line has nothing left
  // to send.
  BeginDraw3D(0);
  EXPECT_EQ((Calls{}), Record([] { BeginDraw3D(0); }));
  Mat44F identity;
  SetIdentityMatrixF(&identity);
  // The first entry comes from the direct setter. It bypasses the camera's own world matrix, so
  // BeginDraw3D has to send that one again although the mode has not changed.
  EXPECT_EQ((Calls{"DeviceState_SetWorldMatrix(mat)", "DeviceState_SetWorldMatrix(mat)"}), Record([&] {
              SetDeviceWorldMatrixDirect(&identity);
              BeginDraw3D(0);
            }));
}

TEST_F(StateTest, BlendGraphSelection) {
  const int32_t graph = CreateDrawableGraph(32, 32, 0);
  // Both parameters are clamped to 0..255 before they reach the renderer: 999 becomes 255 and -1
  // becomes 0.
  EXPECT_EQ((Calls{"SetBlendGraph(graph(32x32),1,[255,0])"}),
            Record([&] { SelectBlendGraphTwoParams(graph, 999, -1); }));
  EXPECT_EQ(graph, g_DrawState.blendGraph);
  DeleteEngineHandle(graph);
  // The handle of the deleted graph is refused, while 0 is the accepted way to select no blend
  // graph and is stored as -1.
  EXPECT_EQ(-1, SelectBlendGraph(graph, 0, 1));
  EXPECT_EQ(0, SelectBlendGraph(0, 0, 1));
  EXPECT_EQ(-1, g_DrawState.blendGraph);
}

// ---- Camera ----

TEST_F(StateTest, DefaultCameraMapsWorldYUpToScreenYDown) {
  ASSERT_EQ(0, SetDrawTarget(kScreenBack));
  // Besides the corner, the centre and the far edge, one point lies off the screen: (-40, 700)
  // must map to (-40, -220), because the mapping does not clamp.
  const double points[][2] = {{0, 0}, {320, 240}, {100, 50}, {639, 479}, {-40, 700}};
  for (const auto& p : points) {
    const Vec3D screen = WorldToScreenPos(Vec3D{p[0], p[1], 0});
    EXPECT_NEAR(p[0], screen.x, 1e-3);
    EXPECT_NEAR(480 - p[1], screen.y, 1e-3);
    const Vec3D back = ScreenToWorldPos(screen);
    EXPECT_NEAR(p[0], back.x, 1e-3);
    EXPECT_NEAR(p[1], back.y, 1e-3);
    EXPECT_NEAR(0.0, back.z, 1e-3);
  }
  // Depth has to survive the round trip too, not just points on the plane z = 0.
  const Vec3D deep = ScreenToWorldPos(WorldToScreenPos(Vec3D{100, 200, 50}));
  EXPECT_NEAR(50.0, deep.z, 1e-3);
}

TEST_F(StateTest, FrustumTestOfBoxes) {
  ASSERT_EQ(0, SetDrawTarget(kScreenBack));
  // Builds the eight corners as x, y, z triples. Bit 0 of i picks x, bit 1 picks y and bit 2 picks
  // z, so corner 5 is (x1, y0, z1).
  auto box = [](double x0, double y0, double z0, double x1, double y1, double z1) {
    std::vector<float> corners;
    for (int i = 0; i < 8; ++i) {
      corners.push_back((float)(i & 1 ? x1 : x0));
      corners.push_back((float)(i & 2 ? y1 : y0));
      corners.push_back((float)(i & 4 ? z1 : z0));
    }
    return corners;
  };
  // Contrary to what the name suggests, 1 means the box lies wholly outside the view, and 0 means
  // some of it may be visible.
  EXPECT_EQ(1, IsBoundingBoxInView(box(300, 200, 30000, 340, 240, 31000).data()));  // beyond the far plane
  EXPECT_EQ(0, IsBoundingBoxInView(box(-100, 200, 0, 100, 240, 10).data()));        // across the left plane
  // No corner of this box is inside the view, yet it must not count as outside, so testing corners
  // one by one for being inside would not be enough.
  EXPECT_EQ(0, IsBoundingBoxInView(box(-1e5, -1e5, -1, 1e5, 1e5, 1).data()));       // around the whole view
  EXPECT_EQ(1, IsBoundingBoxInView(box(-500, 200, 0, -400, 240, 10).data()));       // left of it
}

TEST_F(StateTest, CameraVectorsAndUserProjection) {
  // The view runs along +z, so the z part of the up vector (0, 1, 1) is removed and the rest has
  // length 1: (0, 1, 0).
  SetCameraPositionTargetUp(Vec3D{0, 0, 0}, Vec3D{0, 0, 10}, Vec3D{0, 1, 1});
  EXPECT_NEAR(0.0, g_Camera.up.x, 1e-12);
  EXPECT_NEAR(1.0, g_Camera.up.y, 1e-12);
  EXPECT_NEAR(0.0, g_Camera.up.z, 1e-12);
  // Looking straight down leaves no horizontal direction to measure, and the angle is expected to
  // be exactly 0.
  SetCameraPositionTargetUp(Vec3D{0, 10, 0}, Vec3D{0, 0, 0}, Vec3D{0, 0, 1});
  EXPECT_EQ(0.0, g_Camera.horizontalAngle);

  Mat44D user;
  SetIdentityMatrixD(&user);
  // An identity with one changed element, which makes the user's matrix easy to tell from a
  // computed one.
  user.m[0][0] = 2;
  SetProjectionMatrix(&user);
  EXPECT_EQ(2, g_Camera.projectionMode);
  // A new field of view must not overwrite a projection the user supplied. Only going back to mode
  // 0 replaces it with a computed one.
  SetProjectionFieldOfView(0.5);
  EXPECT_EQ(2.0, g_Camera.projection.m[0][0]);
  SetProjectionMode(0);
  EXPECT_NE(2.0, g_Camera.projection.m[0][0]);
}

// ---- Lights ----

int32_t MakeLight(int type) {
  // Creates a light of the given type by writing it straight into the new record. In these tests 1
  // is a point light, 2 a spot light and 3 a directional one.
  const int32_t light = AllocateLightRecord();
  GetLightRecord(light)->params.type = type;
  return light;
}

TEST_F(StateTest, LightsTakeHardwareIndicesDirectionalThenSpotThenPoint) {
  // The lights are created in mixed order on purpose. The default light, directional as well,
  // takes index 0, the new directional light 1, the spot light 2 and the point lights 3 and 4.
  const int32_t pointA = MakeLight(1);
  const int32_t spot = MakeLight(2);
  const int32_t pointB = MakeLight(1);
  const int32_t directional = MakeLight(3);
  EXPECT_EQ((Calls{"DeviceState_SetLighting(1)", "Light_SetParam(0,light(3))", "Light_SetEnable(0,1)",
                   "Light_SetParam(1,light(3))", "Light_SetEnable(1,1)", "Light_SetParam(2,light(2))",
                   "Light_SetEnable(2,1)", "Light_SetParam(3,light(1))", "Light_SetEnable(3,1)",
                   "Light_SetParam(4,light(1))", "Light_SetEnable(4,1)", "RefreshLightShaderState()"}),
            Record([] { ApplyLightsToDevice(); }));
  // The low 18 bits of a light handle are its table slot, which is what the hardware order list
  // holds.
  EXPECT_EQ(GetLightRecord(directional)->handle & 0x3FFFF, GetLightHardwareOrderSlot(1));
  EXPECT_EQ(3, GetLightRecord(pointA)->hardwareIndex);
  EXPECT_EQ(4, GetLightRecord(pointB)->hardwareIndex);
  // Nothing changed: only the lighting switch.
  EXPECT_EQ((Calls{"DeviceState_SetLighting(1)"}), Record([] { ApplyLightsToDevice(); }));
  // Without the spot light the point lights move down and index 4 goes dark.
  DeleteLight(spot);
  EXPECT_EQ((Calls{"DeviceState_SetLighting(1)", "Light_SetParam(2,light(1))", "Light_SetEnable(2,1)",
                   "Light_SetParam(3,light(1))", "Light_SetEnable(3,1)", "Light_SetEnable(4,0)",
                   "RefreshLightShaderState()"}),
            Record([] { ApplyLightsToDevice(); }));
  // After the spot light went, this light sits at index 3, so switching it off needs one disable
  // call and no parameters.
  SetLightEnable(pointB, 0);
  EXPECT_EQ((Calls{"DeviceState_SetLighting(1)", "Light_SetEnable(3,0)", "RefreshLightShaderState()"}),
            Record([] { ApplyLightsToDevice(); }));
  SwitchLighting(0);
  EXPECT_EQ("DeviceState_SetLighting(0)", Record([] { ApplyLightsToDevice(); }).front());

  DeleteAllLights();
  // The default light survives the deletion of all others.
  EXPECT_EQ(1, GetLightCount());
  EXPECT_NE(nullptr, GetLightRecord(GetDefaultLight()));
}

TEST_F(StateTest, LightTableSlotsAndDirections) {
  // The direction is normalised when stored: (0, 0, 2) becomes (0, 0, 1).
  const int32_t light = CreateDirectionalLight(Vec3F{0, 0, 2});
  const LightRecord* record = GetLightRecord(light);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(1.0f, record->params.direction[2]);
  EXPECT_EQ(-1, DeleteLight(light + 1));  // another slot
  std::vector<int32_t> lights;
  while (GetLightCount() < kMaxLights) lights.push_back(AllocateLightRecord());
  EXPECT_EQ(-1, AllocateLightRecord());  // a full table refuses
  // With the table full, freeing one light from the middle leaves exactly one slot that the next
  // allocation can take.
  const int32_t freed = lights[10];
  DeleteLight(freed);
  const int32_t again = AllocateLightRecord();
  EXPECT_EQ(freed & 0x3FFFF, again & 0x3FFFF);  // the lowest free slot
  EXPECT_NE(freed, again);                      // with a new check number
  DeleteAllLights();
  EXPECT_EQ(1, GetLightCount());
}

// ---- Mask bracket ----

TEST_F(StateTest, MaskBracketNestsBackToZeroAndClipsOnlyTheOutermost) {
  // This area cuts the outer rectangle on two sides: {0,20,50,200} becomes [10,20,50,100].
  SetDrawClipRect(10, 10, 100, 100);
  PixelRect outer{0, 20, 50, 200};
  PixelRect inner{-5, -5, 500, 500};
  const Calls calls = Record([&] {
    // Each prepare needs its matching apply, in reverse order. The nesting count tells the
    // outermost bracket, the one the renderer hears of, from the inner ones.
    PrepareMaskForDrawRect(&outer);
    PrepareMaskForDrawRect(&inner);
    EXPECT_EQ(2, g_Mask.nesting);
    ApplyMaskToDrawRect(&inner);
    ApplyMaskToDrawRect(&outer);
  });
  EXPECT_EQ(0, g_Mask.nesting);
  EXPECT_EQ((PixelRect{-5, -5, 500, 500}), inner);  // inner brackets are left alone
  EXPECT_EQ((Calls{"Mask_BeginRect([10,20,50,100])", "Mask_ApplyToRect([10,20,50,100])"}), calls);

  // Outside the area, or right of left: empty, and the renderer is not told at the end.
  PixelRect outside{200, 200, 300, 300};
  // The right edge lies left of the left edge, so it is raised to it and the rectangle becomes
  // [40,40,40,60]. The one above, wholly outside, collapses onto the area's corner at (100, 100).
  PixelRect reversed{40, 40, 20, 60};
  const Calls empty = Record([&] {
    PrepareMaskForDrawRect(&outside);
    ApplyMaskToDrawRect(&outside);
    PrepareMaskForDrawRect(&reversed);
    ApplyMaskToDrawRect(&reversed);
  });
  EXPECT_EQ((Calls{"Mask_BeginRect([100,100,100,100])", "Mask_BeginRect([40,40,40,60])"}), empty);
  EXPECT_EQ((PixelRect{40, 40, 40, 60}), reversed);
  ApplyMaskToDrawRect(&reversed);  // an unbalanced end
  EXPECT_EQ(0, g_Mask.nesting);

  // The call reports failure here, and the mask screen stays enabled.
  EXPECT_EQ(-1, SetMaskScreenEnabled(1));
  EXPECT_EQ(1, GetMaskScreenEnabled());
}

}  // namespace
