// A test-only builder of ModelBase and Model handles: what a model creator
// would fill, laid out the way the release code expects (arrays inside each
// record's data block, own-allocation flags on the separately allocated
// blocks), so that releasing what it builds leaves no block behind.
#pragma once

#include <cstdint>
#include <vector>

#include "Model/RzModel.h"

namespace rzmodel {

struct FixtureFrame {
  int parent = -1;  // an earlier frame, -1 top level
  float boxMin[3] = {-1, -1, -1};
  float boxMax[3] = {1, 1, 1};
  int noCulling = 1;  // the culling test places its boxes itself
  int shapeCount = 0;
};

struct FixtureMesh {
  int frame = 0;  // meshes are given frame by frame
  int material = 0;
  int blendMode = 1;
  int blendParam = 255;
  float diffuseAlpha = 1.0f;
  int usesVertexDiffuse = 0;
  int vertexAlpha = 0;
  int lastGroup = 0;
  int texture = -1;  // first diffuse layer's texture, -1 none
  int triangleLists = 1;
};

struct FixtureTexture {
  int semiTransparent = 0;
  int alternate = 0;
  int alternateSemiTransparent = 0;
};

struct FixturePlan {
  std::vector<FixtureFrame> frames = {FixtureFrame{}};
  std::vector<FixtureMesh> meshes = {FixtureMesh{}};
  int materials = 1;
  std::vector<FixtureTexture> textures;
  int copyMode = 0;
  int sortedMeshOrder = 0;
  int attachments = 0;
  // Owned side blocks the release must find: extra records, chain blocks,
  // second data block, per-texture pairs.
  bool sideBlocks = false;
};

// A new ModelBase handle (use count 1: its creator), or -1.
int32_t BuildModelBase(const FixturePlan& plan);
// A new Model instancing base (linked last into its list, use count + 1),
// every frame visible with identity world matrix, or -1. With sideBlocks
// the model also gets auxiliary and chained blocks and an attachment in use.
int32_t BuildModel(int32_t base, const FixturePlan& plan);

ReRaz::ModelBaseRecord* Base(int32_t handle);
ReRaz::ModelRecord* Model(int32_t handle);

// Marks a frame's or mesh's draw state changed.
void MarkFrame(ReRaz::ModelRecord* model, int frame);
void MarkMesh(ReRaz::ModelRecord* model, int mesh);

// ---- Geometry ----

// One vertex of a test list: its own mesh vertex, position and normal record.
struct FixtureVertex {
  float position[3];
  float normal[3] = {0, 0, -1};
  uint8_t bgra[4] = {255, 255, 255, 255};
  float uv[2][2] = {};
  uint8_t bones[8] = {};  // types 1, 2: bone-list indices; type 3: the pairs' bones
  float weights[8] = {1, 0, 0, 0, 0, 0, 0, 0};
};

struct ListGeometry {
  int vertexType = 0;
  int uvSets = 1;
  int normalMap = 0;
  int copiesPerDraw = 1;
  std::vector<FixtureVertex> vertices;
  std::vector<uint16_t> indices, outline;
  std::vector<int> bones;  // the list's bone list (frame skinning-table entries)
  int pairs = 0;           // type 3: (bone, weight) pairs per vertex, from bones/weights; bone 255 is -1
};

// Arrays the fixture points records at for the length of a test.
struct GeometryStore {
  std::vector<std::vector<uint8_t>> blocks;
  template <class T>
  T* Make(size_t count) {
    blocks.emplace_back(sizeof(T) * count + 16, 0);
    return reinterpret_cast<T*>(((uintptr_t)blocks.back().data() + 15) & ~(uintptr_t)15);
  }
};

// Gives a base's list its geometry; its mesh and frame take this list's
// vertices, normals and positions alone (one list per mesh and frame).
void SetListGeometry(ReRaz::ModelBaseRecord* base, int list, const ListGeometry& geometry, GeometryStore* store);
// Gives a model's frame a skinning table of `count` matrices (identity) in
// the model's matrix array.
void SetFrameMatrices(ReRaz::ModelRecord* model, int frame, int count, GeometryStore* store);

}  // namespace rzmodel

#include <string>

#include "Model/RzModelBackEnd.h"

namespace rzmodel {

// A model back end that records "Name" (and the handle for handle
// operations, "Name(handle)") of every call, and the meshes drawn.
struct ModelCallLog {
  std::vector<std::string> calls;
  std::vector<ReRaz::ModelMesh*> drawn;
};
ModelCallLog& Log();
const ReRaz::ModelBackEndOps* RecordingModelOps();

}  // namespace rzmodel

#include <gtest/gtest.h>

namespace rzmodel {

// Graphics up on the recording fakes (Direct3D 11 selected), the recording
// model back end in that renderer's place, the model facility started.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace rzmodel
