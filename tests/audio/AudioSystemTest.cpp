/*
 * Drives the audio backend from end to end: a small bank is written to a temporary folder, loaded
 * into a system on a silent output, and observed through the states and result codes its handles
 * return. Most tests go from an event name to a description, create an instance from it, then
 * start, stop or cue that instance and poll it against a deadline. Instances change state partly
 * in the system's update, so the waiting helpers and tests call it themselves. The later tests
 * cover banks that must be refused as a whole, and systems that are not initialised or find no
 * device.
 */
#include "audio/backend/AudioSystem.h"
#include "audio/backend/AudioBank.h"
#include "audio/backend/AudioBus.h"
#include "audio/backend/AudioEventDescription.h"
#include "audio/backend/AudioEventInstance.h"

#include "AudioBackendSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace audiotest;

namespace {

// A bank of short sounds for the behaviour of instances, played on OpenAL Soft's null output.
class AudioSystemTest : public testing::Test {
protected:
    // A failed ASSERT in here makes GoogleTest skip the test body, so the tests can use the system
    // and the bank without checking them again.
    void SetUp() override {
        // Has to come before initialise(), which opens the output.
        useNullOutput();
        // The lengths matter to the tests: this 0.2 s file is the 200 ms timeline of "Loop", and
        // the 0.1 s files let "Shot" end quickly.
        writeSine(folder.path / "Sounds" / "loop.wav", 441.0f, 0.2f, 0.5f);
        writeSine(folder.path / "Sounds" / "tail.wav", 441.0f, 0.15f, 0.5f);
        writeSine(folder.path / "Sounds" / "short.wav", 441.0f, 0.1f, 0.5f);
        writeSine(folder.path / "Sounds" / "high.wav", 882.0f, 0.1f, 0.5f);
        // "Loop" has a looping sound with a tail, which gives it a cue, and a 0.1 s fade-out.
        // "Shot" is a 3D one-shot with two layers whose ranges of "kind" meet at 1. The tests rely
        // on these names, limits and distances, so a change here has to be carried into their
        // expected values.
        writeText(folder.path / "Test.bank.json", R"({
          "bank": "Test", "buses": ["bus:/Effect", "bus:/Effect/Quiet"],
          "events": [
            {"name": "Loop", "bus": "bus:/Effect", "fadeOut": 0.1, "sounds": [{"file": "Sounds/loop.wav", "loop": true, "tail": "Sounds/tail.wav"}]},
            {"name": "Shot", "bus": "bus:/Effect/Quiet", "is3D": true, "minDistance": 1, "maxDistance": 30,
             "sounds": [{"file": "Sounds/short.wav", "when": {"parameter": "kind", "max": 1}},
                        {"file": "Sounds/high.wav", "when": {"parameter": "kind", "min": 1}}],
             "parameters": [{"name": "kind", "min": 0, "max": 2}, {"name": "rpm", "min": 0, "max": 1, "pitch": [1, 2]}]}
          ]})");
        ASSERT_TRUE(system.initialise(32, AudioSystem::InitNormal));
        bank = system.loadBankFile(folder.path / "Test.bank.json");
        ASSERT_TRUE(bank) << audioResultText(AudioSystem::lastResult());
    }

    // Returns null when the event is unknown or the description gives no instance. The description
    // is dropped on return, so a test that needs it fetches its own.
    std::shared_ptr<AudioEventInstance> make(const std::string& name) {
        const auto description = system.getEvent(name);
        return description ? description->createInstance() : nullptr;
    }

    AudioPlaybackState stateOf(const AudioEventInstance& instance) {
        // No test expects Starting, so a call that fails and leaves the variable alone cannot pass
        // for the expected state.
        AudioPlaybackState state = AudioPlaybackState::Starting;
        EXPECT_EQ(instance.getPlaybackState(state), AudioResult::Ok);
        return state;
    }

