#include "platform/peer/RakPeer.h"

#include "support/RawEnetClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kPasswordText = "quillorbent";
const std::vector<uint8_t> kPassword(kPasswordText.begin(), kPasswordText.end());

struct Got {
    std::vector<uint8_t> bytes;
    uint64_t guid = 0;
    PeerAddress address;
    uint8_t id() const { return bytes.empty() ? 0 : bytes[0]; }
};

// A started peer and everything it has handed out so far.
class TestPeer {
public:
    explicit TestPeer(uint32_t maxConnections = 1, uint32_t maxIncoming = 0, uint32_t timeoutMs = 10000) {
        const SocketDescriptor descriptor{0, "127.0.0.1", SocketFamily::IPv4};
        EXPECT_EQ(peer.startup(maxConnections, std::span(&descriptor, 1)), StartupResult::Started);
        peer.setIncomingPassword(kPassword);
        peer.setMaximumIncomingConnections(maxIncoming);
        peer.setTimeoutTime(timeoutMs);
    }

    void drain() {
        while (auto packet = peer.receive()) {
            got.push_back({std::vector<uint8_t>(packet->data, packet->data + packet->length), packet->guid,
                           packet->systemAddress});
            peer.deallocatePacket(std::move(packet));
        }
    }

    // Receives until the predicate holds; false when it still does not after the limit.
    bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            drain();
            if (predicate()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    bool waitForId(uint8_t id, std::chrono::milliseconds limit = 20s) {
        return waitFor([&] { return count(id) > 0; }, limit);
    }

    size_t count(uint8_t id) const {
        return size_t(std::count_if(got.begin(), got.end(), [&](const Got& g) { return g.id() == id; }));
    }

    const Got* first(uint8_t id) const {
        auto found = std::find_if(got.begin(), got.end(), [&](const Got& g) { return g.id() == id; });
        return found == got.end() ? nullptr : &*found;
    }

    bool connectTo(const TestPeer& server, std::span<const uint8_t> password = kPassword) {
        return peer.connect("127.0.0.1", server.peer.getBoundPort(), password, 12, 500) ==
               ConnectionAttemptResult::Started;
    }

    bool sendTo(uint64_t guid, std::vector<uint8_t> bytes, PacketReliability reliability, uint8_t channel) {
        return peer.send(bytes.data(), uint32_t(bytes.size()), PacketPriority::High, reliability, channel,
                         guid, false);
    }

    RakPeer peer;
    std::vector<Got> got;
};

// A server allowing `slots` clients and one client connected to it.
struct ConnectedPair {
    explicit ConnectedPair(uint32_t slots = 4, uint32_t timeoutMs = 10000)
        : server(slots, slots, timeoutMs), client(1, 0, timeoutMs) {
        EXPECT_TRUE(client.connectTo(server));
        EXPECT_TRUE(client.waitForId(ID_CONNECTION_REQUEST_ACCEPTED));
        EXPECT_TRUE(server.waitForId(ID_NEW_INCOMING_CONNECTION));
    }
    TestPeer server;
    TestPeer client;
};

// A server allowing four clients and two clients connected to it.
struct ServerAndTwoClients {
    ServerAndTwoClients() {
        connected = a.connectTo(server) && b.connectTo(server) &&
                    a.waitForId(ID_CONNECTION_REQUEST_ACCEPTED) &&
                    b.waitForId(ID_CONNECTION_REQUEST_ACCEPTED) &&
                    server.waitFor([&] { return server.count(ID_NEW_INCOMING_CONNECTION) == 2; });
    }
    TestPeer server{4, 4};
    TestPeer a;
    TestPeer b;
    bool connected = false;
};

TEST(RakPeerTest, IdsAreRandomAndNeverUnassigned) {
    RakPeer a;
    RakPeer b;
    EXPECT_NE(a.getMyGuid(), b.getMyGuid());
    for (const RakPeer* p : {&a, &b}) {
        EXPECT_NE(p->getMyGuid(), 0u);
        EXPECT_NE(p->getMyGuid(), UnassignedPeerGuid);
    }
}

TEST(RakPeerTest, StartupRefusesWhatItCannotOpen) {
    RakPeer peer;
    const SocketDescriptor v4{0, "127.0.0.1", SocketFamily::IPv4};
    const SocketDescriptor v6{0, "", SocketFamily::IPv6};
    const std::vector<SocketDescriptor> dual{v4, v6};
    EXPECT_EQ(peer.startup(4, dual), StartupResult::SocketFamilyNotSupported);
    EXPECT_EQ(peer.startup(0, std::span(&v4, 1)), StartupResult::InvalidMaxConnections);
    EXPECT_EQ(peer.startup(4, std::span<const SocketDescriptor>()), StartupResult::InvalidSocketDescriptors);
    EXPECT_FALSE(peer.isActive());
    ASSERT_EQ(peer.startup(4, std::span(&v4, 1)), StartupResult::Started);
    EXPECT_NE(peer.getBoundPort(), 0);
    EXPECT_EQ(peer.startup(4, std::span(&v4, 1)), StartupResult::AlreadyStarted);

    // The port in use cannot be bound a second time.
    RakPeer other;
    const SocketDescriptor same{peer.getBoundPort(), "127.0.0.1", SocketFamily::IPv4};
    EXPECT_EQ(other.startup(4, std::span(&same, 1)), StartupResult::SocketFailedToBind);
}

TEST(RakPeerTest, ServerAndTwoClientsConnectAndKnowEachOthersIds) {
    ServerAndTwoClients trio;
    auto& [server, a, b, connected] = trio;
    ASSERT_TRUE(connected);

    EXPECT_EQ(a.first(ID_CONNECTION_REQUEST_ACCEPTED)->guid, server.peer.getMyGuid());
    EXPECT_EQ(a.first(ID_CONNECTION_REQUEST_ACCEPTED)->bytes.size(), 1u);
    std::vector<uint64_t> seen;
    for (const Got& g : server.got) {
        seen.push_back(g.guid);
        EXPECT_EQ(g.address.toString().rfind("127.0.0.1|", 0), 0u) << g.address.toString();
    }
    std::sort(seen.begin(), seen.end());
    std::vector<uint64_t> expected{a.peer.getMyGuid(), b.peer.getMyGuid()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(server.peer.numberOfConnections(), 2u);
    for (const Got& g : server.got) {
        EXPECT_EQ(server.peer.getSystemAddressFromGuid(g.guid), g.address);
    }
    EXPECT_FALSE(server.peer.getSystemAddressFromGuid(12345).isAssigned());
}

TEST(RakPeerTest, MessagesArriveInOrderOnEveryChannelBothWays) {
    ConnectedPair pair;
    const uint64_t serverId = pair.server.peer.getMyGuid();
    const uint64_t clientId = pair.client.peer.getMyGuid();
    constexpr int perChannel = 40;
    for (PacketReliability reliability :
         {PacketReliability::ReliableOrdered, PacketReliability::UnreliableSequenced}) {
        pair.client.got.clear();
        pair.server.got.clear();
        for (int i = 0; i < perChannel; ++i) {
            for (uint8_t channel = 0; channel < RakPeer::NumOrderingChannels; ++channel) {
                ASSERT_TRUE(pair.client.sendTo(serverId, {200, channel, uint8_t(i)}, reliability, channel));
                ASSERT_TRUE(pair.server.sendTo(clientId, {201, channel, uint8_t(i)}, reliability, channel));
            }
        }
        const bool reliable = reliability == PacketReliability::ReliableOrdered;
        for (TestPeer* receiver : {&pair.server, &pair.client}) {
            const auto allArrived = [&] { return receiver->got.size() == perChannel * 4u; };
            if (reliable) {
                ASSERT_TRUE(receiver->waitFor(allArrived)) << receiver->got.size();
            } else {
                // Unreliable packets may be dropped on the way (the library throttles them when
                // the round trip varies, as on a loaded machine); those that arrive keep their
                // order.
                receiver->waitFor(allArrived, 3s);
                ASSERT_FALSE(receiver->got.empty());
            }
            for (uint8_t channel = 0; channel < RakPeer::NumOrderingChannels; ++channel) {
                std::vector<int> order;
                for (const Got& g : receiver->got) {
                    ASSERT_EQ(g.bytes.size(), 3u);
                    if (g.bytes[1] == channel) {
                        order.push_back(g.bytes[2]);
                    }
                }
                if (reliable) {
                    ASSERT_EQ(order.size(), size_t(perChannel));
                } else {
                    ASSERT_LE(order.size(), size_t(perChannel));
                }
                EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
            }
        }
        EXPECT_EQ(pair.server.got.front().guid, clientId);
        EXPECT_EQ(pair.client.got.front().guid, serverId);
    }
}

// A receive that finds nothing queued services the host itself when the network thread is not
// at it. Readers on two threads polling at once, against the network thread, each get a share
// of one reliable stream: every message exactly once, each reader's share in sending order.
TEST(RakPeerTest, ReadersOnTwoThreadsShareOneStreamWithoutLossOrRepeat) {
    ConnectedPair pair;
    const uint64_t serverId = pair.server.peer.getMyGuid();
    constexpr int total = 3000;
    std::atomic<int> received{0};
    std::vector<int> shares[2];
    const auto end = std::chrono::steady_clock::now() + 20s;
    auto read = [&](std::vector<int>& share) {
        while (received.load() < total && std::chrono::steady_clock::now() < end) {
            auto packet = pair.server.peer.receive();
            if (!packet) {
                std::this_thread::yield();
                continue;
            }
            if (packet->length == 3 && packet->data[0] == 200) {
                share.push_back((packet->data[1] << 8) | packet->data[2]);
                received.fetch_add(1);
            }
            pair.server.peer.deallocatePacket(std::move(packet));
        }
    };
    std::thread first(read, std::ref(shares[0]));
    std::thread second(read, std::ref(shares[1]));
    for (int i = 0; i < total; ++i) {
        ASSERT_TRUE(pair.client.sendTo(serverId, {200, uint8_t(i >> 8), uint8_t(i)},
                                       PacketReliability::ReliableOrdered, 1));
        if (i % 100 == 99) {
            std::this_thread::yield();
        }
    }
    first.join();
    second.join();
    std::vector<int> all;
    for (const std::vector<int>& share : shares) {
        EXPECT_TRUE(std::is_sorted(share.begin(), share.end()));
        all.insert(all.end(), share.begin(), share.end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), size_t(total));
    for (int i = 0; i < total; ++i) {
        ASSERT_EQ(all[size_t(i)], i);
    }
}

// One thread's sends keep their order on every channel, small and large alike, while a reader
// on the sending side takes the host for rounds of its own and the network thread applies the
// send queue between them: a send that reached the transport by another route than the queue
// (as a sender handing its packet to ENet itself when the host is free would) must not
// overtake one still waiting in it.
TEST(RakPeerTest, SendsKeepTheirOrderWhileAReaderServicesTheHost) {
    ConnectedPair pair;
    const uint64_t serverId = pair.server.peer.getMyGuid();
    constexpr int total = 4000;
    pair.server.got.clear();
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading.load()) {
            if (auto packet = pair.client.peer.receive()) {
                pair.client.peer.deallocatePacket(std::move(packet));
            } else {
                std::this_thread::yield();
            }
        }
    });
    for (int i = 0; i < total; ++i) {
        const auto channel = uint8_t(i % RakPeer::NumOrderingChannels);
        // Every 97th one is too large for the queue's byte buffer and travels as a packet of
        // its own.
        std::vector<uint8_t> bytes(i % 97 == 0 ? 3000 : 8, uint8_t(i));
        bytes[0] = 200;
        bytes[1] = uint8_t(i >> 8);
        bytes[2] = uint8_t(i);
        ASSERT_TRUE(pair.client.sendTo(serverId, bytes, PacketReliability::ReliableOrdered, channel));
        if (i % 50 == 49) {
            std::this_thread::yield();
        }
    }
    const bool arrived = pair.server.waitFor([&] { return pair.server.got.size() >= size_t(total); });
    reading.store(false);
    reader.join();
    ASSERT_TRUE(arrived) << pair.server.got.size();
    ASSERT_EQ(pair.server.got.size(), size_t(total));
    // The next index each channel must deliver.
    int next[RakPeer::NumOrderingChannels];
    for (int channel = 0; channel < RakPeer::NumOrderingChannels; ++channel) {
        next[channel] = channel;
    }
    for (const Got& g : pair.server.got) {
        ASSERT_GE(g.bytes.size(), 3u);
        const int index = (g.bytes[1] << 8) | g.bytes[2];
        const int channel = index % RakPeer::NumOrderingChannels;
        ASSERT_EQ(index, next[channel]) << "channel " << channel;
        next[channel] += RakPeer::NumOrderingChannels;
    }
    EXPECT_EQ(pair.client.peer.getStatistics().refusedSends, 0u);
}

