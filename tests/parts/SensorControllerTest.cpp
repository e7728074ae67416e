// The sensor: its ray (length by range, direction by the part's axes, only on the host, not
// seeing its own part), button and switch modes frame by frame against a scripted ray and
// against real bodies in a headless physics world, the hand-over of detections between the
// physics ticks, steps and synchronize, its clicks, requests, outputs and layouts.

#include "DriveTestSupport.h"
#include "SwitchTestSupport.h"
#include "WorldTaskStandIn.h"

#include "app/tasks/TaskManager.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/Physics.h"
#include "parts/logic/LeverController.h"
#include "parts/logic/SensorController.h"
#include "parts/engines/ThrusterController.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace drivetest;
using switchtest::PartHooks;
using switchtest::replicate;
using switchtest::sendRequest;

namespace {

// A sensor whose ray answers from a script (one answer per cast, a miss when the script is
// used up) and which records every ray it casts.
class ScriptedSensor : public SensorController {
public:
    struct Ray {
        btVector3 start;
        btVector3 along;
    };
    std::deque<bool> answers;
    std::vector<Ray> rays;

protected:
    bool castSensorRay(const btVector3& start, const btVector3& along) override {
        rays.push_back({start, along});
        if (answers.empty()) {
            return false;
        }
        const bool hit = answers.front();
        answers.pop_front();
        return hit;
    }
};

void expectNear(const btVector3& actual, const btVector3& expected, float tolerance = 1e-4f) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
    }
}

// A headless world without gravity holding any number of sensors, each on the second block of
// a body of its own (the sensor's block at cell (4, 0, 0) with the given axes). Sensors of
// different cases stand far apart and run through the same frames.
class SensorWorldRig {
public:
    SensorWorldRig() { world.physics->getDynamicsWorld()->setGravity(btVector3(0, 0, 0)); }

    template <class Kind = SensorController>
    std::shared_ptr<Kind> addSensor(const btTransform& pose, const Vec3i& zAxis = {0, 0, 1},
                                    const Vec3i& xAxis = {1, 0, 0}, bool authoritative = true) {
        const int32_t bodyId = nextBodyId++;
        const int32_t partId = nextPartId;
        nextPartId += 2;
        auto part = objtest::makePart({4, 0, 0}, {1, 1, 1}, FacesAll, partId + 1, zAxis, xAxis);
        world.addBody<StaticBody>(bodyId, pose,
                                  {objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, partId), part});
        auto sensor = makeController<Kind>(partId + 1, authoritative);
        const std::shared_ptr<ControllerBase> controller = sensor;
        world.attach(part, controller);
        parts.push_back(part);
        return sensor;
    }

    // A block alone on a body of its own; answers the body's simulated rigid body.
    btRigidBody* addBlock(const btTransform& pose, bool dynamic = false) {
        const int32_t bodyId = nextBodyId++;
        auto block = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, nextPartId++);
        if (dynamic) {
            world.addBody<DynamicBody>(bodyId, pose, {block});
        } else {
            world.addBody<StaticBody>(bodyId, pose, {block});
        }
        return world.simulated(bodyId);
    }

    DriveWorld world;
    std::vector<std::shared_ptr<ChildShape>> parts;

private:
    int32_t nextBodyId = 1;
    int32_t nextPartId = 1000;
};

// The part's centre on the body: the rig's sensor block seen through the body's pose.
btVector3 partCentre(const btTransform& pose, const ChildShape& part) {
    return pose * part.getLocalTransform().getOrigin();
}

// Sensors far apart: case i stands at x = 100 i.
btTransform caseAt(size_t index, const btTransform& pose = btTransform::getIdentity()) {
    btTransform moved = pose;
    moved.setOrigin(pose.getOrigin() + btVector3(100.0f * static_cast<float>(index), 0.0f, 0.0f));
    return moved;
}

// Sets the range and modes through the host's own request path.
void configure(SensorController& sensor, uint8_t range, bool buttonMode = true, bool audio = true) {
    sensor.setRequestedRange(range);
    sensor.setButtonMode(buttonMode);
    sensor.setAudioEnabled(audio);
    sendRequest(sensor, sensor);
}

