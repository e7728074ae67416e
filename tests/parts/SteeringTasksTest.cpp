// A steering seat in the running game's frame: the World task steps it, the physics task drives
// its bearing, the main thread holds the driver's controls, commits the seat in the synchronise
// phase and reads the wheel for the driver's hands while the tasks run. Under ThreadSanitizer
// (tsan preset) this shows the values that cross the tasks are handed over safely.

#include "SeatTestSupport.h"
#include "WorldTaskStandIn.h"
#include "objects/BearingPlateScene.h"
#include "objects/ObjectModelTestSupport.h"
#include "objects/PhysicsTestSupport.h"

#include "app/tasks/TaskManager.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RotationalJoint.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/JointPhysicsProxy.h"
#include "objects/physics/Physics.h"
#include "parts/driving/SteeringController.h"

#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

float hingeAngle(GOMBase& registry, int32_t jointId) {
    const std::shared_ptr<JointPhysicsProxy> proxy = registry.getJointPhysics(jointId);
    auto* hinge = proxy ? dynamic_cast<btHingeConstraint*>(proxy->getConstraint()) : nullptr;
    return hinge != nullptr ? hinge->getHingeAngle() : NAN;
}

} // namespace

TEST(SteeringTasks, TheWorldAndPhysicsTasksDriveTheBearingWhileTheMainThreadReadsTheWheel) {
    seattest::HookLog hooks;
    hooks.install();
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

        auto steering = makeAligned<SteeringController>();
        steering->init(steering);
        steering->setChildShapeId(50);
        registry.addController(steering);
        ASSERT_TRUE(steering->connectJoint(bearing));
        steering->setSteerAxis(btVector3(0, 0, 1));
        steering->setBone("hand_r", SeatBone{Vec3f(1.0f, 0.0f, 0.0f), 0, 1});

        parttest::WorldTaskStandIn world(registry);
        physics->setWorld(&world);

        TaskManager tasks;
        constexpr int Frames = 400;
        float rightAngle = 0.0f;
        Vec3f hand;
        for (int frame = 0; frame < Frames; ++frame) {
            // The message pump: the driver holds right, then left.
            if (frame == 0) {
                steering->controlPressed(SeatControl::C_Right);
            } else if (frame == Frames / 2) {
                rightAngle = hingeAngle(registry, 7);
                steering->controlReleased(SeatControl::C_Right);
                steering->controlPressed(SeatControl::C_Left);
            }
            tasks.setDt(PhysicsBase::FixedStep);
            tasks.addTask(physics.get());
            tasks.addTask(&world);
            tasks.dispatchTasks();
            // The render step: the wheel and the driver's hands while the tasks run.
            btTransform wheel;
            steering->updateSteering(PhysicsBase::FixedStep, wheel);
            bool freeRotation = false;
            steering->getBoneData("hand_r", hand, freeRotation);
            tasks.waitForTasks();
            tasks.synchronizeTasks(PhysicsBase::FixedStep);
        }
        const float leftAngle = hingeAngle(registry, 7);

        EXPECT_EQ(steering->getSteer(), -1.0f);
        EXPECT_EQ(bearing->getMotorTarget(), static_cast<double>(SteeringController::BearingLockAngle));
        EXPECT_NEAR(std::fabs(rightAngle), SteeringController::BearingLockAngle, 0.05f);
        EXPECT_NEAR(leftAngle, -rightAngle, 0.1f);
        // The wheel sits at full left lock, and the hand on it with it.
        EXPECT_EQ(steering->getWheelAngle(), -steering->getMaxSteerAngle());
        EXPECT_NEAR(hand.x, std::cos(steering->getMaxSteerAngle()), 1e-5f);
        EXPECT_NEAR(hand.y, std::sin(steering->getMaxSteerAngle()), 1e-5f);

        physics->setWorld(nullptr);
        physics->setTickCallback(nullptr);
        phystest::removeAllJointsAndBodies(*physics);
        steering->disconnectAllJoints();
    }
    physics->removeStaticObject(&slab.body);
    physics->shutdown();
    resetControllerHooks();
}
