#include "TileFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace tilefixture;

namespace {

// A 6 x 6 tile centred on the origin: world cell c shows file cell c + 3.
class TileTerrainGeneratorTest : public testing::Test {
protected:
    static void SetUpTestSuite() { path = new std::string(writeFile("six.tile", makeTile(6))); }
    static void TearDownTestSuite() { delete path; }

    static std::string* path;
    CountingGenerator generator{*path, 6, 6};
};

std::string* TileTerrainGeneratorTest::path = nullptr;

// Grid queries answer for the cell holding the point (floor of v / 64, also below zero), at the
// sample of that cell the coordinate names.
TEST_F(TileTerrainGeneratorTest, GridQueriesReadTheSampleOfTheCellHoldingThePoint) {
    struct Case {
        int x, y, lod;
        int fileX, fileY, column, row;
    };
    const Case cases[] = {
        {0, 0, 0, 3, 3, 0, 0},     {-64, 0, 0, 2, 3, 0, 0},    {64, 0, 0, 4, 3, 0, 0},
        {-2, -2, 0, 2, 2, 31, 31}, {62, 2, 0, 3, 3, 31, 1},    {-192, 128, 1, 0, 5, 0, 0},
        {-60, 40, 2, 2, 3, 1, 5},  {-64, -128, 5, 2, 1, 0, 0}, {100, -100, 1, 4, 1, 9, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " lod " << c.lod);
        EXPECT_EQ(generator.getGridHeight(c.x, c.y, c.lod), height(c.fileX, c.fileY, c.lod, c.column, c.row));
        EXPECT_EQ(generator.getGridColor(c.x, c.y, c.lod), color(c.fileX, c.fileY, c.column, c.row));
    }
    // Materials have twice the samples: x = -1 is the last column of cell -1.
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    generator.getGridMaterial(-1, 0, 0, word0, word1);
    EXPECT_EQ(word0, material(2, 3, 63, 0));
    EXPECT_EQ(word1, 0u);
    generator.getGridMaterial(68, -8, 2, word0, word1);
    EXPECT_EQ(word0, material(4, 2, 1, 14));
    EXPECT_EQ(word1, 2u);
    // Clutter at half units: x2 = -1 is the last column of cell -1.
    EXPECT_EQ(generator.getClutterType(-1, 0), clutter(2, 3, 127, 0));
    EXPECT_EQ(generator.getClutterType(128, -129), clutter(4, 1, 0, 127));
}

// getHeight returns the sample at exact grid points, negative ones included, and blends the four
// around it between them; getColor blends the colours the same way, getNormal the normals.
TEST_F(TileTerrainGeneratorTest, HeightColourAndNormalBlendTheGrid) {
    for (const int lod : {0, 1, 3, 5}) {
        const int s = 2 << lod;
        for (const int x : {-3 * s, -s, 0, s, 5 * s}) {
            for (const int y : {-2 * s, 0, 7 * s}) {
                SCOPED_TRACE(testing::Message() << x << ", " << y << " lod " << lod);
                EXPECT_EQ(generator.getHeight(float(x), float(y), lod), generator.getGridHeight(x, y, lod));
                EXPECT_EQ(generator.getColor(float(x), float(y), lod), generator.getGridColor(x, y, lod));
            }
        }
    }
    // A quarter of the way from column 4 to 5 of cell (3, 3), halfway from row 2 to 3.
    const float expected = height(3, 3, 0, 4, 2) * 0.75f * 0.5f + height(3, 3, 0, 5, 2) * 0.25f * 0.5f +
                           height(3, 3, 0, 4, 3) * 0.75f * 0.5f + height(3, 3, 0, 5, 3) * 0.25f * 0.5f;
    EXPECT_FLOAT_EQ(generator.getHeight(8.5f, 5.0f, 0), expected);
    // Between -2 and 0 the height blends the last column of cell -1 with the first of cell 0.
    EXPECT_FLOAT_EQ(generator.getHeight(-1.0f, 0.0f, 0),
                    (height(2, 3, 0, 31, 0) + height(3, 3, 0, 0, 0)) * 0.5f);
    // Colours blend channel by channel: the low byte (column) halfway from 4 to 5 rounds to 5.
    EXPECT_EQ(generator.getColor(9.0f, 4.0f, 0) & 0xFFu, 5u);
    EXPECT_EQ(generator.getColor(9.0f, 4.0f, 0) >> 8, color(3, 3, 4, 2) >> 8);
    // Inside a cell the height rises 1 per sample along x (spacing 2 << lod) and 0.5 along y:
    // the normal takes twice the spacing as its run.
    for (const int lod : {0, 2}) {
        const float c = float(4 << lod);
        const float dx = 2.0f * 1.0f / float(2 << lod);
        const float dy = 2.0f * 0.5f / float(2 << lod);
        const Ogre::Vector3 expectedNormal = Ogre::Vector3(-c * dx, -c * dy, c * c).normalisedCopy();
        const int s = 2 << lod;
        const Ogre::Vector3 normal = generator.getGridNormal(4 * s, 4 * s, lod);
        EXPECT_NEAR(normal.x, expectedNormal.x, 1e-5f);
        EXPECT_NEAR(normal.y, expectedNormal.y, 1e-5f);
        EXPECT_NEAR(normal.z, expectedNormal.z, 1e-5f);
        const Ogre::Vector3 blended = generator.getNormal(float(4 * s) + 0.5f, float(4 * s), lod);
        EXPECT_NEAR(blended.x, expectedNormal.x, 1e-5f);
    }
}

// Points the next coarser lod has give the plain sample; the others the mean of their
// neighbours on the coarser grid's edge (or of the four diagonals), 0.001 above.
TEST_F(TileTerrainGeneratorTest, SeamHeightsLieOnTheCoarserGrid) {
    for (const int lod : {0, 1, 4}) {
        const int c = 2 << lod;
        const int d = 4 << lod;
        for (const int x : {0, -d, 3 * d}) {
            for (const int y : {0, -2 * d, d}) {
                SCOPED_TRACE(testing::Message() << x << ", " << y << " lod " << lod);
                auto h = [&](int px, int py) { return generator.getGridHeight(px, py, lod); };
                EXPECT_EQ(generator.getSeamHeight(x, y, lod), h(x, y));
                EXPECT_FLOAT_EQ(generator.getSeamHeight(x + c, y, lod),
                                (h(x, y) + h(x + d, y)) * 0.5f + 0.001f);
                EXPECT_FLOAT_EQ(generator.getSeamHeight(x, y + c, lod),
                                (h(x, y) + h(x, y + d)) * 0.5f + 0.001f);
                EXPECT_FLOAT_EQ(generator.getSeamHeight(x + c, y + c, lod),
                                (h(x, y) + h(x + d, y) + h(x, y + d) + h(x + d, y + d)) * 0.25f + 0.001f);
                const Ogre::Vector3 seam = generator.getSeamNormal(x + c, y, lod);
                const Ogre::Vector3 mean =
                    (generator.getGridNormal(x, y, lod) + generator.getGridNormal(x + d, y, lod)) * 0.5f;
                EXPECT_NEAR(seam.distance(mean), 0.0f, 1e-6f);
            }
        }
    }
}

// A patch's samples are what the single queries answer there, bit for bit, at every lod: inside
// a cell, across cell borders and below zero, reaching past the tile's edge (cells without
// terrain), off the lod's grid, and far out.
TEST_F(TileTerrainGeneratorTest, PatchSamplesAreTheSingleQueriesAnswersBitForBit) {
    struct Case {
        int x, y, lod, side;
    };
    const Case cases[] = {
        {0, 0, 0, 17},      {-34, 30, 0, 17},         {62, -2, 0, 17},       {-96, -96, 1, 17},
        {-192, 64, 2, 17},  {64, 64, 3, 17},          {-1024, -1024, 5, 17}, {1, 3, 0, 17},
        {-256, -256, 4, 5}, {(1 << 30) - 8, 0, 0, 9}, {2, -2, 0, 1},
    };
    const auto bits = [](const auto& value) {
        std::vector<uint8_t> raw(sizeof value);
        std::memcpy(raw.data(), &value, sizeof value);
        return raw;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " lod " << c.lod);
        CountingGenerator pointwise(*path, 6, 6);
        CountingGenerator patch(*path, 6, 6);
        std::vector<TerrainPatchSample> expected(std::size_t(c.side * c.side));
        std::vector<TerrainPatchSample> samples(expected.size());
        pointwise.ITerrainGenerator::getPatchSamples(c.x, c.y, c.lod, c.side, expected.data());
        patch.getPatchSamples(c.x, c.y, c.lod, c.side, samples.data());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "point " << i);
            const TerrainPatchSample& a = samples[i];
            const TerrainPatchSample& b = expected[i];
            EXPECT_EQ(bits(a.height), bits(b.height));
            EXPECT_EQ(bits(a.seamHeight), bits(b.seamHeight));
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(bits(a.normal[k]), bits(b.normal[k])) << "normal " << k;
                EXPECT_EQ(bits(a.seamNormal[k]), bits(b.seamNormal[k])) << "seam normal " << k;
            }
            EXPECT_EQ(a.colour, b.colour);
        }
    }
}