std::vector<bool> bits(const std::string& pattern) {
    std::vector<bool> out;
    for (char c : pattern) {
        out.push_back(c == '1');
    }
    return out;
}

} // namespace

// ---- the ray -----------------------------------------------------------------------------------

// The ray starts at the part's centre and runs range x 0.25 + 0.075 along the part's +z axis,
// turned by the part's axes and the body's pose.
TEST(SensorRay, LengthAndDirectionFollowTheRangeAndTheAxes) {
    struct Case {
        uint8_t range;
        Vec3i zAxis;
        Vec3i xAxis;
        float length;
        btVector3 localDirection;
    };
    const std::vector<Case> cases = {
        {0, {0, 0, 1}, {1, 0, 0}, 0.075f, {0, 0, 1}},
        {4, {0, 0, 1}, {1, 0, 0}, 1.075f, {0, 0, 1}},
        {10, {1, 0, 0}, {0, 1, 0}, 2.575f, {1, 0, 0}},
        {255, {0, -1, 0}, {1, 0, 0}, 63.825f, {0, -1, 0}},
    };
    const btTransform turned(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI), btVector3(10, 20, 30));
    SensorWorldRig rig;
    std::vector<std::shared_ptr<ScriptedSensor>> sensors;
    for (size_t i = 0; i < cases.size(); ++i) {
        sensors.push_back(rig.addSensor<ScriptedSensor>(caseAt(i, turned), cases[i].zAxis, cases[i].xAxis));
        configure(*sensors.back(), cases[i].range);
    }
    rig.world.frame();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("range " + std::to_string(c.range));
        EXPECT_EQ(sensors[i]->getRange(), c.range);
        EXPECT_FLOAT_EQ(SensorController::rayLength(c.range), c.length);
        ASSERT_EQ(sensors[i]->rays.size(), 1u);
        expectNear(sensors[i]->rays[0].start, partCentre(caseAt(i, turned), *rig.parts[i]));
        expectNear(sensors[i]->rays[0].along, turned.getBasis() * (c.localDirection * c.length));
    }
}

// Only the host senses: a client's copy casts nothing and publishes nothing of its own. A body
// without physics casts nothing either, and the last detection stands.
TEST(SensorRay, OnlyTheHostWithPhysicsCasts) {
    SensorWorldRig rig;
    auto copy = rig.addSensor<ScriptedSensor>(btTransform::getIdentity(), {0, 0, 1}, {1, 0, 0}, false);
    copy->answers = {true, true, true};
    for (int i = 0; i < 3; ++i) {
        rig.world.frame();
        EXPECT_FALSE(copy->getState());
    }
    EXPECT_TRUE(copy->rays.empty());

    auto loose = makeController<ScriptedSensor>(6, true);
    auto part = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 6);
    std::shared_ptr<RigidBody> body = objtest::makeBody<StaticBody>(50);
    body->addChildShape(part);
    part->setController(loose);
    loose->answers = {true};
    loose->physicsTick(0.025f);
    EXPECT_TRUE(loose->rays.empty());
    EXPECT_FALSE(loose->getDetection());
    part->removeController();
}

// ---- modes, scripted -----------------------------------------------------------------------------

// One detection per frame (a frame: the World task's step, the physics tick, synchronize). The
// step works on the previous frame's detection, so the state follows one frame later. Button
// mode: on exactly while detecting. Switch mode: each new detection flips.
TEST(SensorModes, ButtonAndSwitchFrameByFrame) {
    struct Case {
        bool buttonMode;
        std::string detections;
        std::string states;
    };
    const std::vector<Case> cases = {
        {true, "0111000", "0011100"},  {true, "1010100", "0101010"},  {false, "0110010", "0011110"},
        {false, "1111111", "0111111"}, {false, "1010100", "0110011"},
    };
    SensorWorldRig rig;
    std::vector<std::shared_ptr<ScriptedSensor>> sensors;
    for (size_t i = 0; i < cases.size(); ++i) {
        sensors.push_back(rig.addSensor<ScriptedSensor>(caseAt(i)));
        configure(*sensors.back(), SensorController::DefaultRange, cases[i].buttonMode);
        for (bool d : bits(cases[i].detections)) {
            sensors.back()->answers.push_back(d);
        }
    }
    std::vector<std::string> states(cases.size());
    for (size_t frame = 0; frame < cases[0].detections.size(); ++frame) {
        rig.world.frame();
        for (size_t i = 0; i < cases.size(); ++i) {
            states[i] += sensors[i]->getState() ? '1' : '0';
        }
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE((cases[i].buttonMode ? "button " : "switch ") + cases[i].detections);
        EXPECT_EQ(states[i], cases[i].states);
        EXPECT_EQ(sensors[i]->rays.size(), cases[i].detections.size());
    }
}

