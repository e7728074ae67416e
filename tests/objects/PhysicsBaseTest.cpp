/*
 * Exercises a physics world end to end: bodies, joints, characters and static objects are
 * registered, time is fed in, and the outcome is read back from the Bullet world beneath. The
 * shared fixture starts a new world on two workers for each fixture test, remembers the proxies
 * its helper adds, and takes them out again before shutdown. Ground slabs, ghosts and capsules
 * belong to the tests themselves, so they have to leave the world before they go out of scope. A
 * derived fixture adds a ground slab and a sensor volume below it, for objects that have fallen
 * through.
 */
#include "PhysicsTestSupport.h"

#include "app/console/GlobalHooks.h"
#include "objects/physics/CharacterController.h"
#include "objects/physics/FiniteMotion.h"
#include "objects/physics/JointPhysicsProxy.h"
#include "objects/physics/MyCollisionDispatcher.h"
#include "objects/physics/MyConstraintSolverPool.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace phystest;

namespace {

class PhysicsBaseTest : public ::testing::Test {
protected:
    // The argument is the worker count; the solver pool is later expected to hold the same number
    // of solvers.
    void SetUp() override {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(2);
    }
    // Some tests remove a proxy themselves and leave it in the list, so removeBody meets it a
    // second time here and must cope with an unregistered proxy. The hooks are global and can hold
    // lambdas that capture a test's locals by reference, so they are reset before another test can
    // reach them.
    void TearDown() override {
        for (const auto& proxy : added) {
            physics->removeBody(proxy);
        }
        physics->shutdown();
        resetGlobalHooks();
    }

    // The vector holds half extents, so the default is a cube with sides of 1. EXPECT is used
    // because the fatal ASSERT macros cannot appear in a function that returns a value.
    std::shared_ptr<BodyPhysicsProxy> addDynamic(int32_t id, const btTransform& transform,
                                                 const btVector3& half = btVector3(0.5f, 0.5f, 0.5f)) {
        auto proxy = makeDynamicBox(id, transform, store.box(half));
        EXPECT_TRUE(physics->addBody(proxy));
        added.push_back(proxy);
        return proxy;
    }

    // findLinearSearch returns the array's size when it finds nothing, so an index below the
    // object count means the object is present. The cast is needed because the array stores
    // non-const pointers.
    bool inWorld(const btCollisionObject* object) const {
        return physics->getDynamicsWorld()->getCollisionObjectArray().findLinearSearch(
                   const_cast<btCollisionObject*>(object)) <
               physics->getDynamicsWorld()->getNumCollisionObjects();
    }

    // Members are destroyed in reverse order, so the shapes outlive the proxies and the world,
    // whose bodies hold plain pointers to them. Keep this one declared first.
    ShapeStore store;
    std::shared_ptr<PhysicsBase> physics;
    std::vector<std::shared_ptr<BodyPhysicsProxy>> added;
};

} // namespace

TEST_F(PhysicsBaseTest, IsTheProgramWideInstanceWhileItLives) {
    EXPECT_EQ(PhysicsBase::getInstance(), physics.get());
    auto* solverPool = physics->getSolverPool();
    EXPECT_EQ(solverPool->getSolverCount(), 2);
    EXPECT_EQ(solverPool->getSolverType(), BT_MLCP_SOLVER);
    EXPECT_EQ(physics->getDispatcher()->getDispatcherFlags(), 4);
    const btContactSolverInfo& info = physics->getDynamicsWorld()->getSolverInfo();
    EXPECT_EQ(info.m_numIterations, 10);
    EXPECT_FLOAT_EQ(info.m_erp, 0.2f);
    EXPECT_FLOAT_EQ(info.m_erp2, 0.1f);
    EXPECT_FLOAT_EQ(info.m_globalCfm, 0.005f);
    EXPECT_EQ(info.m_splitImpulse, 0);
    EXPECT_EQ(info.m_solverMode, 256);
    EXPECT_EQ(physics->getDynamicsWorld()->getGravity(), btVector3(0, 0, -10));
}

TEST_F(PhysicsBaseTest, FixedStepAccumulatorRunsAtMostTwoSubstepsAndDropsTheRest) {
    std::vector<float> ticks;
    physics->setTickCallback([&](float dt) { ticks.push_back(dt); });

    // 0.01 is less than one fixed step of 0.025, so no substep runs and the time is carried over.
    EXPECT_EQ(physics->step(0.01f), 0);
    EXPECT_EQ(physics->getStepCount(), 0);
    EXPECT_NEAR(physics->getAccumulatedTime(), 0.01f, 1e-6f);
    EXPECT_TRUE(ticks.empty());

    // The carried 0.01 plus 0.02 makes 0.03: one substep of 0.025 runs and 0.005 stays in the
    // accumulator.
    EXPECT_EQ(physics->step(0.02f), 1);
    EXPECT_EQ(physics->getStepCount(), 1);
    EXPECT_NEAR(physics->getAccumulatedTime(), 0.005f, 1e-6f);
    // The hook receives the fixed step, not the frame time of 0.02 that was passed in.
    EXPECT_EQ(ticks, std::vector<float>{0.025f});
}

