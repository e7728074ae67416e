/*
 * Builds a rotation matrix from two axes, with integer axes converted to floats first.
 */
#include "objects/geometry/AxisBasis.h"

btMatrix3x3 makeBasisFromAxes(const btVector3& zAxis, const btVector3& xAxis) {
    const btVector3 yAxis = zAxis.cross(xAxis);
    // The constructor takes rows, so each axis fills a column. Nothing is normalised: pass
    // perpendicular unit axes.
    return btMatrix3x3(xAxis.x(), yAxis.x(), zAxis.x(), xAxis.y(), yAxis.y(), zAxis.y(), xAxis.z(), yAxis.z(),
                       zAxis.z());
}

btMatrix3x3 makeBasisFromIntAxes(const Vec3i& zAxis, const Vec3i& xAxis) {
    return makeBasisFromAxes(toVector3(zAxis), toVector3(xAxis));
}

btVector3 toVector3(int32_t x, int32_t y, int32_t z) {
    return btVector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

btVector3 toVector3(const Vec3i& v) {
    return toVector3(v.x, v.y, v.z);
}
