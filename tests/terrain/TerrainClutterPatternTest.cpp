// The ground clutter's scatter pattern at each "Foliage" level and the instances of one cell.
#include "terrain/generation/TerrainClutterPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// Levels 0 to 4 have their own point counts. A level below the table acts as 0 and one above it as
// 4, so 5 and 1000 both give 3056.
TEST(TerrainClutterPattern, PointsPerFoliageLevelWithLevelsOutsideTheTableClamped) {
    struct Case {
        int foliage;
        size_t points;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 490}, Case{2, 1099}, Case{3, 1961}, Case{4, 3056}, Case{-3, 0},
                          Case{5, 3056}, Case{1000, 3056}}) {
        TerrainClutterPattern pattern;
        pattern.build(c.foliage);
        EXPECT_EQ(pattern.getPoints().size(), c.points) << c.foliage;
        for (const ClutterFloatPos& point : pattern.getPoints()) {
            // The bounds are strict on both sides, so no point lies on the border that two
            // neighbouring 32-unit cells share.
            ASSERT_GT(point.x, 0.0f);
            ASSERT_LT(point.x, 32.0f);
            ASSERT_GT(point.y, 0.0f);
            ASSERT_LT(point.y, 32.0f);
        }
    }
}

// The map names type 0, 1, none (-1, the generator's 255), and types 2 and 7 that the list of
// two kinds lacks, by the pattern point's index.
TEST(TerrainClutterPattern, ACellHoldsOnlyKindsTheListHas) {
    TerrainClutterPattern pattern;
    pattern.build(1);
    const std::vector<ClutterType> types{{"grass", 0.5f, 0, 3}, {"fern", 1.25f, 1, 0}};
    int point = 0;
    std::vector<int> asked;
    // Stands in for the terrain lookup: it fills in height, colour and normal for every point,
    // even those whose type is then dropped, and records each answer so the expected count can be
    // taken from it.
    const ClutterPlacement placement = [&](ClutterIntPos cell, ClutterFloatPos, float& height,
                                           uint32_t& colour, Ogre::Vector3& normal) {
        EXPECT_EQ(cell, (ClutterIntPos{-2, 5}));
        height = 7.0f;
        colour = 0xFF112233u;
        normal = Ogre::Vector3::UNIT_X;
        static constexpr int map[5] = {0, 1, -1, 2, 7};
        const int type = map[point % 5];
        asked.push_back(type);
        ++point;
        return type;
    };
    std::vector<ClutterInstance> instances;
    pattern.generateCell({-2, 5}, types, placement, instances);
    // The callback runs exactly once per pattern point, including points that yield no instance.
    ASSERT_EQ(asked.size(), pattern.getPoints().size());
    // Two of every five answers name a listed kind, so the 490 points of level 1 give 98 * 2 = 196
    // instances.
    const size_t expected =
        size_t(std::count_if(asked.begin(), asked.end(), [](int t) { return t == 0 || t == 1; }));
    ASSERT_EQ(instances.size(), expected);
    std::set<int> ids;
    for (const ClutterInstance& instance : instances) {
        ASSERT_TRUE(instance.type == 0 || instance.type == 1);
        EXPECT_EQ(instance.height, types[size_t(instance.type)].height);
        EXPECT_EQ(instance.sourceMesh, types[size_t(instance.type)].sourceMesh);
        EXPECT_EQ(instance.position.z, 7.0f);
        // Positions are in world units: cell -2 starts at -2 * 32 = -64 and ends before -32, and
        // cell row 5 starts at 5 * 32 = 160.
        EXPECT_GE(instance.position.x, -64.0f);
        EXPECT_LT(instance.position.x, -32.0f);
        EXPECT_GE(instance.position.y, 160.0f);
        EXPECT_EQ(instance.colour, 0xFF112233u);
        EXPECT_EQ(instance.normal, Ogre::Vector3::UNIT_X);
        // The insertion fails on a repeated id, so ids must be unique within the cell across both
        // kinds.
        EXPECT_TRUE(ids.insert(instance.id).second);
    }
}

} // namespace