TEST_F(PhysicsBaseTest, ALongFrameRunsTwoSubstepsAndDropsTheOtherWholeSteps) {
    int ticks = 0;
    physics->setTickCallback([&](float dt) {
        EXPECT_EQ(dt, 0.025f);
        ++ticks;
    });
    // The return value counts the whole steps that were due, not those that ran. 0.21 holds 8
    // steps of 0.025 with 0.01 over; 2 run and 6 are dropped, and the remainder is kept.
    EXPECT_EQ(physics->step(0.21f), 8);
    EXPECT_EQ(physics->getStepCount(), 2);
    EXPECT_EQ(physics->getDroppedStepCount(), 6);
    EXPECT_NEAR(physics->getAccumulatedTime(), 0.01f, 1e-5f);
    EXPECT_EQ(ticks, 2);

    // With the 0.01 carried over, 0.51 holds 20 whole steps. Again 2 run, which brings the step
    // count to 4, and 18 are dropped, which brings the dropped count to 6 + 18 = 24.
    EXPECT_EQ(physics->step(0.5f), 20);
    EXPECT_EQ(physics->getStepCount(), 4);
    EXPECT_EQ(physics->getDroppedStepCount(), 24);
}

TEST_F(PhysicsBaseTest, AnEmptyTickHookIsSkipped) {
    physics->setTickCallback(nullptr);
    // 0.05f is exactly twice 0.025f in binary floating point, so rounding cannot turn the two due
    // steps into one.
    EXPECT_EQ(physics->step(0.05f), 2);
    EXPECT_EQ(physics->getStepCount(), 2);
}

TEST_F(PhysicsBaseTest, TwoProxiesWithOneIdKeepTheFirst) {
    auto first = addDynamic(9, at(0, 0, 5));
    auto second = makeDynamicBox(9, at(3, 0, 5), store.box(btVector3(0.5f, 0.5f, 0.5f)));
    // The id is already taken, so the call reports failure and the second body must not reach the
    // world either; otherwise it would be simulated with no id leading to it.
    EXPECT_FALSE(physics->addBody(second));
    EXPECT_EQ(physics->getBody(9), first);
    EXPECT_TRUE(inWorld(first->getRigidBody()));
    EXPECT_FALSE(inWorld(second->getRigidBody()));

    // Removing the proxy that was not taken leaves the registered one alone.
    EXPECT_FALSE(physics->removeBody(second));
    EXPECT_EQ(physics->getBody(9), first);
    EXPECT_TRUE(inWorld(first->getRigidBody()));

    EXPECT_TRUE(physics->removeBody(first));
    EXPECT_EQ(physics->getBody(9), nullptr);
    EXPECT_FALSE(inWorld(first->getRigidBody()));
}

TEST_F(PhysicsBaseTest, GhostBodiesAreRegisteredButKeptOutOfTheWorld) {
    auto ghost = makeStaticBox(12, at(0, 0, 0), store.box(btVector3(1, 1, 1)));
    // Set before addBody, so that the proxy enters the id map while its rigid body stays off the
    // world's object list.
    ghost->setOutsideWorld(true);
    EXPECT_TRUE(physics->addBody(ghost));
    EXPECT_EQ(physics->getBody(12), ghost);
    EXPECT_FALSE(inWorld(ghost->getRigidBody()));
    EXPECT_TRUE(physics->removeBody(ghost));
    EXPECT_EQ(physics->getBody(12), nullptr);
}

TEST_F(PhysicsBaseTest, RemovingABodyWakesWhatRestedOnIt) {
    Terrain ground(btVector3(20, 20, 1), at(0, 0, -1));
    physics->addStaticObject(&ground.body);
    auto lower = addDynamic(1, at(0, 0, 0.5f));
    auto upper = addDynamic(2, at(0, 0, 1.5f));
    // 200 substeps of 0.025 make 5 seconds, well past the 2 seconds of stillness after which
    // Bullet by default lets an island sleep.
    for (int i = 0; i < 200; ++i) {
        physics->step(0.025f);
    }
    ASSERT_EQ(upper->getRigidBody()->getActivationState(), ISLAND_SLEEPING);
    EXPECT_TRUE(physics->removeBody(lower));
    // A sleeping body is not simulated, so without being woken the upper box would hang in the air
    // where its support used to be.
    EXPECT_EQ(upper->getRigidBody()->getActivationState(), ACTIVE_TAG);
    // The slab is a local that is destroyed before TearDown runs, so the world must let go of it
    // here.
    physics->removeStaticObject(&ground.body);
    EXPECT_TRUE(physics->getStaticObjects().empty());
}

