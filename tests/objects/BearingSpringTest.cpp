/*
 * Tests the bearing's motor and angle arithmetic and the spring's compression, first on bare
 * joints and then in a Bullet world. The arithmetic tests make one joint and call its methods
 * directly. The JointWorld tests use a static base and a dynamic load: buildBodies() gives them
 * physics, a joint is then attached, usually by join(), and the registry's passes or frame() drive
 * it. The physics world is shared by the whole suite, so joints and bodies must be gone before the
 * next test, which the fixture's destructor sees to.
 */
#include "JointTestSupport.h"
#include "ObjectModelTestSupport.h"
#include "PhysicsTestSupport.h"

#include "objects/model/GOMBase.h"
#include "objects/model/RotationalJoint.h"
#include "objects/model/SpringJoint.h"
#include "objects/physics/JointPhysicsProxy.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace objtest;
using namespace jointtest;

namespace {

const Vec3i PosX(1, 0, 0);
const Vec3i PosZ(0, 0, 1);

// init() is handed the joint's own shared pointer, which does not exist yet while the constructor
// runs, so it has to be a second step.
std::shared_ptr<RotationalJoint> makeBearing(int32_t id = 1) {
    auto joint = makeAligned<RotationalJoint>(id, blockUuid, 0u);
    joint->init(joint);
    return joint;
}

// A test that wants to record the spring's sound must create its AudioHook before calling this,
// because the sound is requested while the spring is being made.
std::shared_ptr<SpringJoint> makeSpring(int32_t length, int32_t id = 1) {
    JointData data;
    data.length = length;
    auto joint = makeAligned<SpringJoint>(id, data);
    joint->init(joint);
    return joint;
}

} // namespace

// ---- bearing arithmetic ----------------------------------------------------------------------

TEST(BearingMotor, AngleMeasurementUnwrapsAcrossPi) {
    struct Case {
        double previous;
        double hinge;
        double expectedVelocity; // per second at dt 0.025
    };
    // From 3.0 to -3.0 the raw step is -6.0, but the hinge really moved on across pi by -6.0 +
    // 6.283 = 0.283 rad, so about 11.3 rad/s is expected and not -240. The second case is its
    // mirror image.
    const Case cases[] = {
        {3.0, -3.0, (-3.0 + RotationalJoint::TwoPi - 3.0) / 0.025},
        {-3.0, 3.0, (3.0 - RotationalJoint::TwoPi + 3.0) / 0.025},
        {0.5, 0.6, 0.1 / 0.025},
        {1.0, -1.0, -2.0 / 0.025}, // below pi/2: no unwrap
    };
    for (const Case& c : cases) {
        auto bearing = makeBearing();
        // This first measurement only sets the previous angle; the velocity it yields is replaced
        // by the next one, which is the one checked.
        bearing->measureAngle(c.previous, 0.0f, 0.025f);
        bearing->measureAngle(c.hinge, 7.0f, 0.025f);
        EXPECT_NEAR(bearing->getAngularVelocity(), c.expectedVelocity, 1e-3) << c.previous << " " << c.hinge;
        EXPECT_DOUBLE_EQ(bearing->getPreviousAngle(), c.hinge); // not the unwrapped value
        EXPECT_FLOAT_EQ(bearing->getAppliedImpulse(), 7.0f);
    }
    auto bearing = makeBearing();
    bearing->measureAngle(1.0, 0.0f, 0.0f); // a frame of no time gives no infinite rate
    EXPECT_EQ(bearing->getAngularVelocity(), 0.0f);
}

