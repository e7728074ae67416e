#include "BenchTasks.h"
#include "objects/physics/BodyPhysicsBuilder.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/DynamicMotionState.h"
#include "objects/physics/MyCollisionDispatcher.h"
#include "objects/physics/MyConstraintSolverPool.h"
#include "objects/physics/MyDantzigSolver.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/MyMLCPSolver.h"
#include "objects/physics/ParallelFor.h"
#include "objects/physics/PhysicsBase.h"
#include "platform/Concurrency.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

// Time of one 0.025 s physics substep on scenes that players make:
//   Pile1000 / Pile4000: that many loose one-block bodies dropped as a loose lattice onto a slab,
//     where they collapse into one heap (one large island, many pairs).
//   SmallPile/<n>: a pile of n blocks (48 to 384), to see from which size batching pays.
//   Creations20x50: twenty creations of fifty blocks each (one body with fifty box children),
//     dropped side by side onto a slab (twenty islands, few but heavy pairs).
// Each scene first runs 80 untimed substeps (2 s) to let the bodies fall and pile up; then
// every body is kept awake and each iteration times one substep.
//
// Variants, all with the same island solver (MyMLCPSolver) and solver settings:
//   Ours/<n>: PhysicsBase with a scheduler of n workers (0 = all processors). The step runs as
//     a chore of the scheduler, as the physics task does in the game, so exactly n threads work.
//   Unbatched/<n>: the same with every large island on the library's sequential iterations on
//     one thread (no island batched), the path before the batched iterations.
//   Stock: the library's single-threaded world (its dispatcher, its island handling with every
//     island solved on its own) on the same configuration, broadphase and solver, stepped the
//     same way (as a chore of a one-worker scheduler).
// Counters of Ours: the parts of the substep in milliseconds (body loops, near phase, islands).
//
// Settle/<scene>/batched:<0|1>: how the pile comes to rest from the dropped lattice, on all
// processors, with and without the batched iterations: SettleSubstepsLong substeps from the
// lattice, the speeds of every body watched after each (a sleeping body counts as still).
//   settledSubstep: the first substep after which at most one block in a hundred moves faster
//     than RestSpeed (m/s), -1 if none;
//   endMoving: the blocks faster than RestSpeed after the last substep;
//   peakSpeed: the fastest any body moved after the first RestWatchFrom substeps (the fall
//     from the lattice's top row reaches about 7.7 m/s, anything far above is an explosion);
//   endMaxSpeed, endEnergy: the fastest body and the kinetic energy (J) after the last substep;
//   lowestZ: the lowest centre of a block ever (the slab's top is at 0, a resting block's
//     centre at 0.125; below 0 it has sunk into the slab);
//   widest: the farthest any centre ever got from the lattice's vertical axis, horizontally.

namespace {

enum Scene { Pile1000 = 0, Pile4000 = 1, Creations20x50 = 2 };

constexpr float FixedStep = PhysicsBase::FixedStep;
constexpr float BlockHalf = 0.125f;
constexpr int SettleSubsteps = 80;
constexpr int SettleSubstepsLong = 400;
constexpr float RestSpeed = 0.05f;
constexpr int RestWatchFrom = 40;

btTransform pose(float x, float y, float z, float yaw = 0.0f, float tilt = 0.0f) {
    btTransform transform;
    transform.setIdentity();
    transform.setRotation(btQuaternion(yaw, tilt, 0.0f));
    transform.setOrigin(btVector3(x, y, z));
    return transform;
}

// The bodies of a scene, built the way the game builds bodies (compound shapes, motion states,
// the construction values of dynamic bodies).
struct SceneBodies {
    btBoxShape block{btVector3(BlockHalf, BlockHalf, BlockHalf)};
    btBoxShape slabShape{btVector3(60.0f, 60.0f, 1.0f)};
    std::unique_ptr<btRigidBody> slab;
    std::vector<std::shared_ptr<BodyPhysicsProxy>> proxies;

