// The thruster: level table, the force it applies to its body once per frame, the flicker, its
// sound, and its replication and change requests.

#include "DriveTestSupport.h"
#include "objects/JointTestSupport.h"

#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "parts/engines/ThrusterController.h"
#include "platform/peer/BitStream.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace drivetest;
using jointtest::AudioHook;
using jointtest::RecordingEvent;

namespace {

// Creation data of thruster 9: flicker rate 0.25, phase 1.0, levels (7500, 200) and (100, 0).
const std::vector<uint8_t> creationBytes = {0x00, 0x00, 0x00, 0x09, 0x3E, 0x80, 0x00, 0x00, 0x3F, 0x80,
                                            0x00, 0x00, 0x02, 0x45, 0xEA, 0x60, 0x00, 0x43, 0x48, 0x00,
                                            0x00, 0x42, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// A thruster read from `bytes` as the host reads it from its saved world.
std::shared_ptr<ThrusterController> loadThruster(const std::vector<uint8_t>& bytes) {
    // The id -1 is only a placeholder: deserializeCreate overwrites it with the one in the bytes,
    // so creationBytes gives thruster 9.
    auto thruster = makeController<ThrusterController>(-1);
    BitStream in = jointtest::streamOf(bytes);
    thruster->deserializeCreate(in, true);
    return thruster;
}

// Level i gets a force of 1000 * (i + 1) and a variation of 10 * (i + 1), so a force read back
// tells which level is in use: 3000 can only be level 2. A count of 0 gives an empty table. With
// authoritative false the thruster plays a client's copy, whose setLevel files a request.
std::shared_ptr<ThrusterController> makeThruster(int levelCount, int32_t id = 1, bool authoritative = true) {
    auto thruster = makeController<ThrusterController>(id, authoritative);
    std::vector<float> forces;
    std::vector<float> variations;
    for (int i = 0; i < levelCount; ++i) {
        forces.push_back(1000.0f * static_cast<float>(i + 1));
        variations.push_back(10.0f * static_cast<float>(i + 1));
    }
    thruster->setLevels(forces, variations);
    return thruster;
}

// Sends a level to the host the way a client does, through serializeRequest and
// deserializeRequest. The client here has an empty level table on purpose: it still passes on
// whatever level it is given, so the tests can send the host levels that its own table does not
// hold. The host takes over the level at once, but its forces follow only at its next synchronize.
void applyRequest(ThrusterController& host, uint8_t level) {
    auto client = makeThruster(0, 1, false);
    client->setLevel(level);
    BitStream stream;
    client->serializeRequest(stream);
    BitStream in(stream.getData(), stream.getNumberOfBytesUsed(), false);
    host.deserializeRequest(in);
}

// A body of two unit blocks at cells (0,0,0) and (4,0,0), turned a quarter about +z and
// moved, with the thruster on the second block (its own axes as given). Gravity is off so that
// only the thruster pushes.
struct ThrusterRig {
    // Builds the chain from input to body: the part goes into the body first, then the thruster is
    // attached to the part, and last a lever with value 1 is connected. A rig is therefore ready
    // to push, but does so only after step, synchronize and physicsTick have run in that order.
    explicit ThrusterRig(const std::shared_ptr<ThrusterController>& thruster_, const Vec3i& zAxis = {0, 0, 1},
                         const Vec3i& xAxis = {1, 0, 0})
        : thruster(thruster_) {
        world.physics->getDynamicsWorld()->setGravity(btVector3(0, 0, 0));
        part = objtest::makePart({4, 0, 0}, {1, 1, 1}, FacesAll, 2, zAxis, xAxis);
        body =
            world.addBody<DynamicBody>(3, pose, {objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 1), part});
        world.attach(part, thruster);
        input = makeInput(5, ControllerTypeLever, 1.0f, true);
        EXPECT_TRUE(input->connectOutput(thruster));
    }

    // The 3 must stay the id that the constructor passes to addBody.
    btRigidBody* simulated() const { return world.simulated(3); }

    // The quarter turn takes the body's +x to the world's +y and its +y to the world's -x. A
    // mix-up of body and world axes therefore shows in the expected forces, which an unturned body
    // would hide. The pose is declared first because the constructor uses it to add the body.
    const btTransform pose{btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI), btVector3(10, 20, 30)};
    // Declared ahead of the pointers below, so it is destroyed after they have let go of the
    // thruster, part, body and input.
    DriveWorld world;
    std::shared_ptr<ThrusterController> thruster;
    std::shared_ptr<ChildShape> part;
    std::shared_ptr<RigidBody> body;
    std::shared_ptr<InputStub> input;
};

