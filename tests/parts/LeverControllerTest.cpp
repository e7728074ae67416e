// The switch: flipping by request on the host and on every copy, its click and when it stays
// silent, the message of an unconnected switch, its outputs, the lift, and its layouts. What
// the button shares with it (messages, click rule, capacity) is checked for both kinds here.

#include "DriveTestSupport.h"
#include "SwitchTestSupport.h"

#include "parts/logic/ButtonController.h"
#include "parts/logic/LeverController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace drivetest;
using switchtest::PartHooks;
using switchtest::replicate;
using switchtest::sendRequest;

namespace {

std::shared_ptr<LeverController> makeKind(int32_t type, int32_t id, bool authoritative) {
    if (type == ControllerTypeButton) {
        return makeController<ButtonController>(id, authoritative);
    }
    return makeController<LeverController>(id, authoritative);
}

std::string kindName(int32_t type) {
    return type == ControllerTypeButton ? "Button" : "Switch";
}

// Links `count` stand-ins of the type as outputs; answers them for the clean-up.
std::vector<std::shared_ptr<InputStub>> linkOutputs(ControllerBase& part, int32_t type, int count,
                                                    int32_t firstId = 100) {
    std::vector<std::shared_ptr<InputStub>> linked;
    for (int i = 0; i < count; ++i) {
        linked.push_back(makeInput(firstId + i, type, 0.0f, false));
        EXPECT_TRUE(part.connectOutput(linked.back()));
    }
    return linked;
}

} // namespace

// ---- use ---------------------------------------------------------------------------------------

// The player's use asks the host; the host flips, marks the change and clicks; the update flips
// the copy, which clicks again. Twice gives on, then off.
TEST(SwitchUse, UsedTwiceFlipsOnThenOffOnHostAndCopy) {
    PartHooks hooks;
    auto host = makeController<LeverController>(4, true);
    auto copy = makeController<LeverController>(4, false);
    const std::vector<bool> expected = {true, false};
    for (bool on : expected) {
        SCOPED_TRACE(on ? "on" : "off");
        hooks.clear();
        EXPECT_FALSE(copy->hasPendingRequest());
        EXPECT_TRUE(copy->interact(nullptr));
        EXPECT_TRUE(copy->hasPendingRequest());
        EXPECT_TRUE(sendRequest(*copy, *host).empty()); // the switch's request carries nothing
        EXPECT_FALSE(copy->hasPendingRequest());

        EXPECT_EQ(host->getState(), on);
        EXPECT_EQ(host->isActive(), on);
        EXPECT_EQ(host->getValue(), on ? 1.0f : 0.0f);
        EXPECT_EQ(host->getPoseValue(0), on ? 1.0f : 0.0f);
        EXPECT_TRUE(host->isChanged());
        EXPECT_EQ(copy->getState(), !on); // the copy waits for the update

        replicate(*host, *copy);
        EXPECT_EQ(copy->getState(), on);
        EXPECT_FALSE(copy->isChanged()); // only the host marks changes
        const std::string click = on ? "Lever on" : "Lever off";
        EXPECT_EQ(hooks.soundNames(), (std::vector<std::string>{click, click}));
    }
    EXPECT_EQ(host->getPoseCount(), 1);
}

// A part that drives nothing says so for 4 seconds and still asks: the host flips it and it
// clicks. A connected one says nothing.
TEST(SwitchUse, AnUnconnectedPartSaysSoAndStillAsks) {
    for (int32_t type : {ControllerTypeLever, ControllerTypeButton}) {
        SCOPED_TRACE(kindName(type));
        PartHooks hooks;
        auto host = makeKind(type, 4, true);
        auto copy = makeKind(type, 4, false);
        EXPECT_TRUE(copy->interact(nullptr));
        ASSERT_EQ(hooks.messages.size(), 1u);
        EXPECT_EQ(hooks.messages[0].text, "This " + kindName(type) + " is not connected to anything");
        EXPECT_EQ(hooks.messages[0].seconds, 4.0f);
        sendRequest(*copy, *host);
        EXPECT_TRUE(host->getState());
        EXPECT_EQ(hooks.sounds.size(), 1u);

        hooks.clear();
        const auto linked = linkOutputs(*copy, ControllerTypeHorn, 1);
        EXPECT_TRUE(copy->interact(nullptr));
        EXPECT_TRUE(hooks.messages.empty());
        EXPECT_TRUE(copy->hasPendingRequest());
        unlink(copy);
    }
}

