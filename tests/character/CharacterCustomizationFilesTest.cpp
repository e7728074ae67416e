/*
 * Checks that a character's look survives the trip between three forms: a user file that names
 * parts, features and colours, a record that holds list indices and packed colours, and the
 * description given to the model. The load, save and apply functions each look names or indices up
 * in a feature database, which the fixture writes as a small JSON file into a temporary folder.
 * Failures are checked by return value and by captured log text. The last two tests use the
 * feature table directly, which decides whether a record fits a database, first with the small
 * database and then with the game's own.
 */
#include "character/CharacterCustomizationFiles.h"
#include "BrasswickPaths.h"
#include "app/settings/ColourParser.h"
#include "app/settings/JsonFile.h"
#include "character/CharacterFeatureTable.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using Feature = CharacterCustomization::Feature;

// Binary mode keeps line ends as they are on disk, so comparisons are byte for byte on each
// platform. A file that can't be opened gives an empty string.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two characters; the first lists its parts out of name order and has two features of "head",
// one without a material and one with a short default colour.
constexpr const char* databaseText = R"({
  "characterList": [
    {"name": "Ann", "skeleton": "ann.skeleton", "ragdoll": "ann_ragdoll.json", "featureList": [
      {"name": "torso01", "part": "torso", "mesh": "ann_torso01.mesh", "mat": "AnnSkin", "dif": "t.png",
       "defaultColor": "#102030"},
      {"name": "head01", "part": "head", "mesh": "ann_head01.mesh", "defaultColor": "#7eddde"},
      {"name": "head02", "part": "head", "mesh": "ann_head02.mesh", "nor": "n.png", "asg": "a.png",
       "defaultColor": "#12"},
      {"name": "arms01", "part": "arms", "mesh": "ann_arms01.mesh", "defaultColor": "aabbcc"}
    ]},
    {"name": "Bo", "skeleton": "bo.skeleton", "ragdoll": "bo_ragdoll.json", "featureList": [
      {"name": "body", "part": "body", "mesh": "bo_body.mesh", "defaultColor": "#ffffff"}
    ]}
  ]
})";

class CharacterCustomizationFilesTest : public ::testing::Test {
protected:
    // Must stay above the two paths: members are initialised in declaration order, and both
    // initialisers use the folder.
    TempFolder folder;
    LogCapture log;
    std::filesystem::path database = folder.write("character_features.json", databaseText);
    // Just a path: the file doesn't exist until loadText or a save creates it, which the
    // missing-file test relies on.
    std::filesystem::path userFile = folder.path / "character.json";

    // Overwrites the user file, so one test can load several texts in turn. A wrong result is
    // reported without stopping the test, and the record is returned even when the load is
    // expected to fail.
    CharacterCustomization loadText(const std::string& text, bool expected = true) {
        folder.write("character.json", text);
        CharacterCustomization record;
        EXPECT_EQ(loadCharacterCustomization(record, userFile, database), expected) << log.all();
        return record;
    }
};

TEST_F(CharacterCustomizationFilesTest, LoadGivesOneEntryPerPartInPartNameOrder) {
    // Parts in order: arms, head, torso. The user file names head02 in its own colour, the torso
    // without a colour (its default), and says nothing of the arms (feature 0, colour 0).
    const CharacterCustomization record = loadText(R"({"character": {"name": "Ann", "features": {
        "head": {"name": "head02", "color": "#7eddde"},
        "torso": {"name": "torso01"},
        "legs": {"name": "legs09", "color": "ffffff"}}}})");
    EXPECT_EQ(record.characterIndex, 0);
    // A feature is its index in the character's featureList, then 0, then the colour with red in
    // the lowest byte and alpha in the highest: "#7eddde" becomes 0xFFDEDD7E. The part "legs"
    // isn't in the database, so it adds no fourth entry.
    const std::vector<Feature> expected = {{0, 0, 0}, {2, 0, 0xFFDEDD7Eu}, {0, 0, 0xFF302010u}};
    EXPECT_EQ(record.features, expected);
}

