// The build and removal modes of the host's own player against the real server dispatch: aims
// cast into the host's physics world, the action values a player's mouse makes, the requests
// through the host's own client, and a remote player whose world follows.

#include "PhysicsHostTest.h"
#include "RemoteClientProcess.h"
#include "net/ClientCommunication.h"
#include "net/ReplicationTestSupport.h"
#include "objects/database/JointData.h"
#include "objects/model/Joint.h"
#include "tools/BuildRequest.h"
#include "tools/Construction.h"
#include "tools/Destruction.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace repltest;

namespace {

class BuildModesHarnessTest : public PhysicsHostTest {
protected:
    void SetUp() override {
        PhysicsHostTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        build = makeAligned<Construction>();
        remove = makeAligned<Destruction>();
        build->setRequestQueues(&host->game().queues);
        remove->setRequestQueues(&host->game().queues);
    }
    void TearDown() override {
        if (ada && ada->isRunning()) {
            EXPECT_TRUE(ada->quit());
        }
        ada.reset();
        build.reset();
        remove.reset();
        PhysicsHostTest::TearDown();
    }

    // One frame of the player's part as the game orders it (World task, physics check, the
    // synchronise phase), then one host frame, in which the host's own client sends the queued
    // requests and the server handles them.
    void frame(int32_t create, int32_t attack, const AimHit& aim) {
        if (!build->update(create, aim)) {
            remove->update(attack, aim, 0.1f);
        }
        build->checkPlacement(0.02f);
        build->synchronize();
        remove->synchronize();
        host->frame();
    }
    bool worldsAgree() { return ada->world() == host->world(); }
    size_t liveParts() const {
        size_t count = 0;
        for (const auto& [id, part] : host->registry().getChildShapes()) {
            count += part->getRevision() >= 0 ? 1 : 0;
        }
        return count;
    }

    // The cells of every live block.
    int32_t blockCells() const {
        int32_t cells = 0;
        for (const auto& [id, part] : host->registry().getChildShapes()) {
            if (part->getRevision() >= 0 && part->hasShape() && part->getShape()->isBlock()) {
                const Vec3i extents = part->getShape()->getBox().extents();
                cells += extents.x * extents.y * extents.z;
            }
        }
        return cells;
    }

