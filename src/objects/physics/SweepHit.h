#pragma once

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <cstdint>

// Result of a convex sweep through the physics world (PhysicsBase::sweepNotMe,
// PhysicsBase::sweepStatic). Read by the building tools, lifts and characters.
struct SweepHit {
    bool hit = false;
    // The sweep's start and end poses.
    btTransform from = btTransform::getIdentity();
    btTransform to = btTransform::getIdentity();
    // Pose of the hit body's origin (the hit object's world transform times its proxy's local
    // offset); identity when the hit object has no proxy.
    btTransform bodyTransform = btTransform::getIdentity();
    // The same from the object's motion state when it has one, else equal to bodyTransform.
    btTransform interpolatedBodyTransform = btTransform::getIdentity();
    btVector3 hitNormal{0.0f, 0.0f, 0.0f};
    btVector3 hitPoint{0.0f, 0.0f, 0.0f};
    // Normal and point in the frame of bodyTransform.
    btVector3 hitNormalLocal{0.0f, 0.0f, 0.0f};
    btVector3 hitPointLocal{0.0f, 0.0f, 0.0f};
    // The hit object's proxy id, 0 when it has none.
    int32_t bodyId = 0;
    // Index of the compound child that was hit, -1 when unknown.
    int32_t childIndex = -1;
    float fraction = 1.0f;
};
