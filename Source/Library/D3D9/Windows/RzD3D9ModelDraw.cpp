// The Direct3D 9 model draw: the model-wide device state, a mesh's material
// states, blend rows and shader codes, its texture stages (sampler bindings
// for shader draws, stage chains with CPU toon lighting for fixed-function
// draws), and the mesh draw with its normal and outline passes: through the
// shaders the renderer can set (only a caller's own pair, as it holds no
// model shader set) or else from CPU vertices with the fixed-function
// pipeline. Reached through the model dispatch (GetD3D9ModelBackEndOps).
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphicsView.h"
#include "Graphics/RzMask.h"
#include "Model/RzModelBackEndSteps.h"
#include "D3D9/RzModelD3D9Vertex.h"
#include "Graphics/RzShaderHandle.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9Model.h"
#include "D3D9/Windows/RzD3D9Settings.h"
#include "D3D9/Windows/RzD3D9Shader.h"

namespace ReRaz {

namespace {

// One shared set of codes, handed out by Model_D3D9_ShaderCodes; whoever fills them for a mesh
// overwrites those of the mesh before.
int32_t g_Codes[4];

ModelDrawSettings& Settings() { return GetModelDrawSettings(); }
// While a shadow map is the target, the mesh states switch off culling and blending.
bool ShadowMapDrawActive() { return FrontView().draw->shadowMapTarget != 0; }

// Direct3D numbers the chains and blend rows use.
enum : uint16_t { kDiffuse = 0, kCurrent = 1, kTexture = 2, kTFactor = 3, kSpecular = 4, kTemp = 5 };
enum : uint16_t {
  kDisable = 1, kSelectArg1 = 2, kModulate = 4, kModulate2x = 5, kAdd = 7,
  kBlendTextureAlpha = 13, kBlendFactorAlpha = 14
};
constexpr int kClamp = D3DTADDRESS_CLAMP;

}  // namespace

// Starts with every choice open: -1 and kD3D9Leave stand for a field that nobody has set. The
// texture factor starts as opaque white, which the stage builders read as no fading needed.
D3D9DrawModeRecord Model_D3D9_NewDrawModeRecord() {
  D3D9DrawModeRecord r;
  r.alphaTestEnable = r.alphaRef = r.alphaFunc = -1;
  r.blendEnable = r.separateAlphaEnable = -1;
  r.textureFactor = 0xFFFFFFFF;
  r.src = r.dest = r.op = r.srcAlpha = r.destAlpha = r.opAlpha = -1;
  r.stageCount = 0;
  for (D3D9StageRecord& s : r.stages) {
    s = D3D9StageRecord{nullptr, -1, -1, kD3D9Leave, kD3D9Leave, kD3D9Leave, kD3D9Leave, kD3D9Leave, kD3D9Leave};
  }
  return r;
}

namespace {

// Sets everything of a stage except its texture, so texture and operations can be set in either
// order.
void SetStageOps(D3D9StageRecord& s, int32_t texCoordIndex, int32_t toTemp, uint16_t c1, uint16_t c2, uint16_t cop,
                 uint16_t a1, uint16_t a2, uint16_t aop) {
  s.texCoordIndex = texCoordIndex;
  s.resultToTemp = toTemp;
  s.colorArg1 = c1, s.colorArg2 = c2, s.colorOp = cop;
  s.alphaArg1 = a1, s.alphaArg2 = a2, s.alphaOp = aop;
}

// The field holds a graph handle cast to a pointer, not a real texture address, so it must not be
// dereferenced here. Handles of 0 or less become null, which turns the -1 of TextureGraph into no
// texture.
void SetStageTexture(D3D9StageRecord& s, int32_t graph) {
  s.texture = reinterpret_cast<IDirect3DBaseTexture9*>((intptr_t)(graph > 0 ? graph : 0));
}

const ModelBaseMaterial& BaseMaterial(const ModelMesh& mesh) { return *mesh.material->base; }
bool Toon(const ModelMesh& mesh) { return BaseMaterial(mesh).type == 1 || BaseMaterial(mesh).type == 2; }

// An override of -1 means none is set, so mode 0 can itself be an override.
int32_t EffectiveBlendMode(const ModelMesh& mesh) {
  return mesh.blendModeOverride != -1 ? mesh.blendModeOverride : mesh.material->blendMode;
}

// Packs the opacity into the alpha byte over white. A parameter of 255 at opacity 0.5 gives 127.5,
// cut to 127, so 0x7FFFFFFF; at opacity 1 it gives 0xFFFFFFFF, for which no extra stage is made.
// The negated test also sends a NaN to 0.
uint32_t TextureFactor(const ModelMesh& mesh) {
  const int32_t param = mesh.blendParamOverride != -1 ? mesh.blendParamOverride : mesh.material->blendParam;
  const float alpha = (float)param * mesh.result.opacity;
  const uint32_t byte = !(alpha > 0.0f) ? 0 : alpha >= 255.0f ? 255 : (uint32_t)(int32_t)alpha;
  return byte << 24 | 0xFFFFFF;
}

// The codes are sums of digits with differing weights, and this sets one digit to 0 while keeping
// the others. With code 47, weight 2 and radix 10 the digit is 23 % 10 = 3, so 6 is subtracted,
// leaving 41.
void ClearDigit(int32_t& code, int32_t weight, int32_t radix) { code -= ((code / weight) % radix) * weight; }

struct BlendRow {
  int32_t mode, enable, src, dest, op;
};
constexpr int32_t kSrcAlpha = D3DBLEND_SRCALPHA, kSrcOrOne = -2;  // -2: ONE when premultiplied, else SRCALPHA
// Modes 4 and 11 multiply the target by the source colour, and mode 14 overwrites it. Mode 10 uses
// the source alpha even for premultiplied textures, unlike modes 1 to 3.
constexpr BlendRow kMeshBlend[] = {
    {1, 1, kSrcOrOne, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD}, {2, 1, kSrcOrOne, D3DBLEND_ONE, D3DBLENDOP_ADD},
    {3, 1, kSrcOrOne, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT}, {4, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
    {11, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD}, {10, 1, kSrcAlpha, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
    {14, 1, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD}};
// There are no rows for modes 3 and 14, so an outline in those modes keeps the blend fields
// already in its record.
constexpr BlendRow kOutlineBlend[] = {
    {1, 1, kSrcAlpha, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD}, {10, 1, kSrcAlpha, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
    {2, 1, kSrcAlpha, D3DBLEND_ONE, D3DBLENDOP_ADD}, {4, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
    {11, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD}};

// Mode 0 keeps the device's factors; modes without a row leave the record's fields.
template <size_t N>
void ApplyBlendRow(const BlendRow (&rows)[N], int32_t mode, bool premultiplied, D3D9DrawModeRecord* r) {
  if (mode == 0) {
    const D3D9DeviceState& s = g_D3D9State;
    // Blending goes off, and the factors repeat what the device has, so that no change of them is
    // asked for.
    r->blendEnable = 0, r->src = (int32_t)s.srcBlend, r->dest = (int32_t)s.destBlend, r->op = (int32_t)s.blendOp;
    return;
  }
  for (const BlendRow& row : rows) {
    if (row.mode != mode) continue;
    r->blendEnable = row.enable;
    r->src = row.src == kSrcOrOne ? (premultiplied ? D3DBLEND_ONE : D3DBLEND_SRCALPHA) : row.src;
    r->dest = row.dest, r->op = row.op;
    return;
  }
}

void MarkMaterialChanged() {
  NoticeMaterialChanged();
  g_D3D9DrawMode.changed = 1;
}

// ---- Textures ----

const ModelRecord& Owner(const ModelMesh& mesh) { return *mesh.frame->model; }

// The index comes from the material and may be -1 for no texture; the Model's table may also be
// absent while its base has a count.
bool ValidTexture(const ModelRecord& model, int32_t index) {
  return index >= 0 && model.textures && index < model.base->textureCount;
}

// The first source that applies wins: a graph set as override, the Model's own image, the base's
// alternate, then the base's graph. An invalid index gives -1.
int32_t TextureGraph(const ModelRecord& model, int32_t index) {
  if (!ValidTexture(model, index)) return -1;
  const ModelTexture& t = model.textures[index];
  if (t.override) return t.overrideGraph;
  if (t.ownImage) return t.ownGraph;
  if (t.base->alternate) return t.base->alternateGraph;
  return t.base->graph;
}

// Creates the built-in graphs at first need. The scene is opened again after that, because the
// drawing that follows needs it open.
int32_t WhiteGraph() {
  if (GetModelBuiltinGraphs().white < 0) {
    CreateModelDefaultGraphs();
    Graphics_D3D9_BeginScene();
  }
  return GetModelBuiltinGraphs().white;
}

// Follows the order of TextureGraph but passes over images marked as unfit for a sphere map. What
// remains is a graph that changes nothing: white where the map is multiplied (blend 2), black
// where it is added.
int32_t SphereGraph(const ModelMesh& mesh, int32_t index) {
  const ModelRecord& model = Owner(mesh);
  if (ValidTexture(model, index)) {
    const ModelTexture& t = model.textures[index];
    if (t.override) return t.overrideGraph;
    if (t.ownImage && !t.notForSphereMap) return t.ownGraph;
    if (t.base->alternate) return t.base->alternateGraph;
    if (!t.base->sphereMapNeutral) return t.base->graph;
  }
  // Called for its effect: the built-in graphs must exist before either handle is read.
  WhiteGraph();
  return mesh.material->sphereMapBlend == 2 ? GetModelBuiltinGraphs().white : GetModelBuiltinGraphs().black;
}

// Opens the scene again after fetching the ramp, as WhiteGraph does after creating its graphs.
int32_t RampGraph(int32_t code) {
  const int32_t graph = GetModelGreyRampTexture(code);
  Graphics_D3D9_BeginScene();
  return graph;
}

void SetFilters(int sampler, int filterIndex) {
  static const DWORD kRows[3][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
                                    {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
                                    {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR}};
  // A filter number outside 0 to 2 falls back to the linear row, so 7 acts like 1 instead of
  // reading past the table.
  const DWORD* row = kRows[filterIndex >= 0 && filterIndex <= 2 ? filterIndex : 1];
  Graphics_D3D9_DeviceState_SetSamplerFilter(sampler, D3DSAMP_MINFILTER, row[0]);
  Graphics_D3D9_DeviceState_SetSamplerFilter(sampler, D3DSAMP_MAGFILTER, row[1]);
  Graphics_D3D9_DeviceState_SetSamplerFilter(sampler, D3DSAMP_MIPFILTER, row[2]);
}

// Texture index on a stage and its sampler: the texture's addressing (or
// clamp for all three) and filters.
void BindTexture(D3D9DrawModeRecord* r, int stage, int sampler, const ModelMesh& mesh, int32_t index, bool clampAll,
                 int32_t graph) {
  SetStageTexture(r->stages[stage], graph);
  const ModelRecord& model = Owner(mesh);
  // With an invalid index the given graph is still bound, but the sampler keeps its addressing and
  // filters; a caller passing a fallback graph must set those itself.
  if (!ValidTexture(model, index)) return;
  const ModelTexture& t = model.textures[index];
  if (clampAll) Graphics_D3D9_DeviceState_SetTextureAddressModeUVW(kClamp, kClamp, kClamp, sampler);
  else Graphics_D3D9_DeviceState_SetTextureAddressModeUVW(t.addressU, t.addressV, kClamp, sampler);
  SetFilters(sampler, t.filter);
}
// The common case, where the sampler has the stage's number and the graph comes from the texture
// index.
void BindTexture(D3D9DrawModeRecord* r, int stage, const ModelMesh& mesh, int32_t index, bool clampAll = false) {
  BindTexture(r, stage, stage, mesh, index, clampAll, TextureGraph(Owner(mesh), index));
}

struct TextureScale {
  bool scaled;
  float u, v;
};
// Only the first diffuse layer's texture decides the scale. Differences up to 0.0001 count as
// none, so 1.00005 leaves the transform alone while 1.01 switches it on.
TextureScale LayerScale(const ModelMesh& mesh) {
  TextureScale s{false, 1.0f, 1.0f};
  const ModelMaterial& m = *mesh.material;
  if (m.diffuseLayerCount <= 0 || !ValidTexture(Owner(mesh), m.diffuseLayers[0].texture)) return s;
  const ModelTexture& t = Owner(mesh).textures[m.diffuseLayers[0].texture];
  s.u = t.scaleU, s.v = t.scaleV;
  s.scaled = std::fabs(s.u - 1.0f) > 1e-4f || std::fabs(s.v - 1.0f) > 1e-4f;
  return s;
}

// The texture-coordinate transform of a stage (in use 0: off).
void SetTextureTransform(int stage, int inUse, const Mat44F& matrix) {
  D3DMATRIX m;
  // A plain copy, which needs both matrix types to be sixteen floats in the same order.
  std::memcpy(&m, &matrix, sizeof m);
  Graphics_D3D9_DeviceState_SetTextureTransform(inUse, &m, stage);
  NoticeTextureTransformReplaced();
  Notice3DBracketEnded();
}

// Adds the fading by opacity. Normally the factor's alpha scales the alpha and the colour passes
// through. For the weighted multiply blend the colour is mixed towards the factor's white instead,
// since multiplying the target by white leaves it unchanged: with alpha 0.5, black becomes mid
// grey.
void TextureFactorStage(D3D9StageRecord& s, int32_t blendMode) {
  SetStageTexture(s, 0);
  if (blendMode == kDrawBlendWeightedMultiply) SetStageOps(s, 0, 0, kCurrent, kTFactor, kBlendFactorAlpha, kCurrent, kDiffuse, kSelectArg1);
  else SetStageOps(s, 0, 0, kCurrent, kDiffuse, kSelectArg1, kCurrent, kTFactor, kModulate);
}

// Direct3D stops at the first stage whose colour operation is disabled, so this closes the chain
// and hides stages left from earlier draws.
void EndStage(D3D9StageRecord& s) {
  SetStageTexture(s, 0);
  SetStageOps(s, 0, 0, kTexture, kDiffuse, kDisable, kTexture, kDiffuse, kDisable);
}

// Builds the chain stage by stage, with next as the first free one. A toon mesh of type 1 at half
// opacity, on a device with TEMP, uses stage 0 for the body, 1 for the diffuse ramp, 2 for the
// highlight, 3 for their sum, 4 for the opacity and 5 as the end, so stageCount is 6.
void FixedFunctionStages(D3D9DrawModeRecord* r, ModelMesh& mesh) {
  const ModelMaterial& m = *mesh.material;
  const uint32_t type = BaseMaterial(mesh).type;
  const TextureScale scale = LayerScale(mesh);
  const ModelFrame& frame = *mesh.frame;
  Mat44F transform;
  std::memcpy(&transform, frame.textureTransform, sizeof transform);
  if (scale.scaled) {
    // A frame whose transform is not in use must not contribute its matrix, so the scale is then
    // applied to the identity.
    if (!frame.textureTransformInUse) SetIdentityMatrixF(&transform);
    transform.m[0][0] *= scale.u;
    transform.m[1][1] *= scale.v;
  }
  for (int stage = 0; stage < 4; ++stage) {
    SetTextureTransform(stage, scale.scaled ? 1 : (int)frame.textureTransformInUse, transform);
  }
  if (m.diffuseLayerCount != 0) BindTexture(r, 0, mesh, m.diffuseLayers[0].texture);
  else SetStageTexture(r->stages[0], WhiteGraph());
  SetStageOps(r->stages[0], 0, 0, kTexture, kDiffuse, kModulate, kTexture, kDiffuse, kModulate);
  int next = 1;
  if (type != 1 && type != 2) {
    if (m.diffuseLayerCount >= 2) {
      BindTexture(r, 1, mesh, m.diffuseLayers[1].texture);
      const int32_t b = m.diffuseLayers[1].blendType;
      const uint16_t op = b == 1 ? kAdd : b == 2 ? kModulate : b == 3 ? kModulate2x : kBlendTextureAlpha;
      // The second layer changes the colour alone; the alpha of stage 0 is passed on, so
      // transparency still follows the first layer.
      SetStageOps(r->stages[1], 1, 0, kTexture, kCurrent, op, kCurrent, kCurrent, kSelectArg1);
      next = 2;
    }
  } else {
    if (type == 2 && m.sphereMapTexture >= 0 && m.sphereMapBlend != 3) {
      BindTexture(r, next, next, mesh, m.sphereMapTexture, true, SphereGraph(mesh, m.sphereMapTexture));
      // Repeated after BindTexture, which leaves the sampler alone for an invalid index although
      // SphereGraph still supplies a fallback graph.
      Graphics_D3D9_DeviceState_SetTextureAddressModeUVW(kClamp, kClamp, kClamp, next);
      D3D9StageRecord& s = r->stages[next];
      SetStageOps(s, 2, 0, kD3D9Leave, kD3D9Leave, kD3D9Leave, kCurrent, kCurrent, kSelectArg1);
      if (m.sphereMapBlend == 1) s.colorArg1 = kTexture, s.colorArg2 = kCurrent, s.colorOp = kAdd;
      if (m.sphereMapBlend == 2) s.colorArg1 = kTexture, s.colorArg2 = kCurrent, s.colorOp = kModulate;
      ++next;
    }
    // Diffuse gradation.
    const int diffuseStage = next;
    D3D9StageRecord& g = r->stages[next];
    // All coordinates are clamped, so that shading at either end of the ramp does not wrap round
    // to the other end.
    if (m.toonDiffuseGradation != -1) BindTexture(r, next, mesh, m.toonDiffuseGradation, true);
    else SetStageTexture(g, RampGraph(-1));
    SetStageOps(g, 1, 0, kD3D9Leave, kD3D9Leave, kD3D9Leave, kCurrent, kCurrent, kSelectArg1);
    // Blend type 0 multiplies as well: blending by the gradation's alpha put
    // the grey of an opaque ramp (the built-in ones) in place of the body
    // colour, where the shader path gives the body colour times the ramp.
    if (m.toonDiffuseBlend == 0 || m.toonDiffuseBlend == 2)
      g.colorArg1 = kTexture, g.colorArg2 = kCurrent, g.colorOp = kModulate;
    ++next;
    if (type == 2) {
      D3D9StageRecord& s = r->stages[next];
      SetStageTexture(s, 0);
      // Type 2 has no highlight ramp: the interpolated specular colour is added as it is, and the
      // stage needs no texture coordinates.
      SetStageOps(s, -1, 0, kSpecular, kCurrent, kAdd, kCurrent, kCurrent, kSelectArg1);
      ++next;
    } else {
      const int32_t blend = m.toonSpecularBlend;
      // Not every device has the TEMP register for stages, so the highlight has one form with it
      // and one without.
      const bool temp = g_D3D9Caps.tssArgTemp != 0;
      D3D9StageRecord& s = r->stages[next];
      if ((!temp && blend == 1) || m.toonSpecularGradation == -1) SetStageTexture(s, RampGraph(m.toonSpecularGradation));
      else BindTexture(r, next, mesh, m.toonSpecularGradation, true);
      s.texCoordIndex = 2;
      // Without TEMP there is nowhere to keep the shaded body while ramp and specular colour are
      // multiplied, so the ramp goes straight onto the body: blend 0 mixes by the ramp's alpha,
      // blend 1 adds it.
      if (!temp && (blend == 0 || blend == 1)) {
        SetStageOps(s, 2, 0, kTexture, kCurrent, blend == 0 ? kBlendTextureAlpha : kAdd, kCurrent, kCurrent,
                    kSelectArg1);
        ++next;
      } else if (temp && (blend == 0 || blend == 1)) {
        // With the gradation's result in TEMP, CURRENT is free for ramp times specular colour, and
        // the mix stage adds the two. A shaded body of 0.5, a ramp value of 0.8 and a specular of
        // 0.5 give 0.5 + 0.4 = 0.9.
        r->stages[diffuseStage].resultToTemp = 1;
        SetStageOps(s, 2, 0, kTexture, kSpecular, kModulate, kCurrent, kCurrent, kSelectArg1);
        D3D9StageRecord& mix = r->stages[next + 1];
        SetStageTexture(mix, 0);
        // Both blend types add the highlight to the diffuse gradation, as the
        // shader path does. A mix by CURRENT's alpha would weigh by stage 0's
        // alpha (the gradation stage wrote TEMP), so an opaque body showed the
        // highlight alone and lost its gradation.
        SetStageOps(mix, 0, 0, kTemp, kCurrent, kAdd, kTemp, kCurrent, kSelectArg1);
        next += 2;
      } else {
        ++next;
      }
    }
  }
  // An opaque white factor would change nothing, so its stage is spared. The faded case comes
  // after all colour stages, so that it applies to their final result.
  if (r->textureFactor != 0xFFFFFFFF) TextureFactorStage(r->stages[next++], EffectiveBlendMode(mesh));
  EndStage(r->stages[next]);
  r->stageCount = next + 1;
  Graphics_D3D9_DeviceState_SetupDrawMode(r, 0, 1, 1);
}

// Each sampler has a fixed meaning here, unlike the packed fixed-function chain: 0 diffuse, 1
// normal map, 2 specular, 3 and 4 the toon ramps, 5 sphere map, 7 second diffuse layer, 8 to 10
// shadow maps. An unused one leaves a gap and does not shift the rest.
void ShaderStages(D3D9DrawModeRecord* r, ModelMesh& mesh) {
  const ModelMaterial& m = *mesh.material;
  const ModelBaseMaterial& bm = BaseMaterial(mesh);
  const uint32_t type = bm.type;
  const TextureScale scale = LayerScale(mesh);
  const ModelFrame& frame = *mesh.frame;
  // The default rows pass u and v through unchanged.
  float rows[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
  if (frame.textureTransformInUse || scale.scaled) {
    Mat44F t;
    if (frame.textureTransformInUse) std::memcpy(&t, frame.textureTransform, sizeof t);
    else SetIdentityMatrixF(&t);
    const float su = scale.scaled ? scale.u : 1.0f, sv = scale.scaled ? scale.v : 1.0f;
    // The shader gets the first two columns of the matrix as rows, one for each resulting
    // coordinate. As in the fixed-function path, the scale touches the diagonal terms alone: a u
    // scale of 2 without a frame transform gives 2, 0, 0, 0.
    const float c88[4] = {t.m[0][0] * su, t.m[1][0], t.m[2][0], t.m[3][0]};
    const float c89[4] = {t.m[0][1], t.m[1][1] * sv, t.m[2][1], t.m[3][1]};
    std::memcpy(rows[0], c88, sizeof c88);
    std::memcpy(rows[1], c89, sizeof c89);
  }
  Graphics_D3D9_ShaderConstant_Set(&g_D3D9ConstantBank, kShaderConstantVertexFloat, 2, 88, rows, 2, 0);
  // Clears the stages first, so that a sampler not filled below holds no texture from an earlier
  // use of the record.
  for (int i = 0; i < 12; ++i) SetStageTexture(r->stages[i], 0);
  r->stageCount = 0;
  auto coord = [&](int stage, int index) { r->stages[stage].texCoordIndex = index; };
  if (m.diffuseLayerCount != 0) BindTexture(r, 0, mesh, m.diffuseLayers[0].texture);
  else SetStageTexture(r->stages[0], WhiteGraph());
  coord(0, 0);
  if (bm.normalMap) BindTexture(r, 1, mesh, bm.normalMapTexture);
  coord(1, 1);
  if (m.specularLayerCount != 0) BindTexture(r, 2, mesh, m.specularLayers[0].texture);
  else if (type == 1 || type == 2) SetStageTexture(r->stages[2], WhiteGraph());
  coord(2, 2);
  if (type == 1 || type == 2) {
    // Without a ramp of its own, type 1 takes a built-in grey ramp, while type 2 takes plain
    // white.
    if (m.toonDiffuseGradation >= 0) BindTexture(r, 3, mesh, m.toonDiffuseGradation);
    else SetStageTexture(r->stages[3], type == 1 ? RampGraph(m.toonDiffuseGradation) : WhiteGraph());
    coord(3, 3);
    if (m.toonSpecularGradation >= 0) BindTexture(r, 4, mesh, m.toonSpecularGradation);
    else SetStageTexture(r->stages[4], RampGraph(m.toonSpecularGradation));
    coord(4, 4);
    if (m.sphereMapTexture >= 0) {
      WhiteGraph();
      BindTexture(r, 5, 5, mesh, m.sphereMapTexture, false, SphereGraph(mesh, m.sphereMapTexture));
      coord(5, 5);
    }
    for (D3DSAMPLERSTATETYPE kind : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
      Graphics_D3D9_DeviceState_SetSamplerFilter(6, kind, D3DTEXF_LINEAR);
    // Stage 6 gets its sampler states here but its texture at the end of the function, where the
    // volume texture is bound directly.
    Graphics_D3D9_DeviceState_SetTextureAddressModeUVW(kClamp, kClamp, kClamp, 6);
    const float width = m.outlineWidth;
    const float outline[2][4] = {{m.outlineColor[0], m.outlineColor[1], m.outlineColor[2], m.outlineColor[3]},
                                 {1.0f / width, 1.0f / width, 1.0f / width, 1.0f / width}};
    Graphics_D3D9_ShaderConstant_Set(&g_D3D9ConstantBank, kShaderConstantPixelFloat, 2, 6, outline, 2, 0);
  }
  if (m.diffuseLayerCount > 1) BindTexture(r, 7, mesh, m.diffuseLayers[1].texture);
  coord(7, 0);
  for (int slot = 0; slot < 3; ++slot) {
    const int stage = 8 + slot;
    const int32_t shadow = FrontView().draw->shadowMaps[slot];
    // A slot without a shadow map is set to no texture, and its sampler states are left as they
    // are.
    SetStageTexture(r->stages[stage], shadow > 0 ? shadow : 0);
    if (shadow > 0) {
      Graphics_D3D9_DeviceState_SetTextureAddressModeUVW(kClamp, kClamp, kClamp, stage);
      for (D3DSAMPLERSTATETYPE kind : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
        Graphics_D3D9_DeviceState_SetSamplerFilter(stage, kind, D3DTEXF_LINEAR);
    }
    coord(stage, 0);
  }
  r->stageCount = 11;
  // With the caller's own shaders, the textures set for them replace the model's, slot by slot.
  // Slots the caller left at 0 keep the model's texture up to stage 10 and are emptied above that.
  if (Settings().userShaderMode) {
    int lastSlot = -1;
    for (int i = 0; i < kUserShaderTextureSlots && i < kD3D9Stages; ++i) {
      const int32_t handle = g_UserShaders.textures[i];
      if (handle) {
        SetStageTexture(r->stages[i], handle);
        const DrawState& d = *FrontView().draw;
        // These textures are not the model's, so addressing and filter come from the general draw
        // state.
        Graphics_D3D9_DeviceState_SetTextureAddressModeUVW(d.textureAddressU[i], d.textureAddressV[i],
                                                           d.textureAddressW[i], i);
        SetFilters(i, d.drawFilterMode);
        lastSlot = i;
      } else if (i >= r->stageCount) {
        SetStageTexture(r->stages[i], 0);
        r->stages[i].texCoordIndex = -1;
      }
    }
    // Widens the count for textures beyond the model's own stages: one in slot 12 makes it 13.
    if (lastSlot >= 1 && lastSlot >= r->stageCount) r->stageCount = lastSlot + 1;
  }
  Graphics_D3D9_DeviceState_SetupDrawMode(r, 1, 1, 1);
  // Done after the record is applied, because the volume texture is a real Direct3D pointer while
  // the record's stages hold graph handles. A caller's texture on stage 6 takes precedence. The
  // cached state is updated by hand since the call goes past it.
  if (type == 1 && !r->stages[6].texture && g_D3D9Renderer.volumeTexture) {
    Direct3DDevice9_SetTexture(6, g_D3D9Renderer.volumeTexture);
    g_D3D9State.stages[6].texture = g_D3D9Renderer.volumeTexture;
  }
  Graphics_D3D9_DeviceState_ResetTextureCoordIndex();
}

// The scene opens before the model's depth settings; models are shaded
// Gouraud, set between the depth settings and the fog.
constexpr ModelDeviceCalls kModelDevice{Graphics_D3D9_BeginScene,
                                        Graphics_D3D9_DeviceState_SetDepthEnable,
                                        Graphics_D3D9_DeviceState_SetDepthWriteEnable,
                                        Graphics_D3D9_DeviceState_SetDepthFunc,
                                        Graphics_D3D9_DeviceState_SetDepthBias,
                                        [] { return Graphics_D3D9_DeviceState_SetShadeMode(D3DSHADE_GOURAUD); },
                                        Graphics_D3D9_RefreshFogEnable,
                                        Graphics_D3D9_DeviceState_SetMaxAnisotropy,
                                        Graphics_D3D9_DeviceState_SetFillMode,
                                        D3DFILL_SOLID,
                                        D3DFILL_WIREFRAME};

}  // namespace

int32_t* Model_D3D9_ShaderCodes() { return g_Codes; }

// Runs once for a Model ahead of its meshes, as it sets what does not depend on the material.
int Model_D3D9_SetupMeshDrawState(ModelRecord* model) {
  Graphics_D3D9_ShaderConstant_SetUseMask(&g_D3D9ConstantBank,
                                          Settings().userShaderMode && Model_D3D9_BuiltInShadersUsable() ? 13 : 5);
  NoticeMaskRectPending();
  SetupModelDrawDevice<kModelDevice>(*model);
  g_D3D9State.filterMode = 3;
  g_D3D9DrawMode.alphaTestMode = -1;
  g_D3D9DrawMode.alphaTestRef = 0;
  // Forces the draw mode to be set up again, because the states above were changed outside of it.
  g_D3D9DrawMode.changed = 1;
  const float* added = FrontView().draw->addColorF;
  // The first component tells the shader whether the textures are premultiplied; the other three
  // carry the added colour.
  const float c22[4] = {model->premultipliedTextures ? 1.0f : 0.0f, added[0], added[1], added[2]};
  Graphics_D3D9_ShaderConstant_Set(&g_D3D9ConstantBank, kShaderConstantPixelFloat, 0, kD3D9PsDrawAddColor, c22, 1, 1);
  return 0;
}

// Sets the material, culling, specular and lighting states directly, collects the alpha test,
// blend and factor in the record, and adds this mesh's features to the four shader codes. The
// codes are added to and not reset, so the caller must bring them in with their base values.
bool Model_D3D9_SetupMeshRenderStates(int32_t codes[4], D3D9DrawModeRecord* r, ModelMesh* mesh, int32_t* specular) {
  const ModelMaterial& m = *mesh->material;
  const ModelBaseMaterial& bm = BaseMaterial(*mesh);
  const ModelBaseMesh& baseMesh = *mesh->base;
  D3DMATERIAL9 material;
  static_assert(sizeof(D3DMATERIAL9) == 17 * sizeof(float), "material layout");
  float colors[16];
  // Copies sixteen floats starting at diffuse, so the material's diffuse, ambient, specular and
  // emissive colours must lie next to each other in the order of D3DMATERIAL9.
  std::memcpy(colors, m.diffuse, sizeof colors);
  if (mesh->result.colorScaleInUse) {
    for (int i = 0; i < 16; ++i) colors[i] *= mesh->result.colorScale[i];
  }
  // A mesh with practically no diffuse alpha is not drawn. The test precedes all state changes, so
  // a false return leaves device, record and codes untouched.
  if (colors[3] <= 1e-7f) return false;
  std::memcpy(&material, colors, sizeof colors);
  material.Power = m.power;
  NoticeMaterialOverride(m.typeParams);
  MarkMaterialChanged();
  Graphics_D3D9_DeviceState_SetMaterial(&material, m.typeParams);
  Graphics_D3D9_DeviceState_SetCullMode(ShadowMapDrawActive() ? 0 : baseMesh.cullMode);
  SetAddedDrawColor(m.addColor[0], m.addColor[1], m.addColor[2]);
  r->separateAlphaEnable = 0;
  r->srcAlpha = r->destAlpha = r->opAlpha = -1;
  r->alphaTestEnable = m.alphaTestEnable, r->alphaFunc = m.alphaTestFunction, r->alphaRef = m.alphaTestReference;
  r->textureFactor = TextureFactor(*mesh);
  ApplyBlendRow(kMeshBlend, ShadowMapDrawActive() ? 0 : EffectiveBlendMode(*mesh),
                Owner(*mesh).premultipliedTextures != 0, r);
  r->stageCount = m.diffuseLayerCount;
  const bool shaders = Model_D3D9_BuiltInShadersUsable();
  const bool toon = bm.type == 1 || bm.type == 2;
  // Specular is needed if the vertices carry it or if any of the scaled specular red, green and
  // blue (colors 8 to 10) is visible.
  int32_t flag = baseMesh.usesVertexSpecular ? 1
                 : (colors[8] > 1e-5f || colors[9] > 1e-5f || colors[10] > 1e-5f) ? 1
                                                                                   : 0;
  // Fixed-function toon draws bring their highlight in through the texture stages, so the device's
  // own specular must not add it a second time.
  if (!shaders && toon) flag = 0;
  *specular = flag;
  Graphics_D3D9_DeviceState_SetSpecularEnable(flag);
  // In that same case the vertex colours carry the lighting worked out on the CPU, so they are
  // used whatever the mesh itself says.
  Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(!shaders && toon ? 1 : baseMesh.usesVertexDiffuse);
  Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(!shaders && toon ? 1 : baseMesh.usesVertexSpecular);
  if (bm.type >= 1 && bm.type <= 8) Graphics_D3D9_DeviceState_SetLighting(0);
  else SwitchLighting(FrontView().draw->lightingOff == 0);
  int32_t& v = codes[0];
  int32_t& p = codes[1];
  int32_t& pa = codes[3];
  const uint32_t t = bm.type;
  if (t >= 3 && t <= 8) {
    // Types 3 to 8 select their own shaders, so the digits for features that don't apply to them
    // are cleared before the type is added.
    ClearDigit(v, 3840, 3), ClearDigit(v, 2, 20), ClearDigit(v, 40, 4), ClearDigit(v, 160, 2), ClearDigit(v, 1, 2);
    ClearDigit(p, 2, 10);
    p += (int32_t)t * 230400;
    ClearDigit(pa, 2, 84);
  }
  // Each feature adds the weight of its digit to the codes it affects. Type 1 with diffuse blend
  // 2, specular blend 1 and specular on adds 1920 + 160 + 80 to the second code and, further down,
  // 1 more: 2161 in all.
  if (t == 1) {
    p += 1920, pa += 161280;
    if (m.toonDiffuseBlend == 2) p += 160, pa += 1344;
    if (m.toonSpecularBlend == 1 && flag) p += 80, pa += 672;
  }
  if (t == 2) {
    p += 2880, pa += 169344;
    if (m.sphereMapTexture >= 0 && m.sphereMapBlend == 2) p += 320, pa += 2688;
    if (m.sphereMapTexture >= 0 && m.sphereMapBlend == 1) p += 640, pa += 5376;
  }
  if (m.diffuseLayerCount > 1) {
    const int32_t b = m.diffuseLayers[1].blendType;
    // The blend type is shifted by one so that 0 stays free for having no second layer; blend type
    // 0 thus adds 3840 and 16128.
    p += (b + 1) * 3840, pa += (b + 1) * 16128;
  }
  if (bm.normalMap) v += 160, p += 20, codes[2] += 4, pa += 168;
  if (flag) v += 1, p += 1, pa += 1;
  if (m.specularLayerCount) p += 40, pa += 336;
  return true;
}

// Prepares the outline pass: lighting and specular go off, and the colour comes from the
// material's outline colour at full alpha. Transparency enters through the texture factor and the
// blend row.
void Model_D3D9_SetupOutlineStates(D3D9DrawModeRecord* r, ModelMesh* mesh, float outlineWidth) {
  const ModelMaterial& m = *mesh->material;
  MarkMaterialChanged();
  D3DMATERIAL9 material{};
  material.Diffuse = D3DCOLORVALUE{m.outlineColor[0], m.outlineColor[1], m.outlineColor[2], 1.0f};
  Graphics_D3D9_DeviceState_SetMaterial(&material, FrontView().draw->materialAdjust);
  // The width goes to vertex constant 42, repeated in all four components.
  const float width[4] = {outlineWidth, outlineWidth, outlineWidth, outlineWidth};
  Graphics_D3D9_ShaderConstant_Set(&g_D3D9ConstantBank, kShaderConstantVertexFloat, 2, 42, width, 1, 0);
  // A fixed mode replaces the mesh's own, so the outline's culling does not follow the material
  // pass.
  Graphics_D3D9_DeviceState_SetCullMode(2);
  SetAddedDrawColor(m.addColor[0], m.addColor[1], m.addColor[2]);
  r->alphaTestEnable = m.alphaTestEnable, r->alphaFunc = m.alphaTestFunction, r->alphaRef = m.alphaTestReference;
  r->textureFactor = TextureFactor(*mesh);
  ApplyBlendRow(kOutlineBlend, EffectiveBlendMode(*mesh), false, r);
  r->stageCount = 1;
  Graphics_D3D9_DeviceState_SetSpecularEnable(0);
  Graphics_D3D9_DeviceState_SetLighting(0);
}

// Follows Model_D3D9_SetupMeshRenderStates, whose record and specular flag it takes. It ends by
// applying the record to the device, in the shader or the fixed-function form.
void Model_D3D9_SetupMeshResources(D3D9DrawModeRecord* r, ModelMesh* mesh, int shaderMode, int32_t specular) {
  Graphics_D3D9_DeviceState_SetSpecularEnable(!shaderMode && Toon(*mesh) ? 0 : specular);
  if (shaderMode) ShaderStages(r, *mesh);
  else FixedFunctionStages(r, *mesh);
}

// An outline has no texture of its own, so white is bound and multiplying by it leaves the outline
// colour as it is.
void Model_D3D9_SetupOutlineTextureStages(D3D9DrawModeRecord* r, ModelMesh* mesh, int shaderMode) {
  const int32_t white = WhiteGraph();
  SetStageTexture(r->stages[0], white);
  if (shaderMode) {
    r->stages[0].texCoordIndex = 0;
    r->stageCount = 3;
    Graphics_D3D9_DeviceState_SetupDrawMode(r, 1, 1, 1);
    Graphics_D3D9_DeviceState_ResetTextureCoordIndex();
    return;
  }
  SetStageOps(r->stages[0], 0, 0, kTexture, kDiffuse, kModulate, kTexture, kDiffuse, kModulate);
  int next = 1;
  // As for the mesh, fading costs one more stage: an opaque outline has a stageCount of 2, a faded
  // one 3.
  if (r->textureFactor != 0xFFFFFFFF) TextureFactorStage(r->stages[next++], EffectiveBlendMode(*mesh));
  EndStage(r->stages[next]);
  r->stageCount = next + 1;
  Graphics_D3D9_DeviceState_SetupDrawMode(r, 0, 1, 1);
}

}  // namespace ReRaz
