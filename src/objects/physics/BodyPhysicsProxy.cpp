/*
 * Holds one body's engine objects together and turns their simulated pose into the pose to show.
 * Poses start in the centre-of-mass frame, taken from the motion state or else the rigid body, and
 * the local offset comes last to reach the body origin. A correction works through two shared
 * fields: beginCorrection() saves the pose and sets the weight to 1, fadeCorrection() lowers the
 * weight, and getInterpolatedTransform() blends by it.
 */
#include "objects/physics/BodyPhysicsProxy.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btMotionState.h>
#include <LinearMath/btTransformUtil.h>

#include <algorithm>
#include <cfloat>

BodyPhysicsProxy::BodyPhysicsProxy(const btTransform& initialTransform)
    : localOffset(btTransform::getIdentity()), currentTransform(initialTransform),
      motionTransform(initialTransform), correctionTransform(initialTransform) {}

BodyPhysicsProxy::~BodyPhysicsProxy() {
    delete shape;
    delete rigidBody;
    delete motionState;
}

BodyPhysicsProxy* BodyPhysicsProxy::fromCollisionObject(const btCollisionObject* object) {
    return object != nullptr ? static_cast<BodyPhysicsProxy*>(object->getUserPointer()) : nullptr;
}

void BodyPhysicsProxy::setRigidBody(btRigidBody* body) {
    if (body != rigidBody) {
        delete rigidBody;
        rigidBody = body;
    }
    // Done for an unchanged body too, so after this call fromCollisionObject() leads from the body
    // back to this proxy.
    if (rigidBody != nullptr) {
        rigidBody->setUserPointer(this);
    }
}

void BodyPhysicsProxy::setShape(btCompoundShape* compound) {
    if (compound != shape) {
        delete shape;
        shape = compound;
    }
}

void BodyPhysicsProxy::setMotionState(btMotionState* state) {
    if (state != motionState) {
        delete motionState;
        motionState = state;
    }
}

btTransform BodyPhysicsProxy::motionStateTransform() const {
    btTransform transform;
    if (motionState != nullptr) {
        motionState->getWorldTransform(transform);
    } else if (rigidBody != nullptr) {
        transform = rigidBody->getWorldTransform();
    } else {
        transform = currentTransform;
    }
    return transform;
}

btTransform BodyPhysicsProxy::getInterpolatedTransform(bool smooth) const {
    if (motionState == nullptr || !smooth) {
        return rigidBody != nullptr ? rigidBody->getWorldTransform() : currentTransform;
    }
    btTransform current;
    motionState->getWorldTransform(current);
    const float w = correctionWeight;
    // The negated comparison also sends a NaN weight to the plain pose instead of into the blend.
    if (!(w > FLT_EPSILON)) {
        return current;
    }
    // At weight 1 the saved pose is carried 0 s ahead and taken whole, so nothing jumps when the
    // correction begins. At weight 0.4 it is carried (1 - 0.4) * 0.15 = 0.09 s ahead and makes up
    // 40 percent of the result.
    btTransform predicted;
    const btVector3 zero(0.0f, 0.0f, 0.0f);
    btTransformUtil::integrateTransform(correctionTransform,
                                        rigidBody != nullptr ? rigidBody->getLinearVelocity() : zero,
                                        rigidBody != nullptr ? rigidBody->getAngularVelocity() : zero,
                                        (1.0f - w) * CorrectionTime, predicted);
    const btQuaternion blended = current.getRotation().slerp(predicted.getRotation(), w);
    btTransform result;
    result.setRotation(blended);
    result.setOrigin(current.getOrigin() + (predicted.getOrigin() - current.getOrigin()) * w);
    return result;
}

btTransform BodyPhysicsProxy::getWorldTransform(bool smooth) const {
    return getInterpolatedTransform(smooth) * localOffset;
}

void BodyPhysicsProxy::storeTransforms() {
    if (sleeping != 0 || rigidBody == nullptr) {
        return;
    }
    currentTransform = rigidBody->getWorldTransform();
    motionTransform = motionStateTransform();
}

void BodyPhysicsProxy::setSleeping(bool value) {
    // The stored flag is also written by setSleepingFlag(), so a call that agrees with it leaves
    // the engine's activation state and factors as they are.
    if (value == (sleeping != 0)) {
        return;
    }
    if (rigidBody != nullptr) {
        if (value) {
            rigidBody->setActivationState(ISLAND_SLEEPING);
            rigidBody->setLinearFactor(btVector3(0.0f, 0.0f, 0.0f));
            rigidBody->setAngularFactor(0.0f);
        } else {
            rigidBody->activate(false);
            rigidBody->setLinearFactor(btVector3(1.0f, 1.0f, 1.0f));
            rigidBody->setAngularFactor(1.0f);
        }
    }
    sleeping = value ? 1 : 0;
}

void BodyPhysicsProxy::beginCorrection() {
    correctionTransform = motionStateTransform();
    correctionWeight = 1.0f;
}

void BodyPhysicsProxy::fadeCorrection(float dt) {
    // A dt of 0.03 s takes off 0.2, so a new correction lasts about five such frames.
    correctionWeight = std::max(0.0f, correctionWeight - dt * (1.0f / CorrectionTime));
}