// ---- click -------------------------------------------------------------------------------------

// The click plays unless every part driven is a tone block (and the part drives something).
TEST(SwitchClick, SilentOnlyWhenDrivingNothingButToneBlocks) {
    struct Case {
        std::vector<int32_t> outputs;
        bool clicks;
    };
    const std::vector<Case> cases = {
        {{}, true},
        {{ControllerTypeTone}, false},
        {{ControllerTypeTone, ControllerTypeTone}, false},
        {{ControllerTypeTone, ControllerTypePetrolMotor}, true},
        {{ControllerTypeHorn}, true},
    };
    for (int32_t type : {ControllerTypeLever, ControllerTypeButton}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(kindName(type) + " driving " + std::to_string(c.outputs.size()));
            PartHooks hooks;
            auto host = makeKind(type, 4, true);
            std::vector<std::shared_ptr<InputStub>> linked;
            int32_t id = 100;
            for (int32_t outputType : c.outputs) {
                linked.push_back(makeInput(id++, outputType, 0.0f, false));
                ASSERT_TRUE(host->connectOutput(linked.back()));
            }
            BitStream press;
            press.write(false);
            BitStream in(press.getData(), press.getNumberOfBytesUsed(), false);
            host->deserializeRequestFrom(-1, in);
            ASSERT_TRUE(host->getState());
            EXPECT_EQ(hooks.sounds.size(), c.clicks ? 1u : 0u);
            if (c.clicks) {
                EXPECT_EQ(hooks.sounds[0].event, type == ControllerTypeButton ? "Button on" : "Lever on");
            }
            hooks.clear();
            host->playClick();
            EXPECT_EQ(hooks.sounds.size(), c.clicks ? 1u : 0u);
            unlink(host);
        }
    }
}

// The click sounds at the part's centre on its simulated body, without velocity; a body
// without physics stands at the identity.
TEST(SwitchClick, SoundsAtThePartWithoutVelocity) {
    PartHooks hooks;
    DriveWorld world;
    const btTransform pose(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI), btVector3(10, 20, 30));
    auto part = objtest::makePart({4, 0, 0}, {1, 1, 1}, FacesAll, 2);
    world.addBody<StaticBody>(3, pose, {objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 1), part});
    auto lever = makeController<LeverController>(2, true);
    world.attach(part, lever);

    BitStream none;
    lever->deserializeRequestFrom(-1, none);
    ASSERT_EQ(hooks.sounds.size(), 1u);
    const btVector3 expected = pose * btVector3(1.125f, 0.125f, 0.125f);
    EXPECT_LT((hooks.sounds[0].position - expected).length(), 1e-4f);
    EXPECT_TRUE(hooks.sounds[0].velocity.isZero());

    // A body that has no physics.
    auto loose = objtest::makePart({4, 0, 8}, {1, 1, 1}, FacesAll, 6);
    std::shared_ptr<RigidBody> body = objtest::makeBody<StaticBody>(5, pose);
    body->addChildShape(loose);
    auto other = makeController<LeverController>(6, true);
    loose->setController(other);
    hooks.clear();
    other->playClick();
    ASSERT_EQ(hooks.sounds.size(), 1u);
    EXPECT_LT((hooks.sounds[0].position - btVector3(1.125f, 0.125f, 2.125f)).length(), 1e-5f);
    loose->removeController();
}

// ---- outputs and joints ------------------------------------------------------------------------

