#pragma once

#include "objects/database/ItemUuid.h"
#include "objects/geometry/Vec3i.h"

#include <cstdint>
#include <vector>

// The drawing description of one body, built by the game's object manager and handed to the
// part batches, which keep it under the body's id: one box entry per block part and one mesh
// entry per other part and per joint drawn with the body.
struct BodyGraphicsProxy {
    struct BoxEntry {
        ItemUuid uuid{};
        // The part's block box extents turned by its axes (components may be negative).
        Vec3i extents;
        Vec3i cell;
        int32_t colour = 0;
    };
    struct MeshEntry {
        ItemUuid uuid{};
        // In the body's frame.
        float origin[3] = {0.0f, 0.0f, 0.0f};
        // Quaternion x, y, z, w.
        float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        int32_t colour = 0;
        // Transform slot / pose-mesh key of the part's controller or the joint; 0 for none.
        int32_t graphicsKey = 0;
    };

    // The body's revision when this was built.
    int32_t revision = 0;
    uint8_t dynamic = 0;
    std::vector<BoxEntry> boxes;
    std::vector<MeshEntry> meshes;
};
