#include "audio/backend/AudioBus.h"
#include "audio/backend/AudioEventDescription.h"
#include "audio/backend/AudioEventInstance.h"
#include "audio/backend/AudioSystem.h"

#include "AudioBackendSupport.h"
#include "BrasswickPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace audiotest;

// These render through OpenAL Soft's wave output in real time and measure the file it wrote.
// Times are measured from the moment the system opened its output (when the file starts).

namespace {

class AudioRenderTest : public testing::Test {
protected:
    void SetUp() override {
        useWaveOutput(folder.path, output);
        writeSine(folder.path / "Sounds" / "tone.wav", 441.0f, 1.0f, 0.5f);
        writeText(folder.path / "Test.bank.json", R"({
          "bank": "Test", "buses": ["bus:/Effect"],
          "events": [
            {"name": "Tone", "bus": "bus:/Effect", "fadeOut": 0.2, "sounds": [{"file": "Sounds/tone.wav", "loop": true}]},
            {"name": "Tone3D", "bus": "bus:/Effect", "is3D": true, "minDistance": 1, "maxDistance": 200,
             "sounds": [{"file": "Sounds/tone.wav", "loop": true}]}
          ]})");
    }

    // Opens a system on the wave output, runs `play` with it, then closes it and reads the mix.
    Rendered render(const std::function<void(AudioSystem&)>& play) {
        {
            AudioSystem system;
            EXPECT_TRUE(system.initialise(32, AudioSystem::InitNormal));
            opened = std::chrono::steady_clock::now();
            EXPECT_TRUE(system.loadBankFile(folder.path / "Test.bank.json"));
            play(system);
        }
        return readRendered(output);
    }

    // Sleeps until `seconds` after the output opened.
    void until(double seconds) const {
        std::this_thread::sleep_until(opened + std::chrono::duration<double>(seconds));
    }

    // Seconds since the output opened.
    double sinceOpened() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    }

    std::shared_ptr<AudioEventInstance> make(AudioSystem& system, const std::string& name) {
        const auto description = system.getEvent(name);
        return description ? description->createInstance() : nullptr;
    }

    TempFolder folder;
    fs::path output = folder.path / "mix.wav";
    std::chrono::steady_clock::time_point opened;
};

// A started loop is heard at instance volume x bus volume x master volume.
TEST_F(AudioRenderTest, LoopLevelFollowsMasterAndBusVolumes) {
    auto playAt = [&](float master, float bus) {
        return [=, this](AudioSystem& system) {
            ASSERT_EQ(system.getBus("bus:/")->setVolume(master), AudioResult::Ok);
            ASSERT_EQ(system.getBus("bus:/Effect")->setVolume(bus), AudioResult::Ok);
            const auto tone = make(system, "Tone");
            ASSERT_EQ(tone->start(), AudioResult::Ok);
            until(1.6);
            tone->release();
        };
    };
    // Levels are measured over 0.6 s of the steady tone from 0.2 s after it is first heard, so
    // that a start delayed by a busy machine does not count as quieter.
    const auto steadyLevel = [](const Rendered& mix) {
        const double start = mix.onset(0.01f) + 0.2;
        return mix.seconds() > start + 0.6 ? mix.rms(start, start + 0.6) : 0.0;
    };
    const Rendered reference = render(playAt(1.0f, 1.0f));
    const double full = steadyLevel(reference);
    // A 0.5 sine has an RMS of 0.354.
    EXPECT_NEAR(full, 0.5 / std::sqrt(2.0), 0.05);

    const Rendered quieter = render(playAt(0.5f, 0.8f));
    ASSERT_GT(full, 0.0);
    EXPECT_NEAR(steadyLevel(quieter) / full, 0.4, 0.4 * 0.05);
}

