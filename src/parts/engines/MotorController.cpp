/*
 * Carries what the engines share: the gear table, the set of driven bearings, the drive ramp and
 * the path from input to motor. A step reads the first input, moves the ramp and lets setDrive
 * store a target and an impulse; synchronize copies these, and physicsTick writes the copies into
 * the bearings. The bearings' reported motion then comes back through averageBearingLoad to shape
 * the sound. Gear changes arrive from setGear as a request or from deserializeUpdate, and both
 * readers check the index against the table, which therefore has to be filled first.
 */
#include "parts/engines/MotorController.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/model/RotationalJoint.h"
#include "parts/ControllerHooks.h"
#include "parts/sound/ControllerSoundPlacement.h"
#include "platform/peer/BitStream.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* BrakeSoundName = "Brake";
constexpr const char* BearingLimitText = "This Engine is already connected to the max number of Bearings";
constexpr const char* NotConnectedText = "This Engine is not connected to anything";

// How close to its ends the drive ramp counts as there.
constexpr float RampSnap = 1e-5f;

// Bits of one gear in the creation data.
constexpr uint64_t GearBits = 64;

float finiteOrZero(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

} // namespace

MotorController::MotorController(int32_t controllerType, const char* engineSoundName)
    : engineSound(createAudioEvent(engineSoundName)), brakeSound(createAudioEvent(BrakeSoundName)) {
    type = controllerType;
}

MotorController::~MotorController() = default;

// ---- part database and panel -------------------------------------------------------------------

void MotorController::setGears(const std::vector<float>& velocities, const std::vector<float>& powers) {
    // The shorter list sets the count, so a velocity without a power (or the reverse) is dropped:
    // 5 velocities and 4 powers add 4 gears.
    const size_t count = std::min(velocities.size(), powers.size());
    gears.reserve(gears.size() + count);
    for (size_t i = 0; i < count; ++i) {
        gears.push_back({velocities[i], powers[i]});
    }
}

void MotorController::setGear(int32_t index) {
    // The index is not checked here and gear stays as it is; the change takes effect once
    // deserializeRequest finds the index in the table.
    requestedGear = index;
    requestPending = 1;
}

const MotorController::Gear* MotorController::currentGear() const {
    // The pointer leads into the gears vector, so it must not be kept across a call that appends
    // gears.
    return isValidGear(gear) ? &gears[static_cast<size_t>(gear)] : nullptr;
}

// ---- replication -------------------------------------------------------------------------------

void MotorController::serializeCreate(uint64_t recipient, BitStream& stream) {
    ControllerBase::serializeCreate(recipient, stream);
    stream.write(static_cast<uint32_t>(gears.size()));
    for (const Gear& entry : gears) {
        stream.write(entry.velocity);
        stream.write(entry.power);
    }
}

void MotorController::deserializeCreate(BitStream& stream, bool authoritative_) {
    ControllerBase::deserializeCreate(stream, authoritative_);
    uint32_t count = 0;
    if (!stream.read(count)) {
        return;
    }
    // The count comes from a peer or a file: a table the rest of the data cannot hold is not
    // allocated at all.
    if (uint64_t(count) * GearBits > stream.getNumberOfUnreadBits()) {
        // With 100 bits unread, a count of 2 needs 128 and is refused, while a count of 1 passes.
        // The product is taken in 64 bits, so even the largest 32-bit count cannot wrap round to a
        // small number.
        return;
    }
    gears.reserve(gears.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
        float velocity = 0.0f;
        float power = 0.0f;
        if (!stream.read(velocity) || !stream.read(power)) {
            return;
        }
        // A NaN or an infinity kept here would spread through setDrive into the motor targets and
        // the sound parameters.
        gears.push_back({finiteOrZero(velocity), finiteOrZero(power)});
    }
}

void MotorController::serializeUpdate(uint64_t recipient, BitStream& stream, bool full) {
    ControllerBase::serializeUpdate(recipient, stream, full);
    stream.write(gear);
}

