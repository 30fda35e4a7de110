// Models on Wine's Direct3D 9 device: a lit cube drawn through the model
// draw core lands in the colours of fixed-function lighting, one draw call
// per list; a failed buffer creation rolls the build back; a two-bone strip
// bends on the CPU; a toon mesh's outline takes its colour. The Direct3D 11
// model tests' scenes draw here too, each against its stored picture and
// the other renderer's, come back the same after a lost device and draw the
// same when the shader set-up fails. The recorder checks the shader path's
// constants and draw calls of skinned and copy-mode lists.
#include "D3D9TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "ModelFixture.h"
#include "ModelScenes.h"
#include "D3D9/Windows/RzD3D9Model.h"
#include "D3D9/Windows/RzD3D9Settings.h"
#include "Graphics/RzGraphicsState.h"
#include "Core/RzMemory.h"
#include "Model/RzModel.h"
#include "D3D9/RzModelD3D9Vertex.h"
#include "Graphics/RzShaderHandle.h"
#include "model_user_ps_3_0.h"
#include "model_user_vs_3_0.h"

using namespace ReRaz;

namespace {

auto* const g_Engine = static_cast<rzwin::EngineEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new rzwin::EngineEnvironment("RzD3D9Model")));

// The six faces of the cube [-1, 1]^3, the one facing the camera last: drawn
// in order without a depth test, it covers the others.
rzmodel::ListGeometry CubeGeometry() {
  const float normals[6][3] = {{0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}};
  rzmodel::ListGeometry g;
  g.uvSets = 0;
  for (int f = 0; f < 6; ++f) {
    const float* n = normals[f];
    // Two axes across the face.
    const float u[3] = {n[0] != 0 ? 0.0f : 1.0f, n[0] != 0 ? 1.0f : 0.0f, 0.0f};
    const float v[3] = {0.0f, n[2] != 0 ? 1.0f : 0.0f, n[2] != 0 ? 0.0f : 1.0f};
    for (int c = 0; c < 4; ++c) {
      const float su = c & 1 ? 1.0f : -1.0f, sv = c & 2 ? 1.0f : -1.0f;
      rzmodel::FixtureVertex vertex{};
      for (int k = 0; k < 3; ++k) vertex.position[k] = n[k] + su * u[k] + sv * v[k];
      std::memcpy(vertex.normal, n, 12);
      g.vertices.push_back(vertex);
    }
    for (int k : {0, 1, 2, 2, 1, 3}) g.indices.push_back((uint16_t)(4 * f + k));
  }
  return g;
}

// A ModelBase of one frame, one mesh (no culling) and one list of this
// geometry and material type, and a Model of it in an orange material with
// some ambient; both go with the scene.
struct Scene {
  rzmodel::GeometryStore store;
  int32_t base = -1, model = -1;
  explicit Scene(const rzmodel::ListGeometry& geometry = CubeGeometry(), uint32_t materialType = 0) {
    base = rzmodel::BuildModelBase(rzmodel::FixturePlan{});
    if (base < 0) return;
    ModelBaseRecord* b = rzmodel::Base(base);
    rzmodel::SetListGeometry(b, 0, geometry, &store);
    b->materials[0].type = materialType;
    b->meshes[0].cullMode = 0;
    model = rzmodel::BuildModel(base, rzmodel::FixturePlan{});
    if (model < 0) return;
    ModelRecord* m = rzmodel::Model(model);
    ModelMaterial& material = *m->meshes[0].material;
    const float diffuse[4] = {1.0f, 0.5f, 0.25f, 1.0f}, ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    std::memcpy(material.diffuse, diffuse, 16);
    std::memcpy(material.ambient, ambient, 16);
    material.blendMode = 0;
    material.toonDiffuseGradation = material.toonSpecularGradation = -1;
    material.sphereMapTexture = -1;
    m->depthEnable = m->depthWriteEnable = 1;
    m->depthFunction = D3DCMP_LESSEQUAL;
    m->maxAnisotropy = 1;
  }
  ~Scene() {
    if (model >= 0) FreeTypedHandle(model, 0, 0);
    if (base >= 0) FreeTypedHandle(base, 0, 0);
  }
  ModelRecord* record() const { return rzmodel::Model(model); }
};

void Prepare() {
  ASSERT_TRUE(g_Engine->started());
  ASSERT_EQ(kGraphicsBackEndD3D9, GetGraphicsBackEnd());
  ASSERT_TRUE(IsModelSystemInitialized());
  SetProjectionNearFar(1.0, 100.0);
  SetCameraPositionTargetUp(Vec3D{0, 0, -6}, Vec3D{0, 0, 0}, Vec3D{0, 1, 0});
  Graphics_D3D9_FlushVertexBatch(0);
  Direct3DDevice9_Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 0, 0, 64), 1.0f, 0);
}

