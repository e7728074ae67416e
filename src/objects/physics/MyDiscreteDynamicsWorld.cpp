#include "objects/physics/MyDiscreteDynamicsWorld.h"

#include <cstring>
#include <optional>
#include <unordered_set>

#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/ContactCallbacks.h"
#include "objects/physics/FiniteMotion.h"
#include "objects/physics/MyConstraintSolverPool.h"
#include "objects/physics/MyIslandManager.h"
#include "objects/physics/ParallelFor.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btConstraintSolver.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btAabbUtil2.h>
#include <LinearMath/btAlignedAllocator.h>
#include <LinearMath/btQuickprof.h>
#include <LinearMath/btTransformUtil.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <vector>

namespace {

using StepTimings = MyDiscreteDynamicsWorld::StepTimings;

// Adds the time of a scope to one figure of the attached timings (nothing when none).
class PhaseTimer {
public:
    PhaseTimer(StepTimings* timings, int64_t StepTimings::*figure)
        : slot(timings != nullptr ? &(timings->*figure) : nullptr) {
        if (slot != nullptr) {
            start = std::chrono::steady_clock::now();
        }
    }
    ~PhaseTimer() {
        if (slot != nullptr) {
            *slot +=
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                    .count();
        }
    }
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;

private:
    int64_t* slot;
    std::chrono::steady_clock::time_point start;
};

// The sweep of a moving body along its predicted motion: the closest hit on an object that is
// not the body itself, that passes the collision filters and the pair cache's filter, that the
// dispatcher would collide and respond to, and that the body moves into.
class PredictiveSweepCallback : public btCollisionWorld::ClosestConvexResultCallback {
public:
    PredictiveSweepCallback(btCollisionObject* me, const btVector3& from, const btVector3& to,
                            btOverlappingPairCache* pairCache, btDispatcher* dispatcher)
        : ClosestConvexResultCallback(from, to), me(me), pairCache(pairCache), dispatcher(dispatcher) {}

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        if (result.m_hitCollisionObject == me || !result.m_hitCollisionObject->hasContactResponse()) {
            return 1.0f;
        }
        const btVector3 relativeVelocity = m_convexToWorld - m_convexFromWorld;
        // Motion away from the contact normal (or grazing it) gives no time of impact.
        if (result.m_hitNormalLocal.dot(relativeVelocity) >= -m_allowedPenetration) {
            return 1.0f;
        }
        return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (proxy->m_clientObject == me) {
            return false;
        }
        if (!ClosestConvexResultCallback::needsCollision(proxy)) {
            return false;
        }
        if (pairCache->getOverlapFilterCallback() != nullptr &&
            !pairCache->needsBroadphaseCollision(proxy, me->getBroadphaseHandle())) {
            return false;
        }
        btCollisionObject* other = static_cast<btCollisionObject*>(proxy->m_clientObject);
        return dispatcher->needsCollision(me, other) && dispatcher->needsResponse(me, other);
    }

    btScalar m_allowedPenetration = 0.0f;

private:
    btCollisionObject* me;
    btOverlappingPairCache* pairCache;
    btDispatcher* dispatcher;
};

// Ray callback data for the walk of the broadphase trees (direction inverse, signs, length).
struct SweepRay : btBroadphaseRayCallback {
    SweepRay(const btVector3& from, const btVector3& to) {
        const btVector3 delta = to - from;
        const btVector3 direction = delta.fuzzyZero() ? btVector3(0.0f, 0.0f, 0.0f) : delta.normalized();
        for (int axis = 0; axis < 3; ++axis) {
            m_rayDirectionInverse[axis] =
                direction[axis] == 0.0f ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0f) / direction[axis];
            m_signs[axis] = m_rayDirectionInverse[axis] < 0.0f;
        }
        m_lambda_max = direction.dot(delta);
    }
    bool process(const btBroadphaseProxy*) override { return true; }
};

