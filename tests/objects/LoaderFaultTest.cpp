/*
 * Loads databases from small JSON folders with deliberate faults in them and checks that a fault
 * costs only the entry or list it sits in, and is reported in the log. A test writes its files
 * into a temporary folder, starts a log capture, points a ShapeManager at the folder and calls
 * loadShapeSets. It then compares the items kept, in their order, and the captured lines with
 * exact or partial texts. The capture has to exist before the load, as the lines are read back
 * from it afterwards.
 */
#include "ObjectsTestSupport.h"

#include "objects/database/ShapeManager.h"
#include "objects/database/ToolItemUuids.h"

#include <gtest/gtest.h>

namespace {

// Two valid items that stand before and after a faulty one. Their uuids end in a1 and a2, and the
// tests look for exactly these in the item order, so a change here must be repeated there.
const char* goodFirst =
    R"({"uuid": "c0000000-0000-4000-8000-0000000000a1", "box": {"x": 1, "y": 1, "z": 1}})";
const char* goodLast = R"({"uuid": "c0000000-0000-4000-8000-0000000000a2", "box": {"x": 1, "y": 1, "z": 1}})";

// Writes a database whose only shape-set file holds the given items.
std::string writeShapeSet(const TempFolder& folder, const std::string& items) {
    // The rotation sets and the block list are valid and yield no log line, so whatever a test
    // captures comes from the shape-set file.
    folder.write("rotationsets.json", R"({"rotationSet": [{"name": "Default", "rotation": [{}]}]})");
    folder.write("basicmaterials.json", R"({"basicMaterialList": []})");
    folder.write("shapesets.json", R"({"shapeSetList": ["parts.json"]})");
    // The items are pasted in as raw JSON: the caller puts the commas between them, and an empty
    // text gives an empty list. The returned path has forward slashes, the form in which the log
    // lines quote it.
    return folder.write("ShapeSets/parts.json", R"({"itemlist": [)" + items + "]}").generic_string();
}

// Each text must be a valid uuid, because the parse result is dereferenced without a check. The
// order of the texts is kept, since the result is compared with an ordered list.
std::vector<ItemUuid> uuids(std::initializer_list<const char*> texts) {
    std::vector<ItemUuid> result;
    for (const char* text : texts) {
        result.push_back(*parseItemUuid(text));
    }
    return result;
}

} // namespace

