#pragma once

#include "objects/geometry/Float4Record.h"

#include <cstdint>

struct TerrainAssetCollisionInfo;

// One contact of the physics step for the collision sounds (see CollisionSoundRing). The first
// object is the proxy-carrying object with the lower proxy id (the first of the pair when the
// ids are equal), or the only one with a proxy; the second is the other one. Vectors in world
// space, each with its fourth float 0.
struct CollisionContactRecord {
    int32_t firstId = -1;
    // -1 when the second object carries no proxy.
    int32_t secondId = -1;
    // The body revision each proxy was built from; 0 when absent.
    int32_t firstRevision = 0;
    int32_t secondRevision = 0;
    // Compound child index of each contact; -1 when absent.
    int32_t firstChild = -1;
    int32_t secondChild = -1;
    // Each proxy's connected group; -1 when absent.
    int32_t firstGroup = -1;
    int32_t secondGroup = -1;
    Float4Record firstPoint;
    Float4Record secondPoint;
    // Linear velocities; zero for a static or kinematic object.
    Float4Record firstLinearVelocity;
    Float4Record secondLinearVelocity;
    // Velocities at the contact points; zero for a static or kinematic object.
    Float4Record firstPointVelocity;
    Float4Record secondPointVelocity;
    // From the first object to the second.
    Float4Record normal;
    // When the second object has no proxy: its collision shape's user value when non-zero
    // (the terrain's surface kind), else 0.
    int32_t surface = 0;
    float weight = 1.0f;
    // When the second object has no proxy and its shape is a terrain asset's: the asset's
    // descriptor (it lives as long as the physics terrain, which outlives the collision sounds).
    const TerrainAssetCollisionInfo* staticDescriptor = nullptr;
};
