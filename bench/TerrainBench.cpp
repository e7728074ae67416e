// The physics terrain's build (the square of the running game: 1408 units) from tiles and on
// flat ground, which the play state's load waits for, the world generator's queries (cache hit
// against miss, tiles against the flat plain, the digest the world logs), and the ground's
// level-of-detail quadtree (the grid of roots made around the player, and its pass per step),
// the surface's builds and their apply on the main thread, and its memory by view size.
#include "BenchEngine.h"
#include "BrasswickPaths.h"
#include "TileWriter.h"
#include "app/settings/GameSettings.h"
#include "objects/physics/Physics.h"
#include "plugin/InstancingRenderSystem.h"
#include "plugin/PluginQuorvel.h"
#include "support/HeadlessOgreScene.h"
#include "terrain/assets/Terrain3AssetManager.h"
#include "terrain/assets/Terrain3Assets.h"
#include "terrain/clutter/Terrain3Clutter.h"
#include "terrain/clutter/Terrain3ClutterManager.h"
#include "terrain/generation/AlphaTerrainGenerator.h"
#include "terrain/generation/FlatTerrainGenerator.h"
#include "terrain/generation/MenuTerrainGenerator.h"
#include "terrain/generation/TerrainClutterPattern.h"
#include "terrain/generation/TerrainDigest.h"
#include "terrain/generation/WorldTerrainGenerators.h"
#include "terrain/physics/SimplePhysicsTerrain.h"
#include "terrain/surface/PatchKey.h"
#include "terrain/surface/Terrain3.h"
#include "terrain/surface/Terrain3Surface.h"
#include "terrain/surface/Terrain3Tile.h"
#include "terrain/surface/Terrain3TreeGrid.h"

#include <benchmark/benchmark.h>

#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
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
// with the terrain; the blocks' shapes on the scheduler's workers), from a fresh generator each
// time so that the tile reads count too.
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

// ---------------------------------------------------------------------------------------------
// The drawn ground: one patch built from the generator per level (0 to 3), the world's
// generated ground against the flat one; the surface's build half per step of a walk against
// its apply half on a real engine (under Xvfb); and the memory a terrain holds at the view
// sizes of the menu, half the world and the world.

// A generator that answers every query from another one but samples a patch point by point
// (ITerrainGenerator's own getPatchSamples): the patch build before the shared window.
class PointwiseGenerator : public ITerrainGenerator {
public:
    explicit PointwiseGenerator(std::shared_ptr<ITerrainGenerator> inner) : inner(std::move(inner)) {}

    float getHeight(float x, float y, int lod) override { return inner->getHeight(x, y, lod); }
    float getGridHeight(int x, int y, int lod) override { return inner->getGridHeight(x, y, lod); }
    Ogre::Vector3 getNormal(float x, float y, int lod) override { return inner->getNormal(x, y, lod); }
    Ogre::Vector3 getGridNormal(int x, int y, int lod) override { return inner->getGridNormal(x, y, lod); }
    uint32_t getColor(float x, float y, int lod) override { return inner->getColor(x, y, lod); }
    uint32_t getGridColor(int x, int y, int lod) override { return inner->getGridColor(x, y, lod); }
    void getGridMaterial(int x, int y, int lod, uint32_t& word0, uint32_t& word1) override {
        inner->getGridMaterial(x, y, lod, word0, word1);
    }
    uint8_t getClutterType(int x2, int y2) override { return inner->getClutterType(x2, y2); }
    float getSeamHeight(int x, int y, int lod) override { return inner->getSeamHeight(x, y, lod); }
    Ogre::Vector3 getSeamNormal(int x, int y, int lod) override { return inner->getSeamNormal(x, y, lod); }
    const std::vector<TerrainAssetInstance>& getAssets(int cellX, int cellY, int assetLod) override {
        return inner->getAssets(cellX, cellY, assetLod);
    }
    const std::vector<TerrainBlueprintPlacement>& getBlueprintPlacements(int cellX, int cellY) override {
        return inner->getBlueprintPlacements(cellX, cellY);
    }

private:
    std::shared_ptr<ITerrainGenerator> inner;
};

// The ground of a patch benchmark: the world's generated ground or the flat one, sampled a
// patch at a time (the game's path) or point by point (the path before).
std::shared_ptr<ITerrainGenerator> patchGround(bool flat, bool pointwise) {
    std::shared_ptr<ITerrainGenerator> ground;
    if (flat) {
        ground = std::make_shared<FlatTerrainGenerator>();
    } else {
        ground = makeHills();
    }
    if (pointwise) {
        ground = std::make_shared<PointwiseGenerator>(std::move(ground));
    }
    return ground;
}

