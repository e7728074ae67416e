#include "tools/LiftTool.h"

#include "objects/model/RigidBody.h"

namespace {
LiftTool* liftToolInstance = nullptr;
}

LiftTool::LiftTool() {
    liftToolInstance = this;
}

LiftTool::~LiftTool() {
    if (liftToolInstance == this) {
        liftToolInstance = nullptr;
    }
}

LiftTool* LiftTool::getInstance() {
    return liftToolInstance;
}

bool LiftTool::use(const int32_t*, const int32_t*, const AimHit*, float) {
    return false;
}

void LiftTool::onCreationBuilt(const std::set<std::shared_ptr<RigidBody>>& bodies) {
    carried = bodies;
}
