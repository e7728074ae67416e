/*
 * Plays real sounds through AudioManager: the fixture writes a small bank, two tones and a
 * database to a folder, starts the manager on it, and the tests look at the resulting event
 * instances and buses. Requests are collected, handed over by synchronize and carried out by the
 * next run, so the tests are built from chosen sequences of those two calls. A dt of 0 steps the
 * hand-over without moving the audio clock. The last test needs no sound and runs in a child
 * process without a usable output driver.
 */
#include "AudioTestSupport.h"

#include "audio/AudioEventManager.h"
#include "audio/AudioManager.h"
#include "audio/backend/AudioBus.h"
#include "audio/backend/AudioEventInstance.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using audiotest::AudioFixture;
using audiotest::writeTone;

namespace {

// The events give the tests a loop with a parameter that does not end by itself, a sound long
// enough to hold a timeline position, and one short enough to wait for. The file names must match
// the tones that start() writes.
const char* const Bank = R"({
  "bank": "Test",
  "buses": ["bus:/", "bus:/Music"],
  "events": [
    {"name": "event:/Loop", "bus": "bus:/Music", "sounds": [{"file": "tone.wav", "loop": true}],
     "parameters": [{"name": "rpm", "min": 0, "max": 1000, "pitch": [1, 2]}]},
    {"name": "event:/Long", "sounds": [{"file": "long.wav"}]},
    {"name": "event:/Short", "sounds": [{"file": "tone.wav"}]}
  ]
})";

const char* const Database = R"({
  "systemsettings": {"virtual_voices": 32, "doppler_scale": 1, "distance_factor": 1, "rolloff_scale": 1},
  "banks": {"main": {"file": "Test.bank.json"}},
  "events": {
    "engine": {"game event": "Engine", "audio event": "event:/Loop"},
    "radio": {"game event": "Radio", "audio event": "event:/Long", "network id": 5}
  },
  "audiogroups": {"music": {"name": "Music", "bus": "bus:/Music"}}
})";

// A request made before the call is only handed over at its end and carried out by the run of the
// next call, so it needs two frames to take effect.
void frame(AudioManager& audio, float dt = 1.0f / 60.0f) {
    audio.run(dt);
    audio.synchronize(dt);
}

// An event without an instance also counts as Stopped; where the difference matters, check
// getInstance() as well.
AudioPlaybackState stateOf(const AudioEvent& event) {
    AudioPlaybackState state = AudioPlaybackState::Stopped;
    if (event.getInstance()) {
        event.getInstance()->getPlaybackState(state);
    }
    return state;
}

class AudioPlaybackTest : public AudioFixture {
protected:
    // The files have to be on disk before initialise reads the folder. A failed ASSERT here
    // returns from this helper only, and the calling test goes on.
    void start(const char* objects = nullptr) {
        writeTone(folder.path / "Banks" / "tone.wav", 0.5f);
        writeTone(folder.path / "Banks" / "long.wav", 5.0f);
        writeTextFile(folder.path / "Banks" / "Test.bank.json", Bank);
        folder.database(Database);
        if (objects != nullptr) {
            folder.objects(objects);
        }
        audio.initialise(folder.path);
        ASSERT_TRUE(audio.isRunning());
    }

    // Declared in the derived class, so it is destroyed before the base fixture's folder and log.
    AudioManager audio;
};

} // namespace

TEST_F(AudioPlaybackTest, DatabaseListsGivenAsObjectsLoad) {
    start();
    EXPECT_EQ(audio.getBankCount(), 1u);
    EXPECT_EQ(audio.getNetworkId("Radio"), 5);
    ASSERT_EQ(audio.getGroups().size(), 1u);
    EXPECT_NE(audio.getGroups()[0].bus, nullptr);
    EXPECT_EQ(countLog("Audio"), 0u) << (log.empty() ? "" : log.front());
}

