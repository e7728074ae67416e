// The registry's passes driving real controllers: the fixed steps, the per-frame and per-substep
// calls, the host's check for creations that fell apart, and the removal.

#include "objects/database/ItemUuid.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/NetObjManagerBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "objects/shapes/BoxShape.h"
#include "parts/ControllerBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const ItemUuid partUuid = makeItemUuid("3d4e5f60-7182-4930-a4b5-c6d7e8f90a1b");

// Counts what the registry calls on it, and logs the calls in order into a shared list.
class CountingController : public ControllerBase {
public:
    CountingController(int32_t id_, std::vector<std::string>& log_) : log(log_) {
        type = ControllerTypeLogic;
        id = id_;
    }
    uint8_t getTypeId() const override { return ControllerNetTypeLogic; }

    void step(float dt) override {
        ++steps;
        lastStep = dt;
        note("step");
    }
    void postStep() override {
        ++postSteps;
        note("postStep");
    }
    void update(float frameTime) override {
        ++updates;
        lastUpdate = frameTime;
        note("update");
    }
    void physicsTick(float dt) override {
        ++ticks;
        lastTick = dt;
    }
    void synchronize() override { ++synchronizes; }
    void stopAudio() override {
        ++audioStops;
        GOMBase* registry = GOMBase::getInstance();
        registeredAtAudioStop = registry != nullptr && registry->getController(id) != nullptr;
    }

    int steps = 0;
    int postSteps = 0;
    int updates = 0;
    int ticks = 0;
    int synchronizes = 0;
    int audioStops = 0;
    float lastStep = 0.0f;
    float lastUpdate = 0.0f;
    float lastTick = 0.0f;
    bool registeredAtAudioStop = false;

private:
    void note(const char* call) { log.push_back(std::to_string(id) + " " + call); }
    std::vector<std::string>& log;
};

std::shared_ptr<CountingController> makeController(int32_t id, std::vector<std::string>& log) {
    auto controller = makeAligned<CountingController>(id, log);
    controller->init(controller);
    return controller;
}

// While it lives this process is the host; it takes what the registry hands it and keeps nothing.
class Host : public NetObjManagerBase {
public:
    void addNetObj(const std::shared_ptr<NetObj>&) override {}
    void updateNetObj(const std::shared_ptr<NetObj>& object, float dt) override {
        object->advanceSendTimer(dt);
    }
};

class ControllerPasses : public ::testing::Test {
protected:
    ControllerPasses() : registry(nullptr) {
        registry.initialize();
        first = makeController(4, log);
        second = makeController(9, log);
        registry.addController(second);
        registry.addController(first);
    }

    std::vector<std::string> log;
    GOMBase registry;
    std::shared_ptr<CountingController> first;
    std::shared_ptr<CountingController> second;
};

} // namespace

TEST_F(ControllerPasses, OneFixedStepComputesEverywhereBeforeAnythingCommits) {
    registry.update(0.03f);
    const std::vector<std::string> expected = {"4 step",     "9 step",   "4 postStep",
                                               "9 postStep", "4 update", "9 update"};
    EXPECT_EQ(log, expected);
    EXPECT_FLOAT_EQ(first->lastStep, GOMBase::FixedStep);
    EXPECT_FLOAT_EQ(first->lastUpdate, 0.03f);
    EXPECT_NEAR(registry.getStepAccumulator(), 0.005f, 1e-6f);
}

TEST_F(ControllerPasses, StepsPerFrameAtHundredAndTwentyFramesPerSecond) {
    struct Case {
        float frameTime;
        std::vector<int> stepsPerFrame;
    };
    // 100 fps: two frames pass without a step, the third makes one. 20 fps: two steps each
    // frame. A long frame still makes only two, and its backlog is dropped.
    const Case cases[] = {
        {0.01f, {0, 0, 1}},
        {0.05f, {2, 2, 2, 2}},
        {0.1f, {2, 2}},
    };
    for (const Case& c : cases) {
        GOMBase fresh(nullptr);
        fresh.initialize();
        std::vector<std::string> calls;
        auto controller = makeController(1, calls);
        fresh.addController(controller);
        for (size_t frame = 0; frame < c.stepsPerFrame.size(); ++frame) {
            const int stepsBefore = controller->steps;
            fresh.update(c.frameTime);
            EXPECT_EQ(controller->steps - stepsBefore, c.stepsPerFrame[frame])
                << c.frameTime << " frame " << frame;
            EXPECT_EQ(controller->postSteps, controller->steps);
            EXPECT_EQ(controller->updates, static_cast<int>(frame) + 1); // every frame, stepped or not
            EXPECT_LT(fresh.getStepAccumulator(), GOMBase::FixedStep);
        }
        if (c.frameTime >= 0.05f) {
            EXPECT_NEAR(fresh.getStepAccumulator(), 0.0f, 1e-5f) << c.frameTime;
        }
    }
}

