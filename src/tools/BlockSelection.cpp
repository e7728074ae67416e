/*
 * Tracks a box of grid cells dragged out over the face of a block. begin fixes the body, the
 * face's plane and the start cell; update then intersects later aim rays with that plane and moves
 * only the end cell. The corner and size are worked out from the two cells on request, so the drag
 * may run in any direction.
 */
#include "tools/BlockSelection.h"

#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/AimHit.h"
#include "tools/GridSnap.h"

#include <cstdlib>

bool BlockSelection::begin(const AimHit& aim) {
    // The members are written only after every check has passed, so a failed begin leaves an
    // earlier selection as it was.
    if (!aim.hit || aim.kind <= 0 || aim.subId < 0) {
        return false;
    }
    const GOMBase* registry = GOMBase::getInstance();
    const std::shared_ptr<RigidBody> body = registry != nullptr ? registry->getBody(aim.kind) : nullptr;
    if (!body) {
        return false;
    }
    const std::shared_ptr<ChildShape> part = body->getChildShape(static_cast<uint32_t>(aim.subId));
    if (!part || !part->hasShape() || !part->getShape()->isBlock() || !isGridPoint(aim.hitPointLocal)) {
        return false;
    }
    bodyId = body->getId();
    hitPoint = aim.hitPointLocal;
    normal = dominantAxisNormal(aim.hitNormalLocal);
    // Taking the normal off steps one cell back through the face. update does the same, which
    // keeps both cells in one layer.
    startCell = worldToGridCell(aim.hitPointLocal, aim.hitNormalLocal) - normal;
    endCell = startCell;
    active = true;
    return true;
}

bool BlockSelection::update(const AimHit& aim, const btTransform& inverse) {
    if (bodyId <= 0) {
        return false;
    }
    const btVector3 start = inverse * aim.from;
    btVector3 direction = inverse.getBasis() * (aim.to - aim.from);
    if (direction.length2() <= 0.0f) {
        return false;
    }
    direction.normalize();
    float t = 0.0f;
    btVector3 point;
    // Negating t > 0 also turns away a NaN.
    if (!intersectGridPlane(start, direction, hitPoint, toGridVector(normal), t, point) || !(t > 0.0f)) {
        return false;
    }
    const Vec3i cell = worldToGridCell(point, normal) - normal;
    // An offset of 15 cells is the limit because getSize counts both ends: 15 + 1 = 16.
    endCell = startCell + clampCells(cell - startCell, MaxSpan - 1);
    return true;
}

Vec3i BlockSelection::getMinCorner() const {
    return minCell(startCell, endCell);
}

Vec3i BlockSelection::getSize() const {
    const Vec3i span = endCell - startCell;
    return {1 + std::abs(span.x), 1 + std::abs(span.y), 1 + std::abs(span.z)};
}
