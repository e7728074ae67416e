/*
 * Forwards each sound-system call to one shared mixer, which does the actual work, and turns a
 * missing mixer into InvalidHandle. The mixer exists from construction until release() drops it,
 * so a null pointer means the system was released, not that it was never opened. Calls that return
 * an object or a bool leave their outcome in a per-thread slot instead, which lastResult() reads.
 */
#include "audio/backend/AudioSystem.h"

#include "audio/backend/AudioBank.h"
#include "audio/backend/AudioBus.h"
#include "audio/backend/AudioEventDescription.h"
#include "audio/backend/AudioMixer.h"

namespace {
// One slot per thread, so a failure on a loading thread is not seen by another thread. A later
// success overwrites it, so read it right after the call in question.
thread_local AudioResult lastCallResult = AudioResult::Ok;
}

AudioSystem::AudioSystem() : mixer(std::make_shared<AudioMixer>()) {}

AudioSystem::~AudioSystem() {
    release();
}

bool AudioSystem::initialise(int maxChannels, uint32_t flags) {
    AudioResult result = AudioResult::NotInitialised;
    // After release() the mixer is null and stays null, so this object cannot be opened again.
    const bool ok = mixer && mixer->open(maxChannels, flags, result);
    setLastResult(mixer ? result : AudioResult::InvalidHandle);
    return ok;
}

bool AudioSystem::isInitialised() const {
    return mixer && mixer->isOpen();
}

AudioResult AudioSystem::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) {
    return mixer ? mixer->set3DSettings(dopplerScale, distanceFactor, rolloffScale)
                 : AudioResult::InvalidHandle;
}

AudioResult AudioSystem::setAdvancedSettings(const AudioAdvancedSettings& settings) {
    return mixer ? mixer->setAdvancedSettings(settings) : AudioResult::InvalidHandle;
}

AudioResult AudioSystem::getAdvancedSettings(AudioAdvancedSettings& settings) const {
    if (!mixer)
        return AudioResult::InvalidHandle;
    settings = mixer->getAdvancedSettings();
    return AudioResult::Ok;
}

AudioResult AudioSystem::update() {
    return mixer ? mixer->update() : AudioResult::InvalidHandle;
}

void AudioSystem::release() {
    if (!mixer)
        return;
    // Closing comes before the reset because event and bus handles are built from the same shared
    // pointer, so dropping this reference alone need not destroy the mixer.
    mixer->close();
    mixer.reset();
}

std::shared_ptr<AudioBank> AudioSystem::loadBankFile(const std::filesystem::path& path) {
    // Preset for the released case, where loadBank is skipped and nothing else would set it.
    AudioResult result = AudioResult::InvalidHandle;
    std::shared_ptr<AudioBank> bank = mixer ? mixer->loadBank(path, result) : nullptr;
    setLastResult(result);
    return bank;
}

std::shared_ptr<AudioEventDescription> AudioSystem::getEvent(const std::string& name) {
    if (!mixer) {
        setLastResult(AudioResult::InvalidHandle);
        return nullptr;
    }
    auto definition = mixer->findEvent(name);
    setLastResult(definition ? AudioResult::Ok : AudioResult::EventNotFound);
    // The definition is moved only here, after the last test of it.
    return definition ? std::make_shared<AudioEventDescription>(mixer, std::move(definition)) : nullptr;
}

std::shared_ptr<AudioBus> AudioSystem::getBus(const std::string& path) {
    if (!mixer) {
        setLastResult(AudioResult::InvalidHandle);
        return nullptr;
    }
    const bool found = mixer->hasBus(path);
    setLastResult(found ? AudioResult::Ok : AudioResult::BusNotFound);
    return found ? std::make_shared<AudioBus>(mixer, path) : nullptr;
}

AudioResult AudioSystem::setListenerAttributes(int listener, const Audio3DAttributes& attributes) {
    if (!mixer)
        return AudioResult::InvalidHandle;
    // Checked after the mixer, so listener 1 on a released system gives InvalidHandle, not
    // InvalidParameter.
    if (listener != 0)
        return AudioResult::InvalidParameter;
    return mixer->setListener(attributes);
}

AudioResult AudioSystem::getListenerAttributes(int listener, Audio3DAttributes& attributes) const {
    if (!mixer)
        return AudioResult::InvalidHandle;
    if (listener != 0)
        return AudioResult::InvalidParameter;
    attributes = mixer->getListener();
    return AudioResult::Ok;
}

AudioResult AudioSystem::lastResult() {
    return lastCallResult;
}

void AudioSystem::setLastResult(AudioResult result) {
    lastCallResult = result;
}
