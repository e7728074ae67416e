#pragma once

#include "objects/geometry/Vec3i.h"

#include <vector>

// One way to place a part: its z axis ("up") and its x axis ("east").
struct RotationEntry {
    Vec3i zAxis{0, 0, 1};
    Vec3i xAxis{1, 0, 0};
};

// The orientations a part may take, in the order the player steps through them. A prop set
// is written for a part standing on a floor and is turned onto the surface it is placed on.
struct RotationSet {
    bool prop = false;
    std::vector<RotationEntry> entries;
};
