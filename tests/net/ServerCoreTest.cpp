#include "NetworkTestDoubles.h"

#include "BrasswickPaths.h"
#include "app/console/GlobalHooks.h"
#include "audio/NetworkSoundRecord.h"
#include "character/CharacterFeatureTable.h"
#include "net/ClientInstance.h"
#include "net/NetObjManager.h"
#include "net/NetworkSoundHooks.h"
#include "net/PlayerNameMap.h"
#include "objects/model/NetObj.h"
#include "platform/peer/BitStream.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A replicated object that writes a little data of each kind.
class FakeObject : public NetObj {
public:
    FakeObject(int32_t id_, int32_t state_) : id(id_), state(state_) {}
    int32_t getId() const override { return id; }
    int32_t getKind() const override { return NetObjKindBody; }
    uint8_t getTypeId() const override { return 2; }
    int32_t getSyncState() const override { return state; }
    void markSynced() override { state = SyncStateNone; }
    bool hasStateUpdates() override { return true; }
    void serializeCreate(uint64_t, BitStream& stream) override { stream.write(uint8_t(0xC1)); }
    void serializeUpdate(uint64_t, BitStream& stream, bool) override { stream.write(uint8_t(0xD1)); }
    void serializeState(uint64_t, BitStream& stream) override { stream.write(uint8_t(0xE1)); }

    int32_t id;
    int32_t state;
};

class ServerCoreTest : public LoopbackFixture {
protected:
    std::vector<ChatLineMessage> chatLinesTo(uint64_t peer) const {
        std::vector<ChatLineMessage> lines;
        for (const LoopbackPacket& packet : network.sentTo(peer, MSG_CHAT_LINE)) {
            lines.push_back(std::get<ChatLineMessage>(decodeToClient(packet.bytes)));
        }
        return lines;
    }
};

TEST_F(ServerCoreTest, JoinSequenceReachesJoinedAndAnnouncesThePlayerToEveryone) {
    LoopbackClient& first = joinClient(100, "Ada");
    ASSERT_EQ(first.getState(), NetworkClient::Joined);
    EXPECT_EQ(first.getWorldSettings().flags, WorldFlags);
    EXPECT_EQ(first.getWorldSettings().seed, WorldSeed);

    LoopbackClient& second = connectClient(200, "Brin");
    pump();
    EXPECT_EQ(second.getState(), NetworkClient::Connecting);
    second.sendReady();
    EXPECT_EQ(second.getState(), NetworkClient::ReadySent);
    pump();
    EXPECT_EQ(second.getState(), NetworkClient::Joined);

    // What the second client was sent, in order: world info, join accepted, joined, then its
    // own join line (no object blocks without a host registry).
    EXPECT_EQ(network.idsSentTo(200),
              (std::vector<uint8_t>{MSG_WORLD_INFO, MSG_JOIN_ACCEPTED, MSG_JOINED, MSG_CHAT_LINE}));
    // And what the server got from it: world request, ready, player info.
    const std::vector<LoopbackPacket> info = network.sentTo(LoopbackServer::Id, MSG_PLAYER_INFO);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(std::get<PlayerInfoMessage>(decodeToServer(info[1].bytes)).name, "Brin");

    const std::vector<ChatLineMessage> linesToFirst = chatLinesTo(100);
    ASSERT_EQ(linesToFirst.size(), 2u); // its own join line, then the second player's
    EXPECT_EQ(linesToFirst[1].stamp, "");
    EXPECT_EQ(linesToFirst[1].tag, "");
    EXPECT_EQ(linesToFirst[1].text, "#ffffffBrin has joined the game.");
    EXPECT_EQ(communication().getClientName(200), "Brin");
    EXPECT_EQ(communication().getClientColour(100), "#fe8144");
    EXPECT_EQ(communication().getClientColour(200), "#fff044");
}

