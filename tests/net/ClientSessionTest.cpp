/*
 * Drives a network client over a loopback network and checks what it sends to the server and how
 * it reacts to what comes back. Tests of a running session join a client through the fixture, give
 * it a fake game or interface and often clear the log, so that the join traffic is not counted.
 * The others construct a client directly, call init() and hand it encoded packets through
 * handlePacket(), which needs no server. Packets wait until the receiving side runs, so the tests
 * that need an answer call receive() or pump() themselves.
 */
#include "NetworkTestDoubles.h"

#include "app/console/GlobalHooks.h"
#include "net/NetObjReceiver.h"
#include "net/NetworkSoundHooks.h"
#include "net/PlayerNameMap.h"
#include "net/TickLag.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

class ClientSessionTest : public LoopbackFixture {
protected:
    // Ids of what the client sent to the server since the log was cleared.
    std::vector<uint8_t> sentByClient() const { return network.idsSentTo(LoopbackServer::Id); }
};

TEST_F(ClientSessionTest, InitMakesReplicationOnlyForARemoteClientAndAlwaysTickStatistics) {
    LoopbackClient remote(network, 10);
    remote.init(false);
    ASSERT_NE(remote.getNetObjReceiver(), nullptr);
    EXPECT_EQ(remote.getNetObjReceiver()->getOwnId(), 10u);
    ASSERT_NE(remote.getTickLag(), nullptr);
    // The instance is shared by the whole process, so it is compared while this is the only client
    // that has been through init().
    EXPECT_EQ(TickLag::getInstance(), remote.getTickLag().get());

    LoopbackClient host(network, 11);
    host.init(true);
    EXPECT_EQ(host.getNetObjReceiver(), nullptr);
    EXPECT_NE(host.getTickLag(), nullptr);
    EXPECT_EQ(host.getState(), NetworkClient::Idle);
    // -1 stands for world settings that have not arrived yet. Zero could not, because a server may
    // well answer with zero flags, as the last test here shows.
    EXPECT_EQ(host.getWorldSettings().flags, -1);
}

// A fortieth of a second is 0.025. The first step brings the timer to 0.02 and sends nothing, the
// second brings it to 0.04 and sends once.
TEST_F(ClientSessionTest, ViewAnglesGoOutAtMostEveryFortiethOfASecond) {
    LoopbackClient& client = joinClient(100, "Ada");
    FakeGame game;
    game.hasCharacter = true;
    game.angles = {1.5f, -0.25f};
    client.setGame(&game);
    network.clearLog();

    client.sendCharacterInput(0.02f);
    EXPECT_TRUE(network.sentTo(LoopbackServer::Id, MSG_VIEW_ANGLES).empty());
    EXPECT_FLOAT_EQ(client.getViewAngleTimer(), 0.02f);

    client.sendCharacterInput(0.02f);
    const std::vector<LoopbackPacket> sent = network.sentTo(LoopbackServer::Id, MSG_VIEW_ANGLES);
    ASSERT_EQ(sent.size(), 1u);
    // Angles go out unreliably, unlike the input record in the next test, which has to be reliable
    // because it is sent on a change and not repeated.
    EXPECT_FALSE(sent[0].reliable);
    EXPECT_EQ(sent[0].channel, ClientGameChannel);
    EXPECT_EQ(std::get<ViewAnglesMessage>(decodeToServer(sent[0].bytes)).record, game.angles);
    // The timer restarts from exactly zero. The 0.015 by which it passed the limit is not carried
    // into the next interval.
    EXPECT_EQ(client.getViewAngleTimer(), 0.0f);
}

// Sprint is a lasting state and jump a one-time event. Once a record has gone out the game is told
// to clear its events, and the jump falling back to false must not count as a change that sends a
// second record.
TEST_F(ClientSessionTest, InputIsSentWhenItChangesAndItsEventsAreCleared) {
    LoopbackClient& client = joinClient(100, "Ada");
    FakeGame game;
    client.setGame(&game);
    network.clearLog();

    // No time passes in any of these calls, so the input is shown to go out without waiting for
    // the timer that holds back the view angles.
    client.sendCharacterInput(0.0f); // no local character: nothing
    game.hasCharacter = true;
    client.sendCharacterInput(0.0f); // same as the last one sent: nothing
    EXPECT_TRUE(network.sentTo(LoopbackServer::Id, MSG_CHARACTER_INPUT).empty());

    game.input.sprint = true;
    game.input.jump = true;
    client.sendCharacterInput(0.0f);
    client.sendCharacterInput(0.0f); // jump cleared, sprint already sent
    const std::vector<LoopbackPacket> sent = network.sentTo(LoopbackServer::Id, MSG_CHARACTER_INPUT);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].reliable);
    const CharacterInput received = std::get<CharacterInputMessage>(decodeToServer(sent[0].bytes)).record;
    EXPECT_TRUE(received.sprint);
    EXPECT_TRUE(received.jump);
    // Four calls but one clear: a call that sends nothing leaves the events in place, otherwise a
    // jump could be lost before it was sent.
    EXPECT_EQ(game.eventClears, 1);
}

