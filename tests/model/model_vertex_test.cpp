// The back ends' shared vertex work: CPU skinning of a CPU-skinned list and
// the shape refresh up to the back-end writer, on fixture models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "ModelFixture.h"
#include "Model/RzModelVertex.h"
#include "RzTestSupport.h"

using namespace ReRaz;
using namespace rzmodel;

namespace {

using ModelSkinning = ModelTest;
using ModelRefresh = ModelTest;

// Matrix b moves by (10 b, 0, 0); matrix 9 scales by 2.
struct SkinMatrices {
  ModelMatrix3x4 m[10] = {};
  ModelMatrix3x4* table[10];
  explicit SkinMatrices(bool wide) {
    for (int b = 0; b < 10; ++b) {
      const double d[12] = {b == 9 ? 2.0 : 1, 0, 0, b == 9 ? 0.0 : 10.0 * b, 0, b == 9 ? 2.0 : 1, 0, 0,
                            0, 0, b == 9 ? 2.0 : 1, 0};
      for (int n = 0; n < 12; ++n) wide ? (void)(m[b].d[n] = d[n]) : (void)(m[b].f[n] = (float)d[n]);
      table[b] = &m[b];
    }
  }
};

struct SkinCase {
  const char* what;
  uint8_t bones[5];  // 255: -1
  float weights[5];
  float position[3];
  float normal[3];
};

// Vertex at (1, 2, 3) with normal (0, 0, 1); five pairs per vertex.
const SkinCase kSkinCases[] = {
    {"a first weight of 1 uses that matrix alone", {2, 4, 0, 0, 0}, {1, 0.7f, 0, 0, 0}, {21, 2, 3}, {0, 0, 1}},
    {"zero weights skipped, the run ends at -1", {2, 7, 4, 255, 5}, {0.5f, 0, 0.5f, 0.9f, 0.3f}, {31, 2, 3}, {0, 0, 1}},
    {"a scaling matrix doubles the normal", {9, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {2, 4, 6}, {0, 0, 2}},
    {"a later bone outside the table is skipped", {2, 12, 0, 0, 0}, {0.5f, 0.5f, 0, 0, 0}, {10.5f, 1, 1.5f},
     {0, 0, 0.5f}},
    {"a first bone outside the table leaves the vertex", {12, 2, 0, 0, 0}, {1, 0, 0, 0, 0}, {-7, -7, -7}, {-7, -7, -7}},
    // Ten matrices: bone 10 is the first outside.
    {"a later bone equal to the matrix count is skipped", {2, 10, 0, 0, 0}, {0.5f, 0.5f, 0, 0, 0}, {10.5f, 1, 1.5f},
     {0, 0, 0.5f}},
    {"a first bone equal to the matrix count leaves the vertex", {10, 2, 0, 0, 0}, {1, 0, 0, 0, 0}, {-7, -7, -7},
     {-7, -7, -7}},
};

ListGeometry SkinGeometry(int pairs, const SkinCase* cases, size_t count) {
  ListGeometry g;
  g.vertexType = 3;
  g.pairs = pairs;
  for (size_t i = 0; i < count; ++i) {
    FixtureVertex v{{1, 2, 3}, {0, 0, 1}};
    std::memcpy(v.bones, cases[i].bones, 5);
    std::memcpy(v.weights, cases[i].weights, sizeof cases[i].weights);
    g.vertices.push_back(v);
  }
  return g;
}

std::vector<float> Skin(ModelBaseTriangleList* list, bool wide, const float* own = nullptr) {
  SkinMatrices matrices(wide);
  std::vector<float> out((size_t)list->vertexCount * 6, -7.0f);
  ModelSkinJob job{list, matrices.table, 10, own, reinterpret_cast<uint8_t*>(out.data()), 24, wide ? 1 : 0};
  SkinModelVertices(job);
  return out;
}

TEST_F(ModelSkinning, BlendsPairsInBothPrecisions) {
  GeometryStore store;
  const int32_t base = BuildModelBase(FixturePlan{});
  ASSERT_GE(base, 0);
  ModelBaseTriangleList* list = &Base(base)->triangleLists[0];
  SetListGeometry(Base(base), 0, SkinGeometry(5, kSkinCases, std::size(kSkinCases)), &store);
  for (bool wide : {false, true}) {
    const std::vector<float> out = Skin(list, wide);
    for (size_t i = 0; i < std::size(kSkinCases); ++i) {
      const SkinCase& c = kSkinCases[i];
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(out[i * 6 + k], c.position[k], 1e-5) << c.what << (wide ? " (double)" : "");
        EXPECT_NEAR(out[i * 6 + 3 + k], c.normal[k], 1e-5) << c.what << (wide ? " (double)" : "");
      }
    }
  }
  DeleteAllModelBases();
}

// With one pair per vertex only the first is read, whatever its weight; own
// positions replace the records' but the records' normals are skinned.
TEST_F(ModelSkinning, SinglePairAndOwnPositions) {
  GeometryStore store;
  const int32_t base = BuildModelBase(FixturePlan{});
  ModelBaseTriangleList* list = &Base(base)->triangleLists[0];
  const SkinCase half[] = {{"", {3, 4, 0, 0, 0}, {0.5f, 0.5f, 0, 0, 0}, {}, {}}};
  SetListGeometry(Base(base), 0, SkinGeometry(1, half, 1), &store);
  std::vector<float> out = Skin(list, false);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 6), (std::vector<float>{15.5f, 1, 1.5f, 0, 0, 0.5f}));
  const float own[3] = {0, 0, 0};
  out = Skin(list, false, own);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 6), (std::vector<float>{15, 0, 0, 0, 0, 0.5f}));
  DeleteAllModelBases();
}

