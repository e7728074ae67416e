// The game's terrain data as the build wrote it into the run tree, read back through the real
// reader and the real world generator.
#include "TerrainTiles.h"

#include "BrasswickPaths.h"
#include "app/console/GlobalHooks.h"
#include "terrain/generation/AlphaTerrainGenerator.h"
#include "terrain/generation/TerrainDigest.h"
#include "terrain/generation/WorldTerrainGenerators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace {

const std::filesystem::path dataFolder = std::filesystem::path(BRASSWICK_RUN_DIR) / "Data";
const std::filesystem::path patchFolder = dataFolder / "Terrain" / "Patches";

// One file read as it lies: world cell (x, y) in [0, width) x [0, height) is the file's cell.
class FileGenerator : public TileTerrainGenerator {
public:
    FileGenerator(std::string path, int width, int height)
        : path(std::move(path)), width(width), height(height) {
        initialize();
    }
    bool findTile(int cellX, int cellY, TerrainTileKey& key) override {
        if (cellX < 0 || cellY < 0 || cellX >= width || cellY >= height) {
            return false;
        }
        key = TerrainTileKey{0, cellX, cellY};
        return true;
    }
    std::string getTilePath(int) override { return path; }

private:
    std::string path;
    int width;
    int height;
};

// Every cell of the file has every block: heights and materials of lods 0..5, its clutter map
// and its asset lists, and no blueprint placements (those name the player's own files).
void expectEveryCellHasData(const std::string& file, int width, int height) {
    SCOPED_TRACE(file);
    FileGenerator generator((patchFolder / file).string(), width, height);
    int assets = 0;
    for (int cellY = 0; cellY < height; ++cellY) {
        for (int cellX = 0; cellX < width; ++cellX) {
            const TerrainTileKey key{0, cellX, cellY};
            for (int lod = 0; lod <= 5; ++lod) {
                ASSERT_TRUE(generator.loadTileData(
                    key, lod, TileTerrainGenerator::LoadHeights | TileTerrainGenerator::LoadMaterials))
                    << cellX << ", " << cellY << " lod " << lod;
            }
            ASSERT_TRUE(generator.loadTileData(key, 0,
                                               TileTerrainGenerator::LoadClutter |
                                                   TileTerrainGenerator::LoadAssets |
                                                   TileTerrainGenerator::LoadPlacements))
                << cellX << ", " << cellY;
            const int worldX = cellX;
            const int worldY = cellY;
            for (const auto& asset : generator.getAssets(worldX, worldY, 0)) {
                ++assets;
                EXPECT_NE(std::find(TerrainTiles::assetNames().begin(), TerrainTiles::assetNames().end(),
                                    asset.name),
                          TerrainTiles::assetNames().end())
                    << asset.name;
                EXPECT_TRUE(asset.position.x >= 0.0f && asset.position.x < 64.0f &&
                            asset.position.y >= 0.0f && asset.position.y < 64.0f);
                // Assets stand on the ground of their cell.
                EXPECT_NEAR(asset.position.z,
                            generator.getHeight(float(worldX * 64) + asset.position.x,
                                                float(worldY * 64) + asset.position.y, 0),
                            0.5f);
            }
            EXPECT_TRUE(generator.getBlueprintPlacements(worldX, worldY).empty());
            // The eight weights of every material sample make 255.
            uint32_t word0 = 0;
            uint32_t word1 = 0;
            generator.getGridMaterial(worldX * 64 + 17, worldY * 64 + 40, 0, word0, word1);
            uint32_t sum = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                sum += (word0 >> shift & 0xFFu) + (word1 >> shift & 0xFFu);
            }
            EXPECT_EQ(sum, 255u);
        }
    }
    EXPECT_GT(assets, 0);
}

