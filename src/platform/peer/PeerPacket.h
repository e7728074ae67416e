#pragma once

#include "platform/peer/PeerTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct _ENetPacket;

// One packet handed out by RakPeer::receive: a message of a connected system, or a connection
// notice made by the peer (one byte, the notice id). Owns its bytes.
//
// A small packet's bytes are kept in the packet itself, so that the transport's buffers go
// back at once to the thread that received them and a message costs the reader one block.
// Freed packets' blocks are kept for reuse by the thread that frees them, a bounded number of
// them: a reader that services the socket itself takes back, for the next packets it
// receives, the blocks of the packets it has just handled.
class PeerPacket final {
public:
    // Bytes kept in the packet itself; longer packets keep them in a buffer of their own.
    static constexpr uint32_t InlineBytes = 192;

    // A copy of the bytes (a notice or a small message).
    PeerPacket(const uint8_t* bytes, uint32_t size, uint64_t guid, PeerAddress address);
    // Takes over a received transport packet.
    PeerPacket(_ENetPacket* packet, uint64_t guid, PeerAddress address);
    ~PeerPacket();
    PeerPacket(const PeerPacket&) = delete;
    PeerPacket& operator=(const PeerPacket&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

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
    uint8_t inlineBytes[InlineBytes];
};
