/*
 * Runs the transport server and its clients against each other over loopback, in one process and
 * on one test thread. The recording subclasses keep what each side's handler receives, and the
 * tests compare those records, the connection states and the text the server prints. Nothing
 * reaches a handler until receive() is called, so a test sends, then lets pump() run the receives
 * until the expected outcome shows or time runs out. Clients that must misbehave, vanish or pick
 * their own id are raw ones outside the fixture's list, which the test drives itself.
 */
#include "net/EGameMessage.h"
#include "net/RakNetNetworkClient.h"
#include "net/RakNetNetworkSend.h"
#include "net/RakNetNetworkServer.h"
#include "platform/peer/RakPeer.h"

#include "support/RawEnetClient.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// Built from the string above, so it must stay below it: globals in one source file are
// initialised in the order of their definitions.
const std::vector<uint8_t> kPassword(kPasswordText.begin(), kPasswordText.end());

struct Message {
    uint64_t peer = 0;
    std::vector<uint8_t> bytes;
};

// The transport server with the protocol's handling replaced by a record of what arrived.
class RecordingServer : public RakNetNetworkServer {
public:
    // The base handler is not called, so a world request is recorded but not answered, and clients
    // here get no further than having asked. The bytes are copied because the record outlives the
    // call.
    void handlePacket(uint64_t peerId, const uint8_t* data, size_t size) override {
        messages.push_back({peerId, std::vector<uint8_t>(data, data + size)});
    }
    void onClientLeft(uint64_t peerId) override { left.push_back(peerId); }

    size_t countFrom(uint64_t peer, uint8_t id) const {
        // Reads the first byte of each record unchecked, which relies on the transport handing
        // over no empty message.
        return size_t(std::count_if(messages.begin(), messages.end(),
                                    [&](const Message& m) { return m.peer == peer && m.bytes[0] == id; }));
    }

    std::vector<Message> messages;
    std::vector<uint64_t> left;
};

class RecordingClient : public RakNetNetworkClient {
public:
    void handlePacket(const uint8_t* data, size_t size) override {
        messages.push_back(std::vector<uint8_t>(data, data + size));
        // Recording comes first, then the base class handles the message as usual, so the client's
        // state still follows what it receives.
        RakNetNetworkClient::handlePacket(data, size);
    }
    std::vector<std::vector<uint8_t>> messages;
};

// Runs the receive of every party until the predicate holds; false at the limit.
bool pump(const std::vector<std::function<void()>>& receivers, const std::function<bool()>& predicate,
          std::chrono::milliseconds limit = 20s) {
    // Every receiver runs at least once, even if the predicate holds already, and the predicate is
    // tested before the clock, so a result that arrives in the last round still counts. The limit
    // is checked between rounds and does not interrupt a receive.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (const auto& receive : receivers) {
            receive();
        }
        if (predicate()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
}

class RakNetTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.init();
        // GoogleTest allows one stdout capture at a time, so this one ends before the assertion
        // below can leave SetUp and before a test starts its own.
        testing::internal::CaptureStdout();
        // Port 0 lets the system choose a free port, which keeps parallel runs from colliding; the
        // clients use the number read back below.
        listened = server.listen(maxClients(), "0");
        listenOutput = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(listened);
        port = std::to_string(server.getPort());
    }
    void TearDown() override {
        // This also runs after tests that have already shut the server down or disconnected a
        // client, so both shutdowns must tolerate a session that has ended.
        for (auto& client : clients) {
            client->shutdown();
        }
        server.shutdown();
    }
    // SetUp calls this on the finished object, so an override in a derived fixture takes effect
    // before the server listens.
    virtual int32_t maxClients() const { return -1; }

    RecordingClient& addClient() {
        // Holding the clients by pointer keeps the returned reference valid when a later client
        // makes the vector grow.
        clients.push_back(std::make_unique<RecordingClient>());
        clients.back()->init(false);
        return *clients.back();
    }

    std::vector<std::function<void()>> everyone() {
        // The list is a snapshot: a client added later is not in it, which is why the tests call
        // this anew for each pump.
        std::vector<std::function<void()>> receivers{[this] { server.receive(); }};
        for (auto& client : clients) {
            // The lambda keeps the client's own address, since a reference to the vector's element
            // would dangle once the vector grows.
            RecordingClient* c = client.get();
            receivers.push_back([c] { c->receive(false); });
        }
        return receivers;
    }

    // Connects a new client and waits until the server has its world request.
    RecordingClient& join(const std::string& address = "127.0.0.1") {
        RecordingClient& client = addClient();
        // ASSERT macros return without a value and so cannot be used in a function that returns a
        // reference; after a failure here the test carries on with the client it got.
        EXPECT_TRUE(client.connect(address, port));
        EXPECT_EQ(client.getState(), NetworkClient::Connecting);
        EXPECT_TRUE(pump(everyone(), [&] {
            return client.getOwnId() != 0 && server.countFrom(client.getOwnId(), MSG_WORLD_REQUEST) == 1;
        }));
        return client;
    }

    RecordingServer server;
    std::vector<std::unique_ptr<RecordingClient>> clients;
    bool listened = false;
    std::string listenOutput;
    std::string port;
};

