// The Direct3D 11 model back end on a real device: the grouped buffers of a
// ModelBase and a Model's own storage read back through staging copies
// (vertex layouts, copies, block splits, a failed creation rolled back, the
// shape refresh), and models drawn onto the screen.
#include "D3D11TestSupport.h"
#include "RzTestSupport.h"

#include <cmath>
#include <cstdlib>

#include "ModelFixture.h"
#include "RzD3D11Model.h"
#include "RzModelBackEnd.h"
#include "RzModelVertex.h"

using namespace ReRaz;
using namespace rzmodel;

namespace {

auto* const g_Engine = static_cast<rzd3d::EngineEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new rzd3d::EngineEnvironment("RzD3D11Model")));

class D3D11Model : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_Engine->started());
    ASSERT_TRUE(IsModelSystemInitialized());
  }
  void TearDown() override {
    DeleteAllModels();
    DeleteAllModelBases();
    GetModelDrawSettings() = {};
  }
  GeometryStore store_;
};

// A device buffer's bytes, through a staging copy.
std::vector<uint8_t> ReadBack(void* object) {
  auto* buffer = static_cast<ID3D11Buffer*>(object);
  std::vector<uint8_t> bytes;
  if (!buffer) return bytes;
  D3D11_BUFFER_DESC desc;
  buffer->GetDesc(&desc);
  D3D11_BUFFER_DESC staging{desc.ByteWidth, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
  ID3D11Buffer* copy = nullptr;
  if (FAILED(D3D11Device_CreateBuffer_Direct(&staging, nullptr, &copy))) return bytes;
  D3D11DeviceContext_CopyResource(copy, buffer);
  D3D11_MAPPED_SUBRESOURCE mapped;
  if (SUCCEEDED(D3D11DeviceContext_Map(copy, 0, D3D11_MAP_READ, 0, &mapped))) {
    bytes.assign(static_cast<uint8_t*>(mapped.pData), static_cast<uint8_t*>(mapped.pData) + desc.ByteWidth);
    D3D11DeviceContext_Unmap_ASync(copy, 0, 0);
  }
  D3D11Buffer_Release(copy);
  return bytes;
}

template <class T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

std::vector<float> Floats(const std::vector<uint8_t>& bytes, size_t offset, int count) {
  std::vector<float> out;
  for (int k = 0; k < count; ++k) out.push_back(At<float>(bytes, offset + 4 * (size_t)k));
  return out;
}
std::vector<int> Bytes(const std::vector<uint8_t>& bytes, size_t offset, int count) {
  std::vector<int> out;
  for (int k = 0; k < count; ++k) out.push_back(At<uint8_t>(bytes, offset + (size_t)k));
  return out;
}

int LiveObjects() {
  int total = 0;
  for (int32_t n : g_D3D11ObjectCount) total += n;
  return total;
}

// A triangle whose first vertex carries recognisable values.
ListGeometry Triangle(int type, int normalMap, int uvSets) {
  ListGeometry g;
  g.vertexType = type;
  g.normalMap = normalMap;
  g.uvSets = uvSets;
  FixtureVertex v{{1, 2, 3}, {0, 1, 0}, {10, 20, 30, 40}, {{0.25f, 0.5f}, {0.75f, 1}}, {90, 2, 3, 4, 86, 0, 0, 0},
                  {0.5f, 0.25f, 0.125f, 0.125f, 0, 0, 0, 0}};
  g.vertices = {v, v, v};
  g.indices = {0, 1, 2};
  return g;
}

ModelBaseTriangleList& ListOf(int32_t base, int i) { return Base(base)->triangleLists[i]; }

struct LayoutCase {
  int type, normalMap, uvSets;
  uint32_t stride;
};

// Every field where its vertex format puts it: colours swapped to R, G, B, A,
// texture coordinates (u, v, 1, 1) with set 1 repeating a lone set 0 and
// (0, 0, 1, 1) without sets, tangent and binormal with a normal map, bone
// bytes tripled (90 gives 14, 86 gives 2).
TEST_F(D3D11Model, VerticesFollowTheModelVertexFormat) {
  const LayoutCase cases[] = {{0, 0, 0, 64}, {0, 1, 1, 88}, {1, 1, 1, 108}, {2, 1, 1, 128}, {1, 0, 2, 84}, {2, 0, 2, 104}};
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " normal map " + std::to_string(c.normalMap));
    const int32_t base = BuildModelBase(FixtureSpec{});
    SetListGeometry(Base(base), 0, Triangle(c.type, c.normalMap, c.uvSets), &store_);
    ASSERT_EQ(Model_D3D11_SetupModelBaseBuffers(base, 1, 0), 0);
    ModelBaseTriangleList& list = ListOf(base, 0);
    ASSERT_NE(list.buffer, nullptr);
    EXPECT_EQ(list.buffer->vertexStride, c.stride);
    const std::vector<uint8_t> v = ReadBack(list.buffer->set->objects[0]);
    ASSERT_EQ(v.size(), 3 * c.stride);
    EXPECT_EQ(Floats(v, 0, 6), (std::vector<float>{1, 2, 3, 0, 1, 0}));
    EXPECT_EQ(Bytes(v, 24, 8), (std::vector<int>{30, 20, 10, 40, 30, 20, 10, 40}));
    const std::vector<float> uv0 = c.uvSets ? std::vector<float>{0.25f, 0.5f, 1, 1} : std::vector<float>{0, 0, 1, 1};
    const std::vector<float> uv1 = c.uvSets == 2 ? std::vector<float>{0.75f, 1, 1, 1} : uv0;
    EXPECT_EQ(Floats(v, 32, 4), uv0);
    EXPECT_EQ(Floats(v, 48, 4), uv1);
    size_t at = 64;
    if (c.normalMap) {
      EXPECT_EQ(Floats(v, 64, 6), (std::vector<float>{0.25f, 0.5f, 0.75f, -1, -2, -3}));
      at = 88;
    }
    if (c.type >= 1) {
      EXPECT_EQ(Bytes(v, at, 4), (std::vector<int>{14, 6, 9, 12}));
      EXPECT_EQ(Floats(v, at + 4, 4), (std::vector<float>{0.5f, 0.25f, 0.125f, 0.125f}));
    }
    if (c.type == 2) {
      EXPECT_EQ(Bytes(v, at + 20, 4), (std::vector<int>{2, 0, 0, 0}));
    }
    EXPECT_EQ(ReadBack(list.buffer->set->objects[1]).size(), 6u);
    EXPECT_EQ(Model_D3D11_ReleaseModelBaseBuffers(base), 0);
    EXPECT_EQ(list.buffer, nullptr);
  }
}

