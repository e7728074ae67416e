/*
 * Checks which pose a physics proxy hands out and when. The simulated pose of the rigid body, the
 * displayed pose of the motion state, the stored copies and the pose a correction starts from are
 * given different values, so the number read back tells which source was used. The blend between
 * them is driven by a correction weight that fades with time. Further tests cover the local
 * offset, the sleeping switch, and the motion state's reports to a body registry, which exists
 * only inside a scope of the last test.
 */
#include "PhysicsTestSupport.h"

#include <LinearMath/btTransformUtil.h>

#include <gtest/gtest.h>

#include <cfloat>

using namespace phystest;

namespace {

// Compares origin and basis entry by entry, so a failure names the axis and column. A tolerance of
// 0 demands equal values and is used where a pose must come back as a plain copy; computed poses
// get the default.
void expectNear(const btTransform& actual, const btTransform& expected, float tolerance = 1e-5f) {
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(actual.getOrigin()[axis], expected.getOrigin()[axis], tolerance) << "origin " << axis;
        for (int column = 0; column < 3; ++column) {
            EXPECT_NEAR(actual.getBasis()[axis][column], expected.getBasis()[axis][column], tolerance)
                << "basis " << axis << "," << column;
        }
    }
}

// A default btTransform is uninitialised, but the rotation and the origin together fill all of it.
btTransform rotated(float angleZ, const btVector3& origin) {
    btTransform transform;
    transform.setRotation(btQuaternion(btVector3(0.0f, 0.0f, 1.0f), angleZ));
    transform.setOrigin(origin);
    return transform;
}

// A dynamic proxy whose motion state shows `shown` while the rigid body sits at `simulated`
// with the given velocities.
struct SmoothingFixture {
    // The box is created at the simulated pose, and only then is the motion state moved to the
    // shown one. Both poses are written explicitly, so they differ whatever creation left in the
    // motion state.
    SmoothingFixture(const btTransform& shown, const btTransform& simulated, const btVector3& linear,
                     const btVector3& angular)
        : proxy(makeDynamicBox(7, simulated, store.box(btVector3(0.5f, 0.5f, 0.5f)))) {
        proxy->getMotionState()->setWorldTransform(shown);
        proxy->getRigidBody()->setWorldTransform(simulated);
        proxy->getRigidBody()->setLinearVelocity(linear);
        proxy->getRigidBody()->setAngularVelocity(angular);
    }
    // Must stay declared before the proxy: members are built in declaration order, and the
    // constructor takes the proxy's box from this store. It also outlives the proxy on
    // destruction.
    ShapeStore store;
    std::shared_ptr<BodyPhysicsProxy> proxy;
};

} // namespace

TEST(BodyPhysicsProxyTest, StartsWithTheInitialTransformEverywhere) {
    const btTransform initial = rotated(0.3f, btVector3(1.0f, 2.0f, 3.0f));
    BodyPhysicsProxy proxy(initial);
    EXPECT_EQ(proxy.getRevision(), 0);
    EXPECT_EQ(proxy.getBodyId(), -1);
    EXPECT_EQ(proxy.getConnectedGroup(), 0);
    EXPECT_FALSE(proxy.isDynamic());
    EXPECT_FALSE(proxy.isSleeping());
    EXPECT_FALSE(proxy.isOutsideWorld());
    EXPECT_EQ(proxy.getCorrectionWeight(), 0.0f);
    EXPECT_EQ(proxy.getRigidBody(), nullptr);
    // Zero tolerance here and below: a fresh proxy has no offset, and its three poses are the
    // initial one unchanged.
    expectNear(proxy.getLocalOffset(), btTransform::getIdentity(), 0.0f);
    expectNear(proxy.getCurrentTransform(), initial, 0.0f);
    expectNear(proxy.getMotionTransform(), initial, 0.0f);
    expectNear(proxy.getCorrectionTransform(), initial, 0.0f);
}

TEST(BodyPhysicsProxyTest, TheRigidBodyPointsBackAtItsProxy) {
    ShapeStore store;
    auto proxy = makeDynamicBox(3, at(0, 0, 0), store.box(btVector3(0.5f, 0.5f, 0.5f)));
    EXPECT_EQ(BodyPhysicsProxy::fromCollisionObject(proxy->getRigidBody()), proxy.get());
    // A null collision object is valid input and gives a null proxy.
    EXPECT_EQ(BodyPhysicsProxy::fromCollisionObject(nullptr), nullptr);
}

TEST(BodyPhysicsProxyTest, WithoutSmoothingOrMotionStateTheSimulatedPoseIsShown) {
    const btTransform shown = at(0, 0, 5);
    const btTransform simulated = rotated(0.5f, btVector3(1.0f, 0.0f, 2.0f));
    SmoothingFixture fixture(shown, simulated, btVector3(1, 0, 0), btVector3(0, 0, 1));
    // The weight of 0.5 would blend if smoothing were on; passing false must ignore both it and
    // the shown pose.
    fixture.proxy->setCorrectionWeight(0.5f);
    expectNear(fixture.proxy->getInterpolatedTransform(false), simulated);

    ShapeStore store;
    auto staticProxy = makeStaticBox(4, simulated, store.box(btVector3(1, 1, 1)));
    staticProxy->setCorrectionWeight(0.7f);
    // Smoothing is requested and the weight is set, yet the static proxy still returns its
    // simulated pose.
    expectNear(staticProxy->getInterpolatedTransform(true), simulated);
}

