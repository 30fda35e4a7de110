// The model draw core: the pending model draw every state change flushes,
// the walk over a model's frames (draw state down the frame tree, culling,
// semi-transparency, mesh order) that hands each mesh to the active model
// back end, and the 3x4 matrix routines the draw core and the back ends share.
#include <cstring>

#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphicsView.h"
#include "Core/RzMemory.h"
#include "Model/RzModel.h"
#include "Model/RzModelBackEnd.h"

namespace ReRaz {

namespace {

// Three lists of capacity entries: opaque (or all, sorted), semi-transparent,
// semi-transparent of the last group.
struct MeshLists {
  ModelMesh** block = nullptr;
  int32_t capacity = 0;
};
// Kept between draws and only ever grown, so most draws allocate nothing. The contents are
// refilled by each DrawModelCore call and mean nothing after it.
MeshLists g_Lists;

// Old entries are dropped, not copied, since the lists are filled only after this call. Each list
// gets room for meshCount entries because all meshes may land in the same one. A base without
// meshes passes even with a null block; nothing is stored then.
bool GrowMeshLists(int32_t meshCount) {
  if (meshCount <= g_Lists.capacity) return true;
  FreeTagged(g_Lists.block);
  g_Lists.block = static_cast<ModelMesh**>(RZ_ALLOC(sizeof(ModelMesh*) * 3 * (size_t)meshCount));
  // Zero after a failed allocation, so the next draw tries again and does not take the freed block
  // for a usable one.
  g_Lists.capacity = g_Lists.block ? meshCount : 0;
  return g_Lists.block != nullptr;
}

// Multiplies what comes from above with the node's own values: opacity 0.5 under 0.5 gives 0.25,
// and a hidden parent hides everything below. With no colour scale on either side
// result->colorScale keeps its old numbers, so readers must test colorScaleInUse first.
void Combine(const ModelDrawValues& source, const ModelDrawValues& own, ModelDrawValues* result) {
  if (source.colorScaleInUse && own.colorScaleInUse) {
    for (int i = 0; i < 16; ++i) result->colorScale[i] = source.colorScale[i] * own.colorScale[i];
    result->colorScaleInUse = 1;
  } else if (source.colorScaleInUse) {
    std::memcpy(result->colorScale, source.colorScale, sizeof result->colorScale);
    result->colorScaleInUse = 1;
  } else if (own.colorScaleInUse) {
    std::memcpy(result->colorScale, own.colorScale, sizeof result->colorScale);
    result->colorScaleInUse = 1;
  } else {
    result->colorScaleInUse = 0;
  }
  result->opacity = source.opacity * own.opacity;
  result->visible = own.visible && source.visible ? 1 : 0;
}

void RecomputeFrame(ModelFrame* frame) {
  // The parent's result must already be current, which is why the subtree walk is pre-order. A
  // root frame starts from the model's own values.
  const ModelDrawValues& source = frame->parent ? frame->parent->result : frame->model->own;
  Combine(source, frame->own, &frame->result);
  frame->stateCached = 0;
  for (int32_t i = 0; i < frame->base->meshCount; ++i) {
    ModelMesh& mesh = frame->firstMesh[i];
    Combine(frame->result, mesh.own, &mesh.result);
    // The decision depends on the opacity and colour scale just recomputed, so
    // GetModelMeshSemiTransState has to make it again.
    mesh.semiTransDecided = 0;
  }
}

// Pre-order over the subtree of start (and, with siblings, over the chain of
// its following siblings and their subtrees), by the tree's own links.
void RecomputeSubtree(ModelFrame* start, bool siblings) {
  ModelFrame* frame = start;
  while (frame) {
    RecomputeFrame(frame);
    if (frame->firstChild) {
      frame = frame->firstChild;
      continue;
    }
    // No child left: climb until a frame has a following sibling. Past the last root the parent is
    // null, which ends both loops.
    while (frame) {
      // Tested before the sibling link, so a walk limited to one subtree never steps onto the
      // siblings of start.
      if (frame == start && !siblings) return;
      if (frame->nextSibling) {
        frame = frame->nextSibling;
        break;
      }
      frame = frame->parent;
      if (frame == start && !siblings) return;
    }
  }
}

// The graph and semi-transparency a texture slot uses, by the slot's priority.
bool TextureSemiTransparent(const ModelTexture& texture) {
  if (texture.override) return texture.overrideSemiTransparent != 0;
  if (texture.ownImage) return texture.ownSemiTransparent != 0;
  if (texture.base->alternate) return texture.base->alternateSemiTransparent != 0;
  return texture.base->semiTransparent != 0;
}

bool OutOfView(const ModelFrame& frame) {
  const float* lo = frame.base->boxMin;
  const float* hi = frame.base->boxMax;
  const float box[8][3] = {{lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]},
                           {lo[0], hi[1], lo[2]}, {lo[0], hi[1], hi[2]}, {lo[0], lo[1], hi[2]},
                           {hi[0], lo[1], hi[2]}, {hi[0], hi[1], hi[2]}};
  float corners[8][3];
  // Uses frame.world as it stands, so the world matrices must be up to date before the draw core
  // runs.
  for (int i = 0; i < 8; ++i) TransformPointByMatrix3x4(corners[i], box[i], &frame.world);
  // The answer 1 is what counts as out of view here.
  return IsBoundingBoxInView(&corners[0][0]) == 1;
}

// The visible meshes of a frame, each after its own pending update.
template <class Visit>
void ForEachVisibleMesh(ModelFrame& frame, Visit visit) {
  for (int32_t i = 0; i < frame.base->meshCount; ++i) {
    ModelMesh& mesh = frame.firstMesh[i];
    // Must come before the visibility test, which reads the result this call may rewrite. The null
    // frame makes the update find the mesh's own frame.
    if (ModelChanged(mesh.stateChange, mesh.stateFlags)) UpdateModelDrawState(nullptr, &mesh);
    if (mesh.result.visible) visit(mesh);
  }
}

}  // namespace