TEST(LoaderFaultTest, AMalformedItemIsSkippedWithALineNamingFileAndItem) {
    // Just the member, without braces, so that a case can add one bad member after a valid uuid.
    // The reported reason then belongs to that added member.
    const std::string uuid = R"("uuid": "c0000000-0000-4000-8000-0000000000b0")";
    struct Case {
        const char* label;
        std::string item;
        const char* reason;
    };
    const std::string toolUuid = std::string(R"("uuid": ")") + connectToolUuidText + "\"";
    // A reason is only a part of the expected line, so some are cut short. The numbers are picked
    // to cross a limit: 1e300 is a valid double but far above the largest float (about 3.4e38),
    // 3000000000 is above the 32-bit maximum of 2147483647, and 2000 * 2000 * 2000 gives
    // 8000000000 cells although each size fits by itself. A box without "z" fails with the same
    // words as one whose size is 0.
    const Case cases[] = {
        {"letters beyond f",
         R"({"uuid": "8d7eze37-ri7z-4262-976o-39585r8527ar", "box": {"x":1,"y":1,"z":1}})",
         "\"uuid\" is not a valid uuid"},
        {"no uuid", R"({"box": {"x":1,"y":1,"z":1}})", "no \"uuid\""},
        {"uuid as a number", R"({"uuid": 5, "box": {"x":1,"y":1,"z":1}})", "\"uuid\" is not a text"},
        {"nil uuid", R"({"uuid": "00000000-0000-0000-0000-000000000000"})", "nil uuid"},
        {"a tool's uuid", "{" + toolUuid + "}", "uuid of a tool"},
        {"item is not an object", R"("hello")", "not an object"},
        {"mesh as a number", "{" + uuid + R"(, "mesh": 5})", "\"mesh\" is not a text"},
        {"mat holds a number", "{" + uuid + R"(, "mat": ["a", 1]})",
         "\"mat\" holds a value that is not a text"},
        {"mat as an object", "{" + uuid + R"(, "mat": {}})", "\"mat\" is neither"},
        {"density as text", "{" + uuid + R"(, "density": "heavy"})", "\"density\" is not a finite number"},
        {"density zero", "{" + uuid + R"(, "density": 0})", "\"density\" is not positive"},
        {"density negative", "{" + uuid + R"(, "density": -3})", "\"density\" is not positive"},
        {"density beyond float", "{" + uuid + R"(, "density": 1e300})", "\"density\" is not a finite number"},
        {"color as a number", "{" + uuid + R"(, "color": 7})", "\"color\" is not a text"},
        {"sticky as a bool", "{" + uuid + R"(, "sticky": true})", "\"sticky\" is not a text"},
        {"rotationSet as a number", "{" + uuid + R"(, "rotationSet": 3})", "\"rotationSet\" is not a text"},
        {"physicsMaterial as an array", "{" + uuid + R"(, "physicsMaterial": []})",
         "\"physicsMaterial\" is not"},
        {"box not an object", "{" + uuid + R"(, "box": 4})", "\"box\" is not an object"},
        {"box size as text", "{" + uuid + R"(, "box": {"x": "2", "y": 1, "z": 1}})", "\"box\": \"x\" is not"},
        {"box size fraction", "{" + uuid + R"(, "box": {"x": 2.5, "y": 1, "z": 1}})",
         "\"x\" is not a 32-bit"},
        {"box size too large for 32 bits", "{" + uuid + R"(, "box": {"x": 3000000000, "y": 1, "z": 1}})",
         "\"x\" is not a 32-bit"},
        {"box size zero", "{" + uuid + R"(, "box": {"x": 0, "y": 1, "z": 1}})", "not positive"},
        {"box size missing", "{" + uuid + R"(, "box": {"x": 2, "y": 1}})", "not positive"},
        {"box cells overflow", "{" + uuid + R"(, "box": {"x": 2000, "y": 2000, "z": 2000}})",
         "too many cells"},
        {"cylinder axis as a number", "{" + uuid + R"(, "cylinder": {"diameter": 4, "depth": 2, "axis": 0}})",
         "\"axis\" is not a text"},
        {"cylinder depth negative", "{" + uuid + R"(, "cylinder": {"diameter": 4, "depth": -2}})",
         "not positive"},
        {"cylinder cells overflow", "{" + uuid + R"(, "cylinder": {"diameter": 50000, "depth": 2}})",
         "too large"},
        {"cylinder margin negative",
         "{" + uuid + R"(, "cylinder": {"diameter": 4, "depth": 2, "margin": -1}})", "margin is negative"},
        {"hull without points", "{" + uuid + R"(, "hull": {"x": 4, "y": 4, "z": 4}})", "no points"},
        {"hull point not an object",
         "{" + uuid + R"(, "hull": {"x": 4, "y": 4, "z": 4, "pointlist": ["a"]}})", "point 0: not an object"},
        {"hull point as text",
         "{" + uuid + R"(, "hull": {"x": 4, "y": 4, "z": 4, "pointlist": [{"x": "1"}]}})", "point 0: \"x\""},
        {"kind is not an object", "{" + uuid + R"(, "engine": "Petrol"})", "\"engine\" is not an object"},
        {"gear velocity as text",
         "{" + uuid + R"(, "engine": {"type": "Petrol", "gears": [{"velocity": "fast"}]}})",
         "\"gears\" element 0: \"velocity\""},
        {"engine type as a number", "{" + uuid + R"(, "engine": {"type": 1}})", "\"type\" is not a text"},
        {"seat bone name as a number", "{" + uuid + R"(, "seat": {"bones": [{"name": 3}]}})",
         "\"bones\" element 0"},
        {"seat bone offset as text",
         "{" + uuid + R"(, "seat": {"bones": [{"name": "a", "offset": {"x": "1"}}]}})", "\"offset\": \"x\""},
        {"seat steers as a number", "{" + uuid + R"(, "seat": {"bones": [{"name": "a", "steers": 1}]}})",
         "\"steers\" is not true or false"},
        {"steer angle as text", "{" + uuid + R"(, "steering": {"steerAngle": "wide"}})", "\"steerAngle\""},
        {"thruster levels not an array", "{" + uuid + R"(, "thruster": {"levels": "many"}})",
         "\"levels\" is not an array"},
        {"tone event as a number", "{" + uuid + R"(, "tone": {"audio": [{"event": 5}]}})",
         "\"audio\" element 0"},
        {"spring length zero", "{" + uuid + R"(, "spring": {"length": 0}})", "\"length\" is not positive"},
        {"enter sound as a number", "{" + uuid + R"(, "seat": {"enterAudio": 4}})", "\"enterAudio\""},
    };
    // Folder, log and database are new for each case, so neither a file nor a log line carries
    // over to the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        // The faulty item has index 1, between two good ones. The one after it shows that loading
        // goes on past the fault instead of ending there.
        const std::string file =
            writeShapeSet(folder, std::string(goodFirst) + ", " + c.item + ", " + goodLast);
        LogCapture log;
        ShapeManager database(ShapeManager::Paths::inFolder(folder.path));
        database.loadShapeSets();

        EXPECT_EQ(database.getItemOrder(),
                  uuids({"c0000000-0000-4000-8000-0000000000a1", "c0000000-0000-4000-8000-0000000000a2"}));
        // Has to be an ASSERT: the next line reads element 0, which an empty log doesn't have.
        // Exactly one line also means that a single fault isn't reported twice.
        ASSERT_EQ(log.lines.size(), 1u) << log.all();
        const std::string& line = log.lines[0];
        // Searching backwards from position 0 can only match at the very start, so this is a
        // "starts with" check. It ends after the index because the uuid text may follow in
        // brackets, as the next test shows.
        EXPECT_EQ(line.rfind("Skipped item 1", 0), 0u) << line;
        EXPECT_NE(line.find("in file '" + file + "'"), std::string::npos) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        EXPECT_EQ(line.back(), '\n');
    }
}