TEST_F(PhysicsBaseTest, ContactsOfAPileComeFromTheDispatchersPools) {
    Terrain ground(btVector3(20, 20, 1), at(0, 0, -1));
    physics->addStaticObject(&ground.body);
    int32_t id = 1;
    // Three columns of three unit boxes. The spacing of 1.01 leaves gaps of 0.01, so the boxes
    // start without overlap and settle onto each other.
    for (int x = 0; x < 3; ++x) {
        for (int z = 0; z < 3; ++z) {
            addDynamic(id++, at(x * 1.01f, 0, 0.5f + z * 1.01f));
        }
    }
    for (int i = 0; i < 40; ++i) {
        physics->step(0.025f);
    }
    const MyCollisionDispatcher& dispatcher = *physics->getDispatcher();
    // Each column rests on the ground and each box on the one below: 9 contacts at least, far
    // more than the configuration's single entry.
    ASSERT_GE(dispatcher.getNumManifolds(), 9);
    EXPECT_EQ(dispatcher.getManifoldsAllocatedOutsidePool(), 0);
    EXPECT_EQ(dispatcher.getManifoldPool().getCapacity(), PhysicsBase::PoolSize);
    // Equal counts mean that the live manifolds all came from the pool. Algorithms may outnumber
    // them, since an algorithm can exist for a pair that has no manifold yet.
    EXPECT_EQ(dispatcher.getManifoldPool().getUsedCount(), dispatcher.getNumManifolds());
    EXPECT_GE(dispatcher.getAlgorithmPool().getUsedCount(), dispatcher.getNumManifolds());
    for (const auto& proxy : added) {
        // A box resting on the ground has its centre near 0.5, so 0.4 catches one that sank in.
        EXPECT_GT(proxy->getRigidBody()->getWorldTransform().getOrigin().z(), 0.4f);
    }
    // Done here instead of in TearDown because the pool counts below have to be read while the
    // dispatcher still lives. Taking a body out drops its broadphase pairs, which returns their
    // algorithms and manifolds to the pools.
    for (const auto& proxy : added) {
        physics->removeBody(proxy);
    }
    added.clear();
    physics->removeStaticObject(&ground.body);
    EXPECT_EQ(dispatcher.getManifoldPool().getUsedCount(), 0);
    EXPECT_EQ(dispatcher.getAlgorithmPool().getUsedCount(), 0);
}

TEST_F(PhysicsBaseTest, AJointBetweenTwoStaticBodiesIsRegisteredButNotAdded) {
    auto a = makeStaticBox(1, at(0, 0, 0), store.box(btVector3(1, 1, 1)));
    auto b = makeStaticBox(2, at(3, 0, 0), store.box(btVector3(1, 1, 1)));
    auto c = addDynamic(3, at(6, 0, 0));
    physics->addBody(a);
    physics->addBody(b);
    added.push_back(a);
    added.push_back(b);

    // The two pivots meet at x = 1.5, which is 0 + 1.5 seen from one body and 3 - 1.5 from the
    // other, so the joint starts unstrained. The next joint meets at 4.5 in the same way.
    auto staticJoint = std::make_shared<JointPhysicsProxy>(
        20, 1,
        new btPoint2PointConstraint(*a->getRigidBody(), *b->getRigidBody(), btVector3(1.5f, 0, 0),
                                    btVector3(-1.5f, 0, 0)));
    auto movingJoint = std::make_shared<JointPhysicsProxy>(
        21, 1,
        new btPoint2PointConstraint(*b->getRigidBody(), *c->getRigidBody(), btVector3(1.5f, 0, 0),
                                    btVector3(-1.5f, 0, 0)));
    EXPECT_TRUE(physics->addJoint(true, staticJoint));
    EXPECT_TRUE(physics->addJoint(true, movingJoint));
    EXPECT_EQ(physics->getJoint(20), staticJoint);
    EXPECT_EQ(physics->getJoint(21), movingJoint);
    // Neither end of the first joint can move, so it gives the solver nothing to do and stays out
    // of the world, though it can still be looked up by id.
    ASSERT_EQ(physics->getDynamicsWorld()->getNumConstraints(), 1);
    EXPECT_EQ(physics->getDynamicsWorld()->getConstraint(0), movingJoint->getConstraint());

    // A second proxy under a taken id is neither registered nor added.
    auto duplicate = std::make_shared<JointPhysicsProxy>(
        21, 2,
        new btPoint2PointConstraint(*b->getRigidBody(), *c->getRigidBody(), btVector3(1.5f, 0, 0),
                                    btVector3(-1.5f, 0, 0)));
    EXPECT_FALSE(physics->addJoint(true, duplicate));
    // Removal must compare the proxy and not just its id: matching on 21 alone would take the
    // registered joint out.
    EXPECT_FALSE(physics->removeJoint(duplicate));
    EXPECT_EQ(physics->getDynamicsWorld()->getNumConstraints(), 1);

    // The constraints refer to the bodies, so the joints go before TearDown removes those.
    EXPECT_TRUE(physics->removeJoint(staticJoint));
    EXPECT_TRUE(physics->removeJoint(movingJoint));
    EXPECT_EQ(physics->getDynamicsWorld()->getNumConstraints(), 0);
    EXPECT_EQ(physics->getJoint(21), nullptr);
}

