/*
 * Hands messages to Steam either whole or cut into numbered fragments that can be put back
 * together in any order. For a fragmented message, sendFragmented takes a new number and has
 * buildFragment refill one shared packet buffer for each piece. Fragments go out unreliably and
 * are not repeated here, so one lost piece costs the whole message.
 */
#include "net/SteamNetworkSend.h"

#include "net/EGameMessage.h"
#include "platform/steam/ISteamNetworking.h"

#include <algorithm>
#include <cstring>

namespace {

void putLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

} // namespace

SteamNetworkSend::SteamNetworkSend(ISteamNetworking* steamNetworking) : networking(steamNetworking) {
    packet.reserve(kMaxFragmentPacket);
}

bool SteamNetworkSend::send(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel) {
    // Only what the networking took counts: a refused message is sent again later.
    const bool accepted = networking != nullptr && networking->SendP2PPacket(CSteamID(peerId), data, size,
                                                                             k_EP2PSendReliable, channel);
    if (accepted) {
        countSent(size);
    }
    return accepted;
}

bool SteamNetworkSend::sendUnreliable(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel,
                                      bool fragment) {
    if (size > kMaxMessageSize) {
        return false;
    }
    // Counted before the attempt, so unlike in send a message the networking refuses is included.
    countSent(size);
    if (fragment) {
        return sendFragmented(peerId, data, size, channel);
    }
    return networking != nullptr &&
           networking->SendP2PPacket(CSteamID(peerId), data, size, k_EP2PSendUnreliable, channel);
}

// Rounds up (size + 4) / 1193, the 4 making up for the shorter payload of fragment 0: 1189 bytes
// give 1, 1190 give 2, and an empty message still gives 1.
uint32_t SteamNetworkSend::fragmentCount(uint32_t size) {
    return uint32_t((uint64_t(size) + 1196) / 1193);
}

void SteamNetworkSend::buildFragment(uint32_t messageNumber, uint16_t index, const uint8_t* data,
                                     uint32_t size, std::vector<uint8_t>& out) {
    out.clear();
    out.push_back(MSG_STEAM_FRAGMENT);
    putLe(out, messageNumber, 4);
    putLe(out, index, 2);
    std::size_t offset = 0;
    std::size_t length = 0;
    if (index == 0) {
        putLe(out, size, 4);
        length = std::min<std::size_t>(size, kFirstPayload);
    } else {
        offset = std::size_t(index) * kPayload - 4;
        // An index past the end yields a bare header; the test also keeps size - offset from
        // wrapping.
        length = offset < size ? std::min<std::size_t>(size - offset, kPayload) : 0;
    }
    if (length > 0) {
        out.insert(out.end(), data + offset, data + offset + length);
    }
}

bool SteamNetworkSend::sendFragmented(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel) {
    if (size > kMaxMessageSize || networking == nullptr) {
        return false;
    }
    // Numbers must rise, because SteamFragmentReassembler drops fragments numbered below the
    // newest it has seen.
    const uint32_t messageNumber = ++messageCounter;
    const uint32_t count = fragmentCount(size);
    bool allSent = true;
    for (uint32_t index = 0; index < count; ++index) {
        buildFragment(messageNumber, uint16_t(index), data, size, packet);
        // The send stands left of && so that it runs even after an earlier refusal; the other way
        // round, the remaining fragments would be skipped.
        allSent = networking->SendP2PPacket(CSteamID(peerId), packet.data(), uint32_t(packet.size()),
                                            k_EP2PSendUnreliable, channel) &&
                  allSent;
    }
    return allSent;
}
