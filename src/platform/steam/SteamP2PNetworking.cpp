#include "platform/steam/SteamP2PNetworking.h"

#include "platform/steam/SteamP2PHub.h"

#include <algorithm>
#include <cstring>

namespace {

bool isReliable(EP2PSend type) {
    return type == k_EP2PSendReliable || type == k_EP2PSendReliableWithBuffering;
}

bool isKnownType(EP2PSend type) {
    return type >= k_EP2PSendUnreliable && type <= k_EP2PSendReliableWithBuffering;
}

} // namespace

SteamP2PNetworking::SteamP2PNetworking(uint64_t ownId, PostCallback postCallback)
    : own(ownId), post(std::move(postCallback)), hub(SteamP2PHub::acquire()) {
    hub->attach(this);
}

SteamP2PNetworking::~SteamP2PNetworking() {
    std::vector<uint64_t> remotes;
    {
        std::lock_guard lock(mutex);
        for (const auto& [id, session] : sessions) {
            if (id != own) {
                remotes.push_back(id);
            }
        }
        sessions.clear();
    }
    // Leave the directory first: nothing is delivered to this object any more.
    hub->detach(this);
    for (uint64_t remote : remotes) {
        hub->closeSession(own, remote, k_EP2PSessionErrorDestinationNotLoggedIn);
    }
}

uint16_t SteamP2PNetworking::loopbackPort() const {
    return hub->port();
}

bool SteamP2PNetworking::enqueueLocked(Packet&& packet) {
    if (queuedPackets >= kMaxQueuedPackets || queuedBytes + packet.bytes.size() > kMaxQueuedBytes) {
        return false;
    }
    queuedPackets += 1;
    queuedBytes += packet.bytes.size();
    const int channel = packet.channel;
    queues[std::size_t(channel)].push_back(std::move(packet));
    return true;
}

void SteamP2PNetworking::releaseHeldLocked(Session& session) {
    for (Packet& packet : session.held) {
        if (!enqueueLocked(std::move(packet))) {
            dropped.fetch_add(1, std::memory_order_relaxed);
        }
    }
    session.held.clear();
    session.heldBytes = 0;
    if (session.requested) {
        session.requested = false;
        --pendingRequests;
    }
}

SteamP2PNetworking::Delivery SteamP2PNetworking::deliver(uint64_t from, int channel, const uint8_t* data,
                                                         std::size_t size, bool reliable) {
    if (channel < 0 || channel >= k_nP2PChannels || data == nullptr || size == 0 ||
        size > (reliable ? k_cbMaxP2PReliablePacket : k_cbMaxP2PUnreliablePacket)) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return Delivery::Dropped;
    }
    bool postRequest = false;
    Delivery result = Delivery::Queued;
    {
        std::lock_guard lock(mutex);
        Packet packet{from, channel, std::vector<uint8_t>(data, data + size)};
        auto it = sessions.find(from);
        if (from == own || (it != sessions.end() && it->second.accepted)) {
            if (!enqueueLocked(std::move(packet))) {
                result = reliable ? Delivery::Full : Delivery::Dropped;
            }
        } else {
            if (it == sessions.end()) {
                if (pendingRequests >= kMaxRequests) {
                    dropped.fetch_add(1, std::memory_order_relaxed);
                    return Delivery::Dropped;
                }
                it = sessions.emplace(from, Session{}).first;
                it->second.requested = true;
                ++pendingRequests;
                postRequest = true;
            }
            Session& session = it->second;
            if (session.held.size() >= kMaxHeldPackets || session.heldBytes + size > kMaxHeldBytes) {
                result = reliable ? Delivery::Full : Delivery::Dropped;
            } else {
                session.heldBytes += size;
                session.held.push_back(std::move(packet));
                result = Delivery::Held;
            }
        }
    }
    if (result == Delivery::Full || result == Delivery::Dropped) {
        dropped.fetch_add(1, std::memory_order_relaxed);
    }
    if (postRequest) {
        P2PSessionRequest_t request{};
        request.m_steamIDRemote = CSteamID(from);
        post(P2PSessionRequest_t::k_iCallback, &request, sizeof request);
    }
    return result;
}

void SteamP2PNetworking::remoteClosed(uint64_t from, EP2PSessionError error) {
    {
        std::lock_guard lock(mutex);
        auto it = sessions.find(from);
        if (it == sessions.end()) {
            return;
        }
        if (it->second.requested) {
            --pendingRequests;
        }
        sessions.erase(it);
    }
    P2PSessionConnectFail_t fail{};
    fail.m_steamIDRemote = CSteamID(from);
    fail.m_eP2PSessionError = error;
    post(P2PSessionConnectFail_t::k_iCallback, &fail, sizeof fail);
}

