#pragma once

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <cstdint>

// Result of the aim ray (PhysicsBase::rayTestAim), read by the tools and the build modes.
struct AimHit {
    bool hit = false;
    // Ray start and end.
    btVector3 from{0.0f, 0.0f, 0.0f};
    btVector3 to{0.0f, 0.0f, 0.0f};
    // Pose of the hit body's origin (the hit object's world transform times its proxy's local
    // offset), and the same from its motion state; identity unless a body was found (for a
    // joint's pick volume: the body holding the joint's first part).
    btTransform bodyTransform = btTransform::getIdentity();
    btTransform interpolatedBodyTransform = btTransform::getIdentity();
    btVector3 hitNormal{0.0f, 0.0f, 0.0f};
    // Normal and point in the frame of bodyTransform (equal to the world values when it is the
    // identity).
    btVector3 hitNormalLocal{0.0f, 0.0f, 0.0f};
    btVector3 hitPoint{0.0f, 0.0f, 0.0f};
    btVector3 hitPointLocal{0.0f, 0.0f, 0.0f};
    // The hit object's proxy id: a body id (1 and up), KindLiftPlatform / KindLiftBase, KindCharacter,
    // KindJointPick; KindTerrain (0) for an object without a proxy.
    int32_t kind = 0;
    // Bodies: the hit compound child's index. Lift parts and characters: the proxy's connected
    // group (the owning lift or character id). Joint pick volumes: the joint id.
    int32_t subId = -1;
    float fraction = 1.0f;

    static constexpr int32_t KindTerrain = 0;
    static constexpr int32_t KindLiftPlatform = -3;
    static constexpr int32_t KindLiftBase = -4;
    static constexpr int32_t KindCharacter = -5;
    static constexpr int32_t KindJointPick = -6;
};
