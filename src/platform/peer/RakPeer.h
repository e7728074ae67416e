#pragma once

#include "platform/peer/EnetLibrary.h"
#include "platform/peer/PacketBlockPool.h"
#include "platform/peer/PeerPacket.h"
#include "platform/peer/PeerTypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct _ENetHost;
struct _ENetPeer;
struct _ENetPacket;
struct _ENetEvent;

// A message peer over UDP on ENet. It adds what ENet lacks for the game: a password handshake,
// random 64-bit peer ids, connection notices delivered as packets (PeerNotice), ordering
// channels 0-3 carrying reliable-ordered and unreliable-sequenced packets, size limits and
// counters of what it refused. docs/network.md describes the wire.
//
// Threads: the peer runs ENet on a network thread of its own, started by startup and ended by
// shutdown. Every public call may come from any thread: sends and connection requests are
// queued for the network thread, received packets and notices are queued for receive. A
// receive that finds the queue empty services the ENet host itself when the network thread is
// not at it, so that a waiting reader takes a packet off the socket without a hand-over
// between threads; `hostMutex` lets one thread at a time touch the host.
class RakPeer {
public:
    // Ordering channels 0..3 carry the application's packets; the handshake has its own.
    static constexpr uint8_t NumOrderingChannels = 4;
    static constexpr uint8_t HandshakeChannel = 4;
    static constexpr uint8_t TransportChannels = 5;
    // Largest packet sent or accepted. The game's messages must also fit the Steam transport,
    // whose largest message is 1 MiB; four times that leaves room for large joins and
    // blueprint uploads while bounding what one remote can make this peer allocate.
    static constexpr uint32_t MaxPacketBytes = 4u * 1024u * 1024u;
    // Bytes that may wait in the send queue, and in the receive queue.
    static constexpr size_t MaxQueuedBytes = 16u * size_t(MaxPacketBytes);
    // Most connections a peer can be started with.
    static constexpr uint32_t MaxConnectionsLimit = 256;
    // Extra transport slots for systems still in the handshake, so that a full peer can still
    // tell a newcomer that it is full.
    static constexpr uint32_t HandshakeSlots = 4;
    // How long a system that connected may take to send its handshake request.
    static constexpr uint32_t HandshakeTimeoutMs = 10000;
    // How long a closing connection may take before it is dropped.
    static constexpr uint32_t CloseTimeoutMs = 5000;
    static constexpr uint32_t DefaultTimeoutMs = 10000;

    RakPeer();
    ~RakPeer();
    RakPeer(const RakPeer&) = delete;
    RakPeer& operator=(const RakPeer&) = delete;

    // Opens the socket of the first IPv4 descriptor and starts the network thread. ENet has no
    // IPv6: any IPv6 descriptor makes it fail with SocketFamilyNotSupported. At most
    // maxConnections connections (incoming and outgoing) exist at a time. The thread priority
    // is accepted and not used.
    StartupResult startup(uint32_t maxConnections, std::span<const SocketDescriptor> descriptors,
                          int threadPriority = 0);
    bool isActive() const;
    // The port the socket is bound to (useful after starting on port 0); 0 when not started.
    uint16_t getBoundPort() const;

    // The password that incoming systems must send (any bytes, at most 255).
    void setIncomingPassword(std::span<const uint8_t> password);
    // Time without acknowledgement after which a connection is lost, for all systems.
    void setTimeoutTime(uint32_t timeoutMs);
    // ENet keeps every connection alive with its own pings; the setting is kept for the shape
    // of the call.
    void setOccasionalPing(bool on);
    // Unreliable sends that wait longer than this in the send queue are dropped (0: never).
    void setUnreliableTimeout(uint32_t timeoutMs);
    // Accepted incoming connections at most (capped by the start-up maximum).
    void setMaximumIncomingConnections(uint32_t count);

    // Starts connecting to host:port with the password. The attempt gets attempts *
    // intervalMs to be accepted, then ID_CONNECTION_ATTEMPT_FAILED arrives. timeoutMs is the
    // connection's time-out once up (0: the peer's time-out).
    ConnectionAttemptResult connect(const std::string& host, uint16_t port, std::span<const uint8_t> password,
                                    uint32_t attempts = 12, uint32_t intervalMs = 500,
                                    uint32_t timeoutMs = 0);

    // Queues a packet for a connected system, or with broadcast for every connected system
    // except `guid`. False, and counted, when the peer is not started, the size is 0 or above
    // MaxPacketBytes, the channel is not an ordering channel, the system is not connected or
    // the send queue is full.
    bool send(const uint8_t* data, uint32_t size, PacketPriority priority, PacketReliability reliability,
              uint8_t orderingChannel, uint64_t guid, bool broadcast);

    // The next received packet or notice, or null.
    std::unique_ptr<PeerPacket> receive();
    void deallocatePacket(std::unique_ptr<PeerPacket> packet) { packet.reset(); }