TEST_F(ServerCoreTest, LeaveLineGoesToEveryoneAndTheRecordAndColourAreReleased) {
    joinClient(100, "Ada");
    joinClient(200, "Brin");
    network.clearLog();

    server.onClientLeft(100);
    for (uint64_t peer : {100u, 200u}) {
        const std::vector<ChatLineMessage> lines = chatLinesTo(peer);
        ASSERT_EQ(lines.size(), 1u) << peer;
        EXPECT_EQ(lines[0].stamp, "<INFO>");
        EXPECT_EQ(lines[0].tag, "");
        EXPECT_EQ(lines[0].text, "#ffffffAda has left the game.");
    }
    EXPECT_FALSE(communication().hasClient(100));
    EXPECT_EQ(communication().getClientName(100), "<Unknown>");
    EXPECT_EQ(communication().getPaletteColour(communication().getPaletteSize() - 1), "#fe8144");

    // A peer without a record leaves quietly.
    network.clearLog();
    server.onClientLeft(100);
    server.onClientLeft(999);
    EXPECT_TRUE(network.idsSentTo(200).empty());
}

TEST_F(ServerCoreTest, ChatIsRebroadcastWithTheSendersColour) {
    LoopbackClient& first = joinClient(100, "Ada");
    LoopbackClient& second = joinClient(200, "Brin");
    RecordingGui firstGui, secondGui;
    first.setGui(&firstGui);
    second.setGui(&secondGui);

    firstGui.outgoing.push_back({"12:00:00", "Ada", "hello there"});
    first.sendQueuedRequests();
    pump();

    const RecordingGui::Line expected{"12:00:00", "#fe8144Ada", "hello there"};
    ASSERT_EQ(firstGui.chat.size(), 1u);
    ASSERT_EQ(secondGui.chat.size(), 1u);
    EXPECT_EQ(firstGui.chat[0], expected);
    EXPECT_EQ(secondGui.chat[0], expected);
}

// A connection joins once: leaving and joining again on it (ready, then player info, over and
// over) changes nothing, sends nothing and announces nothing. A new connection joins afresh:
// the old colour went to the back of the palette and the new record takes the front one.
TEST_F(ServerCoreTest, AConnectionJoinsOnceAndARejoinNeedsANewConnection) {
    LoopbackClient& ada = joinClient(100, "Ada");
    joinClient(200, "Brin");
    const std::shared_ptr<ClientInstance> record = communication().getClient(100);
    ASSERT_TRUE(record && record->isJoined());
    ASSERT_EQ(communication().getClientColour(100), "#fe8144");
    ASSERT_EQ(communication().getPaletteSize(), 6u);
    network.clearLog();
    const uint64_t ignored = server.getIgnoredMessageCount();

    repeatJoinMessages(100, "Ada", 20);
    EXPECT_EQ(communication().getClient(100), record);
    EXPECT_TRUE(record->isJoined());
    EXPECT_EQ(communication().getClientColour(100), "#fe8144");
    EXPECT_EQ(communication().getPaletteSize(), 6u);
    EXPECT_TRUE(network.idsSentTo(100).empty());
    EXPECT_TRUE(network.idsSentTo(200).empty());
    EXPECT_EQ(server.getIgnoredMessageCount(), ignored + 40);

    rejoin(100, ada);
    EXPECT_EQ(ada.getState(), NetworkClient::Joined);
    ASSERT_TRUE(communication().hasClient(100));
    EXPECT_NE(communication().getClient(100), record);
    EXPECT_EQ(communication().getClientColour(100), "#44ff5a");
    EXPECT_EQ(communication().getPaletteSize(), 6u);
    EXPECT_EQ(communication().getPaletteColour(5), "#fe8144");
    std::vector<std::string> toBrin;
    for (const ChatLineMessage& line : chatLinesTo(200)) {
        toBrin.push_back(line.text);
    }
    EXPECT_EQ(toBrin,
              (std::vector<std::string>{"#ffffffAda has left the game.", "#ffffffAda has joined the game."}));
}

TEST_F(ServerCoreTest, NinthPlayerGetsWhiteAndALeavingColourComesBackLast) {
    ClientCommunication& clients = communication();
    for (uint64_t peer = 1; peer <= 9; ++peer) {
        clients.addClient(peer * 10);
    }
    EXPECT_EQ(clients.getClientColour(90), "#ffffff");
    clients.removeClient(20);
    clients.addClient(100);
    EXPECT_EQ(clients.getClientColour(100), "#fff044");
    // White never enters the palette.
    clients.removeClient(90);
    EXPECT_EQ(clients.getPaletteSize(), 0u);
}

