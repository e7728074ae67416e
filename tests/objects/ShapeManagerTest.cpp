/*
 * Loads a fixture folder of block and part records into the item database and compares the
 * records, the lookups by uuid and the shapes made from them with values written out here. Loading
 * happens in the fixture's constructor, so a fixture test starts with a filled database and a
 * captured log. Data runs from uuid to ItemDefinition to Shape, and from there to collision boxes
 * held in the process-wide BoxShapeCache. Controllers and resource release go through callbacks
 * that a test sets before use. Sizes count cells of 0.25 m, hence the factor 0.015625 (0.25 cubed)
 * in the mass checks.
 */
#include "ObjectsTestSupport.h"

#include "BrasswickPaths.h"
#include "app/settings/ColourParser.h"
#include "objects/database/ShapeManager.h"
#include "objects/shapes/BoxShapeCache.h"
#include "objects/shapes/CylinderShape.h"
#include "objects/shapes/HullShape.h"

#include <gtest/gtest.h>

// The interactive parts are a layer above this library; a stand-in is enough to see the
// factories called.
class ControllerBase {
public:
    virtual ~ControllerBase() = default;
};

namespace {

// The literal supplies eleven of the twelve digits in the last group, so n must be a single digit:
// block(3) ends in 003, while block(10) would make the text one digit too long.
ItemUuid block(int n) {
    return *parseItemUuid("b0000000-0000-4000-8000-00000000000" + std::to_string(n));
}

// Two digits are left open here and %02d pads them: part(4) ends in 04, part(18) in 18, and n has
// to stay within 0 to 99. The text is 36 characters plus the terminator, which fits the 40 bytes.
ItemUuid part(int n) {
    char text[40];
    std::snprintf(text, sizeof(text), "c0000000-0000-4000-8000-0000000000%02d", n);
    return *parseItemUuid(text);
}

// Well formed but absent from the fixture data, so a lookup with it fails in the search and not in
// the parsing.
const ItemUuid unknown = makeItemUuid("deadbeef-0000-4000-8000-000000000000");

std::filesystem::path fixtureFolder() {
    return std::filesystem::path(BRASSWICK_TEST_DATA_DIR) / "db";
}

// The fixture database, loaded once per test with the log captured.
class ShapeManagerTest : public ::testing::Test {
protected:
    ShapeManagerTest() : database(ShapeManager::Paths::inFolder(fixtureFolder())) {
        database.loadShapeSets();
    }

    // Fetches a record the test expects to exist. A miss is reported with its uuid as a non-fatal
    // failure and an empty record is returned, so the remaining checks still run instead of
    // reading through null.
    const ItemDefinition& item(const ItemUuid& uuid) {
        const ItemDefinition* found = database.getItem(uuid);
        EXPECT_NE(found, nullptr) << itemUuidToString(uuid);
        // Static because the function returns a reference, which must stay valid after the call.
        static const ItemDefinition none;
        return found ? *found : none;
    }

    // Must stay above database: members are built in this order, and the capture has to be running
    // when the constructor body loads the shape sets, or the message checked in the first test
    // would be lost.
    LogCapture log;
    ShapeManager database;
};

} // namespace

TEST_F(ShapeManagerTest, LoadsBlocksThenPartsInFileOrder) {
    // Comparing the whole list means that an extra message during loading fails the test just as a
    // missing one does.
    EXPECT_EQ(log.lines, std::vector<std::string>{"Rotation set name not found: Nope\n"});
    EXPECT_EQ(ShapeManager::getInstance(), &database);
    EXPECT_EQ(database.getBlockCount(), 3);

    // The list has 22 entries in load order: 3 blocks, parts 1 to 16, part 18 twice, then part 17.
    std::vector<ItemUuid> expected = {block(1), block(2), block(3)};
    for (int n = 1; n <= 16; ++n) {
        expected.push_back(part(n));
    }
    expected.push_back(part(18));
    expected.push_back(part(18)); // listed again by the second file
    expected.push_back(part(17));
    EXPECT_EQ(database.getItemOrder(), expected);
    // 21 items stand against 22 entries in the order list, because part 18 takes one place here
    // and two there. Code that walks getItemOrder() meets that uuid twice.
    EXPECT_EQ(database.getItems().size(), 3u + 18u);
}

