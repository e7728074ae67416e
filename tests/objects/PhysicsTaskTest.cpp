#include "BearingPlateScene.h"
#include "JointTestSupport.h"
#include "ObjectModelTestSupport.h"
#include "PhysicsTestSupport.h"

#include "app/console/InfoPanelValues.h"
#include "app/tasks/MutexManager.h"
#include "app/tasks/TaskManager.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RotationalJoint.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/JointPhysicsProxy.h"
#include "objects/physics/Physics.h"
#include "objects/physics/SweepHit.h"
#include "objects/physics/WorldSeam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace objtest;

namespace {

// Records the World hooks with the step count each one saw.
class RecordingWorld : public WorldSeam {
public:
    explicit RecordingWorld(const Physics& physics) : physics(physics) {}
    void prePhysics(float dt) override { calls.push_back({"pre", dt, physics.getStepCount()}); }
    void postPhysics(float dt) override { calls.push_back({"post", dt, physics.getStepCount()}); }

    struct Call {
        const char* name;
        float dt;
        int32_t steps;
    };
    std::vector<Call> calls;

private:
    const Physics& physics;
};

} // namespace

// Each run: the World's prePhysics before the substeps, postPhysics after them, both with the
// frame time; the step is timed only when substeps ran.
TEST(PhysicsTask, RunStepsBetweenTheWorldHooksAndTimesTheStep) {
    MutexManager locks;
    InfoPanelValues panel;
    auto physics = makeAligned<Physics>();
    ASSERT_EQ(Physics::getInstance(), physics.get());
    physics->initWithWorkers(1);
    RecordingWorld world(*physics);
    physics->setWorld(&world);

    physics->run(0.01f); // nothing due yet
    EXPECT_FALSE(panel.getValue(Physics::TimingLabel).has_value());
    physics->run(0.02f);
    EXPECT_TRUE(panel.getValue(Physics::TimingLabel).has_value());

    ASSERT_EQ(world.calls.size(), 4u);
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"pre", 0}, {"post", 0}, {"pre", 0}, {"post", 1}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(world.calls[i].name, expected[i].first);
        EXPECT_EQ(world.calls[i].steps, expected[i].second);
        EXPECT_FLOAT_EQ(world.calls[i].dt, i < 2 ? 0.01f : 0.02f);
    }
    physics->setWorld(nullptr);
    physics.reset();
    EXPECT_EQ(Physics::getInstance(), nullptr);
}

// ---- the World and Physics tasks together ----------------------------------------------------

namespace {

// Stands in for a motor controller: the registry's fixed steps (World task) set the bearing's
// target, 4 rad/s for the first 300 steps, then -4.
class DrivingSeam : public ControllerSeam {
public:
    explicit DrivingSeam(std::shared_ptr<RotationalJoint> bearing) : bearing(std::move(bearing)) {
        ControllerSeam::install(this);
    }
    ~DrivingSeam() override { ControllerSeam::install(nullptr); }
    DrivingSeam(const DrivingSeam&) = delete;
    DrivingSeam& operator=(const DrivingSeam&) = delete;

    ControllerBase* asController(NetObj& object) override {
        return object.getKind() == NetObjKindController ? reinterpret_cast<ControllerBase*>(&object)
                                                        : nullptr;
    }
    void step(ControllerBase&, float) override {
        ++steps;
        bearing->setMotorTarget(steps <= 300 ? 4.0 : -4.0);
    }

    int steps = 0;

private:
    std::shared_ptr<RotationalJoint> bearing;
};

// The running game's World as far as the physics needs it: its task steps the registry's
// controllers and aims at the turning plate several times (as the tools do), its hooks run the
// registry's pre-physics pass and an aim of the build mode on the physics thread, and its
// synchronize runs the registry's finishing pass.
class WorldStandIn : public Task, public WorldSeam {
public:
    WorldStandIn(GOMBase& registry, Physics& physics) : registry(registry), physics(physics) {}

