#include "platform/PeerPacket.h"

#include <enet/enet.h>

PeerPacket::PeerPacket(std::vector<uint8_t> bytes, uint64_t guid_, PeerAddress address)
    : guid(guid_), systemAddress(address), own(std::move(bytes)) {
    data = own.data();
    length = uint32_t(own.size());
}

PeerPacket::PeerPacket(_ENetPacket* packet_, uint64_t guid_, PeerAddress address)
    : data(packet_->data), length(uint32_t(packet_->dataLength)), guid(guid_), systemAddress(address),
      packet(packet_) {}

PeerPacket::~PeerPacket() {
    if (packet != nullptr) {
        enet_packet_destroy(packet);
    }
}
