#pragma once

#include "objects/geometry/BlockBox.h"
#include "objects/geometry/Vec3i.h"

#include <LinearMath/btVector3.h>

#include <cstdint>

// Snapping aim points to the block grid (a cell is 0.25 world units; every body has its own
// grid in its own frame). The build and removal modes and the paint tool share these.
//
// A point from the aim ray may be far away or not finite (a ray almost along a face meets its
// plane at an enormous distance): turn it into a cell only after isGridPoint accepted it.

// The farthest a snapped point may lie from its grid's origin, in cells. Well inside what the
// host accepts for a cell, and small enough that every sum of two cells stays in range.
inline constexpr float GridPointLimit = 1048576.0f;
// A ray whose direction meets a plane's normal at less than this (dot product) counts as
// parallel to it.
inline constexpr float ParallelRayLimit = 1e-6f;

// 0 x, 1 y, 2 z by absolute value; y wins over x only when strictly larger, z wins over that
// only when strictly larger.
int dominantAxis(const btVector3& v);
int dominantAxis(const Vec3i& v);
// The unit axis of the dominant component, +1 when that component is also the largest of the
// three signed components, else -1.
Vec3i dominantAxisNormal(const btVector3& normal);
// Finite and within GridPointLimit cells of the origin on every axis.
bool isGridPoint(const btVector3& point);
// Per axis floor(4 p - 0.5 n) + dominantAxisNormal(n): for a point on a face, the cell just
// outside the face. The point must pass isGridPoint.
Vec3i worldToGridCell(const btVector3& point, const btVector3& normal);
inline Vec3i worldToGridCell(const btVector3& point, const Vec3i& normal) {
    return worldToGridCell(point, btVector3(float(normal.x), float(normal.y), float(normal.z)));
}
// Where the ray start + t direction meets the plane through planePoint with the normal. Fails
// when the ray runs along the plane (|direction . normal| below ParallelRayLimit) or when the
// point met is no grid point; t may be negative (behind the start).
bool intersectGridPlane(const btVector3& start, const btVector3& direction, const btVector3& planePoint,
                        const btVector3& planeNormal, float& t, btVector3& point);
// The corner cell at which a box of the given size, turned by the two axes, sits against the
// surface at the point: centred on it along the face and pushed off it by half its depth. The
// point must pass isGridPoint.
Vec3i cellForBoxOnSurface(const btVector3& normal, const btVector3& point, const BlockBox& box,
                          const Vec3i& zAxis, const Vec3i& xAxis);
// The per-axis minimum and maximum.
Vec3i minCell(const Vec3i& a, const Vec3i& b);
// Each component clamped to -limit..limit.
Vec3i clampCells(const Vec3i& v, int32_t limit);
inline btVector3 toGridVector(const Vec3i& v) {
    return btVector3(float(v.x), float(v.y), float(v.z));
}
