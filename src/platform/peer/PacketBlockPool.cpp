/*
 * Recycles packet memory through one last-in, first-out free list per size class, which take and
 * give both derive from the caller's size because a block records none itself.
 */
#include "platform/peer/PacketBlockPool.h"

#include <new>

PacketBlockPool::~PacketBlockPool() {
    clear();
}

size_t PacketBlockPool::classOf(uint32_t size) {
    size_t index = 0;
    // Sizes 1 to 64 give index 0 and 65 gives index 1 (128 bytes). The size must not exceed
    // MaxBlockBytes, since nothing else ends the loop.
    while (ClassBytes[index] < size) {
        ++index;
    }
    return index;
}

uint8_t* PacketBlockPool::take(uint32_t size) {
    const size_t index = classOf(size);
    std::vector<uint8_t*>& blocks = free[index];
    if (blocks.empty()) {
        return static_cast<uint8_t*>(::operator new(ClassBytes[index]));
    }
    uint8_t* block = blocks.back();
    blocks.pop_back();
    kept -= ClassBytes[index];
    return block;
}

void PacketBlockPool::give(uint8_t* block, uint32_t size) noexcept {
    const size_t index = classOf(size);
    if (kept + ClassBytes[index] > MaxKeptBytes) {
        ::operator delete(block);
        return;
    }
    // Called back from the transport, which cannot take an exception: a block that cannot be
    // kept is freed.
    try {
        free[index].push_back(block);
    } catch (const std::bad_alloc&) {
        ::operator delete(block);
        return;
    }
    // Counted only after the push succeeded, and at the class size rather than the requested one,
    // to match what take subtracts.
    kept += ClassBytes[index];
}

void PacketBlockPool::clear() {
    for (std::vector<uint8_t*>& blocks : free) {
        for (uint8_t* block : blocks) {
            ::operator delete(block);
        }
        std::vector<uint8_t*>().swap(blocks);
    }
    kept = 0;
}
