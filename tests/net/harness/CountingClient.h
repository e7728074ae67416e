#pragma once

#include "net/NetworkClient.h"
#include "net/NetworkSendInterface.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

// A send interface that counts every message and its bytes, by first byte, before the
// transport's own send interface sends it. Test-only.
class CountingSend final : public NetworkSendInterface {
public:
    explicit CountingSend(std::shared_ptr<NetworkSendInterface> transport) : inner(std::move(transport)) {}

    bool send(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel) override {
        count(data, size);
        return inner->send(peerId, data, size, channel);
    }
    bool sendUnreliable(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel,
                        bool fragment) override {
        count(data, size);
        return inner->sendUnreliable(peerId, data, size, channel, fragment);
    }
    uint32_t getMaxMessageBytes() const override { return inner->getMaxMessageBytes(); }

    uint64_t sentCount(uint8_t id) const { return messages[id]; }
    uint64_t sentBytes(uint8_t id) const { return bytes[id]; }

private:
    void count(const uint8_t* data, uint32_t size) {
        countSent(size);
        if (data != nullptr && size > 0) {
            ++messages[data[0]];
            bytes[data[0]] += size;
        }
    }

    std::shared_ptr<NetworkSendInterface> inner;
    std::array<uint64_t, 256> messages{};
    std::array<uint64_t, 256> bytes{};
};

// A transport client that counts every packet it hands to the session and its bytes, by first
// byte, before the session handles it as usual, and every message it sends. Test-only.
template <class Transport>
class CountingClient final : public Transport {
public:
    using Transport::Transport;

    void init(bool isHost) override {
        Transport::init(isHost);
        if (this->sendInterface) {
            auto counting = std::make_shared<CountingSend>(this->sendInterface);
            sent = counting.get();
            this->sendInterface = std::move(counting);
        }
    }

    void handlePacket(const uint8_t* data, size_t size) override {
        if (data != nullptr && size > 0) {
            ++received[data[0]];
            bytes[data[0]] += size;
        }
        NetworkClient::handlePacket(data, size);
    }

    uint64_t receivedCount(uint8_t id) const { return received[id]; }
    uint64_t receivedBytes(uint8_t id) const { return bytes[id]; }
    uint64_t sentCount(uint8_t id) const { return sent != nullptr ? sent->sentCount(id) : 0; }
    uint64_t sentBytes(uint8_t id) const { return sent != nullptr ? sent->sentBytes(id) : 0; }

private:
    std::array<uint64_t, 256> received{};
    std::array<uint64_t, 256> bytes{};
    CountingSend* sent = nullptr;
};
