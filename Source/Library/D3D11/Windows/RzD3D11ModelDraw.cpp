// The Direct3D 11 model back end's drawing: the model-level device state,
// each mesh's material, blend, cull and colour state and its texture slots,
// the mesh draw (normal pass, toon outline pass, world and bone constants,
// copy batches); the back end's table for the model dispatch is in
// RzD3D11BackEnd.cpp.
#include <cmath>
#include <cstring>

#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphicsView.h"
#include "Model/RzModel.h"
#include "Model/RzModelBackEndSteps.h"
#include "Graphics/RzShaderHandle.h"
#include "D3D11/Windows/RzD3D11Model.h"
#include "D3D11/Windows/RzD3D11ConstantBuffers.h"
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11State.h"
#include "D3D11/Windows/RzD3D11StateInternal.h"

namespace ReRaz {

namespace {

// Drawing a model goes in two stages: Model_D3D11_SetupMeshDrawState sets the state shared by the
// whole model, then Model_D3D11_DrawMesh draws one mesh. The mesh draw sets colours, blend and
// cull, fills the texture slots, and walks the triangle lists in DrawPass, which picks shaders,
// binds buffers, writes matrices and issues the draw. An outline pass may follow; it reuses the
// slots and walk but replaces the material and slot 0, so it has to come second. With
// double-precision matrices, keepView decides whether the view is multiplied in on the CPU or
// stays in its own constant.
constexpr D3D11_FILTER kModelFilters[3] = {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                           D3D11_FILTER_ANISOTROPIC};
constexpr int kClamp = D3D11_TEXTURE_ADDRESS_CLAMP;

// Modes outside 0 to 2 fall back to point filtering, so the table is never read out of range.
D3D11_FILTER FilterOf(int mode) { return mode >= 0 && mode <= 2 ? kModelFilters[mode] : kModelFilters[0]; }

ModelRecord* ModelOf(const ModelMesh* mesh) { return mesh->frame->model; }

// The model texture at a material's index, null outside the array.
const ModelTexture* TextureAt(const ModelMesh* mesh, int32_t index) {
  const ModelRecord* model = ModelOf(mesh);
  // The count comes from the base model, while the texture returned is the instance's own, with
  // its overrides.
  return index >= 0 && index < model->base->textureCount ? &model->textures[index] : nullptr;
}

// The views of the slots a mesh binds, with each model texture's sampler settings.
struct SlotViews {
  ID3D11ShaderResourceView* views[16] = {};

