// The game program as a player starts it: on the Xvfb display of the test script, driven with
// xdotool, looked at with ImageMagick's window capture.
#include "BrasswickPaths.h"
#include "ProcessSupport.h"
#include "ProgramGlSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <signal.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* steamId = "76561198000000123";

// Whether the file is a whole PNG: the signature at its start and the IEND chunk (length 0,
// type, CRC) at its end.
bool completePng(const std::string& data) {
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    static const std::string end("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    return data.size() >= signature.size() + end.size() &&
           data.compare(0, signature.size(), signature) == 0 &&
           data.compare(data.size() - end.size(), end.size(), end) == 0;
}

// Waits until the file is a whole PNG whose size no longer changes; false when it was not in
// time.
bool waitForCompletePng(const fs::path& file, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uintmax_t lastSize = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        if (!error && size > 0 && size == lastSize && completePng(fileText(file))) {
            return true;
        }
        lastSize = error ? 0 : size;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class ProgramGl : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testFolder("program-gl");
        runDir = makeRunTree(folder / "game");
        logsBefore = listing(runDir / "Logs");
        screenshotsBefore = listing(runDir / "Screenshots");
        env = programEnvironment(folder, steamId);
    }
    void TearDown() override {
        if (process.pid > 0) {
            kill(process.pid, SIGKILL);
            waitForExit(process, 10s);
        }
        publishTextureCache(runDir);
        if (!HasFailure()) {
            fs::remove_all(folder);
        }
    }

    // Files of the folder that were not there before the program started.
    static std::vector<fs::path> newFiles(const fs::path& dir, const std::set<fs::path>& before) {
        std::vector<fs::path> files;
        for (const fs::path& file : listing(dir)) {
            if (before.count(file) == 0) {
                files.push_back(file);
            }
        }
        return files;
    }

    void start(const std::vector<std::string>& arguments) {
        waitForTheNextSecond();
        process = startProgram(BRASSWICK_PROGRAM, arguments, runDir / "Bin", env, folder);
        ASSERT_GT(process.pid, 0);
    }

    // The program's window id, once the window is there.
    std::string waitForWindow(std::chrono::seconds timeout = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            std::istringstream ids(commandOutput("timeout 10 xdotool search --all --onlyvisible --pid " +
                                                 std::to_string(process.pid) + " 2>/dev/null"));
            std::string id;
            if (ids >> id) {
                return id;
            }
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }

    static Picture capture(const std::string& window) { return Picture::capture(window); }

    // Captures the window until the test holds; false when it never did in time.
    static bool waitForPicture(const std::string& window, const std::function<bool(const Picture&)>& test,
                               std::chrono::seconds timeout, Picture* last = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            Picture picture = capture(window);
            if (picture.width > 0 && test(picture)) {
                if (last != nullptr) {
                    *last = std::move(picture);
                }
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    static void key(const std::string& window, const std::string& keys) {
        commandOutput("timeout 20 xdotool windowfocus --sync " + window + " key " + keys + " 2>/dev/null");
    }

    fs::path userFolder() const {
        return folder / "data" / "Pellagrin" / "Brasswick" / "User" / (std::string("User_") + steamId);
    }

    fs::path folder;
    fs::path runDir;
    std::set<fs::path> logsBefore;
    std::set<fs::path> screenshotsBefore;
    std::map<std::string, std::string> env;
    ProgramProcess process;
};

TEST_F(ProgramGl, StartsShowsTheStartPictureTakesAScreenshotAndEndsOnAltF4) {
    start({"-w", "-x", "640", "-y", "360"});
    const std::string window = waitForWindow();
    ASSERT_FALSE(window.empty()) << fileText(folder / "stderr.txt");
    const std::string geometry = commandOutput("timeout 10 xdotool getwindowgeometry " + window);
    EXPECT_NE(geometry.find("Geometry: 640x360"), std::string::npos) << geometry;

    // The loading state shows the start picture during the program's first load.
    Picture startPicture;
    ASSERT_TRUE(waitForPicture(
        window, [](const Picture& p) { return p.count(brassLike) > p.width * p.height / 20; }, 60s,
        &startPicture))
        << "the start picture never showed";

    // Print Screen while it shows.
    key(window, "Print");
    std::vector<fs::path> shots;
    const auto shotDeadline = std::chrono::steady_clock::now() + 60s;
    while (shots.empty() && std::chrono::steady_clock::now() < shotDeadline) {
        std::this_thread::sleep_for(100ms);
        shots = newFiles(runDir / "Screenshots", screenshotsBefore);
    }
    ASSERT_EQ(shots.size(), 1u) << "no screenshot was written";
    const std::string shotName = shots[0].filename().string();
    EXPECT_EQ(shotName.rfind("Brasswick", 0), 0u) << shotName;
    EXPECT_EQ(shots[0].extension(), ".png");
    ASSERT_TRUE(waitForCompletePng(shots[0], 60s)) << "the screenshot was never completed";
    const Picture shot = Picture::fromPpm(
        commandOutput("timeout 20 convert '" + shots[0].string() + "' -depth 8 ppm:- 2>/dev/null"));
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 360);
    EXPECT_FALSE(shot.flat());
    EXPECT_GT(shot.count(brassLike), shot.width * shot.height / 20)
        << "the screenshot shows the start picture";

    // After the hold the loading state hands over: the start picture goes. The main menu's
    // title is brass too, but it covers a small part of what the start picture did.
    const int startBrass = shot.count(brassLike);
    EXPECT_TRUE(waitForPicture(
        window, [&](const Picture& p) { return p.count(brassLike) < startBrass / 4; }, 60s))
        << "the loading state never handed over";

    key(window, "alt+F4");
    EXPECT_EQ(waitForExit(process, 60s), 0) << fileText(folder / "stderr.txt");

    // The three logs of this run, the settings and key bindings of the user.
    std::set<std::string> logKinds;
    std::string engineLog;
    std::string gameLog;
    for (const fs::path& file : newFiles(runDir / "Logs", logsBefore)) {
        const std::string name = file.filename().string();
        for (const char* kind : {"game-", "ogre-", "mygui-"}) {
            if (name.rfind(kind, 0) == 0 && file.extension() == ".log") {
                logKinds.insert(kind);
            }
        }
        if (name.rfind("ogre-", 0) == 0) {
            engineLog = fileText(file);
        }
        if (name.rfind("game-", 0) == 0) {
            gameLog += fileText(file);
        }
    }
    // The audio started from the game's data (on the silent output the tests choose) and ran
    // every frame without a failure.
    ASSERT_FALSE(gameLog.empty());
    EXPECT_EQ(gameLog.find("Audio"), std::string::npos) << gameLog;
    EXPECT_EQ(logKinds, (std::set<std::string>{"game-", "ogre-", "mygui-"}));
    // The engine loaded the render-batch plug-in from plugins.cfg and installed it.
    const size_t pluginInstall = engineLog.find("Installing plugin: PluginQuorvel\n");
    ASSERT_NE(pluginInstall, std::string::npos) << engineLog.substr(0, 4000);
    const size_t installedLine = engineLog.find('\n', pluginInstall) + 1;
    EXPECT_NE(engineLog.find("Plugin successfully installed", installedLine), std::string::npos);
    EXPECT_LT(engineLog.find("Plugin successfully installed", installedLine),
              engineLog.find('\n', installedLine));
    // The engine as packaged takes no lock in its log: only the main thread writes it. The
    // engine's work queue, which the game never gives work, starts with no threads of its own
    // (they would log their start and end beside the main thread).
    EXPECT_NE(engineLog.find("DefaultWorkQueue('Root') initialising"), std::string::npos)
        << engineLog.substr(0, 4000);
    EXPECT_EQ(engineLog.find("WorkerFunc - thread"), std::string::npos) << engineLog.substr(0, 4000);
    EXPECT_TRUE(fs::is_regular_file(userFolder() / "settings.json"));
    EXPECT_TRUE(fs::is_regular_file(userFolder() / "keybinds.json"));
    EXPECT_NE(fileText(userFolder() / "keybinds.json").find("\"KeyBinds\""), std::string::npos);
    // A one-off "-w" leaves the stored display choice alone (there was none).
    EXPECT_EQ(fileText(userFolder() / "settings.json").find("DisplayMode"), std::string::npos);
}

TEST_F(ProgramGl, ABadCommandLineValuePrintsItsUsageAndStartsWithWhatWasRead) {
    start({"-w", "-x", "800", "-y", "oops", "-connect_steam_id", "5"});
    const std::string window = waitForWindow();
    ASSERT_FALSE(window.empty()) << fileText(folder / "stderr.txt");
    // The usage text (without a line end) is all there is on standard output.
    EXPECT_EQ(fileText(folder / "stdout.txt"), "Usage: -y <value>");

    // Windowed 800 x 720 (the failed height keeps its default), centred; the Steam id after the
    // bad value was not read, so the program loads the menu and does not try to join.
    std::istringstream screen(commandOutput("timeout 10 xdotool getdisplaygeometry"));
    int screenWidth = 0;
    int screenHeight = 0;
    screen >> screenWidth >> screenHeight;
    const std::string geometry = commandOutput("timeout 10 xdotool getwindowgeometry " + window);
    EXPECT_NE(geometry.find("Geometry: 800x720"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Position: " + std::to_string((screenWidth - 800) / 2) + "," +
                            std::to_string((screenHeight - 720) / 2)),
              std::string::npos)
        << geometry;

    // Closing the window (here by the termination request) ends the program normally.
    ASSERT_TRUE(waitForPicture(
        window, [](const Picture& p) { return p.count(brassLike) > p.width * p.height / 20; }, 60s));
    kill(process.pid, SIGTERM);
    EXPECT_EQ(waitForExit(process, 60s), 0) << fileText(folder / "stderr.txt");
    EXPECT_EQ(fileText(folder / "stderr.txt").find("Error Message"), std::string::npos);
}

TEST_F(ProgramGl, WithoutAStoredChoiceItFillsTheScreenAsABorderlessWindow) {
    start({});
    const std::string window = waitForWindow();
    ASSERT_FALSE(window.empty()) << fileText(folder / "stderr.txt");
    std::istringstream screen(commandOutput("timeout 10 xdotool getdisplaygeometry"));
    int screenWidth = 0;
    int screenHeight = 0;
    screen >> screenWidth >> screenHeight;
    ASSERT_GT(screenWidth, 0);

    // The start picture fills the centred 16:9 box of the whole screen (or, once the first load
    // ended, the menu fills the screen): the engine and the GUI follow the window to its new size (the frames
    // drawn before the window system reported the new size may still show the old one).
    const int boxHeight = std::min(screenHeight, static_cast<int>(screenWidth * 0.5625 + 0.5));
    const int boxTop = (screenHeight - boxHeight) / 2;
    int brassOutside = -1;
    int brassInside = -1;
    const bool fitted = waitForPicture(
        window,
        [&](const Picture& p) {
            if (p.width != screenWidth || p.height != screenHeight) {
                return false;
            }
            brassOutside = 0;
            brassInside = 0;
            for (int y = 0; y < p.height; ++y) {
                for (int x = 0; x < p.width; ++x) {
                    const size_t i =
                        (static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)) * 3;
                    if (brassLike(static_cast<unsigned char>(p.rgb[i]),
                                  static_cast<unsigned char>(p.rgb[i + 1]),
                                  static_cast<unsigned char>(p.rgb[i + 2]))) {
                        (y < boxTop - 2 || y > boxTop + boxHeight + 2 ? brassOutside : brassInside) += 1;
                    }
                }
            }
            if (brassOutside == 0 && brassInside > p.width * p.height / 20) {
                return true;
            }
            // The first load may end before the window system gave the window the screen's size:
            // the menu then fills every quarter of the window instead, where a view left at the
            // old size would leave quarters dark.
            for (int quarter = 0; quarter < 4; ++quarter) {
                const int left = quarter % 2 * p.width / 2;
                const int top = quarter / 2 * p.height / 2;
                int lit = 0;
                for (int y = top; y < top + p.height / 2; ++y) {
                    for (int x = left; x < left + p.width / 2; ++x) {
                        const size_t i =
                            (static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)) *
                            3;
                        const int sum = static_cast<unsigned char>(p.rgb[i]) +
                                        static_cast<unsigned char>(p.rgb[i + 1]) +
                                        static_cast<unsigned char>(p.rgb[i + 2]);
                        lit += sum > 60 ? 1 : 0;
                    }
                }
                if (lit < p.width * p.height / 16) {
                    return false;
                }
            }
            return brassInside < p.width * p.height / 20;
        },
        60s);
    EXPECT_TRUE(fitted) << "brass outside the box " << brassOutside << ", inside " << brassInside << "; "
                        << commandOutput("timeout 10 xdotool getwindowgeometry " + window);

    key(window, "alt+F4");
    EXPECT_EQ(waitForExit(process, 60s), 0) << fileText(folder / "stderr.txt");
    const std::string settings = fileText(userFolder() / "settings.json");
    EXPECT_NE(settings.find("\"DisplayMode\" : 3"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"Width\" : " + std::to_string(screenWidth)), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"Height\" : " + std::to_string(screenHeight)), std::string::npos) << settings;
}