// A reader polling the whole time a peer shuts down and starts again neither touches a host
// that is gone nor keeps the new one from working.
TEST(RakPeerTest, ReaderPollingThroughShutdownAndRestartIsSafe) {
    ConnectedPair pair;
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading.load()) {
            if (auto packet = pair.server.peer.receive()) {
                pair.server.peer.deallocatePacket(std::move(packet));
            }
            std::this_thread::yield();
        }
    });
    pair.server.peer.shutdown(100);
    ASSERT_TRUE(pair.client.waitForId(ID_DISCONNECTION_NOTIFICATION));
    const SocketDescriptor descriptor{0, "127.0.0.1", SocketFamily::IPv4};
    ASSERT_EQ(pair.server.peer.startup(1, std::span(&descriptor, 1)), StartupResult::Started);
    // The reader takes what the new start hands out: a client gets in and is seen by nobody
    // here, but the connection is made, which needs the host serviced.
    pair.client.got.clear();
    ASSERT_TRUE(pair.client.connectTo(pair.server));
    EXPECT_TRUE(pair.client.waitForId(ID_CONNECTION_REQUEST_ACCEPTED));
    reading.store(false);
    reader.join();
}

// Small packets wait in the send queue as bytes and large ones as packets of their own; mixed
// in one channel, sent to one system or broadcast, every one arrives whole and in its place.
TEST(RakPeerTest, SmallAndLargePacketsKeepTheirBytesAndOrder) {
    ServerAndTwoClients trio;
    auto& [server, a, b, connected] = trio;
    ASSERT_TRUE(connected);
    a.got.clear();
    b.got.clear();
    const uint64_t aId = a.peer.getMyGuid();
    // Sizes around the queue's small-packet bound, and one that the transport fragments.
    const std::vector<uint32_t> sizes{1, 64, 1200, 1279, 1280, 1281, 3000, 2, 200000, 7, 1280};
    auto bytesOf = [](size_t index, uint32_t size) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = uint8_t(i * 31 + index * 7);
        }
        bytes[0] = uint8_t(ID_USER_PACKET_ENUM + index);
        return bytes;
    };
    std::vector<std::vector<uint8_t>> toA;
    std::vector<std::vector<uint8_t>> toB;
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            const std::vector<uint8_t> bytes = bytesOf(i + size_t(round) * sizes.size(), sizes[i]);
            // Every third one goes to `a` alone; the others to everyone.
            const bool broadcast = i % 3 != 0;
            ASSERT_TRUE(server.peer.send(bytes.data(), uint32_t(bytes.size()), PacketPriority::High,
                                         PacketReliability::ReliableOrdered, 2,
                                         broadcast ? UnassignedPeerGuid : aId, broadcast));
            toA.push_back(bytes);
            if (broadcast) {
                toB.push_back(bytes);
            }
        }
    }
    for (const auto& pair : {std::pair{&a, &toA}, std::pair{&b, &toB}}) {
        auto* receiver = pair.first;
        const auto* expected = pair.second;
        ASSERT_TRUE(receiver->waitFor([&] { return receiver->got.size() >= expected->size(); }))
            << receiver->got.size();
        ASSERT_EQ(receiver->got.size(), expected->size());
        for (size_t i = 0; i < expected->size(); ++i) {
            EXPECT_EQ(receiver->got[i].bytes, (*expected)[i]) << "packet " << i;
            EXPECT_EQ(receiver->got[i].guid, server.peer.getMyGuid());
        }
    }
    EXPECT_EQ(server.peer.getStatistics().refusedSends, 0u);
}

