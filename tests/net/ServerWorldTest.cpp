// The server core on a host world: players' characters are spawned, driven only by their own
// players, reported to the callbacks and removed with their players.

#include "NetworkTestDoubles.h"

#include "app/Aligned16Base.h"
#include "app/console/GlobalHooks.h"
#include "character/Character.h"
#include "net/ClientInstance.h"
#include "net/NetObjManager.h"
#include "objects/model/GOMBase.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

// A host: replication manager, registry on a physics world with a slab whose top is at z = 0,
// and the loopback server with its players.
class ServerWorldTest : public LoopbackFixture {
protected:
    static void SetUpTestSuite() {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
    }
    static void TearDownTestSuite() { physics.reset(); }

    ServerWorldTest()
        : slabShape(btVector3(40.0f, 40.0f, 0.5f)),
          slab(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &slabShape)), registry(physics) {
        slab.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(0.0f, 0.0f, -0.5f)));
        physics->addStaticObject(&slab);
        manager.init();
        registry.initialize();
    }
    ~ServerWorldTest() override {
        for (const auto& [id, character] : std::map(registry.getCharacters())) {
            registry.removeCharacter(character);
        }
        physics->removeStaticObject(&slab);
    }
    void TearDown() override {
        LoopbackFixture::TearDown();
        resetGlobalHooks();
    }

    Character* characterOf(uint64_t peer) {
        const std::shared_ptr<ClientInstance> client = communication().getClient(peer);
        return client && client->getCharacter() ? dynamic_cast<Character*>(client->getCharacter().get())
                                                : nullptr;
    }

    // Ada (peer 100) and Brin (peer 200) join; their characters, which must exist.
    void joinAdaAndBrin(Character*& ada, Character*& brin) {
        joinClient(100, "Ada");
        joinClient(200, "Brin");
        ada = characterOf(100);
        brin = characterOf(200);
        ASSERT_NE(ada, nullptr);
        ASSERT_NE(brin, nullptr);
    }

    static std::shared_ptr<PhysicsBase> physics;
    NetObjManager manager;
    btBoxShape slabShape;
    btRigidBody slab;
    GOMBase registry;
};

std::shared_ptr<PhysicsBase> ServerWorldTest::physics;

TEST_F(ServerWorldTest, JoiningPlayersGetCharactersOnTheGroundAndTheCallbacksHearOfThem) {
    std::vector<int32_t> created, removed;
    communication().addCreatedCallback(NetObjKindCharacter, [&](const std::shared_ptr<NetObj>& object) {
        created.push_back(object->getId());
    });
    communication().addRemovedCallback(NetObjKindCharacter, [&](const std::shared_ptr<NetObj>& object) {
        removed.push_back(object->getId());
    });
    Character* ada = nullptr;
    Character* brin = nullptr;
    ASSERT_NO_FATAL_FAILURE(joinAdaAndBrin(ada, brin));
    EXPECT_EQ(ada->getOwner(), 100u);
    EXPECT_EQ(brin->getOwner(), 200u);
    EXPECT_NEAR(ada->getPosition().z, 0.7f, 0.05f); // dropped onto the slab
    EXPECT_EQ(created, (std::vector<int32_t>{ada->getId(), brin->getId()}));
    EXPECT_EQ(registry.getCharacters().size(), 2u);

    // The leaving player's character is reported, leaves the registry and goes to the clients
    // as a removal.
    const int32_t adaId = ada->getId();
    server.onClientLeft(100);
    EXPECT_EQ(removed, std::vector<int32_t>{adaId});
    EXPECT_EQ(registry.getCharacter(adaId), nullptr);
    const auto& pending = manager.getPending(NetObjKindCharacter);
    ASSERT_FALSE(pending.empty());
    EXPECT_EQ(pending.back()->getId(), adaId);
    EXPECT_EQ(pending.back()->getSyncState(), SyncStateRemoved);
}

