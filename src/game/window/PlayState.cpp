#include "game/window/PlayState.h"

#include "app/Vec3f.h"
#include "app/console/GlobalHooks.h"
#include "app/settings/ConnectInfo.h"
#include "app/settings/UserFolders.h"
#include "audio/AudioManager.h"
#include "character/Character.h"
#include "character/CharacterCustomizationFiles.h"
#include "character/CharacterGraphics.h"
#include "character/CharacterSaveData.h"
#include "character/Player2.h"
#include "character/graphics/MyGuiNameTag.h"
#include "game/world/World.h"
#include "gui/ChatCommands.h"
#include "gui/GuiManager.h"
#include "net/GameMessages.h"
#include "net/NetObjReceiver.h"
#include "net/NetworkClient.h"
#include "net/NetworkServer.h"
#include "net/RakNetNetworkClient.h"
#include "net/SteamNetworkClient.h"
#include "net/host/ListenServer.h"
#include "objects/client/GameObjectManager.h"
#include "objects/lift/Lift.h"
#include "objects/model/ChildShape.h"
#include "objects/model/NetObj.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/Physics.h"
#include "persistence/DatabaseManager.h"
#include "persistence/blueprint/BlueprintBuilder.h"
#include "platform/steam/SteamApi.h"
#include "render/ParticleSystemManager.h"
#include "render/Rendering.h"
#include "render/VfxManager.h"
#include "render/batches/BatchManager.h"
#include "tools/ToolBox.h"
#include "tools/ToolEffect.h"
#include "tools/Visualization.h"
#include "tools/graphics/LiftEntity.h"
#include "tools/graphics/ToolGraphics.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>

namespace {

// Adds up the seconds of client frames; the first client update of the program run sends a
// tick synchronisation at once.
float tickSyncAccumulator = 1.0f;

// A key or button going down or up, offered to the GUI first and to the player after. The player
// gets a press the GUI did not take, and a release the GUI did not take or whose press it had:
// else a window that opened while the key or button was held (the chat, the inventory) would take
// the release, and the player would go on walking, crouching or building. `held` notes the codes
// whose press went to the player; `toPlayer` is empty without a player.
template <size_t N>
bool routeInput(std::array<bool, N>& held, int32_t code, bool pressed, const std::function<bool()>& toGui,
                const std::function<bool()>& toPlayer) {
    bool* slot = code >= 0 && static_cast<size_t>(code) < N ? &held[static_cast<size_t>(code)] : nullptr;
    const bool playerHeld = !pressed && slot != nullptr && *slot;
    if (slot != nullptr && !pressed) {
        *slot = false;
    }
    const bool guiTook = toGui();
    if ((guiTook && !playerHeld) || !toPlayer) {
        return guiTook;
    }
    if (slot != nullptr && pressed) {
        *slot = true;
    }
    return toPlayer() || guiTook;
}

} // namespace

PlayState::PlayState(ConnectInfo* info, Ogre::SceneManager* manager) : GameState(info, manager) {}

PlayState::~PlayState() = default;

void PlayState::setCamera(Ogre::Camera* newCamera) {
    camera = newCamera;
    cameraChanged();
}

void PlayState::shutdown() {}

std::string PlayState::connectionEndText(uint8_t notice, bool wasJoined) {
    switch (notice) {
    case NetworkClient::NoFreeIncomingConnectionsNotice:
        return "The host's server is full.";
    case NetworkClient::InvalidPasswordNotice:
    case NetworkClient::IncompatibleProtocolNotice:
        return "The host refused the connection.";
    case NetworkClient::DisconnectionNotice:
        return wasJoined ? "The host ended the game." : "The host refused the connection.";
    case NetworkClient::ConnectionLostNotice:
        return wasJoined ? "The connection to the host was lost." : "Could not connect to the host.";
    default:
        return wasJoined ? "The connection to the host was lost." : "Could not connect to the host.";
    }
}

int PlayState::failLoad(const std::string& text) {
    errorText = text;
    consolePrint(("The game could not be loaded: " + text).c_str());
    return LoadStepResult::Failed;
}

