#pragma once

#include "platform/peer/EnetLibrary.h"
#include "platform/peer/PeerHandshake.h"
#include "platform/peer/RakPeer.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

// A bare ENet client with no layer of ours, for tests that play a foreign or hostile system
// against the peer on 127.0.0.1. Single-threaded: everything runs in the calling thread.
class RawEnetClient {
public:
    struct Received {
        uint8_t channel = 0;
        std::vector<uint8_t> bytes;
    };

    RawEnetClient() { host = enet_host_create(nullptr, 1, RakPeer::TransportChannels, 0, 0); }
    ~RawEnetClient() {
        if (host != nullptr) {
            enet_host_destroy(host);
        }
    }
    RawEnetClient(const RawEnetClient&) = delete;
    RawEnetClient& operator=(const RawEnetClient&) = delete;

    // Opens the transport connection only; true once ENet reports it up.
    bool connect(uint16_t port, size_t channels = RakPeer::TransportChannels,
                 uint32_t data = PeerHandshake::Magic) {
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        peer = enet_host_connect(host, &address, channels, data);
        if (peer == nullptr) {
            return false;
        }
        return serviceUntil([&] { return connected; });
    }

    // Transport connection plus a handshake request with this id and password; true once
    // the peer accepted.
    bool join(uint16_t port, uint64_t id, std::span<const uint8_t> password) {
        if (!connect(port)) {
            return false;
        }
        send(RakPeer::HandshakeChannel, PeerHandshake::writeRequest(id, password));
        PeerHandshake::ReplyMessage reply;
        const bool answered = serviceUntil(
            [&] { return !received.empty() && PeerHandshake::readReply(received.back().bytes, reply); });
        return answered && reply.kind == PeerHandshake::Reply::Accepted;
    }

    void send(uint8_t channel, std::span<const uint8_t> bytes, uint32_t flags = ENET_PACKET_FLAG_RELIABLE) {
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
        if (enet_peer_send(peer, channel, packet) != 0) {
            enet_packet_destroy(packet);
        }
        enet_host_flush(host);
    }

    // Services ENet until the predicate holds or the time is up.
    template <typename Predicate>
    bool serviceUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            service(5);
        }
        return true;
    }

    void service(uint32_t waitMs) {
        ENetEvent event;
        int result = enet_host_service(host, &event, waitMs);
        while (result > 0) {
            switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                connected = true;
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                disconnected = true;
                disconnectData = event.data;
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                received.push_back(
                    {event.channelID, std::vector<uint8_t>(event.packet->data,
                                                           event.packet->data + event.packet->dataLength)});
                enet_packet_destroy(event.packet);
                break;
            default:
                break;
            }
            result = enet_host_check_events(host, &event);
        }
    }

    // Ends the connection in order, with this data in the other side's disconnect event.
    void disconnect(uint32_t data) {
        enet_peer_disconnect(peer, data);
        enet_host_flush(host);
    }

    // Drops the connection without telling the other side, as a crashed program would.
    void vanish() {
        enet_host_destroy(host);
        host = nullptr;
        peer = nullptr;
    }

    bool connected = false;
    bool disconnected = false;
    uint32_t disconnectData = 0;
    std::vector<Received> received;

private:
    EnetLibrary library;
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
};
