/*
 * Exercises a pool of fixed-size elements through its public calls. Elements come out aligned to
 * 16 bytes, untouched memory is handed out in address order, and a freed element is reused before
 * untouched memory is. Once the capacity is used up, allocate() returns null instead of growing
 * the pool. Each test builds its own pool, so no state passes from one to the next.
 */
#include "objects/physics/LazyPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

bool aligned16(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % 16 == 0;
}

} // namespace

TEST(LazyPoolTest, HandsOutDistinctAlignedElementsUpToItsCapacity) {
    struct Case {
        int size;
        int capacity;
        int expectedSize;
    };
    // The element size is rounded up to a multiple of 16, which keeps each following element
    // aligned: 17 becomes 32, and 872 (54.5 x 16) becomes 880 (55 x 16).
    for (const Case& c :
         {Case{1, 5, 16}, Case{16, 3, 16}, Case{17, 4, 32}, Case{872, 64, 880}, Case{8, 1, 16}}) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " capacity " << c.capacity);
        LazyPool pool(c.size, c.capacity);
        EXPECT_EQ(pool.getElementSize(), c.expectedSize);
        std::vector<unsigned char*> elements;
        for (int i = 0; i < c.capacity; ++i) {
            auto* element = static_cast<unsigned char*>(pool.allocate());
            ASSERT_NE(element, nullptr);
            EXPECT_TRUE(aligned16(element));
            EXPECT_TRUE(pool.owns(element));
            EXPECT_TRUE(pool.owns(element + pool.getElementSize() - 1));
            // Untouched elements come in address order, one element apart.
            if (!elements.empty()) {
                EXPECT_EQ(element, elements.back() + pool.getElementSize());
            }
            // The whole element is writable.
            for (int b = 0; b < pool.getElementSize(); ++b) {
                // Filling each element with its own index makes an overlap visible: the last bytes
                // are read again after all the writes are done.
                element[b] = static_cast<unsigned char>(i);
            }
            elements.push_back(element);
        }
        EXPECT_EQ(pool.allocate(), nullptr);
        EXPECT_EQ(pool.getFreeCount(), 0);
        EXPECT_EQ(pool.getUsedCount(), c.capacity);
        for (int i = 0; i < c.capacity; ++i) {
            EXPECT_EQ(elements[static_cast<size_t>(i)][pool.getElementSize() - 1],
                      static_cast<unsigned char>(i));
        }
        // The owned range is exact at both ends: one byte past the last element and one byte
        // before the first are foreign.
        EXPECT_FALSE(pool.owns(elements.back() + pool.getElementSize()));
        EXPECT_FALSE(pool.owns(elements.front() - 1));
    }
}

TEST(LazyPoolTest, GivesFreedElementsBackLastFreedFirstBeforeUntouchedOnes) {
    LazyPool pool(64, 6);
    void* a = pool.allocate();
    void* b = pool.allocate();
    void* c = pool.allocate();
    // Freed in the order b, a, so a must come back first. The free count of 5 is these two plus
    // the three elements never handed out.
    pool.freeMemory(b);
    pool.freeMemory(a);
    EXPECT_EQ(pool.getUsedCount(), 1);
    EXPECT_EQ(pool.getFreeCount(), 5);
    EXPECT_EQ(pool.allocate(), a);
    EXPECT_EQ(pool.allocate(), b);
    // Then the next untouched element, right after the highest one handed out so far.
    EXPECT_EQ(pool.allocate(), static_cast<unsigned char*>(c) + 64);
    // Freeing null changes nothing: a, b, c and the fresh element still count as used.
    pool.freeMemory(nullptr);
    EXPECT_EQ(pool.getUsedCount(), 4);
}

TEST(LazyPoolTest, AnEmptyPoolHandsOutNothingAndOwnsNothing) {
    LazyPool pool(32, 0);
    EXPECT_EQ(pool.allocate(), nullptr);
    EXPECT_EQ(pool.getFreeCount(), 0);
    int local = 0;
    EXPECT_FALSE(pool.owns(&local));
    EXPECT_FALSE(pool.owns(nullptr));
}
