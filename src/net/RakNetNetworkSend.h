#pragma once

#include "net/NetworkSendInterface.h"

#include <cstdint>
#include <memory>

class RakPeer;

// Sends game messages through the UDP peer of its owner: reliable sends as reliable ordered
// with high priority, unreliable sends as unreliable sequenced with low priority, the channel
// as ordering channel. A peer id of 0 names no system, so such a send is refused.
class RakNetNetworkSend : public NetworkSendInterface {
public:
    explicit RakNetNetworkSend(std::shared_ptr<RakPeer> peer);

    bool send(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel) override;
    // The fragment flag is not needed: the peer carries large packets itself.
    bool sendUnreliable(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel,
                        bool fragment) override;
    // The peer's largest packet.
    uint32_t getMaxMessageBytes() const override;

private:
    bool sendWith(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel, bool reliable);

    std::shared_ptr<RakPeer> peer;
};