// Runs the object query of a sweep on every broadphase leaf the walk reports.
class SweepLeafQuery : public btDbvt::ICollide {
public:
    SweepLeafQuery(const btConvexShape* castShape, const btTransform& from, const btTransform& to,
                   btCollisionWorld::ConvexResultCallback& callback, btScalar allowedPenetration)
        : castShape(castShape), from(from), to(to), callback(callback),
          allowedPenetration(allowedPenetration) {}

    void Process(const btDbvtNode* leaf) override { query(static_cast<btBroadphaseProxy*>(leaf->data)); }

    void query(btBroadphaseProxy* proxy) {
        // Nothing can come closer than a hit at the start.
        if (callback.m_closestHitFraction == 0.0f) {
            return;
        }
        btCollisionObject* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (callback.needsCollision(object->getBroadphaseHandle())) {
            btCollisionWorld::objectQuerySingle(castShape, from, to, object, object->getCollisionShape(),
                                                object->getWorldTransform(), callback, allowedPenetration);
        }
    }

private:
    const btConvexShape* castShape;
    const btTransform& from;
    const btTransform& to;
    btCollisionWorld::ConvexResultCallback& callback;
    btScalar allowedPenetration;
};

} // namespace

void* MyDiscreteDynamicsWorld::operator new(std::size_t size) {
    void* p = btAlignedAlloc(size, 64);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void MyDiscreteDynamicsWorld::operator delete(void* p) {
    btAlignedFree(p);
}

MyDiscreteDynamicsWorld::MyDiscreteDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                                                 btConstraintSolver* solver,
                                                 btCollisionConfiguration* configuration)
    : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration) {
    // Replace the library's island manager by one that hands over every island on its own.
    if (m_ownsIslandManager && m_islandManager != nullptr) {
        m_islandManager->~btSimulationIslandManager();
        btAlignedFree(m_islandManager);
    }
    void* memory = btAlignedAlloc(sizeof(MyIslandManager), 16);
    if (memory == nullptr) {
        m_islandManager = nullptr;
        throw std::bad_alloc();
    }
    MyIslandManager* manager = new (memory) MyIslandManager();
    manager->setIslandDispatchFunction(&parallelIslandDispatch);
    m_islandManager = manager;
    m_ownsIslandManager = true;
}

MyDiscreteDynamicsWorld::~MyDiscreteDynamicsWorld() = default;

MyIslandManager* MyDiscreteDynamicsWorld::getIslandManager() const {
    return static_cast<MyIslandManager*>(m_islandManager);
}

void MyDiscreteDynamicsWorld::addFixedBody(btRigidBody* body) {
    addingFixed = true;
    addRigidBody(body);
    addingFixed = false;
}

void MyDiscreteDynamicsWorld::addCollisionObject(btCollisionObject* object, int group, int mask) {
    const int before = m_collisionObjects.size();
    btDiscreteDynamicsWorld::addCollisionObject(object, group, mask);
    if (m_collisionObjects.size() == before) {
        return;
    }
    if (addingFixed && object->isStaticObject()) {
        // Its box is made at the next substep.
        newFixed.insert(object);
        return;
    }
    watchedPlaces.push_back(m_collisionObjects.size() - 1);
}

void MyDiscreteDynamicsWorld::removeRigidBody(btRigidBody* body) {
    forgetPlace(body);
    btDiscreteDynamicsWorld::removeRigidBody(body);
}

void MyDiscreteDynamicsWorld::removeCollisionObject(btCollisionObject* object) {
    // The library's dispatch: a body leaves through removeRigidBody.
    if (btRigidBody* body = btRigidBody::upcast(object)) {
        removeRigidBody(body);
        return;
    }
    forgetPlace(object);
    btCollisionWorld::removeCollisionObject(object);
}

