/*
 * Holds an on/off state that is flipped by request and replicated with a click. interact only
 * raises the pending flag; the state moves when deserializeRequest runs on the host, and other
 * copies take it from the bit that serializeUpdate appends to the base data. The list of outputs
 * decides both how many connections are left and whether the click is heard.
 */
#include "parts/logic/LeverController.h"

#include "parts/ControllerClick.h"
#include "parts/ControllerHooks.h"
#include "platform/peer/BitStream.h"

#include <string>

LeverController::LeverController() {
    type = ControllerTypeLever;
}

// ---- replication -------------------------------------------------------------------------------

void LeverController::serializeUpdate(uint64_t recipient, BitStream& stream, bool full) {
    ControllerBase::serializeUpdate(recipient, stream, full);
    stream.write(state != 0);
}

void LeverController::deserializeUpdate(BitStream& stream) {
    ControllerBase::deserializeUpdate(stream);
    bool on = false;
    if (stream.read(on)) {
        state = on ? 1 : 0;
    }
    // Comes after the state is stored, because clickName picks the sound from the current state.
    playClick();
}

// ---- use ---------------------------------------------------------------------------------------

bool LeverController::interact(const std::shared_ptr<Character>&) {
    requestPending = 1;
    if (outputs.empty()) {
        showMessage(std::string("This ") + partName() + " is not connected to anything",
                    ControllerRefusalSeconds);
    }
    return true;
}

void LeverController::deactivate() {
    if (isAuthoritative() && state != 0) {
        changeState(false);
    }
}

// Compares with the normalised 0 or 1 first, so a repeated value marks nothing for sending. The
// result tells the caller whether a click is due; deactivate ignores it and so stays silent.
bool LeverController::changeState(bool on) {
    const uint8_t value = on ? 1 : 0;
    if (value == state) {
        return false;
    }
    state = value;
    markChanged();
    return true;
}

// ---- capacities --------------------------------------------------------------------------------

int32_t LeverController::outputCapacity(int32_t controllerType) {
    // The text must outlive the call below, since capacityLeft is given only a pointer into it.
    const std::string refusal =
        std::string("This ") + partName() + " already has the max number of connections";
    return capacityLeft(acceptsOutputType(controllerType), outputRoom(controllerType), refusal.c_str());
}

int32_t LeverController::outputRoom(int32_t controllerType) const {
    return roomLeft(acceptsOutputType(controllerType), OutputCapacity, static_cast<int32_t>(outputs.size()));
}

bool LeverController::connectJoint(const std::shared_ptr<Joint>&) {
    return false;
}

float LeverController::getPoseValue(int32_t) const {
    return state != 0 ? 1.0f : 0.0f;
}

// ---- change requests ---------------------------------------------------------------------------

void LeverController::deserializeRequest(BitStream&) {
    // Flips whatever the state is now instead of taking a target from the request, so two requests
    // in a row restore the starting state.
    state = state != 0 ? 0 : 1;
    markChanged();
    playClick();
}

// ---- sound -------------------------------------------------------------------------------------

const char* LeverController::clickName() const {
    return state != 0 ? "Lever on" : "Lever off";
}

bool LeverController::clicksAudibly() const {
    // Without this case a part with no outputs would fall through the loop and be silent.
    if (outputs.empty()) {
        return true;
    }
    // One output of another type is enough: two tones give false, a tone and a lever give true.
    for (const auto& output : outputs) {
        if (output->getType() != ControllerTypeTone) {
            return true;
        }
    }
    return false;
}

void LeverController::playClick() {
    if (clicksAudibly()) {
        playControllerClick(*this, clickName());
    }
}
