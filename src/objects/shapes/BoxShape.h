#pragma once

#include "objects/geometry/Vec3i.h"
#include "objects/shapes/Shape.h"

// A box part or a resizable block. Its physics shape comes from the shared BoxShapeCache.
class BoxShape : public Shape {
public:
    // Category 2 for a block, else 0. The size must be valid (isValidSize); an invalid size
    // throws std::invalid_argument, so callers holding a size from a file or the network check
    // it first.
    BoxShape(const ItemUuid& uuid, uint32_t colour, const Vec3i& size, float density, bool isBlock);
    ~BoxShape() override;

    // Every component positive and the cell count within a signed 32-bit integer.
    static bool isValidSize(const Vec3i& size);

    // New size, all faces sticky again (the part database's sticky faces must be set anew),
    // mass and half extents recomputed; a held physics shape becomes outdated, and the next
    // body rebuild swaps it. An invalid size is refused (false) and changes nothing.
    bool setSize(const Vec3i& size);
    Vec3i getSize() const { return box.extents(); }
    float getDensity() const { return density; }

    btCollisionShape* getCollisionShape() override;
    void releaseCollisionShape() override;
    bool isCollisionShapeOutdated() const override;

private:
    uint8_t outdated = 1;
    float density = 0.0f;
};