TEST_F(ShapeManagerTest, BlockRecords) {
    const ItemDefinition& wood = item(block(1));
    // A block carries the box flag too, so testing for ItemBox alone also matches blocks;
    // isBlock() separates them from box parts.
    EXPECT_EQ(wood.flags, ItemBox | ItemBlock);
    EXPECT_TRUE(database.isBlock(block(1)));
    EXPECT_EQ(wood.mesh, "cube.mesh");
    EXPECT_EQ(wood.materials, std::vector<std::string>{"Materials/Block"});
    EXPECT_EQ(wood.colour, hexToColour("#7eddde"));
    EXPECT_EQ(wood.dif, "blk_wood_dif.png");
    EXPECT_EQ(wood.asg, "blk_wood_asg.png");
    EXPECT_EQ(wood.nor, "blk_wood_nor.png");
    EXPECT_EQ(wood.physicsMaterial, "Wood");
    EXPECT_FLOAT_EQ(wood.density, 600.0f);
    EXPECT_FALSE(wood.transparent);
    EXPECT_EQ(wood.stickyFaces, FacesAll);
    EXPECT_EQ(Vec3i(wood.sizeA, wood.sizeB, wood.sizeC), Vec3i(1, 1, 1));
    EXPECT_EQ(wood.rotationSet, 1); // "SquareBlockY"
    EXPECT_TRUE(wood.kindData.isNull());

    const ItemDefinition& glass = item(block(2));
    EXPECT_TRUE(glass.transparent);
    EXPECT_EQ(glass.materials, std::vector<std::string>{"Materials/BlockTransparent"});
    EXPECT_EQ(glass.colour, 0xFFFFFFFFu);
    EXPECT_EQ(glass.dif, "");

    const ItemDefinition& plain = item(block(3));
    EXPECT_EQ(plain.materials, (std::vector<std::string>{"Materials/BlockA", "Materials/BlockB"}));
    EXPECT_EQ(plain.physicsMaterial, "");
    EXPECT_FLOAT_EQ(plain.density, 500.0f);
}

TEST_F(ShapeManagerTest, PartDefaults) {
    const ItemDefinition& bare = item(part(2));
    EXPECT_EQ(bare.flags, ItemBox); // "cylinder" beside "box" is not read
    EXPECT_EQ(bare.mesh, "");
    EXPECT_EQ(bare.materials, std::vector<std::string>{"Materials/Parts/DifColor"});
    EXPECT_EQ(bare.dif, "checkers.png");
    EXPECT_EQ(bare.asg, "");
    EXPECT_EQ(bare.nor, "");
    EXPECT_FLOAT_EQ(bare.density, 500.0f);
    // The margin counts cells like the sizes do: 0.16 x 0.25 m is the 0.04 m found on the physics
    // shapes in the shape tests.
    EXPECT_FLOAT_EQ(bare.margin, 0.16f);
    EXPECT_EQ(bare.colour, 0xFFFFFFFFu);
    EXPECT_EQ(bare.physicsMaterial, "Plastic");
    EXPECT_EQ(bare.rotationSet, 0);
    EXPECT_EQ(bare.stickyFaces, FacesAll);
    EXPECT_FALSE(bare.transparent);
    EXPECT_TRUE(bare.kindData.isNull());
    EXPECT_EQ(Vec3i(bare.sizeA, bare.sizeB, bare.sizeC), Vec3i(1, 1, 1));

    const ItemDefinition& wheel = item(part(4));
    // The vector comparison also fixes the order of the material names.
    EXPECT_EQ(wheel.materials, (std::vector<std::string>{"Tyre", "Rim"}));
    EXPECT_FLOAT_EQ(wheel.margin, 0.1f);
}

