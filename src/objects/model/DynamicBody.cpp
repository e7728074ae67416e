/*
 * Carries a simulated body's pose and motion between host and clients and turns static bodies into
 * dynamic ones. Updates hold the pose of the body origin, states the centre-of-mass pose with
 * velocities, and the proxy's local offset links the two. Both carry a 7-bit tag taken from the
 * sent revision, which decides on the receiving side whether a state belongs to the update last
 * read. The proxy is looked up through the registry on each use, and the code copes with having
 * none.
 */
#include "objects/model/DynamicBody.h"

#include "objects/geometry/Float4Record.h"
#include "objects/geometry/TransformRecord.h"
#include "objects/model/GOMBase.h"
#include "objects/model/ServerTickOffsetSource.h"
#include "objects/physics/BodyPhysicsBuilder.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "platform/peer/BitStream.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btMotionState.h>
#include <LinearMath/btTransformUtil.h>

#include <algorithm>

namespace {

constexpr uint8_t TagMask = 127;
constexpr uint8_t TagMarker = 128;

// Masking the unsigned value keeps the result in 0 to 127 for negative revisions too: 130 gives 2,
// and -1 gives 127.
uint8_t tagOf(int32_t revision) {
    return static_cast<uint8_t>(static_cast<uint32_t>(revision) & TagMask);
}

// Bodies put to sleep by the solver and bodies whose simulation is disabled both count as resting.
bool isResting(const btRigidBody& body) {
    const int state = body.getActivationState();
    return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
}

} // namespace

// Empty without a registry, so callers must test the result before using it.
std::shared_ptr<BodyPhysicsProxy> DynamicBody::findProxy() const {
    GOMBase* registry = GOMBase::getInstance();
    return registry != nullptr ? registry->getBodyPhysics(id) : nullptr;
}

int32_t DynamicBody::getSyncState() const {
    const int32_t state = RigidBody::getSyncState();
    // A pending creation, change or removal takes precedence; the resting pose only turns "nothing
    // to send" into "changed". Revision 0 or below never does.
    if (state == SyncStateNone && restingPoseDue && revision > 0) {
        return SyncStateChanged;
    }
    return state;
}

void DynamicBody::markSynced() {
    RigidBody::markSynced();
    // Cleared here so that one coming to rest asks for one extra update, not one in each pass.
    restingPoseDue = false;
}

// ---- data layouts ------------------------------------------------------------------------------

void DynamicBody::serializeUpdate(uint64_t, BitStream& stream, bool) {
    const std::shared_ptr<BodyPhysicsProxy> proxy = findProxy();
    const btTransform pose = proxy ? proxy->getWorldTransform(false) : transform;
    stream.write(Float4Record::fromQuaternion(pose.getRotation()));
    stream.write(pose.getOrigin().x());
    stream.write(pose.getOrigin().y());
    stream.write(pose.getOrigin().z());
    // The marker keeps the byte in 128 to 255: sent revision 5 goes out as 133, and the reader
    // masks it back to 5.
    stream.write(static_cast<uint8_t>(tagOf(sentRevision) + TagMarker));
}

void DynamicBody::deserializeUpdate(BitStream& stream) {
    Float4Record rotation;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint8_t tag = 0;
    // The fields are read into locals first, so a stream that runs short leaves pose and tag
    // untouched; the revision rule at the end still runs.
    if (stream.read(rotation) && stream.read(x) && stream.read(y) && stream.read(z) && stream.read(tag)) {
        sentRevision = isAuthoritative() ? 0 : (tag & TagMask);
        const Float4Record origin{x, y, z, 0.0f};
        if (rotation.isUsableQuaternion() && origin.isFiniteVector()) {
            transform = btTransform(rotation.toQuaternion(), origin.toVector());
            if (const std::shared_ptr<BodyPhysicsProxy> proxy = findProxy()) {
                // The update gives the body origin, while Bullet places a body by its centre of
                // mass. Undoing the local offset converts one into the other; without it the body
                // would be shifted by that offset.
                const btTransform centreOfMass = transform * proxy->getLocalOffset().inverse();
                if (btRigidBody* simulated = proxy->getRigidBody()) {
                    simulated->setWorldTransform(centreOfMass);
                }
                // The motion state gets the same pose, so that it does not keep the one from
                // before the update.
                if (btMotionState* motionState = proxy->getMotionState()) {
                    motionState->setWorldTransform(centreOfMass);
                }
            }
        } else {
            transform = unusablePoseFallback();
        }
    }
    applyUpdateRevision();
}