    explicit SceneBodies(Scene scene) {
        slab = std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &slabShape));
        slab->setWorldTransform(pose(0.0f, 0.0f, -1.0f));
        slab->setFriction(2.35f);
        std::mt19937 random(12345);
        std::uniform_real_distribution<float> jitter(-0.04f, 0.04f);
        std::uniform_real_distribution<float> angle(-0.3f, 0.3f);
        int32_t id = 1;
        if (scene == Pile1000 || scene == Pile4000) {
            addLattice(scene == Pile1000 ? 10 : 20, 10);
        } else {
            std::vector<btTransform> children;
            for (int x = 0; x < 5; ++x) {
                for (int y = 0; y < 5; ++y) {
                    for (int z = 0; z < 2; ++z) {
                        children.push_back(pose((x - 2) * 0.25f, (y - 2) * 0.25f, (z - 0.5f) * 0.25f));
                    }
                }
            }
            for (int i = 0; i < 20; ++i) {
                add(id++, pose((i % 5) * 3.0f, (i / 5) * 3.0f, 1.0f, angle(random), angle(random)), children);
            }
        }
    }

    // A smaller pile: side x side blocks in each of the layers.
    SceneBodies(int side, int layers) {
        slab = std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &slabShape));
        slab->setWorldTransform(pose(0.0f, 0.0f, -1.0f));
        slab->setFriction(2.35f);
        addLattice(side, layers);
    }

    void addLattice(int side, int layers) {
        std::mt19937 random(12345);
        std::uniform_real_distribution<float> jitter(-0.04f, 0.04f);
        std::uniform_real_distribution<float> angle(-0.3f, 0.3f);
        int32_t id = 1;
        for (int z = 0; z < layers; ++z) {
            for (int x = 0; x < side; ++x) {
                for (int y = 0; y < side; ++y) {
                    std::vector<btTransform> children{btTransform::getIdentity()};
                    add(id++,
                        pose(x * 0.3f + jitter(random), y * 0.3f + jitter(random), 0.3f + z * 0.3f,
                             angle(random), angle(random)),
                        children);
                }
            }
        }
    }

    void add(int32_t id, const btTransform& transform, const std::vector<btTransform>& children) {
        auto proxy = std::make_shared<BodyPhysicsProxy>(transform);
        auto* compound = new btCompoundShape(true);
        std::vector<btScalar> masses;
        for (const btTransform& child : children) {
            compound->addChildShape(child, &block);
            masses.push_back(1.0f);
        }
        btTransform principal;
        btVector3 inertia;
        compound->calculatePrincipalAxisTransform(masses.data(), principal, inertia);
        auto* shifted = new btCompoundShape(true);
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            shifted->addChildShape(principal.inverse() * compound->getChildTransform(i), &block);
        }
        delete compound;
        proxy->setShape(shifted);
        proxy->setLocalOffset(principal.inverse());
        auto* motionState = new DynamicMotionState(transform * principal, id);
        proxy->setMotionState(motionState);
        const btRigidBody::btRigidBodyConstructionInfo info = BodyPhysicsBuilder::movingBodyInfo(
            static_cast<btScalar>(children.size()), motionState, shifted, inertia);
        auto* body = new btRigidBody(info);
        body->setContactProcessingThreshold(0.02f);
        proxy->setRigidBody(body);
        proxy->setBodyId(id);
        proxy->setDynamic(true);
        proxies.push_back(proxy);
    }

    void keepAwake() {
        for (auto& proxy : proxies) {
            proxy->getRigidBody()->forceActivationState(DISABLE_DEACTIVATION);
        }
    }
};

double msPerSubstep(int64_t nanoseconds, int64_t substeps) {
    return substeps > 0 ? static_cast<double>(nanoseconds) / static_cast<double>(substeps) / 1e6 : 0.0;
}

// A PhysicsBase on `workers` workers holding the scene's slab and bodies; without `batched`, every
// island keeps the library's iterations.
std::shared_ptr<PhysicsBase> worldOf(SceneBodies& bodies, unsigned int workers, bool batched) {
    auto physics = makeAligned<PhysicsBase>();
    physics->initWithWorkers(workers);
    if (!batched) {
        physics->getSolverPool()->setBatchedRows(std::numeric_limits<int>::max());
    }
    physics->addStaticObject(bodies.slab.get());
    for (auto& proxy : bodies.proxies) {
        physics->addBody(proxy);
    }
    return physics;
}

