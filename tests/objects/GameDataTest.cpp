/*
 * Holds the shipped data files to the assumptions that game code makes about them, so that a bad
 * edit to a part shows up as a failed test. The fixture loads the shape sets and the physics
 * materials while a log capture is running, and the tests then only read the result. They reach
 * items in two ways: through getItemOrder, where the blocks come first and the parts follow, and
 * through itemsWith, which picks by flag. Database-wide checks (log, rotation sets, names) come
 * before checks of single items and their kind data, and the last tests compare the database with
 * the inventory's description file.
 */
#include "ObjectsTestSupport.h"

#include "BrasswickPaths.h"
#include "gui/state/ItemDescriptions.h"
#include "gui/state/PanelTextColour.h"
#include "gui/state/QuickbarDrop.h"
#include "objects/database/PhysicsMaterialManager.h"
#include "objects/database/ShapeManager.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/shapes/BoxShapeCache.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

// The game's own part database, loaded through the real loaders from the source tree.
//
// Naming scheme of the render data (the asset generator makes the files):
//   parts:  mesh "obj_<stem>.mesh", images "obj_<stem>_dif.png", "obj_<stem>_asg.png",
//           "obj_<stem>_nor.png"; one material per sub-mesh, "Materials/Parts/DifAsgNor" or
//           "Materials/Parts/DifAsgNorColor" (tinted by the part's colour);
//   blocks: mesh "cube.mesh", images "blk_<stem>_dif.png" and so on, material
//           "Materials/Block", or "Materials/BlockTransparent" for a transparent block.

namespace {

// Built from the source directory, so the tests read the files being edited and not a copy made by
// a build or an install step.
std::filesystem::path databaseFolder() {
    return std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" / "Objects" / "Database";
}

// GoogleTest constructs a new fixture for each test, so the files are loaded again every time and
// no test sees a database that another one has used. Loading does not fail a test by itself;
// LoadsWithoutAFailure is the one that looks at the log.
class GameDataTest : public ::testing::Test {
protected:
    GameDataTest()
        : database(ShapeManager::Paths::inFolder(databaseFolder())),
          materials(databaseFolder() / "physicsmaterials.json") {
        database.loadShapeSets();
        materials.load();
    }

    // An item is found when it shares at least one bit with flag, so a mask of several bits means
    // "any of these". The pointers refer to items owned by the fixture's database and must not
    // outlive it. The order is that of getItems, not of getItemOrder, so a caller that takes
    // front() gets some item of the kind and should not count on which.
    std::vector<const ItemDefinition*> itemsWith(uint32_t flag) const {
        std::vector<const ItemDefinition*> found;
        for (const auto& [uuid, item] : database.getItems()) {
            if (item.flags & flag) {
                found.push_back(&item);
            }
        }
        return found;
    }

    // Members are constructed in the order of their declaration. The capture has to stay ahead of
    // the two loaders, or anything they log while being constructed would come before it exists.
    LogCapture log;
    ShapeManager database;
    PhysicsMaterialManager materials;
};

// Blocks share one mesh name, so the uuid is what tells them apart in a failure message; for parts
// the mesh is the part that a reader recognises.
std::string itemName(const ItemDefinition& item) {
    return itemUuidToString(item.uuid) + " " + item.mesh;
}

} // namespace

TEST_F(GameDataTest, LoadsWithoutAFailure) {
    EXPECT_TRUE(log.lines.empty()) << log.all();
    // The counts here are lower bounds, so adding parts to the data needs no change to the test.
    EXPECT_GE(database.getBlockCount(), 8);
    EXPECT_GE(materials.getMaterials().size(), 1u);
    // Every uuid is listed once.
    EXPECT_EQ(database.getItemOrder().size(), database.getItems().size());
    // Asks for at least 20 items that are not blocks: with 8 blocks, the database must hold 28
    // items or more.
    EXPECT_GE(database.getItems().size(), static_cast<std::size_t>(database.getBlockCount()) + 20);
}