  // The view is only noted here and bound later with the other slots in one call, while the
  // sampler settings go to the device state at once. W is clamped because a model texture carries
  // modes for U and V alone.
  void Texture(int slot, const ModelTexture* texture, ID3D11ShaderResourceView* view) {
    views[slot] = view;
    Graphics_D3D11_DeviceState_SetTextureAddressModeUVW(texture->addressU, texture->addressV, kClamp, slot);
    Graphics_D3D11_DeviceState_SetSamplerFilter(FilterOf(texture->filter), slot);
  }
  void Texture(int slot, const ModelTexture* texture) {
    // A null texture leaves the slot's view null and its sampler settings as they were.
    if (texture) Texture(slot, texture, Model_D3D11_GetMaterialTextureResource(texture));
  }
};

// Blend state of a mesh pass (the model blend-mode table); modes without a
// row leave the blend state as it was.
void SetupMeshBlend(const ModelMesh* mesh) {
  const ModelDrawSettings& settings = GetModelDrawSettings();
  const int keep = g_D3D11DrawMode.keepDestinationAlpha;
  const bool twoTargets = settings.twoTargetOutputMode == 1;
  // A shadow map target or two-target output forces mode 0, ahead of the mesh's override (-1 means
  // none) and the material's mode. The cast turns a negative mode into a huge number, which ends
  // in the default case.
  const uint32_t b = FrontView().draw->shadowMapTarget || twoTargets ? 0u
                     : mesh->blendModeOverride != -1       ? (uint32_t)mesh->blendModeOverride
                                                           : (uint32_t)mesh->material->blendMode;
  const bool premultiplied = ModelOf(mesh)->premultipliedTextures != 0;
  static const int32_t kCodes[7] = {0, 1, 0, 0, 1, 0, 0};
  int row = -1, flag = keep;
  switch (b) {
    case 0: case 4: case 10: case 11: case 14:
      row = (int)b;
      // Two-target output always lands here because it forces mode 0, and the alpha-keeping flag
      // is then dropped. Modes 1 to 3 pass the flag on as it is.
      flag = keep && !twoTargets ? 1 : 0;
      break;
    // Textures whose colour already holds the alpha need rows that do not multiply by it again, so
    // mode 1 uses row 17 and mode 2 uses row 18.
    case 1: row = premultiplied ? 17 : 1; break;
    case 2: row = premultiplied ? 18 : 2; break;
    case 3: row = kD3D11BlendRowSubtract; break;
    default: return;
  }
  Graphics_D3D11_DeviceState_SetBlendDesc(row, kCodes, flag);
}

// Factor colour (blend parameter x opacity) and added colour of a mesh pass.
void SetupMeshColours(const ModelMesh* mesh) {
  const ModelMaterial& m = *mesh->material;
  const int32_t param = mesh->blendParamOverride != -1 ? mesh->blendParamOverride : m.blendParam;
  // Opacity travels in the factor's alpha alone. A parameter of 128 with opacity 0.5 gives 128 x
  // 0.5 / 255, about 0.25.
  const float factor[4] = {1.0f, 1.0f, 1.0f, (float)param * mesh->result.opacity / 255.0f};
  Graphics_D3D11_DeviceState_SetCommonVector0(factor);
  SetAddedDrawColor(m.addColor[0], m.addColor[1], m.addColor[2]);
}

// Both the normal and the outline pass change the material through here, so the cached set-up is
// marked stale in either case.
void SetMaterialChanged(const MaterialParams& material) {
  NoticeMaterialChanged();
  d3d11state::MarkSetupStale();
  Graphics_D3D11_DeviceState_SetMaterial(&material);
}

ID3D11ShaderResourceView* ViewOfGraph(GraphRecord* graph) {
  // Only the first tile is used, and a gap anywhere on the way to its texture gives null instead
  // of a crash.
  if (!graph || !graph->image || graph->image->tileCount < 1 || !graph->image->tiles[0].texture) return nullptr;
  return graph->image->tiles[0].texture->view;
}

ID3D11ShaderResourceView* ShadowMapView(int32_t handle) {
  ShadowMapRecord* shadow = Graphics_D3D11_GetShadowMapRecord(handle, 0);
  return shadow ? shadow->colorView : nullptr;
}

// The white graph's handle stands for the whole set; once it is 0 or more, nothing is created
// again.
void EnsureBuiltinGraphs() {
  // A second attempt when the first left the white graph missing.
  for (int attempt = 0; attempt < 2 && GetModelBuiltinGraphs().white < 0; ++attempt) CreateModelDefaultGraphs();
}

ID3D11ShaderResourceView* BlackGraphView() {
  EnsureBuiltinGraphs();
  return Model_D3D11_GetGraphShaderResource(GetModelBuiltinGraphs().black);
}

// The sphere map: the model's choice of graph, else a neutral built-in one.
ID3D11ShaderResourceView* SphereMapView(const ModelMesh* mesh, const ModelTexture& t) {
  int32_t graph = -1;
  // The order is override, own image, alternate, base graph, as in
  // Model_D3D11_GetMaterialTextureResource, but the own image and the base graph can each be ruled
  // out for sphere mapping. If all are ruled out, the neutral graph depends on the blend: white
  // for blend 2, which multiplies, and black for the additive one, so neither changes the colour.
  if (t.override) graph = t.overrideGraph;
  else if (t.ownImage && !t.notForSphereMap) graph = t.ownGraph;
  else if (t.base->alternate) graph = t.base->alternateGraph;
  else if (!t.base->sphereMapNeutral) graph = t.base->graph;
  else return mesh->material->sphereMapBlend == 2 ? Model_D3D11_GetDefaultGraphShaderResource() : BlackGraphView();
  return Model_D3D11_GetGraphShaderResource(graph);
}

// Lays the user's textures over the views the model has already chosen, so it must run after the
// model's slots are filled.
void BindUserShaderTextures(SlotViews* slots) {
  int last = -1;
  for (int j = 0; j < kUserShaderTextureSlots && j < 16; ++j) {
    const int32_t handle = g_UserShaders.textures[j];
    ID3D11ShaderResourceView* view = nullptr;
    if (GraphRecord* graph = handle > 0 ? GetGraphRecord(handle, 0) : nullptr) {
      // A graph without a texture still replaces the model's view, with null.
      view = ViewOfGraph(graph);
    } else if (handle > 0 && Graphics_D3D11_GetShadowMapRecord(handle, 0)) {
      view = ShadowMapView(handle);
    } else {
      // A handle that is neither a graph nor a shadow map leaves the model's own view and sampler
      // in place.
      continue;
    }
    slots->views[j] = view;
    last = j;
    const DrawState& draw = *FrontView().draw;
    // User textures take their addressing and filter from the current 2D draw settings, not from
    // the model.
    Graphics_D3D11_DeviceState_SetTextureAddressModeUVW(draw.textureAddressU[j], draw.textureAddressV[j],
                                                        draw.textureAddressW[j], j);
    Graphics_D3D11_DeviceState_SetSamplerFilter(FilterOf(draw.drawFilterMode), j);
  }
  // Slots 0 to 10 are bound in any case because the model may use them; user textures can extend
  // the range. With the last user slot at 2 the count is 11, with it at 13 the count is 14.
  Graphics_D3D11_DeviceState_SetShaderResourceViews(0, last + 1 > 11 ? last + 1 : 11, slots->views);
}

void SetupTextureTransform(const ModelMesh* mesh) {
  const ModelMaterial& m = *mesh->material;
  const ModelFrame& frame = *mesh->frame;
  const ModelTexture* layer0 = m.diffuseLayerCount > 0 ? TextureAt(mesh, m.diffuseLayers[0].texture) : nullptr;
  // Scales within 0.0001 of 1 count as unscaled, which spares the transform. A missing layer 0
  // texture counts as unscaled too.
  const bool scaled =
      layer0 && (std::fabs(layer0->scaleU - 1.0f) > 0.0001f || std::fabs(layer0->scaleV - 1.0f) > 0.0001f);
  NoticeTextureTransformReplaced();
  if (!frame.textureTransformInUse && !scaled) {
    Graphics_D3D11_DeviceState_SetTextureTransformMatrix(0, nullptr);
    return;
  }
  Mat44F transform;
  // Works on a copy, so the layer's scale does not build up in the frame from draw to draw. The
  // frame's matrix is the starting point even when only the scale asked for a transform, so it
  // must hold usable values then too.
  std::memcpy(transform.m, frame.textureTransform, sizeof transform.m);
  if (scaled) {
    transform.m[0][0] *= layer0->scaleU;
    transform.m[1][1] *= layer0->scaleV;
  }
  Graphics_D3D11_DeviceState_SetTextureTransformMatrix(1, &transform);
}

// Writes one 3x4 matrix as floats for the shader. In single precision it is copied as it is and
// the shader applies the view.
void WriteRows(float (*rows)[4], const ModelMatrix3x4& matrix, const double* viewRows, int keepView) {
  if (!GetModelDrawSettings().doublePrecisionMatrices) {
    std::memcpy(rows, matrix.f, sizeof(float) * 12);
    return;
  }
  double product[12];
  const double* source = matrix.d;
  if (!keepView) {
    // World and view are multiplied in double before narrowing. Near 10,000,000 a float can only
    // step by 1, so a distant model would jitter; relative to the camera the numbers are small
    // again.
    MultiplyMatrix3x4(product, matrix.d, viewRows);
    source = product;
  }
  // Index 7, for instance, goes to row 1, column 3.
  for (int n = 0; n < 12; ++n) rows[n / 4][n % 4] = (float)source[n];
}

// The double view matrix as a 3x4 (rows from its columns).
void ViewRows(double out[12]) { CopyMatrix3x4Transposed(out, &FrontView().camera->view); }

// Used once the view is already part of the model matrices; leaving the camera's view in place
// would apply it twice.
void SetIdentityView() {
  Mat44F identity;
  SetIdentityMatrixF(&identity);
  Graphics_D3D11_DeviceState_SetViewMatrix(&identity);
}

void RestoreView(int keepView) {
  // The condition mirrors the one under which the constant set-ups replace the view, so the two
  // must change together.
  if (GetModelDrawSettings().doublePrecisionMatrices && !keepView)
    Graphics_D3D11_DeviceState_SetViewMatrix(&FrontView().camera->viewF);
}

void Draw(UINT count, UINT first, INT baseVertex) {
  // State may change up to the last moment before a draw, so the state objects are applied here,
  // directly ahead of it.
  Graphics_D3D11_DeviceState_ApplyStateObjects();
  D3D11DeviceContext_DrawIndexed(count, first, baseVertex);
}

// Copy mode: the list drawn in batches of up to its copies per draw, each
// copy with its own matrices from the model's per-copy array.
void DrawCopyBatches(const ModelMesh* mesh, const ModelBaseTriangleList& list, UINT count, UINT first, INT base) {
  const ModelRecord* model = ModelOf(mesh);
  const ModelFrame& frame = *mesh->frame;
  // A rigid list has no bones but still needs one matrix per copy, so the divisor is at least 1.
  const int bones = list.boneCount > 0 ? list.boneCount : 1;
  int32_t perDraw = list.copiesPerDraw < 1 ? 1 : list.copiesPerDraw;
  // All copies of a batch share one constant array, so copies times bones must stay within
  // kModelMaxBones. DrawPass has already skipped lists with more bones than that, so the quotient
  // is at least 1 and the loop moves on.
  if (perDraw > kModelMaxBones / bones) perDraw = kModelMaxBones / bones;
  const int32_t perCopy = model->base->matricesPerCopy;
  const float* copy = model->copyMatrices;
  // The frame's place in the model's array, which is also its place among the frame matrices of
  // each copy.
  const int32_t frameIndex = (int32_t)(&frame - model->frames);
  // Nothing is drawn when no copies are asked for or the per-copy array is missing.
  for (int32_t remaining = model->copiesToDraw; remaining > 0 && copy;) {
    const int32_t n = remaining < perDraw ? remaining : perDraw;
    D3D11CbVsLocalWorldMatrix* cb = EditConstants<D3D11CbVsLocalWorldMatrix>();
    // The pointer runs on across batches, one block of perCopy matrices of 12 floats per copy.
    for (int32_t c = 0; c < n && cb; ++c, copy += 12 * (size_t)perCopy) {
      if (list.vertexType == 0) {
        // A rigid copy takes its frame's matrix and fills three rows, so copy 2 writes rows 6 to
        // 8. The 48 bytes are 12 floats.
        std::memcpy(cb->Matrix[3 * c], copy + 12 * (size_t)(model->base->frame0MatrixIndex + frameIndex), 48);
        continue;
      }
      for (int32_t k = 0; k < list.boneCount; ++k) {
        const int32_t entry = list.bones[k];
        if (entry < 0 || entry >= frame.base->skinningEntryCount) continue;
        // The frame's bone pointers lead into the model's shared matrices. The distance from the
        // start of that array finds the same matrix inside the copy's block.
        const ptrdiff_t j = frame.skinning[entry] - model->matrices;
        // Each copy has its own run of bones. With 4 bones per copy, bone 2 of copy 1 starts at
        // row 3 x (1 x 4 + 2) = 18.
        std::memcpy(cb->Matrix[3 * (c * list.boneCount + k)], copy + 12 * j, 48);
      }
    }
    // One draw covers n copies by reading n times the indices, so the index buffer must hold the
    // list repeated back to back: 300 indices and 4 copies read 1200 from the same start.
    Draw(count * (UINT)n, first, base);
    remaining -= n;
  }
}

void DrawPass(ModelMesh* mesh, int only, int outline, int keepView) {
  const ModelRecord* model = ModelOf(mesh);
  const ModelBaseMesh& baseMesh = *mesh->base;
  for (int32_t i = 0; i < baseMesh.triangleListCount; ++i) {
    // A negative value of only means all lists are drawn.
    if (only >= 0 && i != only) continue;
    ModelBaseTriangleList& list = baseMesh.firstTriangleList[i];
    const ModelTriangleList& own = mesh->firstTriangleList[i];
    if (list.vertexType > 3 || list.boneCount > kModelMaxBones || !list.buffer) continue;
    if (outline && list.outlineIndexCount == 0) continue;
    // In copy mode a rigid list also reads its matrix from the bone array, so it needs the shader
    // of vertex type 1.
    const int s = list.vertexType == 0 && model->base->copyMode ? 1 : list.vertexType;
    // A list whose shaders cannot be set is left out, and the remaining lists are still drawn.
    if (!Model_D3D11_ShaderSetup(mesh, s, outline)) continue;
    ModelBaseBufferBlock* block = list.buffer;
    Graphics_D3D11_DeviceState_SetIndexBuffer(static_cast<ID3D11Buffer*>(block->set->objects[1]),
                                              DXGI_FORMAT_R16_UINT);
    auto* ownBuffer = static_cast<ID3D11Buffer*>(own.own[1]);
    // A list with a vertex buffer of its own uses that in place of the shared block's, but the
    // indices still come from the block.
    Graphics_D3D11_DeviceState_SetVertexBuffer(
        ownBuffer ? ownBuffer : static_cast<ID3D11Buffer*>(block->set->objects[0]), block->vertexStride);
    // The list's own buffer starts with its first vertex, while in the shared block the list
    // begins further in. The base vertex is added to the 16-bit indices, so they can stay relative
    // to the list.
    const INT base = ownBuffer ? 0 : (INT)list.bufferFirstVertex;
    const UINT count = outline ? list.outlineIndexCount : list.indexCount;
    const UINT first = outline ? list.bufferFirstOutlineIndex : list.bufferFirstIndex;
    if (list.vertexType == 3) {
      Mat44F identity;
      SetIdentityMatrixF(&identity);
      // These vertices are worked out on the CPU with the frame's transforms already applied, so
      // the world matrix must not move them again.
      Graphics_D3D11_DeviceState_SetWorldMatrix(&identity);
      Model_D3D11_UpdateCPUVertices(mesh->frame->base, &list, mesh->frame, &own);
      Draw(count, first, base);
    } else if (model->base->copyMode) {
      DrawCopyBatches(mesh, list, count, first, base);
    } else {
      if (list.vertexType == 0) Model_D3D11_SetupWorldConstants(&mesh->frame->world, keepView);
      else Model_D3D11_SetupBoneConstants(mesh->frame, &list, keepView);
      Draw(count, first, base);
      // The camera's view is put back at once because a CPU-computed list that follows depends on
      // it.
      RestoreView(keepView);
    }
  }
}

bool OutlinePassWanted(const ModelMesh* mesh) {
  const ModelRecord* model = ModelOf(mesh);
  const ModelMaterial& m = *mesh->material;
  const int32_t mode = GetModelDrawSettings().userShaderMode;
  // Each shader mode has its own opt-out flag in the model; a mode other than 0 or 1 gets no
  // outline.
  const bool allowed = (mode == 0 && !model->noOutlineWithoutUserShaders) || (mode == 1 && !model->noOutlineWithUserShaders);
  return allowed && (m.base->type == 1 || m.base->type == 2) && !FrontView().draw->shadowMapTarget &&
         (m.outlineWidth > 1e-6f || m.outlineMinWidth > 1e-6f);
}

}  // namespace

// ---- Mesh states and textures ----

bool Model_D3D11_SetupMeshStates(ModelMesh* mesh) {
  const ModelMaterial& m = *mesh->material;
  MaterialParams p;
  const float* sources[4] = {m.diffuse, m.ambient, m.specular, m.emissive};
  float* targets[4] = {p.diffuse, p.ambient, p.specular, p.emissive};
  for (int k = 0; k < 4; ++k) {
    for (int c = 0; c < 4; ++c) {
      // The scale array holds four values per colour in the order of sources: specular green is k
      // = 2, c = 1, so entry 9.
      targets[k][c] = sources[k][c] * (mesh->result.colorScaleInUse ? mesh->result.colorScale[k * 4 + c] : 1.0f);
    }
  }
  p.power = m.power;
  // A fully transparent mesh ends here, before this function has touched the device state, and the
  // caller then skips its outline as well.
  if (p.diffuse[3] <= 1e-7f) return false;
  NoticeMaterialOverride(m.typeParams);
  SetMaterialChanged(p);
  Graphics_D3D11_DeviceState_SetCullMode(FrontView().draw->shadowMapTarget ? 0 : mesh->base->cullMode);
  SetupMeshColours(mesh);
  SetupMeshBlend(mesh);
  // The specular path is paid for only if the vertices carry specular or a colour channel is above
  // 1e-5; the specular alpha does not count.
  const bool specular = mesh->base->usesVertexSpecular || p.specular[0] > 1e-5f || p.specular[1] > 1e-5f ||
                        p.specular[2] > 1e-5f;
  Graphics_D3D11_DeviceState_SetSpecularEnable(specular ? 1 : 0);
  Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(mesh->base->usesVertexDiffuse);
  Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(mesh->base->usesVertexSpecular);
  return true;
}

void Model_D3D11_SetupOutlineStates(ModelMesh* mesh, float width) {
  const ModelMaterial& m = *mesh->material;
  // Starts from zero, so ambient, specular and emissive add nothing and the outline shows its flat
  // colour.
  MaterialParams p{};
  std::memcpy(p.diffuse, m.outlineColor, sizeof(float) * 3);
  // The material's alpha is left at 1 because the mesh's opacity comes in through SetupMeshColours
  // below.
  p.diffuse[3] = 1.0f;
  SetMaterialChanged(p);
  Graphics_D3D11_DeviceState_SetModelFloatParam(width);
  Graphics_D3D11_DeviceState_SetCullMode(2);
  SetupMeshColours(mesh);
  SetupMeshBlend(mesh);
  Graphics_D3D11_DeviceState_SetSpecularEnable(0);
}

// Fills the slots the model's shaders read: 0 diffuse, 1 normal map, 2 specular, 3 and 4 the toon
// diffuse and specular gradations, 5 sphere map, 6 brightness volume, 7 second diffuse layer, 8 to
// 10 shadow maps.
void Model_D3D11_SetupMeshResources(ModelMesh* mesh) {
  const ModelMaterial& m = *mesh->material;
  const ModelBaseMaterial& base = *m.base;
  SlotViews slots;
  SetupTextureTransform(mesh);
  // Without a diffuse layer the white graph stands in, so that multiplying by the texture changes
  // nothing.
  if (m.diffuseLayerCount) slots.Texture(0, TextureAt(mesh, m.diffuseLayers[0].texture));
  else slots.views[0] = Model_D3D11_GetDefaultGraphShaderResource();
  if (base.normalMap) slots.Texture(1, TextureAt(mesh, base.normalMapTexture));
  if (m.specularLayerCount) slots.Texture(2, TextureAt(mesh, m.specularLayers[0].texture));
  else slots.views[2] = Model_D3D11_GetDefaultGraphShaderResource();
  if (base.type == 1 || base.type == 2) {
    // A negative gradation index names a built-in grey ramp. For the diffuse gradation only type 1
    // uses it, while type 2 gets plain white; the specular gradation uses the ramp for both types.
    if (m.toonDiffuseGradation >= 0) slots.Texture(3, TextureAt(mesh, m.toonDiffuseGradation));
    else if (base.type == 1) slots.views[3] = Model_D3D11_GetGraphShaderResource(GetModelGreyRampTexture(m.toonDiffuseGradation));
    else slots.views[3] = Model_D3D11_GetDefaultGraphShaderResource();
    if (m.toonSpecularGradation >= 0) slots.Texture(4, TextureAt(mesh, m.toonSpecularGradation));
    else slots.views[4] = Model_D3D11_GetGraphShaderResource(GetModelGreyRampTexture(m.toonSpecularGradation));
    if (const ModelTexture* sphere = m.sphereMapTexture >= 0 ? TextureAt(mesh, m.sphereMapTexture) : nullptr)
      slots.Texture(5, sphere, SphereMapView(mesh, *sphere));
    // The volume is made on first use and kept in the renderer for later meshes.
    if (!g_D3D11Renderer.volumeView) Graphics_D3D11_SetupRGBToMaxBrightnessVolumeTexture();
    slots.views[6] = g_D3D11Renderer.volumeView;
    Graphics_D3D11_DeviceState_SetTextureAddressModeUVW(kClamp, kClamp, kClamp, 6);
    Graphics_D3D11_DeviceState_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 6);
  }
  if (m.diffuseLayerCount > 1) slots.Texture(7, TextureAt(mesh, m.diffuseLayers[1].texture));
  for (int i = 0; i < 3; ++i) {
    // An empty shadow slot keeps a null view and its old sampler settings.
    if (FrontView().draw->shadowMaps[i] <= 0) continue;
    slots.views[8 + i] = ShadowMapView(FrontView().draw->shadowMaps[i]);
    Graphics_D3D11_DeviceState_SetTextureAddressModeUVW(kClamp, kClamp, kClamp, 8 + i);
    Graphics_D3D11_DeviceState_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 8 + i);
  }
  if (GetModelDrawSettings().userShaderMode) {
    BindUserShaderTextures(&slots);
  } else {
    // All 11 slots are bound, nulls included, so no texture of the mesh before stays behind.
    Graphics_D3D11_DeviceState_SetShaderResourceViews(0, 11, slots.views);
  }
}

