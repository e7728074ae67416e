// A joined player whose program sends what the game never would: every game message id with
// random, truncated and oversized payloads, requests outside every table, and requests naming
// what the player may not touch. The host keeps running, the honest player stays joined and sees
// the host's world, and nothing the hostile player may not touch changes.

#include "HarnessCharacter.h"
#include "HostSession.h"
#include "RemoteClientProcess.h"

#include "NetworkTestDoubles.h"
#include "character/Character.h"
#include "net/ClientCommunication.h"
#include "net/ClientInstance.h"
#include "net/EGameMessage.h"
#include "net/GameMessages.h"
#include "net/NetworkClient.h"
#include "net/NetworkServer.h"
#include "net/RakNetNetworkServer.h"
#include "net/ReplicationTestSupport.h"
#include "objects/database/JointData.h"
#include "parts/driving/SeatController.h"
#include "parts/driving/SteeringController.h"
#include "parts/engines/PetrolMotor.h"
#include "parts/engines/ThrusterController.h"
#include "parts/logic/LogicController.h"
#include "parts/logic/SensorController.h"
#include "parts/logic/SequenceController.h"
#include "parts/logic/TimerController.h"
#include "parts/sound/HornController.h"
#include "parts/sound/ToneController.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace repltest;

namespace {

const ItemUuid steeringUuid = makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7");
const ItemUuid gasEngineUuid = makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b");
const ItemUuid thrusterUuid = makeItemUuid("3f628eea-63cb-49ff-9dc8-9869a9567bf4");
const ItemUuid timerUuid = makeItemUuid("8f7fd0e7-c46e-4944-a414-7ce2437bb30f");
const ItemUuid toneUuid = makeItemUuid("0d0bd496-fb17-45e7-9185-a576de917673");
const ItemUuid hornUuid = makeItemUuid("113d57d9-3236-49e9-8347-79a64eec5c4f");
const ItemUuid sequenceUuid = makeItemUuid("60b4c51c-f5cc-4362-b1ed-823e2d079d65");
const ItemUuid seatUuid = makeItemUuid("ac592bc5-78ad-4f33-b8fe-37485a195f25");
const ItemUuid buttonUuid = makeItemUuid("eb383a38-f4ad-4449-a111-8659a176a741");
const ItemUuid sensorUuid = makeItemUuid("66b204f8-c77c-42ef-adf5-b2d5e28cec6c");

// A tick request that got no answer in this long is sent again.
constexpr auto TickRequestRepeat = std::chrono::seconds(2);

// The flood stops after this many packets or this long, whichever comes first.
constexpr size_t MaxHostilePackets = 2000;
constexpr auto MaxHostileTime = std::chrono::seconds(60);

RemoveRequest removal(int32_t target, int32_t targetSub) {
    RemoveRequest request;
    request.target = target;
    request.targetSub = targetSub;
    return request;
}

// A well-formed message of each id a client sends, so that cut and padded copies of it reach
// deep into its reader; the other ids are sent as their id byte.
Bytes wellFormed(uint8_t id, int32_t bodyId, int32_t partId, int32_t jointId, int32_t controllerId) {
    switch (id) {
    case MSG_CHAT:
        return encode(ChatMessage{"12:00:00", "Mallory", "a perfectly normal line"});
    case MSG_PLAYER_INFO: {
        PlayerInfoMessage info;
        info.name = std::string(300, 'M');
        info.customization = PlayerInfoMessage::fallbackCustomization();
        return encode(info);
    }
    case MSG_BUILD: {
        BuildRequest build;
        build.target = bodyId;
        build.targetSub = partId;
        build.item = woodUuid;
        build.position = {0, 0, 1};
        build.xAxis = PosX;
        build.zAxis = PosZ;
        build.attachCell = {0, 0, 1};
        build.blockSize = {1, 1, 1};
        return encode(BuildMessage{build});
    }
    case MSG_REMOVE:
        return encode(RemoveMessage{removal(bodyId, partId)});
    case MSG_HAMMER_HIT: {
        HammerHitRequest hit;
        hit.target = bodyId;
        hit.item = woodUuid;
        hit.direction = {1.0f, 0.0f, 0.0f};
        hit.strength = 100.0f;
        return encode(HammerHitMessage{hit});
    }
    case MSG_CONNECT:
        return encode(ConnectMessage{ConnectRequest(0x12, controllerId, jointId)});
    case MSG_WELD: {
        WeldRequest weld;
        weld.target = uint32_t(bodyId);
        weld.moved = uint32_t(bodyId + 1);
        weld.transform = TransformRecord::fromTransform(btTransform::getIdentity());
        return encode(WeldMessage{weld});
    }
    case MSG_JOINT_WELD: {
        WeldJointRequest weld;
        weld.aimedPart = uint32_t(partId);
        weld.grabbedPart = uint32_t(partId + 1);
        weld.joint = uint32_t(jointId);
        weld.transform = TransformRecord::fromTransform(btTransform::getIdentity());
        return encode(JointWeldMessage{weld});
    }
    case MSG_PAINT: {
        PaintRequest paint;
        paint.target = bodyId;
        paint.targetSub = partId;
        paint.colour = 0xFF0000FFu;
        return encode(PaintMessage{paint});
    }
    case MSG_REMOVE_JOINT:
        return encode(RemoveJointMessage{uint32_t(jointId)});
    case MSG_CLEAR_LIFT:
        return encode(ClearLiftMessage{uint32_t(bodyId)});
    case MSG_MERGE_BODIES:
        return encode(MergeBodiesMessage{WeldStaticRequest{uint32_t(bodyId), uint32_t(bodyId + 1)}});
    case MSG_CONTROLLER_REQUEST: {
        ControllerRequestMessage request;
        request.hasController = true;
        request.controllerId = uint32_t(controllerId);
        request.settings = {1, 2, 3, 4, 5, 6, 7, 8};
        return encode(request);
    }
    case MSG_LIFT_LEVEL: {
        LiftLevelMessage level;
        level.hasLift = true;
        level.liftId = uint32_t(bodyId);
        level.level = 7;
        return encode(level);
    }
    case MSG_CHARACTER_INPUT: {
        CharacterInputMessage input;
        input.record.crouch = true;
        return encode(input);
    }
    case MSG_VIEW_ANGLES: {
        ViewAnglesMessage look;
        look.record = {2.0f, -1.0f};
        return encode(look);
    }
    case MSG_TICK_SYNC:
        return encode(TickSyncMessage{1234});
    default:
        return Bytes{id};
    }
}

// The host's world without the lines of one player's character.
std::string worldWithout(const std::string& world, uint64_t owner) {
    std::istringstream in(world);
    std::string out;
    std::string line;
    const std::string mark = " owner " + std::to_string(owner) + " ";
    while (std::getline(in, line)) {
        if (line.find(mark) == std::string::npos) {
            out += line + "\n";
        }
    }
    return out;
}

// The lines of one player's character.
std::string charactersOf(const std::string& world, uint64_t owner) {
    std::istringstream in(world);
    std::string out;
    std::string line;
    const std::string mark = " owner " + std::to_string(owner) + " ";
    while (std::getline(in, line)) {
        if (line.rfind("Char ", 0) == 0 && line.find(mark) != std::string::npos) {
            out += line + "\n";
        }
    }
    return out;
}

// A host with an honest player Ada and a hostile player Mallory, each in a process of its own.
class HostileGame {
public:
    // With physics the host's world stands on flat ground and its characters walk.
    explicit HostileGame(HarnessTransport transport, bool physics = false) {
        HostOptions options;
        options.transport = transport;
        options.physics = physics;
        host = std::make_unique<HostSession>(options);
    }

    // Starts the host and its own player; false when it did not join.
    bool startHost() {
        return host->start() &&
               host->runUntil([&] { return host->client().getState() == NetworkClient::Joined; });
    }

    // Ada joins, then Mallory; false when either did not or came without an id of her own.
    bool joinPlayers() {
        ada = std::make_unique<RemoteClientProcess>(host->remoteOptions("Ada", 1));
        if (!host->runUntil([&] { return ada->state() == NetworkClient::Joined; })) {
            return false;
        }
        mallory = std::make_unique<RemoteClientProcess>(host->remoteOptions("Mallory", 2));
        return host->runUntil([&] { return mallory->state() == NetworkClient::Joined; }) &&
               ada->ownId() != 0 && mallory->ownId() != 0;
    }

    bool start() { return startHost() && joinPlayers(); }

    // Mallory's raw message, on the game channel.
    bool send(const Bytes& bytes) { return mallory->sendRaw(bytes, true, ClientGameChannel); }

    // Waits for the tick answer to a request sent after all the others: then all were handled.
    // The host answers unreliably, as the game does, and over UDP the peer's throttle drops
    // unreliable packets when its round trips grow (a busy machine, a sanitizer build): the
    // request is sent again until an answer comes. Every copy goes after all the others.
    bool allHandled() {
        const uint64_t answersBefore = mallory->receivedCount(MSG_TICK_SYNC_REPLY);
        // The first request goes at once.
        auto asked = std::chrono::steady_clock::now() - TickRequestRepeat;
        bool sent = true;
        const bool answered = host->runUntil([&] {
            const auto now = std::chrono::steady_clock::now();
            if (now - asked >= TickRequestRepeat) {
                sent = send(encode(TickSyncMessage{1}));
                asked = now;
            }
            return !sent || mallory->receivedCount(MSG_TICK_SYNC_REPLY) > answersBefore;
        });
        return answered && sent;
    }

