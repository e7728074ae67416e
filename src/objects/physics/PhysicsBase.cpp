/*
 * Owns the Bullet dynamics world with its dispatcher, broadphase and solver pool, and keeps
 * registries by id of body proxies, joint proxies and character controllers. Adding one puts it in
 * the world and then in its registry, and removal also deals with the world first. step advances
 * the world under the world lock, then reports stopped bodies and lifts back what sank into the
 * tunnelling sensor. Sweeps, contact counts and rays take the same lock, run a filtering callback
 * over the world and turn its result into counts, ids or hit records.
 */
#include "objects/physics/PhysicsBase.h"

#include "app/console/GlobalHooks.h"
#include "objects/model/BodyRegistryHooks.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/CharacterController.h"
#include "objects/physics/ClosestNotMeRayResultCallback.h"
#include "objects/physics/ContactCallbacks.h"
#include "objects/physics/JointPhysicsProxy.h"
#include "objects/physics/MainThread.h"
#include "objects/physics/MyCollisionDispatcher.h"
#include "objects/physics/MyConstraintSolverPool.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/MyIslandManager.h"
#include "objects/physics/ParallelFor.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btAabbUtil2.h>
#include <LinearMath/btMotionState.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Points at the object constructed last. A destructor clears it only while it still points at its
// own object, so an older one going away does not hide a newer one.
PhysicsBase* instance = nullptr;

// Files the object under its id, after enter has put it in the world; false for null or a
// taken id.
template <class Map, class IdOf, class Enter>
bool registerObject(Map& map, const typename Map::mapped_type& object, IdOf idOf, Enter enter) {
    // An object's id must not change while it is registered: removal asks the object for its id
    // again to find the entry.
    if (!object || map.count(idOf(*object)) != 0) {
        return false;
    }
    // World first, registry second: if enter throws, the map is left without an entry for an
    // object that never got in.
    enter(*object);
    map.emplace(idOf(*object), object);
    return true;
}

// Takes the object out of the registry, after leave has taken it out of the world; false when
// the registry does not hold exactly this object under its id. The caller's reference may be
// the registry's own entry: it is not used once the entry is gone.
template <class Map, class IdOf, class Leave>
bool unregisterObject(Map& map, const typename Map::mapped_type& object, IdOf idOf, Leave leave) {
    if (!object) {
        return false;
    }
    const auto found = map.find(idOf(*object));
    // A different object under the same id is left alone, so removing an outdated proxy does not
    // push out the one that took its place.
    if (found == map.end() || found->second != object) {
        return false;
    }
    // This counted reference keeps the object alive through leave and the erase, even when the
    // registry held the last one.
    const typename Map::mapped_type keep = found->second;
    leave(*keep);
    map.erase(found);
    return true;
}

int32_t bodyIdOf(const BodyPhysicsProxy& proxy) {
    return proxy.getBodyId();
}

int32_t jointIdOf(const JointPhysicsProxy& proxy) {
    return proxy.getJointId();
}

// The object registered under the id, or null.
template <class Map>
typename Map::mapped_type registeredOrNull(const Map& map, int32_t id) {
    const auto found = map.find(id);
    return found != map.end() ? found->second : nullptr;
}

// The body's transform at the hit object's pose (the object's transform less the proxy's local
// offset) and as last shown (its motion state's, or the same without one).
void bodyTransformsOf(const btCollisionObject& object, const BodyPhysicsProxy& proxy, btTransform& actual,
                      btTransform& shown) {
    // The offset is applied in the object's own axes: for an unrotated object at (10, 0, 0) and an
    // offset of (0, 0, -1) the body is at (10, 0, -1).
    actual = object.getWorldTransform() * proxy.getLocalOffset();
    if (const btMotionState* motionState = proxy.getMotionState()) {
        btTransform interpolated;
        motionState->getWorldTransform(interpolated);
        shown = interpolated * proxy.getLocalOffset();
    } else {
        shown = actual;
    }
}

// Height from which the tunnelling rescue sweeps down.
constexpr float RescueHeight = 512.0f;

int childIndexOf(const btCollisionWorld::LocalConvexResult& result) {
    // Bullet passes the number of a compound's child in m_triangleIndex, and for a triangle mesh
    // the number of the triangle. A plain shape brings no shape info and gives -1.
    return result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
}

// Closest hit of a sweep, skipping the objects of a set; records the hit compound child.
class ClosestNotMeConvexResultCallback : public btCollisionWorld::ClosestConvexResultCallback {
public:
    // The set is kept by reference, so it must outlive the callback.
    ClosestNotMeConvexResultCallback(const PhysicsBase::ObjectSet& ignore, const btVector3& from,
                                     const btVector3& to)
        : ClosestConvexResultCallback(from, to), ignore(ignore) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return ClosestConvexResultCallback::needsCollision(proxy) &&
               ignore.count(static_cast<const btCollisionObject*>(proxy->m_clientObject)) == 0;
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        // The same filter again, for a result that arrives without needsCollision having been
        // asked. Returning before the base class leaves m_closestHitFraction as it was, so an
        // ignored object does not hide the one behind it.
        if (ignore.count(result.m_hitCollisionObject) != 0) {
            return 1.0f;
        }
        // Bullet hands over a result only when it is nearer than the closest so far, so the index
        // written last belongs to the closest hit.
        childIndex = childIndexOf(result);
        return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
    }

    int childIndex = -1;

private:
    const PhysicsBase::ObjectSet& ignore;
};