void Model_D3D11_BindDefaultTexture(ModelMesh*) {
  ID3D11ShaderResourceView* white = Model_D3D11_GetDefaultGraphShaderResource();
  // Only slot 0 changes, so the outline colour is not tinted by the diffuse texture; the other
  // slots keep the mesh's textures.
  Graphics_D3D11_DeviceState_SetShaderResourceViews(0, 1, &white);
}

ID3D11ShaderResourceView* Model_D3D11_GetGraphShaderResource(int32_t graph) {
  // A negative handle means no graph and is answered without a lookup.
  return graph >= 0 ? ViewOfGraph(GetGraphRecord(graph, 0)) : nullptr;
}

ID3D11ShaderResourceView* Model_D3D11_GetDefaultGraphShaderResource() {
  EnsureBuiltinGraphs();
  return Model_D3D11_GetGraphShaderResource(GetModelBuiltinGraphs().white);
}

ID3D11ShaderResourceView* Model_D3D11_GetMaterialTextureResource(const ModelTexture* t) {
  // The first source that is set wins: a texture with both an override and an own image shows the
  // override.
  const int32_t graph = t->override ? t->overrideGraph
                        : t->ownImage ? t->ownGraph
                        : t->base->alternate ? t->base->alternateGraph
                                             : t->base->graph;
  return Model_D3D11_GetGraphShaderResource(graph);
}

