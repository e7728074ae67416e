#include "ToolWorld.h"

#include "tools/BlockSelection.h"
#include "tools/GridSnap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct AxisCase {
    btVector3 normal;
    Vec3i axis;
};

TEST(GridSnapTest, DominantAxisNormalBreaksTiesTowardXThenY) {
    const AxisCase cases[] = {
        {{0, 0, 1}, {0, 0, 1}},
        {{0, 0, -1}, {0, 0, -1}},
        {{1, 0, 0}, {1, 0, 0}},
        {{-1, 0, 0}, {-1, 0, 0}},
        {{0.7f, 0.7f, 0}, {1, 0, 0}},
        {{0, -0.7f, 0.7f}, {0, -1, 0}},
        {{-0.5f, 0.5f, 0.5f}, {-1, 0, 0}},
        {{0.2f, -0.9f, 0.1f}, {0, -1, 0}},
    };
    for (const AxisCase& c : cases) {
        EXPECT_EQ(dominantAxisNormal(c.normal), c.axis)
            << c.normal.x() << " " << c.normal.y() << " " << c.normal.z();
    }
}

struct CellCase {
    btVector3 point;
    btVector3 normal;
    Vec3i cell;
};

TEST(GridSnapTest, WorldToGridCellIsTheCellOutsideTheFace) {
    const CellCase cases[] = {
        {{0.25f, 0.1f, 0.0f}, {1, 0, 0}, {1, 0, 0}},  {{0.25f, 0.1f, 0.0f}, {-1, 0, 0}, {0, 0, 0}},
        {{0.3f, 0.3f, 0.0f}, {0, 0, 1}, {1, 1, 0}},   {{0.3f, 0.3f, 0.0f}, {0, 0, -1}, {1, 1, -1}},
        {{-0.3f, 0.6f, 0.5f}, {0, 0, 1}, {-2, 2, 2}},
    };
    for (const CellCase& c : cases) {
        EXPECT_EQ(worldToGridCell(c.point, c.normal), c.cell);
    }
}

struct BoxCase {
    btVector3 normal;
    btVector3 point;
    Vec3i size;
    Vec3i cell;
};

TEST(GridSnapTest, CellForBoxOnSurfaceCentresOnThePointAndStandsOffTheFace) {
    const BoxCase cases[] = {
        // One cell on a floor at height 0 sits at z 0; under a ceiling at z -1.
        {{0, 0, 1}, {0.1f, 0.1f, 0.0f}, {1, 1, 1}, {0, 0, 0}},
        {{0, 0, -1}, {0.1f, 0.1f, 0.0f}, {1, 1, 1}, {0, 0, -1}},
        // Even sizes centre on the nearest grid line; the depth stands off the face.
        {{0, 0, 1}, {2.0f, 2.0f, 0.25f}, {4, 4, 4}, {6, 6, 1}},
        {{1, 0, 0}, {0.5f, 0.1f, 0.1f}, {2, 2, 2}, {2, -1, -1}},
        {{-1, 0, 0}, {0.0f, 0.1f, 0.1f}, {2, 2, 2}, {-2, -1, -1}},
    };
    for (const BoxCase& c : cases) {
        EXPECT_EQ(cellForBoxOnSurface(c.normal, c.point, BlockBox(c.size), {0, 0, 1}, {1, 0, 0}), c.cell)
            << c.normal.x() << " " << c.normal.y() << " " << c.normal.z();
    }
}

// A ray almost along the plane meets it far away or not at all: no cell is made from that.
TEST(GridSnapTest, APlaneAlongTheRayOrFarOffGivesNoPoint) {
    struct RayCase {
        btVector3 direction;
        bool meets;
    };
    const RayCase cases[] = {
        {{0, 0, -1}, true},
        {{1, 0, 0}, false},
        {{1, 0, 1e-7f}, false},
        {{1, 0, -2e-6f}, false}, // meets it half a million units away
        {{std::numeric_limits<float>::quiet_NaN(), 0, -1}, false},
    };
    for (const RayCase& c : cases) {
        float t = 0.0f;
        btVector3 point;
        EXPECT_EQ(intersectGridPlane({0, 0, 1}, c.direction, {0, 0, 0}, {0, 0, 1}, t, point), c.meets)
            << c.direction.x() << " " << c.direction.z();
    }
    EXPECT_FALSE(isGridPoint({std::numeric_limits<float>::infinity(), 0, 0}));
    EXPECT_FALSE(isGridPoint({0, 300000.0f, 0}));
    EXPECT_TRUE(isGridPoint({-1000.0f, 0, 2.5f}));
}