// Compares x, y and z only; the fourth float of a btVector3 is padding and carries no meaning
// here.
void expectNear(const btVector3& actual, const btVector3& expected, float tolerance) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
    }
}

} // namespace

// ---- levels ------------------------------------------------------------------------------------

TEST(ThrusterLevels, TheMiddleLevelIsSelected) {
    struct Case {
        int levelCount;
        uint8_t level;
    };
    // The selected level is the count divided by 2, rounded down: 3 / 2 = 1, 2 / 2 = 1, 1 / 2 = 0
    // and 4 / 2 = 2. With an even count this is the upper of the two middle levels.
    for (const Case& c : std::vector<Case>{{3, 1}, {2, 1}, {1, 0}, {4, 2}}) {
        SCOPED_TRACE(std::to_string(c.levelCount) + " levels");
        auto thruster = makeThruster(c.levelCount);
        EXPECT_EQ(thruster->getLevel(), c.level);
        EXPECT_EQ(thruster->getAverageForce(), 1000.0f * static_cast<float>(c.level + 1));
        EXPECT_EQ(thruster->getForceVariation(), 10.0f * static_cast<float>(c.level + 1));
    }
    // No more levels than 8 bits can name and count.
    auto large = makeThruster(300);
    // The creation data holds the count in one byte, so 300 levels are cut to 255, and the middle
    // is taken from what is left: 255 / 2 = 127. Without the cut, 300 would be written as 44 and
    // the reader would lose its place. The round trip below shows that the largest table survives.
    EXPECT_EQ(large->getLevels().size(), 255u);
    EXPECT_EQ(large->getLevel(), 127);
    BitStream created;
    large->serializeCreate(0, created);
    auto copy = makeController<ThrusterController>(-1);
    BitStream in(created.getData(), created.getNumberOfBytesUsed(), false);
    copy->deserializeCreate(in, false);
    EXPECT_EQ(copy->getLevels().size(), 255u);

    // Pairs are made up to the shorter list.
    auto thruster = makeController<ThrusterController>(1);
    thruster->setLevels({7500.0f, 8000.0f, 9000.0f}, {200.0f});
    ASSERT_EQ(thruster->getLevels().size(), 1u);
    EXPECT_EQ(thruster->getLevel(), 0);
    EXPECT_EQ(thruster->getAverageForce(), 7500.0f);
}

TEST(ThrusterLevels, FlickerStartsRandomWithinItsRanges) {
    // The values are drawn at random when the controller is made, so several fresh ones are
    // checked against the bounds.
    for (int i = 0; i < 20; ++i) {
        auto thruster = makeController<ThrusterController>(1);
        EXPECT_GE(thruster->getFlickerRate(), 0.2f);
        EXPECT_LE(thruster->getFlickerRate(), 0.5f);
        EXPECT_GE(thruster->getFlickerPhase(), 0.0f);
        EXPECT_LE(thruster->getFlickerPhase(), ThrusterController::TwoPi);
    }
}

// ---- force -------------------------------------------------------------------------------------