// Closest hit among static objects: static and kinematic objects are tested, only static ones
// reported.
class StaticConvexResultCallback : public btCollisionWorld::ClosestConvexResultCallback {
public:
    StaticConvexResultCallback(const btVector3& from, const btVector3& to)
        : ClosestConvexResultCallback(from, to) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return ClosestConvexResultCallback::needsCollision(proxy) &&
               static_cast<const btCollisionObject*>(proxy->m_clientObject)->isStaticOrKinematicObject();
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        // A kinematic hit is dropped before it can lower the closest fraction, so a static object
        // behind it is still found.
        if (!result.m_hitCollisionObject->isStaticObject()) {
            return 1.0f;
        }
        childIndex = childIndexOf(result);
        return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
    }

    int childIndex = -1;
};

// Counts contact points deeper than a threshold; without countAll only between two objects
// that both carry a proxy. Contacts with an ignored object are skipped.
class PenetrationCountContactResultCallback : public btCollisionWorld::ContactResultCallback {
public:
    PenetrationCountContactResultCallback(const PhysicsBase::ObjectSet* ignore, float threshold,
                                          bool countAll)
        : ignore(ignore), threshold(threshold), countAll(countAll) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        // A null set ignores nobody; overlapsStaticObjects uses it that way.
        return ContactResultCallback::needsCollision(proxy) &&
               (ignore == nullptr ||
                ignore->count(static_cast<const btCollisionObject*>(proxy->m_clientObject)) == 0);
    }

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                             const btCollisionObjectWrapper* wrap1, int, int) override {
        const btCollisionObject* object0 = wrap0->getCollisionObject();
        const btCollisionObject* object1 = wrap1->getCollisionObject();
        if (ignore != nullptr && (ignore->count(object0) != 0 || ignore->count(object1) != 0)) {
            return 0.0f;
        }
        // Bullet's distance is negative where shapes overlap. With a threshold of 0.04 a point at
        // -0.05 counts and one at -0.03 does not; with a threshold of 0, shapes that just touch at
        // distance 0 do not count.
        if (point.getDistance() < -threshold &&
            (countAll || (BodyPhysicsProxy::fromCollisionObject(object0) != nullptr &&
                          BodyPhysicsProxy::fromCollisionObject(object1) != nullptr))) {
            ++count;
        }
        return 0.0f;
    }

    int count = 0;

private:
    const PhysicsBase::ObjectSet* ignore;
    float threshold;
    bool countAll;
};

// Collects the proxy ids of the objects touching the query object deeper than 0.04; with
// staticOnly, only of proxies that are not dynamic.
class BodyPenetrationListResultCallback : public btCollisionWorld::ContactResultCallback {
public:
    BodyPenetrationListResultCallback(std::set<int32_t>& ids, const btCollisionObject* query, bool staticOnly)
        : ids(ids), query(query), staticOnly(staticOnly) {}

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                             const btCollisionObjectWrapper* wrap1, int, int) override {
        // The negated comparison also passes over a distance that is not a number.
        if (!(point.getDistance() < -PhysicsBase::PenetrationDepth)) {
            return 0.0f;
        }
        // The query object can come as either of the two, so the other one has to be picked out.
        const btCollisionObject* other =
            wrap0->getCollisionObject() == query ? wrap1->getCollisionObject() : wrap0->getCollisionObject();
        const BodyPhysicsProxy* proxy = BodyPhysicsProxy::fromCollisionObject(other);
        // An object without a proxy has no id to list. A body touching at several points is
        // inserted several times, and the set keeps one entry.
        if (proxy != nullptr && !(staticOnly && proxy->isDynamic())) {
            ids.insert(proxy->getBodyId());
        }
        return 0.0f;
    }

private:
    std::set<int32_t>& ids;
    const btCollisionObject* query;
    bool staticOnly;
};

// Wakes the objects whose broadphase boxes meet the tested box. Static and kinematic ones are left
// as they are, because activate without its force flag does nothing to them.
class ActivateCallback : public btBroadphaseAabbCallback {
public:
    bool process(const btBroadphaseProxy* proxy) override {
        static_cast<btCollisionObject*>(proxy->m_clientObject)->activate();
        return true;
    }
};

bool isStaticOrKinematic(const btRigidBody& body) {
    return body.isStaticOrKinematicObject();
}

// Between two bodies that take no impulse there is nothing to solve. addJoint and removeJoint both
// ask this and must get the same answer, so neither body may change between static and moving
// while the joint is registered.
bool staysOutOfWorld(const btTypedConstraint& constraint) {
    return isStaticOrKinematic(constraint.getRigidBodyA()) && isStaticOrKinematic(constraint.getRigidBodyB());
}

} // namespace

PhysicsBase::PhysicsBase() {
    instance = this;
}

PhysicsBase::~PhysicsBase() {
    // A virtual call from a destructor ends at this class, so a derived class has to shut down its
    // own parts in its own destructor, as Physics does.
    if (world != nullptr) {
        shutdown();
    }
    if (instance == this) {
        instance = nullptr;
    }
    tickCallback = nullptr;
    characters.clear();
    // Joints are released before bodies because a constraint refers to the two rigid bodies it
    // links.
    joints.clear();
    bodies.clear();
    staticObjects.clear();
}

PhysicsBase* PhysicsBase::getInstance() {
    return instance;
}

void PhysicsBase::init() {
    initWithWorkers(Concurrency::GetProcessorCount());
}

