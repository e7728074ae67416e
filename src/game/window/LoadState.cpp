#include "game/window/LoadState.h"

#include "app/console/GlobalHooks.h"

#include <MyGUI_PointerManager.h>
#include <OgreCamera.h>
#include <OgreViewport.h>

#include <cstdio>

namespace {

void setPointerVisible(bool visible) {
    if (MyGUI::PointerManager* pointer = MyGUI::PointerManager::getInstancePtr()) {
        pointer->setVisible(visible);
    }
}

} // namespace

LoadState::LoadState(ConnectInfo* info, Ogre::SceneManager* manager) : GameState(info, manager) {}

LoadState::~LoadState() = default;

void LoadState::setTarget(std::shared_ptr<GameState> newTarget, std::shared_ptr<GameState> newFallback) {
    target = std::move(newTarget);
    fallback = std::move(newFallback);
}

void LoadState::setCamera(Ogre::Camera* newCamera) {
    camera = newCamera;
    screen.create(hintFile);
}

void LoadState::shutdown() {}

void LoadState::preRender(float dt) {
    (void)dt;
    screen.showHint();
}

void LoadState::update(float dt) {
    if (!target) {
        next = 0;
        return;
    }
    float progress = 0.0f;
    const int result = target->loadStep(progress);
    screen.setProgress(progress);

    if (result == LoadStepResult::Done) {
        screen.elapsed += dt;
        if (screen.isStartScreenVisible() && screen.elapsed < startPictureHold) {
            next = 0;
        } else {
            next = target->stateIndex();
            target.reset();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            char line[96];
            std::snprintf(line, sizeof line, "Loaded in %.2f s, from the load's start to control\n", seconds);
            consolePrint(line);
        }
    } else if (result == LoadStepResult::Failed) {
        next = 0;
        target->leave();
        std::string message = target->getErrorText();
        target->setErrorText({});
        if (!fallback || target == fallback) {
            // Nothing to return to: the program ends with the message.
            failed = true;
            failureText = message.empty() ? std::string("The game could not be loaded.") : message;
            target.reset();
            quit = true;
            return;
        }
        fallback->setErrorText(std::move(message));
        target = fallback;
    } else {
        next = 0;
    }
}

int LoadState::loadStep(float& progress) {
    progress = 0.0f;
    return LoadStepResult::Failed;
}

void LoadState::enter() {
    started = std::chrono::steady_clock::now();
    if (camera != nullptr) {
        if (Ogre::Viewport* viewport = camera->getViewport()) {
            viewport->setBackgroundColour(Ogre::ColourValue::Black);
        }
    }
    screen.show(true, !fallback);
    setPointerVisible(false);
}

void LoadState::leave() {
    // Left before the target was handed over (the program ends while loading): the target is
    // left too, so that what its load steps built is taken down in order (a game's windows,
    // world and save) rather than by its destructor after the program's services went. What
    // leaving it went wrong with is shown as this state's.
    if (target) {
        target->leave();
        if (!target->getErrorText().empty()) {
            errorText =
                errorText.empty() ? target->getErrorText() : errorText + "\n\n" + target->getErrorText();
            target->setErrorText({});
        }
        target.reset();
    }
    screen.show(false, !fallback);
    screen.elapsed = 0.0f;
    setPointerVisible(true);
}

void LoadState::resize(int width, int height) {
    (void)width;
    (void)height;
    screen.rebuild();
}
