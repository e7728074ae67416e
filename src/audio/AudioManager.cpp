#include "audio/AudioManager.h"

namespace {

AudioManager* instance = nullptr;

} // namespace

AudioManager::AudioManager() : Lockable("AudioManager") {
    instance = this;
}

AudioManager::~AudioManager() {
    if (instance == this) {
        instance = nullptr;
    }
}

AudioManager* AudioManager::getInstance() {
    return instance;
}

void AudioManager::initialise() {
    initialised = true;
}

void AudioManager::run(float dt) {
    (void)dt;
}

void AudioManager::synchronize(float dt) {
    (void)dt;
}
