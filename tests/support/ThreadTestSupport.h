#pragma once

#include "platform/Concurrency.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// Generous: only a lost wake-up or a deadlock takes this long, even under ThreadSanitizer.
inline constexpr std::chrono::seconds kDeadline{60};

// Polls until the predicate holds; false when it still does not at the deadline.
template <typename Predicate>
bool waitUntil(Predicate predicate) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A gate that background jobs or chores wait at until the test opens it.
class Gate {
public:
    void open() { isOpen.store(true); }
    bool pass() const {
        return waitUntil([&] { return isOpen.load(); });
    }

private:
    std::atomic<bool> isOpen{false};
};

// Attaches a scheduler of n workers to the test's thread for the test's duration.
class ScopedScheduler {
public:
    explicit ScopedScheduler(unsigned int n) {
        Concurrency::SchedulerPolicy policy;
        policy.SetConcurrencyLimits(n, n);
        Concurrency::CurrentScheduler::Create(policy);
    }
    ~ScopedScheduler() { Concurrency::CurrentScheduler::Detach(); }
    ScopedScheduler(const ScopedScheduler&) = delete;
    ScopedScheduler& operator=(const ScopedScheduler&) = delete;
};

// Worker counts a scheduler test runs with: one, two and, where there are more, every processor.
inline std::vector<unsigned int> workerCounts() {
    std::vector<unsigned int> counts{1, 2};
    if (Concurrency::GetProcessorCount() > 2) {
        counts.push_back(Concurrency::GetProcessorCount());
    }
    return counts;
}
