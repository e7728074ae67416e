// The tone block: the sounds its part lists, the one it plays by its index on every copy, its
// volume, and its three settings in update data and requests.

#include "SoundTestSupport.h"

#include "parts/sound/ToneController.h"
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

const std::vector<std::string> drumSounds = {"Tone - Kick", "Tone - Snare", "Tone - Hat"};

// A tone filled as the part database fills it.
std::shared_ptr<ToneController> makeTone(int32_t id = 12, bool authoritative = true,
                                         const std::vector<std::string>& sounds = drumSounds) {
    auto tone = makeController<ToneController>(id, authoritative);
    for (const std::string& name : sounds) {
        tone->addSound(name);
    }
    tone->setPanelLayout("ToneGui_Drum.layout");
    return tone;
}

std::vector<uint8_t> settingsBytes(uint8_t index, float pitch, uint8_t volume) {
    return written([&](BitStream& s) {
        s.write(index);
        s.write(pitch);
        s.write(volume);
    });
}

} // namespace

// ---- the part's sounds -------------------------------------------------------------------------

// The list keeps the part database's order; the tone plays the sound its index names and keeps
// the one it has when the index names none (three sounds, index 5).
TEST(ToneSounds, TheIndexNamesTheSoundPlayed) {
    SoundHook audio;
    auto tone = makeTone();
    EXPECT_EQ(audio.names, (std::vector<std::string>{"Horn", "Tone - Kick", "Tone - Snare", "Tone - Hat"}));
    EXPECT_EQ(tone->getSoundCount(), 3u);
    EXPECT_EQ(tone->getSoundName(), "Tone - Kick");
    EXPECT_EQ(tone->getSound(), audio.event("Tone - Kick"));
    EXPECT_EQ(tone->getPanelLayout(), "ToneGui_Drum.layout");

    struct Case {
        uint8_t index;
        std::string playing;
    };
    const std::vector<Case> cases = {
        {2, "Tone - Hat"}, {5, "Tone - Hat"}, {1, "Tone - Snare"}, {3, "Tone - Snare"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.index));
        tone->setSoundIndex(c.index);
        EXPECT_EQ(tone->getSoundIndex(), c.index);
        EXPECT_EQ(tone->getSoundName(), c.playing);
    }

    // An index set before the list is filled picks its sound as the list reaches it; until then
    // the tone plays the horn's sound.
    auto late = makeController<ToneController>(13);
    late->setSoundIndex(1);
    EXPECT_EQ(late->getSoundName(), "Horn");
    late->addSound("Tone - Kick");
    EXPECT_EQ(late->getSoundName(), "Horn");
    late->addSound("Tone - Snare");
    EXPECT_EQ(late->getSoundName(), "Tone - Snare");
}

TEST(ToneSounds, WithoutAudioTheListKeepsItsPlaces) {
    auto tone = makeTone();
    EXPECT_EQ(tone->getSoundCount(), 3u);
    EXPECT_EQ(tone->getSound(), nullptr);
    EXPECT_EQ(tone->getSoundName(), "");
    // A request naming the third sound is still a setting the tone has.
    tone->markSynced();
    requestTo(*tone, settingsBytes(2, 0.5f, 50));
    EXPECT_EQ(tone->getSoundIndex(), 2);
    EXPECT_EQ(tone->getSyncState(), 4);
}