// The colour fixed-function lighting gives the face turned to the camera.
rzd3d9::Rgba ExpectedFront() {
  const LightRecord* light = GetLightRecord(GetDefaultLight());
  const LightParams& l = light->params;
  const float length = std::sqrt(l.direction[0] * l.direction[0] + l.direction[1] * l.direction[1] +
                                 l.direction[2] * l.direction[2]);
  const float lambert = std::max(0.0f, l.direction[2] / length);  // -(L . (0, 0, -1))
  const float diffuse[3] = {1.0f, 0.5f, 0.25f};
  const float* global = g_D3D9State.ambient;
  int out[3];
  for (int c = 0; c < 3; ++c) {
    const float value = diffuse[c] * l.diffuse[c] * lambert + 0.2f * (l.ambient[c] + global[c]);
    out[c] = (int)std::lround(std::min(1.0f, value) * 255.0f);
  }
  return rzd3d9::Rgba{out[0], out[1], out[2], 255};
}

TEST(D3D9Model, LitCubeDrawsFixedFunctionLightingOneCallPerList) {
  Prepare();
  Scene scene;
  ASSERT_GE(scene.model, 0);
  ModelBaseRecord* base = rzmodel::Base(scene.base);
  // The engine's start built nothing for a base made later: build now.
  ASSERT_EQ(0, Model_Hardware_SetupModelBaseBuffers(scene.base, 1, 0));
  ASSERT_EQ(1, base->buffersBuilt);
  ASSERT_NE(nullptr, base->triangleLists[0].buffer);
  EXPECT_EQ(64u, base->triangleLists[0].buffer->vertexStride);
  const uint64_t calls = D3D9_GetDrawCallCount();
  ASSERT_EQ(0, DrawModelCore(scene.record()));
  EXPECT_EQ(calls + 1, D3D9_GetDrawCallCount());
  rzd3d9::TargetPixels pixels;
  ASSERT_TRUE(pixels.ok());
  const int cx = pixels.width() / 2, cy = pixels.height() / 2;
  const rzd3d9::Rgba centre = pixels.at(cx, cy), expected = ExpectedFront();
  EXPECT_TRUE(rzd3d9::Near(centre, expected, 3)) << rzd3d9::Describe(centre) << " vs " << rzd3d9::Describe(expected);
  EXPECT_TRUE(rzd3d9::Near(pixels.at(2, 2), rzd3d9::Rgba{0, 0, 64, 255}, 0)) << rzd3d9::Describe(pixels.at(2, 2));
}

// ---- Lists of any type on one frame ----

struct ListVertex {
  float p[3], n[3];
  int bone;
};

// A list of the given vertex type (0 rigid, 1 four bones) without texture
// coordinates; a four-bone vertex hangs on its bone alone.
rzmodel::ListGeometry ListOf(int vertexType, const std::vector<ListVertex>& given, const std::vector<uint16_t>& triangles,
                             const std::vector<uint16_t>& outline) {
  rzmodel::ListGeometry g;
  g.vertexType = vertexType;
  g.uvSets = 0;
  for (const ListVertex& v : given) {
    rzmodel::FixtureVertex vertex{{v.p[0], v.p[1], v.p[2]}, {v.n[0], v.n[1], v.n[2]}};
    vertex.bones[0] = (uint8_t)v.bone;
    g.vertices.push_back(vertex);
  }
  g.indices = triangles;
  g.outline = outline;
  return g;
}

// The pixel a world point lands on.
rzd3d9::Rgba At(const rzd3d9::TargetPixels& pixels, double x, double y, double z) {
  const Vec3D s = WorldToScreenPos(Vec3D{x, y, z});
  return pixels.at((int)std::floor(s.x), (int)std::floor(s.y));
}

const rzd3d9::Rgba kBackground{0, 0, 64, 255};

