/*
 * Adds a steering wheel and a drive value to the seat. Keys set bits in inputBits, which a request
 * carries to the authoritative side; there step makes targets of them, synchronize copies those to
 * steer and drive, and updates pass the two values on. physicsTick drives the bearings from steer
 * and moves the wheel angle that getBoneData uses, while updateSteering moves a second angle for
 * the drawn wheel. Stream methods that extend the seat's call its version first, so the added
 * fields follow the seat's data on both the writing and the reading side.
 */
#include "parts/driving/SteeringController.h"

#include "character/Character.h"
#include "objects/model/ChildShape.h"
#include "objects/model/Joint.h"
#include "objects/model/RotationalJoint.h"
#include "platform/peer/BitStream.h"

#include <LinearMath/btQuaternion.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* BearingsFull = "This Seat is already connected to the max number of Bearings";
constexpr const char* ConnectionsFull = "This Seat already has the max number of connections";

// The held-control bits a request may carry.
constexpr uint8_t InputMask = 0x0F;

// Moves `value` toward `target` by at most `maxStep`, never past it.
float approach(float value, float target, float maxStep) {
    // Written as a negated comparison so that a NaN step, like a zero or negative one, leaves the
    // value alone.
    if (!(maxStep > 0.0f)) {
        return value;
    }
    // From 0 toward 0.5 in steps of 0.2 the value goes 0.2, 0.4, 0.5: min cuts the last step, and
    // max does the same on the way down.
    if (value < target) {
        return std::min(value + maxStep, target);
    }
    return std::max(value - maxStep, target);
}

// The unit axis, or false for one of zero (or not finite) length.
bool unitAxis(const btVector3& axis, btVector3& unit) {
    const btScalar length = axis.length();
    // The first test also catches a NaN length and the second an infinite one, so the division
    // below gives a usable unit vector. An axis that was never set is zero and ends here.
    if (!(length > SIMD_EPSILON) || !std::isfinite(length)) {
        return false;
    }
    unit = axis / length;
    return true;
}

// The point turned by `angle` about `axis` through `pivot` (Rodrigues' rotation formula).
btVector3 turnPoint(const btVector3& point, const btVector3& axis, const btVector3& pivot, float angle) {
    btVector3 k;
    if (!unitAxis(axis, k)) {
        return point;
    }
    // Works relative to the pivot and adds it back at the end. For example, (1, 0, 0) turned by a
    // quarter turn about +Z through the origin has c = 0 and s = 1, which leaves k.cross(v) = (0,
    // 1, 0).
    const btVector3 v = point - pivot;
    const btScalar c = std::cos(angle);
    const btScalar s = std::sin(angle);
    return pivot + v * c + k.cross(v) * s + k * (k.dot(v) * (1.0f - c));
}

float clampUnit(float value) {
    return std::clamp(value, -1.0f, 1.0f);
}

} // namespace

SteeringController::SteeringController() {
    type = ControllerTypeSteering;
}

SteeringController::~SteeringController() = default;

// ---- replication -------------------------------------------------------------------------------

void SteeringController::serializeUpdate(uint64_t recipient, BitStream& stream, bool full) {
    SeatController::serializeUpdate(recipient, stream, full);
    stream.write(steer.load(std::memory_order_relaxed));
    stream.write(drive.load(std::memory_order_relaxed));
}

void SteeringController::deserializeUpdate(BitStream& stream) {
    SeatController::deserializeUpdate(stream);
    float receivedSteer = 0.0f;
    float receivedDrive = 0.0f;
    // Both values are read before either is stored, so a stream that ends early changes neither.
    // Past this point they are independent: a NaN steer is dropped while a finite drive is still
    // taken.
    if (!stream.read(receivedSteer) || !stream.read(receivedDrive)) {
        return;
    }
    if (std::isfinite(receivedSteer)) {
        steer.store(clampUnit(receivedSteer), std::memory_order_relaxed);
    }
    if (std::isfinite(receivedDrive)) {
        drive.store(clampUnit(receivedDrive), std::memory_order_relaxed);
    }
}