TEST_F(GameDataTest, RotationSets) {
    const int32_t defaultSet = database.getRotationSetIndex("Default", -1);
    const RotationSet* all = database.getRotationSet(defaultSet);
    ASSERT_NE(all, nullptr);
    // An integer vector whose dot product with itself is 1 has a single component of 1 or -1 and
    // zeros elsewhere, so the three checks below admit only axis-aligned frames. That leaves 6
    // directions for z and 4 perpendicular ones for x, 6 * 4 = 24 orientations. The set counts
    // different orientations rather than list entries.
    std::set<std::pair<Vec3i, Vec3i>> distinct;
    for (const RotationEntry& entry : all->entries) {
        EXPECT_EQ(dot(entry.zAxis, entry.zAxis), 1);
        EXPECT_EQ(dot(entry.xAxis, entry.xAxis), 1);
        EXPECT_EQ(dot(entry.zAxis, entry.xAxis), 0);
        distinct.insert({entry.zAxis, entry.xAxis});
    }
    EXPECT_EQ(distinct.size(), 24u);
    // The first entry stands upright, so a part on the floor keeps its modelled orientation.
    EXPECT_EQ(all->entries.at(0).zAxis, Vec3i(0, 0, 1));
    EXPECT_EQ(all->entries.at(0).xAxis, Vec3i(1, 0, 0));

    const RotationSet* blocks = database.getRotationSet(database.getRotationSetIndex("SquareBlockY", -1));
    ASSERT_NE(blocks, nullptr);
    ASSERT_FALSE(blocks->entries.empty());
    // A block's drag plane (normal z x x) lies in the surface it was placed on.
    for (const Vec3i& normal : {Vec3i(0, 0, 1), Vec3i(0, 0, -1), Vec3i(1, 0, 0), Vec3i(0, -1, 0)}) {
        Vec3i z;
        Vec3i x;
        // Fills z and x for the surface normal. For the normal (0, 0, 1), z = (1, 0, 0) with x =
        // (0, 1, 0) would pass, since their cross product is (0, 0, 1); swapping the two would
        // give (0, 0, -1) and fail.
        database.getItemRotation(database.getItemOrder().front(), 0, normal, z, x);
        EXPECT_EQ(cross(z, x), normal);
    }

    const RotationSet* lift = database.getRotationSet(database.getRotationSetIndex("PropZ", -1));
    ASSERT_NE(lift, nullptr);
    ASSERT_EQ(lift->entries.size(), 4u);
    // With z held upright only the turn about the vertical is left. Four entries with four
    // different x axes mean that no turn is listed twice.
    std::set<Vec3i> turns;
    for (const RotationEntry& entry : lift->entries) {
        EXPECT_EQ(entry.zAxis, Vec3i(0, 0, 1));
        turns.insert(entry.xAxis);
    }
    EXPECT_EQ(turns.size(), 4u);
}

TEST_F(GameDataTest, BlocksFollowTheNamingScheme) {
    const std::regex image(R"(blk_([a-z0-9_]+)_dif\.png)");
    int transparent = 0;
    // Relies on the blocks filling the first getBlockCount places of the item order; the test of
    // the parts starts at the index where this loop stops.
    for (int32_t i = 0; i < database.getBlockCount(); ++i) {
        const ItemDefinition& item = *database.getItem(database.getItemOrder()[i]);
        SCOPED_TRACE(itemName(item));
        // Compared for equality, so a block may not carry a further flag such as one of the
        // functional kinds.
        EXPECT_EQ(item.flags, ItemBox | ItemBlock);
        std::smatch stem;
        // The stem is taken from the dif image and the other two names are rebuilt from it:
        // "blk_oak_dif.png" gives "oak", so asg must be "blk_oak_asg.png". regex_match has to
        // cover the whole name, which rules out folders and capitals. This is an ASSERT because
        // stem[1] means nothing without a match.
        ASSERT_TRUE(std::regex_match(item.dif, stem, image)) << item.dif;
        EXPECT_EQ(item.asg, "blk_" + stem[1].str() + "_asg.png");
        EXPECT_EQ(item.nor, "blk_" + stem[1].str() + "_nor.png");
        const char* material = item.transparent ? "Materials/BlockTransparent" : "Materials/Block";
        // Comparing whole vectors also fixes the count: a block has exactly one material.
        EXPECT_EQ(item.materials, std::vector<std::string>{material});
        transparent += item.transparent ? 1 : 0;
        EXPECT_NE(item.colour, 0xFFFFFFFFu) << "every block names its colour";
    }
    // Without a transparent block in the data, the "Materials/BlockTransparent" case above would
    // pass without having been tried.
    EXPECT_GE(transparent, 1);
}

