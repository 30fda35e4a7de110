// The Direct3D 11 model back end on a real device: the grouped buffers of a
// ModelBase and a Model's own storage read back through staging copies
// (vertex layouts, copies, block splits, a failed creation rolled back, the
// shape refresh), models drawn onto the screen, and the lit 3D draw of
// vertex format 5 the model scenes' light shades.
#include "D3D11TestSupport.h"
#include "Graphics/RzGraphicsRecords.h"
#include "RzTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ModelFixture.h"
#include "ModelScenes.h"
#include "D3D11/Windows/RzD3D11Model.h"
#include "Model/RzModelBackEnd.h"
#include "Model/RzModelVertex.h"
#include "Graphics/RzShaderHandle.h"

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
    const int32_t base = BuildModelBase(FixturePlan{});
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
  FixturePlan plan;
  plan.copyMode = 1;
  plan.frames.resize(2);
  plan.meshes = {FixtureMesh{}, FixtureMesh{}};
  plan.meshes[1].frame = 1;
  const int32_t base = BuildModelBase(plan);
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
  FixturePlan plan;
  plan.frames.resize(7);
  plan.meshes.assign(7, FixtureMesh{});
  for (int i = 0; i < 7; ++i) plan.meshes[(size_t)i].frame = i;
  const int32_t base = BuildModelBase(plan);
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
  FixturePlan plan;
  plan.frames.resize(2);
  plan.meshes = {FixtureMesh{}, FixtureMesh{}};
  plan.meshes[1].frame = 1;
  const int32_t base = BuildModelBase(plan);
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
  FixturePlan plan;
  plan.frames[0].shapeCount = 1;
  const int32_t base = BuildModelBase(plan);
  SetListGeometry(Base(base), 0, Triangle(1, 0, 1), &store_);
  Base(base)->meshes[0].hasShape = 1;
  ModelBaseShapeVertex offset{1, {0, 10, 0}, {0, 0, 0}};
  ModelBaseShapeMesh shapeMesh{&Base(base)->meshes[0], 1, &offset, 0};
  ModelBaseShape shape{1, &shapeMesh};
  ASSERT_EQ(Model_D3D11_SetupModelBaseBuffers(base, 1, 0), 0);
  const int32_t model = BuildModel(base, plan);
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

std::string GoldenPath(const char* name) { return std::string("tests/d3d11/golden/") + name + ".png"; }

class D3D11ModelDraw : public D3D11Model {
 protected:
  void SetUp() override {
    D3D11Model::SetUp();
    light_ = BeginModelScene();
  }
  void TearDown() override {
    EndModelScene(light_);
    DeleteSceneModels();
    D3D11Model::TearDown();
  }
  int32_t light_ = -1;
};

// The scenes, each with its draw calls (the toon mesh's second pass is its
// outline: the back faces pushed outwards round the silhouette) and what it
// must show: the turned cube's three faces in three shades, back faces
// culled; the toon body green inside a red rim; the strip's L; the square
// 1.6 times as tall through the model's own vertex buffer.
struct SceneCase {
  const char* golden;
  int32_t (*make)(GeometryStore*);
  uint64_t calls;
  void (*shown)(const rzd3d::Image&);
};
const SceneCase kScenes[] = {
    {"model_lit_cube", LitCubeScene, 1, ExpectLitCubeShown},
    {"model_toon_outline", RedToonOutlineScene, 2, ExpectRedToonOutlineShown},
    {"model_two_bone_strip", TwoBoneStripScene, 1, ExpectTwoBoneStripShown},
    {"model_shape_rate_one", ShapeRateOneScene, 1, ExpectShapeRateOneShown},
};

// The model drawn on the cleared screen in the scene's draw calls; the compared square.
rzd3d::Image DrawScene(int32_t model, uint64_t expectedCalls) {
  ClearSceneScreen();
  const uint64_t calls = D3D11_GetDrawCallCount();
  EXPECT_EQ(DrawModelCore(Model(model)), 0);
  FlushAllDrawBatches();
  EXPECT_EQ(D3D11_GetDrawCallCount() - calls, expectedCalls);
  return SceneCrop();
}

