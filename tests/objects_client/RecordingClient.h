/*
 * Lets tests drive a network client without a real transport. What the client sends is copied into
 * two lists, and the test decodes those bytes back into messages to check them. Client and test
 * share one recorder, held once as the client's send interface and once under its own type, so the
 * lists stay readable after each send.
 */
#pragma once

#include "net/GameMessages.h"
#include "net/NetworkClient.h"
#include "net/NetworkSendInterface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace clienttest {

using Bytes = std::vector<uint8_t>;

// Keeps every message the client hands to its transport, the reliable and the unreliable apart.
class RecordingSend : public NetworkSendInterface {
public:
    bool send(uint64_t, const uint8_t* data, uint32_t size, int32_t) override {
        sent.emplace_back(data, data + size);
        return true;
    }
    bool sendUnreliable(uint64_t, const uint8_t* data, uint32_t size, int32_t, bool) override {
        unreliable.emplace_back(data, data + size);
        return true;
    }
    uint32_t getMaxMessageBytes() const override { return 1u << 20; }
    std::vector<Bytes> sent;
    std::vector<Bytes> unreliable;
};

// A connected client whose transport records what it sends.
class RecordingClient : public NetworkClient {
public:
    RecordingClient() {
        recorder = std::make_shared<RecordingSend>();
        sendInterface = recorder;
    }
    void disconnect() override {}
    void receive(bool) override {}
    uint64_t getOwnId() override { return 77; }
    uint64_t getServerId() override { return 1; }

    // Entries come out in sending order. A buffer that fails to read marks the test as failed but
    // still adds its message, so indexes keep matching the recorded list.
    std::vector<GameMessage> decodeSent(bool unreliable = false) const {
        std::vector<GameMessage> out;
        for (const Bytes& bytes : unreliable ? recorder->unreliable : recorder->sent) {
            GameMessage message;
            EXPECT_EQ(readGameMessage(bytes.data(), bytes.size(), MessageWay::ToServer, message),
                      MessageReadResult::Read);
            out.push_back(message);
        }
        return out;
    }

    std::shared_ptr<RecordingSend> recorder;
};

} // namespace clienttest
