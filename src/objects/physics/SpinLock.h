#pragma once

#include <atomic>
#include <cstdint>

// A one-byte busy-wait lock for the physics step: every holding is a handful of instructions
// (taking a manifold from a pool, appending to a list, reserving a record), so waiting threads
// spin instead of sleeping. lock repeats a compare-and-swap 0 -> 1 until it succeeds, reading
// the byte between attempts while it is held (no back-off, no yield); tryLock makes one
// attempt; unlock stores 0. Acquire and release ordering make
// everything written under the lock visible to the next holder.
//
// It meets the standard's Lockable requirements, so std::lock_guard and std::unique_lock work.
// Not recursive: a thread that locks twice spins for ever.
class SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock() noexcept {
        for (;;) {
            uint8_t expected = 0;
            if (state.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
                return;
            }
            // Wait with plain reads until the holder lets go, so that the waiting threads do not
            // keep taking the cache line (or a sanitizer's lock) away from the holder.
            while (state.load(std::memory_order_relaxed) != 0) {
            }
        }
    }

    bool tryLock() noexcept {
        uint8_t expected = 0;
        return state.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                             std::memory_order_relaxed);
    }

    // Standard spelling of tryLock, for std::unique_lock with std::try_to_lock.
    bool try_lock() noexcept { return tryLock(); }

    void unlock() noexcept { state.exchange(0, std::memory_order_release); }

    // True while some thread holds the lock (a snapshot, for checks and tests).
    bool isLocked() const noexcept { return state.load(std::memory_order_relaxed) != 0; }

private:
    std::atomic<uint8_t> state{0};
};

static_assert(sizeof(SpinLock) == 1, "a spin lock is one byte");
