// The steering seat: the driver's held controls become steer and drive on the host, steer
// drives the linked bearings and turns the wheel on every machine, and the links, reverse
// flags, capacities and layouts that come with it.

#include "SeatTestSupport.h"

#include "objects/database/ItemUuid.h"
#include "objects/model/ChildShape.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/Joint.h"
#include "objects/model/RotationalJoint.h"
#include "objects/model/SpringJoint.h"
#include "objects/model/StaticBody.h"
#include "objects/shapes/BoxShape.h"
#include "parts/driving/SteeringController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace seattest;

namespace {

// Bearing angle at full steer in radians: 27 × π / 180 = 0.4712389. It is a limit of its own,
// separate from the wheel's lock set with setMaxSteerAngle.
constexpr float FullLockBearing = 0.47123894f;

const ItemUuid bearingUuid = makeItemUuid("5f607182-93a4-4b52-86d7-e8f90a1b2c3d");
const ItemUuid wheelPartUuid = makeItemUuid("60718293-a4b5-4c63-97e8-f90a1b2c3d4e");

// The joint is not put in the registry here. A test whose replica has to find joints by the ids in
// an update must call registry.addJoint itself.
std::shared_ptr<RotationalJoint> makeBearing(int32_t id) {
    auto joint = makeAligned<RotationalJoint>(id, bearingUuid, 0u);
    joint->init(joint);
    return joint;
}

// A joint of the spring kind that nonetheless has a bearing's motor fields, so that a motor
// target written to it would show.
class SpringKindJoint : public RotationalJoint {
public:
    // The base is built just like a real bearing, with the same uuid, and only then is the kind
    // changed, so the kind is all that sets it apart from what makeBearing returns.
    explicit SpringKindJoint(int32_t id_) : RotationalJoint(id_, bearingUuid, 0u) {
        setJointKind(KindSpring);
    }
};

// A host seat with two possible drivers, built anew for each test. The hooks go in before the
// characters and the seat are made, so whatever those report while being made already reaches the
// log.
class SteeringTest : public ::testing::Test {
protected:
    SteeringTest() {
        hooks.install();
        ada = makeCharacter(registry, AdaId, AdaOwner);
        brin = makeCharacter(registry, BrinId, BrinOwner);
        steering = makeSeat<SteeringController>(registry, SeatId);
    }
    // The body runs before the members are destroyed, so the joints are unlinked and the hooks
    // reset while the log, the registry and the seat still exist.
    ~SteeringTest() override {
        steering->disconnectAllJoints();
        resetControllerHooks();
    }

    // The host receives the seat's request as the player whose character is `sender` sends it.
    void requestFrom(int32_t sender, int32_t requested, uint8_t bits) {
        // A request is the wanted character id in four bytes and the control bits in one. An id of
        // -1 goes out as 0xFFFFFFFF and asks for no change of seat, only for the bits to be taken.
        BitStream stream;
        stream.write(static_cast<uint32_t>(requested));
        stream.write(bits);
        sendRequest(*steering, sender, stream);
    }

    // Ada sits in the host's seat.
    void seatAda() {
        // The same request sent a second time makes Ada leave, so call this only while the seat is
        // free. A failed ASSERT ends this helper alone, and the calling test carries on.
        requestFrom(AdaId, AdaId, 0);
        ASSERT_EQ(steering->getSeatedCharacter(), ada);
    }

    // One host frame for the seat: a fixed step in the World task, then the commit.
    void hostFrame() {
        // The order matters: step works out steer and drive from the held bits, and getSteer and
        // getDrive show them only after synchronize.
        steering->step(0.025f);
        steering->synchronize();
    }

    // Members are destroyed in reverse order, so the seat goes first and the hook log last. Keep
    // the log at the top if members are added.
    HookLog hooks;
    Registry registry;
    std::shared_ptr<Character> ada;
    std::shared_ptr<Character> brin;
    std::shared_ptr<SteeringController> steering;
};

// An engine, thruster or sequence controller: reads the seat through its first input.
class DrivenPart : public ControllerBase {
public:
    // The kind only fills `type`; the net type below stays the electric motor's whatever is
    // passed.
    DrivenPart(int32_t id_, int32_t kind) {
        id = id_;
        type = kind;
    }
    uint8_t getTypeId() const override { return ControllerNetTypeElectricMotor; }
    // Without an input this reads 0, the same as a seat at rest, so only the cases with a nonzero
    // drive prove that the link carries the value.
    float readInput() const {
        const auto input = getFirstInput();
        return input ? input->getValue() : 0.0f;
    }
};

} // namespace

// ---- controls to steer and drive ---------------------------------------------------------------

