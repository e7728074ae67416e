#pragma once

#include "objects/geometry/Vec3i.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// A part or a box of block cells to paint (message 142), written by the paint tool. Sent as its
// 36-byte memory image reversed as a whole.
struct PaintRequest {
    int32_t target = 0;    // body id
    int32_t targetSub = 0; // child shape for a whole part; 0 for the box below
    Vec3i minCell;
    Vec3i endCell;       // the cell past the box's maximum
    uint32_t colour = 0; // packed 0xAABBGGRR; 0 restores the item's own colour

    // Every byte zero.
    PaintRequest() = default;
};

static_assert(sizeof(PaintRequest) == 36);
static_assert(std::is_trivially_copyable_v<PaintRequest>);
static_assert(offsetof(PaintRequest, minCell) == 8);
static_assert(offsetof(PaintRequest, endCell) == 20);
static_assert(offsetof(PaintRequest, colour) == 32);