void PhysicsBase::initWithWorkers(unsigned int workers) {
    // A repeated init replaces the world. shutdown is virtual, so what a derived class built on
    // top goes with it.
    if (world != nullptr) {
        shutdown();
    }
    // The scheduler is set up first because the worker count it returns sizes the solver pool
    // below; a solver may serve only one thread at a time.
    const unsigned int solvers = configureScheduler(workers);
    restrictPhysicsProfilerToMainThread();

    btDefaultCollisionConstructionInfo info;
    info.m_persistentManifoldPool = nullptr;
    info.m_collisionAlgorithmPool = nullptr;
    // The dispatcher keeps pools of its own, made as they are used; the configuration's stay
    // unused and as small as the library allows.
    info.m_defaultMaxPersistentManifoldPoolSize = 1;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 1;
    info.m_customCollisionAlgorithmMaxElementSize = 0;
    info.m_useEpaPenetrationAlgorithm = 1;
    configuration = new btDefaultCollisionConfiguration(info);
    dispatcher = new MyCollisionDispatcher(configuration, PoolSize);
    dispatcher->setDispatcherFlags(DispatcherFlags);
    broadphase = new btDbvtBroadphase();
    solverPool = new MyConstraintSolverPool(static_cast<int>(solvers));
    world = new MyDiscreteDynamicsWorld(dispatcher, broadphase, solverPool, configuration);
    world->setGravity(btVector3(0.0f, 0.0f, -10.0f));
    // The last argument asks for the callback before each substep instead of after it. The pointer
    // to this object becomes the world's user info, from which internalTickCallback gets it back.
    world->setInternalTickCallback(&PhysicsBase::internalTickCallback, this, true);
    world->getIslandManager()->setIslandDispatchFunction(&parallelIslandDispatch);

    btContactSolverInfo& solverInfo = world->getSolverInfo();
    solverInfo.m_numIterations = 10;
    solverInfo.m_erp = 0.2f;
    solverInfo.m_erp2 = 0.1f;
    solverInfo.m_globalCfm = GlobalCfm;
    // With split impulse off, overlapping bodies are pushed apart through their real velocities,
    // not through separate push velocities.
    solverInfo.m_splitImpulse = 0;
    // The assignment replaces Bullet's default mode, which includes warm starting. MyMLCPSolver's
    // batched iterations do not take warm starting, two friction directions or a randomised row
    // order, so adding one of these flags would put the largest islands back on the library's own
    // iterations.
    solverInfo.m_solverMode = SOLVER_SIMD;

    ghostPairCallback = new btGhostPairCallback();
    // Bullet tells ghost objects about their overlaps through this callback. Without it the
    // sensor's pair list would stay empty and checkTunneling would find nothing to rescue.
    broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(ghostPairCallback);
    gContactAddedCallback = &contactAddedCallback;
    // Counting starts over with the new dispatcher, so postManifoldOverflow compares with 0 again.
    postedManifoldOverflow = 0;
}

// Takes the sensor and the world down but leaves the registries filled; removals after it find
// world null and touch the registry alone. A second call finds null pointers and does nothing.
void PhysicsBase::shutdown() {
    if (sensor != nullptr) {
        if (world != nullptr) {
            // The world refers to the sensor by plain pointer, so the sensor leaves it before
            // being freed.
            world->removeCollisionObject(sensor);
        }
        delete sensorShape;
        delete sensor;
        sensorShape = nullptr;
        sensor = nullptr;
    }
    // The world goes first: its destructor still takes the proxies of its remaining objects out of
    // the broadphase, with the dispatcher's help. The ghost pair callback has to outlast the
    // broadphase, whose pair cache points at it, and the configuration goes last because the
    // dispatcher was made from it.
    delete world;
    world = nullptr;
    delete solverPool;
    solverPool = nullptr;
    delete broadphase;
    broadphase = nullptr;
    delete ghostPairCallback;
    ghostPairCallback = nullptr;
    delete dispatcher;
    dispatcher = nullptr;
    delete configuration;
    configuration = nullptr;
}

int32_t PhysicsBase::getStepCount() const {
    // Relaxed order is enough for these counters: each is read as a number by itself and guards no
    // other data.
    return stepCount.load(std::memory_order_relaxed);
}

float PhysicsBase::getAccumulatedTime() const {
    return accumulatedTime.load(std::memory_order_relaxed);
}

int32_t PhysicsBase::getDroppedStepCount() const {
    return droppedStepCount.load(std::memory_order_relaxed);
}

size_t PhysicsBase::getStoppedBodyCount() const {
    // step adds to this set while it holds the same lock, possibly on another thread.
    const WorldLock lock = lockWorld();
    return reportedStoppedBodies.size();
}

// Runs the substeps that dt makes due and keeps in accumulatedTime a copy, readable from other
// threads, of the time left over. Returns the world's step count, which can be larger than
// MaxSubSteps, or 0 when there is no world or no step was due.
int PhysicsBase::step(float dt) {
    if (world == nullptr) {
        return 0;
    }
    const WorldLock lock = lockWorld();
    float accumulated = accumulatedTime.load(std::memory_order_relaxed) + dt;
    // Measured in fixed steps: 0.4 left over plus a dt of 1.7 gives 2.1, so 2 are due and 0.1 is
    // carried on. The number is not limited to MaxSubSteps, so the time of dropped steps is given
    // up and not made up for later.
    const int due = static_cast<int>(accumulated * (1.0f / FixedStep));
    const int steps = world->stepSimulation(dt, MaxSubSteps, FixedStep);
    if (accumulated >= FixedStep) {
        accumulated -= static_cast<float>(due) * FixedStep;
    }
    accumulatedTime.store(accumulated, std::memory_order_relaxed);
    // Bullet returns the steps that were due, not those it ran: a result of MaxSubSteps + 2 adds 2
    // to the dropped count and MaxSubSteps to the run count.
    if (steps > MaxSubSteps) {
        droppedStepCount.fetch_add(steps - MaxSubSteps, std::memory_order_relaxed);
    }
    stepCount.fetch_add(std::min(steps, MaxSubSteps), std::memory_order_relaxed);
    // Both calls look at what the substeps left behind and have nothing new to see when none ran.
    // They rely on the lock taken above.
    if (steps > 0) {
        reportStoppedBodies();
        checkTunneling();
    }
    postManifoldOverflow();
    return steps;
}

