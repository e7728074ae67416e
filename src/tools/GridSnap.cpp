/*
 * Converts points and directions into integer grid cells. Callers meet a plane with a ray or test
 * a point first, and only then turn it into a cell, because casting a huge or non-finite float to
 * an integer is undefined.
 */
#include "tools/GridSnap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int dominantAxis(const btVector3& v) {
    int axis = 0;
    if (std::fabs(v.y()) > std::fabs(v.x())) {
        axis = 1;
    }
    if (std::fabs(v.z()) > std::fabs(v[axis])) {
        axis = 2;
    }
    return axis;
}

int dominantAxis(const Vec3i& v) {
    return dominantAxis(toGridVector(v));
}

// A zero vector gives +x.
Vec3i dominantAxisNormal(const btVector3& normal) {
    const int axis = dominantAxis(normal);
    const float value = normal[axis];
    const bool largest = value >= normal[(axis + 1) % 3] && value >= normal[(axis + 2) % 3];
    Vec3i result;
    result[axis] = largest ? 1 : -1;
    return result;
}

bool isGridPoint(const btVector3& point) {
    for (int i = 0; i < 3; ++i) {
        const float cells = point[i] * 4.0f;
        // NaN compares false with the limit, so it needs the explicit finite test.
        if (!std::isfinite(cells) || std::fabs(cells) > GridPointLimit) {
            return false;
        }
    }
    return true;
}

Vec3i worldToGridCell(const btVector3& point, const btVector3& normal) {
    const Vec3i axis = dominantAxisNormal(normal);
    Vec3i cell;
    for (int i = 0; i < 3; ++i) {
        // Half a cell against the normal keeps a point on a boundary from flickering between
        // cells. At z = 1.0 facing up, floor(3.5) + 1 = 4; facing down, floor(4.5) - 1 = 3.
        cell[i] = static_cast<int32_t>(std::floor(4.0f * point[i] - 0.5f * normal[i])) + axis[i];
    }
    return cell;
}

bool intersectGridPlane(const btVector3& start, const btVector3& direction, const btVector3& planePoint,
                        const btVector3& planeNormal, float& t, btVector3& point) {
    const float denominator = direction.dot(planeNormal);
    if (!std::isfinite(denominator) || std::fabs(denominator) < ParallelRayLimit) {
        return false;
    }
    const float distance = (planePoint - start).dot(planeNormal) / denominator;
    if (!std::isfinite(distance)) {
        return false;
    }
    const btVector3 met = start + distance * direction;
    if (!isGridPoint(met)) {
        return false;
    }
    // The outputs are written only on success.
    t = distance;
    point = met;
    return true;
}

Vec3i cellForBoxOnSurface(const btVector3& normal, const btVector3& point, const BlockBox& box,
                          const Vec3i& zAxis, const Vec3i& xAxis) {
    const Vec3i e = rotateBlockBox(box, zAxis, xAxis).extents();
    const int g = dominantAxis(normal);
    const int32_t m = normal[g] > 0.0f ? 1 : -1;
    float half[3];
    for (int i = 0; i < 3; ++i) {
        // An odd length centres on a cell, an even one on a grid line. At x = 0.3, length 3 rounds
        // 0.7 to 1 and starts at 0; length 2 rounds 1.2 to 1 and also starts at 0.
        half[i] = static_cast<float>(e[i] % 2) * 0.25f;
    }
    half[g] = static_cast<float>(m) * half[g] < 0.0f ? 2.0f * half[g] : 0.0f;
    Vec3i cell;
    for (int i = 0; i < 3; ++i) {
        // std::round goes half away from zero.
        cell[i] = static_cast<int32_t>(std::round((point[i] - 0.5f * half[i]) * 4.0f)) - e[i] / 2;
    }
    // For depth 3 at z = 1.0, facing up gives 4 - 1 + 1 = 4, and facing down 3 - 1 - 1 = 1,
    // filling cells 1 to 3 below the face.
    cell[g] += (m * std::abs(e[g])) / 2;
    return cell;
}

Vec3i minCell(const Vec3i& a, const Vec3i& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}

// The limit must not be negative, since std::clamp needs its low bound at or below its high one.
Vec3i clampCells(const Vec3i& v, int32_t limit) {
    return {std::clamp(v.x, -limit, limit), std::clamp(v.y, -limit, limit), std::clamp(v.z, -limit, limit)};
}
