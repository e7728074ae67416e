#include "game/window/Quorvel.h"

#include "app/StartupResult.h"
#include "app/console/AllocationTrace.h"
#include "app/console/GlobalHooks.h"
#include "app/console/LogLineText.h"
#include "app/console/PlayerMessages.h"
#include "app/settings/GameSettings.h"
#include "app/settings/KeyBindings.h"
#include "app/settings/UserFolders.h"
#include "app/tasks/MutexManager.h"
#include "app/tasks/ScopedTimer.h"
#include "app/tasks/TaskManager.h"
#include "audio/AudioManager.h"
#include "character/Player2.h"
#include "game/window/Console.h"
#include "game/window/InfoPanel.h"
#include "game/window/InputManager.h"
#include "game/window/LoadState.h"
#include "game/window/MenuState.h"
#include "game/window/PlayState.h"
#include "game/world/World.h"
#include "gui/CaptionFit.h"
#include "gui/DisplayOptions.h"
#include "gui/GuiManager.h"
#include "gui/HandbookGui.h"
#include "gui/widgets/GuiWidgets.h"
#include "net/NetworkSoundHooks.h"
#include "objects/database/PhysicsMaterialManager.h"
#include "objects/database/ShapeManager.h"
#include "objects/physics/Physics.h"
#include "parts/ControllerHooks.h"
#include "parts/FunctionalPartData.h"
#include "persistence/SteamWorkshopManager.h"
#include "platform/Concurrency.h"
#include "platform/Debugger.h"
#include "platform/SystemTimer.h"
#include "platform/window/DisplayModes.h"
#include "platform/window/GameWindow.h"
#include "platform/window/Keyboard.h"
#include "platform/window/MessageBox.h"
#include "platform/window/MessagePump.h"
#include "platform/window/NativeWindowHandle.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowSystem.h"
#include "plugin/DebugTrace.h"
#include "render/RenderWindowSize.h"
#include "render/Rendering.h"
#include "render/ShaderSystemSetup.h"

#include <MyGUI.h>
#include <MyGUI_OgrePlatform.h>
#include <Ogre.h>
#include <OgreConfigFile.h>
#include <OgreOverlaySystem.h>
#include <OgreWorkQueue.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>

Ogre::Log* gameLogInstance = nullptr;
Ogre::SceneManager* sceneManagerInstance = nullptr;
GameState* currentGameState = nullptr;

namespace {

// The engine messages that are known to be harmless.
constexpr std::array<const char*, 4> suppressedMessages = {
    "is an older format",
    "Compiler error: unknown error",
    "Error prior to using GLSL Program Object",
    "Can't assign material",
};

// The resource groups of the game, initialised in this order.
constexpr std::array<const char*, 8> resourceGroups = {
    "Game", "Character", "Terrain", "Objects", "Particles", "GUI", "Fonts", "General",
};

// One entry of the game log: the log ends each entry with its own line end.
void logLine(const std::string& message) {
    const std::string line = logLineText(message);
    if (line.empty()) {
        return;
    }
    if (gameLogInstance != nullptr) {
        gameLogInstance->logMessage(line, Ogre::LML_NORMAL, false);
    } else if (Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr()) {
        logs->logMessage(line, Ogre::LML_NORMAL, false);
    }
}

} // namespace

// ----------------------------------------------------------------------------------------------
// Log filter

void Quorvel::LogSuppressor::messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool,
                                           const Ogre::String&, bool& skipThisMessage) {
    if (suppresses(message)) {
        skipThisMessage = true;
    }
}