void PhysicsBase::reportStoppedBodies() {
    for (const int32_t id : world->takeStoppedBodies()) {
        // insert says whether the id is new, so a body that is stopped again and again gives a
        // single console line.
        if (reportedStoppedBodies.insert(id).second) {
            const std::string line =
                "Physics: body " + std::to_string(id) +
                " was stopped where it stood: its motion was no longer a finite number\n";
            consolePrint(line.c_str());
        }
    }
}

void PhysicsBase::postManifoldOverflow() {
    const int32_t outside = dispatcher->getManifoldsAllocatedOutsidePool();
    // The hook is called when the number has changed, not after every step.
    if (outside != postedManifoldOverflow) {
        postedManifoldOverflow = outside;
        if (infoPanelIntHook) {
            infoPanelIntHook(ManifoldOverflowLabel, outside);
        }
    }
}

void PhysicsBase::setTickCallback(std::function<void(float)> callback) {
    tickCallback = std::move(callback);
}

// Bullet takes a plain function here, so the object comes back through the user info set in
// initWithWorkers. It runs inside stepSimulation, before each substep, while step holds the world
// lock; a slow callback therefore holds up every query waiting for that lock.
void PhysicsBase::internalTickCallback(btDynamicsWorld* dynamicsWorld, btScalar timeStep) {
    PhysicsBase* self = static_cast<PhysicsBase*>(dynamicsWorld->getWorldUserInfo());
    if (self != nullptr && self->tickCallback) {
        self->tickCallback(timeStep);
    }
}

// ---- bodies ----

bool PhysicsBase::addBody(const std::shared_ptr<BodyPhysicsProxy>& proxy) {
    return registerObject(bodies, proxy, bodyIdOf, [this](BodyPhysicsProxy& entering) {
        // A proxy marked as outside the world, or one without a rigid body, is still registered
        // and can be found by its id. removeBody asks the same questions, so the answers must not
        // change in between.
        if (!entering.isOutsideWorld() && entering.getRigidBody() != nullptr && world != nullptr) {
            world->addRigidBody(entering.getRigidBody());
        }
    });
}

bool PhysicsBase::removeBody(const std::shared_ptr<BodyPhysicsProxy>& proxy) {
    btRigidBody* body = nullptr;
    const bool removed = unregisterObject(bodies, proxy, bodyIdOf, [this, &body](BodyPhysicsProxy& leaving) {
        body = leaving.getRigidBody();
        if (!leaving.isOutsideWorld() && body != nullptr && world != nullptr) {
            world->removeRigidBody(body);
        }
    });
    // Bodies that fell asleep resting on this one would stay hanging in place if nothing woke
    // them. By now the body has left the broadphase, so the search meets its neighbours and not
    // the body itself.
    if (removed && body != nullptr && world != nullptr) {
        activateOverlapping(body);
    }
    return removed;
}

std::shared_ptr<BodyPhysicsProxy> PhysicsBase::getBody(int32_t id) const {
    return registeredOrNull(bodies, id);
}

BodyPhysicsProxy* PhysicsBase::findBody(int32_t id) const {
    const auto found = bodies.find(id);
    // Unlike getBody, this takes no counted reference: the pointer holds only as long as something
    // else, such as the registry, keeps the proxy.
    return found != bodies.end() ? found->second.get() : nullptr;
}

// ---- joints ----

bool PhysicsBase::addJoint(bool disableCollisionsBetweenLinkedBodies,
                           const std::shared_ptr<JointPhysicsProxy>& proxy) {
    return registerObject(joints, proxy, jointIdOf, [&](JointPhysicsProxy& entering) {
        btTypedConstraint* constraint = entering.getConstraint();
        // The collision flag takes effect through the constraint's place in the world. A joint
        // between two static or kinematic bodies is just filed under its id, and the flag then
        // does nothing.
        if (constraint != nullptr && world != nullptr && !staysOutOfWorld(*constraint)) {
            world->addConstraint(constraint, disableCollisionsBetweenLinkedBodies);
        }
    });
}

bool PhysicsBase::removeJoint(const std::shared_ptr<JointPhysicsProxy>& proxy) {
    return unregisterObject(joints, proxy, jointIdOf, [this](JointPhysicsProxy& leaving) {
        btTypedConstraint* constraint = leaving.getConstraint();
        if (constraint != nullptr && world != nullptr && !staysOutOfWorld(*constraint)) {
            world->removeConstraint(constraint);
        }
    });
}

std::shared_ptr<JointPhysicsProxy> PhysicsBase::getJoint(int32_t id) const {
    return registeredOrNull(joints, id);
}

// ---- characters ----

