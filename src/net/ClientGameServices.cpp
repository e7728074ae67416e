#include "net/ClientGameServices.h"

#include "character/Player2.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/model/GOMBase.h"
#include "objects/model/GhostBody.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/PhysicsBase.h"
#include "tools/LiftTool.h"
#include "tools/ToolBox.h"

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
    const std::shared_ptr<RigidBody> body = registry != nullptr ? registry->getBody(bodyId) : nullptr;
    if (!body) {
        return;
    }
    // The whole creation: the named body, every body joined to it, and the rest of the owner's
    // ghost bodies (a player has one pending creation, whose bodies need not be joined).
    std::set<std::shared_ptr<RigidBody>> bodies;
    body->collectConnectedBodies(bodies);
    if (const auto* ghost = dynamic_cast<const GhostBody*>(body.get())) {
        for (const auto& [id, other] : registry->getBodies()) {
            const auto* same = dynamic_cast<const GhostBody*>(other.get());
            if (same != nullptr && same->getOwner() == ghost->getOwner() && other->getRevision() >= 0 &&
                bodies.count(other) == 0) {
                other->collectConnectedBodies(bodies);
            }
        }
    }
    // The player takes the lift tool in hand and holds it until the creation is placed or let go.
    LiftTool* tool = LiftTool::getInstance();
    if (Player2* player = Player2::getInstance()) {
        player->setForceLiftTool(true);
        if (const std::shared_ptr<ToolBox>& box = player->getToolBox()) {
            box->setActiveTool(liftToolUuid);
            box->forEachTool([&tool](Tool& each) {
                if (auto* lift = dynamic_cast<LiftTool*>(&each)) {
                    tool = lift;
                }
            });
        }
    }
    if (tool != nullptr) {
        tool->onCreationBuilt(bodies, body);
    }
}

uint32_t ClientGameServices::getPhysicsStepCount() {
    const GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || !registry->getPhysics()) {
        return 0;
    }
    return static_cast<uint32_t>(registry->getPhysics()->getStepCount());
}
