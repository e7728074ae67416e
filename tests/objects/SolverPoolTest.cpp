/*
 * Tests how physics work is shared out: solvers taken from a pool, simulation islands run in
 * parallel, and contact manifolds taken from pools of fixed capacity. Most dispatch tests replace
 * solveGroup() with a version that records who was solved, where and when, then hand islands to
 * parallelIslandDispatch() and read the records once it returns. Later tests build a small world
 * from the same dispatcher, solver pool and world classes and step it under load. Islands, worlds
 * and constraints hold plain pointers, so the objects behind them must outlive their use. The
 * thread setup is chosen with configureScheduler() before the parallel work starts.
 */
#include "PhysicsTestSupport.h"

#include "objects/physics/MyCollisionDispatcher.h"
#include "objects/physics/MyConstraintSolverPool.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/MyIslandManager.h"
#include "objects/physics/ParallelFor.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>
#include <LinearMath/btPoolAllocator.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace phystest;

TEST(SolverPoolTest, HandsOutTheFirstFreeSolver) {
    MyConstraintSolverPool pool(3);
    ASSERT_EQ(pool.getSolverCount(), 3);
    EXPECT_EQ(pool.getSolverType(), BT_MLCP_SOLVER);
    MyConstraintSolverPool::Entry* first = pool.getFreeSolver();
    MyConstraintSolverPool::Entry* second = pool.getFreeSolver();
    EXPECT_EQ(first, &pool.getEntry(0));
    EXPECT_EQ(second, &pool.getEntry(1));
    pool.releaseSolver(first);
    // Entry 1 is still busy, so the search starts again at the front and finds the entry just
    // returned. The check itself takes that solver, hence the release on the next line.
    EXPECT_EQ(pool.getFreeSolver(), &pool.getEntry(0));
    pool.releaseSolver(&pool.getEntry(0));
    pool.releaseSolver(second);
    // With entries of 128 bytes aligned to 128, no two solvers share a 128-byte block, so threads
    // working on neighbouring entries do not write to the same cache line.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&pool.getEntry(1)) % 128, 0u);
    EXPECT_EQ(sizeof(MyConstraintSolverPool::Entry), 128u);
}

TEST(SolverPoolTest, WaitsForASolverWhenAllAreBusy) {
    MyConstraintSolverPool pool(2);
    MyConstraintSolverPool::Entry* a = pool.getFreeSolver();
    MyConstraintSolverPool::Entry* b = pool.getFreeSolver();
    std::atomic<MyConstraintSolverPool::Entry*> got{nullptr};
    std::atomic<bool> asking{false};
    // The main thread holds both solvers at this point, so getFreeSolver() can return in the
    // waiter only after the release further down.
    std::thread waiter([&] {
        asking.store(true);
        got.store(pool.getFreeSolver());
    });
    // The waiter is asking (a loaded machine may start it late); it waits there while both
    // solvers are busy.
    while (!asking.load()) {
        std::this_thread::yield();
    }
    // The pause gives a wrong early return time to show up. On a slow machine the check may see
    // less, but it cannot fail by mistake.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(got.load(), nullptr);
    pool.releaseSolver(b);
    // join() comes before got is read and before the locals captured by reference go away. If the
    // release did not reach the waiter, the test would hang here.
    waiter.join();
    EXPECT_EQ(got.load(), b);
    pool.releaseSolver(a);
    // The waiter took b and this thread gives it back: a solver need not be released by the thread
    // that got it.
    pool.releaseSolver(b);
}

namespace {

// A pool that records which solver each island got and whether two islands were being solved
// at the same moment (each island waits up to two seconds for another to arrive).
class RendezvousPool : public MyConstraintSolverPool {
public:
    using MyConstraintSolverPool::MyConstraintSolverPool;

    // Does no solving. It keeps its solver busy while waiting, so an island arriving meanwhile
    // must be given the other entry.
    btScalar solveGroup(btCollisionObject**, int, btPersistentManifold**, int, btTypedConstraint**, int,
                        const btContactSolverInfo&, btIDebugDraw*, btDispatcher*) override {
        Entry* entry = getFreeSolver();
        {
            // The lock covers the insert alone. Held during the wait below, it would keep the
            // second island from ever being counted.
            std::lock_guard<std::mutex> lock(mutex);
            used.insert(entry);
        }
        inside.fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Spins without sleeping until a second arrival is counted; the deadline keeps a run with
        // no second arrival from blocking forever.
        while (inside.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        }
        if (inside.load() >= 2) {
            metTheOther.store(true);
        }
        releaseSolver(entry);
        return 0.0f;
    }

