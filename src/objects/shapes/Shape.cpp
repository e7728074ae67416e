/*
 * Deletes an owned physics shape on release or destruction and clears the pointer, so the two may
 * follow each other.
 */
#include "objects/shapes/Shape.h"

#include <BulletCollision/CollisionShapes/btCollisionShape.h>

Shape::Shape(const ItemUuid& uuid_, uint32_t colour_, int32_t category_)
    : uuid(uuid_), colour(colour_), category(category_) {}

Shape::~Shape() {
    // Overrides are out of reach by now, so a class with a shared shape must return it in its own
    // destructor.
    deleteOwnedCollisionShape();
}

void Shape::onCollisionShapeReleased() {}

void Shape::releaseCollisionShape() {
    deleteOwnedCollisionShape();
}

bool Shape::isCollisionShapeOutdated() const {
    return false;
}

const ItemUuid* Shape::getUuid() const {
    return &uuid;
}

void Shape::deleteOwnedCollisionShape() {
    delete collisionShape;
    collisionShape = nullptr;
}
