/*
 * Extends the horn with a list of sounds, an index into it and a volume. Selecting hands the
 * indexed event to the horn's playSound, and the horn's step then starts, places and keys it off.
 * Setters collect changes in the requested values, while requests and update data write the
 * current ones.
 */
#include "parts/sound/ToneController.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "platform/peer/BitStream.h"

#include <algorithm>

ToneController::ToneController() {
    type = ControllerTypeTone;
}

ToneController::~ToneController() = default;

// ---- part database -----------------------------------------------------------------------------

void ToneController::addSound(const std::string& eventName) {
    sounds.push_back(createAudioEvent(eventName.c_str()));
    soundNames.push_back(eventName);
    // Selecting after each addition lets the index arrive before the list: with index 2 already
    // set, the third sound added is the one that gets played.
    selectSound();
}

void ToneController::selectSound() {
    if (soundIndex < sounds.size()) {
        playSound(sounds[soundIndex], soundNames[soundIndex]);
    }
}

// ---- settings ----------------------------------------------------------------------------------

void ToneController::beginRequest() {
    HornController::beginRequest();
    requestedSoundIndex = soundIndex;
    requestedVolume = volume;
}

void ToneController::setVolume(uint8_t value) {
    // The current settings are copied just once per request. Copying them again would undo an
    // earlier setter: pitch 0.8 followed by volume 30 must send both.
    if (!requestIsPending()) {
        beginRequest();
    }
    requestedVolume = std::min(value, MaxVolume);
    raiseRequest();
}

void ToneController::setSoundIndex(uint8_t value) {
    soundIndex = value;
    selectSound();
}

// ---- replication -------------------------------------------------------------------------------

void ToneController::serializeUpdate(uint64_t recipient, BitStream& stream, bool full) {
    // Calls the base controller directly because the horn's version would write the pitch ahead of
    // the index, and the reader expects index, pitch, volume.
    ControllerBase::serializeUpdate(recipient, stream, full);
    stream.write(soundIndex);
    stream.write(pitch);
    stream.write(volume);
}

void ToneController::deserializeUpdate(BitStream& stream) {
    ControllerBase::deserializeUpdate(stream);
    uint8_t index = 0;
    float value = 0.0f;
    uint8_t percent = 0;
    if (!stream.read(index)) {
        return;
    }
    soundIndex = index;
    selectSound();
    // A pitch that is not a number has still been read from the stream, so the volume after it is
    // read from the right place.
    if (stream.read(value) && boundPitch(value)) {
        pitch = value;
    }
    if (stream.read(percent)) {
        volume = std::min(percent, MaxVolume);
    }
}

void ToneController::serializeRequest(BitStream& stream) {
    stream.write(requestedSoundIndex);
    stream.write(requestedPitch);
    stream.write(requestedVolume);
}

void ToneController::deserializeRequest(BitStream& stream) {
    uint8_t index = 0;
    float value = 0.0f;
    uint8_t percent = 0;
    // All three values are read before any is applied, so a truncated request changes nothing.
    if (!stream.read(index) || !stream.read(value) || !stream.read(percent)) {
        return;
    }
    // A player's request: everything must be a setting the tone can take.
    if ((index != 0 && index >= sounds.size()) || !(value >= 0.0f && value <= 1.0f) || percent > MaxVolume) {
        return;
    }
    // Index 0 passes even with an empty list, so a tone still playing the horn's sound can have
    // its pitch and volume changed.
    soundIndex = index;
    selectSound();
    pitch = value;
    volume = percent;
    markChanged();
}

// ---- evaluation --------------------------------------------------------------------------------

void ToneController::stopAudio() {
    HornController::stopAudio();
    for (const std::shared_ptr<AudioEventInterface>& event : sounds) {
        // The horn's stopAudio has already released the sound being played, so it is skipped here.
        if (event && event != getSound()) {
            event->release();
        }
    }
}

void ToneController::step(float dt) {
    HornController::step(dt);
    if (const std::shared_ptr<AudioEventInterface>& event = getSound()) {
        event->setVolume(static_cast<float>(std::min(volume, MaxVolume)) * 0.01f);
    }
}
