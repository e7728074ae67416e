/*
 * Owns the object registry, the transport server and the save database of a hosted world, and runs
 * them in a fixed order. start creates them, update and synchronize let the database read the
 * registry's lists before the server's sends empty them, and shutdown releases the database, then
 * the server, then the registry. Calls made while nothing is started fall through null checks. The
 * save alert state lives across updates and is reset on shutdown.
 */
#include "net/host/ListenServer.h"

#include "net/NetObjManager.h"
#include "net/NetworkServer.h"
#include "net/RakNetNetworkServer.h"
#include "net/SteamNetworkServer.h"
#include "persistence/DatabaseManager.h"
#include "platform/steam/SteamUserContext.h"

#include <utility>

ListenServer::ListenServer() = default;

ListenServer::~ListenServer() {
    // Harmless after an explicit shutdown, since each step there tests for or resets an empty
    // pointer.
    shutdown();
}

void ListenServer::start() {
    if (isStarted()) {
        return;
    }
    // isStarted looks at this pointer alone, so it marks the host as started from here until the
    // end of shutdown.
    netObjManager = std::make_shared<NetObjManager>();
    netObjManager->init();

    const SteamUserContext steam = SteamUserContext::process();
    // The choice is made anew on each start from the process's Steam context.
    if (steam.networking != nullptr) {
        networkServer = std::make_shared<SteamNetworkServer>(steam);
    } else {
        networkServer = std::make_shared<RakNetNetworkServer>();
    }
    networkServer->init();
    databaseManager = std::make_shared<DatabaseManager>();
    databaseManager->createDatabase();
}

void ListenServer::update(float dt) {
    if (!networkServer) {
        return;
    }
    // The save database's frame update comes first: it reads the registry's pending lists,
    // which the creation round below empties.
    if (databaseManager) {
        databaseManager->update(dt, false);
    }
    const std::shared_ptr<ClientCommunication> communication = networkServer->getClientCommunication();
    const std::shared_ptr<NetworkSendInterface> send = networkServer->getSendInterface();
    if (communication) {
        alertSaveState(dt, *communication);
    }
    networkServer->flushLog();
    if (communication && send) {
        communication->update(*send);
        // The lagging clients are dropped only after communication->update has returned, so none
        // leaves in the middle of that round.
        for (uint64_t peerId : communication->takeLaggingClients()) {
            networkServer->dropClient(peerId);
        }
    }
}

std::string ListenServer::saveFailingText(const std::string& reason,
                                          std::chrono::system_clock::time_point saved) {
    return "The world cannot be saved (" + reason + "). Changes since " +
           DatabaseManager::describeSaveTime(saved) +
           " are not in the world file yet; the game keeps trying.";
}

void ListenServer::alertSaveState(float dt, ClientCommunication& communication) {
    if (!databaseManager) {
        return;
    }
    if (databaseManager->isWriteFailing()) {
        saveAlertWait -= dt;
        // The first failure is shown at once because saveFailureShown is still false. After that
        // the alert repeats when the wait has run out: with dt 0.5 and an interval of 3 seconds,
        // on every sixth update.
        if (saveAlertWait <= 0.0f || !saveFailureShown) {
            communication.alertPlayer(
                communication.getHostPlayerId(),
                saveFailingText(databaseManager->getWriteFailure(), databaseManager->getLastSavedTime()));
            saveAlertWait = SaveAlertInterval;
            saveFailureShown = true;
        }
    } else if (saveFailureShown) {
        communication.alertPlayer(communication.getHostPlayerId(), SavedAgainText);
        saveFailureShown = false;
        saveAlertWait = 0.0f;
    }
}

std::chrono::system_clock::time_point ListenServer::getLastSavedTime() const {
    // The open database knows the current time; after shutdown the copy taken there answers
    // instead.
    return databaseManager ? databaseManager->getLastSavedTime() : lastSavedTime;
}

void ListenServer::synchronize() {
    if (!networkServer) {
        return;
    }
    // The save database collects the due objects first: it reads the registry's update list,
    // which the state round below clears.
    if (databaseManager) {
        databaseManager->addChangedObjects();
    }
    const std::shared_ptr<ClientCommunication> communication = networkServer->getClientCommunication();
    const std::shared_ptr<NetworkSendInterface> send = networkServer->getSendInterface();
    if (communication && send) {
        communication->sendStateUpdates(*send);
    }
}

bool ListenServer::shutdown() {
    // The save database goes first: a last update (dt 0, final) so that nothing of the last
    // frame is lost, a wait for its background write, the world file closed, then released.
    // The database reports changes that could not be written in the game log; the caller tells
    // the player.
    bool saved = true;
    if (databaseManager) {
        databaseManager->update(0.0f, true);
        // The wait must come before the time is read and the file closed: the final write may
        // still be running, and its result decides both the return value and lastSavedTime.
        saved = databaseManager->waitUntilIdle();
        lastSavedTime = databaseManager->getLastSavedTime();
        databaseManager->closeDatabase();
        databaseManager.reset();
    }
    // A world started later with this object must show its first write failure at once, not wait
    // out the previous world's interval.
    saveFailureShown = false;
    saveAlertWait = 0.0f;
    if (networkServer) {
        networkServer->shutdown();
        networkServer.reset();
    }
    // The registry goes last, so it still exists while the server shuts down.
    netObjManager.reset();
    return saved;
}

void ListenServer::addCreatedCallback(int32_t kind, ClientCommunication::ObjectCallback callback) {
    // While there is no server the callback is discarded, not kept for later, so registration has
    // to follow start.
    if (const std::shared_ptr<ClientCommunication> communication = getClientCommunication()) {
        communication->addCreatedCallback(kind, std::move(callback));
    }
}

void ListenServer::addRemovedCallback(int32_t kind, ClientCommunication::ObjectCallback callback) {
    if (const std::shared_ptr<ClientCommunication> communication = getClientCommunication()) {
        communication->addRemovedCallback(kind, std::move(callback));
    }
}

void ListenServer::setHostPlayerId(uint64_t id) {
    // The id is likewise lost when no server exists, so it must be set after start.
    if (const std::shared_ptr<ClientCommunication> communication = getClientCommunication()) {
        communication->setHostPlayerId(id);
    }
}

std::shared_ptr<ClientCommunication> ListenServer::getClientCommunication() const {
    // Null before start and after shutdown; callers test the result before using it.
    return networkServer ? networkServer->getClientCommunication() : nullptr;
}
