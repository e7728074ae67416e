#include "ReplicationTestSupport.h"

#include "character/CharacterCustomization.h"
#include "objects/DynamicBody.h"
#include "objects/JointData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace repltest;

namespace {

struct Frame {
    std::vector<uint8_t> message;
    std::string host; // the host's world after the frame
};

struct Recording {
    std::vector<Frame> frames;
    std::vector<uint8_t> join; // a client joining after frame 2
    int32_t movedControllers[2] = {-1, -1};
    int32_t controllerStateAfterMove[2] = {-1, -1};
};

// One host session: a player's character and a static creation with two logic gates (one driving the other
// and a bearing) joined by a bearing and a spring to a dynamic wheel; then a block merge (a part removed and
// one made, the joints moving to it); then the static creation turned dynamic (its parts move to a new body);
// then the bearing, one gate, the wheel's body and the player's character removed.
Recording recordHostSession() {
    Recording out;
    Host host;
    GOMBase& registry = host.registry();

    auto creation = registry.createStaticBody(at(0.0f, 0.0f, 5.0f));
    auto block = host.addBlock(creation, {0, 0, 0}, {2, 1, 1});
    std::shared_ptr<TestLogic> driver;
    std::shared_ptr<TestLogic> driven;
    auto driverPart = host.addLogic(creation, {0, 1, 0}, driver);
    auto drivenPart = host.addLogic(creation, {1, 1, 0}, driven);
    auto wheelBody = registry.createDynamicBody(at(1.5f, 0.25f, 5.0f));
    auto wheel = host.addBlock(wheelBody, {0, 0, 0});
    auto bearing = registry.createRotationalJoint(JointData{bearingUuid, 0xFF00FF00u});
    host.link(bearing, block, {2, 0, 0}, wheel, {0, 0, 0});
    auto spring = registry.createSpringJoint(JointData{springUuid, 0u, 3, 20000.0f});
    host.link(spring, block, {1, 0, 1}, wheel, {0, 0, 1});
    EXPECT_TRUE(driver->connectJoint(bearing));
    EXPECT_TRUE(driver->connectOutput(driven));
    auto player =
        registry.createCharacter(42, CharacterCustomization{}, btVector3(3.0f, 4.0f, 5.5f), 0.5f, 0.1f);
    EXPECT_TRUE(player);
    out.frames.push_back({host.frame(), describe(registry)});

    // The new block absorbs the old one (same item and colour, one box together).
    auto merged = host.addBlock(creation, {0, 0, 1}, {2, 1, 1});
    EXPECT_EQ(block->getRevision(), -1);
    EXPECT_EQ(merged->getJointAt({2, 0, 0}), bearing);
    out.frames.push_back({host.frame(), describe(registry)});
    out.join = host.join(2);

    // Every part, the gates with their interactive parts, moves to a new dynamic body.
    auto moving = convertToDynamicBody(creation, btVector3(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(moving);
    creation->setRevision(-1);
    out.movedControllers[0] = driver->getId();
    out.movedControllers[1] = driven->getId();
    out.controllerStateAfterMove[0] = driver->getSyncState();
    out.controllerStateAfterMove[1] = driven->getSyncState();
    out.frames.push_back({host.frame(), describe(registry)});

    merged->takeJointAt({2, 0, 0}); // the bearing goes
    drivenPart->removeController();
    registry.detachChildShape(moving, drivenPart);
    drivenPart->setRevision(-1);
    wheel->removeAllJoints(); // the spring loses its far end
    registry.detachChildShape(wheelBody, wheel);
    wheel->setRevision(-1);
    wheelBody->setRevision(-1);
    // The player leaves: the server despawns the character.
    std::static_pointer_cast<Character>(player)->markRemoved();
    host.manager.addNetObj(player);
    registry.removeCharacter(player);
    out.frames.push_back({host.frame(), describe(registry)});
    return out;
}

// Ids of the interactive parts that got an update block in a message 153.
std::vector<int32_t> controllerUpdates(const std::vector<uint8_t>& message) {
    std::vector<int32_t> ids;
    size_t at = 1;
    while (at + 9 <= message.size()) {
        const size_t length = (size_t(message[at]) << 8) | message[at + 1];
        if (message[at + 2] == NetObjKindController && message[at + 4] == SyncStateChanged) {
            ids.push_back(int32_t((uint32_t(message[at + 5]) << 24) | (uint32_t(message[at + 6]) << 16) |
                                  (uint32_t(message[at + 7]) << 8) | message[at + 8]));
        }
        at += length == 0 ? message.size() : length;
    }
    return ids;
}

} // namespace

TEST(ReplicationRoundTripTest, ClientWorldEqualsTheHostsAfterEveryFrame) {
    PartDatabase parts;
    const Recording recording = recordHostSession();
    ASSERT_EQ(recording.frames.size(), 4u);
    ASSERT_FALSE(recording.frames[0].host.empty());

    Client client;
    for (size_t i = 0; i < recording.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        ASSERT_FALSE(recording.frames[i].message.empty());
        EXPECT_TRUE(client.apply(recording.frames[i].message));
        EXPECT_EQ(describe(client.world.registry), recording.frames[i].host);
    }
    EXPECT_EQ(client.receiver.getCounts().blocksSkipped, 0u);
    EXPECT_EQ(client.receiver.getCounts().messagesCutShort, 0u);
}

TEST(ReplicationRoundTripTest, JoiningClientGetsTheWorldAndFollowsIt) {
    PartDatabase parts;
    const Recording recording = recordHostSession();

    Client late;
    EXPECT_TRUE(late.apply(recording.join));
    EXPECT_EQ(describe(late.world.registry), recording.frames[1].host);
    for (size_t i = 2; i < recording.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_TRUE(late.apply(recording.frames[i].message));
        EXPECT_EQ(describe(late.world.registry), recording.frames[i].host);
    }
}

// When parts carrying interactive parts change bodies (here the whole creation turns
// dynamic), the interactive parts are changed too and their updates reach the clients.
TEST(ReplicationRoundTripTest, InteractivePartsFollowTheirPartsToANewBody) {
    PartDatabase parts;
    const Recording recording = recordHostSession();
    EXPECT_EQ(recording.controllerStateAfterMove[0], SyncStateChanged);
    EXPECT_EQ(recording.controllerStateAfterMove[1], SyncStateChanged);
    const std::vector<int32_t> expected = {recording.movedControllers[0], recording.movedControllers[1]};
    EXPECT_EQ(controllerUpdates(recording.frames[2].message), expected);

    Client client;
    client.apply(recording.frames[0].message);
    client.apply(recording.frames[1].message);
    auto* driver = dynamic_cast<ControllerBase*>(
        client.world.registry.getController(recording.movedControllers[0]).get());
    ASSERT_NE(driver, nullptr);
    const int32_t before = driver->getRevision();
    const int32_t bodyBefore = idOf(driver->getBody());
    client.apply(recording.frames[2].message);
    EXPECT_GT(driver->getRevision(), before);
    EXPECT_NE(idOf(driver->getBody()), bodyBefore);
    EXPECT_TRUE(driver->getBody()->isDynamic());
}
