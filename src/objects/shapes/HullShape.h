#pragma once

#include "objects/geometry/Vec3i.h"
#include "objects/shapes/Shape.h"

#include <array>
#include <vector>

using HullPoint = std::array<float, 3>;

// A convex-hull part (a wedge, a rounded cap). The given points are unit values (-1..1) of
// the half size; they are scaled to cells and pulled in so that point plus margin stays
// 0.004 cells inside the box.
class HullShape : public Shape {
public:
    // Size in cells (valid: every component positive, cell count within 32 bits; anything
    // else throws std::invalid_argument), margin in cells.
    HullShape(const ItemUuid& uuid, uint32_t colour, const Vec3i& size, float margin,
              const std::vector<HullPoint>& unitPoints, float density);

    btCollisionShape* getCollisionShape() override;

    float getMargin() const { return margin; }
    // The kept points, in cells, relative to the box centre.
    const std::vector<HullPoint>& getPoints() const { return points; }

private:
    float margin = 0.0f;
    std::vector<HullPoint> points;
};