void SteeringController::writeJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) {
    jointReversed.write(joint, stream);
}

void SteeringController::readJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) {
    jointReversed.read(joint, stream);
}

// ---- evaluation --------------------------------------------------------------------------------

void SteeringController::step(float) {
    if (!isAuthoritative()) {
        return;
    }
    const uint8_t bits = inputBits.load(std::memory_order_relaxed);
    // Opposite keys cancel. Bits 5, left and forward, give steer -1 and drive 1; bits 3, left and
    // right, give steer 0.
    targetSteer = ((bits & InputRight) != 0 ? 1.0f : 0.0f) + ((bits & InputLeft) != 0 ? -1.0f : 0.0f);
    targetDrive = ((bits & InputForward) != 0 ? 1.0f : 0.0f) + ((bits & InputBackward) != 0 ? -1.0f : 0.0f);
}

void SteeringController::synchronize() {
    if (!isAuthoritative()) {
        return;
    }
    // Targets are exactly -1, 0 or 1, so comparing floats directly is exact. A key that stays held
    // marks the seat once, not on each call.
    if (targetSteer != steer.load(std::memory_order_relaxed) ||
        targetDrive != drive.load(std::memory_order_relaxed)) {
        steer.store(targetSteer, std::memory_order_relaxed);
        drive.store(targetDrive, std::memory_order_relaxed);
        markChanged();
    }
}

void SteeringController::physicsTick(float dt) {
    const float currentSteer = steer.load(std::memory_order_relaxed);
    for (const auto& [joint, reversed] : jointReversed.entries()) {
        if (joint->getJointKind() != Joint::KindBearing) {
            continue;
        }
        auto* bearing = dynamic_cast<RotationalJoint*>(joint.get());
        if (bearing == nullptr) {
            continue;
        }
        // At steer 1 the angle is 0.4712, so a normal bearing is sent to -0.4712 and a reversed
        // one to 0.4712. The lock is a constant, so maxSteerAngle affects the wheel only.
        const float angle = currentSteer * BearingLockAngle;
        bearing->setPositionMode(true);
        bearing->setMotorTarget(reversed ? angle : -angle);
        bearing->setMaxMotorImpulse(BearingMaxImpulse);
        bearing->setAngleSpeed(BearingAngleSpeed);
    }
    // maxSteerAngle may be negative, which swaps the side the wheel turns to. The step must stay
    // positive all the same, or approach would never move the wheel.
    const float lock = std::fabs(maxSteerAngle);
    // With the default lock of 0.7854 the wheel turns about 3.33 radians per second; at a dt of
    // 0.025 that is 0.083 per tick, so centre to lock takes ten ticks.
    const float moved = approach(wheelAngle.load(std::memory_order_relaxed), currentSteer * maxSteerAngle,
                                 lock * WheelLocksPerSecond * dt);
    wheelAngle.store(moved, std::memory_order_relaxed);
}

void SteeringController::updateSteering(float dt, btTransform& out) {
    const float lock = std::fabs(maxSteerAngle);
    // Advances by the caller's dt and apart from wheelAngle, so the two can differ briefly while
    // turning, but both head for the same angle.
    visualWheelAngle = approach(visualWheelAngle, steer.load(std::memory_order_relaxed) * maxSteerAngle,
                                lock * WheelLocksPerSecond * dt);
    const std::shared_ptr<ChildShape> part = getShape();
    const btTransform partTransform = part ? part->getLocalTransform() : btTransform::getIdentity();
    btTransform turn = btTransform::getIdentity();
    btVector3 axis;
    if (unitAxis(steerAxis, axis)) {
        const btTransform toPivot(btMatrix3x3::getIdentity(), pivot);
        const btTransform rotation(btQuaternion(axis, -visualWheelAngle));
        // Read from right to left: the pivot moves to the origin, the wheel rotates, and the pivot
        // moves back, which leaves the pivot in place. The minus sign matches getBoneData, so
        // hands and wheel turn the same way. Without a usable axis the turn stays the identity.
        turn = toPivot * rotation * toPivot.inverse();
    }
    out = partTransform * turn;
}

