// What the program prints on standard output and error when a player starts it normally: the
// game's own lines only. The engine's (OGRE) and the GUI toolkit's (MyGUI) logs go to their
// files, never to the terminal, and neither do the sound libraries' complaints on a machine
// without a sound device. Two programs started in the same second (a host and a player on one
// machine) each write three logs of their own; the game log holds one line per message.
#include "ProcessSupport.h"
#include "ProgramGlSupport.h"

#include "BrasswickPaths.h"
#include "app/settings/UserFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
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
constexpr const char* otherSteamId = "76561198000000125";

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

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

// A started program: its process and the folder of its standard output and error.
struct StartedProgram {
    ProgramProcess process;
    fs::path output;
};

// One run of the program: what it printed and the three logs it wrote.
struct ProgramRun {
    std::optional<int> exitCode;
    std::string out;
    std::string err;
    std::string gameLog;            // the text of its game log
    std::vector<fs::path> logFiles; // its game, engine and GUI logs
    std::set<std::string> gameMessages;
    std::set<std::string> engineMessages; // engine and GUI toolkit
    int engineLogFiles = 0;
};

// The name of a log without its kind ("game-", "ogre-", "mygui-"): what the three logs of one
// run share. Empty for other files.
std::string logStem(const fs::path& file) {
    const std::string name = file.filename().string();
    if (file.extension() != ".log") {
        return {};
    }
    for (const std::string kind : {"game-", "ogre-", "mygui-"}) {
        if (name.rfind(kind, 0) == 0) {
            return name.substr(kind.size());
        }
    }
    return {};
}