// Compares the whole line, where the table above checks only pieces of it. The faulty item is
// alone in its list, so its index is 0, and its uuid is quoted as written in the file.
TEST(LoaderFaultTest, TheSkipLineNamesTheItemByItsUuidText) {
    TempFolder folder;
    const std::string file =
        writeShapeSet(folder, R"({"uuid": "c0000000-0000-4000-8000-0000000000b0", "mesh": 5})");
    LogCapture log;
    ShapeManager database(ShapeManager::Paths::inFolder(folder.path));
    database.loadShapeSets();
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"Skipped item 0 (\"c0000000-0000-4000-8000-0000000000b0\") in file '" +
                                       file + "': \"mesh\" is not a text\n"});
}

// A null member counts as absent, not as a value of the wrong type: "mesh": 5 gets an item
// skipped, "mesh": null doesn't.
TEST(LoaderFaultTest, NullMembersTakeTheirDefaults) {
    TempFolder folder;
    writeShapeSet(folder, R"({"uuid": "c0000000-0000-4000-8000-0000000000b0", "mesh": null, "density": null,
                              "box": null, "cylinder": {"diameter": 4, "depth": 2, "axis": null}})");
    LogCapture log;
    ShapeManager database(ShapeManager::Paths::inFolder(folder.path));
    database.loadShapeSets();
    const ItemDefinition* item = database.getItem(makeItemUuid("c0000000-0000-4000-8000-0000000000b0"));
    // Stops the test here if the item was skipped, since the pointer is dereferenced below; the
    // log text then tells why.
    ASSERT_NE(item, nullptr) << log.all();
    // An exact comparison: the null box must not leave a flag of its own beside the cylinder's.
    EXPECT_EQ(item->flags, ItemCylinder);
    // The depth of 2 and not the diameter of 4, so with a null axis the depth lies along this
    // third size.
    EXPECT_EQ(item->sizeC, 2);
    // 500 is the density of an item that gives none.
    EXPECT_FLOAT_EQ(item->density, 500.0f);
    EXPECT_TRUE(log.lines.empty()) << log.all();
}

