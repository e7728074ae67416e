#pragma once

#include <LinearMath/btTransform.h>

#include <cmath>
#include <cstdint>

// A rigid transform as one 64-byte unit of a sent or stored layout: the rotation's three rows,
// each as four floats (x, y, z and a fourth float, normally 0), then the origin's four floats.
// Written and read whole through the bit stream, so on the wire the sixteen floats come in
// reverse order (origin's fourth float first, row 0's x last), each big-endian.
struct TransformRecord {
    float values[16] = {};

    static TransformRecord fromTransform(const btTransform& transform) {
        TransformRecord record;
        const btMatrix3x3& basis = transform.getBasis();
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 4; ++column) {
                record.values[row * 4 + column] = basis[row][column];
            }
        }
        for (int column = 0; column < 4; ++column) {
            record.values[12 + column] = transform.getOrigin()[column];
        }
        return record;
    }

    // The rotation and origin; the fourth floats are not carried over (they stay 0).
    btTransform toTransform() const {
        const float* v = values;
        return btTransform(btMatrix3x3(v[0], v[1], v[2], v[4], v[5], v[6], v[8], v[9], v[10]),
                           btVector3(v[12], v[13], v[14]));
    }

    // The nine rotation elements and the three origin components are all finite.
    bool isFinite() const {
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 3; ++column) {
                if (!std::isfinite(values[row * 4 + column])) {
                    return false;
                }
            }
        }
        return true;
    }
};
static_assert(sizeof(TransformRecord) == 64, "a transform is 64 bytes on the wire");

// Where a body is put whose received pose is unusable (a component not finite, a rotation that
// cannot be made): identity rotation, origin (0, 0, 16), above the ground at the world's centre.
inline btTransform unusablePoseFallback() {
    return btTransform(btMatrix3x3::getIdentity(), btVector3(0.0f, 0.0f, 16.0f));
}