// The force acts at the part along its -z axis with the turning side force, once per frame:
// further substeps before the next synchronize add nothing, while the phase moves on.
TEST(ThrusterForce, AppliedOncePerFrameAtThePart) {
    ThrusterRig rig(loadThruster(creationBytes));
    ThrusterController& thruster = *rig.thruster;
    applyRequest(thruster, 0); // 7500 with a variation of 200
    // step reads the input and sets the thrust at once, but the active flag changes only at
    // synchronize. The checks on both sides of that call pin down this order.
    thruster.step(0.025f);
    EXPECT_EQ(thruster.getThrust(), 1.0f);
    EXPECT_FALSE(thruster.isActive());
    thruster.synchronize();
    EXPECT_TRUE(thruster.isActive());
    EXPECT_EQ(thruster.getAverageForce(), 7500.0f);

    btRigidBody* simulated = rig.simulated();
    // Neither step nor synchronize may push the body; that is left to physicsTick. Starting from
    // zero also lets the total below be compared with a single push.
    ASSERT_TRUE(simulated->getTotalForce().isZero());
    thruster.physicsTick(0.025f);
    // The phase moves on before the force is worked out, so the first push already uses 1 + 0.25 *
    // 0.025 = 1.00625 and not 1.
    const float phase = 1.0f + 0.25f * 0.025f;
    EXPECT_NEAR(thruster.getFlickerPhase(), phase, 1e-6f);
    EXPECT_TRUE(thruster.isAppliedThisFrame());

    const btMatrix3x3& turn = rig.pose.getBasis();
    // The side force has a fixed length of 200 and circles in the part's xy plane with the phase,
    // while the main force stays on -z. At phase 1.00625 this is about (107, 169, -7500) in the
    // body, and the quarter turn makes it about (-169, 107, -7500) in the world.
    const btVector3 force = turn * btVector3(200.0f * std::cos(phase), 200.0f * std::sin(phase), -7500.0f);
    // A cell is 0.25 wide, so the middle of cell 4 lies at 4.5 * 0.25 = 1.125. The two equal
    // blocks have their centre of mass halfway between 0.125 and 1.125, at 0.625. The push thus
    // has a lever arm of 0.5, which gives a torque of about (-3750, 0, 84.5) in the world; a force
    // applied at the centre would give none.
    const btVector3 at = rig.pose * btVector3(1.125f, 0.125f, 0.125f);
    const btVector3 centre = rig.pose * btVector3(0.625f, 0.125f, 0.125f);
    expectNear(simulated->getTotalForce(), force, 0.01f);
    expectNear(simulated->getTotalTorque(), (at - centre).cross(force), 0.01f);

    // Bullet adds up applied forces until they are cleared, and nothing steps the world here. An
    // unchanged total therefore proves that the second tick pushed nothing.
    thruster.physicsTick(0.025f);
    EXPECT_NEAR(thruster.getFlickerPhase(), phase + 0.25f * 0.025f, 1e-6f);
    expectNear(simulated->getTotalForce(), force, 0.01f);

    // The next frame pushes again.
    thruster.synchronize();
    EXPECT_FALSE(thruster.isAppliedThisFrame());
    thruster.physicsTick(0.025f);
    // The total now holds two pushes. The phase has moved on between them, so they are not quite
    // parallel and the sum is only nearly twice as long; 1.9 leaves room for that.
    EXPECT_GT(simulated->getTotalForce().length(), 1.9f * force.length());
}

TEST(ThrusterForce, ThePartsAxesTurnTheForce) {
    // A part whose z axis is the body's +x pushes along the body's -x (turned by the body's pose).
    ThrusterRig rig(loadThruster(creationBytes), {1, 0, 0}, {0, 1, 0});
    applyRequest(*rig.thruster, 1); // 100 without variation
    rig.thruster->step(0.025f);
    rig.thruster->synchronize();
    rig.thruster->physicsTick(0.025f);
    // The push along the part's -z is the body's -x here, which the quarter turn makes the world's
    // -y: (0, -100, 0). With a variation of 0 the phase has no influence on the result.
    expectNear(rig.simulated()->getTotalForce(), rig.pose.getBasis() * btVector3(-100.0f, 0.0f, 0.0f), 1e-3f);
}