TEST_F(GameDataTest, PartsFollowTheNamingScheme) {
    const std::regex mesh(R"(obj_([a-z0-9_]+)\.mesh)");
    const std::set<std::string> partMaterials = {"Materials/Parts/DifAsgNor",
                                                 "Materials/Parts/DifAsgNorColor"};
    std::set<std::string> meshes;
    // Starts at the first item after the blocks, so between them the two naming tests visit the
    // whole item order.
    for (std::size_t i = static_cast<std::size_t>(database.getBlockCount());
         i < database.getItemOrder().size(); ++i) {
        const ItemDefinition& item = *database.getItem(database.getItemOrder()[i]);
        SCOPED_TRACE(itemName(item));
        EXPECT_EQ(item.flags & ItemBlock, 0u);
        std::smatch stem;
        ASSERT_TRUE(std::regex_match(item.mesh, stem, mesh)) << item.mesh;
        // insert reports false in second when the name is already in the set. As the image names
        // derive from the mesh's stem, unique meshes also keep two parts from using the same
        // images.
        EXPECT_TRUE(meshes.insert(item.mesh).second) << "two items share a mesh";
        EXPECT_EQ(item.dif, "obj_" + stem[1].str() + "_dif.png");
        EXPECT_EQ(item.asg, "obj_" + stem[1].str() + "_asg.png");
        EXPECT_EQ(item.nor, "obj_" + stem[1].str() + "_nor.png");
        ASSERT_FALSE(item.materials.empty());
        for (const std::string& material : item.materials) {
            EXPECT_EQ(partMaterials.count(material), 1u) << material;
        }
        EXPECT_FALSE(item.transparent);
    }
}

TEST_F(GameDataTest, EveryItemHasAShapeAKnownMaterialAndAKnownRotationSet) {
    // The cache is a singleton shared by the whole test process and may already hold entries from
    // earlier tests. The check at the end therefore compares with this count and not with zero.
    const std::size_t cacheEntries = BoxShapeCache::instance().entryCount();
    for (const ItemUuid& uuid : database.getItemOrder()) {
        const ItemDefinition& item = *database.getItem(uuid);
        SCOPED_TRACE(itemName(item));
        EXPECT_FALSE(isToolItem(uuid));
        EXPECT_NE(database.getRotationSet(item.rotationSet), nullptr);
        EXPECT_EQ(materials.getMaterials().count(item.physicsMaterial), 1u) << item.physicsMaterial;
        EXPECT_GT(item.density, 0.0f);
        // Exactly one collision bit must be set, so that the kind of collision shape is
        // unambiguous; none gives a count of 0 and two give 2.
        EXPECT_EQ(__builtin_popcount(item.flags & ItemCollisionFlags), 1);

        auto shape = database.createShape(uuid, 0);
        ASSERT_NE(shape, nullptr);
        EXPECT_NE(shape->getCollisionShape(), nullptr);
        EXPECT_GT(shape->getMass(), 0.0f);
        const Vec3i size = database.getItemSize(uuid);
        EXPECT_TRUE(isValidBlockSize(size));
        EXPECT_EQ(shape->getBox().extents(), size);
        for (const HullPoint& p : item.hullPoints) {
            for (float c : p) {
                EXPECT_LE(std::abs(c), 1.0f);
            }
        }
        // Gives up the collision shape before the next item is made. The entry count after the
        // loop must be back at its starting value, so a shape that kept its cache entry would show
        // there.
        shape->releaseCollisionShape();
    }
    EXPECT_EQ(BoxShapeCache::instance().entryCount(), cacheEntries);
}

TEST_F(GameDataTest, PhysicsMaterials) {
    for (const char* name : {"Plastic", "Wood", "Metal", "Rock"}) {
        EXPECT_EQ(materials.getMaterials().count(name), 1u) << name;
    }
    // audioId is a float that has to hold a whole number: 3.0 passes, while 2.5 fails because its
    // floor is 2.0. Whole numbers of this size are exact in a float, so the set finds duplicates
    // reliably.
    std::set<float> audioIds;
    for (const auto& [name, material] : materials.getMaterials()) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(name.empty());
        EXPECT_GT(material.density, 0.0f);
        EXPECT_GE(material.audioId, 1.0f);
        EXPECT_EQ(material.audioId, std::floor(material.audioId));
        // 7 is the sledgehammer's own sound.
        EXPECT_NE(material.audioId, 7.0f);
        EXPECT_TRUE(audioIds.insert(material.audioId).second);
    }
    // Bound to whichever item stands first in the order, which is a block. Putting a block with
    // another hammer sound in front of it breaks this line although the data may be fine.
    EXPECT_EQ(database.getHammerEffect(database.getItemOrder().front()), "hammer_wood");
}