TEST(BearingMotor, PositionModeFollowsTheTargetAtTheAngleSpeed) {
    auto bearing = makeBearing();
    bearing->setPositionMode(true);
    bearing->setMotorTarget(1.0);
    bearing->setAngleSpeed(2.0f);
    // At 2 rad/s a step of 0.025 s moves the commanded angle by 0.05 rad, and the returned
    // velocity is that step over the time, 2 rad/s again.
    EXPECT_NEAR(bearing->stepMotorVelocity(0.025f), 0.05 / 0.025, 1e-6);
    EXPECT_NEAR(bearing->getCommandedAngle(), 0.05, 1e-7);
    // With the step above these 19 make 20 steps of 0.05 rad, just enough to reach 1.0.
    for (int i = 1; i < 20; ++i) {
        bearing->stepMotorVelocity(0.025f);
    }
    // Compared as doubles without a wide tolerance: the last step has to land on the target
    // itself, not on a sum of rounded steps. The step after it must not move on.
    EXPECT_DOUBLE_EQ(bearing->getCommandedAngle(), 1.0);
    bearing->stepMotorVelocity(0.025f);
    EXPECT_DOUBLE_EQ(bearing->getCommandedAngle(), 1.0);

    bearing->setMotorTarget(0.98); // going back down stops on the target too
    // Only 0.02 rad remain, less than a full step of 0.05, so the angle must stop at 0.98 and not
    // run on to 0.95.
    bearing->stepMotorVelocity(0.025f);
    EXPECT_DOUBLE_EQ(bearing->getCommandedAngle(), 0.98);
    // A step of no time returns zero instead of dividing by it.
    EXPECT_EQ(bearing->stepMotorVelocity(0.0f), 0.0);

    bearing->setPositionMode(false);
    bearing->setMotorTarget(-4.0);
    // Outside position mode the target is itself the velocity and comes back unchanged, with its
    // sign.
    EXPECT_EQ(bearing->stepMotorVelocity(0.025f), -4.0);
}

TEST(BearingMotor, TurnsAreCountedWhenTheHingeWraps) {
    auto bearing = makeBearing();
    bearing->countTurns(3.1);
    EXPECT_EQ(bearing->getTurns(), 0);
    // The angle jumps by -6.2, more than half a turn, which means the hinge passed pi going up.
    // One turn is added, and the unwrapped angle is 6.283 - 3.1 = 3.183, slightly above the
    // previous 3.1.
    bearing->countTurns(-3.1);
    EXPECT_EQ(bearing->getTurns(), 1);
    EXPECT_NEAR(bearing->getUnwrappedAngle(), RotationalJoint::TwoPi - 3.1, 1e-6);
    bearing->countTurns(3.1); // and back
    EXPECT_EQ(bearing->getTurns(), 0);
    EXPECT_NEAR(bearing->getUnwrappedAngle(), 3.1, 1e-6);
}

// The motor's on and off state follows from having a controller; no separate switch is set here.
TEST(BearingMotor, ControllerSwitchesTheMotorAndInitRestsIt) {
    auto bearing = makeBearing();
    EXPECT_FALSE(bearing->isMotorActive());
    auto fake = std::make_shared<FakeController>();
    bearing->setController(asController(fake));
    EXPECT_TRUE(bearing->isMotorActive());
    bearing->setController(nullptr);
    EXPECT_FALSE(bearing->isMotorActive());
    // No part was ever attached, so the bearing counts as open-ended.
    EXPECT_TRUE(bearing->isOpenEnded());
    EXPECT_EQ(bearing->getLength(), 0);
}

// ---- spring arithmetic -----------------------------------------------------------------------

