/*
 * Checks how AudioManager queues, hands over and exchanges requests, on a database without banks,
 * so that no sound has to play. Calls from the game side fill a pending queue, synchronize moves
 * it to the audio side and run empties it; volumes and a server's clock value also wait for
 * synchronize. Networked one-shots go to a separate queue, from which sendNetworkSound writes one
 * record at a time, and receiveNetworkSound turns a record back into a pending command. Stored
 * volumes are read in start(), so a test that presets them does so before calling it.
 */
#include "AudioTestSupport.h"

#include "audio/AudioEventManager.h"
#include "audio/AudioManager.h"
#include "audio/NetworkSoundRecord.h"
#include "net/GameMessages.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using audiotest::AudioFixture;

namespace {

// The lists are arrays here. Click appears twice and event:/Impact has two ids, so the lookups
// have duplicates to settle.
const char* const SmallDatabase = R"({
  "systemsettings": {"virtual_voices": 32, "doppler_scale": 1, "distance_factor": 1, "rolloff_scale": 1},
  "banks": [],
  "events": [
    {"game event": "Horn", "audio event": "event:/Vehicles/Horn", "network id": 7},
    {"game event": "Click", "audio event": "event:/Gui/Click"},
    {"game event": "Click", "audio event": "event:/Gui/Click2", "network id": 9},
    {"audio event": "event:/Impact", "network id": 3},
    {"audio event": "event:/Impact", "network id": 4}
  ],
  "audiogroups": [
    {"name": "Music", "bus": "bus:/Music"},
    {"name": "Effects", "bus": "bus:/Effects"}
  ]
})";

// One frame as the application runs it: the task's run, then its hand-over.
void frame(AudioManager& audio, float dt = 1.0f / 60.0f) {
    audio.run(dt);
    audio.synchronize(dt);
}

std::vector<uint8_t> bytesOf(const BitStream& stream) {
    return {stream.getData(), stream.getData() + stream.getNumberOfBytesUsed()};
}

// The oldest queued network sound, as the host's server sends it and a player reads it.
bool sendOne(AudioManager& audio, NetworkSoundRecord& record) {
    BitStream stream;
    if (!audio.sendNetworkSound(stream)) {
        return false;
    }
    const std::vector<uint8_t> bytes = bytesOf(stream);
    BitStream arrived(bytes.data(), bytes.size(), true);
    // Callers reuse one record in a loop, so it is cleared first and nothing of the previous sound
    // remains.
    record = NetworkSoundRecord();
    return record.deserialize(arrived);
}

class AudioManagerTest : public AudioFixture {
protected:
    void start(const char* database = SmallDatabase) {
        folder.database(database);
        audio.initialise(folder.path);
    }

    AudioManager audio;
};

} // namespace