void PhysicsBase::addCharacter(const std::shared_ptr<CharacterController>& controller) {
    if (!controller || world == nullptr) {
        return;
    }
    const auto found = characters.find(controller->getCharacterId());
    // Adding the same controller again changes nothing. A different one under the same id replaces
    // the old, whose ghost and action leave the world first. The call passes the map's own entry,
    // which unregisterObject allows for, and found is not used after it.
    if (found != characters.end()) {
        if (found->second == controller) {
            return;
        }
        removeCharacter(found->second);
    }
    // A mask of -1 has every bit set, so the ghost itself excludes no group; the other object's
    // mask can still do so.
    world->addCollisionObject(controller->getGhostObject(), GroupCharacter, -1);
    // The world keeps a plain pointer to the action and calls it in every substep; the map entry
    // made below keeps the controller alive meanwhile.
    world->addAction(controller.get());
    characters[controller->getCharacterId()] = controller;
}

void PhysicsBase::removeCharacter(const std::shared_ptr<CharacterController>& controller) {
    unregisterObject(
        characters, controller,
        [](const CharacterController& character) { return character.getCharacterId(); },
        [this](CharacterController& leaving) {
            // Both leave the world before the registry gives up its reference, since the world
            // would otherwise keep pointers to a controller that may be gone.
            if (world != nullptr) {
                world->removeAction(&leaving);
                world->removeCollisionObject(leaving.getGhostObject());
            }
        });
}

std::shared_ptr<CharacterController> PhysicsBase::getCharacter(int32_t id) const {
    return registeredOrNull(characters, id);
}

// ---- terrain ----

void PhysicsBase::addStaticObject(btRigidBody* body) {
    // insert doubles as the test for duplicates, so a body is not put in the world twice. The set
    // does not own the body: the caller keeps it alive until removeStaticObject.
    if (body == nullptr || world == nullptr || !staticObjects.insert(body).second) {
        return;
    }
    world->addFixedBody(body);
}

void PhysicsBase::removeStaticObject(btRigidBody* body) {
    // A null or unknown body is not in the set, so the world is not asked to remove something it
    // was not given here.
    if (staticObjects.erase(body) == 0) {
        return;
    }
    if (world != nullptr) {
        world->removeRigidBody(body);
    }
}

// ---- queries ----

void PhysicsBase::activateOverlapping(btCollisionObject* object) {
    if (object == nullptr || broadphase == nullptr) {
        return;
    }
    const WorldLock lock = lockWorld();
    btVector3 minimum;
    btVector3 maximum;
    // The box is computed from the present transform and not read from the broadphase, so this
    // also works for a body that has already left the world, as in removeBody.
    object->getCollisionShape()->getAabb(object->getWorldTransform(), minimum, maximum);
    ActivateCallback callback;
    broadphase->aabbTest(minimum, maximum, callback);
}

bool PhysicsBase::overlapsStaticObjects(const std::shared_ptr<BodyPhysicsProxy>& proxy) {
    return overlapsStaticObjects(proxy ? proxy->getRigidBody() : nullptr);
}

bool PhysicsBase::overlapsStaticObjects(btCollisionObject* body) {
    if (body == nullptr || world == nullptr) {
        return false;
    }
    const WorldLock lock = lockWorld();
    btVector3 bodyMin;
    btVector3 bodyMax;
    body->getCollisionShape()->getAabb(body->getWorldTransform(), bodyMin, bodyMax);
    // Walks the bodies given to addStaticObject; static bodies registered through addBody are not
    // looked at. The box test is a cheap way to skip most distant objects before the exact contact
    // test.
    for (btRigidBody* object : staticObjects) {
        btVector3 objectMin;
        btVector3 objectMax;
        object->getCollisionShape()->getAabb(object->getWorldTransform(), objectMin, objectMax);
        if (!TestAabbAgainstAabb2(bodyMin, bodyMax, objectMin, objectMax)) {
            continue;
        }
        // With a threshold of 0, one point of negative distance is enough. countAll is needed
        // because these static objects are plain rigid bodies that need not carry a proxy.
        PenetrationCountContactResultCallback callback(nullptr, 0.0f, true);
        world->contactPairTest(body, object, callback);
        if (callback.count > 0) {
            return true;
        }
    }
    return false;
}

void PhysicsBase::fillSweepHit(SweepHit& hit, bool hasHit, const btCollisionObject* object,
                               const btVector3& normal, const btVector3& point, int childIndex,
                               float fraction) const {
    hit.hit = hasHit;
    hit.fraction = fraction;
    // A miss writes just hit and fraction; the fields below keep what the caller's record held
    // before.
    if (!hasHit) {
        return;
    }
    hit.hitNormal = normal;
    hit.hitPoint = point;
    hit.childIndex = childIndex;
    // Identity and id 0 stand for an object without a proxy; its local normal and point then equal
    // the world ones.
    hit.bodyTransform.setIdentity();
    hit.interpolatedBodyTransform.setIdentity();
    hit.bodyId = 0;
    if (const BodyPhysicsProxy* proxy = BodyPhysicsProxy::fromCollisionObject(object)) {
        hit.bodyId = proxy->getBodyId();
        bodyTransformsOf(*object, *proxy, hit.bodyTransform, hit.interpolatedBodyTransform);
    }
    // The transpose of a rotation is its inverse, so this turns the normal into the body's axes;
    // the point also has the body's position taken off. For an unrotated body at (10, 0, 0), a hit
    // at (12, 0, 1) becomes (2, 0, 1).
    hit.hitNormalLocal = hit.bodyTransform.getBasis().transpose() * normal;
    hit.hitPointLocal = hit.bodyTransform.invXform(point);
}