TEST_F(ServerCoreTest, PlayerListForAStrangerIsAnsweredThenNotJoined) {
    joinClient(100, "Ada");
    LoopbackClient& stranger = connectClient(300, "Cy");
    pump();
    network.clearLog();

    stranger.requestPlayerNames();
    pump();
    EXPECT_EQ(network.idsSentTo(300), (std::vector<uint8_t>{MSG_PLAYER_LIST, MSG_NOT_JOINED}));
    EXPECT_EQ(stranger.getState(), NetworkClient::Disconnected);
    EXPECT_EQ(PlayerNameMap::getName(100), "Ada");
}

TEST_F(ServerCoreTest, PlayerListOfMoreThan255PlayersNamesEveryPlayer) {
    ClientCommunication& clients = communication();
    constexpr uint64_t Players = 300;
    for (uint64_t peer = 1000; peer < 1000 + Players; ++peer) {
        clients.addClient(peer);
        clients.setClientInfo("Player " + std::to_string(peer), CharacterCustomization(), peer);
    }
    LoopbackClient& asker = joinClient(50, "Asker");
    network.clearLog();

    asker.requestPlayerNames();
    pump();
    const std::vector<LoopbackPacket> lists = network.sentTo(50, MSG_PLAYER_LIST);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].bytes[1], 255u);
    EXPECT_EQ(lists[1].bytes[1], Players + 1 - 255);
    const auto names = PlayerNameMap::getAll();
    EXPECT_EQ(names.size(), Players + 1);
    EXPECT_EQ(PlayerNameMap::getName(1000 + Players - 1), "Player 1299");
    EXPECT_EQ(PlayerNameMap::getName(50), "Asker");
}

// A message of each id that needs a record, from a peer that has none: answered with
// MSG_NOT_JOINED, and nothing else happens (no record, no broadcast).
TEST_F(ServerCoreTest, MessagesFromPeersWithoutARecordChangeNothing) {
    joinClient(100, "Ada");
    network.clearLog();
    const std::vector<Bytes> messages = {
        encode(ChatMessage{"", "Eve", "spoofed"}),
        encode(BuildMessage{}),
        encode(RemoveJointMessage{7}),
        encode(CharacterInputMessage{}),
        encode(ViewAnglesMessage{}),
        encode(TickSyncMessage{5}),
        Bytes{MSG_OBJECT_BLOCKS},
        Bytes{159},
        Bytes{MSG_CHAT, 0xFF}, // malformed
    };
    for (const Bytes& bytes : messages) {
        sendRaw(666, bytes);
    }
    EXPECT_EQ(network.idsSentTo(666), std::vector<uint8_t>(messages.size(), MSG_NOT_JOINED));
    EXPECT_TRUE(network.idsSentTo(100).empty());
    EXPECT_FALSE(communication().hasClient(666));

    // Transport notices are not the protocol's: no answer.
    sendRaw(666, Bytes{16});
    EXPECT_EQ(network.sentTo(666, MSG_NOT_JOINED).size(), messages.size());
}

TEST_F(ServerCoreTest, PlayerInfoWithoutReadyStoresNothing) {
    joinClient(100, "Ada");
    network.clearLog();
    PlayerInfoMessage info;
    info.name = "Mallory";
    sendRaw(666, encode(info));
    EXPECT_TRUE(network.idsSentTo(666).empty());
    EXPECT_TRUE(network.idsSentTo(100).empty());
    EXPECT_FALSE(communication().hasClient(666));
}

TEST_F(ServerCoreTest, ARecordIsNotActedOnBeforeItsJoinNorJoinedTwice) {
    LoopbackClient& ada = joinClient(100, "Ada");
    (void)ada;
    // A peer that said it is ready but has not sent its info yet: its chat is not relayed.
    sendRaw(300, encode(ClientReadyMessage{}));
    network.clearLog();
    sendRaw(300, encode(ChatMessage{"", "Half", "too early"}));
    EXPECT_TRUE(network.sentTo(100, MSG_CHAT_LINE).empty());
    EXPECT_TRUE(network.idsSentTo(300).empty());

    // A joined player that sends its info again is not renamed and not announced again.
    PlayerInfoMessage again;
    again.name = "Impostor";
    sendRaw(100, encode(again));
    EXPECT_EQ(communication().getClientName(100), "Ada");
    EXPECT_TRUE(network.idsSentTo(100).empty());
    EXPECT_EQ(server.getIgnoredMessageCount(), 2u);
}

