/*
 * Forwards each call on one instance to the mixer, which does the work under its lock on the state
 * that both share. The handle owns no output voices itself: it holds the state strongly and the
 * mixer weakly, so calls after the mixer is gone return InvalidHandle. Output arguments are then
 * left as they were.
 */
#include "audio/backend/AudioEventInstance.h"

#include "audio/backend/AudioEventDescription.h"
#include "audio/backend/AudioMixer.h"

AudioEventInstance::AudioEventInstance(std::weak_ptr<AudioMixer> mixer_,
                                       std::shared_ptr<AudioInstanceState> state_)
    : mixer(std::move(mixer_)), state(std::move(state_)) {}

// Dropping a handle that was never released cuts its sound at once and frees the instance. After
// release() the mixer ignores this call and lets the sound play out, so fire-and-forget use is
// start, release, then drop the handle.
AudioEventInstance::~AudioEventInstance() {
    if (const auto m = mixer.lock())
        m->dropHandle(*state);
}

bool AudioEventInstance::isValid() const {
    const auto m = mixer.lock();
    return m && m->isValid(*state);
}

AudioResult AudioEventInstance::start() {
    const auto m = mixer.lock();
    return m ? m->start(*state) : AudioResult::InvalidHandle;
}

AudioResult AudioEventInstance::stop(AudioStopMode mode) {
    const auto m = mixer.lock();
    return m ? m->stop(*state, mode) : AudioResult::InvalidHandle;
}

AudioResult AudioEventInstance::getCueCount(int& count) const {
    const auto m = mixer.lock();
    return m ? m->getCueCount(*state, count) : AudioResult::InvalidHandle;
}

// The mixer accepts only index 0, and only for an event with a looping sound; other calls give
// InvalidParameter.
AudioResult AudioEventInstance::triggerCue(int index) {
    const auto m = mixer.lock();
    return m ? m->triggerCue(*state, index) : AudioResult::InvalidHandle;
}

AudioResult AudioEventInstance::getPlaybackState(AudioPlaybackState& playback) const {
    const auto m = mixer.lock();
    return m ? m->getPlaybackState(*state, playback) : AudioResult::InvalidHandle;
}

AudioResult AudioEventInstance::setParameterValue(const std::string& name, float value) {
    const auto m = mixer.lock();
    return m ? m->setParameter(*state, name, value) : AudioResult::InvalidHandle;
}

AudioResult AudioEventInstance::getParameterValue(const std::string& name, float& value) const {
    const auto m = mixer.lock();
    return m ? m->getParameter(*state, name, value) : AudioResult::InvalidHandle;
}

AudioResult AudioEventInstance::setVolume(float volume) {
    const auto m = mixer.lock();
    return m ? m->setVolume(*state, volume) : AudioResult::InvalidHandle;
}

AudioResult AudioEventInstance::getVolume(float& volume) const {
    const auto m = mixer.lock();
    return m ? m->getVolume(*state, volume) : AudioResult::InvalidHandle;
}

// On a stopped instance the position is kept for the next start; on a running one the voices jump
// at once.
AudioResult AudioEventInstance::setTimelinePosition(int positionMs) {
    const auto m = mixer.lock();
    return m ? m->setTimelinePosition(*state, positionMs) : AudioResult::InvalidHandle;
}

AudioResult AudioEventInstance::getTimelinePosition(int& positionMs) const {
    const auto m = mixer.lock();
    return m ? m->getTimelinePosition(*state, positionMs) : AudioResult::InvalidHandle;
}

AudioResult AudioEventInstance::set3DAttributes(const Audio3DAttributes& attributes) {
    const auto m = mixer.lock();
    return m ? m->set3DAttributes(*state, attributes) : AudioResult::InvalidHandle;
}

AudioResult AudioEventInstance::get3DAttributes(Audio3DAttributes& attributes) const {
    const auto m = mixer.lock();
    return m ? m->get3DAttributes(*state, attributes) : AudioResult::InvalidHandle;
}

AudioResult AudioEventInstance::release() {
    const auto m = mixer.lock();
    return m ? m->release(*state) : AudioResult::InvalidHandle;
}

// Builds a new description on each call, so compare paths or definitions rather than the returned
// pointers. Null once the instance is no longer valid.
std::shared_ptr<AudioEventDescription> AudioEventInstance::getDescription() const {
    if (!isValid())
        return nullptr;
    return std::make_shared<AudioEventDescription>(mixer, state->definition);
}
