/*
 * Answers the session's questions about the local player. Every call searches the registry again
 * for the character with this client's owner id, so no pointer is kept between calls, and without
 * a match the calls return false or do nothing. An owner id of 0 counts as not set.
 */
#include "HarnessGame.h"

#include "character/Character.h"
#include "objects/model/GOMBase.h"
#include "parts/ControllerRequest.h"

Character* HarnessGame::localCharacter() const {
    const GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || ownId == 0) {
        return nullptr;
    }
    for (const auto& [id, object] : registry->getCharacters()) {
        auto* character = dynamic_cast<Character*>(object.get());
        if (character != nullptr && character->getOwner() == ownId) {
            return character;
        }
    }
    return nullptr;
}

bool HarnessGame::holdMove(const Vec3f& direction) {
    Character* character = localCharacter();
    if (character == nullptr) {
        return false;
    }
    // The direction stays in the character's input until something overwrites it.
    character->getLocalInput().moveDirection = direction;
    return true;
}

bool HarnessGame::getLocalInput(CharacterInput& out) {
    const Character* character = localCharacter();
    if (character == nullptr) {
        return false;
    }
    out = character->getLocalInput();
    return true;
}

void HarnessGame::clearLocalInputEvents() {
    if (Character* character = localCharacter()) {
        character->clearLocalInputEvents();
    }
}

bool HarnessGame::getLocalViewAngles(ViewAngles& out) {
    // The angles are held here, but they are withheld until there is a character they could belong
    // to.
    if (localCharacter() == nullptr) {
        return false;
    }
    out = angles;
    return true;
}

bool HarnessGame::takeControllerRequest(uint32_t controllerId, std::vector<uint8_t>& settings) {
    const GOMBase* registry = GOMBase::getInstance();
    // The leading :: picks the free function; the plain name would find this method.
    return registry != nullptr && ::takeControllerRequest(*registry, controllerId, settings);
}