TEST_F(RakNetTransportTest, ListenFallsBackToIpv4WithItsMessage) {
    // The fallback line is expected on every run, so the server under test is listening on IPv4
    // alone.
    EXPECT_EQ(listenOutput, "Failed to start dual IPV4 and IPV6 ports. Trying IPV4 only.\n");
    EXPECT_TRUE(server.isListening());
    EXPECT_NE(server.getPort(), 0);
}

TEST_F(RakNetTransportTest, ListenThatCannotStartFailsWithItsMessage) {
    RecordingServer second;
    second.init();
    testing::internal::CaptureStdout();
    // The fixture's server already holds this port, so the dual start and the IPv4 one both fail
    // and both lines are printed.
    EXPECT_FALSE(second.listen(4, port));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to start dual IPV4 and IPV6 ports. Trying IPV4 "
                                                      "only.\nServer failed to start.  Terminating.\n");
    EXPECT_FALSE(second.isListening());
    second.shutdown();

    // Only the last line is printed for these, so the text is turned down before any start is
    // tried. 65536 is one above the highest port, and 25590x shows that digits followed by other
    // characters are not cut down to a number.
    for (const char* bad : {"", "port", "65536", "-1", "25590x"}) {
        RecordingServer third;
        third.init();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(third.listen(4, bad)) << bad;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Server failed to start.  Terminating.\n");
        third.shutdown();
    }
}