// A detection in any physics tick of a frame counts for that frame: after a hit the later ticks
// cast no more; after a miss they cast again. Without a step in between, a detection stands
// until a step has taken it.
TEST(SensorModes, ADetectionInAnyTickCountsForTheFrame) {
    struct Case {
        std::deque<bool> answers;
        size_t casts;
    };
    const std::vector<Case> cases = {{{true, false}, 1}, {{false, true}, 2}, {{false, false}, 2}};
    SensorWorldRig rig;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(c.casts) + " casts");
        auto sensor = rig.addSensor<ScriptedSensor>(caseAt(i));
        sensor->answers = c.answers;
        sensor->physicsTick(0.025f);
        sensor->physicsTick(0.025f);
        EXPECT_EQ(sensor->rays.size(), c.casts);
        const bool hit = c.answers[0] || c.answers[1];
        EXPECT_EQ(sensor->getDetection(), hit);
        sensor->synchronize(); // hands the detection to the next step
        sensor->step(0.025f);
        sensor->synchronize();
        EXPECT_EQ(sensor->getState(), hit);
    }

    // Frames without a step: the hit of the first stands through the misses of the next.
    auto sensor = rig.addSensor<ScriptedSensor>(caseAt(cases.size()));
    sensor->answers = {true, false, false};
    sensor->physicsTick(0.025f);
    sensor->synchronize();
    sensor->physicsTick(0.025f);
    sensor->synchronize();
    EXPECT_EQ(sensor->rays.size(), 1u);
    EXPECT_TRUE(sensor->getDetection());
    sensor->step(0.025f);
    sensor->synchronize();
    EXPECT_TRUE(sensor->getState());
    // The step took it: the next tick casts afresh.
    sensor->physicsTick(0.025f);
    EXPECT_EQ(sensor->rays.size(), 2u);
    EXPECT_FALSE(sensor->getDetection());
}

// ---- real bodies -------------------------------------------------------------------------------

