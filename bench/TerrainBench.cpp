// The physics terrain's build (the square of the running game: 1408 units, the generated
// terrain), which the play state's load waits for, the world generator's queries (cache hit
// against miss, tiles against the flat plain, the digest the world logs), and the ground's
// level-of-detail quadtree (the grid of roots made around the player, and its pass per step).
#include "objects/physics/Physics.h"
#include "terrain/SimplePhysicsTerrain.h"
#include "terrain/generation/AlphaTerrainGenerator.h"
#include "terrain/generation/FlatTerrainGenerator.h"
#include "terrain/generation/TerrainDigest.h"
#include "terrain/generation/WorldTerrainGenerators.h"
#include "terrain/surface/PatchKey.h"
#include "terrain/surface/Terrain3TreeGrid.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

std::shared_ptr<Physics> makePhysics() {
    auto physics = makeAligned<Physics>();
    physics->initWithWorkers(1);
    return physics;
}

// The game's generated terrain of seed 1234, from the run tree's data.
std::shared_ptr<AlphaTerrainGenerator> makeHills() {
    auto generator =
        std::make_shared<AlphaTerrainGenerator>(std::filesystem::path(BRASSWICK_RUN_DIR) / "Data");
    generator->initialize();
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

// ---- The world generator's queries ----

// getHeight along a walk over the world: mostly cache hits, a new cell every 64 units.
template <typename Generator>
void walkHeights(benchmark::State& state, Generator& generator) {
    float x = -704.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator.getHeight(x, x * 0.5f, 0));
        x = x > 704.0f ? -704.0f : x + 0.37f;
    }
}

void BM_GeneratorHeightWalkTiles(benchmark::State& state) {
    walkHeights(state, *makeHills());
}
BENCHMARK(BM_GeneratorHeightWalkTiles);

void BM_GeneratorHeightWalkFlat(benchmark::State& state) {
    FlatTerrainGenerator flat;
    walkHeights(state, flat);
}
BENCHMARK(BM_GeneratorHeightWalkFlat);

// One grid height of a cell whose key and heights are cached.
void BM_GeneratorGridHeightHit(benchmark::State& state) {
    const auto generator = makeHills();
    int x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator->getGridHeight(100 + x, 36, 0));
        x = (x + 2) & 31;
    }
}
BENCHMARK(BM_GeneratorGridHeightHit);

// The same query after the caches were emptied: the cell's file is opened, its lod 0 block
// (40,960 bytes) read and decompressed. The tile key stays cached.
void BM_GeneratorGridHeightMiss(benchmark::State& state) {
    const auto generator = makeHills();
    for (auto _ : state) {
        generator->clearCache();
        benchmark::DoNotOptimize(generator->getGridHeight(100, 36, 0));
    }
}
BENCHMARK(BM_GeneratorGridHeightMiss)->Unit(benchmark::kMicrosecond);

// What the world's creation spends on its terrain digest line (576 cells, heights of lod 3),
// from a new generator each time as at a world's start.
void BM_WorldTerrainDigest(benchmark::State& state) {
    const std::filesystem::path data = std::filesystem::path(BRASSWICK_RUN_DIR) / "Data";
    const int32_t flags = int32_t(state.range(0));
    for (auto _ : state) {
        const auto generator = WorldTerrainGenerators::create(flags, 12345, data);
        benchmark::DoNotOptimize(TerrainDigest::compute(*generator));
    }
    state.SetLabel(flags != 0 ? "flat" : "tiles");
}
BENCHMARK(BM_WorldTerrainDigest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- End of the world generator's queries ----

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
