#pragma once

#include <cstddef>

// A fixed number of equal-sized elements (16-byte aligned) whose memory costs nothing until it
// is used. The whole capacity is reserved as address space when the pool is made, and the
// system makes a page only when an element on it is first written. Freed elements are handed out
// again first, the last freed first; after them the untouched elements in address order.
// Not thread-safe: the owner guards it.
class LazyPool {
public:
    // At least 16 bytes per element (rounded up to a multiple of 16); capacity at least 0.
    LazyPool(int elementSize, int capacity);
    ~LazyPool();
    LazyPool(const LazyPool&) = delete;
    LazyPool& operator=(const LazyPool&) = delete;

    // An element, or null when all of them are handed out.
    void* allocate();
    // Gives back an element of this pool (see owns).
    void freeMemory(void* element);
    // Whether `element` lies inside this pool's memory.
    bool owns(const void* element) const;

    int getElementSize() const { return elementSize; }
    int getCapacity() const { return capacity; }
    int getFreeCount() const { return capacity - used; }
    int getUsedCount() const { return used; }

private:
    unsigned char* memory = nullptr;
    std::size_t bytes = 0;
    int elementSize = 0;
    int capacity = 0;
    int used = 0;
    // Elements below this index have been handed out at least once.
    int touched = 0;
    void* firstFree = nullptr;
};
