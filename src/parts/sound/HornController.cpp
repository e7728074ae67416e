#include "parts/sound/HornController.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "parts/ControllerHooks.h"
#include "parts/sound/OrientedSoundPlacement.h"
#include "platform/peer/BitStream.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* SoundName = "Horn";
constexpr const char* PitchParameter = "pitch";

} // namespace

HornController::HornController() {
    type = ControllerTypeHorn;
    hornSound = createAudioEvent(SoundName);
    playSound(hornSound, SoundName);
}

HornController::~HornController() = default;

// ---- settings ----------------------------------------------------------------------------------

bool HornController::boundPitch(float& value) {
    if (std::isnan(value)) {
        return false;
    }
    value = std::clamp(value, 0.0f, 1.0f);
    return true;
}

void HornController::beginRequest() {
    requestedPitch = pitch;
}

void HornController::setPitch(float value) {
    if (!boundPitch(value)) {
        return;
    }
    if (!requestIsPending()) {
        beginRequest();
    }
    requestedPitch = value;
    raiseRequest();
}

void HornController::playSound(const std::shared_ptr<AudioEventInterface>& event, const std::string& name) {
    sound = event;
    soundName = event ? name : std::string();
}

std::string HornController::getSoundName() const {
    return soundName;
}

// ---- replication -------------------------------------------------------------------------------

void HornController::serializeUpdate(uint64_t recipient, BitStream& stream, bool full) {
    ControllerBase::serializeUpdate(recipient, stream, full);
    stream.write(pitch);
}

void HornController::deserializeUpdate(BitStream& stream) {
    ControllerBase::deserializeUpdate(stream);
    float value = 0.0f;
    if (stream.read(value) && boundPitch(value)) {
        pitch = value;
    }
}

void HornController::serializeRequest(BitStream& stream) {
    stream.write(requestedPitch);
}

void HornController::deserializeRequest(BitStream& stream) {
    float value = 0.0f;
    // A player's request: only a pitch the panel can set is taken.
    if (!stream.read(value) || !(value >= 0.0f && value <= 1.0f)) {
        return;
    }
    pitch = value;
    markChanged();
}

// ---- evaluation --------------------------------------------------------------------------------

void HornController::stopAudio() {
    if (sound) {
        sound->release();
    }
    if (hornSound && hornSound != sound) {
        hornSound->release();
    }
}

void HornController::step(float) {
    // Without an input the horn is off: a horn whose switch was taken away while on falls
    // silent instead of sounding for ever.
    const std::shared_ptr<ControllerBase> input = getFirstInput();
    const bool on = input && input->isActive();

    if (heldSound && heldSound != sound) {
        // The sound was switched while sounding: the old one ends on its tail.
        heldSound->triggerCue(0, true);
        heldSound.reset();
    }
    if (sound) {
        if (on && (inputWasOn == 0 || !heldSound)) {
            sound->start();
            heldSound = sound;
        } else if (!on && heldSound) {
            heldSound->triggerCue(0, true);
            heldSound.reset();
        }
    }
    // Kept with or without a sound: the level (and the part's pose) follows the input even
    // where there is no audio.
    inputWasOn = on ? 1 : 0;

    if (sound) {
        placeOrientedSound(*this, *sound);
        sound->setParameter(PitchParameter, pitch);
    }
}

void HornController::update(float frameTime) {
    if (!(frameTime > 0.0f) || !std::isfinite(frameTime)) {
        return;
    }
    const float change = frameTime * LevelRate;
    level = std::clamp(inputWasOn != 0 ? level + change : level - change, 0.0f, 1.0f);
}

void HornController::synchronize() {
    shownLevel = level;
}

bool HornController::addInput(const std::shared_ptr<ControllerBase>& source) {
    if (!ControllerBase::addInput(source)) {
        return false;
    }
    // The new input's state counts from scratch: when it is on, the horn sounds anew.
    inputWasOn = 0;
    return true;
}

bool HornController::interact(const std::shared_ptr<Character>&) {
    return openControllerPanel(getSelf());
}
