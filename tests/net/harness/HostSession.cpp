/*
 * Runs a complete host inside the calling process. start() builds the environment, physics,
 * server, world and the host's own client in the order they depend on each other, and frame()
 * passes one tick through them. The run helpers are wall-clock loops around frame(). shutdown()
 * takes the pieces apart, and the destructor then restores the environment and deletes the
 * session's folder. A start() that fails leaves what it had built in place for shutdown() to
 * remove.
 */
#include "HostSession.h"

#include "BodyReport.h"
#include "CountingClient.h"
#include "HarnessPhysics.h"
#include "app/Aligned16Base.h"
#include "net/GameMessages.h"
#include "net/RakNetNetworkClient.h"
#include "net/RakNetNetworkServer.h"
#include "net/ReplicationTestSupport.h"
#include "net/SteamNetworkClient.h"
#include "objects/physics/PhysicsBase.h"
#include "persistence/DatabaseManager.h"
#include "platform/peer/RakPeer.h"
#include "platform/steam/SteamApi.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The Steam game port the host listens on; the stand-in opens no socket for it.
const std::string SteamGamePort = "27016";

// The process id keeps test processes apart and the counter keeps sessions within one process
// apart. The runtime folder is open to its owner only, as is required of an XDG_RUNTIME_DIR.
std::filesystem::path newFolder() {
    static std::atomic<int> counter{0};
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("brasswick-harness-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    // Process ids are reused, so a folder of the same name may be left from an earlier run.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path / "data");
    std::filesystem::create_directories(path / "runtime");
    ::chmod((path / "runtime").c_str(), 0700);
    return path;
}

} // namespace

HostSession::HostSession(HostOptions options_) : options(std::move(options_)) {}

