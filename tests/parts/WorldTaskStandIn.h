#pragma once

#include "app/tasks/Task.h"
#include "objects/model/GOMBase.h"
#include "objects/physics/WorldSeam.h"

namespace parttest {

// The running game's World as far as the interactive parts need it: its task runs the
// registry's fixed steps, its physics hook the registry's pre-physics pass, its synchronize the
// finishing pass.
class WorldTaskStandIn : public Task, public WorldSeam {
public:
    explicit WorldTaskStandIn(GOMBase& registry) : registry(registry) {}
    void run(float dt) override { registry.update(dt); }
    void synchronize(float dt) override { registry.finishUpdate(dt); }
    void prePhysics(float dt) override { registry.prePhysics(dt); }
    void postPhysics(float) override {}

private:
    GOMBase& registry;
};

} // namespace parttest