TEST_F(ServerWorldTest, InputAndViewAnglesMoveOnlyTheSendersCharacter) {
    Character* ada = nullptr;
    Character* brin = nullptr;
    ASSERT_NO_FATAL_FAILURE(joinAdaAndBrin(ada, brin));

    ViewAnglesMessage look;
    look.record = {1.0f, 0.5f};
    sendRaw(200, encode(look));
    CharacterInputMessage input;
    input.record.sprint = true;
    sendRaw(200, encode(input));

    EXPECT_EQ(brin->getViewAngles(), look.record);
    EXPECT_TRUE(brin->getInput().sprint);
    EXPECT_EQ(ada->getViewAngles(), ViewAngles{});
    EXPECT_FALSE(ada->getInput().sprint);
    // A peer without a record drives nobody.
    sendRaw(300, encode(look));
    EXPECT_EQ(ada->getViewAngles(), ViewAngles{});
}

// A player's view angles and move direction as the host keeps them: what the character walks
// by and what every client is sent. Each message goes through the server's dispatch.
TEST_F(ServerWorldTest, ViewAnglesAndMoveDirectionsAreKeptWithinTheirRanges) {
    joinClient(100, "Ada");
    Character* ada = characterOf(100);
    ASSERT_NE(ada, nullptr);
    constexpr float FullTurn = 6.2831855f;
    constexpr float MaxPitch = 1.5705522f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float huge = std::numeric_limits<float>::max();

    // Each case starts from a known view; a refused message leaves it as it was.
    const ViewAngles start{1.0f, 0.25f};
    struct AnglesCase {
        const char* name;
        ViewAngles sent;
        ViewAngles kept;
        float tolerance;
    };
    const AnglesCase angles[] = {
        {"in range", {2.5f, -1.0f}, {2.5f, -1.0f}, 0.0f},
        {"at the pitch limits", {0.0f, MaxPitch}, {0.0f, MaxPitch}, 0.0f},
        {"a negative yaw", {-1.5f, 0.0f}, {FullTurn - 1.5f, 0.0f}, 1e-6f},
        {"past a turn", {7.0f, 0.0f}, {7.0f - FullTurn, 0.0f}, 1e-6f},
        {"many turns back", {-20.0f, 0.0f}, {4.0f * FullTurn - 20.0f, 0.0f}, 1e-5f},
        {"a hair below zero", {-1e-8f, 0.0f}, {0.0f, 0.0f}, 0.0f},
        {"pitch far up", {0.5f, 2.0f}, {0.5f, MaxPitch}, 0.0f},
        {"pitch far down", {0.5f, -1e30f}, {0.5f, -MaxPitch}, 0.0f},
        {"not a number", {nan, 0.0f}, start, 0.0f},
        {"infinite yaw", {inf, 0.0f}, start, 0.0f},
        {"infinite pitch", {0.0f, -inf}, start, 0.0f},
    };
    for (const AnglesCase& c : angles) {
        sendRaw(100, encode(ViewAnglesMessage{start}));
        ASSERT_EQ(ada->getViewAngles(), start) << c.name;
        sendRaw(100, encode(ViewAnglesMessage{c.sent}));
        EXPECT_NEAR(ada->getViewAngles().yaw, c.kept.yaw, c.tolerance) << c.name;
        EXPECT_EQ(ada->getViewAngles().pitch, c.kept.pitch) << c.name;
        EXPECT_GE(ada->getViewAngles().yaw, 0.0f) << c.name;
        EXPECT_LT(ada->getViewAngles().yaw, FullTurn) << c.name;
    }
    // Finite angles of any size end in range.
    for (const float value : {1e30f, -1e30f, huge, -huge}) {
        sendRaw(100, encode(ViewAnglesMessage{{value, value}}));
        EXPECT_GE(ada->getViewAngles().yaw, 0.0f) << value;
        EXPECT_LT(ada->getViewAngles().yaw, FullTurn) << value;
        EXPECT_EQ(std::fabs(ada->getViewAngles().pitch), MaxPitch) << value;
    }

    const Vec3f forward(0.0f, 1.0f, 0.0f);
    struct DirectionCase {
        const char* name;
        Vec3f sent;
        Vec3f kept;
    };
    const DirectionCase directions[] = {
        {"unit", {0.6f, 0.8f, 0.0f}, {0.6f, 0.8f, 0.0f}},
        {"shorter than unit", {0.25f, 0.0f, 0.0f}, {0.25f, 0.0f, 0.0f}},
        {"none", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"longer", {3.0f, -4.0f, 0.0f}, {0.6f, -0.8f, 0.0f}},
        {"huge", {1e30f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {"largest floats", {-huge, huge, 0.0f}, {-0.70710677f, 0.70710677f, 0.0f}},
        // Refused where the message is read: the character keeps walking as before.
        {"not a number", {nan, 1.0f, 0.0f}, forward},
        {"infinite", {0.0f, inf, 0.0f}, forward},
    };
    for (const DirectionCase& c : directions) {
        CharacterInputMessage walk;
        walk.record.moveDirection = forward;
        sendRaw(100, encode(walk));
        ASSERT_EQ(ada->getInput().moveDirection, forward) << c.name;
        CharacterInputMessage input;
        input.record.moveDirection = c.sent;
        sendRaw(100, encode(input));
        const Vec3f kept = ada->getInput().moveDirection;
        EXPECT_NEAR(kept.x, c.kept.x, 1e-6f) << c.name;
        EXPECT_NEAR(kept.y, c.kept.y, 1e-6f) << c.name;
        EXPECT_NEAR(kept.z, c.kept.z, 1e-6f) << c.name;
    }
}

TEST_F(ServerWorldTest, AWarningReachesThePlayerOfTheCharacter) {
    joinClient(100, "Ada");
    joinClient(200, "Brin");
    network.clearLog();
    characterWarningHook(characterOf(200)->getId(), "WARNING_TUNNELING");
    communication().update(*server.getSendInterface());
    const std::vector<LoopbackPacket> lines = network.sentTo(200, MSG_CHAT_LINE);
    ASSERT_EQ(lines.size(), 1u);
    const auto line = std::get<ChatLineMessage>(decodeToClient(lines[0].bytes));
    EXPECT_EQ(line.tag, "<WARNING>");
    EXPECT_EQ(line.text, "WARNING_TUNNELING");
    EXPECT_TRUE(network.sentTo(100, MSG_CHAT_LINE).empty());
}

// Leaving and joining again on one connection would respawn the character, announce it and
// write the whole world out each time: the connection's first join stands. A new connection
// joins afresh, its new character in place of the old.
TEST_F(ServerWorldTest, ARejoinOnTheSameConnectionKeepsTheCharacterAndANewConnectionRespawnsIt) {
    LoopbackClient& ada = joinClient(100, "Ada");
    joinClient(200, "Brin");
    const int32_t first = characterOf(100)->getId();
    network.clearLog();
    repeatJoinMessages(100, "Ada", 20);
    ASSERT_NE(characterOf(100), nullptr);
    EXPECT_EQ(characterOf(100)->getId(), first);
    EXPECT_EQ(registry.getCharacters().size(), 2u);
    EXPECT_TRUE(network.idsSentTo(100).empty());
    EXPECT_TRUE(network.idsSentTo(200).empty());

    rejoin(100, ada);
    EXPECT_EQ(ada.getState(), NetworkClient::Joined);
    ASSERT_NE(characterOf(100), nullptr);
    EXPECT_NE(characterOf(100)->getId(), first);
    EXPECT_EQ(registry.getCharacter(first), nullptr);
    EXPECT_EQ(registry.getCharacters().size(), 2u);
}

} // namespace