// Turned, shifted matrices and uneven weights on four pairs: the same bits
// as a plain loop that starts from the first pair's product, adds the others
// in order and sums each row's products left to right.
TEST_F(ModelSkinning, MatchesAPlainLoopBitForBit) {
  ModelMatrix3x4 matrices[6];
  ModelMatrix3x4* table[6];
  for (int b = 0; b < 6; ++b) {
    const float a = 0.7f * (float)b + 0.1f, c = std::cos(a), s = std::sin(a);
    const float m[12] = {c, -s, 0.1f * b, 3.0f * b, s, c, 0.2f, -1.5f, -0.1f, 0.3f, 1.1f, 0.25f * b};
    std::memcpy(matrices[b].f, m, sizeof m);
    table[b] = &matrices[b];
  }
  ListGeometry g;
  g.vertexType = 3;
  g.pairs = 4;
  std::vector<float> expected;
  for (int v = 0; v < 40; ++v) {
    FixtureVertex vertex{{1.5f * v, -0.25f * v, 2.0f}, {0.6f, -0.8f, 0.0f}};
    float m[12];
    for (int k = 0; k < 4; ++k) {
      vertex.weights[k] = 0.05f + 0.37f * (float)((v * 7 + k * 3) % 5) / (float)(k + 1);
      vertex.bones[k] = (uint8_t)((v + 2 * k) % 6);
      for (int e = 0; e < 12; ++e) {
        const float product = vertex.weights[k] * matrices[vertex.bones[k]].f[e];
        m[e] = k == 0 ? product : m[e] + product;
      }
    }
    const float* p = vertex.position;
    const float* n = vertex.normal;
    for (int row = 0; row < 3; ++row)
      expected.push_back(m[4 * row] * p[0] + m[4 * row + 1] * p[1] + m[4 * row + 2] * p[2] + m[4 * row + 3]);
    for (int row = 0; row < 3; ++row)
      expected.push_back(m[4 * row] * n[0] + m[4 * row + 1] * n[1] + m[4 * row + 2] * n[2]);
    g.vertices.push_back(vertex);
  }
  GeometryStore store;
  const int32_t base = BuildModelBase(FixturePlan{});
  ASSERT_GE(base, 0);
  SetListGeometry(Base(base), 0, g, &store);
  std::vector<float> out(expected.size());
  SkinModelVertices({&Base(base)->triangleLists[0], table, 6, nullptr, reinterpret_cast<uint8_t*>(out.data()), 24, 0});
  EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)));
  DeleteAllModelBases();
}