TEST(LoaderFaultTest, MalformedBlocksAndRotationSetsAreSkipped) {
    TempFolder folder;
    // The first and the last block are good and hold nothing but a uuid, so the other members are
    // optional. The four between them have one fault each.
    const std::string blocks = folder
                                   .write("basicmaterials.json", R"({"basicMaterialList": [
        {"uuid": "b0000000-0000-4000-8000-000000000001"},
        {"uuid": "not-a-uuid"},
        {"uuid": "b0000000-0000-4000-8000-000000000003", "transparent": "yes"},
        {"uuid": "b0000000-0000-4000-8000-000000000004", "density": -1},
        {"uuid": "b0000000-0000-4000-8000-000000000005", "physics_material": 3},
        {"uuid": "b0000000-0000-4000-8000-000000000006"}]})")
                                   .generic_string();
    // The only good set comes last, behind three faulty ones, so its position in the file (3)
    // differs from the index it gets.
    const std::string sets = folder
                                 .write("rotationsets.json", R"({"rotationSet": [
        {"name": "Broken", "rotation": [{"up": 5}]},
        {"name": "Flat", "prop": "yes"},
        "text",
        {"name": "SquareBlockY", "rotation": [{"south": "-Y"}]}]})")
                                 .generic_string();
    folder.write("shapesets.json", R"({"shapeSetList": []})");
    LogCapture log;
    ShapeManager database(ShapeManager::Paths::inFolder(folder.path));
    database.loadShapeSets();

    EXPECT_EQ(database.getBlockCount(), 2);
    EXPECT_EQ(database.getItemOrder(),
              uuids({"b0000000-0000-4000-8000-000000000001", "b0000000-0000-4000-8000-000000000006"}));
    EXPECT_EQ(database.getRotationSetNames().size(), 1u);
    // Skipped sets use up no index: the fourth entry of the file becomes set 0.
    EXPECT_EQ(database.getRotationSetIndex("SquareBlockY", 9), 0);
    // This block names no rotation set and ends up with index 0, here the one set that was kept.
    EXPECT_EQ(database.getItem(makeItemUuid("b0000000-0000-4000-8000-000000000001"))->rotationSet, 0);

    // The order of the lines is checked too: rotation sets are reported before blocks, although
    // the block file was written first. Numbers are positions in the file counted from 0 with the
    // good entries included, so the first skipped block is 1. Set 2 is a bare text without a name,
    // so its line has no brackets.
    const std::vector<std::string> expected = {
        "Skipped rotation set 0 (\"Broken\") in file '" + sets + "': rotation 0: \"up\" is not a text\n",
        "Skipped rotation set 1 (\"Flat\") in file '" + sets + "': \"prop\" is not true or false\n",
        "Skipped rotation set 2 in file '" + sets + "': not an object\n",
        "Skipped block 1 (\"not-a-uuid\") in file '" + blocks + "': \"uuid\" is not a valid uuid\n",
        "Skipped block 2 (\"b0000000-0000-4000-8000-000000000003\") in file '" + blocks +
            "': \"transparent\" is not true or false\n",
        "Skipped block 3 (\"b0000000-0000-4000-8000-000000000004\") in file '" + blocks +
            "': \"density\" is not positive\n",
        "Skipped block 4 (\"b0000000-0000-4000-8000-000000000005\") in file '" + blocks +
            "': \"physics_material\" is not a text\n",
    };
    EXPECT_EQ(log.lines, expected);
}