TEST(SpringCompression, RunsFromTheUpperLimitToTheLowerOne) {
    // For length 4 the upper limit is 1.0 and the lower 0.25, a travel of 0.75. At 0.625 the
    // compression is (1.0 - 0.625) / 0.75 = 0.5. The distances 2.0 and 0.0 lie outside the limits
    // and are clamped to 0 and 1.
    auto spring = makeSpring(4);
    EXPECT_FLOAT_EQ(spring->getRestLength(), 1.25f);
    EXPECT_FLOAT_EQ(spring->compressionAt(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(spring->compressionAt(0.25f), 1.0f);
    EXPECT_FLOAT_EQ(spring->compressionAt(0.625f), 0.5f);
    EXPECT_FLOAT_EQ(spring->compressionAt(2.0f), 0.0f);
    EXPECT_FLOAT_EQ(spring->compressionAt(0.0f), 1.0f);

    auto shortest = makeSpring(1); // no travel: never a division by zero
    EXPECT_EQ(shortest->compressionAt(0.25f), 0.0f);
    EXPECT_EQ(shortest->compressionAt(0.1f), 0.0f);

    // The change from 0.2 to 0.3 within 0.05 s is a rate of 0.1 / 0.05 = 2 per second.
    EXPECT_FLOAT_EQ(SpringJoint::compressionRate(0.2f, 0.3f, 0.05f), 2.0f);
    EXPECT_EQ(SpringJoint::compressionRate(0.2f, 0.3f, 0.0f), 0.0f); // no infinite rate
}

TEST(SpringCompression, SpringWithoutPartBStopsItsSoundAndRestsAtZero) {
    AudioHook audio;
    auto spring = makeSpring(4);
    // An assertion that ends the test, because front() below needs the list to hold an event.
    ASSERT_EQ(audio.names, std::vector<std::string>{"Suspension"});
    RecordingEvent& sound = *audio.events.front();
    // Makes the recorded event look as if it were playing, so that postPhysics() has something to
    // stop.
    sound.active = true;
    auto a = makePart({0, 0, 0});
    spring->setAttachmentA({0, 0, 0}, PosZ, PosX, a);
    spring->postPhysics(0.016f);
    EXPECT_EQ(spring->getCompression(), 0.0f);
    EXPECT_EQ(sound.calls, std::vector<std::string>{"stop(fade)"});
    spring->postPhysics(0.016f); // a stopped sound is left alone
    EXPECT_EQ(sound.calls.size(), 1u);

    // Drops the test's reference; the spring's destruction must release its sound as the last call
    // on it.
    spring.reset();
    EXPECT_EQ(sound.calls.back(), "release");
}

// With no AudioHook the spring gets no sound event, and postPhysics() has to run without one.
TEST(SpringCompression, WithoutAudioThereIsNoSound) {
    auto spring = makeSpring(2);
    EXPECT_EQ(spring->getSound(), nullptr);
    spring->postPhysics(0.016f);
    EXPECT_EQ(spring->getCompression(), 0.0f);
}

// ---- in the physics world --------------------------------------------------------------------

namespace {

// A static base body (id 1) and a dynamic body (id 2) above it, each of one part, with their
// physics built by hand, in one world with the registry's passes wired as the game does.
class JointWorld : public ::testing::Test {
protected:
    // The world is built once and used by all the fixture's tests in turn.
    static void SetUpTestSuite() {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
    }
    static void TearDownTestSuite() { physics.reset(); }

    // Registers the bodies and parts without physics; buildBodies() adds that later, so each test
    // can choose the load's mass and place.
    JointWorld() : registry(physics) {
        registry.initialize();
        physics->setTickCallback([this](float step) { registry.physicsTick(step); });
        base = makeBody<StaticBody>(1);
        load = makeBody<DynamicBody>(2);
        basePart = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 11);
        loadPart = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 12);
        base->addChildShape(basePart);
        load->addChildShape(loadPart);
        registry.addBody(base);
        registry.addBody(load);
        registry.addChildShape(basePart);
        registry.addChildShape(loadPart);
    }

    ~JointWorld() override {
        // The callback captures this fixture, which is about to go while the shared physics world
        // lives on, so it has to be cleared.
        physics->setTickCallback(nullptr);
        // Runs before the members are destroyed, so the bodies leave the world while their
        // collision shapes in the shape store still exist.
        phystest::removeAllJointsAndBodies(*physics);
    }

    // Physics for both bodies: the load of `mass` kilograms with its grid origin at `loadAt`.
    // Each proxy carries its body's revision, so the registry's pass sees the bodies unchanged.
    void buildBodies(const btVector3& loadAt, float mass) {
        // The sizes are half extents: 0.125 gives a cube with edges of 0.25.
        auto baseProxy =
            phystest::makeStaticBox(1, phystest::at(0, 0, 0), shapes.box(btVector3(0.125f, 0.125f, 0.125f)));
        baseProxy->setRevision(base->getRevision());
        physics->addBody(baseProxy);
        btTransform pose = phystest::at(loadAt.x(), loadAt.y(), loadAt.z());
        auto loadProxy =
            phystest::makeDynamicBox(2, pose, shapes.box(btVector3(0.125f, 0.125f, 0.125f)), mass);
        loadProxy->setRevision(load->getRevision());
        physics->addBody(loadProxy);
    }

    // Call buildBodies() first, since the constraint needs both rigid bodies. The links are set in
    // both directions, joint to parts and parts to joint. A failed assertion here leaves only this
    // function, and the calling test runs on.
    void join(const std::shared_ptr<Joint>& joint) {
        joint->setAttachmentA({0, 0, 0}, PosZ, PosX, basePart);
        joint->setAttachmentB({0, 0, 0}, PosZ, PosX, loadPart);
        basePart->addJoint({0, 0, 0}, joint);
        loadPart->addJoint({0, 0, 0}, joint);
        registry.addJoint(joint);
        registry.updateJointPhysics(joint);
        ASSERT_NE(registry.getJointPhysics(joint->getId()), nullptr);
    }

    // One frame as the game runs it: the registry's pre-physics pass, one substep with the tick
    // hook, then the finishing pass.
    void frame() {
        registry.prePhysics(PhysicsBase::FixedStep);
        physics->step(PhysicsBase::FixedStep);
        registry.finishUpdate(PhysicsBase::FixedStep);
    }

    // Valid only after buildBodies(), which adds body 2.
    btRigidBody* loadBody() const { return physics->getBody(2)->getRigidBody(); }

    static std::shared_ptr<PhysicsBase> physics;
    GOMBase registry;
    phystest::ShapeStore shapes;
    std::shared_ptr<RigidBody> base;
    std::shared_ptr<RigidBody> load;
    std::shared_ptr<ChildShape> basePart;
    std::shared_ptr<ChildShape> loadPart;
};

std::shared_ptr<PhysicsBase> JointWorld::physics;

} // namespace

