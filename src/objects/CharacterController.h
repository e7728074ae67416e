#pragma once

#include "app/Aligned16Base.h"

#include <BulletDynamics/Dynamics/btActionInterface.h>

#include <cstdint>

class btConvexShape;
class btPairCachingGhostObject;

// Moves one character's capsule through the physics world: an action of the world that works
// on the character's ghost collision object. What is here is what the physics world itself
// uses (the ghost object, the capsule for sweeps, the character id); the movement of a step
// (updateAction) belongs to the character code and does nothing yet.
//
// The ghost object and the shape belong to the character that made the controller; the
// controller only refers to them.
class CharacterController : public btActionInterface, public Aligned16Base {
public:
    CharacterController(int32_t characterId, btPairCachingGhostObject* ghost, btConvexShape* shape);
    ~CharacterController() override;
    CharacterController(const CharacterController&) = delete;
    CharacterController& operator=(const CharacterController&) = delete;

    void updateAction(btCollisionWorld* world, btScalar dt) override;
    void debugDraw(btIDebugDraw* drawer) override;

    int32_t getCharacterId() const { return characterId; }
    btPairCachingGhostObject* getGhostObject() const { return ghost; }
    btConvexShape* getConvexShape() const { return shape; }
    void setConvexShape(btConvexShape* value) { shape = value; }

private:
    int32_t characterId;
    btPairCachingGhostObject* ghost;
    btConvexShape* shape;
};
