#include "platform/EnetLibrary.h"

#include <enet/enet.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace {
std::mutex libraryMutex;
int holders = 0;
std::atomic<int64_t> liveBlocks{0};

void* countedMalloc(size_t size) {
    void* block = std::malloc(size);
    if (block != nullptr) {
        liveBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

void countedFree(void* block) {
    if (block != nullptr) {
        liveBlocks.fetch_sub(1, std::memory_order_relaxed);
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
    return liveBlocks.load(std::memory_order_relaxed);
}
