/*
 * Runs GameSettings against a settings.json in a temporary folder and compares values, messages
 * and file bytes with the tables below. A typical test puts a file in place, calls load, checks
 * the captured messages in order, and reads values back through getInt and getFloat; others change
 * values and look at what save writes. Captured messages pile up over a test, so they are cleared
 * before a second load or save is checked. A load can be followed by a save to the same path,
 * which is why fixtures are copied and not used where they lie.
 */
#include "app/settings/GameSettings.h"

#include "app/settings/TextFile.h"

#include "BrasswickPaths.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/json.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Holds the fixture files. Tests read them or copy them from here but do not write here.
const fs::path dataDir = BRASSWICK_TEST_DATA_DIR;

// The settings names that load reports when missing, in the order it reports them.
const std::vector<std::string> reportedNames = {
    "ShadowResolution", "ShadowQuality", "SSAO",          "FXAA",           "DOF",          "Bloom",
    "Godrays",          "Foliage",       "Particles",     "TextureQuality", "Models",       "DrawDistance",
    "VerticalSync",     "FOV",           "InvYAxisState", "MouseSpeed",     "MasterVolume", "AmbientVolume",
    "MusicVolume",      "EffectVolume",  "GUIVolume",
};

// The expected default of one integer setting. The group is the number that setDefaults takes to
// restore a part of the settings.
struct IntDefault {
    const char* name;
    int group;
    int value;
};
struct FloatDefault {
    const char* name;
    int group;
    float value;
};

// The integer settings that have a default. DisplayMode, Width and Height are left out because
// they have none, and tests check that separately.
const IntDefault intDefaults[] = {
    {"InvYAxisState", 1, 0},  {"ShadowResolution", 3, 2},
    {"ShadowQuality", 3, 2},  {"SSAO", 3, 2},
    {"FXAA", 3, 1},           {"DOF", 3, 1},
    {"Bloom", 3, 1},          {"Godrays", 3, 1},
    {"Foliage", 3, 3},        {"Particles", 3, 1},
    {"TextureQuality", 3, 1}, {"DrawDistance", 3, 0},
    {"Models", 3, 0},         {"FOV", 4, 1},
    {"VerticalSync", 4, 0},
};
// Kept as float, so that the comparison with the stored value can be exact and needs no tolerance.
const FloatDefault floatDefaults[] = {
    {"MouseSpeed", 1, 0.5f},   {"MasterVolume", 2, 1.0f}, {"AmbientVolume", 2, 0.8f},
    {"EffectVolume", 2, 0.8f}, {"GUIVolume", 2, 0.8f},    {"MusicVolume", 2, 0.8f},
};

// The exact log text including its line end; tests compare whole messages, so a change of wording
// has to be made here too.
std::string missing(const std::string& name) {
    return "Settings value missing! (" + name + ")\n";
}
std::string invalid(const std::string& name) {
    return "Settings value invalid! (" + name + ")\n";
}

// Reads in binary mode so that line ends are compared as they are stored. A file that cannot be
// opened gives an empty string.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GameSettingsTest : public ::testing::Test {
protected:
    // Puts a fixture in place as settings.json and overwrites one that is already there, so the
    // test may change the copy freely.
    fs::path copyFixture(const std::string& name) {
        fs::path target = folder / "settings.json";
        fs::copy_file(dataDir / name, target, fs::copy_options::overwrite_existing);
        return target;
    }
    fs::path writeFile(const std::string& text) { return temp.write("settings.json", text); }
    // The copies that load kept of unusable files, by name.
    std::vector<fs::path> keptCopies() const {
        std::vector<fs::path> copies;
        for (const auto& entry : fs::directory_iterator(folder)) {
            // rfind with position 0 can match only at the start, so this tests for a prefix. The
            // settings file itself does not match.
            if (entry.path().filename().string().rfind("settings.json.bad-", 0) == 0) {
                copies.push_back(entry.path());
            }
        }
        // Directory iteration has no set order; sorting makes the result repeatable.
        std::sort(copies.begin(), copies.end());
        return copies;
    }
    // Checks every setting in both tables. A test that changed a value, or loaded one, has to set
    // it back to its default before calling this.
    static void expectAllDefaults(const GameSettings& settings) {
        for (const IntDefault& d : intDefaults) {
            // -99 is not a default of any setting, so a lookup that reports success without
            // writing a value is noticed.
            int value = -99;
            EXPECT_TRUE(settings.getInt(d.name, value)) << d.name;
            EXPECT_EQ(value, d.value) << d.name;
        }
        for (const FloatDefault& d : floatDefaults) {
            float value = -99.0f;
            EXPECT_TRUE(settings.getFloat(d.name, value)) << d.name;
            EXPECT_EQ(value, d.value) << d.name;
        }
    }

    // temp and log are declared before the two references below because those are bound to their
    // members during construction.
    TempFolder temp;
    LogCapture log;
    const fs::path& folder = temp.path;
    std::vector<std::string>& messages = log.lines;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
    }
    return text;
}

