/*
 * Evaluates a gate in two phases and replicates its state and mode packed into one byte. On the
 * host, step reads the inputs' published states and writes only nextState; postStep then publishes
 * that value, so the result does not depend on the order in which gates are stepped. Other copies
 * skip both phases and take state and mode from update data. A mode chosen in the panel travels as
 * a request and takes effect once the host has accepted it.
 */
#include "parts/logic/LogicController.h"

#include "parts/ControllerHooks.h"
#include "platform/peer/BitStream.h"

namespace {

constexpr const char* OutputRefusal = "This Logic Gate already has the max number of connections";

constexpr uint8_t StateBit = 0x80;
constexpr uint8_t ModeBits = 0x7F;

} // namespace

LogicController::LogicController() {
    type = ControllerTypeLogic;
    maxInputs = MaxInputs;
}

// Leaves mode untouched: the local copy shows the new mode only when the host's update arrives. A
// second call before sending replaces the first choice.
void LogicController::setMode(uint8_t requested) {
    requestedMode = requested;
    requestPending = 1;
}

// ---- replication -------------------------------------------------------------------------------

void LogicController::serializeUpdate(uint64_t recipient, BitStream& stream, bool full) {
    ControllerBase::serializeUpdate(recipient, stream, full);
    // An active Nand gate packs to 0x80 | 3 = 0x83; the mask keeps the mode from spilling into the
    // state bit.
    const uint8_t packed = static_cast<uint8_t>((isActive() ? StateBit : 0) | (mode & ModeBits));
    stream.write(packed);
}

void LogicController::deserializeUpdate(BitStream& stream) {
    ControllerBase::deserializeUpdate(stream);
    uint8_t packed = 0;
    if (!stream.read(packed)) {
        return;
    }
    // The state is taken before the mode is checked, so an update with an unknown mode still
    // switches the gate on or off.
    state.store((packed & StateBit) != 0, std::memory_order_relaxed);
    const uint8_t received = packed & ModeBits;
    if (received < ModeCount) {
        mode = received;
    }
}

void LogicController::serializeRequest(BitStream& stream) {
    stream.write(requestedMode);
}

void LogicController::deserializeRequest(BitStream& stream) {
    uint8_t requested = 0;
    if (!stream.read(requested) || requested >= ModeCount) {
        return;
    }
    mode = requested;
    markChanged();
}

// ---- evaluation --------------------------------------------------------------------------------

void LogicController::step(float) {
    if (!isAuthoritative()) {
        return;
    }
    // Must return before the negation below: with no inputs, And would find no inactive input, and
    // Nor and Xnor would invert a false result, so all three would come out on.
    if (inputs.empty()) {
        nextState = 0;
        return;
    }
    bool result = false;
    switch (mode) {
    case ModeAnd:
    case ModeNand: {
        bool all = true;
        for (const auto& input : inputs) {
            if (!input->isActive()) {
                all = false;
                break;
            }
        }
        result = all;
        break;
    }
    case ModeOr:
    case ModeNor: {
        bool any = false;
        for (const auto& input : inputs) {
            if (input->isActive()) {
                any = true;
                break;
            }
        }
        result = any;
        break;
    }
    case ModeXor:
    case ModeXnor: {
        // Counts every input without stopping early, since each one changes the parity: three
        // active inputs give true, two give false.
        int active = 0;
        for (const auto& input : inputs) {
            active += input->isActive() ? 1 : 0;
        }
        result = (active % 2) == 1;
        break;
    }
    default:
        // Never stored (requests and updates refuse other modes): keep the last result.
        return;
    }
    // Each negated mode shares the case of its plain partner and is inverted here. Nand with one
    // input on and one off finds all = false, so nextState becomes 1.
    if (mode == ModeNand || mode == ModeNor || mode == ModeXnor) {
        result = !result;
    }
    nextState = result ? 1 : 0;
}

void LogicController::postStep() {
    if (isAuthoritative()) {
        publishState(state, nextState != 0);
    }
}

bool LogicController::interact(const std::shared_ptr<Character>&) {
    return openControllerPanel(getSelf());
}

void LogicController::deactivate() {
    if (!isAuthoritative() || !isActive()) {
        return;
    }
    // Written directly because no step is involved; nextState is left alone, so the next postStep
    // publishes it again.
    state.store(false, std::memory_order_relaxed);
    markChanged();
}

// ---- capacities and graphics -------------------------------------------------------------------

int32_t LogicController::outputRoom(int32_t controllerType) const {
    return roomLeft(acceptsOutputType(controllerType), MaxOutputs, static_cast<int32_t>(outputs.size()));
}

int32_t LogicController::outputCapacity(int32_t controllerType) {
    return capacityLeft(acceptsOutputType(controllerType), outputRoom(controllerType), OutputRefusal);
}

bool LogicController::connectJoint(const std::shared_ptr<Joint>&) {
    return false;
}

float LogicController::getPoseValue(int32_t) const {
    return isActive() ? 1.0f : 0.0f;
}

int32_t LogicController::getDisplayState() const {
    // An active Nand gate gives 6 + 3 = 9, an inactive one 3.
    return (isActive() ? ModeCount : 0) + mode;
}
