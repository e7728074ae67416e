#include "SaveTestSupport.h"

#include "persistence/SaveFileError.h"

#include "BrasswickPaths.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <poll.h>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using savetest::RawConnection;

namespace {

constexpr int PartsPerBody = 100; // as the child writes them

// Reads the generations the child reports until `until` (or the pipe's end); keeps the last.
// With `stopAt` 0 or more, it also returns once that generation was reported.
void readReports(int fd, int32_t& last, bool& ended, std::chrono::steady_clock::time_point until,
                 int32_t stopAt = -1) {
    while (!ended && !(stopAt >= 0 && last >= stopAt)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) {
            return;
        }
        int32_t generation = 0;
        const ssize_t got = ::read(fd, &generation, sizeof(generation));
        if (got == sizeof(generation)) {
            last = generation;
        } else {
            ended = true; // a partial report cannot happen with writes of 4 bytes to a pipe
        }
    }
}

// Which generation the file holds: bodies g - 1 and g with all their parts, nothing else. -1
// when the file holds no generation's state exactly.
int32_t generationInFile(RawConnection& raw) {
    std::vector<int32_t> bodies;
    for (const std::string& id : raw.rows("SELECT id FROM RigidBody ORDER BY id")) {
        bodies.push_back(std::stoi(id));
    }
    if (raw.rows("SELECT id FROM Bounds ORDER BY id") != raw.rows("SELECT id FROM RigidBody ORDER BY id")) {
        return -1;
    }
    std::map<int32_t, int> partsPerBody;
    for (const std::string& id : raw.rows("SELECT bodyId FROM ChildShape")) {
        ++partsPerBody[std::stoi(id)];
    }
    const int32_t generation = bodies.empty() ? 0 : bodies.back();
    std::vector<int32_t> expected;
    for (int32_t g = std::max(1, generation - 1); g <= generation; ++g) {
        expected.push_back(g);
    }
    if (bodies != expected || partsPerBody.size() != bodies.size()) {
        return -1;
    }
    for (int32_t body : bodies) {
        if (partsPerBody[body] != PartsPerBody) {
            return -1;
        }
    }
    return generation;
}

// Starts the crash test's child saving a new world at `path`; returns its pid and the reading
// end of its report pipe.
pid_t startSavingChild(const std::filesystem::path& path, int& reports) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    const std::string fdText = std::to_string(fds[1]);
    const std::string pathText = path.string();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::execl(BRASSWICK_SAVE_CRASH_CHILD, BRASSWICK_SAVE_CRASH_CHILD, pathText.c_str(), fdText.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    reports = fds[0];
    return child;
}

// Kills and reaps a child however the test ends.
struct Reaper {
    pid_t pid;
    ~Reaper() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Leaves the world at `path` as a crash in the middle of a write does: a process changes every
// body row in one transaction, with a cache small enough that changed pages reach the file, and
// is killed before it commits. The world's journal holds the pages as they were.
void crashWhileWriting(const std::filesystem::path& path) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* handle = nullptr;
        if (sqlite3_open_v2(path.string().c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_exec(handle,
                         "PRAGMA cache_size = 4; BEGIN; UPDATE RigidBody SET data = zeroblob(3000); "
                         "DELETE FROM ChildShape;",
                         nullptr, nullptr, nullptr) != SQLITE_OK) {
            ::_exit(3);
        }
        ::raise(SIGKILL);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer did not reach its crash";
}

} // namespace

