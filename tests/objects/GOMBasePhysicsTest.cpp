/*
 * Checks how a GOMBase registry keeps a body's physics in step with the body itself, using a real
 * PhysicsBase world. The world is shared by the whole suite, while the registry and its one body,
 * id 4 at x = 1, are new for each test. A synchronise pass builds, rebuilds or removes the body's
 * proxy according to its revision, and the finish pass brings the simulated pose and sleep state
 * back. Time left over in the shared world carries on from one test to the next, so timer checks
 * must read it first.
 */
#include "ObjectModelTestSupport.h"

#include "objects/model/GOMBase.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <memory>

using namespace objtest;

namespace {

// A dynamic body whose physics is a unit-mass ball of radius 0.5 at the body's pose.
class BallBody : public DynamicBody {
public:
    using DynamicBody::DynamicBody;

    // The proxy takes the body's current transform, revision and group, so whatever the registry
    // wants in the new physics must be set on the body before this call. Velocities are not set
    // here; after a rebuild they can only come from the old proxy.
    std::shared_ptr<BodyPhysicsProxy> createPhysics() override {
        // Bullet keeps a plain pointer to the shape and does not own it, so the shape is static to
        // outlive the rigid bodies using it.
        static btSphereShape ball(0.5f);
        auto proxy = std::make_shared<BodyPhysicsProxy>(transform);
        // With no motion state, Bullet takes the pose from m_startWorldTransform below. The
        // inertia is that of a solid ball: 0.4 * 1 * 0.5 * 0.5 = 0.1 on each axis.
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &ball, btVector3(0.1f, 0.1f, 0.1f));
        info.m_startWorldTransform = transform;
        proxy->setRigidBody(new btRigidBody(info));
        proxy->setBodyId(id);
        proxy->setRevision(revision);
        proxy->setDynamic(true);
        proxy->setConnectedGroup(connectedGroup);
        ++builds;
        return proxy;
    }

    // Counts createPhysics calls, so a test can tell a rebuild from a proxy that was kept.
    int builds = 0;
};

btTransform at(float x, float y, float z) {
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

// One physics world for the suite: building one reserves its large contact pools.
class GOMBasePhysicsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
    }
    static void TearDownTestSuite() { physics.reset(); }

    // The added part makes the body count as changed, so the first pass of a test gives it
    // physics.
    GOMBasePhysicsTest() : registry(physics) {
        registry.initialize();
        body = makeBody<BallBody>(4, at(1, 0, 0));
        ball = static_cast<BallBody*>(body.get());
        body->addChildShape(makePart({0, 0, 0}));
        registry.addBody(body);
    }
    ~GOMBasePhysicsTest() override {
        // A copy of the map, because removeBody changes the world's own map while the loop runs.
        // Without this clean-up, body 4 of one test would still be in the shared world for the
        // next.
        const PhysicsBase::BodyMap left = physics->getBodies();
        for (const auto& [id, proxy] : left) {
            physics->removeBody(proxy);
        }
    }

    static std::shared_ptr<PhysicsBase> physics;
    GOMBase registry;
    std::shared_ptr<RigidBody> body;
    // The same object as body, typed so that tests can read builds; body owns it.
    BallBody* ball = nullptr;
};

std::shared_ptr<PhysicsBase> GOMBasePhysicsTest::physics;

} // namespace

TEST_F(GOMBasePhysicsTest, ChangedBodyGetsPhysicsThenKeepsItUntilItChanges) {
    registry.synchronizedUpdate(0.016f);
    auto proxy = registry.getBodyPhysics(4);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->getRevision(), body->getRevision());
    EXPECT_NE(body->getConnectedGroup(), 0);
    EXPECT_EQ(proxy->getConnectedGroup(), body->getConnectedGroup());
    EXPECT_EQ(ball->builds, 1);

    // Up to date: nothing is rebuilt and the group stays.
    const int32_t group = body->getConnectedGroup();
    registry.synchronizedUpdate(0.016f);
    EXPECT_EQ(ball->builds, 1);
    EXPECT_EQ(registry.getBodyPhysics(4), proxy);
    EXPECT_EQ(body->getConnectedGroup(), group);
}