void MyDiscreteDynamicsWorld::forgetPlace(const btCollisionObject* object) {
    newFixed.erase(object);
    const int place = object->getWorldArrayIndex();
    const int last = m_collisionObjects.size() - 1;
    if (place < 0 || place > last || m_collisionObjects[place] != object) {
        return;
    }
    const auto found = std::lower_bound(watchedPlaces.begin(), watchedPlaces.end(), place);
    if (found != watchedPlaces.end() && *found == place) {
        watchedPlaces.erase(found);
    }
    if (place != last && !watchedPlaces.empty() && watchedPlaces.back() == last) {
        watchedPlaces.pop_back();
        watchedPlaces.insert(std::lower_bound(watchedPlaces.begin(), watchedPlaces.end(), place), place);
    }
}

void MyDiscreteDynamicsWorld::saveKinematicState(btScalar timeStep) {
    for (const int place : watchedPlaces) {
        btRigidBody* body = btRigidBody::upcast(m_collisionObjects[place]);
        if (body != nullptr && body->getActivationState() != ISLAND_SLEEPING && body->isKinematicObject()) {
            body->saveKinematicState(timeStep);
        }
    }
}

void MyDiscreteDynamicsWorld::internalSingleStepSimulation(btScalar timeStep) {
    {
        PhaseTimer timer(stepTimings, &StepTimings::total);
        btDiscreteDynamicsWorld::internalSingleStepSimulation(timeStep);
    }
    if (stepTimings != nullptr) {
        ++stepTimings->substeps;
    }
}

void MyDiscreteDynamicsWorld::predictUnconstraintMotion(btScalar timeStep) {
    BT_PROFILE("predictUnconstraintMotion");
    PhaseTimer timer(stepTimings, &StepTimings::predictMotion);
    const int count = m_nonStaticRigidBodies.size();
    if (count > 0) {
        parallelFor(count, BodyGrain, UpdaterUnconstrainedMotion(timeStep, &m_nonStaticRigidBodies[0]));
    }
}

void MyDiscreteDynamicsWorld::createPredictiveContacts(btScalar timeStep) {
    PhaseTimer timer(stepTimings, &StepTimings::predictiveContacts);
    releasePredictiveContacts();
    const int count = m_nonStaticRigidBodies.size();
    if (count > 0) {
        parallelFor(count, BodyGrain,
                    UpdaterCreatePredictiveContacts(timeStep, &m_nonStaticRigidBodies[0], this));
    }
}

void MyDiscreteDynamicsWorld::integrateTransforms(btScalar timeStep) {
    BT_PROFILE("integrateTransforms");
    PhaseTimer timer(stepTimings, &StepTimings::integrate);
    const int count = m_nonStaticRigidBodies.size();
    if (count > 0) {
        parallelFor(count, BodyGrain, UpdaterIntegrateTransforms(timeStep, &m_nonStaticRigidBodies[0], this));
    }
    // Speculative contact restitution (a library option, off by default) is not applied here.
}

void MyDiscreteDynamicsWorld::performDiscreteCollisionDetection() {
    BT_PROFILE("performDiscreteCollisionDetection");
    {
        PhaseTimer timer(stepTimings, &StepTimings::updateAabbs);
        updateAabbs();
    }
    {
        PhaseTimer timer(stepTimings, &StepTimings::broadphase);
        computeOverlappingPairs();
    }
    if (btDispatcher* dispatcher = getDispatcher()) {
        PhaseTimer timer(stepTimings, &StepTimings::nearPhase);
        dispatcher->dispatchAllCollisionPairs(m_broadphasePairCache->getOverlappingPairCache(),
                                              getDispatchInfo(), m_dispatcher1);
    }
}

void MyDiscreteDynamicsWorld::updateAabbs() {
    BT_PROFILE("updateAabbs");
    const int count = m_collisionObjects.size();
    if (aabbInputs.size() != size_t(count)) {
        aabbInputs.resize(size_t(count));
    }
    if (newFixed.empty()) {
        for (const int place : watchedPlaces) {
            updateWatchedAabb(place);
        }
        return;
    }
    // Fixed bodies added since the last substep get their box made once, in list order among
    // the others (as any object whose box was never made); then never again.
    size_t next = 0;
    for (int place = 0; place < count; ++place) {
        if (next < watchedPlaces.size() && watchedPlaces[next] == place) {
            ++next;
            updateWatchedAabb(place);
        } else if (newFixed.count(m_collisionObjects[place]) != 0) {
            updateSingleAabb(m_collisionObjects[place]);
        }
    }
    newFixed.clear();
}