int PlayState::loadStep(float& progress) {
    const bool hosting = connectInfo != nullptr && connectInfo->isHost;
    if (connectInfo == nullptr) {
        return failLoad("The game has no connection settings.");
    }

    // Rule 1: the host's in-process server.
    if (hosting && !server) {
        progress = Progress::ServerStarted;
        try {
            server = std::make_shared<ListenServer>();
            server->start();
        } catch (const std::exception& error) {
            return failLoad(std::string("The server could not be started: ") + error.what());
        }
        return LoadStepResult::Continue;
    }

    // Rule 2: the network client of this game, over Steam when its networking is there.
    if (!client) {
        progress = Progress::ClientCreated;
        if (SteamAPI_GetHSteamPipe() != 0 && SteamNetworking() != nullptr) {
            client = std::make_shared<SteamNetworkClient>();
        } else {
            client = std::make_shared<RakNetNetworkClient>();
        }
        client->init(hosting);
        // The look the player chose, or the fallback when the character file cannot be used.
        CharacterCustomization look;
        if (userPaths().characterFile.empty() ||
            !loadCharacterCustomization(look, userPaths().characterFile)) {
            look = PlayerInfoMessage::fallbackCustomization();
        }
        client->setPlayerIdentity(client->getPlayerName(), look);
        setupObjectCallbacks(hosting);
        return LoadStepResult::Continue;
    }

    // Every later step first handles what arrived: the server's messages, then the client's
    // connection control.
    if (server && server->getNetworkServer()) {
        server->getNetworkServer()->receive();
    }
    client->receive(true);

    // Loaded: later calls (the loading state's start-picture hold) only keep the network going.
    if (joined) {
        progress = Progress::Done;
        return LoadStepResult::Done;
    }

    // Rule 3: the world.
    if (!world) {
        progress = Progress::WorldCreated;
        world = makeAligned<World>(sceneManager);
        world->init();
        client->setGame(world->getGameObjects().get());
        return LoadStepResult::Continue;
    }

    // Rule 4 (host): the save file, then listening.
    if (server && server->getNetworkServer() && !server->getNetworkServer()->isListening()) {
        progress = Progress::Listening;
        return openSaveAndListen() ? LoadStepResult::Continue : LoadStepResult::Failed;
    }

    // Rule 5: connecting.
    if (client->getState() == NetworkClient::Idle) {
        progress = Progress::Connecting;
        return connect() ? LoadStepResult::Continue : LoadStepResult::Failed;
    }

    // A join that was refused or lost ends the load here, with what happened, rather than
    // waiting for a world description that will never come.
    if (client->getState() == NetworkClient::Disconnected) {
        return failLoad(connectionEndText(client->getEndNotice(), joined));
    }

    // Rule 6: waiting for the world description (the host's own server sends it to the host's
    // own client like to any other).
    if (connectInfo->worldSettings.flags == -1) {
        const WorldSettings& received = client->getWorldSettings();
        if (received.flags == -1) {
            progress = Progress::WaitingForWorld;
            return LoadStepResult::Continue;
        }
        // The description carries the terrain's flags and seed; the limits the host read from
        // its save (and the save's place) stay as they are.
        connectInfo->worldSettings.flags = received.flags;
        connectInfo->worldSettings.seed = received.seed;
        progress = Progress::WorldReceived;
        return LoadStepResult::Continue;
    }

    // Rule 7: the building highlights.
    if (!visualization) {
        progress = Progress::VisualsCreated;
        visualization = std::make_shared<Visualization>();
        visualization->createVisuals(sceneManager);
        return LoadStepResult::Continue;
    }

    // Rule 8: the GUI.
    if (!guiManager) {
        progress = Progress::GuiCreated;
        guiManager = std::make_shared<GuiManager>();
        guiManager->init();
        guiManager->setOwner(this);
        guiManager->setPlayer(world->getPlayer());
        client->setGui(guiManager.get());
        // The other players' name tags, kept in the GUI manager's world widgets while they live.
        world->getGameObjects()->setNameTagFactory(
            [scene = sceneManager,
             gui = std::weak_ptr<GuiManager>(guiManager)]() -> std::unique_ptr<NameTagView> {
                auto tag = std::make_unique<MyGuiNameTag>(scene, [gui](MyGUI::Widget* widget) {
                    if (const std::shared_ptr<GuiManager> manager = gui.lock()) {
                        manager->removeWorldWidget(widget);
                    }
                });
                if (const std::shared_ptr<GuiManager> manager = gui.lock(); manager && tag->getWidget()) {
                    manager->addWorldWidget(tag->getWidget());
                }
                return tag;
            });
        return LoadStepResult::Continue;
    }

    // Rule 9: the chat commands.
    if (!chatCommands) {
        progress = Progress::CommandsCreated;
        chatCommands = std::make_shared<ChatCommands>([this] {
            if (client) {
                client->requestPlayerNames();
            }
        });
        return LoadStepResult::Continue;
    }

    // Rule 10: the terrain around the start position.
    if (!world->getTerrain()) {
        progress = Progress::TerrainCreated;
        try {
            // The terrain's blueprint placements become creations once: on the host, in the
            // world it has just created. Clients get them from the host, a save holds them.
            std::function<void(const std::string&, const Ogre::Vector3&, const Ogre::Quaternion&)> spawner;
            if (connectInfo->isHost && connectInfo->newWorld) {
                spawner = [](const std::string& text, const Ogre::Vector3& position,
                             const Ogre::Quaternion& turn) {
                    spawnBlueprint(position.x, position.y, position.z, text, turn.x, turn.y, turn.z, turn.w);
                };
            }
            world->createInitialTerrain(connectInfo->worldSettings, StartPosition, std::move(spawner));
        } catch (const std::exception& error) {
            return failLoad(std::string("The terrain could not be built: ") + error.what());
        }
        return LoadStepResult::Continue;
    }

    // Rule 11: the effects, then the join's last steps.
    if (!particles) {
        particles = std::make_shared<ParticleSystemManager>(sceneManager);
        particles->load();
        // The hand tools' effects (hammer hits, paint smoke) start where the tools ask.
        if (const std::shared_ptr<Player2> player = world ? world->getPlayer() : nullptr) {
            if (player->getToolBox()) {
                const std::weak_ptr<ParticleSystemManager> target = particles;
                player->getToolBox()->setEffectSink([target](const ToolEffect& effect) {
                    if (const std::shared_ptr<ParticleSystemManager> manager = target.lock()) {
                        manager->playEffect(effect.position, effect.direction, effect.colour, false,
                                            effect.name);
                    }
                });
                // The tools' own engine objects (the connect tool's markers).
                toolGraphics = std::make_shared<ToolGraphics>(sceneManager, player->getToolBox());
                // Every lift is drawn as the lift model.
                if (world->getGameObjects()) {
                    world->getGameObjects()->setLiftModelFactory(
                        [scene = sceneManager]() { return std::make_shared<LiftEntity>(scene); });
                }
            }
        }
    }
    if (!effects) {
        effects = std::make_shared<VfxManager>();
        effects->init();
    }
    switch (client->getState()) {
    case NetworkClient::Connecting:
        client->sendReady();
        progress = Progress::ReadySent;
        return LoadStepResult::Continue;
    case NetworkClient::ReadySent:
        progress = Progress::WaitingForJoin;
        return LoadStepResult::Continue;
    default:
        break;
    }
    joined = true;
    const std::string line = "Joined the game as player " + std::to_string(client->getOwnId());
    consolePrint(line.c_str());
    if (Rendering* rendering = Rendering::getInstance()) {
        rendering->applySettings();
    }
    if (AudioManager* audio = AudioManager::getInstance()) {
        audio->createCollisionAudio();
    }
    progress = Progress::Done;
    return LoadStepResult::Done;
}