// A cell answered from memory is still the cell asked: walking back and forth between cells,
// and after the cache was emptied, every grid query reads its own cell's sample.
TEST_F(TileTerrainGeneratorTest, RepeatedQueriesAcrossCellsReadTheCellAsked) {
    const int xs[] = {0, 2, -2, 64, 62, -64, 0, 130, -130};
    for (int round = 0; round < 2; ++round) {
        for (const int x : xs) {
            SCOPED_TRACE(testing::Message() << x << " round " << round);
            const int cell = x >= 0 ? x / 64 : -((-x + 63) / 64);
            const int column = (x - cell * 64) / 2;
            EXPECT_EQ(generator.getGridHeight(x, 6, 0), height(cell + 3, 3, 0, column, 3));
            EXPECT_EQ(generator.getGridColor(x, 6, 0), color(cell + 3, 3, column, 3));
            uint32_t word0 = 0;
            uint32_t word1 = 0;
            generator.getGridMaterial(x, 6, 0, word0, word1);
            EXPECT_EQ(word0, material(cell + 3, 3, column * 2, 6));
        }
        generator.clearCache();
    }
}

// The list of asset lod L holds the records of asset lods L..3, L's first; beyond 3 there are
// none. Records keep their names, positions, scales and variables.
TEST_F(TileTerrainGeneratorTest, AssetsOfALodIncludeTheCoarserOnes) {
    const std::vector<std::vector<std::string>> expected = {
        {"a0.0", "a1.0", "a1.1", "a2.0", "a2.1", "a2.2", "a3.0", "a3.1", "a3.2", "a3.3"},
        {"a1.0", "a1.1", "a2.0", "a2.1", "a2.2", "a3.0", "a3.1", "a3.2", "a3.3"},
        {"a2.0", "a2.1", "a2.2", "a3.0", "a3.1", "a3.2", "a3.3"},
        {"a3.0", "a3.1", "a3.2", "a3.3"},
    };
    for (int lod = 0; lod < 4; ++lod) {
        SCOPED_TRACE(lod);
        const auto& assets = generator.getAssets(-2, 1, lod);
        std::vector<std::string> names;
        for (const TerrainAssetInstance& asset : assets) {
            names.push_back(asset.name);
        }
        EXPECT_EQ(names, expected[std::size_t(lod)]);
    }
    const auto& assets = generator.getAssets(-2, 1, 2);
    ASSERT_EQ(assets.size(), 7u);
    EXPECT_EQ(assets[1].position, Ogre::Vector3(1.0f, 4.0f, 1.0f));
    EXPECT_EQ(assets[1].scale, 3.0f);
    EXPECT_EQ(assets[1].rotation, Ogre::Quaternion::IDENTITY);
    EXPECT_EQ(assets[1].variables.at("colour"), 0xFF00FF01u);
    const int opens = generator.opens;
    for (const int lod : {4, 7, -1}) {
        EXPECT_TRUE(generator.getAssets(-2, 1, lod).empty()) << lod;
    }
    EXPECT_EQ(generator.opens, opens) << "an asset lod beyond 3 reads nothing";
}