TEST(TerrainDataTest, EveryPatchAndMenuTileReadsBackWithData) {
    for (const std::string& file : TerrainTiles::outputFiles()) {
        EXPECT_TRUE(std::filesystem::is_regular_file(dataFolder / file)) << file;
    }
    for (const TerrainTiles::Patch& patch : TerrainTiles::worldPatches()) {
        expectEveryCellHasData(patch.file, patch.cells, patch.cells);
    }
    // The menu's scenes: 512 x 512 and 512 x 384 units.
    expectEveryCellHasData("MenuHills.tile", 8, 8);
    expectEveryCellHasData("MenuShore.tile", 8, 6);
}

// The table names every patch with its size, and the world generator reads it without a
// complaint: the eleven regions of the world, each with tiles.
TEST(TerrainDataTest, ThePatchTableServesEveryRegion) {
    std::string log;
    consolePrintfHook = [&](const char* format, const char* a) {
        char line[1024];
        std::snprintf(line, sizeof line, format, a);
        log += line;
    };
    AlphaTerrainGenerator generator(dataFolder);
    generator.initialize();
    resetGlobalHooks();
    EXPECT_EQ(log, "");
    EXPECT_EQ(generator.getTileNames().size(), TerrainTiles::worldPatches().size());
    ASSERT_EQ(generator.getRegions().size(), 11u);
    for (const auto& [name, randomizer] : generator.getRegions()) {
        EXPECT_FALSE(randomizer->getTiles().empty()) << name;
    }
    for (int cellY = -12; cellY < 12; ++cellY) {
        for (int cellX = -12; cellX < 12; ++cellX) {
            const auto& tiles =
                generator.getRegions().at(AlphaTerrainGenerator::regionName(cellX, cellY))->getTiles();
            EXPECT_FALSE(tiles.empty());
        }
    }
}

// Every world patch lies at the base height all along its border; a barrier side along its
// inner edge (facing the centre), and it rises alike all along the ring. (A corner meets only
// barrier sides, which rise as it does.)
TEST(TerrainDataTest, PatchBordersLieAtTheBaseHeight) {
    for (const TerrainTiles::Patch& patch : TerrainTiles::worldPatches()) {
        SCOPED_TRACE(patch.file);
        const int side = patch.cells * 64;
        const bool barrier = !patch.edges.empty();
        const auto level = [&](char edge) {
            const char facing[] = {'W', 'E', 'S', 'N'};
            const char outward[] = {'E', 'W', 'N', 'S'};
            for (int i = 0; i < 4; ++i) {
                if (facing[i] == edge) {
                    return !barrier || patch.edges == std::string(1, outward[i]);
                }
            }
            return false;
        };
        for (int p = 0; p <= side; p += 2) {
            if (level('W')) {
                EXPECT_EQ(TerrainTiles::heightAt(patch, 0, p), 0) << "west " << p;
            }
            if (level('S')) {
                EXPECT_EQ(TerrainTiles::heightAt(patch, p, 0), 0) << "south " << p;
            }
            if (level('E')) {
                EXPECT_EQ(TerrainTiles::heightAt(patch, side, p), 0) << "east " << p;
            }
            if (level('N')) {
                EXPECT_EQ(TerrainTiles::heightAt(patch, p, side), 0) << "north " << p;
            }
        }
        if (barrier && patch.edges.size() == 1) {
            // A side rises alike along the ring: S and N along x, W and E along y.
            const bool alongX = patch.edges == "S" || patch.edges == "N";
            for (int p = 0; p <= side; p += 2) {
                EXPECT_EQ(alongX ? TerrainTiles::heightAt(patch, 0, p) : TerrainTiles::heightAt(patch, p, 0),
                          alongX ? TerrainTiles::heightAt(patch, side, p)
                                 : TerrainTiles::heightAt(patch, p, side));
            }
        }
    }
}

