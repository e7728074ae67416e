/*
 * Runs the client's side of a connection to one host: ask, wait for the accept, then pass the
 * server's packets to handlePacket. connectTarget holds the host until it answers and serverId
 * holds it once accepted; the two decide which senders are heard. init has to come first, as it
 * creates the send interface and the reassembler and registers the session-failure callback.
 */
#include "net/SteamNetworkClient.h"

#include "net/EGameMessage.h"
#include "net/SteamNetworkSend.h"
#include "net/SteamP2PRead.h"
#include "platform/steam/ISteamNetworking.h"

#include <string>

SteamNetworkClient::SteamNetworkClient(SteamUserContext context) : steam(context) {}

SteamNetworkClient::~SteamNetworkClient() {
    sessionFailCallback.Unregister();
}

void SteamNetworkClient::init(bool isHost) {
    reassembler = std::make_unique<SteamFragmentReassembler>();
    networking = steam.networking;
    sendInterface = std::make_shared<SteamNetworkSend>(networking);
    sessionFailCallback.SetSteamPipe(steam.pipe);
    sessionFailCallback.Register(this, &SteamNetworkClient::onSessionConnectFail);
    NetworkClient::init(isHost);
}

void SteamNetworkClient::shutdown() {
    sessionFailCallback.Unregister();
    reassembler.reset();
    NetworkClient::shutdown();
}

uint64_t SteamNetworkClient::getOwnId() {
    return steam.user != nullptr ? steam.user->GetSteamID().ConvertToUint64() : 0;
}

uint64_t SteamNetworkClient::getServerId() {
    return serverId;
}

bool SteamNetworkClient::connect(uint64_t steamId) {
    connectTarget = steamId;
    // Set before the send and kept even if that fails; receiveControl ignores an accept while the
    // state is Disconnected.
    state = Connecting;
    const uint8_t message = MSG_STEAM_CONNECT;
    return sendInterface != nullptr && sendInterface->send(steamId, &message, 1, ClientControlChannel);
}

void SteamNetworkClient::disconnect() {
    if (networking != nullptr) {
        if (serverId != 0) {
            // Channel 2 is the one the server reads for connection control.
            const uint8_t message = MSG_STEAM_DISCONNECT;
            sendInterface->send(serverId, &message, 1, ClientControlChannel);
            networking->CloseP2PSessionWithUser(CSteamID(serverId));
        } else if (connectTarget != 0) {
            // No accept has been read yet, so the session is closed without a disconnect message.
            networking->CloseP2PSessionWithUser(CSteamID(connectTarget));
        }
    }
    connectTarget = 0;
    state = Disconnected;
    setServer(0);
}

void SteamNetworkClient::setServer(uint64_t id) {
    serverId = id;
    updateRichPresence();
}

void SteamNetworkClient::updateRichPresence() {
    if (steam.friends == nullptr) {
        return;
    }
    if (serverId == 0) {
        // A null value removes the key from the user's rich presence.
        steam.friends->SetRichPresence("status", nullptr);
        steam.friends->SetRichPresence("connect", nullptr);
        return;
    }
    steam.friends->SetRichPresence("status",
                                   serverId == getOwnId() ? "Hosting game" : "Playing game as client");
    steam.friends->SetRichPresence("connect", ("-connect_steam_id " + std::to_string(serverId)).c_str());
}

void SteamNetworkClient::onSessionConnectFail(P2PSessionConnectFail_t* fail) {
    const uint64_t remote = fail->m_steamIDRemote.ConvertToUint64();
    if (serverId == 0 && connectTarget != 0 && remote == connectTarget) {
        // A host that refuses sends its notice and closes the session at once; both may arrive
        // in one network round. The notice still waits unread: it says why the attempt ended.
        receiveControl();
    }
    // Worked out only after receiveControl, which may have changed both ids. If it read a refusal,
    // connectTarget is now 0, neither test holds and the refusal stands; if it read an accept, the
    // host is now the server and the failure counts as a lost connection.
    const bool fromServer = serverId != 0 && remote == serverId;
    const bool fromTarget = serverId == 0 && connectTarget != 0 && remote == connectTarget;
    if (!fromServer && !fromTarget) {
        return;
    }
    state = Disconnected;
    endNotice = fromServer ? ConnectionLostNotice : ConnectionAttemptFailedNotice;
    connectTarget = 0;
    setServer(0);
}

bool SteamNetworkClient::readPacket(int channel, std::vector<uint8_t>& bytes, uint64_t& sender) {
    return readP2PPacket(networking, channel, bytes, sender);
}

void SteamNetworkClient::receive(bool onlyReliable) {
    if (networking == nullptr) {
        return;
    }
    // Control comes first: an accept read here sets serverId, without which game packets waiting
    // in the same round would be dropped below.
    receiveControl();
    if (onlyReliable) {
        return;
    }
    uint64_t sender = 0;
    // The count is tested before the read, so at the limit the next packet is left unread for a
    // later call.
    for (int count = 0; count < kMaxPacketsPerReceive && readPacket(ServerGameChannel, packet, sender);
         ++count) {
        if (packet.empty() || serverId == 0 || sender != serverId) {
            dropped += 1;
            continue;
        }
        if (packet[0] == MSG_STEAM_FRAGMENT) {
            reassembleFragment(packet.data(), packet.size());
        } else {
            handlePacket(packet.data(), packet.size());
        }
    }
}

void SteamNetworkClient::receiveControl() {
    if (networking == nullptr) {
        return;
    }
    uint64_t sender = 0;
    for (int count = 0; count < kMaxPacketsPerReceive && readPacket(ServerControlChannel, packet, sender);
         ++count) {
        if (packet.empty()) {
            continue;
        }
        const bool fromServer = serverId != 0 && sender == serverId;
        const bool fromTarget = connectTarget != 0 && sender == connectTarget;
        if (!fromServer && !fromTarget) {
            dropped += 1;
            continue;
        }
        if (packet[0] == MSG_STEAM_CONNECT_ACCEPTED) {
            if (state == Disconnected) {
                continue;
            }
            connectTarget = 0;
            // Message numbers are counted per sender. If the last server had reached 500, a new
            // one starting at 1 would have its fragments taken as stale.
            reassembler->reset();
            setServer(sender);
            const uint8_t request = MSG_WORLD_REQUEST;
            sendInterface->send(sender, &request, 1, ClientControlChannel);
            continue;
        }
        // Clearing the target also keeps onSessionConnectFail from replacing this outcome when the
        // closed session is reported afterwards.
        if (packet[0] == kNoFreeSlots && fromTarget && serverId == 0) {
            state = Disconnected;
            connectTarget = 0;
        }
        handlePacket(packet.data(), packet.size());
    }
}

void SteamNetworkClient::reassembleFragment(const uint8_t* data, size_t size) {
    if (reassembler == nullptr) {
        return;
    }
    // message() points into the reassembler's buffer, which the next fragment may overwrite, so
    // the message is handled at once. The other results need no action, since the reassembler
    // keeps its own counts.
    if (reassembler->add(data, size) == SteamFragmentReassembler::Result::Complete) {
        handlePacket(reassembler->message(), reassembler->messageSize());
    }
}