TEST_F(SteeringTest, HeldControlsBecomeSteerAndDriveOnTheHost) {
    auto engine = makeAligned<DrivenPart>(60, ControllerTypeElectricMotor);
    engine->init(engine);
    registry.addController(engine);
    ASSERT_TRUE(steering->connectOutput(engine));
    EXPECT_TRUE(steering->getSlots().empty()); // an engine takes no quickbar slot
    seatAda();

    struct Case {
        std::vector<int32_t> held;
        uint8_t bits;
        float steer;
        float drive;
    };
    // The bits add up: left 1, right 2, forward 4, backward 8, so right with forward is 6.
    // Opposite controls cancel, as in 3 = 1 + 2, which gives steer 0. The rows run in order on one
    // seat, so each starts from the steer and drive of the row before.
    const Case cases[] = {
        {{}, 0, 0.0f, 0.0f},
        {{SeatControl::C_Left}, 1, -1.0f, 0.0f},
        {{SeatControl::C_Right}, 2, 1.0f, 0.0f},
        {{SeatControl::C_Left, SeatControl::C_Right}, 3, 0.0f, 0.0f},
        {{SeatControl::C_Forward}, 4, 0.0f, 1.0f},
        {{SeatControl::C_Backward}, 8, 0.0f, -1.0f},
        {{SeatControl::C_Forward, SeatControl::C_Backward}, 12, 0.0f, 0.0f},
        {{SeatControl::C_Right, SeatControl::C_Forward}, 6, 1.0f, 1.0f},
        {{SeatControl::C_Left, SeatControl::C_Backward}, 9, -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.bits));
        for (const int32_t control : c.held) {
            EXPECT_TRUE(steering->controlPressed(control));
        }
        EXPECT_EQ(steering->getInputBits(), c.bits);
        // Releasing controls at the end of a row commits nothing, so these are still the previous
        // row's values: the row for right starts at steer -1 and ends at 1.
        const float steerBefore = steering->getSteer();
        const float driveBefore = steering->getDrive();
        // Clears the changed mark, so that the check after the commit sees this frame's change and
        // not one left by pressing controls or by the row before.
        steering->markSynced();

        steering->step(0.025f);
        // Computed in the step, committed only on the main thread.
        EXPECT_EQ(steering->getSteer(), steerBefore);
        steering->synchronize();
        EXPECT_EQ(steering->getSteer(), c.steer);
        EXPECT_EQ(steering->getDrive(), c.drive);
        // The value the seat offers its outputs is the drive, not the steer. The engine reads the
        // same number through its input link.
        EXPECT_EQ(steering->getValue(), c.drive);
        EXPECT_EQ(engine->readInput(), c.drive);
        // The first row goes from 0, 0 to 0, 0 and must not mark the seat changed; the later rows
        // each alter steer or drive.
        EXPECT_EQ(steering->isChanged(), c.steer != steerBefore || c.drive != driveBefore);

        // A second frame with the same controls changes nothing.
        steering->markSynced();
        hostFrame();
        EXPECT_FALSE(steering->isChanged());

        for (const int32_t control : c.held) {
            EXPECT_TRUE(steering->controlReleased(control));
        }
        EXPECT_EQ(steering->getInputBits(), 0);
    }
    // The seat belongs to the fixture and the engine to this test, so the link is taken down
    // before the engine's local pointer goes.
    steering->disconnectAllOutputs();
}

// The same press, step and synchronise that would bring a host to steer 1 must leave a seat made
// with `false` at 0, since its values come from updates.
TEST_F(SteeringTest, AReplicaNeitherComputesNorCommits) {
    auto replica = makeSeat<SteeringController>(registry, SeatId + 1, false);
    replica->controlPressed(SeatControl::C_Right);
    replica->step(0.025f);
    replica->synchronize();
    EXPECT_EQ(replica->getSteer(), 0.0f);
    EXPECT_FALSE(replica->isChanged());
}

TEST_F(SteeringTest, ChangedControlsRaiseTheRequestWithTheirBits) {
    // This machine plays as Ada, so the presses below are her own and have to be sent to the host.
    registry.ownId = AdaOwner;
    EXPECT_FALSE(steering->hasPendingRequest());
    steering->controlPressed(SeatControl::C_Forward);
    EXPECT_TRUE(steering->hasPendingRequest());
    BitStream bitsOnly;
    steering->serializeRequest(bitsOnly);
    // The id is -1 because nobody asked for the seat; only the forward bit, 4, is news.
    EXPECT_EQ(bytesOf(bitsOnly), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x04}));
    // Clearing also takes the current bits as the sent ones; later presses are compared with them.
    steering->clearPendingRequest();
    EXPECT_FALSE(steering->hasPendingRequest());

    steering->controlPressed(SeatControl::C_Left);
    steering->interact(ada);
    BitStream both;
    steering->serializeRequest(both);
    // Interacting adds Ada's id, 1, high byte first. Left joins the still held forward: 4 + 1 = 5.
    EXPECT_EQ(bytesOf(both), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01, 0x05}));
    steering->clearPendingRequest();
    EXPECT_FALSE(steering->hasPendingRequest());

    // Releasing what was pressed brings the bits back to the sent ones: nothing to send.
    steering->controlReleased(SeatControl::C_Left);
    EXPECT_TRUE(steering->hasPendingRequest());
    // The bits sent last were 5. The release left 4, which differs, and this press makes 5 again,
    // so the request lapses without being cleared.
    steering->controlPressed(SeatControl::C_Left);
    EXPECT_FALSE(steering->hasPendingRequest());
}