bool Quorvel::LogSuppressor::suppresses(const std::string& message) {
    for (const char* text : suppressedMessages) {
        if (message.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void loadResourceLocations(const std::string& file) {
    Ogre::ConfigFile config;
    config.load(file, "\t:=", true);
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    for (const auto& [group, settings] : config.getSettingsBySection()) {
        for (const auto& [type, location] : settings) {
            groups.addResourceLocation(location, type, group, false, true);
        }
    }
}

// ----------------------------------------------------------------------------------------------
// Life cycle

Quorvel::Quorvel() : joinRequestCallback(this, &Quorvel::onJoinRequested) {}

Quorvel::~Quorvel() {
    // The allocation summary belongs to the trace: a player who asked for none sees none.
    if (isAllocationTraceEnabled()) {
        outputDebugString(AllocationTrace::summary());
    }
    joinRequestCallback.Unregister();
    if (schedulerAttached) {
        Concurrency::CurrentScheduler::Detach();
    }
    // The hooks reach this object's console and info panel.
    resetGlobalHooks();
    resetControllerHooks();
    resetNetworkSoundHooks();
    physicsMaterialManager.reset();
    audioManager.reset();
    shapeManager.reset();
    rendering.reset();
    infoPanel.reset();
    console.reset();
    keyBindings.reset();
    InputLogger::setInstance(nullptr);
    inputLogger.reset();
    HandbookGui::setPointerPlacer({});
    inputManager.reset();
    workshopManager.reset();
    displayOptions.reset();
    gameSettings.reset();
    mutexManager.reset();
    taskManager.reset();
    states.clear();
}

int Quorvel::run(GameWindow* window, const LaunchOptions& options) {
    if (const int result = startUp(window, options); result != StartupSuccess) {
        return result;
    }
    if (!inputManager) {
        messageBox("Fatal Error", "Input manager failed to set target - 0x0000FFEE", MB_ICONERROR, window);
        Concurrency::CurrentScheduler::Detach();
        schedulerAttached = false;
        return StartupUnknownError;
    }
    inputManager->setTarget(this);
    running = true;
    mainLoop(window);
    return finishRun();
}

int Quorvel::startUp(GameWindow* window, const LaunchOptions& options) {
    connectInfo.isHost = false;
    connectInfo.newWorld = false;
    connectInfo.connectSteamId = options.connectSteamId;
    connectInfo.connectAddress = options.connectAddress;
    connectInfo.port = options.port;

    int result = StartupUnknownError;
    try {
        result = initialise(window, options);
    } catch (const std::exception& error) {
        // A broken engine or GUI file must not bring the program down without a word.
        logLine(std::string("Start-up failed: ") + error.what());
        outputDebugString(std::string("Start-up failed: ") + error.what() + "\n");
        result = StartupUnknownError;
    }
    if (result != StartupSuccess) {
        return result;
    }

    const unsigned processors = Concurrency::GetProcessorCount();
    Concurrency::SchedulerPolicy policy;
    policy.SetConcurrencyLimits(processors, processors);
    Concurrency::CurrentScheduler::Create(policy);
    schedulerAttached = true;

    if (workshopManager) {
        workshopManager->refreshSubscribedItems();
    }

    if (options.joinTargetWithoutJoin()) {
        // Said once, in the game log and on the terminal: the menu alone would not tell why.
        reportToPlayer(
            "No join was started: -connect and -port say where a join goes, but only -connect_steam_id "
            "starts one (over UDP, with the host also started with BRASSWICK_STEAM_NETWORKING=0: "
            "BRASSWICK_STEAM_NETWORKING=0 Brasswick -connect_steam_id <the host's Steam id> "
            "-connect <address> -port <port>).\n");
    }
    auto loadState = std::dynamic_pointer_cast<LoadState>(states[GameStateIndex::Load]);
    const int first = connectInfo.connectSteamId != 0 ? GameStateIndex::Play : GameStateIndex::Menu;
    loadState->setTarget(states[static_cast<size_t>(first)], nullptr);
    setState(GameStateIndex::Load);
    return StartupSuccess;
}

int Quorvel::finishRun() {
    setState(GameStateIndex::None);
    if (inputManager) {
        inputManager->setTarget(nullptr);
    }
    if (schedulerAttached) {
        Concurrency::CurrentScheduler::Detach();
        schedulerAttached = false;
    }
    auto loadState = states.size() > GameStateIndex::Load
                         ? std::dynamic_pointer_cast<LoadState>(states[GameStateIndex::Load])
                         : nullptr;
    if (loadState && loadState->hasFailed()) {
        messageBox("Error Message", loadState->getFailureText() + "\n");
        return StartupFirstLoadFailed;
    }
    return StartupSuccess;
}

int Quorvel::initialise(GameWindow* window, const LaunchOptions& options) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The batches' allocation trace is for a developer with a debugger attached.
    setAllocationTraceEnabled(isDebugTraceEnabled());

    if (const int code = createUserFolders(UserFolderSetup::fromEnvironment(), userPaths());
        code != StartupSuccess) {
        return code;
    }
    const UserPaths& paths = userPaths();

    // The game log does not exist yet: what the loaders print is kept until it does.
    holdEarlyMessages();
    gameSettings = std::make_shared<GameSettings>(paths.settingsFile);
    gameSettings->load();

    displayOptions = std::make_shared<DisplayOptions>();
    displayOptions->enumerateModes(window);
    if (options.windowed) {
        // A one-off "-w": the window made by the entry point stays for this run and the
        // player's stored display choice is left as it is.
        displayOptions->keepWindowForThisRun(options.width, options.height);
    }

    // The engine log goes to its file only: standard output and error carry the game's own
    // messages (on Windows the debugger output reaches no terminal either).
    if (Ogre::LogManager::getSingletonPtr() == nullptr) {
        engineLogs = std::make_unique<Ogre::LogManager>();
        engineLogs->createLog(paths.ogreLog.string(), true, false, false);
    }
    root = new Ogre::Root("plugins.cfg", "", paths.ogreLog.string());
    // The engine as packaged has no locks of its own (its log included), yet its work queue
    // would start two threads with the first window that write the engine log beside the main
    // thread. The game gives that queue no work: it starts none.
    if (auto* workQueue = dynamic_cast<Ogre::DefaultWorkQueueBase*>(root->getWorkQueue())) {
        workQueue->setWorkerThreadCount(0);
    }
    Ogre::Log* engineLog = Ogre::LogManager::getSingleton().getDefaultLog();
    engineLog->addListener(&logSuppressor);
    engineLog->setDebugOutputEnabled(false);

    overlaySystem = new Ogre::OverlaySystem();

    const Ogre::RenderSystemList& renderSystems = root->getAvailableRenderers();
    if (renderSystems.empty()) {
        logLine("No render system was loaded from plugins.cfg");
        return StartupRenderWindowFailed;
    }
    Ogre::RenderSystem* renderSystem = renderSystems.front();
    if (renderSystem->getConfigOptions().count("Fixed Pipeline Enabled") != 0) {
        renderSystem->setConfigOption("Fixed Pipeline Enabled", "No");
    }
    root->setRenderSystem(renderSystem);
    root->initialise(false, "OGRE Render Window");

    const uint64_t handle = window != nullptr ? nativeWindowHandle(*window) : 0;
    if (handle == 0) {
        logLine("The game window has no native handle for the engine");
        return StartupRenderWindowFailed;
    }
    try {
        Ogre::NameValuePairList params;
        params["externalWindowHandle"] = std::to_string(handle);
        params["title"] = "Brasswick";
        params["displayFrequency"] = "0";
        params["vsync"] = "false";
        params["FSAA"] = "0";
        renderWindow = root->createRenderWindow("Brasswick", 0, 0, false, &params);
    } catch (...) {
        return StartupRenderWindowFailed;
    }

    const Ogre::DriverVersion& version = root->getRenderSystem()->getDriverVersion();
    if (version.major < 3 || (version.major == 3 && version.minor < 3)) {
        std::ostringstream text;
        text << "Brasswick requires at least OpenGL 3.3 to play.\nYour current version (" << version.major
             << "." << version.minor << ") is not supported.";
        messageBox("OpenGL version", text.str());
        return StartupOpenGLTooOld;
    }

    sceneManager = root->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME,
                                            "PlayStateSceneManager");
    sceneManagerInstance = sceneManager;
    sceneManager->addRenderQueueListener(overlaySystem);

    camera = sceneManager->createCamera("PlayerCam");
    Ogre::SceneNode* cameraNode = sceneManager->getRootSceneNode()->createChildSceneNode();
    cameraNode->attachObject(camera);
    cameraNode->setFixedYawAxis(false, Ogre::Vector3::UNIT_Z);
    cameraNode->setPosition(Ogre::Vector3::ZERO);
    cameraNode->lookAt(Ogre::Vector3(0.0f, 1.0f, 0.0f), Ogre::Node::TS_WORLD);
    camera->setNearClipDistance(0.1f);
    camera->setFarClipDistance(1000.0f);
    camera->setFOVy(Ogre::Degree(65.0f));
    viewport = renderWindow->addViewport(camera, 0, 0.0f, 0.0f, 1.0f, 1.0f);

    loadResourceLocations();
    // The core profile has no fixed-function pipeline: the shader generator makes the
    // overlays' shaders. It must be up before the resource groups are initialised.
    shaderSystem = std::make_unique<ShaderSystemSetup>();
    if (!shaderSystem->initialise(sceneManager, viewport)) {
        logLine("The run-time shader generator could not start");
        return StartupRenderWindowFailed;
    }

    Ogre::TextureManager::getSingleton().setDefaultNumMipmaps(8);
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.initialiseResourceGroup(Ogre::RGN_INTERNAL);
    for (const char* group : resourceGroups) {
        if (groups.resourceGroupExists(group)) {
            groups.initialiseResourceGroup(group);
        } else {
            logLine(std::string("resources.cfg has no resource group ") + group);
        }
    }

    gameLogInstance = Ogre::LogManager::getSingleton().createLog(paths.gameLog.string(), false, false, false);
    releaseEarlyMessages([](const std::string& text) { logLine(text); });
    setMessageBoxLogSink([](const std::string& line) { logLine(line); });

    guiPlatform = new MyGUI::OgrePlatform();
    // The toolkit's log goes to its file only, not also to standard output.
    MyGUI::LogManager::getInstance().setSTDOutputEnabled(false);
    guiPlatform->initialise(renderWindow, sceneManager, "GUI", paths.myguiLog.string());
    guiPlatformInitialised = true;
    gui = new MyGUI::Gui();
    gui->initialise("GuiConfig.xml");
    registerGuiWidgets();
    guiInitialised = true;
    MyGUI::LanguageManager::getInstance().loadUserTags("en-US.txt");

    mutexManager = std::make_shared<MutexManager>();
    inputLogger = std::make_shared<InputLogger>();
    InputLogger::setInstance(inputLogger.get());
    inputManager = std::make_shared<InputManager>(inputLogger);
    inputManager->clearKeyState();
    HandbookGui::setPointerPlacer(
        [input = inputManager.get()](int32_t x, int32_t y) { input->pointAt(x, y); });
    keyBindings = std::make_shared<KeyBindings>();
    keyBindings->loadOrDefaults(paths.keyBindingsFile);

    taskManager = std::make_shared<TaskManager>();
    createStates();

    console = std::make_shared<Console>();
    console->create();
    console->setGameLog(gameLogInstance);
    gameLogInstance->addListener(console.get());

    infoPanel = std::make_shared<InfoPanel>();
    infoPanel->create();

    installHooks();

    rendering = std::make_shared<Rendering>(sceneManager);
    rendering->init(viewport, camera);

    shapeManager = std::make_shared<ShapeManager>();
    shapeManager->loadShapeSets();
    FunctionalPartData::install(*shapeManager);

    audioManager = std::make_shared<AudioManager>();
    audioManager->initialise();
    // The host's pass sends the networked one-shots to every player; a client plays what arrives.
    sendNetworkSoundHook = [this](BitStream& stream) {
        return audioManager && audioManager->sendNetworkSound(stream);
    };
    receiveNetworkSoundHook = [this](BitStream& stream) {
        return audioManager && audioManager->receiveNetworkSound(stream);
    };
    // A host's audio clock (message 159) places the client's timeline sounds, such as radios.
    setAudioClockHook = [this](float seconds) {
        if (audioManager) {
            audioManager->setAudioClock(seconds);
        }
    };

    physicsMaterialManager = std::make_shared<PhysicsMaterialManager>();
    physicsMaterialManager->load();

    workshopManager = std::make_shared<SteamWorkshopManager>();

    for (const std::shared_ptr<GameState>& state : states) {
        if (state) {
            state->setCamera(camera);
        }
    }

    if (!options.windowed) {
        displayOptions->apply();
    }

    if (SteamAPI_GetHSteamPipe() != 0) {
        if (ISteamApps* apps = SteamApps()) {
            infoPanelIntHook("Build", apps->GetAppBuildId());
        }
    }
    return StartupSuccess;
}

void Quorvel::installHooks() {
    consolePrintHook = [this](const char* text) {
        if (console) {
            console->print(text);
        }
    };
    consolePrintfHook = [this](const char* format, const char* a) {
        if (console) {
            console->printf(format, a);
        }
    };
    consolePrintf3Hook = [this](const char* format, const char* a, const char* b, int c) {
        if (console) {
            console->printf(format, a, b, c);
        }
    };
    infoPanelTextHook = [this](const char* name, const char* text) {
        if (infoPanel) {
            infoPanel->setValue(name, text);
        }
    };
    infoPanelIntHook = [this](const char* name, int value) {
        if (infoPanel) {
            infoPanel->setInt(name, value);
        }
    };
    infoPanelFloatHook = [this](const char* name, float value) {
        if (infoPanel) {
            infoPanel->setFloat(name, value);
        }
    };
    toggleDebugOverlaysHook = [this] {
        // The info panel follows the console, so the two never get out of step.
        const bool visible = console ? console->toggleVisible() : false;
        if (infoPanel) {
            infoPanel->setVisible(visible);
        }
    };
    // Interactive parts' one-shot sounds (a seat's enter and exit) play on this machine only:
    // every machine applies the change that makes them.
    playAudioAt = [this](const std::string& eventName, const btVector3& position, const btVector3& velocity,
                         const std::map<std::string, float>& parameters) {
        if (audioManager) {
            audioManager->playSoundWithParameters(eventName, parameters,
                                                  Vec3f(position.x(), position.y(), position.z()),
                                                  Vec3f(velocity.x(), velocity.y(), velocity.z()), false);
        }
    };
}

void Quorvel::createStates() {
    states.assign(GameStateIndex::Count, nullptr);
    states[GameStateIndex::Load] = std::make_shared<LoadState>(&connectInfo, sceneManager);
    states[GameStateIndex::Play] = std::make_shared<PlayState>(&connectInfo, sceneManager);
    states[GameStateIndex::Menu] = std::make_shared<MenuState>(&connectInfo, sceneManager);
}

void Quorvel::destroyStates() {
    for (const std::shared_ptr<GameState>& state : states) {
        if (state) {
            state->shutdown();
        }
    }
    states.clear();
    currentGameState = nullptr;
}

void Quorvel::replaceStates(std::vector<std::shared_ptr<GameState>> table) {
    states = std::move(table);
}

void Quorvel::shutdown() {
    destroyStates();
    if (shapeManager) {
        shapeManager->releaseResources();
        shapeManager.reset();
    }
    if (rendering) {
        rendering->shutdown();
        rendering.reset();
    }
    changeDisplaySettings(nullptr, 0);
    if (gameSettings) {
        gameSettings->save();
    }
    if (gui != nullptr && guiInitialised) {
        unregisterGuiWidgets();
        gui->shutdown();
        guiInitialised = false;
    }
    if (guiPlatform != nullptr && guiPlatformInitialised) {
        guiPlatform->shutdown();
        guiPlatformInitialised = false;
    }
    workshopManager.reset();
}

void Quorvel::destroyEngine() {
    delete gui;
    gui = nullptr;
    delete guiPlatform;
    guiPlatform = nullptr;

    // What lives in the engine goes before the engine: the overlays, the shader generator, the
    // hooks and the message-box sink that write into the game log.
    if (console) {
        console->destroyOverlay();
        if (gameLogInstance != nullptr) {
            gameLogInstance->removeListener(console.get());
        }
        console->setGameLog(nullptr);
    }
    if (infoPanel) {
        infoPanel->destroyOverlay();
    }
    if (shaderSystem) {
        shaderSystem->shutdown();
        shaderSystem.reset();
    }
    resetGlobalHooks();
    resetControllerHooks();
    resetNetworkSoundHooks();
    setMessageBoxLogSink({});
    if (Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr()) {
        if (Ogre::Log* engineLog = logs->getDefaultLog()) {
            engineLog->removeListener(&logSuppressor);
        }
    }

    delete overlaySystem;
    overlaySystem = nullptr;
    delete root;
    root = nullptr;
    engineLogs.reset();
    renderWindow = nullptr;
    sceneManager = nullptr;
    camera = nullptr;
    viewport = nullptr;
    gameLogInstance = nullptr;
    sceneManagerInstance = nullptr;
}

// ----------------------------------------------------------------------------------------------
// Frame

void Quorvel::mainLoop(GameWindow* window) {
    int64_t previous = performanceCounter();
    while (true) {
        float dt = 0.0f;
        int64_t now = previous;
        for (;;) {
            now = performanceCounter();
            dt = static_cast<float>(static_cast<double>(now - previous) * (1.0 / 1e9));
            if (dt >= 0.001f) {
                break;
            }
            sleepMilliseconds(0);
        }
        previous = now;
        if (!runFrame(window, dt)) {
            return;
        }
    }
}

bool Quorvel::runFrame(GameWindow* window, float dt) {
    const PumpResult pump =
        pumpMessages([this](GameWindow* from, const RawInput& input) { handleRawInput(from, input); });
    if (pump.quit) {
        running = false;
    }
    if (!running) {
        return false;
    }

    const bool resized = resizePending;
    if (resizePending) {
        // A framed window is drawn at the size it last reported: a window system that sized it
        // otherwise than the display options asked would else leave the view's aspect and the
        // GUI at the old size, and the picture stretched. A fullscreen or borderless window
        // covers the screen at the options' size; reports of its earlier sizes may still come in
        // after it took that size.
        const bool framed = displayOptions == nullptr || displayOptions->getDisplayMode() == 0 ||
                            displayOptions->getDisplayMode() == DisplayOptions::Windowed;
        if (framed && reportedWidth > 0 && reportedHeight > 0) {
            resize(reportedWidth, reportedHeight);
        } else if (displayOptions) {
            resize(displayOptions->getWidth(), displayOptions->getHeight());
        }
        resizePending = false;
    }
    clipCursor(window);
    SteamAPI_RunCallbacks();
    taskManager->setDt(dt);
    {
        ScopedTimer timer("synchronizedUpdate ms");
        synchronizedUpdate(dt);
    }
    collectTasks();
    taskManager->dispatchTasks();
    renderFrame(dt);
    taskManager->waitForTasks();
    {
        ScopedTimer timer("synchronize ms");
        taskManager->synchronizeTasks(dt);
        if (std::shared_ptr<GameState> state = getCurrentState()) {
            state->synchronize(dt);
        }
    }
    if (resized && inputManager) {
        // The windows stand at the new size by now (the running game builds its own again in
        // its synchronize step): the widget under the pointer at rest shows itself hovered again.
        inputManager->pointAgain();
    }
    logFrameRate(dt);
    return true;
}

void Quorvel::logFrameRate(float dt) {
    std::optional<int64_t> worldSteps;
    if (currentState == GameStateIndex::Play) {
        if (const auto play = std::dynamic_pointer_cast<PlayState>(getCurrentState())) {
            if (play->getWorld() && play->getWorld()->getPhysics()) {
                worldSteps = play->getWorld()->getPhysics()->getStepCount();
            }
        }
    }
    const std::string line = frameRateLog.frame(dt, worldSteps);
    if (!line.empty()) {
        consolePrint(line.c_str());
    }
}

void Quorvel::synchronizedUpdate(float dt) {
    std::shared_ptr<GameState> state = getCurrentState();
    if (!state) {
        return;
    }
    const int next = state->nextStateIndex();
    if (next > 0 && static_cast<size_t>(next) < states.size() && states[static_cast<size_t>(next)]) {
        if (state->stateIndex() == GameStateIndex::Load) {
            setState(next);
        } else if (auto loadState = std::dynamic_pointer_cast<LoadState>(states[GameStateIndex::Load])) {
            // A game left for another game (a friend's join) falls back to the menu when the
            // new one cannot be loaded.
            std::shared_ptr<GameState> fallback = state;
            if (next == state->stateIndex()) {
                fallback = states[GameStateIndex::Menu];
            }
            loadState->setTarget(states[static_cast<size_t>(next)], fallback);
            setState(GameStateIndex::Load);
        }
    }
    if (std::shared_ptr<GameState> current = getCurrentState()) {
        current->update(dt);
        if (current->wantsQuit()) {
            running = false;
        }
    }
}

void Quorvel::collectTasks() {
    if (!taskManager) {
        return;
    }
    if (std::shared_ptr<GameState> state = getCurrentState()) {
        std::deque<Task*> tasks;
        state->collectTasks(tasks);
        for (Task* task : tasks) {
            taskManager->addTask(task);
        }
    }
    if (audioManager) {
        taskManager->addTask(audioManager.get());
    }
}

void Quorvel::renderFrame(float dt) {
    std::shared_ptr<GameState> state = getCurrentState();
    currentGameState = state.get();
    if (!state) {
        return;
    }
    if (root != nullptr && infoPanel) {
        size_t batches = 0;
        size_t triangles = 0;
        Ogre::RenderSystem::RenderTargetIterator targets = root->getRenderSystem()->getRenderTargetIterator();
        while (targets.hasMoreElements()) {
            const Ogre::RenderTarget::FrameStats& stats = targets.getNext()->getStatistics();
            batches += stats.batchCount;
            triangles += stats.triangleCount;
        }
        if (renderWindow != nullptr) {
            infoPanel->setFloat("FPS", renderWindow->getStatistics().lastFPS);
        }
        infoPanel->setInt("Batches", static_cast<int32_t>(batches));
        infoPanel->setInt("Triangles", static_cast<int32_t>(triangles));
    }
    state->preRender(dt);
    const World* world = World::getInstance();
    const std::shared_ptr<Player2> player = world != nullptr ? world->getPlayer() : nullptr;
    if (audioManager && camera != nullptr && !(player && player->getCharacter())) {
        // Without a character of its own the listener is the camera; with one, the player's
        // update set the listener and the head. The audio thread takes them over at the next
        // hand-over.
        const Ogre::Vector3 position = camera->getDerivedPosition();
        const Ogre::Vector3 forward = camera->getDerivedDirection();
        const Ogre::Vector3 up = camera->getDerivedUp();
        Audio3DAttributes listener;
        listener.position = {position.x, position.y, position.z};
        listener.forward = {forward.x, forward.y, forward.z};
        listener.up = {up.x, up.y, up.z};
        audioManager->setListenerAttributes(listener);
        audioManager->setPlayerAttributes(listener);
    }
    if (console) {
        console->update();
    }
    if (infoPanel) {
        infoPanel->update(dt);
    }
    checkCaptionsWhenDue();
    if (root != nullptr) {
        ScopedTimer timer("renderOneFrame ms");
        root->renderOneFrame(dt);
    }
}

void Quorvel::clipCursor(GameWindow* window) {
    if (window == nullptr) {
        return;
    }
    GuiManager* guiManager = GuiManager::getInstance();
    if (getFocus() == window && currentState == GameStateIndex::Play &&
        (guiManager == nullptr || !guiManager->anyGuiOpen())) {
        const Point origin = window->clientToScreen(Point{0, 0});
        const Rect client = window->clientRect();
        const Rect clip{origin.x, origin.y, origin.x + client.width(), origin.y + client.height()};
        window->clipCursor(&clip);
    } else {
        window->clipCursor(nullptr);
    }
}

void Quorvel::resize(int width, int height) {
    if (width == lastWidth && height == lastHeight) {
        return;
    }
    // The display page names the size the window now has, before the GUI lays itself out again.
    if (displayOptions) {
        displayOptions->windowResized(width, height);
    }
    if (rendering) {
        rendering->resize(width, height);
    }
    if (GuiManager* guiManager = GuiManager::getInstance()) {
        guiManager->setScreenSize(width, height);
    }
    if (std::shared_ptr<GameState> state = getCurrentState()) {
        state->resize(width, height);
    }
    lastWidth = width;
    lastHeight = height;
    // Tells a player (and the tests) which size the game now draws at.
    logLine("Window: resized to " + std::to_string(width) + "x" + std::to_string(height));
    requestCaptionCheck();
}

void Quorvel::setState(int index) {
    if (std::shared_ptr<GameState> state = getCurrentState()) {
        state->leave();
        // What went wrong while leaving (a world whose last changes could not be saved) is shown
        // before the next state comes up.
        if (!state->getErrorText().empty()) {
            messageBox("Error Message", state->getErrorText() + "\n");
            state->setErrorText({});
        }
    }
    currentState = index;
    if (audioManager) {
        audioManager->setCurrentState(index);
        if (index == GameStateIndex::Load) {
            // A newly loaded world starts without the asset sounds of the last one.
            audioManager->requestAssetEventReset();
        }
    }
    std::shared_ptr<GameState> state = getCurrentState();
    if (!state) {
        return;
    }
    state->enter();
    state->resize(viewport != nullptr ? viewport->getActualWidth() : 0,
                  viewport != nullptr ? viewport->getActualHeight() : 0);
    if (!state->getErrorText().empty()) {
        messageBox("Error Message", state->getErrorText() + "\n");
        state->setErrorText({});
    }
}

std::shared_ptr<GameState> Quorvel::getCurrentState() const {
    if (currentState <= 0 || static_cast<size_t>(currentState) >= states.size()) {
        return nullptr;
    }
    return states[static_cast<size_t>(currentState)];
}

// ----------------------------------------------------------------------------------------------
// Input

void Quorvel::handleRawInput(GameWindow* window, const RawInput& input) {
    if (inputManager) {
        inputManager->handleRawInput(window, input);
    }
}

void Quorvel::takeScreenshot() {
    if (renderWindow == nullptr) {
        return;
    }
    try {
        renderWindow->writeContentsToTimestampedFile(userPaths().screenshotPrefix.string(), ".png");
    } catch (const std::exception& error) {
        logLine(std::string("The screenshot could not be written: ") + error.what());
    }
}

// Alt+F4 ends the game and goes no further: a state would take it for something else (the
// controls page waiting for a key would bind it). Once the game is ending, no input reaches a
// state: the keys let go of after Alt+F4 bind nothing either.
bool Quorvel::keyPressed(const KeyEvent& event) {
    if (InputManager::isQuitChord(event)) {
        running = false;
        return true;
    }
    if (!running) {
        return false;
    }
    if (event.keyCode == VK_SNAPSHOT) {
        takeScreenshot();
    }
    std::shared_ptr<GameState> state = getCurrentState();
    return state ? state->keyPressed(event) : false;
}

bool Quorvel::keyReleased(const KeyEvent& event) {
    std::shared_ptr<GameState> state = running ? getCurrentState() : nullptr;
    return state ? state->keyReleased(event) : false;
}

bool Quorvel::mousePressed(const MouseButtonEvent& event) {
    std::shared_ptr<GameState> state = running ? getCurrentState() : nullptr;
    return state ? state->mousePressed(event) : false;
}

bool Quorvel::mouseReleased(const MouseButtonEvent& event) {
    std::shared_ptr<GameState> state = running ? getCurrentState() : nullptr;
    return state ? state->mouseReleased(event) : false;
}

bool Quorvel::mouseWheel(const MouseWheelEvent& event) {
    std::shared_ptr<GameState> state = running ? getCurrentState() : nullptr;
    return state ? state->mouseWheel(event) : false;
}

bool Quorvel::mouseMoved(const MouseMoveEvent& event) {
    std::shared_ptr<GameState> state = running ? getCurrentState() : nullptr;
    return state ? state->mouseMoved(event) : false;
}

void Quorvel::onJoinRequested(GameRichPresenceJoinRequested_t* request) {
    // The join applies where the player can leave for a game: in the menu, and in a running
    // game (which is left first). A request that arrives while loading is dropped; the friend
    // can ask again.
    if (request == nullptr) {
        return;
    }
    const uint64_t friendId = request->m_steamIDFriend.ConvertToUint64();
    if (currentState == GameStateIndex::Menu) {
        if (auto menu = std::dynamic_pointer_cast<MenuState>(getCurrentState())) {
            menu->joinGame(friendId);
        }
    } else if (currentState == GameStateIndex::Play) {
        if (auto play = std::dynamic_pointer_cast<PlayState>(getCurrentState())) {
            connectInfo.joinSteamHost(friendId);
            play->setNext(GameStateIndex::Play);
        }
    }
}

void Quorvel::onWindowMovedOrResized(int clientWidth, int clientHeight) {
    if (renderWindow != nullptr) {
        renderWindow->windowMovedOrResized();
        // The engine does not learn the size of a window it does not own by itself: it takes
        // the client size the window reports (none while minimised).
        if (clientWidth > 0 && clientHeight > 0) {
            resizeRenderWindow(renderWindow, static_cast<unsigned>(clientWidth),
                               static_cast<unsigned>(clientHeight));
        }
    }
    if (clientWidth > 0 && clientHeight > 0) {
        reportedWidth = clientWidth;
        reportedHeight = clientHeight;
    }
    if (MyGUI::OgreRenderManager* guiRender = MyGUI::OgreRenderManager::getInstancePtr()) {
        guiRender->setActiveViewport(0);
    }
    resizePending = true;
}

void Quorvel::onFocusLost() {
    if (inputManager) {
        inputManager->releaseAllKeys(currentModifiers());
    }
}
