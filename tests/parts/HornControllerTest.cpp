// The horn: its sound follows the input's edges and ends on its key-off cue, its level and pose
// follow the input at 10 per second, and its pitch travels in requests and update data.

#include "SoundTestSupport.h"

#include "parts/sound/HornController.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace drivetest;
using namespace soundtest;

namespace {

constexpr float Nan = std::numeric_limits<float>::quiet_NaN();
constexpr float Infinity = std::numeric_limits<float>::infinity();

std::vector<uint8_t> pitchBytes(float pitch) {
    return written([&](BitStream& s) { s.write(pitch); });
}

} // namespace

// ---- sound -------------------------------------------------------------------------------------

// Through the registry's frames: the sound starts when the input turns on, is left alone while
// it stays on, and gets one key-off when it turns off; it sits at the part, faces the way the
// part does and carries the pitch.
TEST(HornSound, FollowsTheInputsEdgesAtThePart) {
    SoundHook audio;
    SoundRig<HornController> rig(makeController<HornController>(2));
    ASSERT_EQ(audio.names, std::vector<std::string>{"Horn"});
    const std::shared_ptr<SoundEvent> sound = audio.event("Horn");
    EXPECT_EQ(rig.controller->getSoundName(), "Horn");

    rig.world.frame();
    EXPECT_TRUE(sound->calls.empty());
    EXPECT_TRUE(sound->cues.empty());

    rig.input->active = true;
    rig.world.frame();
    rig.world.frame();
    EXPECT_EQ(sound->calls, std::vector<std::string>{"start"});
    EXPECT_EQ(sound->parameters.at("pitch"), 0.5f);
    expectPlacedFacingDown(*sound, rig.partPosition());

    rig.input->active = false;
    rig.world.frame();
    rig.world.frame();
    EXPECT_EQ(sound->cues, (std::vector<std::pair<int, bool>>{{0, true}}));
    EXPECT_EQ(sound->calls, std::vector<std::string>{"start"});

    rig.controller->stopAudio();
    EXPECT_EQ(sound->calls, (std::vector<std::string>{"start", "release"}));
}

// A new input is judged from scratch: a horn whose old input was on sounds anew when the new
// one is on. A horn whose input goes away while it sounds falls silent on its tail.
TEST(HornSound, InputsComingAndGoing) {
    SoundHook audio;
    auto horn = makeController<HornController>(2);
    const std::shared_ptr<SoundEvent> sound = audio.event("Horn");
    auto first = makeInput(5, ControllerTypeLever, 0.0f, true);
    ASSERT_TRUE(first->connectOutput(horn));
    horn->step(0.025f);
    EXPECT_EQ(countCalls(*sound, "start"), 1);

    ASSERT_TRUE(first->disconnectOutput(horn));
    auto second = makeInput(6, ControllerTypeButton, 0.0f, true);
    ASSERT_TRUE(second->connectOutput(horn));
    EXPECT_FALSE(horn->wasInputOn());
    horn->step(0.025f);
    EXPECT_EQ(countCalls(*sound, "start"), 2);
    EXPECT_TRUE(sound->cues.empty());

    // A refused second input leaves the state of the first alone.
    auto third = makeInput(7, ControllerTypeButton, 0.0f, true);
    EXPECT_FALSE(third->connectOutput(horn));
    EXPECT_TRUE(horn->wasInputOn());

    ASSERT_TRUE(second->disconnectOutput(horn));
    horn->step(0.025f);
    EXPECT_EQ(sound->cues, (std::vector<std::pair<int, bool>>{{0, true}}));
    EXPECT_FALSE(horn->wasInputOn());
    horn->step(0.025f);
    EXPECT_EQ(sound->cues.size(), 1u);
    EXPECT_EQ(countCalls(*sound, "start"), 2);

    // Taken away and given back between two steps while on: one sound, still held, ends once.
    ASSERT_TRUE(first->connectOutput(horn));
    horn->step(0.025f);
    ASSERT_TRUE(first->disconnectOutput(horn));
    auto off = makeInput(8, ControllerTypeLever, 0.0f, false);
    ASSERT_TRUE(off->connectOutput(horn));
    horn->step(0.025f);
    EXPECT_EQ(sound->cues.size(), 2u);
    unlink(horn);
}

// ---- level and pose ----------------------------------------------------------------------------

// The pose weight rises from 0 to 1 in 0.1 s after the input turns on and falls back in 0.1 s
// after it turns off; it moves only when the frame is synchronised. A horn without any audio
// animates all the same.
TEST(HornLevel, PoseFollowsTheInputInATenthOfASecond) {
    for (bool withAudio : {true, false}) {
        SCOPED_TRACE(withAudio ? "with audio" : "without audio");
        std::unique_ptr<SoundHook> audio = withAudio ? std::make_unique<SoundHook>() : nullptr;
        SoundRig<HornController> rig(makeController<HornController>(2));
        EXPECT_EQ(rig.controller->getSound() != nullptr, withAudio);
        EXPECT_EQ(rig.controller->getPoseCount(), 1);
        rig.input->active = true;
        const std::vector<float> rising = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
        for (float expected : rising) {
            rig.world.frame();
            EXPECT_FLOAT_EQ(rig.controller->getPoseValue(0), expected);
        }
        rig.input->active = false;
        const std::vector<float> falling = {0.75f, 0.5f, 0.25f, 0.0f, 0.0f};
        for (float expected : falling) {
            rig.world.frame();
            EXPECT_FLOAT_EQ(rig.controller->getPoseValue(0), expected);
        }
    }
}

