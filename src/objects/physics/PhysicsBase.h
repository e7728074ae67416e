#pragma once

#include "app/Aligned16Base.h"
#include "objects/physics/SweepHit.h"

#include <LinearMath/btScalar.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

class BodyPhysicsProxy;
class ClosestRayResultCallback;
struct AimHit;
class CharacterController;
class JointPhysicsProxy;
class MyCollisionDispatcher;
class MyConstraintSolverPool;
class MyDiscreteDynamicsWorld;
class btBoxShape;
class btBroadphaseInterface;
class btCollisionObject;
class btConvexShape;
class btDefaultCollisionConfiguration;
class btDynamicsWorld;
class btGhostPairCallback;
class btPairCachingGhostObject;
class btRigidBody;

// The physics world of one running game: the dynamics world with its fixed settings, the
// registries of the physics proxies of bodies, joints and characters and of the static
// terrain objects, the fixed-step advance (0.025 s substeps, at most two per call), the sweep
// and penetration queries of tools, lifts and characters, and, on the host, the rescue of
// bodies and characters that fell through the terrain (the tunnelling sensor).
//
// One exists at a time; getInstance gives it from construction to destruction. Allocated on
// 16-byte boundaries (makeAligned).
//
// Collision objects in the world carry a BodyPhysicsProxy as user pointer, or none (terrain):
// see BodyPhysicsProxy::fromCollisionObject. Proxy ids: bodies 1 and up, -3 / -4 a lift's
// platform and base, -5 a character, -6 a joint's pick volume.
//
// Threads (docs/threads.md): step, the tick hook and the tunnelling check run on the thread
// that runs the physics task; inside each substep the loops run in parallel on the scheduler's
// workers (MyDiscreteDynamicsWorld). The world lock keeps queries and steps apart: step holds it
// for the whole advance and every query (rays, sweeps, contact tests, activateOverlapping)
// takes it, so a query from another task runs wholly before or after a step and never beside
// another query. It is recursive: the tick hook and the actions inside the step may query.
// The registries change only on the main thread while no task runs. The step and dropped-step
// counts and the accumulated time may be read from any thread.
class PhysicsBase : public Aligned16Base {
public:
    static constexpr float FixedStep = 0.025f;
    // The solver's global constraint force mixing.
    static constexpr float GlobalCfm = 0.005f;
    static constexpr int MaxSubSteps = 2;
    static constexpr int PoolSize = 262144;
    // Dispatcher flags: no manifolds beyond the pool, contact breaking threshold not relative to
    // the shapes' sizes.
    static constexpr int DispatcherFlags = 4;
    // Collision groups.
    static constexpr int GroupDefault = 1;
    static constexpr int GroupStatic = 2;
    static constexpr int GroupCharacter = 32;
    // Contacts deeper than this count as penetrations in the queries.
    static constexpr float PenetrationDepth = 0.04f;
    // Info panel value with the number of manifolds made outside the full manifold pool.
    static constexpr const char* ManifoldOverflowLabel = "Manifolds Outside Pool";

    using BodyMap = std::unordered_map<int32_t, std::shared_ptr<BodyPhysicsProxy>>;
    using JointMap = std::unordered_map<int32_t, std::shared_ptr<JointPhysicsProxy>>;
    using CharacterMap = std::unordered_map<int32_t, std::shared_ptr<CharacterController>>;
    using ObjectSet = std::unordered_set<const btCollisionObject*>;

    // Empty registries, counters 0, no world and no sensor; becomes the program-wide instance.
    PhysicsBase();
    // Shuts the world down when init ran without shutdown; clears the program-wide instance,
    // the tick hook and the registries.
    virtual ~PhysicsBase();
    PhysicsBase(const PhysicsBase&) = delete;
    PhysicsBase& operator=(const PhysicsBase&) = delete;

    static PhysicsBase* getInstance();

    // Builds the world for as many workers as there are processors: initWithWorkers with
    // Concurrency::GetProcessorCount().
    virtual void init();
    // Builds the world: configures the calling thread's scheduler for `workers` workers (at
    // least 1) and makes a solver pool of that size; the collision configuration; the dispatcher
    // with pools of PoolSize manifolds and algorithms (made as they are used) and
    // DispatcherFlags; a dynamic AABB tree broadphase; gravity (0, 0, -10); the pre-tick hook;
    // the parallel island dispatch; solver settings (10 iterations, erp 0.2, erp2 0.1, global
    // cfm 0.005, no split impulse, SIMD only without warm starting); the ghost pair callback.
    // The library's profiler zones are limited to the main thread.
    void initWithWorkers(unsigned int workers);
    // Removes and deletes the tunnelling sensor, then deletes the world, the solver pool, the
    // broadphase, the dispatcher and the configuration. Proxies stay registered (their rigid
    // bodies are no longer in a world).
    virtual void shutdown();
    // The aim ray: from start along `direction` (to = start + direction) through the dynamics
    // world, passing through `ignore` (may be null) and objects without contact response; fills
    // the hit (see fillAimHit) and returns whether it names something. Takes the world lock.
    virtual bool rayTestAim(const btVector3& start, const btVector3& direction,
                            const btCollisionObject* ignore, AimHit& hit);