TEST_F(RakNetTransportTest, TwoClientsJoinAndTheServerPrintsEach) {
    // The capture has to begin before the joins, because the server prints while it takes the
    // connections in.
    testing::internal::CaptureStdout();
    RecordingClient& a = join();
    RecordingClient& b = join("localhost");
    const std::string printed = testing::internal::GetCapturedStdout();

    for (RecordingClient* client : {&a, &b}) {
        EXPECT_NE(client->getServerId(), 0u);
        EXPECT_EQ(client->getServerId(), server.getPeer()->getMyGuid());
        // The acceptance notice also reaches the client's handler.
        ASSERT_FALSE(client->messages.empty());
        EXPECT_EQ(client->messages[0], std::vector<uint8_t>{ID_CONNECTION_REQUEST_ACCEPTED});
        // The line break is part of the search, so an id cannot match the beginning of a longer
        // one, as 12 would in 123.
        const std::string line = "with GUID " + std::to_string(client->getOwnId()) + "\n";
        EXPECT_NE(printed.find(line), std::string::npos) << printed;
    }
    EXPECT_NE(a.getOwnId(), b.getOwnId());
    EXPECT_NE(printed.find("ID_NEW_INCOMING_CONNECTION from 127.0.0.1|"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Remote internal IDs:\n1. 127.0.0.1|"), std::string::npos) << printed;
}

TEST_F(RakNetTransportTest, MessagesCrossInOrderOnEveryChannelAndAreCounted) {
    RecordingClient& a = join();
    RecordingClient& b = join();
    server.messages.clear();
    const uint64_t serverId = a.getServerId();
    constexpr int perChannel = 30;
    // One burst: every client sends each channel `perChannel` numbered messages up, and the server
    // as many down to each, numbered on from `first`.
    const auto sendBurst = [&](bool reliable, int first) {
        for (int i = first; i < first + perChannel; ++i) {
            for (int32_t channel = 0; channel < 4; ++channel) {
                for (RecordingClient* client : {&a, &b}) {
                    const uint8_t up[] = {MSG_CHAT, uint8_t(channel), uint8_t(i)};
                    const uint8_t down[] = {MSG_CHAT_LINE, uint8_t(channel), uint8_t(i)};
                    auto& clientSend = *client->getSendInterface();
                    auto& serverSend = *server.getSendInterface();
                    // A failing ASSERT inside the lambda leaves only the lambda; the test itself
                    // goes on to the checks after the burst.
                    ASSERT_TRUE(reliable ? clientSend.send(serverId, up, 3, channel)
                                         : clientSend.sendUnreliable(serverId, up, 3, channel, true));
                    ASSERT_TRUE(reliable
                                    ? serverSend.send(client->getOwnId(), down, 3, channel)
                                    : serverSend.sendUnreliable(client->getOwnId(), down, 3, channel, true));
                }
            }
        }
    };
    // The reliable round goes first: it waits for every message, so none of its stragglers can
    // turn up among the unreliable ones.
    for (bool reliable : {true, false}) {
        server.messages.clear();
        // Clearing also removes the one-byte acceptance notice, on which the reads of m[1] and
        // m[2] further down would run past the end.
        a.messages.clear();
        b.messages.clear();
        const uint64_t bytesBefore = server.getSendInterface()->getBytesSent();
        sendBurst(reliable, 0);
        // Only payload is counted, and at the time of sending: 30 numbers on 4 channels to 2
        // clients, 3 bytes each, make 720 before anything is pumped.
        EXPECT_EQ(server.getSendInterface()->getBytesSent() - bytesBefore, uint64_t(perChannel * 4 * 2 * 3));
        const auto allArrived = [&] {
            return server.messages.size() == perChannel * 8u && a.messages.size() == perChannel * 4u &&
                   b.messages.size() == perChannel * 4u;
        };
        int bursts = 1;
        if (reliable) {
            ASSERT_TRUE(pump(everyone(), allArrived));
        } else {
            // Unreliable messages may be dropped on the way (the library throttles them when
            // the round trip varies, as on a loaded machine, and may drop a whole burst); those
            // that arrive keep their order. Yet every way, up from each client and down to each,
            // carries some: another burst, numbered on, goes while one has carried none.
            const auto everyWayCarried = [&] {
                return server.countFrom(a.getOwnId(), MSG_CHAT) > 0 &&
                       server.countFrom(b.getOwnId(), MSG_CHAT) > 0 && !a.messages.empty() &&
                       !b.messages.empty();
            };
            // The result is ignored on purpose, since a missing message is no failure here; the
            // wait merely gives the whole burst a chance to arrive.
            pump(everyone(), allArrived, 3s);
            // The number travels in one byte, and 8 bursts of 30 end at 239. More than 8 could
            // pass 255 and wrap to 0, and the order check would then fail on messages that came in
            // order.
            constexpr int mostBursts = 8;
            while (!everyWayCarried() && bursts < mostBursts) {
                // The second burst starts at 30 and the third at 60, so a late message from an
                // earlier burst still has to come before the later ones.
                sendBurst(false, perChannel * bursts);
                ++bursts;
                pump(everyone(), everyWayCarried, 3s);
            }
            EXPECT_GT(server.countFrom(a.getOwnId(), MSG_CHAT), 0u);
            EXPECT_GT(server.countFrom(b.getOwnId(), MSG_CHAT), 0u);
            EXPECT_FALSE(a.messages.empty());
            EXPECT_FALSE(b.messages.empty());
        }
        for (int32_t channel = 0; channel < 4; ++channel) {
            for (RecordingClient* client : {&a, &b}) {
                std::vector<int> up;
                // The server's record mixes both clients and all channels. Order is promised only
                // within one client's channel, so each such sequence is picked out and checked
                // alone.
                for (const Message& m : server.messages) {
                    if (m.peer == client->getOwnId() && m.bytes[1] == channel) {
                        up.push_back(m.bytes[2]);
                    }
                }
                std::vector<int> down;
                for (const auto& m : client->messages) {
                    if (m[1] == channel) {
                        down.push_back(m[2]);
                    }
                }
                if (reliable) {
                    EXPECT_EQ(up.size(), size_t(perChannel));
                    EXPECT_EQ(down.size(), size_t(perChannel));
                } else {
                    // Lost messages leave gaps, and 0, 1, 4 still counts as sorted; the upper
                    // bound catches more arrivals than were sent.
                    EXPECT_LE(up.size(), size_t(perChannel * bursts));
                    EXPECT_LE(down.size(), size_t(perChannel * bursts));
                }
                EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
                EXPECT_TRUE(std::is_sorted(down.begin(), down.end()));
            }
        }
    }
}

TEST_F(RakNetTransportTest, SendsThatCannotLeaveAreRefusedAndNotCounted) {
    RecordingClient& a = join();
    auto& send = *a.getSendInterface();
    const uint8_t message[] = {MSG_CHAT};
    const uint64_t before = send.getBytesSent();
    // Id 0 is what getServerId() gives without a connection, and the valid channels are 0 to 3, so
    // 4 and -1 lie just outside either end.
    EXPECT_FALSE(send.send(0, message, 1, 0));
    EXPECT_FALSE(send.send(a.getServerId(), message, 1, 4));
    EXPECT_FALSE(send.send(a.getServerId(), message, 1, -1));
    std::vector<uint8_t> huge(RakPeer::MaxPacketBytes + 1, MSG_OBJECT_STATES);
    EXPECT_FALSE(send.sendUnreliable(a.getServerId(), huge.data(), uint32_t(huge.size()), 1, true));
    EXPECT_EQ(send.getBytesSent(), before);
}

TEST_F(RakNetTransportTest, TimeStampedMessageReachesTheHandlerWhole) {
    RawEnetClient raw;
    ASSERT_TRUE(raw.join(server.getPort(), 555, kPassword));
    // A time stamp puts its own id and 8 bytes before the real message id. The handler must get
    // all 14 bytes, prefix included, so it has to look behind the prefix itself.
    const std::vector<uint8_t> stamped{ID_TIMESTAMP, 1, 2, 3, 4, 5, 6, 7, 8, MSG_TICK_SYNC, 0, 0, 0, 9};
    raw.send(0, stamped);
    ASSERT_TRUE(pump(everyone(), [&] { return !server.messages.empty(); }));
    EXPECT_EQ(server.messages[0].peer, 555u);
    EXPECT_EQ(server.messages[0].bytes, stamped);
}

TEST_F(RakNetTransportTest, WrongPasswordIsRefused) {
    RakPeer intruder;
    const SocketDescriptor descriptor{0, "127.0.0.1", SocketFamily::IPv4};
    ASSERT_EQ(intruder.startup(1, std::span(&descriptor, 1)), StartupResult::Started);
    // It has the right length and differs only in its last character, so comparing lengths or a
    // prefix would not be enough to refuse it.
    const std::string wrong = "quillorbenx";
    ASSERT_EQ(
        intruder.connect("127.0.0.1", server.getPort(), std::vector<uint8_t>(wrong.begin(), wrong.end())),
        ConnectionAttemptResult::Started);
    std::unique_ptr<PeerPacket> notice;
    // The intruder is a bare peer outside everyone(), so the predicate polls it and keeps the
    // first packet it gets.
    ASSERT_TRUE(pump(everyone(), [&] {
        notice = intruder.receive();
        return notice != nullptr;
    }));
    EXPECT_EQ(notice->data[0], ID_INVALID_PASSWORD);
    // One more receive hands over anything still queued, so the empty record below means that
    // nothing of the intruder's got through.
    server.receive();
    EXPECT_TRUE(server.messages.empty());
    EXPECT_EQ(server.getPeer()->getStatistics().refusedConnections, 1u);
}

TEST_F(RakNetTransportTest, OrderlyDisconnectIsReportedAtOnce) {
    RecordingClient& a = join();
    RecordingClient& b = join();
    const uint64_t leaving = a.getOwnId();
    testing::internal::CaptureStdout();
    a.disconnect();
    // The client's own state changes within disconnect(), before any receive has run; only the
    // server has to be pumped to learn of it.
    EXPECT_EQ(a.getState(), NetworkClient::Disconnected);
    EXPECT_EQ(a.getServerId(), 0u);
    // The server learns of it before the client shuts down.
    const bool reported = pump(everyone(), [&] { return !server.left.empty(); });
    // The capture ends before the assertion, because a failure that returned earlier would leave
    // stdout captured for the tests that follow.
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reported);
    EXPECT_EQ(server.left, std::vector<uint64_t>{leaving});
    EXPECT_NE(printed.find("ID_DISCONNECTION_NOTIFICATION from 127.0.0.1|"), std::string::npos) << printed;
    // The other client is still connected.
    const uint8_t message[] = {MSG_CHAT, 7};
    ASSERT_TRUE(b.getSendInterface()->send(b.getServerId(), message, 2, 0));
    ASSERT_TRUE(pump(everyone(), [&] { return server.countFrom(b.getOwnId(), MSG_CHAT) == 1; }));
    EXPECT_NE(b.getState(), NetworkClient::Disconnected);
}

TEST_F(RakNetTransportTest, VanishedClientIsReportedLost) {
    RecordingClient& b = join();
    // The server notices a silent peer only by this timeout, so it must run out well within pump's
    // 20 seconds.
    server.getPeer()->setTimeoutTime(500);
    RawEnetClient raw;
    ASSERT_TRUE(raw.join(server.getPort(), 9001, kPassword));
    testing::internal::CaptureStdout();
    // No notice is sent, unlike in the test above, so the server must print a lost connection and
    // not an orderly disconnection.
    raw.vanish();
    const bool reported = pump(everyone(), [&] { return !server.left.empty(); });
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reported);
    EXPECT_EQ(server.left, std::vector<uint64_t>{9001});
    EXPECT_NE(printed.find("ID_CONNECTION_LOST from 127.0.0.1|"), std::string::npos) << printed;
    EXPECT_NE(b.getState(), NetworkClient::Disconnected);
}