TEST_F(ControllerPasses, SubstepsAndTheFinishingPassReachEveryController) {
    registry.physicsTick(0.025f);
    registry.physicsTick(0.025f);
    registry.finishUpdate(0.016f);
    for (const auto& controller : {first, second}) {
        EXPECT_EQ(controller->ticks, 2);
        EXPECT_FLOAT_EQ(controller->lastTick, 0.025f);
        EXPECT_EQ(controller->synchronizes, 1);
        EXPECT_EQ(controller->steps, 0);
    }
}

TEST_F(ControllerPasses, ARemovedControllerStopsItsSoundsAndIsThenErased) {
    second->setRevision(-1);
    registry.synchronizedUpdate(0.016f);
    EXPECT_EQ(second->audioStops, 1);
    EXPECT_TRUE(second->registeredAtAudioStop);
    EXPECT_EQ(registry.getController(9), nullptr);
    EXPECT_EQ(first->audioStops, 0);
    EXPECT_EQ(registry.getController(4), first);

    // Removing an unregistered controller touches nothing.
    EXPECT_FALSE(registry.removeController(second));
    EXPECT_EQ(second->audioStops, 1);
}

TEST(ControllerPassesOnTheHost, ALinkToAPieceThatBrokeOffIsDroppedWithinTheFrame) {
    // The physics world keeps the bodies' proxies (nothing is stepped here), so a body whose
    // structure did not change keeps its group number from frame to frame.
    auto physics = makeAligned<PhysicsBase>();
    Host host;
    std::vector<std::string> log;
    {
        GOMBase registry(physics);
        registry.initialize();
        // Parts that are not blocks, so that nothing merges.
        auto part = [&](const Vec3i& cell) {
            auto shape = makeAligned<BoxShape>(partUuid, 0u, Vec3i(1, 1, 1), 1000.0f, false);
            return registry.createChildShape(cell, {1, 0, 0}, {0, 0, 1}, shape);
        };
        auto body = registry.createDynamicBody(btTransform::getIdentity());
        auto seatPart = part({0, 0, 0});
        auto lampPart = part({1, 0, 0});
        registry.attachChildShape(body, seatPart);
        registry.attachChildShape(body, lampPart);
        auto seat = makeController(seatPart->getId(), log);
        auto lamp = makeController(lampPart->getId(), log);
        seatPart->setController(seat);
        lampPart->setController(lamp);
        registry.addController(seat);
        registry.addController(lamp);
        ASSERT_TRUE(seat->connectOutput(lamp));

        registry.synchronizedUpdate(0.016f);
        registry.synchronizedUpdate(0.016f);
        EXPECT_TRUE(seat->hasOutput(lamp)); // one creation: the link stays

        // The lamp's part breaks off into a body of its own, as the server's split does.
        registry.detachChildShape(body, lampPart);
        auto piece = registry.createDynamicBody(btTransform::getIdentity());
        registry.attachChildShape(piece, lampPart);
        registry.synchronizedUpdate(0.016f);
        EXPECT_NE(piece->getConnectedGroup(), body->getConnectedGroup());
        EXPECT_FALSE(seat->hasOutput(lamp));
        EXPECT_FALSE(lamp->hasInput(seat));

        seatPart->removeController();
        lampPart->removeController();
        const PhysicsBase::BodyMap bodies = physics->getBodies();
        for (const auto& [id, proxy] : bodies) {
            physics->removeBody(proxy);
        }
    }
}
