#pragma once

#include "TileWriter.h"

#include <filesystem>
#include <string>
#include <vector>

// The game's terrain data: the world's patch files (TILE) with their table alphaterrain.json,
// and the main menu's two backdrop tiles. Every value is made with integer hashes and fixed-point
// arithmetic (heights in 1/256 units), so the bytes are the same on every machine.
//
// Every world patch is level at height 0 along its border, so any two patches join without a
// step; inside, the ground rises and falls with the patch's own noise. The barrier patches rise
// outward from 0 at their inner edge; each barrier side rises alike along the ring and a corner
// takes the higher of its two sides, so the ring joins itself too.
class TerrainTiles {
public:
    enum class Kind { Normal, DesertFade, Desert, Barrier, MenuHills, MenuShore };

    struct Patch {
        std::string region;
        std::string file;
        int cells = 1; // per side
        Kind kind = Kind::Normal;
        uint32_t seed = 0; // of the patch's noise
        std::string edges; // barrier: the outward sides, letters of S, N, W, E
    };

    // Height of the ground that every world patch has along its border.
    static constexpr float BaseHeight = 0.0f;
    // Highest point of a barrier, at its outer edge.
    static constexpr float BarrierHeight = 24.0f;

    // The terrain assets the tiles place (types of TerrainAssets' assetlist.json).
    static const std::vector<std::string>& assetNames();
    // The world's patches, in the order of alphaterrain.json (regions by name).
    static const std::vector<Patch>& worldPatches();

    static TileWriter makePatch(const Patch& patch);
    // 8 x 8 cells of hills and 8 x 6 cells of shore (the file's table is 8 cells per row; its
    // last two rows are left without data).
    static TileWriter makeMenuHills();
    static TileWriter makeMenuShore();
    static std::string alphaTerrainJson();

    // Height (1/256 units) of a patch at (u, v), world units from the patch's corner.
    static int32_t heightAt(const Patch& patch, int u, int v);

    // Writes Terrain/Patches/*.tile and Terrain/Database/alphaterrain.json below the folder.
    static bool generate(const std::filesystem::path& dataDir);
    // The files generate writes, relative to the data folder.
    static std::vector<std::string> outputFiles();
};
