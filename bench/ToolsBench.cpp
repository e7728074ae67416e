// Figures for the build mode's fit on the World task: a part aimed at a face where every place
// within reach is blocked runs the placement test for the aimed place and all 49 offsets, each a
// walk over every part of the body. Beside it, one placement test alone. Then the weld tool's
// fit of a carried creation and its penetration test. Last the connect tool's frame over a
// creation of 1,000 bearings and 1,000 interactive parts beside an empty one: the picks of the
// World and physics tasks, and the main thread's rebuild of every marker into a recording sink.
#include "BrasswickPaths.h"
#include "objects/database/ShapeManager.h"
#include "objects/model/ChildShape.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/GOMBase.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/Physics.h"
#include "parts/engines/ElectricMotor.h"
#include "tools/ConnectMarkerSink.h"
#include "tools/ConnectTool.h"
#include "tools/Construction.h"
#include "tools/ToolWorld.h"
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

// Keeps every marker record, as the batches would before their build.
class CountingMarkerSink : public ConnectMarkerSink {
public:
    int32_t slotOf(int32_t bodyId) const override { return 7 + bodyId; }
    void clear() override {
        bearings.clear();
        billboards.clear();
        lines.clear();
    }
    void addBearing(const Bearing& bearing) override { bearings.push_back(bearing); }
    void addController(const Billboard& marker) override { billboards.push_back(marker); }
    void addNumber(const Billboard& number) override { billboards.push_back(number); }
    void addLine(const Line& line) override { lines.push_back(line); }
    void show() override {}
    void hide() override { clear(); }

    std::vector<Bearing> bearings;
    std::vector<Billboard> billboards;
    std::vector<Line> lines;
};

// n engines and n bearings, each on its own body of one creation, engine i driving bearing i,
// with the connect tool in hand aiming at the middle engine.
struct ConnectWorld : tooltest::ToolWorld {
    explicit ConnectWorld(int n) {
        std::vector<std::shared_ptr<RigidBody>> bodies;
        std::vector<std::shared_ptr<ElectricMotor>> motors;
        for (int i = 0; i < n; ++i) {
            const float x = float(i % 32) * 2.0f;
            const float y = float(i / 32) * 2.0f;
            const int32_t motorId = 1 + 2 * i;
            const std::shared_ptr<RigidBody> motorBody = addBody(motorId, tooltest::at(x, y, 1.0f));
            const std::shared_ptr<ChildShape> motorPart = addBlock(motorBody, motorId, Vec3i(0, 0, 0));
            auto motor = makeAligned<ElectricMotor>();
            motor->setAuthoritative(true);
            motor->setChildShapeId(motorId);
            motor->init(motor);
            motorPart->setController(motor);
            registry->addController(motor);
            const int32_t jointId = motorId + 1;
            const std::shared_ptr<RigidBody> jointBody = addBody(jointId, tooltest::at(x + 1.0f, y, 1.0f));
            const std::shared_ptr<ChildShape> jointPart = addBlock(jointBody, jointId, Vec3i(0, 0, 0));
            motor->connectJoint(addBearing(jointId, jointPart, Vec3i(0, 0, 1)));
            bodies.push_back(motorBody);
            bodies.push_back(jointBody);
            motors.push_back(motor);
        }
        synchronize();
        for (const auto& body : bodies) {
            body->setConnectedGroup(7);
        }
        tool.createGraphics();
        tool.setMarkerSink(sink);
        if (!motors.empty()) {
            const std::shared_ptr<ElectricMotor>& middle = motors[motors.size() / 2];
            const std::shared_ptr<ChildShape> part = middle->getShape();
            const btVector3 point = part->getBody()->getTransform() * part->getLocalTransform().getOrigin();
            aimHit.from = point + btVector3(0.0f, -3.0f, 0.0f);
            aimHit.to = aimHit.from + btVector3(0.0f, 7.5f, 0.0f);
        }
    }
    ~ConnectWorld() {
        tool.destroyGraphics();
        for (const auto& [id, part] : registry->getChildShapes()) {
            if (part->getController()) {
                part->removeController();
            }
        }
    }
    // The tool's part of a frame on the World and physics tasks, and the hand-over.
    void taskFrame() {
        const int32_t none = 0;
        tool.preUse(0.016f);
        tool.use(&none, &none, &aimHit, 0.016f);
        tool.prePhysics(0.016f);
        tool.synchronize();
    }

    ConnectTool tool;
    std::shared_ptr<CountingMarkerSink> sink = std::make_shared<CountingMarkerSink>();
    AimHit aimHit;
};

// The World task's lists and the physics task's picks over every marker point.
void BM_ConnectToolPicks(benchmark::State& state) {
    ConnectWorld world(static_cast<int>(state.range(0)));
    world.taskFrame();
    for (auto _ : state) {
        world.taskFrame();
    }
    if (state.range(0) > 0 && world.tool.getBack().aimedController <= 0) {
        state.SkipWithError("the middle engine was not aimed at");
    }
    state.SetLabel(std::to_string(world.tool.getBack().shownJoints.size()) + " bearings, " +
                   std::to_string(world.tool.getBack().shownControllers.size()) + " parts");
}
BENCHMARK(BM_ConnectToolPicks)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The main thread's rebuild of every marker, link and number from the handed-over state.
void BM_ConnectMarkerRebuild(benchmark::State& state) {
    ConnectWorld world(static_cast<int>(state.range(0)));
    world.taskFrame();
    world.taskFrame();
    for (auto _ : state) {
        world.tool.updateCurrent(0.016f);
    }
    state.SetLabel(std::to_string(world.sink->bearings.size()) + " bearings, " +
                   std::to_string(world.sink->billboards.size()) + " billboards, " +
                   std::to_string(world.sink->lines.size()) + " lines");
}
BENCHMARK(BM_ConnectMarkerRebuild)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
