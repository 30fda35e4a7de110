// The lit 3D and model shader sets on a real Direct3D 11 device: every slot
// holds code that the device accepts for the slot's stage, the six model input
// layouts create against their signature shaders (once each), the lit 3D draw
// binds the pair its draw state selects, and the model renderer's choice picks
// the entries its inputs name. Nothing may log a failure.
#include "D3D11TestSupport.h"
#include "D3D11/Windows/RzD3D11ModelShader.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11State.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Model/RzModel.h"

#include <fstream>
#include <iterator>

using namespace ReRaz;

namespace {

// Checks the two shader sets in stages: that the device accepts their code, that layouts are
// created and reused, and that draw state or a material leads to the right slot. A slot is named
// by group and entry, and its flat index in a set is the group's first plus the entry. The choice
// tests fill plain input structures and compare group and entry numbers, while the binding tests
// write to the shared g_D3D11State, run a set-up and compare the shader pointers it leaves there.
// Log checks look only at the text added since the test began.
auto* const g_Engine = static_cast<rzd3d::EngineEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new rzd3d::EngineEnvironment("RzD3D11ModelShader")));

// Callers take the size before their work and later use it as an offset into a fresh read, so the
// log may only grow in between: substr throws when the offset lies past the end. A file that
// cannot be opened reads as empty.
std::string ReadLog() {
  // Binary mode keeps the bytes as they are, without newline translation, so offsets and the UTF-8
  // search stay exact.
  std::ifstream file("Log.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// "失敗" (failure) in the log's UTF-8.
bool LogsAFailure(const std::string& text) { return text.find("\xE5\xA4\xB1\xE6\x95\x97") != std::string::npos; }

// Creates every slot of a set as its group's stage; the failing slots.
std::vector<int> SlotsThatDoNotCreate(const ShaderCodeEntry* (*code)(int, int), const D3D11ShaderGroup* groups,
                                      int groupCount, int firstGroupNumber) {
  std::vector<int> failed;
  for (int g = 0; g < groupCount; ++g)
    for (int e = 0; e < groups[g].count; ++e) {
      // The lit 3D getter counts its groups from 0 and the model getter from 1, while the group
      // tables start at 0 for both; firstGroupNumber makes up the difference.
      const ShaderCodeEntry* entry = code(g + firstGroupNumber, e);
      // An empty slot counts as failed without the device being asked.
      bool ok = entry && entry->code && entry->size > 0;
      if (ok && groups[g].vertex) {
        ID3D11VertexShader* vs = nullptr;
        ok = SUCCEEDED(D3D11Device_CreateVertexShader(entry->code, entry->size, &vs, 0)) && vs;
        // Released at once: only the creation is tested, and a kept shader would stay in the
        // live-object counts.
        if (vs) D3D11VertexShader_Release(vs);
      } else if (ok) {
        ID3D11PixelShader* ps = nullptr;
        ok = SUCCEEDED(D3D11Device_CreatePixelShader(entry->code, entry->size, &ps, 0)) && ps;
        if (ps) D3D11PixelShader_Release(ps);
      }
      // Reported by flat index, so a failing run prints the exact slots instead of a bare count.
      if (!ok) failed.push_back(groups[g].first + e);
    }
  return failed;
}

class D3D11ModelShader : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test touches a device that
  // did not start.
  void SetUp() override { ASSERT_TRUE(g_Engine->started()); }
};

TEST_F(D3D11ModelShader, EverySlotOfBothSetsCreatesAsItsStage) {
  // Marks the end of the log, so a failure logged earlier is not blamed on this test.
  const size_t logBefore = ReadLog().size();
  // These set-up calls report success as 1, unlike the layout creation below, which returns 0.
  ASSERT_EQ(Graphics_D3D11_ShaderCode_Normal3D_Setup(), 1);
  ASSERT_EQ(Graphics_D3D11_ShaderCode_Model_Setup(), 1);
  EXPECT_EQ(SlotsThatDoNotCreate(Graphics_D3D11_GetNormal3DShaderCode, kNormal3DGroups, kNormal3DGroupCount, 0),
            std::vector<int>{});
  EXPECT_EQ(SlotsThatDoNotCreate(Graphics_D3D11_GetModelShaderCode, kModelGroups, kModelGroupCount, 1),
            std::vector<int>{});
  // Out of range: no entry.
  EXPECT_EQ(Graphics_D3D11_GetModelShaderCode(0, 0), nullptr);
  EXPECT_EQ(Graphics_D3D11_GetModelShaderCode(11, 960), nullptr);
  EXPECT_EQ(Graphics_D3D11_GetNormal3DShaderCode(kN3DPixelLitPS, 2352), nullptr);
  EXPECT_FALSE(LogsAFailure(ReadLog().substr(logBefore)));
}

TEST_F(D3D11ModelShader, SixModelLayoutsCreateOnceEach) {
  const size_t logBefore = ReadLog().size();
  for (int bump = 0; bump < 2; ++bump)
    for (int skinning = 0; skinning < 3; ++skinning) {
      SCOPED_TRACE("bump " + std::to_string(bump) + " skinning " + std::to_string(skinning));
      ASSERT_EQ(Graphics_D3D11_InputLayout_Model_Create(bump, skinning), 0);
      // The six layouts lie at bump + skinning x 2, so bump 1 with skinning 2 is the last one,
      // index 5.
      ID3D11InputLayout* made = g_D3D11Shaders.modelLayout[bump + skinning * 2];
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(bump, skinning), 0);
      // The same pointer after a second call: the existing layout is kept, neither leaked nor
      // replaced.
      EXPECT_EQ(g_D3D11Shaders.modelLayout[bump + skinning * 2], made);
    }
  // Bump runs from 0 to 1 and skinning from 0 to 2. Values outside are turned down with -1 and, as
  // the last check shows, without a failure in the log.
  EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(2, 0), -1);
  EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(0, 3), -1);
  EXPECT_FALSE(LogsAFailure(ReadLog().substr(logBefore)));
}