    // Updates until the instance is stopped; false when it still plays after `limit`.
    bool waitStopped(const AudioEventInstance& instance, std::chrono::milliseconds limit) {
        // The limit is measured on the steady clock, so a change of the system time cannot shorten
        // or lengthen the wait.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            system.update();
            AudioPlaybackState state = AudioPlaybackState::Playing;
            // An instance that no longer answers counts as stopped too, so a true result does not
            // prove that the handle is still valid.
            if (instance.getPlaybackState(state) != AudioResult::Ok || state == AudioPlaybackState::Stopped)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Waits until a looping instance has begun its loop `passes` times more (its timeline
    // position went back); false after `limit`.
    bool waitLoopPasses(const AudioEventInstance& instance, int passes, std::chrono::milliseconds limit) {
        // This wait does not call update(), so the timeline has to move on without it. Callers
        // that check the state afterwards call update() first.
        const auto end = std::chrono::steady_clock::now() + limit;
        int last = 0;
        EXPECT_EQ(instance.getTimelinePosition(last), AudioResult::Ok);
        while (passes > 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            int position = 0;
            EXPECT_EQ(instance.getTimelinePosition(position), AudioResult::Ok);
            // A reading lower than the one before marks a wrap: 180 ms followed by 20 ms counts
            // one pass. If the thread sleeps through more than a whole pass, wraps can be missed,
            // as from 50 ms to 120 ms after 270 ms, so the count may fall short of the real passes
            // but does not exceed them.
            passes -= position < last ? 1 : 0;
            last = position;
        }
        return passes <= 0;
    }

    // Members are destroyed in reverse order: the bank handle goes first, then the system, and the
    // folder with the sound files last.
    TempFolder folder;
    AudioSystem system;
    std::shared_ptr<AudioBank> bank;
};

TEST_F(AudioSystemTest, DescriptionsAnswerFromTheManifest) {
    const auto loop = system.getEvent("Loop");
    const auto shot = system.getEvent("Shot");
    ASSERT_TRUE(loop && shot);
    int length = 0;
    // Starts as the opposite of the first expected answer, so is3D() has to write it for the check
    // to pass.
    bool threeD = true;
    float minimum = 0.0f, maximum = 0.0f;
    EXPECT_EQ(loop->getLength(length), AudioResult::Ok);
    EXPECT_EQ(length, 200); // the longest sound; the tail is not on the timeline
    EXPECT_EQ(loop->is3D(threeD), AudioResult::Ok);
    EXPECT_FALSE(threeD);
    EXPECT_EQ(shot->is3D(threeD), AudioResult::Ok);
    EXPECT_TRUE(threeD);
    EXPECT_EQ(shot->getMinimumDistance(minimum), AudioResult::Ok);
    EXPECT_EQ(shot->getMaximumDistance(maximum), AudioResult::Ok);
    EXPECT_FLOAT_EQ(minimum, 1.0f);
    EXPECT_FLOAT_EQ(maximum, 30.0f);
    // Event names are case-sensitive. The result is read straight after the failed lookup because
    // lastResult() is static and shared, not kept per handle.
    EXPECT_EQ(system.getEvent("loop"), nullptr);
    EXPECT_EQ(AudioSystem::lastResult(), AudioResult::EventNotFound);
    // The root bus exists although the manifest does not list it.
    EXPECT_TRUE(system.getBus("bus:/"));
    EXPECT_TRUE(system.getBus("bus:/Effect/Quiet"));
    EXPECT_EQ(system.getBus("bus:/Music"), nullptr);
    EXPECT_EQ(AudioSystem::lastResult(), AudioResult::BusNotFound);
}

TEST_F(AudioSystemTest, LoopPlaysUntilStoppedAtOnce) {
    const auto loop = make("Loop");
    ASSERT_TRUE(loop);
    EXPECT_EQ(stateOf(*loop), AudioPlaybackState::Stopped);
    ASSERT_EQ(loop->start(), AudioResult::Ok);
    // Several passes of the 0.2 s loop later it still plays, held until its cue (it has an end).
    ASSERT_TRUE(waitLoopPasses(*loop, 3, std::chrono::seconds(20)));
    system.update();
    EXPECT_EQ(stateOf(*loop), AudioPlaybackState::Sustaining);
    // An immediate stop shows as Stopped with no update() in between, unlike the fade-out in the
    // next test.
    ASSERT_EQ(loop->stop(AudioStopMode::Immediate), AudioResult::Ok);
    EXPECT_EQ(stateOf(*loop), AudioPlaybackState::Stopped);
}

TEST_F(AudioSystemTest, FadeOutStopsThroughStopping) {
    const auto loop = make("Loop");
    ASSERT_EQ(loop->start(), AudioResult::Ok);
    // The fade takes the 0.1 s set in the manifest. The instance reports Stopping as soon as the
    // call returns and needs further updates to reach Stopped.
    ASSERT_EQ(loop->stop(AudioStopMode::AllowFadeOut), AudioResult::Ok);
    EXPECT_EQ(stateOf(*loop), AudioPlaybackState::Stopping);
    EXPECT_TRUE(waitStopped(*loop, std::chrono::seconds(5)));
}

TEST_F(AudioSystemTest, CueEndsTheLoopAndPlaysTheTail) {
    const auto loop = make("Loop");
    int cues = -1;
    EXPECT_EQ(loop->getCueCount(cues), AudioResult::Ok);
    EXPECT_EQ(cues, 1);
    ASSERT_EQ(loop->start(), AudioResult::Ok);
    ASSERT_TRUE(waitLoopPasses(*loop, 1, std::chrono::seconds(20)));
    // Cues are numbered from 0, so with one cue index 1 is the first one out of range. The refused
    // call must leave the loop running for the valid cue that follows.
    EXPECT_EQ(loop->triggerCue(1), AudioResult::InvalidParameter);
    ASSERT_EQ(loop->triggerCue(0), AudioResult::Ok);
    // Lets the system take in the cue; the state then goes from Sustaining to Playing, since
    // nothing holds the instance any longer.
    system.update();
    EXPECT_EQ(stateOf(*loop), AudioPlaybackState::Playing); // the pass and the tail still play
    EXPECT_TRUE(waitStopped(*loop, std::chrono::seconds(5)));
}

TEST_F(AudioSystemTest, OneShotEndsByItselfAndIsFreedAfterRelease) {
    const auto shot = make("Shot");
    int cues = -1;
    EXPECT_EQ(shot->getCueCount(cues), AudioResult::Ok);
    EXPECT_EQ(cues, 0);
    EXPECT_EQ(shot->triggerCue(0), AudioResult::InvalidParameter);
    ASSERT_EQ(shot->start(), AudioResult::Ok);
    ASSERT_EQ(shot->release(), AudioResult::Ok);
    // Released while playing: still valid until it has played out.
    EXPECT_TRUE(shot->isValid());
    // Polls isValid() instead of using waitStopped(), which would return at Stopped and also takes
    // an invalid handle as stopped, so it could not tell the two apart. The handle is given up
    // during update(), so the loop has to keep calling it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (shot->isValid() && std::chrono::steady_clock::now() < end) {
        system.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(shot->isValid());
    AudioPlaybackState state;
    EXPECT_EQ(shot->getPlaybackState(state), AudioResult::InvalidHandle);
    EXPECT_EQ(shot->start(), AudioResult::InvalidHandle);
}

TEST_F(AudioSystemTest, ParametersPickTheLayersAtStart) {
    // "kind" below 1 picks the short sound, from 1 the high one; "Shot" has nothing past 2.
    const auto shot = make("Shot");
    // Uses the value where both layers' ranges meet, so the start has to find a layer at the
    // boundary itself.
    ASSERT_EQ(shot->setParameterValue("kind", 1.0f), AudioResult::Ok);
    ASSERT_EQ(shot->start(), AudioResult::Ok);
    EXPECT_EQ(stateOf(*shot), AudioPlaybackState::Playing);
    // A start past the end of every sound plays nothing and is over at once.
    ASSERT_EQ(shot->stop(AudioStopMode::Immediate), AudioResult::Ok);
    // 5000 ms lies far beyond the 100 ms sounds. The position is set while the instance is stopped
    // and is applied by the next start.
    ASSERT_EQ(shot->setTimelinePosition(5000), AudioResult::Ok);
    ASSERT_EQ(shot->start(), AudioResult::Ok);
    EXPECT_EQ(stateOf(*shot), AudioPlaybackState::Stopped);
}

// The counterpart of releasing during playback: with nothing left to play out, the handle turns
// invalid without an update().
TEST_F(AudioSystemTest, ReleasingAStoppedInstanceFreesItAtOnce) {
    const auto shot = make("Shot");
    ASSERT_EQ(shot->release(), AudioResult::Ok);
    EXPECT_FALSE(shot->isValid());
}

TEST_F(AudioSystemTest, ParametersAreNamedAndLimitedToTheirRange) {
    const auto shot = make("Shot");
    float value = -1.0f;
    EXPECT_EQ(shot->getParameterValue("kind", value), AudioResult::Ok);
    EXPECT_FLOAT_EQ(value, 0.0f);
    // The rows run in order on one instance. Finite values outside the range are clamped, so 9
    // reads back as 2 and -3 as 0. NaN is refused and leaves the stored value alone, so its
    // expected 0 comes from the earlier -3 row, and moving the rows changes what it should read.
    const struct {
        const char* name;
        float set;
        AudioResult result;
        float read;
    } cases[] = {{"kind", 1.5f, AudioResult::Ok, 1.5f},
                 {"kind", 9.0f, AudioResult::Ok, 2.0f},
                 {"kind", -3.0f, AudioResult::Ok, 0.0f},
                 {"rpm", 0.25f, AudioResult::Ok, 0.25f},
                 {"kind", NAN, AudioResult::InvalidParameter, 0.0f}};
    for (const auto& c : cases) {
        EXPECT_EQ(shot->setParameterValue(c.name, c.set), c.result) << c.name << " " << c.set;
        EXPECT_EQ(shot->getParameterValue(c.name, value), AudioResult::Ok);
        EXPECT_FLOAT_EQ(value, c.read) << c.name << " " << c.set;
    }
    // Parameter names are case-sensitive, and "pitch" is only a key inside the definition of
    // "rpm", not a parameter.
    EXPECT_EQ(shot->setParameterValue("Kind", 1.0f), AudioResult::ParameterNotFound);
    EXPECT_EQ(shot->getParameterValue("pitch", value), AudioResult::ParameterNotFound);
}

TEST_F(AudioSystemTest, TimelinePositionBeforeStartPlacesTheStart) {
    const auto loop = make("Loop");
    EXPECT_EQ(loop->setTimelinePosition(-1), AudioResult::InvalidParameter);
    ASSERT_EQ(loop->setTimelinePosition(150), AudioResult::Ok);
    int position = -1;
    EXPECT_EQ(loop->getTimelinePosition(position), AudioResult::Ok);
    EXPECT_EQ(position, 150);
    // Taken before start(), while the matching end time is taken after the position is read, so
    // the measured span covers all the time the loop can have played.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(loop->start(), AudioResult::Ok);
    EXPECT_EQ(loop->getTimelinePosition(position), AudioResult::Ok);
    const auto playedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    // The loop plays on from 150 ms and wraps within its 200 ms: the position read lies at most
    // the time since the start (and a mixing step either way) past 150 ms, around the loop.
    EXPECT_GE(position, 0);
    EXPECT_LT(position, 200 + 140);
    // Counts from 140 ms, 10 ms before the set start, so that a slightly early reading does not
    // wrap to a large number. Position 150 gives 210 % 200 = 10; position 5, after the wrap, gives
    // 65, which is 55 ms of play plus those 10. The 20 ms on the right take up this offset and
    // leave 10 ms to spare.
    EXPECT_LE((position + 200 - 140) % 200, playedMs + 20) << "position " << position;
    // A position past a loop's length wraps into it.
    ASSERT_EQ(loop->setTimelinePosition(1050), AudioResult::Ok);
    // 1050 % 200 is 50, and the lower bound allows 5 ms below that. The instance is playing by
    // now, so the reading may already have moved on, which is why only the loop length limits it
    // from above.
    EXPECT_EQ(loop->getTimelinePosition(position), AudioResult::Ok);
    EXPECT_GE(position, 45);
    EXPECT_LT(position, 200);
}

TEST_F(AudioSystemTest, VolumesAndAttributesRefuseWhatIsNotANumber) {
    const auto shot = make("Shot");
    const auto bus = system.getBus("bus:/Effect");
    EXPECT_EQ(shot->setVolume(-0.5f), AudioResult::InvalidParameter);
    EXPECT_EQ(shot->setVolume(INFINITY), AudioResult::InvalidParameter);
    EXPECT_EQ(bus->setVolume(NAN), AudioResult::InvalidParameter);
    EXPECT_EQ(shot->setVolume(0.7f), AudioResult::Ok);
    EXPECT_EQ(bus->setVolume(0.4f), AudioResult::Ok);
    float volume = 0.0f;
    // The instance and the bus each read back their own setting. "Shot" plays on a bus below
    // "bus:/Effect", yet its volume reads 0.7 and not the product 0.28.
    EXPECT_EQ(shot->getVolume(volume), AudioResult::Ok);
    EXPECT_FLOAT_EQ(volume, 0.7f);
    EXPECT_EQ(bus->getVolume(volume), AudioResult::Ok);
    EXPECT_FLOAT_EQ(volume, 0.4f);
    Audio3DAttributes attributes;
    attributes.position = {1.0f, NAN, 0.0f};
    EXPECT_EQ(shot->set3DAttributes(attributes), AudioResult::InvalidParameter);
    EXPECT_EQ(system.setListenerAttributes(0, attributes), AudioResult::InvalidParameter);
    attributes.position = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(shot->set3DAttributes(attributes), AudioResult::Ok);
    // The instance has just accepted the same attributes, so it is the listener index 1 that is
    // refused here.
    EXPECT_EQ(system.setListenerAttributes(1, attributes), AudioResult::InvalidParameter);
    Audio3DAttributes read;
    EXPECT_EQ(shot->get3DAttributes(read), AudioResult::Ok);
    EXPECT_EQ(read.position, attributes.position);
}

TEST_F(AudioSystemTest, UnloadingTheBankCutsItsInstances) {
    const auto loop = make("Loop");
    // Fetched before the unload, to show that a description already held turns invalid as well,
    // not just new lookups.
    const auto description = system.getEvent("Loop");
    ASSERT_EQ(loop->start(), AudioResult::Ok);
    ASSERT_EQ(bank->unload(), AudioResult::Ok);
    EXPECT_FALSE(bank->isValid());
    EXPECT_FALSE(loop->isValid());
    EXPECT_FALSE(description->isValid());
    EXPECT_EQ(description->createInstance(), nullptr);
    EXPECT_EQ(system.getEvent("Loop"), nullptr);
    EXPECT_EQ(system.getBus("bus:/Effect"), nullptr);
    // A second unload reports the dead handle instead of succeeding silently.
    EXPECT_EQ(bank->unload(), AudioResult::InvalidHandle);
    // The bank loads again.
    EXPECT_TRUE(system.loadBankFile(folder.path / "Test.bank.json"));
}

TEST_F(AudioSystemTest, HandlesAnswerInvalidAfterTheSystemIsReleased) {
    const auto loop = make("Loop");
    const auto bus = system.getBus("bus:/Effect");
    ASSERT_EQ(loop->start(), AudioResult::Ok);
    // Called twice because releasing again must do no harm. The instance and bus handles outlive
    // the system's work and have to answer with InvalidHandle from then on.
    system.release();
    system.release();
    EXPECT_FALSE(loop->isValid());
    EXPECT_EQ(loop->stop(AudioStopMode::Immediate), AudioResult::InvalidHandle);
    EXPECT_EQ(bus->setVolume(1.0f), AudioResult::InvalidHandle);
    // A released system answers InvalidHandle, while one that was never initialised answers
    // NotInitialised.
    EXPECT_EQ(system.update(), AudioResult::InvalidHandle);
    EXPECT_EQ(system.getEvent("Loop"), nullptr);
}

TEST_F(AudioSystemTest, ManyInstancesBeyondTheVoicesStillPlayAndEnd) {
    // 32 voices; 40 one-shots: the rest play without an output voice and end on time.
    std::vector<std::shared_ptr<AudioEventInstance>> shots;
    // Each start has to succeed, including those past the 32nd. The waits below run one after
    // another, but each update() serves the whole system, so the later shots play out during the
    // first waits.
    for (int i = 0; i < 40; ++i) {
        shots.push_back(make("Shot"));
        ASSERT_EQ(shots.back()->start(), AudioResult::Ok);
    }
    for (const auto& shot : shots)
        EXPECT_TRUE(waitStopped(*shot, std::chrono::seconds(5)));
}

// One refused manifest: the name becomes part of the test's name, so it may hold only letters,
// digits and underscores and must be unique, and `logged` is a piece of text the single log line
// has to contain.
struct BadBank {
    const char* name;
    const char* manifest;
    const char* logged;
};

// Builds on the fixture above because some cases need its loaded "Test" bank to collide with, and
// others use its short.wav.
class AudioBankRefusal : public AudioSystemTest, public testing::WithParamInterface<BadBank> {};

TEST_P(AudioBankRefusal, IsRefusedWithOneLogLine) {
    writeSine(folder.path / "Sounds" / "stereo_unused.wav", 441.0f, 0.1f, 0.5f);
    // A stereo sound for the 3D rule.
    {
        std::vector<int16_t> samples(2000, 0);
        std::vector<uint8_t> wav = encodeWav(22050, samples);
        // Turns the encoded mono file into a stereo one by patching its header. The fields are
        // little-endian with high bytes of 0, so the low byte is enough. Two channels of 2 bytes
        // make a block of 4, and the 2000 samples become 1000 stereo frames.
        wav[22] = 2; // channels
        wav[32] = 4; // block align
        writeText(folder.path / "Sounds" / "stereo.wav", std::string(wav.begin(), wav.end()));
    }
    writeText(folder.path / "Sounds" / "broken.wav", "RIFF....WAVEjunk");
    writeText(folder.path / "Bad.bank.json", GetParam().manifest);
    // Created just before the load, so that only lines from the refused bank are counted.
    LogCapture log;
    EXPECT_EQ(system.loadBankFile(folder.path / "Bad.bank.json"), nullptr);
    EXPECT_NE(AudioSystem::lastResult(), AudioResult::Ok);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(GetParam().logged), std::string::npos) << log.lines[0];
    // Nothing of a refused bank stays.
    EXPECT_EQ(system.getEvent("X"), nullptr);
}

// Each case breaks one rule. The last two clash with the fixture's bank: one defines an event
// "Loop" again, the other takes the bank name "Test".
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioBankRefusal,
    testing::Values(
        BadBank{"Malformed", "{", "not a JSON object"},
        BadBank{"MissingSound",
                R"({"bank": "Bad", "events": [{"name": "X", "sounds": [{"file": "none.wav"}]}]})",
                "none.wav"},
        BadBank{"BrokenSound",
                R"({"bank": "Bad", "events": [{"name": "X", "sounds": [{"file": "Sounds/broken.wav"}]}]})",
                "broken.wav"},
        BadBank{
            "Stereo3D",
            R"({"bank": "Bad", "events": [{"name": "X", "is3D": true, "sounds": [{"file": "Sounds/stereo.wav"}]}]})",
            "not mono"},
        BadBank{
            "UnknownBus",
            R"({"bank": "Bad", "events": [{"name": "X", "bus": "bus:/Nowhere", "sounds": [{"file": "Sounds/short.wav"}]}]})",
            "unknown bus"},
        BadBank{"EventOfAnotherBank",
                R"({"bank": "Bad", "events": [{"name": "Loop", "sounds": [{"file": "Sounds/short.wav"}]}]})",
                "loaded bank"},
        BadBank{"BankNameTaken", R"({"bank": "Test", "events": []})", "is loaded"}),
    [](const testing::TestParamInfo<BadBank>& info) { return std::string(info.param.name); });