void FreeModelMeshLists() {
  FreeTagged(g_Lists.block);
  // Capacity must drop to 0 along with the block, or the next GrowMeshLists would accept the freed
  // memory.
  g_Lists = {};
}

int FlushPendingModelDraw() {
  ModelRecord* model = PendingModelDraw;
  if (!model) return 0;
  // Cleared before drawing: a flush reached from inside the draw then finds nothing pending and
  // cannot start the same model again.
  PendingModelDraw = nullptr;
  return DrawModelCore(model);
}

// Answers -1 when the model system is not initialised or the mesh lists cannot be allocated;
// copiesToDraw is then left as it was.
int DrawModelCore(ModelRecord* model) {
  if (!IsModelSystemInitialized()) return -1;
  ModelBaseRecord* base = model->base;
  for (int32_t i = 0; i < base->textureCount; ++i) {
    const ModelTexture& texture = model->textures[i];
    if (!texture.override) continue;
    GraphRecord* graph = GetGraphRecord(texture.overrideGraph, 0);
    if (graph && graph->image && graph->image->movieHandle != -1) UpdateMovieFrame(graph->image->movieHandle, 0);
  }
  PrepareShaderTextureSlots();
  if (!GrowMeshLists(base->meshCount)) return -1;
  if (base->shapeMeshCount) Model_Hardware_RefreshModelVertices(model->header.handle);

  // Read before the back end sets up its draw state and put back after the last mesh, so the
  // caller's added colour survives the draw.
  int32_t added[3];
  GetDrawAddColor(&added[0], &added[1], &added[2]);
  Model_Hardware_SetupMeshDrawState(model);

  const int32_t capacity = g_Lists.capacity;
  // Spaced by capacity, not by this model's mesh count: with capacity 10 the lists start at
  // entries 0, 10 and 20, even for a model of 4 meshes.
  ModelMesh** lists[3] = {g_Lists.block, g_Lists.block + capacity, g_Lists.block + 2 * capacity};
  int32_t counts[3] = {0, 0, 0};
  const bool mayCull = !base->copyMode && !FrontView().draw->shadowMapTarget;
  for (int32_t f = 0; f < base->frameCount; ++f) {
    ModelFrame& frame = model->frames[f];
    if (frame.base->meshCount == 0) continue;
    // The pending change is applied first because visibility is part of it; the box test comes
    // last as it costs eight point transforms.
    if (ModelChanged(frame.stateChange, frame.stateFlags)) UpdateModelDrawState(&frame, nullptr);
    if (!frame.result.visible) continue;
    if (mayCull && !frame.base->noCulling && OutOfView(frame)) continue;
    if (!base->sortedMeshOrder) {
      ForEachVisibleMesh(frame, [&](ModelMesh& mesh) {
        // The pointer difference is the mesh's index in model->meshes. semiTransparent may only be
        // read once it has been decided.
        if (!mesh.semiTransDecided) GetModelMeshSemiTransState(model->header.handle, (int)(&mesh - model->meshes));
        const int list = !mesh.semiTransparent ? 0 : mesh.base->lastGroup ? 2 : 1;
        lists[list][counts[list]++] = &mesh;
      });
    } else {
      // By base material, equal keys in encounter order.
      ForEachVisibleMesh(frame, [&](ModelMesh& mesh) {
        // The material's index in the base. Every mesh goes to list 0 here, semi-transparent or
        // not, so lists 1 and 2 stay empty and a group selection of 1 draws nothing.
        const auto key = [&](const ModelMesh* m) { return m->material->base - base->materials; };
        int32_t at = 0;
        while (at < counts[0] && key(lists[0][at]) <= key(&mesh)) ++at;
        // Insertion into a sorted list: for keys 0, 2, 2, 5 a new 2 stops at position 3, and the 5
        // moves up one. The ranges overlap, hence memmove.
        std::memmove(lists[0] + at + 1, lists[0] + at, sizeof(ModelMesh*) * (size_t)(counts[0] - at));
        lists[0][at] = &mesh;
        ++counts[0];
      });
    }
  }

  // 0 draws everything, 1 only the semi-transparent lists, 2 only list 0. Semi-transparent meshes
  // follow the opaque ones, those of the last group at the very end.
  const int32_t selection = GetModelDrawSettings().meshGroupSelection;
  if (selection == 0 || selection == 2) {
    for (int32_t i = 0; i < counts[0]; ++i) Model_Hardware_DrawMesh(lists[0][i], -1);
  }
  if (selection == 0 || selection == 1) {
    for (int list = 1; list < 3; ++list) {
      for (int32_t i = 0; i < counts[list]; ++i) Model_Hardware_DrawMesh(lists[list][i], -1);
    }
  }
  Model_Hardware_RestoreWorldMatrix();
  SetAddedDrawColor(added[0], added[1], added[2]);
  model->copiesToDraw = 0;
  return 0;
}

