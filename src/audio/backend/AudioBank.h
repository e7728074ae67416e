#pragma once

#include "audio/backend/AudioTypes.h"

#include <memory>
#include <string>

class AudioMixer;

// A loaded bank (AudioSystem::loadBankFile): a manifest's events with their sounds. Unloading
// stops every instance of its events at once and makes its descriptions invalid.
class AudioBank {
public:
    AudioBank(std::weak_ptr<AudioMixer> mixer, std::string name);

    const std::string& getName() const { return name; }
    bool isValid() const;
    AudioResult unload();

private:
    std::weak_ptr<AudioMixer> mixer;
    std::string name;
};
