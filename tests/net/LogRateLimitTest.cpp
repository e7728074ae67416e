// The bound on the lines one peer can make the host write: a burst at once, then one an
// interval carrying the count of those held back, the count owed to a peer gone quiet, keys
// apart from each other, and a table of keys that a flood of new ones cannot grow.
#include "net/LogRateLimit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = LogRateLimit::Clock;

// What a peer's lines come to in the log: each passed line as written.
struct Log {
    LogRateLimit bound{3, 1s};
    std::vector<std::string> written;

    void line(uint64_t key, const std::string& text, Clock::time_point at) {
        const LogRateLimit::Verdict verdict = bound.admit(key, at, text);
        if (verdict.passed) {
            written.push_back(LogRateLimit::withCount(text, verdict.held));
        }
    }
    void flush(Clock::time_point at) {
        for (const LogRateLimit::Owed& owed : bound.flush(at)) {
            written.push_back(LogRateLimit::withCount(owed.line, uint64_t(owed.others)));
        }
    }
};

const Clock::time_point start = Clock::now();

TEST(LogRateLimitTest, ABurstPassesThenOneAnIntervalCountsTheLinesHeldBack) {
    Log log;
    // Ten lines at once, then ten more over the next 2.5 s, a quarter second apart.
    for (int i = 0; i < 10; ++i) {
        log.line(7, "line " + std::to_string(i), start);
    }
    for (int i = 0; i < 10; ++i) {
        log.line(7, "late " + std::to_string(i), start + 250ms * (i + 1));
    }
    EXPECT_EQ(log.written, (std::vector<std::string>{"line 0", "line 1", "line 2",
                                                     // 1 s: seven of the first and late 0..2 held
                                                     "late 3 (10 more like it)",
                                                     // 2 s: late 4..6 held
                                                     "late 7 (3 more like it)"}));
    EXPECT_EQ(log.bound.getHeldCount(), 15u);

    // Quiet: the two held since are owed once the next allowance comes, as the last of them.
    log.written.clear();
    log.flush(start + 2500ms);
    EXPECT_TRUE(log.written.empty()) << "nothing allowed yet";
    log.flush(start + 3s);
    EXPECT_EQ(log.written, (std::vector<std::string>{"late 9 (1 more like it)"}));
    log.written.clear();
    log.flush(start + 10s);
    EXPECT_TRUE(log.written.empty()) << "owed once";

    // Quiet long enough, the whole burst is back.
    for (int i = 0; i < 4; ++i) {
        log.line(7, "again " + std::to_string(i), start + 60s);
    }
    EXPECT_EQ(log.written, (std::vector<std::string>{"again 0", "again 1", "again 2"}));
}

TEST(LogRateLimitTest, EachKeyHasItsOwnBoundAndAKeyForgottenOwesWhatItHeld) {
    Log log;
    for (int i = 0; i < 6; ++i) {
        log.line(1, "flood " + std::to_string(i), start);
    }
    log.line(2, "honest", start);
    EXPECT_EQ(log.written, (std::vector<std::string>{"flood 0", "flood 1", "flood 2", "honest"}));

    const LogRateLimit::Owed owed = log.bound.forget(1);
    EXPECT_EQ(owed.line, "flood 5");
    EXPECT_EQ(owed.others, 2);
    EXPECT_EQ(log.bound.forget(2).others, -1) << "nothing held back";
    EXPECT_EQ(log.bound.forget(3).others, -1) << "never seen";
    EXPECT_EQ(log.bound.getKeyCount(), 0u);
}

TEST(LogRateLimitTest, ANewKeyPastTheTableFirstDropsIdleKeysThenSharesOneRecord) {
    LogRateLimit bound(2, 1s);
    // Keys that spent their allowance and held lines back stay; idle ones make room.
    for (uint64_t key = 1; key <= LogRateLimit::MaxKeys; ++key) {
        for (int i = 0; i < 3; ++i) {
            bound.admit(key, start, "busy");
        }
    }
    ASSERT_EQ(bound.getKeyCount(), LogRateLimit::MaxKeys);
    // Every latecomer shares one record: two of their lines pass, then they are held.
    int passed = 0;
    for (uint64_t key = 5000; key < 5100; ++key) {
        passed += bound.admit(key, start, "late").passed ? 1 : 0;
    }
    EXPECT_EQ(passed, 2);
    EXPECT_LE(bound.getKeyCount(), LogRateLimit::MaxKeys + 1);

    // A while on, the busy keys have their allowance back and nothing held once flushed: they
    // are idle, and a new key takes the place of one of them.
    const std::vector<LogRateLimit::Owed> owed = bound.flush(start + 10s);
    EXPECT_EQ(owed.size(), LogRateLimit::MaxKeys + 1);
    EXPECT_TRUE(bound.admit(9000, start + 20s, "new").passed);
    EXPECT_TRUE(bound.admit(9000, start + 20s, "new").passed);
    EXPECT_FALSE(bound.admit(9000, start + 20s, "new").passed) << "a record of its own";
    EXPECT_LE(bound.getKeyCount(), LogRateLimit::MaxKeys);
}

} // namespace