TEST_F(RakNetTransportTest, ServerShutdownEndsTheClientsSession) {
    RecordingClient& a = join();
    server.shutdown();
    // Only the client is pumped, since the server is gone; its end of the session must come from
    // what it receives or misses.
    ASSERT_TRUE(
        pump({[&] { a.receive(false); }}, [&] { return a.getState() == NetworkClient::Disconnected; }));
}

TEST_F(RakNetTransportTest, HostileBytesLeaveTheServerRunningAndTheClientConnected) {
    RecordingClient& good = join();
    // The fixed seed makes the generator yield the same sequence on each run, so a failure can be
    // repeated.
    std::mt19937 random(99);
    auto noise = [&](size_t size) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes) {
            b = uint8_t(random());
        }
        return bytes;
    };
    // Handshake garbage of every length up to a full request and beyond.
    for (size_t size : {size_t(0), size_t(3), size_t(14), size_t(26), size_t(300)}) {
        // Each size needs a connection of its own, because the server is expected to drop the one
        // that sent the garbage.
        RawEnetClient raw;
        ASSERT_TRUE(raw.connect(server.getPort()));
        raw.send(RakPeer::HandshakeChannel, noise(size));
        ASSERT_TRUE(raw.serviceUntil([&] { return raw.disconnected; }));
    }
    // A joined system sending random, truncated and forged packets on every channel.
    RawEnetClient joined;
    ASSERT_TRUE(joined.join(server.getPort(), 31337, kPassword));
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> bytes = noise(size_t(random() % 64));
        // Every third packet gets an id from MSG_CHAT up to 35 above it, so that some noise passes
        // for game messages with random contents. Size 0 can occur, and such a packet has no first
        // byte to set.
        if (i % 3 == 0 && !bytes.empty()) {
            bytes[0] = uint8_t(MSG_CHAT + random() % 36);
        }
        joined.send(uint8_t(random() % RakPeer::TransportChannels), bytes, random() % 2);
    }
    // Both notices are forged: the first comes as plain data, the second hides behind a time
    // stamp. If the server believed either, the id 31337 would show up in server.left.
    joined.send(0, std::vector<uint8_t>{ID_DISCONNECTION_NOTIFICATION});
    joined.send(0, std::vector<uint8_t>{ID_TIMESTAMP, 0, 0, 0, 0, 0, 0, 0, 0, ID_CONNECTION_LOST});
    // A message of the game behind the forged notices on their channel: once it is in, the
    // server has read them.
    const std::vector<uint8_t> marker{MSG_CHAT, 0xEE, 0xEE, 0xEE};
    joined.send(0, marker);
    joined.service(10);
    // Last: an oversized packet, which the server never accepts.
    joined.send(1, std::vector<uint8_t>(RakPeer::MaxPacketBytes + 100, MSG_BLUEPRINT_ON_LIFT));
    joined.service(10);

    const uint8_t message[] = {MSG_CHAT, 1, 2, 3};
    ASSERT_TRUE(good.getSendInterface()->send(good.getServerId(), message, 4, 0));
    ASSERT_TRUE(pump(everyone(), [&] {
        // The raw client is not in everyone(), and ENet sends and acknowledges only while it is
        // serviced, so the predicate has to do it.
        joined.service(0);
        return server.countFrom(good.getOwnId(), MSG_CHAT) == 1 &&
               std::any_of(server.messages.begin(), server.messages.end(),
                           [&](const Message& m) { return m.peer == 31337 && m.bytes == marker; });
    }));
    const uint8_t answer[] = {MSG_CHAT_LINE};
    ASSERT_TRUE(server.getSendInterface()->send(good.getOwnId(), answer, 1, 1));
    // Calling back() is fine here, because the record has held at least the acceptance notice
    // since join().
    ASSERT_TRUE(
        pump(everyone(), [&] { return good.messages.back() == std::vector<uint8_t>{MSG_CHAT_LINE}; }));

    EXPECT_TRUE(server.left.empty()) << "a forged notice was taken for a departure";
    // About two thirds of the noise kept a wholly random first byte, yet nothing below the game's
    // ids may have reached the handler.
    for (const Message& m : server.messages) {
        EXPECT_GE(m.bytes[0], FirstGameMessage);
        EXPECT_LT(m.bytes.size(), size_t(RakPeer::MaxPacketBytes));
    }
    // A count above zero shows that bad packets did arrive and were turned away, so the checks
    // above did not pass for lack of input.
    EXPECT_GT(server.getPeer()->getStatistics().refusedPackets, 0u);
    EXPECT_TRUE(server.isListening());
    EXPECT_NE(good.getState(), NetworkClient::Disconnected);
}

