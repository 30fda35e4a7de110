// The draw core on built models: the order meshes reach the back end, the
// semi-transparency decision, draw state down the frame tree, culling, the
// pending draw, and the 3x4 matrix routines.
#include <gtest/gtest.h>

#include <cstring>

#include "ModelFixture.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"

using namespace ReRaz;
using namespace rzmodel;
using Calls = std::vector<std::string>;

namespace {

using ModelDraw = ModelTest;

// The model-wide indices of the meshes drawn, in order.
std::vector<int> Drawn(const ModelRecord* model) {
  std::vector<int> order;
  for (ModelMesh* mesh : Log().drawn) order.push_back((int)(mesh - model->meshes));
  return order;
}

FixtureMesh Mesh(int frame, int material = 0) {
  FixtureMesh mesh;
  mesh.frame = frame;
  mesh.material = material;
  return mesh;
}

// Opaque meshes first, then semi-transparent ones, then the last group's;
// the group selection picks lists; the sorted order goes by base material.
TEST_F(ModelDraw, SubmissionOrder) {
  FixturePlan plan;
  plan.frames = {FixtureFrame{}, FixtureFrame{}};
  plan.materials = 3;
  plan.meshes = {Mesh(0, 2), Mesh(0, 1), Mesh(0, 2), Mesh(1, 0), Mesh(1, 1)};
  plan.meshes[0].blendParam = 128;  // semi-transparent, last group
  plan.meshes[0].lastGroup = 1;
  plan.meshes[1].diffuseAlpha = 0.5f;  // semi-transparent
  struct Case {
    const char* name;
    int sorted, selection;
    std::vector<int> order;
  };
  const Case cases[] = {
      {"grouped, all", 0, 0, {2, 3, 4, 1, 0}},
      {"grouped, semi-transparent only", 0, 1, {1, 0}},
      {"grouped, opaque only", 0, 2, {2, 3, 4}},
      {"sorted by material, ties in encounter order", 1, 0, {3, 1, 4, 0, 2}},
      {"sorted, semi-transparent selection submits nothing", 1, 1, {}},
  };
  for (const Case& c : cases) {
    plan.sortedMeshOrder = c.sorted;
    const int32_t model = BuildModel(BuildModelBase(plan), plan);
    GetModelDrawSettings().meshGroupSelection = c.selection;
    Log() = {};
    EXPECT_EQ(DrawModelCore(Model(model)), 0);
    EXPECT_EQ(Drawn(Model(model)), c.order) << c.name;
    EXPECT_EQ(Log().calls.front(), "SetupMeshDrawState") << c.name;
    EXPECT_EQ(Log().calls.back(), "RestoreWorldMatrix") << c.name;
  }
}

TEST_F(ModelDraw, SemiTransparencyDecision) {
  struct Case {
    const char* name;
    FixtureMesh mesh;
    int overrideMode, overrideParam;
    float opacity;
    int colourScaleAlpha;  // 0: scale not in use
    FixtureTexture texture;
    int expected;
  };
  FixtureMesh plain;
  FixtureMesh param254 = plain;
  param254.blendParam = 254;
  FixtureMesh halfAlpha = plain;
  halfAlpha.diffuseAlpha = 0.5f;
  FixtureMesh vertexColour = halfAlpha;
  vertexColour.usesVertexDiffuse = 1;
  FixtureMesh vertexAlpha = vertexColour;
  vertexAlpha.vertexAlpha = 1;
  FixtureMesh textured = plain;
  textured.texture = 0;
  FixtureMesh outsideTexture = plain;
  outsideTexture.texture = 7;
  FixtureMesh additive = plain;
  additive.blendMode = 2;
  const Case cases[] = {
      {"opaque", plain, -1, -1, 1.0f, 0, {}, 0},
      {"blend parameter 254", param254, -1, -1, 1.0f, 0, {}, 1},
      {"override -1 takes the material's, 255", param254, -1, 255, 1.0f, 0, {}, 0},
      {"override mode 1 over an additive material", additive, 1, -1, 1.0f, 0, {}, 0},
      {"diffuse alpha 0.5", halfAlpha, -1, -1, 1.0f, 0, {}, 1},
      {"vertex colour without vertex alpha ignores the material's alpha", vertexColour, -1, -1, 1.0f, 0, {}, 0},
      {"vertex alpha", vertexAlpha, -1, -1, 1.0f, 0, {}, 1},
      {"opacity below 1", plain, -1, -1, 0.99f, 0, {}, 1},
      {"colour scale alpha below 1", plain, -1, -1, 1.0f, 50, {}, 1},
      {"colour scale alpha 1", plain, -1, -1, 1.0f, 100, {}, 0},
      {"semi-transparent texture", textured, -1, -1, 1.0f, 0, {1, 0, 0}, 1},
      {"alternate graph's flag wins", textured, -1, -1, 1.0f, 0, {1, 1, 0}, 0},
      {"texture index outside the array", outsideTexture, -1, -1, 1.0f, 0, {1, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    FixturePlan plan;
    plan.meshes = {c.mesh};
    plan.textures = {c.texture};
    const int32_t model = BuildModel(BuildModelBase(plan), plan);
    ModelMesh& mesh = Model(model)->meshes[0];
    mesh.blendModeOverride = c.overrideMode;
    mesh.blendParamOverride = c.overrideParam;
    mesh.own.opacity = c.opacity;
    if (c.colourScaleAlpha) {
      mesh.own.colorScaleInUse = 1;
      mesh.own.colorScale[3] = (float)c.colourScaleAlpha / 100.0f;
    }
    MarkMesh(Model(model), 0);
    EXPECT_EQ(GetModelMeshSemiTransState(model, 0), c.expected) << c.name;
    EXPECT_EQ(mesh.semiTransDecided, 1) << c.name;
  }
  {
    // An index equal to the texture count binds nothing: the slot past the
    // array holds a semi-transparent texture that must not be read.
    FixturePlan plan;
    plan.meshes[0].texture = 1;
    plan.textures = {FixtureTexture{}, FixtureTexture{1, 0, 0}};
    const int32_t model = BuildModel(BuildModelBase(plan), plan);
    Model(model)->base->textureCount = 1;
    MarkMesh(Model(model), 0);
    EXPECT_EQ(GetModelMeshSemiTransState(model, 0), 0);
    Model(model)->base->textureCount = 2;
  }
  FixturePlan plan;
  const int32_t model = BuildModel(BuildModelBase(plan), plan);
  for (int index : {-1, 1}) EXPECT_EQ(GetModelMeshSemiTransState(model, index), -1) << index;
  EXPECT_EQ(GetModelMeshSemiTransState(model + 1, 0), -1);
}

// Visibility, colour scales and opacity combine down the tree; a changed
// frame recomputes its subtree only, the root bit recomputes everything.
TEST_F(ModelDraw, DrawStateDownTheFrameTree) {
  FixturePlan plan;
  plan.frames = {FixtureFrame{}, FixtureFrame{}, FixtureFrame{}, FixtureFrame{}};
  plan.frames[1].parent = 0;
  plan.frames[2].parent = 1;  // 0 > 1 > 2, 3 beside 0
  plan.meshes = {Mesh(0), Mesh(1), Mesh(2), Mesh(3)};
  const int32_t handle = BuildModel(BuildModelBase(plan), plan);
  ModelRecord* model = Model(handle);
  model->own.opacity = 0.5f;
  model->frames[1].own.colorScaleInUse = 1;
  model->frames[1].own.colorScale[0] = 0.25f;
  model->frames[2].own.colorScaleInUse = 1;
  model->frames[2].own.colorScale[0] = 2.0f;
  model->meshes[2].own.opacity = 0.5f;
  model->frames[3].own.visible = 0;

  MarkFrame(model, 1);
  UpdateModelDrawState(&model->frames[1], nullptr);
  EXPECT_EQ(model->changeFlags[0] & 0x4, 0u);
  EXPECT_FLOAT_EQ(model->frames[2].result.colorScale[0], 0.5f);
  EXPECT_FLOAT_EQ(model->meshes[2].result.opacity, 0.5f);  // frame 0 not recomputed: opacity 1
  EXPECT_EQ(model->meshes[1].result.colorScaleInUse, 1);
  EXPECT_FLOAT_EQ(model->frames[0].result.opacity, 1.0f);  // outside the subtree: untouched
  EXPECT_EQ(model->frames[3].result.visible, 1);

  // A child whose ancestor is marked too starts from the ancestor.
  MarkFrame(model, 2);
  MarkFrame(model, 0);
  UpdateModelDrawState(&model->frames[2], nullptr);
  EXPECT_FLOAT_EQ(model->frames[0].result.opacity, 0.5f);
  EXPECT_EQ(model->changeFlags[0], 0u);

  // The root bit: every frame recomputed, the whole block cleared.
  model->changeFlags[0] = 1 | 0x10;
  model->changeFlags[1] = 0x2;
  UpdateModelDrawState(&model->frames[3], nullptr);
  EXPECT_EQ(model->frames[3].result.visible, 0);
  EXPECT_EQ(model->meshes[3].result.visible, 0);
  EXPECT_EQ(model->changeFlags[0], 0u);
  EXPECT_EQ(model->changeFlags[1], 0u);

  // A mesh alone clears its own bit only.
  model->meshes[1].own.visible = 0;
  MarkMesh(model, 1);
  MarkMesh(model, 2);
  Log() = {};
  DrawModelCore(model);
  EXPECT_EQ(Drawn(model), (std::vector<int>{0, 2}));
  EXPECT_EQ(model->changeFlags[1], 0u);
}

TEST_F(ModelDraw, InvisibleModelStillSetsUpAndRestoresTheDeviceState) {
  FixturePlan plan;
  const int32_t handle = BuildModel(BuildModelBase(plan), plan);
  Model(handle)->own.visible = 0;
  Model(handle)->copiesToDraw = 3;
  MarkFrame(Model(handle), 0);
  SetAddedDrawColor(10, 20, 30);
  EXPECT_EQ(DrawModelCore(Model(handle)), 0);
  EXPECT_EQ(Log().calls, (Calls{"SetupMeshDrawState", "RestoreWorldMatrix"}));
  int32_t r, g, b;
  GetDrawAddColor(&r, &g, &b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(Model(handle)->copiesToDraw, 0);
}

TEST_F(ModelDraw, CullingAgainstTheView) {
  struct Case {
    const char* name;
    int noCulling, copyMode, shadowMap;
    size_t drawn;
  };
  const Case cases[] = {
      {"outside the view: culled", 0, 0, 0, 0},
      {"no-culling frame", 1, 0, 0, 1},
      {"copy mode never culls", 0, 1, 0, 1},
      {"nor does a shadow-map draw", 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    FixturePlan plan;
    plan.frames[0] = FixtureFrame{-1, {-1e7f, -1e7f, -1e7f}, {-1e7f + 1, -1e7f + 1, -1e7f + 1}, c.noCulling, 0};
    plan.copyMode = c.copyMode;
    const int32_t handle = BuildModel(BuildModelBase(plan), plan);
    g_DrawState.shadowMapTarget = c.shadowMap;
    Log() = {};
    DrawModelCore(Model(handle));
    g_DrawState.shadowMapTarget = 0;
    EXPECT_EQ(Log().drawn.size(), c.drawn) << c.name;
  }
}

// Every corner of a frame's box counts: against a view that takes only the
// box corner nearest a slanted plane (the other five planes take everything),
// the frame is drawn, for each of the eight corners in turn.
TEST_F(ModelDraw, EachCornerOfTheBoxKeepsTheFrameInView) {
  double saved[6][4];
  std::memcpy(saved, g_Camera.frustumPlanes, sizeof saved);
  for (int corner = 0; corner < 8; ++corner) {
    SCOPED_TRACE(corner);
    // Over the box (0..1, 0..2, 0..3), f = sum of s_i (p_i - mid_i) / half_i is
    // 3 at the corner and at most 1 at any other: the plane takes f >= 2.
    const double half[3] = {0.5, 1, 1.5};
    double plane[4] = {0, 0, 0, -2};
    for (int i = 0; i < 3; ++i) {
      const double s = (corner >> i & 1) ? 1 : -1;
      plane[i] = s / half[i];
      plane[3] -= s;  // mid_i / half_i is 1 on every axis
    }
    for (int k = 0; k < 6; ++k) {
      const double wide[4] = {0, 0, 0, 1e9};
      std::memcpy(g_Camera.frustumPlanes[k], k == 5 ? plane : wide, sizeof wide);
    }
    FixturePlan plan;
    plan.frames[0] = FixtureFrame{-1, {0, 0, 0}, {1, 2, 3}, 0, 0};
    const int32_t handle = BuildModel(BuildModelBase(plan), plan);
    Log() = {};
    DrawModelCore(Model(handle));
    EXPECT_EQ(Log().drawn.size(), 1u);
    // Moved past the plane, the same box is culled.
    Model(handle)->frames[0].world.f[3] = -5;
    Log() = {};
    DrawModelCore(Model(handle));
    EXPECT_EQ(Log().drawn.size(), (corner & 1) ? 0u : 1u) << "moved along x";
  }
  std::memcpy(g_Camera.frustumPlanes, saved, sizeof saved);
}

TEST_F(ModelDraw, ShapesRefreshFirstAndAStoppedFacilityDrawsNothing) {
  FixturePlan plan;
  const int32_t handle = BuildModel(BuildModelBase(plan), plan);
  Model(handle)->base->shapeMeshCount = 1;
  DrawModelCore(Model(handle));
  EXPECT_EQ(Log().calls.front(), "RefreshModelVertices(" + std::to_string(handle) + ")");
  Model(handle)->base->shapeMeshCount = 0;
  ModelRecord copy = *Model(handle);
  TerminateModelSystem();
  Log() = {};
  EXPECT_EQ(DrawModelCore(&copy), -1);
  EXPECT_EQ(Log().calls, Calls{});
}

// The pending draw is cleared before it is drawn: the state changes the
// draw makes find nothing pending.
TEST_F(ModelDraw, PendingDrawFlushedOnceByTheNextStateChange) {
  FixturePlan plan;
  const int32_t handle = BuildModel(BuildModelBase(plan), plan);
  EXPECT_EQ(FlushPendingModelDraw(), 0);
  EXPECT_EQ(Log().calls, Calls{});
  PendingModelDraw = Model(handle);
  SetAddedDrawColor(1, 2, 3);
  EXPECT_EQ(PendingModelDraw, nullptr);
  EXPECT_EQ(Log().drawn.size(), 1u);
  SetAddedDrawColor(4, 5, 6);
  EXPECT_EQ(Log().drawn.size(), 1u);
}

TEST(ModelMatrix, Routines) {
  const double translate[12] = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0};
  const double scale[12] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0};
  double both[12];
  MultiplyMatrix3x4(both, translate, scale);  // translate, then scale
  const float origin[3] = {0, 0, 0};
  float out[3];
  TransformPointByMatrix3x4Double(out, origin, both);
  EXPECT_EQ((std::vector<float>{out[0], out[1], out[2]}), (std::vector<float>{2, 0, 0}));

  ModelMatrix3x4 m{};
  const float rows[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::copy(rows, rows + 12, m.f);
  const float point[3] = {1, 1, 1};
  TransformPointByMatrix3x4(out, point, &m);
  EXPECT_EQ((std::vector<float>{out[0], out[1], out[2]}), (std::vector<float>{10, 26, 42}));
  Model_TransformVector3x3(out, point, m.f);
  EXPECT_EQ((std::vector<float>{out[0], out[1], out[2]}), (std::vector<float>{6, 18, 30}));
  Mat44F packed;
  PackMatrix3x4ForShader(&packed, &m);
  EXPECT_EQ(packed.m[0][1], 5.0f);
  EXPECT_EQ(packed.m[3][2], 12.0f);
  EXPECT_EQ(packed.m[3][3], 1.0f);
  EXPECT_EQ(packed.m[2][3], 0.0f);

  // Double mode: the same matrix in float64 gives the same packing.
  for (int i = 0; i < 12; ++i) m.d[i] = rows[i];
  GetModelDrawSettings().doublePrecisionMatrices = 1;
  Mat44F packedDouble;
  PackMatrix3x4ForShader(&packedDouble, &m);
  TransformPointByMatrix3x4(out, point, &m);
  GetModelDrawSettings().doublePrecisionMatrices = 0;
  EXPECT_EQ(0, std::memcmp(&packed, &packedDouble, sizeof packed));
  EXPECT_EQ(out[2], 42.0f);

  double back[12];
  Mat44D source{};
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 3; ++i) source.m[j][i] = packed.m[j][i];
  }
  CopyMatrix3x4Transposed(back, &source);
  EXPECT_EQ(back[7], 8.0);
  double accumulator[12] = {};
  AddScaledMatrix3x4(accumulator, back, 0.5f);
  EXPECT_EQ(accumulator[11], 6.0);
}

}  // namespace