TEST_F(D3D11ModelDraw, ScenesMatchTheirPictures) {
  for (const SceneCase& c : kScenes) {
    SCOPED_TRACE(c.golden);
    const int32_t model = c.make(&store_);
    ASSERT_GE(model, 0);
    const rzd3d::Image drawn = DrawScene(model, c.calls);
    ASSERT_EQ(drawn.width, kSceneCrop);
    c.shown(drawn);
    ExpectLikeGolden(drawn, GoldenPath(c.golden));
  }
}

// In double-precision mode the frame and bone matrices are float64 and the
// world-view product is formed in double precision with the view set to the
// identity for the draw; this camera does not turn, so the lights come out
// the same and each scene draws its stored picture. A float model drawn next
// draws its picture too: the view is back.
TEST_F(D3D11ModelDraw, DoublePrecisionDrawsTheSamePictures) {
  for (const SceneCase& c : kScenes) {
    SCOPED_TRACE(c.golden);
    const int32_t model = c.make(&store_);
    ASSERT_GE(model, 0);
    WidenSceneMatrices(Model(model));
    GetModelDrawSettings().doublePrecisionMatrices = 1;
    const rzd3d::Image drawn = DrawScene(model, c.calls);
    GetModelDrawSettings().doublePrecisionMatrices = 0;
    ExpectLikeGolden(drawn, GoldenPath(c.golden), 3, 0, false);
  }
  const int32_t model = LitCubeScene(&store_);
  ASSERT_GE(model, 0);
  ExpectLikeGolden(DrawScene(model, 1), GoldenPath("model_lit_cube"), 3, 0, false);
}

// A shadow map in slot 0 that the light sees through a plain x-y mapping,
// its left half at depth 0 (everything lies behind it) and its right half at
// depth 1: the lit cube's left part keeps only its ambient colour (none) and
// its right part the lit colours. In double-precision mode with a map in use the
// world matrices are not folded with the view, and the picture is the same.
TEST_F(D3D11ModelDraw, ShadowMapDarkensWhatLiesBehindIt) {
  constexpr int kSize = 64;
  const int32_t handle = AllocTypedHandle(kShadowMapHandleType, 0, -1);
  ASSERT_GE(handle, 0);
  ShadowMapRecord* shadow = Graphics_D3D11_GetShadowMapRecord(handle, 1);
  ASSERT_NE(shadow, nullptr);
  shadow->bitDepth = 32;
  shadow->width = shadow->height = kSize;
  const float light[16] = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 1};
  std::memcpy(shadow->lightViewProjection, light, sizeof light);
  ASSERT_EQ(0, Graphics_D3D11_CreateShadowMapTexture(shadow, 0));
  D3D11_TEXTURE2D_DESC desc{};
  shadow->colorTexture->GetDesc(&desc);
  ASSERT_EQ(DXGI_FORMAT_R32_FLOAT, desc.Format);
  std::vector<float> depth((size_t)kSize * kSize);
  for (size_t i = 0; i < depth.size(); ++i) depth[i] = (int)(i % kSize) < kSize / 2 ? 0.0f : 1.0f;
  D3D11DeviceContext_UpdateSubresource(shadow->colorTexture, 0, nullptr, depth.data(), kSize * 4, 0);
  // No call of this system fills the front end's shadow-map list: the test
  // does. A light change carries it to the shaders at the next draw.
  const auto use = [this](int32_t slot) {
    g_DrawState.shadowMaps[0] = slot > 0 ? slot : 0;
    g_DrawState.shadowMapCount = slot > 0 ? 1 : 0;
    SetLightEnable(light_, 1);
  };
  use(handle);
  // No early return while the map is in use: later tests would draw with it.
  for (int wide : {0, 1}) {
    SCOPED_TRACE(wide ? "double precision" : "float");
    const int32_t model = LitCubeScene(&store_);
    EXPECT_GE(model, 0);
    if (model < 0) break;
    if (wide) WidenSceneMatrices(Model(model));
    GetModelDrawSettings().doublePrecisionMatrices = wide;
    const rzd3d::Image drawn = DrawScene(model, 1);
    GetModelDrawSettings().doublePrecisionMatrices = 0;
    EXPECT_EQ(drawn.width, kSceneCrop);
    if (drawn.width != kSceneCrop) break;
    const int c = kSceneCrop / 2;
    // Left of x = 0 the front face is lit without the map, black with it
    // (the cube has no ambient colour); right of it lit.
    EXPECT_FALSE(Dark(rzd3d::LoadPngImage(rztest::SourcePath(GoldenPath("model_lit_cube"))).at(c - 40, c)));
    EXPECT_TRUE(Dark(drawn.at(c - 40, c))) << rzd3d::Describe(drawn.at(c - 40, c));
    EXPECT_FALSE(Dark(drawn.at(c + 10, c))) << rzd3d::Describe(drawn.at(c + 10, c));
    ExpectLikeGolden(drawn, GoldenPath("model_lit_cube_shadow_map"), 3, 0, !wide);
  }
  use(-1);
  // Out of use again: the plain lit cube.
  const int32_t plain = LitCubeScene(&store_);
  EXPECT_GE(plain, 0);
  if (plain >= 0) ExpectLikeGolden(DrawScene(plain, 1), GoldenPath("model_lit_cube"), 3, 0, false);
  Graphics_D3D11_ReleaseShadowMap(shadow);
  FreeTypedHandle(handle, 0, 0);
}

