#pragma once

#include "terrain/generation/ITerrainGenerator.h"
#include "terrain/generation/Noise2D.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// The patch layout of one region of the world: from the seed and a cell's coordinates alone it
// chooses a patch size (in cells), a patch file of that size and the cell inside it. All cells
// of one s x s patch make the same choice, so patches never overlap.
class TerrainPatchRandomizer {
public:
    // Seed offsets of the patch sizes, in ascending order of size; a region holds at most this
    // many sizes.
    static constexpr std::array<int32_t, 8> SizeOffsets = {7104,  13139, 28101, 1874,
                                                           43910, 23147, 48276, 30044};
    static constexpr int32_t OwnNoiseOffset = 2031;
    // Percentages of the smallest size with tiles and of every larger one.
    static constexpr int FirstSizePercentage = 100;
    static constexpr int LaterSizePercentage = 37;

    virtual ~TerrainPatchRandomizer() = default;

    // Adds a tile of that patch size (cells per side, at least 1). False, and nothing is added,
    // when the region already holds as many other sizes as there are offsets.
    bool addTile(int patchSize, int tileIndex);
    // 100 for the smallest size with tiles, 37 for every larger one, 0 for a size without.
    void assignPercentages();
    // Seeds each size's noise with seed + its offset and the patch noise with seed + 2031
    // (wrapping).
    void setSeed(int32_t seed);

    // Walks the sizes from the largest down; a seeded size is taken when its noise at the
    // patch the cell lies in, modulo 100 with the sign of the hash, is below its percentage.
    // 1 when none is taken.
    int chooseSize(int cellX, int cellY) const;
    // The tile and the cell of it that serve the cell; false when the chosen size has no tiles.
    bool findTile(int cellX, int cellY, TerrainTileKey& key) const;

    const std::map<int, std::vector<int>>& getTiles() const { return tiles; }
    const std::map<int, int>& getPercentages() const { return percentages; }

private:
    std::map<int, Noise2D> sizeNoise;
    std::map<int, int> percentages;
    Noise2D noise;
    std::map<int, std::vector<int>> tiles;
};
