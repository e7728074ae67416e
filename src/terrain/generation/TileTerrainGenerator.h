#pragma once

#include "terrain/generation/ITerrainGenerator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// A terrain generator that answers from compressed TILE files, one per patch of 64-unit cells,
// with a cache per kind of data (heights and colours per lod, materials per lod, clutter maps,
// assets per asset lod, blueprint placements). A subclass decides which file and which cell of
// it serve a world cell (findTile, getTilePath).
//
// The files are read as untrusted: a cell whose table entry, blocks or records do not fit the
// file, the scratch buffers or what its kind reads has no data, and nothing is cached for it, so
// a later query tries again. Such a cell answers like a cell without tile: height 0, colour
// 0xFFFFFFFF, materials 0 and 0, clutter 255, no assets or placements. So does a lod outside
// 0..5 (an asset lod outside 0..3).
//
// The grid queries remember the last cell each cache (kind and lod) answered, so that a run of
// queries inside one cell skips the key and cache look-ups. getPatchSamples reads the patch's
// heights once into a window and works out the seams and normals from it, with the same
// arithmetic as the single queries: a subclass that changes heights or normals answers them
// one by one through ITerrainGenerator's patch samples instead.
class TileTerrainGenerator : public ITerrainGenerator {
public:
    // Size of each of the two scratch buffers; every block, compressed and decompressed, fits.
    static constexpr std::size_t BufferSize = 1048576;
    static constexpr uint32_t MinimumVersion = 1000004;
    static constexpr std::size_t CellHeaderWords = 41;
    static constexpr std::size_t CellHeaderBytes = CellHeaderWords * 4;
    static constexpr std::size_t KeyCacheCapacity = 64;
    // A cache of one kind (and lod) that holds more entries than this is emptied at its next miss.
    static constexpr std::size_t GridCacheLimit = 32;
    static constexpr std::size_t AssetCacheLimit = 128;
    static constexpr int ClutterSamplesPerRow = 128;
    static constexpr std::size_t ClutterBytes = 128 * 128;
    static constexpr int MaxLod = 5;
    static constexpr int MaxAssetLod = 3;

    // What loadTileData reads.
    enum LoadFlags : int {
        LoadHeights = 1,
        LoadMaterials = 2,
        LoadClutter = 4,
        LoadAssets = 8,
        LoadPlacements = 16,
    };

    TileTerrainGenerator();
    ~TileTerrainGenerator() override;
    TileTerrainGenerator(const TileTerrainGenerator&) = delete;
    TileTerrainGenerator& operator=(const TileTerrainGenerator&) = delete;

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
    void getPatchSamples(int x, int y, int lod, int side, TerrainPatchSample* out) override;
    const std::vector<TerrainAssetInstance>& getAssets(int cellX, int cellY, int assetLod) override;
    const std::vector<TerrainBlueprintPlacement>& getBlueprintPlacements(int cellX, int cellY) override;

    // Call once before the first query; subclasses extend it.
    virtual void initialize();
    // Frees every cached grid, clutter map, asset list and placement list; the cell-to-tile keys
    // stay.
    virtual void clearCache();
    // The tile and the cell of it that serve world cell (cellX, cellY); false for a cell without
    // terrain.
    virtual bool findTile(int cellX, int cellY, TerrainTileKey& key) = 0;
    // The file of a tile.
    virtual std::string getTilePath(int tileIndex) = 0;

    // Reads the blocks named by flags (LoadFlags) of one cell into the caches; true when every
    // block asked for was read. On false nothing was cached.
    bool loadTileData(const TerrainTileKey& key, int lod, int flags);

private:
    // Samples of one cell, 8 bytes each, rows by y then x (the clutter map: 1 byte each).
    struct TileGrid {
        int samplesPerRow = 0;
        std::vector<uint8_t> data;
    };
    struct KeyEntry {
        int cellX;
        int cellY;
        TerrainTileKey key;
    };
    using GridCache = std::map<TerrainTileKey, TileGrid>;
    // The cell a cache answered last and its grid (a node of that cache, which stays where it
    // is until the cache is emptied); null when there is none.
    struct LastCell {
        int cellX = 0;
        int cellY = 0;
        const TileGrid* grid = nullptr;
    };

    bool lookupKey(int cellX, int cellY, TerrainTileKey& key);
    const TileGrid& findGrid(GridCache& cache, LastCell& last, int cellX, int cellY, int lod, int flag,
                             const TileGrid& empty);
    void forgetLastCells();
    // Reads one block into bufferA; false when it does not fit the file or the buffers or does
    // not decompress to exactly its stated size.
    bool readBlock(std::ifstream& file, uint64_t fileSize, uint32_t offset, uint32_t compressedSize,
                   uint32_t size);

    std::vector<TerrainAssetInstance> noAssets;
    std::vector<TerrainBlueprintPlacement> noPlacements;
    std::vector<char> bufferA;     // decompressed data
    std::vector<char> bufferB;     // compressed data
    std::deque<KeyEntry> keyCache; // most recently used first
    TileGrid emptyHeights;
    TileGrid emptyMaterials;
    TileGrid emptyClutter;
    std::array<GridCache, MaxLod + 1> heightCache;
    std::array<GridCache, MaxLod + 1> materialCache;
    GridCache clutterCache;
    std::array<LastCell, MaxLod + 1> lastHeightCell;
    std::array<LastCell, MaxLod + 1> lastMaterialCell;
    LastCell lastClutterCell;
    // Scratch of getPatchSamples: heights of the window, normals of the patch and its border.
    std::vector<float> windowHeights;
    std::vector<Ogre::Vector3> windowNormals;
    std::array<std::map<TerrainTileKey, std::vector<TerrainAssetInstance>>, MaxAssetLod + 1> assetCache;
    std::map<TerrainTileKey, std::vector<TerrainBlueprintPlacement>> placementCache;
};