// The normal first start: one line for the player, the defaults in the file at once, and the
// values the file lacked listed in the game log only.
TEST_F(GameSettingsTest, FirstStartWritesTheDefaultsAndSaysSoInOneLine) {
    const fs::path path = folder / "settings.json";
    GameSettings settings(path);
    ::testing::internal::CaptureStderr();
    settings.load();
    const std::string err = ::testing::internal::GetCapturedStderr();

    const std::string notice =
        "Settings file not found: " + path.string() + "; the default settings were written to it.\n";
    EXPECT_EQ(err, notice);
    // The notice goes to both standard error and the log, while the missing names go to the log
    // alone. That is why err is compared with the notice and messages with the longer list.
    std::vector<std::string> expected = {notice};
    for (const std::string& name : reportedNames) {
        expected.push_back(missing(name));
    }
    EXPECT_THAT(messages, ElementsAreArray(expected));
    expectAllDefaults(settings);

    int value = -1;
    for (const char* name : {"DisplayMode", "Width", "Height"}) {
        EXPECT_FALSE(settings.getInt(name, value)) << name;
    }
    // A failed lookup leaves the output argument as it was.
    EXPECT_EQ(value, -1);

    // The next start reads them back and has nothing to say.
    EXPECT_EQ(readBytes(path), settings.toJsonText());
    messages.clear();
    // Created while the first object is still alive; the values it finds come from the file, not
    // from that object.
    GameSettings next(path);
    ::testing::internal::CaptureStderr();
    next.load();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The streamed text is evaluated only if the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(messages.empty()) << messages.front();
    expectAllDefaults(next);
}

TEST_F(GameSettingsTest, FirstStartWhereTheDefaultsCannotBeWrittenSaysWhyInOneLine) {
    // A plain file stands where the folder should be, so creating settings.json fails with
    // not_a_directory whatever permissions the test runs with.
    const fs::path blocker = folder / "not-a-folder";
    std::ofstream(blocker) << "x";
    const fs::path path = blocker / "settings.json";
    GameSettings settings(path);
    ::testing::internal::CaptureStderr();
    settings.load();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Settings file not found: " + path.string() +
                       "; the default settings could not be written to it (" +
                       std::make_error_code(std::errc::not_a_directory).message() + ").\n");
    // One notice and the 21 reported names: the log lists the missing values even when the
    // defaults could not be written.
    ASSERT_EQ(messages.size(), 1u + reportedNames.size());
    EXPECT_EQ(messages[0], err);
    EXPECT_EQ(readBytes(blocker), "x");
    expectAllDefaults(settings);
}

TEST_F(GameSettingsTest, BlankFileCountsAsNotFound) {
    // Nothing but line ends: treated like a missing file, not like a syntax error, so no copy is
    // kept and the defaults replace it.
    const fs::path path = writeFile("\r\n\n");
    GameSettings settings(path);
    settings.load();
    // The notice plus the 21 reported names.
    ASSERT_EQ(messages.size(), 22u);
    EXPECT_EQ(messages[0],
              "Settings file not found: " + path.string() + "; the default settings were written to it.\n");
    EXPECT_EQ(readBytes(path), settings.toJsonText());
}