// A device made again after the present found it removed gets every
// ModelBase's buffers and each Model's own storage again; the built-in
// graphs go with the old device and are made anew on their next use. The
// scenes then draw exactly the pictures they drew before.
TEST_F(D3D11ModelDraw, NewDeviceRedrawsTheSamePictures) {
  SetScreenModeChangeOption(0);
  std::vector<int32_t> models;
  std::vector<rzd3d::Image> before;
  for (const SceneCase& c : kScenes) {
    models.push_back(c.make(&store_));
    ASSERT_GE(models.back(), 0) << c.golden;
    before.push_back(DrawScene(models.back(), c.calls));
    ExpectLikeGolden(before.back(), GoldenPath(c.golden));
  }
  const ModelBuiltinGraphs& builtin = GetModelBuiltinGraphs();
  ASSERT_GE(builtin.white, 0);
  ASSERT_GE(builtin.steppedRamp, 0) << "the toon scene's gradation";
  D3D11_InjectFault(kD3D11FaultPresent, DXGI_ERROR_DEVICE_REMOVED, 1);
  EXPECT_EQ(-1, PresentScreen());
  ASSERT_TRUE(D3D11Device_IsValid());
  EXPECT_EQ(builtin.white, -1);
  EXPECT_EQ(builtin.black, -1);
  EXPECT_EQ(builtin.steppedRamp, -1);
  for (size_t i = 0; i < models.size(); ++i) {
    SCOPED_TRACE(kScenes[i].golden);
    EXPECT_EQ(Base(Model(models[i])->baseHandle)->buffersBuilt, 1);
    const rzd3d::Image after = DrawScene(models[i], kScenes[i].calls);
    ASSERT_EQ(after.width, kSceneCrop);
    std::string first;
    EXPECT_EQ(rzd3d::CountPixelsOutside(after, before[i], 0, &first), 0) << first;
  }
  EXPECT_GE(builtin.white, 0);
  EXPECT_GE(builtin.steppedRamp, 0);
}