// ---- Mesh draw ----

namespace {
// The entries follow the member order of ModelDeviceCalls, with null where this back end supplies
// no call. It serves as a template argument, so it must stay constexpr.
constexpr ModelDeviceCalls kModelDevice{nullptr,
                                        Graphics_D3D11_DeviceState_SetDepthEnable,
                                        Graphics_D3D11_DeviceState_SetDepthWriteEnable,
                                        Graphics_D3D11_DeviceState_SetDepthFunc,
                                        Graphics_D3D11_DeviceState_SetDepthBias,
                                        nullptr,
                                        Graphics_D3D11_RefreshFogEnable,
                                        Graphics_D3D11_DeviceState_SetMaxAnisotropy,
                                        Graphics_D3D11_DeviceState_SetFillMode,
                                        D3D11_FILL_SOLID,
                                        D3D11_FILL_WIREFRAME};
}  // namespace

int Model_D3D11_SetupMeshDrawState(ModelRecord* model) {
  SetupModelDrawDevice<kModelDevice>(*model);
  // The next 2D draw re-applies its filter, blend and shader state.
  g_D3D11State.drawFilterMode = 3;
  // No blend mode equals -1, so the next comparison with the remembered mode is bound to differ.
  g_D3D11DrawMode.blendMode = -1;
  g_D3D11DrawMode.shaderChoiceStale = 1;
  g_D3D11DrawMode.textureBindingStale = 1;
  d3d11state::MarkSetupStale();
  Graphics_D3D11_DeviceState_SetModelDrawFlag(model->premultipliedTextures);
  return 0;
}

