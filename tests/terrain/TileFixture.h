/*
 * Supplies the terrain tests with tiles and a generator to read them. The formulas at the top
 * serve twice: fillCell stores their values through TileWriter, and the tests call them again for
 * the expected answers, so a change to one moves both sides together. makeTile gives the bytes,
 * tests may alter them with setU32, and writeFile puts them on disk for CountingGenerator to read.
 */
#pragma once

#include "TileWriter.h"
#include "terrain/generation/MenuTerrainGenerator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

// Tiles for the terrain tests: a tile whose every sample tells which file cell, lod, column and
// row it came from, and a menu generator that counts how often it looks a cell up and opens its
// file.
namespace tilefixture {

// Rises by 1 per column and 0.5 per row. All terms are multiples of 0.25, so these small sums are
// exact in float: height(2, 3, 0, 31, 0) is 3231. The first sample of cell (0, 0) at lod 0 is 0,
// the same as the answer for no data.
inline float height(int fileX, int fileY, int lod, int column, int row) {
    return float(fileX * 100 + fileY * 1000) + float(column) + float(row) * 0.5f + float(lod) * 0.25f;
}

// The cell number takes one byte and needs fileX below 8 to stay distinct: color(4, 1, 9, 7) is
// 0xFF0C0709.
inline uint32_t color(int fileX, int fileY, int column, int row) {
    return 0xFF000000u | (uint32_t(fileY * 8 + fileX) << 16) | (uint32_t(row) << 8) | uint32_t(column);
}

// One byte per part: material(4, 2, 1, 14) is 0x02040E01.
inline uint32_t material(int fileX, int fileY, int column, int row) {
    return uint32_t(column) | (uint32_t(row) << 8) | (uint32_t(fileX) << 16) | (uint32_t(fileY) << 24);
}

// The remainder keeps values below 250, clear of 255, which stands for no clutter.
inline uint8_t clutter(int fileX, int fileY, int x2, int y2) {
    return uint8_t((x2 + y2 * 3 + fileX * 7 + fileY * 11) % 250);
}

// Asset lod i of a cell holds i + 1 records named "a<i>.<r>"; cells of file column 0 hold one
// placement, the others none.
inline void fillCell(TileCellData& cell, int fileX, int fileY) {
    for (int lod = 0; lod < 6; ++lod) {
        // Heights shrink from 32 x 32 to 1 x 1 over the six lods, materials from 64 x 64 to 2 x 2.
        // Samples are appended row by row, so the cell must come in empty.
        const int n = 32 >> lod;
        const int m = 64 >> lod;
        for (int row = 0; row < n; ++row) {
            for (int column = 0; column < n; ++column) {
                cell.heights[lod].push_back(
                    {height(fileX, fileY, lod, column, row), color(fileX, fileY, column, row)});
            }
        }
        for (int row = 0; row < m; ++row) {
            for (int column = 0; column < m; ++column) {
                cell.materials[lod].push_back({material(fileX, fileY, column, row), uint32_t(lod)});
            }
        }
    }
    for (int y2 = 0; y2 < 128; ++y2) {
        for (int x2 = 0; x2 < 128; ++x2) {
            cell.clutter.push_back(clutter(fileX, fileY, x2, y2));
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int r = 0; r <= i; ++r) {
            TileAssetRecord asset;
            asset.name = "a" + std::to_string(i) + "." + std::to_string(r);
            asset.position = {float(fileX), float(fileY), float(r)};
            asset.scale = 1.0f + float(i);
            asset.variables = {{"colour", 0xFF00FF00u + uint32_t(r)}};
            cell.assets[i].push_back(asset);
        }
    }
    if (fileX == 0) {
        cell.placements.push_back(
            {"house" + std::to_string(fileY), {1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 0.0f, 1.0f}});
    }
}

inline std::vector<uint8_t> makeTile(int cellsPerRow) {
    TileWriter writer(cellsPerRow);
    for (int y = 0; y < cellsPerRow; ++y) {
        for (int x = 0; x < cellsPerRow; ++x) {
            fillCell(writer.cell(x, y), x, y);
        }
    }
    return writer.write();
}

// A folder of this test process for its tiles (test cases run as parallel processes), removed
// at exit.
class TileFolder {
public:
    TileFolder()
        : path(std::filesystem::path(testing::TempDir()) / ("brasswick-tiles-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~TileFolder() {
        // With an error code, a failed removal is reported there and not thrown out of the
        // destructor.
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    TileFolder(const TileFolder&) = delete;
    TileFolder& operator=(const TileFolder&) = delete;

    const std::filesystem::path path;
};

// The folder is created at the first call and shared by all source files of the program, since the
// function is inline.
inline const std::filesystem::path& tileFolder() {
    static const TileFolder folder;
    return folder.path;
}

// A file of the same name is replaced. The stream closes on return, so the bytes are written out
// before a generator opens the path.
inline std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (tileFolder() / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Overwrites four bytes, low byte first, and never grows the vector: at() throws if they do not
// all lie inside it.
inline void setU32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + i) = uint8_t(value >> (8 * i));
    }
}

inline uint32_t getU32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return uint32_t(bytes.at(at)) | (uint32_t(bytes.at(at + 1)) << 8) | (uint32_t(bytes.at(at + 2)) << 16) |
           (uint32_t(bytes.at(at + 3)) << 24);
}

class CountingGenerator : public MenuTerrainGenerator {
public:
    CountingGenerator(const std::string& path, int width, int height) {
        initialize();
        setPath(path);
        setSize(width, height);
    }

    bool findTile(int cellX, int cellY, TerrainTileKey& key) override {
        ++finds;
        return MenuTerrainGenerator::findTile(cellX, cellY, key);
    }
    // Counts requests for the file's path, which stand for opens; a file that turns out to be
    // missing counts too.
    std::string getTilePath(int tileIndex) override {
        ++opens;
        return MenuTerrainGenerator::getTilePath(tileIndex);
    }

    int finds = 0;
    int opens = 0;
};

} // namespace tilefixture
