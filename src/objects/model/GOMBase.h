#pragma once

#include "objects/geometry/Vec3i.h"
#include "objects/model/BodyRegistryHooks.h"

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class BodyPhysicsProxy;
class ChildShape;
struct CharacterCustomization;
class Joint;
class JointPhysicsProxy;
struct JointData;
class Lift;
class NetObj;
class PendingCreation;
class PhysicsBase;
class RigidBody;
class Shape;
class UniqueIdProvider;
class btRigidBody;

// The registry and factory of the game objects of one running world: one map from id to
// object per kind, the id provider, the world's physics, and the per-frame passes that turn
// object changes into physics rebuilds, removals and replication.
//
// One instance exists while a world runs (the game's object manager derives from it); the
// constructor makes it the program-wide instance and the destructor clears that.
//
// Host and clients share the class. The host is the process in which the replication manager
// exists (NetObjManagerBase::isHost): there the factories make objects and the passes hand
// changed objects to that manager. On a client the factories return empty and objects arrive
// only through the network receiver, which registers them with the add operations.
//
// No locks. The maps change only on the main thread (synchronise and finish passes, network
// handling, the server's request handlers). update runs in the World task and prePhysics and
// physicsTick in the physics task while the main thread renders; none of them adds or removes
// map entries. Every removal happens after the whole map has been walked.
//
// The registry is also what the physics code reaches through BodyRegistryHooks (moved-body
// reports and the bodies joined to a fallen body); it installs itself there while it lives.
//
// Joints, controllers, characters and lifts are held as NetObj pointers (controllers and
// characters live in libraries above this one, and tests stand in for any of them); the passes
// treat them as far as the replicated object interface reaches, act on the Joint and Lift ones
// directly, and drive the controllers (fixed steps, frame update, substeps, the finishing pass,
// the host's check for creations that fell apart, removal) through ControllerSeam and the
// characters (factory, physics controller, seat, the hooks around the physics step) through
// CharacterSeam.
class GOMBase : public BodyRegistryHooks {
public:
    // Seconds per fixed step of the controllers, and the most steps per frame.
    static constexpr float FixedStep = 0.025f;
    static constexpr int MaxStepsPerFrame = 2;

    explicit GOMBase(std::shared_ptr<PhysicsBase> physics);
    // Clears the program-wide instance, then releases the lift, character, controller, joint,
    // child shape and body maps in that order, then the id provider and the physics.
    virtual ~GOMBase();
    GOMBase(const GOMBase&) = delete;
    GOMBase& operator=(const GOMBase&) = delete;

    static GOMBase* getInstance();
    static bool isHost();

    // Makes the id provider and sets the step accumulator to 0.
    virtual void initialize();
    // Empty here; the game's object manager releases its graphics.
    virtual void shutdown();
    // Host only: every lift drops what it carries (as dynamic bodies) and is marked removed;
    // then one last synchronise pass, every object with a finite send interval made due, one
    // last finish pass.
    virtual void flushForShutdown();
    // The local player's id; 0 here.
    virtual const uint64_t& getOwnId() const;

    // ---- per-frame passes ----
    // Main thread, once per frame: rebuilds physics of changed bodies, hands objects to the
    // host, moves the lifts' levels on their owners' requests, and erases removed ones.
    virtual void synchronizedUpdate(float dt);
    // Physics task, before each batch of physics steps.
    virtual void prePhysics(float dt);
    // Physics task, before each physics substep: the lifts' height steps, then the controllers'
    // and joints' substep hooks.
    virtual void physicsTick(float dt);
    // World task: stepObjects.
    virtual void update(float dt);
    // Main thread after the frame's tasks: bodies take their simulated poses, and the host
    // advances the send timers.
    virtual void finishUpdate(float dt);

    // ---- bodies ----
    virtual std::shared_ptr<RigidBody> createBody(const btTransform& transform, bool dynamic);
    virtual std::shared_ptr<RigidBody> createStaticBody(const btTransform& transform);
    virtual std::shared_ptr<RigidBody> createDynamicBody(const btTransform& transform);
    virtual std::shared_ptr<RigidBody> createGhostBody(const btTransform& transform);
    virtual bool addBody(const std::shared_ptr<RigidBody>& body);
    virtual bool removeBody(const std::shared_ptr<RigidBody>& body);

    // ---- child shapes ----
    virtual std::shared_ptr<ChildShape> createChildShape(const Vec3i& position, const Vec3i& xAxis,
                                                         const Vec3i& zAxis, std::shared_ptr<Shape> shape);
    // Refuses (false) a part without a Shape: its item is not in the part database.
    virtual bool addChildShape(const std::shared_ptr<ChildShape>& child);
    virtual bool removeChildShape(const std::shared_ptr<ChildShape>& child);