// The pair the lit 3D draw binds, by draw state.
struct Lit3DCase {
  const char* name;
  int shadowMapTarget, lighting, fogEnable, fogMode, blendMode;
  int lightTypes[6];  // 0 off
  int vertexGroup, vertexEntry, pixelGroup, pixelEntry;
};

TEST_F(D3D11ModelShader, Lit3DDrawBindsThePairItsStateSelects) {
  // Directional is 3, point 1; on a feature level 10+ device per-pixel
  // lighting is used whenever its slots have code. The six-light numbers
  // come from the renderer's table (base-4 digits, light 0 first).
  const int dir6 = g_D3D11LightCombinations.six[3 * 1024];
  const int dirPoint6 = g_D3D11LightCombinations.six[3 * 1024 + 1 * 256];
  // The first case has lighting on and a light set, yet expects entry 0 of the single groups: a
  // shadow map target outranks the lights.
  const Lit3DCase cases[] = {
      {"into a shadow map", 1, 1, 0, 0, 0, {3}, kN3DSingleVS, 0, kN3DSinglePS, 0},
      {"lighting off, linear fog, add blend", 0, 0, 1, 3, 2, {}, kN3DSingleVS, 5, kN3DUnlitPS,
       D3D11BlendModeTable[2].kind * 2},
      {"one directional light", 0, 1, 0, 0, 0, {3}, kN3DPixelLitVS, 0, kN3DPixelLitPS, (dir6 * 7 + 0) * 2},
      {"directional and point, exponential fog", 0, 1, 1, 1, 0, {3, 1}, kN3DPixelLitVS, 1, kN3DPixelLitPS,
       (dirPoint6 * 7 + 0) * 2},
  };
  D3D11DeviceState& s = g_D3D11State;
  // Supplies the old values for the fields put back at the end. Assigning the whole copy would
  // also turn back the shader pointers that the set-up calls have changed since.
  const D3D11DeviceState saved = s;
  const int32_t savedTarget = g_DrawState.shadowMapTarget;
  const int32_t savedBlend = g_D3D11DrawMode.blendMode;
  for (const Lit3DCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_DrawState.shadowMapTarget = c.shadowMapTarget;
    s.lightingEnable = c.lighting;
    s.fogEnable = c.fogEnable;
    s.fogMode = c.fogMode;
    g_D3D11DrawMode.blendMode = c.blendMode;
    s.alphaTestInShader = 0;
    for (int i = 0; i < 6; ++i) {
      // Lights a case does not list are zero and get switched off here, so none carries over from
      // the case before.
      s.lightEnable[i] = c.lightTypes[i] != 0;
      s.lights[i].type = c.lightTypes[i];
    }
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    const int vs = kNormal3DGroups[c.vertexGroup].first + c.vertexEntry;
    const int ps = kNormal3DGroups[c.pixelGroup].first + c.pixelEntry;
    // Without this check a slot that was never created would pass as equal to a null bound shader.
    EXPECT_NE(g_D3D11Shaders.normal3D[vs].vertex, nullptr);
    EXPECT_EQ(s.vertexShader, g_D3D11Shaders.normal3D[vs].vertex) << "vertex slot " << vs;
    EXPECT_EQ(s.pixelShader, g_D3D11Shaders.normal3D[ps].pixel) << "pixel slot " << ps;
  }
  g_DrawState.shadowMapTarget = savedTarget;
  g_D3D11DrawMode.blendMode = savedBlend;
  s.lightingEnable = saved.lightingEnable;
  s.fogEnable = saved.fogEnable;
  s.fogMode = saved.fogMode;
  for (int i = 0; i < 6; ++i) {
    s.lightEnable[i] = saved.lightEnable[i];
    // The whole light goes back, since its type was overwritten even where the light stayed off.
    s.lights[i] = saved.lights[i];
  }
}

