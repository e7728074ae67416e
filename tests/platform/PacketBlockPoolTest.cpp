#include "platform/peer/PacketBlockPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

// Blocks held at once are distinct and each holds the size asked for; a block given back is
// handed out again only after it was given back.
TEST(PacketBlockPoolTest, BlocksInUseAreNeverHandedOutTwice) {
    PacketBlockPool pool;
    const std::vector<uint32_t> sizes{
        1, 63, 64, 65, 200, 512, 513, 1000, 1024, 1025, PacketBlockPool::MaxBlockBytes};
    std::vector<std::pair<uint8_t*, uint32_t>> held;
    for (int round = 0; round < 3; ++round) {
        for (uint32_t size : sizes) {
            uint8_t* block = pool.take(size);
            // The whole size is writable (a sanitizer build checks the bounds).
            std::memset(block, int(held.size() & 0xFF), size);
            held.emplace_back(block, size);
        }
        std::set<uint8_t*> distinct;
        for (const auto& [block, size] : held) {
            EXPECT_TRUE(distinct.insert(block).second);
        }
        for (size_t index = 0; index < held.size(); ++index) {
            const auto& [block, size] = held[index];
            for (uint32_t at = 0; at < size; ++at) {
                ASSERT_EQ(block[at], uint8_t(index & 0xFF)) << "block " << index << " byte " << at;
            }
        }
        // Half go back; the next round's blocks must not alias those still held.
        for (size_t index = 0; index < held.size(); index += 2) {
            pool.give(held[index].first, held[index].second);
        }
        std::vector<std::pair<uint8_t*, uint32_t>> still;
        for (size_t index = 1; index < held.size(); index += 2) {
            still.push_back(held[index]);
        }
        held = std::move(still);
        for (size_t index = 0; index < held.size(); ++index) {
            std::memset(held[index].first, int(index & 0xFF), held[index].second);
        }
    }
    for (const auto& [block, size] : held) {
        pool.give(block, size);
    }
}

TEST(PacketBlockPoolTest, GivenBlockIsReusedForItsClass) {
    PacketBlockPool pool;
    uint8_t* small = pool.take(40);
    pool.give(small, 40);
    EXPECT_EQ(pool.take(64), small);
    uint8_t* large = pool.take(1100);
    pool.give(large, 1100);
    // Another class does not get it.
    uint8_t* other = pool.take(100);
    EXPECT_NE(other, large);
    EXPECT_EQ(pool.take(PacketBlockPool::MaxBlockBytes), large);
    pool.give(other, 100);
    pool.give(small, 64);
    pool.give(large, PacketBlockPool::MaxBlockBytes);
}

TEST(PacketBlockPoolTest, KeepsNoMoreThanItsBound) {
    PacketBlockPool pool;
    const size_t count = 2 * PacketBlockPool::MaxKeptBytes / PacketBlockPool::MaxBlockBytes;
    std::vector<uint8_t*> blocks;
    for (size_t index = 0; index < count; ++index) {
        blocks.push_back(pool.take(PacketBlockPool::MaxBlockBytes));
    }
    for (uint8_t* block : blocks) {
        pool.give(block, PacketBlockPool::MaxBlockBytes);
    }
    EXPECT_LE(pool.keptBytes(), PacketBlockPool::MaxKeptBytes);
    EXPECT_GT(pool.keptBytes(), PacketBlockPool::MaxKeptBytes / 2);
    pool.clear();
    EXPECT_EQ(pool.keptBytes(), 0u);
}

} // namespace
