/*
 * Checks how rotation sets read from JSON turn a set, an index and a surface normal into an
 * integer z axis and x axis. A name resolves to a set index, the rotation index wraps within that
 * set's entries, and prop sets then turn the entry to face the surface. Items reach the same path
 * through the set index stored with them. Most tests share a fixture that loads a database folder,
 * while one writes its own small files to pin down how duplicate set names behave. The last test
 * covers building a matrix from such an axis pair.
 */
#include "ObjectsTestSupport.h"

#include "BrasswickPaths.h"
#include "objects/database/ShapeManager.h"
#include "objects/geometry/AxisBasis.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::filesystem::path fixtureFolder() {
    return std::filesystem::path(BRASSWICK_TEST_DATA_DIR) / "db";
}

// The y axis is not stored because it follows as z cross x. The z-first order matches the
// getRotation arguments, and the braced values in the tests below rely on it.
struct Axes {
    Vec3i z;
    Vec3i x;
};

class RotationSetTest : public ::testing::Test {
protected:
    // This one load also brings in the rotation sets; it has to run before a lookup by name or
    // index.
    RotationSetTest() : database(ShapeManager::Paths::inFolder(fixtureFolder())) { database.loadShapeSets(); }

    // The default normal points straight up, which leaves the entries of a prop set unturned.
    Axes rotation(int32_t set, uint32_t index, Vec3i normal = {0, 0, 1}) const {
        Axes axes;
        database.getRotation(set, index, normal, axes.z, axes.x);
        return axes;
    }

    // Declared before the database, so it is built first and destroyed last and can catch what
    // loading logs.
    LogCapture log;
    ShapeManager database;
};

} // namespace

