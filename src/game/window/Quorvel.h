#pragma once

#include "app/InputTarget.h"
#include "app/settings/ConnectInfo.h"
#include "app/settings/LaunchOptions.h"
#include "game/window/FrameRateLog.h"
#include "platform/steam/SteamApi.h"

#include <OgreLog.h>

#include <memory>
#include <string>
#include <vector>

namespace Ogre {
class Camera;
class LogManager;
class OverlaySystem;
class RenderWindow;
class Root;
class SceneManager;
class Viewport;
} // namespace Ogre

namespace MyGUI {
class Gui;
class OgrePlatform;
} // namespace MyGUI

class AudioManager;
class Console;
class DisplayOptions;
class GameSettings;
class GameState;
class GameWindow;
class InfoPanel;
class InputLogger;
class InputManager;
class KeyBindings;
class MutexManager;
class PhysicsMaterialManager;
class Rendering;
class ShaderSystemSetup;
class ShapeManager;
class SteamWorkshopManager;
class TaskManager;
struct RawInput;

// Program-wide pointers of the running application (null outside its start-up and teardown).
extern Ogre::Log* gameLogInstance;               // the game log, which the console shows
extern Ogre::SceneManager* sceneManagerInstance; // "PlayStateSceneManager"
extern GameState* currentGameState;              // updated at every render step

// The application object: one instance, made by the entry point and alive until the end of the
// program. It owns the 3D engine (root, render window, scene manager, camera, viewport), the
// GUI toolkit, the game states with the connection record they share, and every program-wide
// service. run starts everything up and runs the main loop; the entry point then calls
// shutdown and destroyEngine and deletes the object.
//
// The frame (mainLoop): wait for at least 1 ms since the previous frame; pump the window's
// messages (raw input goes to the input manager, which offers it to the GUI, then to this
// object, then to the current state); resize when the window changed; confine the cursor while
// playing; run the Steam callbacks; the synchronised update (state changes always through the
// loading state); start the frame's tasks on the scheduler and render meanwhile; wait for the
// tasks; synchronise them and the state. Main thread only.
class Quorvel : public InputTarget {
public:
    // The engine log's filter: four harmless engine messages never reach the ogre log.
    class LogSuppressor : public Ogre::LogListener {
    public:
        void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool maskDebug,
                           const Ogre::String& logName, bool& skipThisMessage) override;
        // True for a message that contains "is an older format", "Compiler error: unknown
        // error", "Error prior to using GLSL Program Object" or "Can't assign material".
        static bool suppresses(const std::string& message);
    };

    Quorvel();
    ~Quorvel() override;
    Quorvel(const Quorvel&) = delete;
    Quorvel& operator=(const Quorvel&) = delete;

    // Start-up, main loop and leaving the last state; returns a StartupResult (0 success).
    int run(GameWindow* window, const LaunchOptions& options);
    // The parts of run: startUp fills the connection record, brings everything up (an engine
    // or GUI error counts as an unknown error), makes the scheduler, refreshes the Workshop
    // items and enters the loading state with the first state as its target; finishRun
    // leaves the last state and lets go of the scheduler, and reports a first load that
    // failed (its message in an "Error Message" box, StartupFirstLoadFailed).
    int startUp(GameWindow* window, const LaunchOptions& options);
    int finishRun();
    // The engine and the services, in order; returns a StartupResult. Nothing is torn down on
    // failure: shutdown and destroyEngine take care of what exists.
    int initialise(GameWindow* window, const LaunchOptions& options);

    void createStates();
    void destroyStates();
    // Teardown, in this order after run: shutdown, destroyEngine, then delete the object.
    void shutdown();
    void destroyEngine();

    void mainLoop(GameWindow* window);
    // One frame of the main loop after its wait; false when the loop is to end (then nothing
    // else of the frame ran).
    bool runFrame(GameWindow* window, float dt);
    // The frame of dt seconds counted for the game log's frame rate line (FrameRateLog).
    void logFrameRate(float dt);
    void synchronizedUpdate(float dt);
    void collectTasks();
    void renderFrame(float dt);
    void clipCursor(GameWindow* window);
    void resize(int width, int height);
    void setState(int index);
    // The current state; empty for index 0.
    std::shared_ptr<GameState> getCurrentState() const;
    int getCurrentStateIndex() const { return currentState; }

    // One raw keyboard or mouse packet of the game window, turned into input-manager calls.
    void handleRawInput(GameWindow* window, const RawInput& input);

    bool keyPressed(const KeyEvent& event) override;
    bool keyReleased(const KeyEvent& event) override;
    bool mousePressed(const MouseButtonEvent& event) override;
    bool mouseReleased(const MouseButtonEvent& event) override;
    bool mouseWheel(const MouseWheelEvent& event) override;
    bool mouseMoved(const MouseMoveEvent& event) override;

    // A friend asked to join through Steam rich presence.
    void onJoinRequested(GameRichPresenceJoinRequested_t* request);

    // For the window procedure: the window moved or was resized to the client size given (the
    // engine's render window and the GUI take the new size; the main loop resizes at its next
    // frame: a framed window to the size reported here, a fullscreen or borderless one to the
    // display options' size). A client size of 0 (minimised) leaves the render window's size
    // alone.
    void onWindowMovedOrResized(int clientWidth, int clientHeight);
    // The window lost the keyboard focus: every held key is let go.
    void onFocusLost();

    bool isRunning() const { return running; }
    void setRunning(bool value) { running = value; }
    bool isResizePending() const { return resizePending; }

    // The state table as it is (index 0 empty, 1 loading, 2 play, 3 menu). replaceStates puts
    // a table of the caller's in its place (tests).
    const std::vector<std::shared_ptr<GameState>>& getStates() const { return states; }
    void replaceStates(std::vector<std::shared_ptr<GameState>> table);

    ConnectInfo& getConnectInfo() { return connectInfo; }
    Ogre::Root* getRoot() const { return root; }
    Ogre::RenderWindow* getRenderWindow() const { return renderWindow; }
    Ogre::SceneManager* getSceneManager() const { return sceneManager; }
    Ogre::Camera* getCamera() const { return camera; }
    Ogre::Viewport* getViewport() const { return viewport; }
    const std::shared_ptr<DisplayOptions>& getDisplayOptions() const { return displayOptions; }
    const std::shared_ptr<InputManager>& getInputManager() const { return inputManager; }
    const std::shared_ptr<GameSettings>& getGameSettings() const { return gameSettings; }
    const std::shared_ptr<TaskManager>& getTaskManager() const { return taskManager; }
    const std::shared_ptr<AudioManager>& getAudioManager() const { return audioManager; }
    const std::shared_ptr<Console>& getConsole() const { return console; }
    const std::shared_ptr<InfoPanel>& getInfoPanel() const { return infoPanel; }