TEST(SwitchOutputs, DrivesTheSwitchableKindsUpTo255AndNoJoints) {
    const std::vector<int32_t> accepted = {1, 2, 5, 9, 10, 11, 12, 13, 14};
    for (int32_t type : {ControllerTypeLever, ControllerTypeButton}) {
        SCOPED_TRACE(kindName(type));
        PartHooks hooks;
        auto part = makeKind(type, 4, true);
        for (int32_t target = 0; target <= 16; ++target) {
            const bool takes = std::find(accepted.begin(), accepted.end(), target) != accepted.end();
            EXPECT_EQ(part->acceptsOutputType(target), takes) << target;
            EXPECT_EQ(part->outputCapacity(target), takes ? 255 : 0) << target;
        }
        auto bearing = makeBearing(7);
        EXPECT_FALSE(part->connectJoint(bearing));
        EXPECT_TRUE(part->getJoints().empty());
        EXPECT_EQ(part->jointCapacity(1), 0);

        const auto linked = linkOutputs(*part, ControllerTypeHorn, 254);
        EXPECT_EQ(part->outputCapacity(ControllerTypeHorn), 1);
        EXPECT_TRUE(hooks.messages.empty());
        const auto last = linkOutputs(*part, ControllerTypeTone, 1, 1000);
        EXPECT_EQ(part->outputCapacity(ControllerTypeHorn), 0);
        ASSERT_EQ(hooks.messages.size(), 1u);
        EXPECT_EQ(hooks.messages[0].text,
                  "This " + kindName(type) + " already has the max number of connections");
        EXPECT_EQ(hooks.messages[0].seconds, 4.0f);
        EXPECT_EQ(part->outputCapacity(ControllerTypeSeat), 0); // not taken: no message
        EXPECT_EQ(hooks.messages.size(), 1u);
        unlink(part);
    }
}

// ---- lift --------------------------------------------------------------------------------------

// Put on a lift, the host's copy of an on part turns off and marks the change, silently; an
// off part and a client's copy stay as they are.
TEST(SwitchLift, DeactivateTurnsTheHostCopyOff) {
    struct Case {
        bool authoritative;
        bool on;
        bool onAfter;
        bool changed;
    };
    const std::vector<Case> cases = {
        {true, true, false, true}, {true, false, false, false}, {false, true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.authoritative ? "host " : "copy ") + (c.on ? "on" : "off"));
        PartHooks hooks;
        auto lever = makeController<LeverController>(4, c.authoritative);
        lever->setState(c.on);
        lever->deactivate();
        EXPECT_EQ(lever->getState(), c.onAfter);
        EXPECT_EQ(lever->isChanged(), c.changed);
        EXPECT_TRUE(hooks.sounds.empty());
    }
}

// ---- layouts -----------------------------------------------------------------------------------

// Creation data: the id. Update data: the links (both counts 0xFFFFFFFF while unchanged), then
// the state as one bit.
TEST(SwitchLayout, CreateAndUpdateBytes) {
    PartHooks hooks;
    auto lever = makeController<LeverController>(4, true);
    BitStream created;
    lever->serializeCreate(0, created);
    EXPECT_EQ(jointtest::bytesOf(created), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x04}));
    EXPECT_EQ(lever->getTypeId(), 11);
    EXPECT_EQ(lever->getType(), 7);

    const auto linked = linkOutputs(*lever, ControllerTypeLogic, 1, 9);
    lever->setState(true);
    auto copy = makeController<LeverController>(4, false);
    const std::vector<uint8_t> full = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                       0x09, 0x00, 0x00, 0x00, 0x00, 0x80};
    EXPECT_EQ(replicate(*lever, *copy), full);
    EXPECT_TRUE(copy->getState());

    lever->setState(false);
    const std::vector<uint8_t> unchanged = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(replicate(*lever, *copy), unchanged);
    EXPECT_FALSE(copy->getState());

    // Update data cut before the state leaves it as it is and still clicks.
    copy->setState(true);
    hooks.clear();
    BitStream cut = jointtest::streamOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    copy->deserializeUpdate(cut);
    EXPECT_TRUE(copy->getState());
    EXPECT_EQ(hooks.soundNames(), (std::vector<std::string>{"Lever on"}));
    unlink(lever);
}
