// The engines: drive of their bearings from the input and the gear, the ramp, the links, the
// sounds, and their replication and change requests.

#include "DriveTestSupport.h"
#include "objects/JointTestSupport.h"

#include "objects/model/StaticBody.h"
#include "parts/engines/ElectricMotor.h"
#include "parts/engines/MotorController.h"
#include "parts/engines/PetrolMotor.h"
#include "platform/peer/BitStream.h"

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

// Lets one table of cases run over both engine classes, which the tests handle through their
// common base.
enum class Kind { Petrol, Electric };

const char* nameOf(Kind kind) {
    return kind == Kind::Petrol ? "petrol" : "electric";
}

// The engine has no gears until setGears is called. Tests about missing or unusual gear tables
// start from here instead of from makeGearedEngine.
std::shared_ptr<MotorController> makeEngine(Kind kind, int32_t id = 1, bool authoritative = true) {
    if (kind == Kind::Petrol) {
        return makeController<PetrolMotor>(id, authoritative);
    }
    return makeController<ElectricMotor>(id, authoritative);
}

// Two gears: 3 rad/s with power 100, 6 rad/s with power 250.
std::shared_ptr<MotorController> makeGearedEngine(Kind kind, int32_t id = 1, bool authoritative = true) {
    auto engine = makeEngine(kind, id, authoritative);
    // Gears are numbered from 0 and the engine starts in gear 0, so without a request the tests
    // see 3 rad/s and power 100.
    engine->setGears({3.0f, 6.0f}, {100.0f, 250.0f});
    return engine;
}

// Runs only the control step, 40 of which make one second. The copies used by the physics do not
// move until the caller runs synchronize.
void steps(MotorController& engine, int count) {
    for (int i = 0; i < count; ++i) {
        engine.step(0.025f);
    }
}

// The host takes a gear request as a client writes it.
void request(MotorController& client, MotorController& host, int32_t gear) {
    // The client needs no gears of its own for this: setGear passes the number on, and what the
    // host's table holds decides. Tests can therefore send numbers that no gear has.
    client.setGear(gear);
    BitStream stream;
    client.serializeRequest(stream);
    // Cleared after writing, so the client is left without an open request.
    client.clearPendingRequest();
    BitStream in(stream.getData(), stream.getNumberOfBytesUsed(), false);
    host.deserializeRequest(in);
}

// A bearing that measured `speed` rad/s and `impulse` in the last frame, as the registry's
// finishing pass leaves it for the controllers.
void measure(RotationalJoint& bearing, float speed, float impulse) {
    // A short interval keeps the angle step below the unwrapping range.
    const float dt = 0.001f;
    // The first call sets the starting angle of 0, the second gives the angle reached after dt, so
    // the difference over dt is the speed. At 200 rad/s that is 0.2 rad; over a control step of
    // 0.025 s it would be 5 rad, more than half a turn. The closing postPhysics call has to come
    // after both.
    bearing.measureAngle(0.0, 0.0f, dt);
    bearing.measureAngle(static_cast<double>(speed * dt), impulse, dt);
    bearing.postPhysics(dt);
}

} // namespace

// ---- drive -------------------------------------------------------------------------------------

TEST(MotorDrive, TargetAndImpulseFollowInputRampAndGear) {
    // Without an input, value and active are not used. The steps last 0.025 s each, and target and
    // impulse are what the engine holds after the last of them.
    struct Case {
        const char* name;
        Kind kind;
        bool withInput;
        float value;
        bool active;
        int stepCount;
        float target;
        float impulse;
    };
    const float top = MotorController::PetrolTopSpeed;
    // The ramp rises by 1/40 a step and acts on the force of a petrol engine but on the speed of
    // an electric one. Half throttle after 20 steps gives the electric engine 0.5 * 0.5 * 3 = 0.75
    // rad/s at full power 100. Without an input there is no ramp to wait for. An inactive input
    // asks for speed 0 with twice the gear's power, 200.
    const std::vector<Case> cases = {
        {"no input: full drive", Kind::Petrol, false, 0.0f, false, 1, top, 100.0f},
        {"no input: full drive", Kind::Electric, false, 0.0f, false, 1, 3.0f, 100.0f},
        {"switch on, first step", Kind::Petrol, true, 1.0f, true, 1, top, 100.0f * 0.025f},
        {"switch on, first step", Kind::Electric, true, 1.0f, true, 1, 3.0f * 0.025f, 100.0f},
        {"switch on after 1 s", Kind::Petrol, true, 1.0f, true, 40, top, 100.0f},
        {"half throttle, half ramp", Kind::Electric, true, 0.5f, true, 20, 0.5f * 0.5f * 3.0f, 100.0f},
        {"backwards", Kind::Petrol, true, -1.0f, true, 40, -top, 100.0f},
        {"switch off brakes", Kind::Petrol, true, 0.0f, false, 40, 0.0f, 200.0f},
        {"switch off brakes", Kind::Electric, true, 0.0f, false, 40, 0.0f, 200.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.kind)) + ": " + c.name);
        auto engine = makeGearedEngine(c.kind);
        // Stays null in the cases without an input, and then the engine has no link at all, which
        // differs from a link to an inactive input.
        std::shared_ptr<InputStub> input;
        if (c.withInput) {
            input = makeInput(2, ControllerTypeLever, c.value, c.active);
            ASSERT_TRUE(input->connectOutput(engine));
        }
        steps(*engine, c.stepCount);
        EXPECT_NEAR(engine->getTargetVelocity(), c.target, 1e-4f);
        EXPECT_NEAR(engine->getMaxImpulse(), c.impulse, 1e-3f);
        // The physics copies move only in synchronize.
        EXPECT_EQ(engine->getPhysicsTargetVelocity(), 0.0f);
        EXPECT_EQ(engine->getPhysicsMaxImpulse(), 0.0f);
        // The values are handed over unchanged, so exact comparison holds from here on.
        engine->synchronize();
        EXPECT_EQ(engine->getPhysicsTargetVelocity(), engine->getTargetVelocity());
        EXPECT_EQ(engine->getPhysicsMaxImpulse(), engine->getMaxImpulse());
        unlink(engine);
    }
}

