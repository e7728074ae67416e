#pragma once

#include <string>

// What a placed terrain asset's collision shape says about itself, as the shape's user
// pointer: the asset's name, its physics material (what collision sounds hear) and its mass at
// the instance's scale.
// The shape's user index 2 holds ShapeTag, so that no other user pointer is taken for one.
struct TerrainAssetCollisionInfo {
    static constexpr int ShapeTag = 0x41535354;

    std::string assetName;
    std::string physicsMaterial;
    float mass = 1.0f;
};
