#include "character/CharacterGraphics.h"

#include "character/Character.h"

void CharacterGraphics::init(const std::shared_ptr<CharacterGraphics>& selfPointer) {
    self = selfPointer;
    released = false;
}

void CharacterGraphics::setCharacter(const std::shared_ptr<Character>& value) {
    character = value;
}

void CharacterGraphics::release() {
    released = true;
}

void CharacterGraphics::updatePose() {}

void CharacterGraphics::processEvents(float) {
    if (released || !character) {
        return;
    }
    // Nobody shows them yet; draining keeps the character's list from holding stale events.
    character->takeEvents();
    // The character does not yet tell which ground it stands on.
    surface = 0;
}

void CharacterGraphics::updateNameTag() {}
