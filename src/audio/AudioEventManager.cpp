/*
 * Carries out the requests of long-lived events on their instances. In a frame, synchronize hands
 * the requests over, update applies them and removes ended events, and pollStates reads back what
 * the instances do, which isPlaying sees after the next synchronize. Results of calls on an
 * instance are checked without leaving the loop, so one refused parameter does not hold up the
 * event's other requests.
 */
#include "audio/AudioEventManager.h"

#include "audio/AudioEvent.h"
#include "audio/AudioResult.h"
#include "audio/backend/AudioEventDescription.h"
#include "audio/backend/AudioEventInstance.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace {

void stopAndRelease(AudioEvent& event) {
    // This refers to the event's own member, so it becomes null with setInstance below and must
    // not be used after that.
    if (const std::shared_ptr<AudioEventInstance>& instance = event.getInstance()) {
        instance->stop(AudioStopMode::Immediate);
        instance->release();
        event.setInstance(nullptr);
    }
    event.clearParameters();
}

} // namespace

int64_t AudioEventManager::timelinePosition(float clockSeconds, int64_t lengthMs) {
    if (lengthMs <= 0) {
        return -1;
    }
    const float ms = clockSeconds * 1000.0f;
    // The upper bound keeps the cast within the range of int64_t. A clock of 12.5 s and a length
    // of 5000 ms give 12500 % 5000 = 2500.
    if (!std::isfinite(ms) || ms < 0.0f || ms >= 9.0e18f) {
        return -1;
    }
    return static_cast<int64_t>(ms) % lengthMs;
}

void AudioEventManager::add(std::shared_ptr<AudioEvent> event) {
    events.push_back(std::move(event));
}

void AudioEventManager::synchronize() {
    for (const std::shared_ptr<AudioEvent>& event : events) {
        event->synchronize();
    }
}

void AudioEventManager::update(float clockSeconds) {
    // Going backwards lets a removal fill slot i with the last entry, which this pass has already
    // handled.
    for (size_t i = events.size(); i-- > 0;) {
        AudioEvent& event = *events[i];
        // A count of one means that only this list still holds the event; it is then ended even
        // without new requests.
        const bool orphaned = events[i].use_count() == 1;
        if (!event.hasChanges() && !orphaned) {
            continue;
        }
        const EventRequest& applied = event.getApplied();
        if (AudioEventInstance* instance = event.getInstance().get()) {
            const std::string& name = event.getName();
            RingBuffer<ParameterValue>& parameters = event.getParametersToApply();
            while (!parameters.empty()) {
                const ParameterValue entry = parameters.popFront();
                checkAudioResult(instance->setParameterValue(entry.name, entry.value),
                                 "parameter \"" + entry.name + "\" of \"" + name + "\"");
            }
            // Stop is applied before start, so an event given both in one frame is restarted,
            // whichever was asked for first.
            if (applied.stop) {
                instance->stop(applied.stopImmediate ? AudioStopMode::Immediate
                                                     : AudioStopMode::AllowFadeOut);
            }
            if (applied.start) {
                checkAudioResult(instance->start(), "start of \"" + name + "\"");
            }
            if (applied.syncToClock) {
                int length = 0;
                if (std::shared_ptr<AudioEventDescription> description = instance->getDescription()) {
                    description->getLength(length);
                }
                const int64_t position = timelinePosition(clockSeconds, length);
                if (position >= 0) {
                    instance->setTimelinePosition(static_cast<int>(position));
                }
            }
            if (applied.cueIndex >= 0) {
                int cues = 0;
                if (checkAudioResult(instance->getCueCount(cues), "cues of \"" + name + "\"") && cues > 0) {
                    checkAudioResult(instance->triggerCue(applied.cueIndex), "cue of \"" + name + "\"");
                }
            }
            checkAudioResult(instance->setVolume(applied.volume), "volume of \"" + name + "\"");
        }
        // Outside the instance block, so that an event whose instance could not be made still
        // leaves the list.
        if (applied.release || orphaned) {
            stopAndRelease(event);
            events[i] = std::move(events.back());
            events.pop_back();
        }
    }
}

void AudioEventManager::pollStates() {
    for (const std::shared_ptr<AudioEvent>& event : events) {
        AudioEventInstance* instance = event->getInstance().get();
        if (instance == nullptr) {
            continue;
        }
        instance->set3DAttributes(event->getAppliedAttributes());
        AudioPlaybackState state = AudioPlaybackState::Stopped;
        // After a failed query the event counts as stopped.
        checkAudioResult(instance->getPlaybackState(state), "state of \"" + event->getName() + "\"");
        // A sound finishing after an ending cue counts as inactive here, while the state published
        // below remains the real one.
        event->setActive(state != AudioPlaybackState::Stopped && !event->getApplied().cueEndsPlayback);
        event->setPlaybackState(state);
    }
}

void AudioEventManager::releaseAll() {
    for (const std::shared_ptr<AudioEvent>& event : events) {
        stopAndRelease(*event);
    }
    events.clear();
}
