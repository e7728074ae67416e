#pragma once

#include "objects/database/ItemUuid.h"

#include <cstdint>

// What the part database says of a joint part (a bearing or a spring): its item and colour,
// and for springs the reach in cells and the stiffness. The registry's joint factories build
// joints from it.
struct JointData {
    ItemUuid uuid{};
    uint32_t colour = 0;
    // Cells (springs only).
    int32_t length = 2;
    // Springs only.
    float stiffness = 30000.0f;
};