class ProgramOutputGl : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testFolder("program-output-gl");
        // The programs of a case share the case's run tree, as they would share a game folder.
        runDir = makeRunTree(folder / "game");
    }
    void TearDown() override {
        for (StartedProgram& program : programs) {
            if (program.process.pid > 0) {
                kill(program.process.pid, SIGKILL);
                waitForExit(program.process, 10s);
            }
        }
        for (const fs::path& file : placeholders) {
            fs::remove(file);
        }
        publishTextureCache(runDir);
        if (!HasFailure()) {
            fs::remove_all(folder);
        }
    }

    fs::path userFolder(const std::string& steamId) const {
        return folder / steamId / "data" / "Pellagrin" / "Brasswick" / "User" / ("User_" + steamId);
    }

    // The environment of a program run as that Steam user, with a user folder of its own.
    std::map<std::string, std::string> environment(const std::string& steamId) const {
        return programEnvironment(folder / steamId, steamId);
    }

    // Starts the program windowed; its output goes into the folder `name`.
    StartedProgram& start(const std::string& name, const std::map<std::string, std::string>& env,
                          const std::vector<std::string>& extra = {}) {
        StartedProgram& program = programs.emplace_back();
        program.output = folder / name;
        fs::create_directories(program.output);
        std::vector<std::string> arguments{"-w", "-x", "480", "-y", "270"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        program.process = startProgram(BRASSWICK_PROGRAM, arguments, runDir / "Bin", env, program.output);
        EXPECT_GT(program.process.pid, 0);
        return program;
    }

    // Waits until the first load of each program has handed over (its start picture showed and
    // went). Programs started together are watched together: each shows its start picture while
    // the others load.
    static void waitForTheHandOver(const std::vector<const StartedProgram*>& programs) {
        struct Watch {
            std::string window;
            bool shown = false;
            bool handedOver = false;
            int startBrass = 0;
        };
        std::vector<Watch> watches(programs.size());
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        const auto done = [&] {
            return std::all_of(watches.begin(), watches.end(), [](const Watch& w) { return w.handedOver; });
        };
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            for (size_t i = 0; i < programs.size(); ++i) {
                Watch& watch = watches[i];
                if (watch.window.empty()) {
                    std::istringstream ids(
                        commandOutput("timeout 10 xdotool search --all --onlyvisible --pid " +
                                      std::to_string(programs[i]->process.pid) + " 2>/dev/null"));
                    ids >> watch.window;
                    continue;
                }
                if (watch.handedOver) {
                    continue;
                }
                // The main menu's title is brass too, but far less of it than the start picture.
                const int brass = brassPixels(watch.window);
                watch.shown = watch.shown || brass > 480 * 270 / 20;
                watch.startBrass = std::max(watch.startBrass, brass);
                watch.handedOver = watch.shown && brass >= 0 && brass < watch.startBrass / 4;
            }
            std::this_thread::sleep_for(100ms);
        }
        for (size_t i = 0; i < programs.size(); ++i) {
            EXPECT_FALSE(watches[i].window.empty()) << "no window; standard error:\n"
                                                    << fileText(programs[i]->output / "stderr.txt");
            EXPECT_TRUE(watches[i].handedOver)
                << "the first load never handed over (start picture shown: " << watches[i].shown << ")";
        }
    }

    // Ends the program as closing the window does and reads what it printed.
    static ProgramRun end(StartedProgram& program) {
        ProgramRun run;
        kill(program.process.pid, SIGTERM);
        run.exitCode = waitForExit(program.process, 60s);
        run.out = fileText(program.output / "stdout.txt");
        run.err = fileText(program.output / "stderr.txt");
        return run;
    }

    // Takes the logs into the run.
    static void readLogs(ProgramRun& run, const std::vector<fs::path>& files) {
        run.logFiles = files;
        for (const fs::path& file : files) {
            const std::string logName = file.filename().string();
            if (logName.rfind("game-", 0) == 0) {
                run.gameLog += fileText(file);
                run.gameMessages.merge(ogreLogMessages(file));
            } else if (logName.rfind("ogre-", 0) == 0) {
                run.engineMessages.merge(ogreLogMessages(file));
                ++run.engineLogFiles;
            } else if (logName.rfind("mygui-", 0) == 0) {
                run.engineMessages.merge(myguiLogMessages(file));
                ++run.engineLogFiles;
            }
        }
    }

    // The logs in the Logs folder that are not among `before`, by the stem their kinds share.
    std::map<std::string, std::vector<fs::path>> newLogs(const std::set<fs::path>& before) const {
        std::map<std::string, std::vector<fs::path>> logs;
        for (const fs::path& file : listing(runDir / "Logs")) {
            if (before.count(file) == 0 && !logStem(file).empty()) {
                logs[logStem(file)].push_back(file);
            }
        }
        return logs;
    }

    // One program from start to end, alone.
    ProgramRun runOnce(const std::string& name, const std::map<std::string, std::string>& env,
                       const std::vector<std::string>& extra = {}) {
        const std::set<fs::path> before = listing(runDir / "Logs");
        waitForTheNextSecond();
        StartedProgram& program = start(name, env, extra);
        waitForTheHandOver({&program});
        ProgramRun run = end(program);
        const std::map<std::string, std::vector<fs::path>> logs = newLogs(before);
        EXPECT_EQ(logs.size(), 1u) << "the logs of one run share one name";
        for (const auto& [stem, files] : logs) {
            readLogs(run, files);
        }
        return run;
    }

    // Takes the names that the game logs of the coming minutes would have: the programs
    // started meanwhile find them taken, as they would with another program of the same second
    // that got there first. The placeholders are left as they are and removed at the end.
    void takeTheGameLogNamesOfTheComingMinutes() {
        fs::create_directories(runDir / "Logs");
        const std::time_t now = std::time(nullptr);
        for (std::time_t second = now; second < now + 180; ++second) {
            const fs::path file = runDir / "Logs" / ("game" + logTimeStamp(second) + ".log");
            if (!fs::exists(file)) {
                std::ofstream(file) << placeholderText;
                placeholders.push_back(file);
            }
        }
    }

    // What holds for every normal run: nothing on standard output; on standard error only whole
    // lines of the game (no allocation summary: nobody asked for a trace); no line of the engine
    // or GUI logs and no terminal colour codes on either stream; a game log of one line per
    // message.
    static void expectOnlyTheGamesLines(const ProgramRun& run) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(linesOf(run.out).size(), 0u) << "standard output:\n" << run.out.substr(0, 4000);
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "colour codes on standard output";
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "colour codes on standard error";
        if (!run.err.empty()) {
            EXPECT_EQ(run.err.back(), '\n') << "standard error ends with a whole line:\n" << run.err;
        }

        // Both logs were written, so the check below has something to compare with.
        EXPECT_EQ(run.engineLogFiles, 2);
        EXPECT_GT(run.engineMessages.size(), 20u);

        for (const std::string& line : linesOf(run.err)) {
            EXPECT_EQ(line.find("Allocations"), std::string::npos) << "an allocation summary: " << line;
            // A message of the game is also in the game log of the run.
            EXPECT_EQ(run.gameMessages.count(line), 1u) << "not a line of the game: " << line;
        }
        for (const std::string& line : linesOf(run.out + run.err)) {
            EXPECT_EQ(run.engineMessages.count(line), 0u)
                << "an engine or GUI log line on the terminal: " << line;
            EXPECT_LT(line.size(), 1000u) << line.substr(0, 200);
        }

        // Each message takes its own lines: no empty line, no time stamp without a message.
        static const std::regex stampOnly("[0-9]{2}:[0-9]{2}:[0-9]{2}: ?");
        ASSERT_FALSE(run.gameLog.empty());
        for (const std::string& line : linesOf(run.gameLog)) {
            EXPECT_FALSE(line.empty() || std::regex_match(line, stampOnly)) << "in the game log:\n"
                                                                            << run.gameLog;
        }
        // No file holds runs of NUL bytes that another program's writes at its own offsets leave.
        for (const fs::path& file : run.logFiles) {
            EXPECT_EQ(fileText(file).find('\0'), std::string::npos) << file;
        }
    }

    // The lines of standard error before the allocation summary.
    static std::vector<std::string> notesOf(const ProgramRun& run) { return linesOf(run.err); }

    static constexpr const char* placeholderText = "a game log of another program of this second\n";
    static constexpr const char* noDevice = "Audio: no output device could be opened; running silent";

    fs::path folder;
    fs::path runDir;
    std::deque<StartedProgram> programs;
    std::vector<fs::path> placeholders;
};