int Model_D3D11_DrawMesh(ModelMesh* mesh, int triangleList) {
  if (!D3D11Device_IsValid()) return 0;
  const ModelRecord* model = ModelOf(mesh);
  int keepView = 0;
  if (GetModelDrawSettings().doublePrecisionMatrices) {
    // Any shadow map in use keeps the model matrices in world space and leaves the view in its own
    // constant.
    for (int32_t slot : FrontView().draw->shadowMaps) keepView |= slot != 0 ? 1 : 0;
  }
  Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  if (!Model_D3D11_SetupMeshStates(mesh)) return 0;
  Model_D3D11_SetupMeshResources(mesh);
  // The marks sit on the base mesh and outlive a draw, so they are cleared first. They are not
  // cleared between the passes, so vertices computed for the normal pass still count in the
  // outline pass.
  for (int32_t i = 0; i < mesh->base->triangleListCount; ++i) mesh->base->firstTriangleList[i].cpuComputed = 0;
  if (!model->skipNormalPass) DrawPass(mesh, triangleList, 0, keepView);
  // Tested apart from the normal pass, so a model that skips that one can still get its outline.
  if (OutlinePassWanted(mesh)) {
    Model_D3D11_SetupOutlineStates(mesh, Model_D3D11_OutlineWidth(mesh));
    Model_D3D11_BindDefaultTexture(mesh);
    DrawPass(mesh, triangleList, 1, keepView);
  }
  return 0;
}

