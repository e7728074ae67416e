#pragma once

#include "app/WorldSettings.h"
#include "net/NetworkSendInterface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The server side of the game protocol, made only on the machine that hosts the world. The
// transport subclasses deliver every received message with the sender's peer id to
// handlePacket and report departed peers to onClientLeft.
class NetworkServer {
public:
    NetworkServer() = default;
    NetworkServer(const NetworkServer&) = delete;
    NetworkServer& operator=(const NetworkServer&) = delete;
    virtual ~NetworkServer() = default;

    // The transports do their own set-up first, then call this base part.
    virtual void init();
    virtual void shutdown() {}
    // Starts accepting at most `maxClients` clients (-1: the transport's own maximum) on the
    // port given as decimal text. False when the transport cannot start.
    virtual bool listen(int32_t maxClients, const std::string& port) = 0;
    virtual void receive() = 0;

    void setWorldSettings(const WorldSettings& settings) { worldSettings = settings; }
    const WorldSettings& getWorldSettings() const { return worldSettings; }

    // One received message of a peer (its first byte is the message id).
    virtual void handlePacket(uint64_t peerId, const uint8_t* data, size_t size);
    // The peer left (orderly, lost, or it connected again).
    virtual void onClientLeft(uint64_t peerId);

    bool isListening() const { return listening; }
    const std::shared_ptr<NetworkSendInterface>& getSendInterface() const { return sendInterface; }

protected:
    std::shared_ptr<NetworkSendInterface> sendInterface;
    bool listening = false;
    WorldSettings worldSettings;
};