    // Substeps performed since construction (at most MaxSubSteps per step call).
    virtual int32_t getStepCount() const;
    // Time carried to the next step call, seconds.
    virtual float getAccumulatedTime() const;
    // Whole substeps that were due but dropped because of the per-call limit.
    int32_t getDroppedStepCount() const;
    // Bodies stopped at least once because their motion was no longer finite (see step). Takes
    // the world lock.
    size_t getStoppedBodyCount() const;

    // Advances the world by a frame of dt seconds in fixed substeps of 0.025 s, at most two;
    // the time of further whole substeps is dropped, not carried. Runs the tunnelling check
    // when a substep ran. The first time a body is stopped for motion that was no longer finite
    // (MyDiscreteDynamicsWorld::integrateTransformsRange) the game log names it. Returns the
    // number of substeps that were due (also those dropped).
    int step(float dt);
    // The hook called before every substep with the substep time (the World's step hook).
    void setTickCallback(std::function<void(float)> callback);
    // The world's pre-tick callback (world user data: the PhysicsBase).
    static void internalTickCallback(btDynamicsWorld* world, btScalar timeStep);

    // ---- bodies ----
    // Adds the proxy's rigid body to the world (unless the proxy stays outside the world) and
    // registers the proxy under its body id. When the id is already registered the first entry
    // stays and the new proxy is neither registered nor added; returns whether it was added.
    bool addBody(const std::shared_ptr<BodyPhysicsProxy>& proxy);
    // When the proxy is the one registered under its id: takes its rigid body out of the world
    // (unless it stays outside), erases the entry and wakes the objects around where it was.
    // Any other proxy is left alone. Returns whether it removed the proxy.
    bool removeBody(const std::shared_ptr<BodyPhysicsProxy>& proxy);
    std::shared_ptr<BodyPhysicsProxy> getBody(int32_t id) const;
    // The proxy registered under the id, or null, without taking a reference: for passes over
    // many bodies on the main thread. Good until the registry changes.
    BodyPhysicsProxy* findBody(int32_t id) const;
    const BodyMap& getBodies() const { return bodies; }

    // ---- joints ----
    // Adds the proxy's constraint to the world (with collisions between the linked bodies
    // disabled when asked) unless both constrained bodies are static or kinematic, and
    // registers the proxy under its joint id. An id already registered keeps its first entry:
    // the new constraint is neither registered nor added. Returns whether it registered.
    bool addJoint(bool disableCollisionsBetweenLinkedBodies, const std::shared_ptr<JointPhysicsProxy>& proxy);
    // When the proxy is the one registered: removes its constraint from the world (under the
    // same condition) and erases the entry.
    bool removeJoint(const std::shared_ptr<JointPhysicsProxy>& proxy);
    std::shared_ptr<JointPhysicsProxy> getJoint(int32_t id) const;
    const JointMap& getJoints() const { return joints; }

    // ---- characters ----
    // Adds the controller's ghost object (group 32, mask all) and the controller as an action,
    // and registers it under its character id. An earlier controller under that id is taken
    // out of the world first; the same controller twice changes nothing.
    void addCharacter(const std::shared_ptr<CharacterController>& controller);
    // When the controller is the one registered: removes the action, then the ghost object,
    // then the entry.
    void removeCharacter(const std::shared_ptr<CharacterController>& controller);
    std::shared_ptr<CharacterController> getCharacter(int32_t id) const;

    // ---- terrain ----
    // Adds the rigid body to the world as a fixed body (it never moves nor changes shape while
    // in the world) and to the static set (once).
    void addStaticObject(btRigidBody* body);
    // Takes it out of the static set and the world (when it was in the set).
    void removeStaticObject(btRigidBody* body);
    const std::unordered_set<btRigidBody*>& getStaticObjects() const { return staticObjects; }

    // Held by step for the whole advance and by every query; recursive. Code that changes the
    // world (or reads what a step writes) from a task while the physics task may be running
    // holds it for that time; the synchronise phase on the main thread needs it not.
    using WorldLock = std::unique_lock<std::recursive_mutex>;
    WorldLock lockWorld() const { return WorldLock(worldLock); }