TEST(MotorDrive, GearSetsPetrolForceAndElectricSpeed) {
    for (Kind kind : {Kind::Petrol, Kind::Electric}) {
        SCOPED_TRACE(nameOf(kind));
        auto client = makeGearedEngine(kind, 1, false);
        auto engine = makeGearedEngine(kind);
        request(*client, *engine, 1);
        // One step is enough because nothing is linked, so the engine drives in full at once. Gear
        // 1 brings power 250 to both kinds, but only the electric engine takes its speed of 6
        // rad/s from it; the petrol engine keeps its top speed.
        steps(*engine, 1);
        EXPECT_NEAR(engine->getTargetVelocity(),
                    kind == Kind::Petrol ? MotorController::PetrolTopSpeed : 6.0f, 1e-4f);
        EXPECT_FLOAT_EQ(engine->getMaxImpulse(), 250.0f);
    }
}

TEST(MotorDrive, RampFallsToZeroInFortyStepsAndRisesAgain) {
    auto engine = makeGearedEngine(Kind::Petrol);
    auto seat = makeInput(2, ControllerTypeLever, 1.0f, true);
    ASSERT_TRUE(seat->connectOutput(engine));
    steps(*engine, 40);
    // Compared exactly: the ramp has to land on 1 here and on 0 further down, not merely come near
    // them.
    EXPECT_EQ(engine->getDriveRamp(), 1.0f);

    // Occupied, no throttle: the force fades out over one second.
    seat->value = 0.0f;
    // After 39 steps about 1/40 of the ramp is left, which is a force near 2.5 out of 100. The
    // fortieth step must bring both to exactly zero.
    steps(*engine, 39);
    EXPECT_GT(engine->getDriveRamp(), 0.0f);
    EXPECT_GT(engine->getMaxImpulse(), 0.0f);
    steps(*engine, 1);
    EXPECT_EQ(engine->getDriveRamp(), 0.0f);
    EXPECT_EQ(engine->getMaxImpulse(), 0.0f);
    // More steps at the bottom must not push the ramp below zero, where the force would change its
    // sign.
    steps(*engine, 5);
    EXPECT_EQ(engine->getDriveRamp(), 0.0f);

    // Left empty (inactive): the ramp rises again and the bearings are held with twice the force.
    seat->active = false;
    // The throttle is still 0 here. Only the change from active to inactive turns the ramp round,
    // and it again needs the full 40 steps.
    steps(*engine, 39);
    EXPECT_LT(engine->getDriveRamp(), 1.0f);
    steps(*engine, 1);
    EXPECT_EQ(engine->getDriveRamp(), 1.0f);
    EXPECT_FLOAT_EQ(engine->getMaxImpulse(), 200.0f);
    EXPECT_EQ(engine->getTargetVelocity(), 0.0f);
    unlink(engine);
}

// ---- links -------------------------------------------------------------------------------------

