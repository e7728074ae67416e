/*
 * Carries messages between one server and its clients entirely in memory. A send copies the bytes
 * into the receiver's queue and into a log kept per receiver, and nothing is handled until that
 * receiver calls receive(), so a test decides when each side runs. Both ends and their send
 * interfaces hold a reference to the same network object, which must outlive them. Call init()
 * before connect(), since it creates the interface that connect() sends through.
 */
#pragma once

// In-process stand-in for a transport: a server and any number of clients exchange their
// messages as bytes through per-peer queues, with the real message readers on both sides.
// Test-only.

#include "net/EGameMessage.h"
#include "net/NetworkClient.h"
#include "net/NetworkSendInterface.h"
#include "net/NetworkServer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The channel and the reliable flag are only recorded for tests to look at: unreliable packets are
// neither dropped nor reordered here.
struct LoopbackPacket {
    uint64_t from = 0;
    Bytes bytes;
    int32_t channel = 0;
    bool reliable = true;
};

// Every packet sent, and the queue of each receiver.
class LoopbackNetwork {
public:
    void deliver(uint64_t from, uint64_t to, const uint8_t* data, uint32_t size, int32_t channel,
                 bool reliable) {
        LoopbackPacket packet{from, Bytes(data, data + size), channel, reliable};
        // The log takes its copy first, because the next line moves the packet's bytes away.
        sent[to].push_back(packet);
        queues[to].push_back(std::move(packet));
    }

    // Hands over the oldest packet waiting for `to`; on an empty queue it returns false and leaves
    // `packet` as it was.
    bool take(uint64_t to, LoopbackPacket& packet) {
        auto& queue = queues[to];
        if (queue.empty()) {
            return false;
        }
        packet = std::move(queue.front());
        queue.pop_front();
        return true;
    }

    // Ids of the packets that were sent to `to`, in order.
    std::vector<uint8_t> idsSentTo(uint64_t to) const {
        std::vector<uint8_t> ids;
        const auto found = sent.find(to);
        if (found != sent.end()) {
            for (const LoopbackPacket& packet : found->second) {
                // An empty message is listed as 0, so it looks the same as one whose id byte is 0;
                // sentTo leaves empty messages out.
                ids.push_back(packet.bytes.empty() ? 0 : packet.bytes[0]);
            }
        }
        return ids;
    }

    std::vector<LoopbackPacket> sentTo(uint64_t to, uint8_t id) const {
        std::vector<LoopbackPacket> out;
        const auto found = sent.find(to);
        if (found != sent.end()) {
            for (const LoopbackPacket& packet : found->second) {
                if (!packet.bytes.empty() && packet.bytes[0] == id) {
                    out.push_back(packet);
                }
            }
        }
        return out;
    }

    // Forgets the log only; packets still queued are delivered as before.
    void clearLog() { sent.clear(); }

    // The largest message a send takes, as a transport's limit.
    uint32_t maxMessageBytes = 1u << 20;
    // The next `count` sends of messages with that id to `to` are refused, as by a transport
    // whose queue for that peer is full.
    void refuseNext(uint64_t to, uint8_t messageId, int count) { refusals[{to, messageId}] = count; }
    // Asking uses up a refusal: after refuseNext(7, id, 2) two matching sends fail, taking the
    // count from 2 to 0, and the third goes through. An empty message has no id byte to match, so
    // it is never refused.
    bool refuses(uint64_t to, const uint8_t* data, uint32_t size) {
        if (size == 0) {
            return false;
        }
        auto found = refusals.find({to, data[0]});
        if (found == refusals.end() || found->second <= 0) {
            return false;
        }
        --found->second;
        return true;
    }

private:
    std::map<uint64_t, std::deque<LoopbackPacket>> queues;
    std::map<uint64_t, std::vector<LoopbackPacket>> sent;
    std::map<std::pair<uint64_t, uint8_t>, int> refusals;
};

class LoopbackSend : public NetworkSendInterface {
public:
    LoopbackSend(LoopbackNetwork& network, uint64_t ownId) : network(network), ownId(ownId) {}

    bool send(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel) override {
        // The size is tested first, so an oversized message does not use up a refusal. A message
        // of exactly maxMessageBytes passes. A failed send is neither counted nor logged.
        if (size > network.maxMessageBytes || network.refuses(peerId, data, size)) {
            return false;
        }
        countSent(size);
        network.deliver(ownId, peerId, data, size, channel, true);
        return true;
    }
    bool sendUnreliable(uint64_t peerId, const uint8_t* data, uint32_t size, int32_t channel, bool) override {
        if (size > network.maxMessageBytes || network.refuses(peerId, data, size)) {
            return false;
        }
        countSent(size);
        network.deliver(ownId, peerId, data, size, channel, false);
        return true;
    }

    uint32_t getMaxMessageBytes() const override { return network.maxMessageBytes; }

private:
    LoopbackNetwork& network;
    uint64_t ownId;
};

class LoopbackServer : public NetworkServer {
public:
    // Clients need ids other than this one, as queues are told apart by id alone.
    static constexpr uint64_t Id = 1;

    explicit LoopbackServer(LoopbackNetwork& network) : network(network) {}

    void init() override {
        sendInterface = std::make_shared<LoopbackSend>(network, Id);
        NetworkServer::init();
    }
    // Both arguments are ignored, as no port is opened.
    bool listen(int32_t, const std::string&) override {
        listening = true;
        return true;
    }
    void receive() override {
        LoopbackPacket packet;
        // Each packet leaves the queue before it is handled, so a handler may send; anything it
        // queues for this same receiver is handled in this call too.
        while (network.take(Id, packet)) {
            handlePacket(packet.from, packet.bytes.data(), packet.bytes.size());
        }
    }

private:
    LoopbackNetwork& network;
};

class LoopbackClient : public NetworkClient {
public:
    LoopbackClient(LoopbackNetwork& network, uint64_t id) : network(network), id(id) {}

    void init(bool isHost) override {
        sendInterface = std::make_shared<LoopbackSend>(network, id);
        NetworkClient::init(isHost);
    }
    // Connects at once, as a transport does when the server accepts: the world request.
    void connect() {
        state = Connecting;
        serverId = LoopbackServer::Id;
        const uint8_t request = MSG_WORLD_REQUEST;
        sendInterface->send(serverId, &request, 1, ClientControlChannel);
    }
    // Changes the state only: the server gets no message, and packets already queued stay there
    // for the next receive().
    void disconnect() override { state = Disconnected; }
    void receive(bool) override {
        LoopbackPacket packet;
        while (network.take(id, packet)) {
            handlePacket(packet.bytes.data(), packet.bytes.size());
        }
    }
    uint64_t getOwnId() override { return id; }
    uint64_t getServerId() override { return serverId; }

private:
    LoopbackNetwork& network;
    uint64_t id;
    uint64_t serverId = 0;
};
