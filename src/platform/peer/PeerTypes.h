#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Value types of the UDP peer (RakPeer): ids, addresses, start-up descriptors, send options and
// the connection notices it delivers as packets.

// A peer's 64-bit id, chosen at random by every peer when it starts. Never 0 and never
// UnassignedPeerGuid.
constexpr uint64_t UnassignedPeerGuid = 0xFFFFFFFFFFFFFFFFull;

// Connection notices: packets made by the peer itself, one byte long, whose first byte is one
// of these ids and whose guid and address name the remote system. Game messages start at 134.
enum PeerNotice : uint8_t {
    ID_CONNECTED_PING = 0,
    ID_UNCONNECTED_PING = 1,
    ID_CONNECTION_REQUEST_ACCEPTED = 16,
    ID_CONNECTION_ATTEMPT_FAILED = 17,
    ID_NEW_INCOMING_CONNECTION = 19,
    ID_NO_FREE_INCOMING_CONNECTIONS = 20,
    ID_DISCONNECTION_NOTIFICATION = 21,
    ID_CONNECTION_LOST = 22,
    ID_INVALID_PASSWORD = 24,
    ID_INCOMPATIBLE_PROTOCOL_VERSION = 25,
    // Marks a time-stamped packet: 8 bytes of time follow, the message id is at offset 9.
    ID_TIMESTAMP = 27,
    // First id that belongs to the application.
    ID_USER_PACKET_ENUM = 134,
};

// An IPv4 address and port, both in host byte order.
struct PeerAddress {
    uint32_t host = 0;
    uint16_t port = 0;

    bool isAssigned() const { return host != 0 || port != 0; }
    // "a.b.c.d|port"; "UNASSIGNED_SYSTEM_ADDRESS" when unassigned.
    std::string toString() const;
    bool operator==(const PeerAddress&) const = default;
};

// Reads a port written as decimal text ("25590"); false unless the whole text is a number
// from 0 to 65535.
bool parsePort(std::string_view text, uint16_t& port);

enum class SocketFamily : uint8_t { IPv4, IPv6 };

// One socket the peer should open: a port (0: any free port), an optional local address to
// bind to (empty: every interface) and the address family.
struct SocketDescriptor {
    uint16_t port = 0;
    std::string hostAddress;
    SocketFamily family = SocketFamily::IPv4;
};

enum class StartupResult : uint8_t {
    Started,
    AlreadyStarted,
    InvalidSocketDescriptors,
    InvalidMaxConnections,
    SocketFamilyNotSupported,
    SocketFailedToBind,
};

enum class ConnectionAttemptResult : uint8_t {
    Started,
    InvalidParameter,
    CannotResolveDomainName,
    AlreadyConnectedToEndpoint,
    NotStarted,
};

// Accepted for the shape of the calls; the peer sends everything in the order it was given.
enum class PacketPriority : uint8_t { Immediate, High, Medium, Low };

enum class PacketReliability : uint8_t {
    // May be lost or arrive out of order.
    Unreliable,
    // May be lost; a packet older than the newest one received on its channel is dropped.
    UnreliableSequenced,
    // Arrives, in send order per ordering channel.
    ReliableOrdered,
};

// Counters of the peer, readable from any thread.
struct PeerStatistics {
    // Packets received and dropped: from systems that have not completed the handshake, on the
    // handshake channel after it, empty, carrying a peer notice id, beyond the queue limit, or
    // announced above the size limit (counted at each arrival of their first fragment).
    uint64_t refusedPackets = 0;
    // Sends refused: too large, bad channel, unknown system, or the send queue full.
    uint64_t refusedSends = 0;
    // Unreliable sends dropped because they waited longer than the unreliable timeout.
    uint64_t expiredUnreliable = 0;
    // Incoming connections refused at the handshake (any reason).
    uint64_t refusedConnections = 0;
};
