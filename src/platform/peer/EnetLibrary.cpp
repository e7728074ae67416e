#include "platform/peer/EnetLibrary.h"

#include <enet/enet.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace {
std::mutex libraryMutex;
int holders = 0;

// ENet allocates and frees several blocks per packet on every thread that runs a host. One
// shared counter would bounce its cache line between those threads on each of them, so every
// thread counts in a slot of its own (a block freed on another thread than the one that
// allocated it just makes one slot go up and another down); the sum is the count.
constexpr size_t CounterSlots = 16;
struct alignas(64) CounterSlot {
    std::atomic<int64_t> blocks{0};
};
std::array<CounterSlot, CounterSlots> liveBlocks;
std::atomic<size_t> nextSlot{0};

std::atomic<int64_t>& slotOfThisThread() {
    thread_local const size_t slot = nextSlot.fetch_add(1, std::memory_order_relaxed) % CounterSlots;
    return liveBlocks[slot].blocks;
}

void* countedMalloc(size_t size) {
    void* block = std::malloc(size);
    if (block != nullptr) {
        slotOfThisThread().fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

void countedFree(void* block) {
    if (block != nullptr) {
        slotOfThisThread().fetch_sub(1, std::memory_order_relaxed);
        std::free(block);
    }
}
} // namespace

EnetLibrary::EnetLibrary() {
    std::lock_guard lock(libraryMutex);
    if (holders == 0) {
        ENetCallbacks callbacks{};
        callbacks.malloc = countedMalloc;
        callbacks.free = countedFree;
        if (enet_initialize_with_callbacks(ENET_VERSION, &callbacks) != 0) {
            throw std::runtime_error("Failed to initialise the network library");
        }
    }
    ++holders;
}

EnetLibrary::~EnetLibrary() {
    std::lock_guard lock(libraryMutex);
    if (--holders == 0) {
        enet_deinitialize();
    }
}

int64_t EnetLibrary::liveAllocations() {
    int64_t sum = 0;
    for (const CounterSlot& slot : liveBlocks) {
        sum += slot.blocks.load(std::memory_order_relaxed);
    }
    return sum;
}
