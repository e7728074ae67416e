#pragma once

#include "audio/backend/AudioTypes.h"

#include <memory>
#include <string>

class AudioMixer;
class AudioEventInstance;
struct AudioEventDefinition;

// An event of a loaded bank (AudioSystem::getEvent): what it plays and how it is placed.
// Instances are made from it; it stays usable until its bank is unloaded.
class AudioEventDescription {
public:
    AudioEventDescription(std::weak_ptr<AudioMixer> mixer,
                          std::shared_ptr<const AudioEventDefinition> definition);

    const std::string& getPath() const;
    bool isValid() const;

    // A new instance, stopped, at timeline position 0; null (and `result` set) on failure.
    std::shared_ptr<AudioEventInstance> createInstance(AudioResult* result = nullptr) const;
    // The timeline length in milliseconds: the longest of its sounds (0 when it has none).
    AudioResult getLength(int& lengthMs) const;
    AudioResult is3D(bool& threeD) const;
    AudioResult getMinimumDistance(float& distance) const;
    AudioResult getMaximumDistance(float& distance) const;

    const std::shared_ptr<const AudioEventDefinition>& getDefinition() const { return definition; }

private:
    std::weak_ptr<AudioMixer> mixer;
    std::shared_ptr<const AudioEventDefinition> definition;
};
