/*
 * Refuses to load by reporting zero progress, a message and failure; a new camera is stored before
 * cameraChanged is called.
 */
#include "app/window/PlayState.h"

PlayState::PlayState(ConnectInfo* info, Ogre::SceneManager* manager) : GameState(info, manager) {}

PlayState::~PlayState() = default;

void PlayState::setCamera(Ogre::Camera* newCamera) {
    camera = newCamera;
    cameraChanged();
}

void PlayState::shutdown() {}

void PlayState::preRender(float dt) {
    (void)dt;
}

int PlayState::loadStep(float& progress) {
    progress = 0.0f;
    errorText = notAvailableText;
    return LoadStepResult::Failed;
}
