#pragma once

#include "objects/geometry/Vec3i.h"

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <cstdint>

struct AimHit;

// A drag box of block cells on one body, in that body's grid: begun on an aimed block, its far
// corner follows the aim ray across the plane of the face where it began. It spans at most
// MaxSpan cells on each axis.
//
// Reads the registry (GOMBase::getInstance); runs on the World task.
struct BlockSelection {
    static constexpr int32_t MaxSpan = 16;

    int32_t bodyId = -1;
    bool active = false;
    // Where the selection began, in the body's frame, and the axis of that face.
    btVector3 hitPoint{0.0f, 0.0f, 0.0f};
    Vec3i normal;
    Vec3i startCell;
    Vec3i endCell;

    // Starts on the aimed block: fails when nothing was hit, the hit is no body, or the aimed
    // part is no block.
    bool begin(const AimHit& aim);
    // Moves the end cell to where the aim ray meets the start face's plane (the ray taken into
    // the body's frame by `inverse`, the inverse of the body's world transform). Fails without
    // a body, when the plane lies behind the ray start, or when the ray runs along the plane.
    bool update(const AimHit& aim, const btTransform& inverse);
    Vec3i getMinCorner() const;
    // The number of cells on each axis.
    Vec3i getSize() const;
    void clear() {
        active = false;
        bodyId = -1;
    }
};