TEST_F(GameSettingsTest, FileWithOnlyFovKeepsDefaultsForTheRest) {
    GameSettings settings(copyFixture("settings_fov_only.json"));
    ::testing::internal::CaptureStderr();
    settings.load();
    // A file that exists but lacks values: each is news for the player, on standard error too.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), joined(messages));

    std::vector<std::string> expected;
    for (const std::string& name : reportedNames) {
        // The remaining names must still come in the order of reportedNames, since
        // ElementsAreArray compares position by position.
        if (name != "FOV") {
            expected.push_back(missing(name));
        }
    }
    EXPECT_THAT(messages, ElementsAreArray(expected));
    EXPECT_EQ(messages.size(), 20u);

    int fov = 0;
    ASSERT_TRUE(settings.getInt("FOV", fov));
    EXPECT_EQ(fov, 3);
    // FOV was read as 3. Setting it back to its default of 1 lets expectAllDefaults check all the
    // others.
    settings.intSetting("FOV") = 1;
    expectAllDefaults(settings);
}

TEST_F(GameSettingsTest, CorruptFileReportsParserMessagesAndUsesDefaults) {
    const fs::path path = copyFixture("settings_corrupt.json");
    GameSettings settings(path);
    settings.load();

    // The parser's message, the message about the kept copy, and the 21 missing names.
    ASSERT_EQ(messages.size(), 23u);
    EXPECT_THAT(messages[0], StartsWith("Failed to parse " + path.string() + ":\n* Line 3"));
    EXPECT_THAT(messages[0], HasSubstr("Missing ':' after object member name"));
    EXPECT_EQ(messages[0].back(), '\n');
    // The file is kept beside itself before the defaults can replace it, and the message
    // names both files.
    const std::vector<fs::path> kept = keptCopies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readBytes(kept[0]), readBytes(dataDir / "settings_corrupt.json"));
    EXPECT_EQ(messages[1], "The settings file " + path.string() + " was kept as " + kept[0].string() +
                               "; the default settings are used.\n");
    // Nothing read before the syntax error is applied.
    for (size_t i = 0; i < reportedNames.size(); ++i) {
        // The offset of 2 skips the parser's message and the message about the kept copy.
        EXPECT_EQ(messages[i + 2], missing(reportedNames[i]));
    }
    expectAllDefaults(settings);

    // The defaults written at exit replace the file; the copy stays.
    ASSERT_TRUE(settings.save());
    // Saving replaces the broken file with the defaults, which is allowed here because the
    // original bytes already lie in the copy.
    EXPECT_EQ(readBytes(path), settings.toJsonText());
    EXPECT_EQ(readBytes(kept[0]), readBytes(dataDir / "settings_corrupt.json"));
}