// In the world of a seed, the ground crosses every cell border without a step: neighbouring
// samples on either side differ little, and the barrier rises outward.
TEST(TerrainDataTest, NeighbouringCellsJoinWithoutAStep) {
    for (const int32_t seed : {12345, INT_MIN, -1, INT_MAX}) {
        SCOPED_TRACE(seed);
        const auto generator = WorldTerrainGenerators::create(0, seed, dataFolder);
        float steepest = 0.0f;
        float highest = 0.0f;
        for (int border = -11; border <= 11; ++border) {
            for (int along = -768; along < 768; along += 2) {
                const int x = border * 64;
                steepest = std::max(steepest, std::abs(generator->getGridHeight(x, along, 0) -
                                                       generator->getGridHeight(x - 2, along, 0)));
                steepest = std::max(steepest, std::abs(generator->getGridHeight(along, x, 0) -
                                                       generator->getGridHeight(along, x - 2, 0)));
                highest = std::max(highest, generator->getGridHeight(along, x, 0));
            }
        }
        EXPECT_LT(steepest, 0.5f);
        EXPECT_GT(highest, 1.0f) << "the ground is not level";
        // The barrier: level where it meets the desert, high at the world's edge.
        EXPECT_EQ(generator->getGridHeight(0, 704, 0), 0.0f);
        EXPECT_GT(generator->getGridHeight(0, 766, 0), 20.0f);
        EXPECT_GT(generator->getGridHeight(-768, -768, 0), 20.0f);
        EXPECT_EQ(generator->getGridHeight(0, 768, 0), 0.0f) << "nothing beyond the barrier";
    }
}

// The same seed gives the same world in two processes (and in this one).
TEST(TerrainDataTest, TheDigestOfASeedIsTheSameInTwoProcesses) {
    const auto digestOf = [](const std::string& seed) {
        const std::string command =
            std::string(BRASSWICK_TERRAIN_DIGEST) + " 0 " + seed + " '" + dataFolder.string() + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        char line[128] = {};
        const bool read = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
        EXPECT_EQ(pipe != nullptr ? ::pclose(pipe) : -1, 0);
        EXPECT_TRUE(read);
        return std::string(line);
    };
    const std::string first = digestOf("12345");
    EXPECT_EQ(first, digestOf("12345"));
    const auto generator = WorldTerrainGenerators::create(0, 12345, dataFolder);
    EXPECT_EQ(first, TerrainDigest::logLine(TerrainDigest::compute(*generator)) + "\n");
    EXPECT_NE(first, digestOf("12346"));
    EXPECT_EQ(first.rfind("Terrain: digest ", 0), 0u) << first;
}

// The game's data holds the same samples on every machine: a fingerprint of every world patch's
// and menu tile's block contents before compression.
TEST(TerrainDataTest, TheGeneratedSamplesAreTheSameOnEveryMachine) {
    uint64_t digest = 0xCBF29CE484222325ull;
    const auto add = [&](const std::vector<uint8_t>& bytes) {
        for (const uint8_t byte : bytes) {
            digest = (digest ^ byte) * 0x100000001B3ull;
        }
    };
    std::vector<TileWriter> writers;
    for (const TerrainTiles::Patch& patch : TerrainTiles::worldPatches()) {
        writers.push_back(TerrainTiles::makePatch(patch));
    }
    writers.push_back(TerrainTiles::makeMenuHills());
    writers.push_back(TerrainTiles::makeMenuShore());
    for (TileWriter& writer : writers) {
        for (int y = 0; y < writer.getCellsPerRow(); ++y) {
            for (int x = 0; x < writer.getCellsPerRow(); ++x) {
                const TileCellData& cell = writer.cell(x, y);
                for (int lod = 0; lod < 6; ++lod) {
                    add(TileWriter::encodeTerrain(cell, lod));
                }
                add(cell.clutter);
                for (const auto& records : cell.assets) {
                    add(TileWriter::encodeAssets(records));
                }
            }
        }
    }
    const std::string table = TerrainTiles::alphaTerrainJson();
    add(std::vector<uint8_t>(table.begin(), table.end()));
    EXPECT_EQ(digest, 0xffa4edc5f62fa9ecull);
}

} // namespace
