#include "net/ClientGameServices.h"

#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/PhysicsBase.h"
#include "tools/LiftTool.h"

#include <set>

bool ClientGameServices::getLocalInput(CharacterInput& /*input*/) {
    return false;
}

bool ClientGameServices::getLocalViewAngles(ViewAngles& /*angles*/) {
    return false;
}

bool ClientGameServices::takeControllerRequest(uint32_t /*controllerId*/,
                                               std::vector<uint8_t>& /*settings*/) {
    return false;
}

bool ClientGameServices::takeLiftLevel(uint32_t /*liftId*/, uint32_t& /*level*/) {
    return false;
}

void ClientGameServices::onCreationBuilt(int32_t bodyId) {
    const GOMBase* registry = GOMBase::getInstance();
    LiftTool* tool = LiftTool::getInstance();
    const std::shared_ptr<RigidBody> body = registry != nullptr ? registry->getBody(bodyId) : nullptr;
    if (!body || tool == nullptr) {
        return;
    }
    std::set<std::shared_ptr<RigidBody>> bodies;
    body->collectConnectedBodies(bodies);
    tool->onCreationBuilt(bodies);
}

uint32_t ClientGameServices::getPhysicsStepCount() {
    const GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || !registry->getPhysics()) {
        return 0;
    }
    return static_cast<uint32_t>(registry->getPhysics()->getStepCount());
}