TEST_F(JointWorld, BearingDrivenAtATargetVelocityReachesIt) {
    buildBodies(btVector3(0, 0, 0), 5.0f);
    auto bearing = makeBearing(7);
    join(bearing);
    auto* hinge = registry.getJointPhysics(7)->getHinge();
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(registry.countJoints(Joint::KindBearing), 1);

    auto fake = std::make_shared<FakeController>();
    bearing->setController(asController(fake));
    // Position mode is off, so this is a speed of 5 rad/s and not an angle.
    bearing->setMotorTarget(5.0);
    bearing->setMaxMotorImpulse(50.0f);
    for (int i = 0; i < 80; ++i) {
        frame();
    }
    // Both attachments use z as the axis, so the load's spin about z is the bearing's speed, and
    // any spin about x would mean the joint gives way.
    EXPECT_NEAR(loadBody()->getAngularVelocity().z(), 5.0f, 0.1f);
    EXPECT_NEAR(bearing->getReportedAngularVelocity(), 5.0f, 0.25f);
    EXPECT_NEAR(loadBody()->getAngularVelocity().x(), 0.0f, 0.05f);
    EXPECT_NEAR(loadBody()->getWorldTransform().getOrigin().z(), 0.0f, 0.05f); // held on its axis

    // Without its controller the motor is off from the next substep on.
    bearing->setController(nullptr);
    frame();
    EXPECT_FALSE(hinge->getEnableAngularMotor());
}

