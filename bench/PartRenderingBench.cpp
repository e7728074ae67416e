// Creations drawn by the batch manager under Xvfb (run it as `xvfb-run -a bench/bench_part_rendering`
// from the build folder), against one entity per block. A creation is one body of 1,000 or 10,000
// blocks of eight block types on a 100-wide grid, with one part per hundred blocks.
//   BM_CreationFrame: one frame with the body moved (its slot written) and the batch manager's
//     update; counter draw_calls is the frame's batch count.
//   BM_EntityPerBlockFrame: the same blocks as one engine entity each.
//   BM_RebuildAfterBlockAdded: the body's batches rebuilt after one block is added (remove the
//     body, add it with the new block, the updates of the frames until its new faces are drawn)
//     - what a build costs the renderer; the second argument 0 leaves the transparent glass out
//     (its blocks are merged cell by cell), the third picks the path: 0 merges at once on the
//     main thread, 1 on a background job with the whole upload of the faces in the swap's
//     frame (as before; still at most one new face buffer a frame), 2 on a background job
//     with the upload a slice a frame. The iteration
//     time is the main thread's cost per added block (its processor time, so that other loads
//     of the machine do not count), summed over the change's frames. Counters: change_ms (the
//     change's frame), main_ms (all its frames), worst_frame_ms (the dearest single frame of
//     any change), worst_frame_p99_ms (the dearest frame of 99 changes in 100: one frame that
//     another load of the machine stretched counts less), worst_in_change_frame (the share of
//     changes whose dearest frame is the change's own), first_change_worst_ms (the dearest
//     frame of the first change after the body is drawn, which finds no spare face buffer
//     and makes new ones, one a frame; not timed otherwise), first_faces_worst_ms (the same for
//     the frames that draw the body's first faces; both in the run whose counters are shown,
//     whose buffers come from memory earlier runs let go), fresh_first_faces_worst_ms and
//     fresh_first_change_worst_ms (the same in the case's first run in the process: with the
//     case run alone, its buffers are memory the process never had, which the driver faults in
//     page by page), visible_ms (wall time from the change until the new faces are uploaded,
//     with 2 ms of other work per frame), frames (frames until
//     then, the change's included). The other work of each frame starts with a fixed copy of
//     4 MiB, timed on the same clock: reference_ms (its median), reference_p99_ms and
//     reference_worst_ms show how far the machine itself stretches a frame of fixed work in
//     the same run (a virtual machine whose processor is taken away meanwhile counts that
//     time to the thread). Under llvmpipe the upload is the driver copying the buffer in
//     software; run it also with GALLIUM_NOOP=1 for the share a GPU driver leaves.
//   BM_EntityAddBlock: adding one block as one more entity (and taking it away again).
#include "BenchEngine.h"

#include "BrasswickPaths.h"
#include "objects/client/BodyGraphicsProxy.h"
#include "objects/database/ItemDefinition.h"
#include "objects/database/ShapeManager.h"
#include "plugin/BoxInstanceBatch.h"
#include "render/batches/BatchManager.h"
#include "render/textures/BlockBoxMesh.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <thread>
#include <tuple>
#include <utility>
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

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The calling thread's processor time: what a frame costs the main thread, whatever else the
// machine runs meanwhile.
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Uploads what the transparent batches draw, as the frame that shows them does.
void uploadTransparentBatches(BatchManager& batches) {
    for (BoxInstanceBatch* batch : batches.getBoxBatches()) {
        if (batch->isOverrideMode()) {
            batch->updateVertexBuffer();
        }
    }
}

// The rest of a frame (drawing, the game's tasks) before its update: 2 ms in all, beginning
// with a fixed copy whose processor time is added to `reference`.
void otherWork(std::vector<double>& reference) {
    constexpr size_t Chunk = size_t(1) << 20;
    constexpr size_t Chunks = 32;
    static std::vector<unsigned char> from(Chunk * Chunks, 1);
    static std::vector<unsigned char> to(Chunk * Chunks);
    static size_t next = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    const double start = threadMilliseconds();
    for (int i = 0; i < 4; ++i) {
        const size_t offset = (next++ % Chunks) * Chunk;
        std::memcpy(to.data() + offset, from.data() + offset, Chunk);
    }
    benchmark::DoNotOptimize(to.data());
    reference.push_back(threadMilliseconds() - start);
    std::this_thread::sleep_until(end);
}

// One change of the body (or its first description, when it is not there yet) and the frames
// until its new faces are drawn: each frame's main-thread processor time (the change's frame,
// then every update, with the upload of the transparent batches by the frame that first draws
// the new faces); the frames meanwhile do 2 ms of other work, whose reference copy's times go
// to `reference`. Returns the frames' times in order.
std::vector<double> changeFrames(BatchManager& batches, int32_t bodyId,
                                 const std::shared_ptr<BodyGraphicsProxy>& shape,
                                 std::vector<double>& reference) {
    std::vector<double> frames;
    double start = threadMilliseconds();
    batches.removeBody(bodyId);
    batches.addBody(bodyId, at(0, 0, 0), shape);
    batches.update(0.016f);
    while (batches.isMergingFaces(bodyId)) {
        frames.push_back(threadMilliseconds() - start);
        otherWork(reference);
        start = threadMilliseconds();
        batches.update(0.016f);
    }
    uploadTransparentBatches(batches);
    frames.push_back(threadMilliseconds() - start);
    return frames;
}

