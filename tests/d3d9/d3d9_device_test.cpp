// The Direct3D 9 renderer's device state on Wine's real device: the cache
// skips what the device already holds and draws the pending batch before a
// real change, the constant bank sends only what changes, the draw modes send
// the blend table and stage programs and draw what each blend mode's formula
// says on both the shader and the fixed-function path, and the batch draws
// whole buffers.
#include "D3D9TestSupport.h"
#include "D3D9/Windows/RzD3D9Draw2D.h"
#include "Image/RzBaseImage.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Core/RzHandle.h"
#include "Graphics/RzShaderHandle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace ReRaz;
using rzd3d9::CallRecorder;
using rzd3d9::ShaderPath;
using rzd3d9::Rgba;

namespace {

auto* const g_Engine = static_cast<rzwin::EngineEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new rzwin::EngineEnvironment("RzD3D9Device")));

void Prepare() {
  ASSERT_TRUE(g_Engine->started());
  ASSERT_EQ(kGraphicsBackEndD3D9, GetGraphicsBackEnd());
  Graphics_D3D9_FlushVertexBatch(0);
  SetBlendModeParam(0, 255);
  Graphics_D3D9_DrawMode_SetBlendTexture(nullptr, 0, 0);
}

// ---- The state cache ----

TEST(D3D9StateCache, HeldValuesCostNoDeviceCall) {
  Prepare();
  const D3DVIEWPORT9 viewport{0, 0, 320, 240, 0.0f, 1.0f};
  const std::function<void()> setters[] = {
      [] { Graphics_D3D9_DeviceState_SetDepthFunc(D3DCMP_LESS); },
      [] { Graphics_D3D9_DeviceState_SetFillMode(D3DFILL_WIREFRAME); },
      [] { Graphics_D3D9_DeviceState_SetCullMode(2); },
      [] { Graphics_D3D9_DeviceState_SetShadeMode(D3DSHADE_GOURAUD); },
      [] { Graphics_D3D9_DeviceState_SetFogColor(0x123456); },
      [] { Graphics_D3D9_DeviceState_SetFogStartEnd(10.0f, 20.0f); },
      [] { Graphics_D3D9_DeviceState_SetDrawFilterMode(1); },
      [] { Graphics_D3D9_DeviceState_SetTextureAddressU(D3DTADDRESS_WRAP, 2); },
      [] { Graphics_D3D9_DeviceState_SetTextureAddressV(D3DTADDRESS_MIRROR, -1); },
      [] { Graphics_D3D9_DeviceState_SetMaxAnisotropy(4, -1); },
      [&viewport] { Graphics_D3D9_DeviceState_SetViewport(&viewport); },
      [] { Graphics_D3D9_DrawMode_SetBlendMode(2, g_D3D9DrawMode.blendValues, 0, 1); },
  };
  for (size_t i = 0; i < sizeof setters / sizeof setters[0]; ++i) {
    setters[i]();
    const uint64_t before = D3D9_GetTotalCallCount();
    setters[i]();
    EXPECT_EQ(before, D3D9_GetTotalCallCount()) << "setter " << i;
  }
  Graphics_D3D9_DeviceState_ReapplyAll();
}

// A change draws what the batch holds before the device hears of it.
TEST(D3D9StateCache, ARealChangeDrawsThePendingBatchFirst) {
  Prepare();
  IDirect3DTexture9* texture = rzd3d9::MakeTexture(1, 1, {0xFFFFFFFFu});
  ASSERT_NE(nullptr, texture);
  struct Change {
    const char* what;
    std::function<void()> apply;
    D3D9Call call;
  };
  const Change changes[] = {
      {"render state", [] { Graphics_D3D9_DeviceState_SetDepthFunc(D3DCMP_GREATER); },
       D3D9Call_Direct3DDevice9_SetRenderState},
      {"sampler", [] { Graphics_D3D9_DeviceState_SetTextureAddressU(D3DTADDRESS_BORDER, 1); },
       D3D9Call_Direct3DDevice9_SetSamplerState},
      {"texture", [texture] { rzd3d9::DrawQuad(0x8000, texture, 0, 0, 1, 1); }, D3D9Call_Direct3DDevice9_SetTexture},
      {"target", [] { Graphics_D3D9_DeviceState_SetRenderTarget(g_D3D9Renderer.backBuffer, 0); },
       D3D9Call_Direct3DDevice9_SetRenderTarget},
  };
  for (const Change& c : changes) {
    rzd3d9::DrawQuad(0x20, nullptr, 0, 0, 4, 4);
    ASSERT_GT(g_D3D9Batch.count, 0) << c.what;
    CallRecorder recorder;
    c.apply();
    size_t draw = SIZE_MAX, change = SIZE_MAX;
    for (size_t i = 0; i < recorder.calls().size(); ++i) {
      if (recorder.calls()[i].call == D3D9Call_Direct3DDevice9_DrawPrimitiveUP && draw == SIZE_MAX) draw = i;
      if (recorder.calls()[i].call == c.call && change == SIZE_MAX) change = i;
    }
    ASSERT_NE(SIZE_MAX, draw) << c.what;
    ASSERT_NE(SIZE_MAX, change) << c.what;
    EXPECT_LT(draw, change) << c.what;
  }
  Graphics_D3D9_FlushVertexBatch(0);
  Graphics_D3D9_DrawMode_SetTexture(nullptr);
  Direct3D9_ReleaseTexture(texture);
  Graphics_D3D9_DeviceState_ReapplyAll();
}