// A changed frame takes precedence over the mesh, because recomputing the frame also recomputes
// its meshes. Only when the frame is current is the mesh combined alone.
void UpdateModelDrawState(ModelFrame* frame, ModelMesh* mesh) {
  if (!frame && mesh) frame = mesh->frame;
  if (frame && ModelChanged(frame->stateChange, frame->stateFlags)) {
    ModelRecord* model = frame->model;
    // The lowest bit of the first flag byte marks the whole model as changed: all flags are
    // cleared at once and every root's tree is recomputed.
    if (model->changeFlags && (*reinterpret_cast<const uint8_t*>(model->changeFlags) & 1)) {
      std::memset(model->changeFlags, 0, (size_t)model->changeFlagsSize);
      RecomputeSubtree(model->frames, true);
      return;
    }
    // Starts from the highest frame in an unbroken chain of changed parents, since a child's
    // result multiplies in its parent's. Beginning lower would build on an outdated parent result.
    while (frame->parent && ModelChanged(frame->parent->stateChange, frame->parent->stateFlags)) {
      frame = frame->parent;
    }
    ClearModelChangeBits(frame->stateChange, frame->stateFlags);
    RecomputeSubtree(frame, false);
    return;
  }
  if (!mesh) return;
  Combine(mesh->frame->result, mesh->own, &mesh->result);
  // Clears this mesh's bit alone; other bits in the same word stay pending.
  if (mesh->stateChange && mesh->stateFlags) *mesh->stateFlags &= ~mesh->stateChange->ownBit;
  mesh->semiTransDecided = 0;
}

