#pragma once

#include "app/Vec3f.h"
#include "character/ECharacterEvent.h"
#include "objects/database/ItemUuid.h"

#include <cstdint>
#include <string>

// What a character's visual drives on its animated model: the one-shot events to be shown and
// the movement state that the jump, landing and crouch animations follow. The animated model of
// the engine side implements it; without one a character's events are drained and shown
// nowhere. Main thread only.
class CharacterModel {
public:
    virtual ~CharacterModel() = default;

    // The jump (event 30) and the landing (event 32) to be played by the next processJumpLand.
    virtual void showJump() = 0;
    virtual void showLanding() = 0;
    // Any other event: a tool animation of the character as other players see it.
    virtual void showEvent(ECharacterEvent event) = 0;
    // Once per frame after the events: starts the jump or landing that was asked for.
    virtual void processJumpLand() = 0;
    virtual void setMovementState(float airTime, bool crouching) = 0;
    // The ground's surface value for the footsteps, and whether they are heard at all (on the
    // ground or only briefly off it).
    virtual void setGround(float, bool) {}

    // Where and how the character stands this frame, from the synchronise pass.
    struct Pose {
        // The feet, in the world.
        Vec3f position;
        float yaw = 0.0f;
        float pitch = 0.0f;
        // Seated: 0 the calm driving pose, 1 the one for speed.
        float fallBlend = 0.0f;
        ItemUuid heldItem{};
        // The input move direction in the character's frame (x right, y forward).
        Vec3f targetVelocity;
        Vec3f velocity;
    };
    virtual void setPose(const Pose&) {}
    // Sits down in a seat (its ragdoll pose name, or empty for the plain driving pose) or
    // stands up.
    virtual void sit(const std::string&, int32_t) {}
    virtual void stand() {}
    virtual bool isSitting() const { return false; }
    // Physics task, every substep while seated: the body's seat-held bones onto the seat.
    virtual void applySeatPose() {}
    // Once per rendered frame: the blend of the animations.
    virtual void update(float) {}
    // Shown at all (the local player's body only in third person).
    virtual void setVisible(bool) {}
};
