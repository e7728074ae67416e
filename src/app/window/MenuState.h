#pragma once

#include "app/GameState.h"

#include <cstdint>

// The main menu's game state. So far it is what the loading state needs of a target: it loads
// at once, becomes current and stays there; the menu screens and the 3D backdrop join it with
// the menu work. A friend's join request turns into a change to the play state.
class MenuState : public GameState {
public:
    MenuState(ConnectInfo* connectInfo, Ogre::SceneManager* sceneManager);
    ~MenuState() override;

    void setCamera(Ogre::Camera* camera) override;
    void shutdown() override;
    void preRender(float dt) override;
    void leave() override;
    int stateIndex() const override { return GameStateIndex::Menu; }
    int nextStateIndex() const override { return next; }

    // Join a friend's game: the connection record joins that host (not hosting, default world
    // settings) and the play state is asked for.
    void joinGame(uint64_t steamId);

    Ogre::Camera* getCamera() const { return camera; }

private:
    Ogre::Camera* camera = nullptr;
    int next = 0;
};
