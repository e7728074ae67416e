#include "terrain/MenuScene.h"

namespace {

MenuScene* instance = nullptr;

} // namespace

MenuScene::MenuScene() {
    instance = this;
}

MenuScene::~MenuScene() {
    if (instance == this) {
        instance = nullptr;
    }
}

MenuScene* MenuScene::getInstance() {
    return instance;
}

void MenuScene::load() {}

void MenuScene::unload() {}

void MenuScene::update(float dt, Ogre::Camera* camera) {
    (void)dt;
    (void)camera;
}

void MenuScene::synchronize(float dt) {
    (void)dt;
}

void MenuScene::setCharacter(const CharacterCustomization& look) {
    (void)look;
}