TEST(D3D9StateCache, TheForceFlagSendsHeldValuesAgain) {
  Prepare();
  D3D9DeviceState& s = g_D3D9State;
  Graphics_D3D9_DeviceState_SetDepthBias(3);
  rzd3d9::DrawQuad(0x20, nullptr, 0, 0, 4, 4);
  CallRecorder recorder;
  s.force = 1;
  Graphics_D3D9_DeviceState_SetDepthBias(3);  // sent again, no flush
  Graphics_D3D9_DeviceState_SetFogColor(s.fogColor);  // sent again, and it always flushes
  s.force = 0;
  ASSERT_EQ(2u, recorder.Count(D3D9Call_Direct3DDevice9_SetRenderState));
  // The order: the bias without a flush, then the batch drawn, then the fog colour.
  std::vector<uint64_t> order;
  for (const CallRecorder::Call& c : recorder.calls()) {
    if (c.call == D3D9Call_Direct3DDevice9_SetRenderState) order.push_back(c.a0);
    if (c.call == D3D9Call_Direct3DDevice9_DrawPrimitiveUP) order.push_back(0);
  }
  EXPECT_EQ((std::vector<uint64_t>{D3DRS_DEPTHBIAS, 0, D3DRS_FOGCOLOR}), order);
}

TEST(D3D9StateCache, CullAndAnisotropyTakeTheirDeviceValues) {
  Prepare();
  struct Case {
    std::function<void()> set;
    D3D9Call call;
    uint64_t key, value;
  };
  const uint64_t maximum = (uint64_t)g_D3D9Caps.maxAnisotropy;
  const Case cases[] = {
      {[] { Graphics_D3D9_DeviceState_SetCullMode(0); }, D3D9Call_Direct3DDevice9_SetRenderState, D3DRS_CULLMODE,
       D3DCULL_NONE},
      {[] { Graphics_D3D9_DeviceState_SetCullMode(1); }, D3D9Call_Direct3DDevice9_SetRenderState, D3DRS_CULLMODE,
       D3DCULL_CCW},
      {[] { Graphics_D3D9_DeviceState_SetCullMode(2); }, D3D9Call_Direct3DDevice9_SetRenderState, D3DRS_CULLMODE,
       D3DCULL_CW},
      {[] { Graphics_D3D9_DeviceState_SetCullMode(5); }, D3D9Call_Direct3DDevice9_SetRenderState, D3DRS_CULLMODE,
       D3DCULL_CCW},
      {[] { Graphics_D3D9_DeviceState_SetMaxAnisotropy(0, 3); }, D3D9Call_Direct3DDevice9_SetSamplerState, 3, 1},
      {[] { Graphics_D3D9_DeviceState_SetMaxAnisotropy(100000, 3); }, D3D9Call_Direct3DDevice9_SetSamplerState, 3,
       maximum},
  };
  int row = 0;
  for (const Case& c : cases) {
    CallRecorder recorder;
    g_D3D9State.force = 1;
    c.set();
    g_D3D9State.force = 0;
    bool seen = false;
    for (const CallRecorder::Call& call : recorder.calls()) {
      if (call.call != c.call || call.a0 != c.key) continue;
      seen = true;
      EXPECT_EQ(c.value, c.call == D3D9Call_Direct3DDevice9_SetSamplerState ? call.a2 : call.a1) << "row " << row;
    }
    EXPECT_TRUE(seen) << "row " << row;
    ++row;
  }
  // 1 and 5 are the same device value: the second costs nothing.
  Graphics_D3D9_DeviceState_SetCullMode(1);
  const uint64_t before = D3D9_GetTotalCallCount();
  Graphics_D3D9_DeviceState_SetCullMode(5);
  EXPECT_EQ(before, D3D9_GetTotalCallCount());
  Graphics_D3D9_DeviceState_ReapplyAll();
}

// ---- The constant bank on the device ----

TEST(D3D9ConstantBank, SwitchingLayersSendsOnlyWhatChangesInOneRun) {
  Prepare();
  ShaderConstantBank& bank = g_D3D9ConstantBank;
  const float base[3][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
  const float user[2][4] = {{7, 7, 7, 7}, {8, 8, 8, 8}};
  Graphics_D3D9_ShaderConstant_Set(&bank, kShaderConstantPixelFloat, 0, 100, base, 3, 1);
  Graphics_D3D9_ShaderConstant_Set(&bank, kShaderConstantPixelFloat, 3, 101, user, 2, 1);
  CallRecorder recorder;
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_SetUseMask(&bank, 9));
  ASSERT_EQ(1u, recorder.Count(D3D9Call_Direct3DDevice9_SetPixelShaderConstantF));
  recorder.Clear();
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_SetUseMask(&bank, 1));
  ASSERT_EQ(1u, recorder.Count(D3D9Call_Direct3DDevice9_SetPixelShaderConstantF));
  for (const CallRecorder::Call& c : recorder.calls()) {
    if (c.call != D3D9Call_Direct3DDevice9_SetPixelShaderConstantF) continue;
    EXPECT_EQ(101u, c.a0);
    EXPECT_EQ(2u, c.a2);
  }
  float held[4];
  std::memcpy(held, bank.deviceImage[kShaderConstantPixelFloat][102], 16);
  EXPECT_EQ(3.0f, held[0]);
  Graphics_D3D9_ShaderConstant_ResetUseArea(&bank, kShaderConstantPixelFloat, 3, 101, 2);
  Graphics_D3D9_ShaderConstant_ResetUseArea(&bank, kShaderConstantPixelFloat, 0, 100, 3);
}

// ---- Lights and shadow maps in the constant registers ----

using Register = std::array<float, 4>;
Register Held(int kind, int reg) {
  Register r;
  std::memcpy(r.data(), g_D3D9ConstantBank.deviceImage[kind][reg], 16);
  return r;
}