void MyDiscreteDynamicsWorld::updateWatchedAabb(int place) {
    const auto same = [](const btTransform& a, const btTransform& b) {
        return std::memcmp(&a, &b, sizeof(btTransform)) == 0;
    };
    btCollisionObject* object = m_collisionObjects[place];
    AabbInputs& inputs = aabbInputs[size_t(place)];
    // A moving body's box also spans its interpolated place (the library's rule).
    const bool moving =
        object->getInternalType() == btCollisionObject::CO_RIGID_BODY && !object->isStaticOrKinematicObject();
    if (moving && object->isActive()) {
        updateSingleAabb(object);
        inputs.object = nullptr;
        return;
    }
    if (!m_forceUpdateAllAabbs && !object->isActive()) {
        return;
    }
    const btCollisionShape* shape = object->getCollisionShape();
    if (shape == nullptr) {
        return;
    }
    const int revision =
        shape->isCompound() ? static_cast<const btCompoundShape*>(shape)->getUpdateRevision() : 0;
    const btScalar margin = shape->getMargin();
    if (inputs.object == object && inputs.shape == shape && inputs.shapeRevision == revision &&
        inputs.margin == margin && same(inputs.transform, object->getWorldTransform()) &&
        (!moving || same(inputs.interpolation, object->getInterpolationWorldTransform()))) {
        return;
    }
    updateSingleAabb(object);
    inputs.object = object;
    inputs.shape = shape;
    inputs.shapeRevision = revision;
    inputs.margin = margin;
    inputs.transform = object->getWorldTransform();
    inputs.interpolation = object->getInterpolationWorldTransform();
}

void MyDiscreteDynamicsWorld::solveConstraints(btContactSolverInfo& solverInfo) {
    BT_PROFILE("solveConstraints");
    PhaseTimer timer(stepTimings, &StepTimings::islands);
    m_constraintSolver->prepareSolve(getNumCollisionObjects(), m_dispatcher1->getNumManifolds());
    btSimulationIslandManagerMt::SolverParams params;
    params.m_solverPool = m_constraintSolver;
    params.m_solverMt = nullptr;
    params.m_solverInfo = &solverInfo;
    params.m_debugDrawer = m_debugDrawer;
    params.m_dispatcher = m_dispatcher1;
    getIslandManager()->buildAndProcessIslands(m_dispatcher1, this, m_constraints, params);
    m_constraintSolver->allSolved(solverInfo, m_debugDrawer);
}

void MyDiscreteDynamicsWorld::convexSweepTestLocal(const btConvexShape* castShape, const btTransform& from,
                                                   const btTransform& to, ConvexResultCallback& callback,
                                                   btScalar allowedPenetration) const {
    // Bounds of the cast shape over its rotation along the sweep.
    btVector3 castMin;
    btVector3 castMax;
    {
        btVector3 linearVelocity;
        btVector3 angularVelocity;
        btTransformUtil::calculateVelocity(from, to, 1.0f, linearVelocity, angularVelocity);
        btTransform rotation;
        rotation.setIdentity();
        rotation.setRotation(from.getRotation());
        castShape->calculateTemporalAabb(rotation, btVector3(0.0f, 0.0f, 0.0f), angularVelocity, 1.0f,
                                         castMin, castMax);
    }
    SweepLeafQuery leafQuery(castShape, from, to, callback, allowedPenetration);
    const btVector3& rayFrom = from.getOrigin();
    const btVector3& rayTo = to.getOrigin();

    if (const btDbvtBroadphase* broadphase = dynamic_cast<const btDbvtBroadphase*>(m_broadphasePairCache)) {
        thread_local btAlignedObjectArray<const btDbvtNode*> stack;
        SweepRay ray(rayFrom, rayTo);
        for (const btDbvt& tree : broadphase->m_sets) {
            tree.rayTestInternal(tree.m_root, rayFrom, rayTo, ray.m_rayDirectionInverse, ray.m_signs,
                                 ray.m_lambda_max, castMin, castMax, stack, leafQuery);
        }
        return;
    }
    // Any other broadphase: test the ray against every object's bounds grown by the shape's.
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
        btCollisionObject* object = m_collisionObjects[i];
        btVector3 objectMin;
        btVector3 objectMax;
        object->getCollisionShape()->getAabb(object->getWorldTransform(), objectMin, objectMax);
        AabbExpand(objectMin, objectMax, castMin, castMax);
        btScalar lambda = 1.0f;
        btVector3 normal;
        if (btRayAabb(rayFrom, rayTo, objectMin, objectMax, lambda, normal)) {
            leafQuery.query(object->getBroadphaseHandle());
        }
    }
}