int Model_D3D11_RestoreWorldMatrix() {
  // Puts the camera's own world matrix back after model draws have replaced it.
  Graphics_D3D11_DeviceState_SetWorldMatrix(&FrontView().camera->worldF);
  return 0;
}

void Model_D3D11_SetupWorldConstants(const ModelMatrix3x4* matrix, int keepView) {
  double view[12];
  ViewRows(view);
  if (D3D11CbVsBase* cb = EditConstants<D3D11CbVsBase>()) WriteRows(cb->LocalWorldMatrix, *matrix, view, keepView);
  // The view went into the matrix above, so the shader's view becomes identity until RestoreView
  // runs after the draw.
  if (GetModelDrawSettings().doublePrecisionMatrices && !keepView) SetIdentityView();
}

void Model_D3D11_SetupBoneConstants(const ModelFrame* frame, const ModelBaseTriangleList* list, int keepView) {
  double view[12];
  ViewRows(view);
  if (D3D11CbVsLocalWorldMatrix* cb = EditConstants<D3D11CbVsLocalWorldMatrix>()) {
    // The limit on k protects the constant array even if a caller has not checked the list's bone
    // count.
    for (int32_t k = 0; k < list->boneCount && k < kModelMaxBones; ++k) {
      const int32_t entry = list->bones[k];
      // Entries outside the frame's table are skipped.
      if (entry < 0 || entry >= frame->base->skinningEntryCount) continue;
      // Bone k takes rows 3k to 3k + 2, so bone 5 starts at row 15.
      WriteRows(&cb->Matrix[3 * k], *frame->skinning[entry], view, keepView);
    }
  }
  if (GetModelDrawSettings().doublePrecisionMatrices && !keepView) SetIdentityView();
}