void SteeringController::setMaxSteerAngle(float radians) {
    // A NaN stored here would spread through the step and target into both wheel angles, which are
    // never reset.
    if (std::isfinite(radians)) {
        maxSteerAngle = radians;
    }
}

// ---- controls ----------------------------------------------------------------------------------

namespace {

// The held-control bit of C_Left to C_Backward, 0 for any other action.
uint8_t inputBitOf(int32_t control) {
    if (control >= SeatControl::C_Left && control <= SeatControl::C_Backward) {
        // C_Left gives 1 and C_Left + 3 gives 8. The Input constants fit only while the four
        // control ids stay consecutive in the order left, right, forward, backward.
        return static_cast<uint8_t>(1u << (control - SeatControl::C_Left));
    }
    return 0;
}

} // namespace

bool SteeringController::controlPressed(int32_t control) {
    if (const uint8_t bit = inputBitOf(control)) {
        // An atomic change of one bit, because step may read the bits from another thread; other
        // held keys stay set.
        inputBits.fetch_or(bit, std::memory_order_relaxed);
        return true;
    }
    return SeatController::controlPressed(control);
}

void SteeringController::seatEmptied() {
    // Nobody drives a free seat: the controls its driver held are let go, so the next step
    // brings the wheel back to centre and the drive to 0.
    inputBits.store(0, std::memory_order_relaxed);
    // Kept equal to the cleared bits; otherwise hasPendingRequest would see a difference and ask
    // for a request.
    sentInputBits = 0;
}

bool SteeringController::controlReleased(int32_t control) {
    if (const uint8_t bit = inputBitOf(control)) {
        // Clears just this key: with left and forward held, bits 5, letting go of left leaves 4.
        inputBits.fetch_and(static_cast<uint8_t>(~bit), std::memory_order_relaxed);
        return true;
    }
    return SeatController::controlReleased(control);
}

// ---- links -------------------------------------------------------------------------------------

int32_t SteeringController::jointCapacity(int32_t jointKind) {
    return capacityLeft(acceptsJointKind(jointKind), jointRoom(jointKind), BearingsFull);
}

int32_t SteeringController::outputCapacity(int32_t controllerType) {
    return capacityLeft(acceptsOutputType(controllerType), outputRoom(controllerType), ConnectionsFull);
}

int32_t SteeringController::jointRoom(int32_t jointKind) const {
    return roomLeft(acceptsJointKind(jointKind), JointCapacity, static_cast<int32_t>(joints.size()));
}

int32_t SteeringController::outputRoom(int32_t controllerType) const {
    // All accepted output types share this count of 255, while the quickbar ends at ten. With ten
    // slots taken a button is held back by the quickbar limit, but an engine is measured against
    // the shared count alone.
    const int32_t room =
        roomLeft(acceptsOutputType(controllerType), OutputCapacity, static_cast<int32_t>(outputs.size()));
    // Buttons, switches and radios also need a free quickbar slot.
    return takesSlot(controllerType) ? std::min(room, SeatController::outputRoom(controllerType)) : room;
}

bool SteeringController::acceptsJointKind(int32_t jointKind) const {
    return jointKind == Joint::KindBearing;
}

bool SteeringController::acceptsOutputType(int32_t controllerType) const {
    switch (controllerType) {
    case ControllerTypeElectricMotor:
    case ControllerTypePetrolMotor:
    case ControllerTypeSequence:
    case ControllerTypeButton:
    case ControllerTypeLever:
    case ControllerTypeThruster:
    case ControllerTypeRadio:
        return true;
    default:
        return false;
    }
}

