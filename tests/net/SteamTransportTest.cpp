#include "net/EGameMessage.h"
#include "net/SteamNetworkClient.h"
#include "net/SteamNetworkSend.h"
#include "net/SteamNetworkServer.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamStandIn.h"

#include "support/ScopedEnv.h"
#include "support/SteamTestFolders.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The same number appears as text in the fixture's BRASSWICK_STEAM_ID value and in the expected
// rich-presence strings, so all of them have to change together.
constexpr uint64_t kHostId = 76561198000000201ull;
constexpr uint64_t kGuestId = 76561198000000202ull;
constexpr uint64_t kThirdId = 76561198000000203ull;
constexpr uint64_t kRogueId = 76561198000000204ull;
// A server that keeps what reaches the game's handler.
class RecordingServer final : public SteamNetworkServer {
public:
    using SteamNetworkServer::SteamNetworkServer;
    // Unlike the client below, this does not call the base handler, so game messages are recorded
    // but start no game-side reply. The bytes are copied, so the record does not depend on the
    // caller's buffer.
    void handlePacket(uint64_t peerId, const uint8_t* data, size_t size) override {
        received.push_back({peerId, Bytes(data, data + size)});
    }
    void onClientLeft(uint64_t peerId) override { left.push_back(peerId); }

    // Keeps arrival order within one peer, so a test can index the result or take its last entry
    // however the peers' messages interleave.
    std::vector<Bytes> from(uint64_t peer) const {
        std::vector<Bytes> out;
        for (const auto& [id, bytes] : received) {
            if (id == peer) {
                out.push_back(bytes);
            }
        }
        return out;
    }

    std::vector<std::pair<uint64_t, Bytes>> received;
    std::vector<uint64_t> left;
};

// A client that keeps what reaches the game's handler (and lets the base see it too).
class RecordingClient final : public SteamNetworkClient {
public:
    using SteamNetworkClient::SteamNetworkClient;
    // Records first, then passes the message on, so the base can still change the client's state
    // in response and the bytes are kept whatever it does.
    void handlePacket(const uint8_t* data, size_t size) override {
        received.emplace_back(data, data + size);
        NetworkClient::handlePacket(data, size);
    }
    std::vector<Bytes> received;
};

// The name uses the last three digits of the id: 76561198000000202 becomes "Player 202".
SteamLocalUser localUser(uint64_t id) {
    SteamLocalUser user;
    user.id = id;
    user.personaName = "Player " + std::to_string(id % 1000);
    return user;
}

// Byte 1 carries the channel and byte 2 the sequence number, which the receiving side reads back
// to check order. Both are cut to eight bits, so sequences have to stay below 256.
Bytes tagged(uint8_t id, int channel, int sequence) {
    return Bytes{id, uint8_t(channel), uint8_t(sequence)};
}

// The same size and seed give the same bytes on each run; each byte is the low eight bits of one
// generator draw.
Bytes pattern(std::size_t size, uint32_t seed) {
    Bytes bytes(size);
    std::mt19937 random(seed);
    for (uint8_t& b : bytes) {
        b = uint8_t(random());
    }
    return bytes;
}

// Tests index the clients in the order they were added, with the host's own client usually at 0.
// The process's own user is never in the users list, so that list is one shorter: the first guest
// is client 1 but user 0.
class SteamTransport : public ::testing::Test {
protected:
    // Runs even when a test stops at a failed assertion, so it copes with a server that was never
    // made or was already reset. Clients go first, while the users whose contexts they hold still
    // exist, and the Steam interface goes last.
    void TearDown() override {
        for (auto& client : clients) {
            client->shutdown();
        }
        clients.clear();
        if (server) {
            server->shutdown();
            server.reset();
        }
        users.clear();
        SteamAPI_Shutdown();
    }

    // The host: the real start-up path, its server and its own client on one interface.
    void startHost(int32_t limit) {
        ASSERT_TRUE(SteamAPI_Init());
        server = std::make_unique<RecordingServer>();
        server->init();
        ASSERT_TRUE(server->listen(limit, "25590"));
    }