TEST_F(PhysicsBaseTest, ACharacterReplacesAnEarlierOneWithItsId) {
    btCapsuleShapeZ capsule(0.4f, 1.0f);
    btPairCachingGhostObject ghostA;
    btPairCachingGhostObject ghostB;
    ghostA.setCollisionShape(&capsule);
    ghostB.setCollisionShape(&capsule);
    auto first = makeAligned<CharacterController>(5, &ghostA, &capsule);
    auto second = makeAligned<CharacterController>(5, &ghostB, &capsule);
    physics->addCharacter(first);
    // Adding the same controller again must change nothing; a second entry for its ghost would
    // make the count 2.
    physics->addCharacter(first);
    EXPECT_EQ(physics->getDynamicsWorld()->getNumCollisionObjects(), 1);
    EXPECT_EQ(ghostA.getBroadphaseHandle()->m_collisionFilterGroup, 32);
    // A mask of -1 has all bits set, so on the character's side no collision group is filtered
    // out.
    EXPECT_EQ(ghostA.getBroadphaseHandle()->m_collisionFilterMask, -1);

    // Both controllers carry id 5. The newcomer takes the map entry and the earlier ghost must
    // leave the world, or it would stay there with no controller registered for it.
    physics->addCharacter(second);
    EXPECT_EQ(physics->getCharacter(5), second);
    EXPECT_FALSE(inWorld(&ghostA));
    EXPECT_TRUE(inWorld(&ghostB));

    // Both share the id, so a removal that looked at the id alone would take the second character
    // out here.
    physics->removeCharacter(first); // no longer registered: nothing happens
    EXPECT_TRUE(inWorld(&ghostB));
    physics->removeCharacter(second);
    EXPECT_EQ(physics->getCharacter(5), nullptr);
    EXPECT_EQ(physics->getDynamicsWorld()->getNumCollisionObjects(), 0);
}

TEST_F(PhysicsBaseTest, CountsPenetrationsBetweenProxiesUnlessAllAreCounted) {
    Terrain ground(btVector3(20, 20, 1), at(0, 0, -1));
    physics->addStaticObject(&ground.body);
    // The query box sinks 0.2 into the ground and 0.2 into its neighbour; a third box only
    // grazes it (0.02 deep).
    auto query = addDynamic(1, at(0, 0, 0.3f));
    auto neighbour = addDynamic(2, at(0.8f, 0, 0.3f));
    auto grazing = addDynamic(3, at(-0.98f, 0, 0.6f));

    // No step runs before these queries, so the boxes still stand exactly as placed. With false
    // the ground is left out because it has no proxy; with true its contacts count as well.
    const int betweenProxies = physics->countPenetrations(query->getRigidBody(), false, {});
    const int all = physics->countPenetrations(query->getRigidBody(), true, {});
    EXPECT_GT(betweenProxies, 0);
    EXPECT_GT(all, betweenProxies);

    const PhysicsBase::ObjectSet ignoreNeighbour{neighbour->getRigidBody()};
    // The neighbour supplied all the contacts between proxies, so ignoring it leaves none. The
    // fuller count then drops to the ground's share, which is the difference between the two
    // results.
    EXPECT_EQ(physics->countPenetrations(query->getRigidBody(), false, ignoreNeighbour), 0);
    EXPECT_EQ(physics->countPenetrations(query->getRigidBody(), true, ignoreNeighbour), all - betweenProxies);

    std::set<int32_t> ids;
    // Just the neighbour is listed: the grazing box is not deep enough at 0.02, and the ground has
    // no id to report.
    EXPECT_EQ(physics->listPenetratingBodies(query->getRigidBody(), ids), 1);
    EXPECT_EQ(ids, std::set<int32_t>{2});
    std::set<int32_t> staticIds;
    EXPECT_EQ(physics->listPenetratingStaticBodies(query->getRigidBody(), staticIds), 0);

    EXPECT_TRUE(physics->overlapsStaticObjects(query));
    // The grazing box has its centre at 0.6, so its underside is at 0.1, clear of the ground.
    EXPECT_FALSE(physics->overlapsStaticObjects(grazing));
    physics->removeStaticObject(&ground.body);
}