TEST(RakPeerTest, LargestAllowedPacketCrossesAndLargerSendsAreRefused) {
    ConnectedPair pair;
    const uint64_t serverId = pair.server.peer.getMyGuid();
    std::vector<uint8_t> big(RakPeer::MaxPacketBytes, 0);
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = uint8_t(i * 131 + 7);
    }
    big[0] = 150;
    ASSERT_TRUE(pair.client.sendTo(serverId, big, PacketReliability::ReliableOrdered, 1));
    ASSERT_TRUE(
        pair.server.waitFor([&] { return !pair.server.got.empty() && pair.server.got.back().id() == 150; }));
    EXPECT_EQ(pair.server.got.back().bytes, big);

    big.push_back(0);
    EXPECT_FALSE(pair.client.sendTo(serverId, big, PacketReliability::ReliableOrdered, 1));
    EXPECT_FALSE(pair.client.sendTo(serverId, {150}, PacketReliability::ReliableOrdered,
                                    RakPeer::NumOrderingChannels));
    EXPECT_FALSE(pair.client.sendTo(serverId, {}, PacketReliability::ReliableOrdered, 0));
    EXPECT_FALSE(pair.client.sendTo(0, {150}, PacketReliability::ReliableOrdered, 0));
    EXPECT_EQ(pair.client.peer.getStatistics().refusedSends, 4u);
}