// Four lit lights fill the pixel light terms up to register 20; a shadow map
// in slot 1 must not land on them, and its terms and matrix reach the device.
TEST(D3D9ShadowMaps, FourLightsAndAShadowMapKeepTheirOwnRegisters) {
  Prepare();
  D3DMATERIAL9 material{};
  material.Ambient = D3DCOLORVALUE{0.5f, 0.5f, 0.5f, 1.0f};
  ASSERT_EQ(0, Graphics_D3D9_DeviceState_SetMaterial(&material, nullptr));
  D3DLIGHT9 lights[4]{};
  for (int i = 0; i < 4; ++i) {
    D3DLIGHT9& l = lights[i];
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
    const float f = 0.125f * (float)(i + 1);
    l.Diffuse = D3DCOLORVALUE{f, 0.25f, 0.75f, 1.0f};
    l.Specular = D3DCOLORVALUE{0.5f, f, 0.25f, 1.0f};
    l.Ambient = D3DCOLORVALUE{0.75f, 0.5f, f, 1.0f};
    ASSERT_EQ(0, Graphics_D3D9_DeviceState_SetLightParam(i, &l));
    ASSERT_EQ(0, Graphics_D3D9_DeviceState_SetLightEnable(i, 1));
  }
  const int32_t map = AllocTypedHandle(kShadowMapHandleType, 0, -1);
  ASSERT_GT(map, 0);
  auto* head = reinterpret_cast<ShadowMapHead*>(GetHandleRecord(map));
  head->shaderParams[0] = 0.002f;
  head->shaderParams[1] = 0.0007f;
  for (int i = 0; i < 16; ++i) head->lightViewProjection[i] = (float)(i + 1);
  g_DrawState.shadowMaps[1] = map;

  CallRecorder recorder;
  Graphics_Hardware_RefreshLightShaderState();
  const Register ambient3{0.75f * 0.5f, 0.5f * 0.5f, 0.5f * 0.5f, 1.0f};
  const Register lightTerms[3] = {{0.5f, 0.25f, 0.75f, 1.0f}, {0.5f, 0.5f, 0.25f, 1.0f}, ambient3};
  for (int k = 0; k < 3; ++k) EXPECT_EQ(lightTerms[k], Held(kShaderConstantPixelFloat, 18 + k)) << "light 3 term " << k;
  // Slots 0 and 2 empty (1, 0, then every light casting), slot 1 the map's depth terms.
  const Register withMap[4] = {{1, 0, 1, 1}, {1, 0.002f, 0.0007f, 1}, {1, 1, 1, 0}, {1, 1, 1, 0}};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(withMap[k], Held(kShaderConstantPixelFloat, kD3D9PsShadowMapTerms + k)) << "shadow term " << k;
  for (int k = 0; k < 12; ++k) {
    const int slot = k / 4, row = k % 4;
    const Register want = slot == 1 ? Register{(float)(row + 1), (float)(row + 5), (float)(row + 9), (float)(row + 13)}
                                    : Register{0, 0, 0, -1};
    EXPECT_EQ(want, Held(kShaderConstantVertexFloat, kD3D9VsShadowMapMatrices + k)) << "matrix register " << k;
  }
  bool pixelSent = false, vertexSent = false;
  for (const CallRecorder::Call& c : recorder.calls()) {
    pixelSent |= c.call == D3D9Call_Direct3DDevice9_SetPixelShaderConstantF && c.a0 == (uint64_t)kD3D9PsShadowMapTerms;
    vertexSent |=
        c.call == D3D9Call_Direct3DDevice9_SetVertexShaderConstantF && c.a0 == (uint64_t)kD3D9VsShadowMapMatrices;
  }
  EXPECT_TRUE(pixelSent && vertexSent);

  // Without a map every slot reads "nothing in shadow"; the light terms stay.
  g_DrawState.shadowMaps[1] = 0;
  Graphics_Hardware_RefreshLightShaderState();
  const Register none[4] = {{1, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 0}, {1, 1, 1, 0}};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(none[k], Held(kShaderConstantPixelFloat, kD3D9PsShadowMapTerms + k));
  EXPECT_EQ(ambient3, Held(kShaderConstantPixelFloat, 20));
  EXPECT_EQ((Register{0, 0, 0, -1}), Held(kShaderConstantVertexFloat, kD3D9VsShadowMapMatrices + 4));

  FreeTypedHandle(map, 0, 0);
  for (int i = 0; i < 4; ++i) Graphics_D3D9_DeviceState_SetLightEnable(i, 0);
}

// ---- Draw modes against the recorded device calls ----