TEST_F(PhysicsBaseTest, SweepsReportTheHitBodyInItsOwnFrame) {
    Terrain ground(btVector3(20, 20, 1), at(0, 0, -1));
    physics->addStaticObject(&ground.body);
    auto target = addDynamic(4, at(0, 0, 3), btVector3(0.5f, 0.5f, 0.5f));
    target->setLocalOffset(at(-0.25f, 0, 0));
    // No step runs in this test, so the world's bounds are refreshed by hand before the sweeps.
    physics->getDynamicsWorld()->updateAabbs();

    btSphereShape ball(0.25f);
    SweepHit hit;
    // The vector is a displacement, not an end point: the ball travels from z = 10 to z = -10.
    ASSERT_TRUE(physics->sweepNotMe(&ball, at(0, 0, 10), btVector3(0, 0, -20), hit, {}));
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.bodyId, 4);
    EXPECT_EQ(hit.childIndex, 0);
    EXPECT_NEAR(hit.hitPoint.z(), 3.5f, 0.05f);
    EXPECT_NEAR(hit.hitNormal.z(), 1.0f, 1e-3f);
    // The body frame includes the local offset, so its origin lies at x = -0.25 although the rigid
    // body stands at 0. The hit at x = 0 is therefore 0.25 in that frame, and its height is 3.5 -
    // 3 = 0.5.
    EXPECT_NEAR(hit.bodyTransform.getOrigin().x(), -0.25f, 1e-6f);
    EXPECT_NEAR(hit.hitPointLocal.x(), 0.25f, 1e-3f);
    EXPECT_NEAR(hit.hitPointLocal.z(), 0.5f, 0.05f);
    // The box's top is at 3.5 and the ball's radius is 0.25, so the ball's centre stops at 3.75
    // after 6.25 of 20 units, a fraction of 0.3125.
    EXPECT_NEAR(hit.fraction, (10.0f - 3.75f) / 20.0f, 0.01f);

    // Ignoring the body, the sweep reaches the ground (no proxy: identity body frame).
    ASSERT_TRUE(
        physics->sweepNotMe(&ball, at(0, 0, 10), btVector3(0, 0, -20), hit, {target->getRigidBody()}));
    EXPECT_EQ(hit.bodyId, 0);
    EXPECT_NEAR(hit.hitPoint.z(), 0.0f, 0.05f);
    EXPECT_EQ(hit.hitPointLocal, hit.hitPoint);

    // The static sweep passes dynamic bodies.
    ASSERT_TRUE(physics->sweepStatic(&ball, at(0, 0, 10), btVector3(0, 0, -20), hit));
    EXPECT_EQ(hit.bodyId, 0);
    EXPECT_NEAR(hit.hitPoint.z(), 0.0f, 0.05f);

    // The slab reaches x = 20, so a sweep at x = 30 meets nothing. The same result object is
    // passed again, so a miss has to overwrite the flag and fraction left by the previous hit.
    EXPECT_FALSE(physics->sweepNotMe(&ball, at(30, 0, 10), btVector3(0, 0, -20), hit, {}));
    EXPECT_FALSE(hit.hit);
    EXPECT_EQ(hit.fraction, 1.0f);
    physics->removeStaticObject(&ground.body);
}

namespace {

// The tunnelling tests: a ground slab with its top at z = 0, the sensor under the world.
class TunnelingTest : public PhysicsBaseTest {
protected:
    void SetUp() override {
        PhysicsBaseTest::SetUp();
        physics->addStaticObject(&ground.body);
        physics->createTunnelingSensor();
    }
    // The slab is a member of this derived fixture and is destroyed before the base's world, so it
    // has to be unregistered first, while the world is still up.
    void TearDown() override {
        physics->removeStaticObject(&ground.body);
        PhysicsBaseTest::TearDown();
    }

    Terrain ground{btVector3(100, 100, 1), at(0, 0, -1)};
    FakeRegistry registry;
};

} // namespace

TEST_F(TunnelingTest, SensorLiesUnderTheWholeWorld) {
    btPairCachingGhostObject* sensor = physics->getTunnelingSensor();
    ASSERT_NE(sensor, nullptr);
    btVector3 minimum;
    btVector3 maximum;
    sensor->getCollisionShape()->getAabb(sensor->getWorldTransform(), minimum, maximum);
    EXPECT_NEAR(minimum.z(), -192.0f, 0.1f);
    EXPECT_NEAR(maximum.z(), -64.0f, 0.1f);
    EXPECT_NEAR(maximum.x(), 1024.0f, 0.1f);
    // With this flag the sensor still gets contacts but does not push objects, so bodies fall on
    // through it.
    EXPECT_EQ(sensor->getCollisionFlags(), btCollisionObject::CF_NO_CONTACT_RESPONSE);
    EXPECT_EQ(sensor->getBroadphaseHandle()->m_collisionFilterGroup, 2);
    // In two's complement -3 has all bits set except the one worth 2, which is the sensor's own
    // group, so it does not pair with objects of that group.
    EXPECT_EQ(sensor->getBroadphaseHandle()->m_collisionFilterMask, -3);
    // A repeated call must keep the existing sensor, not put a second one into the world.
    physics->createTunnelingSensor();
    EXPECT_EQ(physics->getTunnelingSensor(), sensor);
}