namespace {

// For a body that moves far enough this step to need continuous collision (continuous
// collision on, a convex shape, motion beyond its threshold), sweeps its swept sphere from the
// current origin to the predicted one (basis kept) with the body's own collision filter and
// leaves the result in `sweep`. Returns whether the sweep hit; `sweep` stays empty for a body
// that needs none.
bool sweepFastMotion(MyDiscreteDynamicsWorld& world, btRigidBody* body, const btTransform& predicted,
                     std::optional<PredictiveSweepCallback>& sweep) {
    const btDispatcherInfo& info = world.getDispatchInfo();
    const btTransform& current = body->getWorldTransform();
    const btScalar squareMotion = (predicted.getOrigin() - current.getOrigin()).length2();
    const btScalar threshold = body->getCcdSquareMotionThreshold();
    if (!info.m_useContinuous || threshold == 0.0f || !(threshold < squareMotion) ||
        !body->getCollisionShape()->isConvex()) {
        return false;
    }
    sweep.emplace(body, current.getOrigin(), predicted.getOrigin(),
                  world.getBroadphase()->getOverlappingPairCache(), world.getDispatcher());
    sweep->m_allowedPenetration = info.m_allowedCcdPenetration;
    sweep->m_collisionFilterGroup = body->getBroadphaseProxy()->m_collisionFilterGroup;
    sweep->m_collisionFilterMask = body->getBroadphaseProxy()->m_collisionFilterMask;
    const btSphereShape sphere(body->getCcdSweptSphereRadius());
    btTransform target = predicted;
    target.setBasis(current.getBasis());
    world.convexSweepTestLocal(&sphere, current, target, *sweep);
    return sweep->hasHit() && sweep->m_closestHitFraction < 1.0f;
}

// Resets the hit fraction of every body of the range to 1 and hands each active dynamic one to
// visit(body, predicted) with its transform predicted for the step.
template <class Visit>
void forEachMovingBody(btRigidBody** bodies, int count, btScalar timeStep, Visit&& visit) {
    btTransform predicted;
    for (int i = 0; i < count; ++i) {
        btRigidBody* body = bodies[i];
        body->setHitFraction(1.0f);
        if (!body->isActive() || body->isStaticOrKinematicObject()) {
            continue;
        }
        body->predictIntegratedTransform(timeStep, predicted);
        visit(body, predicted);
    }
}

} // namespace

