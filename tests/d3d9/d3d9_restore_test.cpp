// The Direct3D 9 renderer making its device again on Wine's real device
// (Direct3D 11 switched off): a lost device seen on activation (the state
// injected through the call layer) and the two screen-mode changes re-create
// every handle's objects (shadow maps' too), refill each graph from its source (one decode per
// file), keep caller shaders with their constant tables, and draw the same
// pixels; no object is left over, and the shutdown releases them all.
#include <string>
#include <vector>

#include "D3D9TestSupport.h"
#include "D3D9/Windows/RzD3D9Settings.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphLoad.h"
#include "Core/RzHandle.h"
#include "Core/RzLog.h"
#include "Graphics/RzShaderHandle.h"
#include "RzTestSupport.h"

using namespace ReRaz;
using rzwin::DrawnOnTarget;

namespace {

auto* const g_Engine = static_cast<rzwin::EngineEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new rzwin::EngineEnvironment("RzD3D9Restore")));

std::string Fixture(const std::string& name) { return rztest::SourcePath("tests/graphics/fixtures/load/" + name); }

std::string LiveObjects() {
  std::string live;
  for (int i = 0; i < kD3D9ObjectTypeCount; ++i)
    if (g_D3D9ObjectCount[i]) live += std::to_string(i) + ":" + std::to_string(g_D3D9ObjectCount[i]) + " ";
  return live;
}

uint64_t DeviceCreations() {
  return D3D9_GetCallCount(D3D9Call_Direct3D9_CreateDevice) + D3D9_GetCallCount(D3D9Call_Direct3D9Ex_CreateDeviceEx);
}

// `mov oC0, c0` as ps_2_0 with a constant table of one entry (or a table
// that claims `claimed` entries in a comment that holds one).
std::vector<uint32_t> PixelShaderWithTable(uint32_t claimed = 1) {
  std::vector<uint32_t> t = {0xFFFF0200u, 0, 0x42415443u, 28, 0, 0xFFFF0200u, claimed, 28, 0, 0, 0x100u, 0, 1, 0, 0};
  t[1] = 0xFFFEu | (uint32_t)(t.size() - 2) << 16;
  for (uint32_t w : {0x02000001u, 0x800F0800u, 0xA0E40000u, 0x0000FFFFu}) t.push_back(w);
  return t;
}

// A shadow map's size, which no other object of the test has.
constexpr UINT kShadowMapWidth = 24, kShadowMapHeight = 40;

// What a re-creation must bring back: two graphs of one file, a graph of
// another, a render-target graph, a caller shader and a shadow map.
class Handles {
 public:
  Handles() {
    sprite = LoadGraphFromFile(Fixture("sprite.png").c_str());
    spriteAgain = LoadGraphFromFile(Fixture("sprite.png").c_str());
    plain = LoadGraphFromFile(Fixture("plain.png").c_str());
    target = CreateDrawableGraph(8, 4, 0);
    const std::vector<uint32_t> code = PixelShaderWithTable();
    shader = CreatePixelShaderFromMemory(code.data(), (int)(code.size() * 4));
    shadowMap = AllocTypedHandle(kShadowMapHandleType, 0, -1);
    if (D3D9ShadowMapRecord* record = Graphics_D3D9_ShadowMapRecord(shadowMap)) {
      record->head.width = (int32_t)kShadowMapWidth;
      record->head.height = (int32_t)kShadowMapHeight;
      record->head.bitDepth = 16;
      shadowMapMade = Graphics_D3D9_ShadowMap_CreateTexture(record, 0) == 0;
    }
  }
  ~Handles() {
    for (int32_t h : {sprite, spriteAgain, plain, target, shader})
      if (h > 0) DeleteEngineHandle(h);
    Graphics_D3D9_ReleaseShadowMap(Graphics_D3D9_ShadowMapRecord(shadowMap));
    FreeTypedHandle(shadowMap, 0, 0);
  }
  bool ok() const { return sprite > 0 && spriteAgain > 0 && plain > 0 && target > 0 && shader > 0 && shadowMapMade; }
  std::vector<std::vector<uint32_t>> Pixels() const {
    return {DrawnOnTarget(sprite, target), DrawnOnTarget(spriteAgain, target), DrawnOnTarget(plain, target)};
  }
  int32_t sprite, spriteAgain, plain, target, shader, shadowMap;
  bool shadowMapMade = false;
};

void ExpectShaderKept(int32_t shader) {
  ShaderRecord* record = GetShaderRecord(shader, 0);
  ASSERT_NE(nullptr, record);
  EXPECT_NE(nullptr, record->platformData) << "no device object";
  const D3D9ShaderPart& part = Graphics_D3D9_ShaderPart(record);
  EXPECT_EQ(1u, part.constantCount);
  EXPECT_EQ(static_cast<const uint8_t*>(record->code) + 40, part.constantInfo);
}

