// The console's log side, with the engine's log manager alone (no render window): lines written
// through the console reach the game log and come back as console lines.
#include <gtest/gtest.h>

#include "app/tasks/MutexManager.h"
#include "game/window/Console.h"

#include <OgreLogManager.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every message of a log, as the log hands them to its listeners.
class RecordingListener : public Ogre::LogListener {
public:
    // Entry i here and entry i of levels belong to the same message.
    std::vector<std::string> messages;
    std::vector<Ogre::LogMessageLevel> levels;

    // The last parameter is Ogre's skip flag. It is left untouched, so recording a message does
    // not keep it out of the file.
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&,
                       bool&) override {
        messages.push_back(message);
        levels.push_back(level);
    }
};

// Sets up two logs, a default one that writes no file and a game log that does, with the console
// and a recorder both listening to the game log. Comparing the two listeners and the file shows
// each stage of a line's way.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own name is part of the path, so different tests of this fixture can run side
        // by side without sharing a file.
        logPath = fs::temp_directory_path() /
                  ("brasswick-console-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
        logs = std::make_unique<Ogre::LogManager>();
        // The flags are default log, debugger output and no file: this is the log that Ogre falls
        // back on, kept in memory only.
        engineLog = logs->createLog((logPath.string() + ".ogre"), true, false, true);
        gameLog = logs->createLog(logPath.string(), false, false, false);
        console = std::make_unique<Console>();
        // The console is tied to the log twice: as a listener it gets lines back, and through
        // setGameLog below it knows where to write them.
        gameLog->addListener(console.get());
        gameLog->addListener(&recorder);
        console->setGameLog(gameLog);
    }

    // Listeners leave while the log still exists, and the logs are destroyed before the file is
    // removed, because an open file cannot be deleted on every platform.
    void TearDown() override {
        gameLog->removeListener(&recorder);
        gameLog->removeListener(console.get());
        console.reset();
        logs.reset();
        fs::remove(logPath);
    }

    // The lines of the game log file, without the "hh:mm:ss: " that starts each entry.
    std::vector<std::string> logFileLines() {
        // The extra line reaches the recorder too, so tests compare recorder.messages before
        // calling this, and expect "flushed" as the file's last line.
        gameLog->logMessage("flushed", Ogre::LML_NORMAL); // a last write flushes the file
        std::ifstream in(logPath);
        std::vector<std::string> lines;
        // Anchored at the start, so a time inside the text stays. Lines after the first of an
        // entry have no stamp and come through unchanged.
        static const std::regex stamp("^[0-9]{2}:[0-9]{2}:[0-9]{2}: ");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(std::regex_replace(line, stamp, "", std::regex_constants::format_first_only));
        }
        return lines;
    }

    // Being the first member, it is built before the logs and the console and destroyed after
    // them.
    MutexManager registry;
    fs::path logPath;
    std::unique_ptr<Ogre::LogManager> logs;
    // Both logs belong to the log manager; these pointers are dead once logs is reset.
    Ogre::Log* engineLog = nullptr;
    Ogre::Log* gameLog = nullptr;
    std::unique_ptr<Console> console;
    RecordingListener recorder;
};

// The first line loses its closing line end. The second goes through print, which takes text and
// not a format, so its percent signs survive; printf fills its own in.
TEST_F(ConsoleTest, PrintedLinesGoToTheGameLogAndComeBackAsConsoleLines) {
    EXPECT_EQ(Console::getInstance(), console.get());
    consolePrintf("Failed to open file '%s':\n", "rotationsets.json");
    console->print("50% of %s stays as it is");
    console->printf("%s and %s: %d", "one", "two", 3);

    EXPECT_EQ(recorder.messages, (std::vector<std::string>{"Failed to open file 'rotationsets.json':",
                                                           "50% of %s stays as it is", "one and two: 3"}));
    for (Ogre::LogMessageLevel level : recorder.levels) {
        EXPECT_EQ(level, Ogre::LML_NORMAL);
    }
    EXPECT_EQ(console->getLines(), recorder.messages);
    EXPECT_EQ(logFileLines(),
              (std::vector<std::string>{"Failed to open file 'rotationsets.json':",
                                        "50% of %s stays as it is", "one and two: 3", "flushed"}));
}