bool PlayState::openSaveAndListen() {
    NetworkServer& network = *server->getNetworkServer();
    WorldSettings& settings = connectInfo->worldSettings;
    try {
        const std::shared_ptr<DatabaseManager> database = server->getDatabaseManager();
        if (!database) {
            failLoad("The world's save store is missing.");
            return false;
        }
        // A world picked from the load screen must still be there: one deleted since is not
        // made again, empty, under its name.
        const bool created = database->open(settings.savePath, connectInfo->newWorld);
        if (created) {
            // A world whose settings row keeps the zeros would build other terrain on its next
            // load than this session: it does not start, and the file just made goes again.
            if (!database->writeWorldSettings(settings)) {
                const std::string reason = database->getSettingsError();
                database->closeDatabase();
                std::error_code ignored;
                std::filesystem::remove(settings.savePath, ignored);
                failLoad("The world \"" + settings.savePath.filename().string() +
                         "\" could not be created: its settings could not be written (" + reason + ").");
                return false;
            }
        } else if (!database->readWorldSettings(settings)) {
            failLoad("The world \"" + settings.savePath.filename().string() +
                     "\" could not be loaded: its settings could not be read (" +
                     database->getSettingsError() + ").");
            return false;
        }
        network.setWorldSettings(settings);
        if (!network.listen(settings.players, connectInfo->port)) {
            failLoad("The server could not listen on port " + connectInfo->port +
                     ". Another program may be using it.");
            return false;
        }
    } catch (const std::invalid_argument& error) {
        // The save store's own refusals are worded for the player.
        failLoad(error.what());
        return false;
    } catch (const std::exception& error) {
        failLoad("The world \"" + settings.savePath.filename().string() +
                 "\" could not be opened: " + error.what());
        return false;
    }
    // Wait for the world description from the own server, like any client.
    settings.flags = -1;
    return true;
}

