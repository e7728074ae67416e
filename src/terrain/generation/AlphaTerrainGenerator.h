#pragma once

#include "terrain/generation/TerrainPatchRandomizer.h"
#include "terrain/generation/TileTerrainGenerator.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The terrain of a world that is not flat: an endless-looking square world composed from a
// library of prepared patches (TILE files). Every 64-unit cell belongs to a region ring around
// the origin ("normal" inside 8 cells, "desertFade" inside 10, "desert" inside 11, the barrier
// ring inside 12, "unreachable" beyond), and each region's TerrainPatchRandomizer chooses the
// patch, from the world seed and the cell alone: the same seed gives the same world on every
// machine. Colour, material and clutter fade into desert between 512 and 640 units.
//
// The patch table, alphaterrain.json, maps region names to arrays of {"name", "size"} (file
// name in the patches folder, side in world units). Entries that seeding or the layout cannot
// serve are skipped with a logged line: a region after the 32nd in name order, a region's
// ninth and later patch sizes, a size below 64, a name that is not a plain file name.
class AlphaTerrainGenerator : public TileTerrainGenerator {
public:
    // Ring radii in world units.
    static constexpr int NormalRadius = 512;
    static constexpr int DesertFadeRadius = 640;
    static constexpr int FadeWidth = 128;
    static constexpr int DesertRadius = 704;
    static constexpr int BarrierRadius = 768;
    // Sand, packed ABGR.
    static constexpr uint32_t SandColor = 0xFF6FABFFu;
    // Seed offsets of the regions in name order; the table holds at most this many regions.
    static constexpr std::array<int32_t, 32> RegionOffsets = {
        5633,  76378, 4474,  62416, 84223, 51125, 51225, 56427, 45873, 37266, 8271,
        2010,  29360, 43034, 98977, 13828, 71555, 8608,  15500, 16693, 96110, 1773,
        83524, 64886, 31106, 8909,  3887,  61183, 42547, 41532, 4961,  86415};

    // dataFolder: the game's Data folder (the table in Terrain/Database, the patches in
    // Terrain/Patches).
    explicit AlphaTerrainGenerator(std::filesystem::path dataFolder = "../Data");

    // The empty records, then the patch table, then every region's percentages.
    void initialize() override;
    // Seeds every region: the k-th in name order with seed + RegionOffsets[k] (wrapping). Once,
    // after initialize.
    void setSeed(int32_t seed);
    int32_t getSeed() const { return seed; }

    // Reads the patch table; false (no patches) when the file is missing or blank, or does not
    // parse ("Failed to parse terrain patches: ..." is logged).
    bool loadTerrainPatches(const std::filesystem::path& path);

    // The region of a cell.
    static std::string regionName(int cellX, int cellY);

    bool findTile(int cellX, int cellY, TerrainTileKey& key) override;
    std::string getTilePath(int tileIndex) override;

    uint32_t getGridColor(int x, int y, int lod) override;
    void getGridMaterial(int x, int y, int lod, uint32_t& word0, uint32_t& word1) override;
    uint8_t getClutterType(int x2, int y2) override;

    const std::vector<std::string>& getTileNames() const { return tileNames; }
    const std::map<std::string, std::shared_ptr<TerrainPatchRandomizer>>& getRegions() const {
        return regions;
    }

private:
    std::filesystem::path dataFolder;
    int32_t seed = 0;
    std::vector<std::string> tileNames;
    std::map<std::string, std::shared_ptr<TerrainPatchRandomizer>> regions;
};