// Arguments: level; 0 for the world's generated ground or 1 for the flat one; 0 for the points
// asked one by one (the path before), 1 for the patch's samples at once.
void BM_PatchBuild(benchmark::State& state) {
    const int level = int(state.range(0));
    const bool flat = state.range(1) != 0;
    const bool window = state.range(2) != 0;
    const std::shared_ptr<ITerrainGenerator> ground = patchGround(flat, !window);
    Terrain3Tile tile;
    tile.init(255, "TerrainPatch_255");
    const int edge = 32 << level;
    int x = -1024;
    for (auto _ : state) {
        tile.build(x, 256, level, ground);
        benchmark::DoNotOptimize(tile.getHighest());
        x = x >= 1024 - edge ? -1024 : x + edge;
    }
    state.SetLabel(std::string(flat ? "flat" : "generated") +
                   (window ? ", patch samples" : ", point by point"));
}
BENCHMARK(BM_PatchBuild)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1}})
    ->ArgNames({"level", "flat", "window"})
    ->Unit(benchmark::kMicrosecond);

// The x of walk step i: back and forth across the world at 4 units a step (a quarter second of
// sprinting and a little more), so that every step moves the stored player position.
float walkX(int64_t step) {
    const int64_t leg = step % 400;
    return float(leg < 200 ? -400 + 4 * leg : 400 - 4 * (leg - 200));
}

// The build half of one walk step in the world (view size 2176, generated ground); the counter
// holds the patches added and removed per step. Argument: 0 samples the patches point by point
// (the path before), 1 a patch at a time.
void BM_SurfaceUpdateWalk(benchmark::State& state) {
    const bool window = state.range(0) != 0;
    const auto ground = patchGround(false, !window);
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
    state.SetLabel(window ? "patch samples" : "point by point");
}
BENCHMARK(BM_SurfaceUpdateWalk)->Arg(0)->Arg(1)->ArgName("window")->Unit(benchmark::kMicrosecond);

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

// Heap bytes held by a whole terrain on the engine (surface, asset batches of the generated
// database, grass batches at Foliage 4) made and built around the start, by view size; the
// asset and plant counts beside them.
void BM_TerrainLayersMemory(benchmark::State& state) {
    Engine* engine = surfaceEngine();
    if (engine == nullptr) {
        state.SkipWithError("no engine (run the bench under xvfb-run)");
        return;
    }
    GameSettings settings;
    settings.intSetting("TextureQuality") = 0;
    settings.intSetting("Foliage") = 4;
    const int viewSize = int(state.range(0));
    const auto ground = makeHills();
    double bytes = 0;
    double assets = 0;
    double plants = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        Terrain3 terrain(viewSize, engine->sceneManager);
        terrain.init(false);
        terrain.setGenerator(ground);
        terrain.createInitialTerrain(16, 16);
        bytes = double(mallinfo2().uordblks - before);
        assets = double(terrain.getAssets()->getManager()->getInstances().size());
        plants = double(terrain.getClutter()->getManager()->getInstanceCount());
        terrain.shutdown();
    }
    state.counters["bytes"] = bytes;
    state.counters["assets"] = assets;
    state.counters["plants"] = plants;
}
BENCHMARK(BM_TerrainLayersMemory)
    ->Arg(256)
    ->Arg(2176)
    ->ArgName("view")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- clutter ----

// The plants of one 32-unit clutter cell on the generated hills at a "Foliage" level: the
// pattern's points asked of the clutter map, and where something grows the height, normal and
// colour there (what a clutter build does for every new cell of its window). Cells along a line
// through the world, as a walk brings them.
void BM_ClutterCellGeneration(benchmark::State& state) {
    const int foliage = int(state.range(0));
    const auto ground = makeHills();
    TerrainClutterPattern pattern;
    pattern.build(foliage);
    const std::vector<ClutterType> types(16, ClutterType{"plant", 1.0f, 0, 0});
    const ClutterPlacement placement = [&](ClutterIntPos cell, ClutterFloatPos offset, float& height,
                                           uint32_t& colour, Ogre::Vector3& normal) {
        const float x = float(cell.x * TerrainClutterPattern::CellSize) + offset.x;
        const float y = float(cell.y * TerrainClutterPattern::CellSize) + offset.y;
        const int type =
            int(int8_t(ground->getClutterType(int(std::floor(2.0f * x)), int(std::floor(2.0f * y)))));
        if (type < 0) {
            return type;
        }
        height = ground->getHeight(x, y, 0);
        normal = ground->getNormal(x, y, 0);
        colour = ground->getColor(x, y, 0);
        return type;
    };
    std::vector<ClutterInstance> instances;
    size_t plants = 0;
    int step = 0;
    for (auto _ : state) {
        instances.clear();
        pattern.generateCell({step % 40 - 20, step / 40 % 40 - 20}, types, placement, instances);
        plants += instances.size();
        ++step;
    }
    state.counters["points"] = double(pattern.getPoints().size());
    state.counters["plants"] = benchmark::Counter(double(plants), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ClutterCellGeneration)->DenseRange(0, 4)->ArgName("foliage")->Unit(benchmark::kMicrosecond);

} // namespace

