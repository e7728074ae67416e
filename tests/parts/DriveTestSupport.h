#pragma once

// Shared pieces of the engine and thruster tests: an input of any controller type, a physics
// world driven by the registry's passes, and the clean-up of links.

#include "objects/ObjectModelTestSupport.h"
#include "objects/PhysicsTestSupport.h"

#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RotationalJoint.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "parts/ControllerBase.h"
#include "parts/ControllerHooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace drivetest {

// An input of a given controller type (a steering seat, a switch) whose value and state the
// test sets.
class InputStub : public ControllerBase {
public:
    InputStub(int32_t id_, int32_t type_) {
        id = id_;
        type = type_;
    }
    uint8_t getTypeId() const override { return ControllerNetTypeLogic; }
    float getValue() const override { return value; }
    bool isActive() const override { return active; }

    float value = 0.0f;
    bool active = false;
};

inline std::shared_ptr<InputStub> makeInput(int32_t id, int32_t type, float value, bool active) {
    auto input = makeAligned<InputStub>(id, type);
    input->init(input);
    input->value = value;
    input->active = active;
    return input;
}

// A controller of a kind, made the way the part database and the receiver make them.
template <class Kind>
std::shared_ptr<Kind> makeController(int32_t id, bool authoritative = true) {
    auto controller = makeAligned<Kind>();
    controller->setChildShapeId(id);
    controller->setAuthoritative(authoritative);
    controller->init(controller);
    return controller;
}

inline std::shared_ptr<RotationalJoint> makeBearing(int32_t id) {
    auto joint = makeAligned<RotationalJoint>(id, objtest::blockUuid, 0u);
    joint->init(joint);
    return joint;
}

// Links are shared pointers both ways: every test unlinks what it linked.
inline void unlink(const std::shared_ptr<ControllerBase>& controller) {
    if (const std::shared_ptr<ChildShape> part = controller->getShape()) {
        part->removeController();
        return;
    }
    controller->disconnectAllOutputs();
    controller->disconnectAllJoints();
    while (auto input = controller->getFirstInput()) {
        input->disconnectOutput(controller);
        controller->removeInput(input);
    }
}

// Captures the heads-up display texts while it lives.
class MessageHook {
public:
    MessageHook() {
        showMessage = [this](const std::string& text, float seconds) { shown.emplace_back(text, seconds); };
        openControllerPanel = [this](const std::shared_ptr<ControllerBase>& controller) {
            opened.push_back(controller);
            return true;
        };
    }
    ~MessageHook() { resetControllerHooks(); }
    MessageHook(const MessageHook&) = delete;
    MessageHook& operator=(const MessageHook&) = delete;

    std::vector<std::pair<std::string, float>> shown;
    std::vector<std::shared_ptr<ControllerBase>> opened;
};

// A physics world with gravity (0, 0, -10) and a registry whose physics tick hook is the
// world's: frame() runs one frame as the game does (the World task's fixed steps, the physics
// substeps with the controllers' ticks, then the main thread's finishing pass).
class DriveWorld {
public:
    DriveWorld() : DriveWorld(makeAligned<PhysicsBase>(), 1) {}
    // Around a given physics world (the physics task's), built for that many workers.
    DriveWorld(std::shared_ptr<PhysicsBase> physics_, unsigned int workers) : physics(std::move(physics_)) {
        physics->initWithWorkers(workers);
        registry = std::make_unique<GOMBase>(physics);
        registry->initialize();
        physics->setTickCallback([this](float step) { registry->physicsTick(step); });
    }
    ~DriveWorld() {
        physics->setTickCallback(nullptr);
        for (const auto& [id, part] : registry->getChildShapes()) {
            part->removeController();
        }
        phystest::removeAllJointsAndBodies(*physics);
        registry.reset();
    }
    DriveWorld(const DriveWorld&) = delete;
    DriveWorld& operator=(const DriveWorld&) = delete;

    void frame(float dt = PhysicsBase::FixedStep) {
        registry->prePhysics(dt);
        registry->update(dt);
        physics->step(dt);
        registry->finishUpdate(dt);
    }

    // A body of the kind with the parts, registered, its physics built from its parts and in
    // the world.
    template <class Kind>
    std::shared_ptr<RigidBody> addBody(int32_t id, const btTransform& pose,
                                       const std::vector<std::shared_ptr<ChildShape>>& parts) {
        std::shared_ptr<RigidBody> body = objtest::makeBody<Kind>(id, pose);
        for (const auto& part : parts) {
            body->addChildShape(part);
        }
        registry->addBody(body);
        for (const auto& part : parts) {
            registry->addChildShape(part);
        }
        std::shared_ptr<BodyPhysicsProxy> proxy = body->createPhysics();
        EXPECT_TRUE(proxy && proxy->getRigidBody());
        physics->addBody(proxy);
        return body;
    }

    // A bearing about z between cell (0, 0, 0) of part A and of part B, registered with its
    // constraint built.
    std::shared_ptr<RotationalJoint> addBearing(int32_t id, const std::shared_ptr<ChildShape>& partA,
                                                const std::shared_ptr<ChildShape>& partB) {
        auto bearing = makeBearing(id);
        bearing->setAttachmentA({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, partA);
        bearing->setAttachmentB({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, partB);
        partA->addJoint({0, 0, 0}, bearing);
        partB->addJoint({0, 0, 0}, bearing);
        registry->addJoint(bearing);
        registry->updateJointPhysics(bearing);
        return bearing;
    }

    // Puts the controller on the part and registers it.
    void attach(const std::shared_ptr<ChildShape>& part, const std::shared_ptr<ControllerBase>& controller) {
        part->setController(controller);
        registry->addController(controller);
    }

    btRigidBody* simulated(int32_t bodyId) const { return registry->getBodyPhysics(bodyId)->getRigidBody(); }

    std::shared_ptr<PhysicsBase> physics;
    std::unique_ptr<GOMBase> registry;
};

} // namespace drivetest
