#include "audio/AudioManager.h"

#include "audio/CollisionAudio.h"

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

void AudioManager::createCollisionAudio() {
    collisionAudio = std::make_unique<CollisionAudio>();
}

void AudioManager::destroyCollisionAudio() {
    collisionAudio.reset();
}

void AudioManager::playSoundAt(const std::string& eventName, const Vec3f& position, const Vec3f& velocity,
                               bool flag) {
    // The sound system that plays one-shot events arrives with the audio work; nothing to
    // queue into yet.
    (void)eventName;
    (void)position;
    (void)velocity;
    (void)flag;
}

void AudioManager::playSoundWithParameters(const std::string& eventName,
                                           const std::map<std::string, float>& parameters,
                                           const Vec3f& position, const Vec3f& velocity, bool network) {
    // As playSoundAt: the event system and its network queue arrive with the audio work.
    (void)eventName;
    (void)parameters;
    (void)position;
    (void)velocity;
    (void)network;
}