// The order matters: Steam is shut down while its folders and variables still stand, then the
// variables go back, and the folder goes last.
HostSession::~HostSession() {
    shutdown();
    for (const auto& [name, value] : savedEnvironment) {
        // An empty optional means the variable did not exist before, so it is removed rather than
        // set to an empty text.
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    if (!folder.empty()) {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

void HostSession::setEnvironment(const char* name, const std::string& value) {
    // Only the first call for a name saves the old value; a second would otherwise save the
    // session's own value as the one to restore.
    if (savedEnvironment.count(name) == 0) {
        const char* before = std::getenv(name);
        savedEnvironment[name] = before ? std::optional<std::string>(before) : std::nullopt;
    }
    ::setenv(name, value.c_str(), 1);
}

bool HostSession::start() {
    if (options.transport == HarnessTransport::Steam) {
        folder = newFolder();
        // These are set before SteamAPI_Init, and stay set while the session lives so that remote
        // client processes inherit the same folders.
        setEnvironment("XDG_DATA_HOME", (folder / "data").string());
        setEnvironment("XDG_RUNTIME_DIR", (folder / "runtime").string());
        setEnvironment("BRASSWICK_STEAM_ID", std::to_string(options.steamId));
        if (!SteamAPI_Init()) {
            return false;
        }
        steamRunning = true;
    }
    parts = std::make_unique<repltest::PartDatabase>();
    if (options.physics) {
        physicsWorld = std::make_unique<HarnessPhysics>(options.groundHalfSize);
    }
    // The registry for replication first: the world's factories make host objects only while
    // it exists.
    listenServer.start();
    hostWorld = std::make_unique<repltest::World>(physicsWorld ? physicsWorld->world() : nullptr);
    if (physicsWorld) {
        physicsWorld->hook(hostWorld->registry);
        // As the host's world does: what falls through the ground is put back on it.
        physicsWorld->world()->createTunnelingSensor();
    }

    if (!options.worldFile.empty()) {
        try {
            listenServer.getDatabaseManager()->open(options.worldFile);
        } catch (const std::exception&) {
            return false;
        }
    }

    // The settings go to the server before it listens, so they are in place when the first client
    // connects.
    NetworkServer& server = *listenServer.getNetworkServer();
    WorldSettings settings;
    settings.flags = options.worldFlags;
    settings.seed = options.seed;
    settings.players = options.maxPlayers;
    server.setWorldSettings(settings);
    const bool steam = options.transport == HarnessTransport::Steam;
    // Over UDP, port "0" lets the system pick a free one, so sessions running at once do not
    // collide. The real number is read back below for the clients to connect to.
    if (!server.listen(options.maxPlayers, steam ? SteamGamePort : "0")) {
        return false;
    }
    auto* udpServer = dynamic_cast<RakNetNetworkServer*>(&server);
    // Equal truth values are the two mismatches: Steam asked for and a UDP server found (true ==
    // true), or UDP asked for and no UDP server found (false == false).
    if (steam == (udpServer != nullptr)) {
        return false; // the transport chosen is not the one asked for
    }
    if (udpServer != nullptr) {
        port = std::to_string(udpServer->getPort());
        if (options.udpTimeoutMs != 0) {
            udpServer->getPeer()->setTimeoutTime(options.udpTimeoutMs);
        }
    }

    if (steam) {
        auto client = std::make_unique<CountingClient<SteamNetworkClient>>();
        // The counter is bound while the concrete type is known, since hostClient keeps only the
        // base. It holds a raw pointer into the client, so shutdown() clears it together with the
        // client.
        receivedCount = [c = client.get()](uint8_t id) { return c->receivedCount(id); };
        hostClient = std::move(client);
    } else {
        auto client = std::make_unique<CountingClient<RakNetNetworkClient>>();
        receivedCount = [c = client.get()](uint8_t id) { return c->receivedCount(id); };
        hostClient = std::move(client);
    }
    hostClient->setPlayerIdentity(options.name, PlayerInfoMessage::fallbackCustomization());
    hostClient->setGui(&hostGui);
    hostClient->setGame(&hostGame);
    hostClient->init(true);
    // The casts rely on the same steam flag having chosen the client's type above. The result only
    // says that connecting began; the ready message follows from frame().
    const bool connecting =
        steam ? static_cast<SteamNetworkClient&>(*hostClient).connect(hostClient->getOwnId())
              : static_cast<RakNetNetworkClient&>(*hostClient).connect("127.0.0.1", port);
    hostGame.setOwnId(hostClient->getOwnId());
    listenServer.setHostPlayerId(hostClient->getOwnId());
    return connecting;
}

GOMBase& HostSession::registry() {
    return hostWorld->registry;
}

std::string HostSession::world() const {
    return hostWorld ? repltest::describe(hostWorld->registry) : std::string();
}

std::string HostSession::explainCharacter(int32_t id) const {
    return hostWorld ? BodyReport::explainCharacter(hostWorld->registry, id) : std::string();
}

std::string HostSession::explainBody(int32_t id) const {
    return hostWorld ? BodyReport::explain(hostWorld->registry,
                                           physicsWorld ? physicsWorld->world().get() : nullptr, id)
                     : std::string();
}

void HostSession::frame(float dt) {
    // Makes a frame before start() or after shutdown() do nothing, and protects the use of
    // hostWorld below.
    if (!hostClient || !listenServer.isStarted()) {
        return;
    }
    if (steamRunning) {
        SteamAPI_RunCallbacks();
    }
    using Clock = std::chrono::steady_clock;
    GOMBase& objects = hostWorld->registry;
    listenServer.getNetworkServer()->receive();
    objects.synchronizedUpdate(dt);
    // Only ListenServer::update is inside this measurement; receiving, physics and the registry
    // passes stay outside it.
    const Clock::time_point updateStart = Clock::now();
    listenServer.update(dt);
    phaseTimes.update += Clock::now() - updateStart;
    hostClient->receive(false);
    // The ready message waits until the settings' flags are no longer -1 while the client is still
    // Connecting. readySent is not cleared again, so it goes out once in a session.
    if (!readySent && hostClient->getWorldSettings().flags != -1 &&
        hostClient->getState() == NetworkClient::Connecting) {
        hostClient->sendReady();
        readySent = true;
    }
    hostClient->sendCharacterInput(dt);
    if (physicsWorld && options.stepPhysics) {
        physicsWorld->step(objects, dt);
    }
    objects.update(dt);
    if (motionStep) {
        motionStep(dt);
    }
    objects.finishUpdate(dt);
    if (finishedStep) {
        finishedStep();
    }
    const Clock::time_point synchronizeStart = Clock::now();
    listenServer.synchronize();
    phaseTimes.synchronize += Clock::now() - synchronizeStart;
    ++phaseTimes.frames;
    hostClient->sendQueuedRequests();
}

bool HostSession::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return runFramesUntil(FrameTime, done, limit);
}

bool HostSession::holdUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return runFramesUntil(0.0f, done, limit);
}

// The condition is checked after a frame and before the clock, so at least one frame runs even
// with a zero limit, and a condition met in the last frame still counts. The limit is real time:
// 50 frames make one second of game time at FrameTime, however long they take.
bool HostSession::runFramesUntil(float dt, const std::function<bool()>& done,
                                 std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        frame(dt);
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The duration is real time, so the number of frames, and with it the game time passed, depends on
// the machine. A zero duration runs none.
void HostSession::runFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The destructor calls this again after an explicit call; the null checks and steamRunning then
// skip what is already gone.
void HostSession::shutdown() {
    if (hostClient) {
        hostClient->disconnect();
        hostClient->shutdown();
        hostClient.reset();
        receivedCount = nullptr;
    }
    if (hostWorld) {
        hostWorld->registry.flushForShutdown();
    }
    // The world must still exist here, because the save database writes it as the host shuts down.
    // Only then do the world and the physics under it go.
    listenServer.shutdown();
    hostWorld.reset();
    physicsWorld.reset();
    parts.reset();
    if (steamRunning) {
        SteamAPI_Shutdown();
        steamRunning = false;
    }
}

// Index 1 on a host id ending in 1000 gives an id ending in 1001; index 0 would give the host's
// own. groundHalfSize keeps its default of 0, so the client has no physics unless the caller sets
// it. The port is empty over Steam.
RemoteClientOptions HostSession::remoteOptions(const std::string& name, int index) const {
    RemoteClientOptions remote;
    remote.transport = options.transport;
    remote.name = name;
    remote.port = port;
    remote.hostSteamId = options.steamId;
    remote.steamId = options.steamId + uint64_t(index);
    return remote;
}