TEST(MotorLinks, SteeringSeatSelectsGearOneOnTheHost) {
    // startGear is the gear before the seat is linked and expected the gear right after it.
    struct Case {
        const char* name;
        int32_t inputType;
        bool authoritative;
        int gearCount;
        int32_t startGear;
        int32_t expected;
    };
    // Gear 1 is selected only when a steering seat meets a host engine in gear 0 that has more
    // than one gear. A driver's earlier choice of gear 2 is kept, and an engine with a single gear
    // has no gear 1 to go to.
    const std::vector<Case> cases = {
        {"steering seat in gear 0", ControllerTypeSteering, true, 3, 0, 1},
        {"steering seat in gear 2", ControllerTypeSteering, true, 3, 2, 2},
        {"switch in gear 0", ControllerTypeLever, true, 3, 0, 0},
        {"replica", ControllerTypeSteering, false, 3, 0, 0},
        {"single gear keeps gear 0", ControllerTypeSteering, true, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = makeEngine(Kind::Electric, 1, c.authoritative);
        // All gears are alike, since only the selected number is looked at.
        engine->setGears(std::vector<float>(c.gearCount, 1.0f), std::vector<float>(c.gearCount, 10.0f));
        if (c.startGear != 0) {
            // This client has no gear table at all and exists only to write the request.
            auto client = makeEngine(Kind::Electric, 1, false);
            request(*client, *engine, c.startGear);
        }
        // The seat is inactive and no step is run, so the change of gear comes from the linking
        // itself.
        auto seat = makeInput(2, c.inputType, 0.0f, false);
        ASSERT_TRUE(seat->connectOutput(engine));
        EXPECT_EQ(engine->getGear(), c.expected);
        // One input on the host; a replica takes what the host's updates name, which may name a
        // new input before the update that lets the old one go.
        auto second = makeInput(3, ControllerTypeSteering, 0.0f, false);
        EXPECT_EQ(second->connectOutput(engine), !c.authoritative);
        unlink(engine);
    }
}

TEST(MotorLinks, FiveBearingsAtMostAndTheSixthIsRefusedWithTheMessage) {
    MessageHook hud;
    auto engine = makeGearedEngine(Kind::Petrol);
    std::vector<std::shared_ptr<RotationalJoint>> bearings;
    for (int32_t i = 0; i < 5; ++i) {
        // The capacity is the number of places left, 5 down to 1 in this loop. While there is
        // room, asking shows no message.
        EXPECT_EQ(engine->jointCapacity(Joint::KindBearing), 5 - i);
        bearings.push_back(makeBearing(10 + i));
        ASSERT_TRUE(engine->connectJoint(bearings.back()));
        // The link goes both ways: the bearing must also name the engine as its controller.
        EXPECT_EQ(bearings.back()->getController(), engine);
    }
    EXPECT_TRUE(hud.shown.empty());
    // No sixth bearing is offered; the query on the full engine returns 0 and shows the message by
    // itself.
    EXPECT_EQ(engine->jointCapacity(Joint::KindBearing), 0);
    ASSERT_EQ(hud.shown.size(), 1u);
    EXPECT_EQ(hud.shown[0].first, "This Engine is already connected to the max number of Bearings");
    EXPECT_FLOAT_EQ(hud.shown[0].second, 4.0f);
    // Springs are never taken, and say nothing.
    EXPECT_EQ(engine->jointCapacity(Joint::KindSpring), 0);
    EXPECT_EQ(hud.shown.size(), 1u);

    EXPECT_EQ(engine->getBearings().size(), 5u);
    // The place of a removed bearing is free at once, so the capacity goes from 0 back to 1.
    // Removing the rest reports how many links were cut, here the remaining 4.
    ASSERT_TRUE(engine->disconnectJoint(bearings[0]));
    EXPECT_EQ(engine->getBearings().count(bearings[0]), 0u);
    EXPECT_EQ(engine->jointCapacity(Joint::KindBearing), 1);
    EXPECT_EQ(engine->disconnectAllJoints(), 4);
    EXPECT_TRUE(engine->getBearings().empty());
}

TEST(MotorLinks, UseWithoutBearingsSaysSoAndOpensThePanelEitherWay) {
    MessageHook hud;
    auto engine = makeGearedEngine(Kind::Electric);
    // Works without a character. The missing bearing gives a message but does not stop the panel
    // from opening.
    EXPECT_TRUE(engine->interact(nullptr));
    ASSERT_EQ(hud.shown.size(), 1u);
    EXPECT_EQ(hud.shown[0].first, "This Engine is not connected to anything");
    auto bearing = makeBearing(4);
    ASSERT_TRUE(engine->connectJoint(bearing));
    EXPECT_TRUE(engine->interact(nullptr));
    // Still one message after the second use, because a linked bearing silences it, while the
    // panel count below has gone up to two.
    EXPECT_EQ(hud.shown.size(), 1u);
    ASSERT_EQ(hud.opened.size(), 2u);
    EXPECT_EQ(hud.opened[1], engine);
    unlink(engine);
}

TEST(MotorLinks, ReversingIsTheHostsAndTurnsTheBearingTheOtherWay) {
    auto engine = makeGearedEngine(Kind::Electric);
    auto plain = makeBearing(4);
    auto reversed = makeBearing(5);
    auto stranger = makeBearing(6);
    ASSERT_TRUE(engine->connectJoint(plain));
    ASSERT_TRUE(engine->connectJoint(reversed));
    // Taken after the linking, so the comparison below counts only the step made by the reversal.
    const int32_t revision = engine->getRevision();
    EXPECT_TRUE(engine->alternateJointMode(reversed));
    EXPECT_EQ(engine->getRevision(), revision + 1);
    EXPECT_TRUE(engine->isJointReversed(reversed));
    EXPECT_FALSE(engine->isJointReversed(plain));
    // A bearing that is not linked to this engine cannot be reversed, and the attempt must not
    // leave a mark for it.
    EXPECT_FALSE(engine->toggleJointReversed(stranger));
    EXPECT_FALSE(engine->isJointReversed(stranger));

    auto replica = makeGearedEngine(Kind::Electric, 2, false);
    auto replicaBearing = makeBearing(7);
    ASSERT_TRUE(replica->connectJoint(replicaBearing));
    // The replica refuses even for its own bearing and keeps its setting. A reversal reaches it
    // through the host's update, as UpdateCarriesReversedBitsAndTheGear shows.
    EXPECT_FALSE(replica->toggleJointReversed(replicaBearing));
    EXPECT_FALSE(replica->isJointReversed(replicaBearing));

    // No input: the first gear's 3 rad/s with its power, handed to the motors in the substep.
    steps(*engine, 1);
    // physicsTick works from the copies that synchronize fills. Without this call the motors would
    // be given the initial zeros.
    engine->synchronize();
    engine->physicsTick(0.0125f);
    // A plain bearing receives the negated target and a reversed one the target itself, so 3 rad/s
    // becomes -3 and 3. The force stays positive for both.
    for (const auto& [bearing, target] :
         std::vector<std::pair<std::shared_ptr<RotationalJoint>, double>>{{plain, -3.0}, {reversed, 3.0}}) {
        EXPECT_FALSE(bearing->isPositionMode());
        EXPECT_NEAR(bearing->getMotorTarget(), target, 1e-6);
        EXPECT_FLOAT_EQ(bearing->getMaxMotorImpulse(), 100.0f);
        EXPECT_EQ(bearing->getAngleSpeed(), 0.0f);
        EXPECT_TRUE(bearing->isMotorActive());
    }
    // A bearing outside the engine's links must not be touched by the tick.
    EXPECT_EQ(stranger->getMotorTarget(), 0.0);
    unlink(engine);
    unlink(replica);
}

// The engine in the registry's passes turns a real bearing between a base and a load in a
// physics world; reversing the bearing turns the load the other way. The measured speed reaches
// the sound.
TEST(MotorWorld, EngineTurnsTheLoadThroughItsBearing) {
    // Keeps the load's turning speed of both runs, plain at index 0 and reversed at 1, so their
    // signs can be compared after the loop.
    float spin[2] = {0.0f, 0.0f};
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reversed" : "plain");
        AudioHook audio;
        DriveWorld world;
        auto basePart = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 11);
        auto enginePart = objtest::makePart({4, 0, 0}, {1, 1, 1}, FacesAll, 12);
        auto loadPart = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 13);
        // The base and the engine's part belong to the same static body. Only the load is dynamic,
        // so what turns is the load and not the base.
        world.addBody<StaticBody>(1, btTransform::getIdentity(), {basePart, enginePart});
        world.addBody<DynamicBody>(2, btTransform::getIdentity(), {loadPart});

        auto bearing = world.addBearing(7, basePart, loadPart);
        // Without its physics object the bearing could not turn anything, and the speed check
        // further down would fail for an unclear reason.
        ASSERT_NE(world.registry->getJointPhysics(7), nullptr);

        auto engine = makeController<ElectricMotor>(12);
        // One gear and no input: the engine asks for 4 rad/s with power 50 from the first step,
        // without a ramp.
        engine->setGears({4.0f}, {50.0f});
        world.attach(enginePart, engine);
        ASSERT_TRUE(engine->connectJoint(bearing));
        if (reverse) {
            ASSERT_TRUE(engine->toggleJointReversed(bearing));
        }
        // Gives the load time to come up to speed through the registry's own passes, without any
        // call on the engine from the test.
        for (int i = 0; i < 80; ++i) {
            world.frame();
        }
        spin[reverse ? 1 : 0] = world.simulated(2)->getAngularVelocity().z();
        // Only the size is checked here, as the sign differs between the two runs.
        EXPECT_NEAR(std::fabs(spin[reverse ? 1 : 0]), 4.0f, 0.2f);

        ASSERT_EQ(audio.names, (std::vector<std::string>{"ElectricEngine", "Brake"}));
        const std::shared_ptr<RecordingEvent>& sound = audio.events[0];
        EXPECT_TRUE(sound->isPlaying());
        // With a single gear the full gear speed gives rpm 1. The tolerance follows the one for
        // the speed: 0.2 off 4 rad/s is 0.05 in rpm.
        EXPECT_NEAR(sound->parameters.at("rpm"), 1.0f, 0.06f);
    }
    // Both speeds are close to 4 in size, so a negative product means that they have opposite
    // signs.
    EXPECT_LT(spin[0] * spin[1], 0.0f);
}