void DynamicBody::serializeState(uint64_t, BitStream& stream) {
    // These defaults go out as they stand when there is no simulated body, so the layout has the
    // same length either way.
    Float4Record rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Float4Record position;
    Float4Record linear;
    Float4Record angular;
    bool awake = true;
    const std::shared_ptr<BodyPhysicsProxy> proxy = findProxy();
    if (const btRigidBody* simulated = proxy ? proxy->getRigidBody() : nullptr) {
        const btTransform& pose = simulated->getCenterOfMassTransform();
        rotation = Float4Record::fromQuaternion(pose.getRotation());
        position = Float4Record::fromVector(pose.getOrigin());
        linear = Float4Record::fromVector(simulated->getLinearVelocity());
        angular = Float4Record::fromVector(simulated->getAngularVelocity());
        awake = !isResting(*simulated);
    }
    stream.write(rotation);
    stream.write(position);
    stream.write(linear);
    stream.write(angular);
    // Sent revision 130 has tag 2, so the byte is 130 when awake and 2 when resting.
    stream.write(static_cast<uint8_t>((awake ? TagMarker : 0) + tagOf(sentRevision)));
}

// Positive means the host's step is ahead of this client's estimate. Tick 1000 with 900 local
// steps and offset 98 differs by 2 and is clamped to 1; with offset 100 the result is 0.
int32_t DynamicBody::stepDifference(uint32_t tick, int32_t localStepCount, int32_t serverTickOffset) {
    if (serverTickOffset == 0) {
        return 0;
    }
    // Step counts wrap as 32-bit numbers: the difference is taken modulo 2^32.
    const auto difference = static_cast<int32_t>(tick - static_cast<uint32_t>(localStepCount) -
                                                 static_cast<uint32_t>(serverTickOffset));
    return std::clamp(difference, -1, 1);
}

void DynamicBody::deserializeState(uint32_t tick, BitStream& stream) {
    Float4Record rotation;
    Float4Record position;
    Float4Record linear;
    Float4Record angular;
    uint8_t flags = 0;
    if (!(stream.read(rotation) && stream.read(position) && stream.read(linear) && stream.read(angular) &&
          stream.read(flags))) {
        // A state cut short changes nothing, not even the tag.
        return;
    }
    const int32_t tag = flags & TagMask;
    const bool awake = flags >= TagMarker;
    const bool usable = rotation.isUsableQuaternion() && position.isFiniteVector() &&
                        linear.isFiniteVector() && angular.isFiniteVector();
    const std::shared_ptr<BodyPhysicsProxy> proxy = findProxy();
    btRigidBody* simulated = proxy ? proxy->getRigidBody() : nullptr;
    // Velocities and pose are applied together or not at all: one unusable component rejects the
    // whole state.
    if (simulated != nullptr && tag == sentRevision && usable) {
        GOMBase* registry = GOMBase::getInstance();
        // The registry's own physics world is preferred to the global instance, and with neither
        // the local step count is taken as 0.
        const PhysicsBase* physics = registry != nullptr && registry->getPhysics()
                                         ? registry->getPhysics().get()
                                         : PhysicsBase::getInstance();
        const int32_t localSteps = physics != nullptr ? physics->getStepCount() : 0;
        const int32_t d = stepDifference(tick, localSteps, ServerTickOffsetSource::currentServerTickOffset());

        const btVector3 linearVelocity = linear.toVector();
        const btVector3 angularVelocity = angular.toVector();
        simulated->setLinearVelocity(linearVelocity);
        simulated->setAngularVelocity(angularVelocity);
        // Must come before the body is moved, since the smoothing starts from the pose shown until
        // now.
        proxy->beginCorrection();
        btTransform target(rotation.toQuaternion(), position.toVector());
        if (d != 0) {
            btTransform predicted;
            // The sign is reversed to bring the host's pose to this client's time. With d = 1 the
            // host is a step ahead, so the pose is integrated over -0.025 s: at 4 units per second
            // it moves back by 0.1. With d = -1 it moves forward as far.
            btTransformUtil::integrateTransform(target, linearVelocity, angularVelocity,
                                                -static_cast<float>(d) * StepTime, predicted);
            target = predicted;
        }
        simulated->setCenterOfMassTransform(target);
        // Set last, after the velocities and pose are in place.
        proxy->setSleeping(!awake);
    }
    sentRevision = tag;
}

// ---- physics -----------------------------------------------------------------------------------

std::shared_ptr<BodyPhysicsProxy> DynamicBody::createPhysics() {
    return BodyPhysicsBuilder::buildDynamic(*this);
}

// ---- kind change -------------------------------------------------------------------------------

std::shared_ptr<RigidBody> convertToDynamicBody(const std::shared_ptr<RigidBody>& body,
                                                const btVector3& offset) {
    GOMBase* registry = GOMBase::getInstance();
    // Checked before anything is created, so a refused call leaves the body as it was.
    if (!body || !body->isStatic() || registry == nullptr) {
        return {};
    }
    btTransform transform = body->getTransform();
    // Only the origin moves, the rotation is kept; the change is made on a copy, so the old body
    // stays in place.
    transform.setOrigin(transform.getOrigin() + offset);
    std::shared_ptr<RigidBody> result = registry->createDynamicBody(transform);
    // Parts move only once the new body exists; if creation fails, the old body keeps them all and
    // the result is empty.
    if (result) {
        moveAllChildShapes(body, result);
    }
    return result;
}
