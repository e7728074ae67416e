/*
 * Drives a hinge between two child shapes as a motor that either turns at a set velocity or steers
 * to a target angle, and tracks the angle beyond a single turn. prePhysics measures speed and
 * impulse, physicsTick updates the angle and feeds the motor, and postPhysics copies the
 * measurements into the reported values. The turn count, commanded angle and unwrapped angle carry
 * over between ticks and are what state updates send. The Bullet hinge is looked up through the
 * registry by joint id on each use, and a tick that finds none skips the hinge work.
 */
#include "objects/model/RotationalJoint.h"

#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/JointPhysicsProxy.h"
#include "platform/peer/BitStream.h"

#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

namespace {

// `keep` holds a reference to the proxy while the caller works with the raw hinge pointer, so it
// must live as long as that pointer is used. Null comes back when the registry, the proxy or the
// hinge is absent.
btHingeConstraint* hingeOf(int32_t jointId, std::shared_ptr<JointPhysicsProxy>& keep) {
    GOMBase* registry = GOMBase::getInstance();
    keep = registry != nullptr ? registry->getJointPhysics(jointId) : nullptr;
    return keep ? keep->getHinge() : nullptr;
}

} // namespace

RotationalJoint::RotationalJoint() {
    setJointKind(KindBearing);
}

RotationalJoint::RotationalJoint(int32_t id_, const ItemUuid& uuid_, uint32_t colour_)
    : Joint(id_, uuid_, colour_) {
    setJointKind(KindBearing);
}

RotationalJoint::~RotationalJoint() = default;

bool RotationalJoint::hasStateUpdates() {
    std::shared_ptr<RigidBody> body = getBodyB();
    return body && body->hasStateUpdates();
}

void RotationalJoint::serializeUpdate(uint64_t recipient, BitStream& stream, bool full) {
    Joint::serializeUpdate(recipient, stream, full);
    serializeState(recipient, stream);
}

void RotationalJoint::deserializeUpdate(BitStream& stream) {
    if (readJointUpdate(stream)) {
        deserializeState(0, stream);
    }
}

void RotationalJoint::serializeState(uint64_t, BitStream& stream) {
    stream.write(turns);
    stream.write(commandedAngle);
    stream.write(unwrappedAngle);
}

void RotationalJoint::deserializeState(uint32_t, BitStream& stream) {
    int32_t newTurns = 0;
    double newCommanded = 0.0;
    double newUnwrapped = 0.0;
    // All three values go into locals first, so a stream that ends early leaves the old state
    // whole. The order must match serializeState.
    if (!stream.read(newTurns) || !stream.read(newCommanded) || !stream.read(newUnwrapped)) {
        return;
    }
    turns = newTurns;
    commandedAngle = newCommanded;
    unwrappedAngle = newUnwrapped;
}

void RotationalJoint::init(const std::shared_ptr<NetObj>& self_) {
    Joint::init(self_);
    resetBearingState();
}

void RotationalJoint::resetBearingState() {
    angularVelocity = 0.0f;
    appliedImpulse = 0.0f;
    reportedAngularVelocity = 0.0f;
    reportedAppliedImpulse = 0.0f;
    commandedAngle = 0.0;
    unwrappedAngle = 0.0;
    turns = 0;
    angleRefresh = true;
    previousAngle = 0.0;
    motorActive.store(false, std::memory_order_relaxed);
    positionMode.store(false, std::memory_order_relaxed);
    motorTarget.store(0.0, std::memory_order_relaxed);
    maxMotorImpulse.store(0.0f, std::memory_order_relaxed);
    angleSpeed.store(0.0f, std::memory_order_relaxed);
}

void RotationalJoint::measureAngle(double hingeAngle, float impulse, float dt) {
    const double previous = previousAngle;
    double unwrapped = hingeAngle;
    // The hinge angle jumps by a full turn when it passes half a turn. With previous 3.0 and a new
    // angle of -3.1, the unwrapped angle is 3.183, a change of 0.183 instead of -6.1.
    if (previous >= HalfPi && hingeAngle < 0.0) {
        unwrapped = hingeAngle + TwoPi;
    } else if (previous <= -HalfPi && hingeAngle > 0.0) {
        unwrapped = hingeAngle - TwoPi;
    }
    angularVelocity = dt > 0.0f ? static_cast<float>((unwrapped - previous) / dt) : 0.0f;
    appliedImpulse = impulse;
    previousAngle = hingeAngle;
}

