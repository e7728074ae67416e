// Writes the seed inputs of the tile_file fuzz target: tiles of the data generator's writer with
// 2 x 2 cells, every kind of block in them (heights, colours and materials of every lod, clutter
// maps, assets of every asset lod with variables, placements in one cell). Built with the
// ordinary build only. Usage: fuzz_seeds_tile_file <corpus/tile_file folder>

#include "SeedsCommandLine.h"
#include "TileWriter.h"

#include <cstdio>
#include <string>

namespace {

void fill(TileCellData& cell, int fileX, int fileY) {
    for (int lod = 0; lod < 6; ++lod) {
        const int n = 32 >> lod;
        const int m = 64 >> lod;
        for (int row = 0; row < n; ++row) {
            for (int column = 0; column < n; ++column) {
                const float height = float(fileX * 3 + fileY) + float(column + row) * 0.125f;
                cell.heights[lod].push_back({height, 0xFF204060u + uint32_t(column)});
            }
        }
        for (int i = 0; i < m * m; ++i) {
            cell.materials[lod].push_back({uint32_t(255 - i % 64), uint32_t(i % 64)});
        }
    }
    for (int i = 0; i < 128 * 128; ++i) {
        cell.clutter.push_back(i % 97 == 0 ? uint8_t(fileX + 2 * fileY) : uint8_t(255));
    }
    for (int i = 0; i < 4; ++i) {
        TileAssetRecord asset;
        asset.name = "rock" + std::to_string(i);
        asset.position = {float(8 * i), 4.0f, 0.5f};
        asset.scale = 1.5f;
        asset.variables = {{"colour", 0xFF808080u}, {"tint", uint32_t(i)}};
        cell.assets[i].push_back(asset);
    }
    if (fileX == 1 && fileY == 0) {
        cell.placements.push_back({"cabin", {10.0f, 20.0f, 0.0f}, {0.0f, 0.0f, 0.7071068f, 0.7071068f}});
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string folder;
    if (!seedFolderArgument(argc, argv, folder)) {
        return 2;
    }
    TileWriter full(2);
    TileWriter sparse(2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            fill(full.cell(x, y), x, y);
        }
    }
    fill(sparse.cell(1, 0), 1, 0);
    sparse.cell(1, 0).heights[0].clear();
    sparse.cell(1, 0).materials[0].clear();
    const bool written =
        full.writeFile(folder + "/seed_full.tile") && sparse.writeFile(folder + "/seed_sparse.tile");
    return written ? 0 : 1;
}
