#include "HarnessGame.h"

#include "character/Character.h"
#include "objects/model/GOMBase.h"
#include "parts/ControllerBase.h"
#include "platform/peer/BitStream.h"

#include <climits>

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
    if (localCharacter() == nullptr) {
        return false;
    }
    out = angles;
    return true;
}

bool HarnessGame::takeControllerRequest(uint32_t controllerId, std::vector<uint8_t>& settings) {
    const GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || controllerId > static_cast<uint32_t>(INT32_MAX)) {
        return false;
    }
    const auto controller = std::dynamic_pointer_cast<ControllerBase>(
        registry->getController(static_cast<int32_t>(controllerId)));
    if (!controller) {
        return false;
    }
    BitStream stream;
    controller->serializeRequest(stream);
    controller->clearPendingRequest();
    settings.assign(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
    return true;
}