// The common part of sweepNotMe and sweepStatic: the callback class decides what can be hit, and
// its extra constructor arguments go before the two end points. Only the origin moves, so the
// shape keeps the orientation of start all the way.
template <class Callback, class... Args>
bool PhysicsBase::sweep(const btConvexShape* shape, const btTransform& start, const btVector3& displacement,
                        SweepHit& hit, const Args&... callbackArgs) {
    btTransform end = start;
    end.setOrigin(start.getOrigin() + displacement);
    hit.from = start;
    hit.to = end;
    if (world == nullptr || shape == nullptr) {
        // Without a world or a shape the record reads like a sweep that met nothing: no hit,
        // fraction 1.
        fillSweepHit(hit, false, nullptr, btVector3(0.0f, 0.0f, 0.0f), btVector3(0.0f, 0.0f, 0.0f), -1, 1.0f);
        return false;
    }
    const WorldLock lock = lockWorld();
    Callback callback(callbackArgs..., start.getOrigin(), end.getOrigin());
    world->convexSweepTestLocal(shape, start, end, callback, 0.0f);
    fillSweepHit(hit, callback.hasHit(), callback.m_hitCollisionObject, callback.m_hitNormalWorld,
                 callback.m_hitPointWorld, callback.childIndex, callback.m_closestHitFraction);
    // The fraction starts at 1 and a hit lowers it. A fraction of 0.25 on a displacement of 8
    // units means 2 units of free way.
    return hit.fraction < 1.0f;
}

bool PhysicsBase::sweepNotMe(const btConvexShape* shape, const btTransform& start,
                             const btVector3& displacement, SweepHit& hit, const ObjectSet& ignore) {
    return sweep<ClosestNotMeConvexResultCallback>(shape, start, displacement, hit, ignore);
}

bool PhysicsBase::sweepStatic(const btConvexShape* shape, const btTransform& start,
                              const btVector3& displacement, SweepHit& hit) {
    return sweep<StaticConvexResultCallback>(shape, start, displacement, hit);
}

int PhysicsBase::countPenetrations(btCollisionObject* object, bool countAll, const ObjectSet& ignore) {
    if (object == nullptr || world == nullptr) {
        return 0;
    }
    const WorldLock lock = lockWorld();
    // Contact points are counted, not objects, so a single neighbour can add several.
    PenetrationCountContactResultCallback callback(&ignore, PenetrationDepth, countAll);
    world->contactTest(object, callback);
    return callback.count;
}

int PhysicsBase::listPenetratingBodies(btCollisionObject* object, std::set<int32_t>& ids) {
    return listPenetrating(object, ids, false);
}

int PhysicsBase::listPenetratingStaticBodies(btCollisionObject* object, std::set<int32_t>& ids) {
    return listPenetrating(object, ids, true);
}

int PhysicsBase::listPenetrating(btCollisionObject* object, std::set<int32_t>& ids, bool staticOnly) {
    if (object != nullptr && world != nullptr) {
        const WorldLock lock = lockWorld();
        BodyPenetrationListResultCallback callback(ids, object, staticOnly);
        world->contactTest(object, callback);
    }
    // The set is added to and not cleared, so ids it held before the call count too. Without an
    // object or a world the result is simply their number.
    return static_cast<int>(ids.size());
}

// ---- rays ----

bool PhysicsBase::castRay(const btVector3& start, const btVector3& direction, float& fraction, int32_t& id) {
    if (world == nullptr) {
        return false;
    }
    const WorldLock lock = lockWorld();
    btCollisionWorld::ClosestRayResultCallback callback(start, start + direction);
    world->rayTest(start, start + direction, callback);
    // A miss leaves fraction and id as the caller had them; a hit on an object without a proxy
    // gives id 0.
    if (!callback.hasHit()) {
        return false;
    }
    fraction = callback.m_closestHitFraction;
    const BodyPhysicsProxy* proxy = BodyPhysicsProxy::fromCollisionObject(callback.m_collisionObject);
    id = proxy != nullptr ? proxy->getBodyId() : 0;
    return true;
}

bool PhysicsBase::castRayNotMe(const btVector3& start, const btVector3& direction,
                               const btCollisionObject* ignore, AimHit& hit) {
    // The qualified name bypasses the virtual call, so the override in Physics, which also
    // searches the joints' pick volumes, is not used here.
    return PhysicsBase::rayTestAim(start, direction, ignore, hit);
}

bool PhysicsBase::rayTestAim(const btVector3& start, const btVector3& direction,
                             const btCollisionObject* ignore, AimHit& hit) {
    hit.from = start;
    hit.to = start + direction;
    ClosestNotMeRayResultCallback callback(ignore, hit.from, hit.to);
    // The fill reads poses that a step writes: it stays under the lock too.
    const WorldLock lock = lockWorld();
    if (world != nullptr) {
        world->rayTest(hit.from, hit.to, callback);
    }
    return fillAimHit(hit, callback);
}