TEST_F(TunnelingTest, AFallenBodyGroupIsLiftedTogetherOnceAndStopped) {
    // Three joined bodies under the ground; two of them inside the sensor.
    auto a = addDynamic(1, at(0, 0, -100));
    auto b = addDynamic(2, at(2, 0, -90));
    auto c = addDynamic(3, at(4, 1, -50));
    // Equal speeds make the three bodies fall equally far in the substep, 30 * 0.025 = 0.75 plus
    // the same share of gravity, so their spacing can be compared afterwards.
    a->getRigidBody()->setLinearVelocity(btVector3(0, 0, -30));
    b->getRigidBody()->setLinearVelocity(btVector3(0, 0, -30));
    c->getRigidBody()->setLinearVelocity(btVector3(0, 0, -30));
    registry.join({1, 2, 3});
    auto lone = addDynamic(7, at(10, 10, 5)); // not fallen

    ASSERT_GT(physics->step(0.025f), 0);

    // Two members are inside the sensor, yet the group is looked up once. Handling it per member
    // could lift the same bodies twice.
    EXPECT_EQ(registry.groupQueries, 1);
    const btVector3 pa = a->getRigidBody()->getWorldTransform().getOrigin();
    const btVector3 pb = b->getRigidBody()->getWorldTransform().getOrigin();
    const btVector3 pc = c->getRigidBody()->getWorldTransform().getOrigin();
    // Lifted by one height: the group keeps its shape.
    EXPECT_NEAR(pb.z() - pa.z(), 10.0f, 1e-3f);
    // This body was above the sensor's top at -64 and is lifted all the same, because it belongs
    // to the group.
    EXPECT_NEAR(pc.z() - pa.z(), 50.0f, 1e-3f);
    EXPECT_NEAR(pa.x(), 0.0f, 1e-4f);
    // The group's box now rests 1 unit above the ground.
    const float bottom =
        std::min({bottomOf(*a->getRigidBody()), bottomOf(*b->getRigidBody()), bottomOf(*c->getRigidBody())});
    // The lowest body sets the height: it ends near z = 1.5, and the others near 11.5 and 51.5.
    EXPECT_NEAR(bottom, 1.0f, 0.1f);
    for (const auto& proxy : {a, b, c}) {
        EXPECT_EQ(proxy->getRigidBody()->getLinearVelocity(), btVector3(0, 0, 0));
        EXPECT_EQ(proxy->getRigidBody()->getAngularVelocity(), btVector3(0, 0, 0));
    }
    // It belongs to no group, so it just falls for one substep: 10 * 0.025 * 0.025 = 0.00625, from
    // 5 to about 4.994.
    EXPECT_GT(lone->getRigidBody()->getWorldTransform().getOrigin().z(), 4.9f);
    EXPECT_LT(lone->getRigidBody()->getWorldTransform().getOrigin().z(), 5.0f);
}

TEST_F(TunnelingTest, ABodyThatIsNoRegisteredBodyIsLeftAlone) {
    // It is known to the physics world, but it was never joined in the registry, so the sensor
    // finds no group to lift and the body goes on falling.
    auto stray = addDynamic(8, at(0, 0, -100));
    physics->step(0.025f);
    EXPECT_LT(stray->getRigidBody()->getWorldTransform().getOrigin().z(), -100.0f);
}

namespace {

// Number of contact points deeper than 0 between the sensor and an object, as the last near
// phase left them.
int penetratingPoints(PhysicsBase& physics, btCollisionObject* object) {
    btPairCachingGhostObject* sensor = physics.getTunnelingSensor();
    btBroadphasePair* pair = physics.getDynamicsWorld()->getPairCache()->findPair(
        sensor->getBroadphaseHandle(), object->getBroadphaseHandle());
    // The pair is missing when the bounds do not overlap, and its algorithm is missing until the
    // near phase has handled the pair. Both mean no points.
    if (pair == nullptr || pair->m_algorithm == nullptr) {
        return 0;
    }
    btManifoldArray manifolds;
    pair->m_algorithm->getAllContactManifolds(manifolds);
    int count = 0;
    for (int m = 0; m < manifolds.size(); ++m) {
        for (int c = 0; c < manifolds[m]->getNumContacts(); ++c) {
            // Manifolds also keep points that are close but not touching; these have a positive
            // distance and are not counted.
            count += manifolds[m]->getContactPoint(c).getDistance() < 0.0f ? 1 : 0;
        }
    }
    return count;
}

} // namespace