TEST(RakPeerTest, RefusedConnectionsGetTheirNotices) {
    TestPeer server(4, 1);
    TestPeer wrong;
    const std::string badText = "quillorbenT";
    const std::vector<uint8_t> bad(badText.begin(), badText.end());
    ASSERT_TRUE(wrong.connectTo(server, bad));
    ASSERT_TRUE(wrong.waitForId(ID_INVALID_PASSWORD));
    EXPECT_EQ(wrong.count(ID_CONNECTION_REQUEST_ACCEPTED), 0u);

    TestPeer first;
    ASSERT_TRUE(first.connectTo(server));
    ASSERT_TRUE(first.waitForId(ID_CONNECTION_REQUEST_ACCEPTED));
    TestPeer second;
    ASSERT_TRUE(second.connectTo(server));
    ASSERT_TRUE(second.waitForId(ID_NO_FREE_INCOMING_CONNECTIONS));

    ASSERT_TRUE(server.waitForId(ID_NEW_INCOMING_CONNECTION));
    server.drain();
    EXPECT_EQ(server.count(ID_NEW_INCOMING_CONNECTION), 1u);
    EXPECT_EQ(server.peer.numberOfConnections(), 1u);
    EXPECT_EQ(server.peer.getStatistics().refusedConnections, 2u);
}