    // Counts arrivals and is not lowered again, so one pool object serves for one pair of islands.
    std::atomic<int> inside{0};
    std::atomic<bool> metTheOther{false};
    std::mutex mutex;
    // A set, so a solver that is used twice counts once.
    std::set<Entry*> used;
};

} // namespace

TEST(SolverPoolTest, TwoIslandsAreSolvedAtOnceByTwoSolvers) {
    // Two islands can meet only if two threads run them, so the setup is made before the dispatch.
    configureScheduler(2);
    RendezvousPool pool(2);
    btCollisionObject bodyA;
    btCollisionObject bodyB;
    btSimulationIslandManagerMt::Island islandA;
    btSimulationIslandManagerMt::Island islandB;
    islandA.bodyArray.push_back(&bodyA);
    islandA.id = 0;
    islandB.bodyArray.push_back(&bodyB);
    islandB.id = 1;
    btAlignedObjectArray<btSimulationIslandManagerMt::Island*> islands;
    islands.push_back(&islandA);
    islands.push_back(&islandB);
    btContactSolverInfo info;
    // Only the pool and the solver info are filled in. The overridden solveGroup() reads none of
    // its arguments, so the null entries do not matter.
    btSimulationIslandManagerMt::SolverParams params{&pool, nullptr, &info, nullptr, nullptr};

    // The islands, bodies and params live on this stack and the records are read right afterwards,
    // so the call must not return before each island is done.
    parallelIslandDispatch(&islands, params);
    EXPECT_TRUE(pool.metTheOther.load());
    // Solving one island after the other would hand out entry 0 twice and leave a single element
    // here.
    EXPECT_EQ(pool.used.size(), 2u);
}

TEST(SolverPoolTest, ASingleIslandIsSolvedOnTheCallingThread) {
    configureScheduler(2);
    struct ThreadPool : MyConstraintSolverPool {
        using MyConstraintSolverPool::MyConstraintSolverPool;
        btScalar solveGroup(btCollisionObject**, int, btPersistentManifold**, int, btTypedConstraint**, int,
                            const btContactSolverInfo&, btIDebugDraw*, btDispatcher*) override {
            thread = std::this_thread::get_id();
            return 0.0f;
        }
        std::thread::id thread;
    } pool(2);
    btCollisionObject body;
    btSimulationIslandManagerMt::Island island;
    island.bodyArray.push_back(&body);
    btAlignedObjectArray<btSimulationIslandManagerMt::Island*> islands;
    islands.push_back(&island);
    btContactSolverInfo info;
    btSimulationIslandManagerMt::SolverParams params{&pool, nullptr, &info, nullptr, nullptr};
    parallelIslandDispatch(&islands, params);
    // A thread id that was not set differs from that of a running thread, so this also fails if
    // solveGroup() was not called at all.
    EXPECT_EQ(pool.thread, std::this_thread::get_id());
}

TEST(SolverPoolTest, RecognisesIslandsThatTouchAKinematicObject) {
    ShapeStore store;
    auto moving = makeDynamicBox(1, at(0, 0, 1), store.box(btVector3(0.5f, 0.5f, 0.5f)));
    // The last argument makes the platform kinematic; the ground below is static without it and
    // must not count.
    auto platform = makeStaticBox(2, at(0, 0, 0), store.box(btVector3(2, 2, 0.5f)), true);
    auto ground = makeStaticBox(3, at(0, 0, -2), store.box(btVector3(2, 2, 0.5f)), false);
    btPersistentManifold onPlatform(moving->getRigidBody(), platform->getRigidBody(), 0, 0.02f, 0.02f);
    btPersistentManifold onGround(moving->getRigidBody(), ground->getRigidBody(), 0, 0.02f, 0.02f);
    // The kinematic contact is second, so a test that looked at the first manifold alone would
    // miss it. Neither manifold holds contact points: what counts is the bodies they name.
    btPersistentManifold* withPlatform[] = {&onGround, &onPlatform};
    btPersistentManifold* withGround[] = {&onGround};
    EXPECT_TRUE(MyConstraintSolverPool::touchesKinematicObject(withPlatform, 2, nullptr, 0));
    EXPECT_FALSE(MyConstraintSolverPool::touchesKinematicObject(withGround, 1, nullptr, 0));
}

