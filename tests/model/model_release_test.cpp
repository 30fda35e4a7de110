// The model facility's life: start-up only with a hardware renderer, the
// release order of bases and models and what each release leaves, the
// auxiliary, chained and attachment releases, the change bits, the physics
// tear-down on a real Bullet world, and no block left after shutdown.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cstring>

#include "FakeGraphics.h"
#include "ModelFixture.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Core/RzMemory.h"

using namespace ReRaz;
using namespace rzmodel;
using Calls = std::vector<std::string>;

namespace {

std::string Handle(const char* name, int32_t handle) { return std::string(name) + "(" + std::to_string(handle) + ")"; }

TEST(ModelFacility, SoftwareRenderingLeavesTheModelTypesUnregistered) {
  rzfake::InstallFakes();
  g_DrawAside.hardwareRefused = 1;  // software rendering forced
  rzfake::StartGraphicsWithFakes();
  EXPECT_EQ(InitializeModelSystem(), 0);
  EXPECT_FALSE(IsModelSystemInitialized());
  EXPECT_EQ(GetHandleTypeEntry(kModelBaseHandleType)->enabled, 0u);
  EXPECT_EQ(DeleteAllModels(), -1);
  EXPECT_EQ(DeleteAllModelBases(), -1);
  EXPECT_EQ(SetupAllModelBaseVertexBuffers(0), -1);
  EXPECT_EQ(TerminateModelSystem(), 0);
  rzfake::StopGraphics();
  rzfake::RemoveFakes();
  g_DrawAside.hardwareRefused = 0;
}

using ModelRelease = ModelTest;

// The base lives while its creator or a model holds it; the last holder's
// release frees its buffers, its list work and every block.
TEST_F(ModelRelease, BaseOutlivesEachHolderUntilTheLast) {
  const uint32_t before = GetAllocCount();
  FixturePlan plan;
  plan.meshes[0].triangleLists = 2;
  plan.textures = {FixtureTexture{}};
  plan.sideBlocks = true;
  plan.attachments = 2;
  const int32_t base = BuildModelBase(plan);
  const int32_t first = BuildModel(base, plan);
  const int32_t second = BuildModel(base, plan);
  ASSERT_EQ(Base(base)->useCount, 3);
  ASSERT_EQ(Base(base)->modelCount, 2);

  EXPECT_EQ(FreeTypedHandle(base, 0, 0), 0);  // the creator lets go
  ASSERT_NE(Base(base), nullptr);
  EXPECT_EQ(Log().calls, Calls{});

  EXPECT_EQ(FreeTypedHandle(first, 0, 0), 0);
  ASSERT_NE(Base(base), nullptr);
  EXPECT_EQ(Base(base)->modelCount, 1);
  EXPECT_EQ(Base(base)->firstModel, Model(second));
  EXPECT_EQ(Model(second)->previousModel, nullptr);
  EXPECT_EQ(Log().calls, Calls{Handle("ReleaseModelBuffers", first)});

  Log() = {};
  EXPECT_EQ(FreeTypedHandle(second, 0, 0), 0);
  EXPECT_EQ(Base(base), nullptr);
  EXPECT_EQ(Log().calls, (Calls{Handle("ReleaseModelBuffers", second), Handle("ReleaseModelBaseBuffers", base),
                                "NoOp", "FreeTriangleListWork", "FreeTriangleListWork"}));
  EXPECT_EQ(GetAllocCount(), before);
}

TEST_F(ModelRelease, ModelWithoutBaseFreesOnlyItsDataBlock) {
  const uint32_t before = GetAllocCount();
  const int32_t handle = AllocTypedHandle(kModelHandleType, 0, -1);
  Model(handle)->dataBlock = RZ_ALLOC(32);
  EXPECT_EQ(FreeTypedHandle(handle, 0, 0), 0);
  EXPECT_EQ(Log().calls, Calls{});
  EXPECT_EQ(GetAllocCount(), before);
}

// A creator that never let go, and a count that claims more holders than
// there are, do not keep a base past shutdown.
TEST_F(ModelRelease, ShutdownFreesEveryBaseWhateverItsUseCount) {
  const uint32_t before = GetAllocCount();
  FixturePlan plan;
  plan.sideBlocks = true;
  plan.textures = {FixtureTexture{}, FixtureTexture{}};
  plan.attachments = 1;
  const int32_t base = BuildModelBase(plan);
  BuildModel(base, plan);
  const int32_t other = BuildModelBase(plan);
  Base(other)->useCount = 5;
  EXPECT_EQ(TerminateModelSystem(), 0);
  EXPECT_EQ(GetHandleTypeEntry(kModelHandleType)->enabled, 0u);
  EXPECT_EQ(GetHandleTypeEntry(kModelBaseHandleType)->enabled, 0u);
  InitializeModelSystem();  // the type tables again, as before the build
  EXPECT_EQ(GetAllocCount(), before);
}

TEST_F(ModelRelease, DetachingAnAttachment) {
  FixturePlan plan;
  plan.frames = {FixtureFrame{}, FixtureFrame{}};
  plan.frames[1].shapeCount = 1;
  plan.sideBlocks = true;
  plan.attachments = 2;
  const int32_t model = BuildModel(BuildModelBase(plan), plan);
  ModelRecord* m = Model(model);
  uint32_t matrixFlags = 0;
  const ModelChangeInfo matrixInfo{nullptr, 1, 4};
  m->frames[0].matrixChange = &matrixInfo;
  m->frames[0].matrixFlags = &matrixFlags;

  // A slot not in use clears only the two state flags.
  m->matrixState = m->attachmentState = 1;
  EXPECT_EQ(DetachModelAnim(model, 1), 0);
  EXPECT_EQ(m->matrixState, 0);
  EXPECT_EQ(m->attachmentState, 0);
  EXPECT_EQ(m->usedAttachments, 1);
  EXPECT_EQ(m->shapeVerticesChanged, 0);

  for (int slot : {-1, 2}) EXPECT_EQ(DetachModelAnim(model, slot), -1) << slot;
  EXPECT_EQ(DetachModelAnim(model + 1, 0), -1);

  EXPECT_EQ(DetachModelAnim(model, 0), 0);
  EXPECT_EQ(m->attachments[0].inUse, 0);
  EXPECT_EQ(m->attachments[0].data, nullptr);
  EXPECT_EQ(m->frameTracks[0].present, 0);
  EXPECT_EQ(matrixFlags, 4u);  // the driven frame's matrix marked changed
  EXPECT_EQ(m->usedAttachments, 0);
  EXPECT_EQ(m->shapeVerticesChanged, 1);
  EXPECT_EQ(m->frames[0].shapeChanged, 0);
  EXPECT_EQ(m->frames[1].shapeChanged, 1);
}

// Which block each (frame, a, b, mesh) names.
TEST_F(ModelRelease, AuxiliaryBlockChoice) {
  FixturePlan plan;
  plan.frames = {FixtureFrame{}, FixtureFrame{}};
  plan.meshes = {FixtureMesh{}, FixtureMesh{}, FixtureMesh{}, FixtureMesh{}};
  plan.meshes[3].frame = 1;
  const int32_t model = BuildModel(BuildModelBase(plan), plan);
  ModelRecord* m = Model(model);
  struct Case {
    int frame, a, b, mesh, result;
    void** block;
  };
  const Case cases[] = {
      {-1, 1, 1, -1, 0, &m->aux.blocks[3]},
      {1, 0, 1, -1, 0, &m->frames[1].aux.blocks[1]},
      {2, 0, 0, -1, -1, nullptr},                 // frame past the count
      {-1, 1, 1, 3, 0, &m->meshes[3].aux.blocks[1]},  // b ignored for meshes
      {2, 1, 0, 3, 0, &m->meshes[3].aux.blocks[1]},   // frame == count: model-wide mesh index
      {1, 1, 0, 0, 0, &m->meshes[3].aux.blocks[1]},   // mesh 0 of frame 1
      {1, 0, 0, 1, -1, nullptr},                  // frame 1 has one mesh
      {0, 1, 0, 2, 0, &m->meshes[2].aux.blocks[1]},   // frame 0's last mesh
      {0, 0, 0, 3, -1, nullptr},                  // frame 0 has three meshes
      {-1, 0, 0, 4, -1, nullptr},
  };
  for (const Case& c : cases) {
    if (c.block) *c.block = RZ_ALLOC(8);
    EXPECT_EQ(ReleaseModelAuxBlock(model, c.frame, c.a, c.b, c.mesh), c.result)
        << c.frame << "," << c.a << "," << c.b << "," << c.mesh;
    if (c.block) {
      EXPECT_EQ(*c.block, nullptr);
    }
  }
  EXPECT_EQ(ReleaseModelAuxBlock(model, 0, 0, 0, -1), 0);  // an absent block is no error
  EXPECT_EQ(ReleaseModelChainedBlock(model, 2, -1), -1);
}

TEST(ModelChangeBits, MarkingAndClearing) {
  uint32_t words[2] = {0, 0};
  const uint32_t mask[2] = {0x6, 0x1};
  const ModelChangeInfo subtree{mask, 2, 0x2};
  const ModelChangeInfo single{nullptr, 1, 0x8};
  SetModelChangeBits(&subtree, words);
  EXPECT_EQ(words[0], 0x6u);
  EXPECT_EQ(words[1], 0x1u);
  // Already marked: the descendants' bits stay as they are.
  words[0] &= ~0x4u;
  SetModelChangeBits(&subtree, words);
  EXPECT_EQ(words[0], 0x2u);
  SetModelChangeBits(&single, words);
  EXPECT_EQ(words[0], 0xAu);
  ClearModelChangeBits(&subtree, words);
  EXPECT_EQ(words[0], 0x8u);
  EXPECT_EQ(words[1], 0x0u);
  ClearModelChangeBits(&single, words);
  EXPECT_EQ(words[0], 0u);
}

// A world with two bodies (motion states) and a hinge between them, emptied
// and deleted; the address sanitizer checks nothing leaks or is freed twice.
TEST_F(ModelRelease, PhysicsTearDownEmptiesAndDeletesTheWorld) {
  ModelPhysicsWorld physics{};
  EXPECT_EQ(TearDownModelPhysicsWorld(&physics), -1);

  physics.configuration = new btDefaultCollisionConfiguration();
  physics.dispatcher = new btCollisionDispatcher(physics.configuration);
  physics.broadphase = new btDbvtBroadphase();
  physics.solver = new btSequentialImpulseConstraintSolver();
  physics.world = new btDiscreteDynamicsWorld(physics.dispatcher, physics.broadphase, physics.solver,
                                              physics.configuration);
  btCollisionShape* shapes[2] = {new btSphereShape(1), new btBoxShape(btVector3(1, 1, 1))};
  btRigidBody* bodies[2];
  for (int i = 0; i < 2; ++i) {
    auto* motion = new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), btVector3(i * 3.0f, 0, 0)));
    bodies[i] = new btRigidBody(1, motion, shapes[i]);
    physics.world->addRigidBody(bodies[i]);
  }
  physics.world->addConstraint(new btHingeConstraint(*bodies[0], *bodies[1], btVector3(1, 0, 0),
                                                     btVector3(-2, 0, 0), btVector3(0, 1, 0), btVector3(0, 1, 0)));
  auto* plain = new btCollisionObject();
  plain->setCollisionShape(shapes[1]);
  physics.world->addCollisionObject(plain);

  // The model's records: the first body's shape record is released, the
  // second is kept by its creator.
  FixturePlan plan;
  const int32_t handle = BuildModel(BuildModelBase(plan), plan);
  ModelRecord* model = Model(handle);
  ModelRigidBodyRecord records[2] = {{0, shapes[0], bodies[0], nullptr}, {1, shapes[1], bodies[1], nullptr}};
  ModelJointRecord joint{0, physics.world->getConstraint(0)};
  model->base->rigidBodyCount = 2;
  model->base->jointCount = 1;
  model->rigidBodies = records;
  model->joints = &joint;
  model->physics = physics;
  EXPECT_EQ(ReleaseModelPhysics(model), 0);
  EXPECT_EQ(records[0].own, nullptr);
  EXPECT_EQ(records[0].body, nullptr);
  EXPECT_EQ(records[1].own, shapes[1]);  // kept: left alone
  delete shapes[1];
  EXPECT_EQ(joint.constraint, nullptr);
  const ModelPhysicsWorld empty{};
  EXPECT_EQ(0, std::memcmp(&model->physics, &empty, sizeof empty));
  model->base->rigidBodyCount = 0;
  model->rigidBodies = nullptr;
  model->joints = nullptr;
}

}  // namespace
