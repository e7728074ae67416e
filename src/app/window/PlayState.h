#pragma once

#include "app/GameState.h"

// The game state of a running game. Hosting and joining a world come with the running game's
// parts (server, network client, world, player); until then loading it fails with a message,
// which the loading state shows after returning to the state that asked for it.
class PlayState : public GameState {
public:
    static constexpr const char* notAvailableText =
        "Hosting or joining a game is not possible in this version yet.";

    PlayState(ConnectInfo* connectInfo, Ogre::SceneManager* sceneManager);
    ~PlayState() override;

    void setCamera(Ogre::Camera* camera) override;
    void shutdown() override;
    void preRender(float dt) override;
    int loadStep(float& progress) override;
    int stateIndex() const override { return GameStateIndex::Play; }
    int nextStateIndex() const override { return 0; }

private:
    Ogre::Camera* camera = nullptr;
};
