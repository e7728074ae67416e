#pragma once

#include "app/Vec3f.h"

// One impact on a creation of several jointed bodies (kept per joint group).
struct VehicleImpact {
    // Linear velocity of the body that was hit.
    Vec3f velocity;
    float speed = 0.0f;
    // Number of non-static bodies in the connected group.
    float bodyCount = 0.0f;
    // Total mass of those bodies / (bodyCount * 76800), not clamped.
    float size = 0.0f;
    // Contact position on the body that was hit.
    Vec3f position;
};
