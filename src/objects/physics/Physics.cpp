/*
 * Runs the game's physics once a frame and answers the aim ray. run calls the pre-physics hook,
 * PhysicsBase::step and the post-physics hook in that order, and synchronize later moves the
 * recorded impacts into the list that getImpacts returns. init builds the dynamics world first and
 * then a second, collision-only world, which run does not step and which rayTestAim searches
 * before the dynamics world.
 */
#include "objects/physics/Physics.h"

#include "app/console/InfoPanelValues.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/ClosestNotMeRayResultCallback.h"
#include "objects/physics/ContactCallbacks.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/WorldSeam.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <chrono>

namespace {
Physics* instance = nullptr;
}

Physics::Physics() {
    instance = this;
    impacts.reserve(MaxImpactsPerFrame);
}

Physics::~Physics() {
    // Once ~PhysicsBase runs, a virtual call no longer reaches this class's shutdown, so the query
    // world has to go here.
    if (queryWorld != nullptr || getDynamicsWorld() != nullptr) {
        shutdown();
    }
    if (instance == this) {
        instance = nullptr;
    }
}

Physics* Physics::getInstance() {
    return instance;
}

void Physics::init() {
    PhysicsBase::init();
    buildQueryWorld();
}

void Physics::initWithWorkers(unsigned int workers) {
    PhysicsBase::initWithWorkers(workers);
    buildQueryWorld();
}

void Physics::buildQueryWorld() {
    gContactProcessedCallback = &contactProcessedCallback;
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = QueryPoolSize;
    info.m_defaultMaxCollisionAlgorithmPoolSize = QueryPoolSize;
    info.m_useEpaPenetrationAlgorithm = 1;
    queryConfiguration = new btDefaultCollisionConfiguration(info);
    queryDispatcher = new btCollisionDispatcher(queryConfiguration);
    queryBroadphase = new btDbvtBroadphase();
    queryWorld = new btCollisionWorld(queryDispatcher, queryBroadphase, queryConfiguration);
}

void Physics::shutdown() {
    {
        const WorldLock lock = lockWorld();
        // The world goes first, since its destructor still takes its objects out of the
        // broadphase; the configuration goes last, since the dispatcher was made from it.
        delete queryWorld;
        queryWorld = nullptr;
        delete queryBroadphase;
        queryBroadphase = nullptr;
        delete queryDispatcher;
        queryDispatcher = nullptr;
        delete queryConfiguration;
        queryConfiguration = nullptr;
    }
    // If some other callback has been installed since, it stays.
    if (gContactProcessedCallback == &contactProcessedCallback) {
        gContactProcessedCallback = nullptr;
    }
    PhysicsBase::shutdown();
}

void Physics::run(float dt) {
    if (worldSeam != nullptr) {
        worldSeam->prePhysics(dt);
    }
    const auto start = std::chrono::steady_clock::now();
    const int steps = step(dt);
    // A frame too short to complete a fixed step leaves the last posted time on the panel.
    if (steps > 0) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        if (InfoPanelValues* panel = InfoPanelValues::getInstance()) {
            panel->setDouble(TimingLabel, static_cast<double>(elapsed.count()) / 1e9 * 1000.0);
        }
    }
    if (worldSeam != nullptr) {
        worldSeam->postPhysics(dt);
    }
}

void Physics::synchronize(float) {
    takeRecordedImpacts(impacts);
}

bool Physics::rayTestAim(const btVector3& start, const btVector3& direction, const btCollisionObject* ignore,
                         AimHit& hit) {
    hit.from = start;
    hit.to = start + direction;
    ClosestNotMeRayResultCallback callback(ignore, hit.from, hit.to);
    const WorldLock lock = lockWorld();
    if (queryWorld != nullptr) {
        queryWorld->rayTest(hit.from, hit.to, callback);
    }
    // The callback carries its closest fraction over from the first test: a pick volume hit at 0.4
    // is replaced by a solid object at 0.3, but not by one at 0.6.
    if (getDynamicsWorld() != nullptr) {
        getDynamicsWorld()->rayTest(hit.from, hit.to, callback);
    }
    return fillAimHit(hit, callback);
}