private:
    void installHooks();
    void takeScreenshot();

    // The engine's log manager, made before the root so that the engine log goes to its file
    // only (the root would make one that echoes every line to standard output).
    std::unique_ptr<Ogre::LogManager> engineLogs;
    Ogre::Root* root = nullptr;
    Ogre::OverlaySystem* overlaySystem = nullptr;
    Ogre::RenderWindow* renderWindow = nullptr;
    Ogre::SceneManager* sceneManager = nullptr;
    Ogre::Camera* camera = nullptr;
    Ogre::Viewport* viewport = nullptr;
    MyGUI::OgrePlatform* guiPlatform = nullptr;
    MyGUI::Gui* gui = nullptr;
    bool resizePending = true;
    int32_t lastWidth = 0;
    int32_t lastHeight = 0;
    // The client size the window last reported (0 before the first report).
    int32_t reportedWidth = 0;
    int32_t reportedHeight = 0;
    ConnectInfo connectInfo;
    std::vector<std::shared_ptr<GameState>> states;
    bool running = false;
    int32_t currentState = 0;
    FrameRateLog frameRateLog;
    std::shared_ptr<TaskManager> taskManager;
    std::shared_ptr<MutexManager> mutexManager;
    std::shared_ptr<GameSettings> gameSettings;
    std::shared_ptr<DisplayOptions> displayOptions;
    std::shared_ptr<SteamWorkshopManager> workshopManager;
    std::shared_ptr<InputManager> inputManager;
    std::shared_ptr<InputLogger> inputLogger;
    std::shared_ptr<KeyBindings> keyBindings;
    std::shared_ptr<Console> console;
    std::shared_ptr<InfoPanel> infoPanel;
    std::shared_ptr<Rendering> rendering;
    std::shared_ptr<ShapeManager> shapeManager;
    std::shared_ptr<AudioManager> audioManager;
    std::shared_ptr<PhysicsMaterialManager> physicsMaterialManager;
    CCallback<Quorvel, GameRichPresenceJoinRequested_t> joinRequestCallback;
    LogSuppressor logSuppressor;

    // Beyond the table above: the run-time shader generator of the core profile and whether the
    // GUI toolkit and its platform were brought up (their shutdown needs it).
    std::unique_ptr<ShaderSystemSetup> shaderSystem;
    bool guiPlatformInitialised = false;
    bool guiInitialised = false;
    bool schedulerAttached = false;
};

// Reads "resources.cfg" (or the given file) as an engine configuration file with the
// separators "\t:=" and trimmed whitespace: every section is a resource group and every entry
// "location type=location" a resource location of it, added read-only and not recursive.
void loadResourceLocations(const std::string& file = "resources.cfg");
