/*
 * Checks that parallelFor cuts a loop into grain-sized chunks, that configureScheduler sets the
 * calling thread's worker count, and that the collision dispatcher hands each overlapping pair to
 * the near callback once. Each test configures the scheduler first, then runs a loop whose body
 * records what it was given. Chunks may run on several threads in any order, so recorders take a
 * lock and results are sorted before they are compared.
 */
#include "objects/physics/ParallelFor.h"
#include "objects/physics/MyCollisionDispatcher.h"

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Records the ranges a loop body was called with and the threads that ran them.
struct RangeRecorder {
    void operator()(int begin, int end) const {
        // Chunks can call this at the same time, and the two vectors must grow together. The
        // members are mutable because the call operator is const.
        std::lock_guard<std::mutex> lock(mutex);
        ranges.emplace_back(begin, end);
        threads.push_back(std::this_thread::get_id());
    }
    // Reads the ranges without the lock, so call it only once parallelFor has returned.
    std::vector<std::pair<int, int>> sorted() const {
        std::vector<std::pair<int, int>> copy = ranges;
        std::sort(copy.begin(), copy.end());
        return copy;
    }
    mutable std::mutex mutex;
    mutable std::vector<std::pair<int, int>> ranges;
    mutable std::vector<std::thread::id> threads;
};

using Ranges = std::vector<std::pair<int, int>>;

} // namespace

TEST(ParallelForTest, SplitsLoopsLargerThanOneGrainIntoChunks) {
    configureScheduler(4);
    struct Case {
        int count;
        int grain;
        Ranges expected;
    };
    const Case cases[] = {
        {0, PairGrain, {}},
        {-3, PairGrain, {}},
        {8, PairGrain, {{0, 8}}},
        {9, PairGrain, {{0, 8}, {8, 9}}},
        {16, BodyGrain, {{0, 16}}},
        {17, BodyGrain, {{0, 16}, {16, 17}}},
        {40, BodyGrain, {{0, 16}, {16, 32}, {32, 40}}},
        {3, IslandGrain, {{0, 1}, {1, 2}, {2, 3}}},
    };
    for (const Case& c : cases) {
        RangeRecorder recorder;
        parallelFor(c.count, c.grain, recorder);
        EXPECT_EQ(recorder.sorted(), c.expected) << "count " << c.count << ", grain " << c.grain;
        // Counts of zero or below record no thread at all, so they are left out here.
        if (c.count > 0 && c.count <= c.grain) {
            // One grain or less runs at once on the calling thread.
            ASSERT_EQ(recorder.threads.size(), 1u);
            EXPECT_EQ(recorder.threads[0], std::this_thread::get_id());
        }
    }
}

TEST(ParallelForTest, ConfigureSchedulerReplacesTheCallersSchedulerAndReturnsItsSize) {
    EXPECT_EQ(configureScheduler(3), 3u);
    EXPECT_EQ(Concurrency::CurrentScheduler::GetNumberOfVirtualProcessors(), 3u);
    // A request for zero workers still gives one.
    EXPECT_EQ(configureScheduler(0), 1u);
    EXPECT_EQ(Concurrency::CurrentScheduler::GetNumberOfVirtualProcessors(), 1u);
    // A loop still runs through the scheduler with one worker.
    RangeRecorder recorder;
    parallelFor(33, BodyGrain, recorder);
    EXPECT_EQ(recorder.sorted(), (Ranges{{0, 16}, {16, 32}, {32, 33}}));
}

TEST(ParallelForTest, ExceptionsOfTheBodyReachTheCaller) {
    configureScheduler(2);
    struct Throwing {
        void operator()(int begin, int) const {
            // With 20 items and a grain of 8 the chunks begin at 0, 8 and 16, so only the middle
            // one throws.
            if (begin == 8) {
                throw std::runtime_error("chunk failed");
            }
        }
    };
    EXPECT_THROW(parallelFor(20, PairGrain, Throwing{}), std::runtime_error);
}

namespace {

std::mutex visitedMutex;
// Points into the pair cache's own array, so the entries hold only while that cache is unchanged.
std::vector<btBroadphasePair*> visited;

void recordingNearCallback(btBroadphasePair& pair, btCollisionDispatcher&, const btDispatcherInfo&) {
    std::lock_guard<std::mutex> lock(visitedMutex);
    visited.push_back(&pair);
}

} // namespace

TEST(ParallelForTest, NearPhaseVisitsEveryOverlappingPairOnce) {
    configureScheduler(4);
    btDefaultCollisionConfiguration configuration;
    std::unique_ptr<MyCollisionDispatcher> dispatcher(new MyCollisionDispatcher(&configuration));
    dispatcher->setNearCallback(&recordingNearCallback);

    for (int pairCount : {8, 9, 40}) {
        btHashedOverlappingPairCache cache;
        // Proxy 0 is paired with each of the others, so n pairs need n + 1 proxies. The cache
        // finds pairs by unique id, so the ids must differ.
        std::vector<btBroadphaseProxy> proxies(static_cast<size_t>(pairCount) + 1);
        for (size_t i = 0; i < proxies.size(); ++i) {
            proxies[i].m_uniqueId = static_cast<int>(i) + 1;
            proxies[i].m_collisionFilterGroup = 1;
            proxies[i].m_collisionFilterMask = -1;
        }
        for (int i = 0; i < pairCount; ++i) {
            cache.addOverlappingPair(&proxies[0], &proxies[static_cast<size_t>(i) + 1]);
        }
        ASSERT_EQ(cache.getNumOverlappingPairs(), pairCount);
        visited.clear();
        btDispatcherInfo info;
        dispatcher->dispatchAllCollisionPairs(&cache, info, dispatcher.get());

        std::vector<btBroadphasePair*> expected;
        for (int i = 0; i < pairCount; ++i) {
            expected.push_back(&cache.getOverlappingPairArray()[i]);
        }
        // The expected addresses already ascend because the pair array is contiguous. Comparing
        // whole vectors catches a skipped pair as well as a repeated one.
        std::sort(visited.begin(), visited.end());
        EXPECT_EQ(visited, expected) << pairCount << " pairs";
        // Proxy 0 is in every pair, so this empties the cache while the dispatcher is still alive.
        cache.removeOverlappingPairsContainingProxy(&proxies[0], dispatcher.get());
    }
}