// Answers 1 for semi-transparent, 0 for opaque and -1 for a bad handle or index. The decision is
// cached in the mesh until a state update resets it.
int GetModelMeshSemiTransState(int32_t handle, int meshIndex) {
  if (!IsModelSystemInitialized()) return -1;
  ModelRecord* model = CheckModelHandle(handle);
  if (!model || !model->base || meshIndex < 0 || meshIndex >= model->base->meshCount) return -1;
  ModelMesh& mesh = model->meshes[meshIndex];
  const ModelMaterial& material = *mesh.material;
  if (ModelChanged(mesh.stateChange, mesh.stateFlags)) UpdateModelDrawState(nullptr, &mesh);
  if (mesh.semiTransDecided) return mesh.semiTransparent;

  // An override of -1 means the material's own value applies.
  const int32_t mode = mesh.blendModeOverride == -1 ? material.blendMode : mesh.blendModeOverride;
  const int32_t param = mesh.blendParamOverride == -1 ? material.blendParam : mesh.blendParamOverride;
  // Only alpha blending at the full 255 can be opaque; a parameter of 128, or any other mode,
  // already makes the mesh semi-transparent.
  bool opaque = mode == kDrawBlendAlpha && param == 255;
  if (opaque) {
    if (mesh.base->usesVertexDiffuse) {
      opaque = mesh.base->vertexAlpha == 0;
    } else {
      // Both alphas must be exactly 1: a diffuse alpha of 1.0 with a scale of 0.5 is
      // semi-transparent, and so is 0.5 with a scale of 2.0.
      opaque = material.diffuse[3] == 1.0f && (!mesh.result.colorScaleInUse || mesh.result.colorScale[3] == 1.0f);
    }
  }
  opaque = opaque && mesh.result.opacity == 1.0f;
  if (opaque && material.diffuseLayerCount != 0) {
    // Only the first diffuse layer's texture has a say.
    const int32_t index = material.diffuseLayers[0].texture;
    // A slot outside the array binds nothing and so holds no semi-transparent pixel.
    if (index >= 0 && index < model->base->textureCount) opaque = !TextureSemiTransparent(model->textures[index]);
  }
  mesh.semiTransparent = opaque ? 0 : 1;
  mesh.semiTransDecided = 1;
  return mesh.semiTransparent;
}

// ---- Matrix routines ----

void TransformPointByMatrix3x4(float out[3], const float point[3], const ModelMatrix3x4* matrix) {
  // The global setting tells which of the matrix's two forms, d or f, is read, so the matrix must
  // have been filled under the same setting.
  if (GetModelDrawSettings().doublePrecisionMatrices) {
    TransformPointByMatrix3x4Double(out, point, matrix->d);
    return;
  }
  Model_TransformPoint3x4(out, point, matrix->f);
}

void TransformPointByMatrix3x4Double(float out[3], const float point[3], const double m[12]) {
  // Copied before out is written, so out and point may be the same array.
  const double x = point[0], y = point[1], z = point[2];
  for (int i = 0; i < 3; ++i) out[i] = (float)(m[i * 4] * x + m[i * 4 + 1] * y + m[i * 4 + 2] * z + m[i * 4 + 3]);
}

