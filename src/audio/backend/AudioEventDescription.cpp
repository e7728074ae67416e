/*
 * Answers questions about one event from a shared, read-only definition and asks the mixer for new
 * instances of it. The definition outlives its bank here, so the getters first check isValid and
 * leave their output untouched when it fails. Only getPath reads without that check.
 */
#include "audio/backend/AudioEventDescription.h"

#include "audio/backend/AudioEventInstance.h"
#include "audio/backend/AudioMixer.h"

AudioEventDescription::AudioEventDescription(std::weak_ptr<AudioMixer> mixer_,
                                             std::shared_ptr<const AudioEventDefinition> definition_)
    : mixer(std::move(mixer_)), definition(std::move(definition_)) {}

const std::string& AudioEventDescription::getPath() const {
    return definition->path;
}

// The mixer compares the definition's address, not just its path, so a description from before a
// bank was unloaded and loaded again stays invalid.
bool AudioEventDescription::isValid() const {
    const auto m = mixer.lock();
    return m && m->isEventLoaded(definition.get());
}

std::shared_ptr<AudioEventInstance> AudioEventDescription::createInstance(AudioResult* result) const {
    // This is the answer when the mixer is gone; otherwise the mixer overwrites it with its own
    // result.
    AudioResult outcome = AudioResult::InvalidHandle;
    std::shared_ptr<AudioEventInstance> instance;
    if (const auto m = mixer.lock()) {
        if (auto state = m->createInstance(definition, outcome))
            instance = std::make_shared<AudioEventInstance>(mixer, std::move(state));
    }
    if (result)
        *result = outcome;
    return instance;
}

AudioResult AudioEventDescription::getLength(int& lengthMs) const {
    if (!isValid())
        return AudioResult::InvalidHandle;
    lengthMs = definition->lengthMs();
    return AudioResult::Ok;
}

AudioResult AudioEventDescription::is3D(bool& threeD) const {
    if (!isValid())
        return AudioResult::InvalidHandle;
    threeD = definition->is3D;
    return AudioResult::Ok;
}

AudioResult AudioEventDescription::getMinimumDistance(float& distance) const {
    if (!isValid())
        return AudioResult::InvalidHandle;
    distance = definition->minDistance;
    return AudioResult::Ok;
}

AudioResult AudioEventDescription::getMaximumDistance(float& distance) const {
    if (!isValid())
        return AudioResult::InvalidHandle;
    distance = definition->maxDistance;
    return AudioResult::Ok;
}
