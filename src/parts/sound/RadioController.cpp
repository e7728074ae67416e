/*
 * Keeps a radio's sound in line with either its first input or its own on state. Using the radio
 * raises a pending request, whose handling flips the state and marks the change; update data then
 * carries the state to other copies. Each step compares the wanted state with what the event is
 * doing and starts or stops it on a difference.
 */
#include "parts/sound/RadioController.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "parts/ControllerHooks.h"
#include "parts/sound/OrientedSoundPlacement.h"
#include "platform/peer/BitStream.h"

namespace {

constexpr const char* SoundName = "Radio";

} // namespace

RadioController::RadioController() : sound(createAudioEvent(SoundName)) {
    type = ControllerTypeRadio;
}

RadioController::~RadioController() = default;

// ---- replication -------------------------------------------------------------------------------

void RadioController::serializeUpdate(uint64_t recipient, BitStream& stream, bool full) {
    ControllerBase::serializeUpdate(recipient, stream, full);
    stream.write(on != 0);
}

void RadioController::deserializeUpdate(BitStream& stream) {
    ControllerBase::deserializeUpdate(stream);
    bool value = false;
    if (stream.read(value)) {
        on = value ? 1 : 0;
    }
}

void RadioController::deserializeRequest(BitStream&) {
    // The request names no target state, so two requests in a row cancel out.
    on = on != 0 ? 0 : 1;
    markChanged();
}

// ---- use ---------------------------------------------------------------------------------------

bool RadioController::interact(const std::shared_ptr<Character>&) {
    const std::shared_ptr<ControllerBase> input = getFirstInput();
    const char* drivenBy = nullptr;
    if (input) {
        switch (input->getType()) {
        case ControllerTypeButton:
            drivenBy = "This Radio is connected to a Button";
            break;
        case ControllerTypeLever:
            drivenBy = "This Radio is connected to a Switch";
            break;
        case ControllerTypeSensor:
            drivenBy = "This Radio is connected to a Sensor";
            break;
        // Other input types leave the message null, so the request is still raised. The state then
        // flips, but the sound keeps following the input until that is gone.
        default:
            break;
        }
    }
    if (drivenBy != nullptr) {
        showMessage(drivenBy, ControllerRefusalSeconds);
    } else {
        requestPending = 1;
    }
    return true;
}

// ---- evaluation --------------------------------------------------------------------------------

void RadioController::stopAudio() {
    if (sound) {
        sound->release();
    }
}

void RadioController::step(float) {
    if (!sound) {
        return;
    }
    placeOrientedSound(*this, *sound);
    const std::shared_ptr<ControllerBase> input = getFirstInput();
    // An input overrides the stored state completely: a radio that is on stays silent while its
    // input is off.
    const bool play = input ? input->isActive() : on != 0;
    // Testing the event itself keeps a playing sound from being restarted on each step.
    if (play && !sound->isPlaying()) {
        sound->start();
        sound->syncToClock();
    } else if (!play && sound->isPlaying()) {
        sound->stop(false);
    }
}
