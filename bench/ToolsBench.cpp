// Figures for the build mode's fit on the World task: a part aimed at a face where every place
// within reach is blocked runs the placement test for the aimed place and all 49 offsets, each a
// walk over every part of the body. Beside it, one placement test alone. Then the weld tool's
// fit of a carried creation and its penetration test.
#include "objects/database/ShapeManager.h"
#include "objects/model/ChildShape.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/GOMBase.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/Physics.h"
#include "tools/Construction.h"
#include "tools/WeldTool.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

const ItemUuid woodUuid = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
const ItemUuid smallBoxUuid = makeItemUuid("1b0dbc5e-ae5d-4f4d-a5b0-65f6e26f7e77");

// A body of two layers of n x n one-cell blocks (z 0 and z 1), in a registry without physics.
struct BlockedWorld {
    explicit BlockedWorld(int n)
        : database(ShapeManager::Paths::inFolder(std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" /
                                                 "Objects" / "Database")),
          registry(nullptr) {
        database.loadShapeSets();
        registry.initialize();
        body = makeAligned<StaticBody>(btTransform::getIdentity(), 1);
        body->init(body);
        registry.addBody(body);
        int32_t id = 1;
        for (int z = 0; z < 2; ++z) {
            for (int i = 0; i < n * n; ++i) {
                auto part = makeAligned<ChildShape>(Vec3i(i % n, i / n, z), Vec3i(0, 0, 1), Vec3i(1, 0, 0),
                                                    database.createBoxShape(woodUuid, 0, {1, 1, 1}), id++);
                part->setSelf(part);
                registry.addChildShape(part);
                body->addChildShape(part);
            }
        }
        // The aim at the top of a floor block in the middle (as if the upper layer let it through).
        const float middle = 0.25f * float(n / 2) + 0.1f;
        aim.hit = true;
        aim.kind = 1;
        aim.subId = (n / 2) * n + n / 2;
        aim.from = btVector3(middle, middle, 3.0f);
        aim.to = btVector3(middle, middle, -4.5f);
        aim.hitPoint = aim.hitPointLocal = btVector3(middle, middle, 0.25f);
        aim.hitNormal = aim.hitNormalLocal = btVector3(0, 0, 1);
    }

    ShapeManager database;
    GOMBase registry;
    std::shared_ptr<RigidBody> body;
    AimHit aim;
};

void BM_ConstructionUpdateAtABlockedFace(benchmark::State& state) {
    BlockedWorld world(static_cast<int>(state.range(0)));
    Construction mode;
    mode.setSelectedItem(smallBoxUuid);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mode.update(0, world.aim));
    }
    if (mode.isFitOk()) {
        state.SkipWithError("the face was not blocked");
    }
    state.SetLabel(std::to_string(world.body->getChildShapeCount()) + " parts");
}
BENCHMARK(BM_ConstructionUpdateAtABlockedFace)->Arg(22)->Arg(71)->Unit(benchmark::kMicrosecond);

void BM_OnePlacementTest(benchmark::State& state) {
    BlockedWorld world(static_cast<int>(state.range(0)));
    const int n = static_cast<int>(state.range(0));
    const ChildShape candidate(Vec3i(n / 2, n / 2, 1), Vec3i(0, 0, 1), Vec3i(1, 0, 0),
                               world.database.createShape(smallBoxUuid, 0), 0);
    const std::shared_ptr<ChildShape> aimed =
        world.body->getChildShape(static_cast<uint32_t>(world.aim.subId));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            world.body->testPartPlacement(candidate, Vec3i(n / 2, n / 2, 1), 1, 2, aimed, nullptr));
    }
    state.SetLabel(std::to_string(world.body->getChildShapeCount()) + " parts");
}
BENCHMARK(BM_OnePlacementTest)->Arg(22)->Arg(71)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The weld tool's fit on the World task and its penetration test on the physics task: a loose
// creation of one-cell blocks (w x w x h, body 3) taken at its bottom and carried onto the top
// of a static slab of one-cell blocks (s x s x 2, body 7, top at world z = 0), with the physics
// world built for both.
struct WeldWorld {
    WeldWorld(int carriedWidth, int carriedHeight, int slabWidth)
        : database(ShapeManager::Paths::inFolder(std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" /
                                                 "Objects" / "Database")),
          physics(makeAligned<Physics>()) {
        database.loadShapeSets();
        physics->initWithWorkers(1);
        registry = std::make_unique<GOMBase>(physics);
        registry->initialize();
        int32_t id = 1;
        carried = makeAligned<DynamicBody>(
            btTransform(btQuaternion::getIdentity(), btVector3(20.0f, 0.0f, 1.0f)), 3);
        carried->init(carried);
        registry->addBody(carried);
        for (int z = 0; z < carriedHeight; ++z) {
            for (int i = 0; i < carriedWidth * carriedWidth; ++i) {
                add(carried, Vec3i(i % carriedWidth, i / carriedWidth, z), id++);
            }
        }
        slab = makeAligned<StaticBody>(btTransform::getIdentity(), 7);
        slab->init(slab);
        registry->addBody(slab);
        for (int z = -2; z < 0; ++z) {
            for (int i = 0; i < slabWidth * slabWidth; ++i) {
                add(slab, Vec3i(i % slabWidth - slabWidth / 2, i / slabWidth - slabWidth / 2, z), id++);
            }
        }
        registry->synchronizedUpdate(0.016f);
        grabbed = carried->getChildShape(0);
        // The top block under the aimed point, cell (0, 0, -1).
        aimed = slab->getChildShape(
            static_cast<uint32_t>(slabWidth * slabWidth + (slabWidth / 2) * slabWidth + slabWidth / 2));
    }
    ~WeldWorld() {
        for (const auto& [bodyId, proxy] : PhysicsBase::BodyMap(physics->getBodies())) {
            physics->removeBody(proxy);
        }
        registry.reset();
        physics->shutdown();
    }
    void add(const std::shared_ptr<RigidBody>& body, const Vec3i& cell, int32_t id) {
        auto part = makeAligned<ChildShape>(cell, Vec3i(0, 0, 1), Vec3i(1, 0, 0),
                                            database.createBoxShape(woodUuid, 0, {1, 1, 1}), id);
        part->setSelf(part);
        registry->addChildShape(part);
        body->addChildShape(part);
    }
    // Takes the carried creation at the bottom of its first block; false when the hold fails.
    bool hold(WeldTool& tool) const {
        return tool.collectCreation(carried) && (tool.computePickedBounds(), true) &&
               tool.beginPlacement(btVector3(0.05f, 0.05f, 0.0f), {0, 0, -1}, carried, grabbed, nullptr) &&
               tool.collectTargetCreation(slab);
    }
    // The aimed point on the slab's top (world and slab grid alike).
    static btVector3 aimPoint() { return btVector3(0.05f, 0.05f, 0.0f); }

