#pragma once

#include "objects/geometry/Vec3i.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// A part, a box of block cells or a lift to remove (message 141), written by the removal mode.
// Sent as its 32-byte memory image reversed as a whole.
struct RemoveRequest {
    static constexpr int32_t TargetLift = -3;

    int32_t target = 0;    // body id, or TargetLift
    int32_t targetSub = 0; // child shape (> 0) for a whole part; 0 for the box below; the lift id
    Vec3i minCell;         // first cell of the box (zero unless targetSub is 0)
    Vec3i endCell;         // the cell past the box's maximum (zero unless targetSub is 0)

    // Every byte zero.
    RemoveRequest() = default;
};

static_assert(sizeof(RemoveRequest) == 32);
static_assert(std::is_trivially_copyable_v<RemoveRequest>);
static_assert(offsetof(RemoveRequest, minCell) == 8);
static_assert(offsetof(RemoveRequest, endCell) == 20);
