// The built program's early endings: Steam not usable, no logged-on user (no display needed),
// no OpenGL for the window (on a display of the test's own).
#include "ProcessSupport.h"

#include "BrasswickPaths.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class ProgramExit : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("brasswick-program-exit-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder / "Bin");
        env = {{"XDG_DATA_HOME", (folder / "data").string()},
               {"BRASSWICK_NO_DIALOGS", "1"},
               {"BRASSWICK_STEAM_ID", "76561198000000123"},
               {"BRASSWICK_STEAM_FAIL", ""},
               {"BRASSWICK_STEAM_LOGGED_OFF", ""},
               // Sanitizer builds: leaks are looked for in the program as in every test, but
               // what the window system and the OpenGL libraries leak themselves is not ours
               // (lsan-suppressions.txt beside this file names each with its reason); those
               // libraries have no frame pointers, so the stacks are taken the slow way.
               {"ASAN_OPTIONS", "fast_unwind_on_malloc=0"},
               {"LSAN_OPTIONS", std::string("suppressions=") + BRASSWICK_SOURCE_DIR +
                                    "/tests/program/lsan-suppressions.txt:print_suppressions=0"}};
    }
    void TearDown() override { fs::remove_all(folder); }

    std::optional<int> run(const std::vector<std::string>& arguments = {}) {
        ProgramProcess process = startProgram(BRASSWICK_PROGRAM, arguments, folder / "Bin", env, folder);
        const std::optional<int> status = waitForExit(process, std::chrono::seconds(60));
        // A sanitizer's report (a leak, a wrong free) ends the program with 1, as some of these
        // endings do: its text tells them apart.
        const std::string err = fileText(folder / "stderr.txt");
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        return status;
    }

    fs::path folder;
    std::map<std::string, std::string> env;
};

TEST_F(ProgramExit, SteamNotRunningEndsWithCode1AndItsBox) {
    env["BRASSWICK_STEAM_FAIL"] = "1";
    EXPECT_EQ(run(), 1);
    const std::string err = fileText(folder / "stderr.txt");
    EXPECT_NE(err.find("SteamAPI_Init() failed\n"), std::string::npos);
    EXPECT_NE(err.find("Fatal Error: Steam must be running to play this game (SteamAPI_Init() failed).\n"),
              std::string::npos);
}

TEST_F(ProgramExit, NoLoggedOnUserEndsWithCode1AndItsBox) {
    env["BRASSWICK_STEAM_LOGGED_OFF"] = "1";
    EXPECT_EQ(run({"-w"}), 1);
    const std::string err = fileText(folder / "stderr.txt");
    EXPECT_NE(err.find("Fatal Error: A Steam user must be logged on to play this game"), std::string::npos);
    // It ends before the window and the user folders.
    EXPECT_FALSE(fs::exists(folder / "data" / "Pellagrin" / "Brasswick" / "User"));
}

TEST_F(ProgramExit, WithoutAnOpenGLWindowTheStartEndsWithCode5AndOneBox) {
    // A display of the test's own, as the window tests have: the window system starts and makes
    // the window, but the run folder has no render system for the engine (no plugins.cfg), so
    // nothing can draw into it.
    const XvfbDisplay display;
    ASSERT_TRUE(display.error().empty()) << display.error();
    env["DISPLAY"] = display.name();
    env["WAYLAND_DISPLAY"] = "";
    env["SDL_VIDEODRIVER"] = "";
    const std::optional<int> status = run({"-x", "bad"});
    ASSERT_TRUE(status.has_value());
    // The command line was read before the window was made.
    EXPECT_EQ(fileText(folder / "stdout.txt").rfind("Usage: -x <value>", 0), 0u);
    const std::string err = fileText(folder / "stderr.txt");
    EXPECT_EQ(*status, 5) << err;
    EXPECT_NE(err.find("Check graphics drivers: Unable to initialize OpenGL.\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Fatal Error"), std::string::npos) << "one box only";
}

TEST(ProgramFile, ExportsTheTwoHybridGraphicsSymbolsOnly) {
    const std::string symbols =
        commandOutput(std::string("nm -D --defined-only '") + BRASSWICK_PROGRAM + "'");
    ASSERT_FALSE(symbols.empty()) << "nm could not read the program";
    EXPECT_NE(symbols.find(" D NvOptimusEnablement\n"), std::string::npos) << symbols;
    EXPECT_NE(symbols.find(" D AmdPowerXpressRequestHighPerformance\n"), std::string::npos) << symbols;
    // Nothing of the game's own code is exported beside them.
    EXPECT_EQ(symbols.find("Quorvel"), std::string::npos);
}

} // namespace