// Copy mode: a rigid list of 100 vertices and 60 indices with 3 copies takes
// 300 four-bone vertices (copy c on matrix c) and 180 indices, the third
// copy's indices moved by 200; skinned copies move their bones by c x the
// bone count before tripling ((5 + 80) x 3 = 255).
TEST_F(D3D11Model, CopiesFollowEachOther) {
  FixtureSpec spec;
  spec.copyMode = 1;
  spec.frames.resize(2);
  spec.meshes = {FixtureMesh{}, FixtureMesh{}};
  spec.meshes[1].frame = 1;
  const int32_t base = BuildModelBase(spec);
  ListGeometry rigid;
  rigid.copiesPerDraw = 3;
  rigid.vertices.assign(100, FixtureVertex{{1, 2, 3}});
  for (int i = 0; i < 60; ++i) rigid.indices.push_back((uint16_t)(i % 100));
  SetListGeometry(Base(base), 0, rigid, &store_);
  ListGeometry skinned = Triangle(1, 0, 1);
  skinned.copiesPerDraw = 3;
  skinned.bones.assign(40, 0);
  for (FixtureVertex& v : skinned.vertices) v.bones[0] = 5;
  SetListGeometry(Base(base), 1, skinned, &store_);
  ASSERT_EQ(Model_D3D11_SetupModelBaseBuffers(base, 1, 0), 0);

  ModelBaseTriangleList& list = ListOf(base, 0);
  ASSERT_EQ(list.buffer, ListOf(base, 1).buffer) << "both in the four-bone chain";
  EXPECT_EQ(list.buffer->vertexStride, 84u);
  EXPECT_EQ(list.bufferFirstOutlineIndex, 180u);
  const std::vector<uint8_t> v = ReadBack(list.buffer->set->objects[0]);
  const std::vector<uint8_t> ix = ReadBack(list.buffer->set->objects[1]);
  ASSERT_EQ(v.size(), (300u + 9u) * 84u);
  for (int c = 0; c < 3; ++c) {
    const size_t vertex = (size_t)(c * 100 + 7) * 84;
    EXPECT_EQ(Bytes(v, vertex + 64, 4), (std::vector<int>{3 * c, 0, 0, 0})) << "copy " << c;
    EXPECT_EQ(Floats(v, vertex + 68, 4), (std::vector<float>{1, 0, 0, 0})) << "copy " << c;
  }
  ASSERT_GE(ix.size(), 180u * 2);
  for (int k = 0; k < 60; ++k) EXPECT_EQ(At<uint16_t>(ix, (size_t)(120 + k) * 2), (k % 100) + 200);
  const size_t third = (ListOf(base, 1).bufferFirstVertex + 6) * 84;
  EXPECT_EQ(Bytes(v, third + 64, 1), (std::vector<int>{255}));
}

