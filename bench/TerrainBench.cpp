// The physics terrain's build (the square of the running game: 1408 units, generated hills),
// which the play state's load waits for, the generator's height query, and the ground's
// level-of-detail quadtree (the grid of roots made around the player, and its pass per step).
#include "objects/physics/Physics.h"
#include "terrain/physics/SimplePhysicsTerrain.h"
#include "terrain/generation/AlphaTerrainGenerator.h"
#include "terrain/surface/PatchKey.h"
#include "terrain/surface/Terrain3TreeGrid.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

std::shared_ptr<Physics> makePhysics() {
    auto physics = makeAligned<Physics>();
    physics->initWithWorkers(1);
    return physics;
}

std::shared_ptr<AlphaTerrainGenerator> makeHills() {
    auto generator = std::make_shared<AlphaTerrainGenerator>();
    generator->loadTerrainPatches();
    generator->setSeed(1234);
    return generator;
}

void BM_PhysicsTerrainBuild(benchmark::State& state) {
    const auto physics = makePhysics();
    const auto generator = makeHills();
    for (auto _ : state) {
        SimplePhysicsTerrain terrain(1408);
        terrain.init();
        terrain.setGenerator(generator);
        terrain.build();
        benchmark::DoNotOptimize(terrain.getBodies().size());
    }
    physics->shutdown();
}
BENCHMARK(BM_PhysicsTerrainBuild)->Unit(benchmark::kMillisecond);

void BM_AlphaHeight(benchmark::State& state) {
    const auto generator = makeHills();
    float x = -704.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator->getHeight(x, x * 0.5f, 0));
        x = x > 704.0f ? -704.0f : x + 0.37f;
    }
}
BENCHMARK(BM_AlphaHeight);

// The first pass: 25 roots of 85 nodes each made, every wanted leaf listed.
void BM_TreeGridFirstPass(benchmark::State& state) {
    std::vector<PatchKey> removed, added, changed;
    for (auto _ : state) {
        Terrain3TreeGrid grid;
        removed.clear();
        added.clear();
        changed.clear();
        grid.update(7.0f, -64.0f, removed, added, changed);
        benchmark::DoNotOptimize(added.size());
    }
}
BENCHMARK(BM_TreeGridFirstPass)->Unit(benchmark::kMicrosecond);

// One pass per step of a walk at 3 units a step (a background build's worth of running),
// crossing root borders; the lists are reused as the surface reuses them.
void BM_TreeGridWalkStep(benchmark::State& state) {
    Terrain3TreeGrid grid;
    std::vector<PatchKey> removed, added, changed;
    float x = -2000.0f;
    for (auto _ : state) {
        removed.clear();
        added.clear();
        changed.clear();
        grid.update(x, 0.37f * x, removed, added, changed);
        benchmark::DoNotOptimize(added.size() + removed.size() + changed.size());
        x = x > 2000.0f ? -2000.0f : x + 3.0f;
    }
}
BENCHMARK(BM_TreeGridWalkStep)->Unit(benchmark::kMicrosecond);

} // namespace