void RotationalJoint::countTurns(double hingeAngle) {
    constexpr double pi = 0.5 * static_cast<double>(TwoPi);
    int32_t n = turns;
    const double d = (n * static_cast<double>(TwoPi) + hingeAngle) - unwrappedAngle;
    // A jump of more than half a turn means the angle wrapped. With turns 0, unwrapped angle 3.1
    // and hinge angle -3.1, d is -6.2, so turns becomes 1 and the unwrapped angle 3.183. This
    // holds only while the hinge moves less than half a turn between calls.
    if (d < -pi) {
        n += 1;
    } else if (d > pi) {
        n -= 1;
    }
    turns = n;
    unwrappedAngle = n * static_cast<double>(TwoPi) + hingeAngle;
}

double RotationalJoint::stepMotorVelocity(float dt) {
    if (!isPositionMode()) {
        return getMotorTarget();
    }
    const double target = getMotorTarget();
    // The commanded angle moves towards the target by at most one step and stops on it. From 0 to
    // target 1 at speed 2 and dt 0.025 it becomes 0.05; with the hinge at 0.03 the motor gets
    // (0.05 - 0.03) / 0.025 = 0.8.
    const double step = static_cast<double>(getAngleSpeed() * dt);
    double commanded = commandedAngle;
    if (target > commanded) {
        commanded += step;
        if (commanded > target) {
            commanded = target;
        }
    } else if (target < commanded) {
        commanded -= step;
        if (commanded < target) {
            commanded = target;
        }
    }
    commandedAngle = commanded;
    return dt > 0.0f ? (commanded - unwrappedAngle) / dt : 0.0;
}

void RotationalJoint::prePhysics(float dt) {
    // A bearing without child shape A has no body to ask; it only skips the lift test.
    if (std::shared_ptr<RigidBody> body = getBodyA(); body && body->isOnLift()) {
        // On the lift the accumulated turns are dropped, so position mode does not unwind them
        // later.
        turns = 0;
        commandedAngle = 0.0;
        unwrappedAngle = 0.0;
    }
    if (angleRefresh) {
        std::shared_ptr<JointPhysicsProxy> proxy;
        if (btHingeConstraint* hinge = hingeOf(id, proxy)) {
            measureAngle(hinge->getHingeAngle(), hinge->getAppliedImpulse(), dt);
        }
    }
    angleRefresh = false;
}

void RotationalJoint::physicsTick(float dt) {
    std::shared_ptr<JointPhysicsProxy> proxy;
    btHingeConstraint* hinge = hingeOf(id, proxy);
    if (hinge == nullptr) {
        return;
    }
    if (!isMotorActive()) {
        hinge->enableMotor(false);
        return;
    }
    // This must run before stepMotorVelocity, which compares the commanded angle with the
    // unwrapped one.
    if (isPositionMode()) {
        countTurns(hinge->getHingeAngle());
    } else {
        unwrappedAngle = hinge->getHingeAngle();
    }
    // Asks the next prePhysics for a new measurement. While the motor is off none is requested,
    // and the last velocity and impulse stay.
    angleRefresh = true;
    if (getChildShapeA() && getChildShapeB()) {
        const double velocity = stepMotorVelocity(dt);
        hinge->enableAngularMotor(true, static_cast<btScalar>(velocity), getMaxMotorImpulse());
        // A sleeping body would not respond to the motor.
        hinge->getRigidBodyA().activate();
        hinge->getRigidBodyB().activate();
    }
}

void RotationalJoint::postPhysics(float) {
    reportedAngularVelocity = angularVelocity;
    reportedAppliedImpulse = appliedImpulse;
}

std::shared_ptr<JointPhysicsProxy> RotationalJoint::createConstraint() {
    const std::optional<ConstraintFrames> frames = getConstraintFrames();
    if (!frames) {
        return {};
    }
    auto* hinge =
        new btHingeConstraint(*frames->rigidA, *frames->rigidB, frames->frameA, frames->frameB, true);
    hinge->setParam(BT_CONSTRAINT_CFM, 0.0f, -1);
    hinge->setParam(BT_CONSTRAINT_STOP_CFM, 0.0f, -1);
    hinge->setParam(BT_CONSTRAINT_STOP_ERP, 0.5f, -1);
    // Bullet needs feedback enabled for getAppliedImpulse, which prePhysics reads.
    hinge->enableFeedback(true);
    return std::make_shared<JointPhysicsProxy>(id, revision, hinge);
}

bool RotationalJoint::getCentreFrame(btTransform& out) const {
    out = getFrameA();
    return true;
}

bool RotationalJoint::isOpenEnded() const {
    return !getChildShapeA() || !getChildShapeB();
}

bool RotationalJoint::setController(const std::shared_ptr<ControllerBase>& value) {
    if (!Joint::setController(value)) {
        return false;
    }
    // The motor runs exactly while a controller is set; a refused change leaves it as it was.
    motorActive.store(value != nullptr, std::memory_order_relaxed);
    return true;
}