// Through the registry's frames: the tone plays its sound at its volume (80 plays at 0.8, 0
// silently but still animated) with its pitch, and ends it on the key-off.
TEST(ToneSounds, PlaysAtItsVolumeAndPitch) {
    struct Case {
        uint8_t volume;
        float played;
    };
    for (const Case& c : std::vector<Case>{{80, 0.8f}, {0, 0.0f}, {100, 1.0f}}) {
        SCOPED_TRACE(static_cast<int>(c.volume));
        SoundHook audio;
        auto tone = makeTone();
        updateTo(*tone, unchangedLinksThen(settingsBytes(1, 0.25f, c.volume)));
        SoundRig<ToneController> rig(tone);
        const std::shared_ptr<SoundEvent> snare = audio.event("Tone - Snare");
        rig.input->active = true;
        rig.world.frame();
        EXPECT_EQ(snare->calls, std::vector<std::string>{"start"});
        ASSERT_FALSE(snare->volumes.empty());
        EXPECT_FLOAT_EQ(snare->volumes.back(), c.played);
        EXPECT_EQ(snare->parameters.at("pitch"), 0.25f);
        expectPlacedFacingDown(*snare, rig.partPosition());
        EXPECT_FLOAT_EQ(tone->getPoseValue(0), 0.25f);
        rig.input->active = false;
        rig.world.frame();
        EXPECT_EQ(snare->cues, (std::vector<std::pair<int, bool>>{{0, true}}));
        for (const char* other : {"Horn", "Tone - Kick", "Tone - Hat"}) {
            EXPECT_TRUE(audio.event(other)->calls.empty()) << other;
        }
    }
}

// A sound switched while it sounds ends on its tail and the new one takes over; stopping the
// tone releases every sound it made.
TEST(ToneSounds, SwitchingWhileSoundingHandsOver) {
    SoundHook audio;
    auto tone = makeTone(12, false);
    auto input = makeInput(5, ControllerTypeLever, 0.0f, true);
    ASSERT_TRUE(input->connectOutput(tone));
    tone->step(0.025f);
    const std::shared_ptr<SoundEvent> kick = audio.event("Tone - Kick");
    const std::shared_ptr<SoundEvent> hat = audio.event("Tone - Hat");
    EXPECT_EQ(kick->calls, std::vector<std::string>{"start"});

    updateTo(*tone, unchangedLinksThen(settingsBytes(2, 0.5f, 50)));
    tone->step(0.025f);
    EXPECT_EQ(kick->cues, (std::vector<std::pair<int, bool>>{{0, true}}));
    EXPECT_EQ(hat->calls, std::vector<std::string>{"start"});
    tone->step(0.025f);
    EXPECT_EQ(hat->calls.size(), 1u);

    tone->stopAudio();
    for (const auto& event : audio.events) {
        EXPECT_EQ(countCalls(*event, "release"), 1);
    }
    unlink(tone);
}

// ---- settings ----------------------------------------------------------------------------------

TEST(ToneLayout, UpdateAndRequestGoldenBytes) {
    SoundHook audio;
    auto host = makeTone();
    EXPECT_EQ(host->getTypeId(), 16);
    EXPECT_EQ(host->getType(), 12);
    EXPECT_EQ(host->getVolume(), 50);
    EXPECT_EQ(written([&](BitStream& s) { host->serializeCreate(0, s); }),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x0C}));
    // Complete: empty link lists, index 0, pitch 0.5, volume 50.
    EXPECT_EQ(written([&](BitStream& s) { host->serializeUpdate(0, s, true); }),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x32}));

    // A client that shows the hat asks for pitch 0.25 and volume 80: its request carries the
    // sound it plays.
    auto client = makeTone(12, false);
    updateTo(*client, unchangedLinksThen(settingsBytes(2, 0.5f, 50)));
    client->setPitch(0.25f);
    client->setVolume(80);
    EXPECT_TRUE(client->hasPendingRequest());
    const std::vector<uint8_t> request = written([&](BitStream& s) { client->serializeRequest(s); });
    EXPECT_EQ(request, (std::vector<uint8_t>{0x02, 0x3E, 0x80, 0x00, 0x00, 0x50}));

    host->markSynced();
    requestTo(*host, request);
    EXPECT_EQ(host->getSoundIndex(), 2);
    EXPECT_EQ(host->getPitch(), 0.25f);
    EXPECT_EQ(host->getVolume(), 80);
    EXPECT_EQ(host->getSoundName(), "Tone - Hat"); // the host plays what its players hear
    EXPECT_EQ(host->getSyncState(), 4);
    const std::vector<uint8_t> update = written([&](BitStream& s) { host->serializeUpdate(0, s, false); });
    EXPECT_EQ(update, unchangedLinksThen({0x02, 0x3E, 0x80, 0x00, 0x00, 0x50}));

    auto replica = makeTone(12, false);
    updateTo(*replica, update);
    EXPECT_EQ(replica->getSoundIndex(), 2);
    EXPECT_EQ(replica->getPitch(), 0.25f);
    EXPECT_EQ(replica->getVolume(), 80);
    EXPECT_EQ(replica->getRevision(), 1);
}