TEST_F(AudioPlaybackTest, StartRightAfterCreationReachesTheSoundSystemTwoFramesLater) {
    start();
    std::shared_ptr<AudioEvent> event = audio.createAudioEvent("Engine");
    event->start(); // frame N
    audio.synchronize(0.0f);
    EXPECT_EQ(event->getInstance(), nullptr);

    audio.run(0.0f); // frame N+1: the instance is made, the start is not yet handed over
    ASSERT_NE(event->getInstance(), nullptr);
    EXPECT_EQ(stateOf(*event), AudioPlaybackState::Stopped);
    EXPECT_TRUE(event->isPlaying()) << "the start is still pending";
    audio.synchronize(0.0f);

    audio.run(0.0f); // frame N+2
    EXPECT_NE(stateOf(*event), AudioPlaybackState::Stopped);
    audio.synchronize(0.0f);
    EXPECT_TRUE(event->isPlaying());
}

TEST_F(AudioPlaybackTest, StopReleaseAndDroppedHandles) {
    start();
    std::shared_ptr<AudioEvent> kept = audio.createAudioEvent("Engine");
    std::shared_ptr<AudioEvent> released = audio.createAudioEvent("Engine");
    std::shared_ptr<AudioEvent> dropped = audio.createAudioEvent("Engine");
    for (const auto& event : {kept, released, dropped}) {
        event->start();
    }
    // The first frame hands the creation over, the second makes the instance and hands the start
    // over, the third carries the start out.
    frame(audio);
    frame(audio);
    frame(audio);
    ASSERT_EQ(audio.getEventManager()->getEvents().size(), 3u);
    // Holding the instance itself lets the test ask for its state after the event is gone.
    std::shared_ptr<AudioEventInstance> droppedInstance = dropped->getInstance();
    ASSERT_NE(stateOf(*dropped), AudioPlaybackState::Stopped);

    // Three ways to end a sound: an explicit release, losing the caller's last handle, and a stop.
    // Only the stopped event stays in the manager's list.
    released->release();
    dropped.reset();
    kept->stop(true);
    frame(audio);
    frame(audio);
    EXPECT_EQ(audio.getEventManager()->getEvents().size(), 1u);
    EXPECT_EQ(audio.getEventManager()->getEvents()[0], kept);
    EXPECT_EQ(released->getInstance(), nullptr);
    AudioPlaybackState state = AudioPlaybackState::Playing;
    droppedInstance->getPlaybackState(state);
    EXPECT_TRUE(state == AudioPlaybackState::Stopped || !droppedInstance->isValid());
    EXPECT_FALSE(kept->isPlaying());
}

TEST_F(AudioPlaybackTest, ParametersAndVolumeReachTheInstance) {
    start();
    std::shared_ptr<AudioEvent> event = audio.createAudioEvent("Engine");
    // The 5 given here divides the value set later: 500 / 5 arrives as 100, within the bank's
    // range of 0 to 1000 for rpm.
    event->addParameter("rpm", 5);
    event->start();
    frame(audio);
    event->setParameter("rpm", 500.0f);
    event->setParameter("missing", 1.0f);
    event->setVolume(0.25f);
    frame(audio);
    frame(audio);
    float value = 0.0f;
    ASSERT_EQ(event->getInstance()->getParameterValue("rpm", value), AudioResult::Ok);
    EXPECT_FLOAT_EQ(value, 100.0f);
    float volume = 0.0f;
    event->getInstance()->getVolume(volume);
    EXPECT_FLOAT_EQ(volume, 0.25f);
    EXPECT_EQ(countLog("\"missing\""), 1u) << "one report per request";
}

