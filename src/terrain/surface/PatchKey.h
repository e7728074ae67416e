#pragma once

#include <cstdint>

// One ground patch of the terrain's level-of-detail quadtree: the square of a leaf and the
// seam flags that tell the ground shader which of its sides meet a coarser patch.
struct PatchKey {
    // Lower-left corner of the square, in world units.
    int x = 0;
    int y = 0;
    // Level of detail: the square's edge is 32 << level.
    int level = 0;
    // 1 when the patch across that side is coarser, else 0. East is +x, north is +y.
    uint8_t east = 0;
    uint8_t north = 0;
    uint8_t west = 0;
    uint8_t south = 0;

    bool operator==(const PatchKey&) const = default;
};

static_assert(sizeof(PatchKey) == 16, "patch keys are copied by value into large lists");