// A sensor facing +z (its centre 0.125 above its body's origin, its face at 0.25) and a block
// whose near face lies a number of whole cells and a further offset above that face, on another
// body (static or dynamic) or on the sensor's own body. Range 0 ends inside its own block and
// sees nothing, not even a block touching its face; range 4 reaches 1.075 from the centre (z 1.2:
// a face at 1.1 is seen, one at 1.22 is not).
TEST(SensorWorld, TheRangeReachesRealBodies) {
    struct Case {
        uint8_t range;
        int gapCells;
        float extra;
        bool ownBody;
        bool dynamic;
        bool detects;
        Vec3i size = {1, 1, 1}; // of the sensor's part and of the block (the sensor item is 2 x 2 x 1)
    };
    const std::vector<Case> cases = {
        {0, 0, 0.0f, false, false, false},
        {1, 0, 0.0f, false, false, true},
        {4, 3, 0.0f, false, false, true},
        {4, 3, 0.1f, false, false, true},
        {4, 3, 0.22f, false, false, false},
        {4, 4, 0.0f, false, true, false},
        {4, 3, 0.1f, false, true, true},
        {0, 0, 0.0f, true, false, false},
        {1, 0, 0.0f, true, false, true},
        {4, 3, 0.0f, true, false, true},
        {2, 3, 0.0f, true, false, false},
        {10, 0, 0.0f, false, false, true},
        {4, 3, 0.1f, false, false, true, {2, 2, 1}},
        {4, 3, 0.22f, false, false, false, {2, 2, 1}},
        {0, 0, 0.0f, true, false, false, {2, 2, 1}},
        {1, 0, 0.0f, true, false, true, {2, 2, 1}},
    };
    DriveWorld world;
    world.physics->getDynamicsWorld()->setGravity(btVector3(0, 0, 0));
    std::vector<std::shared_ptr<SensorController>> sensors;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto id = static_cast<int32_t>(10 * i);
        auto part = objtest::makePart({0, 0, 0}, c.size, FacesAll, id + 1);
        const int cell = 1 + c.gapCells;
        if (c.ownBody) {
            world.addBody<StaticBody>(id + 1, caseAt(i),
                                      {part, objtest::makePart({0, 0, cell}, c.size, FacesAll, id + 2)});
        } else {
            world.addBody<StaticBody>(id + 1, caseAt(i), {part});
        }
        if (!c.ownBody) {
            const btTransform at = caseAt(
                i, btTransform(btQuaternion::getIdentity(), btVector3(0.0f, 0.0f, 0.25f * cell + c.extra)));
            auto block = objtest::makePart({0, 0, 0}, c.size, FacesAll, id + 3);
            if (c.dynamic) {
                world.addBody<DynamicBody>(id + 2, at, {block});
            } else {
                world.addBody<StaticBody>(id + 2, at, {block});
            }
        }
        sensors.push_back(makeController<SensorController>(id + 1, true));
        const std::shared_ptr<ControllerBase> controller = sensors.back();
        world.attach(part, controller);
        configure(*sensors.back(), c.range);
    }
    world.frame();
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(sensors[i]->getDetection(), cases[i].detects) << "case " << i;
    }
    world.frame();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("range " + std::to_string(c.range) + " gap " + std::to_string(c.gapCells) + " + " +
                     std::to_string(c.extra) + (c.ownBody ? " own body" : " other body") +
                     (c.dynamic ? " dynamic" : "") + (c.size.x > 1 ? " wide" : ""));
        EXPECT_EQ(sensors[i]->getState(), c.detects);
    }
}

// A body passing in front for three frames keeps a button-mode sensor on for three frames (one
// frame later). In switch mode the first pass turns it on, the body leaving keeps it on, and the
// next pass turns it off.
TEST(SensorWorld, ABodyPassingInFront) {
    struct Case {
        bool buttonMode;
        std::string inFront;
        std::string states;
    };
    const std::vector<Case> cases = {
        {true, "011100000", "001110000"},
        {false, "011100110", "001111100"},
    };
    SensorWorldRig rig;
    std::vector<std::shared_ptr<SensorController>> sensors;
    std::vector<btRigidBody*> blocks;
    const btTransform away(btQuaternion::getIdentity(), btVector3(1.0f, 0.0f, 5.0f));
    const btTransform front(btQuaternion::getIdentity(), btVector3(1.0f, 0.0f, 0.75f));
    for (size_t i = 0; i < cases.size(); ++i) {
        sensors.push_back(rig.addSensor(caseAt(i)));
        configure(*sensors.back(), 4, cases[i].buttonMode);
        blocks.push_back(rig.addBlock(caseAt(i, away)));
    }
    std::vector<std::string> states(cases.size());
    for (size_t frame = 0; frame < cases[0].inFront.size(); ++frame) {
        // Blocks move between frames, as the synchronise phase moves bodies.
        for (size_t i = 0; i < cases.size(); ++i) {
            blocks[i]->setWorldTransform(caseAt(i, cases[i].inFront[frame] == '1' ? front : away));
            rig.world.physics->getDynamicsWorld()->updateSingleAabb(blocks[i]);
        }
        rig.world.frame();
        for (size_t i = 0; i < cases.size(); ++i) {
            states[i] += sensors[i]->getState() ? '1' : '0';
        }
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].buttonMode ? "button" : "switch");
        EXPECT_EQ(states[i], cases[i].states);
    }
}

// ---- clicks ------------------------------------------------------------------------------------