TEST(RakPeerTest, ForeignVersionIsToldIncompatibleOnTheWire) {
    TestPeer server(4, 4);
    RawEnetClient raw;
    ASSERT_TRUE(raw.connect(server.peer.getBoundPort()));
    std::vector<uint8_t> request = PeerHandshake::writeRequest(99, kPassword);
    request[5] = 9;
    raw.send(RakPeer::HandshakeChannel, request);
    ASSERT_TRUE(raw.serviceUntil([&] { return !raw.received.empty(); }));
    EXPECT_EQ(raw.received[0].channel, RakPeer::HandshakeChannel);
    EXPECT_EQ(raw.received[0].bytes,
              PeerHandshake::writeRefused(PeerHandshake::Refusal::IncompatibleVersion));
    ASSERT_TRUE(raw.serviceUntil([&] { return raw.disconnected; }));
    EXPECT_EQ(raw.disconnectData, PeerHandshake::disconnectCode(PeerHandshake::Refusal::IncompatibleVersion));
}

TEST(RakPeerTest, NobodyListeningEndsInAFailedAttempt) {
    uint16_t freePort = 0;
    {
        TestPeer probe;
        freePort = probe.peer.getBoundPort();
    }
    TestPeer client;
    ASSERT_EQ(client.peer.connect("127.0.0.1", freePort, kPassword, 3, 100),
              ConnectionAttemptResult::Started);
    ASSERT_TRUE(client.waitForId(ID_CONNECTION_ATTEMPT_FAILED));
    EXPECT_EQ(client.peer.numberOfConnections(), 0u);
}

