/*
 * Builds linked model base and model records in memory from a FixturePlan and supplies a model
 * back end that only records its calls. BuildModelBase comes first; BuildModel then takes its
 * handle together with the same plan, since it indexes the plan by the base's counts.
 * SetListGeometry and SetFrameMatrices can afterwards swap in test geometry and matrices whose
 * memory belongs to a GeometryStore, so that store has to outlive their use. The back end
 * functions write to one shared log, which ModelTest::SetUp clears once the fakes, the graphics
 * and the model system are running.
 */
#include "ModelFixture.h"

#include <cstring>

#include "Core/RzMemory.h"
#include "Model/RzModelVertex.h"

using namespace ReRaz;

namespace rzmodel {

namespace {

// Hands out zeroed, 16-byte aligned pieces of one data block.
class Carver {
 public:
  // First pass of two: the reservations are summed before Allocate, and the later Takes must stay
  // within them, type by type and count by count.
  template <class T>
  void Reserve(size_t count) {
    // Rounds each piece up to a multiple of 16 so the next one starts aligned: 20 bytes become (20
    // + 15) & ~15 = 32.
    size_ += (sizeof(T) * count + 15) & ~size_t{15};
  }
  void* Allocate() {
    // A plan that reserves nothing still gets a 16-byte block, so dataBlock is requested with a
    // real size.
    block_ = static_cast<uint8_t*>(RZ_CALLOC(size_ ? size_ : 16));
    return block_;
  }
  // Second pass: hands out the next piece with the same rounding as Reserve. The piece is part of
  // the block and must not be freed by itself; a count of 0 returns the current position without
  // advancing.
  template <class T>
  T* Take(size_t count) {
    T* piece = reinterpret_cast<T*>(block_ + used_);
    used_ += (sizeof(T) * count + 15) & ~size_t{15};
    return piece;
  }