// Lists that together pass 0x60000 vertices spread over two blocks of their
// chain, each list wholly in one.
TEST_F(D3D11Model, ChainsSplitPastTheBlockLimit) {
  FixtureSpec spec;
  spec.frames.resize(7);
  spec.meshes.assign(7, FixtureMesh{});
  for (int i = 0; i < 7; ++i) spec.meshes[(size_t)i].frame = i;
  const int32_t base = BuildModelBase(spec);
  ListGeometry big;
  big.vertices.assign(60000, FixtureVertex{{1, 2, 3}});
  big.indices = {0, 1, 59999};
  for (int i = 0; i < 7; ++i) SetListGeometry(Base(base), i, big, &store_);
  ASSERT_EQ(Model_D3D11_SetupModelBaseBuffers(base, 1, 0), 0);
  ModelBaseRecord* record = Base(base);
  EXPECT_EQ(record->slotRecordCounts[0][0][2], 2);
  EXPECT_EQ(record->bufferRecordTotal, 2);
  EXPECT_EQ(ListOf(base, 5).buffer, ListOf(base, 0).buffer);
  EXPECT_EQ(ListOf(base, 5).bufferFirstVertex, 300000u);
  EXPECT_NE(ListOf(base, 6).buffer, ListOf(base, 0).buffer);
  EXPECT_EQ(ListOf(base, 6).bufferFirstVertex, 0u);
  EXPECT_EQ(ReadBack(ListOf(base, 6).buffer->set->objects[0]).size(), 60000u * 64);
}

