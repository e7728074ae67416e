// Drawing many small things under Xvfb (run it as `xvfb-run -a bench/bench_batches` from the
// build folder): 10,000 boxes as box batches of 512 against 10,000 entities of one box each,
// and 2,000 grass tufts as one grass patch batch against 2,000 entities of one tuft each. Each
// iteration renders and shows one frame of a 320 x 240 window; the counter draw_calls is the
// render system's batch count of that frame.
#include "BenchEngine.h"

#include "plugin/BoxInstanceBatch.h"
#include "plugin/GrassPatchBatch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int boxCount = 10000;
constexpr int boxesPerBatch = 512;
constexpr int gridSide = 100;

Engine engine;

// The corner of box i: a 100 x 100 grid of 0.6-unit boxes one unit apart.
Ogre::Vector3 cornerOf(int i) {
    return Ogre::Vector3(float(i % gridSide), float(i / gridSide), 0);
}

Ogre::RGBA colourOf(int i) {
    return (i % 3 == 0) ? 0xFF3060E0 : (i % 3 == 1 ? 0xFF40C040 : 0xFFD05030);
}

// Frames of `count` entities, each on a node of its own, made by `make` and placed by `place`;
// the frame's draw calls and the count go into the counters, and everything is destroyed after.
void measureEntities(benchmark::State& state, int count, const char* counter,
                     const std::function<Ogre::Entity*()>& make,
                     const std::function<void(Ogre::SceneNode*, int)>& place) {
    std::vector<Ogre::Entity*> entities;
    std::vector<Ogre::SceneNode*> nodes;
    for (int i = 0; i < count; ++i) {
        Ogre::Entity* entity = make();
        Ogre::SceneNode* node = engine.sceneManager->getRootSceneNode()->createChildSceneNode();
        place(node, i);
        node->attachObject(entity);
        entities.push_back(entity);
        nodes.push_back(node);
    }
    size_t drawCalls = engine.frame();
    for (auto _ : state) {
        drawCalls = engine.frame();
    }
    state.counters["draw_calls"] = double(drawCalls);
    state.counters[counter] = count;
    for (Ogre::Entity* entity : entities) {
        engine.sceneManager->destroyEntity(entity);
    }
    for (Ogre::SceneNode* node : nodes) {
        engine.sceneManager->destroySceneNode(node);
    }
}

void BM_BoxBatchesOf512(benchmark::State& state) {
    Ogre::SceneNode* node = engine.sceneManager->getRootSceneNode()->createChildSceneNode();
    std::vector<BoxInstanceBatch*> batches;
    const Ogre::NameValuePairList params{{"MaxBoxes", std::to_string(boxesPerBatch)}};
    for (int i = 0; i < boxCount; ++i) {
        if (batches.empty() || batches.back()->getBoxCount() == batches.back()->getMaxBoxCount()) {
            auto* batch = static_cast<BoxInstanceBatch*>(engine.sceneManager->createMovableObject(
                "boxes" + std::to_string(batches.size()), BoxInstanceBatch::ms_movableType, &params));
            batch->setMaterial(Ogre::MaterialManager::getSingleton().getByName("Batches/Box"));
            node->attachObject(batch);
            batches.push_back(batch);
        }
        BoxInstanceBatch::Box box;
        box.position = cornerOf(i);
        box.size = Ogre::Vector3(0.6f, 0.6f, 0.6f);
        box.colour = colourOf(i);
        batches.back()->addBox(i / 50, box);
    }
    size_t drawCalls = engine.frame();
    for (auto _ : state) {
        drawCalls = engine.frame();
    }
    state.counters["draw_calls"] = double(drawCalls);
    state.counters["boxes"] = boxCount;
    for (BoxInstanceBatch* batch : batches) {
        engine.sceneManager->destroyMovableObject(batch);
    }
    engine.sceneManager->destroySceneNode(node);
}

