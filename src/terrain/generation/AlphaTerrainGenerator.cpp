/*
 * Chooses a tile for each world cell by ring and blends the ground into sand towards the outside.
 * The patch table fills one randomizer per region and one shared list of tile names; initialize
 * must run before setSeed, because seeding reaches only the regions already loaded. findTile then
 * goes from cell to region name to randomizer, and getTilePath turns the tile index into a path.
 * Colour, material and clutter start from the base class's answer and fade by maximum-norm
 * distance.
 */
#include "terrain/generation/AlphaTerrainGenerator.h"

#include "app/console/GlobalHooks.h"
#include "app/settings/JsonFile.h"
#include "terrain/generation/Noise2D.h"

#include <algorithm>
#include <cstdlib>

namespace {

void logLine(const std::string& text) {
    // The text goes in as an argument because names from the table may contain percent signs.
    consolePrintfHook("%s\n", text.c_str());
}

// Distance of a grid point from the centre in the maximum norm, without overflow.
int64_t ringDistance(int x, int y) {
    return std::max(std::llabs(int64_t(x)), std::llabs(int64_t(y)));
}

// getTilePath appends the name to the patches folder, so a name with a separator, such as "a/b",
// is refused.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

AlphaTerrainGenerator::AlphaTerrainGenerator(std::filesystem::path dataFolder)
    : dataFolder(std::move(dataFolder)) {}

void AlphaTerrainGenerator::initialize() {
    TileTerrainGenerator::initialize();
    // A failed load is not fatal: it leaves no regions, and findTile then answers false
    // everywhere. Percentages follow once each region has its tiles.
    loadTerrainPatches(dataFolder / "Terrain" / "Database" / "alphaterrain.json");
    for (auto& [name, randomizer] : regions) {
        randomizer->assignPercentages();
    }
}

void AlphaTerrainGenerator::setSeed(int32_t value) {
    seed = value;
    std::size_t k = 0;
    for (auto& [name, randomizer] : regions) {
        // The offset goes by position in the sorted map, so adding or removing a region reseeds
        // those after it. Unsigned addition makes overflow wrap. The load keeps k inside the
        // table.
        randomizer->setSeed(int32_t(uint32_t(value) + uint32_t(RegionOffsets[k])));
        ++k;
    }
}

bool AlphaTerrainGenerator::loadTerrainPatches(const std::filesystem::path& path) {
    tileNames.clear();
    regions.clear();
    const JsonFileResult file = readJsonFile(path, Json::objectValue);
    if (file.status == JsonFileStatus::Missing) {
        return false;
    }
    if (!file.ok()) {
        consolePrintfHook("Failed to parse terrain patches: %s\n", file.problem.c_str());
        return false;
    }
    // Json::Value keeps an object's members in byte-wise order of their names.
    for (const std::string& region : file.root.getMemberNames()) {
        const Json::Value& patches = file.root[region];
        // A region over the limit is still walked, so its entries take tile indices and log their
        // problems; only its randomizer is dropped.
        const bool seeded = regions.size() < RegionOffsets.size();
        if (!seeded) {
            logLine("Terrain patches: region \"" + region + "\" skipped, a world has at most " +
                    std::to_string(RegionOffsets.size()) + " regions");
        }
        auto randomizer = std::make_shared<TerrainPatchRandomizer>();
        if (!patches.isArray()) {
            logLine("Terrain patches: region \"" + region + "\" is not an array of patches");
        }
        const Json::ArrayIndex count = patches.isArray() ? patches.size() : 0;
        for (Json::ArrayIndex i = 0; i < count; ++i) {
            const Json::Value& patch = patches[i];
            // Entries that are not objects read as null and fail the checks below instead of being
            // indexed by name.
            const Json::Value& name = patch.isObject() ? patch["name"] : Json::Value::nullSingleton();
            const Json::Value& size = patch.isObject() ? patch["size"] : Json::Value::nullSingleton();
            // Every entry keeps its place in the tile index, even one that is skipped.
            const int tileIndex = int(tileNames.size());
            tileNames.push_back(name.isString() ? name.asString() : std::string());
            const std::string where = "Terrain patches: \"" + region + "\" entry " + std::to_string(i);
            if (!name.isString() || !isPlainFileName(name.asString())) {
                logLine(where + " skipped, its \"name\" is not a file name");
                continue;
            }
            if (!size.isInt() || size.asInt() < 64) {
                logLine(where + " skipped, its \"size\" is not a whole number of at least 64");
                continue;
            }
            // Sizes are passed in whole cells, rounded down: 200 units become 3.
            if (!randomizer->addTile(size.asInt() / 64, tileIndex)) {
                logLine(where + " skipped, a region has at most " +
                        std::to_string(TerrainPatchRandomizer::SizeOffsets.size()) + " patch sizes");
            }
        }
        if (seeded) {
            regions[region] = std::move(randomizer);
        }
    }
    return true;
}

std::string AlphaTerrainGenerator::regionName(int cellX, int cellY) {
    // Half-open on both axes, because a cell extends 64 units up from its origin: radius 8 covers
    // cells -8 to 7, which is -512 to 512 units. The tests run from the inside out, so the first
    // match is the innermost ring.
    const auto inside = [&](int r) { return -r <= cellX && cellX < r && -r <= cellY && cellY < r; };
    if (inside(NormalRadius / 64)) {
        return "normal";
    }
    if (inside(DesertFadeRadius / 64)) {
        return "desertFade";
    }
    if (inside(DesertRadius / 64)) {
        return "desert";
    }
    const int barrier = BarrierRadius / 64;
    if (inside(barrier)) {
        // This ring is one cell thick, so each of its cells gets at least one side letter, and
        // corners get two with S or N first: (-12, -12) is "barrierSW", (11, 0) is "barrierE".
        std::string name = "barrier";
        if (cellY == -barrier) {
            name += 'S';
        }
        if (cellY == barrier - 1) {
            name += 'N';
        }
        if (cellX == -barrier) {
            name += 'W';
        }
        if (cellX == barrier - 1) {
            name += 'E';
        }
        return name;
    }
    return "unreachable";
}

bool AlphaTerrainGenerator::findTile(int cellX, int cellY, TerrainTileKey& key) {
    const auto region = regions.find(regionName(cellX, cellY));
    return region != regions.end() && region->second->findTile(cellX, cellY, key);
}

std::string AlphaTerrainGenerator::getTilePath(int tileIndex) {
    if (tileIndex < 0 || std::size_t(tileIndex) >= tileNames.size()) {
        return std::string();
    }
    return (dataFolder / "Terrain" / "Patches" / tileNames[std::size_t(tileIndex)]).string();
}

uint32_t AlphaTerrainGenerator::getGridColor(int x, int y, int lod) {
    const int64_t d = ringDistance(x, y);
    if (d >= DesertFadeRadius) {
        return SandColor;
    }
    const uint32_t color = TileTerrainGenerator::getGridColor(x, y, lod);
    if (d <= NormalRadius) {
        return color;
    }
    // Halfway, at distance 576, g is 0.5: an own byte of 100 and a sand byte of 255 give 50 + 127
    // = 177, each share truncated by itself. The top byte keeps the base colour's value.
    const float g = float(d - NormalRadius) / float(FadeWidth);
    uint32_t mixed = color & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const float own = float((color >> shift) & 0xFFu);
        const float sand = float((SandColor >> shift) & 0xFFu);
        const uint32_t byte = uint32_t(int(own * (1.0f - g)) + int(sand * g));
        mixed |= std::min(byte, 255u) << shift;
    }
    return mixed;
}

