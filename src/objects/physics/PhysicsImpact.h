#pragma once

#include "objects/geometry/Float4Record.h"

#include <cstdint>

// One hard impact of a body against an object without a proxy (the terrain, walls), recorded
// by the contact callback during the physics step and handed to the visual effects by
// Physics::synchronize. Vectors in world space, each with its fourth float 0.
struct PhysicsImpact {
    static constexpr int32_t KindBody = 1;

    int32_t bodyId = 0;
    int32_t kind = KindBody;
    // The contact point on the body.
    Float4Record point;
    // The contact normal turned to point from the body into the other object.
    Float4Record direction;
    Float4Record linearVelocity;
    // The body's velocity at the contact point.
    Float4Record pointVelocity;
};
