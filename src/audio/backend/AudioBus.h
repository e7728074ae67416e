#pragma once

#include "audio/backend/AudioTypes.h"

#include <memory>
#include <string>

class AudioMixer;

// A mixing bus of the loaded banks ("bus:/" is the master, "bus:/Music" one of its children):
// the volume of every event routed to it and to the buses below it. Handed
// out by AudioSystem::getBus; valid while the system lives.
class AudioBus {
public:
    AudioBus(std::weak_ptr<AudioMixer> mixer, std::string path);

    const std::string& getPath() const { return path; }

    // The bus's fader level, 0 or more (1 passes sound unchanged).
    AudioResult setVolume(float volume);
    AudioResult getVolume(float& volume) const;

private:
    std::weak_ptr<AudioMixer> mixer;
    std::string path;
};
