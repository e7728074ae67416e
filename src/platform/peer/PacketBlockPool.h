#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Blocks for the bytes of small packets, by size class, kept for reuse once freed: a burst of
// sends takes back the blocks of the packets that were acknowledged before it. It keeps a
// bounded number of free bytes and hands back the rest to the heap. Not thread-safe: its
// owner guards it (RakPeer uses it only while it holds the transport host).
class PacketBlockPool {
public:
    // Largest block the pool hands out.
    static constexpr uint32_t MaxBlockBytes = 1280;
    // Free bytes kept at most over all classes.
    static constexpr size_t MaxKeptBytes = 1024 * 1024;

    PacketBlockPool() = default;
    ~PacketBlockPool();
    PacketBlockPool(const PacketBlockPool&) = delete;
    PacketBlockPool& operator=(const PacketBlockPool&) = delete;

    // A block of at least `size` bytes (1..MaxBlockBytes).
    uint8_t* take(uint32_t size);
    // Gives back a block that take returned for the same size.
    void give(uint8_t* block, uint32_t size) noexcept;
    // Frees the kept blocks.
    void clear();

    size_t keptBytes() const { return kept; }

private:
    static constexpr std::array<uint32_t, 6> ClassBytes{64, 128, 256, 512, 1024, MaxBlockBytes};
    static size_t classOf(uint32_t size);

    std::array<std::vector<uint8_t*>, ClassBytes.size()> free;
    size_t kept = 0;
};
