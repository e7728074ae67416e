#include "platform/steam/SteamP2PHub.h"

#include "platform/steam/SteamP2PNetworking.h"

#include <enet/enet.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kGreetingSize = 22;
constexpr uint8_t kGreetingVersion = 1;
constexpr uint8_t kHello = 1;
constexpr uint8_t kWelcome = 2;
constexpr uint8_t kRefused = 3;
// ENet channel of the greeting; the Steam channels come first.
constexpr int kControlChannel = k_nP2PChannels;
constexpr std::size_t kEnetChannels = k_nP2PChannels + 1;
// Peer timeout on loopback: a process that ends without a word is noticed within seconds.
constexpr enet_uint32 kTimeoutMinimumMs = 3000;
constexpr enet_uint32 kTimeoutMaximumMs = 6000;
// Loopback does not congest: ENet's throttle would only drop unreliable packets at random.
void keepEveryPacket(ENetPeer* peer) {
    enet_peer_timeout(peer, 0, kTimeoutMinimumMs, kTimeoutMaximumMs);
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE,
                                 0);
}

// How long the hub waits for the socket between its rounds.
constexpr enet_uint32 kWaitMs = 5;

void putU64(uint8_t* at, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        at[i] = uint8_t(value >> (8 * i));
    }
}

uint64_t getU64(const uint8_t* at) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value |= uint64_t(at[i]) << (8 * i);
    }
    return value;
}

EP2PSessionError errorFromReason(uint32_t reason) {
    if (reason == k_EP2PSessionErrorDestinationNotLoggedIn || reason == k_EP2PSessionErrorNotRunningApp) {
        return EP2PSessionError(reason);
    }
    return k_EP2PSessionErrorTimeout;
}

std::mutex hubMutex;
std::weak_ptr<SteamP2PHub> hubInstance;

} // namespace

std::shared_ptr<SteamP2PHub> SteamP2PHub::acquire() {
    std::lock_guard lock(hubMutex);
    std::shared_ptr<SteamP2PHub> hub = hubInstance.lock();
    if (!hub) {
        hub = std::make_shared<SteamP2PHub>();
        hubInstance = hub;
    }
    return hub;
}

SteamP2PHub::SteamP2PHub() {
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = 0;
    host = enet_host_create(&address, kMaxLinks, kEnetChannels, 0, 0);
    if (host == nullptr) {
        return;
    }
    host->maximumPacketSize = kMaxLinkPacket;
    // Room for a burst of fragments (a 1 MiB message is ~900 datagrams); the system may cap it.
    enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, 4 << 20);
    enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, 4 << 20);
    ENetAddress bound{};
    if (enet_socket_get_address(host->socket, &bound) != 0 || bound.port == 0) {
        enet_host_destroy(host);
        host = nullptr;
        return;
    }
    listenPort = bound.port;
    rendezvous.emplace(SteamP2PRendezvous::defaultFolder());
    if (!rendezvous->open()) {
        rendezvous.reset();
    }
    worker = std::thread([this] { run(); });
}

SteamP2PHub::~SteamP2PHub() {
    stopping.store(true);
    if (worker.joinable()) {
        worker.join();
    }
    if (host == nullptr) {
        return;
    }
    // Let the disconnects (and what was queued before them) go out before the socket closes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        bool open = false;
        for (std::size_t i = 0; i < host->peerCount; ++i) {
            const ENetPeerState state = host->peers[i].state;
            if (state != ENET_PEER_STATE_DISCONNECTED && state != ENET_PEER_STATE_ZOMBIE) {
                open = true;
            }
        }
        if (!open) {
            break;
        }
        ENetEvent event;
        while (enet_host_service(host, &event, 5) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
            }
        }
    }
    for (std::size_t i = 0; i < host->peerCount; ++i) {
        if (host->peers[i].state != ENET_PEER_STATE_DISCONNECTED) {
            enet_peer_disconnect_now(&host->peers[i], k_EP2PSessionErrorDestinationNotLoggedIn);
        }
    }
    enet_host_flush(host);
    enet_host_destroy(host);
}

void SteamP2PHub::attach(SteamP2PNetworking* endpoint) {
    std::lock_guard lock(mutex);
    endpoints[endpoint->ownId()] = endpoint;
    if (rendezvous && listenPort != 0) {
        rendezvous->publish(endpoint->ownId(), listenPort);
    }
}