TEST(D3D9Model, TwoBoneStripBendsNinetyDegreesOnTheCpu) {
  Prepare();
  // Left half on bone 0 (identity), right half on bone 1 (a quarter turn about z at the origin).
  std::vector<ListVertex> v;
  for (float x : {-2.0f, 0.0f, 0.0f, 2.0f})
    for (float y : {-0.25f, 0.25f}) v.push_back(ListVertex{{x, y, 0}, {0, 0, -1}, x > 0 || (x == 0 && v.size() >= 4)});
  Scene scene(ListOf(1, v, {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}, {}));
  ASSERT_GE(scene.model, 0);
  ModelMatrix3x4 bones[2] = {};
  const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  const float quarter[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  std::memcpy(bones[0].f, identity, 48);
  std::memcpy(bones[1].f, quarter, 48);
  ModelMatrix3x4* table[2] = {&bones[0], &bones[1]};
  rzmodel::Base(scene.base)->frames[0].skinningEntryCount = 2;
  rzmodel::Base(scene.base)->triangleLists[0].boneCount = 2;
  rzmodel::Base(scene.base)->triangleLists[0].bones[1] = 1;
  scene.record()->frames[0].skinning = table;
  ASSERT_EQ(0, Model_Hardware_SetupModelBaseBuffers(scene.base, 1, 0));
  ASSERT_EQ(0, DrawModelCore(scene.record()));
  rzd3d9::TargetPixels pixels;
  ASSERT_TRUE(pixels.ok());
  const rzd3d9::Rgba lit = ExpectedFront();
  EXPECT_TRUE(rzd3d9::Near(At(pixels, -1, 0, 0), lit, 3)) << rzd3d9::Describe(At(pixels, -1, 0, 0));
  EXPECT_TRUE(rzd3d9::Near(At(pixels, 0, 1.5, 0), lit, 3)) << rzd3d9::Describe(At(pixels, 0, 1.5, 0));
  EXPECT_TRUE(rzd3d9::Near(At(pixels, 1.5, 0, 0), kBackground, 0)) << rzd3d9::Describe(At(pixels, 1.5, 0, 0));
  scene.record()->frames[0].skinning = nullptr;
}

TEST(D3D9Model, ToonOutlineTakesItsColourBehindTheMesh) {
  Prepare();
  // A quad whose normals lean outwards and away from the camera: its outline
  // is a larger quad behind it.
  std::vector<ListVertex> v;
  for (float y : {-1.0f, 1.0f})
    for (float x : {-1.0f, 1.0f}) v.push_back(ListVertex{{x, y, 0}, {0.6f * x, 0.6f * y, 0.53f}, 0});
  Scene scene(ListOf(0, v, {0, 1, 2, 2, 1, 3}, {0, 1, 2, 2, 1, 3}), 1);
  ASSERT_GE(scene.model, 0);
  ModelMaterial& material = *scene.record()->meshes[0].material;
  material.outlineWidth = 0.5f;
  const float outline[4] = {1.0f, 0.0f, 0.5f, 1.0f};
  std::memcpy(material.outlineColor, outline, 16);
  const uint64_t calls = D3D9_GetDrawCallCount();
  ASSERT_EQ(0, DrawModelCore(scene.record()));
  EXPECT_EQ(calls + 2, D3D9_GetDrawCallCount());  // the mesh and its outline
  rzd3d9::TargetPixels pixels;
  ASSERT_TRUE(pixels.ok());
  const rzd3d9::Rgba rim = At(pixels, 1.2, 0, 0.265);
  EXPECT_TRUE(rzd3d9::Near(rim, rzd3d9::Rgba{255, 0, 127, 255}, 0)) << rzd3d9::Describe(rim);
  const rzd3d9::Rgba inside = At(pixels, 0.2, 0.1, 0);
  EXPECT_FALSE(rzd3d9::Near(inside, rzd3d9::Rgba{255, 0, 127, 255}, 8)) << rzd3d9::Describe(inside);
  EXPECT_FALSE(rzd3d9::Near(inside, kBackground, 8)) << rzd3d9::Describe(inside);
  EXPECT_TRUE(rzd3d9::Near(At(pixels, 2.0, 0, 0.265), kBackground, 0));
}

TEST(D3D9Model, AFailedBufferRollsTheBuildBackAndTheModelStillDraws) {
  Prepare();
  Scene scene;
  ASSERT_GE(scene.model, 0);
  ModelBaseRecord* base = rzmodel::Base(scene.base);
  const int32_t liveBuffers = g_D3D9ObjectCount[kD3D9ObjectVertexBuffer];
  for (D3D9Call call : {D3D9Call_Direct3DDevice9_CreateIndexBuffer, D3D9Call_Direct3DVertexBuffer9_Lock}) {
    D3D9_InjectFault(call, E_FAIL, 1);
    EXPECT_EQ(-1, Model_Hardware_SetupModelBaseBuffers(scene.base, 1, 0));
    D3D9_ClearFaults();
    EXPECT_EQ(0, base->buffersBuilt);
    EXPECT_EQ(0, base->bufferRecordTotal);
    EXPECT_EQ(nullptr, base->triangleLists[0].buffer);
    EXPECT_EQ(liveBuffers, g_D3D9ObjectCount[kD3D9ObjectVertexBuffer]);
  }
  ASSERT_EQ(0, DrawModelCore(scene.record()));
  rzd3d9::TargetPixels pixels;
  const rzd3d9::Rgba centre = pixels.at(pixels.width() / 2, pixels.height() / 2);
  EXPECT_TRUE(rzd3d9::Near(centre, ExpectedFront(), 3)) << rzd3d9::Describe(centre);
}

// ---- Mesh states on the real device ----

TEST(D3D9ModelStates, ShaderCodesBlendRowsAndTextureFactor) {
  Prepare();
  Scene scene;
  ASSERT_GE(scene.model, 0);
  ModelMesh* mesh = &scene.record()->meshes[0];
  ModelMaterial& material = *mesh->material;
  ModelBaseMaterial& base = *material.base;
  // Type 5 without normal map, specular or layers clears and adds its digits.
  base.type = 5;
  int32_t codes[4] = {11523, 25, 77, 171};
  int32_t specular = -1;
  D3D9DrawModeRecord record = Model_D3D9_NewDrawModeRecord();
  ASSERT_TRUE(Model_D3D9_SetupMeshRenderStates(codes, &record, mesh, &specular));
  EXPECT_EQ(0, specular);
  EXPECT_EQ(11520, codes[0]);
  EXPECT_EQ(21 + 5 * 230400, codes[1]);
  EXPECT_EQ(77, codes[2]);
  EXPECT_EQ(169, codes[3]);
  base.type = 0;
  // Blend rows of the mesh pass (premultiplied: ONE) and of the outline pass (SRCALPHA).
  struct Row {
    int mode, premultiplied, src, dest, op, outlineSrc;
  };
  const Row rows[] = {{1, 1, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA},
                      {1, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA},
                      {3, 0, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA},
                      {11, 0, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, D3DBLEND_ZERO},
                      {14, 0, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_ONE}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    material.blendMode = r.mode;
    scene.record()->premultipliedTextures = (uint8_t)r.premultiplied;
    record = Model_D3D9_NewDrawModeRecord();
    int32_t c[4] = {};
    ASSERT_TRUE(Model_D3D9_SetupMeshRenderStates(c, &record, mesh, &specular));
    EXPECT_EQ(1, record.blendEnable);
    EXPECT_EQ(r.src, record.src);
    EXPECT_EQ(r.dest, record.dest);
    EXPECT_EQ(r.op, record.op);
    Model_D3D9_SetupOutlineStates(&record, mesh, 1.0f);
    EXPECT_EQ(r.outlineSrc, record.src);  // modes 3 and 14 keep the mesh pass's row
    EXPECT_EQ(1, record.stageCount);
  }
  // An unlisted mode leaves the blend fields as they were.
  material.blendMode = 7;
  record = Model_D3D9_NewDrawModeRecord();
  int32_t c[4] = {};
  ASSERT_TRUE(Model_D3D9_SetupMeshRenderStates(c, &record, mesh, &specular));
  EXPECT_EQ(-1, record.blendEnable);
  EXPECT_EQ(-1, record.src);
  // Texture factor: parameter 255 at full opacity means none; 128 at half opacity gives alpha 64.
  EXPECT_EQ(0xFFFFFFFFu, record.textureFactor);
  material.blendParam = 128;
  mesh->result.opacity = 0.5f;
  ASSERT_TRUE(Model_D3D9_SetupMeshRenderStates(c, &record, mesh, &specular));
  EXPECT_EQ(0x40FFFFFFu, record.textureFactor);
  material.blendParam = 255;
  mesh->result.opacity = 4.0f;  // saturates
  ASSERT_TRUE(Model_D3D9_SetupMeshRenderStates(c, &record, mesh, &specular));
  EXPECT_EQ(0xFFFFFFFFu, record.textureFactor);
  mesh->result.opacity = 1.0f;
  // Specular on above 1e-5 only; a diffuse alpha of 1e-7 is not drawn, the next float is.
  material.specular[2] = 2e-5f;
  ASSERT_TRUE(Model_D3D9_SetupMeshRenderStates(c, &record, mesh, &specular));
  EXPECT_EQ(1, specular);
  material.specular[0] = material.specular[1] = material.specular[2] = 1e-5f;
  ASSERT_TRUE(Model_D3D9_SetupMeshRenderStates(c, &record, mesh, &specular));
  EXPECT_EQ(0, specular);
  material.diffuse[3] = 1e-7f;
  specular = 5;
  EXPECT_FALSE(Model_D3D9_SetupMeshRenderStates(c, &record, mesh, &specular));
  EXPECT_EQ(5, specular);
  material.diffuse[3] = std::nextafter(1e-7f, 1.0f);
  EXPECT_TRUE(Model_D3D9_SetupMeshRenderStates(c, &record, mesh, &specular));
}

// The fixed-function chain of a toon type-1 mesh (no sphere map, no texture
// factor): stage 0, the diffuse gradation (blend type 0: the body colour
// times the gradation), the specular gradation; with the temporary register
// and blend type 0 or 1 the diffuse gradation goes to TEMP and one more
// stage adds the highlight to it.
TEST(D3D9ModelStates, ToonStagesAddTheHighlightToTheDiffuseGradation) {
  Prepare();
  Scene scene(CubeGeometry(), 1);
  ASSERT_GE(scene.model, 0);
  ModelMesh* mesh = &scene.record()->meshes[0];
  const int32_t savedTemp = g_D3D9Caps.tssArgTemp;
  struct Case {
    int32_t temp, blend, count, toTemp;
    uint16_t specular[3], mix[3];
  };
  const uint16_t kLeft = 0xFFFF;
  const Case cases[] = {
      {1, 0, 5, 1, {D3DTA_TEXTURE, D3DTA_SPECULAR, D3DTOP_MODULATE}, {D3DTA_TEMP, D3DTA_CURRENT, D3DTOP_ADD}},
      {1, 1, 5, 1, {D3DTA_TEXTURE, D3DTA_SPECULAR, D3DTOP_MODULATE}, {D3DTA_TEMP, D3DTA_CURRENT, D3DTOP_ADD}},
      {0, 0, 4, 0, {D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_BLENDTEXTUREALPHA}, {}},
      {0, 1, 4, 0, {D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_ADD}, {}},
      {1, 5, 4, 0, {kLeft, kLeft, kLeft}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "temp " << c.temp << ", blend " << c.blend);
    g_D3D9Caps.tssArgTemp = c.temp;
    mesh->material->toonSpecularBlend = c.blend;
    D3D9DrawModeRecord record = Model_D3D9_NewDrawModeRecord();
    int32_t codes[4] = {}, specular = 0;
    ASSERT_TRUE(Model_D3D9_SetupMeshRenderStates(codes, &record, mesh, &specular));
    Model_D3D9_SetupMeshResources(&record, mesh, 0, specular);
    EXPECT_EQ(c.count, record.stageCount);
    EXPECT_EQ(c.toTemp, record.stages[1].resultToTemp);
    EXPECT_EQ(D3DTOP_MODULATE, record.stages[1].colorOp);
    const D3D9StageRecord& s = record.stages[2];
    EXPECT_EQ(c.specular[0], s.colorArg1);
    EXPECT_EQ(c.specular[1], s.colorArg2);
    EXPECT_EQ(c.specular[2], s.colorOp);
    if (c.count == 5) {
      const D3D9StageRecord& mix = record.stages[3];
      EXPECT_EQ(c.mix[0], mix.colorArg1);
      EXPECT_EQ(c.mix[1], mix.colorArg2);
      EXPECT_EQ(c.mix[2], mix.colorOp);
      EXPECT_EQ(D3DTA_TEMP, mix.alphaArg1);
      EXPECT_EQ(D3DTOP_SELECTARG1, mix.alphaOp);
    }
    EXPECT_EQ(D3DTOP_DISABLE, record.stages[c.count - 1].colorOp);
  }
  g_D3D9Caps.tssArgTemp = savedTemp;
}

// ---- The Direct3D 11 model tests' scenes ----

using rzmodel::kSceneCrop;

std::string Golden(const char* name) { return std::string("tests/d3d9/golden/") + name + ".png"; }
// The other renderer's picture of a scene: within 8 per channel on 99 % of the pixels.
void ExpectLikeD3D11(const rzd3d::Image& drawn, const char* name) {
  rzmodel::ExpectLikeGolden(drawn, std::string("tests/d3d11/golden/") + name + ".png", 8, kSceneCrop * kSceneCrop / 100,
                            false);
}

class D3D9ModelScene : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_Engine->started());
    ASSERT_EQ(kGraphicsBackEndD3D9, GetGraphicsBackEnd());
    light_ = rzmodel::BeginModelScene();
  }
  void TearDown() override {
    rzmodel::EndModelScene(light_);
    rzmodel::DeleteSceneModels();
  }
  // Draws the model on the cleared screen in this many draw calls; the compared square.
  rzd3d::Image Draw(int32_t model, uint64_t calls) {
    rzmodel::ClearSceneScreen();
    const uint64_t before = D3D9_GetDrawCallCount();
    EXPECT_EQ(0, DrawModelCore(rzmodel::Model(model)));
    EXPECT_EQ(before + calls, D3D9_GetDrawCallCount());
    const rzd3d9::TargetPixels target;
    rzd3d::Image screen;
    if (!target.ok()) return screen;
    screen.width = target.width();
    screen.height = target.height();
    for (int y = 0; y < screen.height; ++y)
      for (int x = 0; x < screen.width; ++x) {
        const rzd3d9::Rgba p = target.at(x, y);
        screen.pixels.push_back(rzd3d::Rgba{p.r, p.g, p.b, p.a});
      }
    return rzmodel::SceneCrop(screen);
  }
  rzmodel::GeometryStore store_;
  int32_t light_ = -1;
};

