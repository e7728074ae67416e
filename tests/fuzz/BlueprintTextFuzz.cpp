// Fuzzes the terrain's placement of a blueprint file: any text through spawnBlueprint on a
// headless registry. A placement that fails must leave nothing behind.

#include "FuzzBlueprintWorld.h"
#include "FuzzInput.h"

#include "app/console/GlobalHooks.h"
#include "net/NetObjManager.h"
#include "net/ReplicationTestSupport.h"
#include "objects/physics/PhysicsBase.h"
#include "persistence/blueprint/BlueprintBuilder.h"

#include <memory>
#include <string>

using namespace repltest;

// Gives each input its own manager and registry, so anything found in the registry afterwards came
// from this one placement. The bytes become a string by length, which keeps zero bytes inside the
// text. Every status except NothingDone requires the four lists of bodies, child shapes, joints
// and controllers to be empty. The registry is then updated once and released before the manager,
// the reverse of their creation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::shared_ptr<PhysicsBase>& physics = fuzzBlueprintPhysics();

    auto manager = std::make_unique<NetObjManager>();
    manager->init();
    auto registry = std::make_unique<GOMBase>(physics);
    registry->initialize();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const BlueprintBuildResult result = spawnBlueprint(1.0f, 2.0f, 3.0f, text, 0.0f, 0.0f, 0.0f, 1.0f);
    if (result.status != BlueprintBuildResult::NothingDone) {
        FUZZ_CHECK(registry->getBodies().empty());
        FUZZ_CHECK(registry->getChildShapes().empty());
        FUZZ_CHECK(registry->getJoints().empty());
        FUZZ_CHECK(registry->getControllers().empty());
    }
    registry->synchronizedUpdate(PhysicsBase::FixedStep);
    registry.reset();
    manager.reset();
    return 0;
}
