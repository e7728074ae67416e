/*
 * Limits how many log lines pass per key. A key spends one allowance per line and regains one per
 * interval, up to a burst. Lines beyond that are held back as a count plus the newest text. The
 * count leaves with the key's next passed line, or through flush or forget, which hand back that
 * text for printing.
 */
#include "net/LogRateLimit.h"

#include <algorithm>

// A burst of 0 would let no line pass, and an interval of 0 would divide by zero in refill.
LogRateLimit::LogRateLimit(uint32_t burst_, Clock::duration interval_)
    : burst(std::max<uint32_t>(burst_, 1)), interval(std::max(interval_, Clock::duration(1))) {}

void LogRateLimit::refill(Record& record, Clock::time_point now) const {
    if (record.allowance >= burst) {
        record.earned = now;
        return;
    }
    if (now <= record.earned) {
        return;
    }
    const auto earnedCount = static_cast<uint64_t>((now - record.earned) / interval);
    if (earnedCount == 0) {
        return;
    }
    // Comparing with the missing amount keeps a long silence from overflowing the 32-bit
    // allowance.
    if (earnedCount >= burst - record.allowance) {
        record.allowance = burst;
        record.earned = now;
    } else {
        record.allowance += static_cast<uint32_t>(earnedCount);
        // Advances by whole intervals so the remainder still counts: with a 10 s interval, 25 s
        // earns 2 and leaves 5 s towards the next.
        record.earned += interval * static_cast<int64_t>(earnedCount);
    }
}

LogRateLimit::Record& LogRateLimit::recordOf(uint64_t key, Clock::time_point now) {
    auto found = records.find(key);
    if (found == records.end() && records.size() >= MaxKeys) {
        for (auto it = records.begin(); it != records.end();) {
            // Refilling first lets a long-quiet record count as full. Erasing it then loses
            // nothing, since a new one starts full too.
            refill(it->second, now);
            const bool idle = it->first != SharedKey && it->second.held == 0 && it->second.allowance >= burst;
            it = idle ? records.erase(it) : std::next(it);
        }
        if (records.size() >= MaxKeys) {
            // With no room left, new keys share one record and its allowance, and flush reports
            // their held lines under SharedKey.
            key = SharedKey;
        }
        found = records.find(key);
    }
    if (found == records.end()) {
        Record fresh;
        fresh.allowance = burst;
        fresh.earned = now;
        found = records.emplace(key, std::move(fresh)).first;
    }
    refill(found->second, now);
    return found->second;
}

LogRateLimit::Verdict LogRateLimit::admit(uint64_t key, Clock::time_point now, const std::string& line) {
    Record& record = recordOf(key, now);
    Verdict verdict;
    if (record.allowance == 0) {
        ++record.held;
        ++heldTotal;
        record.lastHeld = line;
        return verdict;
    }
    --record.allowance;
    verdict.passed = true;
    verdict.held = record.held;
    record.held = 0;
    record.lastHeld.clear();
    return verdict;
}

std::string LogRateLimit::withCount(const std::string& line, uint64_t held) {
    return held == 0 ? line : line + " (" + std::to_string(held) + " more like it)";
}

std::optional<std::string> LogRateLimit::pass(uint64_t key, Clock::time_point now, const std::string& line) {
    const Verdict verdict = admit(key, now, line);
    if (!verdict.passed) {
        return std::nullopt;
    }
    return withCount(line, verdict.held);
}

std::optional<std::string> LogRateLimit::text(const Owed& owed) {
    if (owed.others < 0) {
        return std::nullopt;
    }
    return withCount(owed.line, uint64_t(owed.others));
}

std::vector<LogRateLimit::Owed> LogRateLimit::flush(Clock::time_point now) {
    std::vector<Owed> owed;
    for (auto& [key, record] : records) {
        if (record.held == 0) {
            continue;
        }
        refill(record, now);
        // Without allowance the held lines stay for a later flush.
        if (record.allowance == 0) {
            continue;
        }
        --record.allowance;
        // The newest line is itself one of those held, so 4 held give that line and 3 others.
        owed.push_back({key, std::move(record.lastHeld), static_cast<int64_t>(record.held - 1)});
        record.held = 0;
        record.lastHeld.clear();
    }
    std::sort(owed.begin(), owed.end(), [](const Owed& a, const Owed& b) { return a.key < b.key; });
    return owed;
}

LogRateLimit::Owed LogRateLimit::forget(uint64_t key) {
    Owed owed;
    owed.key = key;
    const auto found = records.find(key);
    if (found == records.end()) {
        return owed;
    }
    if (found->second.held > 0) {
        owed.line = std::move(found->second.lastHeld);
        owed.others = static_cast<int64_t>(found->second.held - 1);
    }
    records.erase(found);
    return owed;
}
