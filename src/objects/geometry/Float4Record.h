#pragma once

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>

#include <cmath>
#include <cstdint>

// Four floats as one 16-byte unit of a sent or stored layout: a quaternion (x, y, z, w) or a
// vector with its fourth float. Written and read whole through the bit stream, so on the wire
// the floats come in the order w, z, y, x, each big-endian.
struct Float4Record {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    static Float4Record fromQuaternion(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
    // The vector's three components and the fourth float as the physics engine holds it.
    static Float4Record fromVector(const btVector3& v) { return {v.x(), v.y(), v.z(), v.w()}; }

    btQuaternion toQuaternion() const { return btQuaternion(x, y, z, w); }
    btVector3 toVector() const { return btVector3(x, y, z); }

    // x, y and z finite (the fourth float of a vector is not used).
    bool isFiniteVector() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
    // All four finite and the squared length large enough for a rotation to be made from it
    // without dividing by (nearly) zero.
    bool isUsableQuaternion() const {
        if (!isFiniteVector() || !std::isfinite(w)) {
            return false;
        }
        const float lengthSquared = x * x + y * y + z * z + w * w;
        return std::isfinite(lengthSquared) && lengthSquared > 1.0e-6f;
    }
};
static_assert(sizeof(Float4Record) == 16, "a four-float unit is 16 bytes on the wire");
