#include "terrain/generation/FlatTerrainGenerator.h"

#include <gtest/gtest.h>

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

} // namespace