TEST(BodyPhysicsProxyTest, CorrectionWeightsBlendFromTheOldPoseIntoTheSimulatedOne) {
    const btTransform shown = rotated(0.0f, btVector3(0.0f, 0.0f, 0.0f));
    const btTransform correction = rotated(0.8f, btVector3(2.0f, 0.0f, 0.0f));
    const btVector3 linear(4.0f, 0.0f, 0.0f);
    const btVector3 angular(0.0f, 0.0f, 2.0f);
    // The body sits at (9, 9, 9), far from both other poses, so a blend that wrongly used the
    // simulated pose would miss the expected values by a wide margin.
    SmoothingFixture fixture(shown, at(9, 9, 9), linear, angular);
    fixture.proxy->setCorrectionTransform(correction);

    // Not above the float epsilon: the motion state's pose exactly.
    for (float weight : {0.0f, FLT_EPSILON, -0.5f}) {
        fixture.proxy->setCorrectionWeight(weight);
        expectNear(fixture.proxy->getInterpolatedTransform(true), shown, 0.0f);
    }

    // Weight 1: the pose shown before the correction (carried forward by nothing).
    fixture.proxy->setCorrectionWeight(1.0f);
    expectNear(fixture.proxy->getInterpolatedTransform(true), correction);

    // Weight 0.5: the correction carried forward 0.075 s, half-way blended.
    fixture.proxy->setCorrectionWeight(0.5f);
    btTransform predicted;
    // The prediction time is the part of the 0.15 s fade already used up: (1 - 0.5) x 0.15 = 0.075
    // s. The origin moves from x = 2 to 2 + 4 x 0.075 = 2.3, so the blended x is 1.15.
    btTransformUtil::integrateTransform(correction, linear, angular, 0.075f, predicted);
    const btTransform half = fixture.proxy->getInterpolatedTransform(true);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(half.getOrigin()[axis], (shown.getOrigin()[axis] + predicted.getOrigin()[axis]) * 0.5f,
                    1e-5f);
    }
    const float predictedAngle = predicted.getRotation().getAngle();
    EXPECT_NEAR(predictedAngle, 0.8f + 2.0f * 0.075f, 1e-4f);
    // The shown pose has angle 0, so the half-way rotation has half the predicted angle: 0.95 / 2
    // = 0.475.
    EXPECT_NEAR(half.getRotation().getAngle(), predictedAngle * 0.5f, 1e-4f);
    // The angle alone does not tell the direction of the turn; the axis must still point along +z.
    EXPECT_NEAR(half.getRotation().getAxis().z(), 1.0f, 1e-4f);
}

TEST(BodyPhysicsProxyTest, CorrectionStartsFromTheShownPoseAndFadesOutIn015Seconds) {
    SmoothingFixture fixture(at(1, 2, 3), at(0, 0, 0), btVector3(0, 0, 0), btVector3(0, 0, 0));
    // The body is at the origin and the motion state at (1, 2, 3), so the captured pose can only
    // come from the motion state.
    fixture.proxy->beginCorrection();
    EXPECT_EQ(fixture.proxy->getCorrectionWeight(), 1.0f);
    expectNear(fixture.proxy->getCorrectionTransform(), at(1, 2, 3), 0.0f);
    // The weight drops by elapsed time / 0.15: 0.075 s takes it from 1 to 0.5.
    fixture.proxy->fadeCorrection(0.075f);
    EXPECT_NEAR(fixture.proxy->getCorrectionWeight(), 0.5f, 1e-6f);
    // Another 0.1 s would take it to about -0.17; it has to stop at exactly 0.
    fixture.proxy->fadeCorrection(0.1f);
    EXPECT_EQ(fixture.proxy->getCorrectionWeight(), 0.0f);
}

TEST(BodyPhysicsProxyTest, BodyOriginIsTheCentreOfMassPoseTimesTheLocalOffset) {
    ShapeStore store;
    auto proxy = makeDynamicBox(5, btTransform::getIdentity(), store.box(btVector3(0.25f, 0.125f, 0.125f)));
    // Principal axes shifted by (0.125, 0, 0) from the body origin.
    proxy->setLocalOffset(at(-0.125f, 0, 0));
    // The centre of mass is at the identity, so the result is the offset itself.
    const btTransform origin = proxy->getWorldTransform(false);
    EXPECT_NEAR(origin.getOrigin().x(), -0.125f, 1e-6f);
    EXPECT_NEAR(origin.getOrigin().y(), 0.0f, 1e-6f);
    EXPECT_NEAR(origin.getOrigin().z(), 0.0f, 1e-6f);

    // Turned a quarter about z at (1, 0, 0): the offset turns with it.
    proxy->getRigidBody()->setWorldTransform(rotated(SIMD_HALF_PI, btVector3(1.0f, 0.0f, 0.0f)));
    // The quarter turn takes the offset (-0.125, 0, 0) to (0, -0.125, 0); added to (1, 0, 0) this
    // gives (1, -0.125, 0). Multiplying in the other order would give a different origin.
    const btTransform turned = proxy->getWorldTransform(false);
    EXPECT_NEAR(turned.getOrigin().x(), 1.0f, 1e-6f);
    EXPECT_NEAR(turned.getOrigin().y(), -0.125f, 1e-6f);
}

