#pragma once

#include "objects/geometry/Vec3i.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The outcome of building a creation from a blueprint. The host sends it back to the player who
// asked for a build on their lift (message 148) as its 20-byte memory image reversed as a
// whole: offset z, y, x, then bodyId, then status, each big-endian.
struct BlueprintBuildResult {
    enum Status : int32_t {
        NothingDone = 0,    // no lift, or the lift already carries bodies
        PlacedOnLift = 1,   // built and placed on the lift
        UnparsableJson = 2, // the player sees "Failed to parse JSON"
        ReadException = 3,  // a malformed uuid or a JSON value of the wrong type
        Inconsistent = 4,   // the player sees "Invalid JSON"
        NoRoomOnLift = 5,   // built; the creation waits as the player's pending creation
        UnknownShape = 6,   // the player sees "Failed to build shape (ID: <bodyId>)"
    };

    int32_t status = NothingDone;
    int32_t bodyId = 0; // the creation's first body (statuses 1 and 5)
    Vec3i offset;       // the lift cell found for the creation (status 1)
};

static_assert(sizeof(BlueprintBuildResult) == 20);
static_assert(std::is_trivially_copyable_v<BlueprintBuildResult>);
static_assert(offsetof(BlueprintBuildResult, offset) == 8);