TEST_F(RotationSetTest, AxisNames) {
    struct Case {
        const char* name;
        Vec3i axis;
    };
    // Signs are optional but case matters. A name that is not recognised gives (1, 1, 1), which is
    // no unit axis and so cannot be confused with a real result.
    const Case cases[] = {{"X", {1, 0, 0}},   {"+X", {1, 0, 0}},  {"-X", {-1, 0, 0}}, {"Y", {0, 1, 0}},
                          {"+Y", {0, 1, 0}},  {"-Y", {0, -1, 0}}, {"Z", {0, 0, 1}},   {"+Z", {0, 0, 1}},
                          {"-Z", {0, 0, -1}}, {"x", {1, 1, 1}},   {"", {1, 1, 1}},    {"Up", {1, 1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(database.parseAxisName(c.name), c.axis);
    }
}

TEST_F(RotationSetTest, SetsByNameAndIndex) {
    EXPECT_EQ(database.getRotationSetIndex("Default", 9), 0);
    EXPECT_EQ(database.getRotationSetIndex("SquareBlockY", 9), 1);
    EXPECT_EQ(database.getRotationSetIndex("PropZ", 9), 2);
    EXPECT_EQ(database.getRotationSetIndex("Axes", 9), 3);
    // Drops lines from loading, so the exact comparison below sees only what these lookups log.
    log.lines.clear();
    EXPECT_EQ(database.getRotationSetIndex("", 7), 7);
    EXPECT_TRUE(log.lines.empty());
    // The second argument is the fallback for a name that is not found, and the failure is logged
    // once.
    EXPECT_EQ(database.getRotationSetIndex("Missing", 2), 2);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Rotation set name not found: Missing\n"});

    ASSERT_NE(database.getRotationSet(2), nullptr);
    EXPECT_TRUE(database.getRotationSet(2)->prop);
    EXPECT_FALSE(database.getRotationSet(0)->prop);
    EXPECT_EQ(database.getRotationSet(9), nullptr);
}

TEST_F(RotationSetTest, EntryDefaults) {
    const Axes plain = rotation(3, 0);
    EXPECT_EQ(plain.z, Vec3i(0, 0, 1));
    EXPECT_EQ(plain.x, Vec3i(1, 0, 0));
    const Axes south = rotation(3, 1);
    EXPECT_EQ(south.z, Vec3i(0, -1, 0));
    EXPECT_EQ(south.x, Vec3i(1, 0, 0));
    const Axes up = rotation(3, 2);
    EXPECT_EQ(up.z, Vec3i(1, 0, 0));
    // A bad axis name does not discard the entry: z becomes the (1, 1, 1) marker while x keeps its
    // own value.
    const Axes unknownName = rotation(3, 3);
    EXPECT_EQ(unknownName.z, Vec3i(1, 1, 1));
    EXPECT_EQ(unknownName.x, Vec3i(0, 0, -1));
}

TEST_F(RotationSetTest, IndexWrapsModuloTheEntryCount) {
    const RotationSet* all = database.getRotationSet(0);
    ASSERT_NE(all, nullptr);
    // The numbers below depend on this count: 25 modulo 24 selects entry 1.
    ASSERT_EQ(all->entries.size(), 24u);
    const Axes wrapped = rotation(0, 25);
    EXPECT_EQ(wrapped.z, all->entries[1].zAxis);
    EXPECT_EQ(wrapped.x, all->entries[1].xAxis);
    // An index counted below zero wraps to the largest unsigned value first: entry 15.
    const Axes last = rotation(0, 4294967295u);
    // 4294967295 is 24 * 178956970 + 15. Stepping back from entry 0 therefore lands on 15, not on
    // 23, because the range of the unsigned type is no multiple of 24.
    EXPECT_EQ(last.z, all->entries[15].zAxis);
    EXPECT_EQ(last.x, all->entries[15].xAxis);
    EXPECT_EQ(last.z, Vec3i(-1, 0, 0));
    EXPECT_EQ(last.x, Vec3i(0, 0, 1));
}

TEST_F(RotationSetTest, MissingOrEmptySetGivesUprightAxes) {
    // The fallback must come before the wrap, as an index modulo zero entries is undefined. The
    // sideways normal passed here has no effect on it either.
    for (int32_t set : {7, -1, 4}) {
        SCOPED_TRACE(set);
        const Axes axes = rotation(set, 3, {1, 0, 0});
        EXPECT_EQ(axes.z, Vec3i(0, 0, 1));
        EXPECT_EQ(axes.x, Vec3i(1, 0, 0));
    }
}

TEST_F(RotationSetTest, PropSetsFollowTheSurface) {
    struct Case {
        const char* label;
        uint32_t entry;
        Vec3i normal;
        Axes expected;
    };
    // Off the floor, z becomes the normal and x turns along. Taking +Z to +X is a quarter turn
    // about Y: it carries +X to -Z and leaves +Y alone, which gives the two +X wall rows. On the
    // ceiling a half turn about X keeps +X but flips +Y to -Y.
    const Case cases[] = {
        {"floor leaves the entry", 1, {0, 0, 1}, {{0, 0, 1}, {0, 1, 0}}},
        {"ceiling", 0, {0, 0, -1}, {{0, 0, -1}, {1, 0, 0}}},
        {"ceiling, quarter turn", 1, {0, 0, -1}, {{0, 0, -1}, {0, -1, 0}}},
        {"wall facing +X", 0, {1, 0, 0}, {{1, 0, 0}, {0, 0, -1}}},
        {"wall facing +X, quarter turn", 1, {1, 0, 0}, {{1, 0, 0}, {0, 1, 0}}},
        {"wall facing -Y", 0, {0, -1, 0}, {{0, -1, 0}, {0, 0, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Axes axes = rotation(2, c.entry, c.normal);
        EXPECT_EQ(axes.z, c.expected.z);
        EXPECT_EQ(axes.x, c.expected.x);
    }
    // A set that is not prop ignores the normal.
    const Axes fixed = rotation(0, 1, {1, 0, 0});
    EXPECT_EQ(fixed.z, database.getRotationSet(0)->entries[1].zAxis);
}

TEST_F(RotationSetTest, BlocksTurnWithSquareBlockY) {
    const ItemUuid wood = makeItemUuid("b0000000-0000-4000-8000-000000000001");
    const ItemUuid propPart = makeItemUuid("c0000000-0000-4000-8000-000000000014");
    const ItemUuid unknown = makeItemUuid("deadbeef-0000-4000-8000-000000000000");
    Axes axes;
    database.getItemRotation(wood, 0, {0, 0, 1}, axes.z, axes.x);
    EXPECT_EQ(axes.z, Vec3i(0, -1, 0));
    EXPECT_EQ(axes.x, Vec3i(1, 0, 0));
    // Its drag plane (normal z x x) lies in the surface it was placed on.
    EXPECT_EQ(cross(axes.z, axes.x), Vec3i(0, 0, 1));
    database.getItemRotation(wood, 5, {1, 0, 0}, axes.z, axes.x);
    // A different index on a wall still yields the surface normal, so the index turns the block
    // without tilting its drag plane.
    EXPECT_EQ(cross(axes.z, axes.x), Vec3i(1, 0, 0));

    // Prop entries advance by quarter turns: x is +X at 0, +Y at 1 and -X at 2.
    database.getItemRotation(propPart, 2, {0, 0, 1}, axes.z, axes.x);
    EXPECT_EQ(axes.x, Vec3i(-1, 0, 0));
    // An unknown item falls back to set 0 instead of failing.
    database.getItemRotation(unknown, 1, {0, 0, 1}, axes.z, axes.x);
    EXPECT_EQ(axes.x, database.getRotationSet(0)->entries[1].xAxis);
}

TEST(RotationSetFileTest, ALaterSetTakesTheNameOver) {
    TempFolder folder;
    LogCapture log;
    folder.write("rotationsets.json", R"({"rotationSet": [
        {"name": "Default", "rotation": [{"east": "X"}]},
        {"name": "Default", "rotation": [{"east": "Y"}]}]})");
    folder.write("shapesets.json", R"({"shapeSetList": ["a.json"]})");
    folder.write(
        "ShapeSets/a.json",
        R"({"itemlist": [{"uuid": "c0000000-0000-4000-8000-000000000001", "box": {"x":1,"y":1,"z":1}}]})");
    folder.write("basicmaterials.json",
                 R"({"basicMaterialList": [{"uuid": "b0000000-0000-4000-8000-000000000001"}]})");
    // The files must exist before loading, since the database reads them from this folder.
    ShapeManager database(ShapeManager::Paths::inFolder(folder.path));
    database.loadShapeSets();
    EXPECT_EQ(database.getRotationSetIndex("Default", 9), 1);
    // The item names no set, so it gets whatever "Default" stands for once both sets are read.
    EXPECT_EQ(database.getItem(makeItemUuid("c0000000-0000-4000-8000-000000000001"))->rotationSet, 1);
    // The earlier set only loses its name; it keeps index 0 and its entries, so indices already in
    // use stay valid.
    EXPECT_EQ(database.getRotationSet(0)->entries[0].xAxis, Vec3i(1, 0, 0));

    // No set named "SquareBlockY": blocks take index 0, and the name now points there.
    EXPECT_EQ(database.getItem(makeItemUuid("b0000000-0000-4000-8000-000000000001"))->rotationSet, 0);
    EXPECT_EQ(database.getRotationSetNames().at("SquareBlockY"), 0);
    // Neither the repeated name nor the absent block set is reported.
    EXPECT_TRUE(log.lines.empty()) << log.all();
}

TEST(AxisBasisTest, ColumnsAreXThenZCrossXThenZ) {
    // Arguments come as z then x, while the columns run x, y, z. Here y is (0, 0, 1) x (0, 1, 0) =
    // (-1, 0, 0); swapping the arguments would flip its sign.
    const btMatrix3x3 basis = makeBasisFromIntAxes({0, 0, 1}, {0, 1, 0});
    EXPECT_EQ(basis.getColumn(0), btVector3(0, 1, 0));
    EXPECT_EQ(basis.getColumn(1), btVector3(-1, 0, 0));
    EXPECT_EQ(basis.getColumn(2), btVector3(0, 0, 1));

    const btMatrix3x3 turned = makeBasisFromAxes(btVector3(1, 0, 0), btVector3(0, 0, -1));
    EXPECT_EQ(turned.getColumn(1), btVector3(0, 1, 0));
    EXPECT_EQ(toVector3(1, -2, 3), btVector3(1, -2, 3));
}
