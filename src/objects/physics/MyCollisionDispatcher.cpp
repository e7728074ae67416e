/*
 * Runs the near phase over chunks of pairs on several threads and supplies the memory those
 * threads ask for. The near callback comes back into getNewManifold and
 * allocateCollisionAlgorithm, so each holds a lock just around the pool or list access, and
 * manifolds are constructed outside it. On release the address tells whether memory returns to the
 * pool or to the heap.
 */
#include "objects/physics/MyCollisionDispatcher.h"

#include "objects/physics/ParallelFor.h"

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionDispatch/btCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <LinearMath/btAlignedAllocator.h>
#include <LinearMath/btPoolAllocator.h>

#include <mutex>
#include <new>

void* MyCollisionDispatcher::operator new(std::size_t size) {
    void* p = btAlignedAlloc(size, 64);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void MyCollisionDispatcher::operator delete(void* p) {
    btAlignedFree(p);
}

MyCollisionDispatcher::MyCollisionDispatcher(btCollisionConfiguration* configuration)
    : MyCollisionDispatcher(configuration, configuration->getPersistentManifoldPool()->getMaxCount()) {}

MyCollisionDispatcher::MyCollisionDispatcher(btCollisionConfiguration* configuration, int poolCapacity)
    : btCollisionDispatcher(configuration),
      manifoldPool(configuration->getPersistentManifoldPool()->getElementSize(), poolCapacity),
      algorithmPool(configuration->getCollisionAlgorithmPool()->getElementSize(), poolCapacity) {}

MyCollisionDispatcher::~MyCollisionDispatcher() = default;

btPersistentManifold* MyCollisionDispatcher::getNewManifold(const btCollisionObject* body0,
                                                            const btCollisionObject* body1) {
    // With the flag set the smaller of the two shapes' thresholds wins, so 0.02 and 0.005 give
    // 0.005.
    const btScalar breakingThreshold =
        (m_dispatcherFlags & CD_USE_RELATIVE_CONTACT_BREAKING_THRESHOLD) != 0
            ? btMin(body0->getCollisionShape()->getContactBreakingThreshold(gContactBreakingThreshold),
                    body1->getCollisionShape()->getContactBreakingThreshold(gContactBreakingThreshold))
            : gContactBreakingThreshold;
    const btScalar processingThreshold =
        btMin(body0->getContactProcessingThreshold(), body1->getContactProcessingThreshold());

    void* memory = nullptr;
    {
        std::lock_guard<SpinLock> guard(manifoldPoolLock);
        memory = manifoldPool.allocate();
    }
    if (memory == nullptr) {
        // The pool is full. Whatever the flags say, a collision algorithm cannot work without
        // a manifold: take one from the heap and count it.
        memory = btAlignedAlloc(sizeof(btPersistentManifold), 16);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        manifoldsOutsidePool.fetch_add(1, std::memory_order_relaxed);
    }
    btPersistentManifold* manifold =
        new (memory) btPersistentManifold(body0, body1, 0, breakingThreshold, processingThreshold);
    {
        std::lock_guard<SpinLock> guard(manifoldListLock);
        // The size before push_back is the slot the manifold is about to get; reading it and
        // appending under one lock keeps two threads from recording the same slot.
        manifold->m_index1a = m_manifoldsPtr.size();
        m_manifoldsPtr.push_back(manifold);
    }
    return manifold;
}

void MyCollisionDispatcher::releaseManifold(btPersistentManifold* manifold) {
    clearManifold(manifold);
    {
        std::lock_guard<SpinLock> guard(manifoldListLock);
        const int index = manifold->m_index1a;
        const int last = m_manifoldsPtr.size() - 1;
        // Removal in constant time: the last entry moves into the gap and its index is corrected.
        // Releasing slot 1 of A, B, C, D leaves A, D, C with D's index now 1; releasing the last
        // slot swaps it with itself.
        m_manifoldsPtr.swap(index, last);
        m_manifoldsPtr[index]->m_index1a = index;
        m_manifoldsPtr.pop_back();
    }
    // The destructor must run before the memory goes back, since freeMemory writes its link over
    // the first bytes and another thread may then take the element.
    manifold->~btPersistentManifold();
    {
        std::lock_guard<SpinLock> guard(manifoldPoolLock);
        if (manifoldPool.owns(manifold)) {
            manifoldPool.freeMemory(manifold);
            return;
        }
    }
    btAlignedFree(manifold);
}

void* MyCollisionDispatcher::allocateCollisionAlgorithm(int size) {
    {
        std::lock_guard<SpinLock> guard(algorithmPoolLock);
        // Too large a request and a full pool both fall through to the heap;
        // freeCollisionAlgorithm recognises such memory because its address lies outside the pool.
        if (size <= algorithmPool.getElementSize()) {
            if (void* memory = algorithmPool.allocate()) {
                return memory;
            }
        }
    }
    return btAlignedAlloc(static_cast<size_t>(size), 16);
}

void MyCollisionDispatcher::freeCollisionAlgorithm(void* ptr) {
    {
        std::lock_guard<SpinLock> guard(algorithmPoolLock);
        if (algorithmPool.owns(ptr)) {
            algorithmPool.freeMemory(ptr);
            return;
        }
    }
    btAlignedFree(ptr);
}

void MyCollisionDispatcher::dispatchAllCollisionPairs(btOverlappingPairCache* pairCache,
                                                      const btDispatcherInfo& info, btDispatcher*) {
    const int count = pairCache->getNumOverlappingPairs();
    // An empty pair array may have no first element to point at, so null is passed; with no pairs
    // the loop body never indexes it.
    const Updater updater(count > 0 ? pairCache->getOverlappingPairArrayPtr() : nullptr, getNearCallback(),
                          this, &info);
    parallelFor(count, PairGrain, updater);
}

void MyCollisionDispatcher::Updater::operator()(int begin, int end) const {
    for (int i = begin; i < end; ++i) {
        callback(pairs[i], *dispatcher, *info);
    }
}
