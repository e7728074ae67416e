/*
 * Serves equal-sized elements from one private mapping, using a free list kept inside the returned
 * elements and a counter for those never handed out. Because the link lives in the element,
 * freeing overwrites its first bytes.
 */
#include "objects/physics/LazyPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace {

constexpr int Alignment = 16;

} // namespace

// Sizes round up to a multiple of 16: 20 gives (20 + 15) / 16 * 16 = 32, and 5 is first raised to
// 16.
LazyPool::LazyPool(int size, int count)
    : elementSize((std::max(size, Alignment) + Alignment - 1) / Alignment * Alignment),
      capacity(std::max(count, 0)) {
    bytes = static_cast<std::size_t>(elementSize) * static_cast<std::size_t>(capacity);
    // mmap rejects a zero length, so an empty pool maps nothing; memory stays null and allocate
    // returns null because touched < capacity is 0 < 0.
    if (bytes == 0) {
        return;
    }
    // Anonymous pages read as zero and are only backed once written.
    void* reserved =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) {
        throw std::bad_alloc();
    }
    memory = static_cast<unsigned char*>(reserved);
}

LazyPool::~LazyPool() {
    if (memory != nullptr) {
        ::munmap(memory, bytes);
    }
}

void* LazyPool::allocate() {
    void* element = nullptr;
    if (firstFree != nullptr) {
        element = firstFree;
        firstFree = *static_cast<void**>(firstFree);
    } else if (touched < capacity) {
        element = memory + static_cast<std::size_t>(touched) * static_cast<std::size_t>(elementSize);
        ++touched;
    } else {
        return nullptr;
    }
    ++used;
    return element;
}

void LazyPool::freeMemory(void* element) {
    if (element == nullptr) {
        return;
    }
    *static_cast<void**>(element) = firstFree;
    firstFree = element;
    --used;
}

bool LazyPool::owns(const void* element) const {
    const auto* p = static_cast<const unsigned char*>(element);
    return memory != nullptr && p >= memory && p < memory + bytes;
}
