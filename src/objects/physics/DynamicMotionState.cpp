/*
 * Keeps the pose a body shares with the physics engine: reads give the constructor's transform
 * until the first write, and a write is stored before the registry hears of it.
 */
#include "objects/physics/DynamicMotionState.h"

#include "objects/model/BodyRegistryHooks.h"

DynamicMotionState::DynamicMotionState(const btTransform& transform, int32_t bodyId)
    : transform(transform), bodyId(bodyId) {}

DynamicMotionState::~DynamicMotionState() = default;

void DynamicMotionState::getWorldTransform(btTransform& out) const {
    out = transform;
}

void DynamicMotionState::setWorldTransform(const btTransform& value) {
    transform = value;
    if (BodyRegistryHooks* registry = BodyRegistryHooks::getInstance()) {
        registry->notifyBodyMoved(bodyId);
    }
}
