#pragma once

#include "app/Vec3f.h"

#include <cstdint>

// Where one bone of a seated character goes: its offset in the seat part's frame (world
// units, from the part's centre, as the part's own transform places it; the seat faces -Y with
// its back rest on the +Y side and +Z up), whether the bone may turn freely, and whether it
// follows the steering wheel.
struct SeatBone {
    Vec3f offset;
    uint8_t freeRotation = 0;
    uint8_t steers = 0;
};
