#pragma once

#include "platform/PeerTypes.h"

#include <cstdint>
#include <vector>

struct _ENetPacket;

// One packet handed out by RakPeer::receive: a message of a connected system, or a connection
// notice made by the peer (one byte, the notice id). Owns its bytes.
class PeerPacket {
public:
    // A notice or any bytes of our own.
    PeerPacket(std::vector<uint8_t> bytes, uint64_t guid, PeerAddress address);
    // Takes over a received transport packet.
    PeerPacket(_ENetPacket* packet, uint64_t guid, PeerAddress address);
    ~PeerPacket();
    PeerPacket(const PeerPacket&) = delete;
    PeerPacket& operator=(const PeerPacket&) = delete;

    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // The remote system's id and address.
    uint64_t guid = UnassignedPeerGuid;
    PeerAddress systemAddress;

    // The message id: the first byte, or the byte after a time stamp (ID_TIMESTAMP and eight
    // bytes of time).
    uint8_t messageId() const { return length > 9 && data[0] == ID_TIMESTAMP ? data[9] : data[0]; }

private:
    std::vector<uint8_t> own;
    _ENetPacket* packet = nullptr;
};