TEST_F(AudioPlaybackTest, OneShotStartsInFrontOfTheHeadThenFollowsTheHeadUntilItEnds) {
    start();
    Audio3DAttributes head;
    head.position = {1.0f, 2.0f, 3.0f};
    head.forward = {0.0f, 1.0f, 0.0f};
    audio.setPlayerAttributes(head);
    audio.playSound("event:/Short");
    audio.synchronize(0.0f);
    audio.run(0.0f);
    ASSERT_EQ(audio.getOneShots().size(), 1u);
    std::shared_ptr<AudioEventInstance> shot = audio.getOneShots().front();
    Audio3DAttributes placed;
    shot->get3DAttributes(placed);
    // The first placement is the head position plus its forward vector: (1, 2, 3) + (0, 1, 0) =
    // (1, 3, 3). From the next run on the sound sits at the head position itself.
    const std::array<float, 3> inFront{1.0f, 3.0f, 3.0f};
    EXPECT_EQ(placed.position, inFront);

    audio.synchronize(0.0f);
    audio.run(0.0f);
    shot->get3DAttributes(placed);
    EXPECT_EQ(placed.position, head.position);

    // The half-second sound ends; the ring lets it go.
    for (int i = 0; i < 200 && !audio.getOneShots().empty(); ++i) {
        // The sleep gives the sound real time to play out; 200 turns of 10 ms allow 2 s for a
        // sound of 0.5 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        frame(audio);
    }
    EXPECT_TRUE(audio.getOneShots().empty());
}

TEST_F(AudioPlaybackTest, FaderIsGroupVolumeTimesMasterVolume) {
    start();
    audio.setMasterVolume(0.5f);
    audio.setGroupVolume("Music", 0.8f);
    // The run writes group times master volume to the bus, using the values last handed over. The
    // requested 0.8 and 0.5 therefore show only after synchronize and another run, as 0.8 * 0.5 =
    // 0.4.
    audio.run(0.0f);
    float level = 0.0f;
    audio.getGroups()[0].bus->getVolume(level);
    EXPECT_FLOAT_EQ(level, 0.5f * 1.0f) << "before the hand-over: group 0.5, master 1";
    audio.synchronize(0.0f);
    audio.run(0.0f);
    audio.getGroups()[0].bus->getVolume(level);
    EXPECT_FLOAT_EQ(level, 0.4f);
}

TEST_F(AudioPlaybackTest, SyncToClockPlacesTheTimelineAndLeavesAnEventWithoutLengthAlone) {
    start();
    std::shared_ptr<AudioEvent> radio = audio.createAudioEvent("Radio");
    frame(audio);
    frame(audio);
    // The clock is handed over first, then the request, and the run with a dt of 0 keeps the clock
    // at 12.345 s.
    audio.setAudioClock(12.345f);
    audio.synchronize(0.0f);
    radio->syncToClock();
    audio.synchronize(0.0f);
    audio.run(0.0f);
    int position = -1;
    ASSERT_EQ(radio->getInstance()->getTimelinePosition(position), AudioResult::Ok);
    // The sound lasts 5000 ms, so 12345 ms on the clock is 2345 ms into its third pass. One
    // millisecond either way allows for rounding.
    EXPECT_NEAR(position, 2345, 1);
}

TEST_F(AudioPlaybackTest, AssetSoundsStartNearTheListenerAndStopOnReset) {
    start(R"({
      "asset events": {"trees": {"id": "trees", "valid assets": [{"asset": "Pine"}], "event": "Engine",
                                  "max distance": 50, "min distance": 10, "stop distance": 5, "max events": 1}},
      "attached events": [{"event": "event:/Loop"}]
    })");
    ASSERT_EQ(audio.getAssetEvents().size(), 1u);
    // Pine is a valid asset of the entry, and x = 20 lies between its min distance of 10 and max
    // distance of 50. Oak is not listed, so its position must not be kept.
    audio.queueAssetEvent(AddAssetPosition, "Pine", {20, 0, 0});
    audio.queueAssetEvent(AddAssetPosition, "Oak", {30, 0, 0});
    for (int i = 0; i < 4; ++i) {
        frame(audio);
    }
    const AssetEvent& record = audio.getAssetEvents()[0];
    ASSERT_EQ(record.playingEvents.size(), 1u);
    EXPECT_TRUE(record.freePositions.empty());
    EXPECT_TRUE(record.playingEvents[0]->isPlaying());

    // Nothing in the test starts this event: the manager creates and starts attached events
    // itself.
    ASSERT_EQ(audio.getAttachedEvents().size(), 1u);
    EXPECT_TRUE(audio.getAttachedEvents()[0]->isPlaying());

    // The reset takes effect inside the hand-over, so both lists are empty without another run.
    audio.requestAssetEventReset();
    audio.synchronize(0.0f);
    EXPECT_TRUE(audio.getAssetEvents()[0].playingEvents.empty());
    EXPECT_TRUE(audio.getAssetEvents()[0].freePositions.empty());
}