bool SteeringController::connectJoint(const std::shared_ptr<Joint>& joint) {
    if (!ControllerBase::connectJoint(joint)) {
        return false;
    }
    // The entry has to exist before readJointData runs for the joint, since reading stores a flag
    // only for joints already in the map. physicsTick also walks this map, so a joint missing from
    // it would not be steered.
    jointReversed.add(joint);
    return true;
}

bool SteeringController::disconnectJoint(const std::shared_ptr<Joint>& joint) {
    if (!ControllerBase::disconnectJoint(joint)) {
        return false;
    }
    jointReversed.remove(joint);
    return true;
}

int32_t SteeringController::disconnectAllJoints() {
    // Cleared together with the links, so physicsTick stops driving these bearings and the map no
    // longer keeps the joints alive.
    jointReversed.clear();
    return ControllerBase::disconnectAllJoints();
}

bool SteeringController::toggleJointReversed(const std::shared_ptr<Joint>& joint) {
    if (!isAuthoritative()) {
        return false;
    }
    // Comes before the lookup, so the revision rises even when the joint is not linked and toggle
    // returns false.
    bumpRevision();
    return jointReversed.toggle(joint);
}

bool SteeringController::isJointReversed(const std::shared_ptr<Joint>& joint) const {
    return jointReversed.isReversed(joint);
}

// ---- requests ----------------------------------------------------------------------------------

bool SteeringController::hasPendingRequest() const {
    // Compares with the bits last sent instead of noting each key press: a key pressed and let go
    // between two requests leaves nothing to send.
    return SeatController::hasPendingRequest() || inputBits.load(std::memory_order_relaxed) != sentInputBits;
}

void SteeringController::clearPendingRequest() {
    SeatController::clearPendingRequest();
    // Belongs right after serializeRequest: a key change between the two calls would be recorded
    // as sent without having gone out.
    sentInputBits = inputBits.load(std::memory_order_relaxed);
}

void SteeringController::serializeRequest(BitStream& stream) {
    // When only the keys changed, the id written here is -1, which the seat's reader ignores.
    // Steering therefore never makes the driver stand up.
    SeatController::serializeRequest(stream);
    stream.write(inputBits.load(std::memory_order_relaxed));
}

void SteeringController::deserializeRequest(BitStream& stream) {
    // Runs first because it reads the leading 32 bits and may change the occupant. A driver who
    // sits down through this request has its controls taken from the same request, and one who
    // leaves ends in the free-seat branch below.
    SeatController::deserializeRequest(stream);
    uint8_t bits = 0;
    const bool received = stream.read(bits);
    if (!occupant) {
        // Nobody drives a free seat: the wheel returns to centre and the drive to 0.
        inputBits.store(0, std::memory_order_relaxed);
        return;
    }
    // Only the driver steers: another player's controls leave the held ones as they are.
    if (received && requestSenderCharacterId >= 1 && occupant->getId() == requestSenderCharacterId) {
        // The mask drops bits that stand for no control: 0x35 is stored as 0x05, left and forward.
        inputBits.store(static_cast<uint8_t>(bits & InputMask), std::memory_order_relaxed);
    }
}

// ---- bones -------------------------------------------------------------------------------------

bool SteeringController::getBoneData(const std::string& name, Vec3f& offset, bool& freeRotation) const {
    if (!SeatController::getBoneData(name, offset, freeRotation)) {
        return false;
    }
    // No check for end is needed: the seat's version has just found this name in the same map.
    const auto it = bones.find(name);
    if (it->second.steers != 0) {
        // Offset, axis and pivot are all in the part's frame, so the bone turns about the wheel
        // without any conversion. Bones that do not follow the wheel keep the seat's offset.
        const btVector3 turned = turnPoint(btVector3(offset.x, offset.y, offset.z), steerAxis, pivot,
                                           -wheelAngle.load(std::memory_order_relaxed));
        offset = Vec3f(turned.x(), turned.y(), turned.z());
    }
    return true;
}