TEST_F(AudioRenderTest, FadeOutFallsSilent) {
    const Rendered mix = render([&](AudioSystem& system) {
        const auto tone = make(system, "Tone");
        ASSERT_EQ(tone->start(), AudioResult::Ok);
        until(0.8);
        ASSERT_EQ(tone->stop(AudioStopMode::AllowFadeOut), AudioResult::Ok);
        // The fade of 0.2 s ends when the output has mixed it: a busy machine mixes late.
        AudioPlaybackState state = AudioPlaybackState::Playing;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (tone->getPlaybackState(state) == AudioResult::Ok && state != AudioPlaybackState::Stopped &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(state, AudioPlaybackState::Stopped);
        // A stretch of output after the end of the fade.
        until(sinceOpened() + 1.0);
        tone->release();
    });
    // The output mixes in bursts when the machine is busy, so the start and the stop may land
    // elsewhere in the file than the times they were given at: the tone is heard, and the file's
    // last 0.4 s are silent.
    double playedFrom = -1.0;
    for (double at = 0.0; at + 0.3 <= mix.seconds() && playedFrom < 0.0; at += 0.05) {
        playedFrom = mix.rms(at, at + 0.3) > 0.3 ? at : -1.0;
    }
    ASSERT_GE(playedFrom, 0.0) << "the tone never played";
    ASSERT_GT(mix.seconds(), playedFrom + 0.7);
    EXPECT_LT(mix.rms(mix.seconds() - 0.4, mix.seconds()), 1e-4);
}

TEST_F(AudioRenderTest, FarSoundIsQuieterThanNear) {
    const Rendered mix = render([&](AudioSystem& system) {
        Audio3DAttributes listener;
        ASSERT_EQ(system.setListenerAttributes(0, listener), AudioResult::Ok);
        const auto tone = make(system, "Tone3D");
        Audio3DAttributes at;
        at.position = {0.0f, 2.0f, 0.0f};
        ASSERT_EQ(tone->set3DAttributes(at), AudioResult::Ok);
        ASSERT_EQ(tone->start(), AudioResult::Ok);
        until(1.0);
        at.position = {0.0f, 40.0f, 0.0f};
        ASSERT_EQ(tone->set3DAttributes(at), AudioResult::Ok);
        until(2.0);
        tone->release();
    });
    ASSERT_GT(mix.seconds(), 1.9);
    // The output mixes in bursts when the machine is busy, so the start and the move may land
    // later in the file than the times they were given at: the tone near comes first, then,
    // after the move, the tone far.
    double near = 0.0;
    double nearFrom = -1.0;
    for (double at = 0.0; at + 0.4 <= mix.seconds() && nearFrom < 0.0; at += 0.05) {
        near = mix.rms(at, at + 0.4);
        nearFrom = near > 0.05 ? at : -1.0;
    }
    ASSERT_GE(nearFrom, 0.0) << "the tone never played near";
    // Inverse distance from 1 m: 2 m gives 1/2, 40 m gives 1/40.
    double far = -1.0;
    for (double at = nearFrom + 0.4; at + 0.4 <= mix.seconds() && far < 0.0; at += 0.05) {
        const double level = mix.rms(at, at + 0.4);
        far = level < near * 0.25 ? level : -1.0;
    }
    EXPECT_GE(far, 0.0) << "the tone never fell below a quarter of its level near (" << near << ")";
    EXPECT_GT(far, 0.0) << "the tone far is still heard";
}

// The game's own engine sound (from the generated banks) rises in pitch with "rpm". Its times
// count from the sound's start: loading the banks may take a while on a slow or busy machine.
TEST_F(AudioRenderTest, EngineSoundRisesInPitchWithRpm) {
    const fs::path banks = fs::path(BRASSWICK_RUN_DIR) / "Data" / "Audio" / "Banks";
    double started = 0.0;
    const Rendered mix = render([&](AudioSystem& system) {
        ASSERT_TRUE(system.loadBankFile(banks / "Master.bank.json"));
        ASSERT_TRUE(system.loadBankFile(banks / "Parts.bank.json"));
        const auto engine = make(system, "GasEngine");
        ASSERT_TRUE(engine);
        Audio3DAttributes at;
        at.position = {0.0f, 1.0f, 0.0f};
        ASSERT_EQ(engine->set3DAttributes(at), AudioResult::Ok);
        ASSERT_EQ(engine->setParameterValue("rpm", 0.0f), AudioResult::Ok);
        ASSERT_EQ(engine->start(), AudioResult::Ok);
        started = sinceOpened();
        until(started + 1.2);
        ASSERT_EQ(engine->setParameterValue("rpm", 1.0f), AudioResult::Ok);
        until(started + 2.4);
        engine->release();
    });
    // The output mixes in bursts when the machine is busy, so the start and the change of rpm
    // may land elsewhere in the file than the times they were given at. The pitch is read over
    // steady stretches: runs of windows of 0.3 s, 0.05 s apart, from where the engine is first
    // heard, whose sign changes stay within a tenth of the run's first for at least 0.6 s. A
    // window half in the silence before the start, or across the change, belongs to none. The
    // first stretch is the idling engine, the last the revved one.
    // Each steady stretch's sign changes per second, in the order heard.
    std::vector<double> steady;
    std::string stretches;
    constexpr double window = 0.3;
    double first = 0.0;
    double sum = 0.0;
    int windows = 0;
    double runFrom = 0.0;
    const auto endRun = [&](double to) {
        if (windows > 0 && to - runFrom >= 0.6) {
            steady.push_back(sum / windows);
            stretches += " " + std::to_string(runFrom) + "-" + std::to_string(to) +
                         " s: " + std::to_string(sum / windows) + ";";
        }
        windows = 0;
    };
    for (double at = mix.onset(0.01f); at + window <= mix.seconds(); at += 0.05) {
        const double crossings = mix.rms(at, at + window) < 0.01 ? 0.0 : mix.zeroCrossings(at, at + window);
        if (windows > 0 && crossings > 0.0 && std::abs(crossings - first) <= first * 0.1) {
            sum += crossings;
            ++windows;
            continue;
        }
        endRun(at - 0.05 + window);
        if (crossings > 0.0) {
            first = sum = crossings;
            windows = 1;
            runFrom = at;
        }
    }
    endRun(mix.seconds());
    ASSERT_GE(steady.size(), 2u) << "steady stretches:" << stretches;
    const double idle = steady.front();
    const double revved = steady.back();
    EXPECT_GT(idle, 20.0) << stretches;
    EXPECT_GT(revved, idle * 2.0) << stretches;
}

} // namespace