void SteamP2PHub::detach(SteamP2PNetworking* endpoint) {
    std::lock_guard lock(mutex);
    auto it = endpoints.find(endpoint->ownId());
    if (it != endpoints.end() && it->second == endpoint) {
        endpoints.erase(it);
        if (rendezvous && listenPort != 0) {
            rendezvous->withdraw(endpoint->ownId(), listenPort);
        }
    }
}

SteamP2PNetworking* SteamP2PHub::endpoint(uint64_t id) const {
    auto it = endpoints.find(id);
    return it == endpoints.end() ? nullptr : it->second;
}

SteamP2PHub::Link* SteamP2PHub::findLink(uint64_t localId, uint64_t remoteId, bool establishedOnly) {
    Link* found = nullptr;
    for (const std::unique_ptr<Link>& link : links) {
        if (link->closing || link->localId != localId || link->remoteId != remoteId) {
            continue;
        }
        if (link->established) {
            return link.get();
        }
        if (!establishedOnly && found == nullptr) {
            found = link.get();
        }
    }
    return found;
}

void SteamP2PHub::removeLink(Link* link) {
    if (link->peer != nullptr && link->peer->data == link) {
        link->peer->data = nullptr;
    }
    std::erase_if(links, [link](const std::unique_ptr<Link>& each) { return each.get() == link; });
}

