#pragma once

#include "objects/geometry/Vec3i.h"

#include <array>
#include <cstdint>
#include <type_traits>

// Sticky-face bits of a BlockBox: bits 0-5 are -X, -Y, -Z, +X, +Y, +Z; bits 6 and 7 stay 0.
inline constexpr uint8_t FaceNegX = 1;
inline constexpr uint8_t FaceNegY = 2;
inline constexpr uint8_t FaceNegZ = 4;
inline constexpr uint8_t FacePosX = 8;
inline constexpr uint8_t FacePosY = 16;
inline constexpr uint8_t FacePosZ = 32;
inline constexpr uint8_t FacesAll = 63;

// A box on the block grid, anchored at a cell. Each extent is in cells and may be negative:
// then the box reaches from its anchor towards the negative side of that axis. Placed at
// anchor p, the box covers on axis i the closed interval [p_i + min(e_i, 0), p_i + max(e_i, 0)].
// The faces are the set of sticky faces; a box made from extents alone has all six.
struct BlockBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint8_t faces = FacesAll;
    uint8_t padding[3] = {0, 0, 0};

    constexpr BlockBox() = default;
    constexpr BlockBox(int32_t x_, int32_t y_, int32_t z_) : x(x_), y(y_), z(z_) {}
    constexpr explicit BlockBox(const Vec3i& extents) : x(extents.x), y(extents.y), z(extents.z) {}

    constexpr Vec3i extents() const { return {x, y, z}; }
    constexpr int32_t extent(int axis) const { return axis == 0 ? x : (axis == 1 ? y : z); }

    friend constexpr bool operator==(const BlockBox& a, const BlockBox& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.faces == b.faces;
    }
};

static_assert(sizeof(BlockBox) == 16);
static_assert(std::is_trivially_copyable_v<BlockBox>);

// The box turned into the frame whose x axis and z axis are the given unit axes (y = z x x).
// The extents are turned as they are, so the result keeps its anchor and may have negative
// extents; each sticky face moves to the face it lands on.
BlockBox rotateBlockBox(const BlockBox& box, const Vec3i& zAxis, const Vec3i& xAxis);

// The region common to two placed boxes, in cells: lower corner x, y, z, then upper corner
// x, y, z. When the boxes do not overlap, some lower value exceeds its upper value.
std::array<float, 6> blockBoxIntersection(const BlockBox& a, const Vec3i& anchorA, const BlockBox& b,
                                          const Vec3i& anchorB);

// 0: apart, or touching only along an edge or at a corner, or touching through a face that
// is not sticky on both sides; 1: glued face to face (exactly one touching axis, both faces
// sticky, a face area of positive size); 2: the volumes interpenetrate.
int testBlockBoxContact(const BlockBox& a, const Vec3i& anchorA, const BlockBox& b, const Vec3i& anchorB);

// As testBlockBoxContact, but a single touching axis gives 1 only when it is the given axis
// (0 x, 1 y, 2 z); a single touching axis that is another one gives 0.
int testBlockBoxContactOnAxis(const BlockBox& a, const Vec3i& anchorA, const BlockBox& b,
                              const Vec3i& anchorB, int axis);

// The number of cells of a box of that size (x * y * z), when every component is positive and
// the product fits a signed 32-bit integer. Sizes from files and the network pass through this
// before anything multiplies them.
bool blockVolume(const Vec3i& size, int32_t& volume);
bool isValidBlockSize(const Vec3i& size);