TEST_F(GameDataTest, EveryFunctionalKindIsThere) {
    const uint32_t kinds[] = {ItemBearing,  ItemSpring,     ItemEngine, ItemSteering, ItemSeat,
                              ItemThruster, ItemTimedJoint, ItemButton, ItemSensor,   ItemLever,
                              ItemRadio,    ItemHorn,       ItemTone,   ItemLogic,    ItemTimer};
    for (uint32_t kind : kinds) {
        SCOPED_TRACE(kind);
        EXPECT_FALSE(itemsWith(kind).empty());
        for (const ItemDefinition* item : itemsWith(kind)) {
            EXPECT_TRUE(item->kindData.isObject());
        }
    }
    // A bearing or spring has to carry the joint bits besides its own. Comparing with ItemJoint
    // demands all bits of that mask, where a mere non-zero test would be content with one.
    EXPECT_EQ(itemsWith(ItemBearing).front()->flags & ItemJoint, ItemJoint);
    EXPECT_EQ(itemsWith(ItemSpring).front()->flags & ItemJoint, ItemJoint);
}

TEST_F(GameDataTest, KindDataAsTheInteractivePartsReadIt) {
    std::set<std::string> engineTypes;
    for (const ItemDefinition* engine : itemsWith(ItemEngine)) {
        SCOPED_TRACE(itemName(*engine));
        const std::string type = engine->kindData["type"].asString();
        engineTypes.insert(type);
        const Json::Value& gears = engine->kindData["gears"];
        ASSERT_TRUE(gears.isArray());
        // Gear 1 is read after the loop, so two gears are the minimum. On a shorter list JsonCpp's
        // const operator[] yields a null value, which asFloat turns into 0, and the check of gear
        // 1 fails too.
        EXPECT_GE(gears.size(), 2u);
        for (const Json::Value& gear : gears) {
            EXPECT_GE(gear["velocity"].asFloat(), 0.0f);
            EXPECT_GE(gear["power"].asFloat(), 0.0f);
            if (type == "Electric") {
                EXPECT_GT(gear["velocity"].asFloat(), 0.0f); // its sound divides by it
            }
        }
        // A driver's seat connected in gear 0 selects gear 1, which must drive.
        EXPECT_GT(gears[1]["power"].asFloat(), 0.0f);
    }
    // An exact match: both types must occur, and a new type string in the data has to be added
    // here.
    EXPECT_EQ(engineTypes, (std::set<std::string>{"Petrol", "Electric"}));

    for (const ItemDefinition* thruster : itemsWith(ItemThruster)) {
        const Json::Value& levels = thruster->kindData["levels"];
        ASSERT_TRUE(levels.isArray());
        EXPECT_GE(levels.size(), 2u);
        for (const Json::Value& level : levels) {
            // A level may leave averageForce out, in which case 7500 is checked instead; a force
            // written as zero or negative fails.
            EXPECT_GT(level.get("averageForce", 7500.0).asFloat(), 0.0f);
        }
    }

    for (uint32_t kind : {ItemSeat, ItemSteering}) {
        for (const ItemDefinition* seat : itemsWith(kind)) {
            SCOPED_TRACE(itemName(*seat));
            const Json::Value& data = seat->kindData;
            ASSERT_TRUE(data["bones"].isArray());
            EXPECT_FALSE(data["bones"].empty());
            // One steering bone is enough to make this true. It must be true for ItemSteering and
            // false for ItemSeat, so an item with both flags would fail in one of the two passes:
            // the kinds exclude each other.
            bool steers = false;
            for (const Json::Value& bone : data["bones"]) {
                EXPECT_FALSE(bone["name"].asString().empty());
                steers = steers || bone.get("steers", false).asBool();
            }
            EXPECT_EQ(steers, kind == ItemSteering);
            EXPECT_FALSE(data["ragdollPose"].asString().empty());
            EXPECT_FALSE(data["enterAudio"].asString().empty());
            EXPECT_FALSE(data["exitAudio"].asString().empty());
            if (kind == ItemSteering) {
                EXPECT_GT(data.get("steerAngle", 45.0).asFloat(), 0.0f);
            }
        }
    }

    std::set<std::string> layouts;
    for (const ItemDefinition* tone : itemsWith(ItemTone)) {
        SCOPED_TRACE(itemName(*tone));
        const Json::Value& sounds = tone->kindData["audio"];
        ASSERT_TRUE(sounds.isArray());
        EXPECT_FALSE(sounds.empty());
        for (const Json::Value& sound : sounds) {
            EXPECT_FALSE(sound["event"].asString().empty());
        }
        layouts.insert(tone->kindData["guiLayout"].asString());
    }
    EXPECT_EQ(layouts, (std::set<std::string>{"ToneGui.layout", "ToneGui_Drum.layout"}));

    for (const ItemDefinition* spring : itemsWith(ItemSpring)) {
        // A spring without a length counts as 2 here; an explicit 0 or negative length fails.
        EXPECT_GT(spring->kindData.get("length", 2).asInt(), 0);
    }
}

