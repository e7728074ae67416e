#pragma once

#include "net/NetworkServer.h"
#include "platform/peer/PeerTypes.h"
#include "platform/steam/SteamCallback.h"
#include "platform/steam/SteamCallbacks.h"
#include "platform/steam/SteamUserContext.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The server transport over Steam peer-to-peer packets. It starts a Steam game server on
// listen, accepts every session request, and reads channels 2 (connection control) and 0
// (game traffic). A client is connected from its MSG_STEAM_CONNECT until MSG_STEAM_DISCONNECT,
// its session fails, or it connects again; only connected clients reach the message handler.
// A departure is reported (onClientLeft) at the end of the receive that follows it, after the
// client's last queued messages.
//
// The player limit given to listen is kept: a MSG_STEAM_CONNECT beyond it is answered with the
// one-byte notice ID_NO_FREE_INCOMING_CONNECTIONS (20) on channel 3 and the session is closed,
// so the client also gets P2PSessionConnectFail_t. The host's own client counts as a client.
class SteamNetworkServer : public NetworkServer {
public:
    // Clients when the world sets no player limit (-1), and the most it may set.
    static constexpr int32_t kDefaultMaxClients = 64;
    static constexpr int32_t kMaxClients = 256;
    static constexpr int kMaxPacketsPerReceive = 16384;
    // The transports' shared "no free slots" notice.
    static constexpr uint8_t kNoFreeSlots = ID_NO_FREE_INCOMING_CONNECTIONS;

    explicit SteamNetworkServer(SteamUserContext context = SteamUserContext::process());
    ~SteamNetworkServer() override;

    void init() override;
    // Closes the sessions of the connected clients (they become Disconnected) and shuts the
    // game server down.
    void shutdown() override;
    // Starts the game server with the port as game port and the port + 1 as query port. A
    // negative limit means kDefaultMaxClients, 0 is taken as 1 (the host's own client must
    // fit), and limits over kMaxClients are cut to it. False, with
    // "SteamGameServer_Init call failed\n" on the debugger output, when the port is no number
    // from 1 to 65534 or the game server does not start.
    bool listen(int32_t maxClients, const std::string& port) override;
    void receive() override;
    // Closes the peer's session (the client becomes Disconnected), then the peer leaves.
    void dropClient(uint64_t peerId) override;

    void onSessionRequest(P2PSessionRequest_t* request);
    void onSessionConnectFail(P2PSessionConnectFail_t* fail);

    std::size_t getClientCount() const { return clients.size(); }
    int32_t getMaxClients() const { return maxClients; }
    // Packets of peers that are not connected, dropped.
    uint64_t getDroppedCount() const { return dropped; }

    // The version text the game server announces.
    static const char* versionText();

private:
    bool readPacket(int channel, std::vector<uint8_t>& bytes, uint64_t& sender);
    void clientLeft(uint64_t peerId);
    void handleConnect(uint64_t peerId);

    SteamUserContext steam;
    ISteamNetworking* networking = nullptr;
    std::set<uint64_t> clients;
    // Clients that said goodbye or whose session failed; they leave at the end of receive.
    std::set<uint64_t> departing;
    int32_t maxClients = kDefaultMaxClients;
    bool gameServerStarted = false;
    std::vector<uint8_t> packet;
    uint64_t dropped = 0;
    CCallback<SteamNetworkServer, P2PSessionRequest_t> sessionRequestCallback;
    CCallback<SteamNetworkServer, P2PSessionConnectFail_t> sessionFailCallback;
};