// Any input value above 0 pushes with the full force, with or without a sound: a light body on
// a thruster pointing down rises against gravity; with nothing above 0 it falls.
TEST(ThrusterForce, ALightBodyRisesWhileTheInputIsAboveZero) {
    struct Case {
        float value;
        bool sound;
        bool rises;
    };
    const std::vector<Case> cases = {{0.5f, true, true},
                                     {1.0f, true, true},
                                     {0.5f, false, true},
                                     {0.0f, true, false},
                                     {-1.0f, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("value " + std::to_string(c.value) + (c.sound ? ", sound" : ", silent"));
        // The hook has to be in place before the thruster is made, because the thruster gets its
        // sound at that point; the check on getSound below relies on it. Without a hook there is
        // no sound, and the thruster must push all the same.
        std::unique_ptr<AudioHook> audio = c.sound ? std::make_unique<AudioHook>() : nullptr;
        DriveWorld world;
        // 15.6 kg: 156 N of weight against 500 N of thrust.
        auto part = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 1, {0, 0, -1}, {1, 0, 0});
        // The part's z axis points down, so the push along its -z goes up. The net force is 500 -
        // 156 = 344 N on 15.6 kg, about 22 m/s² upwards.
        world.addBody<DynamicBody>(1, phystest::at(0, 0, 5), {part});
        auto thruster = makeController<ThrusterController>(1);
        thruster->setLevels({500.0f}, {0.0f});
        EXPECT_EQ(thruster->getSound() != nullptr, c.sound);
        world.attach(part, thruster);
        auto input = makeInput(2, ControllerTypeLever, c.value, true);
        ASSERT_TRUE(input->connectOutput(thruster));
        for (int i = 0; i < 40; ++i) {
            world.frame();
        }
        const float height = world.simulated(1)->getCenterOfMassPosition().z();
        if (c.rises) {
            EXPECT_GT(height, 5.5f);
            EXPECT_GT(world.simulated(1)->getLinearVelocity().z(), 0.0f);
        } else {
            // A value of -1 counts as no input and not as a push the other way, so both cases fall
            // from the starting height of 5.
            EXPECT_LT(height, 5.0f);
        }
        EXPECT_EQ(thruster->isActive(), c.rises);
    }
}

TEST(ThrusterForce, ASleepingBodyWakesWhenPushed) {
    for (float value : {1.0f, 0.0f}) {
        SCOPED_TRACE(value);
        ThrusterRig rig(loadThruster(creationBytes));
        rig.input->value = value;
        // Applying a force does not wake a sleeping Bullet body, so the thruster has to activate
        // it or the push would have no effect. With the input at 0 it must leave the body asleep,
        // otherwise an idle thruster would keep it awake for good.
        rig.simulated()->setActivationState(ISLAND_SLEEPING);
        rig.thruster->step(0.025f);
        rig.thruster->synchronize();
        rig.thruster->physicsTick(0.025f);
        EXPECT_EQ(rig.simulated()->getActivationState(), value > 0.0f ? ACTIVE_TAG : ISLAND_SLEEPING);
    }
}

TEST(ThrusterForce, FlickerPhaseWrapsAndRunsWithoutABody) {
    auto thruster = loadThruster(creationBytes);
    BitStream state;
    // The state is nothing but the phase, so this places it just below a full turn. The first tick
    // brings it to 6.45, which wraps to about 0.167, and the second adds another 0.25 to reach
    // about 0.417.
    state.write(6.2f);
    BitStream in(state.getData(), state.getNumberOfBytesUsed(), false);
    thruster->deserializeState(12, in);
    thruster->physicsTick(1.0f); // 6.2 + 0.25
    EXPECT_NEAR(thruster->getFlickerPhase(), 6.45f - ThrusterController::TwoPi, 1e-5f);
    EXPECT_TRUE(thruster->isAppliedThisFrame()); // no body: nothing pushed, the frame is done
    thruster->physicsTick(1.0f);
    EXPECT_NEAR(thruster->getFlickerPhase(), 6.7f - ThrusterController::TwoPi, 1e-5f);
}

// ---- sound -------------------------------------------------------------------------------------

