#pragma once

#include "app/RingBuffer.h"
#include "audio/AudioEventInterface.h"
#include "audio/backend/AudioTypes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class AudioEventInstance;

// The requests an event carries from one hand-over to the next.
struct EventRequest {
    bool start = false;
    // A cue to trigger; -1 for none.
    int32_t cueIndex = -1;
    // The requested cue ends the playing state (isPlaying turns false with it).
    bool cueEndsPlayback = false;
    bool stop = false;
    bool stopImmediate = false;
    bool release = false;
    // In `pending`: the instance was playing at the last poll (written by the audio thread).
    // In `applied`: that, or a start was just handed over.
    bool active = false;
    bool syncToClock = false;
    float volume = 1.0f;
    bool changed = false;

    bool operator==(const EventRequest&) const = default;
};

struct ParameterValue {
    std::string name;
    float value = 0.0f;
};

// A long-lived sound on an instance of the audio system. Game code records requests on it from
// its own thread (no lock, no call into the audio system); the main thread hands them over
// once per frame (synchronize) and the audio thread applies them (AudioEventManager). The
// instance is made by the audio thread the frame after the event was created.
class AudioEvent : public AudioEventInterface {
public:
    // Parameter rings start with this many slots and grow by as many.
    static constexpr size_t ParameterRingStep = 15;

    explicit AudioEvent(std::string eventName);
    ~AudioEvent() override = default;
    AudioEvent(const AudioEvent&) = delete;
    AudioEvent& operator=(const AudioEvent&) = delete;

    void start() override;
    void triggerCue(int cue, bool endsPlayback) override;
    void stop(bool immediate) override;
    bool isPlaying() const override;
    void release() override;
    void syncToClock() override;
    void setVolume(float volume) override;
    // A window below 1 counts as 1.
    void addParameter(const std::string& parameterName, int window) override;
    void setParameter(const std::string& parameterName, float value) override;
    void set3DAttributes(const Vector& position, const Vector& velocity, const Vector& forward,
                         const Vector& up) override;
    Vector getPosition() const override { return appliedAttributes.position; }
    std::string getName() const override { return name; }
    bool hasChanges() const override { return applied.changed; }
    int32_t getPlaybackState() const override { return playbackState.load(std::memory_order_acquire); }

    // The hand-over: main thread while no task runs, or the audio thread for events only it
    // touches.
    void synchronize();

    // Audio thread side.
    const EventRequest& getApplied() const { return applied; }
    const EventRequest& getPending() const { return pending; }
    const Audio3DAttributes& getAppliedAttributes() const { return appliedAttributes; }
    RingBuffer<ParameterValue>& getParametersToApply() { return parametersToApply; }
    const RingBuffer<ParameterValue>& getPendingParameters() const { return pendingParameters; }
    // The playing state found by the last poll.
    void setActive(bool active) { pending.active = active; }
    // The state found by the last poll, published for any thread (AudioPlaybackState's values).
    void setPlaybackState(AudioPlaybackState state) {
        playbackState.store(static_cast<int32_t>(state), std::memory_order_release);
    }
    // Marks the event changed without another request (the audio thread's own events).
    void markChanged() { pending.changed = true; }
    void clearParameters();

    const std::shared_ptr<AudioEventInstance>& getInstance() const { return instance; }
    void setInstance(std::shared_ptr<AudioEventInstance> created) { instance = std::move(created); }

private:
    EventRequest pending;
    EventRequest applied;
    std::map<std::string, RingBuffer<float>> smoothing;
    RingBuffer<ParameterValue> pendingParameters{ParameterRingStep, ParameterRingStep};
    RingBuffer<ParameterValue> parametersToApply{ParameterRingStep, ParameterRingStep};
    Audio3DAttributes pendingAttributes;
    Audio3DAttributes appliedAttributes;
    std::string name;
    std::shared_ptr<AudioEventInstance> instance;
    std::atomic<int32_t> playbackState{static_cast<int32_t>(AudioPlaybackState::Stopped)};
};
