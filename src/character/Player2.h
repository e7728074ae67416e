#pragma once

#include "app/InputTarget.h"

#include <LinearMath/btVector3.h>

#include <memory>

class CharacterGraphics;
class Lift;

// The local player of a running game: the own character, its tools and its view. So far only
// what the World drives each frame; each pass is a place for the player's later parts and does
// nothing yet beyond keeping the position.
//
// Threads: updateTools on the World task; notifyCurrentTool, notifyConstruction and
// updateRagDoll on the physics task; init, processEvents, updateAnimation, releaseCharacter and
// setPosition on the main thread.
class Player2 : public InputTarget {
public:
    Player2() = default;
    Player2(const Player2&) = delete;
    Player2& operator=(const Player2&) = delete;

    // Keeps a weak pointer to itself for what it later hands out.
    void init(const std::shared_ptr<Player2>& self);
    // World task: the current tool's frame update.
    void updateTools(float dt);
    // Physics task, before the step: the current tool's notification.
    void notifyCurrentTool(float dt);
    // Physics task, after the step: the build mode's notification.
    void notifyConstruction(float dt);
    // Physics task, once per fixed step.
    void updateRagDoll(float stepTime);
    // Main thread, synchronise phase: the frame's input events.
    void processEvents(float dt);
    // Main thread, before rendering.
    void updateAnimation(float dt);
    // Main thread: lets go of the own character before the player is released.
    void releaseCharacter();
    // Main thread, update phase: the player's frame work outside the World task.
    void update(float dt);

    // The own character's visual, given by the play state when the character appears; empty
    // when it goes.
    void setCharacterGraphics(std::shared_ptr<CharacterGraphics> graphics);
    const std::shared_ptr<CharacterGraphics>& getCharacterGraphics() const { return characterGraphics; }
    // The lift the local player owns in the running game's registry, or empty.
    std::shared_ptr<Lift> getLift() const;

    // Where the player stands (world units).
    btVector3 getPosition() const { return position; }
    void setPosition(const btVector3& value) { position = value; }

private:
    std::weak_ptr<Player2> self;
    std::shared_ptr<CharacterGraphics> characterGraphics;
    btVector3 position{0.0f, 0.0f, 0.0f};
};