bool PlayState::connect() {
    bool started = false;
    std::string target;
    if (auto* steam = dynamic_cast<SteamNetworkClient*>(client.get())) {
        uint64_t id = connectInfo->connectSteamId;
        if (id == 0) {
            id = client->getOwnId();
        }
        target = std::to_string(id);
        started = steam->connect(id);
    } else if (auto* udp = dynamic_cast<RakNetNetworkClient*>(client.get())) {
        const std::string address =
            connectInfo->connectAddress.empty() ? "localhost" : connectInfo->connectAddress;
        target = address + " port " + connectInfo->port;
        started = udp->connect(address, connectInfo->port);
    }
    if (!started) {
        failLoad("Could not connect to the host (" + target + ").");
        return false;
    }
    const uint64_t ownId = client->getOwnId();
    world->getGameObjects()->setOwnId(ownId);
    if (server) {
        server->setHostPlayerId(ownId);
    }
    return true;
}

void PlayState::update(float dt) {
    if (!client || !world) {
        return;
    }
    if (client->getState() == NetworkClient::Disconnected) {
        if (next == 0) {
            errorText = connectionEndText(client->getEndNotice(), joined);
            consolePrint(("The connection to the host ended: " + errorText).c_str());
        }
        next = GameStateIndex::Menu;
    }
    const std::shared_ptr<GameObjectManager>& objects = world->getGameObjects();
    const std::shared_ptr<Player2> player = world->getPlayer();
    if (server) {
        if (server->getNetworkServer()) {
            server->getNetworkServer()->receive();
        }
        objects->synchronizedUpdate(dt);
        if (player) {
            player->update(dt);
        }
        objects->forEachCharacterGraphics();
        server->update(dt);
    }
    client->receive(false);
    if (!server) {
        objects->synchronizedUpdate(dt);
        if (player) {
            player->update(dt);
        }
        objects->forEachCharacterGraphics();
        tickSyncAccumulator += dt;
        if (tickSyncAccumulator > TickSyncInterval) {
            if (PhysicsBase* physics = PhysicsBase::getInstance()) {
                client->sendTickSync(static_cast<uint32_t>(physics->getStepCount()));
            }
            tickSyncAccumulator = 0.0f;
        }
    }
    logWorldSummary(dt);
    client->sendCharacterInput(dt);
    // The chain's schemes follow the settings the GUI changed this frame.
    if (Rendering* rendering = Rendering::getInstance()) {
        rendering->updateSchemes();
    }
    // The effects, while the world task is not running: contacts and parts first, then the
    // particles start what the last synchronise phase committed.
    if (effects) {
        effects->update();
    }
    if (particles) {
        const btVector3 position = player ? player->getPosition() : btVector3(0.0f, 0.0f, 0.0f);
        particles->setPlayerPosition(Vec3f(position.x(), position.y(), position.z()));
        particles->update(dt);
    }
    if (guiManager) {
        guiManager->update(dt);
    }
}