TEST_F(SteeringTest, TheHostTakesControlsFromTheDriverOnlyAndDropsThemWhileFree) {
    struct Case {
        const char* name;
        bool adaSeated;
        int32_t sender;
        int32_t requested;
        uint8_t bits;
        uint8_t expected;
    };
    // Where Ada sits, the bits start at 0x0F, so a refused request shows as 0x0F and an accepted
    // one as its own bits. Only the low four bits count: 0xF2 leaves 0x02. In the last two rows
    // the seat changes hands in the same request: sitting down keeps the 0x04 sent along, leaving
    // drops it.
    const Case cases[] = {
        {"the driver steers", true, AdaId, -1, 0x06, 0x06},
        {"stray high bits are dropped", true, AdaId, -1, 0xF2, 0x02},
        {"another player's controls", true, BrinId, -1, 0x01, 0x0F},
        {"a sender without a character", true, -1, -1, 0x01, 0x0F},
        {"controls for a free seat", false, AdaId, -1, 0x05, 0x00},
        {"sitting down with controls held", false, AdaId, AdaId, 0x04, 0x04},
        {"leaving with controls held", true, AdaId, AdaId, 0x04, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frees the seat and its controls for the next row. The free-seat row relies on this,
        // since the row before it ends with 0x0F held.
        steering->releaseOccupant();
        if (c.adaSeated) {
            seatAda();
            requestFrom(AdaId, -1, 0x0F); // everything held before
        }
        requestFrom(c.sender, c.requested, c.bits);
        EXPECT_EQ(steering->getInputBits(), c.expected);
    }
}

// The replica has an id of its own because both seats share one registry; in a game it would carry
// the host seat's id.
TEST_F(SteeringTest, TheDriverLeavingReturnsWheelAndDriveToRest) {
    auto replica = makeSeat<SteeringController>(registry, SeatId + 1, false);
    seatAda();
    requestFrom(AdaId, -1, SteeringController::InputRight | SteeringController::InputForward);
    hostFrame();
    replicate(*steering, *replica, true);
    EXPECT_EQ(replica->getSteer(), 1.0f);
    EXPECT_EQ(replica->getDrive(), 1.0f);

    // The leaving request still carries right and forward. Were those bits kept, the empty seat
    // would go on steering and driving at 1.
    requestFrom(AdaId, AdaId, SteeringController::InputRight | SteeringController::InputForward);
    EXPECT_EQ(steering->getSeatedCharacter(), nullptr);
    hostFrame();
    // The return to 0 has to count as a change, or the replicas would not be told and would stay
    // at full steer and drive.
    EXPECT_TRUE(steering->isChanged());
    replicate(*steering, *replica);
    EXPECT_EQ(steering->getSteer(), 0.0f);
    EXPECT_EQ(replica->getSteer(), 0.0f);
    EXPECT_EQ(replica->getDrive(), 0.0f);
}

// ---- bearings and the wheel --------------------------------------------------------------------

TEST_F(SteeringTest, BearingsTurnToTwentySevenDegreesOppositeWhenReversedAndSpringsGetNothing) {
    // Four joints on one seat: a plain bearing, a reversed one, a bearing that calls itself a
    // spring, and a true spring. The true spring has no motor to look at, so its part is to go
    // through the tick beside the others.
    auto plain = makeBearing(1);
    auto reversed = makeBearing(2);
    auto springKind = makeAligned<SpringKindJoint>(3);
    springKind->init(springKind);
    auto spring = makeAligned<SpringJoint>();
    spring->init(spring);
    ASSERT_TRUE(steering->connectJoint(plain));
    ASSERT_TRUE(steering->connectJoint(reversed));
    ASSERT_TRUE(steering->connectJoint(springKind));
    ASSERT_TRUE(steering->connectJoint(spring));
    ASSERT_TRUE(steering->toggleJointReversed(reversed));
    // A lock well above 27 degrees: if the bearings took the wheel's lock, their target would be
    // 1.2 instead of 0.4712.
    steering->setMaxSteerAngle(1.2f); // the bearings do not follow the wheel's lock

    struct Case {
        uint8_t bits;
        double plainTarget;
    };
    // Steering right gives the plain bearing a negative target and left a positive one. The last
    // row lets go of everything and expects both bearings back at 0.
    const Case cases[] = {{SteeringController::InputRight, -FullLockBearing},
                          {SteeringController::InputLeft, FullLockBearing},
                          {0, 0.0}};
    seatAda();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.bits));
        requestFrom(AdaId, -1, c.bits);
        hostFrame();
        // The tick works from the committed steer, so it has to follow hostFrame; run before it,
        // the bearings would still get the previous row's target.
        steering->physicsTick(0.025f);
        // The reversed bearing gets the same angle with the other sign: at full right the plain
        // one aims at -0.4712 and the reversed one at +0.4712.
        for (const auto& [bearing, sign] : {std::pair{plain, 1.0}, std::pair{reversed, -1.0}}) {
            EXPECT_TRUE(bearing->isPositionMode());
            EXPECT_NEAR(bearing->getMotorTarget(), sign * c.plainTarget, 1e-6);
            // Strength and speed are the same in the row with steer 0, where the motor must stay
            // active too, so a centred bearing is held in place and not left to swing.
            EXPECT_FLOAT_EQ(bearing->getMaxMotorImpulse(), 1000.0f);
            EXPECT_FLOAT_EQ(bearing->getAngleSpeed(), 2.0f);
            EXPECT_TRUE(bearing->isMotorActive());
        }
        // The kind decides, not the class: the motor fields of this joint must still be as they
        // were when it was made.
        EXPECT_FALSE(springKind->isPositionMode());
        EXPECT_EQ(springKind->getMotorTarget(), 0.0);
        EXPECT_EQ(springKind->getMaxMotorImpulse(), 0.0f);
    }
}