    RecordingClient& addClient(std::optional<uint64_t> id) {
        SteamUserContext context = SteamUserContext::process();
        if (id) {
            users.push_back(SteamStandIn::createLocalUser(localUser(*id)));
            context = users.back()->userContext();
        }
        clients.push_back(std::make_unique<RecordingClient>(context));
        clients.back()->init(!id.has_value());
        return *clients.back();
    }

    // An id that is not in the list yields the process's own user, which is how the host is found.
    SteamStandIn& userOf(uint64_t id) {
        for (auto& user : users) {
            if (user->GetSteamID().ConvertToUint64() == id) {
                return *user;
            }
        }
        return *SteamStandIn::instance();
    }

    // One frame: callbacks, then the server, then every client.
    void frame() {
        // Callbacks run before anyone reads packets, so what the server sends in this frame can be
        // read by a client before the next callbacks. The refusal test further down needs another
        // order and pumps by hand.
        SteamAPI_RunCallbacks();
        if (server) {
            server->receive();
        }
        for (auto& client : clients) {
            client->receive(false);
        }
    }

    // The predicate is asked before the first frame, so a condition that already holds costs no
    // frame, and once more after the last frame before time is called. Returns false on timeout
    // instead of failing, so callers have to check it or ask the condition again.
    bool frameUntil(const std::function<bool()>& predicate,
                    std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The host's own client and one guest, both connected.
    void connectHostAndGuest(int32_t limit = -1) {
        startHost(limit);
        RecordingClient& host = addClient(std::nullopt);
        RecordingClient& guest = addClient(kGuestId);
        ASSERT_TRUE(host.connect(kHostId));
        ASSERT_TRUE(guest.connect(kHostId));
        // Both clients now know their server, but their world requests may still be under way;
        // tests that count server messages wait for those two separately.
        ASSERT_TRUE(frameUntil([&] { return host.getServerId() != 0 && guest.getServerId() != 0; }));
    }

    SteamTestFolders steamFolders;
    ScopedEnv hostId{"BRASSWICK_STEAM_ID", "76561198000000201"};
    ScopedEnv networkingSwitch{"BRASSWICK_STEAM_NETWORKING", nullptr};
    // Members are destroyed in reverse order, so clients go before the server and the server
    // before the users, the same order as in TearDown.
    std::vector<std::unique_ptr<SteamStandIn>> users;
    std::unique_ptr<RecordingServer> server;
    std::vector<std::unique_ptr<RecordingClient>> clients;
};

} // namespace

TEST_F(SteamTransport, ServerAndTwoClientsConnect) {
    connectHostAndGuest();
    RecordingClient& host = *clients[0];
    RecordingClient& guest = *clients[1];
    std::optional<SteamGameServerInfo> gameServer = SteamGameServerInfo::running();
    ASSERT_TRUE(gameServer);
    // The port text given to listen becomes the game port, and the query port is the next one up:
    // 25590 + 1 = 25591.
    EXPECT_EQ(gameServer->gamePort, 25590);
    EXPECT_EQ(gameServer->queryPort, 25591);
    EXPECT_EQ(gameServer->steamPort, 8766);
    EXPECT_EQ(gameServer->mode, eServerModeNoAuthentication);
    EXPECT_EQ(gameServer->version, SteamNetworkServer::versionText());

    EXPECT_EQ(host.getServerId(), kHostId) << "the host's client reaches its own server";
    EXPECT_EQ(guest.getServerId(), kHostId);
    EXPECT_EQ(host.getOwnId(), kHostId);
    EXPECT_EQ(guest.getOwnId(), kGuestId);
    EXPECT_EQ(server->getClientCount(), 2u);
    // Accepted clients ask for the world at once.
    ASSERT_TRUE(frameUntil([&] { return server->received.size() >= 2; }));
    // Comparing the whole list also proves that each client asked exactly once.
    EXPECT_EQ(server->from(kHostId), (std::vector<Bytes>{{MSG_WORLD_REQUEST}}));
    EXPECT_EQ(server->from(kGuestId), (std::vector<Bytes>{{MSG_WORLD_REQUEST}}));
    EXPECT_TRUE(host.received.empty()) << "the accept notice is the transport's own";

    EXPECT_EQ(SteamStandIn::instance()->richPresence("status"), "Hosting game");
    EXPECT_EQ(SteamStandIn::instance()->richPresence("connect"), "-connect_steam_id 76561198000000201");
    EXPECT_EQ(userOf(kGuestId).richPresence("status"), "Playing game as client");
    EXPECT_EQ(userOf(kGuestId).richPresence("connect"), "-connect_steam_id 76561198000000201");
}