// Placements come from cells that have them; a cell without placement block has an empty list,
// which is kept like any other (no second read).
TEST_F(TileTerrainGeneratorTest, PlacementsAndCellsWithoutThem) {
    const auto& placements = generator.getBlueprintPlacements(-3, 2);
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].name, "house5");
    EXPECT_EQ(placements[0].position, Ogre::Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(generator.getBlueprintPlacements(0, 0).empty());
    const int opens = generator.opens;
    EXPECT_TRUE(generator.getBlueprintPlacements(0, 0).empty());
    EXPECT_EQ(generator.getBlueprintPlacements(-3, 2).size(), 1u);
    EXPECT_EQ(generator.opens, opens);
}

// A lod outside 0..5 gives the empty results and reads nothing.
TEST_F(TileTerrainGeneratorTest, ALodOutsideTheRangeGivesTheEmptyResult) {
    for (const int lod : {-1, 6, 31, 1000}) {
        SCOPED_TRACE(lod);
        EXPECT_EQ(generator.getHeight(8.0f, 8.0f, lod), 0.0f);
        EXPECT_EQ(generator.getGridHeight(8, 8, lod), 0.0f);
        EXPECT_EQ(generator.getSeamHeight(8, 8, lod), 0.0f);
        EXPECT_EQ(generator.getGridColor(8, 8, lod), 0xFFFFFFFFu);
        EXPECT_EQ(generator.getColor(8.0f, 8.0f, lod), 0xFFFFFFFFu);
        EXPECT_EQ(generator.getGridNormal(8, 8, lod), Ogre::Vector3::UNIT_Z);
        EXPECT_EQ(generator.getSeamNormal(8, 8, lod), Ogre::Vector3::UNIT_Z);
        uint32_t word0 = 1;
        uint32_t word1 = 1;
        generator.getGridMaterial(8, 8, lod, word0, word1);
        EXPECT_EQ(word0 | word1, 0u);
    }
    EXPECT_EQ(generator.opens, 0);
}