void MyDiscreteDynamicsWorld::createPredictiveContactsRange(btRigidBody** bodies, int count,
                                                            btScalar timeStep) {
    BT_PROFILE("createPredictiveContacts");
    forEachMovingBody(bodies, count, timeStep, [this](btRigidBody* body, btTransform& predicted) {
        std::optional<PredictiveSweepCallback> found;
        if (!sweepFastMotion(*this, body, predicted, found)) {
            return;
        }
        const PredictiveSweepCallback& sweep = *found;
        const btTransform& current = body->getWorldTransform();
        const btVector3 distance = (predicted.getOrigin() - current.getOrigin()) * sweep.m_closestHitFraction;
        const btScalar depth = distance.dot(-sweep.m_hitNormalWorld);
        btPersistentManifold* manifold = nullptr;
        {
            std::lock_guard<SpinLock> guard(predictiveManifoldsLock);
            manifold = m_dispatcher1->getNewManifold(body, sweep.m_hitCollisionObject);
            m_predictiveManifolds.push_back(manifold);
        }
        const btVector3 worldPointB = current.getOrigin() + distance;
        const btVector3 localPointB = sweep.m_hitCollisionObject->getWorldTransform().inverse() * worldPointB;
        btManifoldPoint point(btVector3(0.0f, 0.0f, 0.0f), localPointB, sweep.m_hitNormalWorld, depth);
        const int index = manifold->addManifoldPoint(point, true);
        btManifoldPoint& added = manifold->getContactPoint(index);
        setContactMixing(added, body, sweep.m_hitCollisionObject);
        added.m_combinedRestitution = 0.0f;
        added.m_combinedFriction = gCalculateCombinedFrictionCallback(body, sweep.m_hitCollisionObject);
        added.m_positionWorldOnA = current.getOrigin();
        added.m_positionWorldOnB = worldPointB;
    });
}

namespace {

// Stops the body where it stands; integration never takes a pose that is not finite. The
// interpolation pose, which the motion state is given, was predicted from the same motion.
void stopWhereItStands(btRigidBody& body) {
    body.setInterpolationWorldTransform(body.getWorldTransform());
    const btVector3 zero(0.0f, 0.0f, 0.0f);
    body.setLinearVelocity(zero);
    body.setAngularVelocity(zero);
    body.setInterpolationLinearVelocity(zero);
    body.setInterpolationAngularVelocity(zero);
    body.clearForces();
}

} // namespace

void MyDiscreteDynamicsWorld::integrateTransformsRange(btRigidBody** bodies, int count, btScalar timeStep) {
    forEachMovingBody(bodies, count, timeStep, [this, timeStep](btRigidBody* body, btTransform& predicted) {
        if (!isFiniteTransform(predicted) || !isFiniteVector(body->getLinearVelocity()) ||
            !isFiniteVector(body->getAngularVelocity())) {
            // A pose that is not a number would spread through joints, contacts and a seated
            // character to everything near, and no later step brings it back.
            stopWhereItStands(*body);
            const BodyPhysicsProxy* proxy = BodyPhysicsProxy::fromCollisionObject(body);
            const int32_t id = proxy != nullptr ? proxy->getBodyId() : 0;
            std::lock_guard<SpinLock> guard(stoppedBodiesLock);
            if (std::find(stoppedBodies.begin(), stoppedBodies.end(), id) == stoppedBodies.end()) {
                stoppedBodies.push_back(id);
            }
            return;
        }
        std::optional<PredictiveSweepCallback> sweep;
        if (sweepFastMotion(*this, body, predicted, sweep)) {
            // Stop the motion where the sweep hit.
            body->setHitFraction(sweep->m_closestHitFraction);
            body->predictIntegratedTransform(timeStep * body->getHitFraction(), predicted);
            body->setHitFraction(0.0f);
        }
        body->proceedToTransform(predicted);
    });
}

std::vector<int32_t> MyDiscreteDynamicsWorld::takeStoppedBodies() {
    std::lock_guard<SpinLock> guard(stoppedBodiesLock);
    std::vector<int32_t> taken;
    taken.swap(stoppedBodies);
    return taken;
}

namespace {

// Whether every lane of the vector holds the bits of +0, as the library leaves the velocities
// of a body it puts to sleep.
bool isZeroBits(const btVector3& v) {
    static constexpr btScalar zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    return std::memcmp(static_cast<const btScalar*>(v), zero, sizeof zero) == 0;
}

} // namespace

