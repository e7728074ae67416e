// The lift and connect tools in the game's task cycle: each frame their World-task calls run
// beside the physics task's (their placement test and pick, then a step that moves the bodies
// they aim at), and the main thread hands over and draws the ghosts and markers in between
// (ThreadSanitizer runs this: label "threads").

#include "ToolWorld.h"

#include "tools/ConnectMarkerSink.h"
#include "tools/ConnectTool.h"
#include "tools/LiftPreviewSink.h"
#include "tools/LiftTool.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tooltest;

namespace {

struct CountingMarkers : ConnectMarkerSink {
    int32_t slotOf(int32_t bodyId) const override { return bodyId; }
    void clear() override { ++clears; }
    void addBearing(const Bearing&) override { ++records; }
    void addController(const Billboard&) override { ++records; }
    void addNumber(const Billboard&) override { ++records; }
    void addLine(const Line&) override { ++records; }
    void show() override {}
    void hide() override {}
    int clears = 0;
    int records = 0;
};

struct CountingGhosts : LiftPreviewSink {
    void hide() override {}
    void show(const Look&) override { ++shows; }
    void clear() override {}
    void rebuild(const LiftToolState::BodyMap& bodies, bool) override { filed += int(bodies.size()); }
    void setCarriedTransform(const btTransform&) override {}
    int shows = 0;
    int filed = 0;
};

} // namespace

TEST(ToolsThreadsTest, LiftAndConnectToolsRunBesideThePhysicsStepFor400Frames) {
    ToolWorld world;
    // A loose pair joined by a bearing, dropped from above so that it moves all along.
    const auto a = world.addBody<DynamicBody>(3, at(2.0f, 0.0f, 2.5f));
    const auto partA = world.addBlock(a, 30, {-2, -2, -2}, {4, 4, 4});
    const auto b = world.addBody<DynamicBody>(4, at(3.5f, 0.0f, 2.5f));
    const auto partB = world.addBlock(b, 31, {-2, -2, -2}, {4, 4, 4});
    const auto bearing = world.addBearing(32, partA, {2, 0, 0});
    bearing->setAttachmentB({-2, 0, 0}, {1, 0, 0}, {0, 1, 0}, partB);
    partB->addJoint({-2, 0, 0}, bearing);
    world.synchronize();

    LiftTool lift;
    lift.setRequestQueues(&world.queues);
    lift.createGraphics();
    auto ghosts = std::make_shared<CountingGhosts>();
    lift.setPreviewSink(ghosts);
    ConnectTool connect;
    connect.setRequestQueues(&world.queues);
    connect.createGraphics();
    auto markers = std::make_shared<CountingMarkers>();
    connect.setMarkerSink(markers);

    const AimHit onCreation = world.aimDown(2.0f, 0.0f, 4.0f);
    const AimHit onGround = world.aimDown(-6.0f, 4.0f, 2.0f);
    AimHit alongBearing;
    alongBearing.from = btVector3(2.5f, -3.0f, 2.0f);
    alongBearing.to = alongBearing.from + btVector3(0.0f, 7.5f, 0.0f);
    const int32_t idle = 0;
    for (int frame = 0; frame < 400; ++frame) {
        // Pick the creation up now and then, and aim at the ground to test the spot.
        const int32_t phase = frame % 40;
        const int32_t create = phase == 10 ? 1 : 0;
        const AimHit& aim = phase < 12 ? onCreation : onGround;
        std::thread worldTask([&] {
            lift.preUse(0.016f);
            lift.use(&idle, &create, &aim, 0.016f);
            connect.preUse(0.016f);
            connect.use(&idle, &idle, &alongBearing, 0.016f);
        });
        std::thread physicsTask([&] {
            lift.prePhysics(0.016f);
            connect.prePhysics(0.016f);
            world.physics->step(0.016f);
        });
        worldTask.join();
        physicsTask.join();
        world.synchronize();
        lift.synchronize();
        connect.synchronize();
        lift.updateCurrent(0.016f);
        connect.updateCurrent(0.016f);
        drain(world.queues.placeLift);
        drain(world.queues.connect);
    }
    EXPECT_GT(ghosts->shows, 0);
    EXPECT_GT(ghosts->filed, 0);
    EXPECT_GT(markers->records, 0);
    lift.setPreviewSink(nullptr);
    connect.setMarkerSink(nullptr);
}
