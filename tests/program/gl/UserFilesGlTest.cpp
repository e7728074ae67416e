// The built program started with a bad file of the player or of the game, as a player would meet
// it: the program still starts, the message names the file in the game log and on standard
// error, a bad user file is kept beside itself, and the player's other files stay as they were.
#include "ProcessSupport.h"
#include "ProgramGlSupport.h"

#include "BrasswickPaths.h"
#include "app/settings/GameSettings.h"
#include "app/settings/KeyBindings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* steamId = "76561198000000456";

enum class Target {
    Settings,     // the player's settings.json
    KeyBindings,  // the player's keybinds.json
    ShapeSets,    // ../Data/Objects/Database/shapesets.json
    LoadingHints, // ../Data/Gui/LoadingScreenTexts.json
};

struct BadFile {
    const char* name;
    Target target;
    // The file's bytes; none removes the file.
    std::function<std::optional<std::string>()> contents;
    bool readOnly = false;
};

std::string repeated(size_t count, char c) {
    return std::string(count, c);
}

// A few MB of bytes that are no JSON at all, with line ends among them.
std::string garbage() {
    std::string text(3u << 20, '\0');
    uint32_t state = 12345;
    for (char& c : text) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return text;
}

std::string defaultSettingsText() {
    GameSettings settings;
    settings.setDefaults(0);
    return settings.toJsonText();
}

std::string defaultKeyBindingsText() {
    KeyBindings bindings;
    bindings.setDefaults();
    return bindings.toJsonText();
}

const BadFile badFiles[] = {
    {"SettingsTrailingComma", Target::Settings, [] { return std::string("{\n   \"FOV\" : 3,\n}\n"); }},
    {"SettingsTruncated", Target::Settings,
     [] { return defaultSettingsText().substr(0, defaultSettingsText().size() / 2); }},
    {"SettingsArrayRoot", Target::Settings, [] { return std::string("[ 3, 2, 1 ]\n"); }},
    {"SettingsDeepNesting", Target::Settings, [] { return repeated(5000, '['); }},
    {"SettingsGarbage", Target::Settings, [] { return garbage(); }},
    {"SettingsReadOnly", Target::Settings,
     [] {
         std::string text = defaultSettingsText();
         text.replace(text.find("\"FOV\" : 1"), 9, "\"FOV\" : 3");
         return text;
     },
     true},
    {"KeyBindingsArrayRoot", Target::KeyBindings, [] { return std::string("[1,2,3]"); }},
    {"KeyBindingsDeepNesting", Target::KeyBindings, [] { return repeated(5000, '['); }},
    {"ShapeSetsBroken", Target::ShapeSets,
     [] { return std::string("{ \"shapeSetList\" : [ \"a.json\", }"); }},
    {"ShapeSetsDeepNesting", Target::ShapeSets, [] { return repeated(5000, '['); }},
    {"ShapeSetsMissing", Target::ShapeSets, []() -> std::optional<std::string> { return std::nullopt; }},
    {"LoadingHintsBroken", Target::LoadingHints,
     [] { return std::string("{ \"LoadingTexts\" : [ { \"text\" : "); }},
    {"LoadingHintsDeepNesting", Target::LoadingHints,
     [] {
         std::string text;
         for (int i = 0; i < 3000; ++i) {
             text += "{\"LoadingTexts\":";
         }
         return text;
     }},
};

// Failure messages name the case, not its bytes.
void PrintTo(const BadFile& file, std::ostream* out) {
    *out << file.name;
}

std::string caseName(const ::testing::TestParamInfo<BadFile>& info) {
    return info.param.name;
}

class UserFilesGl : public ::testing::TestWithParam<BadFile> {
protected:
    void SetUp() override {
        folder = testFolder("user-files-gl");
        env = programEnvironment(folder, steamId);
    }

    void TearDown() override {
        if (process.pid > 0) {
            kill(process.pid, SIGKILL);
            waitForExit(process, 10s);
        }
        if (!HasFailure()) {
            std::error_code error;
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
            fs::remove_all(folder, error);
        }
    }

    fs::path userFolder() const {
        return folder / "data" / "Pellagrin" / "Brasswick" / "User" / (std::string("User_") + steamId);
    }

    // A game folder of its own (Bin and Data beside each other, as the program expects): links to
    // the run tree's files, except the data file that the case replaces. Its Logs folder then
    // holds this run's logs only.
    fs::path makeGameFolder(const std::optional<fs::path>& replaced, const std::optional<std::string>& text) {
        const fs::path runDir = BRASSWICK_RUN_DIR;
        const fs::path game = makeRunTree(folder / "game", {}, !replaced.has_value());
        if (!replaced) {
            return game;
        }
        for (const auto& entry : fs::recursive_directory_iterator(runDir / "Data")) {
            const fs::path relative = entry.path().lexically_relative(runDir / "Data");
            if (entry.is_symlink() || !entry.is_directory()) {
                if (relative != *replaced) {
                    fs::create_directories((game / "Data" / relative).parent_path());
                    fs::create_symlink(fs::canonical(entry.path()), game / "Data" / relative);
                }
            } else {
                fs::create_directories(game / "Data" / relative);
            }
        }
        if (text) {
            writeBytes(game / "Data" / *replaced, *text);
        }
        return game;
    }

