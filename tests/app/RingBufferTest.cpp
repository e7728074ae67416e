/*
 * Exercises a ring buffer that takes elements at the back and gives them up at the front. A plain
 * push into a full ring enlarges it by the growth step, while pushOverwrite drops the oldest
 * element instead. Indexes count from the oldest element, negative ones from behind the newest,
 * and access outside the stored elements throws.
 */
#include "app/RingBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Copies the elements from oldest to newest through the index operator, so the ring stays
// unchanged. The cast is there because indexes are signed.
template <typename T>
std::vector<T> contents(const RingBuffer<T>& ring) {
    std::vector<T> out;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        out.push_back(ring[static_cast<std::ptrdiff_t>(i)]);
    }
    return out;
}

} // namespace

TEST(RingBuffer, IndexWrapsModuloTheCapacity) {
    RingBuffer<int> ring(3, 3);
    ring.push(1);
    ring.push(2);
    ring.push(3);
    EXPECT_EQ(ring.popFront(), 1);
    EXPECT_EQ(ring.popFront(), 2);
    ring.push(4); // wraps to slot 0
    ring.push(5); // slot 1
    EXPECT_EQ(ring.capacity(), 3u);
    EXPECT_TRUE(ring.full());
    EXPECT_EQ(contents(ring), (std::vector<int>{3, 4, 5}));
    // With three elements, -1 is the newest and -3 the oldest.
    EXPECT_EQ(ring[-1], 5);
    EXPECT_EQ(ring[-3], 3);
    EXPECT_EQ(ring.front(), 3);
    EXPECT_EQ(ring.back(), 5);
}

TEST(RingBuffer, FullRingGrowsByItsStepKeepingRingOrder) {
    RingBuffer<int> ring(4, 2);
    for (int i = 1; i <= 4; ++i) {
        ring.push(i);
    }
    ring.popFront();
    ring.popFront();
    ring.push(5);
    ring.push(6); // full and wrapped: head is in the middle
    // The slots hold 5, 6, 3, 4 with the head at the 3. Lengthening the storage without reordering
    // would put the new slots between 4 and 5, so growing has to keep the ring order.
    ring.push(7); // grows to 6
    EXPECT_EQ(ring.capacity(), 6u);
    EXPECT_EQ(contents(ring), (std::vector<int>{3, 4, 5, 6, 7}));
    ring.push(8);
    ring.push(9); // grows to 8
    EXPECT_EQ(ring.capacity(), 8u);
    EXPECT_EQ(contents(ring), (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
    for (int expected = 3; expected <= 9; ++expected) {
        EXPECT_EQ(ring.popFront(), expected);
    }
    EXPECT_TRUE(ring.empty());
}

TEST(RingBuffer, CapacityOneGrowsOneSlotAtATime) {
    RingBuffer<std::string> ring; // capacity 1, growth step 1
    for (int i = 0; i < 5; ++i) {
        ring.push(std::to_string(i));
        EXPECT_EQ(ring.capacity(), static_cast<std::size_t>(i + 1));
    }
    EXPECT_EQ(contents(ring), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

TEST(RingBuffer, ZeroCapacityAndZeroStepStillAcceptElements) {
    RingBuffer<int> ring(0, 0);
    // A step of 0 is raised to 1, as a full ring could not grow otherwise.
    EXPECT_EQ(ring.growthStep(), 1u);
    ring.push(42);
    EXPECT_EQ(ring.capacity(), 1u);
    EXPECT_EQ(ring.front(), 42);

    RingBuffer<int> fixed(0, 2);
    // There is nothing to overwrite at capacity 0, so the ring grows once by its step, from 0 to
    // 2.
    fixed.pushOverwrite(1);
    EXPECT_EQ(fixed.capacity(), 2u);
    EXPECT_EQ(contents(fixed), std::vector<int>{1});
}

TEST(RingBuffer, PushOverwriteKeepsTheNewestWithinAFixedCapacity) {
    RingBuffer<int> samples(2, 1);
    // 1 and 2 fill the ring, then 3, 4 and 5 push out 1, 2 and 3.
    for (int i = 1; i <= 5; ++i) {
        samples.pushOverwrite(i);
    }
    EXPECT_EQ(samples.capacity(), 2u);
    EXPECT_EQ(contents(samples), (std::vector<int>{4, 5}));
    EXPECT_EQ(samples.popFront(), 4);
    samples.pushOverwrite(6);
    EXPECT_EQ(contents(samples), (std::vector<int>{5, 6}));
}

TEST(RingBuffer, EmptiedRingStartsAgainAndRejectsBadAccess) {
    RingBuffer<int> ring(3, 1);
    EXPECT_THROW(ring.popFront(), std::out_of_range);
    EXPECT_THROW(ring.front(), std::out_of_range);
    ring.push(1);
    ring.push(2);
    // The limit is the size, not the capacity: with two elements in three slots, valid indexes run
    // from -2 to 1.
    EXPECT_THROW(ring[2], std::out_of_range);
    EXPECT_THROW(ring[-3], std::out_of_range);
    ring.popFront();
    ring.popFront();
    // Emptied: the next three pushes fit without growing.
    ring.push(3);
    ring.push(4);
    ring.push(5);
    EXPECT_EQ(ring.capacity(), 3u);
    EXPECT_EQ(contents(ring), (std::vector<int>{3, 4, 5}));
}

TEST(RingBuffer, CapacityIsSetOnlyWhileEmpty) {
    RingBuffer<int> ring;
    EXPECT_TRUE(ring.setCapacity(15, 15));
    EXPECT_EQ(ring.capacity(), 15u);
    EXPECT_EQ(ring.growthStep(), 15u);
    ring.push(1);
    // A refused call leaves the capacity and the stored element as they were.
    EXPECT_FALSE(ring.setCapacity(5, 5));
    EXPECT_EQ(ring.capacity(), 15u);
    ring.clear();
    EXPECT_TRUE(ring.empty());
    EXPECT_TRUE(ring.setCapacity(5, 0));
    EXPECT_EQ(ring.growthStep(), 1u);
}

TEST(RingBuffer, TakenAndClearedElementsAreReleased) {
    auto shared = std::make_shared<int>(7);
    RingBuffer<std::shared_ptr<int>> ring(4, 4);
    ring.push(shared);
    ring.push(shared);
    EXPECT_EQ(shared.use_count(), 3);
    // The count falls from 3 to 2 only if the vacated slot lets go of its pointer too; a copy left
    // there would keep the object alive.
    ring.popFront();
    EXPECT_EQ(shared.use_count(), 2);
    ring.clear();
    EXPECT_EQ(shared.use_count(), 1);
}