TEST_F(ServerCoreTest, TickSyncIsAnsweredWithTheEchoAndTheServerStep) {
    joinClient(100, "Ada");
    communication().setStepCountSource([] { return 777u; });
    network.clearLog();
    sendRaw(100, encode(TickSyncMessage{1234}));
    const std::vector<LoopbackPacket> replies = network.sentTo(100, MSG_TICK_SYNC_REPLY);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].reliable);
    EXPECT_EQ(replies[0].channel, ServerGameChannel);
    const auto reply = std::get<TickSyncReplyMessage>(decodeToClient(replies[0].bytes));
    EXPECT_EQ(reply.clientStep, 1234u);
    EXPECT_EQ(reply.serverStep, 777u);
}

TEST_F(ServerCoreTest, UpdateSendsQueuedWarningsAlertsSoundsAndBlueprintAnswers) {
    LoopbackClient& ada = joinClient(100, "Ada");
    joinClient(200, "Brin");
    communication().setHostPlayerId(200);
    RecordingGui gui;
    ada.setGui(&gui);
    network.clearLog();

    // A warning for a character nobody has is kept for peer 0, which is nobody.
    characterWarningHook(55, "WARNING_TUNNELING");
    communication().alertPlayer(100, "Too many thrusters");
    communication().queueBlueprintResult(100,
                                         BlueprintBuildResult{BlueprintBuildResult::Inconsistent, 0, {}});
    // The audio writes each sound's record after the server's message id; a player's audio
    // reads it from the received message, after the id.
    int sounds = 2;
    sendNetworkSoundHook = [&sounds](BitStream& stream) {
        if (sounds == 0) {
            return false;
        }
        NetworkSoundRecord record;
        record.networkId = sounds--;
        record.serialize(stream);
        return true;
    };
    std::vector<int32_t> played;
    receiveNetworkSoundHook = [&played](BitStream& stream) {
        NetworkSoundRecord record;
        if (!record.deserialize(stream)) {
            return false;
        }
        played.push_back(record.networkId);
        return true;
    };
    std::map<std::string, int> info;
    infoPanelIntHook = [&info](const char* name, int value) { info[name] = value; };

    communication().update(*server.getSendInterface());
    EXPECT_TRUE(network.idsSentTo(0).empty()); // the warning for nobody is dropped
    EXPECT_EQ(network.idsSentTo(100), (std::vector<uint8_t>{MSG_CHAT_LINE, MSG_NETWORK_SOUND,
                                                            MSG_NETWORK_SOUND, MSG_BLUEPRINT_ON_LIFT}));
    // The host's own client hears the sounds too.
    EXPECT_EQ(network.idsSentTo(200), (std::vector<uint8_t>{MSG_NETWORK_SOUND, MSG_NETWORK_SOUND}));
    EXPECT_EQ(info.count("Server: Data sent (kB)"), 1u);

    pump();
    EXPECT_EQ(gui.alerts, (std::vector<std::pair<std::string, float>>{{"Too many thrusters", 4.0f},
                                                                      {"Invalid JSON", 4.0f}}));
    EXPECT_EQ(played, (std::vector<int32_t>{2, 1, 2, 1}));
    EXPECT_EQ(communication().getWarningCount(), 0u);
}

// Message 159 carries an audio clock: one float in network byte order, handed to the audio.
// The host never sends it; the server ignores it from a player.
TEST_F(ServerCoreTest, AnAudioClockReachesTheClientsAudio) {
    LoopbackClient& ada = joinClient(100, "Ada");
    std::vector<float> clocks;
    setAudioClockHook = [&clocks](float seconds) { clocks.push_back(seconds); };
    const Bytes message = encode(AudioClockMessage{12.5f});
    EXPECT_EQ(message, (Bytes{159, 0x41, 0x48, 0x00, 0x00}));
    ada.handlePacket(message.data(), message.size());
    const Bytes cut{159, 0x41, 0x48};
    ada.handlePacket(cut.data(), cut.size());
    EXPECT_EQ(clocks, (std::vector<float>{12.5f}));
    network.clearLog();
    sendRaw(100, message);
    EXPECT_TRUE(network.idsSentTo(100).empty());
    resetNetworkSoundHooks();
}