TEST(ThrusterSound, PlaysWhilePushingAndFollowsTheSpeed) {
    // Must come before loadThruster: the sound is already requested when the thruster is made, as
    // the check on names shows before any step has run.
    AudioHook audio;
    ThrusterRig rig(loadThruster(creationBytes));
    ASSERT_EQ(audio.names, std::vector<std::string>{"Thruster"});
    const std::shared_ptr<RecordingEvent>& sound = audio.events[0];
    EXPECT_EQ(sound->declared, (std::map<std::string, int>{{"velocity", 5}}));

    // The speed is the length of (3, 4, 0), which is 5. With no spin, each point of the body moves
    // at that same speed, so the value does not depend on where the part sits.
    rig.simulated()->setLinearVelocity(btVector3(3, 4, 0));
    rig.simulated()->setAngularVelocity(btVector3(0, 0, 0));
    // The sound is started and updated in step itself, so this test needs neither synchronize nor
    // physicsTick.
    rig.thruster->step(0.025f);
    EXPECT_EQ(sound->calls, std::vector<std::string>{"start"});
    EXPECT_NEAR(sound->parameters.at("velocity"), 5.0f, 1e-4f);
    const btVector3 at = rig.pose * btVector3(1.125f, 0.125f, 0.125f);
    EXPECT_NEAR(sound->position[0], at.x(), 1e-4f);
    EXPECT_NEAR(sound->position[1], at.y(), 1e-4f);
    EXPECT_NEAR(sound->position[2], at.z(), 1e-4f);
    EXPECT_EQ(sound->forward, (AudioEventInterface::Vector{0.0f, 1.0f, 0.0f}));

    rig.thruster->step(0.025f); // already playing
    EXPECT_EQ(sound->calls.size(), 1u);
    rig.input->value = 0.0f;
    // Losing the input ends the sound through a cue, while the event stays held and can be used
    // again. The fading stop and the release come only with stopAudio, which is why the call list
    // still has a single entry until then.
    rig.thruster->step(0.025f);
    ASSERT_EQ(sound->cues.size(), 1u);
    EXPECT_EQ(sound->cues[0], std::make_pair(0, true));

    rig.thruster->stopAudio();
    EXPECT_EQ(sound->calls, (std::vector<std::string>{"start", "stop(fade)", "release"}));
}

TEST(ThrusterSound, WithoutBodyPhysicsNothingChanges) {
    AudioHook audio;
    // This thruster has a sound and a full input but sits on no body. step then leaves the thrust
    // at 0 and does not start the sound, although the input alone would ask for both.
    auto thruster = makeThruster(3);
    auto input = makeInput(2, ControllerTypeLever, 1.0f, true);
    ASSERT_TRUE(input->connectOutput(thruster));
    thruster->step(0.025f);
    EXPECT_EQ(thruster->getThrust(), 0.0f);
    EXPECT_TRUE(audio.events.at(0)->calls.empty());
    unlink(thruster);
}

// ---- replication -------------------------------------------------------------------------------

TEST(ThrusterLayout, CreationDataGoldenBytes) {
    auto thruster = loadThruster(creationBytes);
    EXPECT_EQ(thruster->getId(), 9);
    EXPECT_EQ(thruster->getFlickerRate(), 0.25f);
    EXPECT_EQ(thruster->getFlickerPhase(), 1.0f);
    ASSERT_EQ(thruster->getLevels().size(), 2u);
    EXPECT_EQ(thruster->getLevels()[0].averageForce, 7500.0f);
    EXPECT_EQ(thruster->getLevels()[0].forceVariation, 200.0f);
    EXPECT_EQ(thruster->getLevels()[1].averageForce, 100.0f);
    EXPECT_EQ(thruster->getLevels()[1].forceVariation, 0.0f);
    BitStream out;
    thruster->serializeCreate(0, out);
    // Writing what was just read must give back the same bytes. A change to the order or width of
    // a field fails here, before it can make stored creation data unreadable.
    EXPECT_EQ(jointtest::bytesOf(out), creationBytes);
}

