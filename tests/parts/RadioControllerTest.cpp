// The radio: use and its refusals, the host's toggle, playing by its own state or by its
// input's, the start on the audio clock, the fade, and its layouts.

#include "SoundTestSupport.h"

#include "parts/sound/RadioController.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace drivetest;
using namespace soundtest;

namespace {

// The client asks, the server hands the (empty) request to the host.
void useThrough(RadioController& client, RadioController& host) {
    ASSERT_TRUE(client.hasPendingRequest());
    const std::vector<uint8_t> request = written([&](BitStream& s) { client.serializeRequest(s); });
    EXPECT_TRUE(request.empty());
    client.clearPendingRequest();
    requestTo(host, request);
}

} // namespace

// ---- use ---------------------------------------------------------------------------------------

TEST(RadioUse, AsksUnlessAButtonSwitchOrSensorDrivesIt) {
    struct Case {
        int32_t inputType; // 0: no input
        bool asks;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {0, true, ""},
        {ControllerTypeButton, false, "This Radio is connected to a Button"},
        {ControllerTypeLever, false, "This Radio is connected to a Switch"},
        {ControllerTypeSensor, false, "This Radio is connected to a Sensor"},
        {ControllerTypeLogic, true, ""},
        {ControllerTypeTimer, true, ""},
        {ControllerTypeSeat, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputType);
        MessageHook hud;
        auto radio = makeController<RadioController>(4, false);
        auto input = makeInput(5, c.inputType, 0.0f, false);
        if (c.inputType != 0) {
            ASSERT_TRUE(input->connectOutput(radio));
        }
        EXPECT_TRUE(radio->interact(nullptr));
        EXPECT_EQ(radio->hasPendingRequest(), c.asks);
        if (c.shown.empty()) {
            EXPECT_TRUE(hud.shown.empty());
        } else {
            EXPECT_EQ(hud.shown, (std::vector<std::pair<std::string, float>>{{c.shown, 4.0f}}));
        }
        EXPECT_TRUE(hud.opened.empty());
        unlink(radio);
    }
}

// Every request flips the host's state and marks the change; the update carries it back.
TEST(RadioUse, TheHostFlipsTheStateAndSendsIt) {
    auto host = makeController<RadioController>(4);
    auto client = makeController<RadioController>(4, false);
    const std::vector<bool> states = {true, false, true};
    for (bool expected : states) {
        host->markSynced();
        ASSERT_TRUE(client->interact(nullptr));
        useThrough(*client, *host);
        EXPECT_EQ(host->isActive(), expected);
        EXPECT_EQ(host->getSyncState(), 4);
        updateTo(*client, written([&](BitStream& s) { host->serializeUpdate(0, s, false); }));
        EXPECT_EQ(client->isActive(), expected);
    }
}

// ---- sound -------------------------------------------------------------------------------------

// Through the registry's frames: a radio turned on starts its sound on the audio clock at the
// part, plays on, and fades when turned off.
TEST(RadioSound, PlaysWhileOnAndFadesWhenOff) {
    SoundHook audio;
    SoundRig<RadioController> rig(makeController<RadioController>(2));
    unlink(rig.input); // no input: the radio's own state decides
    ASSERT_EQ(audio.names, std::vector<std::string>{"Radio"});
    const std::shared_ptr<SoundEvent> sound = audio.event("Radio");

    rig.world.frame();
    EXPECT_TRUE(sound->calls.empty());
    requestTo(*rig.controller, {});
    rig.world.frame();
    rig.world.frame();
    EXPECT_EQ(sound->calls, (std::vector<std::string>{"start", "syncToClock"}));
    expectPlacedFacingDown(*sound, rig.partPosition());

    requestTo(*rig.controller, {});
    rig.world.frame();
    rig.world.frame();
    EXPECT_EQ(sound->calls, (std::vector<std::string>{"start", "syncToClock", "stop(fade)"}));
    EXPECT_TRUE(sound->cues.empty());

    rig.controller->stopAudio();
    EXPECT_EQ(sound->calls.back(), "release");
}

// A radio driven by a logic gate can still be toggled by use, but plays only by the gate's
// state.
TEST(RadioSound, AnInputDecidesOverTheOwnState) {
    struct Case {
        bool on;
        bool inputActive;
        bool plays;
    };
    const std::vector<Case> cases = {
        {true, false, false},
        {false, true, true},
        {true, true, true},
        {false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.on ? "on" : "off") + (c.inputActive ? ", gate on" : ", gate off"));
        SoundHook audio;
        auto radio = makeController<RadioController>(4);
        auto gate = makeInput(5, ControllerTypeLogic, 0.0f, c.inputActive);
        ASSERT_TRUE(gate->connectOutput(radio));
        ASSERT_TRUE(radio->interact(nullptr));
        if (c.on) {
            requestTo(*radio, {});
        }
        EXPECT_EQ(radio->isActive(), c.on);
        radio->step(0.025f);
        EXPECT_EQ(audio.event("Radio")->isPlaying(), c.plays);
        unlink(radio);
    }
}

// Two radios started at different times each put their sound on the audio clock right after
// starting it, so they play the same moment of the track; a playing radio does not restart.
TEST(RadioSound, EveryStartJoinsTheAudioClock) {
    SoundHook audio;
    auto first = makeController<RadioController>(4);
    auto second = makeController<RadioController>(6);
    first->setOn(true);
    first->step(0.025f);
    first->step(0.025f);
    second->setOn(true);
    second->step(0.025f);
    for (const auto& sound : audio.events) {
        EXPECT_EQ(sound->calls, (std::vector<std::string>{"start", "syncToClock"}));
    }
    // A sound that stopped by itself is started again, on the clock.
    audio.events[0]->active = false;
    first->step(0.025f);
    EXPECT_EQ(countCalls(*audio.events[0], "syncToClock"), 2);
}

TEST(RadioSound, WithoutAnEventNothingHappens) {
    auto radio = makeController<RadioController>(4);
    EXPECT_EQ(radio->getSound(), nullptr);
    radio->setOn(true);
    radio->step(0.025f);
    radio->stopAudio();
    EXPECT_TRUE(radio->isActive());
}

// ---- layouts -----------------------------------------------------------------------------------

TEST(RadioLayout, CreateAndUpdateGoldenBytes) {
    auto host = makeController<RadioController>(10);
    EXPECT_EQ(host->getTypeId(), 14);
    EXPECT_EQ(host->getType(), 10);
    EXPECT_EQ(written([&](BitStream& s) { host->serializeCreate(0, s); }),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x0A}));
    host->markSynced();
    EXPECT_EQ(written([&](BitStream& s) { host->serializeUpdate(0, s, false); }), unchangedLinksThen({0x00}));
    host->setOn(true);
    EXPECT_EQ(written([&](BitStream& s) { host->serializeUpdate(0, s, false); }), unchangedLinksThen({0x80}));
    EXPECT_EQ(written([&](BitStream& s) { host->serializeUpdate(0, s, true); }),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0x80}));

    // An update without the state's bit leaves the state as it is.
    struct Case {
        std::vector<uint8_t> bytes;
        bool on;
    };
    const std::vector<Case> cases = {
        {unchangedLinksThen({0x80}), true},
        {unchangedLinksThen({0x00}), false},
        {std::vector<uint8_t>(8, 0xFF), true},
    };
    for (const Case& c : cases) {
        auto replica = makeController<RadioController>(10, false);
        replica->setOn(true);
        updateTo(*replica, c.bytes);
        EXPECT_EQ(replica->isActive(), c.on);
        EXPECT_EQ(replica->getRevision(), 1);
    }
}