TEST_F(AudioPlaybackTest, UnusableDatabaseEntriesAreSkippedWithALineEach) {
    start(R"({
      "asset events": [
        {"id": "good", "valid assets": [{"asset": "Pine"}], "event": "Engine",
         "max distance": 50, "min distance": 10, "stop distance": 5, "max events": 1},
        {"id": "no stop", "event": "Engine", "max distance": 50, "min distance": 10, "max events": 1},
        {"id": "text", "event": "Engine", "max distance": "far", "min distance": 10, "stop distance": 5,
         "max events": 1},
        {"id": "negative", "event": "Engine", "max distance": 50, "min distance": 10, "stop distance": 5,
         "max events": -1},
        {"id": "no max", "event": "Engine", "max distance": 50, "min distance": 10, "stop distance": 5},
        "not an object",
        {"id": "also good", "event": "Engine", "max distance": 50, "min distance": 10, "stop distance": 5,
         "max events": 2}
      ],
      "attached events": 7
    })");
    // Unusable are a missing stop distance, a text as distance, a negative count, a missing max
    // events and a value that is no object. Each costs one line and leaves its neighbours loaded
    // in their order. The last good entry shows that valid assets may be left out.
    ASSERT_EQ(audio.getAssetEvents().size(), 2u);
    EXPECT_EQ(audio.getAssetEvents()[0].id, "good");
    EXPECT_EQ(audio.getAssetEvents()[1].id, "also good");
    EXPECT_EQ(countLog("asset event entry"), 5u);
    EXPECT_TRUE(audio.getAttachedEvents().empty());
}

// The child makes its own locks, folder and print hook, as no fixture is used. Its checks are
// gathered in ok, and the exit code of 0 or 1 carries the result to the parent.
TEST(AudioSilentTest, WithoutOutputTheManagerSaysSoOnceAndStaysSilent) {
    // Threadsafe style starts the test program anew for the child instead of only forking, so no
    // library state comes along from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process: the audio library reads its driver list once.
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
            MutexManager locks;
            audiotest::AudioFolder folder;
            folder.database(Database);
            std::vector<std::string> lines;
            consolePrintHook = [&lines](const char* text) { lines.emplace_back(text); };
            bool ok = true;
            {
                AudioManager audio;
                audio.initialise(folder.path);
                ok = ok && !audio.isRunning() && lines.size() == 1;
                std::shared_ptr<AudioEventInterface> event = audio.createEvent("Engine");
                for (int i = 0; i < 20; ++i) {
                    // Twenty rounds of requests must neither add a line to the one from initialise
                    // nor pile up in either queue. The database is read even without an output:
                    // Radio still has its id 5.
                    event->start();
                    event->setParameter("rpm", 1.0f);
                    audio.playSound("Radio");
                    audio.playSoundAt("Radio", {1, 2, 3}, {}, false);
                    audio.synchronize(0.016f);
                    audio.run(0.016f);
                }
                ok = ok && lines.size() == 1 && audio.getCommandCount() == 0 &&
                     audio.getPendingCommandCount() == 0 && audio.getNetworkId("Radio") == 5;
            }
            resetGlobalHooks();
            for (const std::string& line : lines) {
                std::fputs(line.c_str(), stderr);
            }
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