bool PhysicsBase::fillAimHit(AimHit& hit, const ClosestRayResultCallback& callback) const {
    hit.hit = callback.hasHit();
    // A miss leaves the fields below unwritten, so hit has to be read first.
    if (!hit.hit) {
        return false;
    }
    hit.subId = callback.childIndex;
    hit.hitNormal = callback.m_hitNormalWorld;
    hit.hitPoint = callback.m_hitPointWorld;
    hit.fraction = callback.m_closestHitFraction;
    hit.bodyTransform.setIdentity();
    hit.interpolatedBodyTransform.setIdentity();
    hit.kind = AimHit::KindTerrain;

    const btCollisionObject* object = callback.m_collisionObject;
    if (const BodyPhysicsProxy* proxy = BodyPhysicsProxy::fromCollisionObject(object)) {
        // For an ordinary body the kind is its id, 1 or more. Joint pick volumes and the range
        // from KindCharacter to KindLiftPlatform are recognised by reserved values in the same
        // field, which have to be tested before the ids.
        hit.kind = proxy->getBodyId();
        if (hit.kind == AimHit::KindJointPick) {
            // The pick volume stands for the joint; the aim lands on the body holding its first
            // part.
            hit.hit = false;
            const GOMBase* registry = GOMBase::getInstance();
            // For a pick volume the connected group holds the joint's id. Any link from joint to
            // part to body to registered proxy may be missing; hit then stays false although
            // point, normal and fraction are filled in.
            const std::shared_ptr<Joint> joint =
                registry != nullptr ? registry->findJoint(proxy->getConnectedGroup()) : nullptr;
            const std::shared_ptr<ChildShape> part = joint ? joint->getChildShapeA() : nullptr;
            const std::shared_ptr<RigidBody> body = part ? part->getBody() : nullptr;
            const std::shared_ptr<BodyPhysicsProxy> bodyProxy = body ? getBody(body->getId()) : nullptr;
            if (bodyProxy) {
                hit.subId = proxy->getConnectedGroup();
                hit.bodyTransform = bodyProxy->getWorldTransform(false);
                hit.interpolatedBodyTransform = bodyProxy->getWorldTransform(true);
                hit.hit = true;
            }
        } else if (hit.kind >= AimHit::KindCharacter && hit.kind <= AimHit::KindLiftPlatform) {
            // The transforms stay identity for these kinds, so the local normal and point below
            // equal the world ones.
            hit.subId = proxy->getConnectedGroup();
        } else if (hit.kind >= 1) {
            bodyTransformsOf(*object, *proxy, hit.bodyTransform, hit.interpolatedBodyTransform);
        }
    }
    hit.hitNormalLocal = hit.bodyTransform.getBasis().transpose() * hit.hitNormal;
    hit.hitPointLocal = hit.bodyTransform.invXform(hit.hitPoint);
    return hit.hit;
}

// ---- tunnelling ----

void PhysicsBase::createTunnelingSensor() {
    if (sensor != nullptr || world == nullptr) {
        return;
    }
    // These are half extents: the slab reaches 1024 units to each side of the origin and, centred
    // on z = -128, spans z = -192 to z = -64.
    auto shape = std::make_unique<btBoxShape>(btVector3(1024.0f, 1024.0f, 64.0f));
    auto ghost = std::make_unique<btPairCachingGhostObject>();
    ghost->setCollisionShape(shape.get());
    // Contacts are still found but push nothing, so objects sink into the slab instead of landing
    // on it.
    ghost->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(btVector3(0.0f, 0.0f, -128.0f));
    ghost->setWorldTransform(transform);
    // The mask -3 has every bit set except the one of value 2, so an object whose group is that
    // bit alone makes no pair with the sensor.
    world->addCollisionObject(ghost.get(), GroupStatic, -3);
    // The members take ownership only after the world has accepted the ghost, so an exception
    // before this point frees both. The ghost points at the shape, and shutdown deletes the two
    // together.
    sensor = ghost.release();
    sensorShape = shape.release();
}

// Tunnelling check, after every step call that ran substeps:
// For every contact point deeper than 0 between the sensor and another object:
//  - when the object is a body (its proxy id names a registered body), the body and every body
//    joined to it are lifted together: the union of their bounding boxes is swept as a box
//    from z = 512 straight down to where it is; the group moves up so that the box would rest
//    1 unit above the first thing hit (or to 512 + 1 when nothing is hit), and stops. Each
//    group is lifted once per check.
//  - when the object is a character's ghost, the character's shape is swept down its vertical
//    line from z = 512 to z = -512 and the ghost put where it first touches (or at 512), and
//    the character's player is warned (characterWarningHook, "WARNING_TUNNELING"), once per
//    contact point.
// The rescue sweeps ignore the sensor itself and the objects being rescued.
void PhysicsBase::checkTunneling() {
    if (sensor == nullptr || world == nullptr) {
        return;
    }
    std::set<int32_t> rescued;
    btManifoldArray manifolds;
    btBroadphasePairArray& pairs = sensor->getOverlappingPairCache()->getOverlappingPairArray();
    for (int p = 0; p < pairs.size(); ++p) {
        // getAllContactManifolds appends, so manifolds of the previous pair have to be dropped
        // first.
        manifolds.resize(0);
        // The ghost's own pair list says who overlaps but holds no collision algorithm. The
        // contacts hang on the matching pair in the world's cache, which has none as long as the
        // near phase has not handled it.
        btBroadphasePair* pair = world->getPairCache()->findPair(pairs[p].m_pProxy0, pairs[p].m_pProxy1);
        if (pair == nullptr || pair->m_algorithm == nullptr) {
            continue;
        }
        pair->m_algorithm->getAllContactManifolds(manifolds);
        for (int m = 0; m < manifolds.size(); ++m) {
            const btPersistentManifold* manifold = manifolds[m];
            const btCollisionObject* other =
                manifold->getBody0() == sensor ? manifold->getBody1() : manifold->getBody0();
            for (int c = 0; c < manifold->getNumContacts(); ++c) {
                // Overlapping boxes are not enough: a point must have negative distance, and one
                // that is not a number is skipped too.
                if (!(manifold->getContactPoint(c).getDistance() < 0.0f)) {
                    continue;
                }
                if (const BodyPhysicsProxy* proxy = BodyPhysicsProxy::fromCollisionObject(other)) {
                    // The set holds the ids of whole groups already lifted. It prevents a second
                    // lift when a body has several contact points or when several bodies of one
                    // group touch the sensor.
                    if (rescued.count(proxy->getBodyId()) == 0) {
                        rescueBodyGroup(proxy->getBodyId(), rescued);
                    }
                }
                for (const auto& entry : characters) {
                    if (entry.second && entry.second->getGhostObject() == other) {
                        rescueCharacter(*entry.second);
                    }
                }
            }
        }
    }
}

