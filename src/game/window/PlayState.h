#pragma once

#include "app/GameState.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class ChatCommands;
class GuiManager;
class ListenServer;
class NetworkClient;
class NetObj;
class Player2;
class ParticleSystemManager;
class VfxManager;
class Visualization;
class ToolGraphics;
class World;

// The game state of a running game, on the host and on a joining client alike.
//
// Loading brings the game up one piece per frame with fixed progress values: on the host the
// in-process server and the save file, then the network client, the World, the connection and
// its handshake, the building highlights, the GUI, the chat commands, the initial terrain and
// the effect managers. While current it routes input to the GUI and then the local player,
// runs the per-frame network, object and GUI work in a fixed order, schedules the physics task
// and the World as the frame's tasks, and keeps a client's tick count in step with the
// server's. Leaving tears everything down in the reverse order, so a later game loads from the
// start again.
//
// Every failure of the load (the server cannot listen, the host cannot be reached or refuses
// the join, the save cannot be opened, the connection ends while loading) fails the load step
// with a message for the player; the loading state then shows it in "Error Message".
//
// Main thread only; the physics task and the World run between update and synchronize.
class PlayState : public GameState {
public:
    // Progress values of the load steps.
    struct Progress {
        static constexpr float ServerStarted = 0.05f;
        static constexpr float ClientCreated = 0.1f;
        static constexpr float WorldCreated = 0.15f;
        static constexpr float Listening = 0.2f;
        static constexpr float Connecting = 0.25f;
        static constexpr float WaitingForWorld = 0.3f;
        static constexpr float WorldReceived = 0.35f;
        static constexpr float VisualsCreated = 0.4f;
        static constexpr float GuiCreated = 0.45f;
        static constexpr float CommandsCreated = 0.5f;
        static constexpr float TerrainCreated = 0.85f;
        static constexpr float ReadySent = 0.9f;
        static constexpr float WaitingForJoin = 0.95f;
        static constexpr float Done = 1.0f;
    };

    // Where a new game puts the local player and builds the first terrain around.
    static constexpr float StartPosition[3] = {16.0f, 16.0f, 0.0f};
    // A client sends its physics step count to the server after more than this many seconds.
    static constexpr float TickSyncInterval = 1.0f;
    // The world's summary (the host's and a joined client's alike) and the own character's
    // place, yaw and pitch ("Player at (x, y, z), yaw Y, pitch P") go to the game log at most
    // this often, each when it changed.
    static constexpr float WorldSummaryInterval = 1.0f;

    static constexpr const char* WelcomeText =
        "#7eddde"
        "Welcome Tollivan!\n"
        "Brasswick is still in the progress of being made and will change a lot in the coming updates.";

    PlayState(ConnectInfo* connectInfo, Ogre::SceneManager* sceneManager);
    ~PlayState() override;

    void setCamera(Ogre::Camera* camera) override;
    void shutdown() override;
    void preRender(float dt) override;
    void update(float dt) override;
    void synchronize(float dt) override;
    int loadStep(float& progress) override;
    // Shows the welcome in the chat and, for a hosted world of which saved objects could not be
    // loaded, how many (notLoadedText).
    void enter() override;
    // "<n> saved objects of this world could not be loaded ... kept in the world file as saved.";
    // empty when everything loaded or this game does not host.
    std::string notLoadedText() const;
    // Leaves the game in reverse order. When the hosted world's last changes could not be written,
    // the error text (shown in a box after the change of state) says so: unsavedChangesText.
    void leave() override;
    // "The latest changes to the world "<name>" could not be written to its file. The world file
    // keeps everything up to its last successful save, at <time>."
    std::string unsavedChangesText() const;
    void collectTasks(std::deque<Task*>& tasks) override;
    int stateIndex() const override { return GameStateIndex::Play; }
    int nextStateIndex() const override { return next; }

    bool keyPressed(const KeyEvent& event) override;
    bool keyReleased(const KeyEvent& event) override;
    bool mousePressed(const MouseButtonEvent& event) override;
    bool mouseReleased(const MouseButtonEvent& event) override;
    bool mouseWheel(const MouseWheelEvent& event) override;
    bool mouseMoved(const MouseMoveEvent& event) override;

    // The callbacks for the characters and lifts that the server makes or removes: on the
    // host through the listen server, on a client through the client's object receiver.
    void setupObjectCallbacks(bool isHost);

    // The in-game menu's exit and a join request from a friend set the next state (the menu,
    // or this state again for a new game).
    void setNext(int index) override { next = index; }

    const std::shared_ptr<World>& getWorld() const { return world; }
    const std::shared_ptr<NetworkClient>& getClient() const { return client; }
    const std::shared_ptr<ListenServer>& getServer() const { return server; }
    const std::shared_ptr<GuiManager>& getGuiManager() const { return guiManager; }

    // The player's text for a connection that ended (by the transport's notice): refused,
    // full, not reachable, lost.
    static std::string connectionEndText(uint8_t notice, bool joined);

private:
    int failLoad(const std::string& text);
    std::shared_ptr<Player2> localPlayer() const;
    bool openSaveAndListen();
    bool connect();
    void onCharacterCreated(const std::shared_ptr<NetObj>& object);
    void onCharacterRemoved(const std::shared_ptr<NetObj>& object);
    void onLiftCreated(const std::shared_ptr<NetObj>& object);
    void onLiftRemoved(const std::shared_ptr<NetObj>& object);
    void logWorldSummary(float dt);
    // "; drawn: <n> bodies in <m> batches, <k> name tags" while the world draws its bodies, else
    // empty.
    std::string drawnSummary() const;

    Ogre::Camera* camera = nullptr;
    int next = 0;
    std::shared_ptr<GuiManager> guiManager;
    std::shared_ptr<World> world;
    std::shared_ptr<Visualization> visualization;
    std::shared_ptr<ToolGraphics> toolGraphics;
    std::shared_ptr<ParticleSystemManager> particles;
    std::shared_ptr<VfxManager> effects;
    std::shared_ptr<NetworkClient> client;
    std::shared_ptr<ListenServer> server;
    std::shared_ptr<ChatCommands> chatCommands;

    // Keys (by virtual-key code) and mouse buttons whose press went to the player: their release
    // goes to the player too, also when a window opened meanwhile takes the keys and buttons.
    std::array<bool, 256> playerKeys{};
    std::array<bool, 8> playerButtons{};

    // The connection reached the joined state at some point of this game.
    bool joined = false;
    float summaryTimer = 0.0f;
    std::string lastSummary;
    std::string lastPlayerLine;
};