TEST_F(SteeringTest, TheWheelReachesFullLockInTheSameTimeForAnyLock) {
    // The rate is counted in locks per second, so the time from centre to full lock is its
    // inverse, and a larger lock turns faster in radians.
    const float fullLockTime = 1.0f / SteeringController::WheelLocksPerSecond;
    for (const float lock : {SIMD_PI / 4.0f, 0.3f, 1.2f}) {
        SCOPED_TRACE(lock);
        auto seat = makeSeat<SteeringController>(registry, SeatId + 1, false);
        seat->setMaxSteerAngle(lock);
        // Full right arrives by update; a tenth of the lock time per physics substep.
        BitStream update;
        // Two link counts of -1 leave the links alone, so the update carries only the occupant,
        // the steer and the drive.
        update.write(uint32_t{0xFFFFFFFF});
        update.write(uint32_t{0xFFFFFFFF});
        update.write(uint32_t{0xFFFFFFFF}); // nobody seated
        update.write(1.0f);
        update.write(0.0f);
        seat->deserializeUpdate(update);
        ASSERT_EQ(seat->getSteer(), 1.0f);
        const float dt = fullLockTime / 10.0f;
        btTransform wheel;
        // Two substeps more than the lock needs. With a lock of 0.3 the fifth gives 0.15, the
        // tenth 0.3, and the last two must add nothing.
        for (int i = 1; i <= 12; ++i) {
            seat->physicsTick(dt);
            // The shown angle is moved here and the physical one in physicsTick, so both calls are
            // needed before the two are compared.
            seat->updateSteering(dt, wheel);
            const float expected = std::min(static_cast<float>(i) / 10.0f, 1.0f) * lock;
            EXPECT_NEAR(seat->getWheelAngle(), expected, 1e-5f) << i;
            EXPECT_NEAR(seat->getVisualWheelAngle(), expected, 1e-5f) << i;
        }
        // An exact comparison, since the angle must be stopped at the lock itself and not merely
        // near it.
        EXPECT_EQ(seat->getWheelAngle(), lock); // never past it
        // Frees the id, which the next lock's seat uses again.
        registry.removeController(seat);
    }
}

