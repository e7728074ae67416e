#pragma once

#include "net/ClientCommunication.h"

#include <cstdint>
#include <memory>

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
// Main thread only.
class ListenServer {
public:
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
    // When the game is left, after the host's client disconnected and shut down: the transport
    // server shuts down and is released, then the registry. Nothing when not started.
    void shutdown();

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
    std::shared_ptr<NetworkServer> networkServer;
    std::shared_ptr<NetObjManager> netObjManager;
    std::shared_ptr<DatabaseManager> databaseManager;
};
