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
    // The bodies still the creation's own. A placement that lifted the creation (or part of it)
    // moved those parts onto new bodies of the lift and marked the ghost bodies removed: what
    // was moved stays, whatever is left goes.
    std::set<const RigidBody*> leaving;
    for (const auto& body : bodies) {
        if (body->getRevision() >= 0) {
            leaving.insert(body.get());
        }
    }
    const auto stays = [&](const std::shared_ptr<ChildShape>& part) {
        const std::shared_ptr<RigidBody> body = part ? part->getBody() : nullptr;
        return body && body->getRevision() >= 0 && leaving.count(body.get()) == 0;
    };
    // Parts stay on their bodies, joints on their parts and interactive parts on their parts
    // until the registry drops them: a ghost creation's objects answer for their body when the
    // replication decides who is sent their removal, and only the owner ever had them. Only the
    // links between interactive parts, which hold each other, are taken down here.
    for (const auto& part : childShapes) {
        if (stays(part)) {
            continue;
        }
        if (const std::shared_ptr<ControllerBase> controller = part->getController();
            controller && controllers.count(controller) != 0) {
            controller->disconnectAllOutputs();
            while (const std::shared_ptr<ControllerBase> input = controller->getFirstInput()) {
                if (!input->disconnectOutput(controller) && !controller->removeInput(input)) {
                    break;
                }
            }
            controller->setRevision(-1);
        }
        part->setRevision(-1);
    }
    for (const auto& joint : joints) {
        if (!stays(joint->getChildShapeA()) && !stays(joint->getChildShapeB())) {
            joint->setRevision(-1);
        }
    }
    for (const auto& body : bodies) {
        if (leaving.count(body.get()) != 0) {
            body->setRevision(-1);
        }
    }
    clear();
}
