// The physics terrain's build (the square of the running game: 1408 units) from tiles and on
// flat ground, which the play state's load waits for, the world generator's queries (cache hit
// against miss, tiles against the flat plain, the digest the world logs), and the ground's
// level-of-detail quadtree (the grid of roots made around the player, and its pass per step).
#include "TileWriter.h"
#include "objects/physics/Physics.h"
#include "terrain/generation/AlphaTerrainGenerator.h"
#include "terrain/generation/FlatTerrainGenerator.h"
#include "terrain/generation/MenuTerrainGenerator.h"
#include "terrain/generation/TerrainDigest.h"
#include "terrain/generation/WorldTerrainGenerators.h"
#include "terrain/physics/SimplePhysicsTerrain.h"
#include "terrain/surface/PatchKey.h"
#include "terrain/surface/Terrain3TreeGrid.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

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

// ---- physics terrain ----

// A tile of 22 x 22 cells with rolling lod-0 heights, served centred on the origin: exactly the
// world's square of 1408 units. The file lives in a folder of this process, removed at exit.
class PhysicsBenchTile {
public:
    static constexpr int Cells = 22;

    PhysicsBenchTile()
        : folder(std::filesystem::temp_directory_path() /
                 ("brasswick-bench-tile-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(folder);
        TileWriter writer(Cells);
        for (int cy = 0; cy < Cells; ++cy) {
            for (int cx = 0; cx < Cells; ++cx) {
                TileCellData& cell = writer.cell(cx, cy);
                for (int row = 0; row < 32; ++row) {
                    for (int column = 0; column < 32; ++column) {
                        const int x = cx * 32 + column;
                        const int y = cy * 32 + row;
                        const float height =
                            float((x * 7 + y * 13) % 97) * 0.05f + float((x / 9 + y / 5) % 11) * 0.4f;
                        cell.heights[0].push_back({height, 0xFF6FABFFu});
                    }
                }
                cell.materials[0].assign(64 * 64, {255u, 0u});
            }
        }
        path = (folder / "bench.tile").string();
        writer.writeFile(path);
    }
    ~PhysicsBenchTile() {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    PhysicsBenchTile(const PhysicsBenchTile&) = delete;
    PhysicsBenchTile& operator=(const PhysicsBenchTile&) = delete;

    std::shared_ptr<ITerrainGenerator> generator() const {
        auto tiles = std::make_shared<MenuTerrainGenerator>();
        tiles->initialize();
        tiles->setPath(path);
        tiles->setSize(Cells, Cells);
        return tiles;
    }

private:
    std::filesystem::path folder;
    std::string path;
};

// The whole build as the world makes it (1,936 blocks into the physics world, then out again
// with the terrain), from a fresh generator each time so that the tile reads count too.
void runPhysicsTerrainBuild(benchmark::State& state,
                            const std::function<std::shared_ptr<ITerrainGenerator>()>& make) {
    const auto physics = makePhysics();
    for (auto _ : state) {
        SimplePhysicsTerrain terrain(1408);
        terrain.init();
        terrain.setGenerator(make());
        terrain.build();
        benchmark::DoNotOptimize(terrain.getBodies().size());
    }
    physics->shutdown();
}

void BM_PhysicsTerrainBuildTiles(benchmark::State& state) {
    const PhysicsBenchTile tile;
    runPhysicsTerrainBuild(state, [&tile] { return tile.generator(); });
}
BENCHMARK(BM_PhysicsTerrainBuildTiles)->Unit(benchmark::kMillisecond);

void BM_PhysicsTerrainBuildFlat(benchmark::State& state) {
    runPhysicsTerrainBuild(state, [] { return std::make_shared<FlatTerrainGenerator>(); });
}
BENCHMARK(BM_PhysicsTerrainBuildFlat)->Unit(benchmark::kMillisecond);

// ---- generator and quadtree ----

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