class FullRakNetTransportTest : public RakNetTransportTest {
protected:
    int32_t maxClients() const override { return 1; }
};

TEST_F(FullRakNetTransportTest, ClientBeyondThePlayerLimitIsRefused) {
    RecordingClient& first = join();
    // join() would wait for a world request that a refused client does not send, so this one is
    // added and connected by hand.
    RecordingClient& second = addClient();
    ASSERT_TRUE(second.connect("127.0.0.1", port));
    ASSERT_TRUE(pump(everyone(), [&] { return second.getState() == NetworkClient::Disconnected; }));
    ASSERT_FALSE(second.messages.empty());
    EXPECT_EQ(second.messages.back(), std::vector<uint8_t>{ID_NO_FREE_INCOMING_CONNECTIONS});
    EXPECT_EQ(second.getServerId(), 0u);
    EXPECT_EQ(server.countFrom(second.getOwnId(), MSG_WORLD_REQUEST), 0u);
    EXPECT_NE(first.getState(), NetworkClient::Disconnected);

    // When the first leaves, its slot is free again.
    first.disconnect();
    // The slot counts as taken until the server has handled the departure; a join before that
    // could be refused like the second one.
    ASSERT_TRUE(pump(everyone(), [&] { return !server.left.empty(); }));
    RecordingClient& third = join();
    EXPECT_NE(third.getServerId(), 0u);
}

TEST(RakNetClientTest, ConnectRefusesAPortThatIsNotANumber) {
    RakNetNetworkClient client;
    client.init(false);
    EXPECT_NE(client.getOwnId(), 0u);
    EXPECT_EQ(client.getServerId(), 0u);
    // No server is needed, as connect() itself refuses the text. Unlike in listen(), 0 is refused
    // too, since it names no port that a client could reach.
    for (const char* bad : {"", "x", "70000", "0", "12a"}) {
        EXPECT_FALSE(client.connect("127.0.0.1", bad)) << bad;
    }
    client.shutdown();
    // The id exists from init() to shutdown(), with or without a connection.
    EXPECT_EQ(client.getOwnId(), 0u);
}

} // namespace