void BM_OneBoxEntities(benchmark::State& state) {
    // The engine's prefabricated cube is 100 units wide, centred on its origin.
    measureEntities(
        state, boxCount, "boxes",
        [] {
            Ogre::Entity* entity = engine.sceneManager->createEntity(Ogre::SceneManager::PT_CUBE);
            entity->setMaterialName("Batches/BoxMerged");
            return entity;
        },
        [](Ogre::SceneNode* node, int i) {
            node->setPosition(cornerOf(i) + Ogre::Vector3(0.3f, 0.3f, 0.3f));
            node->setScale(0.006f, 0.006f, 0.006f);
        });
}

constexpr int tuftCount = 2000;

// Tuft i: a 45 x 45 grid 1.3 units apart, 16 patches of grass.
Ogre::Vector3 tuftAt(int i) {
    return Ogre::Vector3(20 + 1.3f * float(i % 45), 20 + 1.3f * float(i / 45), 0);
}

// Two crossed upright quads, 0.6 wide and 0.8 high.
GrassPatchBatch::SrcMesh tuftMesh() {
    GrassPatchBatch::SrcMesh mesh;
    mesh.bounds = Ogre::AxisAlignedBox(Ogre::Vector3(-0.3f, -0.3f, 0), Ogre::Vector3(0.3f, 0.3f, 0.8f));
    mesh.positions = {{-0.3f, 0, 0}, {0.3f, 0, 0}, {0.3f, 0, 0.8f}, {-0.3f, 0, 0.8f},
                      {0, -0.3f, 0}, {0, 0.3f, 0}, {0, 0.3f, 0.8f}, {0, -0.3f, 0.8f}};
    mesh.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
    mesh.normals = {{0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0},
                    {1, 0, 0},  {1, 0, 0},  {1, 0, 0},  {1, 0, 0}};
    mesh.indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    mesh.flags = GrassPatchBatch::Flag_Wind;
    mesh.scaleVariation = 0.3f;
    return mesh;
}

void BM_GrassPatchBatch(benchmark::State& state) {
    auto* batch = static_cast<GrassPatchBatch*>(
        engine.sceneManager->createMovableObject("grass", GrassPatchBatch::ms_movableType));
    batch->setMaterial("Batches/Grass");
    engine.sceneManager->getRootSceneNode()->attachObject(batch);
    batch->addSrcMesh(tuftMesh());
    batch->setViewerPos(50, 10);
    for (int i = 0; i < tuftCount; ++i) {
        GrassPatchBatch::Instance tuft;
        tuft.position = tuftAt(i);
        tuft.colour = 0xFF30B040;
        batch->addInstance(i, tuft);
    }
    size_t drawCalls = engine.frame();
    for (auto _ : state) {
        drawCalls = engine.frame();
    }
    state.counters["draw_calls"] = double(drawCalls);
    state.counters["tufts"] = tuftCount;
    engine.sceneManager->destroyMovableObject(batch);
}

void BM_OneTuftEntities(benchmark::State& state) {
    // The same tuft as an engine mesh, one entity per tuft.
    const GrassPatchBatch::SrcMesh source = tuftMesh();
    Ogre::ManualObject* manual = engine.sceneManager->createManualObject("tuft");
    manual->begin("Batches/Grass", Ogre::RenderOperation::OT_TRIANGLE_LIST);
    for (size_t v = 0; v < source.positions.size(); ++v) {
        manual->position(source.positions[v]);
        manual->normal(source.normals[v]);
        manual->textureCoord(source.uvs[v]);
        manual->colour(Ogre::ColourValue(0.19f, 0.69f, 0.25f));
    }
    for (uint16_t index : source.indices) {
        manual->index(index);
    }
    manual->end();
    Ogre::MeshPtr mesh = manual->convertToMesh("BenchTuft");
    engine.sceneManager->destroyManualObject(manual);
    measureEntities(
        state, tuftCount, "tufts", [&] { return engine.sceneManager->createEntity(mesh); },
        [](Ogre::SceneNode* node, int i) { node->setPosition(tuftAt(i)); });
    mesh.reset();
    Ogre::MeshManager::getSingleton().remove("BenchTuft", Ogre::RGN_DEFAULT);
}

BENCHMARK(BM_BoxBatchesOf512)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OneBoxEntities)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GrassPatchBatch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OneTuftEntities)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    return runEngineBenchmarks(argc, argv, engine, "batches");
}
