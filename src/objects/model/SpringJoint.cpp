/*
 * Builds a sliding spring constraint from a length in cells, keeps its equilibrium in place at
 * each physics tick, and after physics turns the distance between the two attachment cells into a
 * compression and a sound. Length and rest length come from the part data or from the creation
 * stream, and createConstraint takes both limits and equilibrium from them, so they must be set
 * before it runs. The compression kept from the previous postPhysics call is what the rate of
 * change is measured against.
 */
#include "objects/model/SpringJoint.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "objects/geometry/AxisBasis.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/JointPhysicsProxy.h"
#include "platform/peer/BitStream.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* SoundName = "Suspension";

// One cell longer than the upper travel limit: length 3 gives 1.0 while the travel ends at 0.75,
// so the spring still pushes when fully extended.
float restLengthOf(int32_t length) {
    return static_cast<float>(length + 1) * 0.25f;
}

// World units are a quarter of a cell, so the centre adds half a cell, 0.125: cell (2, 0, -1)
// gives (0.625, 0.125, -0.125).
btVector3 cellCentre(const Vec3i& cell) {
    return btVector3(0.25f * static_cast<float>(cell.x) + 0.125f, 0.25f * static_cast<float>(cell.y) + 0.125f,
                     0.25f * static_cast<float>(cell.z) + 0.125f);
}

AudioEventInterface::Vector toAudio(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}

} // namespace

SpringJoint::SpringJoint() : sound(createAudioEvent(SoundName)) {
    setJointKind(KindSpring);
}

// The rest length is computed from the clamped member, not from the raw data. This relies on
// length being declared before restLength in the class.
SpringJoint::SpringJoint(int32_t id_, const JointData& data)
    : Joint(id_, data.uuid, data.colour), length(clampLength(data.length)), restLength(restLengthOf(length)),
      sound(createAudioEvent(SoundName)) {
    setJointKind(KindSpring);
}

SpringJoint::~SpringJoint() {
    if (sound) {
        sound->release();
        sound.reset();
    }
}

int32_t SpringJoint::clampLength(int32_t value) {
    return std::clamp(value, MinLength, MaxLength);
}

void SpringJoint::serializeCreate(uint64_t recipient, BitStream& stream) {
    Joint::serializeCreate(recipient, stream);
    stream.write(length);
    stream.write(restLength);
}

// Both values are read into locals first, so a stream that ends early leaves length and rest
// length as they were. The fallback uses the clamped length: a received length of 0 with a NaN
// rest length becomes 1 and 0.5.
void SpringJoint::deserializeCreate(BitStream& stream, bool authoritative_) {
    Joint::deserializeCreate(stream, authoritative_);
    int32_t newLength = 0;
    float newRestLength = 0.0f;
    if (!stream.read(newLength) || !stream.read(newRestLength)) {
        return;
    }
    length = clampLength(newLength);
    restLength =
        (std::isfinite(newRestLength) && newRestLength > 0.0f) ? newRestLength : restLengthOf(length);
}

// Length 5 has a travel of 1.0, so distance 0.25 gives 1, 0.75 gives 0.5 and 1.25 gives 0. Length
// 1 has no travel and returns early, which avoids a division by zero.
float SpringJoint::compressionAt(float distance) const {
    const float travel = static_cast<float>(length) * 0.25f - 0.25f;
    if (!(travel > 0.0f) || !std::isfinite(distance)) {
        return 0.0f;
    }
    const float value = 1.0f - (distance - 0.25f) / travel;
    return std::clamp(value, 0.0f, 1.0f);
}

// Positive while the spring is being pressed together: from 0.2 to 0.5 in 0.025 s gives 12 per
// second.
float SpringJoint::compressionRate(float previous, float current, float dt) {
    return dt > 0.0f ? (current - previous) / dt : 0.0f;
}

void SpringJoint::physicsTick(float) {
    GOMBase* registry = GOMBase::getInstance();
    std::shared_ptr<JointPhysicsProxy> proxy = registry != nullptr ? registry->getJointPhysics(id) : nullptr;
    if (btGeneric6DofSpring2Constraint* spring = proxy ? proxy->getSpring() : nullptr) {
        spring->setEquilibriumPoint(2, restLength);
    }
}

