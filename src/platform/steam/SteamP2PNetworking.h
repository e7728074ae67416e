#pragma once

#include "platform/steam/ISteamNetworking.h"
#include "platform/steam/SteamCallbacks.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class SteamP2PHub;

// The peer-to-peer networking of one local user of the Steam stand-in. Received packets wait
// in one queue per channel; packets of a user without an accepted session are held until
// AcceptP2PSessionWithUser. Packets to oneself go straight into the own queues, packets to
// another user of this process are handed over directly, and packets to a user of another
// process travel over the process's loopback link (SteamP2PHub).
//
// Everything is bounded: at most kMaxQueuedPackets / kMaxQueuedBytes wait in the queues, at
// most kMaxHeldPackets / kMaxHeldBytes per user are held, and at most kMaxRequests users wait
// for acceptance. What does not fit is dropped and counted; a reliable packet that does not
// fit makes the send fail (same process) or cuts the link to the sender (other process).
class SteamP2PNetworking final : public ISteamNetworking {
public:
    static constexpr std::size_t kMaxQueuedPackets = 32768;
    static constexpr std::size_t kMaxQueuedBytes = 64u << 20;
    // Enough for what a user sends before the other side accepts, a large reliable packet
    // included.
    static constexpr std::size_t kMaxHeldPackets = 256;
    static constexpr std::size_t kMaxHeldBytes = 2u << 20;
    static constexpr std::size_t kMaxRequests = 64;

    // Queues a callback record of the owning stand-in (any thread): id, bytes, size.
    using PostCallback = std::function<void(int, const void*, std::size_t)>;

    SteamP2PNetworking(uint64_t ownId, PostCallback post);
    // Ends every session (the remote users get P2PSessionConnectFail_t) and leaves the hub.
    ~SteamP2PNetworking() override;
    SteamP2PNetworking(const SteamP2PNetworking&) = delete;
    SteamP2PNetworking& operator=(const SteamP2PNetworking&) = delete;

    uint64_t ownId() const { return own; }

    bool SendP2PPacket(CSteamID steamIDRemote, const void* pubData, uint32_t cubData, EP2PSend eP2PSendType,
                       int nChannel = 0) override;
    bool IsP2PPacketAvailable(uint32_t* pcubMsgSize, int nChannel = 0) override;
    bool ReadP2PPacket(void* pubDest, uint32_t cubDest, uint32_t* pcubMsgSize, CSteamID* psteamIDRemote,
                       int nChannel = 0) override;
    bool AcceptP2PSessionWithUser(CSteamID steamIDRemote) override;
    bool CloseP2PSessionWithUser(CSteamID steamIDRemote) override;
    bool GetP2PSessionState(CSteamID steamIDRemote, P2PSessionState_t* pConnectionState) override;

    // Called by the hub (any thread) for a packet of `from`.
    enum class Delivery { Queued, Held, Dropped, Full };
    Delivery deliver(uint64_t from, int channel, const uint8_t* data, std::size_t size, bool reliable);
    // Called by the hub: `from` ended the session, went away or cannot be reached. Posts
    // P2PSessionConnectFail_t when there was a session with it; packets already queued stay.
    void remoteClosed(uint64_t from, EP2PSessionError error);

    // Packets dropped because a queue, a held list or the request list was full.
    uint64_t droppedPackets() const { return dropped.load(std::memory_order_relaxed); }
    // The loopback port other processes reach this user on; 0 when there is no loopback link.
    uint16_t loopbackPort() const;

private:
    struct Packet {
        uint64_t from = 0;
        int channel = 0;
        std::vector<uint8_t> bytes;
    };
    struct Session {
        bool accepted = false;
        bool requested = false;
        std::deque<Packet> held;
        std::size_t heldBytes = 0;
    };

    // With the mutex held: into the channel queue when there is room.
    bool enqueueLocked(Packet&& packet);
    void releaseHeldLocked(Session& session);

    const uint64_t own;
    const PostCallback post;
    std::shared_ptr<SteamP2PHub> hub;

    mutable std::mutex mutex;
    std::array<std::deque<Packet>, k_nP2PChannels> queues;
    std::size_t queuedPackets = 0;
    std::size_t queuedBytes = 0;
    std::unordered_map<uint64_t, Session> sessions;
    std::size_t pendingRequests = 0;
    std::atomic<uint64_t> dropped{0};
};