TEST(SolverPoolTest, IslandsOnAKinematicObjectAreSolvedOneAfterAnother) {
    configureScheduler(4);
    ShapeStore store;
    auto platform = makeStaticBox(-3, at(0, 0, 0), store.box(btVector3(5, 5, 0.5f)), true);
    std::vector<std::shared_ptr<BodyPhysicsProxy>> bodies;
    std::vector<std::unique_ptr<btPersistentManifold>> manifolds;
    // The islands array passed to the dispatch holds plain pointers, so owned, bodies and
    // manifolds keep the objects alive until the test ends.
    std::vector<std::unique_ptr<btSimulationIslandManagerMt::Island>> owned;
    btAlignedObjectArray<btSimulationIslandManagerMt::Island*> islands;
    for (int i = 0; i < 8; ++i) {
        bodies.push_back(
            makeDynamicBox(i + 1, at(float(i), 0, 1), store.box(btVector3(0.25f, 0.25f, 0.25f))));
        owned.push_back(std::make_unique<btSimulationIslandManagerMt::Island>());
        owned.back()->id = i;
        // Each island has a body of its own, which later identifies it in the list of solved
        // islands.
        owned.back()->bodyArray.push_back(bodies.back()->getRigidBody());
        if (i % 2 == 0) { // islands 0, 2, 4, 6 stand on the platform
            manifolds.push_back(std::make_unique<btPersistentManifold>(
                bodies.back()->getRigidBody(), platform->getRigidBody(), 0, 0.02f, 0.02f));
            owned.back()->manifoldArray.push_back(manifolds.back().get());
        }
        islands.push_back(owned.back().get());
    }

    struct CountingPool : MyConstraintSolverPool {
        using MyConstraintSolverPool::MyConstraintSolverPool;
        btScalar solveGroup(btCollisionObject** bodies, int, btPersistentManifold** manifolds,
                            int numManifolds, btTypedConstraint**, int, const btContactSolverInfo&,
                            btIDebugDraw*, btDispatcher*) override {
            // Islands on the platform raise the counter and the others report 0, so only kinematic
            // islands can move the peak. Two of them overlapping would give 2 and fail the check
            // for 1 at the end.
            const bool kinematic = touchesKinematicObject(manifolds, numManifolds, nullptr, 0);
            const int now = kinematic ? kinematicInside.fetch_add(1) + 1 : 0;
            int seen = peak.load();
            // Raises the peak to now if it is higher. When another thread changes the value first,
            // the exchange reloads seen and the loop compares again, so a larger peak is not
            // overwritten by a smaller one.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            // Keeps each island inside long enough for a wrongly parallel one to overlap with it.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (kinematic) {
                kinematicInside.fetch_sub(1);
            }
            // Islands off the platform may finish on several threads at once, so the shared list
            // needs the lock.
            std::lock_guard<std::mutex> lock(mutex);
            solved.push_back(bodies[0]);
            return 0.0f;
        }
        std::atomic<int> kinematicInside{0};
        std::atomic<int> peak{0};
        std::mutex mutex;
        std::vector<btCollisionObject*> solved;
    } pool(4);
    btContactSolverInfo info;
    btSimulationIslandManagerMt::SolverParams params{&pool, nullptr, &info, nullptr, nullptr};
    parallelIslandDispatch(&islands, params);

    EXPECT_EQ(pool.peak.load(), 1);
    ASSERT_EQ(pool.solved.size(), 8u);
    // Eight entries and eight different bodies together show that each island was solved exactly
    // once: the size alone would accept one solved twice and another left out.
    std::set<btCollisionObject*> distinct(pool.solved.begin(), pool.solved.end());
    EXPECT_EQ(distinct.size(), 8u);
}

namespace {

// A world of our own parts without the physics world's registries, with a small manifold pool.
struct SmallPoolWorld {
    // Builds the parts from the bottom up, since each is handed to the next: the configuration to
    // the dispatcher, then dispatcher, broadphase and solver pool to the world.
    explicit SmallPoolWorld(int manifoldPool) {
        btDefaultCollisionConstructionInfo info;
        // Small on purpose, so a scene can use up the manifold pool with few bodies.
        info.m_defaultMaxPersistentManifoldPoolSize = manifoldPool;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 64;
        configuration = std::make_unique<btDefaultCollisionConfiguration>(info);
        dispatcher.reset(new MyCollisionDispatcher(configuration.get()));
        dispatcher->setDispatcherFlags(PhysicsBase::DispatcherFlags);
        pool = std::make_unique<MyConstraintSolverPool>(2);
        world.reset(
            new MyDiscreteDynamicsWorld(dispatcher.get(), &broadphase, pool.get(), configuration.get()));
        world->setGravity(btVector3(0, 0, -10));
        // Replaces Bullet's default solver flags, so a contact gets one friction direction and
        // warm starting is off.
        world->getSolverInfo().m_solverMode = SOLVER_SIMD;
    }
    // The proxies are declared last and so destroyed first, before the world. Their bodies have to
    // leave the world here, while both still exist. Bodies and constraints that a test adds
    // without a proxy are its own to remove.
    ~SmallPoolWorld() {
        for (auto& proxy : proxies) {
            world->removeRigidBody(proxy->getRigidBody());
        }
    }

