// Figures for the build mode's fit on the World task: a part aimed at a face where every place
// within reach is blocked runs the placement test for the aimed place and all 49 offsets, each a
// walk over every part of the body. Beside it, one placement test alone.
#include "objects/database/ShapeManager.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/AimHit.h"
#include "tools/Construction.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

const ItemUuid woodUuid = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
const ItemUuid smallBoxUuid = makeItemUuid("1b0dbc5e-ae5d-4f4d-a5b0-65f6e26f7e77");

// A body of two layers of n x n one-cell blocks (z 0 and z 1), in a registry without physics.
struct BlockedWorld {
    explicit BlockedWorld(int n)
        : database(ShapeManager::Paths::inFolder(std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" /
                                                 "Objects" / "Database")),
          registry(nullptr) {
        database.loadShapeSets();
        registry.initialize();
        body = makeAligned<StaticBody>(btTransform::getIdentity(), 1);
        body->init(body);
        registry.addBody(body);
        int32_t id = 1;
        for (int z = 0; z < 2; ++z) {
            for (int i = 0; i < n * n; ++i) {
                auto part = makeAligned<ChildShape>(Vec3i(i % n, i / n, z), Vec3i(0, 0, 1), Vec3i(1, 0, 0),
                                                    database.createBoxShape(woodUuid, 0, {1, 1, 1}), id++);
                part->setSelf(part);
                registry.addChildShape(part);
                body->addChildShape(part);
            }
        }
        // The aim at the top of a floor block in the middle (as if the upper layer let it through).
        const float middle = 0.25f * float(n / 2) + 0.1f;
        aim.hit = true;
        aim.kind = 1;
        aim.subId = (n / 2) * n + n / 2;
        aim.from = btVector3(middle, middle, 3.0f);
        aim.to = btVector3(middle, middle, -4.5f);
        aim.hitPoint = aim.hitPointLocal = btVector3(middle, middle, 0.25f);
        aim.hitNormal = aim.hitNormalLocal = btVector3(0, 0, 1);
    }

    ShapeManager database;
    GOMBase registry;
    std::shared_ptr<RigidBody> body;
    AimHit aim;
};

void BM_ConstructionUpdateAtABlockedFace(benchmark::State& state) {
    BlockedWorld world(static_cast<int>(state.range(0)));
    Construction mode;
    mode.setSelectedItem(smallBoxUuid);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mode.update(0, world.aim));
    }
    if (mode.isFitOk()) {
        state.SkipWithError("the face was not blocked");
    }
    state.SetLabel(std::to_string(world.body->getChildShapeCount()) + " parts");
}
BENCHMARK(BM_ConstructionUpdateAtABlockedFace)->Arg(22)->Arg(71)->Unit(benchmark::kMicrosecond);

void BM_OnePlacementTest(benchmark::State& state) {
    BlockedWorld world(static_cast<int>(state.range(0)));
    const int n = static_cast<int>(state.range(0));
    const ChildShape candidate(Vec3i(n / 2, n / 2, 1), Vec3i(0, 0, 1), Vec3i(1, 0, 0),
                               world.database.createShape(smallBoxUuid, 0), 0);
    const std::shared_ptr<ChildShape> aimed =
        world.body->getChildShape(static_cast<uint32_t>(world.aim.subId));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            world.body->testPartPlacement(candidate, Vec3i(n / 2, n / 2, 1), 1, 2, aimed, nullptr));
    }
    state.SetLabel(std::to_string(world.body->getChildShapeCount()) + " parts");
}
BENCHMARK(BM_OnePlacementTest)->Arg(22)->Arg(71)->Unit(benchmark::kMicrosecond);

} // namespace