// The manifest is valid and the same file loads at the end, so the first refusal can only come
// from the missing initialisation. The 3D settings are accepted before initialise(), but their
// values are still checked.
TEST(AudioSystemWithoutOutput, RefusesWorkBeforeInitialise) {
    useNullOutput();
    AudioSystem system;
    TempFolder folder;
    writeSine(folder.path / "a.wav", 441.0f, 0.1f, 0.5f);
    writeText(folder.path / "A.bank.json",
              R"({"bank": "A", "events": [{"name": "A", "sounds": [{"file": "a.wav"}]}]})");
    EXPECT_EQ(system.loadBankFile(folder.path / "A.bank.json"), nullptr);
    EXPECT_EQ(AudioSystem::lastResult(), AudioResult::NotInitialised);
    EXPECT_EQ(system.update(), AudioResult::NotInitialised);
    EXPECT_EQ(system.set3DSettings(1.0f, 1.0f, 1.0f), AudioResult::Ok);
    EXPECT_EQ(system.set3DSettings(-1.0f, 1.0f, 1.0f), AudioResult::InvalidParameter);
    ASSERT_TRUE(system.initialise(0, AudioSystem::InitNormal));
    EXPECT_FALSE(system.initialise(0, AudioSystem::InitNormal));
    EXPECT_EQ(AudioSystem::lastResult(), AudioResult::AlreadyInitialised);
    EXPECT_TRUE(system.loadBankFile(folder.path / "A.bank.json"));
}

TEST(AudioSystemWithoutOutput, NoDeviceFailsInitialiseWithOneLogLine) {
    ::setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
    // The driver name set above matches no OpenAL Soft backend, so no device can be opened. The
    // variable stays set for the process after this test; the other tests here call
    // useNullOutput() before they initialise.
    LogCapture log;
    AudioSystem system;
    EXPECT_FALSE(system.initialise(64, AudioSystem::InitNormal));
    EXPECT_EQ(AudioSystem::lastResult(), AudioResult::OutputFailed);
    EXPECT_FALSE(system.isInitialised());
    EXPECT_EQ(log.lines.size(), 1u);
    // A failed initialise leaves the system as if it had not been called, not in the released
    // state.
    EXPECT_EQ(system.update(), AudioResult::NotInitialised);
    EXPECT_EQ(system.getEvent("A"), nullptr);
}

} // namespace