// The log ends every entry with a line end of its own: the line ends that close a message, and
// empty lines inside it, would stand in the file as empty lines.
TEST_F(ConsoleTest, EveryMessageTakesItsLinesInTheGameLogWithoutEmptyOnes) {
    const struct {
        const char* message;
        std::vector<std::string> lines;
    } cases[] = {
        {"Settings value missing! (FOV)\n", {"Settings value missing! (FOV)"}},
        {"Error Message: Could not connect to the host.\n\n",
         {"Error Message: Could not connect to the host."}},
        {"written on Windows\r\n", {"written on Windows"}},
        {"Failed to parse settings.json:\n* Line 1, Column 2\n\n  Syntax error\n\n",
         {"Failed to parse settings.json:", "* Line 1, Column 2", "  Syntax error"}},
        {"no line end", {"no line end"}},
        {"\n", {}},
        {"", {}},
    };
    std::vector<std::string> expected;
    // The seven prints make five messages, as the last two hold no text. Those five take 1 + 1 + 1
    // + 3 + 1 = 7 lines in the file, and "flushed" makes eight. Leading spaces, as before "Syntax
    // error", are kept.
    for (const auto& c : cases) {
        console->print(c.message);
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    }
    // Messages of line ends only are not written: the console shows no empty lines either.
    EXPECT_EQ(recorder.messages.size(), 5u);
    expected.push_back("flushed");
    EXPECT_EQ(logFileLines(), expected);
}

TEST_F(ConsoleTest, WithoutAGameLogTheEnginesDefaultLogIsUsed) {
    RecordingListener engineRecorder;
    engineLog->addListener(&engineRecorder);
    console->setGameLog(nullptr);
    consolePrintf("%s", "to the default log");
    // The recorder is local to this test while the log lives until TearDown, so it has to be taken
    // off before the test returns.
    engineLog->removeListener(&engineRecorder);
    EXPECT_EQ(engineRecorder.messages, (std::vector<std::string>{"to the default log"}));
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(ConsoleTest, WithoutAConsoleConsolePrintfDoesNothing) {
    // The log holds a plain pointer to its listener, so the console leaves the log before it is
    // destroyed.
    gameLog->removeListener(console.get());
    console.reset();
    EXPECT_EQ(Console::getInstance(), nullptr);
    consolePrintf("%s", "nowhere");
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(ConsoleTest, AHugeMessageIsCutToThePrintBuffer) {
    const std::string huge(ConsolePrintBuffer::Capacity + 5000, 'z');
    consolePrintf("%s", huge.c_str());
    ASSERT_EQ(recorder.messages.size(), 1u);
    // One byte of the buffer goes to the terminating zero.
    EXPECT_EQ(recorder.messages[0].size(), ConsolePrintBuffer::Capacity - 1);
}

TEST_F(ConsoleTest, ThreadsPrintingAtOnceWriteWholeLinesOneAtATime) {
    constexpr int threads = 6;
    constexpr int perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            // Length and letter both depend on the thread: thread 0 writes 1500 times 'a', thread
            // 5 writes 1750 times 'f'. Text mixed from two threads therefore cannot match either
            // body.
            const std::string body(1500 + 50 * t, static_cast<char>('a' + t));
            for (int i = 0; i < perThread; ++i) {
                consolePrintf("thread %d line %d %s", t, i, body.c_str());
            }
        });
    }
    // The main thread draws meanwhile, as the render step does.
    console->setVisible(true);
    // Reads the console while the workers are still adding lines, so that drawing and printing
    // really overlap.
    for (int frame = 0; frame < 100; ++frame) {
        console->update();
        (void)console->getText();
    }
    // The recorder has no lock of its own, so its lists are read only after every writer has
    // ended.
    for (std::thread& worker : workers) {
        worker.join();
    }

    ASSERT_EQ(recorder.messages.size(), std::size_t(threads * perThread));
    // The number each thread's next line must carry. Threads may interleave freely, but each one's
    // lines have to count 0, 1, 2 and so on.
    std::vector<int> next(threads, 0);
    for (const std::string& message : recorder.messages) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(message.c_str(), "thread %d line %d ", &t, &i), 2) << message.substr(0, 40);
        // Has to stop the test, since t is used as an index into next just below.
        ASSERT_TRUE(t >= 0 && t < threads);
        EXPECT_EQ(i, next[t]++) << "each thread's lines in order";
        const std::string body(1500 + 50 * t, static_cast<char>('a' + t));
        EXPECT_EQ(message, "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + body);
    }
    // All 6 * 200 = 1200 lines are in the log, but the console keeps no more than MaxLines of
    // them.
    EXPECT_EQ(console->getLines().size(), ConsoleLines::MaxLines);
    std::vector<std::string> file = logFileLines();
    EXPECT_EQ(file.size(), std::size_t(threads * perThread + 1));
}

} // namespace