TEST(HornLevel, MovesAtTenPerSecondOfFrameTimeWithinItsRange) {
    struct Case {
        bool on;
        std::vector<float> frames;
        float level;
    };
    const std::vector<Case> cases = {
        {true, {0.01f}, 0.1f},
        {true, {0.03f, 0.03f}, 0.6f},
        {true, {1.0f}, 1.0f},
        {false, {1.0f}, 0.0f},
        {true, {0.05f, -0.5f}, 0.5f},         // a negative frame time changes nothing
        {true, {0.05f, Nan, Infinity}, 0.5f}, // nor one that is not a finite number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.frames));
        auto horn = makeController<HornController>(2);
        auto input = makeInput(5, ControllerTypeLever, 0.0f, c.on);
        ASSERT_TRUE(input->connectOutput(horn));
        horn->step(0.025f);
        for (float dt : c.frames) {
            horn->update(dt);
        }
        EXPECT_FLOAT_EQ(horn->getLevel(), c.level);
        EXPECT_EQ(horn->getShownLevel(), 0.0f);
        horn->synchronize();
        EXPECT_FLOAT_EQ(horn->getPoseValue(0), c.level);
        unlink(horn);
    }
}

// ---- settings ----------------------------------------------------------------------------------

TEST(HornLayout, CreateUpdateAndRequestGoldenBytes) {
    auto host = makeController<HornController>(11);
    EXPECT_EQ(host->getTypeId(), 15);
    EXPECT_EQ(host->getType(), 11);
    EXPECT_EQ(written([&](BitStream& s) { host->serializeCreate(0, s); }),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x0B}));
    // Complete: empty link lists, then the pitch 0.5.
    EXPECT_EQ(written([&](BitStream& s) { host->serializeUpdate(0, s, true); }),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x00, 0x00, 0x00}));

    // A player asks for 0.7: four bytes, applied on the host, which then sends it.
    auto client = makeController<HornController>(11, false);
    client->setPitch(0.7f);
    EXPECT_TRUE(client->hasPendingRequest());
    const std::vector<uint8_t> request = written([&](BitStream& s) { client->serializeRequest(s); });
    EXPECT_EQ(request, (std::vector<uint8_t>{0x3F, 0x33, 0x33, 0x33}));
    client->clearPendingRequest();
    EXPECT_FALSE(client->hasPendingRequest());

    host->markSynced();
    requestTo(*host, request);
    EXPECT_FLOAT_EQ(host->getPitch(), 0.7f);
    EXPECT_EQ(host->getSyncState(), 4);
    const std::vector<uint8_t> update = written([&](BitStream& s) { host->serializeUpdate(0, s, false); });
    EXPECT_EQ(update, unchangedLinksThen({0x3F, 0x33, 0x33, 0x33}));

    updateTo(*client, update);
    EXPECT_FLOAT_EQ(client->getPitch(), 0.7f);
    EXPECT_EQ(client->getRevision(), 1);

    SoundHook audio;
    auto played = makeController<HornController>(11, false);
    updateTo(*played, update);
    auto input = makeInput(5, ControllerTypeLever, 0.0f, true);
    ASSERT_TRUE(input->connectOutput(played));
    played->step(0.025f);
    EXPECT_FLOAT_EQ(audio.event("Horn")->parameters.at("pitch"), 0.7f);
    unlink(played);
}

TEST(HornLayout, UseOpensThePanel) {
    MessageHook hud;
    auto horn = makeController<HornController>(2);
    EXPECT_TRUE(horn->interact(nullptr));
    ASSERT_EQ(hud.opened.size(), 1u);
    EXPECT_EQ(hud.opened[0], horn);
}

// ---- pitches from data stay within 0..1 --------------------------------------------------------

TEST(HornMends, PitchesFromDataAreBounded) {
    struct Case {
        float received;
        float requested; // what the host keeps of a request (refused: 0.5 stays)
        float updated;   // what a replica keeps of update data
        float asked;     // what setPitch asks for (NaN: nothing)
    };
    const std::vector<Case> cases = {
        {0.0f, 0.0f, 0.0f, 0.0f},      {1.0f, 1.0f, 1.0f, 1.0f},  {0.3f, 0.3f, 0.3f, 0.3f},
        {1.5f, 0.5f, 1.0f, 1.0f},      {-0.1f, 0.5f, 0.0f, 0.0f}, {Infinity, 0.5f, 1.0f, 1.0f},
        {-Infinity, 0.5f, 0.0f, 0.0f}, {Nan, 0.5f, 0.5f, Nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        auto host = makeController<HornController>(2);
        host->markSynced();
        requestTo(*host, pitchBytes(c.received));
        EXPECT_EQ(host->getPitch(), c.requested);
        EXPECT_EQ(host->getSyncState(), c.requested == c.received ? 4 : 0);

        auto replica = makeController<HornController>(2, false);
        updateTo(*replica, unchangedLinksThen(pitchBytes(c.received)));
        EXPECT_EQ(replica->getPitch(), c.updated);

        auto client = makeController<HornController>(2, false);
        client->setPitch(c.received);
        EXPECT_EQ(client->hasPendingRequest(), !std::isnan(c.asked));
        if (client->hasPendingRequest()) {
            EXPECT_EQ(client->getRequestedPitch(), c.asked);
        }
    }
    // A request cut short changes nothing.
    auto host = makeController<HornController>(2);
    host->markSynced();
    requestTo(*host, {0x3F, 0x33});
    EXPECT_EQ(host->getPitch(), 0.5f);
    EXPECT_EQ(host->getSyncState(), 0);
}
