/*
 * Maps a cell to a tile by hashing: chooseSize settles the size of the patch the cell lies in, and
 * findTile hashes that patch's origin to pick one tile of this size. Fill it with addTile first,
 * then call assignPercentages and setSeed, since both walk the sizes present at that moment;
 * chooseSize's walk passes over a size added later until both have run again.
 */
#include "terrain/generation/TerrainPatchRandomizer.h"

namespace {

// Rounds the quotient down, also for negative values.
int64_t floorDiv(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

} // namespace

bool TerrainPatchRandomizer::addTile(int patchSize, int tileIndex) {
    if (patchSize < 1) {
        return false;
    }
    if (tiles.find(patchSize) == tiles.end() && tiles.size() >= SizeOffsets.size()) {
        return false;
    }
    tiles[patchSize].push_back(tileIndex);
    return true;
}

void TerrainPatchRandomizer::assignPercentages() {
    percentages.clear();
    bool first = true;
    for (const auto& [size, list] : tiles) {
        if (list.empty()) {
            percentages[size] = 0;
        } else {
            percentages[size] = first ? FirstSizePercentage : LaterSizePercentage;
            first = false;
        }
    }
}

void TerrainPatchRandomizer::setSeed(int32_t seed) {
    sizeNoise.clear();
    std::size_t k = 0;
    // The map is sorted, so the k-th smallest size gets the k-th offset; a size added in between
    // shifts the offsets of the larger ones.
    for (const auto& entry : tiles) {
        if (k == SizeOffsets.size()) {
            break;
        }
        sizeNoise.emplace(entry.first, Noise2D(int32_t(uint32_t(seed) + uint32_t(SizeOffsets[k]))));
        ++k;
    }
    noise.setSeed(int32_t(uint32_t(seed) + uint32_t(OwnNoiseOffset)));
}

int TerrainPatchRandomizer::chooseSize(int cellX, int cellY) const {
    for (auto it = percentages.rbegin(); it != percentages.rend(); ++it) {
        const int size = it->first;
        const auto noiseOfSize = sizeNoise.find(size);
        if (noiseOfSize == sizeNoise.end()) {
            continue;
        }
        const int32_t h =
            noiseOfSize->second.hash(int32_t(floorDiv(cellX, size)), int32_t(floorDiv(cellY, size)));
        // The remainder keeps the sign: with 37, the hashes 136 and -50 take the size and 137 does
        // not. With 100 the test always passes.
        if (h % 100 < it->second) {
            return size;
        }
    }
    return 1;
}

bool TerrainPatchRandomizer::findTile(int cellX, int cellY, TerrainTileKey& key) const {
    const int size = chooseSize(cellX, cellY);
    const auto list = tiles.find(size);
    if (list == tiles.end() || list->second.empty()) {
        return false;
    }
    // For cell -1 and size 4 the origin is -4 and the cell inside the tile is 3.
    const int64_t originX = floorDiv(cellX, size) * size;
    const int64_t originY = floorDiv(cellY, size) * size;
    // The patch's origin may lie below the int range; the hash takes its wrapped bits.
    const uint32_t h =
        uint32_t(noise.hash(int32_t(uint32_t(uint64_t(originX))), int32_t(uint32_t(uint64_t(originY)))));
    const std::vector<int>& candidates = list->second;
    key =
        TerrainTileKey{candidates[h % candidates.size()], int32_t(cellX - originX), int32_t(cellY - originY)};
    return true;
}
