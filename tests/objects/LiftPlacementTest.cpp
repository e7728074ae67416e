#include "ObjectModelTestSupport.h"
#include "PhysicsTestSupport.h"

#include "objects/lift/Lift.h"
#include "objects/lift/LiftPlacement.h"
#include "objects/model/GOMBase.h"
#include "objects/physics/PhysicsBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace objtest;

namespace {

btTransform pose(float x, float y, float z) {
    return btTransform(btQuaternion(btVector3(0, 0, 1), 0.7f), btVector3(x, y, z));
}

class LiftPlacementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
    }
    static void TearDownTestSuite() { physics.reset(); }

    LiftPlacementTest() : registry(physics) { registry.initialize(); }
    ~LiftPlacementTest() override {
        const PhysicsBase::BodyMap left = physics->getBodies();
        for (const auto& [id, proxy] : left) {
            physics->removeBody(proxy);
        }
    }

    // A static body somewhere in the world (its grid frame is all that counts) holding blocks
    // of the given cells and sizes; its physics is built by the registry's pass.
    std::shared_ptr<RigidBody> creation(const std::vector<std::pair<Vec3i, Vec3i>>& blocks) {
        auto body = registry.createStaticBody(pose(37.0f, -12.0f, 8.0f));
        for (const auto& [cell, size] : blocks) {
            registry.attachChildShape(
                body, registry.createChildShape(cell, {1, 0, 0}, {0, 0, 1},
                                                makeAligned<BoxShape>(blockUuid, 0u, size, 1000.0f, true)));
        }
        registry.synchronizedUpdate(0.0f);
        body->computeBlockBounds();
        return body;
    }

    // A static obstacle with a proxy, a box with the given corners in world units.
    void obstacle(int32_t id, const btVector3& low, const btVector3& high) {
        auto proxy =
            phystest::makeStaticBox(id,
                                    phystest::at(0.5f * (low.x() + high.x()), 0.5f * (low.y() + high.y()),
                                                 0.5f * (low.z() + high.z())),
                                    shapes.box(0.5f * (high - low)));
        physics->addBody(proxy);
    }

    static std::shared_ptr<PhysicsBase> physics;
    RecordingHost host;
    GOMBase registry;
    phystest::ShapeStore shapes;
};

std::shared_ptr<PhysicsBase> LiftPlacementTest::physics;

} // namespace

TEST_F(LiftPlacementTest, ProbeFindsTheCellWhereTheSlabFirstTouchesTheCreation) {
    // A table: an 8 x 8 top at cells z 12, one leg in a corner.
    auto table = creation({{{0, 0, 12}, {8, 8, 1}}, {{0, 0, 0}, {1, 1, 12}}});
    EXPECT_EQ(table->getBlockBoundsMin(), Vec3i(0, 0, 0));
    EXPECT_EQ(table->getBlockBoundsMax(), Vec3i(8, 8, 13));
    Vec3i spot;
    ASSERT_TRUE(findFreeLiftSpot({table}, table->getBlockBoundsMin(), table->getBlockBoundsMax(), spot));
    // The centre column reaches the top's underside: its slab top is at cell 12 then.
    EXPECT_EQ(spot, Vec3i(4, 4, 12));

    // Swept on its own under the leg, the slab touches at once.
    Vec3i underLeg;
    ASSERT_TRUE(sweepLiftFootprint({table}, 0, 0, Vec3i(1, 1, 0), underLeg));
    EXPECT_EQ(underLeg, Vec3i(1, 1, 0));
}

TEST_F(LiftPlacementTest, NothingWithinReachMeansNoSpot) {
    // The whole creation is 6.0 above its lowest probe: out of the slab's 5.0 reach.
    auto high = creation({{{0, 0, 24}, {4, 2, 1}}});
    Vec3i spot;
    EXPECT_FALSE(findFreeLiftSpot({high}, Vec3i(0, 0, 0), Vec3i(4, 2, 1), spot));
    EXPECT_FALSE(sweepLiftFootprint({high}, 0, 0, Vec3i(2, 1, 0), spot));
    EXPECT_EQ(spot, Vec3i(2, 1, 20)); // no hit: base + 20 levels
    // A body without physics is skipped.
    auto bare = makeBody<StaticBody>(900);
    EXPECT_FALSE(sweepLiftFootprint({bare}, 0, 0, Vec3i(0, 0, 0), spot));
}

TEST_F(LiftPlacementTest, ProbesMoveOutFromTheMiddleUntilOneHits) {
    // An 8 x 8 cell creation whose only low part is a block in a corner, away from the middle
    // (centre cell (4, 4)); the rest is out of reach. The centre probe misses it, a ring probe
    // finds it.
    auto corner = creation({{{0, 0, 40}, {8, 8, 1}}, {{7, 7, 4}, {1, 1, 1}}});
    Vec3i spot;
    EXPECT_FALSE(sweepLiftFootprint({corner}, 0, 0, Vec3i(4, 4, 0), spot));
    ASSERT_TRUE(findFreeLiftSpot({corner}, Vec3i(0, 0, 0), Vec3i(8, 8, 41), spot));
    // Ring 3's probe (2, 2) is the first whose slab reaches under the block (the ones before
    // only graze its sides).
    EXPECT_EQ(spot, Vec3i(6, 6, 4));
}

