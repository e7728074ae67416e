/*
 * Runs the client's connection as a cycle: init creates the peer and the send interface, connect
 * starts an attempt, and receive learns its outcome and feeds messages to the base class. The
 * server's guid is the shared mark of an accepted connection: receive sets it, while disconnect
 * and shutdown clear it. The session state follows the notices that receive takes from the peer.
 */
#include "net/RakNetNetworkClient.h"

#include "net/EGameMessage.h"
#include "net/RakNetNetworkSend.h"
#include "net/RakNetPassword.h"
#include "platform/peer/RakPeer.h"

RakNetNetworkClient::~RakNetNetworkClient() {
    // After an earlier shutdown this finds no peer, so running it twice does no harm.
    RakNetNetworkClient::shutdown();
}

void RakNetNetworkClient::init(bool isHost) {
    peer = std::make_shared<RakPeer>();
    peer->setTimeoutTime(TimeoutMs);
    const SocketDescriptor descriptor{0, "", SocketFamily::IPv4};
    peer->startup(1, std::span(&descriptor, 1), 0);
    peer->setOccasionalPing(true);
    sendInterface = std::make_shared<RakNetNetworkSend>(peer);
    NetworkClient::init(isHost);
}

void RakNetNetworkClient::shutdown() {
    if (peer) {
        peer->shutdown(ShutdownBlockMs, 0, PacketPriority::Low);
        // Drops only this object's reference; the send interface holds one of its own.
        peer.reset();
    }
    serverGuid = UnassignedPeerGuid;
}

void RakNetNetworkClient::disconnect() {
    // Before the server has accepted there is no guid to close, so the call then leaves the state
    // as it is.
    if (peer && serverGuid != UnassignedPeerGuid) {
        peer->closeConnection(serverGuid, true, 0, PacketPriority::Low);
        serverGuid = UnassignedPeerGuid;
        state = Disconnected;
    }
}

void RakNetNetworkClient::receive(bool /*onlyReliable*/) {
    if (!peer) {
        return;
    }
    while (std::unique_ptr<PeerPacket> packet = peer->receive()) {
        switch (packet->messageId()) {
        case ID_CONNECTION_REQUEST_ACCEPTED: {
            serverGuid = packet->guid;
            // The one-byte world request goes out before the base class handles the acceptance,
            // and needs the guid stored just above.
            const uint8_t request = MSG_WORLD_REQUEST;
            sendInterface->send(serverGuid, &request, 1, ClientControlChannel);
            handlePacket(packet->data, packet->length);
            break;
        }
        case ID_DISCONNECTION_NOTIFICATION:
        case ID_CONNECTION_LOST:
            state = Disconnected;
            // Keeps which of the two notices ended the session; neither is passed on to
            // handlePacket.
            endNotice = packet->messageId();
            break;
        case ID_CONNECTION_ATTEMPT_FAILED:
        case ID_NO_FREE_INCOMING_CONNECTIONS:
        case ID_INVALID_PASSWORD:
        case ID_INCOMPATIBLE_PROTOCOL_VERSION:
            // The server will not have us: end the session rather than wait for it forever.
            if (state == Connecting) {
                state = Disconnected;
            }
            handlePacket(packet->data, packet->length);
            break;
        default:
            handlePacket(packet->data, packet->length);
            break;
        }
        peer->deallocatePacket(std::move(packet));
    }
}

uint64_t RakNetNetworkClient::getOwnId() {
    return peer ? peer->getMyGuid() : 0;
}

uint64_t RakNetNetworkClient::getServerId() {
    // Turns the unassigned mark into 0, which RakNetNetworkSend turns back when it is used as a
    // target.
    return serverGuid == UnassignedPeerGuid ? 0 : serverGuid;
}

bool RakNetNetworkClient::connect(const std::string& address, const std::string& port) {
    state = Connecting;
    uint16_t portNumber = 0;
    if (!peer || !parsePort(port, portNumber)) {
        return false;
    }
    // Success means only that the attempt began: 12 tries 500 ms apart span about six seconds, and
    // receive gets the outcome as a packet.
    return peer->connect(address, portNumber, RakNetPassword, ConnectAttempts, ConnectIntervalMs, 0) ==
           ConnectionAttemptResult::Started;
}