// A load hangs on a free bearing whose axis is vertical: its weight pulls along the axis, and
// the bearing holds a heavy load as firmly as a light one.
TEST_F(JointWorld, AFreeBearingHoldsLightAndHeavyLoadsOnItsAxis) {
    int32_t id = 20;
    for (const float mass : {5.0f, 2000.0f}) {
        SCOPED_TRACE(mass);
        buildBodies(btVector3(0, 0, 0), mass);
        auto bearing = makeBearing(id);
        join(bearing);
        for (int i = 0; i < 80; ++i) {
            frame();
        }
        EXPECT_NEAR(loadBody()->getWorldTransform().getOrigin().z(), 0.0f, 0.02f);
        // The position alone could also fit a load that is slowly sliding; the low speed shows
        // that it rests.
        EXPECT_LT(loadBody()->getLinearVelocity().length(), 0.05f);
        // The constraint leaves the world before the two bodies it joins. The bodies must go as
        // well, because the next round adds ids 1 and 2 again.
        physics->removeJoint(registry.getJointPhysics(id));
        registry.removeJoint(bearing);
        // The links are undone on both sides by hand, so the next bearing can be attached at the
        // same place on both parts.
        bearing->setChildShapeA(nullptr);
        bearing->setChildShapeB(nullptr);
        basePart->takeJointAt({0, 0, 0});
        loadPart->takeJointAt({0, 0, 0});
        physics->removeBody(physics->getBody(2));
        physics->removeBody(physics->getBody(1));
        ++id;
    }
}

TEST_F(JointWorld, BearingInPositionModeTurnsSeveralTimesAndStops) {
    buildBodies(btVector3(0, 0, 0), 5.0f);
    auto bearing = makeBearing(8);
    join(bearing);
    auto fake = std::make_shared<FakeController>();
    bearing->setController(asController(fake));
    bearing->setPositionMode(true);
    // 2.25 turns are 14.14 rad, which takes about 1.8 s at 8 rad/s; the 120 frames have to cover
    // that and the settling.
    bearing->setMotorTarget(2.25 * RotationalJoint::TwoPi);
    bearing->setAngleSpeed(8.0f);
    bearing->setMaxMotorImpulse(50.0f);
    for (int i = 0; i < 120; ++i) {
        frame();
    }
    EXPECT_EQ(bearing->getTurns(), 2); // 2.25 turns: two whole turns and a quarter
    // The hinge's own angle ends near a quarter turn, 1.57 rad; two counted turns of 6.283 rad
    // bring it to 14.14. The commanded angle below must match exactly, while the measured one may
    // lag a little.
    EXPECT_NEAR(bearing->getUnwrappedAngle(), 2.25 * RotationalJoint::TwoPi, 0.05);
    EXPECT_DOUBLE_EQ(bearing->getCommandedAngle(), 2.25 * RotationalJoint::TwoPi);
    EXPECT_NEAR(loadBody()->getAngularVelocity().z(), 0.0f, 0.1f);
}

TEST_F(JointWorld, LoadedSpringCompressesAndALightOneDoesNot) {
    struct Case {
        float mass;
        float low;
        float high;
    };
    // Preload at the upper limit: 20000 x (1.25 - 1.0) = 5000 N. A 1000 kg load (10000 N) sits
    // where 20000 x (1.25 - d) = 10000, d = 0.75: compression 1 - 0.5 / 0.75 = 1/3.
    const Case cases[] = {{1000.0f, 0.30f, 0.37f}, {100.0f, 0.0f, 0.02f}, {10.0f, 0.0f, 0.02f}};
    // The two lighter loads weigh about 1000 N and 100 N, less than the 5000 N preload, so they
    // stay at the upper limit with a compression near zero.
    for (const Case& c : cases) {
        AudioHook audio;
        // The load starts at 1.0, the upper limit of a spring of length 4, so the compression
        // begins at zero.
        buildBodies(btVector3(0, 0, 1.0f), c.mass);
        auto spring = makeSpring(4, 9);
        join(spring);
        ASSERT_NE(registry.getJointPhysics(9)->getSpring(), nullptr);
        for (int i = 0; i < 160; ++i) {
            frame();
        }
        EXPECT_GE(spring->getCompression(), c.low) << c.mass;
        EXPECT_LE(spring->getCompression(), c.high) << c.mass;
        const float height = loadBody()->getWorldTransform().getOrigin().z();
        // Ties the stored compression to where the body really is: the 1000 kg load rests near
        // 0.75, which gives (1.0 - 0.75) / 0.75 = 1/3.
        EXPECT_NEAR(spring->getCompression(), spring->compressionAt(height), 0.01f) << c.mass;
        EXPECT_NEAR(loadBody()->getWorldTransform().getOrigin().x(), 0.0f, 0.01f);

        RecordingEvent& sound = *audio.events.front();
        EXPECT_EQ(sound.calls.front(), "start");
        EXPECT_EQ(sound.parameterName, "velocity");
        // The sound sits midway between the centres of the two cubes: at a height of 0.75 that is
        // (0.125 + 0.875) / 2 = 0.5.
        EXPECT_NEAR(sound.position[2], (0.125f + height + 0.125f) * 0.5f, 0.01f);
        EXPECT_EQ(sound.forward, (AudioEventInterface::Vector{0.0f, 1.0f, 0.0f}));
        EXPECT_EQ(sound.up, (AudioEventInterface::Vector{0.0f, 0.0f, 1.0f}));

        // Tear this case down for the next.
        registry.removeStaleJointPhysics(spring);
        // The call above finds the constraint's revision still equal to the joint's. With -1 they
        // differ, so the second call takes the constraint out.
        spring->setRevision(-1);
        registry.removeStaleJointPhysics(spring);
        registry.removeJoint(spring);
        basePart->removeAllJoints();
        loadPart->removeAllJoints();
        // A copy, because removeBody() changes the world's own map while the loop runs.
        const PhysicsBase::BodyMap bodies = physics->getBodies();
        for (const auto& [id, proxy] : bodies) {
            physics->removeBody(proxy);
        }
    }
}

