#pragma once

#include "terrain/ITerrainGenerator.h"

#include <array>

// The generated terrain of a world that is not flat, made from the world's seed.
//
// This is the start of the class: until the terrain's patch data and region rules join it,
// the ground is a field of gentle, smooth hills (a few long sine waves whose directions,
// lengths and phases come from the seed), level at height 0 around the world's centre where
// players start, rising within 0..MaxHillHeight further out. The same seed always gives the
// same ground, on every machine.
class AlphaTerrainGenerator : public ITerrainGenerator {
public:
    // Highest ground the hills reach.
    static constexpr float MaxHillHeight = 7.5f;
    // The ground is level within this distance of the centre and fully hilly beyond HillsFrom.
    static constexpr float LevelRadius = 48.0f;
    static constexpr float HillsFrom = 192.0f;

    // Seed 0.
    AlphaTerrainGenerator();

    // Reads the terrain patches the regions are made of. There is no patch data yet: the hills
    // need none.
    void loadTerrainPatches();
    // Makes the hills of this seed. Call before the terrain is built.
    void setSeed(int seed);
    int getSeed() const { return seed; }

    float getHeight(float x, float y) const override;

private:
    struct Wave {
        float directionX;
        float directionY;
        float frequency; // radians per world unit
        float phase;
        float amplitude;
    };

    int seed = 0;
    std::array<Wave, 4> waves{};
};