void MotorController::deserializeUpdate(BitStream& stream) {
    ControllerBase::deserializeUpdate(stream);
    int32_t value = 0;
    // Needs the table from the creation data: while it is empty every index fails the check and
    // the gear stays at its old value.
    if (stream.read(value) && isValidGear(value)) {
        gear = value;
    }
}

void MotorController::writeJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) {
    bearings.write(joint, stream);
}

void MotorController::readJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) {
    bearings.read(joint, stream);
}

void MotorController::serializeRequest(BitStream& stream) {
    stream.write(requestedGear);
}

void MotorController::deserializeRequest(BitStream& stream) {
    int32_t value = 0;
    // A refused request returns before markChanged, so it neither alters the gear nor reports a
    // change.
    if (!stream.read(value) || !isValidGear(value)) {
        return;
    }
    gear = value;
    markChanged();
}

// ---- evaluation --------------------------------------------------------------------------------

void MotorController::stopAudio() {
    if (engineSound) {
        engineSound->stop(true);
    }
    if (brakeSound) {
        brakeSound->stop(true);
    }
}

void MotorController::step(float dt) {
    if (const std::shared_ptr<ControllerBase> input = getFirstInput()) {
        const float value = input->getValue();
        const bool active = input->isActive();
        // Only an active input resting at 0 lowers the ramp. From a full ramp, ten such steps of
        // 0.025 s leave 0.75.
        driveRamp += (value != 0.0f || !active) ? dt : -dt;
        // Steps of 0.025 s do not add up to exactly one second in single precision: the ends
        // are snapped so that 40 steps make a full ramp, and 40 more an empty one.
        driveRamp = std::clamp(driveRamp, 0.0f, 1.0f);
        if (driveRamp < RampSnap) {
            driveRamp = 0.0f;
        } else if (driveRamp > 1.0f - RampSnap) {
            driveRamp = 1.0f;
        }
        setDrive(value, driveRamp, active);
    } else {
        // driveRamp is left alone without an input, so an input connected later carries on from
        // the value the ramp had before.
        setDrive(1.0f, 1.0f, true);
    }
    // Comes after setDrive because the sound of either engine judges the load by the input value
    // just stored. With both pointers tested here, updateSound can use them without asking again.
    if (engineSound && brakeSound) {
        updateSound(dt);
    }
}

void MotorController::physicsTick(float) {
    const float target = physicsTargetVelocity;
    const float impulse = physicsMaxImpulse;
    for (const auto& [joint, reversed] : bearings.entries()) {
        if (joint->getJointKind() != Joint::KindBearing) {
            continue;
        }
        auto* bearing = dynamic_cast<RotationalJoint*>(joint.get());
        if (bearing == nullptr) {
            continue;
        }
        bearing->setPositionMode(false);
        // For a target of 10 a plain bearing gets -10 and a reversed one gets 10.
        // averageBearingLoad applies the same signs when it reads the bearings, so the two places
        // must change together.
        bearing->setMotorTarget(reversed ? target : -target);
        bearing->setMaxMotorImpulse(impulse);
        bearing->setAngleSpeed(0.0f);
    }
}

void MotorController::synchronize() {
    // Speed and impulse are copied together, so the substeps work with a pair from one step even
    // after the next step has stored new values.
    physicsTargetVelocity = targetVelocity;
    physicsMaxImpulse = maxImpulse;
}

// ---- links -------------------------------------------------------------------------------------

bool MotorController::addInput(const std::shared_ptr<ControllerBase>& source) {
    if (!ControllerBase::addInput(source)) {
        return false;
    }
    // Only gear 0 is replaced, so a higher gear chosen earlier survives the connection of a
    // steering seat. isValidGear(1) needs a table of two gears or more; with a single gear the
    // engine stays in gear 0.
    if (isAuthoritative() && gear == 0 && source->getType() == ControllerTypeSteering && isValidGear(1)) {
        gear = 1;
    }
    return true;
}

