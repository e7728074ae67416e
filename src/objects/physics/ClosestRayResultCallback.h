#pragma once

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

// Closest hit of a ray that also records the index of the hit compound child (the hit
// triangle's index for a mesh; -1 when unknown) and passes through every object that has no
// contact response (sensors, triggers). Group 1, mask all, like the library's callback.
class ClosestRayResultCallback : public btCollisionWorld::ClosestRayResultCallback {
public:
    ClosestRayResultCallback(const btVector3& from, const btVector3& to)
        : btCollisionWorld::ClosestRayResultCallback(from, to) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (!btCollisionWorld::ClosestRayResultCallback::needsCollision(proxy)) {
            return false;
        }
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return object != nullptr && object->hasContactResponse();
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
        if (!result.m_collisionObject->hasContactResponse()) {
            return m_closestHitFraction;
        }
        const btScalar fraction =
            btCollisionWorld::ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
        childIndex = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
        return fraction;
    }

    int childIndex = -1;
};