TEST_F(SteamTransport, EveryChannelKeepsItsOrderReliableAndUnreliable) {
    connectHostAndGuest();
    ASSERT_TRUE(frameUntil([&] { return server->received.size() >= 2; }));
    // The wait below counts all messages. With the two world requests left in, it could end after
    // 78 of the 80 chat messages.
    server->received.clear();
    RecordingClient& guest = *clients[1];
    NetworkSendInterface& up = *guest.getSendInterface();
    NetworkSendInterface& down = *server->getSendInterface();
    constexpr int kCount = 40;
    for (int i = 0; i < kCount; ++i) {
        for (int channel : {ClientGameChannel, ClientControlChannel}) {
            const Bytes message = tagged(MSG_CHAT, channel, i);
            // Even sequence numbers go reliably and odd ones unreliably, so each channel mixes
            // both kinds. On the server's game channel the last argument also alternates among the
            // odd ones: true for 1, false for 3, true for 5.
            ASSERT_TRUE(i % 2 == 0 ? up.send(kHostId, message.data(), 3, channel)
                                   : up.sendUnreliable(kHostId, message.data(), 3, channel, false));
        }
        for (int channel : {ServerGameChannel, ServerControlChannel}) {
            const Bytes message = tagged(MSG_CHAT_LINE, channel, i);
            ASSERT_TRUE(i % 2 == 0 ? down.send(kGuestId, message.data(), 3, channel)
                                   : down.sendUnreliable(kGuestId, message.data(), 3, channel,
                                                         channel == ServerGameChannel && i % 4 == 1));
        }
    }
    ASSERT_TRUE(frameUntil(
        [&] { return server->received.size() >= 2 * kCount && guest.received.size() >= 2 * kCount; }));
    for (int channel : {0, 1, 2, 3}) {
        std::vector<int> order;
        // Even channels run from client to server and odd ones from server to client, so the
        // channel number picks the side to inspect. The size check then skips anything that is not
        // a tagged message.
        for (const Bytes& message : channel % 2 == 0 ? server->from(kGuestId) : guest.received) {
            if (message.size() == 3 && message[1] == channel) {
                order.push_back(message[2]);
            }
        }
        ASSERT_EQ(order.size(), std::size_t(kCount)) << "channel " << channel;
        for (int i = 0; i < kCount; ++i) {
            EXPECT_EQ(order[std::size_t(i)], i) << "channel " << channel;
        }
    }
    // Two channels of 40 three-byte messages make 240 bytes, and the two one-byte notices bring it
    // to 242; nothing is counted for packet overhead.
    EXPECT_EQ(down.getBytesSent(), uint64_t(2 * kCount * 3) + 2 /* the two accept notices */);
}

TEST_F(SteamTransport, LargestMessageCrossesInFragments) {
    connectHostAndGuest();
    RecordingClient& guest = *clients[1];
    guest.received.clear();
    Bytes message = pattern(1048576, 3);
    // The first byte is the message id, so the random one is replaced to make this an
    // object-states message.
    message[0] = MSG_OBJECT_STATES;
    ASSERT_TRUE(server->getSendInterface()->sendUnreliable(kGuestId, message.data(), uint32_t(message.size()),
                                                           ServerGameChannel, true));
    ASSERT_TRUE(frameUntil([&] { return !guest.received.empty(); }));
    // The message has to reach the handler once and whole, not piece by piece.
    ASSERT_EQ(guest.received.size(), 1u);
    EXPECT_EQ(guest.received[0], message);
    EXPECT_EQ(guest.getReassembler()->getRejectedCount(), 0u);
}

