#pragma once

#include "objects/database/ItemUuid.h"
#include "objects/geometry/Vec3i.h"

#include <LinearMath/btTransform.h>

#include <cstdint>
#include <memory>

class Shape;

// One side of the build mode's hand-over: what the part goes on and where. The World task
// writes the working copy (the placement check on the physics task only its check result and
// target transform); after the tasks it becomes the shown copy, which the preview, the check
// and the request read.
struct PlacementState {
    // What the part goes on besides a body id.
    static constexpr int32_t TargetGround = 0;
    static constexpr int32_t TargetNothing = -2;
    static constexpr int32_t TargetLift = -3;
    static constexpr int32_t TargetJoint = -6;
    // Placement check results.
    static constexpr int32_t CheckNotRun = 0;
    static constexpr int32_t CheckFree = 1;
    static constexpr int32_t CheckBlocked = 2;

    int32_t target = -1;
    // The item whose preview shape is held.
    ItemUuid item{};
    // World transform of the target body (identity for the ground), from the placement check.
    btTransform targetTransform = btTransform::getIdentity();
    std::shared_ptr<Shape> shape;
    Vec3i position;
    Vec3i zAxis{0, 0, 1};
    Vec3i xAxis{1, 0, 0};
    bool valid = false;
    int32_t checkResult = CheckNotRun;
    int32_t liftId = -1;
    int32_t jointId = -1;
    // The part goes onto a joint's free side: a body of its own that turns against the target,
    // so the ground is in its way even where it is not in the target's.
    bool onFreeSide = false;
    // The last fit succeeded, and the previewed part's transform in the target's frame.
    bool fitOk = false;
    btTransform localTransform = btTransform::getIdentity();
};
