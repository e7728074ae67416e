/*
 * Checks how item texts, panel colours and preview framing are read from JSON keyed by item UUID,
 * and what stands in when the JSON or one of its values can't be used. Most tests write their JSON
 * as a string, turn it into an ItemDescriptions through fromText and compare what panel, framing
 * and title give back. The last one fills the object the same way, then loads from a path.
 */
#include "gui/state/ItemDescriptions.h"

#include "app/settings/JsonFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr const char* plank = "0a1b2c3d-0000-4000-8000-000000000001";
constexpr const char* connectTool = "5ef64be7-d303-42a3-b337-e0c0401c80f7";

// Only the parse result's root is passed on, so broken text reaches read by the same path as good
// text; the "not json" case relies on this.
ItemDescriptions fromText(const std::string& text) {
    ItemDescriptions descriptions;
    const JsonFileResult result = parseJsonText(text, Json::objectValue);
    descriptions.read(result.root);
    return descriptions;
}

TEST(ItemDescriptions, AnEntryGivesItsTextsColourAndFraming) {
    const ItemDescriptions d = fromText(std::string(R"({")") + plank + R"(": {
        "title_1": "Wood", "title_2": "Plank", "weight": "3 kg",
        "description_1": "Light", "description_10": "Last",
        "colour": {"r": 255, "g": 128, "b": 0},
        "preview_scale": 2.5, "preview_offset": {"x": 1, "y": -2, "z": 0.5}}})");
    const ItemDescriptions::Panel p = d.panel(plank, "database text");
    EXPECT_EQ(p.name1, "Wood");
    EXPECT_EQ(p.name2, "Plank");
    EXPECT_EQ(p.weight, "3 kg");
    EXPECT_EQ(p.lines[0], "Light");
    // A line's index is its key's number less one: description_10 lands in lines[9], and the keys
    // left out between stay empty instead of closing up.
    EXPECT_EQ(p.lines[1], "");
    EXPECT_EQ(p.lines[9], "Last");
    // Packed as alpha, red, green, blue: 255, 128 and 0 become FF, 80 and 00, under a full alpha
    // that the JSON doesn't give.
    EXPECT_EQ(p.colour, 0xFFFF8000u);
    EXPECT_EQ(p.propertyVisible, true);
    const ItemDescriptions::Framing f = d.framing(plank);
    EXPECT_FLOAT_EQ(f.scale, 2.5f);
    // The camera takes the offset with its sign turned: x 1 gives -1 and y -2 gives 2.
    EXPECT_FLOAT_EQ(f.cameraX, -1.0f);
    EXPECT_FLOAT_EQ(f.cameraY, 2.0f);
    EXPECT_FLOAT_EQ(f.cameraZ, -0.5f);
    EXPECT_EQ(d.title(plank), "Wood");
}

TEST(ItemDescriptions, AnItemWithoutAnEntryShowsItsIdAndTheFixedLines) {
    // An empty object, text that doesn't parse and a root that is an array must all end in the
    // same fallback.
    for (const std::string& text : {std::string("{}"), std::string("not json"), std::string("[1, 2]")}) {
        const ItemDescriptions d = fromText(text);
        const ItemDescriptions::Panel p = d.panel(connectTool, "Tool");
        EXPECT_EQ(p.name1, "ID: 5ef64be7-d303-42a3-b337-e0c0401c80f7") << text;
        EXPECT_EQ(p.name2, "");
        EXPECT_EQ(p.weight, "");
        EXPECT_EQ(p.lines[0], "Tool");
        EXPECT_EQ(p.lines[1], "");
        EXPECT_EQ(p.lines[2], "This item hasn't been given");
        EXPECT_EQ(p.lines[3], "a proper description database");
        EXPECT_EQ(p.lines[4], "entry yet..");
        EXPECT_EQ(p.colour, ItemDescriptions::White);
        // No value differs from false: a filled first line gives true, an empty one false.
        EXPECT_FALSE(p.propertyVisible.has_value()) << "keeps its visibility";
        EXPECT_FLOAT_EQ(d.framing(connectTool).scale, 1.25f);
        EXPECT_EQ(d.title(connectTool), "");
    }
}

// Values of the wrong type read as absent, never as text of another type; numbers out of their
// bounds keep the defaults; colour parts are clamped.
TEST(ItemDescriptions, ValuesOfTheWrongTypeOrOutOfBoundsReadAsAbsent) {
    const ItemDescriptions d = fromText(std::string(R"({")") + plank + R"(": {
        "title_1": 5, "title_2": ["x"], "weight": {"kg": 1}, "description_1": "",
        "colour": {"r": 900, "g": -4, "b": "12"},
        "preview_scale": 1e300, "preview_offset": {"x": "far", "y": 1e9, "z": 3}}, "other": 7})");
    const ItemDescriptions::Panel p = d.panel(plank, "");
    EXPECT_EQ(p.name1, "");
    EXPECT_EQ(p.name2, "");
    EXPECT_EQ(p.weight, "");
    // 900 is clamped to 255 and -4 to 0, while the text "12" counts as absent and gives 0.
    EXPECT_EQ(p.colour, 0xFFFF0000u);
    EXPECT_EQ(p.propertyVisible, false) << "an empty first line hides the property group";
    const ItemDescriptions::Framing f = d.framing(plank);
    EXPECT_FLOAT_EQ(f.scale, 1.25f);
    EXPECT_FLOAT_EQ(f.cameraX, 0.0f);
    EXPECT_FLOAT_EQ(f.cameraY, 0.0f);
    // Each axis is judged by itself: the unusable x and y fall back to 0, yet z 3 still gives -3.
    EXPECT_FLOAT_EQ(f.cameraZ, -3.0f);
    EXPECT_EQ(d.size(), 1u) << "a member that is no object is no entry";
}

TEST(ItemDescriptions, ALongTextIsCutAtAWholeCharacter) {
    // After one leading byte, whole characters end at odd sizes (1, 3, 5), so a cut at an even
    // limit would split one and has to give up one byte more.
    std::string title = "a";
    for (size_t i = 0; i < ItemDescriptions::MaxTextBytes; ++i) {
        title += "\xC3\xA9"; // é
    }
    const ItemDescriptions d =
        fromText(std::string(R"({")") + plank + R"(": {"title_1": ")" + title + "\"}}");
    const std::string name = d.panel(plank, "").name1;
    EXPECT_LE(name.size(), ItemDescriptions::MaxTextBytes);
    EXPECT_GE(name.size(), ItemDescriptions::MaxTextBytes - 1);
    EXPECT_EQ(title.compare(0, name.size(), name), 0);
    EXPECT_NE(static_cast<unsigned char>(name.back()), 0xC3) << "no half character at the end";
}

TEST(ItemDescriptions, AMissingFileLeavesNoEntries) {
    // Filled first, so that the failed load has an entry to drop.
    ItemDescriptions d = fromText(std::string(R"({")") + plank + R"(": {"title_1": "Wood"}})");
    ASSERT_TRUE(d.has(plank));
    EXPECT_FALSE(d.load(std::filesystem::temp_directory_path() / "brasswick-no-such-descriptions.json"));
    EXPECT_FALSE(d.has(plank));
}

} // namespace
