#include "app/GameSettings.h"

#include "app/TextFile.h"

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

const fs::path dataDir = BRASSWICK_TEST_DATA_DIR;

// The settings names that load reports when missing, in the order it reports them.
const std::vector<std::string> reportedNames = {
    "ShadowResolution", "ShadowQuality", "SSAO",          "FXAA",           "DOF",          "Bloom",
    "Godrays",          "Foliage",       "Particles",     "TextureQuality", "Models",       "DrawDistance",
    "VerticalSync",     "FOV",           "InvYAxisState", "MouseSpeed",     "MasterVolume", "AmbientVolume",
    "MusicVolume",      "EffectVolume",  "GUIVolume",
};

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
const FloatDefault floatDefaults[] = {
    {"MouseSpeed", 1, 0.5f},   {"MasterVolume", 2, 1.0f}, {"AmbientVolume", 2, 0.8f},
    {"EffectVolume", 2, 0.8f}, {"GUIVolume", 2, 0.8f},    {"MusicVolume", 2, 0.8f},
};

std::string missing(const std::string& name) {
    return "Settings value missing! (" + name + ")\n";
}
std::string invalid(const std::string& name) {
    return "Settings value invalid! (" + name + ")\n";
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GameSettingsTest : public ::testing::Test {
protected:
    fs::path copyFixture(const std::string& name) {
        fs::path target = folder / "settings.json";
        fs::copy_file(dataDir / name, target, fs::copy_options::overwrite_existing);
        return target;
    }
    fs::path writeFile(const std::string& text) { return temp.write("settings.json", text); }
    static void expectAllDefaults(const GameSettings& settings) {
        for (const IntDefault& d : intDefaults) {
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

    TempFolder temp;
    LogCapture log;
    const fs::path& folder = temp.path;
    std::vector<std::string>& messages = log.lines;
};

TEST_F(GameSettingsTest, FirstStartWithoutFileReportsEverythingAndHoldsDefaults) {
    const fs::path path = folder / "settings.json";
    GameSettings settings(path);
    settings.load();

    std::vector<std::string> expected = {"Settings file not found: " + path.string() + "\n"};
    for (const std::string& name : reportedNames) {
        expected.push_back(missing(name));
    }
    EXPECT_THAT(messages, ElementsAreArray(expected));
    expectAllDefaults(settings);

    int value = -1;
    for (const char* name : {"DisplayMode", "Width", "Height"}) {
        EXPECT_FALSE(settings.getInt(name, value)) << name;
    }
    EXPECT_EQ(value, -1);
}

TEST_F(GameSettingsTest, BlankFileCountsAsNotFound) {
    const fs::path path = writeFile("\r\n\n");
    GameSettings settings(path);
    settings.load();
    ASSERT_EQ(messages.size(), 22u);
    EXPECT_EQ(messages[0], "Settings file not found: " + path.string() + "\n");
}

TEST_F(GameSettingsTest, FileWithOnlyFovKeepsDefaultsForTheRest) {
    GameSettings settings(copyFixture("settings_fov_only.json"));
    settings.load();

    std::vector<std::string> expected;
    for (const std::string& name : reportedNames) {
        if (name != "FOV") {
            expected.push_back(missing(name));
        }
    }
    EXPECT_THAT(messages, ElementsAreArray(expected));
    EXPECT_EQ(messages.size(), 20u);

    int fov = 0;
    ASSERT_TRUE(settings.getInt("FOV", fov));
    EXPECT_EQ(fov, 3);
    settings.intSetting("FOV") = 1;
    expectAllDefaults(settings);
}

TEST_F(GameSettingsTest, CorruptFileReportsParserMessagesAndUsesDefaults) {
    const fs::path path = copyFixture("settings_corrupt.json");
    GameSettings settings(path);
    settings.load();

    ASSERT_EQ(messages.size(), 22u);
    EXPECT_THAT(messages[0], StartsWith("Failed to parse " + path.string() + ":\n* Line 3"));
    EXPECT_THAT(messages[0], HasSubstr("Missing ':' after object member name"));
    EXPECT_EQ(messages[0].back(), '\n');
    // Nothing read before the syntax error is applied.
    for (size_t i = 0; i < reportedNames.size(); ++i) {
        EXPECT_EQ(messages[i + 1], missing(reportedNames[i]));
    }
    expectAllDefaults(settings);
}

TEST_F(GameSettingsTest, RootThatIsNotAnObjectSuppliesNothing) {
    for (const char* text : {"[1, 2, 3]", "42", "\"FOV\"", "null"}) {
        messages.clear();
        GameSettings settings(writeFile(text));
        settings.load();
        ASSERT_EQ(messages.size(), 21u) << text;
        EXPECT_EQ(messages[0], missing("ShadowResolution")) << text;
        expectAllDefaults(settings);
    }
}

TEST_F(GameSettingsTest, MembersAreConvertedLikeJsonNumbers) {
    GameSettings settings(copyFixture("settings_conversions.json"));
    settings.load();

    const std::pair<const char*, int> ints[] = {
        {"ShadowResolution", 2}, // 2.9 truncated
        {"ShadowQuality", -2},   // -2.9 truncated toward zero
        {"SSAO", 1},             // true
        {"FXAA", 0},             // false
        {"DOF", 0},              // null
        {"Bloom", 2147483647},
        {"Godrays", -2147483647 - 1},
    };
    for (const auto& [name, expected] : ints) {
        int value = -99;
        EXPECT_TRUE(settings.getInt(name, value)) << name;
        EXPECT_EQ(value, expected) << name;
    }
    const std::pair<const char*, float> floats[] = {
        {"MouseSpeed", 2.0f},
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
    EXPECT_FALSE(settings.getInt("UnknownSetting", unknown));
    for (const std::string& message : messages) {
        EXPECT_THAT(message, StartsWith("Settings value missing! (")) << message;
    }
}

TEST_F(GameSettingsTest, UnconvertibleMembersAreSkippedAndReported) {
    GameSettings settings(copyFixture("settings_invalid.json"));
    ASSERT_NO_THROW(settings.load());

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
    settings.intSetting("FOV") = 1;
    settings.floatSetting("GUIVolume") = 0.8f;
    expectAllDefaults(settings);
    int displayMode = -1;
    EXPECT_FALSE(settings.getInt("DisplayMode", displayMode));
}

TEST_F(GameSettingsTest, SetDefaultsRestoresOnlyTheChosenGroups) {
    struct Case {
        int group;
        std::vector<int> restoredGroups;
    };
    const Case cases[] = {
        {0, {1, 2, 3, 4}}, {1, {1}}, {2, {2}}, {3, {3}}, {4, {4}}, {7, {}}, {-1, {}},
    };
    for (const Case& c : cases) {
        GameSettings settings;
        for (const IntDefault& d : intDefaults) {
            settings.intSetting(d.name) = 77;
        }
        for (const FloatDefault& d : floatDefaults) {
            settings.floatSetting(d.name) = 7.5f;
        }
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
    EXPECT_FALSE(settings.getInt("MouseSpeed", i));
    EXPECT_FALSE(settings.getFloat("FOV", f));
    EXPECT_EQ(i, 42);
    EXPECT_EQ(f, 4.5f);

    EXPECT_FALSE(settings.getInt("Brightness", i));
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
    settings.intSetting("DisplayMode") = 1;
    settings.intSetting("Width") = 1280;
    settings.intSetting("Height") = 720;

    ASSERT_TRUE(settings.save());
    EXPECT_EQ(readBytes(folder / "settings.json"), readBytes(dataDir / "settings_expected.json"));
}

TEST_F(GameSettingsTest, FileLayoutIsTheStyledWriterLayout) {
    // Apart from the digits of reals, the file is what Json::StyledWriter renders.
    GameSettings settings;
    settings.setDefaults(3);
    settings.intSetting("Width") = -5;
    Json::Value root(Json::objectValue);
    int value = 0;
    for (const char* name : {"ShadowResolution", "ShadowQuality", "SSAO", "FXAA", "DOF", "Bloom", "Godrays",
                             "Foliage", "Particles", "TextureQuality", "DrawDistance", "Models", "Width"}) {
        ASSERT_TRUE(settings.getInt(name, value));
        root[name] = value;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    EXPECT_EQ(settings.toJsonText(), writer.write(root));
#pragma GCC diagnostic pop
    EXPECT_EQ(GameSettings().toJsonText(), "{}\n");
}

TEST_F(GameSettingsTest, SaveAndLoadRoundTripByteForByte) {
    const fs::path path = folder / "settings.json";
    {
        GameSettings settings(path);
        settings.load();
        settings.intSetting("FOV") = 3;
        settings.intSetting("Width") = 1920;
        settings.floatSetting("MouseSpeed") = 0.123456789f;
        settings.floatSetting("MasterVolume") = 0.1f;
        ASSERT_TRUE(settings.save());
    }
    const std::string first = readBytes(path);
    ASSERT_TRUE(GameSettings::getInstance() == nullptr);
    {
        GameSettings settings(path);
        settings.load();
        ASSERT_TRUE(settings.save());
        EXPECT_EQ(readBytes(path), first);
        ASSERT_TRUE(settings.save());
        EXPECT_EQ(readBytes(path), first);

        float speed = 0.0f;
        ASSERT_TRUE(settings.getFloat("MouseSpeed", speed));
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
    EXPECT_THAT(readBytes(path), HasSubstr("\"VoiceVolume\" : 0.300000011920929"));
    GameSettings settings(path);
    settings.load();
    float voice = 0.0f;
    EXPECT_FALSE(settings.getFloat("VoiceVolume", voice));
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(GameSettingsTest, ByteOrderMarkAndCrLfAreAccepted) {
    GameSettings settings(writeFile("\xEF\xBB\xBF{\r\n   \"FOV\" : 2,\r\n   \"Width\" : 800\r\n}\r\n"));
    settings.load();
    EXPECT_EQ(messages.size(), 20u);
    int fov = 0;
    ASSERT_TRUE(settings.getInt("FOV", fov));
    EXPECT_EQ(fov, 2);
}

TEST_F(GameSettingsTest, SaveToUnwritablePathFailsQuietly) {
    const fs::path blocker = folder / "not-a-folder";
    std::ofstream(blocker) << "x";
    GameSettings settings(blocker / "settings.json");
    settings.setDefaults(0);
    EXPECT_FALSE(settings.save());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(readBytes(blocker), "x");
    int fov = 0;
    EXPECT_TRUE(settings.getInt("FOV", fov));

    GameSettings noPath;
    EXPECT_FALSE(noPath.save());
}

TEST_F(GameSettingsTest, ConstructorRegistersTheCurrentInstance) {
    EXPECT_EQ(GameSettings::getInstance(), nullptr);
    {
        GameSettings settings;
        EXPECT_EQ(GameSettings::getInstance(), &settings);
    }
    EXPECT_EQ(GameSettings::getInstance(), nullptr);
}

} // namespace