// ---- Refresh ----

struct Written {
  ModelBaseTriangleList* list;
  float x0, x1;  // shape positions of vertices 0 and 1 when written
};
std::vector<Written> g_Written;
void Record(const ModelRefreshList& item) {
  g_Written.push_back({item.base, item.mesh->shapeVertices[0].position[0], item.mesh->shapeVertices[1].position[0]});
}

// One frame, one mesh of three vertices at x = 0, 1, 2 and one shape that
// moves vertex 0 by +1 in x (and names a target past the mesh); two
// attachments.
struct ShapeModel {
  GeometryStore store;
  int32_t model = -1;
  ModelBaseShapeVertex offsets[2] = {{0, {1, 0, 0}, {0, 0, 0}}, {7, {9, 9, 9}, {0, 0, 0}}};
  ModelBaseShapeMesh shapeMesh{};
  ModelBaseShape shape{1, &shapeMesh};
  ModelShape modelShape{&shape, 0, 0};
  // On the heap at their exact size: a write past either end is reported.
  std::vector<ModelShapeVertex> vertices = std::vector<ModelShapeVertex>(3);
  float trackRates[2] = {0.8f, 0.6f};

  ShapeModel() {
    FixturePlan plan;
    plan.frames[0].shapeCount = 1;
    plan.attachments = 2;
    const int32_t base = BuildModelBase(plan);
    ListGeometry g;
    for (float x : {0.0f, 1.0f, 2.0f}) g.vertices.push_back({{x, 0, 0}});
    g.indices = {0, 1, 2};
    SetListGeometry(Base(base), 0, g, &store);
    Base(base)->meshes[0].hasShape = 1;
    shapeMesh = {&Base(base)->meshes[0], 2, offsets, 0};
    model = BuildModel(base, plan);
    ModelRecord* m = Model(model);
    m->frames[0].shapes = &modelShape;
    m->meshes[0].shapeVertices = vertices.data();
    for (int a = 0; a < 2; ++a) m->frameTracks[a].shapeRates = &trackRates[a];
  }
  void Mark() {
    Model(model)->shapeVerticesChanged = 1;
    Model(model)->frames[0].shapeChanged = 1;
  }
};

struct RateCase {
  const char* what;
  uint32_t mode;
  float rate;
  int present[2];
  float blend[2];
  int exclusion[2];
  uint8_t shapesOff;
  float x0;  // vertex 0 after the refresh
};

const RateCase kRateCases[] = {
    {"own rate", 0, 1, {0, 0}, {0, 0}, {0, 0}, 0, 1},
    {"own rate plus present tracks", 0, 0.5f, {1, 1}, {0.5f, 1}, {0, 0}, 0, 0.5f + 0.4f + 0.6f},
    {"an excluded attachment and an absent track add nothing", 0, 0.5f, {0, 1}, {1, 1}, {0, 1}, 0, 0.5f},
    {"mode 1 ignores attachments", 1, 0.5f, {1, 1}, {1, 1}, {0, 0}, 0, 0.5f},
    {"another mode leaves the reset value", 2, 1, {0, 0}, {0, 0}, {0, 0}, 0, 0},
    {"a rate of exactly 1e-7 is applied", 1, 1e-7f, {0, 0}, {0, 0}, {0, 0}, 0, 1e-7f},
    {"a smaller rate is not", 1, 9e-8f, {0, 0}, {0, 0}, {0, 0}, 0, 0},
    {"nor a negative one", 1, -1, {0, 0}, {0, 0}, {0, 0}, 0, 0},
    {"shapes off writes the base positions", 0, 1, {0, 0}, {0, 0}, {0, 0}, 1, 0},
};

