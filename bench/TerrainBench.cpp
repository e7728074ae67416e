// The physics terrain's build (the square of the running game: 1408 units, generated hills),
// which the play state's load waits for, and the generator's height query.
#include "objects/physics/Physics.h"
#include "terrain/generation/AlphaTerrainGenerator.h"
#include "terrain/SimplePhysicsTerrain.h"

#include <benchmark/benchmark.h>

#include <memory>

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

} // namespace