// ---- graphics ----------------------------------------------------------------------------------

TEST(MotorPose, PoseValueIsTheGearShare) {
    struct Case {
        int gearCount;
        int32_t gear;
        float expected;
    };
    // The value is the gear divided by the last gear's number: gear 1 of three gives 1 / 2 = 0.5.
    // With one gear or none there is nothing to divide by, and the result has to be 0.
    const std::vector<Case> cases = {{2, 0, 0.0f}, {2, 1, 1.0f}, {3, 1, 0.5f}, {1, 0, 0.0f}, {0, 0, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.gearCount) + " gears, gear " + std::to_string(c.gear));
        auto engine = makeEngine(Kind::Petrol);
        engine->setGears(std::vector<float>(c.gearCount, 2.0f), std::vector<float>(c.gearCount, 5.0f));
        auto client = makeEngine(Kind::Petrol, 1, false);
        request(*client, *engine, c.gear);
        EXPECT_EQ(engine->getPoseCount(), 1);
        EXPECT_FLOAT_EQ(engine->getPoseValue(0), c.expected);
    }
}

// ---- sounds ------------------------------------------------------------------------------------

TEST(MotorSound, ConstructionDeclaresTheParameters) {
    // The hook has to exist before the engines, because they create their sounds while being
    // constructed.
    AudioHook audio;
    auto petrol = makeEngine(Kind::Petrol);
    auto electric = makeEngine(Kind::Electric);
    // Each engine creates its own sound first and then its brake sound. The indices below rest on
    // that: 0 and 1 belong to the petrol engine, 2 and 3 to the electric one.
    ASSERT_EQ(audio.names, (std::vector<std::string>{"GasEngine", "Brake", "ElectricEngine", "Brake"}));
    const std::map<std::string, int> engineParameters = {{"rpm", 5}, {"load", 5}};
    EXPECT_EQ(audio.events[0]->declared, engineParameters);
    // A load of 0.5 is the middle value, the one heard when the bearings need no force in either
    // direction.
    EXPECT_FLOAT_EQ(audio.events[0]->parameters.at("load"), 0.5f);
    EXPECT_EQ(audio.events[2]->declared, engineParameters);
    EXPECT_EQ(audio.events[3]->declared, (std::map<std::string, int>{{"strength", 5}}));
    EXPECT_FLOAT_EQ(audio.events[2]->parameters.at("load"), 0.5f);

    // Both sounds of each engine are stopped at once, although none was ever started. That stop
    // must be the only call an event has seen.
    petrol->stopAudio();
    electric->stopAudio();
    for (const auto& event : audio.events) {
        EXPECT_EQ(event->calls, std::vector<std::string>{"stop(now)"});
    }
}

