#include "app/window/MenuState.h"

#include "app/ConnectInfo.h"

MenuState::MenuState(ConnectInfo* info, Ogre::SceneManager* manager) : GameState(info, manager) {}

MenuState::~MenuState() = default;

void MenuState::setCamera(Ogre::Camera* newCamera) {
    camera = newCamera;
}

void MenuState::shutdown() {}

void MenuState::preRender(float dt) {
    (void)dt;
}

void MenuState::leave() {
    next = 0;
}

void MenuState::joinGame(uint64_t steamId) {
    if (connectInfo != nullptr) {
        connectInfo->joinSteamHost(steamId);
    }
    next = GameStateIndex::Play;
}
