#pragma once

#include "terrain/generation/ITerrainGenerator.h"

// The flat, empty world: a level plain of sand at height 0 without clutter, assets or
// blueprints. Ready when constructed.
class FlatTerrainGenerator : public ITerrainGenerator {
public:
    // The sand of the plain, packed ABGR.
    static constexpr uint32_t SandColor = 0xFF6FABFFu;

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
    std::vector<TerrainAssetInstance> noAssets;
    std::vector<TerrainBlueprintPlacement> noPlacements;
};