// Coordinates at the ends of int and float (NaN included) answer as a cell without tile: no
// arithmetic on them overflows.
TEST_F(TileTerrainGeneratorTest, CoordinatesFarOutsideAnswerEmpty) {
    for (const int v : {INT_MIN, INT_MIN + 1, -(1 << 30) - 1, (1 << 30) + 1, INT_MAX}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(generator.getGridHeight(v, 0, 0), 0.0f);
        EXPECT_EQ(generator.getSeamHeight(v, v, 5), 0.0f);
        EXPECT_EQ(generator.getSeamNormal(0, v, 0), Ogre::Vector3::UNIT_Z);
        EXPECT_EQ(generator.getGridNormal(v, 0, 1), Ogre::Vector3::UNIT_Z);
        EXPECT_EQ(generator.getClutterType(v, v), 255);
        EXPECT_TRUE(generator.getAssets(v, v, 0).empty());
    }
    for (const float f : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f, -3e9f}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(generator.getHeight(f, 0.0f, 0), 0.0f);
        EXPECT_EQ(generator.getColor(0.0f, f, 2), 0xFFFFFFFFu);
        EXPECT_EQ(generator.getNormal(f, f, 5), Ogre::Vector3::UNIT_Z);
    }
    EXPECT_EQ(generator.opens, 0);
}

// An asset or placement record holding a value that is not finite (a damaged or hostile tile)
// is refused as a cut-off record is: that cell gives no assets (placements), the next cell of
// the same tile gives all of its own.
TEST(TileRecordsTest, NonFiniteAssetAndPlacementValuesAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<void(TileCellData&)> spoil;
        bool placement;
    };
    const Case cases[] = {
        {"scale", [&](TileCellData& cell) { cell.assets[1][0].scale = nan; }, false},
        {"position", [&](TileCellData& cell) { cell.assets[0][0].position[0] = inf; }, false},
        {"rotation", [&](TileCellData& cell) { cell.assets[3][2].rotation[3] = -inf; }, false},
        {"placement position", [&](TileCellData& cell) { cell.placements[0].position[2] = nan; }, true},
        {"placement rotation", [&](TileCellData& cell) { cell.placements[0].rotation[1] = inf; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileWriter writer(2);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                fillCell(writer.cell(x, y), x, y);
            }
        }
        c.spoil(writer.cell(0, 0));
        // File cell (x, y) is world cell (x - 1, y - 1).
        CountingGenerator generator(writeFile(std::string(c.name) + ".tile", writer.write()), 2, 2);
        if (c.placement) {
            EXPECT_TRUE(generator.getBlueprintPlacements(-1, -1).empty());
            EXPECT_EQ(generator.getBlueprintPlacements(-1, 0).size(), 1u);
        } else {
            EXPECT_TRUE(generator.getAssets(-1, -1, 0).empty());
            EXPECT_EQ(generator.getAssets(0, -1, 0).size(), 10u);
        }
    }
}