// When the engine sound starts and when it is let go (cue 0), for both kinds.
TEST(MotorSound, StartAndKeyOffRules) {
    // None means no link at all, where the engine runs by itself. Off is a linked but inactive
    // input, which keeps it silent.
    enum class Input { None, On, Off };
    struct Case {
        const char* name;
        Kind kind;
        Input input;
        bool bearing;
        bool onLift;
        float gearVelocity;
        bool playsAfter;
    };
    // The sound needs a bearing, a body that is not on a lift, a gear with speed, and either no
    // input or an active one. Each silent row breaks exactly one of these, so a failing row points
    // to its rule.
    const std::vector<Case> cases = {
        {"runs without input", Kind::Petrol, Input::None, true, false, 3.0f, true},
        {"nothing to turn", Kind::Petrol, Input::None, false, false, 3.0f, false},
        {"on a lift", Kind::Petrol, Input::None, true, true, 3.0f, false},
        {"gear without speed", Kind::Petrol, Input::None, true, false, 0.0f, false},
        {"switch on", Kind::Petrol, Input::On, true, false, 3.0f, true},
        {"switch off", Kind::Petrol, Input::Off, true, false, 3.0f, false},
        {"runs without input", Kind::Electric, Input::None, true, false, 3.0f, true},
        {"nothing to turn", Kind::Electric, Input::None, false, false, 3.0f, false},
        {"on a lift", Kind::Electric, Input::None, true, true, 3.0f, false},
        {"gear without speed", Kind::Electric, Input::None, true, false, 0.0f, false},
        {"switch on", Kind::Electric, Input::On, true, false, 3.0f, true},
        {"switch off", Kind::Electric, Input::Off, true, false, 3.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.kind)) + ": " + c.name);
        AudioHook audio;
        auto engine = makeEngine(c.kind);
        engine->setGears({c.gearVelocity}, {100.0f});
        // The engine is given a part inside a body because a lift is a property of the body; the
        // engine has to reach it through its part.
        std::shared_ptr<RigidBody> body = objtest::makeBody<StaticBody>(1);
        auto part = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 1);
        body->addChildShape(part);
        part->setController(engine);
        if (c.onLift) {
            std::static_pointer_cast<StaticBody>(body)->setLiftId(3);
        }
        // The bearing exists in every case but is linked only where the case asks for it. The rows
        // that end up playing all have it linked, so it can be disconnected further down.
        auto bearing = makeBearing(4);
        if (c.bearing) {
            ASSERT_TRUE(engine->connectJoint(bearing));
        }
        std::shared_ptr<InputStub> input;
        if (c.input != Input::None) {
            input =
                makeInput(2, ControllerTypeLever, c.input == Input::On ? 1.0f : 0.0f, c.input == Input::On);
            ASSERT_TRUE(input->connectOutput(engine));
        }
        const std::shared_ptr<RecordingEvent>& sound = audio.events.at(0);
        // Two frames: the electric engine listens to the target its bearings were given.
        for (int i = 0; i < 2; ++i) {
            steps(*engine, 1);
            engine->synchronize();
        }
        EXPECT_EQ(sound->isPlaying(), c.playsAfter);
        // No cue is sent in any case so far: a playing sound has no reason to end, and a silent
        // one must not be let go without having started.
        EXPECT_TRUE(sound->cues.empty());
        // The direction is set for silent sounds too, not only for those that play.
        EXPECT_EQ(sound->forward, (AudioEventInterface::Vector{0.0f, 1.0f, 0.0f}));
        EXPECT_EQ(sound->up, (AudioEventInterface::Vector{0.0f, 0.0f, 1.0f}));
        if (c.playsAfter) {
            // Losing the bearing lets the sound end through cue 0: a key-off for petrol.
            ASSERT_TRUE(engine->disconnectJoint(bearing));
            // The disconnection alone is not what ends the sound; the engine notices the missing
            // bearing in its next step. The cue must be sent only once.
            steps(*engine, 1);
            ASSERT_EQ(sound->cues.size(), 1u);
            EXPECT_EQ(sound->cues[0].first, 0);
            EXPECT_EQ(sound->cues[0].second, c.kind == Kind::Petrol);
            EXPECT_FALSE(sound->isPlaying());
        }
        part->removeController();
    }
}