TEST_F(AudioManagerTest, DatabaseNamesAndNetworkIds) {
    start();
    struct Case {
        std::string name;
        std::string resolved;
        int32_t id;
    };
    const std::vector<Case> cases = {
        {"Horn", "event:/Vehicles/Horn", 7},
        {"Click", "event:/Gui/Click2", 9},     // the later entry of a game event wins
        {"event:/Impact", "event:/Impact", 4}, // the later id of an audio event wins
        {"event:/Unknown", "event:/Unknown", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        audio.resolveEventName(name);
        EXPECT_EQ(name, c.resolved);
        EXPECT_EQ(audio.getNetworkId(c.name), c.id);
    }
    EXPECT_EQ(audio.getEventName(7), "event:/Vehicles/Horn");
    // Id 3 was replaced by 4 for the same audio event, and a replaced id no longer leads to a
    // name.
    EXPECT_EQ(audio.getEventName(3), "");
    EXPECT_EQ(audio.getEventName(12345), "");
}

TEST_F(AudioManagerTest, MasterAndGroupVolumesAreLimitedStoredAndAppliedAtTheHandOver) {
    start();
    struct Case {
        float set;
        float stored;
    };
    // The setter limits values to 0 to 1 and stores the limited one in the settings at once,
    // before any hand-over: 1.5 is kept as 1 and -0.2 as 0.
    for (const Case& c : std::vector<Case>{{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.3f, 0.3f}}) {
        audio.setMasterVolume(c.set);
        EXPECT_FLOAT_EQ(audio.getMasterVolume(), c.stored);
        float setting = -1.0f;
        ASSERT_TRUE(settings.getFloat("MasterVolume", setting));
        EXPECT_FLOAT_EQ(setting, c.stored);
    }

    audio.setMasterVolume(0.5f);
    audio.setGroupVolume("Music", 0.8f);
    // A group missing from the database is ignored and leaves no setting behind. Known groups are
    // stored under their name followed by Volume.
    audio.setGroupVolume("Nothing", 0.1f);
    float setting = 0.0f;
    EXPECT_TRUE(settings.getFloat("MusicVolume", setting));
    EXPECT_FLOAT_EQ(setting, 0.8f);
    EXPECT_FALSE(settings.getFloat("NothingVolume", setting));
    const std::vector<std::pair<std::string, float>> groups = {{"Music", 0.8f}, {"Effects", 0.5f}};
    EXPECT_EQ(audio.getAudioGroups(), groups);

    // Not yet handed over: the audio thread still uses the old values.
    EXPECT_FLOAT_EQ(audio.getAppliedMasterVolume(), 1.0f);
    EXPECT_FLOAT_EQ(audio.getGroups()[0].appliedVolume, 0.5f);
    // A run alone changes nothing; the applied values move only in synchronize, where Music goes
    // from the default 0.5 to 0.8.
    audio.run(0.0f);
    EXPECT_FLOAT_EQ(audio.getGroups()[0].appliedVolume, 0.5f);
    audio.synchronize(0.0f);
    EXPECT_FLOAT_EQ(audio.getAppliedMasterVolume(), 0.5f);
    EXPECT_FLOAT_EQ(audio.getGroups()[0].appliedVolume, 0.8f);
}

TEST_F(AudioManagerTest, StoredVolumesAreTakenUnlimitedAtStartUp) {
    // Only the setters limit volumes: stored values above 1 are taken as they are. Music has no
    // stored value and gets the default 0.5.
    settings.floatSetting("MasterVolume") = 1.25f;
    settings.floatSetting("EffectsVolume") = 2.0f;
    start();
    EXPECT_FLOAT_EQ(audio.getMasterVolume(), 1.25f);
    const std::vector<std::pair<std::string, float>> groups = {{"Music", 0.5f}, {"Effects", 2.0f}};
    EXPECT_EQ(audio.getAudioGroups(), groups);
}

TEST_F(AudioManagerTest, RequestsOfAFrameReachTheAudioThreadInTheNextFrameInOrder) {
    start();
    // Equal requests are not merged: sixteen clicks stay sixteen commands through the hand-over,
    // until the next run uses them up.
    for (int i = 0; i < 16; ++i) {
        audio.playSound("Click");
    }
    EXPECT_EQ(audio.getPendingCommandCount(), 16u);
    EXPECT_EQ(audio.getPendingCommandCapacity(), 30u);
    audio.run(0.0f);
    EXPECT_EQ(audio.getPendingCommandCount(), 16u) << "the audio thread does not see pending requests";
    audio.synchronize(0.0f);
    EXPECT_EQ(audio.getPendingCommandCount(), 0u);
    EXPECT_EQ(audio.getCommandCount(), 16u);
    audio.run(0.0f);
    EXPECT_EQ(audio.getCommandCount(), 0u);
}

TEST_F(AudioManagerTest, OnlyAssetKindsQueueAssetCommands) {
    start();
    for (AudioCommandKind kind : {CreateInstance, PlayOneShot, PlayOneShotAt}) {
        audio.queueAssetEvent(kind, "Pine", {1, 2, 3});
    }
    EXPECT_EQ(audio.getPendingCommandCount(), 0u);
    audio.queueAssetEvent(AddAssetPosition, "Pine", {1, 2, 3});
    audio.queueAssetEvent(RemoveAssetPosition, "Pine", {1, 2, 3});
    EXPECT_EQ(audio.getPendingCommandCount(), 2u);
}

TEST_F(AudioManagerTest, OneShotsAreDroppedWhileLoading) {
    start();
    // In state 1 the request is thrown away, not delayed: after the change to state 2 the count is
    // 1, from the second call alone.
    audio.setCurrentState(1);
    audio.playSoundAt("Horn", {1, 2, 3}, {}, false);
    EXPECT_EQ(audio.getPendingCommandCount(), 0u);
    audio.setCurrentState(2);
    audio.playSoundAt("Horn", {1, 2, 3}, {}, false);
    EXPECT_EQ(audio.getPendingCommandCount(), 1u);
}

TEST_F(AudioManagerTest, AudioClockRunsAndTakesOnlyPositiveServerValues) {
    start();
    audio.run(0.5f);
    EXPECT_FLOAT_EQ(audio.getAudioClock(), 0.5f);
    // Zero and negative values leave the clock where the run put it.
    for (float ignored : {0.0f, -3.0f}) {
        audio.setAudioClock(ignored);
        audio.synchronize(0.0f);
        EXPECT_FLOAT_EQ(audio.getAudioClock(), 0.5f);
    }
    audio.setAudioClock(12.0f);
    EXPECT_FLOAT_EQ(audio.getAudioClock(), 0.5f) << "applied at the hand-over";
    audio.synchronize(0.0f);
    EXPECT_FLOAT_EQ(audio.getAudioClock(), 12.0f);
    audio.run(0.25f);
    EXPECT_FLOAT_EQ(audio.getAudioClock(), 12.25f);
}

TEST_F(AudioManagerTest, TimelinePositionOnTheClock) {
    struct Case {
        float clock;
        int64_t length;
        int64_t position;
    };
    // The clock is in seconds, length and result in milliseconds: 12.345 s is 12345 ms, and 12345
    // mod 5000 is 2345. Exactly two lengths give 0. A length of 0 or less, a negative clock and
    // one too large to convert, such as 1e30 s, give -1.
    const std::vector<Case> cases = {
        {12.345f, 5000, 2345}, {4.0f, 5000, 4000}, {10.0f, 5000, 0},
        {3.0f, 0, -1}, // no timeline: the position stays
        {3.0f, -5, -1},        {-1.0f, 5000, -1},  {1.0e30f, 5000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        EXPECT_EQ(AudioEventManager::timelinePosition(c.clock, c.length), c.position);
    }
}

TEST_F(AudioManagerTest, NetworkedOneShotIsNotPlayedHereAndIsSentAfterTheHandOver) {
    start();
    audio.playSoundAt("Horn", {1, 2, 3}, {}, true);
    EXPECT_EQ(audio.getPendingCommandCount(), 0u);
    EXPECT_FALSE(audio.hasNetworkSound());
    audio.synchronize(0.0f);
    EXPECT_TRUE(audio.hasNetworkSound());
    EXPECT_EQ(audio.getCommandCount(), 0u);

    BitStream stream;
    ASSERT_TRUE(audio.sendNetworkSound(stream));
    // Numbers are big-endian. Four bytes of kind (2) and four of network id (7) are followed by
    // the position in the order z, y, x: 0x40400000 is 3, 0x40000000 is 2, 0x3f800000 is 1. Twelve
    // zero bytes hold the second vector, and the last byte is the parameter count, 33 bytes in
    // all.
    const std::vector<uint8_t> expected = {0,    0, 0, 2, 0, 0, 0, 7, 0x40, 0x40, 0, 0, 0x40, 0, 0, 0, 0x3f,
                                           0x80, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0,    0, 0, 0};
    EXPECT_EQ(bytesOf(stream), expected);
    EXPECT_FALSE(audio.hasNetworkSound());
    BitStream none;
    // With nothing queued the call returns false and writes no bit, so a caller can send in a loop
    // until it fails.
    EXPECT_FALSE(audio.sendNetworkSound(none));
    EXPECT_EQ(none.getNumberOfBitsUsed(), 0u);
}

TEST_F(AudioManagerTest, NetworkedOneShotTravelsThroughTheMessageLayer) {
    start();
    audio.playSoundWithParameters("Horn", {{"velocity", 1.5f}, {"load", 0.25f}}, {1, 2, 3}, {0, 0, 4}, true);
    audio.synchronize(0.0f);

    // The server's message 160: its id, then the record the audio writes.
    BitStream wire;
    wire.write(static_cast<uint8_t>(MSG_NETWORK_SOUND));
    ASSERT_TRUE(audio.sendNetworkSound(wire));
    const std::vector<uint8_t> bytes = bytesOf(wire);
    ASSERT_EQ(bytes[0], 160);
    // After the 33-byte head: "load" then "velocity", in name order.
    const std::vector<uint8_t> velocity = {0x00, 0x08, 'v', 'e',  'l',  'o', 'c',
                                           'i',  't',  'y', 0x3f, 0xc0, 0,   0};
    // After the id byte and the head, each parameter takes a two-byte length, its name and a
    // four-byte float: 10 bytes for load and 14 for velocity, so 58 in all.
    ASSERT_EQ(bytes.size(), 1u + 33 + (2 + 4 + 4) + velocity.size());
    EXPECT_EQ(bytes[33], 2) << "parameter count";
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - velocity.size(), bytes.end()), velocity);

    GameMessage received;
    // The general message reader has to accept the same bytes, so the record format and the
    // message layer must change together.
    ASSERT_EQ(readGameMessage(bytes.data(), bytes.size(), MessageWay::ToClient, received),
              MessageReadResult::Read);
    ASSERT_TRUE(std::holds_alternative<NetworkSoundMessage>(received));
    // A player hands the audio the message after its id.
    BitStream arrived(bytes.data() + 1, bytes.size() - 1, true);
    // Receiving turns id 7 back into the event name and queues an ordinary local one-shot.
    ASSERT_TRUE(audio.receiveNetworkSound(arrived));
    ASSERT_EQ(audio.getPendingCommandCount(), 1u);
    audio.synchronize(0.0f);
    audio.run(0.0f); // carries the one-shot out: only a lookup report, the bank is not there
    EXPECT_EQ(countLog("event:/Vehicles/Horn"), 1u);
}