TEST(RakPeerTest, ConnectRefusesBadArguments) {
    RakPeer idle;
    EXPECT_EQ(idle.connect("127.0.0.1", 1000, kPassword), ConnectionAttemptResult::NotStarted);
    TestPeer client;
    EXPECT_EQ(client.peer.connect("", 1000, kPassword), ConnectionAttemptResult::InvalidParameter);
    EXPECT_EQ(client.peer.connect("127.0.0.1", 0, kPassword), ConnectionAttemptResult::InvalidParameter);
    EXPECT_EQ(client.peer.connect("no-such-host.invalid", 1000, kPassword),
              ConnectionAttemptResult::CannotResolveDomainName);
}

TEST(RakPeerTest, OrderlyCloseIsDisconnectionOnTheOtherSide) {
    ConnectedPair pair;
    const uint64_t serverId = pair.server.peer.getMyGuid();
    // A reliable message queued before the close still arrives first.
    ASSERT_TRUE(pair.client.sendTo(serverId, {180}, PacketReliability::ReliableOrdered, 0));
    pair.client.peer.closeConnection(serverId, true);
    ASSERT_TRUE(pair.server.waitForId(ID_DISCONNECTION_NOTIFICATION));
    EXPECT_EQ(pair.server.got[1].id(), 180);
    EXPECT_EQ(pair.server.first(ID_DISCONNECTION_NOTIFICATION)->guid, pair.client.peer.getMyGuid());
    EXPECT_EQ(pair.server.peer.numberOfConnections(), 0u);
    EXPECT_EQ(pair.client.peer.numberOfConnections(), 0u);
    // The closing side gets no notice of its own.
    pair.client.drain();
    EXPECT_EQ(pair.client.count(ID_DISCONNECTION_NOTIFICATION) + pair.client.count(ID_CONNECTION_LOST), 0u);
}

TEST(RakPeerTest, ShutdownTellsTheOtherSide) {
    ConnectedPair pair;
    pair.server.peer.shutdown(300);
    ASSERT_TRUE(pair.client.waitForId(ID_DISCONNECTION_NOTIFICATION));
    EXPECT_FALSE(pair.server.peer.isActive());
}

TEST(RakPeerTest, VanishedSystemIsLostAfterTheTimeout) {
    TestPeer server(4, 4, 500);
    RawEnetClient raw;
    ASSERT_TRUE(raw.join(server.peer.getBoundPort(), 77, kPassword));
    ASSERT_TRUE(server.waitForId(ID_NEW_INCOMING_CONNECTION));
    raw.vanish();
    ASSERT_TRUE(server.waitForId(ID_CONNECTION_LOST));
    EXPECT_EQ(server.first(ID_CONNECTION_LOST)->guid, 77u);
    EXPECT_EQ(server.count(ID_DISCONNECTION_NOTIFICATION), 0u);
}

