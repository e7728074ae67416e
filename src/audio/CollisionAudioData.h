#pragma once

#include "app/Vec3f.h"

#include <cstdint>

// One impact sound candidate made from a contact: one side of the contact (the world side has
// body id -1). Candidates close together with the same material are merged (mergeCount counts
// the candidates merged in).
struct CollisionAudioData {
    int32_t bodyId = -1;
    int32_t shapeIndex = -1;
    int32_t mergeCount = 0;
    // Audio id of the physics material that was hit.
    float material = 0.0f;
    // Mass / 76800.
    float size = 0.0f;
    // Impact speed along the contact normal.
    float speed = 0.0f;
    Vec3f position;
    // The side's linear velocity.
    Vec3f velocity;
};
