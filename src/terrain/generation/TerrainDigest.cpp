/*
 * Hashes a square of cells into one 64-bit number, feeding each cell's tile key and then its
 * heights to an FNV-1a accumulator in a fixed order. compute gives the number; toHex and logLine
 * turn it into text. A change to the order, the spacing or the words fed in changes the digest of
 * the same world, so digests compare only between machines that hash alike.
 */
#include "terrain/generation/TerrainDigest.h"

#include "terrain/generation/TileTerrainGenerator.h"

#include <cstdio>
#include <cstring>

namespace {

class Fnv1a {
public:
    void add(uint32_t word) {
        // Low byte first by shifting, so the byte order of the machine does not matter.
        for (int i = 0; i < 4; ++i) {
            value = (value ^ ((word >> (8 * i)) & 0xFFu)) * 0x100000001B3ull;
        }
    }
    uint64_t value = 0xCBF29CE484222325ull;
};

} // namespace

uint64_t TerrainDigest::compute(ITerrainGenerator& generator, int firstCell, int lastCell) {
    constexpr int Lod = 3;
    constexpr int Spacing = 2 << Lod;
    auto* tiles = dynamic_cast<TileTerrainGenerator*>(&generator);
    Fnv1a digest;
    for (int cellY = firstCell; cellY <= lastCell; ++cellY) {
        for (int cellX = firstCell; cellX <= lastCell; ++cellX) {
            TerrainTileKey key;
            const bool found = tiles != nullptr && tiles->findTile(cellX, cellY, key);
            digest.add(found ? 1u : 0u);
            if (found) {
                digest.add(uint32_t(key.tileIndex));
                digest.add(uint32_t(key.cellX));
                digest.add(uint32_t(key.cellY));
            }
            // Spacing is 2 << 3 = 16, so a cell adds 4 x 4 = 16 heights.
            for (int y = 0; y < 64; y += Spacing) {
                for (int x = 0; x < 64; x += Spacing) {
                    const float height = generator.getGridHeight(cellX * 64 + x, cellY * 64 + y, Lod);
                    uint32_t bits = 0;
                    std::memcpy(&bits, &height, sizeof bits);
                    digest.add(bits);
                }
            }
        }
    }
    return digest.value;
}

std::string TerrainDigest::toHex(uint64_t digest) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
    return text;
}

std::string TerrainDigest::logLine(uint64_t digest) {
    return "Terrain: digest " + toHex(digest);
}