// Copy mode: 7 copies at 3 per draw take three draw calls (3, 3 and 1).
TEST_F(D3D11ModelDraw, CopyBatches) {
  FixturePlan plan;
  plan.copyMode = 1;
  ListGeometry g = Cube(10);
  g.copiesPerDraw = 3;
  const float white[4] = {1, 1, 1, 1};
  const int32_t model = BuildSceneModel(g, white, &store_, plan);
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
  const rzd3d::Image drawn = SceneCrop();
  ASSERT_EQ(drawn.width, kSceneCrop);
  for (int c = 0; c < 7; ++c) {
    EXPECT_FALSE(Dark(drawn.at(kSceneCrop / 2 - 90 + 30 * c, kSceneCrop / 2))) << "copy " << c;
  }
  EXPECT_TRUE(Dark(drawn.at(kSceneCrop / 2 - 120, kSceneCrop / 2)));
}

// A model draw left pending between two 2D draws of one batch comes between them.
TEST_F(D3D11ModelDraw, PendingDrawComesBetweenTwo2DDraws) { ExpectPendingDrawComesBetweenTwo2DDraws(&store_); }

// ---- Lit 3D draws of vertex format 5 ----

// Vertex format 5 as the renderer's direct draw takes it (colours B, G, R, A
// in memory on these devices).
struct Format5Vertex {
  float position[3];
  float normal[3];
  uint32_t diffuse, specular;
  float uv0[2], uv1[2];
};
static_assert(sizeof(Format5Vertex) == 48, "format 5 stride");

// The lit 3D pictures: a triangle facing the camera, its corners red, green
// and blue with white highlights, its normals leaning outwards so that
// lighting per vertex and per pixel shade it differently (only per pixel
// shows the highlight inside it).
struct Lit3DPictureCase {
  const char* golden;
  D3D_FEATURE_LEVEL level;  // below 10_0 with under four lights: per vertex
  int vertexGroup, pixelGroup;
};
const Lit3DPictureCase kLit3DPictures[] = {
    {"format5_triangle_per_pixel", D3D_FEATURE_LEVEL_11_0, kN3DPixelLitVS, kN3DPixelLitPS},
    {"format5_triangle_per_vertex", D3D_FEATURE_LEVEL_9_3, kN3DVertexLitVS, kN3DVertexLitPS},
};

bool BoundFrom(void* object, int group) {
  const D3D11ShaderGroup& g = kNormal3DGroups[group];
  for (int k = g.first; k < g.first + g.count; ++k) {
    void* slot = g.vertex ? (void*)g_D3D11Shaders.normal3D[k].vertex : (void*)g_D3D11Shaders.normal3D[k].pixel;
    if (slot && slot == object) return true;
  }
  return false;
}

// The lit 3D pictures' triangle.
void LitTriangle(Format5Vertex (&v)[3]) {
  const float corners[3][2] = {{-100, -80}, {0, 100}, {100, -80}};
  const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};  // A8R8G8B8: B, G, R, A in memory
  for (int k = 0; k < 3; ++k) {
    const float x = corners[k][0] / 100.0f, y = corners[k][1] / 100.0f, length = std::sqrt(x * x + y * y + 1);
    v[k] = Format5Vertex{{corners[k][0], corners[k][1], 0}, {x / length, y / length, -1 / length}, colours[k],
                         0xFFFFFFFFu, {0, 0}, {0, 0}};
  }
}

// The set-up of a lit 3D draw (lighting, specular, 3D depth and cull mode)
// with this texture, and the triangle through the direct draw.
void DrawLitTriangle(GraphTextureRecord* texture, uint32_t moreFlags) {
  Format5Vertex v[3];
  LitTriangle(v);
  Graphics_D3D11_DrawMode_SetTexture(texture);
  Graphics_D3D11_DeviceState_SetupDraw2D(0x200 | 0x400 | 0x800 | 0x4000 | moreFlags);
  EXPECT_EQ(Graphics_D3D11_DrawPrimitiveDirect(5, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, v, 3, 1), 0);
}

GraphTextureRecord* GraphTexture(int32_t graph) { return rzd3d::Graph(graph)->DrawEntries()[0].tile->texture; }