bool SteamP2PNetworking::SendP2PPacket(CSteamID steamIDRemote, const void* pubData, uint32_t cubData,
                                       EP2PSend eP2PSendType, int nChannel) {
    if (!steamIDRemote.IsValid() || pubData == nullptr || cubData == 0 || nChannel < 0 ||
        nChannel >= k_nP2PChannels || !isKnownType(eP2PSendType)) {
        return false;
    }
    const bool reliable = isReliable(eP2PSendType);
    if (cubData > (reliable ? k_cbMaxP2PReliablePacket : k_cbMaxP2PUnreliablePacket)) {
        return false;
    }
    const uint64_t remote = steamIDRemote.ConvertToUint64();
    const auto* bytes = static_cast<const uint8_t*>(pubData);
    if (remote == own) {
        const Delivery result = deliver(own, nChannel, bytes, cubData, reliable);
        return result == Delivery::Queued || (!reliable && result == Delivery::Dropped);
    }
    {
        // Sending to a user opens the session from this side and accepts theirs.
        std::lock_guard lock(mutex);
        Session& session = sessions[remote];
        session.accepted = true;
        releaseHeldLocked(session);
    }
    return hub->send(own, remote, nChannel, bytes, cubData, reliable);
}

bool SteamP2PNetworking::IsP2PPacketAvailable(uint32_t* pcubMsgSize, int nChannel) {
    if (nChannel < 0 || nChannel >= k_nP2PChannels) {
        return false;
    }
    std::lock_guard lock(mutex);
    const std::deque<Packet>& queue = queues[std::size_t(nChannel)];
    if (queue.empty()) {
        return false;
    }
    if (pcubMsgSize != nullptr) {
        *pcubMsgSize = uint32_t(queue.front().bytes.size());
    }
    return true;
}

bool SteamP2PNetworking::ReadP2PPacket(void* pubDest, uint32_t cubDest, uint32_t* pcubMsgSize,
                                       CSteamID* psteamIDRemote, int nChannel) {
    if (nChannel < 0 || nChannel >= k_nP2PChannels) {
        return false;
    }
    Packet packet;
    {
        std::lock_guard lock(mutex);
        std::deque<Packet>& queue = queues[std::size_t(nChannel)];
        if (queue.empty()) {
            return false;
        }
        packet = std::move(queue.front());
        queue.pop_front();
        queuedPackets -= 1;
        queuedBytes -= packet.bytes.size();
    }
    const uint32_t copied = std::min<uint32_t>(cubDest, uint32_t(packet.bytes.size()));
    if (copied > 0 && pubDest != nullptr) {
        std::memcpy(pubDest, packet.bytes.data(), copied);
    }
    if (pcubMsgSize != nullptr) {
        *pcubMsgSize = pubDest != nullptr ? copied : 0;
    }
    if (psteamIDRemote != nullptr) {
        *psteamIDRemote = CSteamID(packet.from);
    }
    return true;
}

bool SteamP2PNetworking::AcceptP2PSessionWithUser(CSteamID steamIDRemote) {
    if (!steamIDRemote.IsValid()) {
        return false;
    }
    std::lock_guard lock(mutex);
    Session& session = sessions[steamIDRemote.ConvertToUint64()];
    session.accepted = true;
    releaseHeldLocked(session);
    return true;
}

bool SteamP2PNetworking::CloseP2PSessionWithUser(CSteamID steamIDRemote) {
    const uint64_t remote = steamIDRemote.ConvertToUint64();
    if (remote == own) {
        return true;
    }
    {
        std::lock_guard lock(mutex);
        auto it = sessions.find(remote);
        if (it == sessions.end()) {
            return false;
        }
        if (it->second.requested) {
            --pendingRequests;
        }
        sessions.erase(it);
        for (std::deque<Packet>& queue : queues) {
            for (auto packet = queue.begin(); packet != queue.end();) {
                if (packet->from == remote) {
                    queuedPackets -= 1;
                    queuedBytes -= packet->bytes.size();
                    packet = queue.erase(packet);
                } else {
                    ++packet;
                }
            }
        }
    }
    hub->closeSession(own, remote, k_EP2PSessionErrorTimeout);
    return true;
}

bool SteamP2PNetworking::GetP2PSessionState(CSteamID steamIDRemote, P2PSessionState_t* pConnectionState) {
    const uint64_t remote = steamIDRemote.ConvertToUint64();
    bool accepted = remote == own;
    {
        std::lock_guard lock(mutex);
        auto it = sessions.find(remote);
        if (it == sessions.end() && remote != own) {
            return false;
        }
        if (it != sessions.end()) {
            accepted = it->second.accepted;
        }
    }
    if (pConnectionState == nullptr) {
        return true;
    }
    P2PSessionState_t state{};
    const SteamP2PHub::LinkState link =
        remote == own ? SteamP2PHub::LinkState{true, false, 0, 0, 0} : hub->linkState(own, remote);
    state.m_bConnectionActive = accepted && link.active ? 1 : 0;
    state.m_bConnecting = link.connecting ? 1 : 0;
    state.m_nBytesQueuedForSend = int32_t(link.queuedBytes);
    state.m_nPacketsQueuedForSend = int32_t(link.queuedPackets);
    state.m_nRemoteIP = 0x7F000001u;
    state.m_nRemotePort = link.port;
    *pConnectionState = state;
    return true;
}
