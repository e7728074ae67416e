#pragma once

#include "objects/database/ItemUuid.h"
#include "objects/geometry/Vec3i.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// A part to build (message 140), written by the construction mode. Sent as its 88-byte memory
// image reversed as a whole, so the last field travels first.
struct BuildRequest {
    // Body the part is built on (> 0); 0 the ground; TargetLift on a lift; TargetJoint onto a
    // joint's free side.
    static constexpr int32_t TargetGround = 0;
    static constexpr int32_t TargetLift = -3;
    static constexpr int32_t TargetJoint = -6;

    int32_t target = 0;
    // The aimed child shape of that body; the lift's id for TargetLift, the joint's id for
    // TargetJoint; -1 otherwise.
    int32_t targetSub = 0;
    ItemUuid item{};
    uint32_t colour = 0; // packed 0xAABBGGRR; 0 = the item's own colour
    Vec3i position;      // cell of the new part
    Vec3i xAxis;
    Vec3i zAxis;      // its y axis is z cross x; for a joint item the hit face's normal
    Vec3i attachCell; // the cell in front of the aimed face; a joint item's own cell
    Vec3i blockSize;  // a block's size in quarter units; zero for every other item

    // Every byte zero (the writer fills the fields it needs).
    BuildRequest() = default;
};

static_assert(sizeof(BuildRequest) == 88);
static_assert(std::is_trivially_copyable_v<BuildRequest>);
static_assert(std::is_standard_layout_v<BuildRequest>);
static_assert(offsetof(BuildRequest, targetSub) == 4);
static_assert(offsetof(BuildRequest, item) == 8);
static_assert(offsetof(BuildRequest, colour) == 24);
static_assert(offsetof(BuildRequest, position) == 28);
static_assert(offsetof(BuildRequest, xAxis) == 40);
static_assert(offsetof(BuildRequest, zAxis) == 52);
static_assert(offsetof(BuildRequest, attachCell) == 64);
static_assert(offsetof(BuildRequest, blockSize) == 76);
