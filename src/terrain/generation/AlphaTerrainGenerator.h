#pragma once

#include "terrain/generation/ITerrainGenerator.h"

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

    // The hills answer every lod alike: heights and normals from the waves, white colours, the
    // first ground material, no clutter, assets or blueprints.
    float getHeight(float x, float y, int lod) override;
    float getGridHeight(int x, int y, int lod) override;
    Ogre::Vector3 getNormal(float x, float y, int lod) override;
    Ogre::Vector3 getGridNormal(int x, int y, int lod) override;
    uint32_t getColor(float x, float y, int lod) override;
    uint32_t getGridColor(int x, int y, int lod) override;
    void getGridMaterial(int x, int y, int lod, uint32_t& word0, uint32_t& word1) override;
    uint8_t getClutterType(int x2, int y2) override;
    float getSeamHeight(int x, int y, int lod) override;
    Ogre::Vector3 getSeamNormal(int x, int y, int lod) override;
    const std::vector<TerrainAssetInstance>& getAssets(int cellX, int cellY, int assetLod) override;
    const std::vector<TerrainBlueprintPlacement>& getBlueprintPlacements(int cellX, int cellY) override;

private:
    struct Wave {
        float directionX;
        float directionY;
        float frequency; // radians per world unit
        float phase;
        float amplitude;
    };

    float hills(float x, float y) const;

    int seed = 0;
    std::array<Wave, 4> waves{};
    std::vector<TerrainAssetInstance> noAssets;
    std::vector<TerrainBlueprintPlacement> noPlacements;
};