void PlayState::logWorldSummary(float dt) {
    summaryTimer += dt;
    if (summaryTimer < WorldSummaryInterval) {
        return;
    }
    summaryTimer = 0.0f;
    const GameObjectManager& objects = *world->getGameObjects();
    btVector3 sum(0.0f, 0.0f, 0.0f);
    for (const auto& [id, body] : objects.getBodies()) {
        const std::shared_ptr<BodyPhysicsProxy> proxy = objects.getBodyPhysics(id);
        sum += proxy ? proxy->getWorldTransform(false).getOrigin() : body->getTransform().getOrigin();
    }
    const size_t bodies = objects.getBodies().size();
    if (bodies > 0) {
        sum /= static_cast<btScalar>(bodies);
    }
    // Blocks laid against a block of their own kind join it: the cells tell what was built.
    int64_t blockCells = 0;
    for (const auto& [id, part] : objects.getChildShapes()) {
        if (part->hasShape() && part->getShape()->isBlock()) {
            const Vec3i size = part->getShape()->getBox().extents();
            blockCells += int64_t(size.x) * size.y * size.z;
        }
    }
    char centre[96];
    std::snprintf(centre, sizeof(centre), "(%.1f, %.1f, %.1f)", double(sum.x()), double(sum.y()),
                  double(sum.z()));
    const std::string summary = "World objects: " + std::to_string(bodies) + " bodies, " +
                                std::to_string(objects.getChildShapes().size()) + " parts, " +
                                std::to_string(objects.getJoints().size()) + " joints, " +
                                std::to_string(objects.getCharacters().size()) + " characters, " +
                                std::to_string(objects.getLifts().size()) + " lifts; bodies' centre " +
                                centre + "; " + std::to_string(blockCells) + " block cells" + drawnSummary();
    if (summary != lastSummary) {
        lastSummary = summary;
        consolePrint(summary.c_str());
    }
    // The own character as its save record would hold it, logged when it moved or turned.
    const std::shared_ptr<Player2> player = world->getPlayer();
    const std::shared_ptr<Character> character = player ? player->getCharacter() : nullptr;
    if (character) {
        const Vec3f& at = character->getPosition();
        char line[128];
        std::snprintf(line, sizeof(line), "Player at (%.1f, %.1f, %.1f), yaw %.3f, pitch %.3f", double(at.x),
                      double(at.y), double(at.z), double(character->getYaw()), double(character->getPitch()));
        if (line != lastPlayerLine) {
            lastPlayerLine = line;
            consolePrint(line);
        }
    }
}

std::string PlayState::drawnSummary() const {
    const std::shared_ptr<BatchManager>& batches = world->getBatches();
    if (!batches) {
        return {};
    }
    const size_t count =
        batches->getBoxBatches().size() + batches->getMeshBatches().size() + batches->getPoseBatches().size();
    size_t nameTags = 0;
    for (const auto& [id, graphics] : world->getGameObjects()->getCharacterGraphics()) {
        nameTags += graphics->isNameTagShown() ? 1 : 0;
    }
    return "; drawn: " + std::to_string(batches->getBodies().size()) + " bodies in " + std::to_string(count) +
           " batches, " + std::to_string(nameTags) + " name tags";
}

void PlayState::preRender(float dt) {
    if (world) {
        world->preRender(dt);
    }
    if (visualization) {
        visualization->update();
    }
    if (guiManager) {
        guiManager->lateUpdate(dt);
    }
}

void PlayState::synchronize(float dt) {
    (void)dt;
    if (particles) {
        particles->commitRequests();
    }
    if (server) {
        server->synchronize();
    }
    if (client) {
        client->sendQueuedRequests();
    }
    if (guiManager) {
        guiManager->relayout();
    }
}

void PlayState::collectTasks(std::deque<Task*>& tasks) {
    if (!world) {
        return;
    }
    tasks.push_back(world->getPhysics().get());
    tasks.push_back(world.get());
}

void PlayState::enter() {
    playerKeys.fill(false);
    playerButtons.fill(false);
    if (Rendering* rendering = Rendering::getInstance()) {
        rendering->setCompositorsEnabled(true);
        rendering->markSchemesDirty();
        rendering->updateSchemes();
    }
    if (guiManager) {
        guiManager->getChatGui().addMessage("", "", WelcomeText);
        guiManager->setWelcomeVisible(connectInfo != nullptr && connectInfo->newWorld);
        const std::string notLoaded = notLoadedText();
        if (!notLoaded.empty()) {
            guiManager->getChatGui().addMessage("", "", notLoaded);
        }
    }
}