TEST_F(ClientSessionTest, QueuedRequestsGoOutInMessageOrderThenTheChat) {
    LoopbackClient& client = joinClient(100, "Ada");
    FakeGame game;
    RecordingGui gui;
    client.setGame(&game);
    client.setGui(&gui);
    network.clearLog();

    // The chat comes first and the requests from joint weld to build are pushed against the
    // expected order, so the order on the wire can only come from sendQueuedRequests().
    ClientRequestQueues& queues = game.queues;
    gui.outgoing.push_back({"", "Ada", "first"});
    queues.jointWeld.push(WeldJointRequest{});
    queues.weld.push(WeldRequest{});
    queues.merge.push(WeldStaticRequest{});
    queues.blueprint.push(BlueprintBuildRequest{});
    queues.connect.push(ConnectRequest{});
    queues.hammer.push(HammerHitRequest{});
    queues.clearLift.push(4);
    queues.placeLift.push(LiftRequest{});
    queues.removeJoint.push(3);
    queues.paint.push(PaintRequest{});
    queues.remove.push(RemoveRequest{});
    queues.build.push(BuildRequest{});
    queues.build.push(BuildRequest{});
    // The queue holds ids alone. The settings are looked up when the request is sent, so a
    // controller may disappear between the two moments.
    queues.controllerRequests.push(7); // exists
    queues.controllerRequests.push(8); // gone
    queues.liftLevels.push(2);
    game.controllerSettings[7] = {0xAB, 0xCD};
    game.liftLevels[2] = 9;

    client.sendQueuedRequests();
    // Both builds leave in the same call, so a queue is emptied at once and not by one entry per
    // call.
    EXPECT_EQ(sentByClient(), (std::vector<uint8_t>{
                                  MSG_BUILD, MSG_BUILD, MSG_REMOVE, MSG_PAINT, MSG_REMOVE_JOINT,
                                  MSG_PLACE_LIFT, MSG_CLEAR_LIFT, MSG_HAMMER_HIT, MSG_CONNECT,
                                  MSG_BLUEPRINT_ON_LIFT, MSG_MERGE_BODIES, MSG_WELD, MSG_JOINT_WELD,
                                  MSG_CONTROLLER_REQUEST, MSG_CONTROLLER_REQUEST, MSG_LIFT_LEVEL, MSG_CHAT}));
    const auto controllers = network.sentTo(LoopbackServer::Id, MSG_CONTROLLER_REQUEST);
    EXPECT_EQ(controllers[0].bytes, (Bytes{MSG_CONTROLLER_REQUEST, 0, 0, 0, 7, 0xAB, 0xCD}));
    // Controller 8 has no settings to send, yet its request still goes out, as the id byte alone.
    EXPECT_EQ(controllers[1].bytes, (Bytes{MSG_CONTROLLER_REQUEST}));
    EXPECT_EQ(network.sentTo(LoopbackServer::Id, MSG_LIFT_LEVEL)[0].bytes,
              (Bytes{MSG_LIFT_LEVEL, 0, 0, 0, 2, 0, 0, 0, 9}));
    EXPECT_TRUE(queues.build.empty());
    EXPECT_TRUE(queues.controllerRequests.empty());
    EXPECT_TRUE(gui.outgoing.empty());

    // Every one arrives at a server that takes it from a joined player without complaint.
    pump();
    EXPECT_TRUE(network.sentTo(100, MSG_NOT_JOINED).empty());
}

