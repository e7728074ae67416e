#pragma once

#include "net/NetworkClient.h"

#include <array>
#include <cstddef>
#include <cstdint>

// A transport client that counts every packet it hands to the session and its bytes, by first
// byte, before the session handles it as usual. Test-only.
template <class Transport>
class CountingClient final : public Transport {
public:
    using Transport::Transport;

    void handlePacket(const uint8_t* data, size_t size) override {
        if (data != nullptr && size > 0) {
            ++received[data[0]];
            bytes[data[0]] += size;
        }
        NetworkClient::handlePacket(data, size);
    }

    uint64_t receivedCount(uint8_t id) const { return received[id]; }
    uint64_t receivedBytes(uint8_t id) const { return bytes[id]; }

private:
    std::array<uint64_t, 256> received{};
    std::array<uint64_t, 256> bytes{};
};