    // ---- controllers, joints, characters, lifts ----
    // Each add takes only an object of its own kind.
    virtual bool addController(const std::shared_ptr<NetObj>& controller);
    virtual std::shared_ptr<NetObj> getController(int32_t id) const;
    virtual bool removeController(const std::shared_ptr<NetObj>& controller);
    // Host only (empty on a client): a bearing or a spring of the joint part's item and
    // colour (and the spring's length) with the next joint id, registered, not yet attached.
    virtual std::shared_ptr<Joint> createRotationalJoint(const JointData& data);
    virtual std::shared_ptr<Joint> createSpringJoint(const JointData& data);
    virtual bool addJoint(const std::shared_ptr<NetObj>& joint);
    virtual std::shared_ptr<NetObj> getJoint(int32_t id) const;
    virtual bool removeJoint(const std::shared_ptr<NetObj>& joint);
    // Number of registered joints of that joint kind (1 bearings, 2 springs).
    virtual int32_t countJoints(int32_t jointKind) const;
    // Number of registered controllers of that controller type (ControllerType: 1 electric
    // engine, 2 petrol engine, 3 steering seat, 4 seat, 5 sequence controller, 8 sensor,
    // 9 thruster ...). Controllers already marked removed, which the next synchronise pass
    // erases, are not counted: the part they belonged to is gone.
    virtual int32_t countControllers(int32_t controllerType) const;
    // Takes the joint's constraint out of the physics world when it was built for an older
    // revision or the joint was removed.
    virtual void removeStaleJointPhysics(const std::shared_ptr<Joint>& joint);
    // Builds the joint's constraint and adds it to the physics world when it has none and
    // both parts are set.
    virtual void updateJointPhysics(const std::shared_ptr<Joint>& joint);

    // ---- parts in bodies ----
    // Adds the part to the body. On the host a block first absorbs, one after another, the
    // blocks of the body that form one box with it (same item and colour); each absorbed part
    // leaves the body, hands its joints to the part and is marked removed (revision -1).
    virtual void attachChildShape(const std::shared_ptr<RigidBody>& body,
                                  const std::shared_ptr<ChildShape>& child);
    // Adds a part whose placement was read from data (the network, or the saved world on the
    // host) to the body as it is: never merges, so a loaded creation keeps the parts, ids and
    // joint attachments it was saved with.
    void attachReadChildShape(const std::shared_ptr<RigidBody>& body,
                              const std::shared_ptr<ChildShape>& child);
    // Takes the part out of the body.
    virtual void detachChildShape(const std::shared_ptr<RigidBody>& body,
                                  const std::shared_ptr<ChildShape>& child);

    // Host only (empty on a client): a character with the next character id, owned by `owner`,
    // at `position` with the view angles and look, registered (its controller in the physics
    // world).
    virtual std::shared_ptr<NetObj> createCharacter(uint64_t owner,
                                                    const CharacterCustomization& customization,
                                                    const btVector3& position, float yaw, float pitch);
    // Registers a character; when it was inserted, its physics controller joins the physics
    // world.
    virtual bool addCharacter(const std::shared_ptr<NetObj>& character);
    virtual std::shared_ptr<NetObj> getCharacter(int32_t id) const;
    // Makes the seat the character sits in let it go, erases the entry and, when one was
    // erased, takes the character's controller out of the physics world. The character keeps
    // its physics objects until it is destroyed (or its onRemoved runs).
    virtual bool removeCharacter(const std::shared_ptr<NetObj>& character);
    // Where a standing character capsule swept from `start` along `vector` through the physics
    // world first touches something: start + vector x hit fraction, or start + vector when
    // nothing is in the way (start itself when either is not finite). Not while the physics
    // world steps: the server calls it on the main thread in the update phase.
    btVector3 sweepCharacterCapsule(const btVector3& start, const btVector3& vector) const;
    // Host only (empty on a client): a lift with the next lift id, owned by `owner`, standing
    // on the cell `position` (cells, each component cut toward zero) with its platform at
    // `level` (kept within 0..20) and already there, registered.
    virtual std::shared_ptr<Lift> createLift(uint64_t owner, const btVector3& position, int32_t level);
    virtual bool addLift(const std::shared_ptr<NetObj>& lift);
    virtual std::shared_ptr<NetObj> getLift(int32_t id) const;
    virtual bool removeLift(const std::shared_ptr<NetObj>& lift);

    // A dynamic body's motion state reports its body id here from the physics task. Empty
    // here; the game's object manager records the id. An id that names no registered body
    // (the body may have gone in the same frame) must be ignored.
    void notifyBodyMoved(int32_t bodyId) override;
    // Physics task, tunnelling check: the id of the registered body and of every body joined
    // to it through joints, each once, start body first; false (ids untouched) when no body
    // has that id.
    bool collectConnectedBodyIds(int32_t bodyId, std::vector<int32_t>& ids) override;
    // Rebuilds the body's physics when its structure changed, takes it out of the world when
    // the body was removed; true when it did either (or when it looked at a body without
    // physics). Before the old physics body leaves the world, every joint constraint built on
    // it is taken out too (no revision moves), so the joint pass builds it again on the new
    // physics body and no constraint outlives a physics body it refers to.
    virtual bool updateBodyPhysics(const std::shared_ptr<RigidBody>& body);
    // Empty here; the game's object manager refreshes the body's graphics.
    virtual void updateBodyGraphics(const std::shared_ptr<RigidBody>& body);

