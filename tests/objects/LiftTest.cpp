/*
 * Drives a lift through its serialized forms, its level rule and the registry's passes, and checks
 * the results in cells, levels and world units. A pending move is turned into a new level by
 * synchronizedUpdate(), and physicsTick() then moves the platform and the bodies on it toward that
 * level. Cells and levels are both 0.25 world units, and at rest the lift top lies at (cell z +
 * level + 2) x 0.25. The fixture's tests share one physics world, so each has to take its bodies
 * out again, while the layout and level rule tests need only a bare Lift.
 */
#include "JointTestSupport.h"
#include "ObjectModelTestSupport.h"
#include "PhysicsTestSupport.h"

#include "objects/lift/Lift.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RotationalJoint.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/PhysicsBase.h"
#include "platform/peer/BitStream.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

using namespace objtest;
using jointtest::AudioHook;
using jointtest::bytesOf;
using jointtest::streamOf;

namespace {

using Bytes = std::vector<uint8_t>;

btTransform at(float x, float y, float z) {
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

// Reads the pose from the rigid body itself, so the checks see what the physics holds and not what
// the lift reports.
btVector3 originOf(const std::shared_ptr<BodyPhysicsProxy>& proxy) {
    return proxy->getRigidBody()->getWorldTransform().getOrigin();
}

// A lift made by the host's registry in a physics world of its own for the suite.
class LiftTest : public ::testing::Test {
protected:
    // Runs once for the suite, before the first fixture is built, because the registry member
    // takes the world in its constructor.
    static void SetUpTestSuite() {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
    }
    static void TearDownTestSuite() { physics.reset(); }

    LiftTest() : registry(physics) { registry.initialize(); }
    ~LiftTest() override {
        // The lifts are flushed first, which can leave dropped bodies behind; the loop then clears
        // those out of the shared world. It walks a copy of the map, since removeBody() takes
        // entries out of the original.
        registry.flushForShutdown();
        const PhysicsBase::BodyMap left = physics->getBodies();
        for (const auto& [id, proxy] : left) {
            physics->removeBody(proxy);
        }
    }

    // Meant for comparison before and after a step, so that objects already in the shared world do
    // not matter.
    int collisionObjects() const { return physics->getDynamicsWorld()->getNumCollisionObjects(); }

    // A static creation of one block at `cell` of a body at `pose`, with physics.
    std::shared_ptr<RigidBody> staticBlock(const btTransform& pose, const Vec3i& cell = {0, 0, 0},
                                           const Vec3i& size = {1, 1, 1}) {
        // No registry pass runs in here. A test that needs the body's proxy has to call
        // synchronizedUpdate() first, as CarriedBodiesRideThePlatform does.
        auto body = registry.createStaticBody(pose);
        auto part = registry.createChildShape(cell, {1, 0, 0}, {0, 0, 1},
                                              makeAligned<BoxShape>(blockUuid, 0u, size, 1000.0f, true));
        registry.attachChildShape(body, part);
        return body;
    }

    static std::shared_ptr<PhysicsBase> physics;
    // Declared before the registry, so it is destroyed after it and is still there while the
    // registry goes away.
    RecordingHost host;
    GOMBase registry;
};

std::shared_ptr<PhysicsBase> LiftTest::physics;

} // namespace

// ---- data layouts ------------------------------------------------------------------------------

TEST(LiftLayoutTest, CreateUpdateAndRequestBytes) {
    // Each byte of the owner differs, so a swapped byte order would show. The layout is
    // big-endian: 4 bytes of id, 8 of owner, 3 x 4 of cell and 4 of level, 28 in all; the cell's
    // -1 is written as four 0xFF bytes.
    Lift lift(7, 0x0102030405060708ull);
    lift.setCell({-1, 2, 3});
    lift.setLevel(4);
    BitStream create;
    lift.serializeCreate(0, create);
    const Bytes expected = {0,    0,    0, 7, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFF,
                            0xFF, 0xFF, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,    4};
    EXPECT_EQ(bytesOf(create), expected);
    EXPECT_EQ(expected.size(), Lift::CreateBytes);

    BitStream update;
    // An update carries the level alone; id, owner and cell travel only in the create data.
    lift.serializeUpdate(0, update, true);
    EXPECT_EQ(bytesOf(update), (Bytes{0, 0, 0, 4}));

    lift.setRequestedMove(-1);
    EXPECT_TRUE(lift.hasPendingRequest());
    BitStream request;
    lift.serializeRequest(request);
    EXPECT_EQ(bytesOf(request), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    // Clearing drops the mark but keeps the requested move at -1, which is why asking for -1 again
    // counts as no change.
    lift.clearPendingRequest();
    lift.setRequestedMove(-1); // no change: nothing to send
    EXPECT_FALSE(lift.hasPendingRequest());

    // Read back as a replica: the height starts at the level, moves at 0.
    Lift replica;
    BitStream in = streamOf(expected);
    replica.deserializeCreate(in, false);
    EXPECT_FALSE(replica.isAuthoritative());
    EXPECT_EQ(replica.getId(), 7);
    EXPECT_EQ(replica.getOwner(), 0x0102030405060708ull);
    EXPECT_EQ(replica.getCell(), Vec3i(-1, 2, 3));
    EXPECT_EQ(replica.getLevel(), 4);
    EXPECT_EQ(replica.getHeight(), 4.0f);
    EXPECT_EQ(replica.getPendingMove(), 0);
}

TEST(LiftLayoutTest, UntrustedDataIsBoundedOrRefused) {
    // Create data cut short: no id, so the receiver refuses it.
    Lift cut;
    // These 16 bytes hold a whole id (7) and owner but stop after the first cell coordinate. The
    // id must stay at -1 even though it could be read, because a lift is taken over completely or
    // not at all.
    Bytes shortCreate = {0, 0, 0, 7, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 1};
    BitStream in = streamOf(shortCreate);
    cut.deserializeCreate(in, false);
    EXPECT_EQ(cut.getId(), -1);

    // Levels outside 0..20 are brought into it; an update cut short changes nothing.
    Lift lift(1, 1);
    lift.setLevel(5);
    // 99 is cut to 20, and the next update, 0xFFFFFF00, is read as -256 and raised to 0.
    BitStream high = streamOf({0, 0, 0, 99});
    lift.deserializeUpdate(high);
    EXPECT_EQ(lift.getLevel(), 20);
    BitStream low = streamOf({0xFF, 0xFF, 0xFF, 0x00});
    lift.deserializeUpdate(low);
    EXPECT_EQ(lift.getLevel(), 0);
    BitStream shortUpdate = streamOf({0, 0});
    lift.deserializeUpdate(shortUpdate);
    EXPECT_EQ(lift.getLevel(), 0);
    // A level to stand at at once, far beyond 20: the platform stands at 20.
    BitStream standing = streamOf({0x7F, 0xFF, 0xFF, 0xFF});
    // No step runs between this update and the checks, so the height of 20 is set by the update
    // itself and not reached by climbing.
    lift.deserializeUpdate(standing);
    EXPECT_EQ(lift.getLevel(), 20);
    EXPECT_EQ(lift.getHeight(), 20.0f);

    // A request is only ever a step of one.
    struct Case {
        Bytes bytes;
        bool read;
        int32_t pending;
    };
    // Just the sign of the value counts: 0x7FFFFFFF gives 1, 0x80000000 (the lowest negative
    // value) gives -1 and 0 stays 0. The two-byte request fails to read and leaves the pending
    // move as it was.
    const std::vector<Case> cases = {{{0, 0, 0, 1}, true, 1},
                                     {{0x7F, 0xFF, 0xFF, 0xFF}, true, 1},
                                     {{0x80, 0, 0, 0}, true, -1},
                                     {{0, 0, 0, 0}, true, 0},
                                     {{0, 1}, false, 0}};
    for (const Case& c : cases) {
        // Reset for each case, so that a move left by the previous one cannot pass for a result.
        lift.setPendingMove(0);
        BitStream request = streamOf(c.bytes);
        EXPECT_EQ(lift.deserializeRequest(request), c.read);
        EXPECT_EQ(lift.getPendingMove(), c.pending);
    }
}

// ---- height and physics ------------------------------------------------------------------------

TEST_F(LiftTest, CreatedLiftStandsAtItsLevelAndJoinsTheWorldAtTheFirstStep) {
    // The position is given in cells, not world units. -2.7 becomes -2, where rounding down would
    // give -3.
    auto lift = registry.createLift(77, btVector3(4.7f, -2.7f, 1.0f), 3);
    ASSERT_TRUE(lift);
    EXPECT_EQ(lift->getId(), 1);
    EXPECT_EQ(lift->getCell(), Vec3i(4, -2, 1)); // cut toward zero
    EXPECT_EQ(lift->getHeight(), 3.0f);
    EXPECT_EQ(lift->getDisplayedHeight(), 3.0f);
    EXPECT_EQ(lift->getSyncState(), SyncStateCreated);
    // x is 4 x 0.25 and y is -2 x 0.25. In z, cell 1 plus level 3 plus 2 makes 6 x 0.25 = 1.5.
    EXPECT_EQ(lift->getLiftTop(), btVector3(1.0f, -0.5f, (1 + 5) * 0.25f));
    EXPECT_EQ(lift->getBaseProxy()->getBodyId(), Lift::BaseProxyId);
    EXPECT_EQ(lift->getPlatformProxy()->getBodyId(), Lift::PlatformProxyId);
    EXPECT_EQ(lift->getBaseProxy()->getConnectedGroup(), 1);
    EXPECT_TRUE(lift->getPlatformProxy()->getRigidBody()->isKinematicObject());
    EXPECT_TRUE(lift->getBaseProxy()->getRigidBody()->isStaticObject());

    // The proxies exist as soon as the lift does, but they enter the world in the first
    // physicsTick(); the two new objects are the foot and the platform.
    const int before = collisionObjects();
    EXPECT_FALSE(lift->getBaseProxy()->getRigidBody()->isInWorld());
    registry.physicsTick(0.025f);
    EXPECT_EQ(collisionObjects(), before + 2);
    EXPECT_EQ(originOf(lift->getBaseProxy()), btVector3(1.0f, -0.5f, 0.25f));
    // The platform's top face is the lift top: centre (height + 1) x 0.25 + 0.125 above the foot.
    EXPECT_EQ(originOf(lift->getPlatformProxy()), btVector3(1.0f, -0.5f, 4 * 0.25f + 0.125f + 0.25f));
    // The casts are unchecked, so the column must stay the child with index 2 of the foot's
    // compound shape. Its half length is worked out from the height: (3 + 0.96) x 0.125 = 0.495.
    auto* column = static_cast<btCylinderShapeZ*>(
        static_cast<btCompoundShape*>(lift->getBaseProxy()->getShape())->getChildShape(2));
    EXPECT_FLOAT_EQ(column->getHalfExtentsWithMargin().z(), (3.0f + 0.96f) * 0.125f);
    EXPECT_EQ(lift->getPlatformProxy()->getRigidBody()->getLinearVelocity(), btVector3(0, 0, 0));

    // Other players find it by its owner.
    EXPECT_EQ(registry.getLiftOfOwner(77), lift);
    EXPECT_EQ(registry.getLiftOfOwner(78), nullptr);

    // Marked removed: the next pass erases it and its bodies leave the world.
    lift->markRemoved();
    registry.synchronizedUpdate(0.0f);
    EXPECT_EQ(registry.getLift(1), nullptr);
    EXPECT_EQ(collisionObjects(), before);
}

TEST_F(LiftTest, PlatformClimbsOneLevelInSevenStepsAndStopsExactly) {
    auto lift = registry.createLift(1, btVector3(0, 0, 0), 0);
    lift->setLevel(1);
    auto platform = lift->getPlatformProxy()->getRigidBody();
    int steps = 0;
    // A step of 0.025 s at 6.5 levels a second covers 0.1625 levels. Six steps reach 0.975 and the
    // seventh would overshoot to 1.1375, so it is cut to exactly 1, which is what lets the loop
    // compare floats for equality. The bound of 20 ends the loop if the platform never arrives.
    while (lift->getHeight() != 1.0f && steps < 20) {
        registry.physicsTick(0.025f);
        ++steps;
        if (lift->getHeight() != 1.0f) {
            EXPECT_EQ(platform->getLinearVelocity(), btVector3(0, 0, Lift::PlatformSpeed));
        }
    }
    EXPECT_EQ(steps, 7);
    EXPECT_EQ(lift->getHeight(), 1.0f);
    // The platform's centre is (height + 1) x 0.25 + 0.125, here 0.625.
    EXPECT_FLOAT_EQ(platform->getWorldTransform().getOrigin().z(), 2 * 0.25f + 0.125f);
    // The velocity has to drop to zero on arrival, as a kinematic body that still reports one
    // would go on pushing what stands on it.
    EXPECT_EQ(platform->getLinearVelocity(), btVector3(0, 0, 0));

    // And down again, with the sinking speed.
    lift->setLevel(0);
    registry.physicsTick(0.025f);
    EXPECT_EQ(platform->getLinearVelocity(), btVector3(0, 0, -Lift::PlatformSpeed));
}

TEST_F(LiftTest, SteppedWorldLiftsABoxStandingOnThePlatform) {
    // The world's step hook runs the registry's substep pass, as the running game does.
    physics->setTickCallback([this](float dt) { registry.physicsTick(dt); });
    auto lift = registry.createLift(1, btVector3(0, 0, 0), 0); // platform top at 0.5
    // A tick of zero length brings the foot and platform into the world without letting any time
    // pass, so the box has something to land on from the first frame.
    registry.physicsTick(0.0f);
    phystest::ShapeStore shapes;
    auto box = phystest::makeDynamicBox(300, phystest::at(0.1f, 0.0f, 0.61f),
                                        shapes.box(btVector3(0.1f, 0.1f, 0.1f)));
    ASSERT_TRUE(physics->addBody(box));
    // Lets the box settle from 0.61 to its resting height: platform top 0.5 plus its half extent
    // 0.1.
    for (int frame = 0; frame < 20; ++frame) {
        physics->step(0.025f);
    }
    const float resting = box->getRigidBody()->getWorldTransform().getOrigin().z();
    EXPECT_NEAR(resting, 0.6f, 0.02f);

    lift->setLevel(4);
    // Four levels take about 0.62 s at 6.5 levels a second. The 60 frames are 1.5 s, which leaves
    // time for the box to come to rest 4 x 0.25 = 1.0 higher.
    for (int frame = 0; frame < 60; ++frame) {
        physics->step(0.025f);
    }
    EXPECT_EQ(lift->getHeight(), 4.0f);
    EXPECT_NEAR(box->getRigidBody()->getWorldTransform().getOrigin().z(), resting + 1.0f, 0.03f);
    // The world outlives this fixture and the callback holds `this`, so it has to be cleared here.
    // The box leaves the world here too, because its shape belongs to the local store, which is
    // gone before the fixture's destructor runs.
    physics->setTickCallback(nullptr);
    physics->removeBody(box);
}

TEST(LiftLevelRuleTest, LevelMovesOnlyWhenThePlatformArrivesAndStaysWithin0To20) {
    struct Case {
        int32_t level;
        float height;
        int32_t pending;
        int32_t syncBefore;
        int32_t levelAfter;
        int32_t syncAfter;
    };
    // Arrival is judged with a margin of about one step: at 2.85 the gap to level 3 is 0.15, less
    // than the 0.1625 a step covers, so the level may change, while a gap of 0.5 holds it. At 0
    // and 20 a request outward changes neither the level nor the sync state.
    const std::vector<Case> cases = {
        {3, 3.0f, 1, SyncStateNone, 4, SyncStateChanged},    // at rest: up one
        {3, 2.85f, 1, SyncStateNone, 4, SyncStateChanged},   // arrives within this step
        {3, 2.5f, 1, SyncStateNone, 3, SyncStateNone},       // still on its way
        {3, 3.0f, -1, SyncStateNone, 2, SyncStateChanged},   // down one
        {3, 3.0f, 0, SyncStateNone, 3, SyncStateNone},       // no request
        {20, 19.9f, 1, SyncStateNone, 20, SyncStateNone},    // top: stays
        {0, 0.0f, -1, SyncStateNone, 0, SyncStateNone},      // bottom: stays
        {3, 3.0f, 1, SyncStateCreated, 4, SyncStateCreated}, // not sent yet: stays created
    };
    for (const Case& c : cases) {
        Lift lift(1, 1);
        lift.setLevel(c.level);
        lift.setHeight(c.height);
        lift.setPendingMove(c.pending);
        if (c.syncBefore == SyncStateCreated) {
            // init() is what puts the lift in the created state; without it the state is none, and
            // the setters above leave it so. The lift lives on the stack, so the shared pointer
            // gets a deleter that does nothing.
            lift.init(std::shared_ptr<NetObj>(&lift, [](NetObj*) {}));
        }
        lift.applyLevelRule();
        EXPECT_EQ(lift.getLevel(), c.levelAfter) << c.level << " " << c.height << " " << c.pending;
        EXPECT_EQ(lift.getSyncState(), c.syncAfter) << c.level << " " << c.height << " " << c.pending;
    }
}

TEST_F(LiftTest, HeldRequestClimbsLevelByLevelThroughTheRegistryPasses) {
    auto lift = registry.createLift(1, btVector3(0, 0, 0), 0);
    // Takes the lift out of the created state, which would otherwise hide the change: a lift not
    // sent yet stays created when its level moves.
    lift->markSynced();
    lift->setPendingMove(1);
    // Drops what was recorded while the lift was made, so the last entry can come only from the
    // pass below.
    host.added.clear();
    registry.synchronizedUpdate(0.0f);
    EXPECT_EQ(lift->getLevel(), 1);
    ASSERT_FALSE(host.added.empty());
    EXPECT_EQ(host.added.back().first, lift);
    EXPECT_EQ(host.added.back().second, SyncStateChanged);
    lift->markSynced();
    // On its way the level stays; once the platform is there the next level follows.
    registry.synchronizedUpdate(0.0f);
    EXPECT_EQ(lift->getLevel(), 1);
    for (int step = 0; step < 6; ++step) {
        registry.physicsTick(0.025f);
    }
    // Six steps bring the platform to 0.975. The remaining 0.025 is less than one step, so the
    // pass already counts it as arrived and raises the level to 2; a held request therefore climbs
    // without a halt at each level. The pending move was set once and is not used up by a level
    // change.
    registry.synchronizedUpdate(0.0f);
    EXPECT_EQ(lift->getLevel(), 2);
}

TEST_F(LiftTest, UsageSoundStartsWithARequestAndEndsAtTheLevel) {
    // Has to be in place before the lift is made, because the lift asks for its sound event on
    // creation.
    AudioHook audio;
    auto lift = registry.createLift(1, btVector3(0, 0, 0), 0);
    ASSERT_EQ(audio.names, std::vector<std::string>{"Lift usage"});
    auto sound = audio.events.at(0);
    registry.physicsTick(0.025f);
    EXPECT_TRUE(sound->calls.empty()); // no request: silent
    lift->setPendingMove(1);
    // The level is set by hand because this test runs no synchronizedUpdate() that would derive it
    // from the pending move.
    lift->setLevel(1);
    registry.physicsTick(0.025f);
    EXPECT_EQ(sound->calls, std::vector<std::string>{"start"});
    EXPECT_EQ(sound->parameterName, "height");
    // The factor 0.05 maps heights 0 to 20 onto 0 to 1. After this one step the height is 0.1625,
    // so the parameter is about 0.0081.
    EXPECT_FLOAT_EQ(sound->parameterValue, lift->getHeight() * 0.05f);
    lift->markRemoved();
    registry.synchronizedUpdate(0.0f);
    EXPECT_EQ(sound->calls.back(), "release");
}

// ---- carried bodies ----------------------------------------------------------------------------

TEST_F(LiftTest, AttachingTakesTheBodyAndFixesTheAnchorOnce) {
    // Must be installed before the fake controller is attached: the fake is no real
    // ControllerBase, so calls on it have to go through the seam.
    jointtest::FakeSeam seam;
    auto lift = registry.createLift(1, btVector3(4, 4, 0), 2); // top at (1, 1, 1)
    auto first = staticBlock(at(0.5f, 0.25f, 1.0f));
    auto fake = std::make_shared<jointtest::FakeController>();
    first->getChildShape(0)->setController(jointtest::asController(fake));
    const int32_t revision = first->getRevision();
    lift->attachBody(first);
    // The anchor is (lift top - body origin) / 0.25: (1 - 0.5) / 0.25 = 2 in x, (1 - 0.25) / 0.25
    // = 3 in y and 0 in z.
    EXPECT_EQ(lift->getAnchor(), Vec3i(2, 3, 0)); // the top seen from the body, in cells
    EXPECT_EQ(std::static_pointer_cast<StaticBody>(first)->getLiftId(), lift->getId());
    EXPECT_EQ(first->getRevision(), revision + 1);
    EXPECT_EQ(fake->calls.back(), "deactivate");

    // On its own this body would give the anchor (16, 4, 4). The anchor of the first body has to
    // stay, since the carried bodies share one frame.
    auto second = staticBlock(at(-3.0f, 0.0f, 0.0f));
    lift->attachBody(second);
    EXPECT_EQ(lift->getAnchor(), Vec3i(2, 3, 0));
    EXPECT_EQ(lift->getBodies().size(), 2u);

    lift->detachBody(second);
    EXPECT_EQ(std::static_pointer_cast<StaticBody>(second)->getLiftId(), -1);
    EXPECT_EQ(lift->getBodies().size(), 1u);
}

TEST_F(LiftTest, CarriedBodiesRideThePlatform) {
    auto lift = registry.createLift(1, btVector3(0, 0, 0), 0);
    auto body = staticBlock(at(-0.125f, -0.125f, 0.5f));
    lift->attachBody(body);
    // The body is attached before the pass that builds its physics, so its rigid body comes out
    // kinematic although the creation is static.
    registry.synchronizedUpdate(0.0f); // the body's physics, kinematic on the lift
    auto proxy = registry.getBodyPhysics(body->getId());
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(proxy->getRigidBody()->isKinematicObject());
    const float startZ = proxy->getRigidBody()->getWorldTransform().getOrigin().z();

    lift->setLevel(1);
    registry.physicsTick(0.025f);
    // One step lifts the body by the same 0.1625 levels as the platform, which is 0.040625 in
    // world units.
    EXPECT_FLOAT_EQ(proxy->getRigidBody()->getWorldTransform().getOrigin().z(),
                    startZ + 6.5f * 0.025f * 0.25f);
    EXPECT_EQ(proxy->getRigidBody()->getLinearVelocity(), btVector3(0, 0, Lift::PlatformSpeed));
    // Six more steps would reach the level; the others check that the body then stays at exactly
    // one level, 0.25, and does not drift on.
    for (int step = 0; step < 10; ++step) {
        registry.physicsTick(0.025f);
    }
    EXPECT_FLOAT_EQ(proxy->getRigidBody()->getWorldTransform().getOrigin().z(), startZ + 0.25f);
    EXPECT_EQ(proxy->getRigidBody()->getLinearVelocity(), btVector3(0, 0, 0));
    // The host's finish pass gives the body its carried pose.
    registry.finishUpdate(0.0f);
    EXPECT_FLOAT_EQ(body->getTransform().getOrigin().z(), startZ + 0.25f);
}

TEST_F(LiftTest, DroppedBodiesBecomeDynamicWithTheirParts) {
    auto lift = registry.createLift(1, btVector3(0, 0, 0), 0);
    auto body = staticBlock(at(0, 0, 0.5f));
    auto part = body->getChildShape(0);
    lift->attachBody(body);
    // The vector is an offset from the body's present position, so z becomes 0.5 + 1.0 = 1.5. The
    // part moves over to the new dynamic body as the same object, and the old body is marked
    // removed with revision -1.
    auto dropped = lift->dropBody(btVector3(0, 0, 1.0f), body);
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(dropped->isDynamic());
    EXPECT_EQ(dropped->getChildShape(0), part);
    EXPECT_FLOAT_EQ(dropped->getTransform().getOrigin().z(), 1.5f);
    EXPECT_EQ(body->getRevision(), -1);
    EXPECT_TRUE(lift->getBodies().empty());

    // A replica's lift only lets go: no new bodies on a client.
    auto replica = makeAligned<Lift>(9, 1);
    // On a lift without authority attachBody() leaves the body's lift id at -1, and
    // dropAllBodies() just empties the set: the registry's body count is unchanged and the body is
    // not marked removed.
    replica->setAuthoritative(false);
    auto other = staticBlock(at(0, 0, 0.5f));
    replica->attachBody(other);
    EXPECT_EQ(std::static_pointer_cast<StaticBody>(other)->getLiftId(), -1);
    const size_t bodies = registry.getBodies().size();
    replica->dropAllBodies();
    EXPECT_TRUE(replica->getBodies().empty());
    EXPECT_EQ(registry.getBodies().size(), bodies);
    EXPECT_GE(other->getRevision(), 0);
}

TEST_F(LiftTest, RemovingABodyRemovesItsPartsAndJoints) {
    auto lift = registry.createLift(1, btVector3(0, 0, 0), 0);
    auto body = staticBlock(at(0, 0, 0.5f));
    auto wheelBody = staticBlock(at(1, 0, 0.5f));
    auto part = body->getChildShape(0);
    auto wheel = wheelBody->getChildShape(0);
    auto bearing = makeAligned<RotationalJoint>(1, blockUuid, 0u);
    bearing->init(bearing);
    // A joint is linked in both directions, the joint to its part and the part to its joint, and
    // on both sides. Removing the body has to undo this, which the empty joint list of the part
    // shows.
    bearing->setAttachmentA({1, 0, 0}, {1, 0, 0}, {0, 0, 1}, part);
    part->addJoint({1, 0, 0}, bearing);
    bearing->setAttachmentB({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, wheel);
    wheel->addJoint({0, 0, 0}, bearing);
    lift->attachBody(body);
    lift->attachBody(wheelBody);
    lift->removeBody(body);
    EXPECT_EQ(body->getRevision(), -1);
    EXPECT_EQ(part->getRevision(), -1);
    EXPECT_EQ(body->getChildShapeCount(), 0u);
    EXPECT_TRUE(part->getJoints().empty());
    // Being joined to the removed body does not take the other one along: it is still carried
    // until removeAllBodies().
    EXPECT_EQ(lift->getBodies().size(), 1u);
    lift->removeAllBodies();
    EXPECT_EQ(wheelBody->getRevision(), -1);
    EXPECT_TRUE(lift->getBodies().empty());
}

TEST_F(LiftTest, SupportIsTheLayerOnThePlatformOrABodyJoinedToIt) {
    auto lift = registry.createLift(1, btVector3(0, 0, 0), 0); // top at (0, 0, 0.5)
    // Bodies in the lift's grid frame: anchor (0, 0, 0) is the lift top.
    auto onTop = staticBlock(at(0, 0, 0.5f), {1, 1, 0});
    auto above = staticBlock(at(0, 0, 0.5f), {0, 0, 1});  // one cell above the layer
    // The 4 x 4 top is centred on the anchor and spans cells -2 to 1, so x = 2 is the first cell
    // outside it, while (1, 1) is still on it.
    auto beside = staticBlock(at(0, 0, 0.5f), {2, 0, 0}); // outside the 4 x 4 top
    auto hanging = staticBlock(at(0, 0, 0.5f), {0, 0, 3});
    // All four bodies have their origin at the lift top, so the anchor taken from the first one is
    // (0, 0, 0) and their cells can be compared with the platform directly.
    for (const auto& body : {onTop, above, beside, hanging}) {
        lift->attachBody(body);
    }
    ASSERT_EQ(lift->getAnchor(), Vec3i(0, 0, 0));
    // The hanging body is joined through a bearing to the one on top.
    auto bearing = makeAligned<RotationalJoint>(1, blockUuid, 0u);
    bearing->init(bearing);
    auto a = onTop->getChildShape(0);
    auto b = hanging->getChildShape(0);
    bearing->setAttachmentA({1, 1, 1}, {0, 0, 1}, {1, 0, 0}, a);
    a->addJoint({1, 1, 1}, bearing);
    bearing->setAttachmentB({0, 0, 3}, {0, 0, 1}, {1, 0, 0}, b);
    b->addJoint({0, 0, 3}, bearing);

    EXPECT_TRUE(lift->isBodySupported(onTop));
    EXPECT_FALSE(lift->isBodySupported(above));
    EXPECT_FALSE(lift->isBodySupported(beside));
    // At z = 3 this block is even higher than the unsupported one at z = 1, so only the bearing
    // can be what supports it.
    EXPECT_TRUE(lift->isBodySupported(hanging));

    // Unsupported bodies are replaced by dropped ones, hence revision -1 on the originals; the two
    // supported ones stay in the set.
    lift->dropUnsupportedBodies();
    EXPECT_EQ(lift->getBodies(), (Lift::BodySet{onTop, hanging}));
    EXPECT_EQ(above->getRevision(), -1);
    EXPECT_EQ(beside->getRevision(), -1);
}

TEST_F(LiftTest, PlacingBodiesSeatsNewStaticBodiesAtTheAnchor) {
    auto lift = registry.createLift(1, btVector3(8, 0, 0), 1); // top at (2, 0, 0.75)
    auto dynamicBody = registry.createDynamicBody(at(30, 30, 3));
    registry.attachChildShape(
        dynamicBody,
        registry.createChildShape({0, 0, 0}, {1, 0, 0}, {0, 0, 1},
                                  makeAligned<BoxShape>(blockUuid, 0u, Vec3i(1, 1, 1), 1000.0f, true)));
    auto alreadyStatic = staticBlock(at(-5, 0, 0));
    // The dynamic body is replaced by a new static one and marked removed. With the top at (2, 0,
    // 0.75), anchor (4, 0, -1) puts the new origin at (2 - 1, 0, 0.75 + 0.25) = (1, 0, 1). The
    // body that is static already is passed over: it is neither moved nor attached.
    lift->placeBodies({dynamicBody, alreadyStatic}, 0, Vec3i(4, 0, -1));
    EXPECT_EQ(dynamicBody->getRevision(), -1);
    ASSERT_EQ(lift->getBodies().size(), 1u);
    const auto seated = *lift->getBodies().begin();
    EXPECT_TRUE(seated->isStatic());
    // Without a part database the rotation is the identity: origin = top - 0.25 x anchor.
    EXPECT_EQ(seated->getTransform().getOrigin(), btVector3(1.0f, 0.0f, 1.0f));
    EXPECT_EQ(lift->getAnchor(), Vec3i(4, 0, -1));
    EXPECT_EQ(alreadyStatic->getTransform().getOrigin(), btVector3(-5, 0, 0));
    EXPECT_EQ(std::static_pointer_cast<StaticBody>(alreadyStatic)->getLiftId(), -1);
}

// ---- the registry --------------------------------------------------------------------------------

TEST_F(LiftTest, ShutdownFlushDropsEveryCarriedBodyAndRemovesTheLifts) {
    auto lift = registry.createLift(1, btVector3(0, 0, 0), 0);
    auto other = registry.createLift(2, btVector3(20, 0, 0), 0);
    auto body = staticBlock(at(0, 0, 0.5f));
    lift->attachBody(body);
    EXPECT_EQ(registry.getLiftOfOwner(2), other);
    // The carried body comes back as a new dynamic body under another id, so the old id finds
    // nothing. The fixture's destructor flushes once more, so the call has to work on a registry
    // whose lifts are already gone.
    registry.flushForShutdown();
    EXPECT_TRUE(registry.getLifts().empty());
    EXPECT_EQ(registry.getBody(body->getId()), nullptr);
    ASSERT_EQ(registry.getBodies().size(), 1u);
    EXPECT_TRUE(registry.getBodies().begin()->second->isDynamic());
}

TEST_F(LiftTest, CellsFromARequestStayWithinTheLiftsRange) {
    // Converting floats this large, or a NaN, to an integer is undefined in C++, so the limits
    // have to be applied before the cut to a cell. The NaN becomes 0, and level 99 becomes the
    // highest level.
    auto far = registry.createLift(1, btVector3(1e30f, std::nanf(""), -1e30f), 99);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->getCell(), Vec3i(Lift::CellLimit, 0, -Lift::CellLimit));
    EXPECT_EQ(far->getLevel(), Lift::MaxLevel);
    EXPECT_EQ(far->getLiftTop().z(), (-Lift::CellLimit + Lift::MaxLevel + 2) * 0.25f);
}

TEST(LiftRegistryTest, ClientFactoryMakesNoLift) {
    // No host exists at this point, which is what makes createLift() refuse; the same registry
    // makes a lift once the RecordingHost below is there. The null physics world does not stop it.
    GOMBase registry(nullptr);
    registry.initialize();
    EXPECT_EQ(registry.createLift(1, btVector3(0, 0, 0), 0), nullptr);
    EXPECT_TRUE(registry.getLifts().empty());
    RecordingHost host;
    // The lift id space was not touched by the refused call.
    EXPECT_EQ(registry.createLift(1, btVector3(0, 0, 0), 0)->getId(), 1);
}
