#include "objects/physics/MyCollisionDispatcher.h"
#include "objects/physics/MyConstraintSolverPool.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The physics world's own parts, with nothing of the game's registries.
struct AabbWorld {
    AabbWorld() {
        dispatcher.reset(new MyCollisionDispatcher(&configuration));
        dispatcher->setDispatcherFlags(PhysicsBase::DispatcherFlags);
        world.reset(new MyDiscreteDynamicsWorld(dispatcher.get(), &broadphase, &pool, &configuration));
        world->setGravity(btVector3(0, 0, -10));
    }
    void step() { world->stepSimulation(1.0f / 60.0f, 0); }

    btDefaultCollisionConfiguration configuration;
    std::unique_ptr<MyCollisionDispatcher> dispatcher;
    btDbvtBroadphase broadphase;
    MyConstraintSolverPool pool{2};
    std::unique_ptr<MyDiscreteDynamicsWorld> world;
};

btVector3 boxCentre(const btCollisionObject& object) {
    const btBroadphaseProxy* proxy = object.getBroadphaseHandle();
    return (proxy->m_aabbMin + proxy->m_aabbMax) * 0.5f;
}

btTransform at(float x, float y, float z) {
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

} // namespace

// Objects that do not move keep their bounding boxes from one substep to the next; whatever
// the game changes about one that is not simulated (a static object moved, a part added to a
// static creation, a sleeping body put elsewhere) reaches the broadphase at the next substep.
TEST(PhysicsAabbTest, BoxesOfObjectsThatAreNotSimulatedFollowWhatTheGameChanges) {
    AabbWorld physics;
    btBoxShape cube(btVector3(0.5f, 0.5f, 0.5f));

    btCollisionObject wall;
    wall.setCollisionShape(&cube);
    wall.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    wall.setWorldTransform(at(10, 0, 0));
    physics.world->addCollisionObject(&wall);

    btCompoundShape creationShape;
    creationShape.addChildShape(at(0, 0, 0), &cube);
    btRigidBody creation(0.0f, nullptr, &creationShape);
    creation.setWorldTransform(at(-10, 0, 0));
    physics.world->addRigidBody(&creation);

    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &cube, btVector3(0.2f, 0.2f, 0.2f));
    btRigidBody sleeper(info);
    sleeper.setWorldTransform(at(0, 20, 0));
    sleeper.setInterpolationWorldTransform(sleeper.getWorldTransform());
    physics.world->addRigidBody(&sleeper);
    sleeper.setActivationState(ISLAND_SLEEPING);

    physics.step();
    physics.step();
    EXPECT_NEAR(boxCentre(wall).x(), 10.0f, 1e-4f);
    EXPECT_NEAR(boxCentre(creation).x(), -10.0f, 1e-4f);
    EXPECT_NEAR(boxCentre(sleeper).y(), 20.0f, 1e-4f);

    wall.setWorldTransform(at(10, 5, 0));
    creationShape.addChildShape(at(0, 0, 4), &cube);
    sleeper.setWorldTransform(at(0, 30, 0));
    sleeper.setInterpolationWorldTransform(sleeper.getWorldTransform());
    physics.step();
    EXPECT_NEAR(boxCentre(wall).y(), 5.0f, 1e-4f);
    EXPECT_NEAR(boxCentre(creation).z(), 2.0f, 1e-4f);
    EXPECT_NEAR(boxCentre(sleeper).y(), 30.0f, 1e-4f);
    EXPECT_FALSE(sleeper.isActive());

    // An object taken out and another put in its place in the object list gets its own box.
    physics.world->removeCollisionObject(&wall);
    btCollisionObject post;
    post.setCollisionShape(&cube);
    post.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    post.setWorldTransform(at(0, -7, 0));
    physics.world->addCollisionObject(&post);
    physics.step();
    post.setWorldTransform(at(0, -9, 0));
    physics.step();
    EXPECT_NEAR(boxCentre(post).y(), -9.0f, 1e-4f);

    physics.world->removeCollisionObject(&post);
    physics.world->removeRigidBody(&sleeper);
    physics.world->removeRigidBody(&creation);
}