TEST(MotorSound, RpmAndLoadFollowTheBearings) {
    // speed and impulse are what the bearing is made to report; rpm and load are the parameters
    // expected from them.
    struct Case {
        const char* name;
        Kind kind;
        bool reversed;
        float speed;
        float impulse;
        float rpm;
        float load;
    };
    // Two gears, gear 0 (3 rad/s, power 100), no input (input value 1). A bearing counts
    // positive when reversed, negative otherwise.
    const float petrolCap = 0.5f * 0.9f;
    // Speed counts by size for the rpm, so both directions sound alike: 20 * 0.0135 = 0.27 of the
    // petrol cap 0.45, plus 0.1 at rest, is about 0.22. At 200 rad/s the product 2.7 is cut to 1,
    // giving 0.55. Electric takes 1.5 of 3 rad/s, half of its cap 0.5. Load is signed around 0.5:
    // 50 of power 100 moves it by 0.25, up when reversed and down when not, and it stops at 0 and
    // 1.
    const std::vector<Case> cases = {
        {"slow", Kind::Petrol, true, 20.0f, 50.0f, 20.0f * 0.0135f * petrolCap + 0.1f, 0.75f},
        {"turning back", Kind::Petrol, false, 20.0f, 50.0f, 20.0f * 0.0135f * petrolCap + 0.1f, 0.25f},
        {"past top speed", Kind::Petrol, true, 200.0f, 500.0f, petrolCap + 0.1f, 1.0f},
        {"standing", Kind::Petrol, true, 0.0f, 0.0f, 0.1f, 0.5f},
        {"half speed", Kind::Electric, true, 1.5f, 25.0f, 0.25f, 0.625f},
        {"fast, other way", Kind::Electric, false, 30.0f, 300.0f, 0.5f, 0.0f},
        {"standing", Kind::Electric, true, 0.0f, 0.0f, 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.kind)) + ": " + c.name);
        AudioHook audio;
        auto engine = makeGearedEngine(c.kind);
        auto bearing = makeBearing(4);
        ASSERT_TRUE(engine->connectJoint(bearing));
        if (c.reversed) {
            ASSERT_TRUE(engine->toggleJointReversed(bearing));
        }
        // Measured before the engine steps, since the steps turn these readings into the sound's
        // parameters.
        measure(*bearing, c.speed, c.impulse);
        for (int i = 0; i < 2; ++i) {
            steps(*engine, 1);
            engine->synchronize();
        }
        const std::shared_ptr<RecordingEvent>& sound = audio.events.at(0);
        // A silent engine sets other values, so the parameters below mean something only while the
        // sound plays.
        ASSERT_TRUE(sound->isPlaying());
        EXPECT_NEAR(sound->parameters.at("rpm"), c.rpm, 1e-3f);
        EXPECT_NEAR(sound->parameters.at("load"), c.load, 1e-3f);
        unlink(engine);
    }
}

TEST(MotorSound, APetrolEngineAtRestIdlesItsParameters) {
    AudioHook audio;
    auto engine = makeGearedEngine(Kind::Petrol);
    steps(*engine, 1); // no bearing: not playing
    const std::shared_ptr<RecordingEvent>& sound = audio.events.at(0);
    EXPECT_FALSE(sound->isPlaying());
    // A silent engine goes down to rpm 0, unlike a running one with a standing bearing, which
    // idles at 0.1.
    EXPECT_FLOAT_EQ(sound->parameters.at("rpm"), 0.0f);
    EXPECT_FLOAT_EQ(sound->parameters.at("load"), 0.5f);
}

TEST(MotorSound, WithoutSoundsTheEngineStillDrives) {
    // The default hook gives no events.
    auto engine = makeGearedEngine(Kind::Petrol);
    // The engine holds no event here, so the step, the synchronize and the stopAudio below all
    // have to cope with a null sound.
    EXPECT_EQ(engine->getEngineSound(), nullptr);
    auto bearing = makeBearing(4);
    ASSERT_TRUE(engine->connectJoint(bearing));
    steps(*engine, 1);
    engine->synchronize();
    engine->physicsTick(0.025f);
    // Nothing is linked as input, so the full target is there after one step, negated because the
    // bearing is not reversed.
    EXPECT_NEAR(bearing->getMotorTarget(), -MotorController::PetrolTopSpeed, 1e-4);
    engine->stopAudio();
    unlink(engine);
}

// ---- faults that must not reach the gear table ------------------------------------------------