// The blueprint reader and the panels set one value at a time: every request carries the
// tone's other settings as they are.
TEST(ToneLayout, ARequestKeepsWhatItDoesNotChange) {
    struct Case {
        std::string what;
        bool setPitch;
        bool setVolume;
        std::vector<uint8_t> request;
    };
    const std::vector<Case> cases = {
        {"pitch", true, false, {0x01, 0x3F, 0x80, 0x00, 0x00, 0x14}},
        {"volume", false, true, {0x01, 0x3E, 0x80, 0x00, 0x00, 0x5A}},
        {"both", true, true, {0x01, 0x3F, 0x80, 0x00, 0x00, 0x5A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = makeTone(12, false);
        updateTo(*client, unchangedLinksThen(settingsBytes(1, 0.25f, 20)));
        if (c.setPitch) {
            client->setPitch(1.0f);
        }
        if (c.setVolume) {
            client->setVolume(90);
        }
        EXPECT_EQ(written([&](BitStream& s) { client->serializeRequest(s); }), c.request);
    }
}

// ---- settings from data stay within what a tone can take --------------------------------------

TEST(ToneMends, OutOfRangeRequestsAreRefused) {
    struct Case {
        std::string what;
        std::vector<uint8_t> request;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"all in range", settingsBytes(2, 1.0f, 100), true},
        {"silent", settingsBytes(0, 0.0f, 0), true},
        {"volume above 100", settingsBytes(1, 0.5f, 101), false},
        {"volume 255", settingsBytes(1, 0.5f, 255), false},
        {"pitch above 1", settingsBytes(1, 1.01f, 50), false},
        {"pitch below 0", settingsBytes(1, -0.5f, 50), false},
        {"pitch not a number", settingsBytes(1, Nan, 50), false},
        {"no such sound", settingsBytes(3, 0.5f, 50), false},
        {"cut short", {0x01, 0x3F, 0x00}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto host = makeTone();
        host->markSynced();
        requestTo(*host, c.request);
        EXPECT_EQ(host->getSyncState(), c.taken ? 4 : 0);
        if (!c.taken) {
            EXPECT_EQ(host->getSoundIndex(), 0);
            EXPECT_EQ(host->getPitch(), 0.5f);
            EXPECT_EQ(host->getVolume(), 50);
        }
    }
    // A tone without sounds takes index 0, the index every panel request carried so far.
    auto bare = makeTone(12, true, {});
    bare->markSynced();
    requestTo(*bare, settingsBytes(0, 0.75f, 10));
    EXPECT_EQ(bare->getPitch(), 0.75f);
}

// Update data and the blueprint's volume (a byte up to 255) never make a volume above 100,
// so the sound never plays louder than full.
TEST(ToneMends, VolumesFromDataStayAtMostFull) {
    SoundHook audio;
    auto replica = makeTone(12, false);
    updateTo(*replica, unchangedLinksThen(settingsBytes(0, Nan, 250)));
    EXPECT_EQ(replica->getVolume(), 100);
    EXPECT_EQ(replica->getPitch(), 0.5f);
    auto input = makeInput(5, ControllerTypeLever, 0.0f, true);
    ASSERT_TRUE(input->connectOutput(replica));
    replica->step(0.025f);
    EXPECT_FLOAT_EQ(audio.event("Tone - Kick")->volumes.back(), 1.0f);
    unlink(replica);

    auto client = makeTone(12, false);
    client->setVolume(255);
    EXPECT_EQ(client->getRequestedVolume(), 100);
}