TEST_F(ServerCoreTest, ReplicationGoesToRemotePlayersOnlyAndAJoiningPlayerGetsTheWorld) {
    NetObjManager manager;
    manager.init();
    LoopbackClient& remote = joinClient(100, "Ada");
    joinClient(200, "Host");
    communication().setHostPlayerId(200);
    network.clearLog();

    // A frame without changes sends nothing.
    communication().update(*server.getSendInterface());
    communication().sendStateUpdates(*server.getSendInterface());
    EXPECT_TRUE(network.idsSentTo(100).empty());

    const auto object = std::make_shared<FakeObject>(7, SyncStateCreated);
    manager.addNetObj(object);
    manager.updateNetObj(object, 0.1f);
    communication().update(*server.getSendInterface());
    communication().sendStateUpdates(*server.getSendInterface());

    const std::vector<LoopbackPacket> blocks = network.sentTo(100, MSG_OBJECT_BLOCKS);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_TRUE(blocks[0].reliable);
    EXPECT_EQ(std::get<ObjectBlocksMessage>(decodeToClient(blocks[0].bytes)).blockCount,
              2u); // create, update
    const std::vector<LoopbackPacket> states = network.sentTo(100, MSG_OBJECT_STATES);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].reliable);
    EXPECT_EQ(std::get<ObjectStatesMessage>(decodeToClient(states[0].bytes)).blockCount, 1u);
    // The host's own client shares the host's objects.
    EXPECT_TRUE(network.idsSentTo(200).empty());
    EXPECT_TRUE(manager.getUpdateList().empty());
    EXPECT_EQ(manager.getRegistered(NetObjKindBody).size(), 1u);

    // A player joining later gets every known object in its join message; the host's client
    // joining again (on a new connection) gets none.
    network.clearLog();
    joinClient(300, "Late");
    const std::vector<LoopbackPacket> world = network.sentTo(300, MSG_OBJECT_BLOCKS);
    ASSERT_EQ(world.size(), 1u);
    EXPECT_EQ(network.idsSentTo(300)[2], MSG_OBJECT_BLOCKS); // after world info and join accepted
    server.onClientLeft(200);
    clients[1]->connect();
    pump();
    clients[1]->sendReady();
    pump();
    EXPECT_EQ(clients[1]->getState(), NetworkClient::Joined);
    EXPECT_TRUE(network.sentTo(200, MSG_OBJECT_BLOCKS).empty());
    EXPECT_EQ(remote.getState(), NetworkClient::Joined);
}

// The ids of the object blocks in these messages 153, in order; each message no longer than
// `limit`.
std::vector<int32_t> blockIds(const std::vector<LoopbackPacket>& messages, size_t limit) {
    std::vector<int32_t> ids;
    for (const LoopbackPacket& message : messages) {
        EXPECT_LE(message.bytes.size(), limit);
        const Bytes& bytes = message.bytes;
        size_t at = 1;
        while (at + 9 <= bytes.size()) {
            const size_t length = (size_t(bytes[at]) << 8) | bytes[at + 1];
            ids.push_back(int32_t((uint32_t(bytes[at + 5]) << 24) | (uint32_t(bytes[at + 6]) << 16) |
                                  (uint32_t(bytes[at + 7]) << 8) | bytes[at + 8]));
            if (length < 9) {
                break;
            }
            at += length;
        }
        EXPECT_EQ(at, bytes.size());
    }
    return ids;
}