class D3D9Restore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_Engine->started());
    ASSERT_EQ(kGraphicsBackEndD3D9, GetGraphicsBackEnd());
    ASSERT_TRUE(handles.ok());
    ExpectShaderKept(handles.shader);
    before = handles.Pixels();
    ASSERT_EQ(32u, before[0].size());
    // The sub back buffer is made by the first present after a start.
    FlipScreen();
    live = LiveObjects();
    creations = DeviceCreations();
    decodes = GetGraphRestoreDecodeCount();
    recorder.Clear();
  }
  // One new device, each file decoded once, the shadow map's texture and
  // depth surface made on it, the same objects and pixels.
  void ExpectRestored() {
    EXPECT_EQ(creations + 1, DeviceCreations());
    EXPECT_EQ(2, GetGraphRestoreDecodeCount() - decodes);
    int shadowObjects = 0;
    for (const rzd3d9::CallRecorder::Call& c : recorder.calls()) {
      const bool made = c.call == D3D9Call_Direct3DDevice9_CreateTexture ||
                        c.call == D3D9Call_Direct3DDevice9_CreateDepthStencilSurface;
      shadowObjects += made && c.a0 == kShadowMapWidth && c.a1 == kShadowMapHeight;
    }
    EXPECT_EQ(2, shadowObjects);
    recorder.Clear();
    ExpectShaderKept(handles.shader);
    EXPECT_EQ(before, handles.Pixels());
    FlipScreen();
    EXPECT_EQ(live, LiveObjects());
  }
  Handles handles;
  rzd3d9::CallRecorder recorder;
  std::vector<std::vector<uint32_t>> before;
  std::string live;
  uint64_t creations = 0;
  int64_t decodes = 0;
};

TEST_F(D3D9Restore, ALostDeviceSeenOnActivationIsMadeAgain) {
  // A device in its normal state is left as it is.
  Graphics_Hardware_CheckDeviceLost();
  EXPECT_EQ(creations, DeviceCreations());
  for (HRESULT state : {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET}) {
    SCOPED_TRACE(state == D3DERR_DEVICELOST ? "lost" : "not reset");
    creations = DeviceCreations();
    decodes = GetGraphRestoreDecodeCount();
    D3D9_InjectFault(D3D9Call_Direct3DDevice9_TestCooperativeLevel, state, 1);
    Graphics_Hardware_CheckDeviceLost();
    ExpectRestored();
  }
}

TEST_F(D3D9Restore, ScreenModeChangesMakeTheDeviceAgain) {
  // Mode 1: a new size through the renderer's re-initialisation.
  ASSERT_EQ(0, SetScreenModeChangeOption(0));
  ASSERT_EQ(0, ChangeScreenMode(800, 600, 32, 0, -1, 0));
  ExpectRestored();
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(S_OK, Direct3DSurface9_GetDesc(g_D3D9Renderer.backBuffer, &desc));
  EXPECT_EQ(800u, desc.Width);
  EXPECT_EQ(600u, desc.Height);
  // Mode 0: the same mode made again.
  creations = DeviceCreations();
  decodes = GetGraphRestoreDecodeCount();
  ASSERT_EQ(0, ReinitializeGraphicsAfterChange());
  ExpectRestored();
  ASSERT_EQ(0, ChangeScreenMode(640, 480, 32, 0, -1, 0));
}

TEST(D3D9CallerShader, ATableLargerThanItsCodeIsRefused) {
  ASSERT_TRUE(g_Engine->started());
  const std::vector<uint32_t> code = PixelShaderWithTable(2);
  const uint64_t shaders = g_D3D9ObjectCount[kD3D9ObjectPixelShader];
  EXPECT_EQ(-1, CreatePixelShaderFromMemory(code.data(), (int)(code.size() * 4)));
  EXPECT_EQ(shaders, g_D3D9ObjectCount[kD3D9ObjectPixelShader]);
  EXPECT_NE(std::string::npos, rzwin::ReadEngineLog().find("シェーダーの定数テーブルがコードに収まっていません"));
  // Without a comment after the version the shader has no table.
  std::vector<uint32_t> plain = {0xFFFF0200u, 0x02000001u, 0x800F0800u, 0xA0E40000u, 0x0000FFFFu};
  const int32_t shader = CreatePixelShaderFromMemory(plain.data(), (int)(plain.size() * 4));
  ASSERT_GT(shader, 0);
  const D3D9ShaderPart& part = Graphics_D3D9_ShaderPart(GetShaderRecord(shader, 0));
  EXPECT_EQ(0u, part.constantCount);
  EXPECT_EQ(nullptr, part.constantInfo);
  DeleteEngineHandle(shader);
}

// Last: after the re-creations the shutdown still releases every object.
TEST(D3D9RestoreEnd, ZShutdownLeavesNoLiveObject) {
  ASSERT_EQ(0, StopEngine());
  EXPECT_EQ("", LiveObjects());
}

}  // namespace
