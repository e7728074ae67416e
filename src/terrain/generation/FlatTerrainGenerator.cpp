/*
 * Answers every query with a constant, whatever the position or lod, so it needs no loading and no
 * order of calls.
 */
#include "terrain/generation/FlatTerrainGenerator.h"

float FlatTerrainGenerator::getHeight(float, float, int) {
    return 0.0f;
}

float FlatTerrainGenerator::getGridHeight(int, int, int) {
    return 0.0f;
}

Ogre::Vector3 FlatTerrainGenerator::getNormal(float, float, int) {
    return Ogre::Vector3::UNIT_Z;
}

Ogre::Vector3 FlatTerrainGenerator::getGridNormal(int, int, int) {
    return Ogre::Vector3::UNIT_Z;
}

uint32_t FlatTerrainGenerator::getColor(float, float, int) {
    return 0xFFFFFFFFu;
}

uint32_t FlatTerrainGenerator::getGridColor(int, int, int) {
    return SandColor;
}

void FlatTerrainGenerator::getGridMaterial(int, int, int, uint32_t& word0, uint32_t& word1) {
    // The low byte of word0 is weight 0; at 255 with the rest zero, the ground is entirely that
    // one layer.
    word0 = 255;
    word1 = 0;
}

uint8_t FlatTerrainGenerator::getClutterType(int, int) {
    return 255;
}

float FlatTerrainGenerator::getSeamHeight(int, int, int) {
    return 0.0f;
}

Ogre::Vector3 FlatTerrainGenerator::getSeamNormal(int, int, int) {
    return Ogre::Vector3::UNIT_Z;
}

const std::vector<TerrainAssetInstance>& FlatTerrainGenerator::getAssets(int, int, int) {
    // The list is a member that is never filled, so the reference stays valid as long as the
    // generator lives.
    return noAssets;
}

const std::vector<TerrainBlueprintPlacement>& FlatTerrainGenerator::getBlueprintPlacements(int, int) {
    return noPlacements;
}