float Model_D3D11_OutlineWidth(const ModelMesh* mesh) {
  const ModelMaterial& m = *mesh->material;
  const ModelMatrix3x4& world = mesh->frame->world;
  const bool wide = GetModelDrawSettings().doublePrecisionMatrices != 0;
  // The frame's translation, held in the last column of the 3x4. The whole mesh is measured at
  // this one point, so its outline has a single width.
  const Vec3D p{wide ? world.d[3] : world.f[3], wide ? world.d[7] : world.f[7], wide ? world.d[11] : world.f[11]};
  const double w0 = m.outlineWidth;
  const Mat44D& v = FrontView().camera->view;
  // The first column of the view is the camera's right axis, so q lies one outline width to the
  // side and d is that width in pixels.
  const Vec3D q{p.x + w0 * v.m[0][0], p.y + w0 * v.m[1][0], p.z + w0 * v.m[2][0]};
  const double d = std::fabs(WorldToScreenPos(p).x - WorldToScreenPos(q).x);
  double dot = m.outlineMinWidth;
  // With no minimum set, 1.125 pixels is used.
  if (dot < 1e-7) dot = 1.125;
  // A line thinner than the minimum is widened in proportion: width 0.2 covering 0.5 pixels
  // becomes 0.2 x 1.125 / 0.5 = 0.45. When d is almost zero a fixed factor replaces the division.
  if (dot > d) return d < 1e-8 ? m.outlineWidth * 1e7f : m.outlineWidth * (float)(dot / d);
  return m.outlineWidth;
}

}  // namespace ReRaz