// A failed buffer creation takes the whole build down; the next build starts
// afresh and succeeds.
TEST_F(D3D11Model, FailedCreationRollsBack) {
  FixtureSpec spec;
  spec.frames.resize(2);
  spec.meshes = {FixtureMesh{}, FixtureMesh{}};
  spec.meshes[1].frame = 1;
  const int32_t base = BuildModelBase(spec);
  SetListGeometry(Base(base), 0, Triangle(0, 0, 1), &store_);
  SetListGeometry(Base(base), 1, Triangle(1, 0, 1), &store_);
  const int live = LiveObjects();
  D3D11_InjectFault(kD3D11FaultCreateBuffer, E_OUTOFMEMORY, 1);
  EXPECT_EQ(Model_D3D11_SetupModelBaseBuffers(base, 1, 0), -1);
  D3D11_ClearFaults();
  EXPECT_EQ(LiveObjects(), live);
  EXPECT_EQ(Base(base)->buffersBuilt, 0);
  EXPECT_EQ(Base(base)->bufferRecordTotal, 0);
  EXPECT_EQ(ListOf(base, 0).buffer, nullptr);
  EXPECT_EQ(ListOf(base, 1).buffer, nullptr);
  EXPECT_EQ(Model_D3D11_SetupModelBaseBuffers(base, 1, 0), 0);
  EXPECT_EQ(Base(base)->bufferRecordTotal, 2);
  EXPECT_EQ(LiveObjects(), live + 4);
}