// A round's and a join's object messages that the transport does not take wait in the player's
// outbox: the round still closes (the blocks are written), later messages queue behind, the
// player gets no states while it waits, and on a later frame everything goes out in the order
// it was written, each message within the transport's limit.
TEST_F(ServerCoreTest, RefusedObjectMessagesWaitInThePlayersOutboxAndGoOutInOrder) {
    NetObjManager manager;
    manager.init();
    // Ten-byte blocks: six to a message.
    network.maxMessageBytes = 64;
    joinClient(100, "Ada");
    NetworkSendInterface& send = *server.getSendInterface();
    std::vector<std::shared_ptr<FakeObject>> objects;
    const auto create = [&](int32_t first, int32_t last) {
        for (int32_t id = first; id <= last; ++id) {
            objects.push_back(std::make_shared<FakeObject>(id, SyncStateCreated));
            manager.addNetObj(objects.back());
        }
    };
    // Three objects move (their states fit one message).
    const auto endFrame = [&] {
        for (size_t i = 0; i < 3; ++i) {
            manager.updateNetObj(objects[i], 0.1f);
        }
        communication().sendStateUpdates(send);
    };
    network.clearLog();

    // Seven new objects, fourteen blocks in three messages; Ada's transport takes none.
    create(1, 7);
    network.refuseNext(100, MSG_OBJECT_BLOCKS, 1);
    communication().update(send);
    endFrame();
    EXPECT_TRUE(network.idsSentTo(100).empty());
    EXPECT_EQ(manager.getRegistered(NetObjKindBody).size(), 7u);
    const std::shared_ptr<ClientInstance> ada = communication().getClient(100);
    EXPECT_EQ(ada->getBacklogMessages(), 3u);
    EXPECT_EQ(ada->getBacklogBytes(), 61u + 61u + 21u);

    // Late joins; its world, three messages, is refused at first too.
    network.refuseNext(300, MSG_OBJECT_BLOCKS, 1);
    joinClient(300, "Late");
    EXPECT_TRUE(network.sentTo(300, MSG_OBJECT_BLOCKS).empty());
    EXPECT_EQ(communication().getClient(300)->getBacklogMessages(), 3u);

    // Two more objects. Ada's transport refuses again, Late's takes everything.
    create(8, 9);
    network.refuseNext(100, MSG_OBJECT_BLOCKS, 1);
    communication().update(send);
    endFrame();
    EXPECT_TRUE(network.sentTo(100, MSG_OBJECT_BLOCKS).empty());
    EXPECT_TRUE(network.sentTo(100, MSG_OBJECT_STATES).empty());
    EXPECT_EQ(ada->getBacklogMessages(), 4u);
    const std::vector<int32_t> expected = {1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 9};
    EXPECT_EQ(blockIds(network.sentTo(300, MSG_OBJECT_BLOCKS), 64), expected);
    EXPECT_EQ(network.sentTo(300, MSG_OBJECT_STATES).size(), 1u);

    // A frame without changes: Ada's backlog goes out, in order, and its states follow.
    communication().update(send);
    endFrame();
    EXPECT_FALSE(ada->hasBacklog());
    EXPECT_EQ(ada->getBacklogBytes(), 0u);
    EXPECT_EQ(blockIds(network.sentTo(100, MSG_OBJECT_BLOCKS), 64), expected);
    EXPECT_EQ(network.sentTo(100, MSG_OBJECT_STATES).size(), 1u);
    EXPECT_TRUE(communication().takeLaggingClients().empty());
}