TEST_F(ShapeManagerTest, BoxPartLookups) {
    const ItemUuid box = part(1);
    EXPECT_EQ(database.getItemFlags(box), ItemBox);
    EXPECT_FALSE(database.isBlock(box));
    EXPECT_EQ(database.getItemSize(box), Vec3i(2, 1, 4));
    EXPECT_EQ(database.getBlockBox(box), BlockBox(2, 1, 4));
    EXPECT_EQ(database.getDefaultColor(box), hexToColour("#102030"));

    // Colour 0 asks for the item's own default, and the call with 5 below shows that another value
    // is used as given. A caller therefore cannot request the colour 0 itself.
    auto shape = database.createShape(box, 0);
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(dynamic_cast<BoxShape*>(shape.get()), nullptr);
    EXPECT_EQ(shape->getCategory(), Shape::CategoryBox);
    EXPECT_EQ(shape->getBox(), BlockBox(2, 1, 4));
    EXPECT_EQ(shape->getColour(), hexToColour("#102030"));
    // 2 x 1 x 4 = 8 cells of 0.015625 cubic metres at density 800 make a mass of 100.
    EXPECT_FLOAT_EQ(shape->getMass(), 8 * 0.015625f * 800.0f);
    EXPECT_EQ(database.createShape(box, 5)->getColour(), 5u);

    // The centre is half the size in metres: 2, 1 and 4 cells x 0.25 / 2 give 0.25, 0.125 and 0.5.
    const btTransform centre = database.getCenterTransform(box);
    EXPECT_FLOAT_EQ(centre.getOrigin().x(), 0.25f);
    EXPECT_FLOAT_EQ(centre.getOrigin().y(), 0.125f);
    EXPECT_FLOAT_EQ(centre.getOrigin().z(), 0.5f);
    EXPECT_TRUE(centre.getBasis() == btMatrix3x3::getIdentity());

    EXPECT_EQ(database.describeItem(box), "c0000000-0000-4000-8000-000000000001: obj_box.mesh Box (2,1,4)");
}

TEST_F(ShapeManagerTest, CylinderLookups) {
    const ItemUuid wheel = part(4);
    EXPECT_EQ(database.getItemFlags(wheel), ItemCylinder);
    // The axis is X, so the depth 2 takes the x place and the diameter 4 fills y and z. The centre
    // below follows the same order.
    EXPECT_EQ(database.getItemSize(wheel), Vec3i(2, 4, 4));
    EXPECT_EQ(database.getBlockBox(wheel), BlockBox(2, 4, 4));
    const btVector3 origin = database.getCenterTransform(wheel).getOrigin();
    EXPECT_FLOAT_EQ(origin.x(), 0.25f);
    EXPECT_FLOAT_EQ(origin.y(), 0.5f);
    EXPECT_FLOAT_EQ(origin.z(), 0.5f);
    // The cast gives null for another class as well, so the assert covers both a missing shape and
    // one of the wrong kind.
    auto shape = std::dynamic_pointer_cast<CylinderShape>(database.createShape(wheel, 0));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->getAxis(), 0);
    EXPECT_FLOAT_EQ(shape->getMargin(), 0.1f);
    EXPECT_NE(shape->getCollisionShape(), nullptr);
    EXPECT_EQ(database.describeItem(wheel), "c0000000-0000-4000-8000-000000000004: obj_wheel.mesh Cyl:4,2)");

    // An axis name that is not X, Y or Z: a cylinder without size and without physics shape.
    const ItemUuid odd = part(3);
    // For a cylinder sizeC holds the axis number, and -1 records a name that matched none.
    EXPECT_EQ(item(odd).sizeC, -1);
    EXPECT_EQ(database.getItemSize(odd), Vec3i(0, 0, 0));
    EXPECT_EQ(database.getBlockBox(odd), BlockBox(0, 0, 0));
    auto oddShape = database.createShape(odd, 0);
    ASSERT_NE(oddShape, nullptr);
    // The Shape object itself exists, so a caller has to test the collision shape for null
    // separately.
    EXPECT_EQ(oddShape->getCollisionShape(), nullptr);
}

