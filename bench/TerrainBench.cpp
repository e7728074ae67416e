// The physics terrain's build (the square of the running game: 1408 units, generated hills),
// which the play state's load waits for, the generator's height query, and the ground's
// level-of-detail quadtree (the grid of roots made around the player, and its pass per step).
#include "objects/physics/Physics.h"
#include "terrain/SimplePhysicsTerrain.h"
#include "terrain/generation/AlphaTerrainGenerator.h"
#include "terrain/surface/PatchKey.h"
#include "terrain/surface/Terrain3TreeGrid.h"

#include "BenchEngine.h"
#include "app/GameSettings.h"
#include "terrain/generation/FlatTerrainGenerator.h"
#include "terrain/surface/Terrain3.h"
#include "terrain/surface/Terrain3Surface.h"
#include "terrain/surface/Terrain3Tile.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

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

// ---------------------------------------------------------------------------------------------
// The drawn ground: one patch built from the generator per level (0 to 3), the world's
// generated ground against the flat one; the surface's build half per step of a walk against
// its apply half on a real engine (under Xvfb); and the memory a terrain holds at the view
// sizes of the menu, half the world and the world.

// Arguments: level, and 0 for the world's generated ground or 1 for the flat one.
void BM_PatchBuild(benchmark::State& state) {
    const int level = int(state.range(0));
    std::shared_ptr<ITerrainGenerator> ground;
    if (state.range(1) == 0) {
        ground = makeHills();
    } else {
        ground = std::make_shared<FlatTerrainGenerator>();
    }
    Terrain3Tile tile;
    tile.init(255, "TerrainPatch_255");
    const int edge = 32 << level;
    int x = -1024;
    for (auto _ : state) {
        tile.build(x, 256, level, ground);
        benchmark::DoNotOptimize(tile.getHighest());
        x = x >= 1024 - edge ? -1024 : x + edge;
    }
    state.SetLabel(state.range(1) == 0 ? "generated" : "flat");
}
BENCHMARK(BM_PatchBuild)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"level", "flat"})
    ->Unit(benchmark::kMicrosecond);

// The x of walk step i: back and forth across the world at 4 units a step (a quarter second of
// sprinting and a little more), so that every step moves the stored player position.
float walkX(int64_t step) {
    const int64_t leg = step % 400;
    return float(leg < 200 ? -400 + 4 * leg : 400 - 4 * (leg - 200));
}

// The build half of one walk step in the world (view size 2176, generated ground); the counter
// holds the patches added and removed per step.
void BM_SurfaceUpdateWalk(benchmark::State& state) {
    const auto ground = makeHills();
    Terrain3Surface surface(2176, nullptr);
    surface.init();
    surface.update(ground, walkX(0), 16.0f);
    int64_t step = 1;
    double changed = 0;
    for (auto _ : state) {
        surface.clearLists();
        surface.update(ground, walkX(step++), 16.0f);
        changed += double(surface.getAddedPatches().size() + surface.getRemovedPatches().size());
    }
    state.counters["patches"] = benchmark::Counter(changed, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SurfaceUpdateWalk)->Unit(benchmark::kMicrosecond);

// An engine on the run tree for the apply half, brought up once on first use (needs a display).
Engine* surfaceEngine() {
    struct Holder {
        Engine engine;
        bool up = false;
        Holder() { up = engine.start("/tmp/brasswick-bench-terrain-ogre.log"); }
        ~Holder() { engine.stop(); }
    };
    static Holder holder;
    return holder.up ? &holder.engine : nullptr;
}

// The apply half of the same walk steps on the main thread: hiding the patches that left,
// writing the meshes and weight slices of the new ones and showing them. The build half runs
// outside the timing.
void BM_SurfaceApplyWalk(benchmark::State& state) {
    Engine* engine = surfaceEngine();
    if (engine == nullptr) {
        state.SkipWithError("no engine (run the bench under xvfb-run)");
        return;
    }
    GameSettings settings;
    settings.intSetting("TextureQuality") = 0;
    const auto ground = makeHills();
    Terrain3Surface surface(2176, engine->sceneManager);
    surface.init();
    surface.update(ground, walkX(0), 16.0f);
    surface.synchronize();
    int64_t step = 1;
    double changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        surface.clearLists();
        surface.update(ground, walkX(step++), 16.0f);
        changed += double(surface.getAddedPatches().size() + surface.getRemovedPatches().size());
        state.ResumeTiming();
        surface.synchronize();
    }
    state.counters["patches"] = benchmark::Counter(changed, benchmark::Counter::kAvgIterations);
    surface.shutdown();
}
BENCHMARK(BM_SurfaceApplyWalk)->Unit(benchmark::kMicrosecond);

// Heap bytes held by a terrain made, initialised and built around the start (no scene), by view
// size; 0 makes none.
void BM_TerrainMemory(benchmark::State& state) {
    const int viewSize = int(state.range(0));
    const auto ground = makeHills();
    double bytes = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        std::shared_ptr<Terrain3> terrain;
        if (viewSize > 0) {
            terrain = std::make_shared<Terrain3>(viewSize);
            terrain->init(true);
            terrain->setGenerator(ground);
            terrain->createInitialTerrain(16, 16);
        }
        bytes = double(mallinfo2().uordblks - before);
        if (terrain) {
            terrain->shutdown();
        }
    }
    state.counters["bytes"] = bytes;
}
BENCHMARK(BM_TerrainMemory)->Arg(0)->Arg(256)->Arg(1088)->Arg(2176)->ArgName("view")->Iterations(3);

} // namespace