TEST(ThrusterLayout, StateIsThePhase) {
    auto thruster = loadThruster(creationBytes);
    BitStream out;
    thruster->serializeState(0, out);
    EXPECT_EQ(jointtest::bytesOf(out), (std::vector<uint8_t>{0x3F, 0x80, 0x00, 0x00}));

    struct Case {
        float received;
        float phase;
    };
    // Finite values are brought into one turn from either side: 7 becomes about 0.717 and -1
    // becomes about 5.283. Values that are not finite are refused, because no later addition would
    // bring the phase back to a number and the side force is computed from it.
    const std::vector<Case> cases = {
        {2.0f, 2.0f},
        {7.0f, 7.0f - ThrusterController::TwoPi},
        {-1.0f, ThrusterController::TwoPi - 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f}, // refused: the phase stays
        {std::numeric_limits<float>::infinity(), 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        // A fresh thruster for each case, so that a refused value is compared with the loaded
        // phase of 1 and not with what the previous case left behind.
        auto receiver = loadThruster(creationBytes);
        BitStream state;
        state.write(c.received);
        BitStream in(state.getData(), state.getNumberOfBytesUsed(), false);
        receiver->deserializeState(3, in);
        EXPECT_NEAR(receiver->getFlickerPhase(), c.phase, 1e-5f);
    }
}

TEST(ThrusterLayout, StateGoesOutWhenDue) {
    auto thruster = makeThruster(3);
    EXPECT_EQ(thruster->sendInterval(), 5.0f);
    // Clears what is due from setting the thruster up, so that the checks below see only the
    // timer.
    thruster->markSynced();
    EXPECT_FALSE(thruster->hasStateUpdates());
    thruster->advanceSendTimer(4.9f);
    EXPECT_FALSE(thruster->hasStateUpdates());
    // Without this, the 4.9 seconds would count towards the next check. From zero, exactly 5.0 is
    // enough, so the interval's end is included.
    thruster->clearSendTimer();
    thruster->advanceSendTimer(5.0f);
    EXPECT_TRUE(thruster->hasStateUpdates());
    thruster->clearSendTimer();
    EXPECT_FALSE(thruster->hasStateUpdates());
    // With 0 the state is due at once, without any time passing.
    thruster->resetSendTimer(0.0f);
    EXPECT_TRUE(thruster->hasStateUpdates());
    thruster->clearSendTimer();
    // The middle level of three is 1, so asking for 2 is a real change.
    applyRequest(*thruster, 2); // a changed thruster is due at once
    EXPECT_TRUE(thruster->hasStateUpdates());
}

TEST(ThrusterLayout, UpdateAndRequestCarryTheLevel) {
    auto host = makeThruster(3);
    // Marks the setup as sent, so that isChanged below can only come from the request.
    host->markSynced();
    applyRequest(*host, 2);
    EXPECT_EQ(host->getLevel(), 2);
    EXPECT_TRUE(host->isChanged());
    EXPECT_EQ(host->getAverageForce(), 2000.0f); // the forces follow at synchronize
    host->synchronize();
    EXPECT_EQ(host->getAverageForce(), 3000.0f);

    BitStream update;
    host->serializeUpdate(0, update, false);
    // The level is the last byte, behind two 32-bit words.
    const std::vector<uint8_t> expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02};
    EXPECT_EQ(jointtest::bytesOf(update), expected);
    auto replica = makeThruster(3, 1, false);
    BitStream in = jointtest::streamOf(expected);
    // Unlike the host, a copy takes over the matching forces while it reads the update, with no
    // synchronize in between.
    replica->deserializeUpdate(in);
    EXPECT_EQ(replica->getLevel(), 2);
    EXPECT_EQ(replica->getAverageForce(), 3000.0f);
    EXPECT_EQ(replica->getForceVariation(), 30.0f);

    auto client = makeThruster(3, 1, false);
    // Level 0 is a valid choice, so it must count as a pending request like any other. The request
    // itself is the bare level in one byte.
    client->setLevel(0);
    EXPECT_TRUE(client->hasPendingRequest());
    EXPECT_EQ(client->getRequestedLevel(), 0);
    BitStream request;
    client->serializeRequest(request);
    client->clearPendingRequest();
    EXPECT_FALSE(client->hasPendingRequest());
    EXPECT_EQ(jointtest::bytesOf(request), std::vector<uint8_t>{0x00});
}

TEST(ThrusterLayout, UseOpensThePanel) {
    MessageHook hud;
    auto thruster = makeThruster(3);
    EXPECT_TRUE(thruster->interact(nullptr));
    ASSERT_EQ(hud.opened.size(), 1u);
    EXPECT_EQ(hud.opened[0], thruster);
    EXPECT_TRUE(hud.shown.empty());
}

// ---- faults that must not reach the level table -----------------------------------------------

