// Creations drawn by the batch manager under Xvfb (run it as `xvfb-run -a bench/bench_part_rendering`
// from the build folder), against one entity per block. A creation is one body of 1,000 or 10,000
// blocks of eight block types on a 100-wide grid, with one part per hundred blocks.
//   BM_CreationFrame: one frame with the body moved (its slot written) and the batch manager's
//     update; counter draw_calls is the frame's batch count.
//   BM_EntityPerBlockFrame: the same blocks as one engine entity each.
//   BM_RebuildAfterBlockAdded: the body's batches rebuilt after one block is added (remove the
//     body, add it with the new block, the next update) - what a build costs the renderer; the
//     second argument 0 leaves the transparent glass out (its blocks are merged cell by cell).
//   BM_EntityAddBlock: adding one block as one more entity (and taking it away again).
#include "BenchEngine.h"

#include "objects/client/BodyGraphicsProxy.h"
#include "objects/database/ItemDefinition.h"
#include "objects/database/ShapeManager.h"
#include "render/batches/BatchManager.h"
#include "render/textures/BlockBoxMesh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int gridSide = 100;

Engine engine;
std::unique_ptr<ShapeManager> database;

// Eight block types of the database (the first eight blocks of its item order, which include
// the transparent glass), or the first eight opaque ones.
std::vector<ItemUuid> eightBlockTypes(bool withTransparent) {
    std::vector<ItemUuid> types;
    for (const ItemUuid& uuid : database->getItemOrder()) {
        const ItemDefinition* item = database->getItem(uuid);
        if (database->isBlock(uuid) && types.size() < 8 && (withTransparent || !item->transparent)) {
            types.push_back(uuid);
        }
    }
    return types;
}

std::shared_ptr<BodyGraphicsProxy> creation(int blocks, bool withTransparent = true) {
    const std::vector<ItemUuid> types = eightBlockTypes(withTransparent);
    auto proxy = std::make_shared<BodyGraphicsProxy>();
    for (int i = 0; i < blocks; ++i) {
        BodyGraphicsProxy::BoxEntry block;
        block.uuid = types[size_t(i) % types.size()];
        block.extents = Vec3i{4, 4, 4};
        block.cell = Vec3i{(i % gridSide) * 4, (i / gridSide) * 4, 0};
        block.colour = int32_t(0xFF8090A0u);
        proxy->boxes.push_back(block);
    }
    for (int i = 0; i < blocks / 100; ++i) {
        BodyGraphicsProxy::MeshEntry part;
        part.uuid = makeItemUuid("b8842fae-bb87-4e00-b49b-1c71a2c084f3");
        part.origin[0] = float(i % gridSide) + 0.5f;
        part.origin[1] = float(i / gridSide) + 0.5f;
        part.origin[2] = 1.5f;
        part.colour = int32_t(0xFFFFFFFFu);
        proxy->meshes.push_back(part);
    }
    return proxy;
}

btTransform at(float x, float y, float z) {
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

void BM_CreationFrame(benchmark::State& state) {
    const int blocks = int(state.range(0));
    BatchManager batches(engine.sceneManager);
    batches.init();
    batches.addBody(1, at(0, 0, 0), creation(blocks));
    batches.update(0.016f);
    size_t drawCalls = engine.frame();
    float t = 0;
    for (auto _ : state) {
        t += 0.016f;
        batches.setBodyTransform(1, at(std::sin(t), 0, 0));
        batches.update(0.016f);
        drawCalls = engine.frame();
    }
    state.counters["draw_calls"] = double(drawCalls);
    state.counters["box_batches"] = double(batches.getBoxBatches().size());
    state.counters["blocks"] = blocks;
    batches.shutdown();
}

void BM_EntityPerBlockFrame(benchmark::State& state) {
    const int blocks = int(state.range(0));
    std::vector<Ogre::Entity*> entities;
    std::vector<Ogre::SceneNode*> nodes;
    Ogre::SceneNode* body = engine.sceneManager->getRootSceneNode()->createChildSceneNode();
    for (int i = 0; i < blocks; ++i) {
        Ogre::Entity* entity = createBlockEntity(engine.sceneManager, Vec3i{4, 4, 4});
        Ogre::SceneNode* node = body->createChildSceneNode(
            Ogre::Vector3(float(i % gridSide) + 0.5f, float(i / gridSide) + 0.5f, 0.5f));
        node->setScale(0.25f, 0.25f, 0.25f);
        node->attachObject(entity);
        entities.push_back(entity);
        nodes.push_back(node);
    }
    size_t drawCalls = engine.frame();
    float t = 0;
    for (auto _ : state) {
        t += 0.016f;
        body->setPosition(std::sin(t), 0, 0);
        drawCalls = engine.frame();
    }
    state.counters["draw_calls"] = double(drawCalls);
    state.counters["blocks"] = blocks;
    for (Ogre::Entity* entity : entities) {
        engine.sceneManager->destroyEntity(entity);
    }
    for (Ogre::SceneNode* node : nodes) {
        engine.sceneManager->destroySceneNode(node);
    }
    engine.sceneManager->destroySceneNode(body);
}

void BM_RebuildAfterBlockAdded(benchmark::State& state) {
    const int blocks = int(state.range(0));
    const bool withTransparent = state.range(1) != 0;
    BatchManager batches(engine.sceneManager);
    batches.init();
    const std::shared_ptr<BodyGraphicsProxy> shapes[2] = {creation(blocks, withTransparent),
                                                          creation(blocks + 1, withTransparent)};
    batches.addBody(1, at(0, 0, 0), shapes[0]);
    batches.update(0.016f);
    int next = 1;
    for (auto _ : state) {
        batches.removeBody(1);
        batches.addBody(1, at(0, 0, 0), shapes[next]);
        batches.update(0.016f);
        next = 1 - next;
    }
    state.counters["blocks"] = blocks;
    state.counters["transparent"] = withTransparent ? 1 : 0;
    batches.shutdown();
}

void BM_EntityAddBlock(benchmark::State& state) {
    for (auto _ : state) {
        Ogre::Entity* entity = createBlockEntity(engine.sceneManager, Vec3i{4, 4, 4});
        Ogre::SceneNode* node = engine.sceneManager->getRootSceneNode()->createChildSceneNode();
        node->attachObject(entity);
        benchmark::DoNotOptimize(entity);
        engine.sceneManager->destroyEntity(entity);
        engine.sceneManager->destroySceneNode(node);
    }
}

BENCHMARK(BM_CreationFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EntityPerBlockFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RebuildAfterBlockAdded)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_EntityAddBlock)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

} // namespace

int main(int argc, char** argv) {
    return runEngineBenchmarks(
        argc, argv, engine, "part_rendering",
        [] {
            database = std::make_unique<ShapeManager>(ShapeManager::Paths::inFolder(
                std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" / "Objects" / "Database"));
            database->loadShapeSets();
        },
        [] { database.reset(); });
}
