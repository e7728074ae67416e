// Fuzzes the terrain tile reader on file bytes: the input is a TILE file, served by the menu
// generator as a square of 2 x 2 cells. Every kind is asked of every cell at lods 0..5 (asset
// lods 0..3) and twice, so that cached answers are checked against fresh ones; lods outside the
// range give the empty results. The seeds come from fuzz_seeds_tile_file.

#include "FuzzInput.h"
#include "FuzzScratchFolder.h"

#include "terrain/generation/MenuTerrainGenerator.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const std::string& tilePath() {
    static const FuzzScratchFolder scratch("brasswick-fuzz-tile-");
    static const std::string path = (scratch.path / "fuzz.tile").string();
    return path;
}

uint32_t bitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

bool sameVector(const Ogre::Vector3& a, const Ogre::Vector3& b) {
    return bitsOf(a.x) == bitsOf(b.x) && bitsOf(a.y) == bitsOf(b.y) && bitsOf(a.z) == bitsOf(b.z);
}

// Every kind of one cell at every lod. A cell whose data fails is read again at each query, so
// the derived queries (normals sample 16 heights, seam normals up to 64) run on one lod each.
void queryCell(MenuTerrainGenerator& generator, int cellX, int cellY, int normalLod) {
    const int x0 = cellX * 64;
    const int y0 = cellY * 64;
    for (int lod = 0; lod <= 5; ++lod) {
        const int s = 2 << lod;
        for (const int offset : {0, 62 - 62 % s}) {
            const float h = generator.getGridHeight(x0 + offset, y0 + offset, lod);
            FUZZ_CHECK(bitsOf(generator.getGridHeight(x0 + offset, y0 + offset, lod)) == bitsOf(h));
            const uint32_t c = generator.getGridColor(x0 + offset, y0 + offset, lod);
            FUZZ_CHECK(generator.getGridColor(x0 + offset, y0 + offset, lod) == c);
            uint32_t word0 = 0;
            uint32_t word1 = 0;
            generator.getGridMaterial(x0 + offset, y0 + offset, lod, word0, word1);
            uint32_t again0 = 0;
            uint32_t again1 = 0;
            generator.getGridMaterial(x0 + offset, y0 + offset, lod, again0, again1);
            FUZZ_CHECK(word0 == again0 && word1 == again1);
        }
        generator.getSeamHeight(x0 + s, y0 + s, lod);
        generator.getHeight(float(x0) + 1.5f, float(y0) - 0.5f, lod);
        generator.getColor(float(x0) - 1.0f, float(y0) + 1.0f, lod);
    }
    generator.getNormal(float(x0) + 0.25f, float(y0) + 3.0f, normalLod);
    generator.getSeamNormal(x0 + (2 << normalLod), y0, normalLod);
    for (const int x2 : {0, 127, 64}) {
        const uint8_t type = generator.getClutterType(cellX * 128 + x2, cellY * 128 + 127 - x2);
        FUZZ_CHECK(generator.getClutterType(cellX * 128 + x2, cellY * 128 + 127 - x2) == type);
    }
    for (int assetLod = 0; assetLod <= 3; ++assetLod) {
        const std::size_t count = generator.getAssets(cellX, cellY, assetLod).size();
        FUZZ_CHECK(generator.getAssets(cellX, cellY, assetLod).size() == count);
    }
    FUZZ_CHECK(generator.getAssets(cellX, cellY, 4).empty());
    FUZZ_CHECK(generator.getAssets(cellX, cellY, -1).empty());
    const std::size_t placements = generator.getBlueprintPlacements(cellX, cellY).size();
    FUZZ_CHECK(generator.getBlueprintPlacements(cellX, cellY).size() == placements);
    for (const int lod : {-1, 6}) {
        FUZZ_CHECK(generator.getGridHeight(x0, y0, lod) == 0.0f);
        FUZZ_CHECK(generator.getHeight(float(x0), float(y0), lod) == 0.0f);
        FUZZ_CHECK(generator.getGridColor(x0, y0, lod) == 0xFFFFFFFFu);
        FUZZ_CHECK(sameVector(generator.getGridNormal(x0, y0, lod), Ogre::Vector3::UNIT_Z));
    }
}

// One generator for the whole run (its two 1 MiB buffers are made once), emptied per input.
MenuTerrainGenerator& sharedGenerator() {
    static MenuTerrainGenerator generator;
    static const bool ready = [] {
        generator.initialize();
        generator.setPath(tilePath());
        generator.setSize(2, 2);
        return true;
    }();
    (void)ready;
    return generator;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(tilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    MenuTerrainGenerator& generator = sharedGenerator();
    generator.clearCache();
    int normalLod = 0;
    for (int cellY = -1; cellY <= 0; ++cellY) {
        for (int cellX = -1; cellX <= 0; ++cellX) {
            queryCell(generator, cellX, cellY, normalLod++);
        }
    }
    // One cell again after the caches were emptied.
    generator.clearCache();
    queryCell(generator, 0, -1, 5);
    return 0;
}
