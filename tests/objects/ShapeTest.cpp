/*
 * Builds box, cylinder and hull shapes directly, without a database, and checks their mass,
 * extents and Bullet collision shapes. Sizes go in as cells of 0.25 m and physics values come out
 * in metres. A collision shape is made on the first getCollisionShape() call and stays held until
 * it is released or its owner is destroyed. Boxes of equal size share one counted entry in the
 * process-wide BoxShapeCache, so tests that check use counts depend on no other live shape holding
 * that size.
 */
#include "objects/shapes/BoxShape.h"
#include "objects/shapes/BoxShapeCache.h"
#include "objects/shapes/CylinderShape.h"
#include "objects/shapes/HullShape.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

namespace {

const ItemUuid uuid = makeItemUuid("11111111-2222-3333-4444-555555555555");

// What a body does with a part's shape when it builds its physics.
btCollisionShape* bodyUse(Shape& shape) {
    // A new shape is already marked outdated but holds nothing, so both conditions are needed
    // before a release. Releasing has to come before the request below, which then builds a box
    // for the current size instead of finding the old one still held.
    if (shape.getStoredCollisionShape() != nullptr && shape.isCollisionShapeOutdated()) {
        shape.releaseCollisionShape();
        shape.onCollisionShapeReleased();
    }
    return shape.getCollisionShape();
}

} // namespace

TEST(BoxShapeTest, UnitMetreBoxMassExtentsAndPhysicsBox) {
    auto box = makeAligned<BoxShape>(uuid, 0x123u, Vec3i(4, 4, 4), 700.0f, false);
    EXPECT_EQ(box->getCategory(), Shape::CategoryBox);
    // 4 x 4 x 4 = 64 cells x 0.015625 is exactly one cubic metre, so the mass equals the density.
    EXPECT_FLOAT_EQ(box->getMass(), 700.0f);
    EXPECT_FLOAT_EQ(box->getHalfExtents().x(), 0.5f);
    EXPECT_FLOAT_EQ(box->getHalfExtents().z(), 0.5f);
    EXPECT_FLOAT_EQ(box->getHalfExtents().w(), 0.0f);
    EXPECT_EQ(box->getBox(), BlockBox(4, 4, 4));
    EXPECT_EQ(*box->getUuid(), uuid);
    EXPECT_EQ(box->getColour(), 0x123u);
    EXPECT_TRUE(box->isCollisionShapeOutdated());

    auto* physics = static_cast<btBoxShape*>(box->getCollisionShape());
    ASSERT_NE(physics, nullptr);
    EXPECT_FALSE(box->isCollisionShapeOutdated());
    // The physics box is 0.004 m smaller on each side than the half extent of 0.5, and the 0.496
    // already includes the margin.
    EXPECT_NEAR(physics->getHalfExtentsWithMargin().x(), 0.496f, 1e-6f);
    EXPECT_NEAR(physics->getHalfExtentsWithMargin().y(), 0.496f, 1e-6f);
    EXPECT_NEAR(physics->getMargin(), 0.04f, 1e-7f);
    box->releaseCollisionShape();
}

TEST(BoxShapeTest, EqualSizesShareOnePhysicsBoxUntilTheLastRelease) {
    BoxShapeCache& cache = BoxShapeCache::instance();
    const Vec3i size(4, 4, 4);
    const std::size_t entriesBefore = cache.entryCount();
    auto a = makeAligned<BoxShape>(uuid, 0u, size, 500.0f, false);
    // The last argument makes this one a block. It still shares the physics box with a, because
    // the cache goes by size and not by category.
    auto b = makeAligned<BoxShape>(uuid, 0u, size, 500.0f, true);
    EXPECT_EQ(b->getCategory(), Shape::CategoryBlock);

    btCollisionShape* first = a->getCollisionShape();
    EXPECT_EQ(b->getCollisionShape(), first);
    EXPECT_EQ(a->getCollisionShape(), first); // asking again does not count again
    // Two owners are counted although three requests were made. Each owner must therefore release
    // once, and the entry disappears with the second release.
    EXPECT_EQ(cache.useCount(size), 2);
    EXPECT_EQ(cache.entryCount(), entriesBefore + 1);

    a->releaseCollisionShape();
    EXPECT_EQ(a->getStoredCollisionShape(), nullptr);
    EXPECT_EQ(cache.useCount(size), 1);
    b->releaseCollisionShape();
    EXPECT_EQ(cache.useCount(size), 0);
    EXPECT_EQ(cache.entryCount(), entriesBefore);

    // A shape that is not in the cache is ignored.
    btBoxShape stranger(btVector3(1, 1, 1));
    // The box lives on the stack, so an attempt by the cache to delete it would be fatal; the
    // cache has to recognise pointers it did not hand out.
    cache.release(&stranger);
    cache.release(nullptr);
    EXPECT_EQ(cache.entryCount(), entriesBefore);
}

