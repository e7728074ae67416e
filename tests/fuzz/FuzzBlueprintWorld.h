#pragma once

#include "app/Aligned16Base.h"
#include "app/console/GlobalHooks.h"
#include "net/ReplicationTestSupport.h"
#include "objects/physics/PhysicsBase.h"

#include <memory>

// What the blueprint fuzz targets share for the whole run: the game's part database, loaded
// once with its messages kept quiet, and one physics world stepped by one worker.
inline const std::shared_ptr<PhysicsBase>& fuzzBlueprintPhysics() {
    static repltest::PartDatabase* const parts = [] {
        consolePrintHook = [](const char*) {};
        return new repltest::PartDatabase();
    }();
    (void)parts;
    static const std::shared_ptr<PhysicsBase> physics = [] {
        auto world = makeAligned<PhysicsBase>();
        world->initWithWorkers(1);
        return world;
    }();
    return physics;
}