// Everything a hostile system may send. The server must stay up, keep its good client, and
// deliver nothing of it.
TEST(RakPeerTest, HostileBytesLeaveTheServerAndItsClientsAlone) {
    ConnectedPair pair(8);
    const uint64_t serverId = pair.server.peer.getMyGuid();
    const uint16_t port = pair.server.peer.getBoundPort();
    std::mt19937 random(1234);
    auto noise = [&](size_t size) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes) {
            b = uint8_t(random());
        }
        return bytes;
    };

    // Data before any handshake.
    {
        RawEnetClient raw;
        ASSERT_TRUE(raw.connect(port));
        raw.send(0, std::vector<uint8_t>{150, 1, 2});
        ASSERT_TRUE(raw.serviceUntil([&] { return raw.disconnected; }));
    }
    // Handshake garbage: random bytes, a cut request, a request with the magic only.
    const std::vector<uint8_t> request = PeerHandshake::writeRequest(5, kPassword);
    for (const std::vector<uint8_t>& garbage :
         {noise(40), noise(1), std::vector<uint8_t>(request.begin(), request.begin() + 9),
          std::vector<uint8_t>{0x42, 0x57, 0x50, 0x48}}) {
        RawEnetClient raw;
        ASSERT_TRUE(raw.connect(port));
        raw.send(RakPeer::HandshakeChannel, garbage);
        ASSERT_TRUE(raw.serviceUntil([&] { return raw.disconnected; }));
        ASSERT_FALSE(raw.received.empty());
        EXPECT_EQ(raw.received[0].bytes, PeerHandshake::writeRefused(PeerHandshake::Refusal::Malformed));
    }
    // Too few channels, or a foreign connect word: dropped before any handshake.
    {
        RawEnetClient raw;
        ASSERT_TRUE(raw.connect(port, 2));
        ASSERT_TRUE(raw.serviceUntil([&] { return raw.disconnected; }));
    }
    {
        RawEnetClient raw;
        ASSERT_TRUE(raw.connect(port, RakPeer::TransportChannels, 0xDEADBEEF));
        ASSERT_TRUE(raw.serviceUntil([&] { return raw.disconnected; }));
    }
    // The id of the connected client: refused, so nobody can speak in its name.
    {
        RawEnetClient raw;
        EXPECT_FALSE(raw.join(port, pair.client.peer.getMyGuid(), kPassword));
        EXPECT_EQ(raw.received.back().bytes, PeerHandshake::writeRefused(PeerHandshake::Refusal::IdInUse));
    }
    // A joined system that forges notices, sends empty and random packets, a second
    // handshake, and a packet above the size limit.
    RawEnetClient joined;
    ASSERT_TRUE(joined.join(port, 4242, kPassword));
    const uint64_t refusedBefore = pair.server.peer.getStatistics().refusedPackets;
    const std::vector<std::vector<uint8_t>> forged{
        {ID_DISCONNECTION_NOTIFICATION},
        {ID_NEW_INCOMING_CONNECTION, 1, 2},
        {ID_CONNECTED_PING},
        {ID_TIMESTAMP, 0, 0, 0, 0, 0, 0, 0, 0, ID_CONNECTION_LOST},
        {ID_TIMESTAMP, 1, 2},
        {},
    };
    for (const auto& bytes : forged) {
        joined.send(0, bytes);
    }
    joined.send(RakPeer::HandshakeChannel, PeerHandshake::writeRequest(4243, kPassword));
    for (int i = 0; i < 50; ++i) {
        std::vector<uint8_t> bytes = noise(1 + random() % 1500);
        joined.send(uint8_t(random() % RakPeer::NumOrderingChannels), bytes, random() % 2);
    }
    joined.send(2, std::vector<uint8_t>{ID_TIMESTAMP, 0, 0, 0, 0, 0, 0, 0, 0, 199});
    joined.service(20);
    // Last, as its fragments are never acknowledged and hold up what the system sends after.
    std::vector<uint8_t> oversized(RakPeer::MaxPacketBytes + 1, 170);
    joined.send(1, oversized);
    joined.service(20);

    // The good client still talks to the server, both ways.
    ASSERT_TRUE(pair.client.sendTo(serverId, {181, 1}, PacketReliability::ReliableOrdered, 0));
    ASSERT_TRUE(pair.server.waitFor([&] {
        return std::any_of(pair.server.got.begin(), pair.server.got.end(), [](const Got& g) {
            return g.bytes == std::vector<uint8_t>{181, 1};
        });
    }));
    ASSERT_TRUE(
        pair.server.sendTo(pair.client.peer.getMyGuid(), {182}, PacketReliability::ReliableOrdered, 3));
    ASSERT_TRUE(pair.client.waitFor([&] { return pair.client.got.back().id() == 182; }));
    // The time-stamped application message arrived, and every forged packet and the second
    // handshake were refused; no forged notice came through.
    ASSERT_TRUE(pair.server.waitFor([&] {
        return std::any_of(pair.server.got.begin(), pair.server.got.end(),
                           [](const Got& g) { return g.bytes.size() == 10 && g.bytes[9] == 199; }) &&
               pair.server.peer.getStatistics().refusedPackets >= refusedBefore + forged.size() + 1;
    }));
    for (const Got& g : pair.server.got) {
        if (g.guid == 4242) {
            EXPECT_TRUE(g.id() >= ID_USER_PACKET_ENUM || g.id() == ID_TIMESTAMP ||
                        g.id() == ID_NEW_INCOMING_CONNECTION)
                << int(g.id());
            EXPECT_NE(g.bytes.size(), oversized.size());
        }
    }
    EXPECT_EQ(pair.server.count(ID_DISCONNECTION_NOTIFICATION), 0u);
    EXPECT_EQ(pair.server.count(ID_CONNECTION_LOST), 0u);
    EXPECT_GE(pair.server.peer.getStatistics().refusedPackets, refusedBefore + forged.size() + 1);
    EXPECT_TRUE(pair.server.peer.isActive());
    EXPECT_EQ(pair.server.peer.getSystemAddressFromGuid(pair.client.peer.getMyGuid()).isAssigned(), true);
}