// Each scene in its draw calls against its stored picture and the Direct3D
// 11 one (the cube's lighting, the toon body's gradation under the texture
// stages, the strip bent on the CPU, the square stretched through the CPU
// copy of its positions).
struct SceneCase {
  const char* golden;
  int32_t (*make)(rzmodel::GeometryStore*);
  uint64_t calls;
  void (*shown)(const rzd3d::Image&);
};
const SceneCase kScenes[] = {
    {"model_lit_cube", rzmodel::LitCubeScene, 1, rzmodel::ExpectLitCubeShown},
    {"model_toon_outline", rzmodel::RedToonOutlineScene, 2, rzmodel::ExpectRedToonOutlineShown},
    {"model_two_bone_strip", rzmodel::TwoBoneStripScene, 1, rzmodel::ExpectTwoBoneStripShown},
    {"model_shape_rate_one", rzmodel::ShapeRateOneScene, 1, rzmodel::ExpectShapeRateOneShown}};

TEST_F(D3D9ModelScene, ScenesMatchTheDirect3D11Pictures) {
  for (const SceneCase& c : kScenes) {
    SCOPED_TRACE(c.golden);
    const int32_t model = c.make(&store_);
    ASSERT_GE(model, 0);
    const rzd3d::Image drawn = Draw(model, c.calls);
    ASSERT_EQ(kSceneCrop, drawn.width);
    c.shown(drawn);
    rzmodel::ExpectLikeGolden(drawn, Golden(c.golden));
    ExpectLikeD3D11(drawn, c.golden);
  }
}