// A Model whose mesh has shapes gets its own vertex buffer; the refresh
// writes the shaped positions into it and the rest as the base has them.
TEST_F(D3D11Model, RefreshWritesTheModelsOwnBuffer) {
  FixtureSpec spec;
  spec.frames[0].shapeCount = 1;
  const int32_t base = BuildModelBase(spec);
  SetListGeometry(Base(base), 0, Triangle(1, 0, 1), &store_);
  Base(base)->meshes[0].hasShape = 1;
  ModelBaseShapeVertex offset{1, {0, 10, 0}, {0, 0, 0}};
  ModelBaseShapeMesh shapeMesh{&Base(base)->meshes[0], 1, &offset, 0};
  ModelBaseShape shape{1, &shapeMesh};
  ASSERT_EQ(Model_D3D11_SetupModelBaseBuffers(base, 1, 0), 0);
  const int32_t model = BuildModel(base, spec);
  ModelShape modelShape{&shape, 1, 0.5f};
  ModelShapeVertex vertices[3] = {};
  Model(model)->frames[0].shapes = &modelShape;
  Model(model)->meshes[0].shapeVertices = vertices;
  ASSERT_EQ(Model_D3D11_SetupModelBuffers(model, 0), 0);
  ModelTriangleList& own = Model(model)->triangleLists[0];
  ASSERT_NE(own.own[1], nullptr);
  EXPECT_EQ(Model(model)->shapeVerticesChanged, 1);
  EXPECT_EQ(Model_D3D11_RefreshModelVertices(model), 0);
  const std::vector<uint8_t> v = ReadBack(own.own[1]);
  ASSERT_EQ(v.size(), 3u * 84);
  EXPECT_EQ(Floats(v, 84, 3), (std::vector<float>{1, 7, 3}));
  EXPECT_EQ(Floats(v, 0, 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(Bytes(v, 84 + 64, 4), (std::vector<int>{14, 6, 9, 12}));
  EXPECT_GE(Model_D3D11_GeneralBufferCapacity(), 3 * 84 + 16384);
  EXPECT_EQ(Model_D3D11_ReleaseModelBuffers(model), 0);
  EXPECT_EQ(own.own[1], nullptr);
}

// The work buffer only grows, to the request plus 16384 rounded to 16.
TEST_F(D3D11Model, WorkBufferGrowsWithHeadroom) {
  Model_D3D11_FreeCommonBuffer();
  EXPECT_EQ(Model_D3D11_AllocGeneralBuffer(1000), 0);
  EXPECT_EQ(Model_D3D11_GeneralBufferCapacity(), 17392);
  EXPECT_EQ(Model_D3D11_AllocGeneralBuffer(17392), 0);
  EXPECT_EQ(Model_D3D11_GeneralBufferCapacity(), 17392);
  EXPECT_EQ(Model_D3D11_AllocGeneralBuffer(17393), 0);
  EXPECT_EQ(Model_D3D11_GeneralBufferCapacity(), (17393 + 16399) & ~15);
  Model_D3D11_FreeCommonBuffer();
  EXPECT_EQ(Model_D3D11_GeneralBufferCapacity(), 0);
}

// ---- Drawn models ----

constexpr int kCrop = 256;  // the compared square around the screen's centre

rzd3d::Image CentreCrop() {
  const rzd3d::Image screen = rzd3d::BackScreenImage();
  rzd3d::Image out;
  if (screen.width == 0) return out;
  out.width = out.height = kCrop;
  for (int y = 0; y < kCrop; ++y)
    for (int x = 0; x < kCrop; ++x) out.pixels.push_back(screen.at(320 - kCrop / 2 + x, 240 - kCrop / 2 + y));
  return out;
}

// The drawn square against the stored picture (3 per channel); with
// RZ_WRITE_GOLDEN set, or without a stored picture, the picture is written
// and the comparison fails so that it is looked at.
void ExpectLikeGolden(const rzd3d::Image& drawn, const char* name) {
  ASSERT_EQ(drawn.width, kCrop);
  const std::string path = rztest::SourcePath(std::string("tests/d3d11/golden/") + name + ".png");
  const rzd3d::Image golden = rzd3d::LoadPngImage(path);
  if (std::getenv("RZ_WRITE_GOLDEN") || golden.width != kCrop) {
    rzd3d::WritePngImage(drawn, path.c_str());
    FAIL() << "wrote " << path;
  }
  std::string first;
  EXPECT_EQ(rzd3d::CountPixelsOutside(drawn, golden, 3, &first), 0) << name << ":" << first;
}

// The camera 400 units in front of the origin (about a pixel per unit at
// the origin), one white directional light, the back screen cleared.
class D3D11ModelDraw : public D3D11Model {
 protected:
  void SetUp() override {
    D3D11Model::SetUp();
    rzd3d::ClearBackScreen(0, 0, 0);
    SetCameraPositionTargetUp(Vec3D{0, 0, -400}, Vec3D{0, 0, 0}, Vec3D{0, 1, 0});
    SwitchLighting(1);
    SetLightEnable(GetDefaultLight(), 0);
    light_ = CreateDirectionalLight(Vec3F{0.5f, -0.6f, 1.0f});
  }
  void TearDown() override {
    DeleteLight(light_);
    SetLightEnable(GetDefaultLight(), 1);
    D3D11Model::TearDown();
  }
  // A base of one frame and one mesh holding the geometry, its buffers
  // built, and a model of it whose material has this diffuse colour.
  int32_t Build(const ListGeometry& geometry, const float diffuse[4], FixtureSpec spec = FixtureSpec{}) {
    const int32_t base = BuildModelBase(spec);
    SetListGeometry(Base(base), 0, geometry, &store_);
    if (Model_D3D11_SetupModelBaseBuffers(base, 1, 0) != 0) return -1;
    const int32_t model = BuildModel(base, spec);
    ModelRecord* m = Model(model);
    m->depthEnable = m->depthWriteEnable = 1;
    m->depthFunction = D3D11_COMPARISON_LESS_EQUAL;
    ModelMaterial& material = *m->meshes[0].material;
    std::memcpy(material.diffuse, diffuse, sizeof material.diffuse);
    material.ambient[3] = material.specular[3] = material.emissive[3] = 1;
    material.power = 10;
    material.blendMode = 0;
    return model;
  }
  int32_t light_ = -1;
};

// Winds every triangle of a shape round its centre (the origin) clockwise
// seen from outside: the renderer's front faces.
void WindOutwards(ListGeometry* g) {
  for (size_t t = 0; t + 2 < g->indices.size(); t += 3) {
    const float* p[3];
    for (int k = 0; k < 3; ++k) p[k] = g->vertices[g->indices[t + (size_t)k]].position;
    float e1[3], e2[3], c[3];
    for (int k = 0; k < 3; ++k) e1[k] = p[1][k] - p[0][k], e2[k] = p[2][k] - p[0][k];
    c[0] = e1[1] * e2[2] - e1[2] * e2[1];
    c[1] = e1[2] * e2[0] - e1[0] * e2[2];
    c[2] = e1[0] * e2[1] - e1[1] * e2[0];
    float outward = 0;
    for (int k = 0; k < 3; ++k) outward += c[k] * (p[0][k] + p[1][k] + p[2][k]);
    if (outward < 0) std::swap(g->indices[t + 1], g->indices[t + 2]);
  }
}

// A cube of side 2h around the origin, four vertices per face with the face's normal.
ListGeometry Cube(float h) {
  ListGeometry g;
  const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    // Two axes across the face, so that each face's corners go round it.
    const int a = n[f][0] != 0 ? 1 : 0, b = n[f][2] != 0 ? 1 : 2;
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    const uint16_t first = (uint16_t)g.vertices.size();
    for (const auto& c : corners) {
      FixtureVertex v{};
      for (int k = 0; k < 3; ++k) v.position[k] = n[f][k] * h;
      v.position[a] = c[0] * h;
      v.position[b] = c[1] * h;
      std::memcpy(v.normal, n[f], sizeof v.normal);
      g.vertices.push_back(v);
    }
    for (int k : {0, 1, 2, 0, 2, 3}) g.indices.push_back((uint16_t)(first + k));
  }
  WindOutwards(&g);
  return g;
}

// Turns a frame's world matrix: about y by yaw, then about x by pitch.
void Turn(ModelFrame& frame, double yaw, double pitch) {
  const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  const double m[12] = {cy, 0, sy, 0, sp * sy, cp, -sp * cy, 0, -cp * sy, sp, cp * cy, 0};
  for (int k = 0; k < 12; ++k) frame.world.f[k] = (float)m[k];
}

bool Dark(const rzd3d::Rgba& p) { return p.r < 8 && p.g < 8 && p.b < 8; }

// Three faces of a turned cube in three shades of its colour, the cube culled
// from behind (no back face shows through), the rest of the screen untouched.
TEST_F(D3D11ModelDraw, LitCube) {
  const float orange[4] = {1, 0.5f, 0.25f, 1};
  const int32_t model = Build(Cube(60), orange);
  ASSERT_GE(model, 0);
  ModelRecord* m = Model(model);
  Base(m->baseHandle)->meshes[0].cullMode = 1;
  Turn(m->frames[0], 0.6, -0.45);
  const uint64_t calls = D3D11_GetDrawCallCount();
  ASSERT_EQ(DrawModelCore(m), 0);
  FlushAllDrawBatches();
  EXPECT_EQ(D3D11_GetDrawCallCount() - calls, 1u);
  const rzd3d::Image drawn = CentreCrop();
  ASSERT_EQ(drawn.width, kCrop);
  EXPECT_TRUE(Dark(drawn.at(4, 4)));
  const rzd3d::Rgba centre = drawn.at(kCrop / 2, kCrop / 2);
  EXPECT_GT(centre.r, centre.g);
  EXPECT_GT(centre.g, centre.b);
  ExpectLikeGolden(drawn, "model_lit_cube");
}

// An octahedron of radius r whose normals point out from its centre.
ListGeometry Octahedron(float r) {
  ListGeometry g;
  const float p[6][3] = {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
  for (const auto& q : p) {
    FixtureVertex v{{q[0], q[1], q[2]}, {q[0] / r, q[1] / r, q[2] / r}};
    g.vertices.push_back(v);
  }
  const uint16_t faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  for (const auto& f : faces)
    for (int k = 0; k < 3; ++k) g.indices.push_back(f[k]);
  WindOutwards(&g);
  g.outline = g.indices;
  return g;
}

// A toon mesh draws a second, outline pass: its back faces pushed outwards in
// the outline colour round the silhouette.
TEST_F(D3D11ModelDraw, ToonOutline) {
  const float green[4] = {0.2f, 0.8f, 0.2f, 1};
  const int32_t model = Build(Octahedron(70), green);
  ASSERT_GE(model, 0);
  ModelRecord* m = Model(model);
  Base(m->baseHandle)->materials[0].type = 1;
  Base(m->baseHandle)->meshes[0].cullMode = 1;
  ModelMaterial& material = *m->meshes[0].material;
  material.outlineWidth = 6;
  material.outlineMinWidth = 0;
  const float red[4] = {1, 0, 0, 1};
  std::memcpy(material.outlineColor, red, sizeof red);
  material.toonDiffuseGradation = -1;
  material.toonSpecularGradation = -1;
  material.sphereMapTexture = -1;
  Turn(m->frames[0], 0.3, 0.2);
  const uint64_t calls = D3D11_GetDrawCallCount();
  ASSERT_EQ(DrawModelCore(m), 0);
  FlushAllDrawBatches();
  EXPECT_EQ(D3D11_GetDrawCallCount() - calls, 2u) << "normal and outline pass";
  const rzd3d::Image drawn = CentreCrop();
  ASSERT_EQ(drawn.width, kCrop);
  // Along the middle row: background, the red rim, then the green body.
  int x = 0;
  while (x < kCrop / 2 && Dark(drawn.at(x, kCrop / 2))) ++x;
  const rzd3d::Rgba rim = drawn.at(x + 1, kCrop / 2);
  EXPECT_TRUE(rim.r > 200 && rim.g < 40 && rim.b < 40) << rzd3d::Describe(rim);
  const rzd3d::Rgba body = drawn.at(kCrop / 2, kCrop / 2);
  EXPECT_TRUE(body.g > body.r && body.g > body.b) << rzd3d::Describe(body);
  ExpectLikeGolden(drawn, "model_toon_outline");
}

// A strip of two bones: the right half follows bone 1, turned 90 degrees
// about the origin, so the strip draws as an L.
TEST_F(D3D11ModelDraw, TwoBoneStrip) {
  ListGeometry g;
  g.vertexType = 1;
  g.bones = {0, 1};
  for (int i = 0; i <= 8; ++i) {
    const float x = -100.0f + 25.0f * (float)i;
    for (float y : {-10.0f, 10.0f}) {
      FixtureVertex v{{x, y, 0}};
      v.bones[0] = x > 0 ? 1 : 0;
      g.vertices.push_back(v);
    }
    if (i < 8) {
      const uint16_t a = (uint16_t)(2 * i);
      for (int k : {0, 1, 3, 0, 3, 2}) g.indices.push_back((uint16_t)(a + k));
    }
  }
  const float white[4] = {1, 1, 1, 1};
  const int32_t model = Build(g, white);
  ASSERT_GE(model, 0);
  ModelRecord* m = Model(model);
  SetFrameMatrices(m, 0, 2, &store_);
  // About z by 90 degrees: (x, y) -> (-y, x).
  float* turned = m->matrices[1].f;
  turned[0] = 0, turned[1] = -1, turned[4] = 1, turned[5] = 0;
  ASSERT_EQ(DrawModelCore(m), 0);
  FlushAllDrawBatches();
  const rzd3d::Image drawn = CentreCrop();
  ASSERT_EQ(drawn.width, kCrop);
  const int c = kCrop / 2;
  EXPECT_FALSE(Dark(drawn.at(c - 60, c))) << "left arm";
  EXPECT_FALSE(Dark(drawn.at(c, c - 60))) << "the turned arm, upwards";
  EXPECT_TRUE(Dark(drawn.at(c + 60, c))) << "where the unturned arm would lie";
  ExpectLikeGolden(drawn, "model_two_bone_strip");
}

// A shape moving a square's top edge up by 60, at rate 1: the model's own
// vertex buffer draws the square 1.6 times as tall.
TEST_F(D3D11ModelDraw, ShapeAtRateOne) {
  ListGeometry g;
  for (auto xy : {std::pair<float, float>{-50, -50}, {-50, 50}, {50, 50}, {50, -50}}) {
    g.vertices.push_back(FixtureVertex{{xy.first, xy.second, 0}});
  }
  g.indices = {0, 1, 2, 0, 2, 3};
  FixtureSpec spec;
  spec.frames[0].shapeCount = 1;
  const float blue[4] = {0.3f, 0.4f, 1, 1};
  const int32_t model = Build(g, blue, spec);
  ASSERT_GE(model, 0);
  ModelRecord* m = Model(model);
  ModelBaseRecord* base = Base(m->baseHandle);
  base->meshes[0].hasShape = 1;
  ModelBaseShapeVertex up[2] = {{1, {0, 60, 0}, {0, 0, 0}}, {2, {0, 60, 0}, {0, 0, 0}}};
  ModelBaseShapeMesh shapeMesh{&base->meshes[0], 2, up, 0};
  ModelBaseShape shape{1, &shapeMesh};
  base->shapeMeshCount = 1;
  base->shapeMeshes = &shapeMesh;
  ModelShape modelShape{&shape, 1, 1.0f};
  ModelShapeVertex vertices[4] = {};
  m->frames[0].shapes = &modelShape;
  m->meshes[0].shapeVertices = vertices;
  ASSERT_EQ(Model_D3D11_SetupModelBuffers(model, 0), 0);
  ASSERT_EQ(DrawModelCore(m), 0);
  FlushAllDrawBatches();
  const rzd3d::Image drawn = CentreCrop();
  ASSERT_EQ(drawn.width, kCrop);
  const int c = kCrop / 2;
  EXPECT_FALSE(Dark(drawn.at(c, c - 80))) << "above the unshaped top edge";
  EXPECT_FALSE(Dark(drawn.at(c, c + 40)));
  EXPECT_TRUE(Dark(drawn.at(c, c + 70))) << "below the bottom edge";
  ExpectLikeGolden(drawn, "model_shape_rate_one");
  base->shapeMeshCount = 0;
  base->shapeMeshes = nullptr;
}

// Copy mode: 7 copies at 3 per draw take three draw calls (3, 3 and 1).
TEST_F(D3D11ModelDraw, CopyBatches) {
  FixtureSpec spec;
  spec.copyMode = 1;
  ListGeometry g = Cube(10);
  g.copiesPerDraw = 3;
  const float white[4] = {1, 1, 1, 1};
  const int32_t model = Build(g, white, spec);
  ASSERT_GE(model, 0);
  ModelRecord* m = Model(model);
  Base(m->baseHandle)->matricesPerCopy = 1;
  std::vector<float> copies(7 * 12, 0.0f);
  for (int c = 0; c < 7; ++c) {
    float* copy = &copies[(size_t)c * 12];
    copy[0] = copy[5] = copy[10] = 1;
    copy[3] = -90.0f + 30.0f * (float)c;
  }
  m->copyMatrices = copies.data();
  m->copiesToDraw = 7;
  const uint64_t calls = D3D11_GetDrawCallCount();
  ASSERT_EQ(DrawModelCore(m), 0);
  FlushAllDrawBatches();
  EXPECT_EQ(D3D11_GetDrawCallCount() - calls, 3u);
  EXPECT_EQ(m->copiesToDraw, 0);
  const rzd3d::Image drawn = CentreCrop();
  ASSERT_EQ(drawn.width, kCrop);
  for (int c = 0; c < 7; ++c) {
    EXPECT_FALSE(Dark(drawn.at(kCrop / 2 - 90 + 30 * c, kCrop / 2))) << "copy " << c;
  }
  EXPECT_TRUE(Dark(drawn.at(kCrop / 2 - 120, kCrop / 2)));
}

}  // namespace
