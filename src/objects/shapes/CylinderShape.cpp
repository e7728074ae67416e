/*
 * Turns a diameter and a depth in cells into the box, mass and Bullet cylinder of a round part.
 * The constructor lays the depth along the chosen axis. getCollisionShape builds the physics shape
 * from the same radius and half depth on first use and keeps it until the base class deletes it.
 */
#include "objects/shapes/CylinderShape.h"

#include <BulletCollision/CollisionShapes/btCylinderShape.h>

#include <algorithm>
#include <stdexcept>

namespace {
constexpr float pi = 3.1415927f;
}

CylinderShape::CylinderShape(const ItemUuid& uuid_, uint32_t colour_, int32_t diameter, int32_t depth,
                             float margin_, int32_t axis_, float density)
    : Shape(uuid_, colour_, CategoryRound), margin(margin_), axis(axis_) {
    if (diameter <= 0 || depth <= 0) {
        throw std::invalid_argument("cylinder diameter and depth must be positive");
    }
    radius = static_cast<float>(diameter) * 0.5f;
    halfDepth = static_cast<float>(depth) * 0.5f;
    switch (axis) {
    case 0:
        box = BlockBox(depth, diameter, diameter);
        halfExtents = btVector3(halfDepth, radius, radius) * 0.25f;
        break;
    case 1:
        box = BlockBox(diameter, depth, diameter);
        halfExtents = btVector3(radius, halfDepth, radius) * 0.25f;
        break;
    case 2:
        box = BlockBox(diameter, diameter, depth);
        halfExtents = btVector3(radius, radius, halfDepth) * 0.25f;
        break;
    default:
        box = BlockBox(0, 0, 0);
        halfExtents = btVector3(0.0f, 0.0f, 0.0f);
        break;
    }
    // Circle area times depth in cells, at 0.015625 per cell: diameter 4 and depth 1 give 12.57
    // cells, so 0.196 times the density.
    mass = radius * pi * radius * static_cast<float>(depth) * 0.015625f * density;
}

btCollisionShape* CylinderShape::getCollisionShape() {
    if (collisionShape != nullptr) {
        return collisionShape;
    }
    const float along = halfDepth * 0.25f - 0.004f;
    const float across = radius * 0.25f - 0.004f;
    btCylinderShape* shape = nullptr;
    switch (axis) {
    case 0:
        shape = new btCylinderShapeX(btVector3(along, across, across));
        break;
    case 1:
        shape = new btCylinderShape(btVector3(across, along, across));
        break;
    case 2:
        shape = new btCylinderShapeZ(btVector3(across, across, along));
        break;
    default:
        // Nothing is stored, so a later call ends here again and callers must expect null.
        return nullptr;
    }
    // The margin may not exceed the half depth of a thin plate: at depth 1 along is 0.121, so a
    // margin of one cell (0.25) becomes 0.121.
    shape->setMargin(std::min(margin * 0.25f, along));
    collisionShape = shape;
    return collisionShape;
}
