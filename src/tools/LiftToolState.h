#pragma once

#include "objects/geometry/Vec3i.h"

#include <cstdint>
#include <map>
#include <memory>

class RigidBody;

// What the lift tool knows of its target in one frame. The tool keeps two: the working one its
// World-task and physics-task calls write, and the shown one copied in the synchronise phase,
// which the main thread and the request read.
struct LiftToolState {
    static constexpr int32_t ModeNothing = 0;
    static constexpr int32_t ModeInvalid = 1;
    static constexpr int32_t ModePickable = 2;
    static constexpr int32_t ModePlaceable = 3;
    static constexpr int32_t PlacementUntested = 0;
    static constexpr int32_t PlacementFree = 1;
    static constexpr int32_t PlacementBlocked = 2;

    using BodyMap = std::map<int32_t, std::shared_ptr<RigidBody>>;

    // The aimed grid cell: the hit point times 4, rounded half away from zero.
    Vec3i cell;
    int32_t mode = ModeNothing;
    int32_t placement = PlacementUntested;
    bool aimedChanged = false;
    bool pickedChanged = false;
    // The loose creation under the aim, and the one the lift preview carries.
    BodyMap aimedBodies;
    BodyMap pickedBodies;
    // The picked creation's block bounds (cells, the maximum one past the last cell).
    Vec3i boundsMin;
    Vec3i boundsMax;
    // Quarter turns (0 to 3) of the carried creation, and the lift's height in cells for it.
    int32_t rotation = 0;
    int32_t height = 0;
    // The creation's cell that rests on the platform's centre.
    Vec3i offset;
};