// Every row of the blend table reaches the device as it stands (untextured;
// modes 3 and 32 have their own rules).
TEST(D3D9DrawModes, EveryBlendRowIsSentAsTheTableHasIt) {
  Prepare();
  ShaderPath fixed(false);
  for (int mode = 0; mode < kD3D9BlendModeRows; ++mode) {
    if (mode == 3 || mode == kD3D9BlendModeCallerDefined) continue;
    const D3D9BlendModeRow& row = D3D9BlendModeTable[mode];
    Graphics_D3D9_DrawMode_SetBlendMode(mode, g_D3D9DrawMode.blendValues, 0, 0);
    CallRecorder recorder;
    g_D3D9State.force = 1;
    ASSERT_EQ(0, Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, 0)) << mode;
    g_D3D9State.force = 0;
    EXPECT_EQ(row.enable, recorder.RenderState(D3DRS_ALPHABLENDENABLE)) << mode;
    EXPECT_EQ(row.separateAlpha, recorder.RenderState(D3DRS_SEPARATEALPHABLENDENABLE)) << mode;
    if (!row.enable) continue;
    EXPECT_EQ(row.src, recorder.RenderState(D3DRS_SRCBLEND)) << mode;
    EXPECT_EQ(row.dest, recorder.RenderState(D3DRS_DESTBLEND)) << mode;
    EXPECT_EQ(row.op, recorder.RenderState(D3DRS_BLENDOP)) << mode;
    EXPECT_EQ(row.srcAlpha, recorder.RenderState(D3DRS_SRCBLENDALPHA)) << mode;
    EXPECT_EQ(row.destAlpha, recorder.RenderState(D3DRS_DESTBLENDALPHA)) << mode;
    EXPECT_EQ(row.opAlpha, recorder.RenderState(D3DRS_BLENDOPALPHA)) << mode;
  }
  // Subtraction: the native reverse subtraction of row 16 on this device.
  ASSERT_TRUE(g_D3D9Caps.blendOpNative);
  Graphics_D3D9_DrawMode_SetBlendMode(3, g_D3D9DrawMode.blendValues, 0, 0);
  {
    CallRecorder recorder;
    Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, 0);
    EXPECT_EQ(D3DBLENDOP_REVSUBTRACT, recorder.RenderState(D3DRS_BLENDOP));
  }
  // Caller-defined factors go through the index table; values outside it refuse the draw.
  struct Caller {
    int32_t values[7];
    bool refused;
    int64_t src, dest, op;
  };
  const Caller callers[] = {
      {{1, 6, 10, 4, 1, 0, 0}, false, D3DBLEND_DESTCOLOR, D3DBLEND_SRCALPHASAT, D3DBLENDOP_MAX},
      {{1, 11, 0, 0, 0, 0, 0}, true, -1, -1, -1},
      {{1, 1, 1, 5, 1, 1, 0}, true, -1, -1, -1},
      {{1, 1, 1, 0, 1, 1, -1}, true, -1, -1, -1},
  };
  for (const Caller& c : callers) {
    Graphics_D3D9_DrawMode_SetBlendMode(kD3D9BlendModeCallerDefined, c.values, 0, 0);
    CallRecorder recorder;
    const int result = Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, 0);
    EXPECT_EQ(c.refused ? -1 : 0, result) << c.values[1];
    EXPECT_EQ(c.refused ? 1 : 0, g_D3D9DrawMode.refused) << c.values[1];
    if (c.refused) continue;
    EXPECT_EQ(c.src, recorder.RenderState(D3DRS_SRCBLEND));
    EXPECT_EQ(c.dest, recorder.RenderState(D3DRS_DESTBLEND));
    EXPECT_EQ(c.op, recorder.RenderState(D3DRS_BLENDOP));
  }
  const int32_t none[7] = {};
  Graphics_D3D9_DrawMode_SetBlendMode(0, none, 0, 0);
  Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, 0);
}

// One mode of each blend type, and the texture-alpha mode each pair of image flags gives.
struct TypeMode {
  int type, mode;
};
const TypeMode kTypeModes[7] = {{0, 1}, {1, 11}, {2, 10}, {3, 12}, {4, 17}, {5, 20}, {6, 21}};

// Every built-in program index reaches the device: type, blend-graph kind,
// the two diffuse switches and the texture-alpha mode choose it.
TEST(D3D9DrawModes, EveryStageProgramIsSentByItsIndex) {
  Prepare();
  ShaderPath fixed(false);
  IDirect3DTexture9* texture = rzd3d9::MakeTexture(1, 1, {0xFFFFFFFFu});
  IDirect3DTexture9* blend = rzd3d9::MakeTexture(1, 1, {0xFFFFFFFFu});
  ASSERT_NE(nullptr, texture);
  ASSERT_NE(nullptr, blend);
  Graphics_D3D9_DeviceState_SetDepthEnable(0);
  int checked = 0;
  for (const TypeMode& tm : kTypeModes) {
    for (int g = 0; g < 4; ++g) {
      for (int combo = 0; combo < 12; ++combo) {
        const int a = combo / 6, b = (combo / 3) % 2, m = combo % 3;
        Graphics_D3D9_DrawMode_SetTexture(texture);
        Graphics_D3D9_DrawMode_SetBlendTexture(g ? blend : nullptr, 1, 1);
        // Blend-graph mode 1 with range 1 leaves the program's operations as they stand.
        const int32_t params[2] = {100, 1};
        if (g) Graphics_D3D9_DrawMode_SetBlendGraphParam(g - 1, params);
        Graphics_D3D9_DrawMode_SetUseDiffuseRGB(a);
        Graphics_D3D9_DrawMode_SetUseDiffuseAlpha(b);
        Graphics_D3D9_DrawMode_SetBlendMode(tm.mode, g_D3D9DrawMode.blendValues, m == 2, m == 1);
        CallRecorder recorder;
        g_D3D9State.force = 1;
        ASSERT_EQ(0, Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, 0));
        g_D3D9State.force = 0;
        const int index = D3D9StageProgramIndex(tm.type, g, a, b, m);
        const D3D9StageProgram& p = Graphics_D3D9_GetStageProgram(index);
        for (int i = 0; i < p.count; ++i) {
          const D3D9StageRecord& want = p.stages[i];
          const uint16_t values[6] = {want.alphaOp, want.alphaArg1, want.alphaArg2,
                                      want.colorOp, want.colorArg1, want.colorArg2};
          const D3DTEXTURESTAGESTATETYPE types[6] = {D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2,
                                                     D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2};
          for (int k = 0; k < 6; ++k) {
            if (values[k] == kD3D9Leave) continue;
            EXPECT_EQ(values[k], recorder.StageState(i, types[k])) << "program " << index << " stage " << i;
          }
          EXPECT_EQ(want.texCoordIndex, recorder.StageState(i, D3DTSS_TEXCOORDINDEX))
              << "program " << index << " stage " << i;
        }
        EXPECT_EQ(D3DTOP_DISABLE, recorder.StageState(p.count, D3DTSS_COLOROP)) << "program " << index;
        ++checked;
      }
    }
  }
  EXPECT_EQ(kD3D9StagePrograms, checked);
  Graphics_D3D9_DrawMode_SetBlendTexture(nullptr, 0, 0);
  Graphics_D3D9_DrawMode_SetTexture(nullptr);
  Direct3D9_ReleaseTexture(texture);
  Direct3D9_ReleaseTexture(blend);
  Graphics_D3D9_DeviceState_ReapplyAll();
}

