#include "terrain/AlphaTerrainGenerator.h"
#include "terrain/FlatTerrainGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The flat world is level everywhere.
TEST(FlatTerrainGeneratorTest, IsLevelAtZeroEverywhere) {
    const FlatTerrainGenerator flat;
    for (float x = -1000.0f; x <= 1000.0f; x += 125.0f) {
        EXPECT_EQ(flat.getHeight(x, -x * 0.5f), 0.0f);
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
            const float h = generator.getHeight(x, y);
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
            steepest = std::max(steepest, std::abs(generator.getHeight(x + 1.0f, y) - h));
            steepest = std::max(steepest, std::abs(generator.getHeight(x, y + 1.0f) - h));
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
        EXPECT_EQ(first.getHeight(x, y), second.getHeight(x, y)) << x << ", " << y;
        differences += std::abs(first.getHeight(x, y) - other.getHeight(x, y)) > 0.1f ? 1 : 0;
    });
    EXPECT_GT(differences, 500);
}

} // namespace
