#pragma once

#include "objects/physics/CollisionContactRecord.h"
#include "objects/physics/SpinLock.h"

#include <array>
#include <atomic>
#include <cstdint>

// The contact records of the collision sounds: four buffers of 128 records and the index of
// the current one. The physics step's contact callback appends to the current buffer; before
// every substep the World's step hook moves the ring on (advance), so the buffer filled during
// the previous substep stays whole for the collision audio to read.
//
// The collision audio owns the ring and installs it while it exists; without an installed ring
// the contact callback makes no contact records.
//
// Threads: reserve runs inside the parallel near phase on several workers at once; each call
// takes the ring's spin lock only to take the next slot, and the caller fills its own record
// after that. advance runs on the physics task's thread between substeps. Read the buffers
// that are not current, or any buffer once the physics task has finished (synchronise phase).
class CollisionSoundRing {
public:
    static constexpr int BufferCount = 4;
    static constexpr int RecordsPerBuffer = 128;

    CollisionSoundRing() = default;
    CollisionSoundRing(const CollisionSoundRing&) = delete;
    CollisionSoundRing& operator=(const CollisionSoundRing&) = delete;

    // The installed ring, or null.
    static CollisionSoundRing* getInstance();
    // Installs a ring that must stay alive until it is uninstalled (null), which must not
    // happen while the physics world steps.
    static void install(CollisionSoundRing* ring);

    // Makes the next buffer (modulo 4) current and empties it; returns its index.
    int advance();
    // The next free record of the current buffer, reset (ids, child indices and groups -1,
    // revisions and surface 0, weight 1); null when the buffer already holds 128 records.
    CollisionContactRecord* reserve();

    int getCurrentIndex() const { return current.load(std::memory_order_acquire); }
    // Records in buffer `index` (0 for an index outside 0..3).
    int getCount(int index) const;
    // Record `slot` of buffer `index`; both must be in range (slot below getCount).
    const CollisionContactRecord& getRecord(int index, int slot) const { return buffers[index][slot]; }

private:
    SpinLock lock;
    std::atomic<int> current{0};
    std::array<std::atomic<int>, BufferCount> counts{};
    std::array<std::array<CollisionContactRecord, RecordsPerBuffer>, BufferCount> buffers{};
};
