/*
 * Writes small JSON files into a temporary folder, has a PhysicsMaterialManager load them, and
 * compares its lookups, its table size and the captured log lines with expected values.
 * Constructing a manager also publishes it through getInstance, and reading the file is a separate
 * load call.
 */
#include "ObjectsTestSupport.h"

#include "objects/database/PhysicsMaterialManager.h"

#include <gtest/gtest.h>

TEST(PhysicsMaterialManagerTest, LoadsMaterialsByName) {
    TempFolder folder;
    // Forward slashes from generic_string matter because this same string is spliced into the log
    // lines compared exactly below.
    const std::string file = folder
                                 .write("physicsmaterials.json", R"({"materials": [
        {"name": "Wood", "density": 700, "audio id": 3},
        {"density": 5, "audio id": 9},
        {"name": "Glass", "density": 2500},
        {"name": "Wood", "density": 650, "audio id": 4.5},
        {"name": "Bad", "density": "x", "audio id": 1},
        "text",
        {"name": "Rock", "density": 2600, "audio id": 5}]})")
                                 .generic_string();
    // Must exist before load, whose messages it collects.
    LogCapture log;
    PhysicsMaterialManager materials(file);
    EXPECT_EQ(PhysicsMaterialManager::getInstance(), &materials);
    materials.load();

    struct Case {
        const char* name;
        float density;
        float audioId;
    };
    // Glass has no audio id and gets 0, not the default's 2: the 1200 and 2 pair answers only for
    // names absent from the table, and lookup is case-sensitive.
    const Case cases[] = {
        {"Wood", 650.0f, 4.5f}, // the later record wins
        {"", 5.0f, 9.0f},       // stored under the empty name
        {"Glass", 2500.0f, 0.0f}, {"Rock", 2600.0f, 5.0f},
        {"Bad", 1200.0f, 2.0f}, // skipped: the default answers
        {"wood", 1200.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(materials.getMaterial(c.name).density, c.density);
        EXPECT_FLOAT_EQ(materials.getMaterial(c.name).audioId, c.audioId);
    }
    // Seven entries less two skipped leave five records, and the two Wood records share one key,
    // giving 4.
    EXPECT_EQ(materials.getMaterials().size(), 4u);
    // Positions in the messages count from zero over the whole array, so "Bad", the fifth entry,
    // is material 4.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"Skipped material 4 (\"Bad\") in file '" + file +
                                            "': \"density\" is not a finite number\n",
                                        "Skipped material 5 in file '" + file + "': not an object\n"}));
}

TEST(PhysicsMaterialManagerTest, MissingOrBrokenFileLeavesOnlyTheDefault) {
    TempFolder folder;
    LogCapture log;
    for (const char* text : {"", "{ \"materials\": [ ", "[]", "{\"materials\": 3}"}) {
        SCOPED_TRACE(text);
        // Each pass overwrites the same file, and its manager is destroyed before the next pass.
        const auto file = folder.write("physicsmaterials.json", text);
        PhysicsMaterialManager materials(file);
        materials.load();
        EXPECT_TRUE(materials.getMaterials().empty());
        EXPECT_FLOAT_EQ(materials.getMaterial("").density, 1200.0f);
        EXPECT_FLOAT_EQ(materials.getMaterial("Plastic").audioId, 2.0f);
    }
    PhysicsMaterialManager missing(folder.path / "nothing.json");
    missing.load();
    EXPECT_TRUE(missing.getMaterials().empty());
    // A file that is missing or does not parse is not logged; a list of the wrong kind is.
    EXPECT_EQ(log.lines.size(), 2u) << log.all();
}

TEST(PhysicsMaterialManagerTest, TheProcessWidePointerFollowsTheLastTable) {
    {
        // No load is called, so a.json need not exist; construction alone sets the pointer, and
        // leaving the scope resets it to null.
        PhysicsMaterialManager first("a.json");
        EXPECT_EQ(PhysicsMaterialManager::getInstance(), &first);
    }
    EXPECT_EQ(PhysicsMaterialManager::getInstance(), nullptr);
}
