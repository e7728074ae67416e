/*
 * Checks how a message is split into numbered fragments for unreliable Steam packets and put back
 * together on arrival. A recording networking object keeps what SteamNetworkSend hands over, and
 * those packets, or ones built by helpers, go straight into a SteamFragmentReassembler, so no
 * network is needed. The tests pin the byte layout and the size limits, then cover reversed order,
 * a newer message overtaking an older one, malformed fragments and random noise. Expected numbers
 * follow from 1200-byte packets: 1189 message bytes fit in fragment 0 and 1193 in each later one.
 */
#include "net/EGameMessage.h"
#include "net/SteamFragmentReassembler.h"
#include "net/SteamNetworkSend.h"
#include "platform/steam/ISteamNetworking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace {

using Result = SteamFragmentReassembler::Result;
using Bytes = std::vector<uint8_t>;

// Records what the send object hands to the networking interface.
class RecordingNetworking final : public ISteamNetworking {
public:
    struct Sent {
        uint64_t to;
        Bytes bytes;
        EP2PSend type;
        int channel;
    };
    bool SendP2PPacket(CSteamID remote, const void* data, uint32_t size, EP2PSend type,
                       int channel) override {
        // The limit depends on the send type. The comparison relies on the reliable types having
        // the higher enum values, so both of them get the larger limit.
        if (size > (type >= k_EP2PSendReliable ? k_cbMaxP2PReliablePacket : k_cbMaxP2PUnreliablePacket)) {
            return false;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Copies the bytes, since the caller's buffer need not outlive the call.
        sent.push_back({remote.ConvertToUint64(), Bytes(bytes, bytes + size), type, channel});
        return true;
    }
    // The receiving side reports nothing, because the tests pass recorded packets to the
    // reassembler themselves.
    bool IsP2PPacketAvailable(uint32_t*, int) override { return false; }
    bool ReadP2PPacket(void*, uint32_t, uint32_t*, CSteamID*, int) override { return false; }
    bool AcceptP2PSessionWithUser(CSteamID) override { return true; }
    bool CloseP2PSessionWithUser(CSteamID) override { return true; }
    bool GetP2PSessionState(CSteamID, P2PSessionState_t*) override { return false; }

    std::vector<Sent> sent;
};

// The same size and seed give the same bytes on each run. Tests that mix messages use different
// seeds, so a byte taken from the wrong message shows up in the comparison.
Bytes pattern(std::size_t size, uint32_t seed = 1) {
    Bytes bytes(size);
    std::mt19937 random(seed);
    for (uint8_t& b : bytes) {
        b = uint8_t(random());
    }
    return bytes;
}

// Builds the fragments without a send object, so the test picks the message number instead of the
// sender's counter. That lets it create older and newer messages at will.
std::vector<Bytes> fragmentsOf(uint32_t number, const Bytes& message) {
    std::vector<Bytes> fragments;
    const uint32_t count = SteamNetworkSend::fragmentCount(uint32_t(message.size()));
    for (uint32_t i = 0; i < count; ++i) {
        Bytes packet;
        SteamNetworkSend::buildFragment(number, uint16_t(i), message.data(), uint32_t(message.size()),
                                        packet);
        fragments.push_back(packet);
    }
    return fragments;
}

// A fragment made by hand: header and payload as given.
Bytes fragment(uint32_t number, uint16_t index, std::optional<uint32_t> total, std::size_t payload) {
    // The 7-byte header is the type, the message number in four bytes and the index in two, both
    // low byte first. Index 879 becomes 0x6F, 0x03.
    Bytes bytes = {MSG_STEAM_FRAGMENT,    uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16),
                   uint8_t(number >> 24), uint8_t(index),  uint8_t(index >> 8)};
    // The total belongs only to fragment 0, but is left to the caller so that a fragment 0 without
    // one can be made too.
    if (total) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(uint8_t(*total >> (8 * i)));
        }
    }
    bytes.resize(bytes.size() + payload, uint8_t(0x5A));
    return bytes;
}