// ---- The model renderer's choice ----

ModelShaderInputs LitInputs() {
  // Value-initialised, so whatever a case does not set is zero; the cases below rely on that.
  ModelShaderInputs in{};
  in.lighting = 1;
  return in;
}

// The wanted pair is compared with the per-pixel or the ordinary choice, whichever usePerPixel
// names.
struct SelectionCase {
  const char* name;
  ModelShaderInputs in;
  int outline;
  ModelShaderPair want;
  int usePerPixel;
};

TEST_F(D3D11ModelShader, ChoiceFollowsTheDrawState) {
  ASSERT_EQ(Graphics_D3D11_ShaderCode_Model_Setup(), 1);
  // One directional light; a rigid list with a normal map under linear fog.
  ModelShaderInputs oneLight = LitInputs();
  oneLight.b = 1;
  oneLight.f = 3;
  oneLight.lightTypes[0] = 3;
  oneLight.n = oneLight.appliedLights = 1;
  // Each variant starts as a copy of oneLight, so a different result comes from the fields changed
  // after the copy.
  ModelShaderInputs fourLights = oneLight;
  fourLights.lightTypes[1] = fourLights.lightTypes[2] = fourLights.lightTypes[3] = 3;
  fourLights.n = fourLights.appliedLights = 4;
  ModelShaderInputs layered = oneLight;
  layered.l = 2;
  ModelShaderInputs cpuSkinned = oneLight;  // type 3 arrives as 0 from the inputs
  ModelShaderInputs noLight = LitInputs();
  ModelShaderInputs toonShadow{};
  toonShadow.materialType = 1;
  toonShadow.gd = 1;
  toonShadow.a = 1;
  toonShadow.shadowMapDraw = 1;
  ModelShaderInputs toon2Unlit{};
  toon2Unlit.materialType = 2;
  toon2Unlit.k = 1;
  ModelShaderInputs special{};
  special.materialType = 6;
  special.v = 2;
  special.a = 1;
  ModelShaderInputs twoTargets = oneLight;
  twoTargets.twoTargets = 1;
  ModelShaderInputs outlineShadow = oneLight;
  outlineShadow.shadowMapDraw = 1;
  // The sums spell out how an entry is put together: one light gives pixel entry 2 x (4 + 10) =
  // 28, the second layer 2 x (4 + 50) = 108, and four lights 2 x (3 + 6) = 18 in another group.
  // One light stays with the ordinary pair, while four lights or two targets switch to the
  // per-pixel one.
  const SelectionCase cases[] = {
      {"one directional light: vertex lit, cv 10, cp 4", oneLight, 0, {11, 150, 16, 2 * (4 + 10 * 1)}, 0},
      {"second layer blend 1 (l = 2)", layered, 0, {11, 150, 16, 2 * (4 + 10 * (1 + 2 * 2))}, 0},
      {"four lights: per pixel", fourLights, 0, {2, 7, 5, 2 * (3 + 6 * 1)}, 1},
      {"CPU-skinned list as rigid", cpuSkinned, 0, {11, 150, 16, 2 * (4 + 10 * 1)}, 0},
      {"lighting on, no light: cv 0, cp 0", noLight, 0, {11, 0, 16, 0}, 0},
      {"toon 1 into a shadow map", toonShadow, 0, {9, 0, 12, 3}, 0},
      {"toon 2 unlit", toon2Unlit, 0, {10, 0, 13, 6}, 0},
      {"material type 6", special, 0, {10, 16, 6, 13}, 0},
      {"two targets", twoTargets, 0, {2, 4, 1, 1}, 1},
      {"outline", oneLight, 1, {8, 3 + 4, 13, 10}, 0},
      {"outline into a shadow map", outlineShadow, 1, {7, 1, 13, 0}, 0},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelShaderSelection s = Model_D3D11_SelectShaders(c.in, c.outline);
    // The selection carries two pairs; only the one its flag points to is compared, the other may
    // hold anything.
    const ModelShaderPair& got = s.usePerPixel ? s.perPixel : s.chosen;
    EXPECT_EQ(s.usePerPixel, c.usePerPixel);
    EXPECT_EQ(got.vertexGroup, c.want.vertexGroup);
    EXPECT_EQ(got.vertexEntry, c.want.vertexEntry);
    EXPECT_EQ(got.pixelGroup, c.want.pixelGroup);
    EXPECT_EQ(got.pixelEntry, c.want.pixelEntry);
  }
}