// A model draw left pending between two 2D draws of one batch comes between
// them: the 2D set-up after the model's takes back depth test and shaders.
TEST_F(D3D9ModelScene, PendingDrawComesBetweenTwo2DDraws) {
  rzmodel::ExpectPendingDrawComesBetweenTwo2DDraws(&store_);
}

// Double-precision mode: float64 frame and bone matrices, the skinning in
// double precision and the view folded into the world matrix; with this
// camera (no turn) each scene draws its stored picture, and a float model
// drawn next its own: the view is back.
TEST_F(D3D9ModelScene, DoublePrecisionDrawsTheSamePictures) {
  for (const SceneCase& c : kScenes) {
    SCOPED_TRACE(c.golden);
    const int32_t model = c.make(&store_);
    ASSERT_GE(model, 0);
    rzmodel::WidenSceneMatrices(rzmodel::Model(model));
    GetModelDrawSettings().doublePrecisionMatrices = 1;
    const rzd3d::Image drawn = Draw(model, c.calls);
    GetModelDrawSettings().doublePrecisionMatrices = 0;
    rzmodel::ExpectLikeGolden(drawn, Golden(c.golden), 3, 0, false);
  }
  const int32_t model = rzmodel::LitCubeScene(&store_);
  ASSERT_GE(model, 0);
  rzmodel::ExpectLikeGolden(Draw(model, 1), Golden("model_lit_cube"), 3, 0, false);
}

