#pragma once

#include <memory>
#include <string>

class AudioBus;

// One audio group of the database ("Music", "Effects"): the volume the options page sets, the
// copy the audio thread uses, and the bus whose fader it drives.
struct AudioGroup {
    std::string name;
    float volume = 0.5f;
    std::string appliedName;
    float appliedVolume = 0.5f;
    // None when the database's bus path was not found.
    std::shared_ptr<AudioBus> bus;
};