// The host clicks each change of its state at the part when its sound is on, and marks the
// change either way. A client's copy clicks the received state on every update while its sound
// is on.
TEST(SensorClicks, OnChangesWhenTheSoundIsOn) {
    SensorWorldRig rig;
    for (bool audio : {true, false}) {
        SCOPED_TRACE(audio ? "sound on" : "sound off");
        PartHooks hooks;
        const btTransform pose =
            caseAt(audio ? 0 : 1, btTransform(btQuaternion::getIdentity(), btVector3(1, 2, 3)));
        auto sensor = rig.addSensor<ScriptedSensor>(pose);
        configure(*sensor, SensorController::DefaultRange, true, audio);
        sensor->markSynced();
        sensor->answers = {true, false};
        for (int i = 0; i < 3; ++i) {
            rig.world.frame();
        }
        const std::vector<std::string> clicks =
            audio ? std::vector<std::string>{"Sensor on", "Sensor off"} : std::vector<std::string>{};
        EXPECT_EQ(hooks.soundNames(), clicks);
        for (const auto& sound : hooks.sounds) {
            expectNear(sound.position, partCentre(pose, *rig.parts.back()));
            EXPECT_TRUE(sound.velocity.isZero());
        }
        EXPECT_TRUE(sensor->isChanged());

        hooks.clear();
        auto copy = makeController<SensorController>(2, false);
        replicate(*sensor, *copy);
        replicate(*sensor, *copy);
        const std::vector<std::string> copyClicks =
            audio ? std::vector<std::string>{"Sensor off", "Sensor off"} : std::vector<std::string>{};
        EXPECT_EQ(hooks.soundNames(), copyClicks);
    }
}

// ---- requests and panel ------------------------------------------------------------------------

// A request carries all three requested values: range (8 bits), button mode, sound. Each setter
// sets only its own; the host takes all three and marks the change. A request cut short changes
// nothing.
TEST(SensorRequests, CarryAllThreeValues) {
    struct Case {
        int range;      // -1: not set
        int buttonMode; // -1: not set
        int audio;      // -1: not set
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {-1, -1, -1, {0x0A, 0xC0}}, {4, -1, -1, {0x04, 0xC0}}, {-1, 0, -1, {0x0A, 0x40}},
        {-1, -1, 0, {0x0A, 0x80}},  {255, 0, 0, {0xFF, 0x00}}, {0, 1, 1, {0x00, 0xC0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.range) + " " + std::to_string(c.buttonMode) + " " +
                     std::to_string(c.audio));
        auto client = makeController<SensorController>(2, false);
        auto host = makeController<SensorController>(2, true);
        host->setAudioEnabled(true); // the host's own requested values play no part
        EXPECT_FALSE(client->hasPendingRequest());
        if (c.range >= 0) {
            client->setRequestedRange(static_cast<uint8_t>(c.range));
        }
        if (c.buttonMode >= 0) {
            client->setButtonMode(c.buttonMode != 0);
        }
        if (c.audio >= 0) {
            client->setAudioEnabled(c.audio != 0);
        }
        if (c.range < 0 && c.buttonMode < 0 && c.audio < 0) {
            client->setAudioEnabled(true);
        }
        EXPECT_TRUE(client->hasPendingRequest());
        EXPECT_EQ(sendRequest(*client, *host), c.bytes);
        EXPECT_FALSE(client->hasPendingRequest());
        EXPECT_EQ(host->getRange(), c.range >= 0 ? c.range : 10);
        EXPECT_EQ(host->isButtonMode(), c.buttonMode != 0);
        EXPECT_EQ(host->isAudioEnabled(), c.audio != 0);
        EXPECT_TRUE(host->isChanged());
        EXPECT_FALSE(client->isChanged());
    }

    auto host = makeController<SensorController>(2, true);
    BitStream cut = jointtest::streamOf({0x04});
    host->deserializeRequestFrom(-1, cut);
    EXPECT_EQ(host->getRange(), 10);
    EXPECT_FALSE(host->isChanged());
}

