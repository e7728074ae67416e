#pragma once

#include "net/NetworkClient.h"
#include "net/SteamFragmentReassembler.h"
#include "platform/peer/PeerTypes.h"
#include "platform/steam/SteamCallback.h"
#include "platform/steam/SteamCallbacks.h"
#include "platform/steam/SteamUserContext.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class SteamNetworkSend;

// The client transport over Steam peer-to-peer packets. It connects by sending
// MSG_STEAM_CONNECT to the host's Steam id on channel 2 and reads the server's traffic on
// channels 3 (connection control) and 1 (game traffic, with MSG_STEAM_FRAGMENT reassembly).
// Packets from anyone but the server (or, while connecting, the host it asked) are dropped.
//
// A refusal reaches the client in two ways: a one-byte packet ID_NO_FREE_INCOMING_CONNECTIONS
// (20) on channel 3 from the host it asked, and the host closing the session, which arrives as
// P2PSessionConnectFail_t; either makes the client Disconnected. The packet is passed to the
// message handler too, so the game can say why; it is read before the closed session is acted
// on, whichever of the two was heard first.
class SteamNetworkClient : public NetworkClient {
public:
    // Packets read per channel in one receive, so that a flood cannot hold a frame forever.
    static constexpr int kMaxPacketsPerReceive = 16384;
    // The transports' shared "no free slots" notice.
    static constexpr uint8_t kNoFreeSlots = ID_NO_FREE_INCOMING_CONNECTIONS;

    explicit SteamNetworkClient(SteamUserContext context = SteamUserContext::process());
    ~SteamNetworkClient() override;

    void init(bool isHost) override;
    void shutdown() override;
    // Tells the server (MSG_STEAM_DISCONNECT on channel 2) and closes the session; state
    // Disconnected, no server, rich presence cleared.
    void disconnect() override;
    void receive(bool onlyReliable) override;
    uint64_t getOwnId() override;
    uint64_t getServerId() override;

    // Sends MSG_STEAM_CONNECT to the host; state Connecting. Returns the send result.
    bool connect(uint64_t steamId);

    // "status" and "connect" after the server changed.
    void updateRichPresence();
    void onSessionConnectFail(P2PSessionConnectFail_t* fail);
    void reassembleFragment(const uint8_t* data, size_t size);

    // The host asked by connect, until it accepts or refuses.
    uint64_t getConnectTarget() const { return connectTarget; }
    // Packets dropped: from strangers, or too large to read.
    uint64_t getDroppedCount() const { return dropped; }
    const SteamFragmentReassembler* getReassembler() const { return reassembler.get(); }

private:
    // Reads the connection-control channel: the host's accept or refusal, the server's notices.
    void receiveControl();
    bool readPacket(int channel, std::vector<uint8_t>& bytes, uint64_t& sender);
    void setServer(uint64_t id);

    SteamUserContext steam;
    ISteamNetworking* networking = nullptr;
    uint64_t serverId = 0;
    uint64_t connectTarget = 0;
    std::unique_ptr<SteamFragmentReassembler> reassembler;
    std::vector<uint8_t> packet;
    uint64_t dropped = 0;
    CCallback<SteamNetworkClient, P2PSessionConnectFail_t> sessionFailCallback;
};
