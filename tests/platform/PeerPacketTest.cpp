#include "platform/peer/PeerPacket.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> bytesFor(size_t index, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t at = 0; at < size; ++at) {
        bytes[at] = uint8_t(index * 31 + at);
    }
    return bytes;
}

// Packets alive at once keep their own bytes, whatever their size, while others are freed and
// made around them (their blocks are reused).
TEST(PeerPacketTest, LivePacketsKeepTheirBytesWhileOthersComeAndGo) {
    const std::vector<uint32_t> sizes{1, 9, 64, PeerPacket::InlineBytes, PeerPacket::InlineBytes + 1, 4000};
    std::vector<std::unique_ptr<PeerPacket>> live;
    std::vector<std::vector<uint8_t>> expected;
    for (size_t index = 0; index < 600; ++index) {
        const uint32_t size = sizes[index % sizes.size()];
        expected.push_back(bytesFor(index, size));
        live.push_back(std::make_unique<PeerPacket>(expected.back().data(), size, index + 1, PeerAddress{}));
        if (index % 3 == 2) {
            // Free an older one: its block goes to the next packet made.
            live[index - 2].reset();
        }
    }
    for (size_t index = 0; index < live.size(); ++index) {
        if (live[index] == nullptr) {
            continue;
        }
        ASSERT_EQ(live[index]->guid, index + 1);
        ASSERT_EQ(std::vector<uint8_t>(live[index]->data, live[index]->data + live[index]->length),
                  expected[index])
            << "packet " << index;
    }
}

// Packets made on one thread and freed on another, more than a thread keeps: each side's blocks
// stay sound (checked by the sanitizer builds) and a thread's exit frees what it kept.
TEST(PeerPacketTest, PacketsFreedOnAnotherThreadAreSound) {
    std::vector<std::unique_ptr<PeerPacket>> made;
    for (size_t index = 0; index < 3000; ++index) {
        const std::vector<uint8_t> bytes = bytesFor(index, 64);
        made.push_back(std::make_unique<PeerPacket>(bytes.data(), 64, index, PeerAddress{}));
    }
    std::thread reader([&] {
        for (auto& packet : made) {
            packet.reset();
        }
        // Made again from the blocks this thread kept, and freed as the thread ends.
        std::vector<std::unique_ptr<PeerPacket>> again;
        for (size_t index = 0; index < 100; ++index) {
            const std::vector<uint8_t> bytes = bytesFor(index, 32);
            again.push_back(std::make_unique<PeerPacket>(bytes.data(), 32, index, PeerAddress{}));
            ASSERT_EQ(std::vector<uint8_t>(again.back()->data, again.back()->data + 32), bytes);
        }
    });
    reader.join();
    const std::vector<uint8_t> bytes = bytesFor(7, 64);
    auto packet = std::make_unique<PeerPacket>(bytes.data(), 64, 7, PeerAddress{});
    EXPECT_EQ(std::vector<uint8_t>(packet->data, packet->data + 64), bytes);
}

} // namespace
