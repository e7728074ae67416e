// The world's generated terrain: regions, patch layout, seeding, the desert fades and the
// patch table's reader, on tiles and tables written by the test.
#include "TileFixture.h"

#include "app/console/GlobalHooks.h"
#include "terrain/generation/AlphaTerrainGenerator.h"
#include "terrain/generation/Noise2D.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace tilefixture;

namespace {

// A data folder of the test's own: its alphaterrain.json and patch files.
class WorldFolder {
public:
    explicit WorldFolder(const std::string& name) : root(tileFolder() / name) {
        std::filesystem::create_directories(root / "Terrain" / "Database");
        std::filesystem::create_directories(root / "Terrain" / "Patches");
    }
    void table(const std::string& json) const {
        std::ofstream(root / "Terrain" / "Database" / "alphaterrain.json", std::ios::trunc) << json;
    }
    void patch(const std::string& name, int cellsPerRow) const {
        const std::vector<uint8_t> bytes = makeTile(cellsPerRow);
        std::ofstream out(root / "Terrain" / "Patches" / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::filesystem::path root;
};

// What the generator logs while it lives.
class LogCapture {
public:
    LogCapture() {
        consolePrintfHook = [this](const char* format, const char* a) {
            char line[2048];
            std::snprintf(line, sizeof line, format, a);
            text += line;
        };
    }
    ~LogCapture() { resetGlobalHooks(); }
    std::string text;
};

std::string everyRegion(const std::string& patches) {
    std::string json = "{";
    const char* names[] = {"normal",   "desertFade", "desert",    "barrierS",  "barrierN", "barrierW",
                           "barrierE", "barrierSW",  "barrierSE", "barrierNW", "barrierNE"};
    for (const char* name : names) {
        json += std::string(json.size() > 1 ? "," : "") + "\"" + name + "\": " + patches;
    }
    return json + "}";
}

std::unique_ptr<AlphaTerrainGenerator> makeGenerator(const WorldFolder& folder, int32_t seed) {
    auto generator = std::make_unique<AlphaTerrainGenerator>(folder.root);
    generator->initialize();
    generator->setSeed(seed);
    return generator;
}

struct RegionCase {
    int cellX;
    int cellY;
    const char* region;
};

TEST(AlphaTerrainGeneratorTest, EachCellLiesInItsRing) {
    const RegionCase cases[] = {
        {7, 7, "normal"},        {-8, -8, "normal"},      {8, 0, "desertFade"},
        {-9, 0, "desertFade"},   {0, 9, "desertFade"},    {10, -10, "desert"},
        {-11, 3, "desert"},      {0, -12, "barrierS"},    {0, 11, "barrierN"},
        {-12, 0, "barrierW"},    {11, 0, "barrierE"},     {11, 11, "barrierNE"},
        {-12, -12, "barrierSW"}, {11, -12, "barrierSE"},  {-12, 11, "barrierNW"},
        {12, 0, "unreachable"},  {0, -13, "unreachable"}, {INT_MIN, INT_MAX, "unreachable"},
    };
    for (const RegionCase& c : cases) {
        EXPECT_EQ(AlphaTerrainGenerator::regionName(c.cellX, c.cellY), c.region)
            << c.cellX << ", " << c.cellY;
    }
}

// One patch of one cell in every region: every cell of the world shows that file's cell (0, 0);
// beyond the barrier ring there is nothing.
TEST(AlphaTerrainGeneratorTest, AOneCellPatchServesEveryCell) {
    const WorldFolder folder("one-cell");
    folder.patch("one.tile", 1);
    folder.table(everyRegion(R"([{"name": "one.tile", "size": 64}])"));
    const auto generator = makeGenerator(folder, 99);
    for (int cellY = -12; cellY < 12; ++cellY) {
        for (int cellX = -12; cellX < 12; ++cellX) {
            TerrainTileKey key{-1, -1, -1};
            ASSERT_TRUE(generator->findTile(cellX, cellY, key)) << cellX << ", " << cellY;
            EXPECT_EQ(key.cellX, 0);
            EXPECT_EQ(key.cellY, 0);
            EXPECT_EQ(generator->getTileNames().at(std::size_t(key.tileIndex)), "one.tile");
        }
    }
    TerrainTileKey key;
    EXPECT_FALSE(generator->findTile(12, 0, key));
    EXPECT_FALSE(generator->findTile(-13, -13, key));
    EXPECT_EQ(generator->getGridHeight(-768 - 2, 0, 0), 0.0f) << "no ground beyond the barrier";
    // Inside, the file's heights (those of file cell (0, 0)).
    EXPECT_EQ(generator->getGridHeight(64 * 3 + 6, 64 * -2 + 4, 0), height(0, 0, 0, 3, 2));
}

// With patches of one and of four cells, a 4 x 4 patch's sixteen cells share one file at their
// offsets in it, and the one-cell patches fill the rest. Keys stay inside their file.
TEST(AlphaTerrainGeneratorTest, FourCellPatchesShareOneFileAtTheirOffsets) {
    const WorldFolder folder("one-and-four");
    folder.patch("a1.tile", 1);
    folder.patch("b1.tile", 1);
    folder.patch("a4.tile", 4);
    folder.patch("b4.tile", 4);
    folder.table(R"({"normal": [{"name": "a1.tile", "size": 64}, {"name": "a4.tile", "size": 256},
                                {"name": "b1.tile", "size": 64}, {"name": "b4.tile", "size": 319}]})");
    for (const int32_t seed : {12345, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(seed);
        const auto generator = makeGenerator(folder, seed);
        std::map<std::pair<int, int>, std::set<int>> filesOfPatch;
        int fourCellCells = 0;
        for (int cellY = -8; cellY < 8; ++cellY) {
            for (int cellX = -8; cellX < 8; ++cellX) {
                TerrainTileKey key;
                ASSERT_TRUE(generator->findTile(cellX, cellY, key));
                const bool four = key.tileIndex == 1 || key.tileIndex == 3;
                if (!four) {
                    EXPECT_EQ(key.cellX, 0);
                    EXPECT_EQ(key.cellY, 0);
                    continue;
                }
                ++fourCellCells;
                const int originX = cellX - ((cellX % 4) + 4) % 4;
                const int originY = cellY - ((cellY % 4) + 4) % 4;
                EXPECT_EQ(key.cellX, cellX - originX);
                EXPECT_EQ(key.cellY, cellY - originY);
                filesOfPatch[{originX, originY}].insert(key.tileIndex);
            }
        }
        for (const auto& [origin, files] : filesOfPatch) {
            EXPECT_EQ(files.size(), 1u) << "patch at " << origin.first << ", " << origin.second;
        }
        // About 37 % of the 16 patches take four cells; each one fills all 16 of its cells.
        EXPECT_EQ(fourCellCells, int(filesOfPatch.size()) * 16);
        EXPECT_GT(filesOfPatch.size(), 0u);
        EXPECT_LT(filesOfPatch.size(), 16u);
    }
}

// Until the seed is set every size is unseeded, so every cell takes one-cell patches.
TEST(AlphaTerrainGeneratorTest, BeforeTheSeedEveryCellTakesOneCellPatches) {
    const WorldFolder folder("unseeded");
    folder.patch("a1.tile", 1);
    folder.patch("a4.tile", 4);
    folder.table(R"({"normal": [{"name": "a1.tile", "size": 64}, {"name": "a4.tile", "size": 256}]})");
    AlphaTerrainGenerator generator(folder.root);
    generator.initialize();
    for (int cell = -8; cell < 8; ++cell) {
        TerrainTileKey key;
        ASSERT_TRUE(generator.findTile(cell, -cell - 1, key));
        EXPECT_EQ(key, (TerrainTileKey{0, 0, 0}));
    }
}

// The same seed gives the same keys in every generator; another seed another layout. Seeds at
// the ends of the int range and hashes of far cells wrap instead of overflowing.
TEST(AlphaTerrainGeneratorTest, TheSeedAloneDecidesTheLayout) {
    const WorldFolder folder("layout");
    for (const char* name : {"a1.tile", "b1.tile", "c1.tile", "a4.tile", "b4.tile"}) {
        folder.patch(name, name[1] == '4' ? 4 : 1);
    }
    folder.table(everyRegion(R"([{"name": "a1.tile", "size": 64}, {"name": "b1.tile", "size": 64},
        {"name": "c1.tile", "size": 64}, {"name": "a4.tile", "size": 256}, {"name": "b4.tile", "size": 256}])"));
    const auto layout = [&](int32_t seed) {
        const auto generator = makeGenerator(folder, seed);
        std::vector<TerrainTileKey> keys;
        for (int cellY = -12; cellY < 12; ++cellY) {
            for (int cellX = -12; cellX < 12; ++cellX) {
                TerrainTileKey key;
                EXPECT_TRUE(generator->findTile(cellX, cellY, key));
                keys.push_back(key);
            }
        }
        return keys;
    };
    for (const int32_t seed : {INT_MIN, -1, 0, 12345, INT_MAX}) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(layout(seed), layout(seed));
        EXPECT_NE(layout(seed), layout(int32_t(uint32_t(seed) + 1u)));
    }
}

struct HashCase {
    int32_t seed;
    int32_t x;
    int32_t y;
    int32_t hash;
};

// The noise's hash is fixed bits for every input: saves and hosts carry any seed.
TEST(AlphaTerrainGeneratorTest, TheHashWrapsToTheSameBitsForEveryInput) {
    const HashCase cases[] = {
        {0, 0, 0, 0},
        {12345, 3, -7, 916750659},
        {INT_MIN, INT_MIN, INT_MAX, 419247729},
        {INT_MAX, -1, INT_MIN, 1471586685},
        {-1, 1, 1, 688402381},
    };
    for (const HashCase& c : cases) {
        const Noise2D noise(c.seed);
        EXPECT_EQ(noise.hash(c.x, c.y), c.hash) << c.seed << " " << c.x << " " << c.y;
        const float value = noise.value(float(c.x) + 0.25f, float(c.y) - 0.5f);
        EXPECT_GE(value, -1.0f);
        EXPECT_LE(value, 1.0f);
    }
}

struct FadeCase {
    int x;
    int y;
    uint32_t color;
    uint32_t sandWeight;
};

// Between 512 and 640 units the ground's colour and first material weight fade toward sand;
// from 640 on the colour is sand without reading a tile and the weight is full.
TEST(AlphaTerrainGeneratorTest, ColourAndMaterialFadeIntoDesert) {
    const WorldFolder folder("fade");
    folder.patch("one.tile", 1);
    folder.table(everyRegion(R"([{"name": "one.tile", "size": 64}])"));
    const auto generator = makeGenerator(folder, 5);
    // The tile's colour at a grid point: blue byte 0, green = row, red = column.
    const auto tileColor = [](int x, int y) {
        const int column = ((x % 64) + 64) % 64 / 2;
        const int row = ((y % 64) + 64) % 64 / 2;
        return color(0, 0, column, row);
    };
    const auto fade = [&](int x, int y, float g) {
        const uint32_t c = tileColor(x, y);
        uint32_t out = c & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const float own = float((c >> shift) & 0xFFu);
            const float sand = float((0xFF6FABFFu >> shift) & 0xFFu);
            out |= uint32_t(int(own * (1.0f - g)) + int(sand * g)) << shift;
        }
        return out;
    };
    const auto weight = [](int x, int) { return uint32_t(((x % 64) + 64) % 64); }; // column of the material
    const FadeCase cases[] = {
        {0, 0, tileColor(0, 0), weight(0, 0)},
        {512, 2, tileColor(512, 2), weight(512, 2)},
        {600, 0, fade(600, 0, 0.6875f), std::min(255u, weight(600, 0) + 175u)},
        {-576, 30, fade(-576, 30, 0.5f), weight(-576, 30) + 127u},
        {0, 576, fade(0, 576, 0.5f), weight(0, 576) + 127u},
        {638, -638, fade(638, -638, 126.0f / 128.0f), 255u},
        {640, 0, 0xFF6FABFFu, 255u},
        {-700, 100, 0xFF6FABFFu, 255u},
        {INT_MIN, 0, 0xFF6FABFFu, 255u},
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(generator->getGridColor(c.x, c.y, 0), c.color);
        uint32_t word0 = 0;
        uint32_t word1 = 0;
        generator->getGridMaterial(c.x, c.y, 0, word0, word1);
        EXPECT_EQ(word0 & 0xFFu, c.sandWeight);
    }
}