TEST(ThrusterMends, LevelsOutsideTheTableAreRefused) {
    // The table of three has levels 0 to 2, so 3 is the first one past its end and 255 is the
    // largest a byte can hold.
    for (uint8_t level : {uint8_t{3}, uint8_t{200}, uint8_t{255}}) {
        SCOPED_TRACE(static_cast<int>(level));
        auto host = makeThruster(3);
        host->markSynced();
        applyRequest(*host, level);
        EXPECT_EQ(host->getLevel(), 1);
        // A refused request leaves the thruster unchanged, so it gives the host nothing to send to
        // the clients.
        EXPECT_FALSE(host->isChanged());

        auto replica = makeThruster(3, 1, false);
        BitStream block;
        // The update is put together by hand, because a host that refuses such levels cannot be
        // made to send one.
        block.write(uint32_t{0xFFFFFFFF});
        block.write(uint32_t{0xFFFFFFFF});
        block.write(level);
        BitStream in(block.getData(), block.getNumberOfBytesUsed(), false);
        replica->deserializeUpdate(in);
        EXPECT_EQ(replica->getLevel(), 1);
        // synchronize is where a host takes its forces from the table, so it is run here too: it
        // must still find level 1, with a force of 2000.
        replica->synchronize();
        EXPECT_EQ(replica->getAverageForce(), 2000.0f);
    }
}

TEST(ThrusterMends, AThrusterWithoutLevelsPushesNothing) {
    // With an empty table level 0 names no entry either, so the request below must be refused as
    // well. The rig's lever is at 1, so the whole path from step to physicsTick runs, and the
    // missing level alone keeps the force at 0.
    ThrusterRig rig(makeThruster(0, 2));
    EXPECT_EQ(rig.thruster->getLevel(), 0);
    applyRequest(*rig.thruster, 0);
    EXPECT_EQ(rig.thruster->getLevel(), 0);
    rig.thruster->step(0.025f);
    rig.thruster->synchronize();
    rig.thruster->physicsTick(0.025f);
    EXPECT_EQ(rig.thruster->getAverageForce(), 0.0f);
    EXPECT_TRUE(rig.simulated()->getTotalForce().isZero());
}

TEST(ThrusterMends, CreationDataIsReadWithinItsBounds) {
    struct Case {
        const char* name;
        uint8_t count;
        int levelsPresent;
        size_t expected;
    };
    // The count is only a claim about the data that follows. Three levels need 24 bytes, and when
    // only 16 are there the whole table is dropped; the two complete levels are not kept.
    for (const Case& c : std::vector<Case>{
             {"as announced", 2, 2, 2}, {"one short", 3, 2, 0}, {"255 without data", 255, 0, 0}}) {
        SCOPED_TRACE(c.name);
        BitStream data;
        data.write(int32_t{4});
        data.write(0.3f);
        data.write(std::numeric_limits<float>::quiet_NaN()); // refused: the own phase stays
        data.write(c.count);
        for (int i = 0; i < c.levelsPresent; ++i) {
            // The first force is infinite and is read as 0, but its level keeps its place in the
            // table, so the second level is still found at index 1.
            data.write(i == 0 ? std::numeric_limits<float>::infinity() : 50.0f);
            data.write(1.0f);
        }
        auto thruster = makeController<ThrusterController>(-1);
        // The phase starts at a random value, so it has to be noted before reading to show
        // afterwards that the refused one did not replace it.
        const float ownPhase = thruster->getFlickerPhase();
        BitStream in(data.getData(), data.getNumberOfBytesUsed(), false);
        thruster->deserializeCreate(in, false);
        // The id and the flicker rate come ahead of the table, so they are kept even when the
        // table is dropped.
        EXPECT_EQ(thruster->getId(), 4);
        EXPECT_EQ(thruster->getFlickerRate(), 0.3f);
        EXPECT_EQ(thruster->getFlickerPhase(), ownPhase);
        // This has to stop the test on failure, because the checks below index into the table.
        ASSERT_EQ(thruster->getLevels().size(), c.expected);
        if (c.expected > 0) {
            EXPECT_EQ(thruster->getLevels()[0].averageForce, 0.0f); // not a number: no force
            EXPECT_EQ(thruster->getLevels()[1].averageForce, 50.0f);
        }
    }
}
