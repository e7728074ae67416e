#include "character/Hands2.h"

void Hands2::setup() {
    setUp = true;
    item = nilItemUuid;
}

void Hands2::teardown() {
    setUp = false;
    visible = false;
    item = nilItemUuid;
}

void Hands2::setItem(const ItemUuid& value) {
    if (setUp) {
        item = value;
    }
}

void Hands2::update(float dt) {
    (void)dt;
}

void Hands2::updatePose(float dt, const Vec3f& velocity) {
    (void)dt;
    (void)velocity;
}

void Hands2::onCharacterEvent(ECharacterEvent event) {
    (void)event;
}