TEST_F(ProgramGl, AFirstLoadThatFailsEndsWithItsMessage) {
    // Nobody hosts under that id: the very first load fails, with nothing to fall back to.
    start({"-w", "-x", "480", "-y", "270", "-connect_steam_id", "76561198000000999"});
    EXPECT_EQ(waitForExit(process, 90s), 7);
    const std::string err = fileText(folder / "stderr.txt");
    EXPECT_NE(err.find("Error Message: Could not connect to the host.\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Fatal Error"), std::string::npos) << "one box only";
    EXPECT_TRUE(fs::is_regular_file(userFolder() / "settings.json")) << "the ordered shutdown ran";
}

TEST_F(ProgramGl, AnEngineFileThatCannotBeReadEndsTheStartWithOneBoxNotACrash) {
    // A run tree like the built one, but without resources.cfg.
    const fs::path broken = makeRunTree(folder / "broken", {"resources.cfg"});
    process = startProgram(BRASSWICK_PROGRAM, {"-w", "-x", "320", "-y", "180"}, broken / "Bin", env, folder);
    EXPECT_EQ(waitForExit(process, 90s), 1);
    const std::string err = fileText(folder / "stderr.txt");
    EXPECT_NE(err.find("Start-up failed: "), std::string::npos) << err;
    EXPECT_NE(err.find("Fatal Error: Unknown error!\n"), std::string::npos) << err;
    // The partly made start was taken down in order: the user's settings were written.
    EXPECT_TRUE(fs::is_regular_file(userFolder() / "settings.json"));
    EXPECT_TRUE(fs::is_directory(broken / "Logs"));
}

} // namespace