// Each row is four floats with the translation last: an identity rotation with translation (5, 0,
// 0) takes (1, 0, 0) to (6, 0, 0).
void Model_TransformPoint3x4(float out[3], const float point[3], const float m[12]) {
  const float x = point[0], y = point[1], z = point[2];
  float result[3];
  for (int i = 0; i < 3; ++i) result[i] = m[i * 4] * x + m[i * 4 + 1] * y + m[i * 4 + 2] * z + m[i * 4 + 3];
  std::memcpy(out, result, sizeof result);
}

// Leaves the translation out, as directions need. The length is not normalised: a matrix scaling
// by 2 doubles it.
void Model_TransformVector3x3(float out[3], const float vector[3], const float m[12]) {
  const float x = vector[0], y = vector[1], z = vector[2];
  float result[3];
  for (int i = 0; i < 3; ++i) result[i] = m[i * 4] * x + m[i * 4 + 1] * y + m[i * 4 + 2] * z;
  std::memcpy(out, result, sizeof result);
}

void Model_TransformVector3x3Double(float out[3], const float vector[3], const double m[12]) {
  const double x = vector[0], y = vector[1], z = vector[2];
  for (int i = 0; i < 3; ++i) out[i] = (float)(m[i * 4] * x + m[i * 4 + 1] * y + m[i * 4 + 2] * z);
}

// The product b * a: applied to a point, a acts first and b second. With a moving x by 2 and b
// scaling by 3, the x translation becomes 6. The local result lets out be a or b.
void MultiplyMatrix3x4(double out[12], const double a[12], const double b[12]) {
  double result[12];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Stands for the unstored fourth row (0, 0, 0, 1) of a, which brings in b's translation in
      // the last column only.
      double sum = j == 3 ? b[i * 4 + 3] : 0.0;
      for (int k = 0; k < 3; ++k) sum += b[i * 4 + k] * a[k * 4 + j];
      result[i * 4 + j] = sum;
    }
  }
  std::memcpy(out, result, sizeof result);
}

// Adds to what is there, so the caller must zero the accumulator before the first matrix.
// Translations 4 and 8 at weights 0.25 and 0.75 sum to 7.
void AddScaledMatrix3x4(double accumulator[12], const double matrix[12], float weight) {
  for (int n = 0; n < 12; ++n) accumulator[n] += (double)weight * matrix[n];
}

void AddScaledMatrix3x4Float(float accumulator[12], const float matrix[12], float weight) {
  for (int n = 0; n < 12; ++n) accumulator[n] += weight * matrix[n];
}

void DoubleMatrix3x4ToFloat(float out[12], const double matrix[12]) {
  for (int n = 0; n < 12; ++n) out[n] = (float)matrix[n];
}

void DoubleMatrix3x4ToFloatTransposed(Mat44F* out, const double m[12]) {
  for (int j = 0; j < 4; ++j) {
    // Rows become columns, so the translation ends up in out->m[3][0] to out->m[3][2].
    for (int i = 0; i < 3; ++i) out->m[j][i] = (float)m[i * 4 + j];
    out->m[j][3] = j == 3 ? 1.0f : 0.0f;
  }
}

// Gives the same transposed 4x4 layout from either precision.
void PackMatrix3x4ForShader(Mat44F* out, const ModelMatrix3x4* matrix) {
  if (GetModelDrawSettings().doublePrecisionMatrices) {
    DoubleMatrix3x4ToFloatTransposed(out, matrix->d);
    return;
  }
  const float* m = matrix->f;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 3; ++i) out->m[j][i] = m[i * 4 + j];
    out->m[j][3] = j == 3 ? 1.0f : 0.0f;
  }
}

// Drops the source's m[j][3] column, so only an affine matrix, where it is (0, 0, 0, 1), comes
// through without loss.
void CopyMatrix3x4Transposed(double out[12], const Mat44D* source) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) out[i * 4 + j] = source->m[j][i];
  }
}

}  // namespace ReRaz