// A world is hosted by one process at a time: while the crash test's child hosts a world, the
// game's opening and deletion of it are refused; the child's death lets it go at once.
TEST(SaveCrashTest, AWorldHostedByAnotherProcessIsRefusedUntilThatProcessDies) {
    TempFolder folder;
    const std::filesystem::path path = folder.path / "Shared.db";
    int reports = -1;
    const pid_t child = startSavingChild(path, reports);
    ASSERT_GT(child, 0);
    Reaper reaper{child};
    int32_t last = -1;
    bool ended = false;
    // Generation 2 is committed: the child is saving on.
    readReports(reports, last, ended, std::chrono::steady_clock::now() + std::chrono::seconds(60), 2);
    ASSERT_GE(last, 2) << "the child did not start saving";

    {
        Database second;
        int32_t version = 0;
        try {
            second.open(path, version);
            ADD_FAILURE() << "a second host opened the world";
        } catch (const SaveFileError& error) {
            EXPECT_NE(std::string(error.what()).find("\"Shared.db\""), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("hosted by another copy of the game"), std::string::npos)
                << error.what();
        }
        EXPECT_FALSE(second.isOpen());
    }
    std::string reason;
    EXPECT_FALSE(Database::removeWorld(path, reason));
    EXPECT_TRUE(std::filesystem::exists(path));

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    reaper.pid = 0;
    ::close(reports);

    // The lock went with the process; the file it named stays, and is only a name.
    {
        Database again;
        int32_t version = 0;
        EXPECT_NO_THROW(EXPECT_FALSE(again.open(path, version)));
        RawConnection raw(path);
        EXPECT_EQ(raw.one("PRAGMA integrity_check"), "ok");
        EXPECT_GE(generationInFile(raw), last);
    }
    EXPECT_TRUE(Database::removeWorld(path, reason)) << reason;
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A world deleted after a crash, then made again under its name, is a new empty world: the
// crashed world's journal is never rolled into it, whether the game deleted the world or
// another program removed only its file.
TEST(SaveCrashTest, ACrashedWorldDeletedAndMadeAgainUnderItsNameIsClean) {
    for (const bool throughTheGame : {true, false}) {
        SCOPED_TRACE(throughTheGame ? "deleted from the load screen" : "only its file removed");
        TempFolder folder;
        const std::filesystem::path path = folder.path / "Again.db";
        const std::filesystem::path journal = path.string() + "-journal";
        {
            Database old;
            int32_t version = 0;
            ASSERT_TRUE(old.open(path, version));
        }
        {
            RawConnection raw(path);
            raw.exec("BEGIN");
            for (int id = 1; id <= 300; ++id) {
                raw.exec("INSERT INTO RigidBody VALUES (" + std::to_string(id) +
                         ", randomblob(900));"
                         "INSERT INTO ChildShape VALUES (" +
                         std::to_string(id) + ", " + std::to_string(id) + ", randomblob(700))");
            }
            raw.exec("COMMIT");
        }
        crashWhileWriting(path);
        std::error_code error;
        ASSERT_GT(std::filesystem::file_size(journal, error), 0u) << "the crash left no journal";

        if (throughTheGame) {
            std::string reason;
            ASSERT_TRUE(Database::removeWorld(path, reason)) << reason;
            EXPECT_FALSE(std::filesystem::exists(journal));
        } else {
            ASSERT_TRUE(std::filesystem::remove(path));
        }
        EXPECT_FALSE(std::filesystem::exists(path));

        DatabaseManager fresh;
        fresh.createDatabase();
        ASSERT_TRUE(fresh.open(path)) << "a new world is made";
        fresh.closeDatabase();
        EXPECT_FALSE(std::filesystem::exists(journal));
        RawConnection raw(path);
        EXPECT_EQ(raw.one("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(raw.one("SELECT COUNT(*) FROM RigidBody"), "0");
        EXPECT_EQ(raw.one("SELECT COUNT(*) FROM ChildShape"), "0");
        EXPECT_EQ(raw.one("SELECT savegameversion, flags, seed FROM Game"), "11|0|0");
    }
}

// A host killed at any moment leaves a world file that opens, is consistent and holds exactly
// what its last committed write held: every row of a committed job and none of one that was not.
TEST(SaveCrashTest, KilledHostLeavesTheLastCommittedWorld) {
    TempFolder folder;
    const unsigned seed = std::random_device{}();
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 60);
    // A bound for slow builds (sanitizers on a loaded machine); a normal build needs a few seconds.
    const auto testEnd = std::chrono::steady_clock::now() + std::chrono::seconds(150);

    int kills = 0;
    int killedAfterFirstCommit = 0;
    int hotJournals = 0;
    int killedBeforeCreated = 0;
    // How long the child takes to make its file, from the first run.
    std::chrono::microseconds startUp{0};
    for (int run = 0; run < 60 && std::chrono::steady_clock::now() < testEnd; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed));
        const std::filesystem::path path = folder.path / ("World" + std::to_string(run) + ".db");
        int reports = -1;
        const pid_t child = startSavingChild(path, reports);
        ASSERT_GE(child, 0);
        // Whatever happens below, the child does not outlive this run.
        Reaper reaper{child};

        int32_t last = -1;
        bool ended = false;
        const auto started = std::chrono::steady_clock::now();
        // Every sixth run is killed while it starts (the file being created, or not yet); the
        // others once the file exists (generation 0), while they save.
        const bool duringStart = run % 6 == 5 && startUp.count() > 0;
        if (duringStart) {
            std::uniform_int_distribution<long> early(0, startUp.count());
            readReports(reports, last, ended, started + std::chrono::microseconds(early(random)), 0);
        } else {
            readReports(reports, last, ended, started + std::chrono::seconds(20), 0);
            ASSERT_EQ(last, 0) << "the child did not start";
            // Every other run first lets a few generations be committed (however slow the build).
            if (run % 2 == 1) {
                readReports(reports, last, ended, std::chrono::steady_clock::now() + std::chrono::seconds(20),
                            std::uniform_int_distribution<int32_t>(1, 4)(random));
            }
            if (startUp.count() == 0) {
                startUp = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - started);
            }
            readReports(reports, last, ended,
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs(random)));
        }
        ASSERT_FALSE(ended) << "the child stopped by itself";
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        reaper.pid = 0;
        ASSERT_TRUE(WIFSIGNALED(status));
        ++kills;
        readReports(reports, last, ended, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        ::close(reports);
        killedAfterFirstCommit += last > 0 ? 1 : 0;
        std::error_code error;
        hotJournals += std::filesystem::file_size(path.string() + "-journal", error) > 0 && !error ? 1 : 0;

        if (!std::filesystem::exists(path)) {
            // Killed before the new world was in place: there is no world, nor a half one.
            EXPECT_TRUE(duringStart);
            EXPECT_LT(last, 0);
            ++killedBeforeCreated;
            continue;
        }
        // The game opens it again (a half-written transaction is rolled back then).
        {
            Database database;
            int32_t version = 0;
            EXPECT_NO_THROW(EXPECT_FALSE(database.open(path, version)));
            EXPECT_EQ(version, 11);
        }
        RawConnection raw(path);
        EXPECT_EQ(raw.one("PRAGMA integrity_check"), "ok");
        const int32_t held = generationInFile(raw);
        // The child reports a commit after it happened: the file holds the last reported one,
        // or the next when the kill came between its commit and its report.
        EXPECT_TRUE(held == last || held == last + 1) << "file holds " << held << ", last reported " << last;
    }
    EXPECT_GE(kills, 50);
    EXPECT_GT(killedAfterFirstCommit, 0);
    RecordProperty("kills", kills);
    RecordProperty("hotJournals", hotJournals);
    RecordProperty("killedBeforeCreated", killedBeforeCreated);
}