void BM_RebuildAfterBlockAdded(benchmark::State& state) {
    const int blocks = int(state.range(0));
    const bool withTransparent = state.range(1) != 0;
    const int path = int(state.range(2));
    BatchManager batches(engine.sceneManager);
    batches.init();
    batches.setBackgroundMerges(path != 0);
    if (path == 1) {
        batches.setUploadSliceBytes(std::numeric_limits<size_t>::max());
    }
    const std::shared_ptr<BodyGraphicsProxy> shapes[2] = {creation(blocks, withTransparent),
                                                          creation(blocks + 1, withTransparent)};
    // The body's first faces, as when it comes into the world, then one change, as a game that
    // has drawn a build before: the dearest frame of each.
    std::vector<double> reference;
    const std::vector<double> added = changeFrames(batches, 1, shapes[0], reference);
    const double addWorst = *std::max_element(added.begin(), added.end());
    const std::vector<double> first = changeFrames(batches, 1, shapes[1], reference);
    reference.clear();
    const double firstWorst = *std::max_element(first.begin(), first.end());
    // The process's first run of each case (the benchmark runs the function several times).
    static std::map<std::tuple<int, bool, int>, std::pair<double, double>> fresh;
    const auto freshWorst =
        fresh.try_emplace({blocks, withTransparent, path}, addWorst, firstWorst).first->second;
    int next = 0;
    double change = 0;
    double total = 0;
    double worst = 0;
    double visible = 0;
    double frames = 0;
    double changeFrameWorst = 0;
    std::vector<double> worstOfChange;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<double> times = changeFrames(batches, 1, shapes[next], reference);
        visible += millisecondsSince(start);
        const double sum = std::accumulate(times.begin(), times.end(), 0.0);
        change += times.front();
        total += sum;
        const auto dearest = std::max_element(times.begin(), times.end());
        worst = std::max(worst, *dearest);
        worstOfChange.push_back(*dearest);
        changeFrameWorst += dearest == times.begin() ? 1 : 0;
        frames += double(times.size());
        state.SetIterationTime(sum / 1000.0);
        next = 1 - next;
    }
    const auto average = benchmark::Counter::kAvgIterations;
    state.counters["change_ms"] = benchmark::Counter(change, average);
    state.counters["main_ms"] = benchmark::Counter(total, average);
    state.counters["visible_ms"] = benchmark::Counter(visible, average);
    state.counters["frames"] = benchmark::Counter(frames, average);
    state.counters["worst_frame_ms"] = worst;
    if (!worstOfChange.empty()) {
        const auto p99 = worstOfChange.begin() + std::ptrdiff_t(worstOfChange.size() * 99 / 100);
        std::nth_element(worstOfChange.begin(), p99, worstOfChange.end());
        state.counters["worst_frame_p99_ms"] = *p99;
        state.counters["worst_in_change_frame"] = changeFrameWorst / double(worstOfChange.size());
    }
    state.counters["first_change_worst_ms"] = firstWorst;
    state.counters["first_faces_worst_ms"] = addWorst;
    state.counters["fresh_first_faces_worst_ms"] = freshWorst.first;
    state.counters["fresh_first_change_worst_ms"] = freshWorst.second;
    if (!reference.empty()) {
        std::sort(reference.begin(), reference.end());
        state.counters["reference_ms"] = reference[reference.size() / 2];
        state.counters["reference_p99_ms"] = reference[reference.size() * 99 / 100];
        state.counters["reference_worst_ms"] = reference.back();
    }
    state.counters["blocks"] = blocks;
    state.counters["transparent"] = withTransparent ? 1 : 0;
    state.counters["path"] = path;
    batches.shutdown();
}

// Twenty small creations whose glass shares its batch with the faces of a large one (they came
// first): one block added to a small one, the frames until its faces are drawn. Counter
// face_draws: the buffers the batches then draw faces from (a draw call each).
void BM_SmallBesideLarge(benchmark::State& state) {
    BatchManager batches(engine.sceneManager);
    batches.init();
    batches.setBackgroundMerges(true);
    const std::shared_ptr<BodyGraphicsProxy> small[2] = {creation(16), creation(17)};
    for (int32_t id = 2; id < 22; ++id) {
        batches.addBody(id, at(0, 0, 0), small[0]);
    }
    std::vector<double> reference;
    changeFrames(batches, 1, creation(10000), reference);
    double worst = 0;
    int next = 1;
    for (auto _ : state) {
        const std::vector<double> times = changeFrames(batches, 2, small[next], reference);
        worst = std::max(worst, *std::max_element(times.begin(), times.end()));
        state.SetIterationTime(times.back() / 1000.0);
        next = 1 - next;
    }
    state.counters["worst_frame_ms"] = worst;
    size_t draws = 0;
    for (BoxInstanceBatch* batch : batches.getBoxBatches()) {
        for (Ogre::Renderable* renderable : batch->getOverrideRenderables()) {
            Ogre::RenderOperation op;
            renderable->getRenderOperation(op);
            draws += op.vertexData != nullptr && op.vertexData->vertexCount > 0 ? 1 : 0;
        }
    }
    state.counters["face_draws"] = double(draws);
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
    ->ArgsProduct({{1000, 10000}, {1, 0}, {0, 1, 2}})
    ->ArgNames({"blocks", "transparent", "path"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_SmallBesideLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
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
