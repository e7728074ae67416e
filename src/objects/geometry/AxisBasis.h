#pragma once

#include "objects/geometry/Vec3i.h"

#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btVector3.h>

// Turning a part's two axes into the rotation of its transform: the basis has the columns
// X = x axis, Y = z axis x x axis, Z = z axis.
btMatrix3x3 makeBasisFromAxes(const btVector3& zAxis, const btVector3& xAxis);
btMatrix3x3 makeBasisFromIntAxes(const Vec3i& zAxis, const Vec3i& xAxis);
btVector3 toVector3(int32_t x, int32_t y, int32_t z);
btVector3 toVector3(const Vec3i& v);
