// The server core on a host world: players' characters are spawned, driven only by their own
// players, reported to the callbacks and removed with their players.

#include "NetworkTestDoubles.h"

#include "app/Aligned16Base.h"
#include "app/GlobalHooks.h"
#include "character/Character.h"
#include "net/ClientInstance.h"
#include "net/NetObjManager.h"
#include "objects/model/GOMBase.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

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
    joinClient(100, "Ada");
    joinClient(200, "Brin");

    Character* ada = characterOf(100);
    Character* brin = characterOf(200);
    ASSERT_NE(ada, nullptr);
    ASSERT_NE(brin, nullptr);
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
    joinClient(100, "Ada");
    joinClient(200, "Brin");
    Character* ada = characterOf(100);
    Character* brin = characterOf(200);
    ASSERT_NE(ada, nullptr);
    ASSERT_NE(brin, nullptr);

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
    PlayerInfoMessage info;
    info.name = "Ada";
    info.customization = PlayerInfoMessage::fallbackCustomization();
    for (int round = 0; round < 20; ++round) {
        sendRaw(100, encode(ClientReadyMessage{}));
        sendRaw(100, encode(info));
    }
    ASSERT_NE(characterOf(100), nullptr);
    EXPECT_EQ(characterOf(100)->getId(), first);
    EXPECT_EQ(registry.getCharacters().size(), 2u);
    EXPECT_TRUE(network.idsSentTo(100).empty());
    EXPECT_TRUE(network.idsSentTo(200).empty());

    server.onClientLeft(100);
    ada.connect();
    pump();
    ada.sendReady();
    pump();
    EXPECT_EQ(ada.getState(), NetworkClient::Joined);
    ASSERT_NE(characterOf(100), nullptr);
    EXPECT_NE(characterOf(100)->getId(), first);
    EXPECT_EQ(registry.getCharacter(first), nullptr);
    EXPECT_EQ(registry.getCharacters().size(), 2u);
}

} // namespace
