#include "character/Player2.h"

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

void Player2::releaseCharacter() {}