TEST_F(SteamTransport, AFullServerRefusesAndTheOthersGoOn) {
    // The host's own client takes a slot too, so a limit of 2 is used up by the host and one
    // guest.
    connectHostAndGuest(2);
    RecordingClient& guest = *clients[1];
    RecordingClient& third = addClient(kThirdId);
    ASSERT_TRUE(third.connect(kHostId));
    // A successful connect only means that the attempt has begun; the refusal arrives in a later
    // frame.
    EXPECT_EQ(third.getState(), NetworkClient::Connecting);
    ASSERT_TRUE(frameUntil([&] { return third.getState() == NetworkClient::Disconnected; }));
    EXPECT_EQ(third.getServerId(), 0u);
    EXPECT_EQ(third.received, (std::vector<Bytes>{{SteamNetworkServer::kNoFreeSlots}}))
        << "the game learns why";
    EXPECT_EQ(server->getClientCount(), 2u);
    EXPECT_TRUE(server->from(kThirdId).empty());

    // What the refused user sends now reaches nobody; the guest still talks.
    const Bytes ready = {MSG_CLIENT_READY};
    // The result is ignored, since what matters is that nothing arrives. The guest's message goes
    // out second, and its arrival as the guest's second message, after the world request, ends the
    // wait.
    third.getSendInterface()->send(kHostId, ready.data(), 1, ClientControlChannel);
    guest.getSendInterface()->send(kHostId, ready.data(), 1, ClientControlChannel);
    ASSERT_TRUE(frameUntil([&] { return server->from(kGuestId).size() >= 2; }));
    EXPECT_TRUE(server->from(kThirdId).empty());
    EXPECT_EQ(guest.getState(), NetworkClient::Connecting) << "not refused, not yet joined";

    // A slot frees up when the guest leaves: the third user gets in.
    guest.disconnect();
    ASSERT_TRUE(frameUntil([&] { return server->getClientCount() == 1; }));
    ASSERT_TRUE(third.connect(kHostId));
    ASSERT_TRUE(frameUntil([&] { return third.getServerId() == kHostId; }));
}

