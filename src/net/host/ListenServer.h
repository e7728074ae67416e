#pragma once

#include "net/ClientCommunication.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class DatabaseManager;
class NetObjManager;
class NetworkServer;

// The host of a world inside the game's own process: the authoritative object registry for
// replication (NetObjManager), the transport server (NetworkServer) and the world's save
// database, with their per-frame work in a fixed order. The game state makes it when the
// player starts or loads a world and starts it at once; the host's own game then connects to
// its server like any client, but shares the host's objects (no replication is sent to it,
// see setHostPlayerId).
//
// Frame order on the host (the save database and the server read the same lists of the
// registry before they are cleared):
//   update phase:      server receive; object manager update; update(); the client's receive
//   synchronise phase: synchronize(); the client's queued requests
//
// While it is started, the NetObjManager's existence marks this process as the server of the
// object model.
//
// The host's player is told when the world cannot be saved: while the save database's writes
// fail, a heads-up alert goes to the host's own client every SaveAlertInterval seconds (a little
// less than a client shows one, so it stays up), and one saying so when a write succeeds again.
// shutdown says whether the last changes reached the world file.
//
// Main thread only.
class ListenServer {
public:
    // Seconds between the alerts while the world's writes fail (a client shows one for 4 s).
    static constexpr float SaveAlertInterval = 3.0f;
    static constexpr const char* SavedAgainText = "The world is being saved again.";

    ListenServer();
    ListenServer(const ListenServer&) = delete;
    ListenServer& operator=(const ListenServer&) = delete;
    // Shuts down what is still started.
    virtual ~ListenServer();

    // The registry (initialised), then the transport server: the Steam server when the Steam
    // networking interface is available, else the UDP server; initialised, not listening. The
    // game state then hands it the world settings and makes it listen. A second start without
    // a shutdown in between does nothing.
    void start();
    // Update phase, after the server's receive and the object manager's update: the creation
    // blocks and the other per-frame sends of the server; a player whose object messages pile
    // up past the outbox bound is disconnected.
    virtual void update(float dt);
    // Synchronise phase, before the host's client sends its queued requests: the continuous
    // states go out and the registry's update list is cleared.
    virtual void synchronize();
    // When the game is left, after the host's client disconnected and shut down: the save
    // database writes what is left and closes the world file, the transport server shuts down
    // and is released, then the registry. Nothing when not started. False when changes could
    // not be written to the world file (getLastSavedTime then says up to when it holds them).
    bool shutdown();
    // While writes fail: "The world cannot be saved (<reason>). Changes since <time> are not in
    // the world file yet; the game keeps trying."
    static std::string saveFailingText(const std::string& reason,
                                       std::chrono::system_clock::time_point saved);
    // When the world's last successful write began (see DatabaseManager::getLastSavedTime); kept
    // after shutdown.
    std::chrono::system_clock::time_point getLastSavedTime() const;

    // Callbacks for the objects of one kind that the server creates or removes itself (the
    // players' characters, lifts); a later registration replaces the earlier one. Only while
    // started.
    void addCreatedCallback(int32_t kind, ClientCommunication::ObjectCallback callback);
    void addRemovedCallback(int32_t kind, ClientCommunication::ObjectCallback callback);
    // The host's own client id (its NetworkClient::getOwnId): it is sent no replication.
    void setHostPlayerId(uint64_t id);

    std::shared_ptr<NetObjManager> getNetObjManager() const { return netObjManager; }
    std::shared_ptr<NetworkServer> getNetworkServer() const { return networkServer; }
    // The world's save database: the game state opens (or creates) the world file through it
    // before the server listens. Empty when not started.
    std::shared_ptr<DatabaseManager> getDatabaseManager() const { return databaseManager; }
    // The server's player records; empty when not started.
    std::shared_ptr<ClientCommunication> getClientCommunication() const;
    bool isStarted() const { return netObjManager != nullptr; }

private:
    // Queues the alert for the host's player while writes fail, and the all-clear after.
    void alertSaveState(float dt, ClientCommunication& communication);

    std::shared_ptr<NetworkServer> networkServer;
    std::shared_ptr<NetObjManager> netObjManager;
    std::shared_ptr<DatabaseManager> databaseManager;
    // Seconds until the next alert while writes fail; whether the failure was shown.
    float saveAlertWait = 0.0f;
    bool saveFailureShown = false;
    std::chrono::system_clock::time_point lastSavedTime = std::chrono::system_clock::now();
};