// A rigid list drawn through the caller's shader pair (both built-in codes
// give way to it): one draw call; the vertex shader reads the frame's world
// rows from c94 to c96 and maps world units onto pixels, so the square of
// side 100 moved right by 60 lies 10 to 110 pixels right of the centre; the
// pixel shader's colour fills it.
TEST_F(D3D9ModelScene, RigidListThroughTheCallersShaderPair) {
  const int32_t vs = CreateShaderFromMemory(0, k_model_user_vs_3_0, (int)sizeof k_model_user_vs_3_0, 0, 0, 0);
  const int32_t ps = CreatePixelShaderFromMemory(k_model_user_ps_3_0, (int)sizeof k_model_user_ps_3_0);
  ASSERT_GT(vs, 0);
  ASSERT_GT(ps, 0);
  rzmodel::ListGeometry square;
  for (auto xy : {std::pair<float, float>{-50, -50}, {-50, 50}, {50, 50}, {50, -50}})
    square.vertices.push_back(rzmodel::FixtureVertex{{xy.first, xy.second, 0}});
  square.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};  // both windings: no culling to think of
  const float blue[4] = {0.3f, 0.4f, 1, 1};
  const int32_t model = rzmodel::BuildSceneModel(square, blue, &store_);
  ASSERT_GE(model, 0);
  rzmodel::Model(model)->frames[0].world.f[3] = 60;
  ASSERT_EQ(0, SelectUserVertexShader(vs));
  ASSERT_EQ(0, SelectUserPixelShader(ps));
  GetModelDrawSettings().userShaderMode = 1;
  const rzd3d::Image drawn = Draw(model, 1);
  GetModelDrawSettings().userShaderMode = 0;
  SelectUserVertexShader(0);
  SelectUserPixelShader(0);
  ASSERT_EQ(kSceneCrop, drawn.width);
  const int c = kSceneCrop / 2;
  const rzd3d::Rgba magenta{255, 0, 255, 255};
  for (int x : {c + 12, c + 60, c + 108})
    EXPECT_TRUE(rzd3d::Near(drawn.at(x, c), magenta, 0)) << x << ": " << rzd3d::Describe(drawn.at(x, c));
  for (int x : {c - 40, c + 5, c + 115})
    EXPECT_TRUE(rzmodel::Dark(drawn.at(x, c))) << x << ": " << rzd3d::Describe(drawn.at(x, c));
  EXPECT_TRUE(rzmodel::Dark(drawn.at(c + 60, c - 55))) << "above the square";
  FreeTypedHandle(vs, 0, 0);
  FreeTypedHandle(ps, 0, 0);
}

// Shader set-up failed, two ways: a re-made device whose every vertex-shader
// creation fails (the built-in shaders are not used), and the caller's vertex
// shader alone losing its object while the built-in shaders stay (its lists
// leave the shader path). Each scene still draws its stored picture, with the
// built-in codes and with the caller's pair selected.
TEST_F(D3D9ModelScene, ScenesStillDrawWhenShaderSetUpFails) {
  const int32_t vs = CreateShaderFromMemory(0, k_model_user_vs_3_0, (int)sizeof k_model_user_vs_3_0, 0, 0, 0);
  const int32_t ps = CreatePixelShaderFromMemory(k_model_user_ps_3_0, (int)sizeof k_model_user_ps_3_0);
  ASSERT_GT(vs, 0);
  ASSERT_GT(ps, 0);
  const auto remake = [](bool failShaders) {
    if (failShaders) D3D9_InjectFault(D3D9Call_Direct3DDevice9_CreateVertexShader, E_FAIL, 1 << 20);
    D3D9_InjectFault(D3D9Call_Direct3DDevice9_TestCooperativeLevel, D3DERR_DEVICELOST, 1);
    Graphics_Hardware_CheckDeviceLost();
    D3D9_ClearFaults();
  };
  const auto drawScenes = [&](bool builtInShaders) {
    EXPECT_EQ(builtInShaders, Model_D3D9_BuiltInShadersUsable());
    EXPECT_EQ(builtInShaders ? 1 : 0, GraphicsCaps().hardwareShadersAvailable);
    for (int user : {0, 1}) {
      SCOPED_TRACE(user ? "caller's pair selected" : "built-in codes");
      SelectUserVertexShader(user ? vs : 0);
      SelectUserPixelShader(user ? ps : 0);
      GetModelDrawSettings().userShaderMode = user;
      for (const SceneCase& c : kScenes) {
        SCOPED_TRACE(c.golden);
        const int32_t model = c.make(&store_);
        EXPECT_GE(model, 0);
        if (model < 0) continue;
        const rzd3d::Image drawn = Draw(model, c.calls);
        EXPECT_EQ(kSceneCrop, drawn.width);
        if (drawn.width == kSceneCrop) rzmodel::ExpectLikeGolden(drawn, Golden(c.golden));
      }
    }
    GetModelDrawSettings().userShaderMode = 0;
    SelectUserVertexShader(0);
    SelectUserPixelShader(0);
  };
  {
    SCOPED_TRACE("built-in shaders failed");
    remake(true);
    drawScenes(false);
  }
  {
    SCOPED_TRACE("the caller's vertex shader failed");
    remake(false);
    ShaderRecord* record = GetShaderRecord(vs, 0);
    ASSERT_NE(nullptr, record);
    Graphics_D3D9_Shader_Release(record);
    D3D9_InjectFault(D3D9Call_Direct3DDevice9_CreateVertexShader, E_FAIL, 1);
    EXPECT_EQ(-1, Graphics_D3D9_Shader_Recreate(record));
    D3D9_ClearFaults();
    drawScenes(true);
  }
  FreeTypedHandle(vs, 0, 0);
  FreeTypedHandle(ps, 0, 0);
}