// The inputs a mesh's material gives: the alpha-test variant and the sphere map.
TEST_F(D3D11ModelShader, MaterialGivesAlphaTestAndSphereMapVariants) {
  // Mesh, material and base are linked by plain pointers to these locals, and the fields left at
  // zero count as switched off.
  ModelBaseMaterial base{};
  ModelMaterial material{};
  material.base = &base;
  ModelMesh mesh{};
  mesh.material = &material;
  struct AlphaCase {
    int enable, function, a;
  };
  // Both fields matter: function 5 gives 0 even with the test enabled, and function 7 gives 1 only
  // while it is enabled.
  for (const AlphaCase& c : {AlphaCase{1, 5, 0}, AlphaCase{1, 7, 1}, AlphaCase{0, 7, 0}}) {
    material.alphaTestEnable = c.enable;
    material.alphaTestFunction = c.function;
    EXPECT_EQ(Model_D3D11_ShaderInputs(&mesh, 0).a, c.a) << "enable " << c.enable << " function " << c.function;
  }
  base.type = 2;
  material.sphereMapBlend = 2;
  // 0 is a usable texture number and -1 means none, so a check for non-zero would get both of
  // these cases wrong.
  material.sphereMapTexture = 0;
  EXPECT_EQ(Model_D3D11_ShaderInputs(&mesh, 0).k, 1);
  material.sphereMapTexture = -1;
  EXPECT_EQ(Model_D3D11_ShaderInputs(&mesh, 0).k, 0);
  // List type 3 comes out as 0, which is why the choice test above treats a CPU-skinned list as a
  // rigid one.
  EXPECT_EQ(Model_D3D11_ShaderInputs(&mesh, 3).v, 0);
}

// The set-up binds the chosen objects and the list's input layout.
TEST_F(D3D11ModelShader, SetupBindsTheChosenPairAndLayout) {
  ModelBaseMaterial base{};
  base.normalMap = 1;
  ModelMaterial material{};
  material.base = &base;
  ModelMesh mesh{};
  mesh.material = &material;
  D3D11DeviceState& s = g_D3D11State;
  const int32_t savedLighting = s.lightingEnable;
  // Lighting off makes the choice independent of the lights that happen to be enabled on the
  // shared device.
  s.lightingEnable = 0;
  ASSERT_EQ(Model_D3D11_ShaderSetup(&mesh, 2, 0), 1);
  // A normal map and list type 2 give 4 x (1 + 2 x 2) = 20, to which the fog mode is added. Fog is
  // read from the live state because the test does not set it.
  EXPECT_EQ(s.vertexShader, Graphics_D3D11_GetModelVertexShader(10, (s.fogEnable ? s.fogMode : 0) + 4 * (1 + 2 * 2)));
  EXPECT_EQ(s.pixelShader, Graphics_D3D11_GetModelPixelShader(13, 10));
  // Index 5: the layout must match the vertex shader's normal map and skinning, as both describe
  // the same vertex.
  EXPECT_EQ(s.inputLayout, g_D3D11Shaders.modelLayout[1 + 2 * 2]);
  // Rules out that the comparison above held only because both pointers were null.
  EXPECT_NE(s.inputLayout, nullptr);
  s.lightingEnable = savedLighting;
}

}  // namespace