// Rows of the program table spelt out once more by hand.
TEST(D3D9DrawModes, ProgramsHoldTheirStages) {
  constexpr uint16_t T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, Cu = D3DTA_CURRENT, F = D3DTA_TFACTOR;
  constexpr uint16_t L = kD3D9Leave;
  struct Stage {
    int coord;
    uint16_t aOp, a1, a2, cOp, c1, c2;
  };
  struct Program {
    int type, g, a, b, m;
    std::vector<Stage> stages;
  };
  const Program programs[] = {
      {0, 0, 0, 0, 0, {{0, D3DTOP_SELECTARG2, T, D, D3DTOP_SELECTARG1, T, L}}},
      {2, 0, 1, 1, 1, {{0, D3DTOP_MODULATE, T, D, D3DTOP_MODULATE, T | D3DTA_COMPLEMENT, D}}},
      {4, 0, 1, 1, 2,
       {{0, D3DTOP_MODULATE, T, D, D3DTOP_MODULATE, T, D},
        {0, D3DTOP_SELECTARG1, Cu, L, D3DTOP_MODULATE, Cu, D | D3DTA_ALPHAREPLICATE}}},
      {1, 0, 0, 0, 1,
       {{0, D3DTOP_SELECTARG1, T, L, D3DTOP_SELECTARG1, T, L},
        {1, D3DTOP_SELECTARG1, Cu, L, D3DTOP_BLENDCURRENTALPHA, Cu, F}}},
      {0, 2, 0, 0, 0, {{0, D3DTOP_MODULATE, T, F, D3DTOP_SELECTARG1, D, L}, {1, D3DTOP_MODULATE, Cu, D, D3DTOP_SELECTARG1, T, L}}},
      {3, 1, 1, 0, 2,
       {{1, D3DTOP_SELECTARG1, T, L, D3DTOP_SELECTARG1, T, L},
        {0, D3DTOP_SUBTRACT, Cu, T, D3DTOP_SUBTRACT, Cu, T},
        {0, D3DTOP_MODULATE, Cu, F, D3DTOP_MODULATE, Cu, F},
        {0, D3DTOP_ADD, Cu, T, D3DTOP_ADD, Cu, T},
        {0, D3DTOP_MODULATE, Cu, D, D3DTOP_MODULATE4X, Cu, D}}},
      {5, 3, 1, 1, 0,
       {{0, D3DTOP_SELECTARG1, T, L, D3DTOP_SELECTARG1, T, L},
        {1, D3DTOP_MODULATE, Cu, T, D3DTOP_SELECTARG1, Cu, L},
        {0, D3DTOP_MODULATE, Cu, D, D3DTOP_MODULATE, Cu | D3DTA_COMPLEMENT, D},
        {0, D3DTOP_SELECTARG1, Cu, L, D3DTOP_MODULATE, Cu, D | D3DTA_ALPHAREPLICATE}}},
      {4, 3, 0, 1, 1,
       {{1, D3DTOP_SELECTARG1, T, L, D3DTOP_MODULATE, T, D | D3DTA_ALPHAREPLICATE},
        {0, D3DTOP_MODULATE, Cu, T, D3DTOP_SELECTARG1, Cu, L},
        {0, D3DTOP_MODULATE, Cu, D, D3DTOP_MODULATE, Cu, D}}},
      {6, 2, 1, 1, 1,
       {{0, D3DTOP_ADD, T, F, D3DTOP_SELECTARG1, D, L},
        {1, D3DTOP_MODULATE, D3DTA_SPECULAR, Cu, D3DTOP_SELECTARG1, Cu, L},
        {1, D3DTOP_MODULATE, T, Cu, D3DTOP_MODULATE4X, T, D},
        {0, D3DTOP_MODULATE, D, Cu, D3DTOP_MODULATE, Cu, D | D3DTA_ALPHAREPLICATE}}},
      {1, 2, 1, 1, 1, {}},
  };
  for (const Program& want : programs) {
    const int index = D3D9StageProgramIndex(want.type, want.g, want.a, want.b, want.m);
    const D3D9StageProgram& p = Graphics_D3D9_GetStageProgram(index);
    ASSERT_EQ((int)want.stages.size(), p.count) << index;
    for (int i = 0; i < p.count; ++i) {
      const Stage& w = want.stages[i];
      const D3D9StageRecord& s = p.stages[i];
      EXPECT_EQ(w.coord, s.texCoordIndex) << index << "/" << i;
      EXPECT_EQ(w.aOp, s.alphaOp) << index << "/" << i;
      EXPECT_EQ(w.a1, s.alphaArg1) << index << "/" << i;
      if (w.aOp != D3DTOP_SELECTARG1) {
        EXPECT_EQ(w.a2, s.alphaArg2) << index << "/" << i;
      }
      EXPECT_EQ(w.cOp, s.colorOp) << index << "/" << i;
      EXPECT_EQ(w.c1, s.colorArg1) << index << "/" << i;
      if (w.cOp != D3DTOP_SELECTARG1) {
        EXPECT_EQ(w.c2, s.colorArg2) << index << "/" << i;
      }
    }
  }
}

// ---- Pixels of each blend mode the engine uses ----

