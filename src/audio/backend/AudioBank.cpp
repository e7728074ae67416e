/*
 * Passes a bank's calls on to the mixer by name; once the mixer is gone, the bank is invalid and
 * unload returns InvalidHandle.
 */
#include "audio/backend/AudioBank.h"

#include "audio/backend/AudioMixer.h"

AudioBank::AudioBank(std::weak_ptr<AudioMixer> mixer_, std::string name_)
    : mixer(std::move(mixer_)), name(std::move(name_)) {}

bool AudioBank::isValid() const {
    const auto m = mixer.lock();
    return m && m->isBankLoaded(name);
}

AudioResult AudioBank::unload() {
    const auto m = mixer.lock();
    return m ? m->unloadBank(name) : AudioResult::InvalidHandle;
}
