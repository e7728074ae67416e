/*
 * Stores a camera and the request for a next state, and answers the other game state calls without
 * effect. Loading is complete at the first loadStep. joinGame makes the request by setting the
 * index that nextStateIndex returns, and leave clears it again.
 */
#include "app/window/MenuState.h"

#include "app/ConnectInfo.h"
#include "gui/menu/ExitGameMenu.h"
#include "gui/menu/LoadGameMenu.h"
#include "gui/menu/MainMenu.h"
#include "gui/menu/NewGameMenu.h"
#include "gui/menu/OptionsMenu.h"
#include "terrain/MenuScene.h"

MenuState::MenuState(ConnectInfo* info, Ogre::SceneManager* manager) : GameState(info, manager) {}

MenuState::~MenuState() = default;

void MenuState::setCamera(Ogre::Camera* newCamera) {
    camera = newCamera;
}

void MenuState::shutdown() {}

void MenuState::preRender(float dt) {
    (void)dt;
}

void MenuState::update(float dt) {
    (void)dt;
}

void MenuState::synchronize(float dt) {
    (void)dt;
}

int MenuState::loadStep(float& progress) {
    // There is nothing to load, so full progress and Done are reported together.
    progress = 1.0f;
    return LoadStepResult::Done;
}

void MenuState::enter() {}

void MenuState::leave() {
    // Without this reset, a later return to the menu would still ask for the play state.
    next = 0;
}

void MenuState::resize(int width, int height) {
    (void)width;
    (void)height;
}

bool MenuState::keyPressed(const KeyEvent& event) {
    (void)event;
    return false;
}

bool MenuState::keyReleased(const KeyEvent& event) {
    (void)event;
    return false;
}

bool MenuState::mousePressed(const MouseButtonEvent& event) {
    (void)event;
    return false;
}

bool MenuState::mouseReleased(const MouseButtonEvent& event) {
    (void)event;
    return false;
}

bool MenuState::mouseWheel(const MouseWheelEvent& event) {
    (void)event;
    return false;
}

void MenuState::toggleLoadGameMenu() {}
void MenuState::toggleNewGameMenu() {}
void MenuState::toggleOptionsMenu() {}
void MenuState::toggleExitGameMenu() {}
void MenuState::loadGame(const std::string& fileName) {
    (void)fileName;
}
void MenuState::newGame(const std::string& fileName, bool flat, const WorldLimits& limits) {
    (void)fileName;
    (void)flat;
    (void)limits;
}

void MenuState::joinGame(uint64_t steamId) {
    if (connectInfo != nullptr) {
        connectInfo->joinSteamHost(steamId);
    }
    // Only records the wish; the change happens when the caller reads nextStateIndex. It is
    // recorded even without a connection record.
    next = GameStateIndex::Play;
}

void MenuState::deleteSave(const std::string& name) {
    (void)name;
}

void MenuState::refreshSaveList() {}