TEST(BoxShapeTest, DestroyingAShapeGivesBackItsPhysicsBox) {
    BoxShapeCache& cache = BoxShapeCache::instance();
    // A size used by no other test here, so the count of 1 below belongs to this box alone.
    const Vec3i size(3, 5, 7);
    {
        auto box = makeAligned<BoxShape>(uuid, 0u, size, 500.0f, false);
        box->getCollisionShape();
        EXPECT_EQ(cache.useCount(size), 1);
    }
    EXPECT_EQ(cache.useCount(size), 0);
}

TEST(BoxShapeTest, ResizingMarksTheHeldBoxOutdatedAndTheRebuildSwapsIt) {
    BoxShapeCache& cache = BoxShapeCache::instance();
    auto box = makeAligned<BoxShape>(uuid, 0u, Vec3i(4, 4, 4), 500.0f, true);
    box->setFaces(FacePosZ);
    btCollisionShape* small = bodyUse(*box);
    EXPECT_EQ(cache.useCount({4, 4, 4}), 1);

    // Mass and half extents change at once: 8 x 4 x 4 = 128 cells x 0.015625 x 500 = 1000. The old
    // physics box stays held and counted until bodyUse() swaps it.
    ASSERT_TRUE(box->setSize({8, 4, 4}));
    EXPECT_TRUE(box->isCollisionShapeOutdated());
    EXPECT_EQ(box->getBox().faces, FacesAll); // sticky faces must be set again
    EXPECT_FLOAT_EQ(box->getMass(), 1000.0f);
    EXPECT_FLOAT_EQ(box->getHalfExtents().x(), 1.0f);
    EXPECT_EQ(box->getStoredCollisionShape(), small); // kept until the body rebuilds

    btCollisionShape* large = bodyUse(*box);
    EXPECT_FALSE(box->isCollisionShapeOutdated());
    EXPECT_EQ(cache.useCount({4, 4, 4}), 0);
    EXPECT_EQ(cache.useCount({8, 4, 4}), 1);
    EXPECT_NEAR(static_cast<btBoxShape*>(large)->getHalfExtentsWithMargin().x(), 0.996f, 1e-6f);
}

TEST(BoxShapeTest, ResizingWithoutAPhysicsShapeLeavesTheFlag) {
    auto box = makeAligned<BoxShape>(uuid, 0u, Vec3i(4, 4, 4), 500.0f, true);
    box->getCollisionShape();
    box->releaseCollisionShape();
    EXPECT_FALSE(box->isCollisionShapeOutdated());
    ASSERT_TRUE(box->setSize({2, 2, 2}));
    // The flag is raised only while a physics shape is held. False therefore does not mean that
    // one exists, which is why bodyUse() also looks at the stored pointer.
    EXPECT_FALSE(box->isCollisionShapeOutdated());
}

TEST(BoxShapeTest, InvalidSizesAreRefused) {
    // The last two entries have positive sides only. 2000 x 2000 x 2000 = 8,000,000,000 is beyond
    // the 32-bit INT_MAX of 2,147,483,647, so the check has to cover the product as well as each
    // side.
    const Vec3i bad[] = {{0, 1, 1}, {1, -1, 1}, {INT_MIN, 1, 1}, {2000, 2000, 2000}, {INT_MAX, INT_MAX, 1}};
    auto box = makeAligned<BoxShape>(uuid, 0u, Vec3i(2, 3, 4), 500.0f, true);
    for (const Vec3i& size : bad) {
        SCOPED_TRACE(testing::Message() << size.x << "," << size.y << "," << size.z);
        EXPECT_FALSE(BoxShape::isValidSize(size));
        EXPECT_THROW(BoxShape(uuid, 0u, size, 500.0f, true), std::invalid_argument);
        // The constructor throws, but a refused resize returns false and leaves the old size and
        // mass: 24 cells x 0.015625 x 500 = 187.5.
        EXPECT_FALSE(box->setSize(size));
        EXPECT_EQ(box->getSize(), Vec3i(2, 3, 4));
        EXPECT_FLOAT_EQ(box->getMass(), 24 * 0.015625f * 500.0f);
    }
}

