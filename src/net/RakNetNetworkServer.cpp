/*
 * Runs the listening peer and sorts what arrives: connection notices are logged, departures are
 * reported to the base class by guid, and other packets go to handlePacket with their sender. The
 * order is init, listen, then repeated receive calls until shutdown. The same peer is shared with
 * the send interface. Log lines for pings pass through a rate limiter, which receive also flushes.
 */
#include "net/RakNetNetworkServer.h"

#include "net/RakNetNetworkSend.h"
#include "net/RakNetPassword.h"
#include "platform/peer/RakPeer.h"

#include <algorithm>
#include <cstdio>

RakNetNetworkServer::~RakNetNetworkServer() {
    if (peer) {
        peer->shutdown(ShutdownBlockMs, 0, PacketPriority::Low);
    }
}

void RakNetNetworkServer::init() {
    peer = std::make_shared<RakPeer>();
    sendInterface = std::make_shared<RakNetNetworkSend>(peer);
    NetworkServer::init();
}

void RakNetNetworkServer::shutdown() {
    // The base class shuts down while the peer still runs, as the send interface works through
    // that peer.
    NetworkServer::shutdown();
    if (peer) {
        peer->shutdown(ShutdownBlockMs, 0, PacketPriority::Low);
        peer.reset();
    }
    listening = false;
}

bool RakNetNetworkServer::listen(int32_t maxClients, const std::string& port) {
    uint16_t portNumber = 0;
    if (!peer || !parsePort(port, portNumber)) {
        std::printf("Server failed to start.  Terminating.\n");
        return false;
    }
    // A limit of -1 becomes 64, 0 becomes 1 and 12 stays 12. The upper cut follows, so the
    // conversion to unsigned never sees a negative number.
    int64_t count = maxClients < 0 ? DefaultMaxClients : std::max<int32_t>(maxClients, 1);
    count = std::min<int64_t>(count, RakPeer::MaxConnectionsLimit);
    const auto connections = uint32_t(count);

    peer->setIncomingPassword(RakNetPassword);
    peer->setTimeoutTime(TimeoutMs);
    // IPv4 stands first because the fallback below passes only the first entry.
    const SocketDescriptor descriptors[2] = {
        {portNumber, "", SocketFamily::IPv4},
        {portNumber, "", SocketFamily::IPv6},
    };
    // On a host without IPv6 the pair cannot start, so the second try asks for IPv4 alone before
    // giving up.
    if (peer->startup(connections, descriptors, 0) != StartupResult::Started) {
        std::printf("Failed to start dual IPV4 and IPV6 ports. Trying IPV4 only.\n");
        if (peer->startup(connections, std::span(descriptors, 1), 0) != StartupResult::Started) {
            std::printf("Server failed to start.  Terminating.\n");
            return false;
        }
    }
    peer->setMaximumIncomingConnections(connections);
    peer->setOccasionalPing(true);
    peer->setUnreliableTimeout(UnreliableTimeoutMs);
    listening = true;
    return true;
}

void RakNetNetworkServer::logPing(uint32_t address, const std::string& line) {
    // Prints the text the limiter returns, not the line itself; an empty result means nothing is
    // printed for this ping.
    if (const std::optional<std::string> text = pingLines.pass(address, LogRateLimit::Clock::now(), line)) {
        std::printf("%s\n", text->c_str());
    }
}

void RakNetNetworkServer::receive() {
    if (!peer) {
        return;
    }
    while (std::unique_ptr<PeerPacket> packet = peer->receive()) {
        // Only the notices name their sender: a message costs no text. Any address can ping
        // over and over without a connection, so the pings' lines are bounded per address.
        const auto from = [&] { return packet->systemAddress.toString(); };
        switch (packet->messageId()) {
        case ID_CONNECTED_PING:
        case ID_UNCONNECTED_PING:
            logPing(packet->systemAddress.host, "Ping from " + from());
            break;
        case ID_NEW_INCOMING_CONNECTION:
            std::printf("ID_NEW_INCOMING_CONNECTION from %s with GUID %llu\n", from().c_str(),
                        static_cast<unsigned long long>(packet->guid));
            std::printf("Remote internal IDs:\n");
            // Asks for ten internal addresses and skips the unassigned ones, so the printed
            // numbers can have gaps.
            for (int index = 0; index < 10; ++index) {
                const PeerAddress internal = peer->getInternalId(packet->guid, index);
                if (internal.isAssigned()) {
                    std::printf("%i. %s\n", index + 1, internal.toString().c_str());
                }
            }
            break;
        case ID_DISCONNECTION_NOTIFICATION:
            std::printf("ID_DISCONNECTION_NOTIFICATION from %s\n", from().c_str());
            // A clean goodbye and a lost connection end the same way for the base class; only the
            // log tells them apart.
            onClientLeft(packet->guid);
            break;
        case ID_CONNECTION_LOST:
            std::printf("ID_CONNECTION_LOST from %s\n", from().c_str());
            onClientLeft(packet->guid);
            break;
        case ID_INCOMPATIBLE_PROTOCOL_VERSION:
            std::printf("ID_INCOMPATIBLE_PROTOCOL_VERSION\n");
            break;
        default:
            handlePacket(packet->guid, packet->data, packet->length);
            break;
        }
        peer->deallocatePacket(std::move(packet));
    }
    // Runs on each call, even when no packet came, so lines owed for an address that has stopped
    // pinging still get printed.
    for (const LogRateLimit::Owed& owed : pingLines.flush(LogRateLimit::Clock::now())) {
        if (const std::optional<std::string> text = LogRateLimit::text(owed)) {
            std::printf("%s\n", text->c_str());
        }
    }
}

void RakNetNetworkServer::dropClient(uint64_t peerId) {
    if (peer) {
        // The connection is closed first, while the base class still knows the client.
        peer->closeConnection(peerId, true);
    }
    NetworkServer::dropClient(peerId);
}

NetworkServer::JoinBound RakNetNetworkServer::joinBoundOf(uint64_t peerId) const {
    const PeerAddress address = peer ? peer->getSystemAddressFromGuid(peerId) : PeerAddress();
    // Without an address there is nothing to group joins by, so the base class's bound for the
    // single peer id applies.
    if (!address.isAssigned()) {
        return NetworkServer::joinBoundOf(peerId);
    }
    // Only the host part is the key: two clients on one IP with different ports draw on the same
    // allowance, which is eight times MaxJoinsPerMinute.
    return {address.host, MaxJoinsPerAddressPerMinute};
}

uint16_t RakNetNetworkServer::getPort() const {
    return peer ? peer->getBoundPort() : 0;
}
