// A steering seat in the running game's frame: the World task steps it, the physics task drives
// its bearing, the main thread holds the driver's controls, commits the seat in the synchronise
// phase and reads the wheel for the driver's hands while the tasks run. Under ThreadSanitizer
// (tsan preset) this shows the values that cross the tasks are handed over safely.

#include "SeatTestSupport.h"
#include "WorldTaskStandIn.h"
#include "objects/ObjectModelTestSupport.h"
#include "objects/PhysicsTestSupport.h"

#include "app/TaskManager.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RotationalJoint.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/JointPhysicsProxy.h"
#include "objects/physics/Physics.h"
#include "parts/SteeringController.h"

#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

const Vec3i PosX(1, 0, 0);
const Vec3i PosZ(0, 0, 1);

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

        // A static base (body 1) and a plate (body 2) on a bearing about z.
        auto base = objtest::makeBody<StaticBody>(1);
        auto plate = objtest::makeBody<DynamicBody>(2);
        auto basePart = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 11);
        auto platePart = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 12);
        base->addChildShape(basePart);
        plate->addChildShape(platePart);
        registry.addBody(base);
        registry.addBody(plate);
        registry.addChildShape(basePart);
        registry.addChildShape(platePart);
        auto baseProxy =
            phystest::makeStaticBox(1, phystest::at(0, 0, 1), shapes.box(btVector3(0.125f, 0.125f, 0.125f)));
        baseProxy->setRevision(base->getRevision());
        physics->addBody(baseProxy);
        auto plateProxy =
            phystest::makeDynamicBox(2, phystest::at(0, 0, 1), shapes.box(btVector3(0.5f, 0.5f, 0.2f)), 5.0f);
        plateProxy->setRevision(plate->getRevision());
        physics->addBody(plateProxy);

        auto bearing = makeAligned<RotationalJoint>(7, objtest::blockUuid, 0u);
        bearing->init(bearing);
        bearing->setAttachmentA({0, 0, 0}, PosZ, PosX, basePart);
        bearing->setAttachmentB({0, 0, 0}, PosZ, PosX, platePart);
        basePart->addJoint({0, 0, 0}, bearing);
        platePart->addJoint({0, 0, 0}, bearing);
        registry.addJoint(bearing);
        registry.updateJointPhysics(bearing);
        ASSERT_NE(registry.getJointPhysics(7), nullptr);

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
        physics->removeJoint(registry.getJointPhysics(7));
        physics->removeBody(plateProxy);
        physics->removeBody(baseProxy);
        steering->disconnectAllJoints();
    }
    physics->removeStaticObject(&slab.body);
    physics->shutdown();
    resetControllerHooks();
}