bool SteamP2PHub::sendOnLink(Link& link, int channel, const uint8_t* data, std::size_t size, bool reliable) {
    ENetPacket* packet = enet_packet_create(data, size, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (packet == nullptr) {
        return false;
    }
    if (enet_peer_send(link.peer, enet_uint8(channel), packet) != 0) {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

void SteamP2PHub::sendGreeting(Link& link, uint8_t kind) {
    uint8_t greeting[kGreetingSize];
    std::memcpy(greeting, "BWP2", 4);
    greeting[4] = kGreetingVersion;
    greeting[5] = kind;
    putU64(greeting + 6, link.localId);
    putU64(greeting + 14, link.remoteId);
    sendOnLink(link, kControlChannel, greeting, sizeof greeting, true);
}

void SteamP2PHub::disconnectLink(Link& link, uint32_t reason) {
    link.closing = true;
    link.pending.clear();
    link.pendingBytes = 0;
    if (link.peer != nullptr) {
        enet_peer_disconnect_later(link.peer, reason);
    }
}

bool SteamP2PHub::send(uint64_t from, uint64_t to, int channel, const uint8_t* data, uint32_t size,
                       bool reliable) {
    std::unique_lock lock(mutex);
    if (SteamP2PNetworking* receiver = endpoint(to)) {
        const SteamP2PNetworking::Delivery result = receiver->deliver(from, channel, data, size, reliable);
        return result != SteamP2PNetworking::Delivery::Full;
    }
    SteamP2PNetworking* sender = endpoint(from);
    if (host == nullptr) {
        lock.unlock();
        if (sender != nullptr) {
            sender->remoteClosed(to, k_EP2PSessionErrorNotRunningApp);
        }
        return true;
    }
    Link* link = findLink(from, to, false);
    if (link != nullptr && link->established) {
        const bool sent = sendOnLink(*link, channel, data, size, reliable);
        enet_host_flush(host);
        return sent;
    }
    if (link == nullptr) {
        const std::optional<uint16_t> port = rendezvous ? rendezvous->lookup(to) : std::nullopt;
        if (!port) {
            if (sender != nullptr) {
                sender->remoteClosed(to, k_EP2PSessionErrorNotRunningApp);
            }
            return true;
        }
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = *port;
        ENetPeer* peer = enet_host_connect(host, &address, kEnetChannels, 0);
        if (peer == nullptr) {
            return false;
        }
        enet_peer_timeout(peer, 0, kTimeoutMinimumMs, kTimeoutMaximumMs);
        auto created = std::make_unique<Link>();
        created->localId = from;
        created->remoteId = to;
        created->peer = peer;
        created->outgoing = true;
        created->deadline = std::chrono::steady_clock::now() + kGreetingTimeout;
        peer->data = created.get();
        link = created.get();
        links.push_back(std::move(created));
        enet_host_flush(host);
    }
    if (link->pending.size() >= kMaxPendingPackets || link->pendingBytes + size > kMaxPendingBytes) {
        return !reliable;
    }
    link->pendingBytes += size;
    link->pending.push_back(Pending{channel, reliable, std::vector<uint8_t>(data, data + size)});
    return true;
}

void SteamP2PHub::closeSession(uint64_t from, uint64_t to, EP2PSessionError error) {
    std::lock_guard lock(mutex);
    if (SteamP2PNetworking* receiver = endpoint(to)) {
        receiver->remoteClosed(from, error);
    }
    for (const std::unique_ptr<Link>& link : links) {
        if (!link->closing && link->localId == from && link->remoteId == to) {
            disconnectLink(*link, error);
        }
    }
    if (host != nullptr) {
        enet_host_flush(host);
    }
}

SteamP2PHub::LinkState SteamP2PHub::linkState(uint64_t from, uint64_t to) {
    std::lock_guard lock(mutex);
    LinkState state;
    if (endpoint(to) != nullptr) {
        state.active = true;
        state.port = listenPort;
        return state;
    }
    if (Link* link = findLink(from, to, false)) {
        state.active = link->established;
        state.connecting = !link->established;
        state.queuedPackets = uint32_t(link->pending.size());
        state.queuedBytes = uint32_t(link->pendingBytes);
        state.port = link->peer != nullptr ? link->peer->address.port : 0;
    }
    return state;
}

SteamP2PHub::Stats SteamP2PHub::stats() const {
    std::lock_guard lock(mutex);
    return counters;
}

void SteamP2PHub::run() {
    while (!stopping.load()) {
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE | ENET_SOCKET_WAIT_INTERRUPT;
        enet_socket_wait(host->socket, &condition, kWaitMs);
        std::lock_guard lock(mutex);
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0) {
            handleEvent(event);
        }
        const auto now = std::chrono::steady_clock::now();
        for (const std::unique_ptr<Link>& link : links) {
            if (!link->established && !link->closing && now > link->deadline) {
                if (!link->outgoing) {
                    counters.refusedGreetings += 1;
                }
                disconnectLink(*link, k_EP2PSessionErrorNotRunningApp);
                if (link->outgoing) {
                    if (SteamP2PNetworking* local = endpoint(link->localId)) {
                        local->remoteClosed(link->remoteId, k_EP2PSessionErrorNotRunningApp);
                    }
                }
            }
        }
        sweepLinks();
        enet_host_flush(host);
    }
}

void SteamP2PHub::sweepLinks() {
    std::erase_if(links, [](const std::unique_ptr<Link>& link) {
        if (!link->closing || link->peer == nullptr || link->peer->state != ENET_PEER_STATE_DISCONNECTED) {
            return false;
        }
        if (link->peer->data == link.get()) {
            link->peer->data = nullptr;
        }
        return true;
    });
}

void SteamP2PHub::handleEvent(ENetEvent& event) {
    Link* link = event.peer != nullptr ? static_cast<Link*>(event.peer->data) : nullptr;
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
        if (link != nullptr && link->closing) {
            // The slot of a link that ended without a disconnect event was taken again.
            removeLink(link);
            link = nullptr;
        }
        keepEveryPacket(event.peer);
        if (link != nullptr && link->outgoing) {
            sendGreeting(*link, kHello);
        } else if (link == nullptr) {
            auto created = std::make_unique<Link>();
            created->peer = event.peer;
            created->deadline = std::chrono::steady_clock::now() + kGreetingTimeout;
            event.peer->data = created.get();
            links.push_back(std::move(created));
        }
        break;
    case ENET_EVENT_TYPE_RECEIVE: {
        const bool reliable = (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
        if (link == nullptr || link->closing) {
            counters.refusedPackets += 1;
        } else if (event.channelID == kControlChannel) {
            handleGreeting(*link, event.packet->data, event.packet->dataLength);
        } else {
            handleData(*link, event.channelID, event.packet->data, event.packet->dataLength, reliable);
        }
        enet_packet_destroy(event.packet);
        break;
    }
    case ENET_EVENT_TYPE_DISCONNECT:
        if (link != nullptr) {
            linkEnded(*link, event.data);
            removeLink(link);
        }
        break;
    case ENET_EVENT_TYPE_NONE:
        break;
    }
}

void SteamP2PHub::handleGreeting(Link& link, const uint8_t* data, std::size_t size) {
    const bool wellFormed =
        size == kGreetingSize && std::memcmp(data, "BWP2", 4) == 0 && data[4] == kGreetingVersion;
    const uint8_t kind = wellFormed ? data[5] : 0;
    const uint64_t sender = wellFormed ? getU64(data + 6) : 0;
    const uint64_t receiver = wellFormed ? getU64(data + 14) : 0;
    if (!link.outgoing && !link.established && kind == kHello && sender != 0) {
        if (endpoint(receiver) != nullptr) {
            link.localId = receiver;
            link.remoteId = sender;
            link.established = true;
            sendGreeting(link, kWelcome);
            return;
        }
        counters.refusedGreetings += 1;
        link.localId = receiver;
        link.remoteId = sender;
        sendGreeting(link, kRefused);
        disconnectLink(link, k_EP2PSessionErrorNotRunningApp);
        return;
    }
    if (link.outgoing && !link.established && (kind == kWelcome || kind == kRefused) &&
        sender == link.remoteId && receiver == link.localId) {
        if (kind == kWelcome) {
            link.established = true;
            for (Pending& pending : link.pending) {
                sendOnLink(link, pending.channel, pending.bytes.data(), pending.bytes.size(),
                           pending.reliable);
            }
            link.pending.clear();
            link.pendingBytes = 0;
            return;
        }
        disconnectLink(link, k_EP2PSessionErrorNotRunningApp);
        if (SteamP2PNetworking* local = endpoint(link.localId)) {
            local->remoteClosed(link.remoteId, k_EP2PSessionErrorNotRunningApp);
        }
        return;
    }
    // Anything else on the control channel breaks the protocol: the link ends.
    counters.refusedGreetings += 1;
    const bool report = link.established || link.outgoing;
    disconnectLink(link, k_EP2PSessionErrorTimeout);
    if (report) {
        if (SteamP2PNetworking* local = endpoint(link.localId)) {
            local->remoteClosed(link.remoteId, k_EP2PSessionErrorTimeout);
        }
    }
}

void SteamP2PHub::handleData(Link& link, int channel, const uint8_t* data, std::size_t size, bool reliable) {
    if (!link.established || channel < 0 || channel >= k_nP2PChannels || size == 0 ||
        size > (reliable ? k_cbMaxP2PReliablePacket : k_cbMaxP2PUnreliablePacket)) {
        counters.refusedPackets += 1;
        return;
    }
    SteamP2PNetworking* local = endpoint(link.localId);
    if (local == nullptr) {
        counters.refusedPackets += 1;
        return;
    }
    if (local->deliver(link.remoteId, channel, data, size, reliable) == SteamP2PNetworking::Delivery::Full) {
        // A reliable packet is lost: the session cannot go on in order.
        counters.cutOffLinks += 1;
        disconnectLink(link, k_EP2PSessionErrorTimeout);
        local->remoteClosed(link.remoteId, k_EP2PSessionErrorTimeout);
    }
}

void SteamP2PHub::linkEnded(Link& link, uint32_t reason) {
    if (link.closing || !(link.established || link.outgoing)) {
        return;
    }
    // Another link of the same pair (both sides connected at once) keeps the session when this
    // one was lost without a word. A link the other side ended on purpose (the disconnect carries
    // its session error) ends the session whatever else is up: that side may already have linked
    // again for what it sends next, and that link may be welcomed here before this end arrives.
    const bool closedOnPurpose = reason != 0;
    for (const std::unique_ptr<Link>& other : links) {
        if (!closedOnPurpose && other.get() != &link && !other->closing && other->established &&
            other->localId == link.localId && other->remoteId == link.remoteId) {
            return;
        }
    }
    const EP2PSessionError error =
        link.outgoing && !link.established ? k_EP2PSessionErrorNotRunningApp : errorFromReason(reason);
    if (SteamP2PNetworking* local = endpoint(link.localId)) {
        local->remoteClosed(link.remoteId, error);
    }
}