// What one pixel of a textured quad comes out as: the texel t and blend
// texel bg (0..255, alpha last) over the opaque background, blend parameter p,
// blend-graph parameter q (or none).
Rgba Expected(int mode, const uint32_t texel, const uint32_t blendTexel, bool blendGraph, int q, int p,
              const Rgba& background) {
  auto channel = [](uint32_t c, int shift) { return (double)((c >> shift) & 0xFF) / 255.0; };
  double t[4] = {channel(texel, 16), channel(texel, 8), channel(texel, 0), channel(texel, 24)};
  if (blendGraph) {
    const double f = q / 255.0;
    const double bg[4] = {channel(blendTexel, 16), channel(blendTexel, 8), channel(blendTexel, 0),
                          channel(blendTexel, 24)};
    for (int i = 0; i < 4; ++i) t[i] = bg[i] * f + t[i] * (1.0 - f);
  }
  const double da = mode == 0 ? 1.0 : p / 255.0;
  const double dst[3] = {background.r / 255.0, background.g / 255.0, background.b / 255.0};
  // Mode 0 draws an opaque image; the others an image with an alpha channel.
  const double as = mode == 0 ? 1.0 : t[3] * da;
  double out[3];
  for (int i = 0; i < 3; ++i) {
    double s = t[i];
    switch (mode) {
      case 10: s = 1.0 - t[i]; break;                                      // inverted
      case 11: s = blendGraph ? 1.0 : t[i] * as + (1.0 - as); break;       // no program with a blend graph
      case 17: case 18: s = t[i] * da; break;                              // premultiplied
      default: break;
    }
    double o;
    switch (mode) {
      case 0: case 14: o = s; break;
      case 1: case 10: o = s * as + dst[i] * (1.0 - as); break;
      case 2: o = s * as + dst[i]; break;
      case 3: o = dst[i] - s * as; break;
      case 4: case 11: o = dst[i] * s; break;
      case 17: o = s + dst[i] * (1.0 - as); break;
      default: o = s + dst[i]; break;  // 18
    }
    out[i] = std::floor(std::fmin(1.0, std::fmax(0.0, o)) * 255.0 + 0.5);
  }
  return Rgba{(int)out[0], (int)out[1], (int)out[2], 255};
}

TEST(D3D9DrawModes, EachModeDrawsItsFormula) {
  Prepare();
  const std::vector<uint32_t> texels = {0xFFC86432u, 0x801EDC5Au, 0x40FAFA0Au, 0xC0102030u};
  const std::vector<uint32_t> blendTexels = {0xFF000000u, 0xFFFFFFFFu, 0x80FF0000u, 0x000000FFu};
  IDirect3DTexture9* texture = rzd3d9::MakeTexture(2, 2, texels);
  IDirect3DTexture9* blend = rzd3d9::MakeTexture(2, 2, blendTexels);
  ASSERT_NE(nullptr, texture);
  ASSERT_NE(nullptr, blend);
  SetDrawFilterMode(0);
  const Rgba background{64, 128, 192, 255};
  const int modes[] = {0, 1, 2, 3, 4, 10, 11, 14, 17, 18};
  constexpr int kParam = 200;
  constexpr int kBlendParam = 100;
  for (bool shaders : {true, false}) {
    ShaderPath path(shaders);
    for (bool blendGraph : {false, true}) {
      for (int mode : modes) {
        rzd3d9::ClearTarget(background.r, background.g, background.b);
        SetBlendModeParam(mode, kParam);
        Graphics_D3D9_DrawMode_SetBlendTexture(blendGraph ? blend : nullptr, 2, 2);
        const int32_t params[2] = {kBlendParam, 0};
        if (blendGraph) Graphics_D3D9_DrawMode_SetBlendGraphParam(0, params);
        const uint32_t flags = mode == 0 ? 0x8000u : 0x18001u;
        ASSERT_EQ(0, rzd3d9::DrawQuad(flags, texture, 10, 10, 2, 2));
        rzd3d9::TargetPixels pixels;
        ASSERT_TRUE(pixels.ok());
        for (int i = 0; i < 4; ++i) {
          const Rgba want = Expected(mode, texels[i], blendTexels[i], blendGraph, kBlendParam, kParam, background);
          const Rgba got = pixels.at(10 + i % 2, 10 + i / 2);
          EXPECT_TRUE(rzd3d9::Near(got, want, 2))
              << (shaders ? "shader" : "fixed") << (blendGraph ? " blend graph" : "") << " mode " << mode << " texel "
              << i << ": " << rzd3d9::Describe(got) << " want " << rzd3d9::Describe(want);
        }
        // Nothing outside the quad.
        EXPECT_TRUE(rzd3d9::Near(pixels.at(9, 10), background, 0)) << mode;
        EXPECT_TRUE(rzd3d9::Near(pixels.at(12, 11), background, 0)) << mode;
      }
    }
  }
  SetBlendModeParam(0, 255);
  Graphics_D3D9_DrawMode_SetBlendTexture(nullptr, 0, 0);
  Graphics_D3D9_DrawMode_SetTexture(nullptr);
  Direct3D9_ReleaseTexture(texture);
  Direct3D9_ReleaseTexture(blend);
}

// ---- Shapes as the device receives them ----

// A straight line leaves out its end pixel: (5, 5)-(5, 9) ends a tenth short.
TEST(D3D9Shapes, AStraightLineEndsATenthBeforeItsLastPixel) {
  Prepare();
  CallRecorder recorder;
  ASSERT_EQ(0, GetD3D9BackEndOps()->DrawLine(5, 5, 5, 9, 0xFFFFFFFF));
  Graphics_D3D9_FlushVertexBatch(0);
  ASSERT_EQ(1u, recorder.Count(D3D9Call_Direct3DDevice9_DrawPrimitiveUP));
  const CallRecorder::Call& draw = recorder.calls().back();
  ASSERT_EQ((uint64_t)D3DPT_LINELIST, draw.a0);
  ASSERT_EQ(2 * sizeof(D3D9Vertex2D), draw.vertices.size());
  D3D9Vertex2D v[2];
  std::memcpy(v, draw.vertices.data(), sizeof v);
  EXPECT_EQ(5.0f, v[0].x);
  EXPECT_EQ(5.0f, v[0].y);
  EXPECT_EQ(5.0f, v[1].x);
  EXPECT_FLOAT_EQ(8.9f, v[1].y);
}

