// A creation the host builds for its own player without room on the lift, end to end: the
// blueprint goes through the host's own client, the answer hands the creation to the player's
// lift tool, the tool puts the lift down with it, and the host and another player's client are
// left with exactly the creation's bodies on the new lift.

#include "PhysicsHostTest.h"
#include "RemoteClientProcess.h"

#include "net/NetworkClient.h"
#include "net/ReplicationTestSupport.h"
#include "objects/lift/Lift.h"
#include "objects/model/GhostBody.h"
#include "tools/BlueprintBuildRequest.h"
#include "tools/LiftTool.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace repltest;

namespace {

// Two blocks that no joint joins, one body each, both over the lift's platform.
const char* const TwoLooseBlocks =
    R"({"bodies":[{"childs":[{"bounds":{"x":2,"y":2,"z":1},"color":"7eddde","pos":{"x":0,"y":0,"z":0},)"
    R"("shapeId":"a6c6ce30-dd47-4587-b475-085d55c6a3b4","xaxis":1,"zaxis":3}]},)"
    R"({"childs":[{"bounds":{"x":1,"y":1,"z":1},"color":"7eddde","pos":{"x":3,"y":0,"z":0},)"
    R"("shapeId":"a6c6ce30-dd47-4587-b475-085d55c6a3b4","xaxis":1,"zaxis":3}]}],"version":1})"
    "\n";

// The "B" lines of a world as repltest::describe writes it: one per body.
std::vector<std::string> bodyLines(const std::string& world) {
    std::vector<std::string> out;
    std::istringstream in(world);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("B ", 0) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

class PendingCreationHarnessTest : public PhysicsHostTest {
protected:
    void SetUp() override {
        PhysicsHostTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        tool = makeAligned<LiftTool>();
        tool->setRequestQueues(&host->game().queues);
        tool->createGraphics();
    }
    void TearDown() override {
        if (stone) {
            host->physics()->removeStaticObject(stone.get());
        }
        if (other && other->isRunning()) {
            EXPECT_TRUE(other->quit());
        }
        other.reset();
        tool.reset();
        PhysicsHostTest::TearDown();
        stone.reset();
        stoneShape.reset();
    }

    // The player's frame with the lift tool in hand, then one host frame.
    void frame(int32_t create, const AimHit& aim) {
        const int32_t attack = Idle;
        tool->preUse(0.02f);
        tool->use(&attack, &create, &aim, 0.02f);
        tool->synchronize();
        tool->prePhysics(0.02f);
        tool->synchronize();
        host->frame();
    }

    std::shared_ptr<LiftTool> tool;
    std::unique_ptr<RemoteClientProcess> other;
    std::unique_ptr<btBoxShape> stoneShape;
    std::unique_ptr<btRigidBody> stone;
};

} // namespace

// Two unjoined blocks built without room wait as the player's ghost bodies; the lift tool carries
// both, and putting the lift down leaves exactly those two bodies on it, and nothing else, on the
// host and on another player's client.
TEST_F(PendingCreationHarnessTest, TwoUnjoinedBodiesBuiltAndPlacedLeaveExactlyThemOnTheLift) {
    other = std::make_unique<RemoteClientProcess>(host->remoteOptions("Brin", 1));
    ASSERT_TRUE(other->isRunning());
    ASSERT_TRUE(host->runUntil([&] { return other->state() == NetworkClient::Joined; }));

    GOMBase& registry = host->registry();
    const uint64_t own = host->client().getOwnId();
    // The player's lift under a block of stone: no level leaves the creation room.
    const auto lift = registry.createLift(own, btVector3(20.0f, 0.0f, 0.0f), 2);
    ASSERT_TRUE(lift);
    stoneShape = std::make_unique<btBoxShape>(btVector3(3.0f, 3.0f, 4.0f));
    stone = std::make_unique<btRigidBody>(
        btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, stoneShape.get()));
    stone->setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(5.0f, 0.0f, 4.0f)));
    host->physics()->addStaticObject(stone.get());
    // The other player has the lift before anything is built on it.
    const std::string liftLine = "Lift " + std::to_string(lift->getId()) + " ";
    ASSERT_TRUE(host->runUntil([&] { return other->world().find(liftLine) != std::string::npos; }))
        << other->world();

    host->game().queues.blueprint.push(BlueprintBuildRequest::ofText(lift->getId(), TwoLooseBlocks));
    ASSERT_TRUE(host->runUntil([&] { return tool->getCarriedBodies().size() == 2; })) << host->world();
    for (const auto& body : tool->getCarriedBodies()) {
        EXPECT_TRUE(body->isGhost());
    }
    EXPECT_TRUE(lift->getBodies().empty());
    EXPECT_EQ(tool->getShownState().mode, LiftToolState::ModePickable);

    // Aimed at open ground, the placement test finds the spot free; a press puts the lift there.
    const AimHit ground = aimDown(-3.0f, 3.0f);
    ASSERT_TRUE(ground.hit);
    for (int i = 0; i < 200 && tool->getShownState().placement != LiftToolState::PlacementFree; ++i) {
        frame(Idle, ground);
    }
    ASSERT_EQ(tool->getShownState().placement, LiftToolState::PlacementFree);
    frame(Pressed, ground);
    std::shared_ptr<Lift> placed;
    ASSERT_TRUE(host->runUntil([&] {
        placed = registry.getLiftOfOwner(own);
        return placed && placed != lift && placed->getBodies().size() == 2 &&
               registry.getBodies().size() == 2;
    })) << host->world();

    // The host: the two bodies on the new lift, nothing else.
    for (const auto& [id, body] : registry.getBodies()) {
        EXPECT_FALSE(body->isGhost()) << id;
        EXPECT_TRUE(body->isOnLift()) << id;
        EXPECT_EQ(body->getChildShapeCount(), 1u) << id;
    }
    EXPECT_EQ(registry.getChildShapes().size(), 2u);
    EXPECT_EQ(registry.getPendingCreation(own), nullptr);

    // The other player's client ends up with the same two bodies and no ghost of them.
    const std::string liftText = "lift " + std::to_string(placed->getId());
    std::vector<std::string> seen;
    EXPECT_TRUE(host->runUntil([&] {
        seen = bodyLines(other->world());
        return seen.size() == 2 && seen[0].find(liftText) != std::string::npos &&
               seen[1].find(liftText) != std::string::npos;
    })) << other->world();
    EXPECT_EQ(bodyLines(host->world()).size(), 2u);
}
