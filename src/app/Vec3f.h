#pragma once

#include <cmath>
#include <type_traits>

// Three 32-bit floats as one 12-byte unit of a sent or stored layout (a position, a velocity,
// a direction). Written and read whole through the bit stream, so on the wire the components
// come as z, y, x, each big-endian.
struct Vec3f {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3f() = default;
    constexpr Vec3f(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

    // Component-wise exact comparison (a NaN component never compares equal).
    friend constexpr bool operator==(const Vec3f& a, const Vec3f& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
};

static_assert(sizeof(Vec3f) == 12);
static_assert(std::is_trivially_copyable_v<Vec3f>);
static_assert(std::is_standard_layout_v<Vec3f>);