TEST(MotorMends, GearsOutsideTheTableAreRefused) {
    struct Case {
        const char* name;
        int32_t gear;
        bool applied;
    };
    // With two gears the valid numbers are 0 and 1. The number 2 equals the gear count, the
    // closest wrong value, and the others lie far outside on both sides.
    const std::vector<Case> cases = {
        {"last gear", 1, true}, {"one past", 2, false}, {"negative", -1, false}, {"huge", 0x7FFFFFFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A request on the host.
        auto engine = makeGearedEngine(Kind::Electric);
        // Clears earlier marks, so that isChanged shows whether this request was applied. A
        // refused gear must not cause an update to be sent.
        engine->markSynced();
        auto client = makeGearedEngine(Kind::Electric, 1, false);
        request(*client, *engine, c.gear);
        EXPECT_EQ(engine->getGear(), c.applied ? c.gear : 0);
        EXPECT_EQ(engine->isChanged(), c.applied);

        // An update on a replica: links unchanged, then the gear.
        auto replica = makeGearedEngine(Kind::Electric, 1, false);
        // Written by hand in the layout of a live update, because a host would not hold such a
        // gear to send. The two words stand for unchanged outputs and joints.
        BitStream block;
        block.write(uint32_t{0xFFFFFFFF});
        block.write(uint32_t{0xFFFFFFFF});
        block.write(c.gear);
        BitStream in(block.getData(), block.getNumberOfBytesUsed(), false);
        replica->deserializeUpdate(in);
        EXPECT_EQ(replica->getGear(), c.applied ? c.gear : 0);

        // Either way the engine drives with a gear of its table.
        steps(*engine, 1);
        // A replica computes its drive itself from the gear it holds, so a bad number taken from
        // an update would be used on its table just as on the host's.
        steps(*replica, 1);
        // Power 250 belongs to gear 1 and 100 to gear 0, which the engine keeps after a refusal.
        EXPECT_FLOAT_EQ(engine->getMaxImpulse(), c.applied ? 250.0f : 100.0f);
        EXPECT_FLOAT_EQ(replica->getMaxImpulse(), c.applied ? 250.0f : 100.0f);
    }
}

TEST(MotorMends, AnEngineWithoutGearsNeitherDrivesNorSounds) {
    for (Kind kind : {Kind::Petrol, Kind::Electric}) {
        SCOPED_TRACE(nameOf(kind));
        AudioHook audio;
        auto engine = makeEngine(kind);
        auto bearing = makeBearing(4);
        ASSERT_TRUE(engine->connectJoint(bearing));
        // An active steering seat at full throttle asks for both a change of gear and full drive.
        // With an empty table neither may happen.
        auto seat = makeInput(2, ControllerTypeSteering, 1.0f, true);
        ASSERT_TRUE(seat->connectOutput(engine));
        EXPECT_EQ(engine->getGear(), 0);
        // Runs the whole order of a frame several times, so that a value computed in one round
        // would have reached the motor and the sound by the next.
        for (int i = 0; i < 3; ++i) {
            steps(*engine, 1);
            engine->synchronize();
            engine->physicsTick(0.025f);
        }
        EXPECT_EQ(engine->getTargetVelocity(), 0.0f);
        EXPECT_EQ(engine->getMaxImpulse(), 0.0f);
        EXPECT_EQ(bearing->getMotorTarget(), 0.0);
        EXPECT_EQ(bearing->getMaxMotorImpulse(), 0.0f);
        EXPECT_FALSE(audio.events.at(0)->isPlaying());
        // Not even a stop may be sent, since the sound was never started.
        EXPECT_TRUE(audio.events.at(0)->calls.empty());
        EXPECT_TRUE(std::isfinite(engine->getPoseValue(0)));
        unlink(engine);
    }
}

TEST(MotorMends, AnElectricGearWithoutSpeedGivesRpmZero) {
    AudioHook audio;
    auto engine = makeEngine(Kind::Electric);
    // The rpm is a share of the gear's speed, here 5 rad/s over 0, so this gear needs a result
    // without the division.
    engine->setGears({0.0f}, {100.0f});
    auto bearing = makeBearing(4);
    ASSERT_TRUE(engine->connectJoint(bearing));
    measure(*bearing, 5.0f, 10.0f); // pushed round by something else
    steps(*engine, 1);
    const std::shared_ptr<RecordingEvent>& sound = audio.events.at(0);
    EXPECT_EQ(sound->parameters.at("rpm"), 0.0f);
    EXPECT_TRUE(std::isfinite(sound->parameters.at("load")));
    unlink(engine);
}

TEST(MotorMends, CreationDataCannotAskForMoreGearsThanItHolds) {
    // count is the number of gears the data announces, gearsPresent how many really follow it.
    struct Case {
        const char* name;
        uint32_t count;
        int gearsPresent;
        size_t expected;
    };
    // A list that is too short is dropped as a whole: 3 announced with 2 present gives none, not
    // two. A gear takes 64 bits, and 0x10000000 * 64 wraps to 0 in 32 bits, so a size check made
    // in that width would let the last row through.
    const std::vector<Case> cases = {
        {"as announced", 2, 2, 2},
        {"one short", 3, 2, 0},
        {"hostile count", 0xFFFFFFFF, 1, 0},
        {"count without data", 0x10000000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitStream data;
        // The id comes first, then the count, then a velocity and a power for each gear.
        data.write(int32_t{5});
        data.write(c.count);
        for (int i = 0; i < c.gearsPresent; ++i) {
            data.write(1.0f);
            data.write(2.0f);
        }
        auto engine = makeEngine(Kind::Petrol, -1, false);
        BitStream in(data.getData(), data.getNumberOfBytesUsed(), false);
        engine->deserializeCreate(in, false);
        // The id stands before the gears and is taken even when the gear list is dropped.
        EXPECT_EQ(engine->getId(), 5);
        EXPECT_EQ(engine->getGears().size(), c.expected);
    }
    // Values that are not numbers do not reach the motors.
    BitStream data;
    data.write(int32_t{5});
    data.write(uint32_t{1});
    // Not a number as the velocity and infinity as the power, so both fields of the gear are tried
    // with a value that is not finite.
    data.write(std::numeric_limits<float>::quiet_NaN());
    data.write(std::numeric_limits<float>::infinity());
    auto engine = makeEngine(Kind::Electric, -1, false);
    BitStream in(data.getData(), data.getNumberOfBytesUsed(), false);
    engine->deserializeCreate(in, false);
    // The gear stays in the table and only its values become 0, so the numbers of the gears do not
    // shift against the host's.
    ASSERT_EQ(engine->getGears().size(), 1u);
    EXPECT_EQ(engine->getGears()[0].velocity, 0.0f);
    EXPECT_EQ(engine->getGears()[0].power, 0.0f);
}

// ---- layouts -----------------------------------------------------------------------------------

TEST(MotorLayout, CreationDataGoldenBytes) {
    auto engine = makeEngine(Kind::Petrol, 7);
    engine->setGears({1.5f, -2.0f, 9.0f}, {100.0f, 0.5f}); // the shorter list decides
    ASSERT_EQ(engine->getGears().size(), 2u);
    BitStream stream;
    engine->serializeCreate(0, stream);
    // The id 7 and the count 2 are followed by pairs with the highest byte first: 1.5 is 3F C0 00
    // 00, 100 is 42 C8 00 00, -2 is C0 00 00 00 and 0.5 is 3F 00 00 00. The velocity 9 has no
    // power beside it and is not written.
    const std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x02,
                                           0x3F, 0xC0, 0x00, 0x00, 0x42, 0xC8, 0x00, 0x00,
                                           0xC0, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00};
    EXPECT_EQ(jointtest::bytesOf(stream), expected);

    // Built with authority and id -1 on purpose: reading creation data must take both from it and
    // turn the engine into a replica.
    auto replica = makeEngine(Kind::Petrol, -1, true);
    BitStream in = jointtest::streamOf(expected);
    replica->deserializeCreate(in, false);
    EXPECT_FALSE(replica->isAuthoritative());
    EXPECT_EQ(replica->getId(), 7);
    ASSERT_EQ(replica->getGears().size(), 2u);
    EXPECT_EQ(replica->getGears()[1].velocity, -2.0f);
    EXPECT_EQ(replica->getGears()[1].power, 0.5f);
    // Nothing is left over, so the reader takes exactly what the writer produced.
    EXPECT_EQ(in.getNumberOfUnreadBits(), 0u);
}

TEST(MotorLayout, UpdateCarriesReversedBitsAndTheGear) {
    GOMBase registry(nullptr);
    registry.initialize();
    auto bearing = makeBearing(3);
    // The update names joints only by id, and the replica has to find this bearing in the
    // registry. The host uses a separate bearing with the same id 3, which stands for the other
    // side of the connection and is not added.
    registry.addJoint(bearing);
    auto host = makeGearedEngine(Kind::Electric, 7);
    auto hostBearing = makeBearing(3);
    ASSERT_TRUE(host->connectJoint(hostBearing));
    ASSERT_TRUE(host->toggleJointReversed(hostBearing));
    auto client = makeGearedEngine(Kind::Electric, 7, false);
    // Puts the host in gear 1, so that the gear in the update differs from the one a new replica
    // starts with.
    request(*client, *host, 1);

    BitStream stream;
    host->serializeUpdate(0, stream, true);
    // No outputs; one joint, id 3, its reversed bit; then the gear, 32 bits after that bit.
    const std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                                           0x00, 0x00, 0x03, 0x80, 0x00, 0x00, 0x00, 0x80};
    // Three words, one bit and 32 bits make 129 bits, so 17 bytes. The first 0x80 is the reversed
    // bit followed by the gear's top seven zeros; the gear's last bit, the 1, falls at the top of
    // the final byte and gives the second 0x80.
    EXPECT_EQ(jointtest::bytesOf(stream), expected);

    auto replica = makeGearedEngine(Kind::Electric, 7, false);
    BitStream in = jointtest::streamOf(expected);
    replica->deserializeUpdate(in);
    EXPECT_EQ(replica->getGear(), 1);
    ASSERT_EQ(replica->getBearings().size(), 1u);
    // The replica linked the registry's bearing and took over its direction, although it may not
    // reverse a bearing by itself.
    EXPECT_TRUE(replica->isJointReversed(bearing));
    EXPECT_EQ(bearing->getController(), replica);

    // The request: the requested gear, 32 bits.
    client->setGear(1);
    EXPECT_TRUE(client->hasPendingRequest());
    EXPECT_EQ(client->getRequestedGear(), 1);
    BitStream requestStream;
    client->serializeRequest(requestStream);
    client->clearPendingRequest();
    EXPECT_FALSE(client->hasPendingRequest());
    // Unlike in the update, the gear starts on a whole byte here, so its four bytes can be read
    // directly.
    EXPECT_EQ(jointtest::bytesOf(requestStream), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01}));
    unlink(host);
    unlink(replica);
}