    void run(float dt) override {
        registry.update(dt);
        for (int i = 0; i < 8; ++i) {
            const float angle = static_cast<float>(i) * 0.785f;
            const btVector3 from(0.125f + 0.25f * std::cos(angle), 0.125f + 0.25f * std::sin(angle), 3.0f);
            ++(aimAtPlate(from) ? plateHits : misses);
        }
        SweepHit sweep;
        const btBoxShape probe(btVector3(0.05f, 0.05f, 0.05f));
        if (physics.sweepNotMe(&probe, phystest::at(0.3f, 0.1f, 3.0f), btVector3(0, 0, -3), sweep, {}) &&
            sweep.bodyId == 2) {
            ++sweepHits;
        }
        ++runs;
    }
    void synchronize(float dt) override { registry.finishUpdate(dt); }
    void prePhysics(float dt) override { registry.prePhysics(dt); }
    // The physics thread keeps its own counts: the World's hooks and its task share nothing but
    // the world and what the registry hands over.
    void postPhysics(float) override {
        ++(aimAtPlate(btVector3(0.2f, 0.2f, 3.0f)) ? buildHits : buildMisses);
    }

    // Each aim must find the plate's top face: a hit point in the plate's frame read from a pose
    // that a step was still writing would not lie on it.
    bool aimAtPlate(const btVector3& from) {
        AimHit hit;
        return physics.rayTestAim(from, btVector3(0, 0, -3), nullptr, hit) && hit.kind == 2 &&
               std::fabs(hit.hitPointLocal.z() - 0.2f) < 0.02f;
    }

    int runs = 0;
    int sweepHits = 0;
    int plateHits = 0;
    int misses = 0;
    int buildHits = 0;
    int buildMisses = 0;

private:
    GOMBase& registry;
    Physics& physics;
};

} // namespace

// The physics task steps a world with a bearing driven by a controller while the World task
// steps that controller and aims rays and sweeps into the same world, through the task
// manager's dispatch, wait and synchronise cycle for 400 frames on two workers. Run under
// ThreadSanitizer (tsan preset) it proves the world lock keeps the queries out of the steps.
TEST(PhysicsWorldTasks, WorldTaskAimsAndStepsControllersWhilePhysicsStepsADrivenBearing) {
    auto physics = makeAligned<Physics>();
    physics->initWithWorkers(2);
    phystest::Terrain slab(btVector3(20, 20, 1), phystest::at(0, 0, -1));
    physics->addStaticObject(&slab.body);
    phystest::ShapeStore shapes;
    {
        GOMBase registry(physics);
        registry.initialize();
        physics->setTickCallback([&registry](float step) { registry.physicsTick(step); });

        const std::shared_ptr<RotationalJoint> bearing =
            phystest::addPlateOnBearing(registry, *physics, shapes);
        ASSERT_NE(bearing, nullptr);

        DrivingSeam seam(bearing);
        auto controller = std::make_shared<TestObject>(NetObjKindController, 50);
        registry.addController(controller);
        auto fake = std::make_shared<jointtest::FakeController>();
        bearing->setController(jointtest::asController(fake));
        bearing->setMaxMotorImpulse(50.0f);

        WorldStandIn world(registry, *physics);
        physics->setWorld(&world);

        TaskManager tasks;
        constexpr int Frames = 400;
        for (int frame = 0; frame < Frames; ++frame) {
            tasks.setDt(PhysicsBase::FixedStep);
            tasks.addTask(physics.get());
            tasks.addTask(&world);
            tasks.dispatchTasks();
            tasks.waitForTasks();
            tasks.synchronizeTasks(PhysicsBase::FixedStep);
        }

        EXPECT_EQ(world.runs, Frames);
        EXPECT_GE(physics->getStepCount(), Frames - 1);
        EXPECT_GE(seam.steps, Frames - 1);
        EXPECT_EQ(world.misses, 0);
        EXPECT_EQ(world.plateHits, Frames * 8);
        EXPECT_EQ(world.buildMisses, 0);
        EXPECT_EQ(world.buildHits, Frames);
        EXPECT_EQ(world.sweepHits, Frames);
        // The controller's last target, set in the World task, turns the plate in the physics task.
        btRigidBody* simulated = physics->getBody(2)->getRigidBody();
        EXPECT_NEAR(simulated->getAngularVelocity().z(), -4.0f, 0.2f);
        EXPECT_NEAR(simulated->getWorldTransform().getOrigin().z(), 1.0f, 0.05f);

        physics->setWorld(nullptr);
        physics->setTickCallback(nullptr);
        phystest::removeAllJointsAndBodies(*physics);
        bearing->setController(nullptr);
    }
    physics->removeStaticObject(&slab.body);
    physics->shutdown();
}