    // The order of these members matters: destruction runs from the bottom up, so the world goes
    // before the solver pool, broadphase, dispatcher and configuration it points to.
    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<MyCollisionDispatcher> dispatcher;
    btDbvtBroadphase broadphase;
    std::unique_ptr<MyConstraintSolverPool> pool;
    std::unique_ptr<MyDiscreteDynamicsWorld> world;
    ShapeStore store;
    std::vector<std::shared_ptr<BodyPhysicsProxy>> proxies;
};

} // namespace

namespace {

// Two overlapping boxes for asking the dispatcher for manifolds.
struct TwoBoxes {
    // Neither object enters a world. Both point to the one box, which is declared first and
    // therefore outlives them.
    TwoBoxes() {
        a.setCollisionShape(&box);
        b.setCollisionShape(&box);
    }
    btBoxShape box{btVector3(1, 1, 1)};
    btCollisionObject a;
    btCollisionObject b;
};

} // namespace

TEST(ManifoldPoolTest, AFullPoolFallsBackToAllocatingAndCountsIt) {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 8;
    btDefaultCollisionConfiguration configuration(info);
    std::unique_ptr<MyCollisionDispatcher> dispatcher(new MyCollisionDispatcher(&configuration));
    // With this flag Bullet's own dispatcher returns null once the pool is full. The dispatcher
    // tested here still has to deliver a manifold.
    dispatcher->setDispatcherFlags(btCollisionDispatcher::CD_DISABLE_CONTACTPOOL_DYNAMIC_ALLOCATION);
    TwoBoxes boxes;
    btCollisionObject& a = boxes.a;
    btCollisionObject& b = boxes.b;

    std::vector<btPersistentManifold*> manifolds;
    for (int i = 0; i < 20; ++i) {
        btPersistentManifold* manifold = dispatcher->getNewManifold(&a, &b);
        ASSERT_NE(manifold, nullptr);
        // m_index1a is the manifold's place in the dispatcher's list, so it counts up with each
        // request.
        EXPECT_EQ(manifold->m_index1a, i);
        manifolds.push_back(manifold);
    }
    EXPECT_EQ(dispatcher->getNumManifolds(), 20);
    // 20 requested less the 8 places in the pool leaves 12.
    EXPECT_EQ(dispatcher->getManifoldsAllocatedOutsidePool(), 12);
    EXPECT_EQ(dispatcher->getManifoldPool().getFreeCount(), 0);

    // Release from the middle and the ends: the list stays consistent, pool entries return.
    for (int i : {3, 19, 0, 10, 15}) {
        dispatcher->releaseManifold(manifolds[static_cast<size_t>(i)]);
        // Cleared so that the final loop does not release it a second time.
        manifolds[static_cast<size_t>(i)] = nullptr;
        for (int k = 0; k < dispatcher->getNumManifolds(); ++k) {
            // The list has to stay dense: when one is taken from the middle, the manifold that
            // fills the gap must get the new index.
            EXPECT_EQ(dispatcher->getManifoldByIndexInternal(k)->m_index1a, k);
        }
    }
    for (btPersistentManifold* manifold : manifolds) {
        if (manifold != nullptr) {
            dispatcher->releaseManifold(manifold);
        }
    }
    EXPECT_EQ(dispatcher->getNumManifolds(), 0);
    // Exactly 8 places are free again, so none was lost and no manifold from outside the pool was
    // added to it.
    EXPECT_EQ(dispatcher->getManifoldPool().getFreeCount(), 8);
}

