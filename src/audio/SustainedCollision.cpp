/*
 * Decides whether a new contact continues an existing record, by comparing both pairs of sides
 * straight and then crossed.
 */
#include "audio/SustainedCollision.h"

bool SustainedCollision::sideMatches(const SustainedContactSide& side, const SustainedContactSide& data) {
    const float dx = side.position.x - data.position.x;
    const float dy = side.position.y - data.position.y;
    const float dz = side.position.z - data.position.z;
    // Compares the squared distance, which needs no root: an offset of (0.5, 0.5, 0) gives 0.5 and
    // matches, (1, 0, 0) gives 1 and does not.
    return side.bodyId == data.bodyId && side.material == data.material && dx * dx + dy * dy + dz * dz < 1.0f;
}

bool SustainedCollision::matchesSameOrientation(const SustainedContactData& data) const {
    return sideMatches(sideA, data.primary) && sideMatches(sideB, data.secondary);
}

bool SustainedCollision::matches(const SustainedContactData& data) const {
    return matchesSameOrientation(data) ||
           (sideMatches(sideA, data.secondary) && sideMatches(sideB, data.primary));
}
