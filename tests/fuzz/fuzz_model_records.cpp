// Random model records through the vertex work the model back ends share:
// the Direct3D 11 writer of every copy of a list with its index runs and its
// CPU-skinned source, CPU skinning in both precisions, and the shape refresh
// handing each list to both back ends' CPU writers. The records keep what a
// model creator guarantees (indices into their own arrays, type-3 records
// that hold their pairs); what the back ends must guard against is random:
// bones outside the table, shape targets past their mesh or meshes outside
// the base, odd floats, rates and modes. Every write lands in a block of
// exactly its size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzModel.h"
#include "D3D11/RzModelD3D11Vertex.h"
#include "D3D9/RzModelD3D9Vertex.h"
#include "Model/RzModelVertex.h"

using namespace ReRaz;

namespace {

constexpr int kMaxMeshes = 3;

struct Records {
  ModelBaseRecord base{};
  ModelBaseFrame baseFrame{};
  ModelBaseMaterial materials[kMaxMeshes]{};
  ModelBaseMesh meshes[kMaxMeshes]{};
  ModelBaseMesh strayMesh{};  // a shape target outside the base's meshes
  ModelBaseTriangleList lists[kMaxMeshes]{};
  std::vector<ModelBaseShape> shapes;
  std::vector<std::vector<ModelBaseShapeMesh>> shapeMeshes;
  std::vector<std::vector<ModelBaseShapeVertex>> shapeVertices;
  std::vector<std::vector<uint8_t>> meshVertices;
  std::vector<std::vector<uint32_t>> meshVertexIndex;
  std::vector<std::unique_ptr<ExactBlock>> blocks;
  std::vector<uint8_t> positions;
  std::vector<float> normals;

  ModelRecord model{};
  ModelFrame frame{};
  ModelMesh modelMeshes[kMaxMeshes]{};
  ModelTriangleList modelLists[kMaxMeshes]{};
  std::vector<ModelShape> modelShapes;
  std::vector<std::vector<ModelShapeVertex>> morphed;
  std::vector<ModelAnimAttachment> attachments;
  std::vector<ModelFrameAnimTrack> tracks;
  std::vector<std::vector<float>> trackRates;
  std::vector<ModelMatrix3x4> matrices;
  std::vector<ModelMatrix3x4*> table;

