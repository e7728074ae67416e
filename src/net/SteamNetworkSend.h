#pragma once

#include "net/NetworkSendInterface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ISteamNetworking;

// Sends game messages over Steam peer-to-peer packets. Unreliable messages with the fragment
// option are cut into MSG_STEAM_FRAGMENT packets of at most 1,200 bytes (the largest unreliable
// packet): byte 0 is 169, bytes 1-4 the message number (u32 little-endian, the same for every
// fragment of one message), bytes 5-6 the fragment index (u16 little-endian, from 0); fragment
// 0 then holds the message's total length (u32 little-endian) and its first 1,189 bytes, and
// fragment k its 1,193 bytes from offset 1193 k - 4.
class SteamNetworkSend final : public NetworkSendInterface {
public:
    static constexpr uint32_t kMaxMessageSize = 1048576;
    static constexpr std::size_t kMaxFragmentPacket = 1200;
    static constexpr std::size_t kFirstHeaderSize = 11;
    static constexpr std::size_t kHeaderSize = 7;
    static constexpr std::size_t kFirstPayload = kMaxFragmentPacket - kFirstHeaderSize; // 1189
    static constexpr std::size_t kPayload = kMaxFragmentPacket - kHeaderSize;           // 1193

    // networking may be null: every send then fails.
    explicit SteamNetworkSend(ISteamNetworking* networking);

    bool send(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel) override;
    // Refused (false, nothing counted) above 1,048,576 bytes.
    bool sendUnreliable(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel,
                        bool fragment) override;
    // The largest reliable packet, which is also the largest fragmented message.
    uint32_t getMaxMessageBytes() const override { return kMaxMessageSize; }
    // Sends the message as fragments under the next message number. False when a fragment was
    // refused.
    bool sendFragmented(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel);

    // Fragments needed for a message of `size` bytes: (size + 1196) / 1193.
    static uint32_t fragmentCount(uint32_t size);
    // Builds fragment `index` of a message into `packet` (replacing its contents).
    static void buildFragment(uint32_t messageNumber, uint16_t index, const uint8_t* data, uint32_t size,
                              std::vector<uint8_t>& packet);

    uint32_t getMessageCounter() const { return messageCounter; }

private:
    ISteamNetworking* networking;
    uint32_t messageCounter = 0;
    std::vector<uint8_t> packet;
};