// A request starts from the copy's current settings: a control the player did not touch asks
// for what the sensor already has (here range 5, switch mode, sound off from the host), so
// pressing "Sound" does not reset the range to its construction value. Once sent, the next
// request starts again from the settings the host answered with.
TEST(SensorRequests, StartFromTheCurrentSettings) {
    struct Case {
        const char* control;
        void (*press)(SensorController&);
        std::vector<uint8_t> bytes;
        bool buttonMode;
        bool audio;
    };
    const std::vector<Case> cases = {
        {"sound on", [](SensorController& s) { s.setAudioEnabled(true); }, {0x05, 0x40}, false, true},
        {"button mode", [](SensorController& s) { s.setButtonMode(true); }, {0x05, 0x80}, true, false},
        {"range 12", [](SensorController& s) { s.setRequestedRange(12); }, {0x0C, 0x00}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        auto host = makeController<SensorController>(2, true);
        auto client = makeController<SensorController>(2, false);
        configure(*host, 5, false, false);
        replicate(*host, *client);
        ASSERT_EQ(client->getRange(), 5);
        c.press(*client);
        EXPECT_EQ(sendRequest(*client, *host), c.bytes);
        EXPECT_EQ(host->getRange(), c.bytes[0]);
        EXPECT_EQ(host->isButtonMode(), c.buttonMode);
        EXPECT_EQ(host->isAudioEnabled(), c.audio);

        // The host's answer comes back; the next press starts from it.
        replicate(*host, *client);
        client->setRequestedRange(7);
        sendRequest(*client, *host);
        EXPECT_EQ(host->getRange(), 7);
        EXPECT_EQ(host->isButtonMode(), c.buttonMode);
        EXPECT_EQ(host->isAudioEnabled(), c.audio);
    }
}

TEST(SensorRequests, UseOpensThePanel) {
    PartHooks hooks;
    auto sensor = makeController<SensorController>(2, false);
    EXPECT_TRUE(sensor->interact(nullptr));
    ASSERT_EQ(hooks.panels.size(), 1u);
    EXPECT_EQ(hooks.panels[0], sensor);
    EXPECT_FALSE(sensor->hasPendingRequest());
}

// ---- outputs -----------------------------------------------------------------------------------

TEST(SensorOutputs, DrivesWhatASwitchDrivesUpTo255AndNoJoints) {
    PartHooks hooks;
    auto sensor = makeController<SensorController>(2, true);
    for (int32_t target = 0; target <= 16; ++target) {
        EXPECT_EQ(sensor->acceptsOutputType(target), ControllerBase::isSignalTarget(target)) << target;
    }
    EXPECT_FALSE(sensor->connectJoint(makeBearing(7)));
    std::vector<std::shared_ptr<InputStub>> linked;
    for (int i = 0; i < 255; ++i) {
        linked.push_back(makeInput(100 + i, ControllerTypeThruster, 0.0f, false));
        ASSERT_TRUE(sensor->connectOutput(linked.back()));
    }
    EXPECT_EQ(sensor->outputCapacity(ControllerTypeThruster), 0);
    ASSERT_EQ(hooks.messages.size(), 1u);
    EXPECT_EQ(hooks.messages[0].text, "This Sensor already has the max number of connections");
    EXPECT_EQ(hooks.messages[0].seconds, 4.0f);
    unlink(sensor);
    EXPECT_EQ(sensor->outputCapacity(ControllerTypeThruster), 255);
}

// ---- layouts -----------------------------------------------------------------------------------

// Creation data: the id. Update data: the links, range (8 bits), then one bit each: button
// mode, sound, state.
TEST(SensorLayout, CreateAndUpdateBytes) {
    PartHooks hooks;
    auto sensor = makeController<SensorController>(12, true);
    EXPECT_EQ(sensor->getTypeId(), 12);
    EXPECT_EQ(sensor->getType(), 8);
    BitStream created;
    sensor->serializeCreate(0, created);
    EXPECT_EQ(jointtest::bytesOf(created), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x0C}));

    struct Case {
        uint8_t range;
        bool buttonMode;
        bool audio;
        uint8_t last;
    };
    for (const Case& c :
         std::vector<Case>{{10, true, true, 0xC0}, {3, false, true, 0x40}, {20, true, false, 0x80}}) {
        SCOPED_TRACE(std::to_string(c.range));
        sensor->setRequestedRange(c.range);
        sensor->setButtonMode(c.buttonMode);
        sensor->setAudioEnabled(c.audio);
        sendRequest(*sensor, *sensor);
        auto copy = makeController<SensorController>(12, false);
        const std::vector<uint8_t> expected = {0xFF, 0xFF, 0xFF, 0xFF,    0xFF,
                                               0xFF, 0xFF, 0xFF, c.range, c.last};
        EXPECT_EQ(replicate(*sensor, *copy), expected);
        EXPECT_EQ(copy->getRange(), c.range);
        EXPECT_EQ(copy->isButtonMode(), c.buttonMode);
        EXPECT_EQ(copy->isAudioEnabled(), c.audio);
    }

    // The state bit, read from bytes: on.
    auto copy = makeController<SensorController>(12, false);
    BitStream on = jointtest::streamOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x20});
    copy->deserializeUpdate(on);
    EXPECT_EQ(copy->getRange(), 5);
    EXPECT_FALSE(copy->isButtonMode());
    EXPECT_FALSE(copy->isAudioEnabled());
    EXPECT_TRUE(copy->getState());
    EXPECT_TRUE(copy->isActive());
    EXPECT_EQ(copy->getValue(), 1.0f);
    EXPECT_EQ(copy->getPoseValue(0), 1.0f);

    // Cut after the range: the flags stay as they were.
    BitStream cut = jointtest::streamOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07});
    copy->deserializeUpdate(cut);
    EXPECT_EQ(copy->getRange(), 7);
    EXPECT_TRUE(copy->getState());
}