TEST_F(CharacterCustomizationFilesTest, LoadTakesDefaultColoursAndFindsTheSecondCharacter) {
    const CharacterCustomization ann = loadText(R"({"character": {"name": "Ann", "features": {
        "arms": {"name": "arms01"}, "head": {"name": "head02"}, "torso": {"name": "unknown"}}}})");
    // A default colour shorter than six characters is opaque white; an unknown name is {0, 0}.
    const std::vector<Feature> annExpected = {{3, 0, 0xFFCCBBAAu}, {2, 0, 0xFFFFFFFFu}, {0, 0, 0}};
    EXPECT_EQ(ann.features, annExpected);

    // The colour has no leading '#' here and still gives the value that "#7eddde" gives above.
    const CharacterCustomization bo = loadText(R"({"character": {"name": "Bo", "features": {
        "body": {"name": "body", "color": "7eddde"}}}})");
    EXPECT_EQ(bo.characterIndex, 1);
    EXPECT_EQ(bo.features, (std::vector<Feature>{{0, 0, 0xFFDEDD7Eu}}));
}

TEST_F(CharacterCustomizationFilesTest, LoadRefusesWhatItCannotUse) {
    struct Case {
        const char* userText;
        const char* message;
    };
    // The first two messages hold the name as JSON text, hence the quotes around Cy, none around
    // 0, and the line break before the closing apostrophe. The other three inputs have the wrong
    // shape and end in the general message.
    const Case cases[] = {
        // The name is compared as a JSON value: the number 0 is no character's name.
        {R"({"character": {"name": "Cy"}})", "Character '\"Cy\"\n' not found!"},
        {R"({"character": {"name": 0}})", "Character '0\n' not found!"},
        {R"({"character": "Ann"})", "Load character customization failed!"},
        {R"({"character": {"name": "Ann", "features": {"head": {"name": ["head01"]}}}})",
         "Load character customization failed!"},
        {R"([1, 2])", "Load character customization failed!"},
    };
    for (const Case& c : cases) {
        // Three cases expect the same message, so one left from an earlier case would hide a
        // missing one.
        log.lines.clear();
        loadText(c.userText, false);
        EXPECT_TRUE(log.contains(c.message)) << c.userText << "\n" << log.all();
    }
}

// A first start has no character file yet: nothing failed, the log says the default look is used.
TEST_F(CharacterCustomizationFilesTest, MissingUserFileIsReportedAndNothingIsKept) {
    CharacterCustomization record;
    EXPECT_FALSE(loadCharacterCustomization(record, userFile, database));
    EXPECT_FALSE(log.contains("Failed")) << log.all();
    EXPECT_TRUE(log.contains("the default look is used")) << log.all();
    EXPECT_TRUE(log.contains(userFile.string())) << log.all();
    // The single entry is the database: the failed load created neither an empty user file nor a
    // copy set aside.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
}

TEST_F(CharacterCustomizationFilesTest, BrokenUserFileIsKeptAsideBeforeTheNextSaveReplacesIt) {
    const std::string broken = "{\"character\": {\"name\": \"Ann\",,}}\n";
    loadText(broken, false);
    EXPECT_TRUE(log.contains("Failed to parse character customization:")) << log.all();
    EXPECT_TRUE(log.contains(userFile.string() + ":\n* Line 1")) << log.all();
    EXPECT_TRUE(log.contains("was kept as ")) << log.all();

    // The text after "bad-" isn't fixed, so the copy is found by its prefix.
    std::filesystem::path kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        if (entry.path().filename().string().starts_with("character.json.bad-")) {
            kept = entry.path();
        }
    }
    ASSERT_FALSE(kept.empty()) << log.all();
    EXPECT_TRUE(log.contains(kept.string())) << log.all();

    CharacterCustomization record;
    record.features = {{1, 0, 0xFF0000FFu}};
    ASSERT_TRUE(saveCharacterCustomization(record, userFile, database)) << log.all();
    // The save above wrote a new character.json; the copy must still hold the unreadable text,
    // down to its final line break.
    EXPECT_EQ(fileBytes(kept), broken);
}