void SpringJoint::postPhysics(float dt) {
    if (!getChildShapeA() || !getChildShapeB()) {
        compression = 0.0f;
        if (sound && sound->isPlaying()) {
            sound->stop(false);
        }
        return;
    }
    GOMBase* registry = GOMBase::getInstance();
    std::shared_ptr<RigidBody> bodyA = getBodyA();
    std::shared_ptr<RigidBody> bodyB = getBodyB();
    // Without both bodies and the joint's physics there is nothing to measure; compression and
    // sound stay as they were.
    if (registry == nullptr || !bodyA || !bodyB || !registry->getJointPhysics(id)) {
        return;
    }
    std::shared_ptr<BodyPhysicsProxy> proxyA = registry->getBodyPhysics(bodyA->getId());
    std::shared_ptr<BodyPhysicsProxy> proxyB = registry->getBodyPhysics(bodyB->getId());
    if (!proxyA || !proxyB) {
        return;
    }

    const btVector3 anchorA = cellCentre(positionA);
    const btVector3 anchorB = cellCentre(positionB);
    const btVector3 localAxis = toVector3(zAxisA);

    const btTransform shownA = proxyA->getWorldTransform(true);
    const btTransform shownB = proxyB->getWorldTransform(true);
    const btVector3 axis = shownA.getBasis() * localAxis;
    // Saved before the next line overwrites it, since the rate needs both values.
    const float previous = compression;
    compression = compressionAt((shownB(anchorB) - shownA(anchorA)).dot(axis));

    const btTransform worldA = proxyA->getWorldTransform(false);
    const btTransform worldB = proxyB->getWorldTransform(false);
    const btVector3 a = worldA(anchorA);
    const btVector3 b = worldB(anchorB);
    const btVector3 currentAxis = worldA.getBasis() * localAxis;
    const float along = (b - a).dot(currentAxis);
    btVector3 velocityA(0.0f, 0.0f, 0.0f);
    btVector3 velocityB(0.0f, 0.0f, 0.0f);
    if (const btRigidBody* rigidA = proxyA->getRigidBody()) {
        velocityA = rigidA->getVelocityInLocalPoint(a - worldA.getOrigin());
    }
    if (const btRigidBody* rigidB = proxyB->getRigidBody()) {
        // Removing the part of the offset along the axis brings B's point level with A's anchor,
        // so both velocities are taken at the same height on the axis. With a at the origin, the
        // axis along z and b at (0, 0, 0.75), the point is the origin. Bullet expects it relative
        // to the body's origin, in world axes.
        velocityB = rigidB->getVelocityInLocalPoint(b - along * currentAxis - worldB.getOrigin());
    }

    const float rate = compressionRate(previous, compression, dt);
    if (sound) {
        if (!sound->isPlaying()) {
            sound->start();
        }
        sound->setParameter("velocity", rate);
        sound->set3DAttributes(toAudio((a + b) * 0.5f), toAudio((velocityA - velocityB) * 0.5f),
                               {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    }
}

std::shared_ptr<JointPhysicsProxy> SpringJoint::createConstraint() {
    const std::optional<ConstraintFrames> frames = getConstraintFrames();
    if (!frames) {
        return {};
    }
    // The length is at least 1, so the upper limit never lies below the lower one.
    const int32_t reach = clampLength(length);
    auto* spring = new btGeneric6DofSpring2Constraint(*frames->rigidA, *frames->rigidB, frames->frameA,
                                                      frames->frameB, RO_XYZ);
    // Equal lower and upper limits lock an axis, here all three rotations; the linear limits below
    // lock x and y the same way and leave only z to slide.
    spring->setAngularLowerLimit(btVector3(0.0f, 0.0f, 0.0f));
    spring->setAngularUpperLimit(btVector3(0.0f, 0.0f, 0.0f));
    spring->setLinearLowerLimit(btVector3(0.0f, 0.0f, 0.25f));
    spring->setLinearUpperLimit(btVector3(0.0f, 0.0f, static_cast<float>(reach) * 0.25f));
    spring->enableSpring(2, true);
    spring->setStiffness(2, Stiffness, false);
    // The last argument lets Bullet limit the damping where the time step would make it unstable;
    // the stiffness above is applied as given.
    spring->setDamping(2, Damping, true);
    spring->setEquilibriumPoint(2, restLength);
    // The locked x and y axes get no softness, and half of their position error is corrected per
    // step.
    for (int axis = 0; axis < 2; ++axis) {
        spring->setParam(BT_CONSTRAINT_CFM, 0.0f, axis);
        spring->setParam(BT_CONSTRAINT_STOP_CFM, 0.0f, axis);
        spring->setParam(BT_CONSTRAINT_STOP_ERP, 0.5f, axis);
    }
    spring->setParam(BT_CONSTRAINT_CFM, 0.25f, 2);
    spring->setParam(BT_CONSTRAINT_STOP_CFM, 0.0f, 2);
    spring->setParam(BT_CONSTRAINT_STOP_ERP, 0.5f, 2);
    return std::make_shared<JointPhysicsProxy>(id, revision, spring);
}

// Half of the distance from the first cell to the last: length 5 moves the frame by 0.5 along z,
// length 1 leaves it at frame A.
bool SpringJoint::getCentreFrame(btTransform& out) const {
    out = getFrameA();
    const btVector3 along = out.getBasis().getColumn(2) * (static_cast<float>(length - 1) * 0.125f);
    out.setOrigin(out.getOrigin() + along);
    return true;
}
