#include "persistence/blueprint/BlueprintObjects.h"

#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "parts/ControllerBase.h"
#include "platform/SystemTimer.h"

BlueprintObjects::BlueprintObjects() {
    const GOMBase* registry = GOMBase::getInstance();
    createdAt = registry != nullptr ? registry->pendingClockNow() : performanceCounter();
}

void BlueprintObjects::clear() {
    joints.clear();
    bodies.clear();
    childShapes.clear();
    controllers.clear();
}

void BlueprintObjects::destroyAll() {
    GOMBase* registry = GOMBase::getInstance();
    for (const auto& part : childShapes) {
        part->removeAllJoints();
        part->removeController();
        if (registry != nullptr) {
            if (const std::shared_ptr<RigidBody> body = part->getBody()) {
                registry->detachChildShape(body, part);
            }
            registry->removeChildShape(part);
        }
    }
    if (registry != nullptr) {
        for (const auto& controller : controllers) {
            registry->removeController(controller);
        }
        for (const auto& joint : joints) {
            joint->unlink();
            registry->removeJoint(joint);
        }
        for (const auto& body : bodies) {
            registry->removeBody(body);
        }
    }
    clear();
}

void BlueprintObjects::discard() {
    const std::shared_ptr<RigidBody> first = firstBody();
    if (first && first->getRevision() < 0) {
        return;
    }
    // Parts stay on their bodies, joints on their parts and interactive parts on their parts
    // until the registry drops them: a ghost creation's objects answer for their body when the
    // replication decides who is sent their removal, and only the owner ever had them. Only the
    // links between interactive parts, which hold each other, are taken down here.
    for (const auto& controller : controllers) {
        controller->disconnectAllOutputs();
        while (const std::shared_ptr<ControllerBase> input = controller->getFirstInput()) {
            if (!input->disconnectOutput(controller) && !controller->removeInput(input)) {
                break;
            }
        }
        controller->setRevision(-1);
    }
    for (const auto& part : childShapes) {
        part->setRevision(-1);
    }
    for (const auto& joint : joints) {
        joint->setRevision(-1);
    }
    for (const auto& body : bodies) {
        body->setRevision(-1);
    }
    clear();
}
