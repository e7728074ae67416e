/*
 * Keeps the size, mass and physics box of a box part in step. The constructor and later resizes
 * both go through setSize, which marks a physics shape already held as outdated and leaves it in
 * use. The new size reaches Bullet once that shape is released and getCollisionShape is called
 * again.
 */
#include "objects/shapes/BoxShape.h"

#include "objects/shapes/BoxShapeCache.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>

#include <stdexcept>

BoxShape::BoxShape(const ItemUuid& uuid_, uint32_t colour_, const Vec3i& size, float density_, bool isBlock)
    : Shape(uuid_, colour_, isBlock ? CategoryBlock : CategoryBox), density(density_) {
    if (!setSize(size)) {
        throw std::invalid_argument("box size must be positive and its cell count must fit 32 bits");
    }
}

BoxShape::~BoxShape() {
    // The shape is shared, so it goes back to the cache here; that also clears the pointer, which
    // the base destructor would otherwise delete.
    releaseCollisionShape();
}

bool BoxShape::isValidSize(const Vec3i& size) {
    return isValidBlockSize(size);
}

bool BoxShape::setSize(const Vec3i& size) {
    int32_t cells = 0;
    if (!blockVolume(size, cells)) {
        return false;
    }
    box = BlockBox(size);
    // A cell is 0.25 units wide, so its volume is 0.015625: 2 x 2 x 1 cells at density 8 give 4 x
    // 0.015625 x 8 = 0.5.
    mass = static_cast<float>(cells) * 0.015625f * density;
    halfExtents =
        btVector3(static_cast<float>(size.x) * 0.25f * 0.5f, static_cast<float>(size.y) * 0.25f * 0.5f,
                  static_cast<float>(size.z) * 0.25f * 0.5f);
    if (collisionShape != nullptr) {
        outdated = 1;
    }
    return true;
}

btCollisionShape* BoxShape::getCollisionShape() {
    if (collisionShape == nullptr) {
        collisionShape = acquireBoxCollisionShape(box.extents());
        outdated = 0;
    }
    return collisionShape;
}

void BoxShape::releaseCollisionShape() {
    if (collisionShape != nullptr) {
        releaseBoxCollisionShape(collisionShape);
        collisionShape = nullptr;
    }
}

bool BoxShape::isCollisionShapeOutdated() const {
    return outdated != 0;
}