TEST_F(ClientSessionTest, PlayerNameMapKeepsTheFirstName) {
    LoopbackClient client(network, 10);
    client.init(false);
    PlayerListMessage list;
    list.players = {{5, "Ada"}, {6, "Brin"}};
    const Bytes first = encode(list);
    client.handlePacket(first.data(), first.size());
    // The second list renames player 5 and leaves out player 6. Neither changes the map: a list
    // adds unknown players but does not overwrite or remove known ones.
    list.players = {{5, "Renamed"}};
    const Bytes second = encode(list);
    client.handlePacket(second.data(), second.size());
    EXPECT_EQ(PlayerNameMap::getName(5), "Ada");
    EXPECT_EQ(PlayerNameMap::getName(6), "Brin");
    EXPECT_EQ(PlayerNameMap::getName(7), "");
    // The map is static and does not end with the client, so names left in it could reach whatever
    // runs next in this process.
    PlayerNameMap::clear();
    EXPECT_EQ(PlayerNameMap::getName(5), "");
}

TEST_F(ClientSessionTest, TickSyncReplyBecomesALatencySample) {
    LoopbackClient& client = joinClient(100, "Ada");
    FakeGame game;
    client.setGame(&game);
    communication().setStepCountSource([] { return 5000u; });
    std::map<std::string, int> info;
    infoPanelIntHook = [&info](const char* name, int value) { info[name] = value; };

    // The server echoes the client's step 1234 and adds its own count, 5000. The latency is the
    // client's step at arrival minus the echoed one, 1300 - 1234 = 66, so stepCount has to be set
    // before client.receive() handles the reply.
    client.sendTickSync(1234);
    server.receive();
    game.stepCount = 1300;
    client.receive(false);

    const TickLag& lag = *client.getTickLag();
    ASSERT_EQ(lag.getCount(), 1);
    const TickLag::Sample& sample = lag.getSample(lag.getNewest());
    EXPECT_EQ(sample.sent, 1234);
    EXPECT_EQ(sample.server, 5000);
    EXPECT_EQ(sample.roundTrip, 66);
    EXPECT_EQ(info["Tick Latency"], 66);
    EXPECT_EQ(info["Tick Latency (avg)"], lag.getAverageLatency());
}

// Transport notices that refuse or fail a connection attempt end it, instead of leaving the
// game waiting for a world that never comes.
TEST_F(ClientSessionTest, RefusedOrFailedConnectionsEndTheSession) {
    struct Case {
        uint8_t notice;
        NetworkClient::ConnectionState before;
        NetworkClient::ConnectionState after;
    };
    // Each notice is a packet of one byte, and its effect can depend on the state: 17 ends a
    // connecting client but leaves a joined one alone, while 16 does not even end a connecting
    // one.
    const Case cases[] = {
        {17, NetworkClient::Connecting, NetworkClient::Disconnected},
        {20, NetworkClient::Connecting, NetworkClient::Disconnected},
        {24, NetworkClient::Connecting, NetworkClient::Disconnected},
        {25, NetworkClient::Connecting, NetworkClient::Disconnected},
        {20, NetworkClient::ReadySent, NetworkClient::Disconnected},
        {21, NetworkClient::Joined, NetworkClient::Disconnected},
        {22, NetworkClient::Joined, NetworkClient::Disconnected},
        // A joined session is an established connection: no attempt of it can fail any more.
        {17, NetworkClient::Joined, NetworkClient::Joined},
        {16, NetworkClient::Connecting, NetworkClient::Connecting},
        {MSG_NOT_JOINED, NetworkClient::Joined, NetworkClient::Disconnected},
        {MSG_JOINED, NetworkClient::ReadySent, NetworkClient::Joined},
    };
    for (const Case& c : cases) {
        // A new client for each case keeps the end of one session out of the next. setState() puts
        // it straight into the state under test without a handshake.
        LoopbackClient client(network, 10);
        client.init(false);
        client.setState(c.before);
        const uint8_t packet = c.notice;
        client.handlePacket(&packet, 1);
        // The cast makes a failure print the notice as a number, since a uint8_t would be streamed
        // as a character.
        EXPECT_EQ(client.getState(), c.after) << int(c.notice);
    }
}

