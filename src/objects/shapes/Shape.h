#pragma once

#include "app/Aligned16Base.h"
#include "objects/database/ItemUuid.h"
#include "objects/geometry/BlockBox.h"

#include <LinearMath/btVector3.h>

#include <cstdint>

class btCollisionShape;

// The solid of one placed part: its item uuid, colour, mass, block box and the physics shape
// that its body's compound shape uses. Sizes are kept in grid cells (0.25 world units) and
// turned into world units only for the mass and the physics shape. The part database makes
// one per placed part; its child shape shares it by pointer.
//
// The physics shape is made on the first getCollisionShape and given back through
// releaseCollisionShape, which bodies call when they rebuild (callers then call
// onCollisionShapeReleased). A shape destroyed while it still holds a physics shape gives it
// back itself, so nothing outlives the last owner.
class Shape : public Aligned16Base {
public:
    // Category: what other code may do with the part.
    static constexpr int32_t CategoryBox = 0;   // a box part
    static constexpr int32_t CategoryRound = 1; // a cylinder or hull part
    static constexpr int32_t CategoryBlock = 2; // a resizable block

    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;
    virtual ~Shape();

    virtual void onCollisionShapeReleased();
    virtual btCollisionShape* getCollisionShape() = 0;
    virtual void releaseCollisionShape();
    virtual bool isCollisionShapeOutdated() const;
    virtual const ItemUuid* getUuid() const;

    // The physics shape held now, null when none has been made (or it was released).
    btCollisionShape* getStoredCollisionShape() const { return collisionShape; }

    uint32_t getColour() const { return colour; }
    void setColour(uint32_t value) { colour = value; }
    float getMass() const { return mass; }
    // Half size of the bounding box in world units; w is 0.
    const btVector3& getHalfExtents() const { return halfExtents; }
    const BlockBox& getBox() const { return box; }
    void setFaces(uint8_t faces) { box.faces = faces; }
    int32_t getCategory() const { return category; }
    bool isBlock() const { return category == CategoryBlock; }

protected:
    Shape(const ItemUuid& uuid, uint32_t colour, int32_t category);

    // Deletes an owned physics shape (cylinders and hulls).
    void deleteOwnedCollisionShape();

    ItemUuid uuid;
    uint32_t colour = 0;
    float mass = 0.0f;
    btVector3 halfExtents{0.0f, 0.0f, 0.0f};
    BlockBox box;
    int32_t category = CategoryBox;
    btCollisionShape* collisionShape = nullptr;
};
