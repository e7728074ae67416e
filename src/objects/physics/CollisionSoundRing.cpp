/*
 * Hands out record slots from a ring of fixed buffers; reserve and advance take the same lock, so
 * the current buffer cannot change while a slot in it is being claimed.
 */
#include "objects/physics/CollisionSoundRing.h"

#include <mutex>

namespace {
std::atomic<CollisionSoundRing*> installed{nullptr};
}

CollisionSoundRing* CollisionSoundRing::getInstance() {
    return installed.load(std::memory_order_acquire);
}

void CollisionSoundRing::install(CollisionSoundRing* ring) {
    installed.store(ring, std::memory_order_release);
}

int CollisionSoundRing::advance() {
    std::lock_guard<SpinLock> guard(lock);
    const int next = (current.load(std::memory_order_relaxed) + 1) % BufferCount;
    // Emptied before it becomes current, so a reader that sees the new index does not also see the
    // old count; after index 3 comes 0.
    counts[next].store(0, std::memory_order_relaxed);
    current.store(next, std::memory_order_release);
    return next;
}

CollisionContactRecord* CollisionSoundRing::reserve() {
    CollisionContactRecord* record = nullptr;
    {
        std::lock_guard<SpinLock> guard(lock);
        const int index = current.load(std::memory_order_relaxed);
        const int count = counts[index].load(std::memory_order_relaxed);
        if (count >= RecordsPerBuffer) {
            return nullptr;
        }
        // Raised before the record is reset and filled, so the current buffer's count can include
        // unfinished records.
        counts[index].store(count + 1, std::memory_order_release);
        record = &buffers[index][count];
    }
    *record = CollisionContactRecord{};
    return record;
}

int CollisionSoundRing::getCount(int index) const {
    if (index < 0 || index >= BufferCount) {
        return 0;
    }
    return counts[index].load(std::memory_order_acquire);
}
