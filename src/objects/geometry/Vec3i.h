#pragma once

#include <compare>
#include <cstdint>
#include <type_traits>

// An integer vector of the block grid: either a cell position (world position = 0.25 x cell)
// or one of the six unit axis directions. Ordered by x, then y, then z, which is the key order
// wherever a Vec3i keys an ordered map. Stored and sent as three 32-bit integers.
struct Vec3i {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;

    constexpr Vec3i() = default;
    constexpr Vec3i(int32_t x_, int32_t y_, int32_t z_) : x(x_), y(y_), z(z_) {}

    // Component by axis index: 0 x, 1 y, 2 z.
    constexpr int32_t& operator[](int axis) { return axis == 0 ? x : (axis == 1 ? y : z); }
    constexpr int32_t operator[](int axis) const { return axis == 0 ? x : (axis == 1 ? y : z); }

    friend constexpr bool operator==(const Vec3i&, const Vec3i&) = default;
    friend constexpr std::strong_ordering operator<=>(const Vec3i&, const Vec3i&) = default;

    friend constexpr Vec3i operator+(const Vec3i& a, const Vec3i& b) {
        return {a.x + b.x, a.y + b.y, a.z + b.z};
    }
    friend constexpr Vec3i operator-(const Vec3i& a, const Vec3i& b) {
        return {a.x - b.x, a.y - b.y, a.z - b.z};
    }
    friend constexpr Vec3i operator-(const Vec3i& a) { return {-a.x, -a.y, -a.z}; }
    friend constexpr Vec3i operator*(const Vec3i& a, int32_t s) { return {a.x * s, a.y * s, a.z * s}; }

    // The one-value code of a unit axis: +X 1, +Y 2, +Z 3, -X -1, -Y -2, -Z -3; 0 for any other
    // vector.
    constexpr int32_t toAxisCode() const {
        const int32_t nonZero = (x != 0 ? 1 : 0) + (y != 0 ? 1 : 0) + (z != 0 ? 1 : 0);
        if (nonZero != 1) {
            return 0;
        }
        const int32_t value = x + y + z;
        if (value != 1 && value != -1) {
            return 0;
        }
        return value * (x != 0 ? 1 : (y != 0 ? 2 : 3));
    }
};

// Decodes an axis code into `axis`: 1, 2, 3 give +X, +Y, +Z and -1, -2, -3 give -X, -Y, -Z;
// any other code leaves `axis` as it was. True when it decoded.
constexpr bool axisFromCode(int32_t code, Vec3i& axis) {
    if (code == 0 || code < -3 || code > 3) {
        return false;
    }
    const int32_t sign = code > 0 ? 1 : -1;
    const int32_t index = code * sign - 1;
    Vec3i result;
    result[index] = sign;
    axis = result;
    return true;
}

static_assert(sizeof(Vec3i) == 12);
static_assert(std::is_trivially_copyable_v<Vec3i>);
static_assert(std::is_standard_layout_v<Vec3i>);

// Integer cross product a x b.
constexpr Vec3i cross(const Vec3i& a, const Vec3i& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

constexpr int32_t dot(const Vec3i& a, const Vec3i& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