TEST_F(CharacterCustomizationFilesTest, SaveWritesTheStyledLayoutByNames) {
    CharacterCustomization record;
    // Two entries of "head": the later wins. Feature 9 is not listed and is left out. Alpha is
    // not stored.
    record.features = {{1, 0, 0x00DEDD7Eu}, {3, 0, 0xFF0000FFu}, {2, 0, 0xFF000A00u}, {9, 0, 0xFFFFFFFFu}};
    ASSERT_TRUE(saveCharacterCustomization(record, userFile, database)) << log.all();
    // Parts and members come out in name order, not record order: arms was second in the record
    // and is first here. Colours keep their leading zeros, so 0xFF000A00 becomes "000a00". The
    // record's character index was left at its default, which is written as "Ann".
    EXPECT_EQ(fileBytes(userFile), "{\n"
                                   "   \"character\" : {\n"
                                   "      \"features\" : {\n"
                                   "         \"arms\" : {\n"
                                   "            \"color\" : \"ff0000\",\n"
                                   "            \"name\" : \"arms01\"\n"
                                   "         },\n"
                                   "         \"head\" : {\n"
                                   "            \"color\" : \"000a00\",\n"
                                   "            \"name\" : \"head02\"\n"
                                   "         }\n"
                                   "      },\n"
                                   "      \"name\" : \"Ann\"\n"
                                   "   }\n"
                                   "}\n");
}

TEST_F(CharacterCustomizationFilesTest, SaveThenLoadGivesTheSameRecord) {
    // A record comes back equal only if it is already in the form that loading produces: one entry
    // per part, in part name order (3 is arms, 1 is head, 0 is torso), with alpha ff. The black
    // torso also shows that a stored colour of zeros isn't replaced by the default "#102030".
    const CharacterCustomization records[] = {
        {0, {{3, 0, 0xFFCCBBAAu}, {1, 0, 0xFF123456u}, {0, 0, 0xFF000000u}}},
        {1, {{0, 0, 0xFF7F00FFu}}},
    };
    for (const CharacterCustomization& record : records) {
        ASSERT_TRUE(saveCharacterCustomization(record, userFile, database)) << log.all();
        CharacterCustomization loaded;
        ASSERT_TRUE(loadCharacterCustomization(loaded, userFile, database)) << log.all();
        EXPECT_EQ(loaded, record);
    }
}

TEST_F(CharacterCustomizationFilesTest, SaveRefusesAnUnlistedCharacterAndReportsAFailedWrite) {
    CharacterCustomization record;
    // The database has characters 0 and 1, so 2 is the first index past the end.
    record.characterIndex = 2;
    EXPECT_FALSE(saveCharacterCustomization(record, userFile, database));
    EXPECT_TRUE(log.contains("Character index 2 not found!")) << log.all();
    EXPECT_FALSE(std::filesystem::exists(userFile));

    // A folder where the file should be: nothing can be written there.
    log.lines.clear();
    std::filesystem::create_directories(userFile);
    record.characterIndex = 0;
    EXPECT_FALSE(saveCharacterCustomization(record, userFile, database));
    EXPECT_TRUE(log.contains("could not be saved to " + userFile.string())) << log.all();
}

TEST_F(CharacterCustomizationFilesTest, ApplyDescribesTheModel) {
    CharacterCustomization record;
    // The middle entry is not in the list and is dropped without failing the call. The others keep
    // the record's order, head before torso, and take the record's colours rather than the
    // database defaults.
    record.features = {{2, 0, 0xFF0000FFu}, {60000, 0, 0xFFFFFFFFu}, {0, 0, 0xFFDEDD7Eu}};
    Json::Value description;
    ASSERT_TRUE(applyCharacterCustomization(record, description, database)) << log.all();
    // Comparing parsed values makes the order of members irrelevant. Texture and material members
    // appear just where the database has them: head02 has no "mat" or "dif".
    const JsonFileResult expected = parseJsonText(R"({"character": {
        "skeleton": "ann.skeleton", "ragdoll": "ann_ragdoll.json", "featureList": [
        {"mesh": "ann_head02.mesh", "nor": "n.png", "asg": "a.png", "color": "ff0000"},
        {"mesh": "ann_torso01.mesh", "mat": "AnnSkin", "dif": "t.png", "color": "7eddde"}]}})");
    EXPECT_EQ(description, expected.root);

    log.lines.clear();
    record.characterIndex = 999;
    EXPECT_FALSE(applyCharacterCustomization(record, description, database));
    EXPECT_TRUE(log.contains("Character index 999 not found!")) << log.all();
}

