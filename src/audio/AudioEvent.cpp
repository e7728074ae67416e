/*
 * Collects a sound's requests in a pending set, which synchronize copies into the applied set that
 * the audio side reads. One-time requests such as start, stop and cue are then cleared from the
 * pending set, while the volume, the playing state and cueEndsPlayback stay in it. Parameters
 * travel apart, through two rings with one value per name, so that repeated sets between two
 * hand-overs leave only the last.
 */
#include "audio/AudioEvent.h"

#include <utility>

namespace {

// Replaces the value of an entry with that name, or appends the pair.
void putParameter(RingBuffer<ParameterValue>& ring, ParameterValue entry) {
    for (size_t i = 0; i < ring.size(); ++i) {
        ParameterValue& existing = ring[static_cast<std::ptrdiff_t>(i)];
        if (existing.name == entry.name) {
            existing.value = entry.value;
            return;
        }
    }
    ring.push(std::move(entry));
}

} // namespace

AudioEvent::AudioEvent(std::string eventName) : name(std::move(eventName)) {}

void AudioEvent::start() {
    pending.start = true;
    pending.cueIndex = -1;
    pending.cueEndsPlayback = false;
    pending.changed = true;
}

void AudioEvent::triggerCue(int cue, bool endsPlayback) {
    pending.cueIndex = cue;
    pending.cueEndsPlayback = endsPlayback;
    pending.changed = true;
}

void AudioEvent::stop(bool immediate) {
    pending.stop = true;
    pending.stopImmediate = immediate;
    pending.changed = true;
}

bool AudioEvent::isPlaying() const {
    // The hand-over clears cueIndex but not cueEndsPlayback, so after an ending cue this stays
    // false until start resets the flag, even while the sound is still finishing.
    return (applied.active || pending.start) && pending.cueIndex == -1 && !pending.cueEndsPlayback;
}

void AudioEvent::release() {
    pending.release = true;
    pending.stop = true;
    pending.changed = true;
}

void AudioEvent::syncToClock() {
    pending.syncToClock = true;
    pending.changed = true;
}

void AudioEvent::setVolume(float volume) {
    pending.volume = volume;
    pending.changed = true;
}

void AudioEvent::addParameter(const std::string& parameterName, int window) {
    const size_t samples = window < 1 ? 1 : static_cast<size_t>(window);
    RingBuffer<float> ring(samples, 1);
    // The window begins full of zeros, so the average climbs towards a steady input: with a window
    // of 4, setting 8 twice gives 2 and then 4.
    for (size_t i = 0; i < samples; ++i) {
        ring.push(0.0f);
    }
    smoothing.insert_or_assign(parameterName, std::move(ring));
}

void AudioEvent::setParameter(const std::string& parameterName, float value) {
    auto window = smoothing.find(parameterName);
    if (window != smoothing.end()) {
        RingBuffer<float>& samples = window->second;
        samples.popFront();
        samples.push(value);
        float sum = 0.0f;
        for (size_t i = 0; i < samples.size(); ++i) {
            sum += samples[static_cast<std::ptrdiff_t>(i)];
        }
        value = sum / static_cast<float>(samples.size());
    }
    putParameter(pendingParameters, ParameterValue{parameterName, value});
    pending.changed = true;
}

void AudioEvent::set3DAttributes(const Vector& position, const Vector& velocity, const Vector& forward,
                                 const Vector& up) {
    pendingAttributes = Audio3DAttributes{position, velocity, forward, up};
    pending.changed = true;
}

void AudioEvent::synchronize() {
    appliedAttributes = pendingAttributes;
    applied = pending;
    // The start is cleared from pending just below and the next poll has not run yet. Without this
    // line isPlaying would turn false right after a start was handed over.
    applied.active = pending.active || applied.start;
    pending.start = false;
    pending.cueIndex = -1;
    pending.stop = false;
    pending.stopImmediate = false;
    pending.syncToClock = false;
    pending.changed = false;
    pending.release = false;
    while (!pendingParameters.empty()) {
        // Values the audio side has not taken yet stay in the ring and are overwritten by name,
        // not queued twice.
        putParameter(parametersToApply, pendingParameters.popFront());
    }
}

void AudioEvent::clearParameters() {
    pendingParameters.clear();
    parametersToApply.clear();
}