TEST_F(JointWorld, StaleConstraintIsReplacedWhenTheJointChanges) {
    buildBodies(btVector3(0, 0, 0), 5.0f);
    auto bearing = makeBearing(3);
    join(bearing);
    auto first = registry.getJointPhysics(3);
    EXPECT_EQ(first->getRevision(), bearing->getRevision());
    // Moves the joint's revision away from the one its constraint was built with, which is what
    // makes the constraint stale. Removal and rebuilding are separate calls, so in between the
    // joint has no constraint at all.
    bearing->markChanged();
    registry.removeStaleJointPhysics(bearing);
    EXPECT_EQ(registry.getJointPhysics(3), nullptr);
    registry.updateJointPhysics(bearing);
    auto second = registry.getJointPhysics(3);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->getRevision(), bearing->getRevision());
}

// Leaves out join() and its direct updateJointPhysics() call, so the constraint can come only from
// the registry's own pass.
TEST_F(JointWorld, SynchronisePassBuildsTheConstraintAndDropsItWithTheJoint) {
    buildBodies(btVector3(0, 0, 0), 5.0f);
    auto bearing = makeBearing(4);
    bearing->setAttachmentA({0, 0, 0}, PosZ, PosX, basePart);
    basePart->addJoint({0, 0, 0}, bearing);
    registry.addJoint(bearing);
    registry.synchronizedUpdate(0.016f);
    EXPECT_EQ(registry.getJointPhysics(4), nullptr); // open-ended: no constraint

    bearing->setAttachmentB({0, 0, 0}, PosZ, PosX, loadPart);
    loadPart->addJoint({0, 0, 0}, bearing);
    registry.synchronizedUpdate(0.016f);
    auto proxy = registry.getJointPhysics(4);
    ASSERT_NE(proxy, nullptr);
    // Asks Bullet itself, as a proxy in the registry alone would not show that the constraint
    // entered the world.
    EXPECT_EQ(physics->getDynamicsWorld()->getNumConstraints(), 1);

    basePart->takeJointAt({0, 0, 0}); // the host takes it off its owning part
    ASSERT_EQ(bearing->getRevision(), -1);
    // A single pass must clear everything: the constraint, the registry's entry and the link that
    // part B still holds.
    registry.synchronizedUpdate(0.016f);
    EXPECT_EQ(registry.getJointPhysics(4), nullptr);
    EXPECT_EQ(registry.getJoint(4), nullptr);
    EXPECT_EQ(physics->getDynamicsWorld()->getNumConstraints(), 0);
    EXPECT_TRUE(loadPart->getJoints().empty());
}