TEST(LoaderFaultTest, MissingAndUnparsableFilesAreLoggedAndSkipped) {
    TempFolder folder;
    LogCapture log;
    ShapeManager database(ShapeManager::Paths::inFolder(folder.path));
    database.loadShapeSets();
    const std::string base = folder.path.generic_string();
    // The folder is still empty, and each of the three files is tried and reported, so one missing
    // file doesn't end the load. The extra parentheses keep the macro from splitting its arguments
    // at the commas inside the braces.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"Failed to open file '" + base + "/rotationsets.json':\n",
                                        "Failed to open file '" + base + "/basicmaterials.json':\n",
                                        "Failed to open file '" + base + "/shapesets.json':\n"}));
    EXPECT_EQ(database.getBlockCount(), 0);
    EXPECT_TRUE(database.getItemOrder().empty());
    Vec3i z;
    Vec3i x;
    // With no rotation set loaded, the call still fills in both axes, and they come out unrotated.
    database.getRotation(0, 3, {1, 0, 0}, z, x);
    EXPECT_EQ(z, Vec3i(0, 0, 1));
    EXPECT_EQ(x, Vec3i(1, 0, 0));

    // Unparsable: the path line, then the reader's own messages.
    folder.write("rotationsets.json", "{ \"rotationSet\": [ ");
    folder.write("basicmaterials.json", ""); // empty counts as missing
    // Three entries with three outcomes: a file that doesn't exist, a number instead of a name,
    // and a good file that must load in spite of the two before it.
    folder.write("shapesets.json", R"({"shapeSetList": ["missing.json", 7, "parts.json"]})");
    folder.write("ShapeSets/parts.json", std::string(R"({"itemlist": [)") + goodFirst + "]}");
    // The same capture is still running, so the three lines of the first load have to go before
    // the second is checked.
    log.lines.clear();
    ShapeManager second(ShapeManager::Paths::inFolder(folder.path));
    second.loadShapeSets();
    // The lines below are read by index up to 4, so the count must hold first.
    ASSERT_EQ(log.lines.size(), 5u) << log.all();
    EXPECT_EQ(log.lines[0], "Failed to parse file '" + base + "/rotationsets.json':\n");
    // The JSON reader's own wording isn't pinned down, only that it says something.
    EXPECT_FALSE(log.lines[1].empty());
    EXPECT_EQ(log.lines[2], "Failed to open file '" + base + "/basicmaterials.json':\n");
    EXPECT_EQ(log.lines[3], "Failed to open file '" + base + "/ShapeSets/missing.json':\n");
    // The entry number counts from 0, and the missing file before it was entry 0.
    EXPECT_EQ(log.lines[4],
              "Skipped shape set 1 in file '" + base + "/shapesets.json': the entry is not a text\n");
    EXPECT_EQ(second.getItemOrder(), uuids({"c0000000-0000-4000-8000-0000000000a1"}));
}

// A list of the wrong type is dropped whole with one line, and the other files are still read. The
// bare text "parts.json" isn't taken as a list of one: no attempt to open that file shows up in
// the log.
TEST(LoaderFaultTest, ListsOfTheWrongShapeAreLogged) {
    TempFolder folder;
    folder.write("rotationsets.json", R"([1, 2])");
    folder.write("basicmaterials.json",
                 R"({"basicMaterialList": {"uuid": "b0000000-0000-4000-8000-000000000001"}})");
    folder.write("shapesets.json", R"({"shapeSetList": "parts.json"})");
    LogCapture log;
    ShapeManager database(ShapeManager::Paths::inFolder(folder.path));
    database.loadShapeSets();
    const std::string base = folder.path.generic_string();
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"Skipped the rotation-set list in file '" + base +
                                            "/rotationsets.json': not an object\n",
                                        "Skipped the block list in file '" + base +
                                            "/basicmaterials.json': \"basicMaterialList\" is not an array\n",
                                        "Skipped the shape-set list in file '" + base +
                                            "/shapesets.json': \"shapeSetList\" is not an array\n"}));
    EXPECT_TRUE(database.getItemOrder().empty());

    // Puts valid lists in place of the three faulty ones; the next line then replaces the item
    // file, which leaves "itemlist" as the only fault.
    writeShapeSet(folder, "");
    folder.write("ShapeSets/parts.json", R"({"itemlist": {"a": 1}})");
    log.lines.clear();
    ShapeManager second(ShapeManager::Paths::inFolder(folder.path));
    second.loadShapeSets();
    EXPECT_EQ(log.lines, std::vector<std::string>{"Skipped the item list in file '" + base +
                                                  "/ShapeSets/parts.json': \"itemlist\" is not an array\n"});
}