    // Waits until each of `players` has all that the host sent it so far. Once the host's
    // outboxes of object messages are empty, Ada says a line; the host sends it to every player
    // on the channel of all its game messages, reliably and in order, so a player that has the
    // line has everything the host sent it before. Ada's chat gains that line.
    bool allArrived(std::initializer_list<RemoteClientProcess*> players) {
        const ClientCommunication& clients = *host->getListenServer().getClientCommunication();
        const bool sentOut = host->runUntil([&] {
            const auto& all = clients.getClients();
            return std::none_of(all.begin(), all.end(),
                                [](const auto& entry) { return entry.second->hasBacklog(); });
        });
        const std::string marker = "marker " + std::to_string(++markers);
        if (!sentOut || !ada->say(marker)) {
            return false;
        }
        return host->runUntil([&] {
            return std::all_of(players.begin(), players.end(), [&](RemoteClientProcess* player) {
                const std::vector<RecordingGui::Line> lines = player->chat();
                return !lines.empty() && lines.back().text == marker;
            });
        });
    }

    bool adaSeesTheHostsWorld() {
        return host->runUntil([&] { return ada->world() == host->world(); });
    }

    // The end of every hostile round: Mallory is still in the game, Ada sees the host's world,
    // and both leave in order.
    void endWithBothPlayersWhole() {
        EXPECT_EQ(mallory->state(), NetworkClient::Joined);
        ASSERT_TRUE(adaSeesTheHostsWorld());
        EXPECT_TRUE(ada->quit());
        EXPECT_TRUE(mallory->quit());
    }