TEST(RakPeerTest, PacketAboveTheLimitIsRefusedAndCounted) {
    ConnectedPair pair;
    RawEnetClient raw;
    ASSERT_TRUE(raw.join(pair.server.peer.getBoundPort(), 606, kPassword));
    raw.send(2, std::vector<uint8_t>(RakPeer::MaxPacketBytes + 1, 160));
    ASSERT_TRUE(raw.serviceUntil([&] { return pair.server.peer.getStatistics().refusedPackets > 0; }));
    pair.server.drain();
    for (const Got& g : pair.server.got) {
        EXPECT_NE(g.id(), 160);
    }
}

// An application that stops reading while a system keeps sending: the receive queue stays
// within its bound and the system that overflowed it is dropped.
TEST(RakPeerTest, ReceiveQueueOverflowDropsTheSender) {
    ConnectedPair pair;
    const uint64_t serverId = pair.server.peer.getMyGuid();
    pair.server.got.clear();
    const size_t fits = RakPeer::MaxQueuedBytes / RakPeer::MaxPacketBytes;
    const std::vector<uint8_t> big(RakPeer::MaxPacketBytes, 151);
    for (size_t i = 0; i <= fits; ++i) {
        // The client's own send queue has the same bound: wait for room where needed.
        ASSERT_TRUE(pair.client.waitFor(
            [&] { return pair.client.sendTo(serverId, big, PacketReliability::ReliableOrdered, 0); }));
    }
    // The server does not read until the client has been dropped.
    ASSERT_TRUE(pair.client.waitForId(ID_DISCONNECTION_NOTIFICATION, 60s));
    pair.server.drain();
    ASSERT_EQ(pair.server.got.size(), fits + 1);
    for (size_t i = 0; i < fits; ++i) {
        EXPECT_EQ(pair.server.got[i].bytes.size(), big.size());
    }
    EXPECT_EQ(pair.server.got.back().id(), ID_CONNECTION_LOST);
    EXPECT_EQ(pair.server.peer.getStatistics().refusedPackets, 1u);
}

// A system that connects and never sends its handshake holds a spare transport slot only: it
// is not a connection and does not keep a real client out.
TEST(RakPeerTest, SilentSystemDoesNotTakeAClientsSlot) {
    TestPeer server(1, 1);
    RawEnetClient silent;
    ASSERT_TRUE(silent.connect(server.peer.getBoundPort()));
    TestPeer client;
    ASSERT_TRUE(client.connectTo(server));
    ASSERT_TRUE(client.waitForId(ID_CONNECTION_REQUEST_ACCEPTED));
    EXPECT_EQ(server.peer.numberOfConnections(), 1u);
}

} // namespace