TEST_F(ModelRefresh, BlendsRatesAndHandsEachListToTheWriter) {
  ShapeModel s;
  ModelRecord* model = Model(s.model);
  for (const RateCase& c : kRateCases) {
    s.modelShape.rateMode = c.mode;
    s.modelShape.rate = c.rate;
    for (int a = 0; a < 2; ++a) {
      model->frameTracks[a].present = c.present[a];
      model->frameTracks[a].blendRate = c.blend[a];
      model->attachments[a].shapeExclusion = c.exclusion[a];
    }
    model->shapesOff = c.shapesOff;
    s.vertices[0].position[0] = 55;  // the reset pass puts the base position back
    s.Mark();
    g_Written.clear();
    EXPECT_EQ(RefreshModelShapes(s.model, Record), 0) << c.what;
    ASSERT_EQ(g_Written.size(), 1u) << c.what;
    EXPECT_EQ(g_Written[0].list, &model->base->triangleLists[0]);
    EXPECT_FLOAT_EQ(g_Written[0].x0, c.x0) << c.what;
    EXPECT_FLOAT_EQ(g_Written[0].x1, 1.0f) << c.what << ": the target past the mesh touched nothing";
    EXPECT_EQ(model->shapeVerticesChanged, 0);
    EXPECT_EQ(model->frames[0].shapeChanged, 0);
  }
}

// A shape offset's target indexes the mesh's vertices: the last vertex takes
// its offset, a target equal to the vertex count (or below 0) nothing; a
// shape mesh naming the mesh past the last one changes nothing.
TEST_F(ModelRefresh, ShapeTargetsStopAtTheVertexAndMeshCounts) {
  const struct {
    int32_t target;
    bool pastTheMeshes;
    float x0, x2;
  } cases[] = {{2, false, 1, 2 + 9.0f}, {3, false, 1, 2}, {-1, false, 1, 2}, {2, true, 0, 2}};
  for (const auto& c : cases) {
    ShapeModel s;
    s.offsets[1].target = c.target;
    if (c.pastTheMeshes) s.shapeMesh.target = Model(s.model)->base->meshes + Model(s.model)->base->meshCount;
    s.modelShape.rateMode = 1;
    s.modelShape.rate = 1;
    s.Mark();
    g_Written.clear();
    // The meshes are carved from the model's one block: the slot past the
    // last lies in another array, whose bytes are fenced where a mesh would
    // hold its shape vertices.
    const auto* past = reinterpret_cast<const uint8_t*>(Model(s.model)->meshes + Model(s.model)->base->meshCount);
    const rztest::Fence fence(past + offsetof(ModelMesh, shapeVertices), sizeof(ModelShapeVertex*));
    EXPECT_EQ(RefreshModelShapes(s.model, Record), 0);
    EXPECT_FLOAT_EQ(s.vertices[2].position[0], c.x2) << c.target;
    EXPECT_FLOAT_EQ(s.vertices[0].position[0], c.x0) << c.target;
  }
}

// Only a model marked changed is refreshed, whatever its frames say; a bad
// handle fails.
TEST_F(ModelRefresh, UnmarkedModelsAndBadHandles) {
  ShapeModel s;
  s.modelShape.rate = 1;
  Model(s.model)->frames[0].shapeChanged = 1;
  s.vertices[0].position[0] = 55;
  g_Written.clear();
  EXPECT_EQ(RefreshModelShapes(s.model, Record), 0);
  EXPECT_TRUE(g_Written.empty());
  EXPECT_EQ(s.vertices[0].position[0], 55);
  EXPECT_EQ(Model(s.model)->frames[0].shapeChanged, 1);
  EXPECT_EQ(RefreshModelShapes(s.model + 1, Record), -1);
  EXPECT_EQ(RefreshModelShapes(-1, Record), -1);
}

}  // namespace