// A player whose transport takes nothing while the world goes on changing cannot be kept in
// step: once its outbox passes the bound, one line goes to the game log and the player is
// listed once for the server, whose drop removes it like a departure.
TEST_F(ServerCoreTest, APlayerWhoseBacklogPassesTheBoundIsListedOnceAndDropped) {
    // A body whose every change is a 60,000-byte update.
    class Bulky : public FakeObject {
    public:
        using FakeObject::FakeObject;
        void serializeUpdate(uint64_t, BitStream& stream, bool) override {
            stream.writeAlignedBytes(data.data(), uint32_t(data.size()));
        }
        std::vector<uint8_t> data = std::vector<uint8_t>(60000, 0x3C);
    };
    NetObjManager manager;
    manager.init();
    joinClient(100, "Ada");
    joinClient(300, "Brin");
    NetworkSendInterface& send = *server.getSendInterface();
    network.refuseNext(100, MSG_OBJECT_BLOCKS, 1 << 30);
    const auto body = std::make_shared<Bulky>(7, SyncStateCreated);
    const std::shared_ptr<ClientInstance> ada = communication().getClient(100);
    LogCapture log;
    std::vector<uint64_t> lagging;
    int frames = 0;
    for (; frames < 6000 && lagging.empty(); ++frames) {
        manager.addNetObj(body);
        communication().update(send);
        lagging = communication().takeLaggingClients();
        body->state = SyncStateChanged;
    }
    EXPECT_EQ(lagging, std::vector<uint64_t>{100});
    EXPECT_GT(ada->getBacklogBytes(), ClientCommunication::MaxBacklogBytes);
    EXPECT_LT(ada->getBacklogBytes(), ClientCommunication::MaxBacklogBytes + 70000);
    EXPECT_FALSE(communication().getClient(300)->hasBacklog()) << "Brin's transport took everything";
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Player 100 cannot keep up with the world"), std::string::npos)
        << log.lines[0];

    server.dropClient(100);
    EXPECT_FALSE(communication().hasClient(100));
    pump();
    bool told = false;
    for (const ChatLineMessage& line : chatLinesTo(300)) {
        told = told || line.text == "#ffffffAda has left the game.";
    }
    EXPECT_TRUE(told);
    EXPECT_TRUE(communication().takeLaggingClients().empty());
}

TEST_F(ServerCoreTest, ShutdownLeavesAWarningHookThatDoesNothing) {
    server.shutdown();
    EXPECT_EQ(server.getClientCommunication(), nullptr);
    characterWarningHook(1, "WARNING_TUNNELING"); // must not reach the released object
    server.init();
}

TEST(SplitBlockPositionTest, RemaindersKeepTheSignOfTheComponent) {
    struct Case {
        Vec3i position, base, remainder;
    };
    const Case cases[] = {
        {{5, -5, 8}, {4, -4, 8}, {1, -1, 0}},
        {{-1, 3, -8}, {0, 0, -8}, {-1, 3, 0}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{INT32_MIN, INT32_MAX, -7}, {INT32_MIN, INT32_MAX - 3, -4}, {0, 3, -3}},
    };
    for (const Case& c : cases) {
        Vec3i position = c.position;
        const Vec3i base = ClientCommunication::splitBlockPosition(position);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(position, c.remainder);
    }
}

} // namespace

// The host checks a player's look on arrival against the feature database: a look that names a
// character or feature the database lacks, or dresses one body part twice, becomes the fallback
// look; a good one is kept as sent.
TEST_F(ServerCoreTest, APlayersLookIsCheckedOnArrival) {
    CharacterFeatureTable table;
    ASSERT_TRUE(table.load(
        std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data/Character/character_features.json", true));
    communication().setCharacterFeatures(table);

    CharacterCustomization red{1, {}};
    for (uint16_t feature = 0; feature < 6; ++feature) {
        red.features.push_back({uint16_t(feature + (feature % 2) * 6), 0, 0xFF0000FFu});
    }
    CharacterCustomization farCharacter = red;
    farCharacter.characterIndex = 999;
    CharacterCustomization farFeature = red;
    farFeature.features[2].featureIndex = 60000;
    CharacterCustomization onePart{0, std::vector<CharacterCustomization::Feature>(255, {0, 0, 0xFF0000FFu})};
    CharacterCustomization twoOfAPart = red;
    twoOfAPart.features.push_back({6, 0, 0}); // the second feature of part 0 beside the first
    struct Case {
        const char* name;
        CharacterCustomization look;
        bool kept;
    };
    const Case cases[] = {
        {"red", red, true},
        {"index 999", farCharacter, false},
        {"feature 60000", farFeature, false},
        {"255 of one part", onePart, false},
        {"two of a part", twoOfAPart, false},
    };
    uint64_t peer = 100;
    for (const Case& c : cases) {
        LoopbackClient& client = connectClient(peer, c.name);
        client.setPlayerIdentity(c.name, c.look);
        pump();
        client.sendReady();
        pump();
        const std::shared_ptr<ClientInstance> record = communication().getClient(peer);
        ASSERT_TRUE(record && record->isJoined()) << c.name;
        EXPECT_EQ(record->getCustomization(), c.kept ? c.look : PlayerInfoMessage::fallbackCustomization())
            << c.name;
        peer += 100;
    }
}