TEST_F(ProgramOutputGl, StandardOutputAndErrorCarryOnlyTheGamesOwnLines) {
    // A host and a player on one machine start for the first time within one second, the host
    // on the machine's own sound output (the test machine has no sound device: the sound
    // libraries complain, but only the game's one line may show).
    std::map<std::string, std::string> hostEnv = environment(steamId);
    hostEnv["ALSOFT_DRIVERS"] = "";
    hostEnv["ALSOFT_LOGLEVEL"] = "";
    const std::map<std::string, std::string> playerEnv = environment(otherSteamId);

    takeTheGameLogNamesOfTheComingMinutes();
    const std::set<fs::path> before = listing(runDir / "Logs");
    waitForTheNextSecond();
    StartedProgram& host = start("host", hostEnv);
    StartedProgram& player = start("player", playerEnv);
    waitForTheHandOver({&host, &player});
    std::map<std::string, ProgramRun> runs;
    runs[steamId] = end(host);
    runs[otherSteamId] = end(player);

    // Each run has three new logs of its own under one name, none of them a taken one; its game
    // log is the one that names its user folder.
    const std::map<std::string, std::vector<fs::path>> logs = newLogs(before);
    EXPECT_EQ(logs.size(), 2u);
    for (const auto& [stem, files] : logs) {
        EXPECT_EQ(files.size(), 3u) << stem;
        std::string gameLog;
        for (const fs::path& file : files) {
            gameLog += file.filename().string().rfind("game-", 0) == 0 ? fileText(file) : "";
        }
        for (auto& [id, run] : runs) {
            if (gameLog.find(userFolder(id).string() + "/") != std::string::npos) {
                EXPECT_TRUE(run.logFiles.empty()) << "two logs name the user folder of " << id;
                readLogs(run, files);
            }
        }
    }
    for (const fs::path& file : placeholders) {
        EXPECT_EQ(fileText(file), placeholderText) << file;
    }

    for (const auto& [id, run] : runs) {
        SCOPED_TRACE("the first start of " + id);
        ASSERT_EQ(run.logFiles.size(), 3u) << "no logs of its own";
        expectOnlyTheGamesLines(run);
        // The engine's and the toolkit's logs are whole: one start, one shutdown.
        for (const fs::path& file : run.logFiles) {
            const std::string text = fileText(file);
            if (file.filename().string().rfind("ogre-", 0) == 0) {
                EXPECT_EQ(countOf(text, "*-*-* OGRE Initialising"), 1) << file;
                EXPECT_EQ(countOf(text, "*-*-* OGRE Shutdown"), 1) << file;
            } else if (file.filename().string().rfind("mygui-", 0) == 0) {
                EXPECT_EQ(countOf(text, "* Initialise: Gui"), 1) << file;
                EXPECT_EQ(countOf(text, "* Shutdown: Gui"), 1) << file;
            }
        }

        // The first start says in one line that it wrote the defaults; the values the missing
        // file lacked are listed in the game log only.
        std::vector<std::string> notes = {
            "Settings file not found: " + (userFolder(id) / "settings.json").string() +
            "; the default settings were written to it."};
        if (run.gameMessages.count(noDevice) != 0) {
            EXPECT_EQ(id, steamId) << "the silent output opens everywhere";
            notes.push_back(noDevice);
        }
        EXPECT_EQ(notesOf(run), notes) << run.err;
        EXPECT_EQ(countOf(run.gameLog, "Settings value missing! ("), 21) << run.gameLog;
        EXPECT_TRUE(fs::is_regular_file(userFolder(id) / "settings.json"));
    }

    // The next start has the player's files: it says nothing of them. -connect and -port without
    // -connect_steam_id start no join: the menu shows, and one line says why.
    const ProgramRun normal =
        runOnce("normal", environment(steamId), {"-connect", "127.0.0.1", "-port", "4000"});
    expectOnlyTheGamesLines(normal);
    const std::vector<std::string> notes = notesOf(normal);
    ASSERT_EQ(notes.size(), 1u) << normal.err;
    EXPECT_EQ(notes[0].rfind("No join was started: ", 0), 0u) << notes[0];
    EXPECT_NE(notes[0].find("-connect_steam_id"), std::string::npos) << notes[0];
    EXPECT_EQ(normal.gameLog.find("connect to the host"), std::string::npos) << normal.gameLog;
}

} // namespace