TEST_F(SteamTransport, ARefusalStillSaysTheServerIsFullWhenTheClosedSessionIsHeardFirst) {
    // Between processes the refusal and the closing of the session can arrive in the same
    // network round: the closing's callback then runs before the client reads the refusal.
    connectHostAndGuest(2);
    RecordingClient& third = addClient(kThirdId);
    ASSERT_TRUE(third.connect(kHostId));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Pumped by hand because frame() runs the callbacks first. Here they fall between the server's
    // refusal and the client's read, the order this test is about.
    while (third.getState() != NetworkClient::Disconnected && std::chrono::steady_clock::now() < end) {
        server->receive();
        SteamAPI_RunCallbacks();
        third.receive(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(third.getState(), NetworkClient::Disconnected);
    // The reason has to survive even though the session's end was heard before the refusal itself
    // was read.
    EXPECT_EQ(third.getEndNotice(), NetworkClient::NoFreeIncomingConnectionsNotice);
    EXPECT_EQ(third.received, (std::vector<Bytes>{{SteamNetworkServer::kNoFreeSlots}}));
    EXPECT_EQ(third.getServerId(), 0u);
    EXPECT_EQ(third.getConnectTarget(), 0u);
}

TEST_F(SteamTransport, NoLimitMeansTheTransportsMaximum) {
    startHost(-1);
    EXPECT_EQ(server->getMaxClients(), SteamNetworkServer::kDefaultMaxClients);
    // Limits are kept within 1 and the maximum: 1000 comes down to the maximum, 0 goes up to 1 and
    // 5 stays 5. A negative limit, as above, selects the default.
    for (const auto& [limit, kept] :
         {std::pair{1000, SteamNetworkServer::kMaxClients}, std::pair{0, 1}, std::pair{5, 5}}) {
        server->shutdown();
        server->init();
        ASSERT_TRUE(server->listen(limit, "25590"));
        EXPECT_EQ(server->getMaxClients(), kept) << limit;
    }
}

TEST_F(SteamTransport, ADepartingClientIsReported) {
    connectHostAndGuest();
    RecordingClient& guest = *clients[1];
    RecordingClient& third = addClient(kThirdId);
    ASSERT_TRUE(third.connect(kHostId));
    ASSERT_TRUE(frameUntil([&] { return third.getServerId() == kHostId; }));

    // In order: the disconnect message reaches the server on its control channel.
    guest.disconnect();
    EXPECT_EQ(guest.getState(), NetworkClient::Disconnected);
    EXPECT_EQ(guest.getServerId(), 0u);
    EXPECT_EQ(userOf(kGuestId).richPresence("status"), "");
    EXPECT_EQ(userOf(kGuestId).richPresence("connect"), "");
    ASSERT_TRUE(frameUntil([&] { return !server->left.empty(); }));
    EXPECT_EQ(server->left, (std::vector<uint64_t>{kGuestId}));

    // Gone without a word: the session failure reports it.
    users.erase(users.begin() + 1); // the third user's stand-in
    // The user was removed before this shutdown, the reverse of TearDown, so the server has to
    // learn of the departure from the failed session and not from a disconnect message.
    clients[2]->shutdown();
    clients.pop_back();
    ASSERT_TRUE(frameUntil([&] { return server->left.size() >= 2; }));
    EXPECT_EQ(server->left, (std::vector<uint64_t>{kGuestId, kThirdId}));
    frame();
    EXPECT_EQ(server->left.size(), 2u) << "each departure is reported once";
    EXPECT_EQ(server->getClientCount(), 1u);
}

TEST_F(SteamTransport, ServerShutdownDisconnectsTheClients) {
    connectHostAndGuest();
    RecordingClient& guest = *clients[1];
    // The server object stays in place while frames go on, so its receive keeps being called after
    // the shutdown and has to tolerate that.
    server->shutdown();
    EXPECT_FALSE(SteamGameServerInfo::running());
    ASSERT_TRUE(frameUntil([&] { return guest.getState() == NetworkClient::Disconnected; }));
    EXPECT_EQ(userOf(kGuestId).richPresence("connect"), "");
    server.reset();
}

TEST_F(SteamTransport, ConnectingToNobodyEndsDisconnected) {
    ASSERT_TRUE(SteamAPI_Init());
    RecordingClient& client = addClient(std::nullopt);
    // Connect succeeds although no user has this id; the failure shows only as later frames run.
    ASSERT_TRUE(client.connect(76561198000009999ull));
    ASSERT_TRUE(frameUntil([&] { return client.getState() == NetworkClient::Disconnected; }));
}

TEST_F(SteamTransport, ListenFailsWhenTheGameServerCannotStart) {
    ASSERT_TRUE(SteamAPI_Init());
    server = std::make_unique<RecordingServer>();
    server->init();
    // The whole text has to be a usable number, so trailing letters fail. 65535 is a valid port by
    // itself, but the query port one above it would be 65536, which does not fit in 16 bits.
    for (const char* port : {"", "abc", "0", "65535", "70000", "-1", "25590x"}) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(server->listen(4, port)) << "'" << port << "'";
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SteamGameServer_Init call failed\n");
        EXPECT_FALSE(server->isListening());
    }
    // Started directly and not through listen, so the test also ends it itself.
    ASSERT_TRUE(SteamGameServer_Init(0, 8766, 30000, 30001, eServerModeNoAuthentication, "other"));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(server->listen(4, "25590")) << "a game server runs already";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SteamGameServer_Init call failed\n");
    SteamGameServer_Shutdown();
}

TEST_F(SteamTransport, HostileBytesLeaveTheServerRunningAndTheOthersConnected) {
    connectHostAndGuest();
    RecordingClient& guest = *clients[1];
    ASSERT_TRUE(frameUntil([&] { return server->received.size() >= 2; }));
    // The rogue is a bare user without a client object, so its packets go out exactly as written
    // here, with no client code in between.
    auto rogueUser = SteamStandIn::createLocalUser(localUser(kRogueId));
    ISteamNetworking* rogue = rogueUser->networking();
    // Sizes, contents and channels all draw from this one generator, so adding or moving a draw
    // changes every packet after it.
    std::mt19937 random(99);
    auto noise = [&](std::size_t size) {
        Bytes bytes(size);
        for (uint8_t& b : bytes) {
            b = uint8_t(random());
        }
        return bytes;
    };

    // Before connecting: nothing of the rogue reaches the handler.
    for (int i = 0; i < 200; ++i) {
        const Bytes bytes = noise(1 + random() % 1200);
        rogue->SendP2PPacket(CSteamID(kHostId), bytes.data(), uint32_t(bytes.size()),
                             i % 2 ? k_EP2PSendReliable : k_EP2PSendUnreliable, int(random() % 4));
    }
    // Forged fragments and server messages straight at the guest.
    const Bytes forged = {MSG_STEAM_FRAGMENT, 9, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
    rogue->SendP2PPacket(CSteamID(kGuestId), forged.data(), uint32_t(forged.size()), k_EP2PSendUnreliable, 1);
    const Bytes notJoined = {MSG_NOT_JOINED};
    // Both notices would matter if they came from the host. The guest has to judge them by the
    // sender's id, not by content or channel.
    rogue->SendP2PPacket(CSteamID(kGuestId), notJoined.data(), 1, k_EP2PSendReliable, 1);
    const Bytes accepted = {MSG_STEAM_CONNECT_ACCEPTED};
    rogue->SendP2PPacket(CSteamID(kGuestId), accepted.data(), 1, k_EP2PSendReliable, 3);
    // A fixed number of frames, because the expected outcome is that nothing happens and there is
    // no condition to wait for.
    for (int i = 0; i < 20; ++i) {
        frame();
    }
    EXPECT_TRUE(server->from(kRogueId).empty());
    EXPECT_GE(server->getDroppedCount(), 1u);
    EXPECT_EQ(guest.getServerId(), kHostId) << "a stranger cannot take the server's place";
    EXPECT_NE(guest.getState(), NetworkClient::Disconnected);

    // Connected, the rogue's random, truncated and oversized packets go to the handler or are
    // refused by the interface; the server goes on.
    const Bytes connect = {MSG_STEAM_CONNECT};
    // From here on the rogue counts as a client, so its bytes get past the check that held back
    // the earlier ones.
    rogue->SendP2PPacket(CSteamID(kHostId), connect.data(), 1, k_EP2PSendReliable, ClientControlChannel);
    for (int i = 0; i < 200; ++i) {
        // About a third of the packets are a single byte, a bare message id without its body; the
        // others run from 1 to 4000 bytes.
        const Bytes bytes = noise(random() % 3 == 0 ? 1 : 1 + random() % 4000);
        // Unreliable packets are limited to 1200 bytes, so larger ones go reliably: at an even
        // index 900 bytes go unreliably and 3000 reliably. Odd indexes are always reliable.
        rogue->SendP2PPacket(CSteamID(kHostId), bytes.data(), uint32_t(bytes.size()),
                             bytes.size() > 1200 || i % 2 ? k_EP2PSendReliable : k_EP2PSendUnreliable,
                             i % 2 ? ClientGameChannel : ClientControlChannel);
    }
    // One byte over the interface's limit for a reliable packet, so the send itself has to fail.
    const Bytes huge(k_cbMaxP2PReliablePacket + 1, 0xEE);
    EXPECT_FALSE(
        rogue->SendP2PPacket(CSteamID(kHostId), huge.data(), uint32_t(huge.size()), k_EP2PSendReliable, 0));
    for (int i = 0; i < 20; ++i) {
        frame();
    }
    EXPECT_TRUE(server->isListening());

    // The guest's traffic still flows both ways.
    guest.received.clear();
    const Bytes line = {MSG_CHAT_LINE, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(
        server->getSendInterface()->send(kGuestId, line.data(), uint32_t(line.size()), ServerGameChannel));
    const Bytes ready = {MSG_CLIENT_READY};
    ASSERT_TRUE(guest.getSendInterface()->send(kHostId, ready.data(), 1, ClientControlChannel));
    ASSERT_TRUE(frameUntil([&] { return !guest.received.empty() && server->from(kGuestId).size() >= 2; }));
    EXPECT_EQ(guest.received[0], line);
    EXPECT_EQ(server->from(kGuestId).back(), ready);
}

namespace {

// The child of the two-process test: a guest in its own process that connects to the host,
// waits for one fragmented message, answers with a chat message carrying its size and first
// bytes, then disconnects.
[[noreturn]] void runGuestProcess() {
    ::setenv("BRASSWICK_STEAM_ID", std::to_string(kGuestId).c_str(), 1);
    // The guest's id has just replaced the host's id inherited through the fork, which has to
    // happen before this start-up. Leaving by _exit skips the exit handlers and test state copied
    // from the parent.
    if (!SteamAPI_Init()) {
        ::_exit(2);
    }
    // Stays 3 if time runs out before the large message arrives; 2 means that Steam did not start.
    // The parent accepts only 0.
    int code = 3;
    {
        // The inner scope destroys the client before Steam shuts down; _exit would not run its
        // destructor.
        RecordingClient client;
        client.init(false);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool connectSent = false;
        while (std::chrono::steady_clock::now() < end) {
            // Connects on the first pass, then again each time an attempt has ended without a
            // server, which covers a host that is not listening yet.
            if (!connectSent ||
                (client.getState() == NetworkClient::Disconnected && client.getServerId() == 0)) {
                client.connect(kHostId);
                connectSent = true;
            }
            SteamAPI_RunCallbacks();
            client.receive(false);
            bool done = false;
            for (const Bytes& message : client.received) {
                if (message.size() == 1048576) {
                    // Returning the first two bytes and the last one lets the host check both ends
                    // of the message without sending it all back.
                    const Bytes answer = {MSG_CHAT, message[0], message[1], message[1048575]};
                    client.getSendInterface()->send(kHostId, answer.data(), uint32_t(answer.size()), 0);
                    done = true;
                }
            }
            client.received.clear();
            if (done) {
                client.disconnect();
                code = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        client.shutdown();
    }
    SteamAPI_Shutdown();
    ::_exit(code);
}

} // namespace

TEST_F(SteamTransport, HostAndGuestInTwoProcesses) {
    // Fork before this process starts its stand-in; the guest tries again until the host
    // listens.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Does not return, so the child never runs the host's half of the test.
        runGuestProcess();
    }
    startHost(-1);
    ASSERT_TRUE(frameUntil([&] { return !server->from(kGuestId).empty(); }));
    EXPECT_EQ(server->from(kGuestId)[0], Bytes{MSG_WORLD_REQUEST});

    // Unreliable fragments may be lost on the way: send again until the guest has it whole.
    Bytes message = pattern(1048576, 5);
    message[0] = MSG_OBJECT_STATES;
    auto answered = [&] { return server->from(kGuestId).size() >= 2; };
    // The world request is the guest's first message and the answer its second. At most 20 rounds
    // of half a second give about 10 seconds, well inside the guest's own 30.
    for (int attempt = 0; attempt < 20 && !answered(); ++attempt) {
        server->getSendInterface()->sendUnreliable(kGuestId, message.data(), uint32_t(message.size()),
                                                   ServerGameChannel, true);
        frameUntil(answered, std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(answered());
    EXPECT_EQ(server->from(kGuestId)[1], (Bytes{MSG_CHAT, message[0], message[1], message[1048575]}));
    ASSERT_TRUE(frameUntil([&] { return !server->left.empty(); }));
    EXPECT_EQ(server->left, (std::vector<uint64_t>{kGuestId}));
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit status also shows that the guest left by its normal path, not by a crash or its
    // timeout.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
