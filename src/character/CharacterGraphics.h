#pragma once

#include <cstdint>
#include <memory>

class Character;

// The visual of one character: for every remote player's character the game's object manager
// keeps one, and the local player holds the one of its own character.
//
// So far it is the headless part that the object manager and the play state drive each frame:
// it is attached to its character, drains the character's events to be shown and keeps the
// surface value under the character for the movement sounds. The animated model (made by init,
// posed by updatePose, fed by processEvents, unloaded by release) and the name tag above the
// head (placed by updateNameTag, removed by release) arrive with the character's own graphics
// work; until then those steps have nothing to draw.
//
// Main thread only: updatePose in the synchronise pass, processEvents in the finish pass,
// updateNameTag from the play state.
class CharacterGraphics {
public:
    CharacterGraphics() = default;
    virtual ~CharacterGraphics() = default;
    CharacterGraphics(const CharacterGraphics&) = delete;
    CharacterGraphics& operator=(const CharacterGraphics&) = delete;

    // Keeps a weak reference to its own shared pointer.
    void init(const std::shared_ptr<CharacterGraphics>& self);
    // Attaches the visual to the character, or detaches it (empty).
    void setCharacter(const std::shared_ptr<Character>& character);
    // Lets go of the model and the name tag. The visual stays attached until setCharacter with
    // empty; once released, the per-frame steps do nothing.
    void release();

    // Once per frame in the synchronise pass: the model's pose (standing, or seated in the
    // character's seat).
    void updatePose();
    // Once per frame in the finish pass: drains the character's events to be shown (the model's
    // jump, land and tool animations take them) and stores the surface value under the
    // character. Without a character nothing happens and the surface value stays as it was.
    void processEvents(float dt);
    // Once per frame from the play state: the name tag over the character's head.
    void updateNameTag();

    const std::shared_ptr<Character>& getCharacter() const { return character; }
    std::shared_ptr<CharacterGraphics> getSelf() const { return self.lock(); }
    bool isReleased() const { return released; }
    // The surface value stored by the last processEvents (the audio id of the ground's physics
    // material); 0 while the character reports none.
    int32_t getSurface() const { return surface; }

private:
    std::weak_ptr<CharacterGraphics> self;
    std::shared_ptr<Character> character;
    int32_t surface = 0;
    bool released = false;
};