TEST_F(ShapeManagerTest, HullAndStickyFaces) {
    const ItemUuid hull = part(5);
    const ItemDefinition& record = item(hull);
    EXPECT_EQ(record.flags, ItemHull);
    ASSERT_EQ(record.hullPoints.size(), 3u);
    // Hull points are stored relative to the box, with 1 meaning half the size. In this hull of 4
    // x 2 x 4 cells, x = -1 stands for 2 cells from the centre, before HullShape pulls the point
    // in for the margin.
    EXPECT_EQ(record.hullPoints[1], (HullPoint{-1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(record.hullPoints[2], (HullPoint{0.0f, -1.0f, 0.5f}));
    EXPECT_EQ(database.getItemSize(hull), Vec3i(4, 2, 4));
    // The lookup by uuid reports all faces, while the shape made from the same item below has
    // FacePosZ alone. Sticky faces have to be read from the record or the shape, not from this
    // box.
    EXPECT_EQ(database.getBlockBox(hull).faces, FacesAll);
    auto shape = std::dynamic_pointer_cast<HullShape>(database.createShape(hull, 0));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->getBox().faces, FacePosZ);
    EXPECT_EQ(shape->getPoints().size(), 3u);
    EXPECT_EQ(database.describeItem(hull), "c0000000-0000-4000-8000-000000000005:  Hull BB (4,2,4)");

    EXPECT_EQ(item(part(6)).stickyFaces, FaceNegX | FacePosX);
    EXPECT_EQ(item(part(7)).stickyFaces, FaceNegX | FacePosX);
    EXPECT_EQ(item(part(8)).stickyFaces, 0);
    EXPECT_EQ(item(part(9)).stickyFaces, FacesAll);
    // Zero faces is a valid setting that reaches the shape unchanged; it is not replaced by the
    // FacesAll that a part without the setting gets.
    EXPECT_EQ(database.createShape(part(8), 0)->getBox().faces, 0);
}

TEST(ShapeManagerStickyTest, MarkersAnywhereInTheText) {
    struct Case {
        const char* text;
        uint8_t faces;
    };
    // The bits can be read off the cases: +Z is 32, the X pair is 9 = 1 + 8, and -Y-Z+Y is 22 = 2
    // + 4 + 16, which together make the 63 of "All". Order and separators do not matter, but case
    // does: "all" and "+x" match nothing.
    const Case cases[] = {
        {"All", 63},    {"+Z", 32},     {"-X+X", 9},     {"+X-X", 9}, {"+X, -X", 9}, {"", 0},
        {"nothing", 0}, {"-Y-Z+Y", 22}, {"xxAllxx", 63}, {"all", 0},  {"+x", 0},     {"-X-Y-Z+X+Y+Z", 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both sides become int so that a failure prints numbers; gtest would show a uint8_t as a
        // character.
        EXPECT_EQ(int(ShapeManager::parseStickyFaces(c.text)), int(c.faces));
    }
}

TEST_F(ShapeManagerTest, JointAndKindRecords) {
    const ItemDefinition& bearing = item(part(10));
    EXPECT_EQ(bearing.flags, ItemJoint | ItemBearing);
    EXPECT_TRUE(bearing.kindData.isObject());
    EXPECT_EQ(bearing.kindData.size(), 0u); // the "bearing" value, not the "engine" one
    // A joint without collision data has no shape, so null is a normal result here for a known
    // uuid.
    EXPECT_EQ(database.createShape(part(10), 0), nullptr);
    EXPECT_EQ(database.describeItem(part(10)),
              "c0000000-0000-4000-8000-000000000010: obj_bearing.mesh Bearing");

    // Part 11 names neither length nor stiffness, so the 2 and 30000 in its description are the
    // fallback values.
    EXPECT_EQ(item(part(11)).flags, ItemJoint | ItemSpring);
    EXPECT_EQ(database.describeItem(part(11)),
              "c0000000-0000-4000-8000-000000000011: obj_spring.mesh Spring (2,30000)");
    EXPECT_EQ(database.describeItem(part(12)),
              "c0000000-0000-4000-8000-000000000012: obj_spring2.mesh Spring (6,12500.5)");
    // Collision comes first: a bearing with a box describes itself as a box.
    EXPECT_EQ(database.describeItem(part(13)),
              "c0000000-0000-4000-8000-000000000013: obj_boxbearing.mesh Box (2,2,2)");

    const ItemDefinition& engine = item(part(14));
    EXPECT_EQ(engine.flags, ItemBox | ItemEngine);
    EXPECT_EQ(engine.kindData["type"].asString(), "Electric");
    EXPECT_EQ(engine.kindData["gears"][0]["velocity"].asInt(), 180);
}

TEST_F(ShapeManagerTest, ASecondRecordOfAUuidReplacesTheFirst) {
    // getItem() gives the later record, although the order list still names the uuid twice.
    const ItemDefinition& twice = item(part(18));
    EXPECT_EQ(twice.mesh, "obj_second.mesh");
    EXPECT_EQ(database.getItemSize(part(18)), Vec3i(3, 3, 3));
    // Upper-case digits name the same uuid.
    EXPECT_EQ(item(part(17)).rotationSet, 3);
}

TEST_F(ShapeManagerTest, UnknownUuidGivesEmptyResults) {
    EXPECT_EQ(database.getItem(unknown), nullptr);
    EXPECT_EQ(database.getItemFlags(unknown), 0u);
    EXPECT_FALSE(database.isBlock(unknown));
    EXPECT_EQ(database.createShape(unknown, 0), nullptr);
    EXPECT_EQ(database.createBoxShape(unknown, 0, {1, 1, 1}), nullptr);
    EXPECT_EQ(database.getBlockBox(unknown), BlockBox(0, 0, 0));
    EXPECT_EQ(database.getItemSize(unknown), Vec3i(0, 0, 0));
    EXPECT_EQ(database.getCenterTransform(unknown).getOrigin(), btVector3(0, 0, 0));
    // Unknown items give 0, whereas a known item without a usable colour gives 0xFFFFFFFF, so the
    // two cases can be told apart.
    EXPECT_EQ(database.getDefaultColor(unknown), 0u);
    EXPECT_EQ(database.describeItem(unknown), "");
    EXPECT_EQ(database.getPhysicsMaterialName(unknown), "");
    // Even an unknown uuid gets an effect name, the same one that materials without an effect of
    // their own receive.
    EXPECT_EQ(database.getHammerEffect(unknown), "hammer_no_progress");
    EXPECT_EQ(database.getItemDif(unknown), "");
    EXPECT_EQ(database.getItemNor(unknown), "");
    EXPECT_EQ(database.getItemAsg(unknown), "");
    EXPECT_EQ(database.createController(unknown), nullptr);
    EXPECT_EQ(database.createEntity(nullptr, unknown), nullptr);
}

TEST_F(ShapeManagerTest, ColoursOfItemsAndTheBuildColour) {
    EXPECT_EQ(database.getDefaultColor(part(2)), 0xFFFFFFFFu);  // no "color"
    EXPECT_EQ(database.getDefaultColor(part(16)), 0xFFFFFFFFu); // "#12" is too short

    EXPECT_EQ(database.getBuildColour(), 0u);
    database.setBuildColourText("7eddde");
    EXPECT_EQ(database.getBuildColour(), hexToColour("7eddde"));
    database.setBuildColourText("#7eddde");
    // The build colour takes six hex digits without a leading #. A refused text sets the colour
    // back to 0 and does not keep the previous one.
    EXPECT_EQ(database.getBuildColour(), 0u);
    database.setBuildColourText("12345");
    EXPECT_EQ(database.getBuildColour(), 0u);
}

TEST_F(ShapeManagerTest, ResizableBlocks) {
    // The size comes from the caller here and not from the record, which says 1 x 1 x 1 for this
    // block.
    auto shape = database.createBoxShape(block(1), 0, {3, 2, 1});
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->getCategory(), Shape::CategoryBlock);
    EXPECT_TRUE(shape->isBlock());
    EXPECT_EQ(shape->getBox(), BlockBox(3, 2, 1));
    EXPECT_EQ(shape->getColour(), hexToColour("#7eddde"));
    // 3 x 2 x 1 = 6 cells x 0.015625 x density 600 = 56.25.
    EXPECT_FLOAT_EQ(shape->getMass(), 6 * 0.015625f * 600.0f);
    EXPECT_EQ(database.createBoxShape(block(1), 9, {1, 1, 1})->getColour(), 9u);

    // Sizes from the network or a save file are checked before anything multiplies them.
    EXPECT_EQ(database.createBoxShape(block(1), 0, {0, 1, 1}), nullptr);
    EXPECT_EQ(database.createBoxShape(block(1), 0, {-4, 1, 1}), nullptr);
    // Both large sides are positive, but 70000 x 70000 = 4,900,000,000 does not fit a 32-bit int,
    // so looking at the sign alone would let this size through.
    EXPECT_EQ(database.createBoxShape(block(1), 0, {70000, 70000, 1}), nullptr);
}

TEST_F(ShapeManagerTest, PhysicsMaterialNamesAndHammerEffects) {
    struct Case {
        ItemUuid uuid;
        const char* material;
        const char* effect;
    };
    // Material names are matched with their case: "Metal" has an effect and "metal" has none. The
    // effect name is not derived from the material name either, since "Rock" leads to
    // hammer_stone.
    const Case cases[] = {
        {part(1), "Plastic", "hammer_no_progress"}, {part(14), "Metal", "hammer_metal"},
        {part(15), "metal", "hammer_no_progress"},  {part(16), "Rock", "hammer_stone"},
        {block(1), "Wood", "hammer_wood"},          {block(3), "", "hammer_no_progress"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(itemUuidToString(c.uuid));
        EXPECT_EQ(database.getPhysicsMaterialName(c.uuid), c.material);
        EXPECT_EQ(database.getHammerEffect(c.uuid), c.effect);
        auto shape = database.createShape(c.uuid, 0);
        ASSERT_NE(shape, nullptr);
        // The overloads that take a shape must agree with the ones that take a uuid.
        EXPECT_EQ(database.getPhysicsMaterialName(*shape), c.material);
        EXPECT_EQ(database.getHammerEffect(*shape), c.effect);
    }
}

TEST_F(ShapeManagerTest, RenderDataLookups) {
    EXPECT_EQ(database.getItemDif(part(1)), "obj_box_dif.png");
    EXPECT_EQ(database.getItemAsg(part(1)), "obj_box_asg.png");
    EXPECT_EQ(database.getItemNor(part(1)), "obj_box_nor.png");
}

TEST_F(ShapeManagerTest, FactoriesOfTheLayersAbove) {
    // Without factories nothing is made.
    EXPECT_EQ(database.createController(part(14)), nullptr);

    // The callbacks below write to locals of this test by reference, so they may be called only
    // while the test body runs.
    std::vector<ItemUuid> asked;
    database.setControllerFactory([&](const ItemDefinition& item) {
        asked.push_back(item.uuid);
        return std::make_shared<ControllerBase>();
    });
    int configured = 0;
    database.setControllerConfigurator([&](const ItemDefinition& item, ControllerBase&) {
        EXPECT_EQ(item.uuid, part(14));
        ++configured;
    });
    int released = 0;
    database.setResourceReleaser([&] { ++released; });

    auto controller = database.createController(part(14));
    EXPECT_NE(controller, nullptr);
    // An unknown uuid is stopped in the database before the factory is called, which is why asked
    // keeps a single entry. The configurator is guarded in the same way.
    EXPECT_EQ(database.createController(unknown), nullptr);
    EXPECT_EQ(asked, std::vector<ItemUuid>{part(14)});
    database.configureController(part(14), *controller);
    database.configureController(unknown, *controller);
    EXPECT_EQ(configured, 1);
    database.releaseResources();
    EXPECT_EQ(released, 1);
}

TEST_F(ShapeManagerTest, ShapesOfTheDatabaseLeaveTheBoxCacheEmpty) {
    // Other tests use the same cache, so the count is compared with its value at the start and not
    // with 0.
    const std::size_t before = BoxShapeCache::instance().entryCount();
    {
        std::vector<std::shared_ptr<Shape>> placed;
        for (const ItemUuid& uuid : database.getItemOrder()) {
            // Joints without collision data give null and are passed over.
            if (auto shape = database.createShape(uuid, 0)) {
                // A collision shape is made on first request. Without this call the cache would
                // not grow and the last check would prove nothing.
                shape->getCollisionShape();
                placed.push_back(shape);
            }
        }
        // No exact number is expected, because items of equal size share one entry.
        EXPECT_GT(BoxShapeCache::instance().entryCount(), before);
    }
    EXPECT_EQ(BoxShapeCache::instance().entryCount(), before);
}

TEST_F(ShapeManagerTest, JointDataOfJointsAndOtherItems) {
    struct Case {
        const char* name;
        ItemUuid uuid;
        int32_t kind;
        int32_t length;
        float stiffness;
    };
    // The kinds are 1 for a bearing, 2 for a spring and 0 for the plain part. Length and stiffness
    // are written for the springs alone, so the -7 markers must survive in the other rows.
    const Case cases[] = {
        {"bearing", part(10), 1, -7, -7.0f},
        {"spring without keys", part(11), 2, 2, 30000.0f},
        {"spring with keys", part(12), 2, 6, 12500.5f},
        {"plain box part", part(1), 0, -7, -7.0f},
    };
    for (const Case& c : cases) {
        // Marker values show what the call leaves alone.
        JointData data{unknown, 0x12345678u, -7, -7.0f};
        EXPECT_EQ(database.getJointData(c.uuid, data), c.kind) << c.name;
        // For a known item uuid and colour are filled in even when the result is 0, so a 0 alone
        // does not mean that data was left untouched.
        EXPECT_EQ(data.uuid, c.uuid) << c.name;
        EXPECT_EQ(data.colour, item(c.uuid).colour) << c.name;
        EXPECT_EQ(data.length, c.length) << c.name;
        EXPECT_EQ(data.stiffness, c.stiffness) << c.name;
    }
    // Here 0 comes with uuid and colour unchanged, which separates an unknown item from a known
    // one that is not a joint.
    JointData untouched{part(3), 0x12345678u, -7, -7.0f};
    EXPECT_EQ(database.getJointData(unknown, untouched), 0);
    EXPECT_EQ(untouched.uuid, part(3));
    EXPECT_EQ(untouched.colour, 0x12345678u);
}