// One DrawIndexedPrimitive of the shader path and the matrices the vertex
// constants held from c94 when it was made.
struct ShaderDraw {
  uint64_t baseVertex, vertices, firstIndex, triangles;
  std::vector<float> matrices;  // 12 floats (three registers) each
};

std::vector<ShaderDraw> ShaderDraws(const rzd3d9::CallRecorder& recorder, int matricesPerDraw) {
  float registers[256][4] = {};
  std::vector<ShaderDraw> draws;
  for (const rzd3d9::CallRecorder::Call& c : recorder.calls()) {
    if (c.call == D3D9Call_Direct3DDevice9_SetVertexShaderConstantF && c.a0 + c.a2 <= 256) {
      std::memcpy(registers[c.a0], c.constants.data(), c.constants.size() * 4);
    } else if (c.call == D3D9Call_Direct3DDevice9_DrawIndexedPrimitive) {
      draws.push_back({c.a1, c.a3, c.a4, c.a5, {}});
      draws.back().matrices.assign(&registers[94][0], &registers[94][0] + 12 * matricesPerDraw);
    }
  }
  return draws;
}

// The shader path (taken with the caller's pair) for skinned and copy-mode
// lists: a skinned list's constants are the frame's skinning matrices of
// its bone list in order; in copy mode 7 copies at 3 per draw take three
// calls of 3, 3 and 1 copies, each copy's matrices from its own block of the
// per-copy array (skinned: by the slot of the bone's matrix; rigid: frame
// 0's matrix), and each call draws that many stored copies.
TEST_F(D3D9ModelScene, ShaderPathConstantsOfSkinnedAndCopyModeLists) {
  const int32_t vs = CreateShaderFromMemory(0, k_model_user_vs_3_0, (int)sizeof k_model_user_vs_3_0, 0, 0, 0);
  const int32_t ps = CreatePixelShaderFromMemory(k_model_user_ps_3_0, (int)sizeof k_model_user_ps_3_0);
  ASSERT_GT(vs, 0);
  ASSERT_GT(ps, 0);
  SelectUserVertexShader(vs);
  SelectUserPixelShader(ps);
  GetModelDrawSettings().userShaderMode = 1;
  struct Case {
    const char* what;
    bool skinned;
    int copyMode;
  };
  for (const Case& k : {Case{"skinned", true, 0}, Case{"skinned copies", true, 1}, Case{"rigid copies", false, 1}}) {
    SCOPED_TRACE(k.what);
    rzmodel::FixturePlan plan;
    plan.copyMode = k.copyMode;
    rzmodel::ListGeometry g = rzmodel::Cube(10);
    if (k.skinned) {
      g = rzmodel::ListGeometry{};
      g.vertexType = 1;
      g.bones = {1, 0};  // the list's bone j is the frame's matrix 1 - j
      for (int i = 0; i < 4; ++i) g.vertices.push_back(rzmodel::FixtureVertex{{(float)i, (float)(i & 1), 0}});
      g.indices = {0, 1, 2, 1, 3, 2};
    }
    g.copiesPerDraw = 3;
    const float white[4] = {1, 1, 1, 1};
    const int32_t model = rzmodel::BuildSceneModel(g, white, &store_, plan);
    ASSERT_GE(model, 0);
    ModelRecord* m = rzmodel::Model(model);
    const ModelBaseTriangleList& list = rzmodel::Base(m->baseHandle)->triangleLists[0];
    const int bones = k.skinned ? 2 : 1;
    if (k.skinned) {
      rzmodel::SetFrameMatrices(m, 0, 2, &store_);
      for (int b = 0; b < 2; ++b)
        for (int e = 0; e < 12; ++e) m->matrices[b].f[e] = (float)(1000 * (b + 1) + e);
    }
    // Copy c's matrix slot s: 100 c + 10 s + e.
    const int copies = k.copyMode ? 7 : 1;
    std::vector<float> perCopy((size_t)copies * bones * 12);
    for (size_t i = 0; i < perCopy.size(); ++i)
      perCopy[i] = (float)(100 * (i / (12 * bones)) + 10 * (i / 12 % bones) + i % 12);
    rzmodel::Base(m->baseHandle)->matricesPerCopy = bones;
    m->copyMatrices = perCopy.data();
    m->copiesToDraw = copies;
    rzd3d9::CallRecorder recorder;
    EXPECT_EQ(0, DrawModelCore(m));
    const std::vector<ShaderDraw> draws = ShaderDraws(recorder, 3 * bones);
    const int perDraw[3] = {3, 3, 1};
    ASSERT_EQ(k.copyMode ? 3u : 1u, draws.size());
    int first = 0;
    for (size_t d = 0; d < draws.size(); ++d) {
      SCOPED_TRACE(d);
      const int n = k.copyMode ? perDraw[d] : 1;
      const ShaderDraw& draw = draws[d];
      EXPECT_EQ(list.bufferFirstVertex, draw.baseVertex);
      EXPECT_EQ((uint64_t)list.vertexCount * n, draw.vertices);
      EXPECT_EQ(list.bufferFirstIndex, draw.firstIndex);
      EXPECT_EQ((uint64_t)list.indexCount / 3 * n, draw.triangles);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < bones; ++j) {
          const float* want = !k.copyMode ? m->frames[0].skinning[list.bones[j]]->f
                                          : &perCopy[((size_t)(first + i) * bones + (k.skinned ? 1 - j : 0)) * 12];
          const float* held = &draw.matrices[((size_t)i * bones + j) * 12];
          EXPECT_EQ(std::vector<float>(want, want + 12), std::vector<float>(held, held + 12))
              << "copy " << i << " matrix " << j;
        }
      first += n;
    }
    m->copyMatrices = nullptr;
  }
  GetModelDrawSettings().userShaderMode = 0;
  SelectUserVertexShader(0);
  SelectUserPixelShader(0);
  FreeTypedHandle(vs, 0, 0);
  FreeTypedHandle(ps, 0, 0);
}

