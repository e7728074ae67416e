#pragma once

#include "app/GameState.h"
#include "game/window/LoadingScreen.h"

#include <chrono>
#include <memory>
#include <string>

// The loading state: every change of game state passes through it. It shows the loading screen
// and calls the target's loadStep once per frame until the target is ready, then hands over.
//
// The first load of the program (no fallback) shows the start picture and holds it until the
// frames after the target's first "done" add up to 3 s; every later change shows the loading
// panel with a hint and hands over on the first "done". A target that fails is left and its
// message moves to the fallback (the state that asked for the change), which is then loaded
// instead and shows the message when entered. When there is nothing to fall back to (the
// first load, or the fallback itself failing) the loading state asks the program to end and
// keeps the message for it (hasFailed, getFailureText).
//
// A hand-over writes one line to the game log: the seconds from the load's start (entering
// this state) to the frame it hands over, after which the player has control.
class LoadState : public GameState {
public:
    static constexpr float startPictureHold = 3.0f;

    LoadState(ConnectInfo* connectInfo, Ogre::SceneManager* sceneManager);
    ~LoadState() override;

    // The state to load and the state to return to when loading fails (empty for the first
    // load).
    void setTarget(std::shared_ptr<GameState> target, std::shared_ptr<GameState> fallback);

    void setCamera(Ogre::Camera* camera) override;
    void shutdown() override;
    void preRender(float dt) override;
    void update(float dt) override;
    // The loading state itself is never loaded: progress 0, Failed.
    int loadStep(float& progress) override;
    void enter() override;
    // Hides the screen; a target not yet handed over (the program ends while loading) is left
    // and forgotten.
    void leave() override;
    void resize(int width, int height) override;
    int stateIndex() const override { return GameStateIndex::Load; }
    int nextStateIndex() const override { return next; }

    // The hint files are read from this path when the camera is set (tests point it elsewhere).
    void setHintFile(std::filesystem::path file) { hintFile = std::move(file); }

    // True once loading failed with nothing to fall back to; the message (never empty) says
    // why.
    bool hasFailed() const { return failed; }
    const std::string& getFailureText() const { return failureText; }

    const std::shared_ptr<GameState>& getTarget() const { return target; }
    const std::shared_ptr<GameState>& getFallback() const { return fallback; }
    LoadingScreen& getScreen() { return screen; }

private:
    Ogre::Camera* camera = nullptr;
    std::shared_ptr<GameState> fallback;
    int next = 0;
    std::shared_ptr<GameState> target;
    LoadingScreen screen;
    std::filesystem::path hintFile = LoadingScreen::hintFile;
    bool failed = false;
    std::string failureText;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};
