#include "ReplicationTestSupport.h"

#include "net/ClientInstance.h"
#include "net/ObjectBlockHeader.h"
#include "objects/lift/Lift.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace repltest;

namespace {

constexpr uint64_t Owner = 0x1100000000000042ull;

struct LiftSession {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::string> hostWorlds;
    std::vector<uint8_t> join; // a client joining after the level change
};

// The host: a player's lift carrying a static creation; the owner asks to go up (one level,
// then released); the player leaves, so the lift drops the creation and goes.
LiftSession recordLiftSession() {
    LiftSession out;
    Host host;
    GOMBase& registry = host.registry();
    auto record = [&] {
        out.frames.push_back(host.frame());
        out.hostWorlds.push_back(describe(registry));
    };

    auto lift = registry.createLift(Owner, btVector3(-4.0f, 8.0f, 2.0f), 2);
    EXPECT_TRUE(lift);
    auto creation = registry.createStaticBody(btTransform(btQuaternion::getIdentity(), lift->getLiftTop()));
    host.addBlock(creation, {0, 0, 0}, {2, 2, 1});
    lift->attachBody(creation);
    record();

    lift->setPendingMove(1);
    record();
    EXPECT_EQ(lift->getLevel(), 3);
    lift->setPendingMove(0);
    out.join = host.join(7);

    ClientInstance player(Owner, "#ffffff", "Owner");
    player.despawnCharacter(); // lets the player's lift go
    EXPECT_EQ(lift->getSyncState(), SyncStateRemoved);
    EXPECT_TRUE(lift->getBodies().empty());
    record();
    EXPECT_TRUE(registry.getLifts().empty());
    return out;
}

} // namespace

TEST(LiftReplicationTest, LiftItsLevelAndItsCreationReachTheClientsAndGoAgain) {
    PartDatabase parts;
    const LiftSession session = recordLiftSession();
    ASSERT_EQ(session.frames.size(), 3u);
    // The lift's line carries owner, cell, level and the carried body on the host.
    EXPECT_NE(session.hostWorlds[0].find("Lift 1 owner " + std::to_string(Owner) +
                                         " cell (-4,8,2) level 2 bodies 1"),
              std::string::npos)
        << session.hostWorlds[0];

    Client client;
    for (size_t i = 0; i < session.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        ASSERT_FALSE(session.frames[i].empty());
        EXPECT_TRUE(client.apply(session.frames[i]));
        EXPECT_EQ(describe(client.world.registry), session.hostWorlds[i]);
        if (i == 0) {
            auto lift = std::dynamic_pointer_cast<Lift>(client.world.registry.getLift(1));
            ASSERT_TRUE(lift);
            EXPECT_FALSE(lift->isAuthoritative());
            EXPECT_EQ(lift->getHeight(), 2.0f);
            EXPECT_TRUE((*lift->getBodies().begin())->isOnLift());
        }
    }
    // The creation the lift let go of stands in the client's world as a dynamic body.
    ASSERT_EQ(client.world.registry.getBodies().size(), 1u);
    EXPECT_TRUE(client.world.registry.getBodies().begin()->second->isDynamic());
    EXPECT_EQ(client.receiver.getCounts().blocksSkipped, 0u);

    // A client joining after the level change gets the lift standing at its new level, with its
    // creation where it stands once the platform is there: one level (0.25) above the host's,
    // whose platform (no physics here) has not moved yet.
    Client late;
    EXPECT_TRUE(late.apply(session.join));
    std::string arrived = session.hostWorlds[1];
    const size_t at = arrived.find("-1000 2000 1500] lift 1");
    ASSERT_NE(at, std::string::npos) << arrived;
    arrived.replace(at, std::string("-1000 2000 1500]").size(), "-1000 2000 1750]");
    EXPECT_EQ(describe(late.world.registry), arrived);
}