class BlockSelectionTest : public ::testing::Test {
protected:
    BlockSelectionTest() {
        body = world.addBody(1, tooltest::at(0, 0, 1));
        world.addBlock(body, 11, {0, 0, 0}, {8, 8, 1});
        auto part = world.addPart(body, 12, {0, 0, 1}, world.database.createShape(tooltest::smallBoxUuid, 0));
        world.synchronize();
    }
    // The aim at the block's top from above the cell column (x, y) of the body.
    AimHit aimAtCell(int32_t x, int32_t y) {
        return world.aimDown(0.25f * float(x) + 0.1f, 0.25f * float(y) + 0.1f);
    }
    tooltest::ToolWorld world;
    std::shared_ptr<RigidBody> body;
};

TEST_F(BlockSelectionTest, BeginsOnABlockOnlyAndFollowsTheAimAcrossTheFace) {
    BlockSelection selection;
    EXPECT_FALSE(selection.begin(world.aimDown(0.2f, 0.2f))) << "the small box is no block";
    EXPECT_FALSE(selection.begin(world.aimDown(20.0f, 20.0f))) << "the terrain is no body";
    EXPECT_EQ(selection.bodyId, -1);

    ASSERT_TRUE(selection.begin(aimAtCell(5, 3)));
    EXPECT_EQ(selection.bodyId, 1);
    EXPECT_EQ(selection.normal, Vec3i(0, 0, 1));
    EXPECT_EQ(selection.startCell, Vec3i(5, 3, 0));
    EXPECT_EQ(selection.endCell, selection.startCell);

    const btTransform inverse = tooltest::at(0, 0, 1).inverse();
    ASSERT_TRUE(selection.update(aimAtCell(2, 7), inverse));
    EXPECT_EQ(selection.endCell, Vec3i(2, 7, 0));
    EXPECT_EQ(selection.getMinCorner(), Vec3i(2, 3, 0));
    EXPECT_EQ(selection.getSize(), Vec3i(4, 5, 1));

    // Twenty cells away along x: sixteen cells long. The ray is cast by hand, past the block.
    AimHit far;
    far.from = btVector3(0.25f * 25.0f + 0.1f, 0.85f, 3.0f);
    far.to = btVector3(0.25f * 25.0f + 0.1f, 0.85f, -3.0f);
    ASSERT_TRUE(selection.update(far, inverse));
    EXPECT_EQ(selection.endCell, Vec3i(5 + 15, 3, 0));
    EXPECT_EQ(selection.getSize(), Vec3i(16, 1, 1));
}

TEST_F(BlockSelectionTest, ARayAlongTheFaceOrAwayFromItLeavesTheEndCell) {
    BlockSelection selection;
    ASSERT_TRUE(selection.begin(aimAtCell(4, 1)));
    const btTransform inverse = tooltest::at(0, 0, 1).inverse();
    ASSERT_TRUE(selection.update(aimAtCell(6, 1), inverse));

    struct Ray {
        btVector3 from;
        btVector3 to;
    };
    const Ray rays[] = {
        {{0, 0, 1.25f}, {7.5f, 0, 1.25f}},       // in the face's plane
        {{0, 0, 2.0f}, {7.5f, 0, 2.0f + 1e-6f}}, // above it, parallel
        {{0, 0, 2.0f}, {7.5f, 0, 2.0f - 1e-5f}}, // meets it half a million units away
        {{0, 0, 2.0f}, {0, 0, 9.5f}},            // the plane lies behind
    };
    for (const Ray& ray : rays) {
        AimHit aim;
        aim.from = ray.from;
        aim.to = ray.to;
        EXPECT_FALSE(selection.update(aim, inverse)) << ray.to.z();
        EXPECT_EQ(selection.endCell, Vec3i(6, 1, 0));
    }
}

} // namespace
