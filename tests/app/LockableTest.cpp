/*
 * Checks a registry of named, counted recursive mutexes and the base class whose objects lock
 * through it. Acquiring a name yields a pair of pointers, one to the mutex and one to its count,
 * and releasing that pair gives one share back. A Guarded object takes its share when it is built
 * and returns it when it is destroyed, so a registry has to exist first. The registry publishes
 * itself as one program-wide instance, so each test keeps its own in a local variable and leaves
 * none behind for the next test.
 */
#include "app/tasks/Lockable.h"
#include "app/tasks/MutexManager.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Whether another thread could lock the mutex right now (it unlocks again at once).
bool freeForOtherThreads(boost::recursive_mutex* mutex) {
    // The attempt has to come from another thread, because a recursive mutex lets its owner lock
    // again and would look free to the thread that holds it. std::launch::async forces a new
    // thread; the default policy may defer the call to get(), which runs it on the caller.
    return std::async(std::launch::async,
                      [mutex] {
                          if (!mutex->try_lock()) {
                              return false;
                          }
                          mutex->unlock();
                          return true;
                      })
        .get();
}

// Adds only a public constructor to Lockable. The name passed through decides which mutex the
// object shares: equal names mean the same mutex.
class Guarded : public Lockable {
public:
    explicit Guarded(const std::string& name) : Lockable(name) {}
};

} // namespace

TEST(MutexManager, IsTheProgramWideInstanceWhileItLives) {
    EXPECT_EQ(MutexManager::getInstance(), nullptr);
    {
        MutexManager registry;
        EXPECT_EQ(MutexManager::getInstance(), &registry);
    }
    // Leaving the block destroys the registry, which must clear the instance pointer.
    EXPECT_EQ(MutexManager::getInstance(), nullptr);
}

TEST(MutexManager, SameNameSharesOneCountedMutex) {
    MutexManager registry;
    auto a = registry.acquire("ConsoleString");
    auto b = registry.acquire("ConsoleString");
    auto c = registry.acquire("InfoList");
    EXPECT_EQ(a, b);
    EXPECT_NE(a.first, c.first);
    // The pair points to the live count, so it reads 2 here although it was 1 when a was acquired.
    EXPECT_EQ(*a.second, 2);
    EXPECT_EQ(registry.getCount("InfoList"), 1);

    // a and b are equal pairs, so it does not matter which is released first. The count goes from
    // 2 to 1 and the entry stays; the second release takes it to 0 and removes the entry.
    registry.release(a);
    EXPECT_TRUE(registry.hasEntry("ConsoleString"));
    EXPECT_EQ(registry.getCount("ConsoleString"), 1);
    registry.release(b);
    EXPECT_FALSE(registry.hasEntry("ConsoleString"));
    EXPECT_EQ(registry.getEntryCount(), 1u);
    // "InfoList" is never given back: the registry frees it when it goes.
}

TEST(MutexManager, ReleasingAnUnknownOrFreedPairChangesNothing) {
    MutexManager registry;
    auto kept = registry.acquire("MessageGui");
    auto once = registry.acquire("Inventory");
    // This was the only share, so the entry is freed and both pointers in the pair dangle. The
    // pair may still be handed to release, which must recognise it as unknown without reading
    // through it.
    registry.release(once);
    ASSERT_FALSE(registry.hasEntry("Inventory"));

    registry.release(once); // already freed
    registry.release(nullptr, nullptr);
    boost::recursive_mutex foreign;
    int32_t foreignCount = 5;
    // These pointers are valid but did not come from the registry, so the count must stay 5 and
    // not drop to 4.
    registry.release(&foreign, &foreignCount);
    EXPECT_EQ(foreignCount, 5);

    EXPECT_EQ(registry.getEntryCount(), 1u);
    EXPECT_EQ(registry.getCount("MessageGui"), 1);
    registry.release(kept);
}

TEST(MutexManager, NameAcquiredAgainAfterReleaseGetsAFreshEntry) {
    MutexManager registry;
    auto first = registry.acquire("AudioManager");
    registry.release(first);
    auto second = registry.acquire("AudioManager");
    // The count starts at 1 again. The two mutex addresses are not compared, since the allocator
    // may reuse the freed memory.
    EXPECT_EQ(*second.second, 1);
    EXPECT_EQ(registry.getCount("AudioManager"), 1);
    registry.release(second);
    EXPECT_EQ(registry.getEntryCount(), 0u);
}