TEST_F(TunnelingTest, AFallenCharacterIsPutOnTheGroundAndWarnedPerContactPoint) {
    std::vector<std::pair<int, std::string>> warnings;
    characterWarningHook = [&](int id, const char* key) { warnings.emplace_back(id, key); };

    // A box bump on the ground above the character.
    Terrain bump(btVector3(1, 1, 1), at(3, 4, 1));
    physics->addStaticObject(&bump.body);
    btCapsuleShapeZ capsule(0.4f, 1.0f);
    btPairCachingGhostObject ghost;
    ghost.setCollisionShape(&capsule);
    // Inside the sensor's depth range, and below the bump, which spans x 2 to 4 and y 3 to 5.
    ghost.setWorldTransform(at(3.5f, 4.5f, -120));
    auto controller = makeAligned<CharacterController>(77, &ghost, &capsule);
    physics->addCharacter(controller);

    ASSERT_GT(physics->step(0.025f), 0);
    // The ghost has already been moved up, but the manifolds still hold the contacts from before
    // the move, so they can be counted after the step. One substep ran, so there is one warning
    // for each such point.
    const int points = penetratingPoints(*physics, &ghost);
    ASSERT_GT(points, 0);
    ASSERT_EQ(static_cast<int>(warnings.size()), points);
    for (const auto& warning : warnings) {
        EXPECT_EQ(warning.first, 77);
        EXPECT_EQ(warning.second, "WARNING_TUNNELING");
    }
    const btVector3 placed = ghost.getWorldTransform().getOrigin();
    EXPECT_NEAR(placed.x(), 3.5f, 1e-4f);
    EXPECT_NEAR(placed.y(), 4.5f, 1e-4f);
    // The bump's top is at 2, and the capsule's centre sits 0.9 above its lower end: half the
    // height of 1.0 plus the radius of 0.4.
    EXPECT_NEAR(placed.z(), 2.0f + 0.9f, 0.05f); // on top of the bump

    physics->removeCharacter(controller);
    physics->removeStaticObject(&bump.body);
}

TEST_F(TunnelingTest, AnUnboundWarningHookDoesNotStopTheStep) {
    btCapsuleShapeZ capsule(0.4f, 1.0f);
    btPairCachingGhostObject ghost;
    ghost.setCollisionShape(&capsule);
    ghost.setWorldTransform(at(0, 0, -120));
    auto controller = makeAligned<CharacterController>(3, &ghost, &capsule);
    physics->addCharacter(controller);

    // An empty hook has to be checked before it is called. Leaving out the warning must not leave
    // out the rescue, so the capsule still ends 0.9 above the ground.
    characterWarningHook = nullptr; // empty, not even the do-nothing default
    EXPECT_NO_THROW(physics->step(0.025f));
    EXPECT_NEAR(ghost.getWorldTransform().getOrigin().z(), 0.9f, 0.05f);

    // The first step lifted the character, so it is sent down again; otherwise the second step
    // would not reach the hook at all.
    ghost.setWorldTransform(at(0, 0, -120));
    resetGlobalHooks(); // the do-nothing default
    EXPECT_NO_THROW(physics->step(0.025f));
    physics->removeCharacter(controller);
}

TEST(PhysicsBaseLifeTest, ShutdownWithoutInitAndDestructionWithoutShutdownAreSafe) {
    {
        PhysicsBase physics;
        physics.shutdown();
        // 0.1 would hold four fixed steps, but without a world no step is due.
        EXPECT_EQ(physics.step(0.1f), 0);
    }
    EXPECT_EQ(PhysicsBase::getInstance(), nullptr);
    {
        // This scope ends without a shutdown call, so the destructor alone must take down the
        // world and its sensor and clear the global instance.
        auto physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
        physics->createTunnelingSensor();
        EXPECT_EQ(physics->getSolverPool()->getSolverCount(), 1);
    }
    EXPECT_EQ(PhysicsBase::getInstance(), nullptr);
}

