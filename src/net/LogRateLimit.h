#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Bounds the lines of one kind that each peer can make the host write (a refusal in the game
// log, an alert sent back): every key (a peer id, an address) may pass `burst` lines at once
// and earns one more each `interval`, up to `burst` again. A line that finds its key without
// one is held back and counted; the next line of that key that passes carries the count, as
// "<line> (N more like it)", and so does flush for a key that went quiet with lines held back.
// A peer that sends in a loop thus writes `burst` lines, then one a second that says how many it
// stands for; a player who links a few parts a second never meets the bound.
//
// At most MaxKeys keys are tracked: a new key past them first drops the keys that have nothing
// held back and their whole allowance, then shares one record with the other latecomers, so
// that a flood of new keys cannot grow the table. Main thread only.
class LogRateLimit {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr uint32_t DefaultBurst = 8;
    static constexpr Clock::duration DefaultInterval = std::chrono::seconds(1);
    static constexpr size_t MaxKeys = 1024;

    // What became of one line.
    struct Verdict {
        bool passed = false;
        // Lines of the key held back before this one since the last that passed (when passed).
        uint64_t held = 0;
    };
    // A line owed by a key that went quiet: its last line held back, and how many others.
    struct Owed {
        uint64_t key = 0;
        std::string line;
        int64_t others = -1;
    };

    explicit LogRateLimit(uint32_t burst = DefaultBurst, Clock::duration interval = DefaultInterval);

    // Whether a line of the key passes at `now`; `line` is kept for flush when it does not.
    Verdict admit(uint64_t key, Clock::time_point now, const std::string& line = std::string());
    // The line as it is written when it passed with `held` lines held back before it.
    static std::string withCount(const std::string& line, uint64_t held);
    // The line of the key as it is to be written at `now` (with the count of those held back
    // before it), or none when it is held back.
    std::optional<std::string> pass(uint64_t key, Clock::time_point now, const std::string& line);
    // An owed line as it is to be written; none when its key held nothing back.
    static std::optional<std::string> text(const Owed& owed);
    // The keys with lines held back whose next allowance has come: their last line each, which
    // takes that allowance.
    std::vector<Owed> flush(Clock::time_point now);
    // Drops the key's record (the peer left); what it held back, if anything, is answered as
    // owed (others -1: nothing was held back), whatever the allowance.
    Owed forget(uint64_t key);

    // Lines held back since the start (each is counted on a line written later, or forgotten
    // with its key).
    uint64_t getHeldCount() const { return heldTotal; }
    size_t getKeyCount() const { return records.size(); }

private:
    struct Record {
        uint32_t allowance = 0;
        Clock::time_point earned;
        uint64_t held = 0;
        std::string lastHeld;
    };
    // The key's record with its allowance brought up to `now`.
    Record& recordOf(uint64_t key, Clock::time_point now);
    void refill(Record& record, Clock::time_point now) const;

    uint32_t burst;
    Clock::duration interval;
    std::unordered_map<uint64_t, Record> records;
    uint64_t heldTotal = 0;
    // Where keys past MaxKeys are counted together.
    static constexpr uint64_t SharedKey = ~uint64_t(0);
};