    std::unique_ptr<RemoteClientProcess> ada;
    std::shared_ptr<Construction> build;
    std::shared_ptr<Destruction> remove;
};

TEST_F(BuildModesHarnessTest, ADraggedBlockIsBuiltForEveryoneAndADragBoxRemovesIt) {
    ada = std::make_unique<RemoteClientProcess>(host->remoteOptions("Ada", 1));
    ASSERT_TRUE(host->runUntil([&] { return ada->state() == NetworkClient::Joined; }));

    // Press on the ground, drag two cells along +x, release: one block of 3 x 1 x 1.
    build->setSelectedItem(woodUuid);
    const AimHit start = aimDown(2.1f, 2.1f);
    ASSERT_EQ(start.kind, AimHit::KindTerrain);
    frame(Idle, Idle, start);
    frame(Idle, Idle, start);
    frame(Pressed, Idle, start);
    frame(Held, Idle, aimDown(2.35f, 2.1f));
    frame(Held, Idle, aimDown(2.6f, 2.1f));
    frame(Held, Idle, aimDown(2.6f, 2.1f));
    frame(Released, Idle, aimDown(2.6f, 2.1f));
    ASSERT_TRUE(host->runUntil([&] { return liveParts() == 1 && worldsAgree(); }))
        << host->world() << "\n---\n"
        << ada->world();
    const auto& bodies = host->registry().getBodies();
    ASSERT_EQ(bodies.size(), 1u);
    const std::shared_ptr<RigidBody> body = bodies.begin()->second;
    ASSERT_EQ(body->getChildShapeCount(), 1u);
    EXPECT_EQ(body->getChildShape(0)->getShape()->getBox().extents(), Vec3i(3, 1, 1));

    // Nothing in hand to build: a drag box across the block's three cells removes it everywhere.
    build->setSelectedItem(nilItemUuid);
    host->frame();
    const AimHit first = aimDown(2.1f, 2.1f);
    ASSERT_EQ(first.kind, body->getId());
    frame(Idle, Pressed, first);
    frame(Idle, Held, aimDown(2.6f, 2.1f));
    frame(Idle, Released, aimDown(2.6f, 2.1f));
    frame(Idle, Idle, aimDown(2.6f, 2.1f));
    ASSERT_TRUE(host->runUntil([&] { return liveParts() == 0 && worldsAgree(); }))
        << host->world() << "\n---\n"
        << ada->world();
}

// Generated ground lies off the block grid: a block aimed at it reaches into it a little. The
// preview shows it free, and the host builds it where it showed, on raised ground as on a slope
// (terrain that carries no game object's record, like the generated tiles). Aimed at the same
// spot again, the preview stands on the new block, free, and a click builds a second cell on
// top of the first (the host joins the two into one block). The ground keeps out only what would
// move: a block on the side of a dynamic body's block, reaching into the raised ground beside
// it, shows blocked, and the host refuses it when it comes all the same (as from a player whose
// preview was checked before the body moved) and tells the player why.
TEST_F(BuildModesHarnessTest, ABlockShownFreeOnGroundOffTheGridIsBuiltAndThePreviewMovesOntoIt) {
    struct Ground {
        const char* name;
        float top;
        float slope; // radians about x
        // The block goes onto the side of a dynamic body's block resting on the harness's ground
        // against the raised ground's -x side.
        bool besideADynamicBody = false;
    };
    const Ground grounds[] = {{"raised by 0.15", 0.15f, 0.0f},
                              {"sloped", 0.2f, 0.35f},
                              {"raised by 0.15 beside a dynamic body", 0.15f, 0.0f, true}};
    float x = 2.1f;
    for (const Ground& ground : grounds) {
        SCOPED_TRACE(ground.name);
        btBoxShape shape(btVector3(1.0f, 1.0f, 0.5f));
        btRigidBody slab(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &shape));
        btMatrix3x3 tilt;
        tilt.setEulerZYX(0.0f, 0.0f, ground.slope);
        slab.setWorldTransform(
            btTransform(tilt, btVector3(x, 2.1f, ground.top) - tilt * btVector3(0.0f, 0.0f, 0.5f)));
        host->physics()->addStaticObject(&slab);
        build->setSelectedItem(woodUuid);

        if (ground.besideADynamicBody) {
            const std::shared_ptr<RigidBody> body =
                host->registry().createDynamicBody(at(x - 1.3f, 2.0f, 0.0f));
            ASSERT_TRUE(addBlock(host->registry(), body, {0, 0, 0}, {1, 1, 1}));
            host->frame();
            const int32_t before = blockCells();
            // Aimed across the raised ground's top at the block's +x face.
            AimHit aim;
            host->physics()->rayTestAim(btVector3(x - 0.5f, 2.125f, 0.2f), btVector3(-2.0f, 0.0f, 0.0f),
                                        nullptr, aim);
            ASSERT_EQ(aim.kind, body->getId());
            frame(Idle, Idle, aim);
            frame(Idle, Idle, aim);
            const PlacementState& shown = build->getShown();
            EXPECT_EQ(shown.target, body->getId());
            EXPECT_EQ(shown.position, Vec3i(1, 0, 0));
            EXPECT_EQ(shown.checkResult, PlacementState::CheckBlocked);
            // The request the preview stands for.
            BuildRequest request;
            request.target = shown.target;
            request.targetSub = body->getChildShape(0)->getId();
            request.item = woodUuid;
            request.position = shown.position;
            request.zAxis = PosZ;
            request.xAxis = PosX;
            request.blockSize = {1, 1, 1};
            const std::vector<std::pair<std::string, float>>& alerts = host->gui().alerts;
            const size_t alertsBefore = alerts.size();
            host->game().queues.build.push(request);
            EXPECT_TRUE(host->runUntil([&] { return alerts.size() > alertsBefore || blockCells() != before; },
                                       std::chrono::seconds(10)));
            EXPECT_EQ(blockCells(), before) << host->world();
            EXPECT_EQ(alerts.empty() ? "" : alerts.back().first, ClientCommunication::BuildBlockedText);
        } else {
            const int32_t before = blockCells();
            const AimHit aim = aimDown(x, 2.1f);
            ASSERT_EQ(aim.kind, AimHit::KindTerrain);
            frame(Idle, Idle, aim);
            frame(Idle, Idle, aim);
            EXPECT_EQ(build->getShown().checkResult, PlacementState::CheckFree);
            frame(Pressed, Idle, aim);
            frame(Released, Idle, aim);
            EXPECT_TRUE(host->runUntil([&] { return blockCells() == before + 1; }, std::chrono::seconds(10)))
                << host->world();

            // The preview on the new block, free; built there, a second block.
            frame(Idle, Idle, aimDown(x, 2.1f));
            frame(Idle, Idle, aimDown(x, 2.1f));
            EXPECT_GT(build->getShown().target, 0);
            EXPECT_EQ(build->getShown().checkResult, PlacementState::CheckFree);
            frame(Pressed, Idle, aimDown(x, 2.1f));
            frame(Released, Idle, aimDown(x, 2.1f));
            EXPECT_TRUE(host->runUntil([&] { return blockCells() == before + 2; }, std::chrono::seconds(10)))
                << host->world();
        }
        host->physics()->removeStaticObject(&slab);
        x += 4.0f;
    }
}