TEST(MutexManager, ConcurrentAcquireAndReleaseKeepCountsExact) {
    MutexManager registry;
    // This share keeps the "Inventory" entry alive for the whole run, so its count moves between 1
    // and 5 with the four even-numbered threads. "AudioManager" has no lasting holder, so its
    // entry can be created and freed many times.
    auto held = registry.acquire("Inventory");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads start.
        threads.emplace_back([&registry, t] {
            const std::string name = t % 2 == 0 ? "Inventory" : "AudioManager";
            for (int i = 0; i < 2000; ++i) {
                auto entry = registry.acquire(name);
                registry.release(entry);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Every acquire in the threads had its release, so only the share in held is left. A lost
    // update would show as another number.
    EXPECT_EQ(registry.getCount("Inventory"), 1);
    EXPECT_FALSE(registry.hasEntry("AudioManager"));
    registry.release(held);
}

TEST(Lockable, NeedsTheRegistry) {
    // Stops the test at once if a registry is still alive, since the constructor would then have
    // no reason to throw.
    ASSERT_EQ(MutexManager::getInstance(), nullptr);
    EXPECT_THROW(Guarded("Inventory"), std::logic_error);
}

TEST(Lockable, SameNameBlocksAcrossThreadsOtherNamesDoNot) {
    MutexManager registry;
    Guarded first("Inventory");
    Guarded second("Inventory");
    Guarded audio("AudioManager");
    ASSERT_EQ(first.getMutex(), second.getMutex());
    ASSERT_NE(first.getMutex(), audio.getMutex());

    auto lock = first.lock();
    EXPECT_TRUE(lock.ownsLock());
    EXPECT_FALSE(freeForOtherThreads(second.getMutex()));
    EXPECT_TRUE(freeForOtherThreads(audio.getMutex()));

    // A thread waiting on the second object gets in once the first is unlocked.
    std::promise<void> started;
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        // Signals before locking. After the lock it would deadlock, because the main thread waits
        // for this signal while it still holds the mutex.
        started.set_value();
        auto inner = second.lock();
        entered = true;
    });
    started.get_future().wait();
    // Holds however the threads are scheduled: the waiter cannot get past lock() yet, whether or
    // not it has reached it.
    EXPECT_FALSE(entered.load());
    // Must come before join, or the waiter would wait for the mutex and this thread for the
    // waiter.
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(freeForOtherThreads(first.getMutex()));
}

TEST(Lockable, RecursiveLockingNeedsAsManyUnlocks) {
    MutexManager registry;
    Guarded object("AudioManager");
    {
        auto outer = object.lock();
        {
            // The same thread locks again, so the depth goes from 1 to 2. The end of the inner
            // block takes it back to 1, and the end of the outer one to 0.
            auto inner = object.lock();
            EXPECT_FALSE(freeForOtherThreads(object.getMutex()));
        }
        // Unlocked once of twice: still held.
        EXPECT_FALSE(freeForOtherThreads(object.getMutex()));
    }
    EXPECT_TRUE(freeForOtherThreads(object.getMutex()));
}

TEST(Lockable, ScopedLockMovesWithoutUnlockingTwice) {
    MutexManager registry;
    Guarded object("MessageGui");
    Lockable::ScopedLock empty;
    EXPECT_FALSE(empty.ownsLock());

    Lockable::ScopedLock moved;
    {
        auto lock = object.lock();
        // Ownership passes to moved, so the end of this block must not unlock the mutex when lock
        // is destroyed.
        moved = std::move(lock);
        EXPECT_FALSE(lock.ownsLock());
    }
    EXPECT_TRUE(moved.ownsLock());
    EXPECT_FALSE(freeForOtherThreads(object.getMutex()));
    // Assigning an empty lock over an owning one releases the mutex without a call to unlock.
    moved = Lockable::ScopedLock();
    EXPECT_TRUE(freeForOtherThreads(object.getMutex()));
}

TEST(Lockable, DestroyingTheLastUserFreesTheEntry) {
    MutexManager registry;
    auto first = std::make_unique<Guarded>("Inventory");
    auto second = std::make_unique<Guarded>("Inventory");
    EXPECT_EQ(registry.getCount("Inventory"), 2);

    first.reset();
    EXPECT_TRUE(registry.hasEntry("Inventory"));
    EXPECT_EQ(registry.getCount("Inventory"), 1);
    {
        auto lock = second->lock(); // the mutex is still usable
        EXPECT_TRUE(lock.ownsLock());
    }
    second.reset();
    EXPECT_FALSE(registry.hasEntry("Inventory"));
    EXPECT_EQ(registry.getEntryCount(), 0u);
}

TEST(Lockable, ObjectsThatOutliveTheRegistryAreSafeToDestroy) {
    auto registry = std::make_unique<MutexManager>();
    auto object = std::make_unique<Guarded>("AudioManager");
    registry.reset();
    EXPECT_EQ(MutexManager::getInstance(), nullptr);

    // A newer registry holds its own "AudioManager": the old object gives nothing back to it
    // (its mutex was freed with the old registry; the sanitizer build catches a use of it).
    MutexManager newer;
    Guarded current("AudioManager");
    ASSERT_EQ(newer.getCount("AudioManager"), 1);
    // If the old object gave its share back by name, the new count would drop from 1 to 0 and
    // current would lose its mutex.
    object.reset();
    EXPECT_EQ(newer.getCount("AudioManager"), 1);
    EXPECT_EQ(newer.getEntryCount(), 1u);
    auto lock = current.lock();
    EXPECT_TRUE(lock.ownsLock());
}

TEST(Lockable, SharedNameGuardsDataAcrossObjects) {
    MutexManager registry;
    std::vector<std::unique_ptr<Guarded>> inventories;
    for (int i = 0; i < 4; ++i) {
        inventories.push_back(std::make_unique<Guarded>("Inventory"));
    }
    long total = 0; // guarded only by the shared named mutex
    std::vector<std::thread> threads;
    for (auto& inventory : inventories) {
        // The raw pointer stays valid because the threads are joined before inventories is
        // destroyed.
        threads.emplace_back([&total, object = inventory.get()] {
            for (int i = 0; i < 10000; ++i) {
                auto lock = object->lock();
                // Nested on purpose: both locks end with the iteration, and only then can another
                // thread add to total. Four threads with 10000 rounds each give 40000.
                auto again = object->lock();
                ++total;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(total, 40000);
}
