#include "terrain/generation/AlphaTerrainGenerator.h"
#include "terrain/generation/FlatTerrainGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The flat world is a level plain of sand everywhere, at every lod, without clutter or assets;
// its blended colour is white while its grid colour is sand.
TEST(FlatTerrainGeneratorTest, AnswersEveryQueryWithThePlain) {
    FlatTerrainGenerator flat;
    for (const int v : {-100000, -65, -64, -1, 0, 1, 63, 64, 99999}) {
        for (const int lod : {0, 3, 5}) {
            SCOPED_TRACE(testing::Message() << v << " lod " << lod);
            const float f = float(v) + 0.5f;
            EXPECT_EQ(flat.getHeight(f, -f, lod), 0.0f);
            EXPECT_EQ(flat.getGridHeight(v, -v, lod), 0.0f);
            EXPECT_EQ(flat.getSeamHeight(v, v, lod), 0.0f);
            for (const Ogre::Vector3& normal :
                 {flat.getNormal(f, f, lod), flat.getGridNormal(v, v, lod), flat.getSeamNormal(v, -v, lod)}) {
                EXPECT_EQ(normal, Ogre::Vector3::UNIT_Z);
            }
            EXPECT_EQ(flat.getColor(f, f, lod), 0xFFFFFFFFu);
            EXPECT_EQ(flat.getGridColor(v, v, lod), 0xFF6FABFFu);
            uint32_t word0 = 7;
            uint32_t word1 = 7;
            flat.getGridMaterial(v, -v, lod, word0, word1);
            EXPECT_EQ(word0, 255u);
            EXPECT_EQ(word1, 0u);
            EXPECT_EQ(flat.getClutterType(v, v), 255);
            EXPECT_TRUE(flat.getAssets(v, v, lod % 4).empty());
            EXPECT_TRUE(flat.getBlueprintPlacements(v, v).empty());
        }
    }
}

// Heights on a grid over the playing area and a little beyond.
template <typename F>
void forGrid(float step, F&& f) {
    for (float y = -800.0f; y <= 800.0f; y += step) {
        for (float x = -800.0f; x <= 800.0f; x += step) {
            f(x, y);
        }
    }
}

// Gentle hills within 0 and the highest ground, level around the centre where players start,
// without steps between neighbouring points.
TEST(AlphaTerrainGeneratorTest, HillsAreGentleBoundedAndLevelAtTheCentre) {
    for (const int seed : {0, 1, -5, 123456789}) {
        SCOPED_TRACE(seed);
        AlphaTerrainGenerator generator;
        generator.loadTerrainPatches();
        generator.setSeed(seed);
        float lowest = 1e9f;
        float highest = -1e9f;
        float steepest = 0.0f;
        forGrid(4.0f, [&](float x, float y) {
            const float h = generator.getHeight(x, y, 0);
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
            steepest = std::max(steepest, std::abs(generator.getHeight(x + 1.0f, y, 0) - h));
            steepest = std::max(steepest, std::abs(generator.getHeight(x, y + 1.0f, 0) - h));
            if (std::sqrt(x * x + y * y) <= AlphaTerrainGenerator::LevelRadius) {
                EXPECT_EQ(h, 0.0f) << x << ", " << y;
            }
        });
        EXPECT_GE(lowest, 0.0f);
        EXPECT_LE(highest, AlphaTerrainGenerator::MaxHillHeight);
        EXPECT_GT(highest, 1.0f) << "there are hills";
        EXPECT_LT(steepest, 0.25f) << "a slope below 1 in 4";
    }
}

// The same seed makes the same ground in every generator; other seeds other ground.
TEST(AlphaTerrainGeneratorTest, TheSeedAloneDecidesTheGround) {
    AlphaTerrainGenerator first;
    first.setSeed(77);
    AlphaTerrainGenerator second;
    second.setSeed(3);
    second.setSeed(77);
    AlphaTerrainGenerator other;
    other.setSeed(78);
    int differences = 0;
    forGrid(50.0f, [&](float x, float y) {
        EXPECT_EQ(first.getHeight(x, y, 0), second.getHeight(x, y, 0)) << x << ", " << y;
        differences += std::abs(first.getHeight(x, y, 0) - other.getHeight(x, y, 0)) > 0.1f ? 1 : 0;
    });
    EXPECT_GT(differences, 500);
}

} // namespace