    static void writeBytes(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr) << file;
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        std::fclose(out);
    }

    // The one run of every case: start in the game folder, wait until the start picture shows
    // (start-up is over), end the program by the termination request.
    void runUntilTheStartPictureShows(const fs::path& game) {
        process =
            startProgram(BRASSWICK_PROGRAM, {"-w", "-x", "320", "-y", "180"}, game / "Bin", env, folder);
        ASSERT_GT(process.pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        std::string window;
        bool started = false;
        while (!started && std::chrono::steady_clock::now() < deadline) {
            if (window.empty()) {
                std::istringstream ids(commandOutput("timeout 10 xdotool search --all --onlyvisible --pid " +
                                                     std::to_string(process.pid) + " 2>/dev/null"));
                ids >> window;
            } else {
                int total = 0;
                const int brass = brassPixels(window, &total);
                started = total > 0 && brass > total / 20;
                if (total == 0) {
                    // Nothing captured: the window found first may be gone; look again.
                    window.clear();
                }
            }
            if (!started) {
                std::this_thread::sleep_for(100ms);
            }
        }
        ASSERT_TRUE(started) << "the program never showed its start picture (window \"" << window << "\")\n"
                             << fileText(folder / "stderr.txt") << "\n"
                             << gameLog(game);
        kill(process.pid, SIGTERM);
        EXPECT_EQ(waitForExit(process, 60s), 0) << fileText(folder / "stderr.txt");
    }

    // The game log of the run (the only one in the game folder's Logs).
    std::string gameLog(const fs::path& game) const {
        std::string text;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(game / "Logs", error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("game-", 0) == 0 && entry.path().extension() == ".log") {
                text += fileText(entry.path());
            }
        }
        return text;
    }

    std::vector<fs::path> keptCopies(const fs::path& file) const {
        std::vector<fs::path> copies;
        const std::string prefix = file.filename().string() + ".bad-";
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0) {
                copies.push_back(entry.path());
            }
        }
        return copies;
    }

    fs::path folder;
    std::map<std::string, std::string> env;
    ProgramProcess process;
};

TEST_P(UserFilesGl, TheProgramStartsSaysWhichFileFailedAndKeepsThePlayersFiles) {
    const BadFile& c = GetParam();
    const std::optional<std::string> text = c.contents();

    // The player's files: settings and key bindings as the game writes them, a world and a
    // blueprint.
    const fs::path user = userFolder();
    std::map<fs::path, std::string> playerFiles = {
        {user / "settings.json", defaultSettingsText()},
        {user / "keybinds.json", defaultKeyBindingsText()},
        {user / "Save" / "World 1.db", std::string("SQLite format 3\0\x01\x02", 18)},
        {user / "Blueprints" / "Cart" / "blueprint.json", "{ \"bodies\" : [] }\n"},
    };
    fs::path userFile;
    if (c.target == Target::Settings) {
        userFile = user / "settings.json";
    } else if (c.target == Target::KeyBindings) {
        userFile = user / "keybinds.json";
    }
    if (!userFile.empty()) {
        playerFiles.erase(userFile);
        ASSERT_TRUE(text.has_value());
        writeBytes(userFile, *text);
        if (c.readOnly) {
            fs::permissions(userFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                            fs::perm_options::replace);
        }
    }
    for (const auto& [file, bytes] : playerFiles) {
        writeBytes(file, bytes);
    }

    std::optional<fs::path> dataFile;
    if (c.target == Target::ShapeSets) {
        dataFile = fs::path("Objects") / "Database" / "shapesets.json";
    } else if (c.target == Target::LoadingHints) {
        dataFile = fs::path("Gui") / "LoadingScreenTexts.json";
    }
    const fs::path game = makeGameFolder(dataFile, text);

    runUntilTheStartPictureShows(game);
    if (HasFatalFailure()) {
        return;
    }

    // The message that names the file, in the game log and on standard error.
    std::string message;
    if (c.target == Target::Settings && c.readOnly) {
        message = "The settings could not be saved to " + userFile.string() + ": ";
    } else if (c.target == Target::Settings) {
        message = "Failed to parse " + userFile.string() + ":\n* ";
    } else if (c.target == Target::KeyBindings) {
        message = "Failed to parse \"" + userFile.string() + "\":\n* ";
    } else {
        const std::string path = (fs::path("..") / "Data" / *dataFile).generic_string();
        message = (text ? "Failed to parse file '" : "Failed to open file '") + path + "':\n";
    }
    const std::string err = fileText(folder / "stderr.txt");
    const std::string log = gameLog(game);
    EXPECT_NE(err.find(message), std::string::npos) << "standard error:\n" << err;
    EXPECT_NE(log.find(message), std::string::npos) << "game log:\n" << log;
    EXPECT_EQ(err.find("Unknown error"), std::string::npos) << err;
    if (std::string(c.name).find("DeepNesting") != std::string::npos) {
        EXPECT_NE(err.find("deeper than 1000 levels"), std::string::npos) << err;
    }

    if (!userFile.empty() && !c.readOnly) {
        // Kept beside itself byte for byte, said in both places, then replaced by the defaults.
        const std::vector<fs::path> kept = keptCopies(userFile);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(fileText(kept[0]) == *text) << "the kept copy differs from the player's file";
        EXPECT_NE(err.find(kept[0].string()), std::string::npos) << err;
        EXPECT_NE(log.find(kept[0].string()), std::string::npos) << log;
        EXPECT_EQ(fileText(userFile),
                  c.target == Target::Settings ? defaultSettingsText() : defaultKeyBindingsText());
    }
    if (c.readOnly) {
        EXPECT_TRUE(fileText(userFile) == *text) << "the read-only file was replaced";
        EXPECT_EQ(fs::status(userFile).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        EXPECT_TRUE(keptCopies(userFile).empty());
    }

    // Everything else of the player is as it was.
    for (const auto& [file, bytes] : playerFiles) {
        EXPECT_TRUE(fileText(file) == bytes) << file << " changed";
        EXPECT_TRUE(keptCopies(file).empty()) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(BadFiles, UserFilesGl, ::testing::ValuesIn(badFiles), caseName);

} // namespace
