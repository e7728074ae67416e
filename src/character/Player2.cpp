#include "character/Player2.h"

#include "objects/lift/Lift.h"
#include "objects/model/GOMBase.h"

void Player2::init(const std::shared_ptr<Player2>& selfPointer) {
    self = selfPointer;
}

void Player2::updateTools(float dt) {
    (void)dt;
}

void Player2::notifyCurrentTool(float dt) {
    (void)dt;
}

void Player2::notifyConstruction(float dt) {
    (void)dt;
}

void Player2::updateRagDoll(float stepTime) {
    (void)stepTime;
}

void Player2::processEvents(float dt) {
    (void)dt;
}

void Player2::updateAnimation(float dt) {
    (void)dt;
}

void Player2::releaseCharacter() {
    characterGraphics.reset();
}

void Player2::update(float dt) {
    (void)dt;
}

void Player2::setCharacterGraphics(std::shared_ptr<CharacterGraphics> graphics) {
    characterGraphics = std::move(graphics);
}

std::shared_ptr<Lift> Player2::getLift() const {
    const GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || registry->getOwnId() == 0) {
        return nullptr;
    }
    return registry->getLiftOfOwner(registry->getOwnId());
}
