#pragma once

#include "net/NetworkClient.h"

#include <array>
#include <cstddef>
#include <cstdint>

// A transport client that counts every packet it hands to the session, by first byte, and the
// bytes of all of them, before the session handles it as usual. Test-only.
template <class Transport>
class CountingClient final : public Transport {
public:
    using Transport::Transport;

    void handlePacket(const uint8_t* data, size_t size) override {
        if (data != nullptr && size > 0) {
            ++received[data[0]];
            bytes += size;
        }
        NetworkClient::handlePacket(data, size);
    }

    uint64_t receivedCount(uint8_t id) const { return received[id]; }
    uint64_t receivedBytes() const { return bytes; }

private:
    std::array<uint64_t, 256> received{};
    uint64_t bytes = 0;
};
