/*
 * Casts a ray from the part and turns hits into an on/off state, either directly or as a toggle.
 * On the host a hit passes through several stages: physicsTick stores it in detection, synchronize
 * hands it to stepDetection, step computes output from it, and the next synchronize publishes
 * output as state. The separate copies keep the physics, step and published values apart, so each
 * stage must read only its own. Other copies take their state from update data. Panel settings are
 * gathered in requested values and sent together.
 */
#include "parts/logic/SensorController.h"

#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "parts/ControllerClick.h"
#include "parts/ControllerHooks.h"
#include "parts/logic/LeverController.h"
#include "platform/peer/BitStream.h"

SensorController::SensorController() {
    type = ControllerTypeSensor;
}

// ---- requested values --------------------------------------------------------------------------

void SensorController::beginRequest() {
    // Only the first setter of a request copies the current settings. With range 5,
    // setRequestedRange(9) followed by setButtonMode(true) sends 9 and on; copying again on the
    // second call would put the range back to 5.
    if (requestPending != 0) {
        return;
    }
    requestedRange = range;
    requestedButtonMode = buttonMode;
    requestedAudioEnabled = audioEnabled;
    requestPending = 1;
}

void SensorController::setRequestedRange(uint8_t value) {
    beginRequest();
    requestedRange = value;
}

void SensorController::setButtonMode(bool on) {
    beginRequest();
    requestedButtonMode = on ? 1 : 0;
}

void SensorController::setAudioEnabled(bool on) {
    beginRequest();
    requestedAudioEnabled = on ? 1 : 0;
}

// ---- replication -------------------------------------------------------------------------------

void SensorController::serializeUpdate(uint64_t recipient, BitStream& stream, bool full) {
    ControllerBase::serializeUpdate(recipient, stream, full);
    stream.write(range);
    stream.write(buttonMode != 0);
    stream.write(audioEnabled != 0);
    stream.write(state != 0);
}

void SensorController::deserializeUpdate(BitStream& stream) {
    ControllerBase::deserializeUpdate(stream);
    uint8_t value = 0;
    if (stream.read(value)) {
        range = value;
    }
    // The order must match the writes in serializeUpdate. If the stream ends early, the remaining
    // fields keep their values.
    for (uint8_t* field : {&buttonMode, &audioEnabled, &state}) {
        bool bit = false;
        if (!stream.read(bit)) {
            break;
        }
        *field = bit ? 1 : 0;
    }
    // The host is left out because synchronize already clicks there when the state changes.
    if (!isAuthoritative() && audioEnabled != 0) {
        playClick();
    }
}

void SensorController::serializeRequest(BitStream& stream) {
    stream.write(requestedRange);
    stream.write(requestedButtonMode != 0);
    stream.write(requestedAudioEnabled != 0);
}

void SensorController::deserializeRequest(BitStream& stream) {
    uint8_t value = 0;
    bool button = false;
    bool audio = false;
    // All three values are read before any is stored, so a short request changes nothing.
    if (!stream.read(value) || !stream.read(button) || !stream.read(audio)) {
        return;
    }
    range = value;
    buttonMode = button ? 1 : 0;
    audioEnabled = audio ? 1 : 0;
    markChanged();
}

// ---- evaluation --------------------------------------------------------------------------------

void SensorController::step(float) {
    const uint8_t seen = stepDetection;
    if (buttonMode != 0) {
        output = seen;
    } else if (seen != 0 && previousDetection == 0) {
        output = output != 0 ? 0 : 1;
    }
    // Also updated in button mode, so that switching to toggle mode with something already in the
    // ray does not count as a new detection.
    previousDetection = seen;
    stepped = 1;
}

void SensorController::physicsTick(float) {
    if (!isAuthoritative()) {
        return;
    }
    // A hit stands for the rest of the measuring period, while a miss is tried again in the next
    // substep. This way something that crosses the ray in just one substep is still seen.
    if (measured != 0 && detection != 0) {
        return;
    }
    const std::shared_ptr<ChildShape> part = getShape();
    const std::shared_ptr<RigidBody> body = part ? part->getBody() : std::shared_ptr<RigidBody>();
    GOMBase* registry = GOMBase::getInstance();
    PhysicsBase* physics = registry != nullptr ? registry->getPhysics().get() : nullptr;
    const std::shared_ptr<BodyPhysicsProxy> proxy =
        (body && physics != nullptr) ? physics->getBody(body->getId()) : std::shared_ptr<BodyPhysicsProxy>();
    if (proxy) {
        const btTransform partWorld = proxy->getWorldTransform(false) * part->getLocalTransform();
        // Only the rotation is applied, because this is a direction and length, not a point; the
        // ray runs along the part's local z axis.
        const btVector3 along = partWorld.getBasis() * btVector3(0.0f, 0.0f, rayLength(range));
        detection = castSensorRay(partWorld.getOrigin(), along) ? 1 : 0;
    }
    measured = 1;
}

bool SensorController::castSensorRay(const btVector3& start, const btVector3& along) {
    GOMBase* registry = GOMBase::getInstance();
    PhysicsBase* physics = registry != nullptr ? registry->getPhysics().get() : nullptr;
    if (physics == nullptr) {
        return false;
    }
    // castRay needs these two outputs, but only whether something was hit matters here.
    float fraction = 0.0f;
    int32_t hitId = 0;
    return physics->castRay(start, along, fraction, hitId);
}

void SensorController::synchronize() {
    if (!isAuthoritative()) {
        return;
    }
    const uint8_t oldState = state;
    // Publishes the output of the last step before handing over the new detection, so a new hit
    // reaches state one synchronize later, after a step has processed it.
    state = output;
    stepDetection = detection;
    // A new measuring period opens only if a step has run since the last one; otherwise a hit
    // already found stays held. The next substep then casts again and may replace detection with a
    // miss.
    if (stepped != 0) {
        measured = 0;
        stepped = 0;
    }
    // Compared after the assignment, so the click below already names the new state, and an
    // unchanged state sends nothing.
    if (state != oldState) {
        markChanged();
        if (audioEnabled != 0) {
            playClick();
        }
    }
}

bool SensorController::interact(const std::shared_ptr<Character>&) {
    return openControllerPanel(getSelf());
}

void SensorController::playClick() const {
    playControllerClick(*this, state != 0 ? "Sensor on" : "Sensor off");
}

// ---- capacities --------------------------------------------------------------------------------

int32_t SensorController::outputRoom(int32_t controllerType) const {
    // Counts against the connected outputs without any text; outputCapacity passes the same number
    // on together with the refusal message.
    return roomLeft(acceptsOutputType(controllerType), OutputCapacity, static_cast<int32_t>(outputs.size()));
}

int32_t SensorController::outputCapacity(int32_t controllerType) {
    return capacityLeft(acceptsOutputType(controllerType), outputRoom(controllerType),
                        "This Sensor already has the max number of connections");
}

bool SensorController::acceptsOutputType(int32_t controllerType) const {
    return ControllerBase::isSignalTarget(controllerType);
}

bool SensorController::connectJoint(const std::shared_ptr<Joint>&) {
    return false;
}

float SensorController::getPoseValue(int32_t) const {
    return state != 0 ? 1.0f : 0.0f;
}