TEST_F(SteeringTest, TheWheelTurnsAboutItsAxisThroughThePivotAndAZeroAxisTurnsNothing) {
    // The seat on a part at cell (4, 0, 0) of its body, turned a quarter about z.
    auto shape = makeAligned<BoxShape>(wheelPartUuid, 0u, Vec3i(1, 1, 1), 1000.0f, false);
    auto part = makeAligned<ChildShape>(Vec3i(4, 0, 0), Vec3i(0, 0, 1), Vec3i(0, 1, 0), shape, SeatId);
    part->setSelf(part);
    part->setController(steering);
    const btTransform partTransform = part->getLocalTransform();
    steering->setMaxSteerAngle(SIMD_HALF_PI);
    // Both bones get the same offset, so the checks below can tell the one that turns with the
    // wheel from the one that stays.
    steering->setBone("hand_r", SeatBone{Vec3f(0.5f, 1.0f, 0.25f), 0, 1});
    steering->setBone("pelvis", SeatBone{Vec3f(0.5f, 1.0f, 0.25f), 1, 0});

    struct Case {
        const char* name;
        btVector3 axis;
        btVector3 pivot;
        // Where the point (0.5, 1, 0.25) of the part goes with the wheel at full right.
        btVector3 turned;
    };
    // In the first row the point lies (0.5, 0, 0.25) from the pivot; turned by -90 degrees about z
    // that is (0, -0.5, 0.25), and with the pivot added (0, 0.5, 0.25). An axis of length 2 must
    // give the same, so its length may not matter. About x, y and z go from (1, 0.25) to (0.25,
    // -1). A zero axis has no direction to scale to length 1 and must leave the point where it
    // was.
    const Case cases[] = {
        // A quarter turn the other way (minus the wheel angle) about +z through (0, 1, 0).
        {"z through a pivot", btVector3(0, 0, 1), btVector3(0, 1, 0), btVector3(0.0f, 0.5f, 0.25f)},
        {"an axis given at length 2", btVector3(0, 0, 2), btVector3(0, 1, 0), btVector3(0.0f, 0.5f, 0.25f)},
        {"x through the origin", btVector3(1, 0, 0), btVector3(0, 0, 0), btVector3(0.5f, 0.25f, -1.0f)},
        {"zero axis", btVector3(0, 0, 0), btVector3(0, 1, 0), btVector3(0.5f, 1.0f, 0.25f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new seat for each row starts with its wheel at 0, so no angle, axis or pivot carries
        // over from the row before.
        auto seat = makeSeat<SteeringController>(registry, SeatId + 1, false);
        part->setController(seat);
        seat->setMaxSteerAngle(SIMD_HALF_PI);
        seat->setBone("hand_r", SeatBone{Vec3f(0.5f, 1.0f, 0.25f), 0, 1});
        seat->setBone("pelvis", SeatBone{Vec3f(0.5f, 1.0f, 0.25f), 1, 0});
        seat->setSteerAxis(c.axis);
        seat->setPivot(c.pivot);
        BitStream update;
        update.write(uint32_t{0xFFFFFFFF});
        update.write(uint32_t{0xFFFFFFFF});
        update.write(uint32_t{0xFFFFFFFF});
        update.write(1.0f);
        update.write(0.0f);
        seat->deserializeUpdate(update);
        btTransform wheel;
        // Twenty ticks make half a second, which reaches full lock only if the wheel turns at
        // least two locks per second. A slower rate needs more ticks here.
        for (int i = 0; i < 20; ++i) {
            seat->physicsTick(0.025f);
            seat->updateSteering(0.025f, wheel);
        }
        ASSERT_EQ(seat->getWheelAngle(), SIMD_HALF_PI);

        Vec3f offset;
        // Starts at the opposite of what the first bone should report, so the check fails if the
        // call leaves it alone. The second bone expects true after this false for the same reason.
        bool freeRotation = true;
        ASSERT_TRUE(seat->getBoneData("hand_r", offset, freeRotation));
        EXPECT_FALSE(freeRotation);
        EXPECT_NEAR(offset.x, c.turned.x(), 1e-5f);
        EXPECT_NEAR(offset.y, c.turned.y(), 1e-5f);
        EXPECT_NEAR(offset.z, c.turned.z(), 1e-5f);
        ASSERT_TRUE(seat->getBoneData("pelvis", offset, freeRotation));
        EXPECT_EQ(offset, Vec3f(0.5f, 1.0f, 0.25f)); // not a wheel bone
        EXPECT_TRUE(freeRotation);

        // The shown wheel: the part's transform, then the same turn within the part.
        const btVector3 shown = wheel * btVector3(0.5f, 1.0f, 0.25f);
        // The turn is made in the part's own space and the part's place in the body is applied
        // afterwards. The part is itself turned and shifted, so swapping the two would give
        // another point.
        const btVector3 expected = partTransform * c.turned;
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(std::isfinite(shown[k]));
            EXPECT_NEAR(shown[k], expected[k], 1e-5f);
        }
        // The fixture's seat goes back on the part before the row's own seat is dropped from the
        // registry.
        part->setController(steering);
        registry.removeController(seat);
    }
}

// ---- links, flags and capacities ---------------------------------------------------------------

TEST_F(SteeringTest, ReverseFlagsStartClearTravelAsOneBitAndGoWithTheLink) {
    auto first = makeBearing(0x11);
    auto second = makeBearing(0x12);
    // An update names joints by id alone, so both must be registered before the replica reads it.
    registry.addJoint(first);
    registry.addJoint(second);
    ASSERT_TRUE(steering->connectJoint(first));
    ASSERT_TRUE(steering->connectJoint(second));
    EXPECT_FALSE(steering->isJointReversed(second));
    ASSERT_TRUE(steering->alternateJointMode(second)); // the connect tool's other mode
    EXPECT_TRUE(steering->isJointReversed(second));

    BitStream update;
    // With `true` the links are written out in full. The flags push what follows off the byte
    // borders: 0x12 comes one bit late, so its first 31 bits read as 9, and its last bit 0, its
    // flag 1 and six ones of the -1 make 0x7F. In all 32 × 7 + 2 = 226 bits, which need 29 bytes.
    steering->serializeUpdate(0, update, true);
    // Bit by bit: outputs 0, joints 2, id 0x11 and its flag 0, id 0x12 and its flag 1, then
    // no one seated (-1) and steer and drive 0, with no alignment between the values.
    EXPECT_EQ(bytesOf(update), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, // outputs
                                                     0x00, 0x00, 0x00, 0x02, // joints
                                                     0x00, 0x00, 0x00, 0x11, // first
                                                     0x00, 0x00, 0x00, 0x09, // 0, second's first 31 bits
                                                     0x7F, 0xFF, 0xFF, 0xFF, // its last bit, 1, -1 ...
                                                     0xC0, 0x00, 0x00, 0x00, // ... -1, steer ...
                                                     0x00, 0x00, 0x00, 0x00, 0x00}));

    // A replica takes the links and their flags; it never flips a flag by itself. (Its joints
    // are the host's objects here: as a replica's they follow the newest driver.)
    first->setAuthoritative(false);
    second->setAuthoritative(false);
    auto replica = makeSeat<SteeringController>(registry, SeatId + 1, false);
    BitStream in(update.getData(), update.getNumberOfBytesUsed(), true);
    replica->deserializeUpdate(in);
    EXPECT_TRUE(replica->hasJoint(first));
    EXPECT_FALSE(replica->isJointReversed(first));
    EXPECT_TRUE(replica->isJointReversed(second));
    // The refused toggle must return false and also leave the flag set; the next check would catch
    // a flag flipped in spite of the refusal.
    EXPECT_FALSE(replica->toggleJointReversed(second));
    EXPECT_TRUE(replica->isJointReversed(second));
    replica->disconnectAllJoints();
    EXPECT_FALSE(replica->isJointReversed(second));
    // The joints went over to the replica as their newest driver, so they are made the host's
    // again and linked to the host's seat before the rest of the test uses them.
    first->setAuthoritative(true);
    second->setAuthoritative(true);
    steering->connectJoint(first);
    steering->connectJoint(second);

    // The host's toggle of a joint it does not drive still moves the revision.
    auto loose = makeBearing(0x13);
    const int32_t revision = steering->getRevision();
    // The return value tells whether a linked joint was flipped, not whether the revision moved,
    // so callers cannot take false to mean that nothing changed.
    EXPECT_FALSE(steering->toggleJointReversed(loose));
    EXPECT_EQ(steering->getRevision(), revision + 1);

    // Unlinked, the flag is gone; linked again, the joint starts unreversed.
    ASSERT_TRUE(steering->disconnectJoint(second));
    EXPECT_FALSE(steering->isJointReversed(second));
    ASSERT_TRUE(steering->connectJoint(second));
    EXPECT_FALSE(steering->isJointReversed(second));
}

