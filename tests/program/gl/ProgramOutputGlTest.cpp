// What the program prints on standard output and error when a player starts it normally: the
// game's own lines only. The engine's (OGRE) and the GUI toolkit's (MyGUI) logs go to their
// files, never to the terminal.
#include "ProcessSupport.h"
#include "ProgramGlSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* steamId = "76561198000000124";

// The lines of a text; a last line without a line end counts as a line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The messages of an OGRE log file (the engine log and the game log): each line without its
// "HH:MM:SS: " time stamp. Continuation lines of a message of several lines count as they are.
std::set<std::string> ogreLogMessages(const fs::path& file) {
    static const std::regex stamp("^[0-9]{2}:[0-9]{2}:[0-9]{2}: ");
    std::set<std::string> messages;
    for (const std::string& line : linesOf(fileText(file))) {
        const std::string message =
            std::regex_replace(line, stamp, "", std::regex_constants::format_first_only);
        if (!message.empty()) {
            messages.insert(message);
        }
    }
    return messages;
}

// The messages of a MyGUI log file: "time  |  section  |  level  |  message  |  file  |  line".
std::set<std::string> myguiLogMessages(const fs::path& file) {
    const std::string separator = "  |  ";
    std::set<std::string> messages;
    for (const std::string& line : linesOf(fileText(file))) {
        size_t at = 0;
        for (int field = 0; field < 3 && at != std::string::npos; ++field) {
            at = line.find(separator, at);
            if (at != std::string::npos) {
                at += separator.size();
            }
        }
        if (at == std::string::npos) {
            continue;
        }
        const size_t end = line.find(separator, at);
        const std::string message = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!message.empty()) {
            messages.insert(message);
        }
    }
    return messages;
}

// One run of the program: what it printed and the logs it wrote.
struct ProgramRun {
    std::optional<int> exitCode;
    std::string out;
    std::string err;
    std::set<std::string> gameMessages;
    std::set<std::string> engineMessages; // engine and GUI toolkit
    int engineLogFiles = 0;
};

class ProgramOutputGl : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hasDisplay()) {
            GTEST_SKIP() << "no X11 display (scripts/test.sh runs the gl tests under Xvfb)";
        }
        folder = fs::temp_directory_path() /
                 ("brasswick-program-output-gl-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        runDir = BRASSWICK_RUN_DIR;
        env = programEnvironment(folder, steamId);
    }
    void TearDown() override {
        if (process.pid > 0) {
            kill(process.pid, SIGKILL);
            waitForExit(process, 10s);
        }
        if (!HasFailure()) {
            fs::remove_all(folder);
        }
    }

    // Starts the program windowed, waits until its first load has handed over (the start
    // picture showed and went), and ends it as closing the window does.
    ProgramRun runOnce(const std::string& name) {
        ProgramRun run;
        const fs::path output = folder / name;
        fs::create_directories(output);
        const std::set<fs::path> logsBefore = listing(runDir / "Logs");
        waitForTheNextSecond();
        process =
            startProgram(BRASSWICK_PROGRAM, {"-w", "-x", "480", "-y", "270"}, runDir / "Bin", env, output);
        EXPECT_GT(process.pid, 0);

        std::string window;
        const auto windowDeadline = std::chrono::steady_clock::now() + 60s;
        while (window.empty() && std::chrono::steady_clock::now() < windowDeadline) {
            std::istringstream ids(commandOutput("timeout 10 xdotool search --all --onlyvisible --pid " +
                                                 std::to_string(process.pid) +
                                                 " --name '^Brasswick$' 2>/dev/null"));
            ids >> window;
            if (window.empty()) {
                std::this_thread::sleep_for(100ms);
            }
        }
        EXPECT_FALSE(window.empty()) << "no window; standard error:\n" << fileText(output / "stderr.txt");
        if (!window.empty()) {
            bool shown = false;
            bool handedOver = false;
            int startBrass = 0;
            const auto loadDeadline = std::chrono::steady_clock::now() + 90s;
            while (!handedOver && std::chrono::steady_clock::now() < loadDeadline) {
                // The main menu's title is brass too, but far less of it than the start picture.
                const int brass = brassPixels(window);
                shown = shown || brass > 480 * 270 / 20;
                startBrass = std::max(startBrass, brass);
                handedOver = shown && brass >= 0 && brass < startBrass / 4;
                std::this_thread::sleep_for(100ms);
            }
            EXPECT_TRUE(handedOver) << "the first load never handed over (start picture shown: " << shown
                                    << ")";
        }
        kill(process.pid, SIGTERM);
        run.exitCode = waitForExit(process, 60s);
        run.out = fileText(output / "stdout.txt");
        run.err = fileText(output / "stderr.txt");

        for (const fs::path& file : listing(runDir / "Logs")) {
            if (logsBefore.count(file) != 0 || file.extension() != ".log") {
                continue;
            }
            const std::string logName = file.filename().string();
            if (logName.rfind("game-", 0) == 0) {
                run.gameMessages.merge(ogreLogMessages(file));
            } else if (logName.rfind("ogre-", 0) == 0) {
                run.engineMessages.merge(ogreLogMessages(file));
                ++run.engineLogFiles;
            } else if (logName.rfind("mygui-", 0) == 0) {
                run.engineMessages.merge(myguiLogMessages(file));
                ++run.engineLogFiles;
            }
        }
        return run;
    }

    // What holds for every normal run: nothing on standard output; on standard error whole
    // lines of the game ending with the allocation summary; no line of the engine or GUI logs
    // and no terminal colour codes on either stream.
    static void expectOnlyTheGamesLines(const ProgramRun& run) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(linesOf(run.out).size(), 0u) << "standard output:\n" << run.out.substr(0, 4000);
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "colour codes on standard output";
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "colour codes on standard error";
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.back(), '\n') << "standard error ends with a whole line:\n" << run.err;

        // Both logs were written, so the check below has something to compare with.
        EXPECT_EQ(run.engineLogFiles, 2);
        EXPECT_GT(run.engineMessages.size(), 20u);

        const std::vector<std::string> lines = linesOf(run.err);
        ASSERT_GE(lines.size(), 2u) << run.err;
        EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex("Total allocations made : [0-9]+ ")))
            << lines[lines.size() - 2];
        EXPECT_TRUE(std::regex_match(lines.back(), std::regex("Current Allocations left : [0-9]+ ")))
            << lines.back();
        for (size_t i = 0; i + 2 < lines.size(); ++i) {
            // A message of the game is also in the game log of the run.
            EXPECT_EQ(run.gameMessages.count(lines[i]), 1u) << "not a line of the game: " << lines[i];
        }
        for (const std::string& line : linesOf(run.out + run.err)) {
            EXPECT_EQ(run.engineMessages.count(line), 0u)
                << "an engine or GUI log line on the terminal: " << line;
            EXPECT_LT(line.size(), 1000u) << line.substr(0, 200);
        }
    }

    fs::path folder;
    fs::path runDir;
    std::map<std::string, std::string> env;
    ProgramProcess process;
};

TEST_F(ProgramOutputGl, StandardOutputAndErrorCarryOnlyTheGamesOwnLines) {
    // The first start writes the player's files; its notes (settings missing) are the game's.
    const ProgramRun first = runOnce("first");
    expectOnlyTheGamesLines(first);

    // A normal start with the player's files in place: no notes, only the exit summary.
    const ProgramRun normal = runOnce("normal");
    expectOnlyTheGamesLines(normal);
    EXPECT_EQ(linesOf(normal.out).size(), 0u);
    EXPECT_EQ(linesOf(normal.err).size(), 2u) << normal.err;
}

} // namespace