// Feeds fragments; returns the messages that completed.
std::vector<Bytes> feed(SteamFragmentReassembler& reassembler, const std::vector<Bytes>& packets) {
    std::vector<Bytes> done;
    for (const Bytes& packet : packets) {
        if (reassembler.add(packet.data(), packet.size()) == Result::Complete) {
            // The message is copied out before the next add, which may reuse the reassembler's
            // buffer.
            done.emplace_back(reassembler.message(), reassembler.message() + reassembler.messageSize());
        }
    }
    return done;
}

} // namespace

TEST(SteamFragments, CountFollowsThePlacement) {
    // The sizes sit on both sides of each step: 1189 fills fragment 0, and 1189 + 1193 = 2382
    // fills two. For 1048576, the 1047387 bytes after fragment 0 need 878 more fragments, the last
    // holding 1126, which makes 879.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 1}, {1, 1}, {1189, 1}, {1190, 2}, {2382, 2}, {2383, 3}, {1048576, 879},
    };
    for (const auto& [size, count] : cases) {
        EXPECT_EQ(SteamNetworkSend::fragmentCount(size), count) << size;
    }
}

TEST(SteamFragments, LayoutOfTheFragmentsOfOneMessage) {
    RecordingNetworking networking;
    SteamNetworkSend send(&networking);
    const Bytes message = pattern(1190);
    ASSERT_TRUE(send.sendUnreliable(42, message.data(), 1190, 1, true));
    ASSERT_EQ(networking.sent.size(), 2u);
    const Bytes& first = networking.sent[0].bytes;
    const Bytes& second = networking.sent[1].bytes;
    ASSERT_EQ(first.size(), 1200u);
    // The type byte is followed by number 1, index 0 and the total, 1190 = 0x04A6, stored as A6 04
    // 00 00.
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 11), (Bytes{169, 1, 0, 0, 0, 0, 0, 0xA6, 0x04, 0, 0}));
    EXPECT_TRUE(std::equal(first.begin() + 11, first.end(), message.begin()));
    // Only one byte is left after the first 1189, and no total is repeated, so the packet is 7 + 1
    // bytes long.
    EXPECT_EQ(second, (Bytes{169, 1, 0, 0, 0, 1, 0, message[1189]}));
    for (const auto& sent : networking.sent) {
        EXPECT_EQ(sent.to, 42u);
        EXPECT_EQ(sent.type, k_EP2PSendUnreliable);
        EXPECT_EQ(sent.channel, 1);
    }

    // 1189 bytes: one fragment; the next message takes the next number.
    networking.sent.clear();
    ASSERT_TRUE(send.sendUnreliable(42, message.data(), 1189, 1, true));
    ASSERT_EQ(networking.sent.size(), 1u);
    EXPECT_EQ(networking.sent[0].bytes.size(), 1200u);
    EXPECT_EQ(networking.sent[0].bytes[1], 2);
    EXPECT_EQ(send.getMessageCounter(), 2u);
}

TEST(SteamFragments, LargestMessageCrossesIn879Fragments) {
    RecordingNetworking networking;
    SteamNetworkSend send(&networking);
    const Bytes message = pattern(1048576, 7);
    ASSERT_TRUE(send.sendUnreliable(42, message.data(), uint32_t(message.size()), 1, true));
    ASSERT_EQ(networking.sent.size(), 879u);
    std::vector<Bytes> packets;
    for (const auto& sent : networking.sent) {
        EXPECT_LE(sent.bytes.size(), 1200u);
        packets.push_back(sent.bytes);
    }
    // Counts message bytes only. The headers, 879 * 7 + 4 = 6157 bytes, are not included.
    EXPECT_EQ(send.getBytesSent(), 1048576u);

    SteamFragmentReassembler reassembler;
    const std::vector<Bytes> done = feed(reassembler, packets);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], message);

    // One byte more is refused and counts nothing; without the fragment option an unreliable
    // message must fit one packet.
    const Bytes tooLarge(1048577, 1);
    networking.sent.clear();
    EXPECT_FALSE(send.sendUnreliable(42, tooLarge.data(), uint32_t(tooLarge.size()), 1, true));
    EXPECT_TRUE(networking.sent.empty());
    EXPECT_EQ(send.getBytesSent(), 1048576u);
    EXPECT_FALSE(send.sendUnreliable(42, message.data(), 1201, 1, false));
    EXPECT_TRUE(send.sendUnreliable(42, message.data(), 1200, 1, false));
    EXPECT_TRUE(send.send(42, message.data(), 5000, 3));
    EXPECT_EQ(networking.sent.back().type, k_EP2PSendReliable);

    // With a null interface both ways of sending report failure instead of calling through it.
    SteamNetworkSend withoutNetworking(nullptr);
    EXPECT_FALSE(withoutNetworking.send(42, message.data(), 10, 0));
    EXPECT_FALSE(withoutNetworking.sendUnreliable(42, message.data(), 10, 0, true));
}

