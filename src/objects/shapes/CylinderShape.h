#pragma once

#include "objects/shapes/Shape.h"

// A cylinder part (a wheel, a round plate). The axis is 0 x, 1 y or 2 z; any other value
// (-1 for an unknown axis name) gives a shape with a zero box and no physics shape.
class CylinderShape : public Shape {
public:
    // Diameter and depth in cells (positive: anything else throws std::invalid_argument),
    // margin in cells.
    CylinderShape(const ItemUuid& uuid, uint32_t colour, int32_t diameter, int32_t depth, float margin,
                  int32_t axis, float density);

    btCollisionShape* getCollisionShape() override;

    float getRadius() const { return radius; }
    float getHalfDepth() const { return halfDepth; }
    float getMargin() const { return margin; }
    int32_t getAxis() const { return axis; }

private:
    float radius = 0.0f;
    float halfDepth = 0.0f;
    float margin = 0.0f;
    int32_t axis = -1;
};
