/*
 * Merges presses and releases into one pending request with a release bit, which the host combines
 * with its held state.
 */
#include "parts/logic/ButtonController.h"

#include "platform/peer/BitStream.h"

ButtonController::ButtonController() {
    type = ControllerTypeButton;
}

bool ButtonController::release(const std::shared_ptr<Character>&) {
    requestPending = 1;
    releaseRequested = 1;
    return true;
}

// Both flags clear together: a release flag left set would send the next press as a release.
void ButtonController::clearPendingRequest() {
    requestPending = 0;
    releaseRequested = 0;
}

void ButtonController::serializeRequest(BitStream& stream) {
    stream.write(releaseRequested != 0);
}

void ButtonController::deserializeRequest(BitStream& stream) {
    bool releasing = false;
    if (!stream.read(releasing)) {
        return;
    }
    // Off plus a press gives on; a release while already off gives off again, so changeState
    // returns false and nothing clicks.
    if (changeState(!(state != 0 || releasing))) {
        playClick();
    }
}

const char* ButtonController::clickName() const {
    return state != 0 ? "Button on" : "Button off";
}
