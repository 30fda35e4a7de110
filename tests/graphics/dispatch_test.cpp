// The dispatch layer against recording fakes: the back-end choice at start,
// the forwarding rule, the members that do more than forward, and the
// front-screen refresh tick.
#include <gtest/gtest.h>

#include "FakeGraphics.h"
#include "Core/RzASyncLoad.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Core/RzThread.h"

using namespace ReRaz;
using rzfake::Fake;
using Calls = std::vector<std::string>;

namespace {

// Each test begins with the fakes installed but graphics not started. A test sets the results it
// wants first and then calls Graphics_Hardware_Initialize itself, because the start is what picks
// the renderer.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { rzfake::InstallFakes(); }
  void TearDown() override {
    // Graphics ends while the fakes are still installed, so the calls this makes land in their
    // tables. hardwareRefused is a global and would otherwise carry over into the next test's
    // choice of renderer.
    Graphics_Hardware_Terminate();
    rzfake::RemoveFakes();
    g_DrawAside.hardwareRefused = 0;
  }
};

TEST_F(DispatchTest, ChoosesDirect3D11ThenDirect3D9ThenSoftware) {
  struct Case {
    const char* name;
    int d3d11, d3d9, refused;
    int backEnd;
    Calls calls;
  };
  // Columns: the Direct3D 11 and Direct3D 9 start results, the refusal flag, the expected back end
  // (2 is Direct3D 11, 1 is Direct3D 9, 0 is software) and the exact call log. The second row's 3
  // shows that a positive result counts as a start just as 0 does. In both software rows the
  // vertical-blank calls still go to the Direct3D 9 table, which supplies the waiter even when its
  // renderer failed or was never tried.
  const Case cases[] = {
      {"11 starts", 0, 0, 0, 2, {"Initialize()"}},
      {"11 fails, 9 starts", -1, 3, 0, 1, {"Initialize()", "d3d9.Initialize()"}},
      {"both fail",
       -1,
       -1,
       0,
       0,
       {"Initialize()", "d3d9.Initialize()", "d3d9.VBlankSetup()", "d3d9.VBlankMeasureRefreshPeriod()"}},
      {"hardware refused", 0, 0, 1, 0, {"d3d9.VBlankSetup()", "d3d9.VBlankMeasureRefreshPeriod()"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is compared whole below, so it must not still hold the Terminate that ended the
    // previous case.
    rzfake::InstallFakes();
    SetHardwareInUse(0);
    rzfake::SetResult("Initialize", c.d3d11);
    rzfake::SetResult("d3d9.Initialize", c.d3d9);
    g_DrawAside.hardwareRefused = c.refused;
    EXPECT_EQ(0, Graphics_Hardware_Initialize());
    EXPECT_EQ(c.backEnd, GetGraphicsBackEnd());
    EXPECT_EQ(c.backEnd != 0, IsHardwareInUse() != 0);
    EXPECT_EQ(c.calls, Fake().calls);
    // The chosen renderer's table draws, the software renderer's included.
    const GraphicsBackEndOps* chosen = GetGraphicsBackEndOps(c.backEnd);
    ASSERT_NE(nullptr, chosen);
    // The addresses are compared, not the contents: DrawOps must hand out the very table that
    // GetGraphicsBackEndOps names for this back end.
    EXPECT_EQ(chosen, &DrawOps(c.backEnd != 0));
    Graphics_Hardware_Terminate();
  }
}

// The software renderer's table leaves out what needs a device: those
// operations answer 0.
TEST_F(DispatchTest, WithoutHardwareDeviceOperationsAnswerZeroAndCallNothing) {
  g_DrawAside.hardwareRefused = 1;
  Graphics_Hardware_Initialize();
  rzfake::ClearCalls();
  // Both hardware tables would answer -1 here, so a call that slipped through to either of them
  // would show in the result as well as in the log.
  rzfake::SetResult("ShaderConstantBuffer_Release", -1);
  rzfake::SetResult("d3d9.ShaderConstantBuffer_Release", -1);
  EXPECT_EQ(0, Graphics_Hardware_ShaderConstantBuffer_Release(nullptr));
  EXPECT_EQ(0, Graphics_Hardware_FlushVertexBatch(0));
  EXPECT_EQ(0, Graphics_Hardware_IsDeviceValid());
  EXPECT_EQ(0u, Graphics_Hardware_GetPixel(1, 1));
  EXPECT_EQ(0, Graphics_Hardware_AfterDeviceSetup());
  EXPECT_EQ(0, Graphics_Hardware_SetDrawArea(0, 0, 1, 1));
  Graphics_Hardware_RefreshLightShaderState();
  // The streamed front() is evaluated only when the check fails, that is when the log has an
  // entry, so it never reads an empty vector.
  EXPECT_TRUE(Fake().calls.empty()) << Fake().calls.front();
}

TEST_F(DispatchTest, ForwardsArgumentsAndResultsUnchanged) {
  Graphics_Hardware_Initialize();
  rzfake::ClearCalls();
  rzfake::SetResult("ShaderConstantBuffer_Release", 7);
  rzfake::SetResult("AfterDeviceSetup", -5);
  rzfake::SetResult("GetPixel", 0x12345678);
  EXPECT_EQ(7, Graphics_Hardware_ShaderConstantBuffer_Release(nullptr));
  EXPECT_EQ(0x12345678u, Graphics_Hardware_GetPixel(3, 4));
  // The flush gives Direct3D 11 "keep the vertex type" first.
  EXPECT_EQ(0, Graphics_Hardware_FlushVertexBatch(1));
  // The renderer's -5 arrives as -1: this member tells its caller that the set-up failed, not
  // which code the renderer gave.
  EXPECT_EQ(-1, Graphics_Hardware_AfterDeviceSetup());
  // Operations Direct3D 11 does not have answer 0.
  EXPECT_EQ(0, Graphics_Hardware_ReleaseSysMemCaches());
  EXPECT_EQ(0, Graphics_Hardware_ReleaseIdleMemCaches());
  // The whole log is compared, so it also proves that the two cache releases above reached no
  // table.
  EXPECT_EQ(
      (Calls{"ShaderConstantBuffer_Release(null)", "GetPixel(3,4)", "FlushVertexBatch(-1,1)", "AfterDeviceSetup()"}),
      Fake().calls);
}

// A renderer whose table lacks a required operation could not be used on any
// machine: graphics start fails and the log names each missing member, even
// for a table that is not the one chosen.
TEST_F(DispatchTest, TableWithoutARequiredOperationStopsGraphicsStartNamingIt) {
  struct Case {
    const char* name;
    int backEnd;  // 0: the software renderer's tables
    std::vector<std::string> removed;
  };
  const Case cases[] = {
      {"a plain operation of the chosen renderer", kGraphicsBackEndD3D11, {"ClearDrawScreen"}},
      {"a start operation", kGraphicsBackEndD3D11, {"Initialize"}},
      {"two operations of the renderer not chosen", kGraphicsBackEndD3D9, {"DrawLine", "Mask_SelectDrawTarget"}},
      {"the software renderer's memory-image layer", 0, {"FillBox"}},
      {"the software renderer's draws", 0, {"DrawGraphAtPoint", "AfterSetDrawTarget", "DrawMemoryText"}},
      {"the software renderer's images", 0, {"CreateGraphImage", "ReleaseGraphTextures"}},
      {"the software renderer's start", 0, {"Initialize", "Terminate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rzfake::InstallFakes();
    // The tables are copied so that clearing members leaves the shared fakes whole. In the
    // software rows the hardware copy is neither changed nor installed.
    GraphicsBackEndOps hardware = *(c.backEnd == kGraphicsBackEndD3D9 ? rzfake::FakeD3D9() : rzfake::FakeD3D11());
    SoftwareRendererOps software = *rzfake::FakeSoftware();
    GraphicsBackEndOps softwareDraws = *GetSoftwareBackEndOps();
    // Names are matched to members by hand. A name added to the cases without a line here removes
    // nothing, and the case then fails because graphics starts or the log lacks the name.
    for (const std::string& member : c.removed) {
      if (member == "ClearDrawScreen") hardware.ClearDrawScreen = nullptr;
      // Both kinds of table have an Initialize, so the row's back end decides which one loses it.
      if (member == "Initialize") (c.backEnd ? hardware : softwareDraws).Initialize = nullptr;
      if (member == "Terminate") softwareDraws.Terminate = nullptr;
      if (member == "DrawLine") hardware.DrawLine = nullptr;
      if (member == "Mask_SelectDrawTarget") hardware.Mask_SelectDrawTarget = nullptr;
      if (member == "FillBox") software.FillBox = nullptr;
      if (member == "DrawGraphAtPoint") softwareDraws.DrawGraphAtPoint = nullptr;
      if (member == "AfterSetDrawTarget") softwareDraws.AfterSetDrawTarget = nullptr;
      if (member == "DrawMemoryText") softwareDraws.DrawMemoryText = nullptr;
      if (member == "CreateGraphImage") softwareDraws.CreateGraphImage = nullptr;
      if (member == "ReleaseGraphTextures") softwareDraws.ReleaseGraphTextures = nullptr;
    }
    if (c.backEnd) SetGraphicsBackEndOverride(c.backEnd, &hardware);
    // Both software tables are installed in every row, unchanged copies in the hardware rows, so
    // that the one gap under test is the only reason for the start to fail.
    SetGraphicsBackEndOverride(kGraphicsBackEndSoftware, &softwareDraws);
    SetSoftwareRendererOverride(&software);
    InitializeASyncLoad(GetCurrentEngineThreadId());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(-1, InitializeGraphicsSystem());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, IsGraphicsInitialized());
    EXPECT_EQ(0, IsHardwareInUse());
    // Every removed name must be in the log, so the table check may not stop at the first gap: the
    // row without DrawLine and Mask_SelectDrawTarget needs both reported.
    for (const std::string& member : c.removed)
      EXPECT_NE(std::string::npos, log.find("必須の操作 " + member + " がありません")) << log;
    // The tables are checked before any renderer is started. In the Direct3D 9 row the Direct3D 11
    // table is complete and would be chosen, and still its Initialize is not called.
    EXPECT_FALSE(rzfake::ContainsInOrder(Fake().calls, {"Initialize()"}));
    // The overrides were given the addresses of tables local to this pass of the loop, so the
    // fakes are installed again before those tables go away.
    rzfake::InstallFakes();
  }
}

// What a renderer without an optional operation answers, as the front-end
// documents it: 0 (nothing for operations without a result), except the
// vertical-blank waiter, which cannot be set up (-1) and has no object.
TEST_F(DispatchTest, OptionalOperationsLeftOutAnswerTheDocumentedDefault) {
  GraphicsBackEndOps given = *rzfake::FakeD3D9();
// The operation lists expand this macro once per operation, and Need says whether that operation
// is required. An optional operation added to the lists is therefore left out here without a
// change to this test, though its answer still needs a line below.
#define RZ_LEAVE_OUT_OPTIONAL(Need, Answer, R, Name, Params, Args) \
  if (!RZ_BACKEND_IS_REQUIRED(Need)) given.Name = nullptr;
  RZ_GRAPHICS_CONTROL_OPS(RZ_LEAVE_OUT_OPTIONAL)
  RZ_GRAPHICS_HARDWARE_OPS(RZ_LEAVE_OUT_OPTIONAL)
#undef RZ_LEAVE_OUT_OPTIONAL
  GraphicsBackEndOps installed{};
  // Installing copies the given table and puts a default answer in place of each null optional
  // member. The calls below go straight through the function pointers, so a member left null would
  // crash the test.
  ASSERT_TRUE(InstallGraphicsBackEndOps(given, &installed));
  rzfake::ClearCalls();
  EXPECT_EQ(0, installed.ReleaseSysMemCaches());
  EXPECT_EQ(0, installed.CheckDepthBufferGraph(5, nullptr));
  EXPECT_EQ(0, installed.SetMaxAnisotropy(16));
  EXPECT_EQ(0, installed.MovieCopyYUVSurface(nullptr, nullptr));
  installed.CheckDeviceLost();
  EXPECT_EQ(0, installed.SetDialogBoxMode(1));
  EXPECT_EQ(0, installed.DeviceSetDialogBoxMode(1));
  EXPECT_EQ(0, installed.ReleaseIdleMemTextures());
  EXPECT_EQ(0, installed.ReleaseIdleMemSurfaces());
  EXPECT_EQ(-1, installed.VBlankSetup());
  EXPECT_EQ(nullptr, installed.VBlankGetObject());
  // A hardware renderer holds no memory images.
  EXPECT_EQ(0, installed.DrawMemoryText(nullptr));
  installed.VBlankRelease();
  installed.VBlankMeasureRefreshPeriod();
  installed.VBlankWait();
  EXPECT_TRUE(Fake().calls.empty()) << Fake().calls.front();
  // The required members stay the renderer's own.
  installed.DrawLine(1, 2, 3, 4, 5);
  // The last argument is the colour, which the fake logs in hexadecimal: 5 becomes 0x5.
  EXPECT_EQ((Calls{"d3d9.DrawLine(1,2,3,4,0x5)"}), Fake().calls);

  // Through the dispatch: software start without the waiter, then a mode
  // change that needs it fails.
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D9, &given);
  // With hardware refused the software renderer runs, but its vertical-blank waiter comes from the
  // Direct3D 9 table, so the override above still matters. The start ignores the waiter's -1;
  // Reinitialize passes it on.
  g_DrawAside.hardwareRefused = 1;
  EXPECT_EQ(0, Graphics_Hardware_Initialize());
  EXPECT_EQ(nullptr, Graphics_Hardware_GetDirectDrawObject());
  EXPECT_EQ(-1, Graphics_Hardware_Reinitialize(0, -1, -1, -1, -1));
  // TearDown ends graphics after this function has returned, when the local table no longer
  // exists, so the lasting fake goes back first.
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D9, rzfake::FakeD3D9());
}

TEST_F(DispatchTest, Direct3D9MembersBeyondTheRule) {
  // Direct3D 11 refuses to start, which is how these tests reach the Direct3D 9 renderer.
  rzfake::SetResult("Initialize", -1);
  rzfake::SetResult("d3d9.IsDeviceValid", 1);
  rzfake::SetResult("d3d9.ShaderConstantBuffer_Release", -1);
  Graphics_Hardware_Initialize();
  ASSERT_EQ(1, GetGraphicsBackEnd());
  rzfake::ClearCalls();
  EXPECT_EQ(-1, Graphics_Hardware_ShaderConstantBuffer_Release(nullptr));
  Graphics_Hardware_ReleaseIdleMemCaches();
  Graphics_Hardware_SetUseDialogBoxMode(1);
  EXPECT_EQ(1, Graphics_Hardware_GetUseDialogBoxMode());
  Graphics_Hardware_SetUseDialogBoxMode(0);
  // One cache release becomes two calls, textures before surfaces. Turning the dialog-box mode on
  // sends 0 and then 1 to the device, while turning it off sends 0 alone, each after asking
  // whether the device is valid. Reading the mode makes no call.
  EXPECT_EQ((Calls{"d3d9.ShaderConstantBuffer_Release(null)", "d3d9.ReleaseIdleMemTextures()",
                   "d3d9.ReleaseIdleMemSurfaces()", "d3d9.IsDeviceValid()", "d3d9.DeviceSetDialogBoxMode(0)",
                   "d3d9.DeviceSetDialogBoxMode(1)", "d3d9.IsDeviceValid()", "d3d9.DeviceSetDialogBoxMode(0)"}),
            Fake().calls);
}

TEST_F(DispatchTest, DisplayReadyNeedsTheWindowAndTheDisplayObjects) {
  rzfake::SetResult("IsDeviceValid", 1);
  Graphics_Hardware_Initialize();
  EXPECT_EQ(0, Graphics_Hardware_IsDisplayReady());  // no window yet
  // Any non-null address will do as the window; nothing here looks behind it.
  Fake().window = &Fake();
  EXPECT_EQ(1, Graphics_Hardware_IsDisplayReady());
  rzfake::SetResult("IsDeviceValid", 0);
  EXPECT_EQ(0, Graphics_Hardware_IsDisplayReady());

  // Software: the vertical-blank object decides.
  Graphics_Hardware_Terminate();
  g_DrawAside.hardwareRefused = 1;
  Graphics_Hardware_Initialize();
  // The window is still set from above, so this 0 can only come from the missing vertical-blank
  // object.
  EXPECT_EQ(0, Graphics_Hardware_IsDisplayReady());
  rzfake::SetResult("d3d9.VBlankGetObject", 1);
  EXPECT_EQ(1, Graphics_Hardware_IsDisplayReady());
}

TEST_F(DispatchTest, SoftwareReinitializeStoresTheModeAndNeedsTheVBlankObject) {
  g_DrawAside.hardwareRefused = 1;
  Graphics_Hardware_Initialize();
  rzfake::ClearCalls();
  EXPECT_EQ(0, Graphics_Hardware_Reinitialize(1, 800, 600, 32, 75));
  EXPECT_EQ(800, g_Screen.width);
  EXPECT_EQ(600, g_Screen.height);
  EXPECT_EQ(32, g_Screen.colorBits);
  EXPECT_EQ(75, g_Screen.refreshRate);
  // The old waiter is released before the new one is set up, and the refresh period is measured
  // last, on the new waiter.
  EXPECT_EQ((Calls{"d3d9.VBlankRelease()", "d3d9.VBlankSetup()", "d3d9.VBlankMeasureRefreshPeriod()"}), Fake().calls);
  rzfake::SetResult("d3d9.VBlankSetup", -1);
  // The -1 arguments would show up in g_Screen if flag 0 still stored them.
  EXPECT_EQ(-1, Graphics_Hardware_Reinitialize(0, -1, -1, -1, -1));
  EXPECT_EQ(800, g_Screen.width);  // flag 0 keeps the mode
}

TEST_F(DispatchTest, HardwareReinitializeAndTerminateGoToTheRenderer) {
  Graphics_Hardware_Initialize();
  rzfake::ClearCalls();
  rzfake::SetResult("Reinitialize", -1);
  rzfake::SetResult("Terminate", -1);
  EXPECT_EQ(-1, Graphics_Hardware_Reinitialize(1, 800, 600, 16, 0));
  EXPECT_EQ(-1, Graphics_Hardware_Terminate());
  EXPECT_EQ((Calls{"Reinitialize(1,800,600,16,0)", "Terminate()"}), Fake().calls);
  // The hardware flag is cleared even though the renderer reported that its termination failed.
  EXPECT_EQ(0, IsHardwareInUse());
}

TEST_F(DispatchTest, FrontScreenRefreshTickFlipsOnlyWhileTheFrontScreenIsTheTarget) {
  Graphics_Hardware_Initialize();
  rzfake::ClearCalls();
  // The draw target is a global that the fixture does not reset, so the test puts it back itself.
  const int32_t saved = g_DrawState.drawTarget[0];
  g_DrawState.drawTarget[0] = kScreenFront;
  // The tick is called directly, without a running timer, so each call is exactly one tick.
  FlipTimerProc();
  EXPECT_EQ((Calls{"BeforeFlip(0)", "Present()"}), Fake().calls);
  rzfake::ClearCalls();
  Fake().active = 0;  // an inactive window keeps the timer without flipping
  FlipTimerProc();
  EXPECT_TRUE(Fake().calls.empty());
  // The window is active again before the target changes, so the target alone explains why the
  // last tick makes no call.
  Fake().active = 1;
  g_DrawState.drawTarget[0] = kScreenBack;
  FlipTimerProc();
  EXPECT_TRUE(Fake().calls.empty());
  g_DrawState.drawTarget[0] = saved;
}

}  // namespace
