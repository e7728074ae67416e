#pragma once

#include "audio/backend/AudioBankManifest.h"
#include "audio/backend/AudioTypes.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The state of one event instance, guarded by the mixer's lock.
struct AudioInstanceState {
    struct Voice {
        size_t sound = 0;
        uint32_t source = 0;         // 0: virtual (no output voice was free)
        float virtualSeconds = 0.0f; // the position of a virtual voice
        bool cued = false;
        bool ended = false;
    };

    std::shared_ptr<const AudioEventDefinition> definition;
    std::vector<float> parameterValues;
    float volume = 1.0f;
    Audio3DAttributes attributes;
    AudioPlaybackState state = AudioPlaybackState::Stopped;
    float startSeconds = 0.0f; // timeline position of the next start
    float fade = 1.0f;         // gain of the fade-out while Stopping
    bool released = false;
    bool freed = false;
    std::vector<Voice> voices;
};

class AudioBank;

// The working part of AudioSystem: the OpenAL device and context, the loaded banks, buses and
// instances, and the mixer thread. Every operation takes the process-wide OpenAL lock, so the
// calling threads, the mixer thread and other systems never interleave their OpenAL calls.
class AudioMixer : public std::enable_shared_from_this<AudioMixer> {
public:
    AudioMixer();
    ~AudioMixer();

    bool open(int maxChannels, uint32_t flags, AudioResult& result);
    bool isOpen() const;
    void close();
    AudioResult set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    AudioResult setAdvancedSettings(const AudioAdvancedSettings& settings);
    AudioAdvancedSettings getAdvancedSettings() const;
    AudioResult update();

    std::shared_ptr<AudioBank> loadBank(const std::filesystem::path& path, AudioResult& result);
    AudioResult unloadBank(const std::string& name);
    bool isBankLoaded(const std::string& name) const;
    std::shared_ptr<const AudioEventDefinition> findEvent(const std::string& path) const;
    bool isEventLoaded(const AudioEventDefinition* definition) const;
    bool hasBus(const std::string& path) const;
    AudioResult setBusVolume(const std::string& path, float volume);
    AudioResult getBusVolume(const std::string& path, float& volume) const;
    AudioResult setListener(const Audio3DAttributes& attributes);
    Audio3DAttributes getListener() const;

    std::shared_ptr<AudioInstanceState>
    createInstance(const std::shared_ptr<const AudioEventDefinition>& definition, AudioResult& result);
    bool isValid(const AudioInstanceState& state) const;
    AudioResult start(AudioInstanceState& state);
    AudioResult stop(AudioInstanceState& state, AudioStopMode mode);
    AudioResult getCueCount(const AudioInstanceState& state, int& count) const;
    AudioResult triggerCue(AudioInstanceState& state, int index);
    AudioResult getPlaybackState(const AudioInstanceState& state, AudioPlaybackState& playback) const;
    AudioResult setParameter(AudioInstanceState& state, const std::string& name, float value);
    AudioResult getParameter(const AudioInstanceState& state, const std::string& name, float& value) const;
    AudioResult setVolume(AudioInstanceState& state, float volume);
    AudioResult getVolume(const AudioInstanceState& state, float& volume) const;
    AudioResult setTimelinePosition(AudioInstanceState& state, int positionMs);
    AudioResult getTimelinePosition(const AudioInstanceState& state, int& positionMs) const;
    AudioResult set3DAttributes(AudioInstanceState& state, const Audio3DAttributes& attributes);
    AudioResult get3DAttributes(const AudioInstanceState& state, Audio3DAttributes& attributes) const;
    AudioResult release(AudioInstanceState& state);
    // The game dropped its handle without releasing: the instance stops at once and is freed.
    void dropHandle(AudioInstanceState& state);

private:
    struct Bus {
        float volume = 1.0f;
    };
    struct Bank {
        std::vector<uint32_t> buffers;
        std::vector<std::string> events;
        std::vector<std::string> buses;
    };

    // Everything below runs with the OpenAL lock held.
    bool usable(const AudioInstanceState& state) const;
    void makeCurrent() const;
    void mixerLoop();
    void pass(float dt);
    void startVoices(AudioInstanceState& state);
    void stopVoices(AudioInstanceState& state);
    void applyVoices(AudioInstanceState& state);
    // Changes a bus under the lock and applies the result to every playing voice.
    AudioResult changeBus(const std::string& path, const std::function<void(Bus&)>& change);
    // Hands the bus at the path to read under the lock; InvalidHandle for an unknown path.
    AudioResult readBus(const std::string& path, const std::function<void(const Bus&)>& read) const;
    // Runs read under the lock when the instance is usable; otherwise InvalidHandle.
    AudioResult readInstance(const AudioInstanceState& state, const std::function<AudioResult()>& read) const;
    void freeInstance(AudioInstanceState& state);
    float busGain(const std::string& path) const;
    bool voiceEnded(const AudioInstanceState& state, const AudioInstanceState::Voice& voice) const;
    int activeSources() const;

    void* device = nullptr;
    void* context = nullptr;
    int maxChannels = 64;
    float dopplerScale = 1.0f;
    float distanceFactor = 1.0f;
    float rolloffScale = 1.0f;
    AudioAdvancedSettings advanced;
    Audio3DAttributes listener;
    std::map<std::string, Bus> buses;
    std::map<std::string, Bank> banks;
    std::map<std::string, std::shared_ptr<const AudioEventDefinition>> events;
    std::vector<std::shared_ptr<AudioInstanceState>> instances;

    std::thread thread;
    std::condition_variable_any wake;
    bool stopping = false;
};