TEST(BodyPhysicsProxyTest, SleepingSwitchActsOnlyOnAChange) {
    ShapeStore store;
    auto proxy = makeDynamicBox(6, at(0, 0, 0), store.box(btVector3(0.5f, 0.5f, 0.5f)));
    btRigidBody* body = proxy->getRigidBody();

    // Clearing a flag that is clear changes nothing.
    body->setLinearFactor(btVector3(0.5f, 0.5f, 0.5f));
    // The factor of 0.5 is a marker: if this call ran the waking steps, it would be replaced by 1.
    proxy->setSleeping(false);
    EXPECT_EQ(body->getLinearFactor(), btVector3(0.5f, 0.5f, 0.5f));
    body->setLinearFactor(btVector3(1, 1, 1));

    proxy->setSleeping(true);
    EXPECT_TRUE(proxy->isSleeping());
    EXPECT_EQ(body->getActivationState(), ISLAND_SLEEPING);
    EXPECT_EQ(body->getLinearFactor(), btVector3(0, 0, 0));
    EXPECT_EQ(body->getAngularFactor(), btVector3(0, 0, 0));
    // Sleeping holds the body by zeroing its factors; its mass is left alone.
    EXPECT_EQ(body->getInvMass(), 1.0f);

    // Held twice: the second call changes nothing (a contact woke the body meanwhile).
    body->setActivationState(ACTIVE_TAG);
    // Repeating the sleeping steps would put the state back to ISLAND_SLEEPING, so ACTIVE_TAG
    // surviving shows that the call returned without acting.
    proxy->setSleeping(true);
    EXPECT_EQ(body->getActivationState(), ACTIVE_TAG);
    EXPECT_EQ(body->getLinearFactor(), btVector3(0, 0, 0));

    proxy->setSleeping(false);
    EXPECT_FALSE(proxy->isSleeping());
    EXPECT_EQ(body->getActivationState(), ACTIVE_TAG);
    EXPECT_EQ(body->getLinearFactor(), btVector3(1, 1, 1));
    EXPECT_EQ(body->getAngularFactor(), btVector3(1, 1, 1));
}

TEST(BodyPhysicsProxyTest, StoringTransformsSkipsASleepingProxy) {
    SmoothingFixture fixture(at(0, 0, 1), at(0, 0, 2), btVector3(0, 0, 0), btVector3(0, 0, 0));
    // The z values name the source: 2 comes from the rigid body, 1 from the motion state.
    fixture.proxy->storeTransforms();
    EXPECT_EQ(fixture.proxy->getCurrentTransform().getOrigin().z(), 2.0f);
    EXPECT_EQ(fixture.proxy->getMotionTransform().getOrigin().z(), 1.0f);

    fixture.proxy->setSleepingFlag(true);
    fixture.proxy->getRigidBody()->setWorldTransform(at(0, 0, 7));
    fixture.proxy->getMotionState()->setWorldTransform(at(0, 0, 8));
    // Both sources now hold new values, 7 and 8, but the flag makes the call keep the earlier
    // pair.
    fixture.proxy->storeTransforms();
    EXPECT_EQ(fixture.proxy->getCurrentTransform().getOrigin().z(), 2.0f);
    EXPECT_EQ(fixture.proxy->getMotionTransform().getOrigin().z(), 1.0f);
}

TEST(DynamicMotionStateTest, ReportsEveryWriteToTheRegistry) {
    DynamicMotionState state(at(1, 2, 3), 42);
    btTransform read;
    state.getWorldTransform(read);
    EXPECT_EQ(read.getOrigin(), btVector3(1, 2, 3));

    state.setWorldTransform(at(4, 5, 6)); // no registry: stored, reported nowhere
    {
        // The registry lives only in this block. Once it is destroyed the instance is null again,
        // which is checked below, so a later write cannot reach a dead object.
        FakeRegistry registry;
        state.setWorldTransform(at(7, 8, 9));
        EXPECT_EQ(registry.movedIds(), std::set<int32_t>{42});
    }
    EXPECT_EQ(BodyRegistryHooks::getInstance(), nullptr);
    state.getWorldTransform(read);
    // The reported write was stored as well, and the pose outlives the registry.
    EXPECT_EQ(read.getOrigin(), btVector3(7, 8, 9));
}
