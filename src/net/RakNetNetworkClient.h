#pragma once

#include "net/NetworkClient.h"
#include "platform/peer/PeerTypes.h"

#include <cstdint>
#include <memory>
#include <string>

class RakPeer;

// The client side of the UDP transport: one peer connected to the server with the game's
// connection password.
class RakNetNetworkClient : public NetworkClient {
public:
    static constexpr uint32_t TimeoutMs = 120000;
    static constexpr uint32_t ConnectAttempts = 12;
    static constexpr uint32_t ConnectIntervalMs = 500;
    static constexpr uint32_t ShutdownBlockMs = 300;

    ~RakNetNetworkClient() override;

    void init(bool isHost) override;
    void shutdown() override;
    // Closes the connection to the server (the server is told at once) and ends the session.
    void disconnect() override;
    // Handles every packet the peer holds. A refused or failed connection attempt ends the
    // session (state Disconnected) instead of leaving it waiting.
    void receive(bool onlyReliable) override;
    uint64_t getOwnId() override;
    uint64_t getServerId() override;

    // Starts connecting to the address and the port (decimal text). False when the port is
    // not a number from 1 to 65535 or the peer cannot start the attempt.
    bool connect(const std::string& address, const std::string& port);

    // The peer, for its counters; empty outside init and shutdown.
    const std::shared_ptr<RakPeer>& getPeer() const { return peer; }

private:
    std::shared_ptr<RakPeer> peer;
    uint64_t serverGuid = UnassignedPeerGuid;
};
