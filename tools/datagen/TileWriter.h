#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One height sample of a tile cell: the ground's height and its colour (packed ABGR).
struct TileHeightSample {
    float height = 0.0f;
    uint32_t color = 0xFFFFFFFFu;
};

// An asset placed in a cell, relative to the cell's origin; the variables keep their 4-byte
// values as given.
struct TileAssetRecord {
    std::string name;
    std::array<float, 3> position{};
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f}; // x, y, z, w
    float scale = 1.0f;
    std::vector<std::pair<std::string, uint32_t>> variables;
};

// A blueprint the terrain places in a cell, relative to the cell's origin.
struct TilePlacementRecord {
    std::string name;
    std::array<float, 3> position{};
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f}; // x, y, z, w
};

// Everything one cell of a tile holds. Per lod L: (32 >> L)^2 height samples and (64 >> L)^2
// material samples (two words of four weight bytes each), rows by y then x; a lod left empty has
// no terrain block. The clutter map is 128 x 128 bytes (none when empty). Placements: none
// writes no block.
struct TileCellData {
    std::array<std::vector<TileHeightSample>, 6> heights;
    std::array<std::vector<std::array<uint32_t, 2>>, 6> materials;
    std::vector<uint8_t> clutter;
    std::array<std::vector<TileAssetRecord>, 4> assets;
    std::vector<TilePlacementRecord> placements;
};

// Builds a TILE file: a square of cells, each with its blocks of heights and materials per lod,
// clutter map, assets per asset lod and blueprint placements, every block LZ4-compressed. The
// header is followed by the cell table (164-byte entries, row by row) and the blocks in cell
// order. The same cells always give the same bytes.
class TileWriter {
public:
    static constexpr uint32_t Version = 1000004;
    static constexpr uint32_t HeaderBytes = 32;
    static constexpr uint32_t CellEntryBytes = 164;

    explicit TileWriter(int cellsPerRow);

    int getCellsPerRow() const { return cellsPerRow; }
    TileCellData& cell(int cellX, int cellY);

    std::vector<uint8_t> write() const;
    // Writes the file; false when it cannot be written.
    bool writeFile(const std::string& path) const;

    // Encodings of a block's contents (before compression).
    static std::vector<uint8_t> encodeTerrain(const TileCellData& cell, int lod);
    static std::vector<uint8_t> encodeAssets(const std::vector<TileAssetRecord>& records);
    static std::vector<uint8_t> encodePlacements(const std::vector<TilePlacementRecord>& records);

private:
    int cellsPerRow;
    std::vector<TileCellData> cells;
};