// A wheel on the free side of a bearing at the side of a floor: the wheel turns on a body of its
// own. On a floor built on the ground (a static body lying on it), the wheel would stand half
// inside the ground: the preview shows it blocked, and the host refuses it when it comes all the
// same and tells the player why. On the floor a unit higher the preview shows it free and the
// host builds it on a dynamic body of its own.
TEST_F(BuildModesHarnessTest, AWheelOnABearingOfAFloorOnTheGroundIsKeptOutOfTheGround) {
    const ItemUuid wheelUuid = makeItemUuid("4a1b886b-913e-4aad-b5b6-6e41b0db23a6");
    struct Case {
        const char* name;
        float floorHeight;
        int32_t check;
    };
    const Case cases[] = {{"a floor on the ground", 0.0f, PlacementState::CheckBlocked},
                          {"a floor a unit up", 1.0f, PlacementState::CheckFree}};
    float y = 2.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const btTransform pose = at(2.0f, y, c.floorHeight);
        const std::shared_ptr<RigidBody> floor = host->registry().createStaticBody(pose);
        const std::shared_ptr<ChildShape> block = addBlock(host->registry(), floor, {0, 0, 0}, {8, 2, 1});
        ASSERT_TRUE(block);
        const std::shared_ptr<Joint> bearing =
            host->registry().createRotationalJoint(JointData{bearingUuid, 0xFF00FF00u});
        ASSERT_TRUE(bearing);
        // On the floor's -y side, in front of its third cell along x.
        bearing->setAttachmentA({2, -1, 0}, {0, -1, 0}, {1, 0, 0}, block);
        block->addJoint({2, -1, 0}, bearing);
        bearing->markChanged();
        host->frame();
        host->frame();

        // Aimed along +y at the bearing's free end.
        const btVector3 local(0.625f, 0.0f, 0.125f);
        AimHit aim;
        aim.from = pose * (local - btVector3(0.0f, 4.0f, 0.0f));
        aim.to = pose * (local + btVector3(0.0f, 3.5f, 0.0f));
        aim.hit = true;
        aim.kind = AimHit::KindJointPick;
        aim.subId = bearing->getId();
        aim.hitPoint = pose * local;
        aim.hitPointLocal = local;
        aim.hitNormal = aim.hitNormalLocal = btVector3(0.0f, -1.0f, 0.0f);
        aim.fraction = 4.0f / 7.5f;
        aim.bodyTransform = aim.interpolatedBodyTransform = pose;
        build->setSelectedItem(wheelUuid);
        frame(Idle, Idle, aim);
        frame(Idle, Idle, aim);
        const PlacementState& shown = build->getShown();
        ASSERT_TRUE(shown.valid);
        EXPECT_EQ(shown.checkResult, c.check);

        // The request the preview stands for, sent whatever it shows.
        BuildRequest request;
        request.target = BuildRequest::TargetJoint;
        request.targetSub = bearing->getId();
        request.item = wheelUuid;
        request.position = shown.position;
        request.zAxis = shown.zAxis;
        request.xAxis = shown.xAxis;
        request.attachCell = build->getAttachCell();
        const std::vector<std::pair<std::string, float>>& alerts = host->gui().alerts;
        const size_t alertsBefore = alerts.size();
        const size_t partsBefore = liveParts();
        host->game().queues.build.push(request);
        EXPECT_TRUE(host->runUntil([&] { return alerts.size() > alertsBefore || liveParts() != partsBefore; },
                                   std::chrono::seconds(10)));
        if (c.check == PlacementState::CheckBlocked) {
            EXPECT_EQ(liveParts(), partsBefore) << host->world();
            EXPECT_EQ(alerts.size() > alertsBefore ? alerts.back().first : "",
                      ClientCommunication::BuildBlockedText);
        } else {
            EXPECT_EQ(liveParts(), partsBefore + 1) << host->world();
            const std::shared_ptr<ChildShape> wheel = bearing->getChildShapeB();
            ASSERT_TRUE(wheel && wheel->getBody());
            EXPECT_TRUE(wheel->getBody()->isDynamic());
        }
        y += 6.0f;
    }
}

} // namespace
