#pragma once

#include "app/Vec3f.h"

#include <cstdint>

// One side of a rolling or sliding contact. Values the extraction cannot find (a missing body)
// stay zero.
struct SustainedContactSide {
    // -1 for a side without game body.
    int32_t bodyId = -1;
    int32_t shapeIndex = -1;
    float material = 0.0f;
    float size = 0.0f;
    Vec3f position;
    Vec3f velocity;
    float speed = 0.0f;
};
