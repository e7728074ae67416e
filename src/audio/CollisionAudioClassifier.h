#pragma once

#include "objects/physics/CollisionContactRecord.h"

// Decides what kind of sound a contact of the physics step makes, from the velocities and the
// normal of its record (and, for two bodies of one jointed creation, the same contact of the
// step before). Holds no state.
class CollisionAudioClassifier {
public:
    enum Kind : int { None = 0, Impact = 1, Rolling = 2, Sliding = 3 };

    virtual ~CollisionAudioClassifier() = default;

    // previous: the record of the same pair of shapes in the step before, or null.
    int classify(const CollisionContactRecord& record, const CollisionContactRecord* previous) const;
};