// A small convex body with continuous collision on, thrown at a thin slab far faster than one
// substep can catch: the predictive contact and the clamped integration keep it on the near
// side. (Bodies of creations are compounds, which the library never sweeps.)
TEST_F(PhysicsBaseTest, AFastBodyWithContinuousCollisionDoesNotPassThroughASlab) {
    auto slab = makeStaticBox(1, at(0.0f, 0.0f, 0.0f), store.box(btVector3(4.0f, 4.0f, 0.05f)));
    ASSERT_TRUE(physics->addBody(slab));
    added.push_back(slab);

    btBoxShape* box = store.box(btVector3(0.1f, 0.1f, 0.1f));
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    box->calculateLocalInertia(1.0f, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, box, inertia);
    // The motion state is null, so the body takes its starting pose from this field.
    info.m_startWorldTransform = at(0.0f, 0.0f, 3.0f);
    btRigidBody body(info);
    // Motion above 0.05 in one substep triggers the swept test, and the 10 units here are far
    // beyond it. The swept sphere of 0.08 fits inside the box's half extent of 0.1.
    body.setCcdMotionThreshold(0.05f);
    body.setCcdSweptSphereRadius(0.08f);
    body.setLinearVelocity(btVector3(0.0f, 0.0f, -400.0f)); // 10 units per substep
    btDiscreteDynamicsWorld* world = physics->getDynamicsWorld();
    // Added straight to the Bullet world with no proxy, so TearDown does not know of it; the test
    // must take it out before this local body is destroyed.
    world->addRigidBody(&body);

    for (int frame = 0; frame < 20; ++frame) {
        physics->step(0.025f);
    }
    const float z = body.getWorldTransform().getOrigin().z();
    world->removeRigidBody(&body);
    EXPECT_GT(z, 0.0f);
}

// A body whose velocity or pose stops being a finite number (a solve that blew up) is stopped
// where it last stood whole, so that neither what rests on it nor a save or a player ever holds
// a pose that is not a number; the game log names it once, however often it happens.
TEST_F(PhysicsBaseTest, ABodyWhoseMotionIsNoLongerANumberStopsWhereItStoodAndTheLogNamesItOnce) {
    struct Case {
        const char* name;
        btVector3 linear;
        btVector3 angular;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const btVector3 zero(0, 0, 0);
    const Case cases[] = {
        {"its velocity not a number", btVector3(nan, 0, 0), zero},
        {"its spin infinite", zero, btVector3(0, inf, 0)},
    };
    const auto finite = [](const btRigidBody& body) {
        const btTransform& t = body.getWorldTransform();
        return isFiniteTransform(t) && isFiniteVector(body.getLinearVelocity()) &&
               isFiniteVector(body.getAngularVelocity());
    };
    int32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New ids for each case, 11 and 111 and then 12 and 112, because a body is named in the
        // log just once.
        ++id;
        std::vector<std::string> lines;
        consolePrintHook = [&lines](const char* text) { lines.emplace_back(text); };
        Terrain ground(btVector3(20, 20, 1), at(0, 0, -1));
        physics->addStaticObject(&ground.body);
        auto lower = addDynamic(id, at(0, 0, 0.5f));
        auto upper = addDynamic(id + 100, at(0.2f, 0, 1.5f));
        btRigidBody& blown = *lower->getRigidBody();
        // A short settling time of 0.2 seconds, so that the pose taken next is one at rest.
        for (int i = 0; i < 8; ++i) {
            physics->step(0.025f);
        }
        const btVector3 stood = blown.getWorldTransform().getOrigin();
        for (int i = 0; i < 10; ++i) {
            // Setting a velocity does not wake a sleeping body, and a sleeping one would not be
            // simulated, so the bad value would go untested.
            blown.activate();
            blown.setLinearVelocity(c.linear);
            blown.setAngularVelocity(c.angular);
            physics->step(0.025f);
            ASSERT_TRUE(finite(blown)) << "step " << i;
            ASSERT_TRUE(finite(*upper->getRigidBody())) << "step " << i;
            btTransform shown;
            // The motion state holds its own copy of the pose, so a finite body transform alone
            // does not prove this one finite.
            blown.getMotionState()->getWorldTransform(shown);
            ASSERT_TRUE(isFiniteTransform(shown)) << "step " << i;
        }
        EXPECT_NEAR(blown.getWorldTransform().getOrigin().distance(stood), 0.0f, 0.05f);
        EXPECT_EQ(blown.getLinearVelocity(), zero);
        // The upper box rests with its centre near 1.5; on the ground it would be near 0.5, so
        // this shows that its support stayed in place.
        EXPECT_GT(upper->getRigidBody()->getWorldTransform().getOrigin().z(), 1.0f);
        physics->removeStaticObject(&ground.body);
        // Both cases use the same spot, so the first pair must be gone before the next is added.
        for (const auto& proxy : added) {
            physics->removeBody(proxy);
        }
        added.clear();
        // The body on it may have taken the fault through their contact in the same solve, and
        // is stopped too; each is named once.
        const auto named = [](int32_t body) {
            return "Physics: body " + std::to_string(body) +
                   " was stopped where it stood: its motion was no longer a finite number\n";
        };
        EXPECT_EQ(std::count(lines.begin(), lines.end(), named(id)), 1);
        EXPECT_LE(std::count(lines.begin(), lines.end(), named(id + 100)), 1);
        // The two counts must account for all lines printed, so any other console output fails the
        // test.
        EXPECT_EQ(lines.size(), size_t(std::count(lines.begin(), lines.end(), named(id)) +
                                       std::count(lines.begin(), lines.end(), named(id + 100))));
    }
}
