#pragma once

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <cmath>

// Whether every coordinate is a finite number. A pose or velocity that is not (a solve that blew
// up) spreads through joints and contacts to all it touches, and no later step brings it back.
inline bool isFiniteVector(const btVector3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

inline bool isFiniteTransform(const btTransform& transform) {
    const btMatrix3x3& basis = transform.getBasis();
    return isFiniteVector(transform.getOrigin()) && isFiniteVector(basis[0]) && isFiniteVector(basis[1]) &&
           isFiniteVector(basis[2]);
}
