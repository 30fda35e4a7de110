// A test-only builder of ModelBase and Model handles: what a model creator
// would fill, laid out the way the release code expects (arrays inside each
// record's data block, own-allocation flags on the separately allocated
// blocks), so that releasing what it builds leaves no block behind.
#pragma once

#include <cstdint>
#include <vector>

#include "RzModel.h"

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

struct FixtureSpec {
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
int32_t BuildModelBase(const FixtureSpec& spec);
// A new Model instancing base (linked last into its list, use count + 1),
// every frame visible with identity world matrix, or -1. With sideBlocks
// the model also gets auxiliary and chained blocks and an attachment in use.
int32_t BuildModel(int32_t base, const FixtureSpec& spec);

ReRaz::ModelBaseRecord* Base(int32_t handle);
ReRaz::ModelRecord* Model(int32_t handle);

// Marks a frame's or mesh's draw state changed.
void MarkFrame(ReRaz::ModelRecord* model, int frame);
void MarkMesh(ReRaz::ModelRecord* model, int mesh);

}  // namespace rzmodel

#include <string>

#include "RzModelBackEnd.h"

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
