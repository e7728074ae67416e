#include "app/GameState.h"

GameState::GameState(ConnectInfo* info, Ogre::SceneManager* manager)
    : connectInfo(info), sceneManager(manager) {}

GameState::~GameState() = default;

void GameState::update(float dt) {
    (void)dt;
}

void GameState::synchronize(float dt) {
    (void)dt;
}

int GameState::loadStep(float& progress) {
    progress = 1.0f;
    return LoadStepResult::Done;
}

void GameState::enter() {}

void GameState::leave() {}

void GameState::resize(int width, int height) {
    (void)width;
    (void)height;
}

void GameState::cameraChanged() {}

void GameState::collectTasks(std::deque<Task*>& tasks) {
    (void)tasks;
}

void GameState::setNext(int index) {
    (void)index;
}

bool GameState::wantsQuit() const {
    return quit;
}