TEST_F(GOMBasePhysicsTest, RebuildKeepsPoseAndVelocities) {
    registry.synchronizedUpdate(0.016f);
    auto old = registry.getBodyPhysics(4);
    ASSERT_NE(old, nullptr);
    // Only the simulated body moves to x = 5; the registry's body still stands at x = 1. The
    // rebuild must therefore fetch the pose from the old proxy before createPhysics reads the
    // transform.
    old->getRigidBody()->setWorldTransform(at(5, 0, 0));
    old->getRigidBody()->setLinearVelocity(btVector3(1, 2, 3));
    old->getRigidBody()->setAngularVelocity(btVector3(0, 0, 4));

    body->addChildShape(makePart({1, 0, 0})); // structure changed
    registry.synchronizedUpdate(0.016f);

    auto rebuilt = registry.getBodyPhysics(4);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, old);
    EXPECT_EQ(rebuilt->getRevision(), body->getRevision());
    EXPECT_EQ(ball->builds, 2);
    EXPECT_FLOAT_EQ(body->getTransform().getOrigin().x(), 5.0f);
    EXPECT_FLOAT_EQ(rebuilt->getRigidBody()->getWorldTransform().getOrigin().x(), 5.0f);
    EXPECT_EQ(rebuilt->getRigidBody()->getLinearVelocity(), btVector3(1, 2, 3));
    EXPECT_EQ(rebuilt->getRigidBody()->getAngularVelocity(), btVector3(0, 0, 4));
    EXPECT_EQ(rebuilt->getConnectedGroup(), body->getConnectedGroup());
    // The old proxy has left the world, so the ball is not simulated twice.
    EXPECT_EQ(physics->getBodies().size(), 1u);

    // An awake dynamic body's bounds come from its physics: the ball at x = 5.
    EXPECT_NEAR(body->getWorldBoundsMin().x(), 4.5f, 1e-4f);
    EXPECT_NEAR(body->getWorldBoundsMax().x(), 5.5f, 1e-4f);
}

TEST_F(GOMBasePhysicsTest, RemovedBodyLeavesThePhysicsWorld) {
    registry.synchronizedUpdate(0.016f);
    ASSERT_NE(registry.getBodyPhysics(4), nullptr);
    // Revision -1 marks a body as removed. The next pass takes it out of both the registry and the
    // physics world; the fixture's pointer keeps the object itself alive.
    body->setRevision(-1);
    registry.synchronizedUpdate(0.016f);
    EXPECT_EQ(registry.getBodyPhysics(4), nullptr);
    EXPECT_EQ(registry.getBody(4), nullptr);
    EXPECT_TRUE(physics->getBodies().empty());
}

TEST_F(GOMBasePhysicsTest, FinishPassTakesThePoseAndTracksSleepOnTheHost) {
    registry.synchronizedUpdate(0.016f);
    auto proxy = registry.getBodyPhysics(4);
    ASSERT_NE(proxy, nullptr);
    btRigidBody* simulated = proxy->getRigidBody();
    simulated->setWorldTransform(at(7, 0, 0));

    registry.finishUpdate(0.016f); // a client: the body keeps its own transform here
    EXPECT_FLOAT_EQ(body->getTransform().getOrigin().x(), 1.0f);

    // While this object lives the program acts as the host, so the same finish pass now takes the
    // simulated pose and steps the send timer.
    RecordingHost host;
    // Starts with nothing to send and a timer of zero, so the 0.1 below is just this pass's time
    // and the later state update can only come from waking.
    body->markSynced();
    body->clearSendTimer();
    simulated->setActivationState(ISLAND_SLEEPING);
    registry.finishUpdate(0.1f);
    EXPECT_TRUE(proxy->isSleeping());
    EXPECT_FLOAT_EQ(body->getTransform().getOrigin().x(), 7.0f);
    ASSERT_EQ(host.stepped.size(), 1u);
    EXPECT_NEAR(body->getSendTimer(), 0.1f, 1e-6f);

    // Awake again: due at once, and the mark is cleared.
    simulated->forceActivationState(ACTIVE_TAG);
    registry.finishUpdate(0.1f);
    EXPECT_FALSE(proxy->isSleeping());
    EXPECT_NEAR(body->getSendTimer(), 0.6f, 1e-6f);
    EXPECT_TRUE(body->hasStateUpdates());
}

TEST_F(GOMBasePhysicsTest, ChangedBodyIsDueAtTheNextPhysicsStep) {
    const float carried = physics->getAccumulatedTime();
    ASSERT_LT(carried, 0.025f);
    registry.refreshChangedBodies();
    // Due once the rest of the current step has passed.
    EXPECT_NEAR(body->getSendTimer(), 0.5f - (0.025f - carried), 1e-5f);
    // The timer is set anew, not added to. With nothing carried over, the first value is 0.5 -
    // 0.025 = 0.475, and after these 0.01 seconds it is 0.5 - 0.015 = 0.485.
    physics->step(0.01f);
    body->incrementRevision();
    registry.refreshChangedBodies();
    EXPECT_NEAR(body->getSendTimer(), 0.5f - (0.025f - physics->getAccumulatedTime()), 1e-5f);
}

TEST_F(GOMBasePhysicsTest, BodyBelowTheWorldIsFoundThroughTheRegistryAndLifted) {
    physics->createTunnelingSensor();
    // Must come before the pass, since the ball is built at the body's transform.
    body->setTransform(at(3, 4, -100));
    registry.synchronizedUpdate(0.016f);
    auto proxy = registry.getBodyPhysics(4);
    ASSERT_NE(proxy, nullptr);

    physics->step(0.025f);
    // Nothing below 512 to land on: the ball is put back at the rescue height plus one.
    const btVector3 origin = proxy->getRigidBody()->getWorldTransform().getOrigin();
    EXPECT_NEAR(origin.z(), 513.0f, 0.01f);
    EXPECT_NEAR(origin.x(), 3.0f, 1e-4f);
    EXPECT_EQ(proxy->getRigidBody()->getLinearVelocity(), btVector3(0, 0, 0));
}
