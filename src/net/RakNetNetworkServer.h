#pragma once

#include "net/NetworkServer.h"

#include <cstdint>
#include <memory>
#include <string>

class RakPeer;

// The server side of the UDP transport: one peer that accepts the game's clients.
class RakNetNetworkServer : public NetworkServer {
public:
    static constexpr uint32_t TimeoutMs = 120000;
    static constexpr uint32_t UnreliableTimeoutMs = 1000;
    static constexpr uint32_t ShutdownBlockMs = 300;
    // Clients accepted when the world sets no player limit.
    static constexpr int32_t DefaultMaxClients = 64;
    // A client draws a new peer id each time it starts, so joins are bounded per remote address
    // (the IP, not the port) instead. Players who share one address (a LAN party behind one
    // router) share the bound: it allows each of PlayersPerAddress players their own joins.
    static constexpr size_t PlayersPerAddress = 8;
    static constexpr size_t MaxJoinsPerAddressPerMinute = MaxJoinsPerMinute * PlayersPerAddress;

    ~RakNetNetworkServer() override;

    void init() override;
    void shutdown() override;
    // Starts the peer with the password on the port. `maxClients` is the world's player
    // limit; below 0 (no limit) it is DefaultMaxClients, 0 still admits the host's own
    // client, and more than the peer can hold is cut to that. Clients beyond the limit are
    // refused with the "no free slots" notice.
    bool listen(int32_t maxClients, const std::string& port) override;
    void receive() override;
    // Closes the connection with a notification, then the peer leaves.
    void dropClient(uint64_t peerId) override;

    // The port the peer listens on (useful after listening on port "0"); 0 when not listening.
    uint16_t getPort() const;
    // The peer, for its counters and settings; empty outside init and shutdown.
    const std::shared_ptr<RakPeer>& getPeer() const { return peer; }

protected:
    // The peer's remote IP address, MaxJoinsPerAddressPerMinute; the peer id itself while the
    // peer has no address (not connected).
    JoinBound joinBoundOf(uint64_t peerId) const override;

private:
    // A ping's line on the standard output, bounded per sending address.
    void logPing(uint32_t address, const std::string& line);

    std::shared_ptr<RakPeer> peer;
    LogRateLimit pingLines;
};
