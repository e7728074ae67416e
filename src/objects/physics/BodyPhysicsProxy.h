#pragma once

#include <LinearMath/btTransform.h>

#include <cstdint>

class btCollisionObject;
class btCompoundShape;
class btMotionState;
class btRigidBody;

// The physics side of one body: it owns the simulated rigid body, its compound collision shape
// and its motion state (dynamic bodies only), remembers the body revision it was built for,
// and turns the simulated centre-of-mass pose back into the pose of the body origin. On
// clients it smooths the shown pose for 0.15 s after each network correction.
//
// Built by the body's physics creation, then handed to the physics world (PhysicsBase::addBody)
// by the object registry, which replaces it whenever the body's structure changes. Other
// objects in the physics world (lift parts, characters) use proxies too, with negative ids.
// The user pointer of every collision object in the physics world is either null (terrain) or
// the BodyPhysicsProxy it belongs to: see fromCollisionObject.
//
// Ownership: the destructor deletes the compound shape, then the rigid body, then the motion
// state (each when present). The parts' collision shapes inside the compound are not deleted:
// they belong to the parts. The physics world must have let go of the rigid body before the
// last reference to the proxy goes.
//
// Threads: the physics engine writes the motion state while the world steps; everything else
// runs on the main thread in the synchronise phase or while no physics step runs. No lock.
class BodyPhysicsProxy {
public:
    // Seconds over which a network correction fades out.
    static constexpr float CorrectionTime = 0.15f;

    // Revision 0, no physics objects, identity local offset, body id -1, connected group 0,
    // flags clear, correction weight 0; the current, motion and correction transforms all take
    // the initial transform.
    explicit BodyPhysicsProxy(const btTransform& initialTransform);
    ~BodyPhysicsProxy();
    BodyPhysicsProxy(const BodyPhysicsProxy&) = delete;
    BodyPhysicsProxy& operator=(const BodyPhysicsProxy&) = delete;

    // The proxy a collision object of the physics world belongs to, null when it has none.
    static BodyPhysicsProxy* fromCollisionObject(const btCollisionObject* object);

    // Centre-of-mass pose. Without a motion state or with smooth false: the rigid body's world
    // transform. With a motion state and a correction weight w not above the float epsilon:
    // the motion state's transform. Otherwise the shown pose of a correction in progress: the
    // correction transform carried forward (1 - w) * 0.15 s with the body's current velocities,
    // blended into the motion state's transform (rotation by slerp, origin linearly) by w.
    btTransform getInterpolatedTransform(bool smooth) const;
    // Pose of the body origin: getInterpolatedTransform(smooth) * local offset.
    btTransform getWorldTransform(bool smooth) const;
    // Unless sleeping: current transform := the rigid body's world transform, motion transform
    // := the motion state's transform (the rigid body's without one).
    void storeTransforms();
    // Holds the rigid body asleep (true: sleeping activation state, linear and angular factors
    // 0, so it does not move even when a contact wakes it) or lets it go (false: activated
    // without force, factors 1). Acts only when the value differs from the stored flag.
    void setSleeping(bool sleeping);

    // A network correction starts: correction transform := the motion state's current transform
    // (the rigid body's without one), weight := 1. Call it just before moving the rigid body.
    void beginCorrection();
    // Lowers the correction weight by dt / 0.15, not below 0 (once per frame).
    void fadeCorrection(float dt);

    // ---- built by the body's physics creation ----
    int32_t getRevision() const { return revision; }
    void setRevision(int32_t value) { revision = value; }
    btRigidBody* getRigidBody() const { return rigidBody; }
    // Takes ownership (an earlier rigid body is deleted) and points the body's user pointer at
    // this proxy.
    void setRigidBody(btRigidBody* body);
    btCompoundShape* getShape() const { return shape; }
    // Takes ownership; an earlier compound is deleted.
    void setShape(btCompoundShape* compound);
    btMotionState* getMotionState() const { return motionState; }
    // Takes ownership; an earlier motion state is deleted.
    void setMotionState(btMotionState* state);
    // Pose of the body origin seen from the centre of mass (identity unless dynamic).
    const btTransform& getLocalOffset() const { return localOffset; }
    void setLocalOffset(const btTransform& value) { localOffset = value; }
    int32_t getBodyId() const { return bodyId; }
    void setBodyId(int32_t value) { bodyId = value; }
    int32_t getConnectedGroup() const { return connectedGroup; }
    void setConnectedGroup(int32_t value) { connectedGroup = value; }
    bool isDynamic() const { return dynamic != 0; }
    void setDynamic(bool value) { dynamic = value ? 1 : 0; }
    // Ghost bodies: the physics world keeps the rigid body out of the dynamics world.
    bool isOutsideWorld() const { return outsideWorld != 0; }
    void setOutsideWorld(bool value) { outsideWorld = value ? 1 : 0; }

    // ---- sleeping flag ----
    bool isSleeping() const { return sleeping != 0; }
    // Stores the flag alone (the registry's per-frame copy of the engine's activation state).
    void setSleepingFlag(bool value) { sleeping = value ? 1 : 0; }

    // ---- stored poses and correction ----
    const btTransform& getCurrentTransform() const { return currentTransform; }
    const btTransform& getMotionTransform() const { return motionTransform; }
    const btTransform& getCorrectionTransform() const { return correctionTransform; }
    void setCorrectionTransform(const btTransform& value) { correctionTransform = value; }
    float getCorrectionWeight() const { return correctionWeight; }
    void setCorrectionWeight(float value) { correctionWeight = value; }

private:
    btTransform motionStateTransform() const;

    int32_t revision = 0;
    btRigidBody* rigidBody = nullptr;
    btCompoundShape* shape = nullptr;
    btMotionState* motionState = nullptr;
    btTransform localOffset;
    int32_t bodyId = -1;
    int32_t connectedGroup = 0;
    uint8_t dynamic = 0;
    uint8_t sleeping = 0;
    uint8_t outsideWorld = 0;
    btTransform currentTransform;
    btTransform motionTransform;
    btTransform correctionTransform;
    float correctionWeight = 0.0f;
};
