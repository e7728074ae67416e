#pragma once

#include "objects/physics/LazyPool.h"
#include "objects/physics/SpinLock.h"

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// The collision dispatcher of the physics world. It runs the near phase over the overlapping
// pairs in parallel (chunks of PairGrain pairs) and makes the dispatcher's shared state safe for
// that: the manifold list, the manifold pool and the collision-algorithm pool are each guarded
// by a spin lock of their own, on its own cache line. (The physics library we link is built
// without its own locking, so these overrides carry it.)
//
// Pools: manifolds and collision algorithms come from pools of the dispatcher's own (LazyPool),
// whose memory is made only as elements are first used, so a large pool costs nothing at
// creation. The configuration's pools are left unused; they may be as small as 1 element.
//
// Manifolds: when the pool is used up, a manifold is allocated outside the pool even when the
// dispatcher flags ask for no dynamic allocation (the library would hand the caller a null
// manifold, which its collision algorithms do not expect). Such manifolds are counted
// (getManifoldsAllocatedOutsidePool) and freed again on release.
class MyCollisionDispatcher : public btCollisionDispatcher {
public:
    // The three locks each want a cache line to themselves.
    static void* operator new(std::size_t size);
    static void operator delete(void* p);
    static void* operator new(std::size_t, void* where) { return where; }
    static void operator delete(void*, void*) {}
    static void* operator new[](std::size_t) = delete;
    static void operator delete[](void*) = delete;

    // Pools as large as the configuration's, with its element sizes.
    explicit MyCollisionDispatcher(btCollisionConfiguration* configuration);
    // Pools of `poolCapacity` manifolds and algorithms, with the configuration's element sizes.
    MyCollisionDispatcher(btCollisionConfiguration* configuration, int poolCapacity);
    ~MyCollisionDispatcher() override;

    btPersistentManifold* getNewManifold(const btCollisionObject* b0, const btCollisionObject* b1) override;
    void releaseManifold(btPersistentManifold* manifold) override;
    void* allocateCollisionAlgorithm(int size) override;
    void freeCollisionAlgorithm(void* ptr) override;
    // Runs the near callback on every overlapping pair of the cache, in parallel.
    void dispatchAllCollisionPairs(btOverlappingPairCache* pairCache, const btDispatcherInfo& info,
                                   btDispatcher* dispatcher) override;

    // Manifolds allocated outside the pool because it was full, since construction.
    int32_t getManifoldsAllocatedOutsidePool() const {
        return manifoldsOutsidePool.load(std::memory_order_relaxed);
    }

    const LazyPool& getManifoldPool() const { return manifoldPool; }
    const LazyPool& getAlgorithmPool() const { return algorithmPool; }

    // Loop body of the near phase: the near callback on pairs begin .. end - 1.
    class Updater {
    public:
        Updater(btBroadphasePair* pairs, btNearCallback callback, btCollisionDispatcher* dispatcher,
                const btDispatcherInfo* info)
            : pairs(pairs), callback(callback), dispatcher(dispatcher), info(info) {}
        void operator()(int begin, int end) const;

    private:
        btBroadphasePair* pairs;
        btNearCallback callback;
        btCollisionDispatcher* dispatcher;
        const btDispatcherInfo* info;
    };

private:
    alignas(64) SpinLock manifoldListLock;
    alignas(64) SpinLock manifoldPoolLock;
    LazyPool manifoldPool;
    alignas(64) SpinLock algorithmPoolLock;
    LazyPool algorithmPool;
    alignas(64) std::atomic<int32_t> manifoldsOutsidePool{0};
};