    ShapeManager database;
    std::shared_ptr<Physics> physics;
    std::unique_ptr<GOMBase> registry;
    std::shared_ptr<RigidBody> carried;
    std::shared_ptr<RigidBody> slab;
    std::shared_ptr<ChildShape> grabbed;
    std::shared_ptr<ChildShape> aimed;
};

// fitCreation of a 500-part creation (10 x 10 x 5) onto a 5,000-part slab (50 x 50 x 2): the
// placement, the overlap test with its body-pair pre-test and the seam points.
void BM_WeldFitCreation(benchmark::State& state) {
    WeldWorld world(10, 5, 50);
    WeldTool tool;
    if (!world.hold(tool)) {
        state.SkipWithError("no hold");
        return;
    }
    bool fits = false;
    for (auto _ : state) {
        fits = tool.fitCreation({0, 0, 1}, WeldWorld::aimPoint(), world.slab, world.aimed, nullptr);
        benchmark::DoNotOptimize(fits);
    }
    if (!fits) {
        state.SkipWithError("the creation did not fit");
    }
    state.SetLabel(std::to_string(world.carried->getChildShapeCount()) + " onto " +
                   std::to_string(world.slab->getChildShapeCount()) + " parts");
}
BENCHMARK(BM_WeldFitCreation)->Unit(benchmark::kMicrosecond);

// The overlap test of that fit alone, with (1) and without (0) the body-pair pre-test.
void BM_WeldOverlapTest(benchmark::State& state) {
    WeldWorld world(10, 5, 50);
    WeldTool tool;
    if (!world.hold(tool) ||
        !tool.fitCreation({0, 0, 1}, WeldWorld::aimPoint(), world.slab, world.aimed, nullptr)) {
        state.SkipWithError("no fit");
        return;
    }
    const btTransform placement = tool.getWorkingState().placement;
    const bool pairTest = state.range(0) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tool.transformShapesToTarget(placement, world.slab->getTransform(), nullptr, pairTest));
    }
    state.SetLabel(pairTest ? "with the body-pair pre-test" : "without the body-pair pre-test");
}
BENCHMARK(BM_WeldOverlapTest)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The physics task's penetration test of every carried part, for 100 (10 x 10 x 1) and 1,000
// (10 x 10 x 10) carried parts held free above the slab: one world query per part.
void BM_WeldPenetrationTest(benchmark::State& state) {
    WeldWorld world(10, static_cast<int>(state.range(0)) / 100, 20);
    WeldTool tool;
    // As the player does it: aim at the creation's top, press, aim at the slab's top.
    const auto frame = [&](int32_t create, float x, float y) {
        AimHit aim;
        world.physics->rayTestAim(btVector3(x, y, 5.0f), btVector3(0.0f, 0.0f, -7.5f), nullptr, aim);
        const int32_t attack = 0;
        tool.use(&attack, &create, &aim, 0.02f);
        tool.synchronize();
    };
    frame(0, 20.6f, 0.6f);
    frame(1, 20.6f, 0.6f);
    frame(0, 0.05f, 0.05f);
    if (tool.getShownState().mode != WeldToolState::ModeCarrying || !tool.getShownState().fitOk) {
        state.SkipWithError("not carried to a fit");
        return;
    }
    for (auto _ : state) {
        tool.prePhysics(0.02f);
    }
    tool.synchronize();
    if (!tool.isWorldFree()) {
        state.SkipWithError("the carried creation met the world");
    }
    state.SetLabel(std::to_string(world.carried->getChildShapeCount()) + " carried parts");
}
BENCHMARK(BM_WeldPenetrationTest)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
