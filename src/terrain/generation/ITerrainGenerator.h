#pragma once

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Which tile file serves a world cell, and which cell of that file: 0 <= cellX, cellY < the
// file's cells per row. Keys order by tileIndex, then cellY, then cellX.
struct TerrainTileKey {
    int32_t tileIndex = 0;
    int32_t cellX = 0;
    int32_t cellY = 0;

    bool operator<(const TerrainTileKey& other) const {
        if (tileIndex != other.tileIndex) {
            return tileIndex < other.tileIndex;
        }
        if (cellY != other.cellY) {
            return cellY < other.cellY;
        }
        return cellX < other.cellX;
    }
    bool operator==(const TerrainTileKey& other) const = default;
};

// A terrain asset placed in a cell. The position is relative to the origin of its 64-unit cell;
// the variables keep their 4-byte values bit for bit as read.
struct TerrainAssetInstance {
    std::string name;
    Ogre::Vector3 position = Ogre::Vector3::ZERO;
    Ogre::Quaternion rotation = Ogre::Quaternion::IDENTITY;
    float scale = 1.0f;
    std::map<std::string, uint32_t> variables;
};

// A blueprint the terrain places in a cell, relative to the origin of its cell.
struct TerrainBlueprintPlacement {
    std::string name;
    Ogre::Vector3 position = Ogre::Vector3::ZERO;
    Ogre::Quaternion rotation = Ogre::Quaternion::IDENTITY;
};

// What a ground patch shows of one grid point: the answers of getGridHeight, getSeamHeight,
// getGridNormal, getSeamNormal and getGridColor there.
struct TerrainPatchSample {
    float height = 0.0f;
    float seamHeight = 0.0f;
    Ogre::Vector3 normal = Ogre::Vector3::UNIT_Z;
    Ogre::Vector3 seamNormal = Ogre::Vector3::UNIT_Z;
    uint32_t colour = 0;
};

// What a world's ground looks like: heights, normals, colours, ground-material weights, clutter,
// assets and blueprint placements anywhere in the world. The world is Z up and organised in
// cells of 64 x 64 units; a level of detail (lod) 0..5 selects the grid spacing: 2 << lod for
// heights, colours and normals, 1 << lod for materials. Grid queries take world coordinates that
// are multiples of that spacing. Colours are packed ABGR (red in the low byte); the two material
// words hold eight weight bytes, weight 0 in the low byte of word0.
//
// Implementations keep caches and scratch buffers without a lock: a generator serves one thread
// at a time, and users that share one must not query it concurrently.
class ITerrainGenerator {
public:
    virtual float getHeight(float x, float y, int lod) = 0;
    virtual float getGridHeight(int x, int y, int lod) = 0;
    virtual Ogre::Vector3 getNormal(float x, float y, int lod) = 0;
    virtual Ogre::Vector3 getGridNormal(int x, int y, int lod) = 0;
    virtual uint32_t getColor(float x, float y, int lod) = 0;
    virtual uint32_t getGridColor(int x, int y, int lod) = 0;
    virtual void getGridMaterial(int x, int y, int lod, uint32_t& word0, uint32_t& word1) = 0;
    // At half-unit coordinates; 255 is no clutter.
    virtual uint8_t getClutterType(int x2, int y2) = 0;
    // The grid height, on the points the next coarser lod lacks the mean of the neighbours on
    // its edge (lifted 0.001), so that neighbouring lods meet without cracks.
    virtual float getSeamHeight(int x, int y, int lod) = 0;
    virtual Ogre::Vector3 getSeamNormal(int x, int y, int lod) = 0;
    // The assets of asset lods assetLod..3 of a cell, and its blueprint placements. The lists
    // stay valid until the next query of the same kind: finish with one before asking again.
    virtual const std::vector<TerrainAssetInstance>& getAssets(int cellX, int cellY, int assetLod) = 0;
    virtual const std::vector<TerrainBlueprintPlacement>& getBlueprintPlacements(int cellX, int cellY) = 0;
    // The samples of side x side grid points from (x, y), every 2 << lod units, row by row (x
    // fastest), into out: exactly what the single queries answer, which this default asks one
    // by one in that order (per point: grid height, seam height, normal, seam normal, colour).
    // A generator that can share the work between neighbouring points overrides it. A lod
    // outside 0..5 leaves out as it is.
    virtual void getPatchSamples(int x, int y, int lod, int side, TerrainPatchSample* out) {
        if (lod < 0 || lod > 5) {
            return;
        }
        const int s = 2 << lod;
        for (int r = 0; r < side; ++r) {
            for (int c = 0; c < side; ++c) {
                const int px = x + c * s;
                const int py = y + r * s;
                TerrainPatchSample& sample = out[r * side + c];
                sample.height = getGridHeight(px, py, lod);
                sample.seamHeight = getSeamHeight(px, py, lod);
                sample.normal = getGridNormal(px, py, lod);
                sample.seamNormal = getSeamNormal(px, py, lod);
                sample.colour = getGridColor(px, py, lod);
            }
        }
    }
    virtual ~ITerrainGenerator() = default;

protected:
    ITerrainGenerator() = default;
    ITerrainGenerator(const ITerrainGenerator&) = default;
    ITerrainGenerator& operator=(const ITerrainGenerator&) = default;
};
