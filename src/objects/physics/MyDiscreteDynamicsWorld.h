#pragma once

#include "objects/physics/SpinLock.h"

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btSimulationIslandManagerMt.h>

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

class MyIslandManager;

// The dynamics world of the game. Each substep runs the expensive loops in parallel on the
// current scheduler (Concurrency): velocity prediction, predictive contacts and transform
// integration over the moving bodies (chunks of BodyGrain bodies), the near phase over the
// overlapping pairs (MyCollisionDispatcher) and the solving of the islands (one island per
// chunk, each island on a free solver of the pool). The rest of the substep (broadphase,
// island building, actions, activation states, motion states) runs on the calling thread.
//
// A substep: pre-tick callback; predictUnconstraintMotion (parallel); release of the previous
// predictive manifolds; createPredictiveContacts (parallel); collision detection with the near
// phase in parallel; island building; islands solved in parallel; integrateTransforms
// (parallel); actions and activation states.
//
// The constraint solver given to the constructor must be a MyConstraintSolverPool (or any
// solver whose solveGroup may run on several threads at once). The broadphase should be a
// btDbvtBroadphase: the world's own sweeps then walk its trees with a stack per thread.
class MyDiscreteDynamicsWorld : public btDiscreteDynamicsWorld {
public:
    // Time spent in each part of the substeps, in nanoseconds, summed over the substeps since
    // the figures were attached (see setStepTimings). For benchmarks.
    struct StepTimings {
        int64_t substeps = 0;
        int64_t total = 0;
        int64_t predictMotion = 0;
        int64_t predictiveContacts = 0;
        int64_t updateAabbs = 0;
        int64_t broadphase = 0;
        int64_t nearPhase = 0;
        int64_t islands = 0; // island building and solving
        int64_t integrate = 0;
    };

    // The predictive-manifold lock wants a cache line of its own.
    static void* operator new(std::size_t size);
    static void operator delete(void* p);
    static void* operator new(std::size_t, void* where) { return where; }
    static void operator delete(void*, void*) {}
    static void* operator new[](std::size_t) = delete;
    static void operator delete[](void*) = delete;

    MyDiscreteDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                            btConstraintSolver* solver, btCollisionConfiguration* configuration);
    ~MyDiscreteDynamicsWorld() override;

    MyIslandManager* getIslandManager() const;

    // Adds a static body that keeps its place and its shape for as long as it is in the world
    // (the ground's tiles and what grows on them). Its bounding box is made once, by the next
    // substep; the substeps' walks over the object list for bounding boxes and kinematic
    // states pass it by from then on, so that thousands of tiles cost them nothing. Anything
    // else added is
    // watched: a static object the game may move or reshape, a kinematic or a moving body.
    void addFixedBody(btRigidBody* body);
    void addCollisionObject(btCollisionObject* object, int group = btBroadphaseProxy::StaticFilter,
                            int mask = btBroadphaseProxy::AllFilter ^
                                       btBroadphaseProxy::StaticFilter) override;
    void removeRigidBody(btRigidBody* body) override;
    void removeCollisionObject(btCollisionObject* object) override;
    // The places in the object list of the watched objects (all but the fixed ones), in the
    // list's order.
    const std::vector<int>& getWatchedPlaces() const { return watchedPlaces; }

    // Builds the islands and hands them to the island manager's dispatch function, with the
    // constraint solver (the pool) as the solver of every island.
    void solveConstraints(btContactSolverInfo& solverInfo) override;
    // The library's order (bounding boxes, broadphase, near phase), timed when figures are
    // attached.
    void performDiscreteCollisionDetection() override;
    // The bounding boxes of moving bodies every substep; of any other object (static, sleeping,
    // a ghost) only when what its box is made from changed since the last time: its transforms,
    // its shape (the shape, a compound's revision, the margin); of a fixed body never. The
    // library would recompute every static tile of the ground in every substep.
    void updateAabbs() override;

    // A convex sweep like convexSweepTest, safe on several threads at once: the broadphase
    // trees are walked with a stack of the calling thread (the library's sweep shares one
    // stack in the broadphase). The world must not change while it runs.
    void convexSweepTestLocal(const btConvexShape* castShape, const btTransform& from, const btTransform& to,
                              ConvexResultCallback& callback, btScalar allowedPenetration = 0.0f) const;

    // The ranged passes of the body loops; each may run on several disjoint ranges at once.
    // Predictive contacts: for moving bodies with continuous collision on, a sphere sweep along
    // the predicted motion; a hit adds a predictive manifold (made and listed under the
    // world's predictive-manifold lock).
    void createPredictiveContactsRange(btRigidBody** bodies, int count, btScalar timeStep);
    // Transform integration of active moving bodies, with the motion clamped at the first hit
    // for bodies with continuous collision on. A body whose velocities or next pose are no
    // longer finite (a solve that blew up) is not moved: it stays where it stands, at rest, and
    // is listed for takeStoppedBodies.
    void integrateTransformsRange(btRigidBody** bodies, int count, btScalar timeStep);
    // The body ids (0 for a body without a proxy) that integration stopped for motion that was
    // no longer finite since the last call, each once, in no fixed order; empties the list.
    std::vector<int32_t> takeStoppedBodies();

    // Attaches (or with null detaches) the figures that the substeps add their times to. Only
    // while the world does not step.
    void setStepTimings(StepTimings* timings) { stepTimings = timings; }

    // ---- loop bodies ----
    class UpdaterUnconstrainedMotion {
    public:
        UpdaterUnconstrainedMotion(btScalar timeStep, btRigidBody** bodies)
            : timeStep(timeStep), bodies(bodies) {}
        void operator()(int begin, int end) const;

    private:
        btScalar timeStep;
        btRigidBody** bodies;
    };

    class UpdaterCreatePredictiveContacts {
    public:
        UpdaterCreatePredictiveContacts(btScalar timeStep, btRigidBody** bodies,
                                        MyDiscreteDynamicsWorld* world)
            : timeStep(timeStep), bodies(bodies), world(world) {}
        void operator()(int begin, int end) const;

    private:
        btScalar timeStep;
        btRigidBody** bodies;
        MyDiscreteDynamicsWorld* world;
    };

    class UpdaterIntegrateTransforms {
    public:
        UpdaterIntegrateTransforms(btScalar timeStep, btRigidBody** bodies, MyDiscreteDynamicsWorld* world)
            : timeStep(timeStep), bodies(bodies), world(world) {}
        void operator()(int begin, int end) const;

    private:
        btScalar timeStep;
        btRigidBody** bodies;
        MyDiscreteDynamicsWorld* world;
    };

    class UpdateIslandDispatcher {
    public:
        // The last kinematicCount islands touch kinematic objects: chunk 0 solves them all, the
        // other chunks one island each.
        UpdateIslandDispatcher(btAlignedObjectArray<btSimulationIslandManagerMt::Island*>* islands,
                               const btSimulationIslandManagerMt::SolverParams* params,
                               int kinematicCount = 0)
            : islands(islands), params(params), kinematicCount(kinematicCount) {}
        void operator()(int begin, int end) const;

    private:
        btAlignedObjectArray<btSimulationIslandManagerMt::Island*>* islands;
        const btSimulationIslandManagerMt::SolverParams* params;
        int kinematicCount;
    };

protected:
    void internalSingleStepSimulation(btScalar timeStep) override;
    void predictUnconstraintMotion(btScalar timeStep) override;
    void createPredictiveContacts(btScalar timeStep) override;
    void integrateTransforms(btScalar timeStep) override;
    // The library's kinematic-state save over the watched objects only (a fixed body is static).
    void saveKinematicState(btScalar timeStep) override;

private:
    // Takes the object's place out of the watched places before the library removes it, and
    // moves the place of the list's last object to the freed one (the library fills the gap
    // with the last object).
    void forgetPlace(const btCollisionObject* object);
    // The box of the watched object at the place, when what it is made from changed.
    void updateWatchedAabb(int place);

    // What an object's bounding box was last computed from, by its place in the object list.
    struct AabbInputs {
        btTransform transform;
        btTransform interpolation;
        const btCollisionObject* object = nullptr;
        const btCollisionShape* shape = nullptr;
        int shapeRevision = 0;
        btScalar margin = 0.0f;
    };

    StepTimings* stepTimings = nullptr;
    std::vector<AabbInputs> aabbInputs;
    std::vector<int> watchedPlaces;
    // Fixed bodies added since the last substep, whose boxes it makes.
    std::unordered_set<const btCollisionObject*> newFixed;
    bool addingFixed = false;
    alignas(64) SpinLock predictiveManifoldsLock;
    SpinLock stoppedBodiesLock;
    std::vector<int32_t> stoppedBodies;
};

// Island dispatch of the physics world: solves the islands in parallel, one island per chunk,
// each with the solver in the parameters (the pool, which gives every island a free solver of
// its own). Larger islands are started first. Islands that touch a kinematic object share one
// chunk and are solved one after another. Installed by PhysicsBase::init.
void parallelIslandDispatch(btAlignedObjectArray<btSimulationIslandManagerMt::Island*>* islands,
                            const btSimulationIslandManagerMt::SolverParams& params);
