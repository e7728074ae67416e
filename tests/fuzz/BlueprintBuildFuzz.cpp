// Fuzzes the host's build of a blueprint sent for a lift: the announced text length and the
// LZ4 block through buildBlueprintOnLift against a headless registry with a lift. Inputs whose
// first byte is odd carry the text itself, which the target compresses with the exact length,
// so the readers see any text; even ones carry an announced length and a raw block. A build
// that fails must leave nothing once its objects are destroyed.

#include "FuzzBlueprintWorld.h"
#include "FuzzInput.h"

#include "app/console/GlobalHooks.h"
#include "net/NetObjManager.h"
#include "net/ReplicationTestSupport.h"
#include "objects/lift/Lift.h"
#include "objects/physics/PhysicsBase.h"
#include "persistence/blueprint/BlueprintBuilder.h"
#include "persistence/blueprint/BlueprintObjects.h"

#include <lz4.h>

#include <memory>
#include <vector>

using namespace repltest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::shared_ptr<PhysicsBase>& physics = fuzzBlueprintPhysics();

    FuzzInput input(data, size);
    const bool text = (input.byte() & 1) != 0;
    int32_t length = 0;
    std::vector<uint8_t> block;
    if (text) {
        size_t count = size;
        const uint8_t* bytes = input.take(count);
        length = static_cast<int32_t>(count);
        block.resize(static_cast<size_t>(LZ4_compressBound(length)));
        const int written =
            LZ4_compress_default(reinterpret_cast<const char*>(bytes), reinterpret_cast<char*>(block.data()),
                                 length, static_cast<int>(block.size()));
        block.resize(written > 0 ? static_cast<size_t>(written) : 0);
    } else {
        length = static_cast<int32_t>(input.u32());
        size_t count = size;
        const uint8_t* bytes = input.take(count);
        block.assign(bytes, bytes + count);
    }

    auto manager = std::make_unique<NetObjManager>();
    manager->init();
    auto registry = std::make_unique<GOMBase>(physics);
    registry->initialize();
    const auto lift = registry->createLift(100, btVector3(20.0f, 0.0f, 0.0f), 1);
    {
        BlueprintObjects record;
        const BlueprintBuildResult result = buildBlueprintOnLift(length, block, record, 100, lift);
        if (result.status != BlueprintBuildResult::PlacedOnLift &&
            result.status != BlueprintBuildResult::NoRoomOnLift) {
            record.destroyAll();
            FUZZ_CHECK(registry->getBodies().empty());
            FUZZ_CHECK(registry->getChildShapes().empty());
            FUZZ_CHECK(registry->getJoints().empty());
            FUZZ_CHECK(registry->getControllers().empty());
        } else {
            record.discard();
        }
    }
    registry->synchronizedUpdate(PhysicsBase::FixedStep);
    registry.reset();
    manager.reset();
    return 0;
}
