#pragma once

// A scalar field over the ground plane.
class Field2D {
public:
    virtual ~Field2D() = default;
    virtual float value(float x, float y) const = 0;
};
