#pragma once

#include "app/Aligned16Base.h"

#include <BulletDynamics/Dynamics/btActionInterface.h>
#include <LinearMath/btVector3.h>

#include <cstdint>
#include <map>

class btCollisionObject;
class btConvexShape;
class btPairCachingGhostObject;
class btRigidBody;

// Moves one character's capsule through the physics world without being a rigid body: an action
// of the world, stepped once per 0.025 s substep, that moves the character's ghost collision
// object by convex sweeps through the ghost's overlapping pairs (rise by the step height, move
// horizontally with one slide along what it hits, fall), reads the ghost's contacts to know
// whether it stands on the ground and on what, carries the character along with a moving ground,
// pushes the capsule back out of what it sinks into, pushes the loose bodies it walks into, and
// derives the velocity from the distance moved.
//
// The ghost object and the shape belong to the character that made the controller; the
// controller only refers to them. Up is +Z.
//
// Threads: updateAction runs on the thread that steps the physics world. The character writes
// the walk velocity, the jump and the warps on the main thread or in the pre-physics pass,
// never while the world steps.
class CharacterController : public btActionInterface, public Aligned16Base {
public:
    using Aligned16Base::operator new;
    using Aligned16Base::operator delete;

    static constexpr float Gravity = 20.0f;
    static constexpr float GroundBlend = 0.8f;
    static constexpr float AirBlend = 0.975f;
    static constexpr int32_t SteepTolerance = 1;
    static constexpr float MaxFallSpeed = 55.0f;
    static constexpr float StepHeight = 0.1f;
    static constexpr float JumpSpeed = 7.0f;
    static constexpr float MaxSlopeRadians = 1.0471976f;
    // Contacts closer than this are looked at for the ground.
    static constexpr float ContactDistance = 0.04f;
    // A body the character walks into gets an impulse of the character's speed against it times
    // (its mass + 1), the factor at most this.
    static constexpr float MaxPushMassFactor = 150.0f;

    // What the capsule's contacts with one loose body add up to in a step.
    struct PushSum {
        btVector3 normalSum{0.0f, 0.0f, 0.0f};
        btVector3 pointSum{0.0f, 0.0f, 0.0f};
        float depthSum = 0.0f;
        int32_t count = 0;
    };

    CharacterController(int32_t characterId, btPairCachingGhostObject* ghost, btConvexShape* shape);
    ~CharacterController() override;
    CharacterController(const CharacterController&) = delete;
    CharacterController& operator=(const CharacterController&) = delete;

    // One substep; nothing while disabled.
    void updateAction(btCollisionWorld* world, btScalar dt) override;
    void debugDraw(btIDebugDraw* drawer) override;

    // Standing on something: a close ground contact with a rigid body this step, and neither
    // rising nor falling.
    bool onGround() const;
    // Places the capsule centre at p: ghost position and step start p, velocity zero. A p that
    // is not finite is refused: the character stays where it is.
    void warp(const btVector3& p);

    int32_t getCharacterId() const { return characterId; }
    btPairCachingGhostObject* getGhostObject() const { return ghost; }
    btConvexShape* getConvexShape() const { return shape; }
    void setConvexShape(btConvexShape* value) { shape = value; }

    // ---- written by the character ----
    void setWalkVelocity(const btVector3& value) { walkVelocity = value; }
    const btVector3& getWalkVelocity() const { return walkVelocity; }
    float getVerticalVelocity() const { return verticalVelocity; }
    void setVerticalVelocity(float value) { verticalVelocity = value; }
    float getVerticalOffset() const { return verticalOffset; }
    float getJumpSpeed() const { return jumpSpeed; }
    void setWasJumping(bool value) { wasJumping = value; }
    bool isEnabled() const { return enabled; }
    void setEnabled(bool value) { enabled = value; }
    void setGroundObject(const btCollisionObject* value) { groundObject = value; }
    const btCollisionObject* getGroundObject() const { return groundObject; }
    void setGroundIndex(int32_t value) { groundIndex = value; }
    int32_t getGroundIndex() const { return groundIndex; }

    // ---- read by the character ----
    const btVector3& getStepStartPosition() const { return stepStartPosition; }
    const btVector3& getVelocity() const { return velocity; }
    bool isTouchingGround() const { return touchingGround; }
    // Consecutive steep or missing ground hits.
    int32_t getSteepCount() const { return steepCount; }

private:
    void scanContacts(btCollisionWorld* world);
    void playerStep(float dt);
    void stepUp();
    void stepForward(const btVector3& move);
    void stepDown(float dt);
    // Moves the capsule out of what it sinks into (from the contacts scanContacts computed),
    // gathers the loose bodies it presses on, pushes them, and sets the step's velocity.
    void resolvePenetration(float dt);
    // Keeps the last finite position, or when the position or a velocity is no longer finite,
    // goes back to it at rest.
    void keepFinite();
    // Adds one contact with a loose body (a dynamic rigid body) to the pushes of this step; n
    // points from the character into the body, point lies on the body.
    void addPush(const btCollisionObject* object, const btVector3& n, const btVector3& point, float depth);
    // Gives every gathered body but the ground an impulse along its summed contact normal, as
    // large as the character's speed against the body times its mass plus one (at most
    // MaxPushMassFactor), at the mean contact point; then forgets them.
    void applyPushes();
    // Sweeps the shape from currentPosition to target through the ghost's overlapping pairs;
    // returns the hit fraction (1 when nothing counts) and the hit normal.
    float sweep(const btVector3& target, const btVector3& up, float minSlopeDot, btVector3& normal) const;
    // The capsule's cylinder half length (the part below the centre that ends in the bottom cap).
    float cylinderHalfLength() const;

    int32_t characterId;
    float gravity = Gravity;
    float groundBlend = GroundBlend;
    float airBlend = AirBlend;
    int32_t steepTolerance = SteepTolerance;
    float maxFallSpeed = MaxFallSpeed;
    float stepHeight = StepHeight;
    btPairCachingGhostObject* ghost;
    btConvexShape* shape;
    float verticalVelocity = 0.0f;
    float verticalOffset = 0.0f;
    float jumpSpeed = JumpSpeed;
    float maxSlopeCosine;
    btVector3 horizontalVelocity{0.0f, 0.0f, 0.0f};
    btVector3 walkVelocity{0.0f, 0.0f, 0.0f};
    btVector3 currentPosition{0.0f, 0.0f, 0.0f};
    float currentStepOffset = 0.0f;
    bool wasOnGround = false;
    bool wasJumping = false;
    bool enabled = true;
    btVector3 groundVelocity{0.0f, 0.0f, 0.0f};
    btVector3 lowestNormal{0.0f, 0.0f, 0.0f};
    bool touchingGround = false;
    const btCollisionObject* groundObject = nullptr;
    int32_t groundIndex = -1;
    int32_t steepCount = 0;
    btVector3 velocity{0.0f, 0.0f, 0.0f};
    btVector3 stepStartPosition{0.0f, 0.0f, 0.0f};
    btVector3 lastFinitePosition{0.0f, 0.0f, 0.0f};
    // One entry per body pressed on in the current step; empty between steps.
    std::map<btRigidBody*, PushSum> pushes;
};