TEST(ManifoldPoolTest, TheDispatchersCapacityNotTheConfigurationsSetsThePools) {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 1;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 1;
    btDefaultCollisionConfiguration configuration(info);
    // The second argument is the capacity and overrides the 1 set in the configuration. In the
    // test above it was left out, and the configuration's 8 applied.
    std::unique_ptr<MyCollisionDispatcher> dispatcher(new MyCollisionDispatcher(&configuration, 8));
    TwoBoxes boxes;
    btCollisionObject& a = boxes.a;
    btCollisionObject& b = boxes.b;

    std::vector<btPersistentManifold*> manifolds;
    for (int i = 0; i < 10; ++i) {
        manifolds.push_back(dispatcher->getNewManifold(&a, &b));
    }
    // 10 requests less the capacity of 8 leaves 2 outside the pool.
    EXPECT_EQ(dispatcher->getManifoldsAllocatedOutsidePool(), 2);
    EXPECT_EQ(dispatcher->getManifoldPool().getUsedCount(), 8);
    for (btPersistentManifold* manifold : manifolds) {
        dispatcher->releaseManifold(manifold);
    }
    EXPECT_EQ(dispatcher->getManifoldPool().getUsedCount(), 0);

    // Algorithms as large as the configuration's largest fit the pool; a larger request (a
    // custom algorithm) goes to the heap and is freed there.
    const LazyPool& algorithms = dispatcher->getAlgorithmPool();
    EXPECT_GE(algorithms.getElementSize(), configuration.getCollisionAlgorithmPool()->getElementSize());
    void* fits =
        dispatcher->allocateCollisionAlgorithm(configuration.getCollisionAlgorithmPool()->getElementSize());
    // Each element has a fixed size, so a request 16 bytes larger cannot be served from the pool
    // even though places are free.
    void* tooLarge = dispatcher->allocateCollisionAlgorithm(algorithms.getElementSize() + 16);
    ASSERT_NE(tooLarge, nullptr);
    EXPECT_TRUE(algorithms.owns(fits));
    EXPECT_FALSE(algorithms.owns(tooLarge));
    // The large block does not count as used. Freeing must therefore ask which side owns the
    // pointer, or the count would go wrong.
    EXPECT_EQ(algorithms.getUsedCount(), 1);
    dispatcher->freeCollisionAlgorithm(tooLarge);
    dispatcher->freeCollisionAlgorithm(fits);
    EXPECT_EQ(algorithms.getUsedCount(), 0);
}

TEST(ManifoldPoolTest, APileUpBeyondThePoolKeepsSteppingInParallel) {
    configureScheduler(4);
    // Declared before the scene and so destroyed after it: the world must not outlive a body it
    // still refers to.
    Terrain ground(btVector3(20, 20, 1), at(0, 0, -1));
    // 16 manifolds are far too few: a 4 x 4 x 4 stack has 144 pairs of blocks with touching faces,
    // and 16 blocks stand on the ground.
    SmallPoolWorld scene(16);
    scene.world->addRigidBody(&ground.body);
    int id = 1;
    for (int z = 0; z < 4; ++z) {
        for (int x = 0; x < 4; ++x) {
            for (int y = 0; y < 4; ++y) {
                // The spacing of 0.5 equals the block size, so neighbours touch without
                // overlapping and the lowest layer, centred at 0.25, has its underside at 0.
                auto proxy = makeDynamicBox(id++, at(x * 0.5f, y * 0.5f, 0.25f + z * 0.5f),
                                            scene.store.box(btVector3(0.25f, 0.25f, 0.25f)));
                scene.world->addRigidBody(proxy->getRigidBody());
                scene.proxies.push_back(proxy);
            }
        }
    }
    for (int i = 0; i < 120; ++i) {
        // The time passed in equals the fixed step, so a call advances one step; 120 calls cover 3
        // seconds.
        scene.world->stepSimulation(0.025f, 1, 0.025f);
    }
    EXPECT_GT(scene.dispatcher->getManifoldsAllocatedOutsidePool(), 0);
    for (auto& proxy : scene.proxies) {
        // The limit of 0.1 below the ground's top allows for slight sinking but not for a block
        // that fell through because its contacts were missing.
        EXPECT_GT(bottomOf(*proxy->getRigidBody()), -0.1f);
    }
    // The 64 touching blocks make one island too large for the mixed solver.
    EXPECT_GT(scene.pool->getSequentialSolves(), 0);
    // The scene's destructor removes only the bodies of its proxies, so the ground is taken out by
    // hand.
    scene.world->removeRigidBody(&ground.body);
}