    // Closes the connection to a system once the packets queued for it are out. With the
    // notification the remote side gets ID_DISCONNECTION_NOTIFICATION; without it the
    // connection is dropped at once and the remote side finds out by time-out. This side gets
    // no notice either way.
    void closeConnection(uint64_t guid, bool sendNotification, uint8_t orderingChannel = 0,
                         PacketPriority priority = PacketPriority::Low);

    uint64_t getMyGuid() const { return myGuid; }
    // The address of a connected system, unassigned when none has that id.
    PeerAddress getSystemAddressFromGuid(uint64_t guid) const;
    // The remote system's own addresses as far as known: index 0 is the address it connects
    // from; the peer learns no others.
    PeerAddress getInternalId(uint64_t guid, int index) const;
    uint32_t numberOfConnections() const;
    PeerStatistics getStatistics() const;

    // Tells every connected system that the connection ends, waits up to blockMs for them to
    // acknowledge, ends the network thread and closes the socket. Packets not yet received
    // are dropped. The peer can be started again.
    void shutdown(uint32_t blockMs, uint8_t orderingChannel = 0,
                  PacketPriority priority = PacketPriority::Low);

private:
    using Clock = std::chrono::steady_clock;

    struct Remote;
    // Packets up to this size wait in the send queue's byte buffer rather than as transport
    // packets of their own: whatever one datagram carries whole (ENet's 1400-byte datagram
    // less its headers), so that a host's per-player copies of its object states (1200 bytes
    // at most each) cost the sending thread no allocation.
    static constexpr uint32_t SmallSendBytes = 1280;
    static_assert(SmallSendBytes <= PacketBlockPool::MaxBlockBytes);
    // How long the network thread stays awake after its last traffic before it sleeps.
    static constexpr uint32_t AwakeAfterTrafficUs = 200;
    // A burst of sends is taken once no send has come for SendBurstGapNs, or after
    // SendBurstMaxUs at most (see waitForSendBurst).
    static constexpr uint32_t SendBurstGapNs = 1000;
    static constexpr uint32_t SendBurstMaxUs = 50;
    // While a burst is handed to ENet, its datagrams go out every FlushSendCount sends rather
    // than all at the end: the receiving side takes the first ones while this thread hands ENet
    // the rest. The receiver acknowledges what each of its rounds took in datagrams of 32
    // acknowledgements at most, so a part of 64 costs it no more of them than the whole.
    static constexpr size_t FlushSendCount = 64;
    // After a reader's round the network thread leaves the host and its socket to that reader
    // this long, unless commands are queued (see sleepUntilWoken).
    static constexpr uint32_t ReaderWindowUs = 200;
    // Capacity of a send byte buffer kept for the next round at most.
    static constexpr size_t RetainedSendBytes = 1024 * 1024;

    struct SendCommand {
        // The packet, or null for a small one whose bytes are in the queue's byte buffer.
        _ENetPacket* packet = nullptr;
        size_t offset = 0;
        uint32_t size = 0;
        uint32_t flags = 0;
        uint64_t guid = UnassignedPeerGuid;
        uint8_t channel = 0;
        bool broadcast = false;
        bool reliable = true;
        Clock::time_point queued;
    };
    struct ConnectCommand {
        uint32_t host = 0;
        uint16_t port = 0;
        std::vector<uint8_t> password;
        uint32_t windowMs = 0;
        uint32_t timeoutMs = 0;
    };
    struct CloseCommand {
        uint64_t guid = UnassignedPeerGuid;
        bool notify = true;
    };
    // Connection requests and closes; sends have a queue of their own (applied before these:
    // a send queued after a close is refused at once, a send before it is out first).
    struct Command {
        enum class Kind : uint8_t { Connect, Close } kind = Kind::Connect;
        ConnectCommand connect;
        CloseCommand close;
    };

    // Wakes the network thread; called with `mutex` held (or by shutdown before the join).
    void wake();