TEST_F(SteeringTest, CapacitiesAndTheirMessages) {
    // A kind the seat does not take has capacity 0 without any message, unlike a kind that is
    // merely full. The count of messages further down depends on this.
    EXPECT_EQ(steering->jointCapacity(Joint::KindSpring), 0);
    EXPECT_EQ(steering->outputCapacity(ControllerTypeSeat), 0);
    EXPECT_EQ(steering->outputCapacity(ControllerTypeLogic), 0);
    // Buttons, switches and radios are held to the seat's ten slots.
    for (const auto& [kind, capacity] :
         {std::pair{ControllerTypeElectricMotor, SteeringController::OutputCapacity},
          {ControllerTypePetrolMotor, SteeringController::OutputCapacity},
          {ControllerTypeSequence, SteeringController::OutputCapacity},
          {ControllerTypeThruster, SteeringController::OutputCapacity},
          {ControllerTypeButton, SeatController::SlotCount},
          {ControllerTypeLever, SeatController::SlotCount},
          {ControllerTypeRadio, SeatController::SlotCount}}) {
        EXPECT_EQ(steering->outputCapacity(kind), capacity) << kind;
    }
    EXPECT_EQ(steering->jointCapacity(Joint::KindBearing), SteeringController::JointCapacity);

    std::vector<std::shared_ptr<RotationalJoint>> bearings;
    for (int32_t i = 0; i < SteeringController::JointCapacity; ++i) {
        bearings.push_back(makeBearing(100 + i));
        ASSERT_TRUE(steering->connectJoint(bearings.back()));
    }
    // Outputs: every kind counts toward the 255. Buttons, switches and radios each take one of
    // the seat's ten slots as well: an eleventh of them is refused, with the connections text.
    std::vector<std::shared_ptr<ControllerBase>> outputs;
    // Ten buttons with ids 1000 to 1009 fill the quickbar. They count toward the total for outputs
    // as well.
    for (int32_t i = 0; i < SeatController::SlotCount; ++i) {
        std::shared_ptr<ControllerBase> output = makeSlotPart(1000 + i, ControllerTypeButton);
        registry.addController(output);
        ASSERT_TRUE(steering->connectOutput(output));
        outputs.push_back(output);
    }
    // Its id lies clear of the range 1000 to 1254 used by the outputs that are linked.
    const auto eleventhSlot = makeSlotPart(2000, ControllerTypeLever);
    registry.addController(eleventhSlot);
    // outputRoom answers silently, and so does the refused connectOutput; the message comes only
    // when outputCapacity is asked. The check for an empty log therefore has to stand before that
    // call.
    EXPECT_EQ(steering->outputRoom(ControllerTypeLever), 0);
    EXPECT_FALSE(steering->connectOutput(eleventhSlot));
    EXPECT_FALSE(eleventhSlot->hasInput(steering));
    EXPECT_TRUE(hooks.messages.empty());
    EXPECT_EQ(steering->outputCapacity(ControllerTypeLever), 0);
    // Of 255 outputs the ten buttons have used ten, so 245 are left for kinds that need no slot,
    // and no message is raised.
    EXPECT_EQ(steering->outputCapacity(ControllerTypeThruster),
              SteeringController::OutputCapacity - SeatController::SlotCount);
    // Starts at 10 because the buttons took the first ten places; 245 thrusters bring the total to
    // 255 without touching the slots.
    for (int32_t i = SeatController::SlotCount; i < SteeringController::OutputCapacity; ++i) {
        std::shared_ptr<ControllerBase> output = makeSlotPart(1000 + i, ControllerTypeThruster);
        registry.addController(output);
        ASSERT_TRUE(steering->connectOutput(output));
        outputs.push_back(output);
    }
    EXPECT_EQ(steering->getSlots().size(), 10u);

    EXPECT_EQ(steering->jointCapacity(Joint::KindBearing), 0);
    EXPECT_EQ(steering->outputCapacity(ControllerTypeElectricMotor), 0);
    // One message for each question about something full, in the order asked: the lever with no
    // slot left, the bearings, then the motor with no output left.
    ASSERT_EQ(hooks.messages.size(), 3u);
    EXPECT_EQ(hooks.messages[0].text, "This Seat already has the max number of connections");
    EXPECT_EQ(hooks.messages[1].text, "This Seat is already connected to the max number of Bearings");
    EXPECT_EQ(hooks.messages[2].text, "This Seat already has the max number of connections");
    for (const auto& m : hooks.messages) {
        EXPECT_FLOAT_EQ(m.seconds, 4.0f);
    }

    seatAda();
    // Item controls count from 0, so item 9 is the tenth slot and reaches the last button, with
    // Ada's id in the recorded call. The refused lever must not hear of it.
    EXPECT_TRUE(steering->controlPressed(SeatControl::C_Item9));
    EXPECT_EQ(std::static_pointer_cast<SlotPart>(outputs[9])->calls, std::vector<std::string>{"interact 1"});
    EXPECT_TRUE(eleventhSlot->calls.empty());
    steering->disconnectAllOutputs();
}