// Runs within step, which holds the world lock, and takes none itself. When the registry is absent
// or does not know the body, nothing moves and nothing is marked as rescued.
void PhysicsBase::rescueBodyGroup(int32_t bodyId, std::set<int32_t>& rescued) {
    BodyRegistryHooks* registry = BodyRegistryHooks::getInstance();
    std::vector<int32_t> ids;
    if (registry == nullptr || !registry->collectConnectedBodyIds(bodyId, ids)) {
        return;
    }
    std::vector<btRigidBody*> group;
    ObjectSet ignore{sensor};
    // The corners start inside out, so the first body's box replaces both of them.
    btVector3 unionMin(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
    btVector3 unionMax(-BT_LARGE_FLOAT, -BT_LARGE_FLOAT, -BT_LARGE_FLOAT);
    for (int32_t id : ids) {
        // Marked even when the id turns out to have no rigid body, so it is not tried again in
        // this check.
        rescued.insert(id);
        const std::shared_ptr<BodyPhysicsProxy> proxy = getBody(id);
        btRigidBody* body = proxy ? proxy->getRigidBody() : nullptr;
        // Two ids may lead to the same rigid body; listed twice, it would be lifted twice and torn
        // from the rest of the group.
        if (body == nullptr || std::find(group.begin(), group.end(), body) != group.end()) {
            continue;
        }
        btVector3 bodyMin;
        btVector3 bodyMax;
        body->getCollisionShape()->getAabb(body->getWorldTransform(), bodyMin, bodyMax);
        unionMin.setMin(bodyMin);
        unionMax.setMax(bodyMax);
        group.push_back(body);
        ignore.insert(body);
    }
    if (group.empty()) {
        return;
    }
    const btVector3 centre = (unionMin + unionMax) * 0.5f;
    const btBoxShape box((unionMax - unionMin) * 0.5f);
    btTransform from;
    from.setIdentity();
    from.setOrigin(btVector3(centre.x(), centre.y(), RescueHeight));
    btTransform to;
    to.setIdentity();
    to.setOrigin(centre);
    ClosestNotMeConvexResultCallback callback(ignore, from.getOrigin(), to.getOrigin());
    // The sensor is in the ignore set because a sweep down to a sunken group would otherwise end
    // on it, and the group because its own bodies lie at the end of the path.
    world->convexSweepTestLocal(&box, from, to, callback, 0.0f);
    const float f = callback.m_closestHitFraction;
    // The height where the box's centre stops. With the centre at z = -128 and a hit at f = 0.75
    // it is 512 * 0.25 - 128 * 0.75 = 32, so the lift is 32 + 128 + 1 = 161 and the centre ends at
    // 33. With no hit the lift is 641 and the centre ends at 513.
    const float landing = callback.hasHit() ? RescueHeight * (1.0f - f) + centre.z() * f : RescueHeight;
    const btVector3 lift(0.0f, 0.0f, landing - centre.z() + 1.0f);
    for (btRigidBody* body : group) {
        // The same lift for each body keeps their positions to one another, so the joints between
        // them are not strained.
        body->getWorldTransform().getOrigin() += lift;
        // Bullet works out the shown pose from the interpolation transform; left at the old place,
        // it would show the body down there until a later substep renewed it.
        body->setInterpolationWorldTransform(body->getWorldTransform());
        body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
        body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
    }
}

void PhysicsBase::rescueCharacter(CharacterController& controller) {
    btPairCachingGhostObject* ghost = controller.getGhostObject();
    const btConvexShape* shape = controller.getConvexShape();
    if (ghost == nullptr) {
        return;
    }
    const btVector3 position = ghost->getWorldTransform().getOrigin();
    btTransform from;
    from.setIdentity();
    from.setOrigin(btVector3(position.x(), position.y(), RescueHeight));
    btTransform to;
    to.setIdentity();
    to.setOrigin(btVector3(position.x(), position.y(), -RescueHeight));
    // The top of the line is the answer when there is no shape to sweep or the sweep meets
    // nothing.
    btVector3 placed = from.getOrigin();
    if (shape != nullptr) {
        const ObjectSet ignore{sensor, ghost};
        ClosestNotMeConvexResultCallback callback(ignore, from.getOrigin(), to.getOrigin());
        world->convexSweepTestLocal(shape, from, to, callback, 0.0f);
        if (callback.hasHit()) {
            const float f = callback.m_closestHitFraction;
            // Both ends share x and y, so only the height changes: a hit at f = 0.25 gives 512 *
            // 0.75 - 512 * 0.25 = 256. Unlike a body group, the character gets no extra unit of
            // clearance.
            placed = from.getOrigin() * (1.0f - f) + to.getOrigin() * f;
        }
    }
    ghost->getWorldTransform().setOrigin(placed);
    // The hook is bound by the host's server; an unbound (empty) hook must not end the step.
    if (characterWarningHook) {
        characterWarningHook(controller.getCharacterId(), "WARNING_TUNNELING");
    }
}
