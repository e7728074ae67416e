/*
 * Makes a convex part from unit points in two stages. The constructor scales the points to cells
 * and pulls them inside the box; getCollisionShape turns them into world units and builds the
 * Bullet hull on first use. The points are kept, so the hull can be built again after a release.
 */
#include "objects/shapes/HullShape.h"

#include "objects/geometry/BlockBox.h"

#include <BulletCollision/CollisionShapes/btConvexHullShape.h>

#include <stdexcept>

HullShape::HullShape(const ItemUuid& uuid_, uint32_t colour_, const Vec3i& size, float margin_,
                     const std::vector<HullPoint>& unitPoints, float density)
    : Shape(uuid_, colour_, CategoryRound), margin(margin_) {
    int32_t cells = 0;
    if (!blockVolume(size, cells)) {
        throw std::invalid_argument("hull size must be positive and its cell count must fit 32 bits");
    }
    box = BlockBox(size);
    // The mass is three quarters of the full box's, whatever points are given.
    mass = static_cast<float>(cells) * 0.015625f * density * 0.75f;
    halfExtents = btVector3(static_cast<float>(size.x) * 0.125f, static_cast<float>(size.y) * 0.125f,
                            static_cast<float>(size.z) * 0.125f);

    const float half[3] = {static_cast<float>(size.x) * 0.5f, static_cast<float>(size.y) * 0.5f,
                           static_cast<float>(size.z) * 0.5f};
    points.reserve(unitPoints.size());
    for (const HullPoint& unit : unitPoints) {
        HullPoint p{};
        for (int i = 0; i < 3; ++i) {
            const float inner = half[i] - 0.004f;
            float c = unit[i] * half[i];
            // With 2 cells on this axis and margin 0.1, inner is 0.996, so a point at 1 moves to
            // 0.896 and one at -1 to -0.896.
            if (c + margin > inner) {
                c = inner - margin;
            } else if (c - margin < -inner) {
                c = margin - inner;
            }
            p[i] = c;
        }
        points.push_back(p);
    }
}

btCollisionShape* HullShape::getCollisionShape() {
    if (collisionShape != nullptr) {
        return collisionShape;
    }
    auto* hull = new btConvexHullShape();
    hull->setMargin(margin * 0.25f);
    for (const HullPoint& p : points) {
        hull->addPoint(btVector3(p[0] * 0.25f, p[1] * 0.25f, p[2] * 0.25f), false);
    }
    // The points went in with the bounds update off, so the bounds are worked out once here.
    hull->recalcLocalAabb();
    collisionShape = hull;
    return collisionShape;
}
