// A hosted world and remote players in processes of their own, over each transport on
// loopback: joining, chat, replication of the host's objects, walking, leaving and lost
// connections.

#include "HostSession.h"
#include "RemoteClientProcess.h"

#include "character/Character.h"
#include "net/ClientCommunication.h"
#include "net/ClientInstance.h"
#include "net/EGameMessage.h"
#include "net/GameMessages.h"
#include "net/NetworkClient.h"
#include "net/NetworkServer.h"
#include "net/NetworkTestDoubles.h"
#include "net/ReplicationTestSupport.h"
#include "objects/database/JointData.h"
#include "objects/geometry/TransformRecord.h"
#include "objects/lift/Lift.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "tools/LiftRequest.h"
#include "tools/WeldRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace repltest;

namespace {

bool hasLine(const std::vector<RecordingGui::Line>& lines, const RecordingGui::Line& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

RecordingGui::Line infoLine(const std::string& text) {
    return {"", "", text};
}

class MultiplayerHarnessTest : public ::testing::TestWithParam<HarnessTransport> {
protected:
    void SetUp() override {
        HostOptions options;
        options.transport = GetParam();
        options.udpTimeoutMs = 1500;
        host = std::make_unique<HostSession>(options);
        ASSERT_TRUE(host->start());
        ASSERT_TRUE(host->runUntil([&] { return host->client().getState() == NetworkClient::Joined; }));
    }
    void TearDown() override {
        // Each remote player still running ends in order and cleanly (a sanitizer's report in
        // its process would change its exit status).
        for (auto& client : clients) {
            if (client->isRunning()) {
                EXPECT_TRUE(client->quit()) << client->getName();
            }
        }
        clients.clear();
        host.reset();
    }

    // A remote player that has joined.
    RemoteClientProcess& join(const std::string& name) {
        clients.push_back(
            std::make_unique<RemoteClientProcess>(host->remoteOptions(name, int(clients.size()) + 1)));
        RemoteClientProcess& client = *clients.back();
        EXPECT_TRUE(client.isRunning());
        EXPECT_GT(client.frameCount(), 0u) << name;
        EXPECT_TRUE(host->runUntil([&] { return client.state() == NetworkClient::Joined; })) << name;
        return client;
    }

    // Whether the worlds of these remote players equal the host's.
    bool worldsAgree(std::initializer_list<RemoteClientProcess*> players) {
        const std::string expected = host->world();
        return std::all_of(players.begin(), players.end(),
                           [&](RemoteClientProcess* player) { return player->world() == expected; });
    }

    // The characters the host's created and removed callbacks heard of, by owner.
    void watchCharacters() {
        host->getListenServer().addCreatedCallback(NetObjKindCharacter, [](const std::shared_ptr<NetObj>&) {
            ADD_FAILURE() << "replaced callback called";
        });
        host->getListenServer().addCreatedCallback(
            NetObjKindCharacter, [this](const std::shared_ptr<NetObj>& object) {
                created.push_back(dynamic_cast<const Character&>(*object).getOwner());
            });
        host->getListenServer().addRemovedCallback(
            NetObjKindCharacter, [this](const std::shared_ptr<NetObj>& object) {
                removed.push_back(dynamic_cast<const Character&>(*object).getOwner());
            });
    }

    size_t characterCount() { return host->registry().getCharacters().size(); }

    std::unique_ptr<HostSession> host;
    std::vector<std::unique_ptr<RemoteClientProcess>> clients;
    std::vector<uint64_t> created;
    std::vector<uint64_t> removed;
};

TEST_P(MultiplayerHarnessTest, PlayersJoinChatSeeTheHostsObjectsAndLeave) {
    watchCharacters();
    RemoteClientProcess& ada = join("Ada");
    RemoteClientProcess& brin = join("Brin");
    EXPECT_EQ(characterCount(), 3u);
    const uint64_t adaId = ada.ownId();
    const uint64_t brinId = brin.ownId();
    EXPECT_EQ(created, (std::vector<uint64_t>{adaId, brinId}));

    // Brin's join line reaches Ada and the host's own client, each in its own time.
    const RecordingGui::Line brinJoined = infoLine("#ffffffBrin has joined the game.");
    ASSERT_TRUE(host->runUntil(
        [&] { return hasLine(ada.chat(), brinJoined) && hasLine(host->gui().chat, brinJoined); }));

    // Chat is relayed to everyone with the sender's palette colour: the host's client took the
    // first colour, Ada the second, Brin the third.
    ASSERT_TRUE(ada.say("hello from Ada"));
    ASSERT_TRUE(brin.say("hello from Brin"));
    host->gui().outgoing.push_back({"12:00:00", "Host", "hello from the host"});
    const RecordingGui::Line fromAda{"12:00:00", "#fff044Ada", "hello from Ada"};
    const RecordingGui::Line fromBrin{"12:00:00", "#44ff5aBrin", "hello from Brin"};
    const RecordingGui::Line fromHost{"12:00:00", "#fe8144Host", "hello from the host"};
    ASSERT_TRUE(host->runUntil([&] {
        const auto adaLines = ada.chat();
        const auto brinLines = brin.chat();
        return hasLine(adaLines, fromBrin) && hasLine(adaLines, fromAda) && hasLine(adaLines, fromHost) &&
               hasLine(brinLines, fromAda) && hasLine(brinLines, fromHost) &&
               hasLine(host->gui().chat, fromAda) && hasLine(host->gui().chat, fromBrin) &&
               hasLine(host->gui().chat, fromHost);
    }));

    // The host builds: a static body with a block and a logic gate, and a dynamic wheel joined
    // to the block by a bearing that the gate drives.
    const uint64_t adaBlockBytesBeforeBuilding = ada.receivedBytes(MSG_OBJECT_BLOCKS);
    GOMBase& registry = host->registry();
    auto [creation, block, gate, gatePart, wheelBody, wheel, bearing] = buildGateDrivenWheel(registry);
    ASSERT_TRUE(gate->connectJoint(bearing));
    ASSERT_TRUE(host->runUntil([&] {
        return worldsAgree({&ada, &brin});
    })) << host->world()
        << "\n---\n"
        << ada.world();
    const std::string built = host->world();
    EXPECT_GT(ada.receivedBytes(MSG_OBJECT_BLOCKS), adaBlockBytesBeforeBuilding);
    EXPECT_GT(ada.receivedBytes(), ada.receivedBytes(MSG_OBJECT_BLOCKS));
    EXPECT_NE(built.find("J " + std::to_string(bearing->getId())), std::string::npos);
    EXPECT_NE(built.find("Cont " + std::to_string(gate->getId())), std::string::npos);

    // An update (a second block on the creation) and a removal (the wheel and its bearing).
    addBlock(registry, creation, {0, 0, 2});
    ASSERT_TRUE(host->runUntil([&] {
        return worldsAgree({&ada, &brin});
    })) << host->world()
        << "\n---\n"
        << ada.world();
    block->takeJointAt({2, 0, 0});
    wheel->removeAllJoints();
    registry.detachChildShape(wheelBody, wheel);
    wheel->setRevision(-1);
    wheelBody->setRevision(-1);
    // A structured binding is captured by name: not every compiler this project builds with
    // captures one by reference.
    ASSERT_TRUE(host->runUntil([&, wheelBody = wheelBody] {
        return registry.getBody(wheelBody->getId()) == nullptr && worldsAgree({&ada, &brin});
    })) << host->world()
        << "\n---\n"
        << ada.world();
    EXPECT_EQ(host->world().find("J " + std::to_string(bearing->getId())), std::string::npos);

    // Replication reached the remote players, and never the host's own client, which has none.
    EXPECT_EQ(host->client().getNetObjReceiver(), nullptr);
    EXPECT_GT(ada.receivedCount(MSG_OBJECT_BLOCKS), 0u);
    EXPECT_GT(ada.receivedCount(MSG_OBJECT_STATES), 0u);
    EXPECT_GT(brin.receivedCount(MSG_OBJECT_BLOCKS), 0u);
    EXPECT_EQ(host->hostReceivedCount(MSG_OBJECT_BLOCKS), 0u);
    EXPECT_EQ(host->hostReceivedCount(MSG_OBJECT_STATES), 0u);
    EXPECT_GT(host->hostReceivedCount(MSG_CHAT_LINE), 0u);
    for (RemoteClientProcess* client : {&ada, &brin}) {
        const std::vector<uint64_t> counts = client->receiverCounts();
        ASSERT_EQ(counts.size(), 5u);
        EXPECT_GT(counts[0], 0u) << "blocks applied by " << client->getName();
        EXPECT_GT(counts[3], 0u) << "states applied by " << client->getName();
        EXPECT_EQ(counts[1], 0u) << "blocks skipped by " << client->getName();
        EXPECT_EQ(counts[2], 0u) << "messages cut short at " << client->getName();
    }

    // Brin leaves in order: the leave line reaches Ada, and Brin's character is gone everywhere.
    ASSERT_TRUE(brin.quit());
    const RecordingGui::Line brinLeft{"<INFO>", "", "#ffffffBrin has left the game."};
    ASSERT_TRUE(host->runUntil([&] { return hasLine(ada.chat(), brinLeft) && characterCount() == 2u; }));
    EXPECT_EQ(removed, std::vector<uint64_t>{brinId});
    ASSERT_TRUE(host->runUntil([&] { return ada.world() == host->world(); }));
    EXPECT_EQ(ada.world().find("owner " + std::to_string(brinId)), std::string::npos);
    EXPECT_EQ(ada.state(), NetworkClient::Joined);
}

TEST_P(MultiplayerHarnessTest, LostClientIsDroppedAndItsCharacterRemovedEverywhere) {
    watchCharacters();
    RemoteClientProcess& ada = join("Ada");
    RemoteClientProcess& brin = join("Brin");
    const uint64_t brinId = brin.ownId();
    ASSERT_NE(brinId, 0u);
    ASSERT_TRUE(host->getListenServer().getClientCommunication()->hasClient(brinId));
    ASSERT_TRUE(host->runUntil([&] { return worldsAgree({&ada, &brin}); }));

    // Brin's process dies without a word: the transport finds the connection lost.
    testing::internal::CaptureStdout();
    brin.kill();
    const RecordingGui::Line brinLeft{"<INFO>", "", "#ffffffBrin has left the game."};
    const bool left = host->runUntil([&] { return hasLine(ada.chat(), brinLeft); });
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(left);
    if (GetParam() == HarnessTransport::Udp) {
        EXPECT_NE(printed.find("ID_CONNECTION_LOST from 127.0.0.1|"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("ID_DISCONNECTION_NOTIFICATION"), std::string::npos) << printed;
    }
    EXPECT_FALSE(host->getListenServer().getClientCommunication()->hasClient(brinId));
    EXPECT_EQ(characterCount(), 2u);
    for (const auto& [id, object] : host->registry().getCharacters()) {
        EXPECT_NE(dynamic_cast<const Character&>(*object).getOwner(), brinId);
    }
    EXPECT_EQ(removed, std::vector<uint64_t>{brinId});
    ASSERT_TRUE(host->runUntil([&] { return worldsAgree({&ada}); })) << host->world() << "\n---\n"
                                                                     << ada.world();
    EXPECT_EQ(ada.world().find("owner " + std::to_string(brinId)), std::string::npos);
    EXPECT_EQ(ada.state(), NetworkClient::Joined);
}

// A hosted world with physics (flat ground) and two remote players, Ada and Brin.
class WalkingHarnessTest : public ::testing::TestWithParam<HarnessTransport> {
protected:
    // The half size of the flat ground on which the players step physics of their own; 0 for
    // players who only follow the host's states.
    float playerGroundHalfSize = 0.0f;

    void SetUp() override {
        HostOptions options;
        options.transport = GetParam();
        options.physics = true;
        host = std::make_unique<HostSession>(options);
        ASSERT_TRUE(host->start());
        ASSERT_TRUE(host->runUntil([&] { return host->client().getState() == NetworkClient::Joined; }));
        for (const char* name : {"Ada", "Brin"}) {
            RemoteClientOptions remote = host->remoteOptions(name, int(players.size()) + 1);
            remote.groundHalfSize = playerGroundHalfSize;
            players.push_back(std::make_unique<RemoteClientProcess>(remote));
            RemoteClientProcess& player = *players.back();
            ASSERT_TRUE(player.isRunning()) << name;
            ASSERT_TRUE(host->runUntil([&] { return player.state() == NetworkClient::Joined; })) << name;
        }
    }
    void TearDown() override {
        for (auto& player : players) {
            if (player->isRunning()) {
                EXPECT_TRUE(player->quit()) << player->getName();
            }
        }
        players.clear();
        host.reset();
    }

    Character& hostCharacterOf(uint64_t owner) {
        const std::shared_ptr<ClientInstance> client =
            host->getListenServer().getClientCommunication()->getClient(owner);
        EXPECT_TRUE(client && client->getCharacter());
        return dynamic_cast<Character&>(*client->getCharacter());
    }

    // Runs host frames until `done`, remembering after each frame where the character stood at
    // that physics step (the step a state sent in that frame carries).
    bool runWatching(const Character& character, const std::function<bool()>& done) {
        return host->runUntil([&] {
            hostPositions[uint32_t(host->physics()->getStepCount())] = character.getPosition();
            return done();
        });
    }

    // The host's live part whose anchor lies on that world cell, or empty.
    std::shared_ptr<ChildShape> partAt(const Vec3i& cell) {
        for (const auto& [id, part] : host->registry().getChildShapes()) {
            const std::optional<btVector3> at = liveAnchorCell(*part);
            if (at && Vec3i(int32_t(std::lround(at->x())), int32_t(std::lround(at->y())),
                            int32_t(std::lround(at->z()))) == cell) {
                return part;
            }
        }
        return nullptr;
    }

    // The player builds the item on the ground at the cell, as the build mode sends it; the
    // part the host made there.
    std::shared_ptr<ChildShape> buildOnGround(RemoteClientProcess& player, const ItemUuid& item,
                                              const Vec3i& cell, const Vec3i& size) {
        EXPECT_TRUE(player.sendRaw(
            encode(BuildMessage{buildRequest(BuildRequest::TargetGround, -1, item, cell, size)}), true,
            ClientGameChannel));
        std::shared_ptr<ChildShape> part;
        EXPECT_TRUE(host->runUntil([&] { return (part = partAt(cell)) != nullptr; })) << text(cell);
        return part;
    }

    // Cai joins with physics of his own; Ada places a lift `height` tall and builds on it, through
    // her requests, a post a unit tall, a bearing on its side at its top and a small wheel across
    // it, its rim a cell clear of the platform. Empty members when a step failed.
    struct WheelOnLift {
        std::shared_ptr<Lift> lift;
        std::shared_ptr<ChildShape> post;
        std::shared_ptr<Joint> joint;
        std::shared_ptr<ChildShape> wheel;
    };
    WheelOnLift buildWheelOnLift(int32_t height) {
        WheelOnLift built;
        RemoteClientOptions stepping = host->remoteOptions("Cai", 3);
        stepping.groundHalfSize = 64.0f;
        players.push_back(std::make_unique<RemoteClientProcess>(stepping));
        if (!host->runUntil([&] { return players.back()->state() == NetworkClient::Joined; })) {
            ADD_FAILURE() << "Cai did not join";
            return built;
        }
        RemoteClientProcess& ada = *players[0];
        const auto send = [&](const Bytes& bytes) {
            EXPECT_TRUE(ada.sendRaw(bytes, true, ClientGameChannel));
        };
        LiftRequest place;
        place.cell = Vec3i(24, 24, 0);
        place.height = height;
        place.body = -1;
        send(encode(PlaceLiftMessage{place}));
        std::shared_ptr<Lift> lift;
        if (!host->runUntil(
                [&] { return (lift = host->registry().getLiftOfOwner(ada.ownId())) != nullptr; })) {
            ADD_FAILURE() << "no lift";
            return built;
        }
        send(encode(
            BuildMessage{buildRequest(BuildRequest::TargetLift, lift->getId(), woodUuid,
                                      lift->getCell() + Vec3i(0, 0, lift->getLevel() + 2), {2, 2, 4})}));
        if (!host->runUntil([&] {
                return !lift->getBodies().empty() && !(*lift->getBodies().begin())->getChildShapes().empty();
            })) {
            ADD_FAILURE() << "no post";
            return built;
        }
        const std::shared_ptr<ChildShape> post = (*lift->getBodies().begin())->getChildShapes().front();
        const Vec3i onSide = post->getPosition() + Vec3i(2, 0, 3);
        BuildRequest bearing = buildRequest(post->getBody()->getId(), post->getId(), bearingUuid, onSide);
        bearing.zAxis = Vec3i(1, 0, 0);
        bearing.xAxis = Vec3i(0, 1, 0);
        send(encode(BuildMessage{bearing}));
        std::shared_ptr<Joint> joint;
        if (!host->runUntil([&] { return (joint = post->getJointAt(onSide)) != nullptr; })) {
            ADD_FAILURE() << "no bearing";
            return built;
        }
        BuildRequest wheel =
            buildRequest(BuildRequest::TargetJoint, joint->getId(),
                         makeItemUuid("4a1b886b-913e-4aad-b5b6-6e41b0db23a6"), onSide + Vec3i(1, -2, -2));
        wheel.zAxis = Vec3i(1, 0, 0);
        wheel.xAxis = Vec3i(0, 1, 0);
        send(encode(BuildMessage{wheel}));
        if (!host->runUntil([&] { return joint->getChildShapeB() != nullptr; })) {
            ADD_FAILURE() << "no wheel";
            return built;
        }
        return WheelOnLift{lift, post, joint, joint->getChildShapeB()};
    }

    std::unique_ptr<HostSession> host;
    std::vector<std::unique_ptr<RemoteClientProcess>> players;
    std::map<uint32_t, Vec3f> hostPositions;
};

float distance(const Vec3f& a, const Vec3f& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

float length(const Vec3f& v) {
    return distance(v, Vec3f());
}

// Ada holds "Forward" looking along +y: the host walks her character that way at walking speed
// on the ground, Brin sees it go, and each state the host sends puts Ada's own copy where the
// host had the character at the state's step, at most one step's travel from it. Released, the
// character stops and every copy comes to rest where the host holds it.
TEST_P(WalkingHarnessTest, HeldForwardWalksTheCharacterOnTheHostAndOnTheOtherPlayersClient) {
    RemoteClientProcess& ada = *players[0];
    RemoteClientProcess& brin = *players[1];
    const uint64_t adaId = ada.ownId();
    Character& walker = hostCharacterOf(adaId);
    ASSERT_TRUE(ada.look(0.0f, 0.0f));
    ASSERT_TRUE(runWatching(walker, [&] {
        return walker.isOnGround() && length(walker.getVelocity()) < 1e-3f &&
               walker.getViewAngles().yaw == 0.0f;
    }));
    const Vec3f start = walker.getPosition();
    EXPECT_NEAR(start.z, 0.7f, 0.05f) << "standing on the ground";

    ASSERT_TRUE(ada.holdMove(Vec3f(0.0f, 1.0f, 0.0f)));
    ASSERT_TRUE(runWatching(walker, [&] { return walker.getPosition().y > start.y + 1.0f; }));
    EXPECT_EQ(walker.getInput().moveDirection, Vec3f(0.0f, 1.0f, 0.0f));

    // While she walks: each player's copy, sampled each time a newer state of the walk has
    // reached it, stands where that state puts it. The other player's view lags behind Ada's
    // when the machine is busy: each waits for its own state, however many frames that takes.
    const auto placedByTheState = [&](RemoteClientProcess& player, const HarnessCharacter& seen) {
        const auto sent = hostPositions.find(seen.stateTick);
        ASSERT_NE(sent, hostPositions.end())
            << player.getName() << ": the host was never at step " << seen.stateTick;
        EXPECT_LT(distance(seen.statePosition, sent->second), 1e-4f) << player.getName();
        EXPECT_LE(distance(seen.position, seen.statePosition),
                  length(seen.stateVelocity) * PhysicsBase::FixedStep + 1e-4f)
            << player.getName();
        EXPECT_EQ(seen.moveDirection, Vec3f(0.0f, 1.0f, 0.0f)) << player.getName();
    };
    std::map<const RemoteClientProcess*, uint32_t> sampledTick;
    for (int sample = 0; sample < 5; ++sample) {
        for (RemoteClientProcess* player : {&ada, &brin}) {
            std::optional<HarnessCharacter> seen;
            ASSERT_TRUE(runWatching(walker,
                                    [&] {
                                        seen = player->character(adaId);
                                        return seen && seen->stateCount > 0 &&
                                               seen->stateTick > sampledTick[player] &&
                                               seen->statePosition.y > start.y + 0.5f;
                                    }))
                << player->getName() << " never held a newer state of Ada's walk (sample " << sample
                << ", last step " << sampledTick[player] << ", holds "
                << (seen ? seen->toText() : "no character") << ")";
            sampledTick[player] = seen->stateTick;
            placedByTheState(*player, *seen);
            ASSERT_FALSE(HasFatalFailure());
        }
    }
    ASSERT_TRUE(runWatching(walker, [&] { return walker.getPosition().y > start.y + 2.0f; }))
        << "she walks on";
    EXPECT_NEAR(walker.getVelocity().y, Character::WalkSpeed, 0.25f);
    EXPECT_NEAR(walker.getVelocity().x, 0.0f, 0.01f);
    EXPECT_NEAR(walker.getPosition().x, start.x, 0.05f) << "straight along +y";
    EXPECT_NEAR(walker.getPosition().z, start.z, 0.05f) << "on the ground";

    ASSERT_TRUE(ada.holdMove(Vec3f()));
    ASSERT_TRUE(runWatching(walker, [&] { return length(walker.getVelocity()) < 1e-3f; }));
    const Vec3f stopped = walker.getPosition();
    ASSERT_TRUE(runWatching(walker, [&] {
        for (RemoteClientProcess* player : {&ada, &brin}) {
            const std::optional<HarnessCharacter> seen = player->character(adaId);
            if (!seen || distance(seen->position, stopped) > 1e-4f) {
                return false;
            }
        }
        return true;
    }));
    EXPECT_LT(distance(walker.getPosition(), stopped), 1e-4f);
}

// The line of one body in a world description; empty when the body is not there.
std::string bodyLine(const std::string& world, int32_t id) {
    const std::string head = "B " + std::to_string(id) + " ";
    const size_t start = world.rfind(head, 0) == 0 ? 0 : world.find("\n" + head);
    if (start == std::string::npos) {
        return "";
    }
    const size_t from = start == 0 ? 0 : start + 1;
    return world.substr(from, world.find('\n', from) - from);
}

// A block dropped above the ground falls and settles on the host; once the host's physics has
// put it to rest, every player holds it where the host does, although no player simulates it
// and the states of its fall may be lost.
TEST_P(WalkingHarnessTest, ABodyThatFallsAndSettlesRestsWhereTheHostHoldsItOnEveryPlayer) {
    RemoteClientProcess& ada = *players[0];
    RemoteClientProcess& brin = *players[1];
    GOMBase& registry = host->registry();
    const auto crate = registry.createDynamicBody(at(6.0f, 6.0f, 3.0f));
    addBlock(registry, crate, {0, 0, 0}, {2, 2, 1});
    ASSERT_TRUE(host->runUntil([&] {
        const std::shared_ptr<BodyPhysicsProxy> proxy = registry.getBodyPhysics(crate->getId());
        return proxy && proxy->isSleeping();
    }));
    EXPECT_LT(crate->getTransform().getOrigin().z(), 0.5f) << "it fell to the ground";
    const std::string resting = bodyLine(host->world(), crate->getId());
    ASSERT_FALSE(resting.empty());
    std::string seen;
    EXPECT_TRUE(host->runUntil([&] {
        return std::all_of(players.begin(), players.end(), [&](const auto& player) {
            seen = bodyLine(player->world(), crate->getId());
            return seen == resting;
        });
    })) << "host: "
        << resting << "\nplayer: " << seen;
    EXPECT_EQ(bodyLine(host->world(), crate->getId()), resting) << "the body stayed at rest";
    EXPECT_EQ(bodyLine(ada.world(), crate->getId()), bodyLine(brin.world(), crate->getId()));
}

// A creation of two bodies joined by a bearing, built on Ada's lift through her requests and let
// down as she takes the lift away: it falls and comes to rest, and every player holds it where
// the host does. A player whose game steps physics of its own sees the wheel fall on the way
// down, not only once the host has it at rest.
TEST_P(WalkingHarnessTest, AWheelOnABearingLetDownFromALiftFallsAndRestsWhereTheHostHoldsItOnEveryPlayer) {
    const WheelOnLift built = buildWheelOnLift(12);
    ASSERT_TRUE(built.wheel);
    RemoteClientProcess& ada = *players[0];
    RemoteClientProcess& cai = *players[2];
    GOMBase& registry = host->registry();
    const auto send = [&](const Bytes& bytes) { ASSERT_TRUE(ada.sendRaw(bytes, true, ClientGameChannel)); };
    const std::shared_ptr<Lift>& lift = built.lift;
    const std::shared_ptr<ChildShape>& wheelPart = built.wheel;

    // The lift taken away lets its creation down.
    RemoveRequest takeDown;
    takeDown.target = RemoveRequest::TargetLift;
    takeDown.targetSub = lift->getId();
    send(encode(RemoveMessage{takeDown}));
    ASSERT_TRUE(host->runUntil([&] { return lift->getBodies().empty(); }));
    const std::shared_ptr<RigidBody> fallen = wheelPart->getBody();
    ASSERT_TRUE(fallen && fallen->isDynamic());
    // Cai's record of the wheel while it falls on the host: more than the pose it was let down at.
    std::set<std::string> seenFalling;
    ASSERT_TRUE(host->runUntil([&] {
        seenFalling.insert(bodyLine(cai.world(), fallen->getId()));
        const std::shared_ptr<BodyPhysicsProxy> proxy = registry.getBodyPhysics(fallen->getId());
        return proxy && proxy->isSleeping();
    }));
    EXPECT_LT(fallen->getTransform().getOrigin().z(), 0.5f) << "it fell to the ground";
    seenFalling.erase("");
    EXPECT_GT(seenFalling.size(), 2u) << "Cai saw the wheel fall";
    std::string expected;
    std::string seen;
    EXPECT_TRUE(host->runUntil([&] {
        expected = host->world();
        return std::all_of(players.begin(), players.end(), [&](const auto& player) {
            seen = firstDifference(expected, player->world());
            return seen.empty();
        });
    })) << seen;
}

// A creation on Ada's lift, a post with a wheel on a bearing, welded by its post onto a block on
// the ground: the post's parts go into the block's body and the wheel's body moves onto the
// block's grid and pose, still static. Every player holds the wheel where the host does, also one
// whose game steps physics of its own.
TEST_P(WalkingHarnessTest, AWheelWhosePostIsWeldedOntoTheGroundStandsWhereTheHostHoldsItOnEveryPlayer) {
    const WheelOnLift built = buildWheelOnLift(4);
    ASSERT_TRUE(built.wheel);
    RemoteClientProcess& ada = *players[0];
    const auto send = [&](const Bytes& bytes) { ASSERT_TRUE(ada.sendRaw(bytes, true, ClientGameChannel)); };
    const std::shared_ptr<ChildShape> ground = buildOnGround(ada, woodUuid, {-40, 12, 0}, {4, 4, 1});
    ASSERT_TRUE(ground);
    const std::shared_ptr<ChildShape>& post = built.post;
    const std::shared_ptr<ChildShape>& wheelPart = built.wheel;
    const btTransform onLift = wheelPart->getBody()->getTransform();
    const btTransform onGround = ground->getBody()->getTransform();
    // The two grids stand apart: the weld moves the wheel's body.
    ASSERT_NE(text(onLift), text(onGround));

    WeldRequest weld;
    weld.target = uint32_t(ground->getBody()->getId());
    weld.moved = uint32_t(post->getBody()->getId());
    weld.transform = TransformRecord::fromTransform(at(0.0f, 0.0f, 0.75f));
    send(encode(WeldMessage{weld}));
    ASSERT_TRUE(host->runUntil([&] { return post->getBody() == ground->getBody(); })) << host->world();
    ASSERT_TRUE(host->runUntil([&] {
        const std::shared_ptr<RigidBody> body = wheelPart->getBody();
        return body && body->getRevision() >= 0 && body->isStatic() &&
               text(body->getTransform()) == text(onGround);
    })) << host->world();

    std::string expected;
    std::string seen;
    EXPECT_TRUE(host->runUntil([&] {
        expected = host->world();
        return std::all_of(players.begin(), players.end(), [&](const auto& player) {
            seen = player->getName() + ": " + firstDifference(expected, player->world());
            return seen == player->getName() + ": ";
        });
    })) << seen;
}

// Gates linked across bodies keep their links on every player when a removal splits the body
// under one of them and its part goes to a body of its own.
TEST_P(WalkingHarnessTest, LinksOfAGateStayOnEveryPlayerWhenTheBodyUnderItSplits) {
    RemoteClientProcess& ada = *players[0];
    const auto send = [&](const Bytes& bytes) { ASSERT_TRUE(ada.sendRaw(bytes, true, ClientGameChannel)); };
    const auto build = [&](const ItemUuid& item, const Vec3i& cell, const Vec3i& size) {
        return buildOnGround(ada, item, cell, size);
    };
    // A row of wood with a gate at its end, in one body, and two gates apart.
    const auto row = build(woodUuid, {40, 0, 0}, {3, 1, 1});
    const auto middle = build(logicUuid, {43, 0, 0}, {1, 1, 1});
    const auto before = build(logicUuid, {48, 0, 0}, {1, 1, 1});
    const auto after = build(logicUuid, {52, 0, 0}, {1, 1, 1});
    ASSERT_TRUE(row && middle && before && after);
    ASSERT_EQ(middle->getBody(), row->getBody());
    for (const auto& [from, to] : {std::pair{before, middle}, std::pair{middle, after}}) {
        send(encode(
            ConnectMessage{ConnectRequest(ConnectRequest::TargetPart | ConnectRequest::Connect,
                                          from->getController()->getId(), to->getController()->getId())}));
    }
    ASSERT_TRUE(host->runUntil([&] { return middle->getController()->getOutputs().size() == 1u; }));
    ASSERT_TRUE(host->runUntil([&] { return ada.world() == host->world(); }));

    // The middle of the row goes: its first cell stays in one body, its last cell and the gate
    // in another.
    const std::shared_ptr<RigidBody> whole = row->getBody();
    RemoveRequest removal;
    removal.target = whole->getId();
    removal.targetSub = 0;
    removal.minCell = {1, 0, 0};
    removal.endCell = {2, 1, 1};
    send(encode(RemoveMessage{removal}));
    ASSERT_TRUE(host->runUntil([&] {
        return partAt({40, 0, 0}) && partAt({42, 0, 0}) && !partAt({41, 0, 0});
    }));
    ASSERT_NE(partAt({40, 0, 0})->getBody(), middle->getBody()) << "the body split";

    std::string seen;
    EXPECT_TRUE(host->runUntil([&] {
        seen = ada.world();
        return seen == host->world();
    })) << "host:\n"
        << host->world() << "player:\n"
        << seen;
}

// A gate fed by two others is removed: neither source keeps it as an output on the host, and
// every player's world stays the host's.
TEST_P(WalkingHarnessTest, AGateFedByTwoOthersLeavesNoLinkBehindWhenItIsRemoved) {
    RemoteClientProcess& ada = *players[0];
    RemoteClientProcess& brin = *players[1];
    const auto fed = buildOnGround(ada, logicUuid, {60, 0, 0}, {1, 1, 1});
    const auto first = buildOnGround(ada, logicUuid, {64, 0, 0}, {1, 1, 1});
    const auto second = buildOnGround(brin, logicUuid, {68, 0, 0}, {1, 1, 1});
    ASSERT_TRUE(fed && first && second);
    const std::shared_ptr<ControllerBase> gate = fed->getController();
    for (const auto& source : {first, second}) {
        ASSERT_TRUE(ada.sendRaw(
            encode(ConnectMessage{ConnectRequest(ConnectRequest::TargetPart | ConnectRequest::Connect,
                                                 source->getController()->getId(), gate->getId())}),
            true, ClientGameChannel));
    }
    ASSERT_TRUE(host->runUntil([&] { return gate->getInputs().size() == 2u; }));
    ASSERT_TRUE(
        host->runUntil([&] { return ada.world() == host->world() && brin.world() == host->world(); }));

    RemoveRequest removal;
    removal.target = fed->getBody()->getId();
    removal.targetSub = fed->getId();
    ASSERT_TRUE(brin.sendRaw(encode(RemoveMessage{removal}), true, ClientGameChannel));
    ASSERT_TRUE(host->runUntil([&] { return !partAt({60, 0, 0}); }));
    for (const auto& source : {first, second}) {
        EXPECT_TRUE(source->getController()->getOutputs().empty()) << source->getId();
    }

    std::string seen;
    EXPECT_TRUE(host->runUntil([&] {
        seen = ada.world() + brin.world();
        return seen == host->world() + host->world();
    })) << "host:\n"
        << host->world() << "players:\n"
        << seen;
}

INSTANTIATE_TEST_SUITE_P(Transports, WalkingHarnessTest,
                         ::testing::Values(HarnessTransport::Udp, HarnessTransport::Steam),
                         [](const ::testing::TestParamInfo<HarnessTransport>& info) {
                             return harnessTransportName(info.param);
                         });

// A character pressed against a loose body: the host and the two players, who step physics of
// their own (the character's owner and one who watches it), end with the character where the
// host holds it.
class PressedCharacterHarnessTest : public WalkingHarnessTest {
protected:
    PressedCharacterHarnessTest() { playerGroundHalfSize = HostOptions().groundHalfSize; }

    // Runs the host until every player has held the character and the block where the host does
    // at every frame while it stored `States` more states of the character: a copy the player
    // moves between the host's states must stay where the host holds it. Else `difference` says
    // the last line a player held otherwise, with what the character is about on the host and
    // there.
    bool stayInStep(const Character& character, const RigidBody& block, std::string& difference) {
        constexpr int States = 4;
        const std::string characterHead = "Char " + std::to_string(character.getId()) + " ";
        const std::string blockHead = "B " + std::to_string(block.getId()) + " ";
        // The character's and the block's lines of a world description.
        const auto watchedLines = [&](const std::string& world) {
            std::istringstream in(world);
            std::string out;
            for (std::string line; std::getline(in, line);) {
                if (line.rfind(characterHead, 0) == 0 || line.rfind(blockHead, 0) == 0) {
                    out += line + "\n";
                }
            }
            return out;
        };
        const auto differs = [&] {
            const std::string expected = watchedLines(host->world());
            for (auto& player : players) {
                difference = firstDifference(expected, watchedLines(player->world()));
                if (!difference.empty()) {
                    difference = player->getName() + ": " + difference + "\non the host:\n" +
                                 host->explainCharacter(character.getId()) + "on " + player->getName() +
                                 ":\n" + player->explainCharacter(character.getId());
                    return true;
                }
            }
            return false;
        };
        // A difference while a player still catches up with the host starts the count anew; a
        // copy that leaves the host's place between every two states never completes it.
        std::map<const RemoteClientProcess*, uint32_t> lastTick;
        std::map<const RemoteClientProcess*, int> newStates;
        std::string lastDifference;
        const bool watched = host->runUntil(
            [&] {
                if (differs()) {
                    lastDifference = difference;
                    newStates.clear();
                    return false;
                }
                bool enough = true;
                for (auto& player : players) {
                    const std::optional<HarnessCharacter> seen = player->character(character.getOwner());
                    if (seen && seen->stateTick != lastTick[player.get()]) {
                        lastTick[player.get()] = seen->stateTick;
                        ++newStates[player.get()];
                    }
                    enough = enough && newStates[player.get()] > States;
                }
                return enough;
            },
            std::chrono::seconds(30));
        difference = watched ? std::string() : lastDifference;
        return watched;
    }
};

// How a character comes to stand against a block: the block (a unit square, two units tall)
// rests on the ground, overlapping her capsule by `overlap` along x; it is put there while she
// stands (`drop` 0), or it stands there before she falls from `drop` above her standing height to
// the ground beside it (her ghost then finds the block before the ground).
struct PressCase {
    const char* what;
    float overlap;
    float drop;
};

constexpr PressCase PressCases[] = {
    {"a block put shallowly into her", 0.01f, 0.0f},
    {"a block put deeply into her", 0.05f, 0.0f},
    {"she falls shallowly into a block", 0.01f, 0.5f},
    {"she falls deeply into a block", 0.05f, 0.5f},
};

// Ada's character stands against a block, each case in a place of its own: once the block rests
// and she stands, every player holds her (and the block) where the host does.
TEST_P(PressedCharacterHarnessTest, ACharacterPressedAgainstABlockStandsWhereTheHostHoldsHerOnEveryPlayer) {
    RemoteClientProcess& ada = *players[0];
    Character& pressed = hostCharacterOf(ada.ownId());
    GOMBase& registry = host->registry();
    float x = -20.0f;
    for (const PressCase& c : PressCases) {
        SCOPED_TRACE(c.what);
        x += 8.0f;
        const Vec3f standing(x, 10.0f, 0.7f);
        std::shared_ptr<RigidBody> block;
        const auto putBlock = [&] {
            block = registry.createDynamicBody(at(x + 0.3f - c.overlap, standing.y - 0.5f, 0.0f));
            addBlock(registry, block, {0, 0, 0}, {4, 4, 8});
        };
        if (c.drop > 0.0f) {
            putBlock();
        }
        pressed.setPosition(Vec3f(x, standing.y, standing.z + c.drop));
        if (c.drop == 0.0f) {
            ASSERT_TRUE(host->runUntil([&] { return pressed.isOnGround(); }));
            putBlock();
        }
        ASSERT_TRUE(host->runUntil([&] {
            const std::shared_ptr<BodyPhysicsProxy> proxy = registry.getBodyPhysics(block->getId());
            return proxy && proxy->isSleeping() && length(pressed.getVelocity()) < 1e-3f;
        }));
        std::string difference;
        EXPECT_TRUE(stayInStep(pressed, *block, difference)) << difference;
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, PressedCharacterHarnessTest,
                         ::testing::Values(HarnessTransport::Udp, HarnessTransport::Steam),
                         [](const ::testing::TestParamInfo<HarnessTransport>& info) {
                             return harnessTransportName(info.param);
                         });

// The host and two players whose games step physics of their own, as the game's clients do.
class SimulatingPlayersHarnessTest : public WalkingHarnessTest {
protected:
    SimulatingPlayersHarnessTest() { playerGroundHalfSize = HostOptions().groundHalfSize; }
};

// A creation of two wooden blocks, a small cube on the corner of a bigger one, that its lift lets
// go of in the frame it was built: the host's registry moves the parts into a new dynamic body last part
// first, while the players attach them in the order their updates come, first part first. Two of
// the creation's principal moments are equal, and the host's states carry its centre-of-mass
// pose. Once it rests on the host, every player holds it where the host does, not turned about
// its centre of mass.
TEST_P(SimulatingPlayersHarnessTest, ACreationWhosePartsAPlayerHoldsInAnotherOrderRestsWhereTheHostHoldsIt) {
    GOMBase& registry = host->registry();
    const std::shared_ptr<RigidBody> held = registry.createStaticBody(at(6.0f, -6.0f, 1.0f));
    std::static_pointer_cast<StaticBody>(held)->setLiftId(0);
    const std::shared_ptr<ChildShape> base = addBlock(registry, held, {0, 0, 0}, {2, 2, 2});
    const std::shared_ptr<ChildShape> top = addBlock(registry, held, {0, 0, 2}, {1, 1, 1});
    std::shared_ptr<RigidBody> loose;
    ASSERT_TRUE(host->runUntil([&] {
        loose = base->getBody();
        return loose && loose->isDynamic();
    }));
    ASSERT_EQ(top->getBody(), loose);
    ASSERT_EQ(loose->getChildShape(0), top) << "the host holds the parts last first";
    ASSERT_TRUE(host->runUntil([&] {
        const std::shared_ptr<BodyPhysicsProxy> proxy = registry.getBodyPhysics(loose->getId());
        return proxy && proxy->isSleeping();
    }));
    const std::string resting = bodyLine(host->world(), loose->getId());
    ASSERT_FALSE(resting.empty());
    std::string difference;
    EXPECT_TRUE(host->runUntil(
        [&] {
            return std::all_of(players.begin(), players.end(), [&](const auto& player) {
                difference = firstDifference(resting, bodyLine(player->world(), loose->getId()));
                if (!difference.empty()) {
                    difference = player->getName() + ": " + difference + "\non the host:\n" +
                                 host->explainBody(loose->getId()) + "on " + player->getName() + ":\n" +
                                 player->explainBody(loose->getId());
                }
                return difference.empty();
            });
        },
        std::chrono::seconds(30)))
        << difference;
    EXPECT_EQ(bodyLine(host->world(), loose->getId()), resting) << "the body stayed at rest";
}

INSTANTIATE_TEST_SUITE_P(Transports, SimulatingPlayersHarnessTest,
                         ::testing::Values(HarnessTransport::Udp, HarnessTransport::Steam),
                         [](const ::testing::TestParamInfo<HarnessTransport>& info) {
                             return harnessTransportName(info.param);
                         });

// The host drops a player itself (one it cannot keep in step): the transport ends the player's
// connection, so the player's game finds itself disconnected, and everyone else sees it leave.
TEST_P(MultiplayerHarnessTest, APlayerTheHostDropsIsDisconnectedAndLeaves) {
    watchCharacters();
    RemoteClientProcess& ada = join("Ada");
    RemoteClientProcess& brin = join("Brin");
    const uint64_t brinId = brin.ownId();
    ASSERT_TRUE(host->runUntil([&] { return worldsAgree({&ada, &brin}); }));

    testing::internal::CaptureStdout();
    host->getListenServer().getNetworkServer()->dropClient(brinId);
    EXPECT_FALSE(host->getListenServer().getClientCommunication()->hasClient(brinId));
    const RecordingGui::Line brinLeft{"<INFO>", "", "#ffffffBrin has left the game."};
    const bool done = host->runUntil(
        [&] { return brin.state() == NetworkClient::Disconnected && hasLine(ada.chat(), brinLeft); });
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done) << "Brin's state " << brin.state();
    EXPECT_EQ(removed, std::vector<uint64_t>{brinId});
    ASSERT_TRUE(host->runUntil([&] { return ada.world() == host->world(); }));
    EXPECT_EQ(ada.world().find("owner " + std::to_string(brinId)), std::string::npos);
    EXPECT_EQ(ada.state(), NetworkClient::Joined);
}

// A world far larger than one message of either transport (30,000 blocks, each a body of its
// own) is joined whole: the world arrives over several object messages and the player's world
// equals the host's, object for object (ids, kinds, positions, sizes).
TEST_P(MultiplayerHarnessTest, AWorldLargerThanOneMessageIsJoinedWhole) {
    constexpr int BodyCount = 30000;
    GOMBase& registry = host->registry();
    for (int i = 0; i < BodyCount; ++i) {
        auto body =
            registry.createStaticBody(at(float(i % 200) * 4.0f, float(i / 200) * 4.0f, 5.0f + float(i % 7)));
        addBlock(registry, body, {i % 3, 0, i % 5}, {1 + i % 4, 1 + i % 2, 1});
    }
    host->frame();
    ASSERT_EQ(registry.getBodies().size(), size_t(BodyCount));

    RemoteClientProcess& ada = join("Ada");
    std::string expected;
    ASSERT_TRUE(host->runUntil(
        [&] {
            expected = host->world();
            return ada.world() == expected;
        },
        std::chrono::seconds(120)))
        << "the player has " << ada.receiverCounts()[0] << " blocks";
    size_t bodyLines = 0;
    for (size_t at = expected.find("B "); at != std::string::npos; at = expected.find("\nB ", at + 1)) {
        ++bodyLines;
    }
    EXPECT_GE(bodyLines, size_t(BodyCount));
    EXPECT_GT(ada.receivedCount(MSG_OBJECT_BLOCKS), 1u);
    const std::vector<uint64_t> counts = ada.receiverCounts();
    ASSERT_EQ(counts.size(), 5u);
    EXPECT_GE(counts[0], 4u * BodyCount) << "a create and an update of every body and every part";
    EXPECT_EQ(counts[1], 0u) << "blocks skipped";
    EXPECT_EQ(counts[2], 0u) << "messages cut short";
    EXPECT_EQ(ada.state(), NetworkClient::Joined);
}

INSTANTIATE_TEST_SUITE_P(Transports, MultiplayerHarnessTest,
                         ::testing::Values(HarnessTransport::Udp, HarnessTransport::Steam),
                         [](const ::testing::TestParamInfo<HarnessTransport>& info) {
                             return harnessTransportName(info.param);
                         });

} // namespace