TEST_F(GameSettingsTest, UnusableFilesAreKeptAsideAndSaidSo) {
    struct Case {
        const char* name;
        std::string text;
        const char* problem;
    };
    // Some texts are valid JSON with the wrong kind of root, others break the syntax. All must end
    // the same way: one parse message, one kept copy and all defaults. The 5000 brackets go beyond
    // the 1000 levels named in the expected message, and the garbage case is 3 MiB of one byte.
    const Case cases[] = {
        {"array root", "[1, 2, 3]", "* The file holds an array where an object belongs\n"},
        {"number root", "42", "* The file holds a number where an object belongs\n"},
        {"text root", "\"FOV\"", "* The file holds a text where an object belongs\n"},
        {"null root", "null", "* The file holds null where an object belongs\n"},
        {"trailing comma", "{ \"FOV\" : 3, }", "Missing '}' or object member name"},
        {"truncated", "{ \"FOV\" : 3, \"SSAO\" :", "* Line "},
        {"deep nesting", std::string(5000, '['), "nest deeper than 1000 levels"},
        {"garbage", std::string(3 * 1024 * 1024, '\x9c'), "Syntax error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied for each case, or keptCopies would also find the copies of earlier
        // cases.
        fs::remove_all(folder);
        fs::create_directories(folder);
        messages.clear();
        const fs::path path = writeFile(c.text);
        GameSettings settings(path);
        // An exception out of load would stop the game at its start, so bad input has to end in
        // messages and not in a throw.
        ASSERT_NO_THROW(settings.load());
        ASSERT_EQ(messages.size(), 23u);
        EXPECT_THAT(messages[0], StartsWith("Failed to parse " + path.string() + ":\n"));
        EXPECT_THAT(messages[0], HasSubstr(c.problem));
        const std::vector<fs::path> kept = keptCopies();
        ASSERT_EQ(kept.size(), 1u);
        // The copy must hold the exact bytes of the unusable file, whatever they are.
        EXPECT_EQ(readBytes(kept[0]), c.text);
        EXPECT_THAT(messages[1], HasSubstr(kept[0].string()));
        EXPECT_EQ(messages[2], missing("ShadowResolution"));
        expectAllDefaults(settings);
    }
}

TEST_F(GameSettingsTest, TheKeptCopyIsNamedAfterTheFileAndTheTime) {
    const fs::path path = writeFile("[");
    // load leaves the broken file in place and nothing here saves, so each of the three runs finds
    // it again and keeps a copy of its own.
    for (int run = 0; run < 3; ++run) {
        GameSettings settings(path);
        settings.load();
    }
    // Three starts within a second or two: no copy overwrites another.
    const std::vector<fs::path> kept = keptCopies();
    ASSERT_EQ(kept.size(), 3u);
    for (const fs::path& copy : kept) {
        const std::string name = copy.filename().string();
        ASSERT_THAT(name, StartsWith("settings.json.bad-"));
        // The 15 characters after the prefix are eight digits, a dash and six digits. Anything
        // behind them, such as what tells copies of the same second apart, is not checked.
        const std::string stamp = name.substr(std::string("settings.json.bad-").size(), 15);
        EXPECT_TRUE(std::all_of(stamp.begin(), stamp.begin() + 8, ::isdigit)) << name;
        EXPECT_EQ(stamp[8], '-') << name;
        EXPECT_TRUE(std::all_of(stamp.begin() + 9, stamp.end(), ::isdigit)) << name;
        EXPECT_EQ(readBytes(copy), "[");
    }
}

TEST_F(GameSettingsTest, AReadOnlyFileIsReadButNeverReplaced) {
    const fs::path path = copyFixture("settings_fov_only.json");
    // The folder stays writable, so replacing the file by a rename could still succeed on POSIX
    // systems. The refusal expected below has to come from the permissions of the file itself.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = readBytes(path);
    GameSettings settings(path);
    settings.load();
    int fov = 0;
    ASSERT_TRUE(settings.getInt("FOV", fov));
    EXPECT_EQ(fov, 3);
    // Drops the messages about missing values from load, so that the one from save can be counted
    // alone.
    messages.clear();
    settings.intSetting("FOV") = 5;
    EXPECT_FALSE(settings.save());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The settings could not be saved to " + path.string() + ": " +
                               std::make_error_code(std::errc::permission_denied).message() + "\n");
    // Neither the bytes nor the permissions may change when save is refused.
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(GameSettingsTest, AFileThatCannotBeReadIsNeverReplaced) {
    // A folder in the file's place cannot be read, nor kept aside.
    const fs::path path = folder / "settings.json";
    fs::create_directories(path);
    GameSettings settings(path);
    settings.load();
    ASSERT_FALSE(messages.empty());
    EXPECT_THAT(messages[0], StartsWith("Failed to read " + path.string() + ": "));
    expectAllDefaults(settings);
    messages.clear();
    EXPECT_FALSE(settings.save());
    ASSERT_EQ(messages.size(), 1u);
    // Not the wording of a failed write: the file could not be read at load, so save declines to
    // replace contents it does not know. Compare "could not be saved" in the read-only test.
    EXPECT_THAT(messages[0], StartsWith("The settings were not saved to " + path.string()));
    EXPECT_TRUE(fs::is_directory(path));
    // A folder cannot be kept aside as a settings file, so no copy may appear either.
    EXPECT_TRUE(keptCopies().empty());
}

TEST_F(GameSettingsTest, ValuesOutsideTheRangeOfTheirUsersAreRefused) {
    struct Case {
        const char* name;
        const char* json; // the member's value in the file
        bool accepted;
    };
    // Most rows probe one setting around its limits, for example FOV with 0 and 9 accepted and -1
    // and 10 refused. DrawDistance and Models take even the extremes of a 32-bit integer. A change
    // to a permitted range needs its rows changed here.
    const Case cases[] = {
        {"FOV", "-2147483648", false},
        {"FOV", "-1", false},
        {"FOV", "10", false},
        {"FOV", "0", true},
        {"FOV", "9", true},
        {"MouseSpeed", "1e30", false},
        {"MouseSpeed", "0.05", false},
        {"MouseSpeed", "2.5", false},
        {"MouseSpeed", "-1", false},
        {"MouseSpeed", "0.1", true},
        {"MouseSpeed", "1.99", true},
        {"DisplayMode", "99", false},
        {"DisplayMode", "0", false},
        {"DisplayMode", "-3", false},
        {"DisplayMode", "1", true},
        {"DisplayMode", "3", true},
        {"Width", "0", false},
        {"Width", "40000", false},
        {"Width", "1920", true},
        {"Height", "-720", false},
        {"Height", "1080", true},
        {"MasterVolume", "-0.1", false},
        {"MasterVolume", "1.5", false},
        {"MasterVolume", "0", true},
        {"GUIVolume", "1", true},
        {"EffectVolume", "7", false},
        {"ShadowResolution", "4", false},
        {"ShadowResolution", "0", true},
        {"ShadowQuality", "0", false},
        {"ShadowQuality", "3", true},
        {"SSAO", "3", true},
        {"SSAO", "-1", false},
        {"FXAA", "2", false},
        {"DOF", "1", true},
        {"Bloom", "5", false},
        {"Godrays", "-1", false},
        {"Foliage", "4", true},
        {"Foliage", "5", false},
        {"Particles", "2", false},
        {"TextureQuality", "2", true},
        {"TextureQuality", "3", false},
        {"VerticalSync", "2", false},
        {"VerticalSync", "1", true},
        {"InvYAxisState", "-1", false},
        {"InvYAxisState", "1", true},
        {"DrawDistance", "-2147483648", true},
        {"Models", "2147483647", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.json);
        messages.clear();
        // Supplies the value expected after a refusal, so that the table above need not repeat the
        // defaults.
        GameSettings reference;
        reference.setDefaults(0);
        // The file holds just this one member, so every other setting is reported missing; the
        // count below looks for the invalid message alone.
        GameSettings settings(writeFile(std::string("{ \"") + c.name + "\" : " + c.json + " }"));
        settings.load();
        EXPECT_EQ(std::count(messages.begin(), messages.end(), invalid(c.name)), c.accepted ? 0 : 1);
        // The table does not say which map a setting belongs to, so the name decides: those
        // containing "Volume" and MouseSpeed are floats, all others integers.
        const bool isFloat =
            std::string(c.name).find("Volume") != std::string::npos || std::string(c.name) == "MouseSpeed";
        if (isFloat) {
            float value = 0.0f;
            float fallback = 0.0f;
            ASSERT_TRUE(settings.getFloat(c.name, value));
            ASSERT_TRUE(reference.getFloat(c.name, fallback));
            // An accepted value must equal the same text converted to float; a refused one falls
            // back. MouseSpeed 1.99 is read as 1.99f, while 2.5 leaves the default 0.5f.
            EXPECT_EQ(value, c.accepted ? std::stof(c.json) : fallback);
        } else {
            int value = 0;
            int fallback = 0;
            const bool present = settings.getInt(c.name, value);
            // There are three outcomes for an integer: accepted values are stored, a refused FOV
            // of 10 gives the default 1, and a refused DisplayMode of 99 leaves the setting
            // absent.
            if (c.accepted) {
                ASSERT_TRUE(present);
                EXPECT_EQ(value, std::stoi(c.json));
            } else if (reference.getInt(c.name, fallback)) {
                ASSERT_TRUE(present);
                EXPECT_EQ(value, fallback);
            } else {
                EXPECT_FALSE(present); // DisplayMode, Width, Height have no default
            }
        }
    }
}

TEST_F(GameSettingsTest, MembersAreConvertedLikeJsonNumbers) {
    GameSettings settings(copyFixture("settings_conversions.json"));
    settings.load();

    // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // an int before the minus sign is applied.
    const std::pair<const char*, int> ints[] = {
        {"ShadowResolution", 2}, // 2.9 truncated
        {"ShadowQuality", 1},    // 1.9 truncated toward zero
        {"SSAO", 1},             // true
        {"FXAA", 0},             // false
        {"DOF", 0},              // null
        // The two settings that nothing reads take every 32-bit integer.
        {"DrawDistance", 2147483647},
        {"Models", -2147483647 - 1},
    };
    for (const auto& [name, expected] : ints) {
        int value = -99;
        EXPECT_TRUE(settings.getInt(name, value)) << name;
        EXPECT_EQ(value, expected) << name;
    }
    const std::pair<const char*, float> floats[] = {
        {"MouseSpeed", 1.0f},
        {"MasterVolume", 1.0f},
        {"AmbientVolume", 0.0f},
        {"MusicVolume", 0.25f},
    };
    for (const auto& [name, expected] : floats) {
        float value = -99.0f;
        EXPECT_TRUE(settings.getFloat(name, value)) << name;
        EXPECT_EQ(value, expected) << name;
    }
    int unknown = 0;
    // A name that GameSettings does not know is not taken over from the file.
    EXPECT_FALSE(settings.getInt("UnknownSetting", unknown));
    // No conversion in this fixture counts as invalid; only settings absent from the file may be
    // reported.
    for (const std::string& message : messages) {
        EXPECT_THAT(message, StartsWith("Settings value missing! (")) << message;
    }
}

TEST_F(GameSettingsTest, UnconvertibleMembersAreSkippedAndReported) {
    GameSettings settings(copyFixture("settings_invalid.json"));
    ASSERT_NO_THROW(settings.load());

    // Invalid and missing reports come mixed, in one fixed order of settings. The 20 entries are
    // the 21 reported names without FOV and GUIVolume, which are usable here, plus DisplayMode.
    const std::vector<std::string> expected = {
        invalid("ShadowResolution"), // string
        invalid("ShadowQuality"),    // array
        invalid("SSAO"),             // object
        invalid("FXAA"),             // 2147483648
        invalid("DOF"),              // -2147483649
        invalid("Bloom"),            // 1e10
        invalid("Godrays"),          // -1e300
        missing("Foliage"),
        missing("Particles"),
        missing("TextureQuality"),
        missing("Models"),
        missing("DrawDistance"),
        invalid("DisplayMode"), // reported although a missing DisplayMode is not
        missing("VerticalSync"),
        missing("InvYAxisState"),
        invalid("MouseSpeed"),    // string
        invalid("MasterVolume"),  // beyond float range
        invalid("AmbientVolume"), // array
        missing("MusicVolume"),
        missing("EffectVolume"),
    };
    EXPECT_THAT(messages, ElementsAreArray(expected));

    // Skipped members keep their defaults; the usable ones are taken.
    int fov = 0;
    ASSERT_TRUE(settings.getInt("FOV", fov));
    EXPECT_EQ(fov, 4);
    float gui = 0.0f;
    ASSERT_TRUE(settings.getFloat("GUIVolume", gui));
    EXPECT_EQ(gui, 0.5f);
    // The two values that were taken from the file are set back to their defaults, so that the
    // call below can check all the skipped ones.
    settings.intSetting("FOV") = 1;
    settings.floatSetting("GUIVolume") = 0.8f;
    expectAllDefaults(settings);
    int displayMode = -1;
    // DisplayMode has no default to fall back to, so an unusable value leaves it absent.
    EXPECT_FALSE(settings.getInt("DisplayMode", displayMode));
}

TEST_F(GameSettingsTest, SetDefaultsRestoresOnlyTheChosenGroups) {
    struct Case {
        int group;
        std::vector<int> restoredGroups;
    };
    // Group 0 stands for all four groups; unknown numbers such as 7 and -1 restore nothing.
    const Case cases[] = {
        {0, {1, 2, 3, 4}}, {1, {1}}, {2, {2}}, {3, {3}}, {4, {4}}, {7, {}}, {-1, {}},
    };
    for (const Case& c : cases) {
        GameSettings settings;
        for (const IntDefault& d : intDefaults) {
            // 77 and 7.5 are not the default of any setting, so a restored value can be told from
            // an untouched one.
            settings.intSetting(d.name) = 77;
        }
        for (const FloatDefault& d : floatDefaults) {
            settings.floatSetting(d.name) = 7.5f;
        }
        // These two belong to no group and must keep their values in every case, group 0 included.
        settings.intSetting("DisplayMode") = 2;
        settings.floatSetting("VoiceVolume") = 0.1f;

        settings.setDefaults(c.group);

        auto restored = [&](int group) {
            return std::find(c.restoredGroups.begin(), c.restoredGroups.end(), group) !=
                   c.restoredGroups.end();
        };
        for (const IntDefault& d : intDefaults) {
            int value = 0;
            ASSERT_TRUE(settings.getInt(d.name, value));
            // With group 2, for example, MasterVolume returns to 1.0 while FOV stays at 77.
            EXPECT_EQ(value, restored(d.group) ? d.value : 77) << "group " << c.group << " " << d.name;
        }
        for (const FloatDefault& d : floatDefaults) {
            float value = 0.0f;
            ASSERT_TRUE(settings.getFloat(d.name, value));
            EXPECT_EQ(value, restored(d.group) ? d.value : 7.5f) << "group " << c.group << " " << d.name;
        }
        int displayMode = 0;
        EXPECT_TRUE(settings.getInt("DisplayMode", displayMode));
        EXPECT_EQ(displayMode, 2);
        float voice = 0.0f;
        EXPECT_TRUE(settings.getFloat("VoiceVolume", voice));
        EXPECT_EQ(voice, 0.1f);
    }
}

TEST_F(GameSettingsTest, DefaultsNeverCreateDisplayModeWidthOrHeight) {
    GameSettings settings;
    settings.setDefaults(0);
    int value = 0;
    for (const char* name : {"DisplayMode", "Width", "Height"}) {
        EXPECT_FALSE(settings.getInt(name, value)) << name;
    }
}

TEST_F(GameSettingsTest, IntegerAndFloatMapsAreSeparate) {
    GameSettings settings;
    settings.setDefaults(0);
    int i = 42;
    float f = 4.5f;
    // Each lookup searches one map only: a float setting is not found as an integer or the other
    // way round, and the output keeps its value.
    EXPECT_FALSE(settings.getInt("MouseSpeed", i));
    EXPECT_FALSE(settings.getFloat("FOV", f));
    EXPECT_EQ(i, 42);
    EXPECT_EQ(f, 4.5f);

    EXPECT_FALSE(settings.getInt("Brightness", i));
    // Reading through intSetting has a side effect: it creates the entry with 0, after which
    // getInt finds it. Use getInt to ask whether a setting exists.
    EXPECT_EQ(settings.intSetting("Brightness"), 0); // created on first access
    EXPECT_TRUE(settings.getInt("Brightness", i));
    EXPECT_EQ(i, 0);
    settings.floatSetting("VoiceVolume") = 0.25f;
    EXPECT_TRUE(settings.getFloat("VoiceVolume", f));
    EXPECT_EQ(f, 0.25f);
}

TEST_F(GameSettingsTest, SavedFileHasTheSettingsFileFormat) {
    GameSettings settings(folder / "settings.json");
    settings.setDefaults(0);
    // Set by hand because setDefaults does not create them, while the expected file contains them.
    settings.intSetting("DisplayMode") = 1;
    settings.intSetting("Width") = 1280;
    settings.intSetting("Height") = 720;

    ASSERT_TRUE(settings.save());
    EXPECT_EQ(readBytes(folder / "settings.json"), readBytes(dataDir / "settings_expected.json"));
}

TEST_F(GameSettingsTest, FileLayoutIsTheStyledWriterLayout) {
    // Apart from the digits of reals, the file is what Json::StyledWriter renders.
    GameSettings settings;
    // Group 3 holds integers only, which keeps reals out of the comparison.
    settings.setDefaults(3);
    // Assigning through the reference applies no range check, so a negative number can be used to
    // test how the sign is written.
    settings.intSetting("Width") = -5;
    Json::Value root(Json::objectValue);
    int value = 0;
    for (const char* name : {"ShadowResolution", "ShadowQuality", "SSAO", "FXAA", "DOF", "Bloom", "Godrays",
                             "Foliage", "Particles", "TextureQuality", "DrawDistance", "Models", "Width"}) {
        ASSERT_TRUE(settings.getInt(name, value));
        // The order of insertion does not matter, as Json::Value keeps the members of an object
        // sorted by name.
        root[name] = value;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    EXPECT_EQ(settings.toJsonText(), writer.write(root));
#pragma GCC diagnostic pop
    // Without any settings the text is still a complete JSON object and a line end.
    EXPECT_EQ(GameSettings().toJsonText(), "{}\n");
}

TEST_F(GameSettingsTest, SaveAndLoadRoundTripByteForByte) {
    const fs::path path = folder / "settings.json";
    {
        GameSettings settings(path);
        settings.load();
        settings.intSetting("FOV") = 3;
        settings.intSetting("Width") = 1920;
        // Needs many digits: with too few written, the value read back would be a different float
        // and the second save would change the file.
        settings.floatSetting("MouseSpeed") = 0.123456789f;
        settings.floatSetting("MasterVolume") = 0.1f;
        ASSERT_TRUE(settings.save());
    }
    const std::string first = readBytes(path);
    // The first object is gone at this point, so what follows can come only from the file.
    ASSERT_TRUE(GameSettings::getInstance() == nullptr);
    {
        GameSettings settings(path);
        settings.load();
        ASSERT_TRUE(settings.save());
        EXPECT_EQ(readBytes(path), first);
        // Saving again without a change must give the same bytes, so save may not alter the
        // settings it writes.
        ASSERT_TRUE(settings.save());
        EXPECT_EQ(readBytes(path), first);

        float speed = 0.0f;
        ASSERT_TRUE(settings.getFloat("MouseSpeed", speed));
        // An exact comparison on purpose: the float has to survive the way through decimal text
        // bit for bit.
        EXPECT_EQ(speed, 0.123456789f);
        int width = 0;
        ASSERT_TRUE(settings.getInt("Width", width));
        EXPECT_EQ(width, 1920);
    }
}

TEST_F(GameSettingsTest, ExtraVolumeIsSavedButNotReadBack) {
    const fs::path path = folder / "settings.json";
    {
        GameSettings settings(path);
        settings.setDefaults(0);
        settings.floatSetting("VoiceVolume") = 0.3f;
        ASSERT_TRUE(settings.save());
    }
    // 0.3f is not exactly 0.3; the file shows the float's value with 15 significant digits.
    EXPECT_THAT(readBytes(path), HasSubstr("\"VoiceVolume\" : 0.300000011920929"));
    GameSettings settings(path);
    settings.load();
    float voice = 0.0f;
    // toJsonText writes every entry of the map, but load asks for known names, so an extra one is
    // dropped without a message.
    EXPECT_FALSE(settings.getFloat("VoiceVolume", voice));
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(GameSettingsTest, ByteOrderMarkAndCrLfAreAccepted) {
    // The first three bytes are the UTF-8 byte order mark, which must be skipped before parsing.
    GameSettings settings(writeFile("\xEF\xBB\xBF{\r\n   \"FOV\" : 2,\r\n   \"Width\" : 800\r\n}\r\n"));
    settings.load();
    // The 21 reported names less FOV. Width makes no difference, since its absence is not reported
    // either.
    EXPECT_EQ(messages.size(), 20u);
    int fov = 0;
    ASSERT_TRUE(settings.getInt("FOV", fov));
    EXPECT_EQ(fov, 2);
}

TEST_F(GameSettingsTest, SaveToUnwritablePathFailsAndSaysSo) {
    const fs::path blocker = folder / "not-a-folder";
    std::ofstream(blocker) << "x";
    GameSettings settings(blocker / "settings.json");
    settings.setDefaults(0);
    EXPECT_FALSE(settings.save());
    // setDefaults logs nothing, so the one message comes from save.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0], StartsWith("The settings could not be saved to " +
                                        (blocker / "settings.json").string() + ": "));
    EXPECT_EQ(readBytes(blocker), "x");
    int fov = 0;
    // A failed save leaves the settings in memory usable.
    EXPECT_TRUE(settings.getInt("FOV", fov));

    GameSettings noPath;
    // Without a path there is nowhere to write to, and save reports this by its result.
    EXPECT_FALSE(noPath.save());
}

TEST_F(GameSettingsTest, ConstructorRegistersTheCurrentInstance) {
    // Relies on every earlier test having destroyed its settings, as the current instance is
    // shared by the whole process.
    EXPECT_EQ(GameSettings::getInstance(), nullptr);
    {
        GameSettings settings;
        EXPECT_EQ(GameSettings::getInstance(), &settings);
    }
    // The destructor takes the registration back, so no pointer to a dead object is handed out.
    EXPECT_EQ(GameSettings::getInstance(), nullptr);
}

} // namespace
