#include "SaveTestSupport.h"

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

} // namespace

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
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const std::string fdText = std::to_string(fds[1]);
        const std::string pathText = path.string();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            ::execl(BRASSWICK_SAVE_CRASH_CHILD, BRASSWICK_SAVE_CRASH_CHILD, pathText.c_str(), fdText.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Whatever happens below, the child does not outlive this run.
        struct Reaper {
            pid_t pid;
            ~Reaper() {
                if (pid > 0) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                }
            }
        } reaper{child};

        int32_t last = -1;
        bool ended = false;
        const auto started = std::chrono::steady_clock::now();
        // Every sixth run is killed while it starts (the file being created, or not yet); the
        // others once the file exists (generation 0), while they save.
        const bool duringStart = run % 6 == 5 && startUp.count() > 0;
        if (duringStart) {
            std::uniform_int_distribution<long> early(0, startUp.count());
            readReports(fds[0], last, ended, started + std::chrono::microseconds(early(random)), 0);
        } else {
            readReports(fds[0], last, ended, started + std::chrono::seconds(20), 0);
            ASSERT_EQ(last, 0) << "the child did not start";
            // Every other run first lets a few generations be committed (however slow the build).
            if (run % 2 == 1) {
                readReports(fds[0], last, ended, std::chrono::steady_clock::now() + std::chrono::seconds(20),
                            std::uniform_int_distribution<int32_t>(1, 4)(random));
            }
            if (startUp.count() == 0) {
                startUp = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - started);
            }
            readReports(fds[0], last, ended,
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs(random)));
        }
        ASSERT_FALSE(ended) << "the child stopped by itself";
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        reaper.pid = 0;
        ASSERT_TRUE(WIFSIGNALED(status));
        ++kills;
        readReports(fds[0], last, ended, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        ::close(fds[0]);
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