 private:
  size_t size_ = 0, used_ = 0;
  uint8_t* block_ = nullptr;
};

// A zeroed heap block of its own, freed separately, unlike the pieces a Carver hands out.
void* Owned(size_t size) { return RZ_CALLOC(size); }

// Links are added at the front, so the one made last is returned first; a length of 0 gives null.
ModelChainBlock* Chain(int length) {
  ModelChainBlock* first = nullptr;
  for (int i = 0; i < length; ++i) {
    auto* link = static_cast<ModelChainBlock*>(Owned(sizeof(ModelChainBlock)));
    link->next = first;
    first = link;
  }
  return first;
}

ModelChainedBlock* Chained() {
  auto* block = static_cast<ModelChainedBlock*>(Owned(sizeof(ModelChainedBlock)));
  block->chain = Chain(2);
  return block;
}

int TotalLists(const FixturePlan& plan) {
  int total = 0;
  for (const FixtureMesh& mesh : plan.meshes) total += mesh.triangleLists;
  return total;
}

// Climbs from frame through its parents until it meets ancestor. A frame counts as below itself:
// with parents 2 -> 1 -> 0, (2, 0) and (2, 2) are true and (0, 2) is false. The parents must not
// form a loop, or the climb would not end.
bool Below(const FixturePlan& plan, int frame, int ancestor) {
  for (int f = frame; f >= 0; f = plan.frames[(size_t)f].parent) {
    if (f == ancestor) return true;
  }
  return false;
}

// The records start zeroed, which would mean invisible, opacity 0 and colour scale 0; this sets
// the neutral values instead.
void SetAll(ModelDrawValues* values) {
  values->visible = 1;
  values->opacity = 1.0f;
  for (float& k : values->colorScale) k = 1.0f;
}

}  // namespace

// The cast does not look at the handle's type, so the caller must pass a handle of the matching
// kind.
ModelBaseRecord* Base(int32_t handle) { return reinterpret_cast<ModelBaseRecord*>(GetHandleRecord(handle)); }
ModelRecord* Model(int32_t handle) { return reinterpret_cast<ModelRecord*>(GetHandleRecord(handle)); }

// Returns the new handle, or -1 if none could be allocated. Frame and material numbers in the
// plan's meshes are used as array indices and must be in range.
int32_t BuildModelBase(const FixturePlan& plan) {
  const int32_t handle = AllocTypedHandle(kModelBaseHandleType, 0, -1);
  if (handle < 0) return -1;
  ModelBaseRecord* base = Base(handle);
  const size_t frames = plan.frames.size(), meshes = plan.meshes.size(), lists = (size_t)TotalLists(plan);
  Carver carver;
  carver.Reserve<ModelBaseFrame>(frames);
  carver.Reserve<ModelBaseMaterial>((size_t)plan.materials);
  carver.Reserve<ModelBaseMesh>(meshes);
  carver.Reserve<ModelBaseTriangleList>(lists);
  // Reserved for each plan, though it is taken only when sideBlocks is set; the Take must not run
  // past the block.
  carver.Reserve<ModelBaseExtraRecord>(1);
  base->dataBlock = carver.Allocate();
  base->frameCount = (int32_t)frames;
  base->frames = carver.Take<ModelBaseFrame>(frames);
  base->materialCount = plan.materials;
  base->materials = carver.Take<ModelBaseMaterial>((size_t)plan.materials);
  base->meshCount = (int32_t)meshes;
  base->meshes = carver.Take<ModelBaseMesh>(meshes);
  base->triangleListCount = (int32_t)lists;
  base->triangleLists = carver.Take<ModelBaseTriangleList>(lists);
  // The base starts with one use of its own; BuildModel adds one for each model made from it.
  base->useCount = 1;
  base->copyMode = plan.copyMode;
  base->sortedMeshOrder = plan.sortedMeshOrder;

  for (size_t f = 0; f < frames; ++f) {
    ModelBaseFrame& frame = base->frames[f];
    std::memcpy(frame.boxMin, plan.frames[f].boxMin, sizeof frame.boxMin);
    std::memcpy(frame.boxMax, plan.frames[f].boxMax, sizeof frame.boxMax);
    frame.noCulling = plan.frames[f].noCulling;
    frame.shapeCount = plan.frames[f].shapeCount;
    // Room for three vertices at 36 bytes each, the nine floats per vertex that SetListGeometry
    // also lays out.
    frame.normals = Owned(36 * 3);
    frame.normalsOwned = 1;
  }
  int list = 0;
  for (size_t m = 0; m < meshes; ++m) {
    const FixtureMesh& given = plan.meshes[m];
    ModelBaseMesh& mesh = base->meshes[m];
    ModelBaseFrame& frame = base->frames[given.frame];
    // A frame keeps just its first mesh and a count, which describe a run in the mesh array only
    // if the plan lists the frame's meshes side by side.
    if (frame.meshCount++ == 0) frame.firstMesh = &mesh;
    mesh.frame = &frame;
    mesh.material = &base->materials[given.material];
    mesh.usesVertexDiffuse = given.usesVertexDiffuse;
    mesh.vertexAlpha = given.vertexAlpha;
    mesh.lastGroup = (uint8_t)given.lastGroup;
    mesh.vertexCount = 3;
    mesh.vertexRecordSize = (int32_t)sizeof(ModelBaseMeshVertex);
    mesh.vertices = Owned(sizeof(ModelBaseMeshVertex) * 3);
    mesh.verticesOwned = 1;
    mesh.triangleListCount = given.triangleLists;
    // The list counter runs on across meshes: with 2 lists in the first mesh and 1 in the second,
    // they start at lists 0 and 2.
    mesh.firstTriangleList = &base->triangleLists[list];
    for (int i = 0; i < given.triangleLists; ++i, ++list) {
      ModelBaseTriangleList& l = base->triangleLists[list];
      l.mesh = &mesh;
      l.vertexCount = 3;
      l.meshVertexIndex = static_cast<uint32_t*>(Owned(sizeof(uint32_t) * 3));
      l.meshVertexIndexOwned = 1;
      l.positions = Owned(32 * 3 + 16);
      l.positionsOwned = 1;
    }
  }
  base->textureCount = (int32_t)plan.textures.size();
  if (!plan.textures.empty()) {
    // The textures get a separate block with an owned flag instead of a piece of dataBlock.
    base->textures = static_cast<ModelBaseTexture*>(Owned(sizeof(ModelBaseTexture) * plan.textures.size()));
    base->texturesOwned = 1;
  }
  for (size_t t = 0; t < plan.textures.size(); ++t) {
    ModelBaseTexture& texture = base->textures[t];
    texture.graph = -1;
    texture.semiTransparent = plan.textures[t].semiTransparent;
    texture.alternate = plan.textures[t].alternate;
    texture.alternateSemiTransparent = plan.textures[t].alternateSemiTransparent;
    // With sideBlocks the optional pointers get small separate blocks, so code that releases a
    // base has something to release behind them.
    if (plan.sideBlocks) {
      for (ModelOwnedPair* pair : {&texture.pair0, &texture.pair1, &texture.pair2}) {
        pair->owned = 1;
        pair->blocks[0] = Owned(8);
        pair->blocks[1] = Owned(8);
      }
      texture.single1 = Owned(8);
      texture.single2 = Owned(8);
    }
  }
  if (plan.sideBlocks) {
    base->secondDataBlock = Owned(64);
    base->secondDataValues[8] = 7;
    base->extraRecordCount = 1;
    base->extraRecords = carver.Take<ModelBaseExtraRecord>(1);
    base->extraRecords[0] = {1, {Owned(8), Owned(8)}};
    base->blockChain = Chain(3);
  }
  return handle;
}

// Returns -1 if the base handle has no record or no model handle is available. The plan must be
// the one the base was built from.
int32_t BuildModel(int32_t baseHandle, const FixturePlan& plan) {
  ModelBaseRecord* base = Base(baseHandle);
  if (!base) return -1;
  const int32_t handle = AllocTypedHandle(kModelHandleType, 0, -1);
  if (handle < 0) return -1;
  ModelRecord* model = Model(handle);
  const size_t frames = (size_t)base->frameCount, meshes = (size_t)base->meshCount;
  const size_t lists = (size_t)base->triangleListCount, slots = (size_t)plan.attachments;
  Carver carver;
  carver.Reserve<ModelFrame>(frames);
  carver.Reserve<ModelMesh>(meshes);
  // One material per mesh, not per base material, so meshes sharing a base material can still
  // differ in alpha, blending and texture.
  carver.Reserve<ModelMaterial>(meshes);
  carver.Reserve<ModelTriangleList>(lists);
  carver.Reserve<ModelChangeInfo>(frames + meshes);
  // Two mask words for each frame plus two for the model's change flags: 3 frames need 8 words,
  // with the flags in words 6 and 7.
  carver.Reserve<uint32_t>(2 * frames + 2);
  carver.Reserve<ModelFrameAnimTrack>(frames * slots);
  model->dataBlock = carver.Allocate();
  model->frames = carver.Take<ModelFrame>(frames);
  model->meshes = carver.Take<ModelMesh>(meshes);
  ModelMaterial* materials = carver.Take<ModelMaterial>(meshes);
  model->triangleLists = carver.Take<ModelTriangleList>(lists);
  ModelChangeInfo* infos = carver.Take<ModelChangeInfo>(frames + meshes);
  // Word 0: bit 0 "everything", bit f + 1 frame f; word 1: bit m mesh m.
  uint32_t* masks = carver.Take<uint32_t>(2 * frames + 2);
  // One 32-bit word for frames, with bit 0 taken, and one for meshes limit a plan to 31 frames and
  // 32 meshes.
  model->changeFlags = masks + 2 * frames;
  model->changeFlagsSize = 8;
  model->frameTracks = carver.Take<ModelFrameAnimTrack>(frames * slots);

  model->base = base;
  model->baseHandle = baseHandle;
  SetAll(&model->own);
  // A model counts both as a use of the base and as one of its models, then joins the tail of the
  // base's doubly linked model list.
  ++base->useCount;
  ++base->modelCount;
  model->previousModel = base->lastModel;
  if (base->lastModel) base->lastModel->nextModel = model;
  base->lastModel = model;
  if (!base->firstModel) base->firstModel = model;

  ModelFrame* lastTop = nullptr;
  for (size_t f = 0; f < frames; ++f) {
    ModelFrame& frame = model->frames[f];
    frame.model = model;
    frame.base = &base->frames[f];
    // Ones on the diagonal of a matrix with rows of four, the rest being zero already: an identity
    // without translation.
    frame.world.f[0] = frame.world.f[5] = frame.world.f[10] = 1.0f;
    SetAll(&frame.own);
    SetAll(&frame.result);
    const int parent = plan.frames[f].parent;
    // A child walks its parent's sibling links to the null at the end and hooks in there, so
    // children keep the plan's order.
    ModelFrame** link = parent >= 0 ? &model->frames[parent].firstChild : &lastTop;
    if (parent >= 0) {
      frame.parent = &model->frames[parent];
      while (*link) link = &(*link)->nextSibling;
      *link = &frame;
    } else {
      // Top-level frames have no parent to start from, so they are chained through the last one
      // seen.
      if (lastTop) lastTop->nextSibling = &frame;
      lastTop = &frame;
    }
    uint32_t* mask = masks + 2 * f;
    // Marks the frame and all its descendants, shifted by one because bit 0 is taken. In a chain 0
    // -> 1 -> 2, frame 1 gets bits 2 and 3, which is 12.
    for (size_t g = 0; g < frames; ++g) {
      if (Below(plan, (int)g, (int)f)) mask[0] |= 1u << (g + 1);
    }
    // Meshes hanging on the frame or on a descendant go into the second word.
    for (size_t m = 0; m < meshes; ++m) {
      if (Below(plan, plan.meshes[m].frame, (int)f)) mask[1] |= 1u << m;
    }
    // The mask covers both words, while the last value is the frame's own bit in word 0, the word
    // stateFlags points to.
    infos[f] = {mask, 2, 1u << (f + 1)};
    frame.stateChange = &infos[f];
    frame.stateFlags = &model->changeFlags[0];
  }
  for (size_t m = 0; m < meshes; ++m) {
    const FixtureMesh& given = plan.meshes[m];
    ModelMesh& mesh = model->meshes[m];
    ModelFrame& frame = model->frames[given.frame];
    if (!frame.firstMesh) frame.firstMesh = &mesh;
    mesh.frame = &frame;
    mesh.base = &base->meshes[m];
    mesh.material = &materials[m];
    mesh.blendModeOverride = mesh.blendParamOverride = -1;
    SetAll(&mesh.own);
    SetAll(&mesh.result);
    // Nothing lies below a mesh, so it has no mask, just its own bit in word 1.
    infos[frames + m] = {nullptr, 1, 1u << m};
    mesh.stateChange = &infos[frames + m];
    mesh.stateFlags = &model->changeFlags[1];
    // The base pointer is turned back into an index and applied to the model's own array, so a
    // mesh starting at base list 2 starts at model list 2.
    mesh.firstTriangleList = &model->triangleLists[base->meshes[m].firstTriangleList - base->triangleLists];
    ModelMaterial& material = materials[m];
    material.base = mesh.base->material;
    material.diffuse[3] = given.diffuseAlpha;
    material.blendMode = given.blendMode;
    material.blendParam = given.blendParam;
    // A negative texture number means no texture: the layer count stays 0.
    if (given.texture >= 0) {
      material.diffuseLayerCount = 1;
      material.diffuseLayers[0].texture = given.texture;
    }
  }
  for (size_t l = 0; l < lists; ++l) {
    model->triangleLists[l].mesh = &model->meshes[base->triangleLists[l].mesh - base->meshes];
  }
  if (base->textureCount) {
    model->textures = static_cast<ModelTexture*>(Owned(sizeof(ModelTexture) * (size_t)base->textureCount));
    model->texturesOwned = 1;
    for (int32_t t = 0; t < base->textureCount; ++t) {
      model->textures[t].base = &base->textures[t];
      model->textures[t].ownGraph = -1;
    }
  }
  model->attachmentCount = plan.attachments;
  if (slots) model->attachments = static_cast<ModelAnimAttachment*>(Owned(sizeof(ModelAnimAttachment) * slots));
  // This branch writes to frame 0 and mesh 0, so the plan needs at least one of each.
  if (plan.sideBlocks) {
    model->aux.present[0] = model->aux.present[3] = 1;
    model->aux.blocks[0] = Owned(8);
    model->aux.blocks[3] = Owned(8);
    model->frames[0].aux.present[1] = 1;
    model->frames[0].aux.blocks[1] = Owned(8);
    model->meshes[0].aux.present[1] = 1;
    model->meshes[0].aux.blocks[1] = Owned(8);
    model->chained = Chained();
    model->meshes[0].chained = Chained();
    model->frames[0].chained = Chained();
    for (int32_t t = 0; t < base->textureCount; ++t) {
      ModelTexture& texture = model->textures[t];
      texture.ownImage = 1;
      texture.ownBlocksA[0] = Owned(8);
      texture.ownBlocksB[2] = Owned(8);
    }
    if (slots) {
      // Slot 0 drives frame 0.
      auto* data = static_cast<ModelAnimDescription*>(Owned(sizeof(ModelAnimDescription) + sizeof(ModelFrame*)));
      data->entryCount = 1;
      // The pointer array sits directly behind the description in the same block, so the two are
      // allocated and freed together.
      data->entries = reinterpret_cast<ModelFrame**>(data + 1);
      data->entries[0] = &model->frames[0];
      model->attachments[0] = {1, 0, data};
      model->frameTracks[0].present = 1;
      model->usedAttachments = 1;
    }
  }
  return handle;
}

// Gives one triangle list its geometry and also replaces the vertices of its mesh and the normals
// and positions of its frame. Where lists share a mesh or frame, the last call decides the shared
// data.
void SetListGeometry(ModelBaseRecord* base, int index, const ListGeometry& g, GeometryStore* store) {
  ModelBaseTriangleList& list = base->triangleLists[index];
  ModelBaseMesh& mesh = *list.mesh;
  ModelBaseFrame& frame = *mesh.frame;
  const size_t count = g.vertices.size();
  // What the fixture made goes now; the store holds the rest.
  if (mesh.verticesOwned) RZ_FREE(mesh.vertices);
  if (frame.normalsOwned) RZ_FREE(frame.normals);
  if (list.meshVertexIndexOwned) RZ_FREE(list.meshVertexIndex);
  if (list.positionsOwned) RZ_FREE(list.positions);
  // Clearing the flags keeps a second call from freeing memory that now belongs to the store.
  mesh.verticesOwned = frame.normalsOwned = list.meshVertexIndexOwned = list.positionsOwned = 0;

  list.vertexType = (uint16_t)g.vertexType;
  list.vertexCount = (int32_t)count;
  list.copiesPerDraw = g.copiesPerDraw;
  list.boneCount = (int32_t)g.bones.size();
  for (size_t k = 0; k < g.bones.size(); ++k) list.bones[k] = g.bones[k];
  list.type3Pairs = (uint32_t)g.pairs;
  // 32 fixed bytes, then 8 per pair for a bone number and its weight: 3 pairs make 56 bytes.
  list.type3RecordSize = (uint16_t)(32 + 8 * g.pairs);
  mesh.material->normalMap = (uint32_t)g.normalMap;
  mesh.uvSetCount = g.uvSets;
  mesh.vertexCount = (int32_t)count;
  // The UV sets follow 20 fixed bytes at 8 bytes each, so two sets give 36; a negative count is
  // treated as none.
  mesh.vertexRecordSize = 20 + 8 * (g.uvSets > 0 ? g.uvSets : 0);
  mesh.vertices = store->Make<uint8_t>(count * (size_t)mesh.vertexRecordSize);
  frame.normals = store->Make<float>(count * 9);
  frame.positionStride = 16;
  frame.positions = store->Make<float>(count * 4);
  list.meshVertexIndex = store->Make<uint32_t>(count);
  // The layout is worked out from the list, so its type, bones and pair fields have to be filled
  // in before this call.
  const ModelPositionLayout layout = GetModelPositionLayout(list);
  auto* records = store->Make<uint8_t>(count * (size_t)layout.size);
  list.positions = records;
  for (size_t i = 0; i < count; ++i) {
    const FixtureVertex& v = g.vertices[i];
    // Vertex, position and normal i belong together one to one; nothing is shared between
    // vertices.
    list.meshVertexIndex[i] = (uint32_t)i;
    // The record size depends on the UV count, so vertices are reached by byte offset, not by
    // indexing the struct type.
    auto* vertex = reinterpret_cast<ModelBaseMeshVertex*>(static_cast<uint8_t*>(mesh.vertices) +
                                                          i * (size_t)mesh.vertexRecordSize);
    vertex->positionIndex = vertex->normalIndex = (uint32_t)i;
    std::memcpy(vertex->diffuse, v.bgra, 4);
    std::memcpy(vertex->specular, v.bgra, 4);
    for (int k = 0; k < g.uvSets; ++k) std::memcpy(reinterpret_cast<uint8_t*>(vertex) + 20 + 8 * k, v.uv[k], 8);
    float* normal = static_cast<float*>(frame.normals) + 9 * i;
    // The tangent and binormal are the same constants for each vertex; only the normal comes from
    // the input.
    const float tangent[3] = {0.25f, 0.5f, 0.75f}, binormal[3] = {-1, -2, -3};
    std::memcpy(normal, v.normal, 12);
    std::memcpy(normal + 3, tangent, 12);
    std::memcpy(normal + 6, binormal, 12);
    std::memcpy(static_cast<float*>(frame.positions) + 4 * i, v.position, 12);
    uint8_t* record = records + i * (size_t)layout.size;
    std::memcpy(record + layout.position, v.position, 12);
    std::memcpy(record + layout.normal, v.normal, 12);
    // A negative offset means the layout has no such field, so nothing is written for it.
    if (layout.bones0 >= 0) {
      std::memcpy(record + layout.bones0, v.bones, 4);
      std::memcpy(record + layout.weights0, v.weights, 16);
    }
    if (layout.bones1 >= 0) {
      std::memcpy(record + layout.bones1, v.bones + 4, 4);
      std::memcpy(record + layout.weights1, v.weights + 4, 16);
    }
    for (int k = 0; k < g.pairs; ++k) {
      // The input marks an unused bone with 255 in a byte, while the record holds a 32-bit number
      // and uses -1.
      const int32_t bone = v.bones[k] == 255 ? -1 : v.bones[k];
      std::memcpy(record + 32 + 8 * k, &bone, 4);
      std::memcpy(record + 36 + 8 * k, &v.weights[k], 4);
    }
  }
  // The count is stored in 16 bits, so a list can hold at most 65535 indices.
  list.indexCount = (uint16_t)g.indices.size();
  list.indices = store->Make<uint16_t>(g.indices.size());
  if (!g.indices.empty()) std::memcpy(list.indices, g.indices.data(), g.indices.size() * 2);
  list.outlineIndexCount = (uint16_t)g.outline.size();
  list.outlineIndices = store->Make<uint16_t>(g.outline.size());
  if (!g.outline.empty()) std::memcpy(list.outlineIndices, g.outline.data(), g.outline.size() * 2);
}

// Gives a frame count identity matrices. The entry count goes into the base frame, so other models
// of the same base see it too, and model->matrices points to the array of the latest call.
void SetFrameMatrices(ModelRecord* model, int frame, int count, GeometryStore* store) {
  ModelFrame& f = model->frames[frame];
  f.base->skinningEntryCount = count;
  model->matrices = store->Make<ModelMatrix3x4>((size_t)count);
  f.skinning = store->Make<ModelMatrix3x4*>((size_t)count);
  for (int i = 0; i < count; ++i) {
    ModelMatrix3x4& m = model->matrices[i];
    m = {};
    m.f[0] = m.f[5] = m.f[10] = 1.0f;
    // The frame holds pointers into the matrix array, so changing model->matrices[i] later also
    // changes what the frame sees.
    f.skinning[i] = &m;
  }
}

// Hands over the frame's change info, whose mask from BuildModel also names the frames and meshes
// below it.
void MarkFrame(ModelRecord* model, int frame) {
  SetModelChangeBits(model->frames[frame].stateChange, model->frames[frame].stateFlags);
}

// A mesh's change info has no mask, so just the mesh's own bit is involved.
void MarkMesh(ModelRecord* model, int mesh) {
  SetModelChangeBits(model->meshes[mesh].stateChange, model->meshes[mesh].stateFlags);
}

}  // namespace rzmodel

