// The shape refresh both back ends share: which rates are applied, what the
// shapes-off flag and the change flags do, and what the writer is handed.
#include <cstring>
#include <vector>

#include "ModelFixture.h"
#include "RzModelRefresh.h"

using namespace ReRaz;

namespace {

// One frame with one shape over the single mesh; vertex v of the mesh sits
// at (v, 0, 0) and the shape moves vertex 0 by (1, 2, 0).
struct ShapeModel {
  // Both handles stay at -1 until their build succeeds, and the destructor skips negative ones, so
  // a fixture that failed half way can still be destroyed.
  int32_t base = -1, model = -1;
  std::vector<float> positions = std::vector<float>(12, 0.0f);  // 3 records of 16 bytes
  ModelBaseShapeVertex offset{0, {1, 2, 0}, {0, 0, 1}};
  ModelBaseShapeMesh shapeMesh{};
  ModelBaseShape shape{};
  ModelShape own{};
  ModelShapeVertex vertices[3] = {};
  float trackRates[1] = {0.0f};

  ShapeModel() {
    rzmodel::FixtureSpec spec;
    spec.frames[0].shapeCount = 1;
    spec.attachments = 1;
    base = rzmodel::BuildModelBase(spec);
    model = rzmodel::BuildModel(base, spec);
    ModelBaseRecord* b = rzmodel::Base(base);
    ModelBaseMesh& mesh = b->meshes[0];
    mesh.hasShape = 1;
    auto* records = static_cast<ModelBaseMeshVertex*>(mesh.vertices);
    // The 16-byte stride is four floats, so vertex v's x sits at index 4 * v: vertex 2 puts 2.0 in
    // positions[8].
    for (uint32_t v = 0; v < 3; ++v) records[v].positionIndex = v, positions[4 * v] = (float)v;
    b->frames[0].positions = positions.data();
    b->frames[0].positionStride = 16;
    shapeMesh = {&mesh, 1, &offset, 0};
    shape = {1, &shapeMesh};
    own = {&shape, 0, 0.0f};
    ModelRecord* m = rzmodel::Model(model);
    // From here the model's records point into this object's own members. It must therefore stay
    // where it is while the handles live; the destructor body frees them before those members go.
    m->frames[0].shapes = &own;
    m->meshes[0].shapeVertices = vertices;
    // The track is present with a blend rate of 0.5 and reads its shape rate through trackRates,
    // so a test changes the rate by writing to the array.
    m->frameTracks[0] = {1, 0.5f, trackRates};
    // The attachment is marked unused, yet the cases below still expect its track to count: the
    // refresh goes by the track's present flag and the exclusion flag.
    m->attachments[0].inUse = 0;
  }
  ~ShapeModel() {
    if (model >= 0) FreeTypedHandle(model, 0, 0);
    if (base >= 0) FreeTypedHandle(base, 0, 0);
  }
  ModelRecord* record() { return rzmodel::Model(model); }
  // Both flags are needed: the model's lets the refresh start at all, the frame's selects the
  // frame whose shapes are blended.
  void Mark() {
    record()->shapeVerticesChanged = 1;
    record()->frames[0].shapeChanged = 1;
  }
};

struct Written {
  int lists = 0;
};
void CountList(void* context, ModelMesh&, const ModelBaseTriangleList&, ModelTriangleList&) {
  ++static_cast<Written*>(context)->lists;
}

class ModelRefreshTest : public rzmodel::ModelTest {};

TEST_F(ModelRefreshTest, RatesFromTheSmallestAppliedOnAreBlendedIn) {
  struct Case {
    const char* what;
    uint32_t mode;
    float rate, track;
    int exclusion, present, shapesOff;
    float x;  // vertex 0's x after the refresh
  };
  const float below = std::nextafter(1e-7f, 0.0f);
  // With the fixture's blend rate of 0.5, a rate of 0.25 and a track of 1.5 give 0.25 + 1.5 * 0.5
  // = 1.0; without the track's share, 0.25 remains.
  const Case cases[] = {
      {"rate 1", 0, 1.0f, 0, 0, 1, 0, 1.0f},
      {"rate exactly 1e-7 is applied", 0, 1e-7f, 0, 0, 1, 0, 1e-7f},
      {"a smaller rate is not", 0, below, 0, 0, 1, 0, 0.0f},
      {"nor a negative one", 0, -0.5f, 0, 0, 1, 0, 0.0f},
      {"tracks add rate x blend rate", 0, 0.25f, 1.5f, 0, 1, 0, 1.0f},
      {"an excluded attachment adds nothing", 0, 0.25f, 1.5f, 1, 1, 0, 0.25f},
      {"an absent track adds nothing", 0, 0.25f, 1.5f, 0, 0, 0, 0.25f},
      {"mode 1 ignores attachments", 1, 0.25f, 1.5f, 0, 1, 0, 0.25f},
      {"other modes are not applied", 2, 1.0f, 1.5f, 0, 1, 0, 0.0f},
      {"shapes off: base positions", 0, 1.0f, 0, 0, 1, 1, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShapeModel s;
    ASSERT_GE(s.model, 0);
    s.own.rateMode = c.mode;
    s.own.rate = c.rate;
    s.trackRates[0] = c.track;
    s.record()->attachments[0].shapeExclusion = c.exclusion;
    s.record()->frameTracks[0].present = c.present;
    s.record()->shapesOff = (uint8_t)c.shapesOff;
    s.Mark();
    Written written;
    ASSERT_EQ(0, Model_RefreshShapeVertices(s.model, {CountList, &written}));
    EXPECT_FLOAT_EQ(c.x, s.vertices[0].position[0]);
    // No offset targets vertex 1, and the shape vertices start zeroed, so a 1 here can only come
    // from the reset to the base positions.
    EXPECT_FLOAT_EQ(1.0f, s.vertices[1].position[0]);
    // The list reaches the writer even when no rate was applied or shapes are off, since the reset
    // positions must be written too.
    EXPECT_EQ(1, written.lists);
    EXPECT_EQ(0, s.record()->shapeVerticesChanged);
    EXPECT_EQ(0, s.record()->frames[0].shapeChanged);
  }
}

TEST_F(ModelRefreshTest, AnUnmarkedModelIsLeftAloneAndBadHandlesFail) {
  ShapeModel s;
  ASSERT_GE(s.model, 0);
  s.own.rate = 1.0f;
  s.record()->frames[0].shapeChanged = 1;  // a frame flag without the model's
  Written written;
  EXPECT_EQ(0, Model_RefreshShapeVertices(s.model, {CountList, &written}));
  EXPECT_EQ(0, written.lists);
  EXPECT_FLOAT_EQ(0.0f, s.vertices[0].position[0]);
  EXPECT_EQ(1, s.record()->frames[0].shapeChanged);
  // A live handle of the wrong type fails just as a negative one does.
  EXPECT_EQ(-1, Model_RefreshShapeVertices(s.base, {CountList, &written}));
  EXPECT_EQ(-1, Model_RefreshShapeVertices(-1, {CountList, &written}));
  // Applied twice from the reset, not added up.
  s.Mark();
  Model_RefreshShapeVertices(s.model, {CountList, &written});
  s.Mark();
  Model_RefreshShapeVertices(s.model, {CountList, &written});
  // Adding up would have given 2 and 4 after the second refresh.
  EXPECT_FLOAT_EQ(1.0f, s.vertices[0].position[0]);
  EXPECT_FLOAT_EQ(2.0f, s.vertices[0].position[1]);
}

}  // namespace
