#pragma once

#include "objects/physics/ClosestRayResultCallback.h"

// The closest hit of a ray that also passes through one given collision object (the caller's
// own body or ghost); null ignores nothing.
class ClosestNotMeRayResultCallback : public ClosestRayResultCallback {
public:
    ClosestNotMeRayResultCallback(const btCollisionObject* me, const btVector3& from, const btVector3& to)
        : ClosestRayResultCallback(from, to), me(me) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return proxy->m_clientObject != me && ClosestRayResultCallback::needsCollision(proxy);
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
        if (result.m_collisionObject == me) {
            return m_closestHitFraction;
        }
        return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
    }

private:
    const btCollisionObject* me;
};
