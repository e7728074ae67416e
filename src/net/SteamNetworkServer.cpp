/*
 * Keeps the set of connected peers and lets only their packets through to handlePacket. Once init
 * has taken the networking interface and listen has started the game server, each receive drains
 * the control channel, then the game channel, and then lets the peers in departing leave. The
 * Steam callbacks and disconnect messages only add to departing, while dropClient and a repeated
 * connect remove a client at once. Without a networking interface receive does nothing, so init
 * has to come first.
 */
#include "net/SteamNetworkServer.h"

#include "net/EGameMessage.h"
#include "net/SteamNetworkSend.h"
#include "net/SteamP2PRead.h"
#include "platform/Debugger.h"
#include "platform/steam/ISteamNetworking.h"
#include "platform/steam/SteamGameServer.h"

#include <algorithm>

#ifndef BRASSWICK_VERSION_TEXT
#define BRASSWICK_VERSION_TEXT "0.0.0"
#endif

namespace {

constexpr uint16_t kSteamPort = 8766;

// A decimal port from 1 to 65534 (its query port is the next one).
bool parsePort(const std::string& text, uint16_t& port) {
    // Five digits give at most 99999, so the sum below cannot overflow 32 bits.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + uint32_t(c - '0');
    }
    // 65535 is refused because listen adds 1 for the query port, which would wrap to 0 in 16 bits.
    if (value == 0 || value > 65534) {
        return false;
    }
    port = uint16_t(value);
    return true;
}

} // namespace

SteamNetworkServer::SteamNetworkServer(SteamUserContext context) : steam(context) {}

SteamNetworkServer::~SteamNetworkServer() {
    // Both callbacks were registered with a pointer to this object, so they must be gone before it
    // is. After an earlier shutdown gameServerStarted is false and the game server is not shut
    // down twice.
    sessionRequestCallback.Unregister();
    sessionFailCallback.Unregister();
    if (gameServerStarted) {
        SteamGameServer_Shutdown();
    }
}

const char* SteamNetworkServer::versionText() {
    return BRASSWICK_VERSION_TEXT;
}

void SteamNetworkServer::init() {
    networking = steam.networking;
    sendInterface = std::make_shared<SteamNetworkSend>(networking);
    sessionRequestCallback.SetSteamPipe(steam.pipe);
    sessionFailCallback.SetSteamPipe(steam.pipe);
    sessionRequestCallback.Register(this, &SteamNetworkServer::onSessionRequest);
    sessionFailCallback.Register(this, &SteamNetworkServer::onSessionConnectFail);
    NetworkServer::init();
}

void SteamNetworkServer::shutdown() {
    NetworkServer::shutdown();
    if (networking != nullptr) {
        // Sessions are closed from the client set, so the set is cleared only afterwards. The loop
        // does not go through clientLeft, so it reports no departures.
        for (uint64_t client : clients) {
            networking->CloseP2PSessionWithUser(CSteamID(client));
        }
    }
    clients.clear();
    departing.clear();
    sessionRequestCallback.Unregister();
    sessionFailCallback.Unregister();
    if (gameServerStarted) {
        SteamGameServer_Shutdown();
        gameServerStarted = false;
    }
    listening = false;
}

bool SteamNetworkServer::listen(int32_t limit, const std::string& port) {
    maxClients = limit < 0 ? kDefaultMaxClients : std::clamp(limit, 1, kMaxClients);
    uint16_t gamePort = 0;
    // The port is tested first, so a bad text never reaches Steam. For "27015" the game port is
    // 27015 and the query port 27016.
    if (!parsePort(port, gamePort) || !SteamGameServer_Init(0, kSteamPort, gamePort, uint16_t(gamePort + 1),
                                                            eServerModeNoAuthentication, versionText())) {
        outputDebugString("SteamGameServer_Init call failed\n");
        return false;
    }
    gameServerStarted = true;
    listening = true;
    return true;
}

// Accepting the session only lets the peer's packets arrive. It becomes a client later, when
// handleConnect puts it in the set.
void SteamNetworkServer::onSessionRequest(P2PSessionRequest_t* request) {
    if (networking != nullptr) {
        networking->AcceptP2PSessionWithUser(request->m_steamIDRemote);
    }
}

void SteamNetworkServer::onSessionConnectFail(P2PSessionConnectFail_t* fail) {
    // What the client sent before it went may still wait in the queues: the next receive
    // handles it first.
    departing.insert(fail->m_steamIDRemote.ConvertToUint64());
}

// The erase result makes sure that a departure is reported once: a peer that is unknown or already
// gone causes no onClientLeft.
void SteamNetworkServer::clientLeft(uint64_t peerId) {
    if (clients.erase(peerId) > 0) {
        onClientLeft(peerId);
    }
}

void SteamNetworkServer::dropClient(uint64_t peerId) {
    // Without this the next receive would process the same departure again, and could remove a
    // peer that had meanwhile connected anew.
    departing.erase(peerId);
    if (networking != nullptr) {
        networking->CloseP2PSessionWithUser(CSteamID(peerId));
    }
    clientLeft(peerId);
}

void SteamNetworkServer::handleConnect(uint64_t peerId) {
    // Connecting again drops what the server knew of the peer.
    departing.erase(peerId);
    // The old entry goes before the limit is tested, so a client that reconnects to a full server
    // gets its own slot back: with a limit of 64 and 64 clients the count falls to 63 and the test
    // passes.
    clientLeft(peerId);
    if (!listening || clients.size() >= std::size_t(maxClients)) {
        sendInterface->send(peerId, &kNoFreeSlots, 1, ServerControlChannel);
        networking->CloseP2PSessionWithUser(CSteamID(peerId));
        return;
    }
    clients.insert(peerId);
    const uint8_t accepted = MSG_STEAM_CONNECT_ACCEPTED;
    sendInterface->send(peerId, &accepted, 1, ServerControlChannel);
}

bool SteamNetworkServer::readPacket(int channel, std::vector<uint8_t>& bytes, uint64_t& sender) {
    return readP2PPacket(networking, channel, bytes, sender);
}

void SteamNetworkServer::receive() {
    if (networking == nullptr) {
        return;
    }
    uint64_t sender = 0;
    // The bound keeps a flood of packets from holding up the frame; what is left waits for the
    // next receive. Control goes first, so a client whose connect and first game packets arrive
    // together is already known when the game channel is read.
    for (int count = 0; count < kMaxPacketsPerReceive && readPacket(ClientControlChannel, packet, sender);
         ++count) {
        if (packet.empty()) {
            continue;
        }
        if (packet[0] == MSG_STEAM_CONNECT) {
            handleConnect(sender);
            continue;
        }
        // This test follows the connect case because a connect is the one message accepted from a
        // peer that is not in the set.
        if (clients.count(sender) == 0) {
            dropped += 1;
            continue;
        }
        if (packet[0] == MSG_STEAM_DISCONNECT) {
            // The client stays in the set for now, otherwise its remaining game packets would be
            // dropped in the loop below.
            departing.insert(sender);
            continue;
        }
        handlePacket(sender, packet.data(), packet.size());
    }
    for (int count = 0; count < kMaxPacketsPerReceive && readPacket(ClientGameChannel, packet, sender);
         ++count) {
        if (packet.empty() || clients.count(sender) == 0) {
            dropped += 1;
            continue;
        }
        // The buffer is reused by the next read, so the pointer holds only until handlePacket
        // returns.
        handlePacket(sender, packet.data(), packet.size());
    }
    // Game traffic sent before the leave notice is in by now (same frame); then they leave.
    for (uint64_t peer : departing) {
        clientLeft(peer);
    }
    departing.clear();
}
