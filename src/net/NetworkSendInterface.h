#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// How every game message leaves a client or a server: to a peer named by its 64-bit id (the
// transport's peer id, or the remote user's Steam id), reliable or unreliable, on an ordering
// channel 0-3. One per client or server, shared with the server's client communication.
class NetworkSendInterface {
public:
    virtual ~NetworkSendInterface() = default;

    // Reliable ordered send. Returns whether the transport accepted the message.
    virtual bool send(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel) = 0;
    // Unreliable sequenced send; `fragment` lets a transport with a small packet limit cut the
    // message into fragments. Returns whether the transport accepted the message.
    virtual bool sendUnreliable(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel,
                                bool fragment) = 0;

    // The largest message the transport takes; a longer one is refused. The server cuts the
    // object messages of its players to fit.
    virtual uint32_t getMaxMessageBytes() const = 0;

    // Bytes passed to the two sends so far (the server's "Data sent" statistic).
    uint64_t getBytesSent() const { return bytesSent.load(std::memory_order_relaxed); }

protected:
    void countSent(uint32_t size) { bytesSent.fetch_add(size, std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> bytesSent{0};
};