std::string PlayState::notLoadedText() const {
    const std::shared_ptr<DatabaseManager> database = server ? server->getDatabaseManager() : nullptr;
    const uint64_t count = database ? database->getNotLoadedCount() : 0;
    if (count == 0) {
        return std::string();
    }
    return std::to_string(count) + (count == 1 ? " saved object" : " saved objects") +
           " of this world could not be loaded (parts this game does not know, or damaged records). " +
           (count == 1 ? "It is" : "They are") + " kept in the world file as saved.";
}

std::string PlayState::unsavedChangesText() const {
    const std::string name =
        connectInfo != nullptr ? connectInfo->worldSettings.savePath.filename().string() : std::string();
    const std::chrono::system_clock::time_point saved =
        server ? server->getLastSavedTime() : std::chrono::system_clock::now();
    return "The latest changes to the world \"" + name +
           "\" could not be written to its file. The world file keeps everything up to its last successful "
           "save, at " +
           DatabaseManager::describeSaveTime(saved) + ".";
}

void PlayState::leave() {
    next = 0;
    if (world && world->getGameObjects()) {
        world->getGameObjects()->flushForShutdown();
    }
    effects.reset();
    if (particles) {
        particles->destroyAllSystems();
        particles.reset();
    }
    if (Rendering* rendering = Rendering::getInstance()) {
        rendering->setCompositorsEnabled(false);
    }
    if (AudioManager* audio = AudioManager::getInstance()) {
        audio->destroyCollisionAudio();
    }
    chatCommands.reset();
    if (toolGraphics) {
        toolGraphics->release();
        toolGraphics.reset();
    }
    if (visualization) {
        visualization->destroyVisuals();
        visualization.reset();
    }
    if (world) {
        world->releaseTerrain();
    }
    if (client) {
        client->setGui(nullptr);
        client->disconnect();
        client->shutdown();
        client->setGame(nullptr);
        client.reset();
    }
    if (server) {
        if (!server->shutdown()) {
            // Nothing may pass for saved that is not: the player learns what the file keeps.
            const std::string text = unsavedChangesText();
            errorText = errorText.empty() ? text : errorText + "\n\n" + text;
        }
        server.reset();
    }
    if (world) {
        world->releaseObjects();
        world.reset();
    }
    if (guiManager) {
        guiManager->setPlayer(nullptr);
        guiManager->shutdown();
        guiManager.reset();
    }
    if (joined) {
        consolePrint("Left the game.");
    }
    joined = false;
    summaryTimer = 0.0f;
    lastSummary.clear();
    lastPlayerLine.clear();
}

void PlayState::setupObjectCallbacks(bool isHost) {
    auto created = [this](int32_t kind, ClientCommunication::ObjectCallback callback) {
        if (server) {
            server->addCreatedCallback(kind, std::move(callback));
        } else if (client && client->getNetObjReceiver()) {
            client->getNetObjReceiver()->addCreatedCallback(kind, std::move(callback));
        }
    };
    auto removed = [this](int32_t kind, ClientCommunication::ObjectCallback callback) {
        if (server) {
            server->addRemovedCallback(kind, std::move(callback));
        } else if (client && client->getNetObjReceiver()) {
            client->getNetObjReceiver()->addRemovedCallback(kind, std::move(callback));
        }
    };
    (void)isHost;
    created(NetObjKindCharacter,
            [this](const std::shared_ptr<NetObj>& object) { onCharacterCreated(object); });
    removed(NetObjKindCharacter,
            [this](const std::shared_ptr<NetObj>& object) { onCharacterRemoved(object); });
    created(NetObjKindLift, [this](const std::shared_ptr<NetObj>& object) { onLiftCreated(object); });
    removed(NetObjKindLift, [this](const std::shared_ptr<NetObj>& object) { onLiftRemoved(object); });
}

void PlayState::onCharacterCreated(const std::shared_ptr<NetObj>& object) {
    auto character = std::dynamic_pointer_cast<Character>(object);
    if (!character || !world) {
        return;
    }
    if (server && server->getDatabaseManager()) {
        CharacterSaveData saved;
        if (server->getDatabaseManager()->loadPlayer(character->getOwner(), saved)) {
            character->loadSaveData(saved);
        }
    }
    const std::shared_ptr<GameObjectManager>& objects = world->getGameObjects();
    const std::shared_ptr<Player2> player = world->getPlayer();
    if (objects && player && character->getOwner() == objects->getOwnId()) {
        auto graphics = std::make_shared<CharacterGraphics>();
        graphics->init(graphics);
        graphics->setCharacter(character);
        graphics->setLocal(true);
        graphics->setModel(objects->makeCharacterModel(*character, true));
        player->setCharacterGraphics(graphics);
    }
    if (client) {
        client->requestPlayerNames();
    }
}