// A cache hit reads no file. The 34th cell of one lod empties that lod's height cache (which then
// holds only the 34th); other lods and kinds keep theirs.
TEST_F(TileTerrainGeneratorTest, TheHeightCacheOfALodIsEmptiedAfter33Cells) {
    std::vector<std::pair<int, int>> cells;
    for (int y = -3; y < 3; ++y) {
        for (int x = -3; x < 3; ++x) {
            cells.emplace_back(x, y);
        }
    }
    generator.getGridHeight(0, 0, 1);
    generator.getClutterType(0, 0);
    for (std::size_t i = 0; i < 34; ++i) {
        generator.getGridHeight(cells[i].first * 64, cells[i].second * 64, 0);
    }
    EXPECT_EQ(generator.opens, 36);
    const auto opensFor = [&](auto query) {
        const int before = generator.opens;
        query();
        return generator.opens - before;
    };
    EXPECT_EQ(opensFor([&] {
                  generator.getHeight(float(cells[33].first * 64) + 3.0f, float(cells[33].second * 64), 0);
              }),
              0)
        << "the 34th is kept";
    EXPECT_EQ(opensFor([&] { generator.getGridHeight(0, 0, 1); }), 0) << "another lod keeps its cache";
    EXPECT_EQ(opensFor([&] { generator.getClutterType(0, 0); }), 0) << "another kind keeps its cache";
    EXPECT_EQ(opensFor([&] { generator.getGridColor(cells[0].first * 64, cells[0].second * 64, 0); }), 1)
        << "the first was dropped";
    EXPECT_EQ(opensFor([&] { generator.getGridHeight(cells[33].first * 64, cells[33].second * 64, 0); }), 0);
    generator.clearCache();
    EXPECT_EQ(opensFor([&] { generator.getGridHeight(0, 0, 1); }), 1) << "cleared";
    EXPECT_EQ(generator.finds, 34) << "the cell keys stay through clearCache";
}

// The key cache keeps the 64 most recently used cells: the 65th drops the least recently used.
TEST(TileKeyCacheTest, The65thCellDropsTheLeastRecentlyUsed) {
    CountingGenerator generator(writeFile("keys.tile", TileWriter(1).write()), 20, 20);
    std::vector<std::pair<int, int>> cells;
    for (int i = 0; i < 65; ++i) {
        cells.emplace_back(i % 10 - 10, i / 10 - 10);
    }
    for (int i = 0; i < 64; ++i) {
        generator.getClutterType(cells[i].first * 128, cells[i].second * 128);
    }
    EXPECT_EQ(generator.finds, 64);
    generator.getBlueprintPlacements(cells[0].first, cells[0].second); // now the most recent
    EXPECT_EQ(generator.finds, 64);
    generator.getGridHeight(cells[64].first * 64, cells[64].second * 64, 0);
    EXPECT_EQ(generator.finds, 65);
    generator.getClutterType(cells[0].first * 128, cells[0].second * 128);
    EXPECT_EQ(generator.finds, 65) << "the used one stays";
    generator.getClutterType(cells[1].first * 128, cells[1].second * 128);
    EXPECT_EQ(generator.finds, 66) << "the least recently used was dropped";
}

// The menu generator maps cells [-w/2, w/2) x [-h/2, h/2) onto the file; an odd width leaves the
// file's last column unused; cells outside give the empty results without reading.
TEST(MenuTerrainGeneratorTest, MapsTheCentredSquareOntoTheFile) {
    const std::string path = writeFile("menu.tile", makeTile(5));
    CountingGenerator generator(path, 5, 4);
    struct Case {
        int cellX, cellY;
        bool inside;
        int fileX, fileY;
    };
    const Case cases[] = {{-2, -2, true, 0, 0}, {1, 1, true, 3, 3},   {0, 0, true, 2, 2},
                          {2, 0, false, 0, 0},  {-3, 0, false, 0, 0}, {0, 2, false, 0, 0},
                          {0, -3, false, 0, 0}, {-2, 1, true, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cellX << ", " << c.cellY);
        const int opens = generator.opens;
        const float h = generator.getGridHeight(c.cellX * 64 + 4, c.cellY * 64, 0);
        if (c.inside) {
            EXPECT_EQ(h, height(c.fileX, c.fileY, 0, 2, 0));
            EXPECT_EQ(generator.getBlueprintPlacements(c.cellX, c.cellY).empty(), c.fileX != 0);
        } else {
            EXPECT_EQ(h, 0.0f);
            EXPECT_EQ(generator.getGridColor(c.cellX * 64, c.cellY * 64, 0), 0xFFFFFFFFu);
            EXPECT_EQ(generator.getClutterType(c.cellX * 128, c.cellY * 128), 255);
            EXPECT_TRUE(generator.getAssets(c.cellX, c.cellY, 0).empty());
            EXPECT_EQ(generator.opens, opens);
        }
    }
}

} // namespace