// ---- in the running game's frame ---------------------------------------------------------------

// The World task steps the sensor while the physics task casts its ray, through the task
// manager's dispatch, wait and synchronise cycle (run under ThreadSanitizer by the tsan preset):
// a large block falling past the face of a sensor that looks sideways turns it on while it
// passes, which makes the thruster it drives push, and off again once it has fallen by.
TEST(SensorTasks, ABlockFallingPastInTheRealFrameCycle) {
    PartHooks hooks;
    auto physics = makeAligned<Physics>();
    {
        DriveWorld world(physics, 2);
        auto sensorPart = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 11, {1, 0, 0}, {0, 1, 0});
        auto thrusterPart = objtest::makePart({0, 8, 0}, {1, 1, 1}, FacesAll, 12);
        world.addBody<StaticBody>(1, btTransform::getIdentity(), {sensorPart, thrusterPart});
        world.addBody<DynamicBody>(2, phystest::at(2, -0.375f, 3),
                                   {objtest::makePart({0, 0, 0}, {4, 4, 4}, FacesAll, 13)});

        auto sensor = makeController<SensorController>(11);
        world.attach(sensorPart, sensor);
        configure(*sensor, 20);
        auto thruster = makeController<ThrusterController>(12);
        thruster->setLevels({100.0f}, {0.0f});
        world.attach(thrusterPart, thruster);
        ASSERT_TRUE(sensor->connectOutput(thruster));

        Physics& task = *physics;
        parttest::WorldTaskStandIn stepping(*world.registry);
        task.setWorld(&stepping);
        TaskManager tasks;
        std::string states;
        bool pushed = false;
        for (int frame = 0; frame < 80; ++frame) {
            tasks.setDt(PhysicsBase::FixedStep);
            tasks.addTask(&task);
            tasks.addTask(&stepping);
            tasks.dispatchTasks();
            tasks.waitForTasks();
            tasks.synchronizeTasks(PhysicsBase::FixedStep);
            states += sensor->getState() ? '1' : '0';
            pushed = pushed || thruster->isActive();
        }
        task.setWorld(nullptr);

        // Off while the block is above, on while it passes, off once it has gone by.
        EXPECT_EQ(states.front(), '0');
        EXPECT_EQ(states.back(), '0');
        const size_t on = states.find('1');
        ASSERT_NE(on, std::string::npos) << states;
        EXPECT_EQ(states.find('0', on), states.find_last_of('1') + 1) << states;
        EXPECT_TRUE(pushed);
        EXPECT_LT(world.simulated(2)->getCenterOfMassPosition().z(), -2.0f);
        EXPECT_EQ(hooks.soundNames(), (std::vector<std::string>{"Sensor on", "Sensor off"}));
    }
    physics->shutdown();
}