bool MotorController::interact(const std::shared_ptr<Character>&) {
    // An engine without bearings still opens its panel: the message is a hint and does not end the
    // interaction.
    if (bearings.empty()) {
        showMessage(NotConnectedText, ControllerRefusalSeconds);
    }
    return openControllerPanel(getSelf());
}

bool MotorController::acceptsJointKind(int32_t jointKind) const {
    return jointKind == Joint::KindBearing;
}

int32_t MotorController::jointRoom(int32_t jointKind) const {
    // Room is counted from the base's joint list and not from the bearing map, so the connect and
    // disconnect methods below have to keep the two in step.
    return roomLeft(acceptsJointKind(jointKind), MaxBearings, static_cast<int32_t>(joints.size()));
}

int32_t MotorController::jointCapacity(int32_t jointKind) {
    return capacityLeft(acceptsJointKind(jointKind), jointRoom(jointKind), BearingLimitText);
}

bool MotorController::connectJoint(const std::shared_ptr<Joint>& joint) {
    // The base decides first, and a joint it refuses never enters the bearing map. disconnectJoint
    // follows the same order, so a failed call leaves the map unchanged in both directions.
    if (!ControllerBase::connectJoint(joint)) {
        return false;
    }
    bearings.add(joint);
    return true;
}

bool MotorController::disconnectJoint(const std::shared_ptr<Joint>& joint) {
    if (!ControllerBase::disconnectJoint(joint)) {
        return false;
    }
    bearings.remove(joint);
    return true;
}

int32_t MotorController::disconnectAllJoints() {
    const int32_t count = ControllerBase::disconnectAllJoints();
    bearings.clear();
    return count;
}

bool MotorController::toggleJointReversed(const std::shared_ptr<Joint>& joint) {
    if (!isAuthoritative()) {
        return false;
    }
    // The revision goes up only after a flag has really flipped; a joint missing from the map
    // leaves it alone.
    if (!bearings.toggle(joint)) {
        return false;
    }
    bumpRevision();
    return true;
}

bool MotorController::isJointReversed(const std::shared_ptr<Joint>& joint) const {
    return bearings.isReversed(joint);
}

// ---- graphics ----------------------------------------------------------------------------------

float MotorController::getPoseValue(int32_t index) const {
    if (index != 0) {
        return 0.0f;
    }
    const auto count = static_cast<int32_t>(gears.size());
    if (count >= 2) {
        // Spreads the gears evenly over 0..1: with five gears, gear 2 gives 2 / 4 = 0.5 and gear 4
        // gives 1. A single gear would divide by zero here, which is why it takes the other path.
        return static_cast<float>(gear) / static_cast<float>(count - 1);
    }
    return static_cast<float>(gear);
}

// ---- sound helpers -----------------------------------------------------------------------------

MotorController::BearingLoad MotorController::averageBearingLoad() const {
    BearingLoad load;
    // Returns the zeros set by the struct's defaults, and keeps the division by the bearing count
    // below away from zero.
    if (bearings.empty()) {
        return load;
    }
    for (const auto& [joint, reversed] : bearings.entries()) {
        if (joint->getJointKind() != Joint::KindBearing) {
            continue;
        }
        const auto* bearing = dynamic_cast<const RotationalJoint*>(joint.get());
        if (bearing == nullptr) {
            continue;
        }
        // Brings mirrored bearings to one direction so that they do not cancel out: a plain one at
        // -8 and a reversed one at 6 average to 7.
        const float sign = reversed ? 1.0f : -1.0f;
        load.speed += sign * bearing->getReportedAngularVelocity();
        load.impulse += sign * bearing->getReportedAppliedImpulse();
    }
    const auto count = static_cast<float>(bearings.size());
    load.speed /= count;
    load.impulse /= count;
    return load;
}

bool MotorController::isEnginePlaying() const {
    return engineSound && engineSound->isPlaying();
}

void MotorController::placeSounds() const {
    placeControllerSounds(*this, engineSound.get(), brakeSound.get());
}
