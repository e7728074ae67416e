#pragma once

#include "terrain/ITerrainGenerator.h"

// The flat, empty world: level ground at height 0 everywhere.
class FlatTerrainGenerator : public ITerrainGenerator {
public:
    float getHeight(float x, float y) const override;
};