    // ---- lookups ----
    std::shared_ptr<RigidBody> getBody(int32_t id) const;
    std::shared_ptr<ChildShape> getChildShape(int32_t id) const;
    // The registered joint of that id as a Joint, or empty.
    std::shared_ptr<Joint> findJoint(int32_t id) const;
    // The first lift, in id order, that `owner` owns and that is not removed, or empty. A lift
    // replaced or taken away stays registered until the next synchronise pass: a placement or a
    // leave handled before then must act on the owner's new lift, not on that one.
    std::shared_ptr<Lift> getLiftOfOwner(uint64_t owner) const;
    // The body's physics proxy from the physics world, or empty.
    std::shared_ptr<BodyPhysicsProxy> getBodyPhysics(int32_t bodyId) const;
    // The same without taking a reference (PhysicsBase::findBody), for the per-frame passes.
    BodyPhysicsProxy* findBodyPhysics(int32_t bodyId) const;
    // The joint's physics proxy from the physics world, or empty.
    std::shared_ptr<JointPhysicsProxy> getJointPhysics(int32_t jointId) const;
    // Sets the provider's counter of that id space, creating the space when missing.
    void setNextObjectId(int32_t space, int32_t value);

    // ---- pending creations (host) ----
    // Seconds a pending creation waits before the synchronise pass throws it away.
    static constexpr double PendingCreationSeconds = 300.0;
    // Monotonic nanoseconds; performanceCounter unless replaced.
    using PendingClock = std::function<int64_t()>;
    // Stores the creation as the player's pending one. A creation already waiting for that
    // player is discarded first, so that none is ever forgotten with its objects still live.
    void addPendingCreation(uint64_t player, std::shared_ptr<PendingCreation> creation);
    // The player's pending creation, or empty.
    std::shared_ptr<PendingCreation> getPendingCreation(uint64_t player) const;
    // Discards and forgets the player's pending creation; false when there was none.
    bool discardPendingCreation(uint64_t player);
    // Discards and forgets every pending creation at least PendingCreationSeconds old
    // (synchronise pass).
    void discardExpiredCreations();
    // The clock the age of pending creations is read from (an empty one restores the default).
    void setPendingClock(PendingClock clock);
    int64_t pendingClockNow() const;

    // Synchronise-pass step: finds bodies whose structure changed since their physics was
    // built, turns lift-less static bodies dynamic on the host, recomputes the bounds of the
    // changed bodies and gives each group of joined bodies a new group number.
    void refreshChangedBodies();
    // World task: the controllers' fixed steps of 0.025 s, at most two a frame; whole steps
    // beyond those are dropped.
    void stepObjects(float dt);

    const std::map<int32_t, std::shared_ptr<RigidBody>>& getBodies() const { return bodies; }
    const std::map<int32_t, std::shared_ptr<ChildShape>>& getChildShapes() const { return childShapes; }
    const std::map<int32_t, std::shared_ptr<NetObj>>& getJoints() const { return joints; }
    const std::map<int32_t, std::shared_ptr<NetObj>>& getControllers() const { return controllers; }
    const std::map<int32_t, std::shared_ptr<NetObj>>& getCharacters() const { return characters; }
    const std::map<int32_t, std::shared_ptr<NetObj>>& getLifts() const { return lifts; }
    const std::shared_ptr<PhysicsBase>& getPhysics() const { return physics; }
    float getStepAccumulator() const { return stepAccumulator; }

protected:
    // On the host, gives the object to the replication manager for this frame's message. A part
    // or body with nothing to send is passed over before its pointer is converted to a NetObj
    // one, which takes and drops a reference: the passes hand over every part and body of the
    // world each frame. Used in the registry's own passes only.
    template <class Object>
    static void handToHost(const std::shared_ptr<Object>& object);
    // On the host, advances the object's send timer and queues it for the state stream.
    static void timerStepOnHost(const std::shared_ptr<NetObj>& object, float dt);
    // The next id of a space from the provider, -1 when there is none.
    int32_t drawId(int32_t space);
    // Takes every joint constraint that refers to the physics body out of the physics world.
    void removeJointPhysicsOn(const btRigidBody* body);

    std::shared_ptr<PhysicsBase> physics;
    std::shared_ptr<UniqueIdProvider> idProvider;
    std::map<int32_t, std::shared_ptr<RigidBody>> bodies;
    std::map<int32_t, std::shared_ptr<ChildShape>> childShapes;
    std::map<int32_t, std::shared_ptr<NetObj>> joints;
    std::map<int32_t, std::shared_ptr<NetObj>> controllers;
    std::map<int32_t, std::shared_ptr<NetObj>> characters;
    std::map<int32_t, std::shared_ptr<NetObj>> lifts;
    float stepAccumulator = 0.0f;
    // Numbers of the groups of joined bodies; grows for the registry's whole life.
    int32_t nextConnectedGroup = 1;
    std::map<uint64_t, std::shared_ptr<PendingCreation>> pendingCreations;
    PendingClock pendingClock;
};