void PlayState::onCharacterRemoved(const std::shared_ptr<NetObj>& object) {
    auto character = std::dynamic_pointer_cast<Character>(object);
    if (character && world && world->getGameObjects() &&
        character->getOwner() == world->getGameObjects()->getOwnId()) {
        if (const std::shared_ptr<Player2> player = world->getPlayer()) {
            player->setCharacterGraphics(nullptr);
        }
    }
    if (client) {
        client->requestPlayerNames();
    }
}

void PlayState::onLiftCreated(const std::shared_ptr<NetObj>& object) {
    auto lift = std::dynamic_pointer_cast<Lift>(object);
    const std::shared_ptr<Player2> player = world ? world->getPlayer() : nullptr;
    if (!lift || !player) {
        return;
    }
    const std::shared_ptr<Lift> own = player->getLift();
    if (!own || own->getOwner() != lift->getOwner()) {
        return;
    }
    // No blueprint waits for the new lift: it was placed by hand.
    if (AudioManager* audio = AudioManager::getInstance()) {
        const auto& cell = lift->getCell();
        audio->playSoundAt("Lift placed",
                           Vec3f(float(cell.x) * 0.25f, float(cell.y) * 0.25f, float(cell.z) * 0.25f),
                           Vec3f(), false);
    }
}

void PlayState::onLiftRemoved(const std::shared_ptr<NetObj>& object) {
    // The pending blueprint of the import window belongs to the removed lift; the window keeps
    // none yet, so there is nothing to clear.
    (void)object;
}

std::shared_ptr<Player2> PlayState::localPlayer() const {
    return world ? world->getPlayer() : nullptr;
}

// Keys and buttons go to the GUI first; what no GUI window takes goes to the player
// (routeInput).
bool PlayState::keyPressed(const KeyEvent& event) {
    const std::shared_ptr<Player2> player = localPlayer();
    return routeInput(
        playerKeys, event.keyCode, true, [&] { return guiManager && guiManager->keyEvent(event); },
        player ? std::function<bool()>([&] { return player->keyPressed(event); }) : nullptr);
}

bool PlayState::keyReleased(const KeyEvent& event) {
    const std::shared_ptr<Player2> player = localPlayer();
    return routeInput(
        playerKeys, event.keyCode, false, [&] { return guiManager && guiManager->keyEvent(event); },
        player ? std::function<bool()>([&] { return player->keyReleased(event); }) : nullptr);
}

bool PlayState::mousePressed(const MouseButtonEvent& event) {
    const std::shared_ptr<Player2> player = localPlayer();
    return routeInput(
        playerButtons, event.button, true, [&] { return guiManager && guiManager->mouseButtonEvent(event); },
        player ? std::function<bool()>([&] { return player->mousePressed(event); }) : nullptr);
}

bool PlayState::mouseReleased(const MouseButtonEvent& event) {
    const std::shared_ptr<Player2> player = localPlayer();
    return routeInput(
        playerButtons, event.button, false, [&] { return guiManager && guiManager->mouseButtonEvent(event); },
        player ? std::function<bool()>([&] { return player->mouseReleased(event); }) : nullptr);
}

// While a window or menu shows the pointer, the wheel and the mouse's motion are the GUI's (the
// controls page takes a wheel turn first while it captures a binding).
bool PlayState::mouseWheel(const MouseWheelEvent& event) {
    const std::shared_ptr<Player2> player = localPlayer();
    if (guiManager && guiManager->mouseWheelEvent(event)) {
        return true;
    }
    return !(guiManager && guiManager->anyGuiOpen()) && player && player->mouseWheel(event);
}

bool PlayState::mouseMoved(const MouseMoveEvent& event) {
    const std::shared_ptr<Player2> player = localPlayer();
    return !(guiManager && guiManager->anyGuiOpen()) && player && player->mouseMoved(event);
}