  uint8_t* Block(size_t bytes) {
    blocks.push_back(std::make_unique<ExactBlock>(bytes));
    return blocks.back()->data();
  }
};

uint32_t RecordSize(const ModelBaseTriangleList& list) { return (uint32_t)GetModelPositionLayout(list).size; }

// One list of mesh m: positions, bones and pairs at random, indices into
// the mesh and the frame's matrix table.
void MakeList(FuzzInput& in, Records& r, int m) {
  ModelBaseTriangleList& list = r.lists[m];
  list.mesh = &r.meshes[m];
  list.vertexType = (uint16_t)(in.Byte() % 5);  // 4: drawn by nobody
  list.vertexCount = 1 + in.Byte() % 16;
  list.type3Pairs = in.Byte() % 9;
  // The creator sizes a type-3 record to hold its pairs behind position and normal.
  list.type3RecordSize = (uint16_t)(32 + 8 * list.type3Pairs + 4 * (in.Byte() % 4));
  list.boneCount = in.Byte() % 60;
  for (int32_t& b : list.bones) b = (int8_t)in.Byte() % 12;
  list.copiesPerDraw = 1 + in.Byte() % 4;
  std::vector<uint32_t>& index = r.meshVertexIndex.emplace_back((size_t)list.vertexCount);
  for (uint32_t& i : index) i = in.Byte() % (uint32_t)list.mesh->vertexCount;
  list.meshVertexIndex = index.data();

  const uint32_t size = RecordSize(list);
  uint8_t* records = r.Block((size_t)size * list.vertexCount);
  list.positions = records;
  for (int32_t v = 0; v < list.vertexCount; ++v) {
    uint8_t* record = records + (size_t)size * v;
    for (uint32_t b = 0; b < size; ++b) record[b] = in.Byte();
    const ModelPositionLayout layout = GetModelPositionLayout(list);
    FillFloats(in, record + layout.position, 3);
    FillFloats(in, record + layout.normal, 3);
    if (layout.weights0 >= 0) FillFloats(in, record + layout.weights0, 4);
    if (layout.weights1 >= 0) FillFloats(in, record + layout.weights1, 4);
    if (list.vertexType == 3) {
      for (uint32_t k = 0; k < list.type3Pairs; ++k) {
        const int32_t bone = (int8_t)in.Byte() % 12;  // -1 ends the run; the table has up to 8
        const uint8_t pick = in.Byte();
        const float weight = pick < 64 ? 1.0f : pick < 128 ? 0.0f : AnyFloat(in);
        std::memcpy(record + 32 + 8 * k, &bone, 4);
        std::memcpy(record + 36 + 8 * k, &weight, 4);
      }
    }
  }
  const int triangles = in.Byte() % 7, outline = in.Byte() % 5;
  list.indexCount = (uint16_t)triangles;
  list.outlineIndexCount = (uint16_t)outline;
  uint16_t* indices = reinterpret_cast<uint16_t*>(r.Block(2 * (size_t)(triangles + outline)));
  for (int k = 0; k < triangles + outline; ++k) indices[k] = (uint16_t)(in.Byte() % list.vertexCount);
  list.indices = triangles ? indices : nullptr;
  list.outlineIndices = outline ? indices + triangles : nullptr;
}

// The frame's shapes: mesh offsets with targets inside and past their mesh,
// meshes of the base and one outside it, rates and modes at random.
void MakeShapes(FuzzInput& in, Records& r, int meshCount) {
  const int shapeCount = in.Byte() % 4;
  r.baseFrame.shapeCount = shapeCount;
  r.shapes.resize((size_t)shapeCount);
  r.shapeMeshes.resize((size_t)shapeCount);
  for (int j = 0; j < shapeCount; ++j) {
    const int targets = in.Byte() % 4;
    for (int k = 0; k < targets; ++k) {
      ModelBaseShapeMesh target{};
      const uint8_t pick = in.Byte();
      target.target = pick < 16 ? &r.strayMesh : &r.meshes[pick % meshCount];
      std::vector<ModelBaseShapeVertex>& offsets = r.shapeVertices.emplace_back(in.Byte() % 8);
      for (ModelBaseShapeVertex& o : offsets) {
        o.target = (int8_t)in.Byte() % (target.target->vertexCount + 3);
        FillFloats(in, o.position, 3);
        FillFloats(in, o.normal, 3);
      }
      target.vertexCount = (uint32_t)offsets.size();
      target.vertices = offsets.data();
      r.shapeMeshes[(size_t)j].push_back(target);
    }
    r.shapes[(size_t)j] = ModelBaseShape{targets, r.shapeMeshes[(size_t)j].data()};
  }
  r.modelShapes.resize((size_t)shapeCount);
  for (int j = 0; j < shapeCount; ++j) {
    ModelShape& s = r.modelShapes[(size_t)j];
    s.base = in.Byte() < 16 ? nullptr : &r.shapes[(size_t)j];
    s.rateMode = in.Byte() % 3;
    s.rate = AnyFloat(in);
  }
  const int attachments = in.Byte() % 3;
  r.model.attachmentCount = attachments;
  r.attachments.resize((size_t)attachments);
  r.tracks.resize((size_t)attachments);
  for (int a = 0; a < attachments; ++a) {
    r.attachments[(size_t)a].inUse = 1;
    r.attachments[(size_t)a].shapeExclusion = in.Byte() & 1;
    ModelFrameAnimTrack& track = r.tracks[(size_t)a];
    track.present = in.Byte() & 1;
    track.blendRate = AnyFloat(in);
    if (in.Byte() & 1) {
      std::vector<float>& rates = r.trackRates.emplace_back((size_t)shapeCount);
      FillFloats(in, rates.data(), rates.size());
      track.shapeRates = rates.data();
    }
  }
  r.model.attachments = r.attachments.data();
  r.model.frameTracks = r.tracks.data();
}

Records* g_Refreshing;

// Both back ends' CPU writers for a refreshed list, into blocks of exactly
// the list's size.
void WriteRefreshed(const ModelRefreshList& item) {
  const ModelBaseTriangleList& list = *item.base;
  const ModelBaseRecord& base = *item.model->base;
  if (list.vertexType == 3) {
    Model_D3D11_WriteRefreshedPositions(item);
  } else if (const int type = Model_D3D11_ListChainType(base, list); type >= 0) {
    const int stride = Model_D3D11_VertexSize(list.mesh->material->normalMap != 0, type);
    Model_D3D11_WriteListCopy(base.copyMode, list, 0, g_Refreshing->Block((size_t)stride * list.vertexCount),
                              Model_D3D11_ShapePosition, item.mesh);
  }
  if (const int kind = Model_D3D9_ListKind(base, list); kind >= 0) {
    const uint32_t stride = Model_D3D9_Stride(kind, Model_D3D9_ListTangentFrame(list),
                                              Model_D3D9_SlotUvSets(list.mesh->uvSetCount));
    Model_D3D9_WriteListVertices({&base, &list, item.mesh->shapeVertices,
                                  g_Refreshing->Block((size_t)stride * list.vertexCount), stride});
  }
  if (item.own->d3d9SkinCopy) Model_D3D9_WriteSkinCopyPositions(list, item.mesh->shapeVertices, item.own->d3d9SkinCopy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  Records r;
  const int meshCount = 1 + in.Byte() % kMaxMeshes;
  ModelBaseRecord& base = r.base;
  base.copyMode = in.Byte() & 1;
  base.frameCount = 1;
  base.frames = &r.baseFrame;
  base.meshCount = meshCount;
  base.meshes = r.meshes;
  base.materialCount = meshCount;
  base.materials = r.materials;
  base.triangleListCount = meshCount;
  base.triangleLists = r.lists;

  // The frame's positions and normals, the meshes' vertices into them.
  ModelBaseFrame& frame = r.baseFrame;
  const uint32_t positionCount = 1 + in.Byte() % 16, normalCount = 1 + in.Byte() % 8;
  frame.positionStride = 12 + 4 * (in.Byte() % 4);
  r.positions.resize((size_t)frame.positionStride * positionCount);
  FillFloats(in, r.positions.data(), r.positions.size() / 4);
  r.normals.resize(9 * (size_t)normalCount);
  FillFloats(in, r.normals.data(), r.normals.size());
  frame.positions = r.positions.data();
  frame.normals = r.normals.data();
  frame.meshCount = meshCount;
  frame.firstMesh = r.meshes;
  r.strayMesh.vertexCount = 4;
  for (int m = 0; m < meshCount; ++m) {
    ModelBaseMesh& mesh = r.meshes[m];
    r.materials[m].type = in.Byte() % 4;
    r.materials[m].normalMap = in.Byte() & 1;
    mesh.frame = &frame;
    mesh.material = &r.materials[m];
    mesh.hasShape = in.Byte() & 1;
    mesh.uvSetCount = in.Byte() % 5;
    mesh.vertexCount = 1 + in.Byte() % 12;
    mesh.vertexRecordSize = 20 + 8 * mesh.uvSetCount;
    mesh.triangleListCount = 1;
    mesh.firstTriangleList = &r.lists[m];
    std::vector<uint8_t>& vertices = r.meshVertices.emplace_back((size_t)mesh.vertexRecordSize * mesh.vertexCount);
    for (int v = 0; v < mesh.vertexCount; ++v) {
      uint8_t* record = &vertices[(size_t)mesh.vertexRecordSize * v];
      const uint32_t position = in.Byte() % positionCount, normal = in.Byte() % normalCount;
      std::memcpy(record, &position, 4);
      std::memcpy(record + 4, &normal, 4);
      for (int b = 8; b < 16; ++b) record[b] = in.Byte();
      FillFloats(in, record + 20, 2 * (size_t)mesh.uvSetCount);
    }
    mesh.vertices = vertices.data();
  }
  for (int m = 0; m < meshCount; ++m) MakeList(in, r, m);

  // The Model: one frame with its skinning table, its meshes' morphed
  // vertices and lists' own storage.
  r.matrices.resize(in.Byte() % 9);
  for (ModelMatrix3x4& m : r.matrices) {
    if (in.Byte() & 1) {
      for (double& d : m.d) d = AnyFloat(in);
    } else {
      FillFloats(in, m.f, 12);
    }
    r.table.push_back(&m);
  }
  frame.skinningEntryCount = (int32_t)r.table.size();
  ModelRecord& model = r.model;
  model.base = &base;
  model.frames = &r.frame;
  model.meshes = r.modelMeshes;
  model.triangleLists = r.modelLists;
  model.shapeVerticesChanged = 1;
  model.shapesOff = in.Byte() < 32;
  r.frame.model = &model;
  r.frame.base = &frame;
  r.frame.firstMesh = r.modelMeshes;
  r.frame.skinning = r.table.data();
  r.frame.shapeChanged = in.Byte() >= 32;
  MakeShapes(in, r, meshCount);
  r.frame.shapes = r.modelShapes.data();
  for (int m = 0; m < meshCount; ++m) {
    ModelMesh& mesh = r.modelMeshes[m];
    const ModelBaseTriangleList& list = r.lists[m];
    mesh.frame = &r.frame;
    mesh.base = &r.meshes[m];
    mesh.firstTriangleList = &r.modelLists[m];
    if (mesh.base->hasShape) {
      mesh.shapeVertices = r.morphed.emplace_back((size_t)mesh.base->vertexCount).data();
      if (list.vertexType == 3) r.modelLists[m].own[0] = r.Block((size_t)list.vertexCount * 12);
      if (in.Byte() & 1) r.modelLists[m].d3d9SkinCopy = r.Block((size_t)RecordSize(list) * list.vertexCount);
    }
    r.modelLists[m].mesh = &mesh;
  }

  // Write passes: every copy of each list and its index runs, as the
  // Direct3D 11 buffers take them, and a CPU-skinned list's source vertices.
  for (int m = 0; m < meshCount; ++m) {
    const ModelBaseTriangleList& list = r.lists[m];
    const int type = Model_D3D11_ListChainType(base, list);
    if (type < 0) continue;
    const int copies = base.copyMode ? list.copiesPerDraw : 1;
    const size_t stride = (size_t)Model_D3D11_VertexSize(r.materials[m].normalMap != 0, type);
    const int written = list.vertexType == 3 ? (base.copyMode ? 0 : 1) : copies;
    uint8_t* vertices = r.Block(stride * list.vertexCount * (size_t)(written ? written : 1));
    for (int c = 0; c < written; ++c)
      Model_D3D11_WriteListCopy(base.copyMode, list, c, vertices + stride * list.vertexCount * (size_t)c, nullptr,
                                nullptr);
    uint16_t* indices = reinterpret_cast<uint16_t*>(r.Block(2 * (size_t)(list.indexCount + list.outlineIndexCount) * copies));
    Model_D3D11_CopyIndexRuns(list.indices, list.indexCount, copies, list.vertexCount, indices);
    Model_D3D11_CopyIndexRuns(list.outlineIndices, list.outlineIndexCount, copies, list.vertexCount,
                              indices + (size_t)list.indexCount * copies);

    // Skinning of a type-3 list in both precisions, over its own positions or the records'.
    if (list.vertexType != 3) continue;
    uint8_t* work = r.Block(stride * list.vertexCount);
    Model_D3D11_WriteListCopy(0, list, 0, work, nullptr, nullptr);
    const float* own = static_cast<const float*>(r.modelLists[m].own[0]);
    for (int wide : {0, 1})
      SkinModelVertices({&list, r.table.data(), (int32_t)r.table.size(), own, work, (uint32_t)stride, wide});
  }

  // The shape refresh, each list handed to both back ends' writers.
  g_Refreshing = &r;
  RefreshModelRecordShapes(&model, WriteRefreshed);
  g_Refreshing = nullptr;
  if (model.shapeVerticesChanged || (frame.shapeCount && r.frame.shapeChanged)) std::abort();
  return 0;
}