TEST_F(AudioManagerTest, ReceivedRecordWithAnUnknownIdQueuesTheEmptyName) {
    start();
    // The record is whole, so it is accepted although its id belongs to no event. The two frames
    // below hand the command over and use it up.
    NetworkSoundRecord record;
    record.networkId = 12345;
    BitStream stream;
    record.serialize(stream);
    ASSERT_TRUE(audio.receiveNetworkSound(stream));
    EXPECT_EQ(audio.getPendingCommandCount(), 1u);
    frame(audio);
    frame(audio);
    EXPECT_EQ(audio.getCommandCount(), 0u);
}

TEST_F(AudioManagerTest, ReceivedRecordsThatDoNotReadWholeQueueNothing) {
    start();
    // The full record is 33 + 2 + 8 + 4 = 47 bytes. Cutting at 20 ends inside the head, at 38
    // three letters into the name, and two bytes short of the end splits the float.
    NetworkSoundRecord good;
    good.networkId = 7;
    good.parameters["velocity"] = 1.5f;
    BitStream full;
    good.serialize(full);
    const std::vector<uint8_t> bytes = bytesOf(full);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"cut in the head", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20)},
        {"cut in a name", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 38)},
        {"cut in a value", std::vector<uint8_t>(bytes.begin(), bytes.end() - 2)},
    };
    std::vector<uint8_t> kind = bytes;
    kind[3] = 3; // an asset command from a peer
    cases.push_back({"asset kind", kind});
    std::vector<uint8_t> count = bytes;
    count[32] = 200; // more parameters than the record holds
    cases.push_back({"count beyond the end", count});
    // Apart from the name's length this record is complete: the count is 1, 0x012c is 300, and 300
    // letters and a float follow. Only the name limit can turn it down.
    std::vector<uint8_t> longName(bytes.begin(), bytes.begin() + 33);
    longName[32] = 1;
    longName.push_back(0x01); // a 300-byte name
    longName.push_back(0x2c);
    longName.insert(longName.end(), 300, 'x');
    longName.insert(longName.end(), {0x3f, 0x80, 0, 0});
    cases.push_back({"name longer than 255", longName});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitStream stream(c.bytes.data(), c.bytes.size(), true);
        EXPECT_FALSE(audio.receiveNetworkSound(stream));
        EXPECT_EQ(audio.getPendingCommandCount(), 0u);
    }
}

