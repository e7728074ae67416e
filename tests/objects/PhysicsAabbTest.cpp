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
#include <set>
#include <vector>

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
    // One island solver: islands solved side by side on two solvers may differ from run to run
    // (a mixed solve that another island's failure stopped falls back to the sequential
    // iterations), which a comparison of two runs bit for bit cannot take.
    MyConstraintSolverPool pool{1};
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

namespace {

// The places of the objects that are not in `fixed`, in the world's list order.
std::vector<int> placesNotIn(const MyDiscreteDynamicsWorld& world,
                             const std::set<const btCollisionObject*>& fixed) {
    std::vector<int> places;
    const btCollisionObjectArray& objects = world.getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        if (fixed.count(objects[i]) == 0) {
            places.push_back(i);
        }
    }
    return places;
}

// A pile of three boxes dropped on ground tiles, with a kinematic paddle sweeping through
// them; the ground added as fixed bodies or as ordinary static bodies. Returns every box's
// transform after each substep.
std::vector<btTransform> runPile(bool fixedGround) {
    AabbWorld physics;
    btBoxShape tileShape(btVector3(2.0f, 2.0f, 0.5f));
    btBoxShape cube(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<std::unique_ptr<btRigidBody>> tiles;
    for (int x = -2; x <= 2; ++x) {
        auto tile = std::make_unique<btRigidBody>(0.0f, nullptr, &tileShape);
        tile->setWorldTransform(at(4.0f * float(x), 0, -0.5f));
        if (fixedGround) {
            physics.world->addFixedBody(tile.get());
        } else {
            physics.world->addRigidBody(tile.get());
        }
        tiles.push_back(std::move(tile));
    }
    std::vector<std::unique_ptr<btRigidBody>> boxes;
    for (int i = 0; i < 3; ++i) {
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &cube, btVector3(0.2f, 0.2f, 0.2f));
        info.m_startWorldTransform = at(0.1f * float(i), 0, 0.6f + 1.1f * float(i));
        boxes.push_back(std::make_unique<btRigidBody>(info));
        physics.world->addRigidBody(boxes.back().get());
    }
    btRigidBody paddle(0.0f, nullptr, &cube);
    paddle.setCollisionFlags(paddle.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    paddle.setActivationState(DISABLE_DEACTIVATION);
    paddle.setWorldTransform(at(-6, 0, 0.5f));
    physics.world->addRigidBody(&paddle);

    std::vector<btTransform> poses;
    for (int step = 0; step < 120; ++step) {
        paddle.setWorldTransform(at(-6.0f + 0.1f * float(step), 0, 0.5f));
        physics.step();
        for (const auto& box : boxes) {
            poses.push_back(box->getWorldTransform());
        }
    }
    physics.world->removeRigidBody(&paddle);
    for (const auto& box : boxes) {
        physics.world->removeRigidBody(box.get());
    }
    for (const auto& tile : tiles) {
        physics.world->removeRigidBody(tile.get());
    }
    return poses;
}

} // namespace

// Whatever order objects come and go in, the world walks exactly the objects that are not
// fixed, in the order of its object list (the order the islands are numbered in).
TEST(PhysicsAabbTest, WatchedPlacesFollowTheObjectListThroughAddsAndRemovals) {
    AabbWorld physics;
    btBoxShape cube(btVector3(0.5f, 0.5f, 0.5f));
    constexpr int Count = 8;
    std::vector<std::unique_ptr<btRigidBody>> fixedBodies;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btCollisionObject>> ghosts;
    for (int i = 0; i < Count; ++i) {
        fixedBodies.push_back(std::make_unique<btRigidBody>(0.0f, nullptr, &cube));
        fixedBodies.back()->setWorldTransform(at(float(i) * 3.0f, 0, 0));
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &cube, btVector3(0.2f, 0.2f, 0.2f));
        info.m_startWorldTransform = at(float(i) * 3.0f, 10, 0);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        ghosts.push_back(std::make_unique<btCollisionObject>());
        ghosts.back()->setCollisionShape(&cube);
        ghosts.back()->setWorldTransform(at(float(i) * 3.0f, 20, 0));
    }
    std::set<const btCollisionObject*> fixed;
    for (int i = 0; i < Count; ++i) {
        physics.world->addFixedBody(fixedBodies[size_t(i)].get());
        fixed.insert(fixedBodies[size_t(i)].get());
        physics.world->addRigidBody(bodies[size_t(i)].get());
        physics.world->addCollisionObject(ghosts[size_t(i)].get());
    }
    ASSERT_EQ(physics.world->getWatchedPlaces(), placesNotIn(*physics.world, fixed));
    physics.step();

    // Removals from the front, the middle and the end, of every kind, with the list's last
    // object of every kind moving into the gap.
    const std::vector<btCollisionObject*> removals{
        fixedBodies[0].get(), bodies[3].get(),      ghosts[7].get(), ghosts[0].get(), fixedBodies[7].get(),
        bodies[0].get(),      fixedBodies[4].get(), ghosts[3].get(), bodies[7].get(), fixedBodies[2].get()};
    for (btCollisionObject* leaving : removals) {
        physics.world->removeCollisionObject(leaving);
        fixed.erase(leaving);
        ASSERT_EQ(physics.world->getWatchedPlaces(), placesNotIn(*physics.world, fixed));
        physics.step();
    }
    // A fixed body and a watched one added after the gaps were filled.
    physics.world->addFixedBody(fixedBodies[0].get());
    fixed.insert(fixedBodies[0].get());
    physics.world->addRigidBody(bodies[0].get());
    EXPECT_EQ(physics.world->getWatchedPlaces(), placesNotIn(*physics.world, fixed));

    while (physics.world->getNumCollisionObjects() > 0) {
        physics.world->removeCollisionObject(physics.world->getCollisionObjectArray()[0]);
        EXPECT_EQ(physics.world->getWatchedPlaces(), placesNotIn(*physics.world, fixed));
    }
}

// Bodies falling on ground added as fixed bodies, pushed about by a kinematic body, move
// exactly as they do on the same ground added as ordinary static bodies.
TEST(PhysicsAabbTest, BodiesOnFixedGroundMoveAsOnStaticGround) {
    const std::vector<btTransform> onStatic = runPile(false);
    const std::vector<btTransform> onFixed = runPile(true);
    ASSERT_EQ(onStatic.size(), onFixed.size());
    for (size_t i = 0; i < onStatic.size(); ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            ASSERT_EQ(onStatic[i].getOrigin()[axis], onFixed[i].getOrigin()[axis]) << "pose " << i;
            for (int column = 0; column < 3; ++column) {
                ASSERT_EQ(onStatic[i].getBasis()[axis][column], onFixed[i].getBasis()[axis][column])
                    << "pose " << i;
            }
        }
    }
    // The pile came down onto the ground and the paddle swept it along.
    const btTransform& lowest = onFixed[onFixed.size() - 3];
    EXPECT_GT(lowest.getOrigin().z(), 0.3f);
    EXPECT_GT(lowest.getOrigin().x(), 0.5f);
}