    std::unique_ptr<HostSession> host;
    std::unique_ptr<RemoteClientProcess> ada;
    std::unique_ptr<RemoteClientProcess> mallory;
    int markers = 0;
};

class HostileClientHarnessTest : public ::testing::TestWithParam<HarnessTransport> {};

TEST_P(HostileClientHarnessTest, HostileClientChangesNothingOfOthersAndTheHonestOneStaysJoined) {
    HostileGame game(GetParam());
    ASSERT_TRUE(game.start());
    HostSession& host = *game.host;
    RemoteClientProcess& ada = *game.ada;
    RemoteClientProcess& mallory = *game.mallory;
    const uint64_t malloryId = mallory.ownId();

    GOMBase& registry = host.registry();
    // Named copies: lambdas below capture them (a structured binding cannot be captured by
    // every compiler this project builds with).
    const GateDrivenWheel scene = buildGateDrivenWheel(registry);
    const auto creation = scene.creation;
    const auto block = scene.block;
    const auto gate = scene.gate;
    const auto gatePart = scene.gatePart;
    const auto wheelBody = scene.wheelBody;
    const auto wheel = scene.wheel;
    const auto bearing = scene.bearing;
    ASSERT_TRUE(gate->connectJoint(bearing));
    // Driving parts with their own settings requests, made by the part database as the server's
    // building makes them.
    const auto drivingPart = [&](const ItemUuid& item, const Vec3i& cell) {
        return addGamePart(registry, creation, item, cell);
    };
    const auto seat = std::dynamic_pointer_cast<SteeringController>(drivingPart(steeringUuid, {0, 0, 1}));
    const auto engine = std::dynamic_pointer_cast<PetrolMotor>(drivingPart(gasEngineUuid, {4, 0, 1}));
    const auto thruster = std::dynamic_pointer_cast<ThrusterController>(drivingPart(thrusterUuid, {8, 0, 1}));
    ASSERT_TRUE(seat && engine && thruster);
    const auto timer = std::dynamic_pointer_cast<TimerController>(drivingPart(timerUuid, {0, 4, 1}));
    const auto tone = std::dynamic_pointer_cast<ToneController>(drivingPart(toneUuid, {4, 4, 1}));
    const auto horn = std::dynamic_pointer_cast<HornController>(drivingPart(hornUuid, {8, 4, 1}));
    ASSERT_TRUE(timer && tone && horn);
    const auto logic = std::dynamic_pointer_cast<LogicController>(drivingPart(logicUuid, {0, 8, 1}));
    const auto sequence = std::dynamic_pointer_cast<SequenceController>(drivingPart(sequenceUuid, {4, 8, 1}));
    ASSERT_TRUE(logic && sequence);
    const auto sensor = std::dynamic_pointer_cast<SensorController>(drivingPart(sensorUuid, {8, 8, 1}));
    ASSERT_TRUE(sensor);
    const uint8_t logicMode = logic->getMode();
    const uint8_t toneVolume = tone->getVolume();
    const float hornPitch = horn->getPitch();
    ASSERT_TRUE(host.runUntil([&] { return ada.world() == host.world(); }));
    const std::string before = worldWithout(host.world(), malloryId);

    // Requests naming what the sender may not touch (other players' characters and lifts), and
    // requests the host must refuse (a bearing holding parts on both sides, a dynamic body to
    // merge, a creation welded onto itself). Any player may build, remove, paint, link and weld
    // on any creation: those come in the flood below.
    for (const int32_t body : {creation->getId(), wheelBody->getId()}) {
        for (uint8_t id : {MSG_REMOVE_JOINT, MSG_CLEAR_LIFT, MSG_MERGE_BODIES, MSG_LIFT_LEVEL,
                           MSG_CHARACTER_INPUT, MSG_VIEW_ANGLES}) {
            ASSERT_TRUE(mallory.sendRaw(wellFormed(id, body, block->getId(), bearing->getId(), gate->getId()),
                                        true, ClientGameChannel));
        }
    }
    WeldRequest ontoItself;
    ontoItself.target = uint32_t(wheelBody->getId());
    ontoItself.moved = uint32_t(creation->getId());
    ontoItself.transform = TransformRecord::fromTransform(btTransform::getIdentity());
    ASSERT_TRUE(mallory.sendRaw(encode(WeldMessage{ontoItself}), true, ClientGameChannel));
    // Requests outside every table: refused where they are read.
    BuildRequest slanted;
    slanted.target = creation->getId();
    slanted.targetSub = block->getId();
    slanted.item = woodUuid;
    slanted.xAxis = {1, 1, 0};
    slanted.zAxis = PosZ;
    slanted.blockSize = {1, 1, 1};
    ASSERT_TRUE(mallory.sendRaw(encode(BuildMessage{slanted}), true, ClientGameChannel));
    RemoveRequest insideOut = removal(creation->getId(), 0);
    insideOut.minCell = {4, 4, 4};
    ASSERT_TRUE(mallory.sendRaw(encode(RemoveMessage{insideOut}), true, ClientGameChannel));
    ASSERT_TRUE(mallory.sendRaw(encode(ConnectMessage{ConnectRequest(0x33, gate->getId(), bearing->getId())}),
                                true, ClientGameChannel));
    WeldRequest skewed = ontoItself;
    skewed.target = uint32_t(creation->getId());
    skewed.moved = uint32_t(wheelBody->getId());
    skewed.transform.values[0] = 40.0f;
    ASSERT_TRUE(mallory.sendRaw(encode(WeldMessage{skewed}), true, ClientGameChannel));
    for (const auto& [id, character] : registry.getCharacters()) {
        ASSERT_TRUE(mallory.sendRaw(encode(RemoveMessage{removal(RemoveRequest::TargetLift, id)}), true,
                                    ClientGameChannel));
        ASSERT_TRUE(mallory.sendRaw(encode(ClearLiftMessage{uint32_t(id)}), true, ClientGameChannel));
    }
    // Settings of the driving parts outside their tables, and a seat request naming another
    // player's character: refused where they are read.
    const auto settings = [](int32_t controllerId, const std::function<void(BitStream&)>& write) {
        BitStream stream;
        write(stream);
        ControllerRequestMessage request;
        request.hasController = true;
        request.controllerId = uint32_t(controllerId);
        request.settings.assign(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
        return encode(request);
    };
    const int32_t adaCharacter =
        host.getListenServer().getClientCommunication()->getClient(ada.ownId())->getCharacterId();
    ASSERT_GT(adaCharacter, 0);
    for (const int32_t character : {adaCharacter, int32_t(0x7FFFFFFF), int32_t(-5)}) {
        ASSERT_TRUE(mallory.sendRaw(settings(seat->getId(),
                                             [&](BitStream& stream) {
                                                 stream.write(character);
                                                 stream.write(uint8_t(0xFF));
                                             }),
                                    true, ClientGameChannel));
    }
    for (const int32_t gear : {5, 99, -1, int32_t(INT32_MIN)}) {
        ASSERT_TRUE(mallory.sendRaw(settings(engine->getId(), [&](BitStream& stream) { stream.write(gear); }),
                                    true, ClientGameChannel));
    }
    for (const uint8_t level : {uint8_t(5), uint8_t(200), uint8_t(255)}) {
        ASSERT_TRUE(
            mallory.sendRaw(settings(thruster->getId(), [&](BitStream& stream) { stream.write(level); }),
                            true, ClientGameChannel));
    }
    for (const auto& [seconds, ticks] : {std::pair<uint8_t, uint8_t>{255, 255}, {60, 0}, {0, 41}}) {
        ASSERT_TRUE(mallory.sendRaw(settings(timer->getId(),
                                             [&, seconds = seconds, ticks = ticks](BitStream& stream) {
                                                 stream.write(seconds);
                                                 stream.write(ticks);
                                             }),
                                    true, ClientGameChannel));
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [index, pitch, volume] :
         {std::tuple<uint8_t, float, uint8_t>{9, 0.5f, 50}, {0, nan, 50}, {0, 2.0f, 50}, {0, 0.5f, 101}}) {
        ASSERT_TRUE(
            mallory.sendRaw(settings(tone->getId(),
                                     [&, index = index, pitch = pitch, volume = volume](BitStream& stream) {
                                         stream.write(index);
                                         stream.write(pitch);
                                         stream.write(volume);
                                     }),
                            true, ClientGameChannel));
    }
    for (const float pitch : {2.0f, -1.0f, nan}) {
        ASSERT_TRUE(mallory.sendRaw(settings(horn->getId(), [&](BitStream& stream) { stream.write(pitch); }),
                                    true, ClientGameChannel));
    }
    for (const uint8_t mode : {uint8_t(6), uint8_t(0x7F), uint8_t(0xFF)}) {
        ASSERT_TRUE(mallory.sendRaw(settings(logic->getId(), [&](BitStream& stream) { stream.write(mode); }),
                                    true, ClientGameChannel));
    }
    // Sequences with a play mode, a time per frame or a value count the controller cannot hold.
    for (const auto& [mode, seconds, values] : {std::tuple<int32_t, float, uint32_t>{4, 1.0f, 2},
                                                {-1, 1.0f, 2},
                                                {1, 0.0f, 2},
                                                {1, -1.0f, 2},
                                                {1, nan, 2},
                                                {1, 0.5f, 12},
                                                {1, 0.5f, 0xFFFFFFFFu}}) {
        ASSERT_TRUE(
            mallory.sendRaw(settings(sequence->getId(),
                                     [&, mode = mode, seconds = seconds, values = values](BitStream& stream) {
                                         stream.write(mode);
                                         stream.write(seconds);
                                         stream.write(uint32_t(1));
                                         stream.write(bearing->getId());
                                         stream.write(values);
                                         for (uint32_t i = 0; i < std::min(values, 12u); ++i) {
                                             stream.write(int32_t(45));
                                         }
                                     }),
                            true, ClientGameChannel));
    }
    // Sequences with more tracks than a sequence drives bearings, and with values at the 32-bit
    // limits (which the tracks would add up past any angle): refused whole.
    const auto sequenceOf = [&](uint32_t tracks, int32_t value) {
        return settings(sequence->getId(), [&](BitStream& stream) {
            stream.write(int32_t(SequenceController::PlayLoop));
            stream.write(2.0f);
            stream.write(tracks);
            for (uint32_t t = 0; t < tracks; ++t) {
                stream.write(int32_t(bearing->getId() + int32_t(t)));
                stream.write(uint32_t(SequenceController::FrameCount));
                for (int32_t i = 0; i < SequenceController::FrameCount; ++i) {
                    stream.write(value);
                }
            }
        });
    };
    for (const auto& [tracks, value] : {std::pair<uint32_t, int32_t>{11, 15},
                                        {64, 0},
                                        {1, INT32_MAX},
                                        {1, INT32_MIN},
                                        {2, 361},
                                        {1, -361}}) {
        ASSERT_TRUE(mallory.sendRaw(sequenceOf(tracks, value), true, ClientGameChannel));
    }
    // The sensor's range goes as a byte: the host takes the extremes and goes on.
    for (const uint8_t range : {uint8_t(0), uint8_t(255)}) {
        ASSERT_TRUE(mallory.sendRaw(settings(sensor->getId(),
                                             [&](BitStream& stream) {
                                                 stream.write(range);
                                                 stream.write(true);
                                                 stream.write(true);
                                             }),
                                    true, ClientGameChannel));
        ASSERT_TRUE(game.allHandled());
        EXPECT_EQ(sensor->getRange(), range);
    }
    // Back to the range it was built with, so that the world compares as it was.
    ASSERT_TRUE(mallory.sendRaw(settings(sensor->getId(),
                                         [&](BitStream& stream) {
                                             stream.write(SensorController::DefaultRange);
                                             stream.write(true);
                                             stream.write(true);
                                         }),
                                true, ClientGameChannel));
    ASSERT_TRUE(game.allHandled());
    EXPECT_EQ(worldWithout(host.world(), malloryId), before);
    EXPECT_EQ(mallory.state(), NetworkClient::Joined);
    EXPECT_EQ(seat->getSeatedCharacter(), nullptr) << "nobody sits: Ada never asked";
    EXPECT_EQ(seat->getInputBits(), 0);
    EXPECT_EQ(engine->getGear(), 0);
    EXPECT_EQ(thruster->getLevel(), 2);
    EXPECT_EQ(timer->getDelay(), 0);
    EXPECT_EQ(tone->getSoundIndex(), 0);
    EXPECT_EQ(tone->getVolume(), toneVolume);
    EXPECT_EQ(tone->getPitch(), hornPitch);
    EXPECT_EQ(horn->getPitch(), hornPitch);
    EXPECT_EQ(logic->getMode(), logicMode);
    EXPECT_EQ(sequence->getPlayMode(), SequenceController::PlayOnce);
    EXPECT_EQ(sequence->getTimePerFrame(), 1.0f);
    EXPECT_EQ(sensor->getRange(), SensorController::DefaultRange);

    // Every id with random, cut and padded payloads, on both of the client's channels. The ids
    // that end or restart a join come last, so that the others reach a joined player.
    std::vector<uint8_t> ids;
    for (int id = FirstGameMessage; id <= LastGameMessage; ++id) {
        if (id != MSG_CLIENT_READY && id != MSG_STEAM_CONNECT && id != MSG_STEAM_DISCONNECT) {
            ids.push_back(uint8_t(id));
        }
    }
    ids.insert(ids.end(), {MSG_CLIENT_READY, MSG_STEAM_CONNECT, MSG_STEAM_DISCONNECT});
    std::mt19937 random(20261212);
    const auto noise = [&](size_t size) {
        Bytes bytes(size);
        for (uint8_t& b : bytes) {
            b = uint8_t(random());
        }
        return bytes;
    };
    const auto end = std::chrono::steady_clock::now() + MaxHostileTime;
    size_t sent = 0;
    for (uint8_t id : ids) {
        const Bytes valid =
            wellFormed(id, creation->getId(), block->getId(), bearing->getId(), gate->getId());
        std::vector<Bytes> payloads = {valid};
        for (size_t cut : {size_t(1), valid.size() / 2, valid.size() > 1 ? valid.size() - 1 : size_t(1)}) {
            payloads.push_back(
                Bytes(valid.begin(), valid.begin() + std::ptrdiff_t(std::max<size_t>(cut, 1))));
        }
        for (size_t size : {size_t(2), size_t(5), size_t(33), size_t(300), size_t(70000)}) {
            Bytes bytes = noise(size);
            bytes[0] = id;
            payloads.push_back(std::move(bytes));
        }
        Bytes padded = valid;
        const Bytes tail = noise(70000);
        padded.insert(padded.end(), tail.begin(), tail.end());
        payloads.push_back(std::move(padded));
        for (const Bytes& payload : payloads) {
            for (const int32_t channel : {ClientGameChannel, ClientControlChannel}) {
                if (sent >= MaxHostilePackets || std::chrono::steady_clock::now() > end) {
                    break;
                }
                // A transport may refuse a payload too large for it: that is its business.
                mallory.sendRaw(payload, sent % 3 != 0, channel);
                ++sent;
                host.frame();
            }
        }
    }
    ASSERT_TRUE(mallory.isRunning());

    // The host runs on, the honest player is still there and sees the host's world.
    const std::shared_ptr<ClientCommunication> players = host.getListenServer().getClientCommunication();
    const uint64_t adaId = ada.ownId();
    ASSERT_TRUE(host.runUntil([&] { return ada.world() == host.world(); })) << host.world() << "\n---\n"
                                                                            << ada.world();
    EXPECT_EQ(ada.state(), NetworkClient::Joined);
    EXPECT_TRUE(players->hasClient(adaId));
    EXPECT_EQ(host.client().getState(), NetworkClient::Joined);
    // The other players' characters are as they were; the creation may have been changed by
    // any of the requests, as any player may change it, and Ada sees it as the host has it.
    ASSERT_FALSE(charactersOf(before, adaId).empty());
    EXPECT_EQ(charactersOf(host.world(), adaId), charactersOf(before, adaId));
    EXPECT_EQ(charactersOf(host.world(), host.client().getOwnId()),
              charactersOf(before, host.client().getOwnId()));
    const std::vector<uint64_t> counts = ada.receiverCounts();
    ASSERT_EQ(counts.size(), 5u);
    EXPECT_EQ(counts[1], 0u);
    EXPECT_EQ(counts[2], 0u);

    // The honest player can still talk to everyone.
    ASSERT_TRUE(ada.say("still here"));
    const RecordingGui::Line line{"12:00:00", players->getClientColour(adaId) + "Ada", "still here"};
    ASSERT_TRUE(host.runUntil([&] {
        const auto& chat = host.gui().chat;
        return std::find(chat.begin(), chat.end(), line) != chat.end();
    }));
    EXPECT_TRUE(ada.quit());
    EXPECT_TRUE(mallory.quit());
}

// Whether a character as a client holds it looks like one the game could make: a finite place,
// a move direction no longer than a unit, view angles in their ranges, only events that travel
// between machines.
void expectSane(const HarnessCharacter& seen, const std::string& who) {
    const auto finite = [](const Vec3f& v) { return v.isFinite(); };
    EXPECT_TRUE(finite(seen.position)) << who;
    EXPECT_TRUE(finite(seen.statePosition) && finite(seen.stateVelocity)) << who;
    ASSERT_TRUE(finite(seen.moveDirection)) << who;
    const Vec3f& d = seen.moveDirection;
    EXPECT_LE(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f + 1e-5f) << who;
    EXPECT_GE(seen.yaw, 0.0f) << who;
    EXPECT_LT(seen.yaw, 6.2831855f) << who;
    EXPECT_LE(std::fabs(seen.pitch), ClientInstance::MaxPitch) << who;
    EXPECT_LE(seen.eventCount, Character::MaxPendingEvents) << who;
    // Landing is raised on each machine for itself.
    if (seen.eventCount > 0) {
        EXPECT_GE(seen.lowestEvent, 1u) << who;
        EXPECT_LE(seen.highestEvent, uint32_t(CE_LANDED)) << who;
    }
}

// Mallory, on a host with physics, sends what no player's keys and mouse make: move directions
// that are not numbers or huge, every event id 0 to 255 in full lists, view angles that are not
// numbers, infinite or huge (her game sends huge ones every step), and seat requests naming Ada,
// who sits. The host keeps Mallory's
// character within what a player could do, nothing of Ada's changes (she stays seated), and
// both players see sane values.
TEST_P(HostileClientHarnessTest, HostileInputAndViewAnglesKeepEveryCharacterSane) {
    HostileGame game(GetParam(), true);
    ASSERT_TRUE(game.start());
    HostSession& host = *game.host;
    RemoteClientProcess& ada = *game.ada;
    RemoteClientProcess& mallory = *game.mallory;
    const uint64_t adaId = ada.ownId();
    const uint64_t malloryId = mallory.ownId();
    ClientCommunication& players = *host.getListenServer().getClientCommunication();
    const int32_t adaCharacter = players.getClient(adaId)->getCharacterId();
    const int32_t malloryCharacter = players.getClient(malloryId)->getCharacterId();
    ASSERT_GT(adaCharacter, 0);
    ASSERT_GT(malloryCharacter, 0);

    // A seat on a plate on the ground; Ada sits down as her game asks.
    GOMBase& registry = host.registry();
    const auto plate = registry.createStaticBody(at(4.0f, 4.0f, 0.0f));
    addBlock(registry, plate, {0, 0, 0}, {4, 4, 1});
    auto seatPart = registry.createChildShape({0, 0, 1}, PosX, PosZ,
                                              ShapeManager::getInstance()->createShape(seatUuid, 0));
    registry.attachChildShape(plate, seatPart);
    const auto seat =
        std::dynamic_pointer_cast<SeatController>(ShapeManager::getInstance()->createController(seatUuid));
    ASSERT_TRUE(seat);
    seat->init(seat);
    seat->setChildShapeId(seatPart->getId());
    seatPart->setController(seat);
    registry.addController(seat);
    const auto seatRequest = [&](int32_t character) {
        ControllerRequestMessage request;
        request.hasController = true;
        request.controllerId = uint32_t(seat->getId());
        const auto id = uint32_t(character);
        request.settings = {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
        return encode(request);
    };
    ASSERT_TRUE(ada.sendRaw(seatRequest(adaCharacter), true, ClientGameChannel));
    ASSERT_TRUE(host.runUntil([&] { return seat->getSeatedCharacter() != nullptr; }));
    ASSERT_EQ(seat->getSeatedCharacter()->getId(), adaCharacter);
    Character& adaOnHost = dynamic_cast<Character&>(*players.getClient(adaId)->getCharacter());
    const CharacterInput adaInput = adaOnHost.getInput();
    const ViewAngles adaView = adaOnHost.getViewAngles();

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto input = [](const Vec3f& direction, int firstEvent) {
        CharacterInputMessage message;
        message.record.moveDirection = direction;
        message.record.jump = true;
        for (int i = 0; i < int(CharacterInput::MaxEvents) && firstEvent >= 0; ++i) {
            message.record.events.push_back(ECharacterEvent(firstEvent + i));
        }
        return encode(message);
    };
    struct Hostile {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Hostile> sent = {
        {"direction not a number", input({nan, 1.0f, 0.0f}, -1)},
        {"direction infinite", input({0.0f, -inf, 0.0f}, -1)},
        {"direction 1e30", input({1e30f, 0.0f, 0.0f}, -1)},
        {"direction 1e30 every way", input({1e30f, -1e30f, 1e30f}, -1)},
        {"events 0 to 254", input({0.0f, 1.0f, 0.0f}, 0)},
        {"events 1 to 255", input({0.0f, 1.0f, 0.0f}, 1)},
        {"yaw not a number", encode(ViewAnglesMessage{{nan, 0.0f}})},
        {"pitch not a number", encode(ViewAnglesMessage{{0.0f, nan}})},
        {"yaw infinite", encode(ViewAnglesMessage{{inf, 0.0f}})},
        {"pitch minus infinite", encode(ViewAnglesMessage{{0.0f, -inf}})},
        {"angles 1e30", encode(ViewAnglesMessage{{1e30f, 1e30f}})},
        {"angles -1e30", encode(ViewAnglesMessage{{-1e30f, -1e30f}})},
        {"Ada out of her seat", seatRequest(adaCharacter)},
        {"Mallory into Ada's seat", seatRequest(malloryCharacter)},
        {"a direction of 1e30 last", input({-1e30f, 0.0f, 0.0f}, -1)},
    };
    // Mallory's own game sends huge view angles every step, as the game sends a player's.
    ASSERT_TRUE(mallory.look(-1e30f, -1e30f));
    for (const Hostile& hostile : sent) {
        ASSERT_TRUE(game.send(hostile.bytes)) << hostile.name;
        host.frame();
    }
    ASSERT_TRUE(game.allHandled());
    // Mallory's character walks on as a player's could: to its left, turned by the kept yaw, at
    // walking speed. It turns within the host's next steps, however many of them a busy machine
    // fits in a given time: the host runs until it walks that way.
    Character& malloryOnHost = dynamic_cast<Character&>(*players.getClient(malloryId)->getCharacter());
    const auto walksAlongTheKeptYaw = [&] {
        const float yaw = malloryOnHost.getViewAngles().yaw;
        const Vec3f velocity = malloryOnHost.getVelocity();
        return std::abs(velocity.x + Character::WalkSpeed * std::cos(yaw)) <= 0.25f &&
               std::abs(velocity.y + Character::WalkSpeed * std::sin(yaw)) <= 0.25f;
    };
    EXPECT_TRUE(host.runUntil(walksAlongTheKeptYaw))
        << "velocity " << malloryOnHost.getVelocity().x << " " << malloryOnHost.getVelocity().y << ", yaw "
        << malloryOnHost.getViewAngles().yaw;
    EXPECT_EQ(malloryOnHost.getInput().moveDirection, Vec3f(-1.0f, 0.0f, 0.0f));
    const ViewAngles malloryView = malloryOnHost.getViewAngles();
    EXPECT_GE(malloryView.yaw, 0.0f);
    EXPECT_LT(malloryView.yaw, 6.2831855f);
    EXPECT_EQ(malloryView.pitch, -ClientInstance::MaxPitch);
    EXPECT_TRUE(malloryOnHost.getPosition().isFinite());
    for (const ECharacterEvent event : malloryOnHost.getEvents()) {
        EXPECT_TRUE(event == CE_LANDED || (event >= 1 && isReplicatedCharacterEvent(event))) << int(event);
    }

    // Ada sits where she sat, with what she sent.
    ASSERT_TRUE(seat->getSeatedCharacter());
    EXPECT_EQ(seat->getSeatedCharacter()->getId(), adaCharacter);
    EXPECT_EQ(adaOnHost.getSeatId(), seat->getId());
    EXPECT_EQ(adaOnHost.getInput().moveDirection, adaInput.moveDirection);
    EXPECT_EQ(adaOnHost.getViewAngles(), adaView);

    // Both players hold Mallory's character (and Ada's) as the host sends them: sane.
    ASSERT_TRUE(host.runUntil([&] {
        const std::optional<HarnessCharacter> seen = ada.character(malloryId);
        return seen && seen->moveDirection == Vec3f(-1.0f, 0.0f, 0.0f) && seen->stateCount > 0;
    }));
    for (RemoteClientProcess* player : {&ada, &mallory}) {
        for (const uint64_t owner : {adaId, malloryId}) {
            const std::optional<HarnessCharacter> seen = player->character(owner);
            ASSERT_TRUE(seen) << player->getName() << " holds the character of " << owner;
            expectSane(*seen, player->getName() + " on " + std::to_string(owner));
        }
    }
    // Mallory stops, everything comes to rest, and Ada sees the host's world.
    ASSERT_TRUE(game.send(input({0.0f, 0.0f, 0.0f}, -1)));
    game.endWithBothPlayersWhole();
    EXPECT_EQ(host.client().getState(), NetworkClient::Joined);
}

// The driving parts of the game's part database on a static creation, made as the server's
// building makes them, seen by an honest player Ada and a hostile player Mallory.
class DrivingCreation : public HostileGame {
public:
    using HostileGame::HostileGame;

    // Starts the host and both players and lays the creation's base; false when any of them did
    // not join.
    bool start() {
        if (!HostileGame::start()) {
            return false;
        }
        body = host->registry().createStaticBody(at(0.0f, 0.0f, 5.0f));
        base = addBlock(host->registry(), body, {0, 0, 0}, {24, 16, 1});
        return true;
    }

    std::shared_ptr<ControllerBase> addPart(const ItemUuid& item, const Vec3i& cell) {
        return addGamePart(host->registry(), body, item, cell);
    }

    // A bearing or spring on the base with its free side empty, as a player's build leaves it.
    std::shared_ptr<Joint> addJoint(const Vec3i& cell, bool spring) {
        GOMBase& registry = host->registry();
        const std::shared_ptr<Joint> joint = spring
                                                 ? registry.createSpringJoint(JointData{springUuid, 0u})
                                                 : registry.createRotationalJoint(JointData{bearingUuid, 0u});
        joint->setAttachmentA(cell, PosZ, PosX, base);
        base->addJoint(cell, joint);
        joint->markChanged();
        return joint;
    }

    std::shared_ptr<RigidBody> body;
    std::shared_ptr<ChildShape> base;
};

// Mallory links past what the parts take: a second controller onto bearings an engine drives,
// springs to parts that drive bearings only, a sixth bearing to an engine, bearings to a seat,
// an eleventh button to a seat, a horn to seats. The host refuses every one: each bearing keeps
// its one controller, the seat its ten slots, and Ada sees the host's world as it was.
TEST_P(HostileClientHarnessTest, ConnectRequestsPastWhatAPartTakesChangeNothing) {
    DrivingCreation game(GetParam());
    ASSERT_TRUE(game.start());
    const auto engine = game.addPart(gasEngineUuid, {0, 0, 1});
    const auto sequence = game.addPart(sequenceUuid, {4, 0, 1});
    const auto steering = game.addPart(steeringUuid, {8, 0, 1});
    const auto seatPart = game.addPart(seatUuid, {12, 0, 1});
    const auto horn = game.addPart(hornUuid, {16, 0, 1});
    const auto seat = std::dynamic_pointer_cast<SeatController>(seatPart);
    ASSERT_TRUE(engine && sequence && steering && seat && horn);
    std::vector<std::shared_ptr<ControllerBase>> buttons;
    for (int32_t i = 0; i <= SeatController::SlotCount; ++i) {
        buttons.push_back(game.addPart(buttonUuid, {2 * i, 6, 1}));
    }
    std::vector<std::shared_ptr<Joint>> bearings;
    for (int32_t i = 0; i <= MotorController::MaxBearings; ++i) {
        bearings.push_back(game.addJoint({2 * i, 12, 1}, false));
    }
    const auto spring = game.addJoint({20, 12, 1}, true);
    for (int32_t i = 0; i < MotorController::MaxBearings; ++i) {
        ASSERT_TRUE(engine->connectJoint(bearings[size_t(i)]));
    }
    for (int32_t i = 0; i < SeatController::SlotCount; ++i) {
        ASSERT_TRUE(seat->connectOutput(buttons[size_t(i)]));
    }
    ASSERT_TRUE(game.adaSeesTheHostsWorld());
    const uint64_t malloryId = game.mallory->ownId();
    const std::string before = worldWithout(game.host->world(), malloryId);

    const auto connect = [&](uint8_t op, const std::shared_ptr<ControllerBase>& source, int32_t target) {
        return game.send(encode(ConnectMessage{ConnectRequest(op, source->getId(), target)}));
    };
    for (const auto& driver : {sequence, steering, seatPart, horn, buttons[0]}) {
        for (int32_t i = 0; i < MotorController::MaxBearings; ++i) {
            ASSERT_TRUE(connect(0x12, driver, bearings[size_t(i)]->getId()));
        }
    }
    for (const auto& driver : {engine, sequence, steering, seatPart}) {
        ASSERT_TRUE(connect(0x12, driver, spring->getId()));
    }
    ASSERT_TRUE(connect(0x12, engine, bearings[5]->getId()));
    ASSERT_TRUE(connect(0x12, seat, bearings[5]->getId()));
    ASSERT_TRUE(connect(0x11, seat, buttons[10]->getId()));
    ASSERT_TRUE(connect(0x11, seat, horn->getId()));
    ASSERT_TRUE(connect(0x11, steering, horn->getId()));
    ASSERT_TRUE(game.allHandled());

    EXPECT_EQ(worldWithout(game.host->world(), malloryId), before);
    for (int32_t i = 0; i < MotorController::MaxBearings; ++i) {
        EXPECT_EQ(bearings[size_t(i)]->getController(), engine) << i;
    }
    EXPECT_EQ(bearings[5]->getController(), nullptr);
    EXPECT_EQ(spring->getController(), nullptr);
    EXPECT_EQ(engine->getJoints().size(), 5u);
    for (const auto& driver : {sequence, steering, seatPart, horn}) {
        EXPECT_TRUE(driver->getJoints().empty());
    }
    EXPECT_EQ(seat->getSlots().size(), 10u);
    EXPECT_TRUE(horn->getInputs().empty());
    game.endWithBothPlayersWhole();
}

// Mallory sends sequences with values at the integer limits and just past a full turn, alone
// and beside harmless ones: the host refuses each request whole (no play mode, time or track of
// it is taken). A sequence at a full turn either way is taken.
TEST_P(HostileClientHarnessTest, SequenceValuesPastAFullTurnAreRefusedWhole) {
    DrivingCreation game(GetParam());
    ASSERT_TRUE(game.start());
    const auto sequence =
        std::dynamic_pointer_cast<SequenceController>(game.addPart(sequenceUuid, {0, 0, 1}));
    ASSERT_TRUE(sequence);
    const auto bearing = game.addJoint({8, 8, 1}, false);
    ASSERT_TRUE(sequence->connectJoint(bearing));
    ASSERT_TRUE(game.adaSeesTheHostsWorld());
    const std::vector<int32_t> untouched = sequence->getJointFrames(bearing);

    const auto request = [&](const std::vector<int32_t>& values) {
        BitStream stream;
        stream.write(int32_t(SequenceController::PlayLoop));
        stream.write(0.5f);
        stream.write(uint32_t(1));
        stream.write(bearing->getId());
        stream.write(uint32_t(values.size()));
        for (const int32_t value : values) {
            stream.write(value);
        }
        ControllerRequestMessage message;
        message.hasController = true;
        message.controllerId = uint32_t(sequence->getId());
        message.settings.assign(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
        return encode(message);
    };
    constexpr int32_t Max = std::numeric_limits<int32_t>::max();
    constexpr int32_t Min = std::numeric_limits<int32_t>::min();
    const std::vector<std::vector<int32_t>> refused = {
        std::vector<int32_t>(11, Max),
        std::vector<int32_t>(11, Min),
        {Max, 1},
        {Min, -1},
        {1, Max},
        {-1, Min},
        {361},
        {-361},
        {0, 360, 361},
        {Max - 1, Min + 1},
    };
    for (const auto& values : refused) {
        ASSERT_TRUE(game.send(request(values)));
    }
    ASSERT_TRUE(game.allHandled());
    EXPECT_EQ(sequence->getJointFrames(bearing), untouched);
    EXPECT_EQ(sequence->getTracks().at(bearing).endAngle, 0);
    EXPECT_EQ(sequence->getFrameCount(), 1);
    EXPECT_EQ(sequence->getPlayMode(), SequenceController::PlayOnce);
    EXPECT_EQ(sequence->getTimePerFrame(), 1.0f);

    const std::vector<int32_t> fullTurns = {360, -360, -360, 360, 360, -360, -360, 360, 360, -360, -360};
    ASSERT_TRUE(game.send(request(fullTurns)));
    ASSERT_TRUE(game.allHandled());
    EXPECT_EQ(sequence->getJointFrames(bearing), fullTurns);
    EXPECT_EQ(sequence->getTracks().at(bearing).endAngle, -360);
    EXPECT_EQ(sequence->getPlayMode(), SequenceController::PlayLoop);
    game.endWithBothPlayersWhole();
}

// Requests that the reader lets through but that the host must not apply as sent: a weld that
// would carry a creation past the grid's bound, blocks longer than the build mode makes (one
// glass floor of them would cost every client tens of gigabytes), joints pivoting far from the
// part they are built on. None changes anything. A weld by a scaled rotation lands the creation
// by the rounded one: no two cells folded onto one, every joint held at its own cell.
TEST_P(HostileClientHarnessTest, OutOfShapeWeldsBlocksAndJointsLeaveTheWorldWhole) {
    HostileGame game(GetParam());
    ASSERT_TRUE(game.start());
    HostSession& host = *game.host;
    RemoteClientProcess& ada = *game.ada;
    RemoteClientProcess& mallory = *game.mallory;
    const uint64_t malloryId = mallory.ownId();

    GOMBase& registry = host.registry();
    const auto creation = registry.createStaticBody(at(0.0f, 0.0f, 5.0f));
    const auto base = addBlock(registry, creation, {0, 0, 0}, {4, 1, 1});
    // A crate with two bearings side by side, on cells that a scale of 0.75 folds onto one.
    const auto crateBody = registry.createDynamicBody(at(0.0f, 2.0f, 5.0f));
    const auto crate = addBlock(registry, crateBody, {0, 0, 0}, {4, 1, 1});
    for (const Vec3i cell : {Vec3i(2, 0, 1), Vec3i(3, 0, 1)}) {
        const auto bearing = registry.createRotationalJoint(JointData{bearingUuid, 0u});
        bearing->setAttachmentA(cell, PosZ, PosX, crate);
        crate->addJoint(cell, bearing);
        bearing->markChanged();
    }
    ASSERT_TRUE(host.runUntil([&] { return ada.world() == host.world(); }));
    const std::string before = worldWithout(host.world(), malloryId);

    const auto send = [&](const Bytes& bytes) { return mallory.sendRaw(bytes, true, ClientGameChannel); };
    const ItemUuid glassUuid = makeItemUuid("2cdef286-f68d-4f97-8079-5ffbe7d313d8");
    for (const Vec3i size : {Vec3i(4096, 4096, 127), Vec3i(BuildBlockLimit + 1, 1, 1)}) {
        BuildRequest floor;
        floor.target = BuildRequest::TargetGround;
        floor.targetSub = -1;
        floor.item = glassUuid;
        floor.position = {40, 0, 0};
        floor.xAxis = PosX;
        floor.zAxis = PosZ;
        floor.attachCell = floor.position;
        floor.blockSize = size;
        ASSERT_TRUE(send(encode(BuildMessage{floor})));
    }
    struct Pivot {
        Vec3i cell;
        Vec3i zAxis;
    };
    for (const Pivot& pivot : {Pivot{{RequestCellLimit, 0, 0}, PosX}, Pivot{{0, 0, 0}, PosZ},
                               Pivot{{0, 0, 2}, PosZ}, Pivot{{0, 0, 1}, PosX}, Pivot{{4, 1, 0}, PosX}}) {
        BuildRequest joint;
        joint.target = creation->getId();
        joint.targetSub = base->getId();
        joint.item = bearingUuid;
        joint.position = pivot.cell;
        joint.attachCell = pivot.cell;
        joint.zAxis = pivot.zAxis;
        joint.xAxis = pivot.zAxis == PosX ? Vec3i(0, 1, 0) : PosX;
        ASSERT_TRUE(send(encode(BuildMessage{joint})));
    }
    const float edge = float(RequestCellLimit) * 0.25f - 0.5f;
    WeldRequest pastTheBound;
    pastTheBound.target = uint32_t(creation->getId());
    pastTheBound.moved = uint32_t(crateBody->getId());
    pastTheBound.transform = TransformRecord::fromTransform(btTransform(
        btMatrix3x3(1.25f, 0.0f, 0.0f, 0.0f, 1.25f, 0.0f, 0.0f, 0.0f, 1.25f), btVector3(edge, 0, 0)));
    ASSERT_TRUE(send(encode(WeldMessage{pastTheBound})));
    WeldJointRequest jointPastTheBound;
    jointPastTheBound.aimedPart = uint32_t(crate->getId());
    jointPastTheBound.grabbedPart = uint32_t(base->getId());
    jointPastTheBound.joint = uint32_t(crate->getJointAt({2, 0, 1})->getId());
    jointPastTheBound.transform =
        TransformRecord::fromTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(edge, 0, 0)));
    ASSERT_TRUE(send(encode(JointWeldMessage{jointPastTheBound})));
    ASSERT_TRUE(game.allHandled());
    EXPECT_EQ(worldWithout(host.world(), malloryId), before);
    EXPECT_EQ(mallory.state(), NetworkClient::Joined);

    WeldRequest folding = pastTheBound;
    folding.transform = TransformRecord::fromTransform(btTransform(
        btMatrix3x3(0.75f, 0.0f, 0.0f, 0.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.75f), btVector3(0.0f, 0.5f, 0.0f)));
    ASSERT_TRUE(send(encode(WeldMessage{folding})));
    ASSERT_TRUE(game.allHandled());
    ASSERT_EQ(crate->getBody(), creation);
    EXPECT_EQ(crate->getPosition(), Vec3i(0, 2, 0));
    EXPECT_EQ(crate->getJoints().size(), 2u);
    for (const Vec3i cell : {Vec3i(2, 2, 1), Vec3i(3, 2, 1)}) {
        const auto joint = crate->getJointAt(cell);
        ASSERT_TRUE(joint) << text(cell);
        EXPECT_EQ(joint->getPositionA(), cell);
    }
    ASSERT_TRUE(host.runUntil([&] { return ada.world() == host.world(); })) << host.world() << "\n---\n"
                                                                            << ada.world();
    EXPECT_EQ(ada.state(), NetworkClient::Joined);
    EXPECT_TRUE(ada.quit());
    EXPECT_TRUE(mallory.quit());
}

// A player that leaves and joins again over and over on its connection (ready, then player
// info): each join used to respawn its character, announce it to everyone and write the whole
// world into one reliable message, so a few bytes in cost the host megabytes out. The
// connection's first join stands: the flood is sent no world, nobody hears of it, the player
// keeps its character and stays joined.
TEST_P(HostileClientHarnessTest, RejoiningOverAndOverOnOneConnectionCostsTheHostNothing) {
    HostileGame game(GetParam());
    ASSERT_TRUE(game.startHost());
    HostSession& host = *game.host;
    // A world worth sending: a creation of 64 separate blocks.
    GOMBase& registry = host.registry();
    const auto creation = registry.createStaticBody(at(0.0f, 0.0f, 5.0f));
    for (int32_t i = 0; i < 64; ++i) {
        addBlock(registry, creation, {2 * (i % 8), 2 * (i / 8), 0});
    }
    ASSERT_TRUE(game.joinPlayers());
    RemoteClientProcess& ada = *game.ada;
    RemoteClientProcess& mallory = *game.mallory;
    ASSERT_TRUE(
        host.runUntil([&] { return ada.world() == host.world() && mallory.world() == host.world(); }));
    const uint64_t worldBytes = mallory.receivedBytes(MSG_OBJECT_BLOCKS);
    ASSERT_GT(worldBytes, 0u);
    const std::string before = host.world();
    const size_t adaLines = ada.chat().size();
    const std::shared_ptr<NetworkServer> server = host.getListenServer().getNetworkServer();
    const uint64_t ignored = server->getIgnoredMessageCount();

    PlayerInfoMessage info;
    info.name = "Mallory";
    info.customization = PlayerInfoMessage::fallbackCustomization();
    constexpr int Rounds = 30;
    for (int round = 0; round < Rounds; ++round) {
        ASSERT_TRUE(mallory.sendRaw(encode(ClientReadyMessage{}), true, ClientGameChannel));
        ASSERT_TRUE(mallory.sendRaw(encode(info), true, ClientGameChannel));
    }
    ASSERT_TRUE(game.allHandled());
    ASSERT_TRUE(game.allArrived({&ada, &mallory}));
    EXPECT_EQ(server->getIgnoredMessageCount(), ignored + 2 * Rounds);
    EXPECT_LT(mallory.receivedBytes(MSG_OBJECT_BLOCKS) - worldBytes, worldBytes);
    EXPECT_EQ(host.world(), before);
    EXPECT_EQ(ada.chat().size(), adaLines + 1) << "Ada's own line alone";
    EXPECT_EQ(mallory.state(), NetworkClient::Joined);
    EXPECT_EQ(mallory.world(), host.world());
    EXPECT_TRUE(ada.quit());
    EXPECT_TRUE(mallory.quit());
}

// A player whose game connects, leaves and starts again over and over: each join costs the host
// a character, an announcement to everyone and the whole world. Over the Steam stand-in the
// player keeps its user id, and the host takes MaxJoinsPerMinute joins of it in a minute. Over
// UDP each start draws a new peer id, so the host counts the joins of the player's address
// instead, which the host's own client and Ada share here (all connect from the loopback
// address): the address's allowance less their two joins. Past that the host refuses the next
// join, closing its connection; the others heard of the joins it took only. A minute on, the
// player may join again.
TEST_P(HostileClientHarnessTest, APeerThatJoinsOverAndOverIsRefusedPastTheJoinsOfAMinute) {
    HostileGame game(GetParam());
    ASSERT_TRUE(game.start());
    HostSession& host = *game.host;
    RemoteClientProcess& ada = *game.ada;
    const std::shared_ptr<NetworkServer> server = host.getListenServer().getNetworkServer();
    ClientCommunication& clients = *host.getListenServer().getClientCommunication();
    uint64_t malloryId = game.mallory->ownId();
    const RecordingGui::Line joined{"", "", "#ffffffMallory has joined the game."};
    const auto joinsAdaHeard = [&] {
        const auto lines = ada.chat();
        return size_t(std::count(lines.begin(), lines.end(), joined));
    };
    ASSERT_TRUE(host.runUntil([&] { return joinsAdaHeard() == 1; }));
    // The joins below all fall in the minute the host counts, however long a slow machine (a
    // sanitizer build) takes to make them: the clock of the join bound stands still until the
    // minute is over.
    const NetworkServer::Clock::time_point minuteStart = NetworkServer::Clock::now();
    server->setClock([minuteStart] { return minuteStart; });
    // Mallory's game leaves and starts again (as the same Steam user; over UDP with a new id).
    const auto comeBack = [&] {
        EXPECT_TRUE(game.mallory->quit());
        EXPECT_TRUE(host.runUntil([&] { return !clients.hasClient(malloryId); }));
        game.mallory = std::make_unique<RemoteClientProcess>(host.remoteOptions("Mallory", 2));
        malloryId = game.mallory->ownId();
        return game.mallory->isRunning() && malloryId != 0;
    };

    const size_t allowed = GetParam() == HarnessTransport::Steam
                               ? NetworkServer::MaxJoinsPerMinute
                               : RakNetNetworkServer::MaxJoinsPerAddressPerMinute - 2;

    // Her first join counted; the rest of the minute's joins are taken.
    for (size_t join = 2; join <= allowed; ++join) {
        ASSERT_TRUE(comeBack());
        ASSERT_TRUE(host.runUntil([&] {
            return game.mallory->state() == NetworkClient::Joined && clients.hasClient(malloryId) &&
                   joinsAdaHeard() == join;
        })) << "join "
            << join;
    }
    EXPECT_EQ(server->getRefusedJoinCount(), 0u);

    ASSERT_TRUE(comeBack());
    ASSERT_TRUE(host.runUntil([&] {
        return server->getRefusedJoinCount() == 1u && game.mallory->state() == NetworkClient::Disconnected;
    })) << "Mallory's state "
        << game.mallory->state();
    ASSERT_TRUE(game.allArrived({&ada}));
    EXPECT_FALSE(clients.hasClient(malloryId));
    EXPECT_EQ(host.registry().getCharacters().size(), 2u) << "the host's and Ada's";
    EXPECT_EQ(joinsAdaHeard(), allowed);
    EXPECT_EQ(ada.state(), NetworkClient::Joined);
    ASSERT_TRUE(game.adaSeesTheHostsWorld());

    // A minute later the peer joins again.
    server->setClock([minuteStart] { return minuteStart + std::chrono::seconds(61); });
    ASSERT_TRUE(comeBack());
    ASSERT_TRUE(host.runUntil(
        [&] { return game.mallory->state() == NetworkClient::Joined && joinsAdaHeard() == allowed + 1; }));
    EXPECT_EQ(server->getRefusedJoinCount(), 1u);
    game.endWithBothPlayersWhole();
}

// Builds the host refuses whoever sends them: a block on the free side of a bearing that already
// holds a part, on a lift that already carries a creation (Ada's), and a block longer than the
// build mode ever sends. The world stays as it was and both players stay joined.
TEST_P(HostileClientHarnessTest, BuildsOntoATakenJointSideOrALoadedLiftChangeNothing) {
    HostileGame game(GetParam());
    ASSERT_TRUE(game.start());
    HostSession& host = *game.host;
    const uint64_t malloryId = game.mallory->ownId();
    GOMBase& registry = host.registry();
    const auto creation = registry.createStaticBody(at(0.0f, 0.0f, 5.0f));
    const auto block = addBlock(registry, creation, {0, 0, 0}, {2, 1, 1});
    const auto wheelBody = registry.createDynamicBody(at(1.5f, 0.25f, 5.0f));
    const auto wheel = addBlock(registry, wheelBody, {0, 0, 0});
    const auto bearing = registry.createRotationalJoint(JointData{bearingUuid, 0xFF00FF00u});
    link(bearing, block, {2, 0, 0}, wheel, {0, 0, 0});
    const auto lift = registry.createLift(game.ada->ownId(), btVector3(10.0f, 0.0f, 0.0f), 0);
    ASSERT_TRUE(lift);
    const auto cargo = registry.createStaticBody(at(10.0f, 0.0f, 1.0f));
    addBlock(registry, cargo, {0, 0, 0}, {2, 2, 1});
    lift->attachBody(cargo);
    ASSERT_TRUE(game.adaSeesTheHostsWorld());
    const std::string before = worldWithout(host.world(), malloryId);

    BuildRequest build;
    build.item = woodUuid;
    build.position = {0, 0, 0};
    build.xAxis = PosX;
    build.zAxis = PosZ;
    build.attachCell = {0, 0, 0};
    build.blockSize = {1, 1, 1};
    struct Refused {
        int32_t target;
        int32_t targetSub;
        Vec3i blockSize;
        Vec3i xAxis;
    };
    // A turned block (the build mode sends every block east and up) would stand turned on the
    // host only: its record carries no axes.
    for (const Refused& refused : {Refused{BuildRequest::TargetJoint, bearing->getId(), {1, 1, 1}, PosX},
                                   Refused{BuildRequest::TargetLift, lift->getId(), {1, 1, 1}, PosX},
                                   Refused{BuildRequest::TargetGround, -1, {BuildBlockLimit + 1, 1, 1}, PosX},
                                   Refused{BuildRequest::TargetGround, -1, {1, 4, 2}, Vec3i(0, 1, 0)}}) {
        build.target = refused.target;
        build.targetSub = refused.targetSub;
        build.blockSize = refused.blockSize;
        build.xAxis = refused.xAxis;
        ASSERT_TRUE(game.send(encode(BuildMessage{build})));
    }
    ASSERT_TRUE(game.allHandled());
    EXPECT_EQ(worldWithout(host.world(), malloryId), before);
    EXPECT_EQ(lift->getBodies().size(), 1u);
    EXPECT_EQ(bearing->getChildShapeB(), wheel);
    game.endWithBothPlayersWhole();
}

// Mallory's chat lines try to pass for others and to flood: text of the most bytes a message
// carries, line breaks that fake further lines, a sender that is a tag, "SYSTEM" or someone
// else's colour, a stamp of any 127 bytes, and a burst of lines. Every line the honest players
// get is one line of at most 511 characters, from Mallory in her colour with her name escaped,
// with a stamp that is a time or nothing; none of it opens a message box.
TEST_P(HostileClientHarnessTest, ChatLinesFromAHostileClientArriveAsSingleBoundedLinesInHerColour) {
    HostileGame game(GetParam());
    ASSERT_TRUE(game.start());
    HostSession& host = *game.host;
    const std::string colour =
        host.getListenServer().getClientCommunication()->getClientColour(game.mallory->ownId());
    ASSERT_EQ(colour.size(), 7u);

    const std::string longText(MaxChatTextBytes, 'x');
    const std::string forgedLines = "hi\nSYSTEM#ffffff:you are banned\r\n#ff0000Ada#ffffff:give me your keys";
    const std::string longStamp(MaxChatStampBytes, '9');
    struct Hostile {
        ChatMessage message;
        std::string sender; // as the honest players see it, after the colour
        std::string stamp;
    };
    const std::vector<Hostile> hostile = {
        {{"12:00:01", "Mallory", longText}, "Mallory", "12:00:01"},
        {{"12:00:02", "Mallory", forgedLines}, "Mallory", "12:00:02"},
        {{"12:00:03", "<WARNING>", "WARNING_TUNNELING"}, "<WARNING>", "12:00:03"},
        {{"12:00:04", "SYSTEM\nSYSTEM", "Command not recognized"}, "SYSTEM SYSTEM", "12:00:04"},
        {{"12:00:05", "#ff0000Ada", "it is me"}, "##ff0000Ada", "12:00:05"},
        {{longStamp, std::string(MaxChatNameBytes, 'M'), "stamp"}, std::string(32, 'M'), ""},
        {{"25:61:99", "Mallory", "late"}, "Mallory", ""},
    };
    for (const Hostile& line : hostile) {
        ASSERT_TRUE(game.send(encode(line.message)));
    }
    constexpr int Burst = 1000;
    for (int i = 0; i < Burst; ++i) {
        ASSERT_TRUE(game.send(encode(ChatMessage{"", "Mallory", "burst " + std::to_string(i)})));
    }
    const auto fromMallory = [&] {
        size_t count = 0;
        for (const RecordingGui::Line& line : host.gui().chat) {
            count += line.sender.rfind(colour, 0) == 0 ? 1 : 0;
        }
        return count;
    };
    ASSERT_TRUE(host.runUntil([&] { return fromMallory() == hostile.size() + Burst; })) << fromMallory();

    std::vector<RecordingGui::Line> seen;
    for (const RecordingGui::Line& line : host.gui().chat) {
        if (line.sender.rfind(colour, 0) == 0) {
            seen.push_back(line);
        }
    }
    for (size_t i = 0; i < hostile.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].sender, colour + hostile[i].sender);
        EXPECT_EQ(seen[i].stamp, hostile[i].stamp);
    }
    EXPECT_EQ(seen[0].text, std::string(511, 'x'));
    EXPECT_EQ(seen[1].text, "hi SYSTEM#ffffff:you are banned  #ff0000Ada#ffffff:give me your keys");
    for (const RecordingGui::Line& line : seen) {
        EXPECT_LE(line.text.size(), 511u);
        EXPECT_EQ(line.text.find_first_of("\r\n"), std::string::npos) << line.text;
        EXPECT_EQ(line.sender.find_first_of("\r\n"), std::string::npos) << line.sender;
    }
    EXPECT_EQ(seen.back().text, "burst " + std::to_string(Burst - 1));
    EXPECT_TRUE(host.gui().warnings.empty()) << "a player's line never opens a message box";
    game.endWithBothPlayersWhole();
}

// The lines of the host's log that Mallory's flood makes (what she asks for is refused, or does
// not fit its layout), and how many requests they stand for: each line one, and as many more as
// its count says.
struct FloodLines {
    size_t lines = 0;
    uint64_t requests = 0;
    size_t bytes = 0;
    // The bytes of the lines without their counts.
    size_t plainBytes = 0;
};

FloodLines floodLinesOf(const std::vector<std::string>& log) {
    FloodLines out;
    for (const std::string& line : log) {
        if (line.rfind("Link refused: ", 0) != 0 && line.rfind("Refused network message ", 0) != 0) {
            continue;
        }
        ++out.lines;
        out.bytes += line.size();
        out.plainBytes += line.size();
        ++out.requests;
        const size_t count = line.rfind(" (");
        const std::string tail = " more like it)\n";
        if (count != std::string::npos && line.size() > tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
            out.requests += std::stoull(line.substr(count + 2));
            out.plainBytes -= line.size() - count - 1;
        }
    }
    return out;
}

// Mallory sends in a loop what the host writes a line for: links between parts that are not
// there, a seat onto a horn (which the parts' rules refuse and tell her), the toggle of a link
// that is not there, and a connect message cut short, thousands of each. The host writes her
// first few lines, then one a second that counts the ones held back, so that once she is quiet
// every request she sent is accounted for by a line; her alerts are bounded alike. Ada's link,
// made in the middle of the flood, is logged as ever, and the host goes on with its frames (the
// frame times, quiet and flooded, and the log's bytes are in the test's record). The flood goes
// in rounds a tenth of a second apart, so that it spans the bound's allowance of a line a second.
TEST_P(HostileClientHarnessTest, AFloodOfLoggedRequestsKeepsTheHostsLogBoundedAndItsFrame) {
    DrivingCreation game(GetParam());
    ASSERT_TRUE(game.start());
    const auto steering = game.addPart(steeringUuid, {0, 0, 1});
    const auto engine = game.addPart(gasEngineUuid, {4, 0, 1});
    const auto seat = game.addPart(seatUuid, {8, 0, 1});
    const auto horn = game.addPart(hornUuid, {12, 0, 1});
    ASSERT_TRUE(steering && engine && seat && horn);
    ASSERT_TRUE(game.adaSeesTheHostsWorld());
    HostSession& host = *game.host;
    ClientCommunication& clients = *host.getListenServer().getClientCommunication();
    RemoteClientProcess& mallory = *game.mallory;
    // The host's game log (each player's process has its own).
    LogCapture log;

    // Frame times of the host: each frame as the harness runs it, its update and synchronise
    // phases and the transports' receive.
    struct FrameTimes {
        uint64_t frames = 0;
        std::chrono::nanoseconds total{0};
        std::chrono::nanoseconds longest{0};
        void frame(HostSession& session) {
            const auto start = std::chrono::steady_clock::now();
            session.frame();
            const auto took = std::chrono::steady_clock::now() - start;
            ++frames;
            total += took;
            longest = std::max<std::chrono::nanoseconds>(longest, took);
        }
        double meanMs() const { return frames == 0 ? 0.0 : double(total.count()) / double(frames) / 1e6; }
        double longestMs() const { return double(longest.count()) / 1e6; }
    };
    FrameTimes quiet;
    for (int i = 0; i < 200; ++i) {
        quiet.frame(host);
    }

    Bytes cut = encode(ConnectMessage{ConnectRequest(0x11, seat->getId(), horn->getId())});
    cut.pop_back();
    const std::vector<Bytes> flood = {
        encode(ConnectMessage{ConnectRequest(0x11, 900001, 900002)}),
        encode(ConnectMessage{ConnectRequest(0x11, seat->getId(), horn->getId())}),
        encode(ConnectMessage{ConnectRequest(0x41, seat->getId(), horn->getId())}),
        cut,
    };
    constexpr int Rounds = 30;
    constexpr int Loops = 250;
    const uint64_t refusedBefore = clients.getRefusedLinkCount();
    // Her alerts are the chat line messages she gets that are no chat lines (nobody warns her).
    const auto alertsOf = [&] { return mallory.receivedCount(MSG_CHAT_LINE) - mallory.chat().size(); };
    const uint64_t alertsBefore = alertsOf();
    const std::string made = "Link made: steering seat " + std::to_string(steering->getId()) +
                             " -> gas engine " + std::to_string(engine->getId()) + "\n";

    const auto floodStart = std::chrono::steady_clock::now();
    FrameTimes flooded;
    uint64_t sent = 0;
    for (int round = 0; round < Rounds; ++round) {
        sent += mallory.sendRawLoop(flood, Loops, true, ClientGameChannel);
        if (round == Rounds / 2) {
            ASSERT_TRUE(game.ada->sendRaw(
                encode(ConnectMessage{ConnectRequest(0x11, steering->getId(), engine->getId())}), true,
                ClientGameChannel));
        }
        // The host's frames until the next round, a tenth of a second on: the flood spans
        // seconds, and with them the bound's allowance of one line a second.
        const auto next = floodStart + std::chrono::milliseconds(100) * (round + 1);
        do {
            flooded.frame(host);
        } while (std::chrono::steady_clock::now() < next);
    }
    ASSERT_EQ(sent, uint64_t(Rounds) * Loops * flood.size()) << "the transport took every packet";
    ASSERT_TRUE(game.allHandled());
    const double floodSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
    EXPECT_EQ(clients.getRefusedLinkCount() - refusedBefore, uint64_t(Rounds) * Loops * 3)
        << "every well-formed request was handled";
    EXPECT_TRUE(steering->hasOutput(engine));
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), made), 1) << "Ada's link, logged at once";

    // Bounded: the first lines and one a second.
    const FloodLines during = floodLinesOf(log.lines);
    EXPECT_LE(during.lines, LogRateLimit::DefaultBurst + size_t(std::ceil(floodSeconds)) + 1)
        << during.lines << " lines in " << floodSeconds << " s";
    EXPECT_GT(during.lines, 0u);

    // Once she is quiet, the lines owed come, and every request of hers is accounted for.
    const bool accounted = host.runUntil([&] { return floodLinesOf(log.lines).requests >= sent; });
    const FloodLines after = floodLinesOf(log.lines);
    EXPECT_TRUE(accounted) << after.requests << " of " << sent << " requests accounted for";
    EXPECT_EQ(after.requests, sent);

    // Her alerts: one for each seat she asked to drive a horn, bounded as her lines are.
    ASSERT_TRUE(game.allArrived({&mallory}));
    const uint64_t alerts = alertsOf() - alertsBefore;
    EXPECT_GT(alerts, 0u);
    EXPECT_LE(alerts, LogRateLimit::DefaultBurst + size_t(std::ceil(floodSeconds)) + 1);
    EXPECT_EQ(alerts + clients.getDroppedAlertCount(), uint64_t(Rounds) * Loops);

    // What the log would have held without the bound: a line for each request, as long as the
    // lines written are on average.
    const double lineBytes = after.lines == 0 ? 0.0 : double(after.plainBytes) / double(after.lines);
    std::ostringstream figures;
    figures << "requests " << sent << " in " << floodSeconds << " s; log lines " << after.lines << ", "
            << after.bytes << " bytes (unbounded about " << size_t(lineBytes * double(sent))
            << " bytes); alerts " << alerts << " of " << Rounds * Loops << "; host frame quiet mean "
            << quiet.meanMs() << " ms, longest " << quiet.longestMs() << " ms over " << quiet.frames
            << " frames; flooded mean " << flooded.meanMs() << " ms, longest " << flooded.longestMs()
            << " ms over " << flooded.frames << " frames, in rounds of " << Loops * flood.size()
            << " requests";
    RecordProperty("flood", figures.str());
    game.endWithBothPlayersWhole();
}

INSTANTIATE_TEST_SUITE_P(Transports, HostileClientHarnessTest,
                         ::testing::Values(HarnessTransport::Udp, HarnessTransport::Steam),
                         [](const ::testing::TestParamInfo<HarnessTransport>& info) {
                             return harnessTransportName(info.param);
                         });

} // namespace