TEST_F(AudioManagerTest, NetworkSoundsNobodySendsAreBounded) {
    start();
    // With a limit of M, sending 3M + 5 sounds drops the first 2M + 5. The x position serves as a
    // serial number, so the oldest one left has x = 2M + 5.
    const size_t total = AudioManager::MaxNetworkSounds * 3 + 5;
    for (size_t i = 0; i < total; ++i) {
        audio.playSoundAt("Horn", {static_cast<float>(i), 0, 0}, {}, true);
        // Handing over every ten sounds tests the limit across many frames; the call after the
        // loop takes the rest.
        if (i % 10 == 9) {
            audio.synchronize(0.0f);
        }
    }
    audio.synchronize(0.0f);
    EXPECT_EQ(audio.getNetworkSoundCount(), AudioManager::MaxNetworkSounds);
    EXPECT_EQ(audio.getDroppedNetworkSounds(), total - AudioManager::MaxNetworkSounds);
    NetworkSoundRecord oldest;
    ASSERT_TRUE(sendOne(audio, oldest));
    EXPECT_FLOAT_EQ(oldest.position.x, static_cast<float>(total - AudioManager::MaxNetworkSounds))
        << "the newest are kept";
}

TEST_F(AudioManagerTest, NetworkSoundsTakenEveryFrameAreAllSent) {
    start();
    size_t sent = 0;
    for (int f = 0; f < 50; ++f) {
        for (int i = 0; i < 20; ++i) {
            audio.playSoundAt("Horn", {static_cast<float>(f * 20 + i), 0, 0}, {}, true);
        }
        audio.synchronize(0.0f);
        NetworkSoundRecord record;
        // Emptying the queue each frame keeps sounds from being dropped. As x counts up by 20f +
        // i, comparing it with the number sent shows order and completeness: 50 * 20 = 1000.
        while (sendOne(audio, record)) {
            EXPECT_FLOAT_EQ(record.position.x, static_cast<float>(sent));
            ++sent;
        }
    }
    EXPECT_EQ(sent, 1000u);
    EXPECT_EQ(audio.getDroppedNetworkSounds(), 0u);
}

TEST_F(AudioManagerTest, CreateHookMakesEventsOfThisManager) {
    start();
    // The global hook reaches this manager. The event keeps the game event name, not the resolved
    // path, and its creation alone queues one command.
    std::shared_ptr<AudioEventInterface> event = createAudioEvent("Horn");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->getName(), "Horn");
    EXPECT_EQ(audio.getPendingCommandCount(), 1u);
}