TEST_F(ClientSessionTest, ChatLinesReachTheirWindows) {
    LoopbackClient client(network, 10);
    client.init(false);
    // The tag picks the window: <WARNING> and <ALERT> have their own, and other lines go to the
    // chat.
    const auto deliver = [&client](const std::string& stamp, const std::string& tag,
                                   const std::string& text) {
        const Bytes bytes = encode(ChatLineMessage{stamp, tag, text});
        client.handlePacket(bytes.data(), bytes.size());
    };
    // A line that arrives without an interface is not kept for later, so it must be missing from
    // gui.chat below.
    deliver("", "#fe8144Ada", "dropped: no interface yet");

    RecordingGui gui;
    client.setGui(&gui);
    deliver("12:01", "#fe8144Ada", "hi");
    deliver("", "<WARNING>", "WARNING_TUNNELING");
    deliver("", "<ALERT>", "Too many engines");
    // An alert's colour codes show as written and its control characters as blanks: the
    // caption gets one clean line, as the chat window does.
    deliver("", "<ALERT>", "#ff0000Red\aalert\nline\x1b[2J");
    deliver("", "<ALERT>", std::string(600, 'A'));
    EXPECT_EQ(gui.chat, (std::vector<RecordingGui::Line>{{"12:01", "#fe8144Ada", "hi"}}));
    EXPECT_EQ(gui.warnings, std::vector<std::string>{"WARNING_TUNNELING"});
    EXPECT_EQ(gui.alerts, (std::vector<std::pair<std::string, float>>{{"Too many engines", 4.0f},
                                                                      {"##ff0000Red alert line [2J", 4.0f},
                                                                      {std::string(511, 'A'), 4.0f}}));
}

TEST_F(ClientSessionTest, BlueprintAnswersBecomeAlertsOrHandTheCreationToTheLiftTool) {
    LoopbackClient client(network, 10);
    client.init(false);
    RecordingGui gui;
    FakeGame game;
    client.setGui(&gui);
    client.setGame(&game);
    struct Case {
        int32_t status;
        const char* alert;
    };
    // Only the three failures with a text raise an alert. The unknown shape puts the answer's id,
    // 31, into its text, and the unknown status 77 is passed over in silence.
    const Case cases[] = {
        {BlueprintBuildResult::UnparsableJson, "Failed to parse JSON"},
        {BlueprintBuildResult::Inconsistent, "Invalid JSON"},
        {BlueprintBuildResult::UnknownShape, "Failed to build shape (ID: 31)"},
        {BlueprintBuildResult::NoRoomOnLift, nullptr},
        {BlueprintBuildResult::PlacedOnLift, nullptr},
        {77, nullptr},
    };
    for (const Case& c : cases) {
        gui.alerts.clear();
        const Bytes bytes = encode(BlueprintResultMessage{BlueprintBuildResult{c.status, 31, {}}});
        client.handlePacket(bytes.data(), bytes.size());
        if (c.alert != nullptr) {
            EXPECT_EQ(gui.alerts, (std::vector<std::pair<std::string, float>>{{c.alert, 4.0f}})) << c.status;
        } else {
            EXPECT_TRUE(gui.alerts.empty()) << c.status;
        }
    }
    // The game is shared by all the cases, so a single entry shows that just one of the statuses
    // hands body 31 over.
    EXPECT_EQ(game.builtBodies, std::vector<int32_t>{31});
}

TEST_F(ClientSessionTest, TheHostsClientHasNoReplicationToFeed) {
    LoopbackClient host(network, 11);
    host.init(true);
    // Well-formed replication messages are dropped quietly.
    const Bytes blocks{MSG_OBJECT_BLOCKS};
    // A step number without blocks is a complete message. The remote client below keeps its four
    // bytes after the id, which shows that the host dropped a packet that was worth keeping.
    const Bytes states{MSG_OBJECT_STATES, 0, 0, 0, 1};
    host.handlePacket(blocks.data(), blocks.size());
    host.handlePacket(states.data(), states.size());
    EXPECT_EQ(host.getNetObjReceiver(), nullptr);

    LoopbackClient remote(network, 12);
    remote.init(false);
    remote.handlePacket(states.data(), states.size());
    EXPECT_EQ(remote.getNetObjReceiver()->getPendingStateBytes(), 4u);
}

TEST_F(ClientSessionTest, WorldInfoWithZeroFlagsEndsTheWait) {
    LoopbackClient client(network, 10);
    client.init(false);
    // Flags start at -1, so an answer of zero is still a change. A test for non-zero flags would
    // go on waiting here.
    const Bytes bytes = encode(WorldInfoMessage{0, 0});
    client.handlePacket(bytes.data(), bytes.size());
    EXPECT_EQ(client.getWorldSettings().flags, 0);
    EXPECT_EQ(client.getWorldSettings().seed, 0);
}

} // namespace
