#include "HarnessPhysics.h"

#include "app/Aligned16Base.h"
#include "objects/model/GOMBase.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

HarnessPhysics::HarnessPhysics(float groundHalfSize) {
    physics = makeAligned<PhysicsBase>();
    physics->initWithWorkers(1);
    groundShape = std::make_unique<btBoxShape>(btVector3(groundHalfSize, groundHalfSize, 0.5f));
    ground = std::make_unique<btRigidBody>(
        btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, groundShape.get()));
    ground->setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(0.0f, 0.0f, -0.5f)));
    physics->addStaticObject(ground.get());
}

HarnessPhysics::~HarnessPhysics() {
    physics->setTickCallback({});
    physics->removeStaticObject(ground.get());
    physics.reset();
    ground.reset();
    groundShape.reset();
}

void HarnessPhysics::hook(GOMBase& registry) {
    physics->setTickCallback([&registry](float stepTime) { registry.physicsTick(stepTime); });
}

void HarnessPhysics::step(GOMBase& registry, float dt) {
    registry.prePhysics(dt);
    physics->step(dt);
}
