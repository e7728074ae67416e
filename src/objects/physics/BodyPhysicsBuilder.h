#pragma once

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <memory>

class BodyPhysicsProxy;
class ChildShape;
class RigidBody;
class btCollisionShape;

// Builds the physics side of a body from its parts: one compound collision shape that refers to
// the parts' own collision shapes at their places in the body, and the simulated rigid body
// around it, wrapped in a BodyPhysicsProxy that records the body's id, revision and group.
//
// Dynamic bodies are simulated about their centre of mass: the compound is shifted onto the
// principal axes of the parts' masses and the proxy's local offset turns the simulated pose
// back into the pose of the body origin. Static and ghost bodies keep the body's own frame.
//
// Collision shapes stay owned by the parts' Shapes; the compound only refers to them. A part
// without a collision shape (no Shape, or a shape that makes none) is left out of the compound;
// its mass still counts in the body's total.
//
// Main thread (the registry's synchronise pass, the server's support check).
class BodyPhysicsBuilder {
public:
    // Contact processing threshold and friction of every body.
    static constexpr float ContactProcessingThreshold = 0.02f;
    static constexpr float Friction = 2.35f;

    // The collision shape a part contributes: made when its Shape holds none yet, made anew
    // when the one it holds is outdated, else the one it holds. Null when there is none.
    static btCollisionShape* partCollisionShape(ChildShape& child);

    // Construction values of a moving creation's rigid body: damping, friction, restitution,
    // sleeping threshold and the additional damping of slow bodies.
    static btRigidBody::btRigidBodyConstructionInfo movingBodyInfo(btScalar mass, btMotionState* motionState,
                                                                   btCollisionShape* shape,
                                                                   const btVector3& inertia);

    // Simulated object of a dynamic body: mass the sum of the parts' masses, inertia and centre
    // of mass from the parts, the construction values of moving creations, a motion state that
    // reports the body's moves, custom material callbacks on.
    static std::shared_ptr<BodyPhysicsProxy> buildDynamic(const RigidBody& body);

    // Simulated object of a static or ghost body: mass 0, no motion state, the compound in the
    // body's own frame at the body's transform, the given collision flags (set, not added).
    // outsideWorld keeps the object out of the dynamics world (ghost bodies).
    static std::shared_ptr<BodyPhysicsProxy> buildFixed(const RigidBody& body, int collisionFlags,
                                                        bool outsideWorld);
};
