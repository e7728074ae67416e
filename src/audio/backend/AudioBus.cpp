/*
 * Passes volume calls on to the mixer by bus path; the weak pointer is locked for each call, so a
 * vanished mixer gives InvalidHandle.
 */
#include "audio/backend/AudioBus.h"

#include "audio/backend/AudioMixer.h"

AudioBus::AudioBus(std::weak_ptr<AudioMixer> mixer_, std::string path_)
    : mixer(std::move(mixer_)), path(std::move(path_)) {}

AudioResult AudioBus::setVolume(float volume) {
    const auto m = mixer.lock();
    return m ? m->setBusVolume(path, volume) : AudioResult::InvalidHandle;
}

AudioResult AudioBus::getVolume(float& volume) const {
    const auto m = mixer.lock();
    return m ? m->getBusVolume(path, volume) : AudioResult::InvalidHandle;
}
