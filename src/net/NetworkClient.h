#pragma once

#include "app/WorldSettings.h"
#include "net/NetworkSendInterface.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The client side of the game protocol, one per running game on every machine (the host's
// own game included). The transport subclasses deliver every received message to
// handlePacket.
class NetworkClient {
public:
    enum ConnectionState : int32_t {
        Idle = 0,
        Connecting = 1,
        ReadySent = 2,
        Joined = 3,
        Disconnected = 4,
    };

    NetworkClient() = default;
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;
    virtual ~NetworkClient() = default;

    // The transports do their own set-up first, then call this base part.
    virtual void init(bool isHost);
    virtual void shutdown() {}
    virtual void disconnect() = 0;
    // Handles what arrived since the last call. With `onlyReliable` the Steam transport reads
    // only its control channel and leaves game traffic queued.
    virtual void receive(bool onlyReliable) = 0;
    virtual uint64_t getOwnId() = 0;
    // 0 while the server is not known.
    virtual uint64_t getServerId() = 0;

    // One received message (its first byte is the message id).
    virtual void handlePacket(const uint8_t* data, size_t size);

    ConnectionState getState() const { return state; }
    void setState(ConnectionState value) { state = value; }
    const WorldSettings& getWorldSettings() const { return worldSettings; }
    const std::shared_ptr<NetworkSendInterface>& getSendInterface() const { return sendInterface; }

protected:
    std::shared_ptr<NetworkSendInterface> sendInterface;
    ConnectionState state = Idle;
    WorldSettings worldSettings;
};