TEST_F(SteeringTest, HintsOfTheAskingPlayersScreen) {
    // The seat's part in a static body that stands on a lift, or not (a creation built on the
    // ground); a plain seat beside it. The steering seat's part moves to a dynamic body for the
    // case of a creation that can drive.
    auto body = makeAligned<StaticBody>(btTransform::getIdentity(), 7);
    body->init(body);
    auto moving = makeAligned<DynamicBody>(btTransform::getIdentity(), 8);
    moving->init(moving);
    auto makePart = [&](const std::shared_ptr<RigidBody>& holder, int32_t id, const Vec3i& cell) {
        auto shape = makeAligned<BoxShape>(wheelPartUuid, 0u, Vec3i(1, 1, 1), 1000.0f, false);
        auto part = makeAligned<ChildShape>(cell, Vec3i(0, 0, 1), Vec3i(1, 0, 0), shape, id);
        part->setSelf(part);
        holder->addChildShape(part);
        return part;
    };
    auto steeringPart = makePart(body, SeatId, {0, 0, 0});
    auto movingPart = makePart(moving, SeatId + 2, {0, 0, 0});
    auto seat = makeSeat<SeatController>(registry, SeatId + 1);
    auto seatPart = makePart(body, SeatId + 1, {2, 0, 0});
    seatPart->setController(seat);
    // The hints belong to the player who asks, so this machine has to be Brin's for his
    // interaction to show them.
    registry.ownId = BrinOwner;

    struct Case {
        const char* name;
        std::shared_ptr<SeatController> target;
        int32_t lift;
        bool occupied;
        std::vector<std::string> shown;
        bool onDynamicBody = false;
    };
    const std::string liftHint = "Make sure you remove the lift before using the Driver's Seat";
    const std::string groundHint = "#{ALERT_GROUND_CREATION}";
    // One hint at most is shown. An occupied seat says only that, even on a lift; a free steering
    // seat warns of the lift, or of the ground when its static body has lift id 0. A plain seat
    // gives neither warning.
    const Case cases[] = {
        {"steering seat on a lift", steering, 3, false, {liftHint}},
        {"steering seat of a creation on the ground", steering, 0, false, {groundHint}},
        {"steering seat of a creation that drives", steering, 0, false, {}, true},
        {"occupied steering seat on a lift", steering, 3, true, {"This Seat is occupied"}},
        {"plain seat on a lift", seat, 3, false, {}},
        {"occupied plain seat", seat, 0, true, {"This Seat is occupied"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seat is taken off both parts first, so it is never held by the static and the
        // dynamic one together.
        steeringPart->removeController();
        movingPart->removeController();
        (c.onDynamicBody ? movingPart : steeringPart)->setController(steering);
        body->setLiftId(c.lift);
        if (c.occupied) {
            BitStream sit;
            // The same five bytes as requestFrom writes, built by hand because that helper sends
            // only to the fixture's steering seat and some rows aim at the plain one.
            sit.write(static_cast<uint32_t>(AdaId));
            sit.write(uint8_t{0});
            sendRequest(*c.target, AdaId, sit);
            ASSERT_EQ(c.target->getSeatedCharacter(), ada);
        }
        // Emptied after Ada has sat down, so only what Brin's interaction shows is compared.
        hooks.clear();
        EXPECT_FALSE(c.target->interact(brin));
        std::vector<std::string> shown;
        for (const auto& m : hooks.messages) {
            shown.push_back(m.text);
            EXPECT_FLOAT_EQ(m.seconds, m.text == liftHint || m.text == groundHint ? 8.0f : 4.0f);
        }
        EXPECT_EQ(shown, c.shown);
        // The hint blocks nothing: the request goes out, and a free seat takes Brin.
        EXPECT_EQ(c.target->getRequestedCharacterId(), BrinId);
        // One object stands on both sides here: the request the seat raised for Brin is handed
        // back to it as the host.
        forward(*c.target, *c.target, BrinId);
        EXPECT_EQ(c.target->getSeatedCharacter(), c.occupied ? ada : brin);
        // The next row must find a free seat, as several rows share the same one.
        c.target->releaseOccupant();
    }
    steeringPart->removeController();
    movingPart->removeController();
    seatPart->removeController();
}

// ---- update layout -----------------------------------------------------------------------------

TEST_F(SteeringTest, UpdateIsTheSeatsDataThenSteerAndDrive) {
    seatAda();
    requestFrom(AdaId, -1, SteeringController::InputLeft | SteeringController::InputBackward);
    hostFrame();
    // Nothing is left unsent after markSynced, and markChanged then calls for an update in which
    // no link has changed, so both link counts go out as -1.
    steering->markSynced();
    steering->markChanged();
    BitStream update;
    steering->serializeUpdate(0, update, false);
    // A float goes out high byte first: -1.0 is 0xBF800000, the sign bit set and the exponent that
    // of 1.
    EXPECT_EQ(bytesOf(update), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // links
                                                     0x00, 0x00, 0x00, 0x01,                         // Ada
                                                     0xBF, 0x80, 0x00, 0x00,                         // -1.0
                                                     0xBF, 0x80, 0x00, 0x00}));                      // -1.0

    // A replica refuses values that are not finite and keeps the others within -1..1.
    auto replica = makeSeat<SteeringController>(registry, SeatId + 1, false);
    struct Case {
        float steer;
        float drive;
        float expectedSteer;
        float expectedDrive;
    };
    // The rows build on each other. The second sends only values that are not finite and must
    // leave the first row's 0.5 and -0.25 standing, so both the order and the shared replica
    // matter. The third is cut to the range: 7 becomes 1 and -3 becomes -1.
    const Case cases[] = {
        {0.5f, -0.25f, 0.5f, -0.25f},
        {NAN, INFINITY, 0.5f, -0.25f},
        {7.0f, -3.0f, 1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        BitStream in;
        in.write(uint32_t{0xFFFFFFFF});
        in.write(uint32_t{0xFFFFFFFF});
        in.write(uint32_t{0xFFFFFFFF});
        in.write(c.steer);
        in.write(c.drive);
        replica->deserializeUpdate(in);
        EXPECT_EQ(replica->getSteer(), c.expectedSteer);
        EXPECT_EQ(replica->getDrive(), c.expectedDrive);
    }
}
