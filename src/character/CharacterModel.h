#pragma once

#include "character/ECharacterEvent.h"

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
};