TEST(SteamFragments, AnyArrivalOrderCompletesOnTheLastFragment) {
    const Bytes message = pattern(5000, 3);
    std::vector<Bytes> packets = fragmentsOf(1, message);
    ASSERT_EQ(packets.size(), 5u);
    // 5000 bytes leave 232 for fragment 4, which now comes first. The total is known only once
    // fragment 0 arrives, so the earlier ones must be held by index alone.
    std::reverse(packets.begin(), packets.end()); // fragment 0 arrives last
    SteamFragmentReassembler reassembler;
    // Written as i + 1 < size() to stop one short of the end without subtracting from an unsigned
    // size.
    for (std::size_t i = 0; i + 1 < packets.size(); ++i) {
        EXPECT_EQ(reassembler.add(packets[i].data(), packets[i].size()), Result::Incomplete);
    }
    ASSERT_EQ(reassembler.add(packets.back().data(), packets.back().size()), Result::Complete);
    EXPECT_EQ(Bytes(reassembler.message(), reassembler.message() + reassembler.messageSize()), message);
}

TEST(SteamFragments, AnOlderMessageIsDroppedOnceANewerOneStarts) {
    const Bytes seven = pattern(3000, 7);
    const Bytes eight = pattern(3000, 8);
    const std::vector<Bytes> of7 = fragmentsOf(7, seven);
    const std::vector<Bytes> of8 = fragmentsOf(8, eight);
    SteamFragmentReassembler reassembler;
    EXPECT_EQ(reassembler.add(of7[0].data(), of7[0].size()), Result::Incomplete);
    EXPECT_EQ(reassembler.add(of8[0].data(), of8[0].size()), Result::Incomplete);
    // Fragment 0 of message 8 has made 8 the current message, so the rest of 7 is stale and must
    // not disturb what is already held for 8.
    EXPECT_EQ(reassembler.add(of7[1].data(), of7[1].size()), Result::Stale);
    EXPECT_EQ(reassembler.add(of7[2].data(), of7[2].size()), Result::Stale);
    const std::vector<Bytes> done = feed(reassembler, {of8[1], of8[2]});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], eight) << "message 7 is never delivered, 8 is";
    EXPECT_EQ(reassembler.add(of8[1].data(), of8[1].size()), Result::Stale) << "8 was delivered already";
}