// ---- terrain assets ----
// The asset database and the cell batches on an engine root without a render system (the
// batches live in system memory): a database of 24 asset types, three levels of detail of two
// sub-meshes each on meshes of 600 vertices, loaded whole; and 256 instances of one type put
// into one cell one by one (each addition rebuilds the cell's batch) against deferred (one
// build at the end).
namespace assetbench {

struct AssetScene {
    AssetScene() {
        Ogre::Root::getSingleton().setRenderSystem(&renderSystem);
        dllStartPlugin();
        for (Ogre::Plugin* installed : Ogre::Root::getSingleton().getInstalledPlugins()) {
            if (installed->getName() == "PluginQuorvel") {
                installed->initialise();
            }
        }
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.createResourceGroup("Terrain");
        Ogre::MaterialManager::getSingleton().create("mat", "Terrain")->createTechnique()->createPass();
        for (int m = 0; m < 3; ++m) {
            makeMesh("mesh" + std::to_string(m), 600 >> m);
        }
        std::string assets;
        for (int a = 0; a < 24; ++a) {
            assets += std::string(a ? "," : "") + R"({"name": "asset)" + std::to_string(a) +
                      R"(", "def": {"lodList": [)";
            for (int m = 0; m < 3; ++m) {
                assets += std::string(m ? "," : "") + R"({"mesh": "mesh)" + std::to_string(m) +
                          R"(", "subMeshList": [{"mat": "mat"}, {"mat": "mat", "color": "paint"}]})";
            }
            assets += "]}}";
        }
        database = folder / "assetlist.json";
        std::filesystem::create_directories(folder);
        std::ofstream(database) << R"({"assetList": [)" << assets << "]}";
    }
    ~AssetScene() {
        scene.sceneManager->destroyAllMovableObjects();
        dllStopPlugin();
        Ogre::Root::getSingleton().setRenderSystem(nullptr);
        std::filesystem::remove_all(folder);
    }

    // A strip of `vertices` vertices (position, normal, coordinates, colour) with two
    // sub-meshes over it.
    static void makeMesh(const std::string& name, int vertices) {
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "Terrain");
        for (int s = 0; s < 2; ++s) {
            Ogre::SubMesh* sub = mesh->createSubMesh();
            sub->useSharedVertices = false;
            sub->vertexData = new Ogre::VertexData();
            auto* declaration = sub->vertexData->vertexDeclaration;
            declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
            declaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
            declaration->addElement(0, 24, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES);
            declaration->addElement(0, 32, Ogre::VET_COLOUR_ARGB, Ogre::VES_DIFFUSE);
            auto buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
                36, size_t(vertices), Ogre::HardwareBuffer::HBU_DYNAMIC, true);
            std::vector<float> data(size_t(vertices) * 9, 0.5f);
            buffer->writeData(0, data.size() * 4, data.data());
            sub->vertexData->vertexBufferBinding->setBinding(0, buffer);
            sub->vertexData->vertexCount = size_t(vertices);
            const size_t indexCount = size_t(vertices - 2) * 3;
            std::vector<uint16_t> indices(indexCount);
            for (size_t i = 0; i < indexCount; ++i) {
                indices[i] = uint16_t(i / 3 + i % 3);
            }
            auto indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
                Ogre::HardwareIndexBuffer::IT_16BIT, indexCount, Ogre::HardwareBuffer::HBU_DYNAMIC, true);
            indexBuffer->writeData(0, indexCount * 2, indices.data());
            sub->indexData->indexBuffer = indexBuffer;
            sub->indexData->indexCount = indexCount;
        }
        mesh->_setBounds(Ogre::AxisAlignedBox(-1, -1, 0, 1, 1, 2));
        mesh->load();
    }

    HeadlessOgreScene scene;
    InstancingRenderSystem renderSystem;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("brasswick-asset-bench-" + std::to_string(::getpid()));
    std::filesystem::path database;
};

void BM_AssetDatabaseLoad(benchmark::State& state) {
    AssetScene scene;
    for (auto _ : state) {
        Terrain3AssetManager manager;
        manager.setup(scene.scene.sceneManager);
        benchmark::DoNotOptimize(manager.loadDatabase(scene.database, scene.folder));
        manager.clear();
    }
}
BENCHMARK(BM_AssetDatabaseLoad)->Unit(benchmark::kMillisecond);

void BM_AssetInstancesPerCell(benchmark::State& state) {
    AssetScene scene;
    Terrain3AssetManager manager;
    manager.setup(scene.scene.sceneManager);
    manager.loadDatabase(scene.database, scene.folder);
    const bool deferred = state.range(0) != 0;
    for (auto _ : state) {
        manager.deferBatchBuild = deferred;
        for (int32_t id = 0; id < 256; ++id) {
            manager.addAsset(id, "asset3", Ogre::Vector3(float(id % 16) * 4, float(id / 16) * 4, 0),
                             Ogre::Quaternion::IDENTITY, 1, 0, {{"paint", 0xFF00FF00}});
        }
        manager.buildDirtyBatches();
        manager.deferBatchBuild = false;
        state.PauseTiming();
        manager.deferBatchBuild = true;
        for (int32_t id = 0; id < 256; ++id) {
            manager.removeAsset(id);
        }
        manager.deferBatchBuild = false;
        state.ResumeTiming();
    }
    state.SetLabel(deferred ? "deferred" : "one by one");
}
BENCHMARK(BM_AssetInstancesPerCell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace assetbench
