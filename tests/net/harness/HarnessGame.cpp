#include "HarnessGame.h"

#include "character/Character.h"
#include "objects/model/GOMBase.h"

bool HarnessGame::hasLocalCharacter() const {
    const GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || ownId == 0) {
        return false;
    }
    for (const auto& [id, object] : registry->getCharacters()) {
        const auto* character = dynamic_cast<const Character*>(object.get());
        if (character != nullptr && character->getOwner() == ownId) {
            return true;
        }
    }
    return false;
}

bool HarnessGame::getLocalViewAngles(ViewAngles& out) {
    if (!hasLocalCharacter()) {
        return false;
    }
    out = angles;
    return true;
}
