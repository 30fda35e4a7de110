// The model scenes both renderers' tests draw (see ModelScenes.h).
#include "ModelScenes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "Model/RzModelBackEnd.h"
#include "Model/RzModelVertex.h"
#include "Graphics/RzScreenFlip.h"
#include "RzTestSupport.h"

using namespace ReRaz;

namespace rzmodel {

namespace {

// Bases whose shape records point into a test's store.
std::vector<int32_t> g_ShapedBases;

// Winds every triangle of a shape round its centre (the origin) clockwise
// seen from outside: the renderers' front faces.
void WindOutwards(ListGeometry* g) {
  // The cross product of two edges gives the triangle's facing, and its dot product with the
  // summed corners tells whether that points away from the origin. For the -z face of Cube(h) the
  // first triangle gives (0, 0, -4h²) against a summed z of -3h, so +12h³ and no swap; the +z face
  // gives -12h³ and two indices trade places. A triangle whose plane passes through the origin
  // gives 0 and keeps its order.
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

}  // namespace

int32_t BeginModelScene() {
  rzd3d::ClearBackScreen(0, 0, 0);
  SetProjectionNearFar(10.0, 10000.0);
  SetCameraPositionTargetUp(Vec3D{0, 0, -400}, Vec3D{0, 0, 0}, Vec3D{0, 1, 0});
  SwitchLighting(1);
  // The default light is turned off so that only the directional light below shades the scene;
  // EndModelScene turns it on again.
  SetLightEnable(GetDefaultLight(), 0);
  return CreateDirectionalLight(Vec3F{0.5f, -0.6f, 1.0f});
}

void ClearSceneScreen() {
  SetBackgroundColor(0, 0, 0, 255);
  ClearDrawTarget(nullptr);
}

void EndModelScene(int32_t light) {
  DeleteLight(light);
  SetLightEnable(GetDefaultLight(), 1);
}

void DeleteSceneModels() {
  // The shape records lie in a test's store, so each base must let go of them before the models
  // and bases are released. Base may give null for a base that is already gone, and that entry is
  // skipped.
  for (int32_t base : g_ShapedBases) {
    if (ModelBaseRecord* record = Base(base)) {
      record->shapeMeshCount = 0;
      record->shapeMeshes = nullptr;
    }
  }
  g_ShapedBases.clear();
  DeleteAllModels();
  DeleteAllModelBases();
}

// The order matters: the geometry goes into the base before the buffers are built from it, and the
// model is made from the finished base. On failure, whatever was already built stays until
// DeleteSceneModels.
int32_t BuildSceneModel(const ListGeometry& geometry, const float diffuse[4], GeometryStore* store,
                        const FixturePlan& plan) {
  const int32_t base = BuildModelBase(plan);
  if (base < 0) return -1;
  SetListGeometry(Base(base), 0, geometry, store);
  if (Model_Hardware_SetupModelBaseBuffers(base, 1, 0) != 0) return -1;
  const int32_t model = BuildModel(base, plan);
  if (model < 0) return -1;
  ModelRecord* m = Model(model);
  m->depthEnable = m->depthWriteEnable = 1;
  m->depthFunction = 4;  // less or equal, the same number in both device interfaces
  m->maxAnisotropy = 1;
  ModelMaterial& material = *m->meshes[0].material;
  std::memcpy(material.diffuse, diffuse, sizeof material.diffuse);
  // Only the alpha of these colours is written here; red, green and blue stay as BuildModel left
  // them.
  material.ambient[3] = material.specular[3] = material.emissive[3] = 1;
  material.power = 10;
  material.blendMode = 0;
  return model;
}

// Corners are not shared between faces, because each face needs its own flat normal: 24 vertices
// and 36 indices.
ListGeometry Cube(float h) {
  ListGeometry g;
  const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    // Two axes across the face, so that each face's corners go round it.
    const int a = n[f][0] != 0 ? 1 : 0, b = n[f][2] != 0 ? 1 : 2;
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    // The face's corners are numbered from here. The third face starts at 8 and gets 8, 9, 10 and
    // 8, 10, 11.
    const uint16_t first = (uint16_t)g.vertices.size();
    for (const auto& c : corners) {
      FixtureVertex v{};
      // This sets the coordinate along the normal to plus or minus h and the other two to zero;
      // the next two lines then fill those in from the corner.
      for (int k = 0; k < 3; ++k) v.position[k] = n[f][k] * h;
      v.position[a] = c[0] * h;
      v.position[b] = c[1] * h;
      std::memcpy(v.normal, n[f], sizeof v.normal);
      g.vertices.push_back(v);
    }
    for (int k : {0, 1, 2, 0, 2, 3}) g.indices.push_back((uint16_t)(first + k));
  }
  // The same corner order runs clockwise on some faces and counter-clockwise on their opposites,
  // so the winding is settled once all faces are in.
  WindOutwards(&g);
  return g;
}

ListGeometry Octahedron(float r) {
  ListGeometry g;
  const float p[6][3] = {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
  for (const auto& q : p) {
    // Each corner is shared by four faces, so its normal is the position divided by r, a unit
    // vector; r must not be zero.
    FixtureVertex v{{q[0], q[1], q[2]}, {q[0] / r, q[1] / r, q[2] / r}};
    g.vertices.push_back(v);
  }
  const uint16_t faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  for (const auto& f : faces)
    for (int k = 0; k < 3; ++k) g.indices.push_back(f[k]);
  WindOutwards(&g);
  // Copied after the winding is settled, so the outline's triangles have the same order as the
  // body's.
  g.outline = g.indices;
  return g;
}

// The matrix is three rows of four, the fourth column being the translation. All twelve values are
// replaced, so an earlier position or scale of the frame is lost. With yaw 0 and pitch 90 degrees,
// (0, 1, 0) becomes (0, 0, 1).
void Turn(ModelFrame& frame, double yaw, double pitch) {
  const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  const double m[12] = {cy, 0, sy, 0, sp * sy, cp, -sp * cy, 0, -cp * sy, sp, cp * cy, 0};
  for (int k = 0; k < 12; ++k) frame.world.f[k] = (float)m[k];
}

int32_t LitCubeScene(GeometryStore* store) {
  const float orange[4] = {1, 0.5f, 0.25f, 1};
  const int32_t model = BuildSceneModel(Cube(60), orange, store);
  if (model < 0) return -1;
  ModelRecord* m = Model(model);
  Base(m->baseHandle)->meshes[0].cullMode = 1;
  // These angles give the normals of the -z, +x and +y faces z components of about -0.74, -0.51
  // and -0.43, all towards the camera on the -z side.
  Turn(m->frames[0], 0.6, -0.45);
  return model;
}

int32_t ToonOutlineScene(GeometryStore* store, const float outline[4]) {
  const float green[4] = {0.2f, 0.8f, 0.2f, 1};
  const int32_t model = BuildSceneModel(Octahedron(70), green, store);
  if (model < 0) return -1;
  ModelRecord* m = Model(model);
  Base(m->baseHandle)->materials[0].type = 1;
  Base(m->baseHandle)->meshes[0].cullMode = 1;
  ModelMaterial& material = *m->meshes[0].material;
  material.outlineWidth = 6;
  material.outlineMinWidth = 0;
  std::memcpy(material.outlineColor, outline, sizeof material.outlineColor);
  material.toonDiffuseGradation = -1;
  material.toonSpecularGradation = -1;
  material.sphereMapTexture = -1;
  Turn(m->frames[0], 0.3, 0.2);
  return model;
}

int32_t RedToonOutlineScene(GeometryStore* store) {
  const float red[4] = {1, 0, 0, 1};
  return ToonOutlineScene(store, red);
}

int32_t TwoBoneStripScene(GeometryStore* store) {
  ListGeometry g;
  g.vertexType = 1;
  g.bones = {0, 1};
  // Nine columns from x = -100 to 100 in steps of 25, two vertices each. Column i owns vertices 2i
  // (y = -10) and 2i + 1 (y = 10).
  for (int i = 0; i <= 8; ++i) {
    const float x = -100.0f + 25.0f * (float)i;
    for (float y : {-10.0f, 10.0f}) {
      FixtureVertex v{{x, y, 0}};
      // The middle column at x = 0 still belongs to bone 0, so the quad from there to x = 25 bends
      // to join the two arms. The default weights bind each vertex wholly to its one bone.
      v.bones[0] = x > 0 ? 1 : 0;
      g.vertices.push_back(v);
    }
    if (i < 8) {
      const uint16_t a = (uint16_t)(2 * i);
      // The order is written clockwise as the camera sees it. WindOutwards could not settle it,
      // since a flat strip through the origin gives 0 for every triangle.
      for (int k : {0, 1, 3, 0, 3, 2}) g.indices.push_back((uint16_t)(a + k));
    }
  }
  const float white[4] = {1, 1, 1, 1};
  const int32_t model = BuildSceneModel(g, white, store);
  if (model < 0) return -1;
  ModelRecord* m = Model(model);
  SetFrameMatrices(m, 0, 2, store);
  // About z by 90 degrees: (x, y) -> (-y, x).
  float* turned = m->matrices[1].f;
  // The other entries keep the identity that SetFrameMatrices wrote, so this must come after it.
  // The strip's end (100, 10) moves to (-10, 100).
  turned[0] = 0, turned[1] = -1, turned[4] = 1, turned[5] = 0;
  return model;
}

int32_t ShapeRateOneScene(GeometryStore* store) {
  ListGeometry g;
  for (auto xy : {std::pair<float, float>{-50, -50}, {-50, 50}, {50, 50}, {50, -50}}) {
    g.vertices.push_back(FixtureVertex{{xy.first, xy.second, 0}});
  }
  g.indices = {0, 1, 2, 0, 2, 3};
  FixturePlan plan;
  plan.frames[0].shapeCount = 1;
  const float blue[4] = {0.3f, 0.4f, 1, 1};
  const int32_t model = BuildSceneModel(g, blue, store, plan);
  if (model < 0) return -1;
  ModelRecord* m = Model(model);
  ModelBaseRecord* base = Base(m->baseHandle);
  base->meshes[0].hasShape = 1;
  ModelBaseShapeVertex* up = store->Make<ModelBaseShapeVertex>(2);
  // Vertices 1 and 2 are the top corners in the order pushed above; at rate 1 they go from y = 50
  // to y = 110.
  up[0] = {1, {0, 60, 0}, {0, 0, 0}};
  up[1] = {2, {0, 60, 0}, {0, 0, 0}};
  ModelBaseShapeMesh* shapeMesh = store->Make<ModelBaseShapeMesh>(1);
  *shapeMesh = {&base->meshes[0], 2, up, 0};
  ModelBaseShape* shape = store->Make<ModelBaseShape>(1);
  *shape = {1, shapeMesh};
  base->shapeMeshCount = 1;
  base->shapeMeshes = shapeMesh;
  // Remembered so that DeleteSceneModels can detach the store's records before the base is
  // released.
  g_ShapedBases.push_back(m->baseHandle);
  ModelShape* modelShape = store->Make<ModelShape>(1);
  *modelShape = {shape, 1, 1.0f};
  m->frames[0].shapes = modelShape;
  m->meshes[0].shapeVertices = store->Make<ModelShapeVertex>(4);
  // The copy of the list's position records a model creator makes, which
  // the Direct3D 9 fixed-function draw reads the shaped positions from.
  const ModelBaseTriangleList& list = base->triangleLists[0];
  const size_t bytes = (size_t)GetModelPositionLayout(list).size * (size_t)list.vertexCount;
  uint8_t* copy = store->Make<uint8_t>(bytes);
  std::memcpy(copy, ModelPositionRecords(list.positions), bytes);
  m->triangleLists[0].d3d9SkinCopy = copy;
  // Comes last, once the shape, its vertex storage and the position copy are all in place.
  return Model_Hardware_SetupModelBuffers(model, 0) == 0 ? model : -1;
}

// Call this after the scene's matrices are final: Turn and the scene builders write float values,
// which this reads.
void WidenSceneMatrices(ModelRecord* model) {
  std::set<ModelMatrix3x4*> done;
  const auto widen = [&](ModelMatrix3x4* m) {
    // Skinning entries may be null, or may point at a matrix already reached. Converting one twice
    // would read its float64 values as floats.
    if (!m || !done.insert(m).second) return;
    float f[12];
    // The floats are copied out first, so that writing the wider values cannot overwrite floats
    // not yet read where the two share storage.
    std::memcpy(f, m->f, sizeof f);
    for (int k = 0; k < 12; ++k) m->d[k] = f[k];
  };
  for (int32_t i = 0; i < model->base->frameCount; ++i) {
    ModelFrame& frame = model->frames[i];
    widen(&frame.world);
    for (int32_t k = 0; k < frame.base->skinningEntryCount; ++k) widen(frame.skinning[k]);
  }
}

bool Dark(const rzd3d::Rgba& p) { return p.r < 8 && p.g < 8 && p.b < 8; }

void ExpectLitCubeShown(const rzd3d::Image& drawn) {
  // An unreadable screen gives a crop of width 0, and this stops the check before a pixel is read.
  ASSERT_EQ(drawn.width, kSceneCrop);
  EXPECT_TRUE(Dark(drawn.at(4, 4)));
  const rzd3d::Rgba centre = drawn.at(kSceneCrop / 2, kSceneCrop / 2);
  // Only the order of the channels is tested, so the result does not hang on how strongly the face
  // is lit.
  EXPECT_TRUE(centre.r > centre.g && centre.g > centre.b) << rzd3d::Describe(centre);
}

void ExpectTwoBoneStripShown(const rzd3d::Image& drawn) {
  ASSERT_EQ(drawn.width, kSceneCrop);
  const int c = kSceneCrop / 2;
  EXPECT_FALSE(Dark(drawn.at(c - 60, c))) << "left arm";
  // Picture rows run downwards, so c - 60 is about y = 60 in the scene, within the turned arm's
  // reach of 100.
  EXPECT_FALSE(Dark(drawn.at(c, c - 60))) << "the turned arm, upwards";
  EXPECT_TRUE(Dark(drawn.at(c + 60, c))) << "where the unturned arm would lie";
}

void ExpectShapeRateOneShown(const rzd3d::Image& drawn) {
  ASSERT_EQ(drawn.width, kSceneCrop);
  const int c = kSceneCrop / 2;
  // About y = 80, which lies between the unshaped edge at 50 and the shaped one at 110.
  EXPECT_FALSE(Dark(drawn.at(c, c - 80))) << "above the unshaped top edge";
  EXPECT_FALSE(Dark(drawn.at(c, c + 40)));
  EXPECT_TRUE(Dark(drawn.at(c, c + 70))) << "below the bottom edge";
}

void ExpectRedToonOutlineShown(const rzd3d::Image& drawn) {
  ASSERT_EQ(drawn.width, kSceneCrop);
  const rzd3d::Rgba rim = ToonRim(drawn), body = drawn.at(kSceneCrop / 2, kSceneCrop / 2);
  EXPECT_TRUE(rim.r > 200 && rim.g < 40 && rim.b < 40) << rzd3d::Describe(rim);
  EXPECT_TRUE(body.g > body.r && body.g > body.b) << rzd3d::Describe(body);
}

// Walks in from the left edge and reads one pixel beyond the first lit one, still inside a rim
// about 6 pixels wide. If the row is dark up to the middle, the pixel just right of the middle is
// returned.
rzd3d::Rgba ToonRim(const rzd3d::Image& drawn) {
  int x = 0;
  while (x < kSceneCrop / 2 && Dark(drawn.at(x, kSceneCrop / 2))) ++x;
  return drawn.at(x + 1, kSceneCrop / 2);
}

rzd3d::Image SceneCrop() { return SceneCrop(rzd3d::BackScreenImage()); }

rzd3d::Image SceneCrop(const rzd3d::Image& screen) {
  rzd3d::Image out;
  if (screen.width == 0) return out;
  out.width = out.height = kSceneCrop;
  const int left = rzd3d::kScreenWidth / 2 - kSceneCrop / 2, top = rzd3d::kScreenHeight / 2 - kSceneCrop / 2;
  for (int y = 0; y < kSceneCrop; ++y)
    for (int x = 0; x < kSceneCrop; ++x) out.pixels.push_back(screen.at(left + x, top + y));
  return out;
}

void ExpectLikeGolden(const rzd3d::Image& drawn, const std::string& path, int tolerance, int allowedOutside,
                      bool writable) {
  // Checked before anything is written, so that an empty crop never becomes the stored picture.
  ASSERT_EQ(drawn.width, kSceneCrop);
  const std::string file = rztest::SourcePath(path);
  const rzd3d::Image golden = rzd3d::LoadPngImage(file);
  // When not writable, a missing or wrongly sized picture falls through to the width check below
  // and fails there.
  if (writable && (std::getenv("RZ_WRITE_GOLDEN") || golden.width != kSceneCrop)) {
    rzd3d::WritePngImage(drawn, file.c_str());
    FAIL() << "wrote " << file;
  }
  ASSERT_EQ(golden.width, kSceneCrop) << file;
  std::string first;
  EXPECT_LE(rzd3d::CountPixelsOutside(drawn, golden, tolerance, &first), allowedOutside) << path << ":" << first;
}

void ExpectPendingDrawComesBetweenTwo2DDraws(GeometryStore* store) {
  const int32_t sprite = rzd3d::MakeGraph(40, 40, std::vector<uint32_t>(40 * 40, 0xFF0000FFu));
  ASSERT_GE(sprite, 0);
  const int32_t cube = LitCubeScene(store);
  ASSERT_GE(cube, 0);
  // Both 40 x 40 and blue, the second 20 pixels right of and below the
  // first, all on the cube's front face round the screen's centre.
  const int x = rzd3d::kScreenWidth / 2 - 30, y = rzd3d::kScreenHeight / 2 - 30;
  for (const bool sprites : {false, true}) {
    SCOPED_TRACE(sprites ? "sprites" : "rectangles");
    auto draw = [&](int left, int top) {
      return sprites ? DrawGraphAtPoint(left, top, sprite, 0)
                     : DrawFilledRectangle(left, top, left + 40, top + 40, MakeScreenColorValue(0, 0, 255));
    };
    ClearSceneScreen();
    // Empties the batches before the counter is read, so that earlier draws cannot change the
    // count.
    FlushAllDrawBatches();
    const uint32_t calls = g_Flip.drawCalls;
    ASSERT_EQ(draw(x, y), 0);
    EXPECT_EQ(g_Flip.drawCalls, calls) << "the first draw waits in the batch";
    // The second draw must notice this model, send the waiting first draw and the model ahead of
    // itself, and leave the pointer null.
    PendingModelDraw = Model(cube);
    ASSERT_EQ(draw(x + 20, y + 20), 0);
    EXPECT_EQ(PendingModelDraw, nullptr);
    // The second draw may itself still be waiting in the batch, so it is sent before the screen is
    // read.
    FlushAllDrawBatches();
    const rzd3d::Image screen = rzd3d::BackScreenImage();
    ASSERT_EQ(screen.width, rzd3d::kScreenWidth);
    // From the screen's centre the first square spans -30 to 10 and the second -10 to 30. This
    // point, at -20, lies in the first alone; the two below, at 0 and 20, lie in the overlap and
    // in the second alone.
    const rzd3d::Rgba covered = screen.at(x + 10, y + 10);
    EXPECT_TRUE(covered.r > covered.g && covered.g > covered.b) << "the cube over the first: " << rzd3d::Describe(covered);
    for (const rzd3d::Rgba& p : {screen.at(x + 30, y + 30), screen.at(x + 50, y + 50)}) {
      EXPECT_TRUE(p.r <= 3 && p.g <= 3 && p.b >= 252) << "the second over the cube: " << rzd3d::Describe(p);
    }
  }
  DeleteEngineHandle(sprite);
}

}  // namespace rzmodel
