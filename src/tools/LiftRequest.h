#pragma once

#include "objects/geometry/Vec3i.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Where to place the player's lift and what it carries (message 144), written by the lift
// tool. Sent as its 36-byte memory image reversed as a whole.
struct LiftRequest {
    Vec3i cell;           // grid cell of the lift, quarter units
    int32_t height = 0;   // platform height above the cell, quarter units
    int32_t rotation = 0; // 0 to 3, an entry of the rotation set "PropZ"
    int32_t body = 0;     // a body of the picked creation, or -1
    Vec3i offset;         // the creation's offset on the platform; zero when nothing is picked

    // Every byte zero.
    LiftRequest() = default;
};

static_assert(sizeof(LiftRequest) == 36);
static_assert(std::is_trivially_copyable_v<LiftRequest>);
static_assert(offsetof(LiftRequest, height) == 12);
static_assert(offsetof(LiftRequest, rotation) == 16);
static_assert(offsetof(LiftRequest, body) == 20);
static_assert(offsetof(LiftRequest, offset) == 24);