    // ---- queries (each takes the world lock) ----
    // Closest hit of a ray from start to start + direction (group 1, mask all): the hit
    // fraction and the hit object's proxy id (0 without a proxy). False, outputs untouched,
    // when nothing is hit.
    bool castRay(const btVector3& start, const btVector3& direction, float& fraction, int32_t& id);
    // Whether a ray from start to start + direction meets anything but `ignore` (may be null) and
    // objects without contact response; the closest hit fills the record as rayTestAim does.
    // The name tags ask it whether a character can be seen.
    bool castRayNotMe(const btVector3& start, const btVector3& direction, const btCollisionObject* ignore,
                      AimHit& hit);
    // Wakes (without force) every collision object whose broadphase box overlaps or touches the
    // bounding box of the object's shape at its world transform.
    void activateOverlapping(btCollisionObject* object);
    // True when the proxy's rigid body penetrates a static object (a contact below 0 with a
    // static object whose bounding box overlaps the body's).
    bool overlapsStaticObjects(const std::shared_ptr<BodyPhysicsProxy>& proxy);
    // The same for any collision object at its world transform (in the world or not).
    bool overlapsStaticObjects(btCollisionObject* object);
    // Sweeps the shape from start to start moved by displacement (rotation unchanged); objects
    // in the set are neither tested nor reported. Fills the hit; true when something was hit
    // before the end.
    bool sweepNotMe(const btConvexShape* shape, const btTransform& start, const btVector3& displacement,
                    SweepHit& hit, const ObjectSet& ignore);
    // The same against static objects only (static or kinematic objects are tested, only static
    // ones reported).
    bool sweepStatic(const btConvexShape* shape, const btTransform& start, const btVector3& displacement,
                     SweepHit& hit);
    // Number of contact points between the object and the world deeper than 0.04. Contacts with
    // an ignored object are skipped; without countAll only contacts between two objects that
    // both carry a proxy count (not the terrain).
    int countPenetrations(btCollisionObject* object, bool countAll, const ObjectSet& ignore);
    // Inserts the proxy id of every proxy-carrying object touching the object deeper than 0.04;
    // returns the size of the set.
    int listPenetratingBodies(btCollisionObject* object, std::set<int32_t>& ids);
    // The same for proxies that are not dynamic.
    int listPenetratingStaticBodies(btCollisionObject* object, std::set<int32_t>& ids);

    // ---- tunnelling (host) ----
    // Builds the sensor under the whole world (a box of half extents (1024, 1024, 64) at
    // (0, 0, -128), no contact response, group static, mask everything but static) and adds it
    // to the world. Nothing when it exists already. On failure nothing is left behind.
    void createTunnelingSensor();
    // Lifts every body group and character that penetrates the sensor back onto the ground
    // (see the source). Nothing without a sensor.
    void checkTunneling();
    btPairCachingGhostObject* getTunnelingSensor() const { return sensor; }

    // ---- parts ----
    MyDiscreteDynamicsWorld* getDynamicsWorld() const { return world; }
    MyCollisionDispatcher* getDispatcher() const { return dispatcher; }
    MyConstraintSolverPool* getSolverPool() const { return solverPool; }
    btBroadphaseInterface* getBroadphase() const { return broadphase; }

protected:
    // Fills the aim result from the callback of the ray casts: hit, sub id (the recorded child),
    // normal, point and fraction; kind = the proxy id (0 without a proxy); for a joint's pick
    // volume the joint's body (hit false when the joint or its body is gone), for lift parts and
    // characters the connected group as sub id, for bodies their transforms; then the
    // body-frame normal and point. Returns hit.
    bool fillAimHit(AimHit& hit, const ClosestRayResultCallback& callback) const;

private:
    // Sweeps the shape with a callback made of the extra arguments and the sweep's two ends.
    template <class Callback, class... Args>
    bool sweep(const btConvexShape* shape, const btTransform& start, const btVector3& displacement,
               SweepHit& hit, const Args&... callbackArgs);
    int listPenetrating(btCollisionObject* object, std::set<int32_t>& ids, bool staticOnly);
    // Fills the hit from a sweep callback's result.
    void fillSweepHit(SweepHit& hit, bool hasHit, const btCollisionObject* object, const btVector3& normal,
                      const btVector3& point, int childIndex, float fraction) const;
    void rescueBodyGroup(int32_t bodyId, std::set<int32_t>& rescued);
    void rescueCharacter(CharacterController& controller);
    void postManifoldOverflow();
    void reportStoppedBodies();

    btDefaultCollisionConfiguration* configuration = nullptr;
    MyCollisionDispatcher* dispatcher = nullptr;
    btBroadphaseInterface* broadphase = nullptr;
    MyConstraintSolverPool* solverPool = nullptr;
    MyDiscreteDynamicsWorld* world = nullptr;
    btGhostPairCallback* ghostPairCallback = nullptr;
    btPairCachingGhostObject* sensor = nullptr;
    btBoxShape* sensorShape = nullptr;

    BodyMap bodies;
    JointMap joints;
    CharacterMap characters;
    std::unordered_set<btRigidBody*> staticObjects;

    std::atomic<float> accumulatedTime{0.0f};
    std::atomic<int32_t> stepCount{0};
    std::atomic<int32_t> droppedStepCount{0};
    int32_t postedManifoldOverflow = 0;
    std::unordered_set<int32_t> reportedStoppedBodies;
    std::function<void(float)> tickCallback;
    mutable std::recursive_mutex worldLock;
};