TEST_F(CharacterCustomizationFilesTest, ABrokenDatabaseFailsAllThreeWithoutThrowing) {
    const std::filesystem::path broken = folder.write("broken.json", "{\"characterList\": [");
    // The user file is valid, so the failure of the load can come only from the database.
    folder.write("character.json", R"({"character": {"name": "Ann"}})");
    CharacterCustomization record;
    Json::Value description;
    EXPECT_FALSE(loadCharacterCustomization(record, userFile, broken));
    EXPECT_FALSE(saveCharacterCustomization(record, userFile, broken));
    EXPECT_FALSE(applyCharacterCustomization(record, description, broken));
    EXPECT_TRUE(log.contains("Failed to parse file '" + broken.string() + "'")) << log.all();
    // A database whose members have the wrong types.
    const std::filesystem::path odd =
        folder.write("odd.json", R"({"characterList": [{"name": "Ann", "featureList": [7, {"part": {}}]}]})");
    // The indices point at both malformed entries: 0 is a number instead of an object, and 1 has
    // an object as its part.
    record.features = {{0, 0, 0}, {1, 0, 0}};
    EXPECT_FALSE(loadCharacterCustomization(record, userFile, odd));
    EXPECT_FALSE(saveCharacterCustomization(record, userFile, odd));
    EXPECT_FALSE(applyCharacterCustomization(record, description, odd));
}

TEST(CharacterFeatureTable, AcceptsOnlyListedFeaturesOneAPart) {
    CharacterFeatureTable table;
    table.assign(parseJsonText(databaseText).root);
    struct Case {
        CharacterCustomization look;
        bool accepted;
    };
    // Indices 0, 2 and 3 are torso, head and arms, so no part occurs twice.
    std::vector<Feature> oneOfEachPart = {{0, 0, 1}, {2, 0, 2}, {3, 0, 3}};
    std::vector<Feature> manyOfOnePart(255, Feature{1, 0, 0});
    const Case cases[] = {
        {{0, oneOfEachPart}, true},
        {{0, {}}, true},
        {{1, {{0, 0, 0xFFFFFFFFu}}}, true},
        {{2, {}}, false},                     // no third character
        {{999, oneOfEachPart}, false},        // index beyond the database
        {{0, {{4, 0, 0}}}, false},            // feature beyond the list
        {{0, {{60000, 0, 0}}}, false},        // far beyond
        {{1, {{1, 0, 0}}}, false},            // the second character has one feature
        {{0, {{1, 0, 0}, {2, 0, 0}}}, false}, // two heads
        {{0, manyOfOnePart}, false},          // 255 features of one part
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(table.accepts(cases[i].look), cases[i].accepted) << "case " << i;
    }

    // A feature without a string part can never be worn; an empty table accepts nothing.
    table.assign(parseJsonText(R"({"characterList": [{"featureList": [{"part": 3}, {"part": "a"}]}]})").root);
    EXPECT_FALSE(table.accepts({0, {{0, 0, 0}}}));
    // The unusable feature before it keeps its place in the list; if it were skipped, index 1
    // would no longer mean part "a".
    EXPECT_TRUE(table.accepts({0, {{1, 0, 0}}}));
    // Assigning replaces the earlier content, so character 0 is gone and even a look without
    // features is refused.
    table.assign(Json::Value());
    EXPECT_FALSE(table.accepts({0, {}}));
}

TEST(CharacterFeatureTable, TheGameDatabaseOffersTwoCharactersOfSixParts) {
    CharacterFeatureTable table;
    // Reads the data file from the source tree, so a change to the game's characters or their
    // parts can require a change here.
    ASSERT_TRUE(table.load(
        std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data/Character/character_features.json", true));
    EXPECT_EQ(table.characterCount(), 2u);
    for (uint16_t character = 0; character < 2; ++character) {
        CharacterCustomization look{character, {}};
        for (uint16_t feature = 0; feature < 6; ++feature) {
            look.features.push_back({feature, 0, 0xFFFF00FFu});
        }
        // Since two features of one part are refused, accepting 0 to 5 together proves that they
        // belong to six different parts.
        EXPECT_TRUE(table.accepts(look)) << character;
        // Index 6 would be a seventh feature; the look must now be refused for both characters.
        look.features.push_back({6, 0, 0});
        EXPECT_FALSE(table.accepts(look)) << character;
    }
}

} // namespace
