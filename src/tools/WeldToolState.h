#pragma once

#include "app/Vec3f.h"
#include "objects/geometry/Vec3i.h"

#include <LinearMath/btTransform.h>

#include <cstdint>
#include <map>
#include <memory>

class RigidBody;

// What the weld tool knows of its hold and its aim in one frame. The tool keeps two: the working
// one its World-task call writes, and the shown one copied in the synchronise phase, which the
// preview (main thread) and the penetration test (physics task) read.
struct WeldToolState {
    static constexpr int32_t ModeAiming = 0;
    static constexpr int32_t ModeMerging = 1;
    static constexpr int32_t ModeCarrying = 2;

    using BodyMap = std::map<int32_t, std::shared_ptr<RigidBody>>;

    int32_t mode = ModeAiming;
    // A hold on the aimed loose creation has been worked out.
    bool placementReady = false;
    // The aimed body changed this frame.
    bool targetChanged = false;
    // The ghost is to be rebuilt this frame.
    bool previewChanged = false;
    // While carrying: the carried creation fits where it is aimed this frame.
    bool fitOk = false;
    // The aimed thing can be neither taken nor welded this frame (a cancel sets it too).
    bool invalid = false;
    std::shared_ptr<RigidBody> heldBody;
    std::shared_ptr<RigidBody> targetBody;
    // While merging: the aimed static creation when it touches the held one, else refusedTarget.
    std::shared_ptr<RigidBody> mergeTarget;
    std::shared_ptr<RigidBody> refusedTarget;
    // The aimed body's world pose, and the map from the carried creation's grid (world units,
    // 0.25 a cell) into the aimed body's frame.
    btTransform targetTransform = btTransform::getIdentity();
    btTransform placement = btTransform::getIdentity();
    // Outward normal of the grabbed face and the grabbed cell, in the carried creation's grid.
    Vec3f grabNormal;
    Vec3i grabCell;
    // The carried (or hovered) creation, and while carrying the aimed creation, by body id.
    BodyMap pickedBodies;
    BodyMap targetBodies;
};