TEST(LiftReplicationTest, LevelChangeSendsOnlyTheLiftsUpdate) {
    Host host;
    auto lift = host.registry().createLift(Owner, btVector3(0, 0, 0), 0);
    host.frame();
    lift->setPendingMove(1);
    const std::vector<uint8_t> message = host.frame();
    // Id byte, then one block: length 13, kind 5, type 0, update 4, id 1, level 1.
    const std::vector<uint8_t> expected = {
        message.empty() ? uint8_t(0) : message[0], 0, 13, 5, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(message, expected);
    // Nothing changed: nothing more to send while the platform travels.
    EXPECT_TRUE(host.frame().empty());
}

TEST(LiftReplicationTest, LiftBlocksOfAnotherTypeOrCutShortAreSkipped) {
    std::vector<uint8_t> bytes;
    {
        Host host;
        auto lift = host.registry().createLift(Owner, btVector3(1, 2, 3), 4);
        BitStream good;
        NetObjManager::writeObjectBlock(good, *lift, SyncStateCreated, 1, false);
        bytes.assign(good.getData(), good.getData() + good.getNumberOfBytesUsed());
    }
    ASSERT_EQ(bytes.size(), 9u + Lift::CreateBytes);
    Client client;

    std::vector<uint8_t> wrongType = bytes;
    wrongType[3] = 1;
    std::vector<uint8_t> cutShort = bytes;
    cutShort.resize(bytes.size() - 4);
    cutShort[1] = static_cast<uint8_t>(cutShort.size());
    for (const auto& block : {wrongType, cutShort}) {
        EXPECT_FALSE(client.receiver.readObjectBlocks(block.data(), block.size()));
        EXPECT_TRUE(client.world.registry.getLifts().empty());
    }
    EXPECT_TRUE(client.receiver.readObjectBlocks(bytes.data(), bytes.size()));
    EXPECT_EQ(client.world.registry.getLifts().size(), 1u);
}

// A level the host's platform stands at at once (a creation built on the lift at the level it
// fits at) stands the clients' platforms there at once too, even one level away, where a travel
// looks the same; the next level the owner asks for travels again everywhere.
TEST(LiftReplicationTest, ALevelStoodAtOnceStandsAtOnceOnTheClientsAndATravelStillTravels) {
    PartDatabase parts;
    Host host;
    GOMBase& registry = host.registry();
    auto lift = registry.createLift(Owner, btVector3(0.0f, 0.0f, 0.0f), 2);
    ASSERT_TRUE(lift);
    auto creation = registry.createStaticBody(btTransform(btQuaternion::getIdentity(), lift->getLiftTop()));
    host.addBlock(creation, {0, 0, 0}, {2, 2, 1});
    lift->attachBody(creation);
    std::vector<std::vector<uint8_t>> frames{host.frame()};

    lift->standAtLevel(1);
    EXPECT_EQ(lift->getHeight(), 1.0f);
    // A whole update (a joining player's, the save file's) carries the plain level.
    BitStream whole;
    lift->serializeUpdate(0, whole, true);
    EXPECT_EQ(std::vector<uint8_t>(whole.getData(), whole.getData() + whole.getNumberOfBytesUsed()),
              (std::vector<uint8_t>{0, 0, 0, 1}));
    frames.push_back(host.frame());
    // The stand is told once: a frame with nothing new sends nothing.
    EXPECT_TRUE(host.frame().empty());
    lift->setPendingMove(1);
    frames.push_back(host.frame());
    lift->setPendingMove(0);
    EXPECT_EQ(lift->getLevel(), 2);
    EXPECT_EQ(lift->getHeight(), 1.0f);

    Client client;
    const struct {
        int32_t level;
        float height;
    } expected[] = {{2, 2.0f}, {1, 1.0f}, {2, 1.0f}};
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        ASSERT_TRUE(client.apply(frames[i]));
        auto mirrored = std::dynamic_pointer_cast<Lift>(client.world.registry.getLift(lift->getId()));
        ASSERT_TRUE(mirrored);
        EXPECT_EQ(mirrored->getLevel(), expected[i].level);
        EXPECT_EQ(mirrored->getHeight(), expected[i].height);
        EXPECT_EQ(mirrored->getDisplayedHeight(), expected[i].height);
        EXPECT_EQ(mirrored->getBodies().size(), 1u);
    }
}
