// The Direct3D 11 model renderer's shader choice: for one triangle list of a
// mesh, the model set's vertex and pixel shader (or the user's shaders) and
// the input layout of the list's vertex type. The mesh draw calls it once per
// list and pass; the objects are made on first use into the renderer's slots.
#include "D3D11/Windows/RzD3D11Call.h"
// After the call layer's platform headers.
#include "Graphics/RzGraphicsView.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11State.h"

#include "Core/RzLog.h"
#include "Model/RzModel.h"
#include "Graphics/RzShaderHandle.h"
#include "D3D11/Windows/RzD3D11ModelShader.h"

namespace ReRaz {

namespace {

// Model-set groups (1-based, as the table numbers them).
enum {
  // Turns a mesh's material, lights, fog and shadow state into small numbers, and those into a
  // group and entry of the model shader set. Model_D3D11_ShaderInputs gathers the numbers,
  // Model_D3D11_SelectShaders packs them, and Model_D3D11_ShaderSetup binds the result unless user
  // shaders take its place. An entry is a mixed-radix number, so the factors and their order must
  // agree with the way the set is laid out and with the group sizes in kModelGroups.
  kTwoTargetPS = 1, kPixelLitVS = 2, kPixelLitToon1PS = 3, kPixelLitToon2PS = 4, kPixelLitPS = 5, kSpecialPS = 6,
  kOutlineShadowVS = 7, kOutlineVS = 8, kShadowVS = 9, kUnlitVS = 10, kVertexLitVS = 11, kShadowToonPS = 12,
  kUnlitPS = 13, kVertexLitToon1PS = 14, kVertexLitToon2PS = 15, kVertexLitOtherPS = 16
};

// Pixel shaders tell lights apart more coarsely: off is 0, point and spot share 1, directional is
// 2.
int ClassOf(int type) { return type == 0 ? 0 : type == 3 ? 2 : 1; }

}  // namespace

ModelShaderInputs Model_D3D11_ShaderInputs(const ModelMesh* mesh, int vertexType) {
  const ModelMaterial& m = *mesh->material;
  const ModelBaseMaterial& base = *m.base;
  const D3D11DeviceState& s = g_D3D11State;
  ModelShaderInputs in{};
  // CPU-computed vertices need no bones in the shader, so type 3 uses the rigid variant.
  in.v = vertexType == 3 ? 0 : vertexType;
  // A test with the GREATER comparison counts as the ordinary case 0; only another comparison
  // needs the special pixel shader.
  in.a = m.alphaTestEnable && m.alphaTestFunction != D3D11_COMPARISON_GREATER ? 1 : 0;
  in.h = FrontView().draw->shadowMapCount != 0 ? 1 : 0;
  in.f = s.fogEnable ? s.fogMode : 0;
  in.materialType = (int)base.type;
  in.b = base.normalMap > 0 ? 1 : 0;
  // One is added so that 0 can mean no second layer: blend type 2 becomes 3.
  in.l = m.diffuseLayerCount <= 1 ? 0 : m.diffuseLayers[1].blendType + 1;
  in.gd = m.toonDiffuseBlend == 2 ? 1 : 0;
  in.gs = m.toonSpecularBlend == 1 ? 1 : 0;
  // The numbering is swapped against the material's: blend 1 becomes 2 and blend 2 becomes 1.
  in.k = m.sphereMapTexture < 0 ? 0 : m.sphereMapBlend == 1 ? 2 : m.sphereMapBlend == 2 ? 1 : 0;
  for (int i = 0; i < 6; ++i) {
    const int type = s.lightEnable[i] ? s.lights[i].type : 0;
    // An unknown light type counts as off, which keeps the table indices below in range.
    in.lightTypes[i] = type >= 0 && type <= 3 ? type : 0;
    in.n += in.lightTypes[i] != 0;
  }
  in.appliedLights = in.n;
  in.lighting = s.lightingEnable;
  in.shadowMapDraw = FrontView().draw->shadowMapTarget ? 1 : 0;
  in.twoTargets = GetModelDrawSettings().twoTargetOutputMode == 1 ? 1 : 0;
  return in;
}

ModelShaderSelection Model_D3D11_SelectShaders(const ModelShaderInputs& in, int outline) {
  const int v = in.v, b = in.b, a = in.a, f = in.f, h = in.h;
  const int toon = in.materialType == 1 || in.materialType == 2 ? in.materialType : 0;
  const LightVariantTables& t = g_D3D11LightCombinations;
  // The first three light types are read as base-4 digits: 3, 1, 0 gives (3 x 4 + 1) x 4 + 0 = 52.
  // The class table does the same in base 3.
  const int cvRaw = t.three[(in.lightTypes[0] * 4 + in.lightTypes[1]) * 4 + in.lightTypes[2]];
  const int cpRaw =
      t.threeClass[(ClassOf(in.lightTypes[0]) * 3 + ClassOf(in.lightTypes[1])) * 3 + ClassOf(in.lightTypes[2])];
  // Light types out of their order (slot 0 >= 1 >= 2) read table entries that hold 0.
  const int cv = cvRaw > 0 ? cvRaw : 0, cp = cpRaw > 0 ? cpRaw : 0;
  ModelShaderSelection r{};
  // The order of the cases matters: an outline comes before any output mode, and two-target or
  // shadow map output before the material's type and lighting.
  if (outline) {
    r.chosen = in.shadowMapDraw ? ModelShaderPair{kOutlineShadowVS, b + 2 * v, kUnlitPS, a}
                                : ModelShaderPair{kOutlineVS, f + 4 * (b + 2 * v), kUnlitPS, 10 + a};
  } else if (in.twoTargets) {
    // This variant sits in the per-pixel pair, so usePerPixel is set to have it picked. Fog and
    // received shadows are left out of the entry.
    r.perPixel = {kPixelLitVS, 4 * (b + 2 * v), kTwoTargetPS, b};
    r.usePerPixel = 1;
  } else if (in.shadowMapDraw) {
    r.chosen = {kShadowVS, b + 2 * v, kUnlitPS, a};
    if (toon == 1) r.chosen.pixelGroup = kShadowToonPS, r.chosen.pixelEntry = a + 2 * in.gd;
    // Toon type 2 starts at entry 12, after the type 1 variants; with k = 2 and a = 1 the entry is
    // 12 + 1 + 8 = 21.
    if (toon == 2) r.chosen.pixelGroup = kShadowToonPS, r.chosen.pixelEntry = 12 + a + 4 * in.k;
  } else if (in.materialType >= 3 && in.materialType <= 8) {
    r.chosen = {kUnlitVS, 4 * (b + 2 * v), kSpecialPS, a + 2 * in.materialType};
  } else if (!in.lighting) {
    // Toon type 1 takes entries 2 to 5, type 2 takes 6 and 7, and other materials start at 10 with
    // two entries per layer blend.
    r.chosen = {kUnlitVS, f + 4 * (b + 2 * v), kUnlitPS,
                toon == 1 ? 2 + a + 2 * in.gd : toon == 2 ? 6 + a : 10 + a + 2 * in.l};
  } else {
    // The digits are light combination (20), fog (4), normal map (2), vertex type (3) and shadow
    // (2), 960 in all, the size of the group. With cv 5, f 1, b 1, v 1, h 0 the entry is 5 + 20 x
    // (1 + 4 x 3) = 265.
    r.chosen = {kVertexLitVS, cv + 20 * (f + 4 * (b + 2 * (v + 3 * h))), 0, 0};
    if (toon == 1)
      r.chosen.pixelGroup = kVertexLitToon1PS, r.chosen.pixelEntry = a + 2 * (cp + 10 * (b + 2 * (in.gs + 2 * (in.gd + 2 * h))));
    else if (toon == 2)
      r.chosen.pixelGroup = kVertexLitToon2PS, r.chosen.pixelEntry = a + 2 * (cp + 10 * (in.k + 3 * h));
    else
      r.chosen.pixelGroup = kVertexLitOtherPS, r.chosen.pixelEntry = a + 2 * (cp + 10 * (b + 2 * (in.l + 5 * h)));
    if (in.n >= 1) {
      // Per-pixel shaders depend on the number of lights, not their types; 1 to 6 lights become
      // digits 0 to 5.
      const int n1 = in.n - 1;
      r.perPixel = {kPixelLitVS, f + 4 * (b + 2 * (v + 3 * h)), 0, 0};
      if (toon == 1)
        r.perPixel.pixelGroup = kPixelLitToon1PS, r.perPixel.pixelEntry = a + 2 * (n1 + 6 * (b + 2 * (in.gs + 2 * (in.gd + 2 * h))));
      else if (toon == 2)
        r.perPixel.pixelGroup = kPixelLitToon2PS, r.perPixel.pixelEntry = a + 2 * (n1 + 6 * (in.k + 3 * h));
      else
        r.perPixel.pixelGroup = kPixelLitPS, r.perPixel.pixelEntry = a + 2 * (n1 + 6 * (b + 2 * (in.l + 5 * h)));
      const ShaderCodeEntry* vs = Graphics_D3D11_GetModelShaderCode(r.perPixel.vertexGroup, r.perPixel.vertexEntry);
      const ShaderCodeEntry* ps = Graphics_D3D11_GetModelShaderCode(r.perPixel.pixelGroup, r.perPixel.pixelEntry);
      // The vertex-lit pair covers the first three light slots only, so more lights call for the
      // per-pixel pair. If either of its shaders has no code, the vertex-lit pair stays in use.
      r.usePerPixel = vs && vs->code && ps && ps->code && (in.appliedLights > 3 || in.perPixelSetting) ? 1 : 0;
    }
  }
  return r;
}

int Model_D3D11_ShaderSetup(ModelMesh* mesh, int vertexType, int outline) {
  // Unpacks the model set if needed; on failure the caller skips the list.
  if (!Graphics_D3D11_ShaderCode_Model_Setup()) return 0;
  const ModelMaterial& m = *mesh->material;
  Graphics_D3D11_DeviceState_SetAlphaTestRef(m.alphaTestEnable ? m.alphaTestReference : -1);
  const ModelShaderInputs in = Model_D3D11_ShaderInputs(mesh, vertexType);
  const ModelShaderSelection sel = Model_D3D11_SelectShaders(in, outline);

  bool builtIn = true;
  if (GetModelDrawSettings().userShaderMode) {
    int ok = 1;
    // A handle of 0 leaves that stage as it is bound. If any user shader fails to bind, the
    // built-in vertex and pixel pair replaces them together, so the stages still match.
    if (g_UserShaders.vertexShader > 0 && Graphics_D3D11_DeviceState_SetUserVertexShader(g_UserShaders.vertexShader) < 0)
      ok = 0;
    if (g_UserShaders.geometryShader > 0 &&
        Graphics_D3D11_DeviceState_SetUserGeometryShader(g_UserShaders.geometryShader) < 0)
      ok = 0;
    if (g_UserShaders.pixelShader > 0) {
      if (Graphics_D3D11_DeviceState_SetUserPixelShader(g_UserShaders.pixelShader) >= 0 && ok) builtIn = false;
    } else if (ok) {
      builtIn = false;  // the pixel shader bound before stays
    }
  }
  if (builtIn) {
    const ModelShaderPair& pair = sel.usePerPixel ? sel.perPixel : sel.chosen;
    // Failure lines by stage (vertex, pixel) and pair (vertex-lit, per-pixel).
    static const char16_t* const kFailure[2][2] = {
        {u"Model_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n",
         u"Model_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"},
        {u"Model_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n",
         u"Model_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"}};
    ID3D11VertexShader* vs = Graphics_D3D11_GetModelVertexShader(pair.vertexGroup, pair.vertexEntry);
    if (!vs) {
      AddLogUtf16(kFailure[0][sel.usePerPixel]);
      return 0;
    }
    Graphics_D3D11_DeviceState_SetVertexShader(vs, 0);
    // A geometry shader left from an earlier draw would otherwise receive the built-in vertex
    // shader's output.
    if (g_D3D11State.geometryShader) Graphics_D3D11_DeviceState_ResetGeometryShader();
    ID3D11PixelShader* ps = Graphics_D3D11_GetModelPixelShader(pair.pixelGroup, pair.pixelEntry);
    if (!ps) {
      AddLogUtf16(kFailure[1][sel.usePerPixel]);
      return 0;
    }
    Graphics_D3D11_DeviceState_SetPixelShader(ps, 0);
  }
  // The renderer keeps its layouts by bump + skinning x 2.
  const int skinning = in.v, bump = in.b;
  // A reference, so a layout stored in the slot by the creation call is seen below. Normal map
  // with skinning type 2 gives 1 + 2 x 2 = 5, the last of the six.
  ID3D11InputLayout*& layout = g_D3D11Shaders.modelLayout[bump + skinning * 2];
  if (!layout) Graphics_D3D11_InputLayout_Model_Create(bump, skinning);
  // Set for user shaders too, since the layout follows the list's vertex data and not the shader
  // choice.
  Graphics_D3D11_DeviceState_SetInputLayout(layout);
  return 1;
}

}  // namespace ReRaz