void AlphaTerrainGenerator::getGridMaterial(int x, int y, int lod, uint32_t& word0, uint32_t& word1) {
    TileTerrainGenerator::getGridMaterial(x, y, lod, word0, word1);
    const int64_t d = ringDistance(x, y);
    if (d <= NormalRadius) {
        return;
    }
    uint32_t sand = 255;
    if (d < DesertFadeRadius) {
        const uint32_t w = uint32_t(float(d - NormalRadius) / float(FadeWidth) * 255.0f);
        // Sand weight is added to what the tile already has and capped: at 576 w is 127, so 40
        // becomes 167 and 200 becomes 255. The other seven weights stay as they were.
        sand = std::min(255u, (word0 & 0xFFu) + w);
    }
    word0 = (word0 & ~0xFFu) | sand;
}

uint8_t AlphaTerrainGenerator::getClutterType(int x2, int y2) {
    // The coordinates are in half units, so halving gives world units.
    const int64_t c = ringDistance(x2, y2) / 2;
    if (c > NormalRadius && c <= DesertFadeRadius) {
        const uint32_t n = uint32_t(x2) + 57u * uint32_t(y2);
        const float noise = Noise2D::latticeValue(n);
        // The threshold climbs from -1 to 1 across the fade, so more points lose their clutter
        // further out; at 576 it is 0 and those with negative noise go. The seed plays no part in
        // the noise, so the thinning pattern is the same in every world.
        if (float(c - NormalRadius) / float(FadeWidth) * 2.0f - 1.0f > noise) {
            return 255;
        }
    }
    return TileTerrainGenerator::getClutterType(x2, y2);
}