TEST(SteamFragments, MalformedFragmentsAreRejectedAndTheNextMessageArrives) {
    struct Case {
        const char* name;
        std::vector<Bytes> packets;
    };
    const uint32_t n = 5;
    // Each case breaks one rule, some after a valid start. Index 878 begins at 1189 + 877 * 1193 =
    // 1047450, leaving 1126 bytes of buffer, so a payload of 1193 would overrun it. A total of
    // 2000 allows indexes 0 and 1 only. In the repeat case three fragments arrive for a
    // three-fragment message, but index 2 is missing, so counting arrivals would finish it
    // wrongly. In the last case the tails of 618 and 118 bytes fit totals of 3000 and 2500, and
    // neither may complete the message.
    const Case cases[] = {
        {"shorter than the header", {Bytes{169, 5, 0, 0, 0, 1}}},
        {"not a fragment", {Bytes{168, 5, 0, 0, 0, 1, 0, 1}}},
        {"first fragment shorter than 11 bytes", {fragment(n, 0, std::nullopt, 3)}},
        {"total over the buffer", {fragment(n, 0, 1048577, 1189)}},
        {"total far over the buffer", {fragment(n, 0, 0xFFFFFFFF, 1189)}},
        {"index beyond the buffer", {fragment(n, 0, 5000, 1189), fragment(n, 879, std::nullopt, 10)}},
        {"index 65535", {fragment(n, 65535, std::nullopt, 1193)}},
        {"last index whose bytes would pass the buffer's end", {fragment(n, 878, std::nullopt, 1193)}},
        {"index beyond the announced total",
         {fragment(n, 0, 2000, 1189), fragment(n, 2, std::nullopt, 1193)}},
        {"index beyond the total announced later",
         {fragment(n, 3, std::nullopt, 1193), fragment(n, 0, 2000, 1189)}},
        {"payload over 1193 bytes", {fragment(n, 1, std::nullopt, 1194)}},
        {"first fragment shorter than its total calls for", {fragment(n, 0, 5000, 100)}},
        {"first fragment longer than its total", {fragment(n, 0, 10, 11)}},
        {"middle fragment shorter than its place",
         {fragment(n, 0, 5000, 1189), fragment(n, 1, std::nullopt, 50)}},
        {"last fragment longer than the total leaves",
         {fragment(n, 0, 1190, 1189), fragment(n, 1, std::nullopt, 2)}},
        {"empty fragment", {fragment(n, 1, std::nullopt, 0)}},
        {"a repeat that would complete it early",
         {fragment(n, 0, 3000, 1189), fragment(n, 1, std::nullopt, 1193),
          fragment(n, 1, std::nullopt, 1193)}},
        {"first fragment repeated with another total",
         {fragment(n, 0, 3000, 1189), fragment(n, 0, 2500, 1189), fragment(n, 1, std::nullopt, 1193),
          fragment(n, 2, std::nullopt, 618), fragment(n, 2, std::nullopt, 118)}},
    };
    const Bytes next = pattern(2500, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SteamFragmentReassembler reassembler;
        const std::vector<Bytes> done = feed(reassembler, c.packets);
        EXPECT_TRUE(done.empty()) << "nothing completes";
        // A lower bound, since a case may hold further packets after the one that breaks the rule.
        EXPECT_GE(reassembler.getRejectedCount(), 1u);
        // Number 6 is newer than the broken message 5, so it must start cleanly whatever state
        // that one left behind.
        const std::vector<Bytes> after = feed(reassembler, fragmentsOf(n + 1, next));
        ASSERT_EQ(after.size(), 1u) << "the sender's next message still arrives";
        EXPECT_EQ(after[0], next);
    }
}

TEST(SteamFragments, RandomBytesNeverCompleteAMessageOutOfBounds) {
    std::mt19937 random(1234);
    SteamFragmentReassembler reassembler;
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 0 to 1299, which covers empty packets and ones above the 1200-byte
        // limit.
        Bytes packet(std::size_t(random() % 1300));
        for (uint8_t& b : packet) {
            b = uint8_t(random());
        }
        // Purely random bytes would mostly fail at the type byte or at a huge index. Setting the
        // type in about half the packets, and an index of 0 to 3 in about half, lets more of them
        // reach the later checks.
        if (!packet.empty() && random() % 2 == 0) {
            packet[0] = MSG_STEAM_FRAGMENT;
        }
        if (packet.size() > 6 && random() % 2 == 0) {
            packet[5] = uint8_t(random() % 4);
            packet[6] = 0;
        }
        if (reassembler.add(packet.data(), packet.size()) == Result::Complete) {
            // Noise is allowed to complete a message by chance; what matters is that its size
            // stays within the buffer.
            EXPECT_LE(reassembler.messageSize(), SteamFragmentReassembler::kBufferSize);
        }
    }
    const Bytes message = pattern(4000, 5);
    // Uses the highest 32-bit number so that a number picked up from the noise does not make this
    // message stale.
    const std::vector<Bytes> done = feed(reassembler, fragmentsOf(0xFFFFFFFF, message));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], message);
}
