// Engines, a sequence controller and thrusters in the running game's frame: the World task steps them (and
// places their sounds) while the physics task runs their substeps, through the task manager's dispatch, wait
// and synchronise cycle. Run under ThreadSanitizer (tsan preset) it proves that what crosses the
// two tasks is handed over in synchronize or held in atomics.

#include "DriveTestSupport.h"
#include "WorldTaskStandIn.h"
#include "objects/JointTestSupport.h"

#include "app/tasks/TaskManager.h"
#include "objects/physics/Physics.h"
#include "parts/engines/ElectricMotor.h"
#include "parts/engines/PetrolMotor.h"
#include "parts/logic/SequenceController.h"
#include "parts/engines/ThrusterController.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace drivetest;

namespace {} // namespace

TEST(DriveTasks, EnginesAndAThrusterRunBesideThePhysicsTask) {
    jointtest::AudioHook audio;
    auto physics = makeAligned<Physics>();
    {
        DriveWorld world(physics, 2);
        // A static base carrying two engines, a load on a bearing that both engines drive
        // (the petrol one through a switch that is off, so it only brakes), and a light body
        // on a thruster that points down.
        auto basePart = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 11);
        auto electricPart = objtest::makePart({4, 0, 0}, {1, 1, 1}, FacesAll, 12);
        auto petrolPart = objtest::makePart({8, 0, 0}, {1, 1, 1}, FacesAll, 13);
        auto loadPart = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 14);
        auto thrusterPart = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 15, {0, 0, -1}, {1, 0, 0});
        world.addBody<StaticBody>(1, btTransform::getIdentity(), {basePart, electricPart, petrolPart});
        world.addBody<DynamicBody>(2, btTransform::getIdentity(), {loadPart});
        world.addBody<DynamicBody>(3, phystest::at(20, 0, 5), {thrusterPart});

        auto bearing = world.addBearing(7, basePart, loadPart);

        auto electric = makeController<ElectricMotor>(12);
        electric->setGears({4.0f}, {50.0f});
        world.attach(electricPart, electric);
        ASSERT_TRUE(electric->connectJoint(bearing));

        auto petrol = makeController<PetrolMotor>(13);
        petrol->setGears({3.0f}, {1.0f});
        world.attach(petrolPart, petrol);
        auto idle = makeInput(20, ControllerTypeLever, 0.0f, false);
        ASSERT_TRUE(idle->connectOutput(petrol));

        // A second load turned a quarter turn by a sequence controller on a switch.
        auto sequencePart = objtest::makePart({12, 0, 0}, {1, 1, 1}, FacesAll, 16);
        auto swungPart = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 17);
        world.addBody<StaticBody>(4, phystest::at(-10, 0, 0), {sequencePart});
        world.addBody<DynamicBody>(5, phystest::at(-10, 0, 0), {swungPart});
        auto swing = world.addBearing(8, sequencePart, swungPart);
        auto sequence = makeController<SequenceController>(16);
        world.attach(sequencePart, sequence);
        ASSERT_TRUE(sequence->connectJoint(swing));
        SequenceController::SequenceData quarter;
        quarter.timePerFrame = 0.5f;
        quarter.joints[8] = {0, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        sequence->applySequence(quarter);
        auto lever = makeInput(22, ControllerTypeLever, 1.0f, true);
        ASSERT_TRUE(lever->connectOutput(sequence));

        auto thruster = makeController<ThrusterController>(15);
        thruster->setLevels({500.0f}, {20.0f});
        world.attach(thrusterPart, thruster);
        auto throttle = makeInput(21, ControllerTypeLever, 1.0f, true);
        ASSERT_TRUE(throttle->connectOutput(thruster));

        Physics& task = *physics;
        parttest::WorldTaskStandIn stepping(*world.registry);
        task.setWorld(&stepping);
        TaskManager tasks;
        for (int frame = 0; frame < 120; ++frame) {
            tasks.setDt(PhysicsBase::FixedStep);
            tasks.addTask(&task);
            tasks.addTask(&stepping);
            tasks.dispatchTasks();
            tasks.waitForTasks();
            tasks.synchronizeTasks(PhysicsBase::FixedStep);
        }
        task.setWorld(nullptr);

        EXPECT_NEAR(std::fabs(world.simulated(2)->getAngularVelocity().z()), 4.0f, 0.3f);
        EXPECT_GT(world.simulated(3)->getCenterOfMassPosition().z(), 6.0f);
        EXPECT_TRUE(thruster->isActive());
        EXPECT_EQ(sequence->getPosition(), 0.5);
        const btQuaternion swung = world.simulated(5)->getWorldTransform().getRotation();
        EXPECT_NEAR(swung.getAngle(), SIMD_HALF_PI, 0.05f);
        EXPECT_FLOAT_EQ(petrol->getPhysicsMaxImpulse(), 2.0f);
        // Sounds: the electric engine runs, the idle petrol engine does not, the swung load at
        // rest does not, the thruster does.
        ASSERT_EQ(audio.events.size(), 6u);
        EXPECT_TRUE(audio.events[0]->isPlaying());
        EXPECT_FALSE(audio.events[2]->isPlaying());
        EXPECT_FALSE(audio.events[4]->isPlaying());
        EXPECT_TRUE(audio.events[5]->isPlaying());
    }
    physics->shutdown();
}