    // ---- network thread, and a receive that finds the host free: under `hostMutex` ----
    static int interceptDatagram(_ENetHost* host, _ENetEvent* event);
    void run();
    // One round: the queued commands (with applyQueued), ENet's datagrams and events, the
    // deadlines; publishes what arrived. True when there was traffic.
    bool serviceRound(bool applyQueued);
    // The round of a receive that found nothing queued, when no other thread holds the host.
    // It leaves the queued commands to the network thread, which a send has woken already, so
    // that a frame's sends never turn into work for the thread that reads.
    void serviceFromReceiver();
    // How much is left of the window in which a reader that serviced the host has the socket
    // to itself; zero when none.
    Clock::duration readerRoundLeft() const;
    // The network thread's sleep: until a command is queued, a datagram arrives (unless a
    // reader services the host) or ENet's timers are due.
    void sleepUntilWoken();
    // Waits while sends are still being queued, so that a burst is taken whole.
    void waitForSendBurst() const;
    // Applies the queued commands; true when there were any.
    bool applyCommands();
    void applySend(SendCommand& command);
    // The transport's call when it frees a small packet sent: its block goes back to the pool.
    static void releaseSendBlock(_ENetPacket* packet);
    void applyConnect(ConnectCommand& command);
    void applyClose(const CloseCommand& command);
    void handleEvent(_ENetEvent& event);
    void handleConnect(_ENetPeer* peer, uint32_t data);
    void handleReceive(_ENetPeer* peer, uint8_t channel, _ENetPacket* packet);
    // The packet handed out for a received transport packet, which it takes over.
    static std::unique_ptr<PeerPacket> packetOf(_ENetPacket* packet, const Remote& remote);
    void handleHandshakeRequest(Remote& remote, std::span<const uint8_t> bytes);
    void handleHandshakeReply(Remote& remote, std::span<const uint8_t> bytes);
    void handleDisconnect(_ENetPeer* peer, uint32_t data);
    void checkDeadlines();
    void refuse(Remote& remote, uint8_t reason);
    void markConnected(Remote& remote, uint64_t guid);
    void beginClose(Remote& remote, bool notify);
    void forget(_ENetPeer* peer);
    void sendControl(_ENetPeer* peer, const std::vector<uint8_t>& bytes);
    void applyTimeout(Remote& remote);
    void closeAll(uint32_t blockMs);
    uint32_t connectedIncoming() const;

    // Packets and notices of one service round wait in the inbox and are handed to the
    // received queue together.
    void pushReceived(std::unique_ptr<PeerPacket> packet);
    void publishReceived();

    // ---- shared, under `mutex` ----
    void pushNotice(uint8_t id, const Remote& remote);
    void publishConnected(uint64_t guid, PeerAddress address);
    void unpublish(uint64_t guid);

    EnetLibrary library;
    const uint64_t myGuid;

    mutable std::mutex mutex;
    std::deque<Command> commands;
    std::vector<SendCommand> sends;
    // The bytes of the small packets in `sends`.
    std::vector<uint8_t> sendBytes;
    size_t queuedSendBytes = 0;
    std::deque<std::unique_ptr<PeerPacket>> received;
    // Whether `received` may hold packets (set under `mutex`, cleared under it when taken).
    std::atomic<bool> receivedWaiting{false};
    // Bytes of the packets in `received` and `delivering` (written under the lock that guards
    // the queue they leave or enter; read by the network thread without one).
    std::atomic<size_t> queuedReceivedBytes{0};
    // The receiving side takes the whole received queue at once and hands it out from here.
    std::mutex deliverMutex;
    std::deque<std::unique_ptr<PeerPacket>> delivering;
    std::unordered_map<uint64_t, PeerAddress> connected;
    std::vector<uint8_t> incomingPassword;

    std::atomic<bool> active{false};
    std::atomic<bool> stopping{false};
    std::atomic<uint32_t> shutdownBlockMs{0};
    std::atomic<uint32_t> timeoutMs{DefaultTimeoutMs};
    std::atomic<uint32_t> unreliableTimeoutMs{0};
    std::atomic<uint32_t> maxIncoming{0};
    std::atomic<bool> occasionalPing{false};
    std::atomic<uint16_t> boundPort{0};
    // Written to wake the network thread; opened by startup before the thread starts, closed
    // under `mutex` after it ended.
    int wakeFd = -1;
    // Set by wake; the network thread clears it when it takes the commands.
    std::atomic<bool> pendingCommands{false};
    // Sends ever queued (counted by send under `mutex`), and that count when the network thread
    // last took the queue.
    std::atomic<uint32_t> sendsQueued{0};
    uint32_t sendsSeen = 0;
    // When a reader last serviced the host (steady clock ticks).
    std::atomic<int64_t> readerRoundAt{0};
    // False while the network thread sleeps or is about to (then a wake writes wakeFd).
    std::atomic<bool> awake{true};
    uint32_t maxConnections = 0;

    std::atomic<uint64_t> refusedPackets{0};
    std::atomic<uint64_t> refusedSends{0};
    std::atomic<uint64_t> expiredUnreliable{0};
    std::atomic<uint64_t> refusedConnections{0};

    // Held by whichever thread services the ENet host; guards it and everything below.
    std::mutex hostMutex;
    _ENetHost* host = nullptr;
    std::unordered_map<_ENetPeer*, std::unique_ptr<Remote>> remotes;
    std::unordered_map<uint64_t, Remote*> byGuid;
    uint32_t appliedTimeoutMs = 0;
    std::vector<std::unique_ptr<PeerPacket>> inbox;
    size_t inboxBytes = 0;
    // The send queue taken by the last round (kept for its capacity).
    std::vector<SendCommand> takenSends;
    std::vector<uint8_t> takenSendBytes;
    // The bytes of the small packets handed to the transport (freed by it under `hostMutex`).
    PacketBlockPool sendBlocks;
    std::thread thread;
};