namespace rzmodel {

ModelCallLog& Log() {
  static ModelCallLog log;
  return log;
}

namespace {

void Note(const char* name) { Log().calls.emplace_back(name); }
void Note(const char* name, int32_t handle) {
  Log().calls.push_back(std::string(name) + "(" + std::to_string(handle) + ")");
}

int SetupMeshDrawState(ModelRecord*) { return Note("SetupMeshDrawState"), 0; }
// Keeps the mesh pointer beside the call name, so a test can check which meshes were drawn and in
// what order.
int DrawMesh(ModelMesh* mesh, int) {
  Log().drawn.push_back(mesh);
  return Note("DrawMesh"), 0;
}
int RestoreWorldMatrix() { return Note("RestoreWorldMatrix"), 0; }
int RefreshModelVertices(int32_t model) { return Note("RefreshModelVertices", model), 0; }
// Arguments 5, 0 and 1 are logged as "SetupModelBaseBuffers(5,0,1)".
int SetupModelBaseBuffers(int32_t base, uint32_t argument, int loadingThread) {
  Log().calls.push_back("SetupModelBaseBuffers(" + std::to_string(base) + "," + std::to_string(argument) + "," +
                        std::to_string(loadingThread) + ")");
  return 0;
}
int SetupModelBuffers(int32_t model, int) { return Note("SetupModelBuffers", model), 0; }
int NoOp(ModelBaseRecord*) { return Note("NoOp"), 0; }
int FreeTriangleListWork(ModelBaseTriangleList*) { return Note("FreeTriangleListWork"), 0; }
int ReleaseModelBaseBuffers(int32_t base) { return Note("ReleaseModelBaseBuffers", base), 0; }
int ReleaseModelBuffers(int32_t model) { return Note("ReleaseModelBuffers", model), 0; }
int FreeCommonBuffer() { return Note("FreeCommonBuffer"), 0; }

}  // namespace

const ModelBackEndOps* RecordingModelOps() {
  static const ModelBackEndOps ops = [] {
    ModelBackEndOps o{};
    o.name = "recording";
// Expands to one assignment per entry of the operations list, so each function above must carry
// exactly its member's name; a missing one stops the build.
#define RZ_RECORDING_MEMBER(Need, Answer, R, Name, Params, Args) o.Name = Name;
    RZ_MODEL_BACKEND_OPS(RZ_RECORDING_MEMBER)
#undef RZ_RECORDING_MEMBER
    return o;
  }();
  return &ops;
}

}  // namespace rzmodel

#include "FakeGraphics.h"

namespace rzmodel {

void ModelTest::SetUp() {
  rzfake::InstallFakes();
  rzfake::StartGraphicsWithFakes();
  // The recording operations are put in place before the model system starts, so it starts with
  // them available.
  SetModelBackEndOverride(kGraphicsBackEndD3D11, RecordingModelOps());
  ASSERT_EQ(InitializeModelSystem(), 0);
  ASSERT_TRUE(IsModelSystemInitialized());
  // Cleared last, so calls made during setup do not appear in a test's log.
  Log() = {};
}

void ModelTest::TearDown() {
  // Undoes SetUp in reverse: the model system ends while the recording operations and the fake
  // graphics are still there.
  TerminateModelSystem();
  SetModelBackEndOverride(kGraphicsBackEndD3D11, nullptr);
  rzfake::StopGraphics();
  rzfake::RemoveFakes();
  // These globals outlive a test, so they are reset here to keep settings and a pending draw from
  // reaching the next one.
  GetModelDrawSettings() = {};
  PendingModelDraw = nullptr;
}

}  // namespace rzmodel
