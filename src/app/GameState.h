#pragma once

#include "app/InputTarget.h"

#include <deque>
#include <string>

namespace Ogre {
class Camera;
class SceneManager;
} // namespace Ogre

struct ConnectInfo;
class Task;

// Indices of the game states in the application's state table.
struct GameStateIndex {
    enum : int { None = 0, Load = 1, Play = 2, Menu = 3, Count = 4 };
};

// Results of GameState::loadStep.
struct LoadStepResult {
    enum : int { Continue = 0, Done = 1, Failed = 2 };
};

// One state of the program: the loading screen, the main menu or a running game. The program
// is always in exactly one; the application drives it every frame and every change of state
// passes through the loading state, which calls the target's loadStep once per frame until the
// target is ready.
//
// All three states are made once at start-up with the application's connection record and the
// game's scene manager, and live until the program ends: a state is entered and left any
// number of times, so leave must release everything that loadStep built. Main thread only.
class GameState : public InputTarget {
public:
    GameState(ConnectInfo* connectInfo, Ogre::SceneManager* sceneManager);
    ~GameState() override;

    // Called once on every state, after all services exist, with the camera "PlayerCam".
    virtual void setCamera(Ogre::Camera* camera) = 0;
    // Called once on every state at program end, before the state table is emptied.
    virtual void shutdown() = 0;
    // Every frame just before the frame is rendered (while the frame's tasks run).
    virtual void preRender(float dt) = 0;
    // Every frame in the synchronised update, after any change of state of that frame.
    virtual void update(float dt);
    // Every frame after the frame's tasks finished and synchronised.
    virtual void synchronize(float dt);
    // One piece of loading work: writes the overall progress (0 to 1) and returns a
    // LoadStepResult. Once done, further calls keep returning Done without redoing the work.
    // The default writes 1 and returns Done.
    virtual int loadStep(float& progress);
    virtual void enter();
    virtual void leave();
    // After enter and whenever the viewport size changes.
    virtual void resize(int width, int height);
    virtual void cameraChanged();
    // Appends the state's tasks of this frame.
    virtual void collectTasks(std::deque<Task*>& tasks);
    // True when the state asks the program to end.
    virtual bool wantsQuit() const;
    virtual int stateIndex() const = 0;
    // 0: stay; otherwise the index of the state to change to.
    virtual int nextStateIndex() const = 0;
    // Asks for a change to the state of that index at the next change of state (the in-game
    // menu's "Exit" asks for the menu). States that cannot be left this way ignore it.
    virtual void setNext(int index);

    // The message a state leaves when it fails to load, or wants shown after a change of state:
    // entering the state shows it in a box "Error Message" and clears it.
    const std::string& getErrorText() const { return errorText; }
    void setErrorText(std::string text) { errorText = std::move(text); }

    ConnectInfo* getConnectInfo() const { return connectInfo; }
    Ogre::SceneManager* getSceneManager() const { return sceneManager; }

protected:
    ConnectInfo* connectInfo = nullptr;
    Ogre::SceneManager* sceneManager = nullptr;
    bool quit = false;
    std::string errorText;
};
