#pragma once

#include <cstdint>
#include <string>

class ITerrainGenerator;

// A fingerprint of a generator's ground, equal on every machine that builds the same world:
// FNV-1a over the cells of [firstCell, lastCell] squared, row by row, each cell's tile key (for a
// tile generator: found or not, then index and cell) and its heights on the 16-unit grid (lod 3),
// bit for bit.
class TerrainDigest {
public:
    static constexpr int FirstCell = -12;
    static constexpr int LastCell = 11;

    static uint64_t compute(ITerrainGenerator& generator, int firstCell = FirstCell, int lastCell = LastCell);
    // Sixteen lower-case hex digits.
    static std::string toHex(uint64_t digest);
    // "Terrain: digest <hex>", the line host and clients log when their world's terrain is made.
    static std::string logLine(uint64_t digest);
};