TEST(CylinderShapeTest, BoxAndHalfExtentsFollowTheAxis) {
    struct Case {
        int32_t axis;
        BlockBox box;
        btVector3 half;
    };
    // Diameter 4 and depth 8 are the same in each row; the axis decides which component receives
    // the 8. An axis outside 0 to 2 gives an empty box, yet the mass below is still that of the
    // full cylinder.
    const Case cases[] = {
        {0, {8, 4, 4}, {1.0f, 0.5f, 0.5f}}, {1, {4, 8, 4}, {0.5f, 1.0f, 0.5f}},
        {2, {4, 4, 8}, {0.5f, 0.5f, 1.0f}}, {-1, {0, 0, 0}, {0.0f, 0.0f, 0.0f}},
        {7, {0, 0, 0}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        auto cylinder = makeAligned<CylinderShape>(uuid, 0u, 4, 8, 0.16f, c.axis, 100.0f);
        EXPECT_EQ(cylinder->getCategory(), Shape::CategoryRound);
        EXPECT_EQ(cylinder->getBox(), c.box);
        EXPECT_FLOAT_EQ(cylinder->getHalfExtents().x(), c.half.x());
        EXPECT_FLOAT_EQ(cylinder->getHalfExtents().y(), c.half.y());
        EXPECT_FLOAT_EQ(cylinder->getHalfExtents().z(), c.half.z());
        // radius 2 x pi x radius 2 x depth 8 cells = 100.53 cells; x 0.25^3 x density 100.
        EXPECT_FLOAT_EQ(cylinder->getMass(), 2.0f * 3.1415927f * 2.0f * 8.0f * 0.015625f * 100.0f);
    }
}

TEST(CylinderShapeTest, PhysicsCylinderByAxisAndItsMargin) {
    auto z = makeAligned<CylinderShape>(uuid, 0u, 4, 8, 0.16f, 2, 100.0f);
    auto* shape = dynamic_cast<btCylinderShapeZ*>(z->getCollisionShape());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(z->getCollisionShape(), shape);
    EXPECT_NEAR(shape->getHalfExtentsWithMargin().x(), 0.496f, 1e-6f);
    EXPECT_NEAR(shape->getHalfExtentsWithMargin().y(), 0.496f, 1e-6f);
    EXPECT_NEAR(shape->getHalfExtentsWithMargin().z(), 0.996f, 1e-6f);
    // The margin was given in cells: 0.16 x 0.25 = 0.04 m.
    EXPECT_NEAR(shape->getMargin(), 0.04f, 1e-7f);

    auto wide = makeAligned<CylinderShape>(uuid, 0u, 4, 8, 10.0f, 2, 100.0f);
    // A margin of 10 cells would be 2.5 m, far more than the cylinder itself. It is cut to 0.996,
    // the larger of its half extents.
    EXPECT_NEAR(wide->getCollisionShape()->getMargin(), 0.996f, 1e-6f);

    auto x = makeAligned<CylinderShape>(uuid, 0u, 4, 2, 0.16f, 0, 100.0f);
    EXPECT_NE(dynamic_cast<btCylinderShapeX*>(x->getCollisionShape()), nullptr);
    auto y = makeAligned<CylinderShape>(uuid, 0u, 4, 2, 0.16f, 1, 100.0f);
    auto* yShape = y->getCollisionShape();
    EXPECT_NE(dynamic_cast<btCylinderShape*>(yShape), nullptr);
    // Bullet derives the X and Z cylinders from btCylinderShape, so the cast above would accept
    // them too. These two checks show that it is the plain Y one.
    EXPECT_EQ(dynamic_cast<btCylinderShapeX*>(yShape), nullptr);
    EXPECT_EQ(dynamic_cast<btCylinderShapeZ*>(yShape), nullptr);

    // Released and made again: a fresh owned shape.
    z->releaseCollisionShape();
    z->onCollisionShapeReleased();
    EXPECT_EQ(z->getStoredCollisionShape(), nullptr);
    // The new address may happen to equal the old one, so comparing pointers would prove nothing
    // here.
    EXPECT_NE(z->getCollisionShape(), nullptr);
}

TEST(CylinderShapeTest, UnknownAxisHasNoPhysicsShape) {
    auto cylinder = makeAligned<CylinderShape>(uuid, 0u, 4, 8, 0.16f, -1, 100.0f);
    EXPECT_EQ(cylinder->getCollisionShape(), nullptr);
    // Asking a second time must give null again, since nothing was stored by the first attempt.
    EXPECT_EQ(cylinder->getCollisionShape(), nullptr);
}

TEST(CylinderShapeTest, NonPositiveSizesAreRefused) {
    EXPECT_THROW(CylinderShape(uuid, 0u, 0, 8, 0.16f, 2, 1.0f), std::invalid_argument);
    EXPECT_THROW(CylinderShape(uuid, 0u, 4, -1, 0.16f, 2, 1.0f), std::invalid_argument);
}

TEST(HullShapeTest, PointsAreScaledAndPulledInsideTheBox) {
    // The points cover two opposite corners, one well inside the box, and one outside the unit
    // range that has to be pulled back.
    const std::vector<HullPoint> unit = {{1, 1, 1}, {-1, -1, -1}, {0, 0.5f, -0.5f}, {2, -3, 0}};
    auto hull = makeAligned<HullShape>(uuid, 0u, Vec3i(4, 4, 4), 0.16f, unit, 800.0f);
    EXPECT_EQ(hull->getCategory(), Shape::CategoryRound);
    // A hull weighs three quarters of its box: 64 cells x 0.015625 x 800 x 0.75 = 600.
    EXPECT_FLOAT_EQ(hull->getMass(), 64 * 0.015625f * 800.0f * 0.75f);
    EXPECT_FLOAT_EQ(hull->getHalfExtents().y(), 0.5f);
    EXPECT_EQ(hull->getBox(), BlockBox(4, 4, 4));

    const auto& points = hull->getPoints();
    ASSERT_EQ(points.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        // In cells, the corner 1 becomes 2 for a half size of 2, then moves in by the margin 0.16
        // and a further 0.004 to 1.836. The inner point keeps its plain scaling, 0.5 to 1, and the
        // outlier 2, -3 ends at the same limits as the corners.
        EXPECT_NEAR(points[0][i], 1.836f, 1e-5f);
        EXPECT_NEAR(points[1][i], -1.836f, 1e-5f);
    }
    EXPECT_FLOAT_EQ(points[2][0], 0.0f);
    EXPECT_FLOAT_EQ(points[2][1], 1.0f);
    EXPECT_FLOAT_EQ(points[2][2], -1.0f);
    EXPECT_NEAR(points[3][0], 1.836f, 1e-5f);
    EXPECT_NEAR(points[3][1], -1.836f, 1e-5f);

    auto* shape = static_cast<btConvexHullShape*>(hull->getCollisionShape());
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->getNumPoints(), 4);
    // Bullet receives metres: 1.836 cells x 0.25 = 0.459. With the margin of 0.04 the hull reaches
    // 0.499, just inside the half extent of 0.5.
    EXPECT_NEAR(shape->getUnscaledPoints()[0].x(), 0.459f, 1e-5f);
    EXPECT_NEAR(shape->getMargin(), 0.04f, 1e-7f);
    btVector3 aabbMin;
    btVector3 aabbMax;
    btTransform identity;
    identity.setIdentity();
    shape->getAabb(identity, aabbMin, aabbMax);
    // The bounds were computed once, after the last point: they hold every point and its margin.
    EXPECT_GE(aabbMax.x(), 0.459f + 0.04f - 1e-4f);
    EXPECT_LE(aabbMin.y(), -0.459f - 0.04f + 1e-4f);
    // The upper limit catches bounds that are far too wide, which the checks above would accept.
    EXPECT_LT(aabbMax.x(), 0.6f);
}

TEST(HullShapeTest, InvalidSizesAreRefused) {
    EXPECT_THROW(HullShape(uuid, 0u, Vec3i(4, 0, 4), 0.16f, {{1, 1, 1}}, 1.0f), std::invalid_argument);
    EXPECT_THROW(HullShape(uuid, 0u, Vec3i(2000, 2000, 2000), 0.16f, {{1, 1, 1}}, 1.0f),
                 std::invalid_argument);
}
