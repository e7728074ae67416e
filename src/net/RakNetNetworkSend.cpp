/*
 * Maps both kinds of send onto one peer call, differing only in priority and reliability, and
 * counts the bytes of accepted messages.
 */
#include "net/RakNetNetworkSend.h"

#include "platform/peer/RakPeer.h"

RakNetNetworkSend::RakNetNetworkSend(std::shared_ptr<RakPeer> peer_) : peer(std::move(peer_)) {}

bool RakNetNetworkSend::send(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel) {
    return sendWith(peerId, data, size, channel, true);
}

bool RakNetNetworkSend::sendUnreliable(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel,
                                       bool /*fragment*/) {
    return sendWith(peerId, data, size, channel, false);
}

uint32_t RakNetNetworkSend::getMaxMessageBytes() const {
    return RakPeer::MaxPacketBytes;
}

bool RakNetNetworkSend::sendWith(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel,
                                 bool reliable) {
    // Tested before the narrowing cast below, which would otherwise turn channel 256 into channel
    // 0.
    if (channel < 0 || channel >= RakPeer::NumOrderingChannels) {
        return false;
    }
    // 0 is the "no peer" id elsewhere, as in getServerId, so it becomes the transport's own
    // unassigned mark.
    const uint64_t guid = peerId == 0 ? UnassignedPeerGuid : peerId;
    const bool accepted =
        peer->send(data, size, reliable ? PacketPriority::High : PacketPriority::Low,
                   reliable ? PacketReliability::ReliableOrdered : PacketReliability::UnreliableSequenced,
                   uint8_t(channel), guid, false);
    if (accepted) {
        // Refused messages stay out of the count.
        countSent(size);
    }
    return accepted;
}