// Vertex grids: one strip per row pair, joined by repeated indices, a new
// list (without the join) when the next pair would pass 1000 indices.
TEST(D3D9Shapes, VertexGridsDrawJoinedStripsInIndexLists) {
  Prepare();
  struct Case {
    const char* what;
    int w, h;
    int result;
    std::vector<std::vector<uint16_t>> lists;  // a list given by its first indices and its size
    std::vector<size_t> sizes;
  };
  const Case cases[] = {
      {"2 x 2: one strip of two triangles", 2, 2, 0, {{2, 0, 3, 1}}, {4}},
      {"2 x 3: two strips joined", 2, 3, 0, {{2, 0, 3, 1, 1, 4, 4, 2, 5, 3}}, {10}},
      {"499 x 3: the second pair starts a new list", 499, 3, 0, {{499, 0, 500, 1}, {998, 499, 999, 500}}, {999, 998}},
      {"500 wide: refused", 500, 2, -1, {}, {}},
      {"one row: refused", 4, 1, -1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Vertex2D> grid((size_t)c.w * c.h);
    for (size_t i = 0; i < grid.size(); ++i)
      grid[i] = Vertex2D{(float)(i % c.w), (float)(i / c.w), 0, 1, 255, 255, 255, 255, 0, 0};
    CallRecorder recorder;
    ASSERT_EQ(c.result, Graphics_D3D9_DrawGrid(grid.data(), c.w, c.h));
    std::vector<const CallRecorder::Call*> draws;
    for (const CallRecorder::Call& call : recorder.calls())
      if (call.call == D3D9Call_Direct3DDevice9_DrawIndexedPrimitiveUP) draws.push_back(&call);
    ASSERT_EQ(c.lists.size(), draws.size());
    for (size_t d = 0; d < draws.size(); ++d) {
      const CallRecorder::Call& draw = *draws[d];
      EXPECT_EQ((uint64_t)D3DPT_TRIANGLESTRIP, draw.a0);
      EXPECT_EQ((uint64_t)(c.w * c.h), draw.a2) << "every vertex of the grid is given";
      ASSERT_EQ(c.sizes[d], draw.indices.size());
      EXPECT_TRUE(std::equal(c.lists[d].begin(), c.lists[d].end(), draw.indices.begin())) << "list " << d;
    }
  }
}

// The caller-shader draw of a caller's array: in quad-coordinate mode each
// group of six vertices takes the corners of the graph's first tile, left
// and right exchanged under reverse-X, top and bottom under reverse-Y; a
// graph given as a handle keeps the caller's coordinates.
TEST(D3D9Shapes, UserShaderDrawTakesTheTileCornersInQuadMode) {
  Prepare();
  // 2 x 2 texels: red, green over blue, white.
  const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  const Rgba colours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  BaseImage image{};
  ASSERT_EQ(0, CreateArgb32BaseImage(2, 2, &image));
  for (int y = 0; y < 2; ++y) std::memcpy(image.Pixels + (size_t)y * image.Pitch, &texels[y * 2], 8);
  const int32_t graph = CreateGraphFromBaseImage(&image, nullptr, 0);
  DisposeBaseImage(&image);
  ASSERT_GE(graph, 0);
  const int filterMode = g_DrawState.drawFilterMode;
  SetDrawFilterMode(0);
  struct Case {
    int reverseX, reverseY, byHandle;
    int quadrant[4];  // the texel seen in the top-left, top-right, bottom-left, bottom-right quarter
  };
  const Case cases[] = {{0, 0, 0, {0, 1, 2, 3}},
                        {1, 0, 0, {1, 0, 3, 2}},
                        {0, 1, 0, {2, 3, 0, 1}},
                        {1, 1, 0, {3, 2, 1, 0}},
                        {1, 1, 1, {0, 1, 2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("reverse " + std::to_string(c.reverseX) + std::to_string(c.reverseY) + " handle " +
                 std::to_string(c.byHandle));
    rzd3d9::ClearTarget(0, 0, 0);
    // Two 40 x 40 quads; the caller's own coordinates span the texture.
    std::vector<Vertex2D> v;
    for (int q = 0; q < 2; ++q) {
      const float l = 10.0f + 60.0f * (float)q - 0.5f, t = 9.5f, r = l + 40.0f, b = t + 40.0f;
      const float corners[6][4] = {{l, t, 0, 0}, {r, t, 1, 0}, {l, b, 0, 1}, {r, b, 1, 1}, {l, b, 0, 1}, {r, t, 1, 0}};
      for (const auto& k : corners) v.push_back(Vertex2D{k[0], k[1], 0, 1, 255, 255, 255, 255, k[2], k[3]});
    }
    D3D9UserShaderDraw2D draw{v.data(), 12, D3DPT_TRIANGLELIST, c.byHandle ? nullptr : GetGraphRecord(graph, 0),
                              graph, c.byHandle, 0, 1, 0, c.reverseX, c.reverseY, 0};
    ASSERT_EQ(0, Graphics_D3D9_DrawPrimitive2DUserShader(draw));
    const rzd3d9::TargetPixels pixels;
    ASSERT_TRUE(pixels.ok());
    for (int q = 0; q < 2; ++q) {
      const int points[4][2] = {{20, 20}, {40, 20}, {20, 40}, {40, 40}};
      for (int k = 0; k < 4; ++k) {
        const Rgba p = pixels.at(points[k][0] + 60 * q, points[k][1]);
        EXPECT_TRUE(rzd3d9::Near(p, colours[c.quadrant[k]], 2)) << "quad " << q << " quarter " << k << " "
                                                                 << rzd3d9::Describe(p);
      }
    }
  }
  SetDrawFilterMode(filterMode);
  DeleteEngineHandle(graph);
}

// A caller's vertex array carries one pair of texture coordinates: a blend
// graph set before it is dropped, and no stage of the draw samples it.
TEST(D3D9Shapes, VertexArrayDropsTheBlendGraph) {
  Prepare();
  BaseImage image{};
  ASSERT_EQ(0, CreateArgb32BaseImage(2, 2, &image));
  std::memset(image.Pixels, 0xFF, (size_t)image.Pitch * 2);
  const int32_t textured = CreateGraphFromBaseImage(&image, nullptr, 0);
  DisposeBaseImage(&image);
  ASSERT_GE(textured, 0);
  IDirect3DTexture9* blend = rzd3d9::MakeTexture(1, 1, {0xFF808080u});
  ASSERT_NE(nullptr, blend);
  const Vertex2D v[3] = {{10, 10, 0, 1, 255, 0, 0, 255, 0, 0},
                         {40, 10, 0, 1, 0, 255, 0, 255, 1, 0},
                         {10, 40, 0, 1, 0, 0, 255, 255, 0, 1}};
  Graphics_D3D9_DrawMode_SetBlendTexture(blend, 1, 1);
  Graphics_D3D9_FlushVertexBatch(0);
  CallRecorder recorder;
  ASSERT_EQ(0, Graphics_D3D9_DrawVertexArray2D(v, 3, D3DPT_TRIANGLELIST, GetGraphRecord(textured, 0), 1));
  EXPECT_EQ(nullptr, g_D3D9DrawMode.blendTexture);
  EXPECT_EQ(1, g_D3D9Batch.textureKind);
  EXPECT_EQ(1u, recorder.Count(D3D9Call_Direct3DDevice9_DrawPrimitiveUP));
  for (const CallRecorder::Call& c : recorder.calls())
    EXPECT_FALSE(c.call == D3D9Call_Direct3DDevice9_SetTexture && c.a1 == (uint64_t)(uintptr_t)blend)
        << "stage " << c.a0 << " samples the blend graph";
  Graphics_D3D9_DrawMode_SetTexture(nullptr);
  Direct3D9_ReleaseTexture(blend);
  DeleteEngineHandle(textured);
}

// ---- The vertex batch ----

TEST(D3D9Batch, QuadsFillWholeBuffersAndDrawOncePerBuffer) {
  Prepare();
  IDirect3DTexture9* texture = rzd3d9::MakeTexture(1, 1, {0xFFFFFFFFu});
  ASSERT_NE(nullptr, texture);
  rzd3d9::DrawQuad(0x8000, texture, 0, 0, 1, 1);
  Graphics_D3D9_FlushVertexBatch(0);
  // 389 quads fit in the 28-byte buffer; the 390th draws them out.
  const uint64_t before = D3D9_GetDrawCallCount();
  CallRecorder recorder;
  for (int i = 0; i < 389; ++i) rzd3d9::DrawQuad(0x8000, texture, i % 64, 0, 1, 1);
  EXPECT_EQ(before, D3D9_GetDrawCallCount());
  rzd3d9::DrawQuad(0x8000, texture, 0, 1, 1, 1);
  EXPECT_EQ(before + 1, D3D9_GetDrawCallCount());
  for (const CallRecorder::Call& c : recorder.calls()) {
    if (c.call == D3D9Call_Direct3DDevice9_DrawPrimitiveUP) {
      EXPECT_EQ(389u * 2, c.a1);
    }
  }
  EXPECT_EQ(6, g_D3D9Batch.count);
  Graphics_D3D9_FlushVertexBatch(0);
  // 20,000 quads: ceil(20000 / 389) draws.
  const uint64_t start = D3D9_GetDrawCallCount();
  for (int i = 0; i < 20000; ++i) rzd3d9::DrawQuad(0x8000, texture, i % 64, i % 48, 1, 1);
  Graphics_D3D9_FlushVertexBatch(0);
  EXPECT_EQ(start + (20000 + 388) / 389, D3D9_GetDrawCallCount());
  Graphics_D3D9_DrawMode_SetTexture(nullptr);
  Direct3D9_ReleaseTexture(texture);
}

TEST(D3D9Batch, FlushesDrawNothingForAnEmptyBatchOrWhileTheEngineEnds) {
  Prepare();
  Graphics_D3D9_EndScene();
  uint64_t before = D3D9_GetDrawCallCount();
  EXPECT_EQ(0, Graphics_D3D9_FlushVertexBatch(0));
  EXPECT_EQ(before, D3D9_GetDrawCallCount());
  EXPECT_EQ(0, g_D3D9Renderer.sceneOpen);
  rzd3d9::DrawQuad(0x20, nullptr, 0, 0, 4, 4);
  ASSERT_GT(g_D3D9Batch.count, 0);
  RequestEngineEnd();
  before = D3D9_GetDrawCallCount();
  EXPECT_EQ(0, Graphics_D3D9_FlushVertexBatch(0));
  ClearEngineEndRequest();
  EXPECT_EQ(before, D3D9_GetDrawCallCount());
  EXPECT_EQ(0, g_D3D9Batch.count);
  // A line and a rectangle in turn: each changes the primitive type.
  before = D3D9_GetDrawCallCount();
  for (int i = 0; i < 3; ++i) {
    Graphics_D3D9_ReserveVertices(2, D3DPT_LINELIST);
    Graphics_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST);
  }
  Graphics_D3D9_FlushVertexBatch(0);
  EXPECT_EQ(before + 6, D3D9_GetDrawCallCount());
}

}  // namespace