TEST(MixedSolverTest, SmallIslandsUseTheMixedSolverAndLargeOnesTheIterations) {
    ShapeStore store;
    auto a = makeDynamicBox(1, at(0, 0, 1), store.box(btVector3(0.5f, 0.5f, 0.5f)));
    auto b = makeDynamicBox(2, at(0, 0, 2), store.box(btVector3(0.5f, 0.5f, 0.5f)));
    btPersistentManifold manifold(a->getRigidBody(), b->getRigidBody(), 0, 0.02f, 0.02f);
    btContactSolverInfo info;
    info.m_solverMode = SOLVER_SIMD;
    btPersistentManifold* list[] = {&manifold};
    // A manifold without contact points adds no rows.
    EXPECT_EQ(MyMLCPSolver::estimateRows(list, 1, nullptr, 0, info), 0);
    // Four points fill a Bullet manifold. They lie where the top face of a meets the bottom face
    // of b, with the normal pointing from b down to a and a depth of 0.01.
    for (int i = 0; i < 4; ++i) {
        btManifoldPoint point(btVector3(0.1f * i, 0, 0.5f), btVector3(0.1f * i, 0, -0.5f),
                              btVector3(0, 0, -1), -0.01f);
        manifold.addManifoldPoint(point);
    }
    // Each point needs one row for the normal and one for friction: 4 x 2 = 8. With the second
    // friction direction below it is 4 x 3 = 12.
    EXPECT_EQ(MyMLCPSolver::estimateRows(list, 1, nullptr, 0, info), 8);
    info.m_solverMode = SOLVER_SIMD | SOLVER_USE_2_FRICTION_DIRECTIONS;
    EXPECT_EQ(MyMLCPSolver::estimateRows(list, 1, nullptr, 0, info), 12);

    MyMLCPSolver solver;
    btCollisionObject* bodies[] = {a->getRigidBody(), b->getRigidBody()};
    info.m_solverMode = SOLVER_SIMD;
    info.m_timeStep = 0.025f;
    solver.solveGroup(bodies, 2, list, 1, nullptr, 0, info, nullptr, nullptr);
    // No switch to the iterative solver was counted, so eight rows are within what the mixed
    // solver takes on.
    EXPECT_EQ(solver.getSequentialSolves(), 0);
}

TEST(IslandManagerTest, ConstraintsWithoutAnIslandAreSkipped) {
    configureScheduler(2);
    SmallPoolWorld scene(64);
    auto a = makeStaticBox(1, at(0, 0, 0), scene.store.box(btVector3(1, 1, 1)));
    auto b = makeStaticBox(2, at(3, 0, 0), scene.store.box(btVector3(1, 1, 1)));
    auto c = makeDynamicBox(3, at(6, 0, 0), scene.store.box(btVector3(0.5f, 0.5f, 0.5f)));
    for (const auto& proxy : {a, b, c}) {
        scene.world->addRigidBody(proxy->getRigidBody());
        // The scene shares ownership, so the bodies still exist when its destructor takes them out
        // of the world.
        scene.proxies.push_back(proxy);
    }
    // Added past the physics world's rule: both bodies static (no island), and a dynamic body
    // that has left the world (a stale island id).
    btPoint2PointConstraint betweenStatics(*a->getRigidBody(), *b->getRigidBody(), btVector3(1.5f, 0, 0),
                                           btVector3(-1.5f, 0, 0));
    auto gone = makeDynamicBox(4, at(9, 0, 0), scene.store.box(btVector3(0.5f, 0.5f, 0.5f)));
    // Far above any island number in a world of three bodies, so using the tag as an index without
    // a check would read past the islands.
    gone->getRigidBody()->setIslandTag(1000);
    btPoint2PointConstraint toGone(*b->getRigidBody(), *gone->getRigidBody(), btVector3(1.5f, 0, 0),
                                   btVector3(-1.5f, 0, 0));
    scene.world->addConstraint(&betweenStatics);
    scene.world->addConstraint(&toGone);
    for (int i = 0; i < 5; ++i) {
        scene.world->stepSimulation(0.025f, 1, 0.025f);
    }
    // The free body shows that the step still did its work around the skipped constraints: with
    // gravity of -10 and nothing braking it, five steps take it down by about 0.09.
    EXPECT_LT(c->getRigidBody()->getWorldTransform().getOrigin().z(), 0.0f); // still falling freely
    // The constraints and the body named gone are locals declared after the scene and so destroyed
    // before it. They must leave the world first, or it would keep pointers to dead objects.
    scene.world->removeConstraint(&toGone);
    scene.world->removeConstraint(&betweenStatics);
}
