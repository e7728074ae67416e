/*
 * Exercises the spin lock on one thread, under contention and across a hand-over, then checks that
 * profiler zones opened off the main thread are dropped. The threads use the tests' locals by
 * reference, so each test joins them before those locals go. The profiler test installs Bullet's
 * global enter and leave hooks, whose recorders fill the file-level zones and leaves.
 */
#include "objects/physics/SpinLock.h"
#include "objects/physics/MainThread.h"

#include <LinearMath/btQuickprof.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

TEST(SpinLockTest, LockTryLockAndUnlock) {
    SpinLock lock;
    EXPECT_FALSE(lock.isLocked());
    EXPECT_TRUE(lock.tryLock());
    EXPECT_TRUE(lock.isLocked());
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    EXPECT_FALSE(lock.isLocked());
    lock.lock();
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

TEST(SpinLockTest, KeepsCountersExactUnderContention) {
    SpinLock lock;
    long long counter = 0; // deliberately not atomic: only the lock orders the updates
    constexpr int Threads = 4;
    constexpr int Rounds = 10000;
    // Holds the early threads back until all four exist, so that their loops overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) {
            }
            for (int i = 0; i < Rounds; ++i) {
                std::lock_guard<SpinLock> guard(lock);
                counter += 1;
            }
        });
    }
    go.store(true);
    for (auto& thread : threads) {
        thread.join();
    }
    // 4 threads times 10000 rounds make 40000; an update lost between two threads would leave
    // less.
    EXPECT_EQ(counter, static_cast<long long>(Threads) * Rounds);
}

TEST(SpinLockTest, ASpinningThreadGetsTheLockWhenItIsReleased) {
    SpinLock lock;
    lock.lock();
    std::atomic<bool> trying{false};
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        trying.store(true);
        lock.lock();
        acquired.store(true);
        lock.unlock();
    });
    // The waiter is at the lock (a loaded machine may start it late); it spins there while the
    // lock is held.
    while (!trying.load()) {
        std::this_thread::yield();
    }
    // trying is set before lock() is called, so the pause gives the waiter time to get there;
    // without it acquired could be false merely because the waiter had not tried yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired.load());
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

namespace {
std::vector<std::string> zones;
int leaves = 0;
void recordEnter(const char* name) {
    zones.emplace_back(name);
}
void recordLeave() {
    ++leaves;
}
} // namespace

TEST(MainThreadTest, ProfilerZonesAreRecordedOnTheMainThreadOnly) {
    ASSERT_TRUE(isMainThread());
    btSetCustomEnterProfileZoneFunc(&recordEnter);
    btSetCustomLeaveProfileZoneFunc(&recordLeave);
    restrictPhysicsProfilerToMainThread();
    restrictPhysicsProfilerToMainThread(); // a second call changes nothing

    std::thread worker([] {
        EXPECT_FALSE(isMainThread());
        CProfileSample sample("worker zone");
    });
    worker.join();
    EXPECT_TRUE(zones.empty());
    EXPECT_EQ(leaves, 0);

    { CProfileSample sample("main zone"); }
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0], "main zone");
    // The sample leaves its zone in its destructor, when the block above closes.
    EXPECT_EQ(leaves, 1);
}