// Drawn untextured through the direct draw. A transparent black view an
// earlier draw left at slot 0 must not be sampled: untextured draws shade
// from their vertex colours alone.
TEST_F(D3D11ModelDraw, Format5TriangleLitPerVertexAndPerPixel) {
  const int32_t leftOver = rzd3d::MakeGraph(1, 1, {0x00000000u});
  ASSERT_GE(leftOver, 0);
  std::vector<rzd3d::Image> drawn;
  D3D11DeviceState& s = g_D3D11State;
  const D3D_FEATURE_LEVEL level = g_D3D11.featureLevel;
  for (const Lit3DPictureCase& c : kLit3DPictures) {
    SCOPED_TRACE(c.golden);
    ClearSceneScreen();
    ID3D11ShaderResourceView* stale = GraphTexture(leftOver)->view;
    Graphics_D3D11_DeviceState_SetShaderResourceViews(0, 1, &stale);
    g_D3D11.featureLevel = c.level;
    const uint64_t calls = D3D11_GetDrawCallCount();
    DrawLitTriangle(nullptr, 0x20);
    g_D3D11.featureLevel = level;
    EXPECT_EQ(D3D11_GetDrawCallCount() - calls, 1u);
    EXPECT_TRUE(BoundFrom(s.vertexShader, c.vertexGroup));
    EXPECT_TRUE(BoundFrom(s.pixelShader, c.pixelGroup));
    drawn.push_back(SceneCrop());
    const rzd3d::Image& picture = drawn.back();
    ASSERT_EQ(picture.width, kSceneCrop);
    const int m = kSceneCrop / 2;
    EXPECT_TRUE(Dark(picture.at(4, 4)));
    // The light comes from the upper left: the blue corner, leaning away, stays dark.
    const rzd3d::Rgba red = picture.at(m - 80, m + 70), green = picture.at(m, m - 85);
    EXPECT_TRUE(red.r > red.g + 60 && red.r > red.b + 60) << rzd3d::Describe(red);
    EXPECT_TRUE(green.g > green.r + 60 && green.g > green.b + 60) << rzd3d::Describe(green);
    ExpectLikeGolden(picture, GoldenPath(c.golden));
  }
  if (drawn.size() == 2) {
    std::string first;
    EXPECT_GT(rzd3d::CountPixelsOutside(drawn[0], drawn[1], 3, &first), 0) << "per vertex and per pixel alike";
  }
  DeleteEngineHandle(leftOver);
}

// Drawn with the alpha blend but without alpha test, alpha channel or depth
// test, a textured lit 3D draw takes its texture as opaque: a white texture
// of alpha 64 shades the triangle as an opaque white one does.
TEST_F(D3D11ModelDraw, Format5TextureOpaqueWithoutAlphaFlags) {
  const int32_t faint = rzd3d::MakeGraph(1, 1, {0x40FFFFFFu}), solid = rzd3d::MakeGraph(1, 1, {0xFFFFFFFFu});
  ASSERT_GE(faint, 0);
  ASSERT_GE(solid, 0);
  SetBlendModeParam(1, 255);  // alpha blend
  std::vector<rzd3d::Image> drawn;
  for (int32_t graph : {solid, faint}) {
    ClearSceneScreen();
    DrawLitTriangle(GraphTexture(graph), 0x8000);
    drawn.push_back(SceneCrop());
  }
  SetBlendModeParam(0, 255);
  ASSERT_EQ(drawn[0].width, kSceneCrop);
  ASSERT_EQ(drawn[1].width, kSceneCrop);
  EXPECT_FALSE(Dark(drawn[0].at(kSceneCrop / 2 - 80, kSceneCrop / 2 + 70)));
  std::string first;
  EXPECT_EQ(rzd3d::CountPixelsOutside(drawn[1], drawn[0], 3, &first), 0) << first;
  DeleteEngineHandle(faint);
  DeleteEngineHandle(solid);
}

}  // namespace
