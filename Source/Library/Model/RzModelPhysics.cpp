// The tear-down of a model's physics objects (the Model release calls it):
// the rigid-body and joint records let go of what the world does not own,
// then the dynamics world is emptied and its companion objects deleted.
#include <btBulletDynamicsCommon.h>

#include "Model/RzModel.h"

namespace ReRaz {

namespace {

template <class T>
void DeleteAndClear(T*& object) {
  delete object;
  object = nullptr;
}

}  // namespace

int ReleaseModelPhysics(ModelRecord* model) {
  const ModelBaseRecord* base = model->base;
  for (int32_t i = 0; base && model->rigidBodies && i < base->rigidBodyCount; ++i) {
    ModelRigidBodyRecord& body = model->rigidBodies[i];
    if (body.kept) continue;
    DeleteAndClear(body.own);
    body.body = nullptr;
    body.motion = nullptr;
  }
  for (int32_t i = 0; base && model->joints && i < base->jointCount; ++i) {
    ModelJointRecord& joint = model->joints[i];
    if (!joint.kept) joint.constraint = nullptr;
  }
  TearDownModelPhysicsWorld(&model->physics);
  return 0;
}

int TearDownModelPhysicsWorld(ModelPhysicsWorld* physics) {
  btDynamicsWorld* world = physics->world;
  if (!world) return -1;
  for (int i = world->getNumConstraints() - 1; i >= 0; --i) {
    btTypedConstraint* constraint = world->getConstraint(i);
    world->removeConstraint(constraint);
    delete constraint;
  }
  for (int i = world->getNumCollisionObjects() - 1; i >= 0; --i) {
    btCollisionObject* object = world->getCollisionObjectArray()[i];
    if (object->getInternalType() == btCollisionObject::CO_RIGID_BODY) {
      btRigidBody* body = btRigidBody::upcast(object);
      if (body->getMotionState()) delete body->getMotionState();
    }
    world->removeCollisionObject(object);
    delete object;
  }
  DeleteAndClear(physics->filter);
  DeleteAndClear(physics->world);
  DeleteAndClear(physics->solver);
  DeleteAndClear(physics->broadphase);
  DeleteAndClear(physics->dispatcher);
  DeleteAndClear(physics->configuration);
  return 0;
}

}  // namespace ReRaz