// Lets the scene fall and pile up, then keeps every body awake.
void settle(PhysicsBase& physics, SceneBodies& bodies) {
    runAsTask([&] {
        for (int i = 0; i < SettleSubsteps; ++i) {
            physics.step(FixedStep);
        }
    });
    bodies.keepAwake();
}

// Times one substep per iteration, each as a chore of the scheduler.
void timeSubsteps(benchmark::State& state, PhysicsBase& physics) {
    for (auto _ : state) {
        double seconds = 0.0;
        runAsTask([&] {
            const auto start = std::chrono::steady_clock::now();
            physics.step(FixedStep);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        state.SetIterationTime(seconds);
    }
}

void removeScene(PhysicsBase& physics, SceneBodies& bodies) {
    for (auto& proxy : bodies.proxies) {
        physics.removeBody(proxy);
    }
    physics.removeStaticObject(bodies.slab.get());
    physics.shutdown();
}

void BM_OurWorld(benchmark::State& state) {
    const Scene scene = static_cast<Scene>(state.range(0));
    const unsigned int workers =
        state.range(1) > 0 ? static_cast<unsigned int>(state.range(1)) : Concurrency::GetProcessorCount();
    SceneBodies bodies(scene);
    auto physics = worldOf(bodies, workers, state.range(2) != 0);
    settle(*physics, bodies);

    MyDiscreteDynamicsWorld::StepTimings timings;
    physics->getDynamicsWorld()->setStepTimings(&timings);
    const int64_t doubtedBefore = MyDantzigSolver::getSolvesDoubted();
    const int64_t givenUpBefore = MyDantzigSolver::getSolvesGivenUp();
    timeSubsteps(state, *physics);
    physics->getDynamicsWorld()->setStepTimings(nullptr);

    state.counters["workers"] = workers;
    state.counters["pairs"] = physics->getDynamicsWorld()->getPairCache()->getNumOverlappingPairs();
    state.counters["manifolds"] = physics->getDispatcher()->getNumManifolds();
    state.counters["bodyLoops_ms"] = msPerSubstep(
        timings.predictMotion + timings.predictiveContacts + timings.integrate, timings.substeps);
    state.counters["nearPhase_ms"] = msPerSubstep(timings.nearPhase, timings.substeps);
    state.counters["islands_ms"] = msPerSubstep(timings.islands, timings.substeps);
    state.counters["aabbBroad_ms"] = msPerSubstep(timings.updateAabbs + timings.broadphase, timings.substeps);
    state.counters["sequentialSolves"] = static_cast<double>(physics->getSolverPool()->getSequentialSolves());
    state.counters["batchedSolves"] = static_cast<double>(physics->getSolverPool()->getBatchedSolves());
    // Mixed solves that islands solved at the same time may have disturbed: tries doubted, and
    // solves given up (the island fell back to the sequential iterations), per substep.
    state.counters["solvesDoubted"] =
        benchmark::Counter(static_cast<double>(MyDantzigSolver::getSolvesDoubted() - doubtedBefore),
                           benchmark::Counter::kAvgIterations);
    state.counters["solvesGivenUp"] =
        benchmark::Counter(static_cast<double>(MyDantzigSolver::getSolvesGivenUp() - givenUpBefore),
                           benchmark::Counter::kAvgIterations);
    removeScene(*physics, bodies);
}

void BM_StockWorld(benchmark::State& state) {
    const Scene scene = static_cast<Scene>(state.range(0));
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = PhysicsBase::PoolSize;
    info.m_defaultMaxCollisionAlgorithmPoolSize = PhysicsBase::PoolSize;
    btDefaultCollisionConfiguration configuration(info);
    btCollisionDispatcher dispatcher(&configuration);
    dispatcher.setDispatcherFlags(PhysicsBase::DispatcherFlags);
    btDbvtBroadphase broadphase;
    MyMLCPSolver solver;
    solver.setBatchedRows(std::numeric_limits<int>::max()); // the library's iterations on one thread
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0.0f, 0.0f, -10.0f));
    btContactSolverInfo& solverInfo = world.getSolverInfo();
    solverInfo.m_numIterations = 10;
    solverInfo.m_erp = 0.2f;
    solverInfo.m_erp2 = 0.1f;
    solverInfo.m_globalCfm = 0.005f;
    solverInfo.m_splitImpulse = 0;
    solverInfo.m_solverMode = SOLVER_SIMD;
    solverInfo.m_minimumSolverBatchSize = 1; // every island on its own, as in our world

    SceneBodies bodies(scene);
    world.addRigidBody(bodies.slab.get());
    for (auto& proxy : bodies.proxies) {
        world.addRigidBody(proxy->getRigidBody());
    }
    for (int i = 0; i < SettleSubsteps; ++i) {
        world.stepSimulation(FixedStep, PhysicsBase::MaxSubSteps, FixedStep);
    }
    bodies.keepAwake();
    configureScheduler(1);
    for (auto _ : state) {
        double seconds = 0.0;
        runAsTask([&] {
            const auto start = std::chrono::steady_clock::now();
            world.stepSimulation(FixedStep, PhysicsBase::MaxSubSteps, FixedStep);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        state.SetIterationTime(seconds);
    }
    state.counters["pairs"] = world.getPairCache()->getNumOverlappingPairs();
    state.counters["manifolds"] = dispatcher.getNumManifolds();
    state.counters["sequentialSolves"] = static_cast<double>(solver.getSequentialSolves());

    for (auto& proxy : bodies.proxies) {
        world.removeRigidBody(proxy->getRigidBody());
    }
    world.removeRigidBody(bodies.slab.get());
}

void BM_PileSettle(benchmark::State& state) {
    const Scene scene = static_cast<Scene>(state.range(0));
    const bool batched = state.range(1) != 0;
    const float lattice = scene == Pile1000 ? 9 * 0.3f : 19 * 0.3f;
    for (auto _ : state) {
        SceneBodies bodies(scene);
        auto physics = worldOf(bodies, Concurrency::GetProcessorCount(), batched);
        int settledSubstep = -1;
        int endMoving = 0;
        float peakSpeed = 0.0f;
        float endMaxSpeed = 0.0f;
        double endEnergy = 0.0;
        float lowestZ = std::numeric_limits<float>::max();
        float widest = 0.0f;
        double seconds = 0.0;
        runAsTask([&] {
            for (int substep = 1; substep <= SettleSubstepsLong; ++substep) {
                const auto start = std::chrono::steady_clock::now();
                physics->step(FixedStep);
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                float maxSpeed = 0.0f;
                double energy = 0.0;
                int moving = 0;
                for (auto& proxy : bodies.proxies) {
                    const btRigidBody* body = proxy->getRigidBody();
                    const btVector3& origin = body->getWorldTransform().getOrigin();
                    lowestZ = std::min(lowestZ, origin.z());
                    widest = std::max(widest, std::hypot(origin.x() - lattice / 2, origin.y() - lattice / 2));
                    if (!body->isActive()) {
                        continue;
                    }
                    const float speed = body->getLinearVelocity().length();
                    maxSpeed = std::max(maxSpeed, speed);
                    moving += speed > RestSpeed ? 1 : 0;
                    energy += 0.5 / body->getInvMass() * body->getLinearVelocity().length2();
                }
                if (substep > RestWatchFrom) {
                    peakSpeed = std::max(peakSpeed, maxSpeed);
                }
                if (settledSubstep < 0 && moving * 100 <= static_cast<int>(bodies.proxies.size())) {
                    settledSubstep = substep;
                }
                endMoving = moving;
                endMaxSpeed = maxSpeed;
                endEnergy = energy;
            }
        });
        state.SetIterationTime(seconds);
        state.counters["settledSubstep"] = settledSubstep;
        state.counters["endMoving"] = endMoving;
        state.counters["peakSpeed"] = peakSpeed;
        state.counters["endMaxSpeed"] = endMaxSpeed;
        state.counters["endEnergy"] = endEnergy;
        state.counters["lowestZ"] = lowestZ;
        state.counters["widest"] = widest;
        state.counters["batchedSolves"] = static_cast<double>(physics->getSolverPool()->getBatchedSolves());
        removeScene(*physics, bodies);
    }
}

// Where batching starts to pay: a small pile on all processors with and without the batched
// iterations; counters: the contact points of the pile (about half its estimated rows) and the
// islands batched per substep.
void BM_SmallPile(benchmark::State& state) {
    SceneBodies bodies(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto physics = worldOf(bodies, Concurrency::GetProcessorCount(), state.range(2) != 0);
    settle(*physics, bodies);
    const int64_t batchedBefore = physics->getSolverPool()->getBatchedSolves();
    timeSubsteps(state, *physics);
    int contacts = 0;
    for (int i = 0; i < physics->getDispatcher()->getNumManifolds(); ++i) {
        contacts += physics->getDispatcher()->getManifoldByIndexInternal(i)->getNumContacts();
    }
    state.counters["contacts"] = contacts;
    state.counters["batchedSolves"] =
        benchmark::Counter(static_cast<double>(physics->getSolverPool()->getBatchedSolves() - batchedBefore),
                           benchmark::Counter::kAvgIterations);
    removeScene(*physics, bodies);
}

const char* sceneName(int scene) {
    switch (scene) {
    case Pile1000:
        return "Pile1000";
    case Pile4000:
        return "Pile4000";
    default:
        return "Creations20x50";
    }
}

// Making and deleting the physics world's collision set-up: the configuration and the dispatcher
// with room for PhysicsBase::PoolSize manifolds and algorithms. Eager: the configuration's own
// pools of that size, whose free lists are written through at construction (the path before
// the dispatcher kept pools of its own). Lazy: as PhysicsBase makes it, a configuration with
// one-entry pools and the dispatcher's pools made as they are used. World: PhysicsBase's whole
// initWithWorkers and shutdown.
void BM_CollisionSetUp(benchmark::State& state) {
    const int variant = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (variant == 2) {
            auto physics = makeAligned<PhysicsBase>();
            physics->initWithWorkers(Concurrency::GetProcessorCount());
            physics->shutdown();
            continue;
        }
        const int configurationPool = variant == 0 ? PhysicsBase::PoolSize : 1;
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = configurationPool;
        info.m_defaultMaxCollisionAlgorithmPoolSize = configurationPool;
        info.m_useEpaPenetrationAlgorithm = 1;
        btDefaultCollisionConfiguration configuration(info);
        std::unique_ptr<MyCollisionDispatcher> dispatcher(
            variant == 0 ? new MyCollisionDispatcher(&configuration, 1)
                         : new MyCollisionDispatcher(&configuration, PhysicsBase::PoolSize));
        benchmark::DoNotOptimize(dispatcher.get());
    }
}
BENCHMARK(BM_CollisionSetUp)
    ->ArgName("eager0_lazy1_world2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

int registerAll() {
    for (int scene : {Pile1000, Pile4000, Creations20x50}) {
        const int iterations = scene == Pile4000 ? 60 : 200;
        for (int batched : {0, 1}) {
            if (batched == 0 && scene == Creations20x50) {
                continue; // no island of a creation is large enough to be batched
            }
            for (int workers : {1, 2, 0}) {
                benchmark::RegisterBenchmark(
                    (std::string(batched != 0 ? "Ours/" : "Unbatched/") + sceneName(scene) +
                     "/workers:" + (workers == 0 ? std::string("all") : std::to_string(workers)))
                        .c_str(),
                    BM_OurWorld)
                    ->Args({scene, workers, batched})
                    ->Iterations(iterations)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
        benchmark::RegisterBenchmark((std::string("Stock/") + sceneName(scene)).c_str(), BM_StockWorld)
            ->Args({scene})
            ->Iterations(iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto& [side, layers] : {std::pair{4, 3}, std::pair{5, 4}, std::pair{6, 5}, std::pair{8, 6}}) {
        for (int batched : {0, 1}) {
            benchmark::RegisterBenchmark((std::string("SmallPile/") + std::to_string(side * side * layers) +
                                          "/batched:" + std::to_string(batched))
                                             .c_str(),
                                         BM_SmallPile)
                ->Args({side, layers, batched})
                ->Iterations(200)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (int scene : {Pile1000, Pile4000}) {
        for (int batched : {0, 1}) {
            benchmark::RegisterBenchmark(
                (std::string("Settle/") + sceneName(scene) + "/batched:" + std::to_string(batched)).c_str(),
                BM_PileSettle)
                ->Args({scene, batched})
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    return 0;
}

const int registered = registerAll();

} // namespace