TEST_F(GameDataTest, TheDefaultQuickbarHoldsRealParts) {
    const char* slots[] = {"a6c6ce30-dd47-4587-b475-085d55c6a3b4", "df953d9c-234f-4ac2-af5e-f0490b223e71",
                           "69e362c3-32aa-4cd1-adc0-dcfc47b92c0d", "4a1b886b-913e-4aad-b5b6-6e41b0db23a6",
                           "cf3fdcfc-a7e5-4497-b000-ffda67dd8db7", "d5e36413-b3c1-4636-8447-3410c352ec7b"};
    for (const char* text : slots) {
        SCOPED_TRACE(text);
        const ItemDefinition* item = database.getItem(*parseItemUuid(text));
        ASSERT_NE(item, nullptr);
        // What the player's build mode accepts as a buildable item.
        EXPECT_NE(item->flags & 0xE7u, 0u);
    }
    // The batch manager draws these two posed parts with their own source-mesh factors.
    EXPECT_NE(database.getItemFlags(makeItemUuid("9f0f56e8-2c31-4d83-996c-d00a9b296c3f")) & ItemLogic, 0u);
    // Checking the kind, not just that the uuid exists, means that exchanging the uuids of the two
    // parts in the data would be noticed.
    EXPECT_NE(database.getItemFlags(makeItemUuid("8f7fd0e7-c46e-4944-a414-7ce2437bb30f")) & ItemTimer, 0u);
}

// The inventory window's description file names every item its grids show: each placeable item
// of the database and the six tools, each with a first title line; it names nothing else.
TEST_F(GameDataTest, TheInventoryDescribesEveryPlaceableItemAndEveryTool) {
    ItemDescriptions descriptions;
    ASSERT_TRUE(descriptions.load(std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" / "Gui" /
                                  "InventoryItemDescriptions.json"));
    // Uuids are kept as text because the descriptions are looked up by text. Being a set, it
    // counts an item once even if it were added by both loops.
    std::set<std::string> shown;
    for (const ItemUuid& uuid : database.getItemOrder()) {
        if (quickbardrop::isPlaceable(database.getItemFlags(uuid))) {
            shown.insert(itemUuidToString(uuid));
        }
    }
    for (const ItemUuid& tool : toolItemUuids) {
        shown.insert(itemUuidToString(tool));
    }
    for (const std::string& uuid : shown) {
        EXPECT_TRUE(descriptions.has(uuid)) << uuid;
        EXPECT_FALSE(descriptions.title(uuid).empty()) << uuid;
    }
    // Together with the loop above this proves that the two sets are equal: every shown item has
    // an entry, so one surplus entry in the file makes its size larger than shown.
    EXPECT_EQ(descriptions.size(), shown.size());
}

// The information panel writes every item's name in a colour that reads on the panel: the
// item's own colour for all items but the three whose colours are too dark for it (the logic
// gate's and the timer's dark blue, the rubber block's dark grey), whose names are lifted
// towards white.
TEST_F(GameDataTest, EveryItemsNameReadsOnTheInventorysInformationPanel) {
    ItemDescriptions descriptions;
    ASSERT_TRUE(descriptions.load(std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" / "Gui" /
                                  "InventoryItemDescriptions.json"));
    std::set<std::string> lifted;
    for (const ItemUuid& uuid : database.getItemOrder()) {
        const std::string text = itemUuidToString(uuid);
        // Items without a description have no panel to show. That the placeable ones do have one
        // is checked by the test before this.
        if (!descriptions.has(text)) {
            continue;
        }
        const ItemDescriptions::Panel panel = descriptions.panel(text, "");
        const uint32_t shown = paneltext::readableOnPanel(panel.colour);
        EXPECT_GE(paneltext::contrastOnPanel(shown), paneltext::LeastContrast) << panel.name1;
        // A colour that comes back changed is one that was lifted, so the comparison finds the
        // exceptions without repeating the contrast rule here.
        if (shown != panel.colour) {
            lifted.insert(panel.name1);
        }
    }
    // Matched by title, so renaming one of these three items or changing a colour across the
    // contrast limit means updating this list.
    EXPECT_EQ(lifted, (std::set<std::string>{"Logic gate", "Rubber block", "Timer"}));
}