// The outline colour (1, 0, 0.5) reads back as (255, 0, 127) round the body,
// drawn in a second call.
TEST_F(D3D9ModelScene, ToonOutline) {
  const float pink[4] = {1, 0, 0.5f, 1};
  const int32_t model = rzmodel::ToonOutlineScene(&store_, pink);
  ASSERT_GE(model, 0);
  const rzd3d::Image drawn = Draw(model, 2);
  ASSERT_EQ(kSceneCrop, drawn.width);
  const rzd3d::Rgba rim = rzmodel::ToonRim(drawn);
  EXPECT_TRUE(rzd3d::Near(rim, rzd3d::Rgba{255, 0, 127, 255}, 0)) << rzd3d::Describe(rim);
}

// A lost device is reset: every ModelBase gets its buffers again and each
// Model its own, the built-in graphs are made anew on their next use, and
// the scenes draw exactly the pictures they drew before.
TEST_F(D3D9ModelScene, ALostDeviceRebuildsTheBuffersAndTheSamePictures) {
  const float pink[4] = {1, 0, 0.5f, 1};
  const int32_t models[] = {rzmodel::LitCubeScene(&store_), rzmodel::ToonOutlineScene(&store_, pink),
                            rzmodel::ShapeRateOneScene(&store_)};
  const uint64_t calls[] = {1, 2, 1};
  std::vector<rzd3d::Image> before;
  for (int i = 0; i < 3; ++i) {
    ASSERT_GE(models[i], 0) << i;
    before.push_back(Draw(models[i], calls[i]));
    ASSERT_EQ(kSceneCrop, before.back().width) << i;
  }
  const ModelBuiltinGraphs& builtin = GetModelBuiltinGraphs();
  ASSERT_GE(builtin.white, 0);
  ASSERT_GE(builtin.steppedRamp, 0) << "the toon scene's gradation";
  D3D9_InjectFault(D3D9Call_Direct3DDevice9_TestCooperativeLevel, D3DERR_DEVICELOST, 1);
  Graphics_Hardware_CheckDeviceLost();
  EXPECT_EQ(-1, builtin.white);
  EXPECT_EQ(-1, builtin.steppedRamp);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ModelBaseRecord* base = rzmodel::Base(rzmodel::Model(models[i])->baseHandle);
    EXPECT_EQ(1, base->buffersBuilt);
    ASSERT_NE(nullptr, base->triangleLists[0].buffer);
    EXPECT_NE(nullptr, D3D9Set(*base->triangleLists[0].buffer).vertexBuffer);
    const rzd3d::Image after = Draw(models[i], calls[i]);
    ASSERT_EQ(kSceneCrop, after.width);
    std::string first;
    EXPECT_EQ(0, rzd3d::CountPixelsOutside(after, before[(size_t)i], 0, &first)) << first;
  }
  EXPECT_GE(builtin.white, 0);
}

}  // namespace
