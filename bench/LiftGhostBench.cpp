// Figures for the lift tool's ghost: the rebuild a pick-up of a 10,000-block creation costs (the
// creation's description read from its bodies, the box batch regrown and filed, the mesh batch
// built), and the same rebuild at the batch's size once it fits. Run under xvfb-run.
#include "BenchEngine.h"

#include "BrasswickPaths.h"
#include "app/Aligned16Base.h"
#include "objects/client/GameObjectManager.h"
#include "objects/database/ShapeManager.h"
#include "objects/model/ChildShape.h"
#include "objects/model/DynamicBody.h"
#include "objects/physics/Physics.h"
#include "plugin/BoxInstanceBatch.h"
#include "render/batches/BatchManager.h"
#include "tools/graphics/LiftPreviewGraphics.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

const ItemUuid woodUuid = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");

Engine engine;
std::unique_ptr<ShapeManager> database;

// A creation of `blocks` one-cell blocks in bodies of 1,000, each body a 100 x 10 wall.
LiftToolState::BodyMap creation(int blocks) {
    LiftToolState::BodyMap bodies;
    int32_t partId = 1;
    for (int32_t first = 0; first < blocks; first += 1000) {
        const int32_t id = first / 1000 + 1;
        std::shared_ptr<RigidBody> body = makeAligned<DynamicBody>(btTransform::getIdentity(), id);
        body->init(body);
        for (int32_t i = first; i < std::min(blocks, first + 1000); ++i) {
            auto part =
                makeAligned<ChildShape>(Vec3i(i % 100, id, (i % 1000) / 100), Vec3i(0, 0, 1), Vec3i(1, 0, 0),
                                        database->createBoxShape(woodUuid, 0, {1, 1, 1}), partId++);
            part->setSelf(part);
            body->addChildShape(part);
        }
        bodies.emplace(id, body);
    }
    return bodies;
}

void BM_LiftGhostRebuild(benchmark::State& state) {
    const bool fitted = state.range(0) != 0;
    auto physics = makeAligned<Physics>();
    physics->initWithWorkers(1);
    auto objects = std::make_unique<GameObjectManager>(physics);
    objects->initialize();
    BatchManager batches(engine.sceneManager);
    batches.init();
    const LiftToolState::BodyMap bodies = creation(10000);
    LiftToolState::BodyMap single;
    single.emplace(bodies.begin()->first, bodies.begin()->second);
    {
        LiftPreviewGraphics ghosts(engine.sceneManager);
        for (auto _ : state) {
            if (!fitted) {
                // From the first, two-box batch: the batch is regrown every time.
                state.PauseTiming();
                ghosts.clear();
                ghosts.rebuild(single, false);
                state.ResumeTiming();
            }
            ghosts.clear();
            ghosts.rebuild(bodies, false);
        }
        state.counters["boxes"] = double(ghosts.getBoxBatch()->getBoxCount());
        ghosts.release();
    }
    batches.shutdown();
    objects->shutdown();
    objects.reset();
    physics->shutdown();
}
BENCHMARK(BM_LiftGhostRebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

int main(int argc, char** argv) {
    return runEngineBenchmarks(
        argc, argv, engine, "lift_ghost",
        [] {
            database = std::make_unique<ShapeManager>(ShapeManager::Paths::inFolder(
                std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" / "Objects" / "Database"));
            database->loadShapeSets();
        },
        [] { database.reset(); });
}