void MyDiscreteDynamicsWorld::UpdaterUnconstrainedMotion::operator()(int begin, int end) const {
    for (int i = begin; i < end; ++i) {
        btRigidBody* body = bodies[i];
        if (!body->isStaticOrKinematicObject()) {
            // Velocities are integrated by the solver; here only damping and the prediction.
            // Damping scales the velocities by finite non-negative factors and sets small ones
            // to +0: velocities that are +0 already (a sleeping body's) come out as they went
            // in, so the two powers it takes are spared for them.
            if (!isZeroBits(body->getLinearVelocity()) || !isZeroBits(body->getAngularVelocity())) {
                body->applyDamping(timeStep);
            }
            body->predictIntegratedTransform(timeStep, body->getInterpolationWorldTransform());
        }
    }
}

void MyDiscreteDynamicsWorld::UpdaterCreatePredictiveContacts::operator()(int begin, int end) const {
    world->createPredictiveContactsRange(bodies + begin, end - begin, timeStep);
}

void MyDiscreteDynamicsWorld::UpdaterIntegrateTransforms::operator()(int begin, int end) const {
    world->integrateTransformsRange(bodies + begin, end - begin, timeStep);
}

void MyDiscreteDynamicsWorld::UpdateIslandDispatcher::operator()(int begin, int end) const {
    for (int i = begin; i < end; ++i) {
        if (i == 0 && kinematicCount > 0) {
            // The islands that touch kinematic objects, one after another on this thread.
            for (int k = islands->size() - kinematicCount; k < islands->size(); ++k) {
                btSimulationIslandManagerMt::solveIsland(params->m_solverPool, *(*islands)[k], *params);
            }
            continue;
        }
        const int index = kinematicCount > 0 ? i - 1 : i;
        btSimulationIslandManagerMt::solveIsland(params->m_solverPool, *(*islands)[index], *params);
    }
}

namespace {

int islandCost(const btSimulationIslandManagerMt::Island* island) {
    return island->bodyArray.size() + 8 * island->manifoldArray.size() + 4 * island->constraintArray.size();
}

bool touchesKinematicObject(btSimulationIslandManagerMt::Island* island) {
    return MyConstraintSolverPool::touchesKinematicObject(
        island->manifoldArray.size() > 0 ? &island->manifoldArray[0] : nullptr, island->manifoldArray.size(),
        island->constraintArray.size() > 0 ? &island->constraintArray[0] : nullptr,
        island->constraintArray.size());
}

} // namespace

void parallelIslandDispatch(btAlignedObjectArray<btSimulationIslandManagerMt::Island*>* islands,
                            const btSimulationIslandManagerMt::SolverParams& params) {
    BT_PROFILE("parallelIslandDispatch");
    // A kinematic object may sit in several islands, and solving an island writes into every
    // body it touches: those islands go last and are solved together, in one chunk, while the
    // others are spread one per chunk, larger ones first.
    std::vector<btSimulationIslandManagerMt::Island*> regular;
    std::vector<btSimulationIslandManagerMt::Island*> kinematic;
    regular.reserve(static_cast<size_t>(islands->size()));
    for (int i = 0; i < islands->size(); ++i) {
        btSimulationIslandManagerMt::Island* island = (*islands)[i];
        (touchesKinematicObject(island) ? kinematic : regular).push_back(island);
    }
    std::stable_sort(
        regular.begin(), regular.end(),
        [](const btSimulationIslandManagerMt::Island* a, const btSimulationIslandManagerMt::Island* b) {
            return islandCost(a) > islandCost(b);
        });
    int next = 0;
    for (auto* island : regular) {
        (*islands)[next++] = island;
    }
    for (auto* island : kinematic) {
        (*islands)[next++] = island;
    }
    const int kinematicCount = static_cast<int>(kinematic.size());
    const int chunks = static_cast<int>(regular.size()) + (kinematicCount > 0 ? 1 : 0);
    parallelFor(chunks, IslandGrain,
                MyDiscreteDynamicsWorld::UpdateIslandDispatcher(islands, &params, kinematicCount));
}
