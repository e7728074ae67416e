/*
 * Holds a character's id with its ghost object and shape for the physics world; the step and debug
 * drawing callbacks have empty bodies and change nothing.
 */
#include "objects/CharacterController.h"

CharacterController::CharacterController(int32_t characterId, btPairCachingGhostObject* ghost,
                                         btConvexShape* shape)
    : characterId(characterId), ghost(ghost), shape(shape) {}

CharacterController::~CharacterController() = default;

void CharacterController::updateAction(btCollisionWorld* world, btScalar dt) {
    (void)world;
    (void)dt;
}

void CharacterController::debugDraw(btIDebugDraw* drawer) {
    (void)drawer;
}
