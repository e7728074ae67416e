#pragma once

#include "tools/Tool.h"

#include <cstdint>
#include <memory>
#include <set>

class RigidBody;

// The hand tool of the lift: places the player's lift and carries creations onto it. So far it
// takes no action (the build and removal modes see the frame's actions) and only takes the
// creation the host built for the player without room on the lift (the player's pending
// creation), holding it until it is placed. The newest one made is the program-wide instance.
class LiftTool : public Tool {
public:
    LiftTool();
    ~LiftTool() override;

    static LiftTool* getInstance();

    bool use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim, float dt) override;

    // The host built a creation for this player: these bodies (one and every body joined to
    // it) are what the tool now carries, in place of anything it carried before.
    void onCreationBuilt(const std::set<std::shared_ptr<RigidBody>>& bodies);
    const std::set<std::shared_ptr<RigidBody>>& getCarriedBodies() const { return carried; }

private:
    std::set<std::shared_ptr<RigidBody>> carried;
};