// Clutter thins out between 512 and 640 units (half units 1024..1280) and is gone at 640;
// inside 512 every byte is the tile's.
TEST(AlphaTerrainGeneratorTest, ClutterThinsOutTowardTheDesert) {
    const WorldFolder folder("clutter");
    folder.patch("one.tile", 1);
    folder.table(everyRegion(R"([{"name": "one.tile", "size": 64}])"));
    const auto generator = makeGenerator(folder, 5);
    const auto tileClutter = [](int x2, int y2) {
        return clutter(0, 0, ((x2 % 128) + 128) % 128, ((y2 % 128) + 128) % 128);
    };
    int kept = 0;
    int removed = 0;
    for (int y2 = -40; y2 < 40; ++y2) {
        EXPECT_EQ(generator->getClutterType(1020, y2), tileClutter(1020, y2));
        EXPECT_EQ(generator->getClutterType(y2, -1025), tileClutter(y2, -1025)) << "c = 512 is inside";
        EXPECT_EQ(generator->getClutterType(1280, y2), 255) << "at 640 nothing is left";
        const uint8_t middle = generator->getClutterType(1152, y2);
        (middle == 255 ? removed : kept) += 1;
        if (middle != 255) {
            EXPECT_EQ(middle, tileClutter(1152, y2));
        }
    }
    EXPECT_GT(kept, 10);
    EXPECT_GT(removed, 10);
}