TEST_F(LiftPlacementTest, LowestFreeLevelWithAClearColumn) {
    const Vec3i liftCell(0, 0, 0);
    // A 12 x 4 x 1 cell creation resting with its middle cell on the platform.
    const Vec3i low(0, 0, 0);
    const Vec3i high(12, 4, 1);
    const Vec3i anchor(6, 2, 0);
    const PhysicsBase::ObjectSet none;
    int32_t level = -1;

    // Empty world: level 0.
    EXPECT_TRUE(placeOnLift(none, low, high, 0, liftCell, anchor, level));
    EXPECT_EQ(level, 0);

    // Ground that the box touches without a contact deeper than 0.04: still level 0.
    phystest::Terrain ground(btVector3(4, 4, 1), phystest::at(0, 0, 0.5f + 0.03125f + 0.03f - 1.0f));
    physics->addStaticObject(&ground.body);
    EXPECT_TRUE(placeOnLift(none, low, high, 0, liftCell, anchor, level));
    EXPECT_EQ(level, 0);
    physics->removeStaticObject(&ground.body);

    // A post beside the lift's column reaching up to 1.0 keeps levels 0 and 1 blocked.
    obstacle(501, btVector3(0.8f, -0.2f, 0.0f), btVector3(1.2f, 0.2f, 1.0f));
    EXPECT_TRUE(placeOnLift(none, low, high, 0, liftCell, anchor, level));
    EXPECT_EQ(level, 2);
    // Ignored, it blocks nothing.
    PhysicsBase::ObjectSet ignore = {physics->getBody(501)->getRigidBody()};
    EXPECT_TRUE(placeOnLift(ignore, low, high, 0, liftCell, anchor, level));
    EXPECT_EQ(level, 0);
}

TEST_F(LiftPlacementTest, ColumnThroughAnotherBodyIsRefused) {
    const PhysicsBase::ObjectSet none;
    int32_t level = -1;
    // Fits at level 0, but a body stands inside the lift's column.
    obstacle(601, btVector3(-0.1f, -0.1f, 0.1f), btVector3(0.1f, 0.1f, 0.3f));
    EXPECT_FALSE(
        placeOnLift(none, Vec3i(0, 0, 0), Vec3i(12, 4, 1), 0, Vec3i(0, 0, 0), Vec3i(6, 2, 0), level));
    EXPECT_EQ(level, 0);

    // Terrain inside the column does not count for the column.
    phystest::Terrain rock(btVector3(0.1f, 0.1f, 0.1f), phystest::at(8.0f, 0.0f, 0.2f));
    physics->addStaticObject(&rock.body);
    EXPECT_TRUE(
        placeOnLift(none, Vec3i(0, 0, 0), Vec3i(12, 4, 1), 0, Vec3i(32, 0, 0), Vec3i(6, 2, 0), level));
    EXPECT_EQ(level, 0);
    physics->removeStaticObject(&rock.body);
}

TEST_F(LiftPlacementTest, NoFreeLevelOrNoCellsIsRefused) {
    const PhysicsBase::ObjectSet none;
    int32_t level = -1;
    // A wall taller than twenty levels over the whole creation.
    obstacle(701, btVector3(0.7f, -1.0f, 0.0f), btVector3(1.5f, 1.0f, 10.0f));
    EXPECT_FALSE(
        placeOnLift(none, Vec3i(0, 0, 0), Vec3i(12, 4, 1), 0, Vec3i(0, 0, 0), Vec3i(6, 2, 0), level));
    EXPECT_EQ(level, 0);
    // The bounds of a body without parts hold no cell.
    auto empty = makeBody<StaticBody>(902);
    empty->computeBlockBounds();
    EXPECT_FALSE(placeOnLift(none, empty->getBlockBoundsMin(), empty->getBlockBoundsMax(), 0, Vec3i(40, 0, 0),
                             Vec3i(0, 0, 0), level));
    EXPECT_EQ(level, 0);
    Vec3i spot;
    EXPECT_FALSE(findFreeLiftSpot({empty}, empty->getBlockBoundsMin(), empty->getBlockBoundsMax(), spot));
}

TEST_F(LiftPlacementTest, TheLiftsOwnBodiesAreIgnoredThroughItsCollection) {
    auto lift = registry.createLift(1, btVector3(0, 0, 0), 0);
    registry.physicsTick(0.025f); // the foot and platform join the world
    Lift::ObjectSet own;
    lift->collectPhysicsObjects(own);
    EXPECT_EQ(own.size(), 2u);
    int32_t level = -1;
    // Without ignoring them, the lift's own column blocks the check.
    EXPECT_FALSE(placeOnLift({}, Vec3i(0, 0, 0), Vec3i(4, 4, 1), 0, Vec3i(0, 0, 0), Vec3i(2, 2, 0), level));
    EXPECT_TRUE(placeOnLift(own, Vec3i(0, 0, 0), Vec3i(4, 4, 1), 0, Vec3i(0, 0, 0), Vec3i(2, 2, 0), level));
    EXPECT_EQ(level, 0);
    lift->markRemoved();
    registry.synchronizedUpdate(0.0f);
}
