/*
 * Does the integer geometry of boxes on the block grid: turning, intersecting, contact testing and
 * size checking. An anchor and a signed extent first become an ordered interval on each axis, and
 * both the intersection and the contact tests compare those intervals. The two contact tests share
 * one walk over the axes and differ only in how they read the touching axis it reports.
 */
#include "objects/geometry/BlockBox.h"

#include <algorithm>

namespace {

// Products and sums in 64 bits: anchors and extents may come from the network, and the
// interval ends must not wrap round.
struct Interval {
    int64_t lo;
    int64_t hi;
};

// An extent of -3 at anchor 5 gives [2, 5], so lo <= hi holds for either sign.
Interval placedInterval(const BlockBox& box, const Vec3i& anchor, int axis) {
    int64_t p = anchor[axis];
    int64_t e = box.extent(axis);
    return {p + std::min<int64_t>(e, 0), p + std::max<int64_t>(e, 0)};
}

int64_t turnedComponent(const Vec3i& v, const Vec3i& xAxis, const Vec3i& yAxis, const Vec3i& zAxis,
                        int axis) {
    return static_cast<int64_t>(v.x) * xAxis[axis] + static_cast<int64_t>(v.y) * yAxis[axis] +
           static_cast<int64_t>(v.z) * zAxis[axis];
}

// Shared walk of the two contact tests: returns 0 at the first axis that rules a contact out,
// otherwise counts the touching axes and remembers the last one.
int contactWalk(const BlockBox& a, const Vec3i& anchorA, const BlockBox& b, const Vec3i& anchorB,
                int& touchingAxis, int& touching) {
    touching = 0;
    touchingAxis = -1;
    for (int i = 0; i < 3; ++i) {
        Interval ia = placedInterval(a, anchorA, i);
        Interval ib = placedInterval(b, anchorB, i);
        uint8_t neg = static_cast<uint8_t>(1u << i);
        uint8_t pos = static_cast<uint8_t>(1u << (3 + i));
        // The comparisons are strict, so intervals that share just an end value pass on to the
        // sticky-face checks below.
        if (ia.hi < ib.lo || ib.hi < ia.lo) {
            return 0;
        }
        if (ia.hi == ib.lo) {
            if ((a.faces & pos) == 0 || (b.faces & neg) == 0) {
                return 0;
            }
            ++touching;
            touchingAxis = i;
        } else if (ib.hi == ia.lo) {
            if ((b.faces & pos) == 0 || (a.faces & neg) == 0) {
                return 0;
            }
            ++touching;
            touchingAxis = i;
        }
    }
    // Not a count: it only differs from the 0 of a ruled-out contact, and callers then read
    // touching, which can be 0 to 3.
    return -1;
}

} // namespace

BlockBox rotateBlockBox(const BlockBox& box, const Vec3i& zAxis, const Vec3i& xAxis) {
    const Vec3i yAxis = cross(zAxis, xAxis);
    const Vec3i extents = box.extents();
    // The face bits become 0/1 vectors so that they turn by the same sum as the extents. The two
    // sides stay separate because opposite faces would cancel in one vector.
    const Vec3i negative((box.faces & FaceNegX) ? 1 : 0, (box.faces & FaceNegY) ? 1 : 0,
                         (box.faces & FaceNegZ) ? 1 : 0);
    const Vec3i positive((box.faces & FacePosX) ? 1 : 0, (box.faces & FacePosY) ? 1 : 0,
                         (box.faces & FacePosZ) ? 1 : 0);

    // With z axis (0, 0, 1) and x axis (0, 1, 0), the y axis is (-1, 0, 0), so extents (2, 3, 1)
    // become (-3, 2, 1).
    BlockBox result;
    result.x = static_cast<int32_t>(turnedComponent(extents, xAxis, yAxis, zAxis, 0));
    result.y = static_cast<int32_t>(turnedComponent(extents, xAxis, yAxis, zAxis, 1));
    result.z = static_cast<int32_t>(turnedComponent(extents, xAxis, yAxis, zAxis, 2));

    uint8_t faces = 0;
    for (int i = 0; i < 3; ++i) {
        int64_t n = turnedComponent(negative, xAxis, yAxis, zAxis, i);
        int64_t p = turnedComponent(positive, xAxis, yAxis, zAxis, i);
        // A negative component means the face changed sides: in that same turn a sticky +Y gives p
        // = -1 on axis 0 and so becomes -X.
        if (n > 0 || p < 0) {
            faces |= static_cast<uint8_t>(1u << i);
        }
        if (p > 0 || n < 0) {
            faces |= static_cast<uint8_t>(1u << (3 + i));
        }
    }
    result.faces = faces;
    return result;
}

std::array<float, 6> blockBoxIntersection(const BlockBox& a, const Vec3i& anchorA, const BlockBox& b,
                                          const Vec3i& anchorB) {
    std::array<float, 6> result{};
    for (int i = 0; i < 3; ++i) {
        Interval ia = placedInterval(a, anchorA, i);
        Interval ib = placedInterval(b, anchorB, i);
        // Converting to float can round ends whose magnitude exceeds 2^24.
        result[i] = static_cast<float>(std::max(ia.lo, ib.lo));
        result[3 + i] = static_cast<float>(std::min(ia.hi, ib.hi));
    }
    return result;
}

int testBlockBoxContact(const BlockBox& a, const Vec3i& anchorA, const BlockBox& b, const Vec3i& anchorB) {
    int touchingAxis = -1;
    int touching = 0;
    if (contactWalk(a, anchorA, b, anchorB, touchingAxis, touching) == 0) {
        return 0;
    }
    if (touching == 1) {
        return 1;
    }
    return touching == 0 ? 2 : 0;
}

int testBlockBoxContactOnAxis(const BlockBox& a, const Vec3i& anchorA, const BlockBox& b,
                              const Vec3i& anchorB, int axis) {
    int touchingAxis = -1;
    int touching = 0;
    if (contactWalk(a, anchorA, b, anchorB, touchingAxis, touching) == 0) {
        return 0;
    }
    if (touching == 1) {
        return touchingAxis == axis ? 1 : 0;
    }
    return touching == 0 ? 2 : 0;
}

bool blockVolume(const Vec3i& size, int32_t& volume) {
    if (size.x <= 0 || size.y <= 0 || size.z <= 0) {
        return false;
    }
    int32_t xy = 0;
    int32_t xyz = 0;
    // The second product runs only if the first fitted: 65536 x 65536 x 1 already fails at xy. On
    // failure volume keeps its old value.
    if (__builtin_mul_overflow(size.x, size.y, &xy) || __builtin_mul_overflow(xy, size.z, &xyz)) {
        return false;
    }
    volume = xyz;
    return true;
}

bool isValidBlockSize(const Vec3i& size) {
    int32_t volume = 0;
    return blockVolume(size, volume);
}
