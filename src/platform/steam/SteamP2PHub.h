#pragma once

#include "platform/peer/EnetLibrary.h"
#include "platform/steam/ISteamNetworking.h"
#include "platform/steam/SteamP2PRendezvous.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

class SteamP2PNetworking;
struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

// Carries the peer-to-peer packets of the process's Steam stand-in users. Users of this
// process get their packets handed over directly. Users of other processes are reached over
// ENet on 127.0.0.1: the hub listens on one loopback port (published for every local user in
// the rendezvous folder) and keeps one ENet link per pair of users, run by its own thread.
//
// A link starts with a greeting on the control channel (k_nP2PChannels): 22 bytes, "BWP2",
// version 1, kind (1 hello, 2 welcome, 3 refused), the sender's and the receiver's Steam ids
// (u64 little-endian each). The side that connects says hello naming the user it wants; the
// other side welcomes it when that user lives in its process, else refuses. Packets then go on
// ENet channels 0-7 (the Steam channels), reliable or unreliable-sequenced. A session ends
// with an ENet disconnect whose data is the EP2PSessionError the other side reports; a link
// lost without one (a timeout, data 0) leaves the session to another link of the pair if any.
//
// Everything from the socket is checked: links without a greeting within 3 s, a bad greeting,
// packets before the greeting, on an unknown channel or over the size limits are refused and
// counted; a sender that overflows the receiver's queue with reliable packets is cut off.
class SteamP2PHub {
public:
    // The process's hub, made on first use; it lives while an endpoint holds it.
    static std::shared_ptr<SteamP2PHub> acquire();

    SteamP2PHub();
    ~SteamP2PHub();
    SteamP2PHub(const SteamP2PHub&) = delete;
    SteamP2PHub& operator=(const SteamP2PHub&) = delete;

    // An endpoint joins (publishes its id) or leaves the directory.
    void attach(SteamP2PNetworking* endpoint);
    void detach(SteamP2PNetworking* endpoint);

    // A packet from the local user `from` to `to`. False when it was refused: a reliable
    // packet for a receiver of this process whose queue is full, or more waiting for a link
    // than fits. A user nobody can find is reported to `from` with P2PSessionConnectFail_t.
    bool send(uint64_t from, uint64_t to, int channel, const uint8_t* data, uint32_t size, bool reliable);
    // `from` ended its session with `to`: `to` gets P2PSessionConnectFail_t with `error`.
    void closeSession(uint64_t from, uint64_t to, EP2PSessionError error);

    struct LinkState {
        bool active = false;
        bool connecting = false;
        uint32_t queuedBytes = 0;
        uint32_t queuedPackets = 0;
        uint16_t port = 0;
    };
    LinkState linkState(uint64_t from, uint64_t to);

    // The loopback port; 0 when the hub could not open one (users of this process still talk).
    uint16_t port() const { return listenPort; }

    struct Stats {
        uint64_t refusedPackets = 0;   // before the greeting, unknown channel, wrong size
        uint64_t refusedGreetings = 0; // malformed, unknown user, or too late
        uint64_t cutOffLinks = 0;      // overflowed a receiver with reliable packets
    };
    Stats stats() const;

    // Largest ENet packet the hub accepts: a reliable P2P packet.
    static constexpr std::size_t kMaxLinkPacket = k_cbMaxP2PReliablePacket;
    // Packets waiting for a link to be set up.
    static constexpr std::size_t kMaxPendingPackets = 1024;
    static constexpr std::size_t kMaxPendingBytes = 8u << 20;
    static constexpr std::size_t kMaxLinks = 256;
    static constexpr std::chrono::milliseconds kGreetingTimeout{3000};

private:
    struct Pending {
        int channel = 0;
        bool reliable = false;
        std::vector<uint8_t> bytes;
    };
    struct Link {
        uint64_t localId = 0;
        uint64_t remoteId = 0;
        _ENetPeer* peer = nullptr;
        bool outgoing = false;
        bool established = false;
        bool closing = false;
        std::chrono::steady_clock::time_point deadline;
        std::deque<Pending> pending;
        std::size_t pendingBytes = 0;
    };

    void run();
    void handleEvent(_ENetEvent& event);
    void handleGreeting(Link& link, const uint8_t* data, std::size_t size);
    void handleData(Link& link, int channel, const uint8_t* data, std::size_t size, bool reliable);
    void linkEnded(Link& link, uint32_t reason);
    void sendGreeting(Link& link, uint8_t kind);
    bool sendOnLink(Link& link, int channel, const uint8_t* data, std::size_t size, bool reliable);
    void disconnectLink(Link& link, uint32_t reason);
    Link* findLink(uint64_t localId, uint64_t remoteId, bool establishedOnly);
    void removeLink(Link* link);
    // Drops closing links whose peer is already reset (no disconnect event will come).
    void sweepLinks();
    SteamP2PNetworking* endpoint(uint64_t id) const;

    EnetLibrary library;
    mutable std::mutex mutex;
    std::unordered_map<uint64_t, SteamP2PNetworking*> endpoints;
    std::vector<std::unique_ptr<Link>> links;
    std::optional<SteamP2PRendezvous> rendezvous;
    _ENetHost* host = nullptr;
    uint16_t listenPort = 0;
    Stats counters;
    std::atomic<bool> stopping{false};
    std::thread worker;
};