struct TableCase {
    const char* name;
    std::string json;
    // Logged text that must appear ("" for none).
    const char* logged;
    // Regions the table keeps.
    std::size_t regions;
    // Cell (0, 0) has terrain.
    bool centre;
};

std::string manyRegions(int count) {
    std::string json = "{";
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "r%02d", i);
        json += std::string(i ? "," : "") + "\"" + name + "\": [{\"name\": \"one.tile\", \"size\": 64}]";
    }
    return json + ", \"normal\": [{\"name\": \"one.tile\", \"size\": 64}]}";
}

std::string manySizes(int count) {
    std::string json = "{\"normal\": [";
    for (int i = 0; i < count; ++i) {
        json += std::string(i ? "," : "") +
                "{\"name\": \"one.tile\", \"size\": " + std::to_string(64 * (i + 1)) + "}";
    }
    return json + "]}";
}

// The table is data from a file: entries that seeding or the layout cannot serve are skipped
// with a logged line, a table that does not parse leaves the world without patches, and none of
// it stops the generator.
TEST(AlphaTerrainGeneratorTest, ThePatchTableRefusesWhatItCannotServe) {
    const TableCase cases[] = {
        {"well formed", R"({"normal": [{"name": "one.tile", "size": 64}]})", "", 1, true},
        {"size 0 would divide by zero", R"({"normal": [{"name": "one.tile", "size": 0}]})", "\"size\"", 1,
         false},
        {"size 63", R"({"normal": [{"name": "one.tile", "size": 63}]})", "\"size\"", 1, false},
        {"negative size", R"({"normal": [{"name": "one.tile", "size": -64}]})", "\"size\"", 1, false},
        {"size as text", R"({"normal": [{"name": "one.tile", "size": "64"}]})", "\"size\"", 1, false},
        {"huge size", R"({"normal": [{"name": "one.tile", "size": 2147483647}]})", "", 1, true},
        {"no name", R"({"normal": [{"size": 64}]})", "\"name\"", 1, false},
        {"a path for a name", R"({"normal": [{"name": "../one.tile", "size": 64}]})", "\"name\"", 1, false},
        {"region not an array", R"({"normal": {"name": "one.tile"}, "desert": 5})", "not an array", 2, false},
        {"entry not an object", R"({"normal": [7, null, {"name": "one.tile", "size": 64}]})", "entry 0", 1,
         true},
        {"33 regions", manyRegions(32), "region \"r31\"", 32, true},
        {"9 sizes", manySizes(9), "at most 8 patch sizes", 1, true},
        {"syntax error", R"({"normal": [)", "Failed to parse terrain patches: ", 0, false},
        {"not an object", R"([1, 2])", "Failed to parse terrain patches: ", 0, false},
        {"empty", "", "", 0, false},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WorldFolder folder("table");
        folder.patch("one.tile", 1);
        folder.table(c.json);
        LogCapture log;
        const auto generator = makeGenerator(folder, 77);
        if (*c.logged != '\0') {
            EXPECT_NE(log.text.find(c.logged), std::string::npos) << log.text;
        } else {
            EXPECT_EQ(log.text, "");
        }
        EXPECT_EQ(generator->getRegions().size(), c.regions);
        TerrainTileKey key;
        EXPECT_EQ(generator->findTile(0, 0, key), c.centre);
        // Every query answers, with or without terrain.
        EXPECT_EQ(generator->getGridHeight(0, 0, 0), c.centre ? height(0, 0, 0, 0, 0) : 0.0f);
        generator->getGridColor(600, 0, 1);
        generator->getClutterType(1100, 3);
        for (int cell = -13; cell < 13; ++cell) {
            generator->findTile(cell, cell, key);
        }
    }
}

// A missing table leaves the world without patches, and says nothing.
TEST(AlphaTerrainGeneratorTest, WithoutATableThereIsNoTerrain) {
    const WorldFolder folder("missing");
    std::filesystem::remove(folder.root / "Terrain" / "Database" / "alphaterrain.json");
    LogCapture log;
    const auto generator = makeGenerator(folder, 1);
    EXPECT_EQ(log.text, "");
    EXPECT_TRUE(generator->getTileNames().empty());
    EXPECT_EQ(generator->getGridHeight(10, 10, 0), 0.0f);
    EXPECT_EQ(generator->getGridColor(10, 10, 0), 0xFFFFFFFFu);
    EXPECT_EQ(generator->getGridColor(700, 10, 0), 0xFF6FABFFu) << "the fades still apply";
}

} // namespace
