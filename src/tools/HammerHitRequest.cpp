/*
 * Tests a hammer hit's float fields for NaN and infinity.
 */
#include "tools/HammerHitRequest.h"

#include <cmath>

bool HammerHitRequest::isFinite() const {
    return point.isFinite() && direction.isFinite() && std::isfinite(size) && std::isfinite(strength);
}
