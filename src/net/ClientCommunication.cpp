#include "net/ClientCommunication.h"

#include "app/console/GlobalHooks.h"
#include "app/settings/DataPaths.h"
#include "audio/AudioManager.h"
#include "net/ClientInstance.h"
#include "net/EGameMessage.h"
#include "net/GameMessages.h"
#include "net/NetObjManager.h"
#include "net/NetworkSendInterface.h"
#include "net/NetworkSoundHooks.h"
#include "net/RequestBodyOperations.h"
#include "objects/lift/Lift.h"
#include "objects/model/GOMBase.h"
#include "objects/model/GhostBody.h"
#include "objects/model/NetObj.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/PhysicsBase.h"
#include "persistence/blueprint/BlueprintBuilder.h"
#include "persistence/blueprint/BlueprintObjects.h"
#include "platform/peer/BitStream.h"

#include <algorithm>
#include <cstdio>
#include <utility>

ClientCommunication::ClientCommunication(std::shared_ptr<NetworkSendInterface> send)
    : sendInterface(std::move(send)),
      soundRequest([](const std::string& event, const SoundParameters& parameters, const Vec3f& position,
                      bool network) {
          if (AudioManager* audio = AudioManager::getInstance()) {
              audio->playSoundWithParameters(event, parameters, position, Vec3f(), network);
          }
      }) {
    // Without the database no look but the fallback reaches the players.
    characterFeatures.load(characterFeaturesPath, false);
}

ClientCommunication::~ClientCommunication() = default;

void ClientCommunication::init() {
    palette.clear();
    for (const char* colour : PaletteColours) {
        palette.push(colour);
    }
    // The hook holds the object weakly: a server torn down without its shutdown leaves a hook
    // that does nothing rather than one that reaches a destroyed object.
    std::weak_ptr<ClientCommunication> self = weak_from_this();
    characterWarningHook = [self](int characterId, const char* text) {
        if (const std::shared_ptr<ClientCommunication> communication = self.lock()) {
            communication->warnPlayer(characterId, text);
        }
    };
}

void ClientCommunication::setWorldLimits(const WorldSettings& settings) {
    worldLimits = {settings.players,         settings.thrusters,   settings.gasengines,
                   settings.electricengines, settings.controllers, settings.seats,
                   settings.suspensions,     settings.bearings,    settings.bearingsperobject,
                   settings.allobjects};
}

void ClientCommunication::addCreatedCallback(int32_t kind, ObjectCallback callback) {
    createdCallbacks[kind] = std::move(callback);
}

void ClientCommunication::addRemovedCallback(int32_t kind, ObjectCallback callback) {
    removedCallbacks[kind] = std::move(callback);
}

void ClientCommunication::onObjectCreated(const std::shared_ptr<NetObj>& object) {
    if (!object) {
        return;
    }
    const auto found = createdCallbacks.find(object->getKind());
    if (found != createdCallbacks.end() && found->second) {
        found->second(object);
    }
}

void ClientCommunication::onObjectRemoved(const std::shared_ptr<NetObj>& object) {
    if (!object) {
        return;
    }
    const auto found = removedCallbacks.find(object->getKind());
    if (found != removedCallbacks.end() && found->second) {
        found->second(object);
    }
}

void ClientCommunication::warnPlayer(int32_t characterId, const char* text) {
    uint64_t peer = 0;
    for (const auto& [peerId, client] : clients) {
        if (client->getCharacter() && client->getCharacterId() == characterId) {
            peer = peerId;
        }
    }
    std::lock_guard guard(warningLock);
    warnings.push({peer, text != nullptr ? text : ""});
}

size_t ClientCommunication::getWarningCount() const {
    std::lock_guard guard(warningLock);
    return warnings.size();
}

void ClientCommunication::alertPlayer(uint64_t peerId, const std::string& text) {
    if (alertBound.admit(peerId, now()).passed) {
        alerts.push({peerId, text});
    }
}

void ClientCommunication::logPeerLine(uint64_t peerId, const std::string& line) {
    if (const std::optional<std::string> text = lineBound.pass(peerId, now(), line)) {
        consolePrint((*text + "\n").c_str());
    }
}

void ClientCommunication::queueBlueprintResult(uint64_t peerId, const BlueprintBuildResult& result) {
    blueprintResults.push({peerId, result});
}

uint32_t ClientCommunication::getPhysicsStepCount() const {
    if (stepCountSource) {
        return stepCountSource();
    }
    const GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || !registry->getPhysics()) {
        return 0;
    }
    return static_cast<uint32_t>(registry->getPhysics()->getStepCount());
}

void ClientCommunication::sendGame(NetworkSendInterface& send, uint64_t peerId, const BitStream& stream) {
    send.send(peerId, stream.getData(), stream.getNumberOfBytesUsed(), ServerGameChannel);
}

void ClientCommunication::writeOwed(const std::vector<LogRateLimit::Owed>& logged,
                                    const std::vector<LogRateLimit::Owed>& printed) {
    for (const LogRateLimit::Owed& owed : logged) {
        if (const std::optional<std::string> text = LogRateLimit::text(owed)) {
            consolePrint((*text + "\n").c_str());
        }
    }
    for (const LogRateLimit::Owed& owed : printed) {
        if (const std::optional<std::string> text = LogRateLimit::text(owed)) {
            std::printf("%s\n", text->c_str());
            std::fflush(stdout);
        }
    }
}

void ClientCommunication::printPeerLine(uint64_t peerId, const std::string& line) {
    if (const std::optional<std::string> text = printedBound.pass(peerId, now(), line)) {
        std::printf("%s\n", text->c_str());
        std::fflush(stdout);
    }
}

void ClientCommunication::update(NetworkSendInterface& send) {
    {
        const LogRateLimit::Clock::time_point at = now();
        writeOwed(lineBound.flush(at), printedBound.flush(at));
    }
    NetObjManager* manager = NetObjManager::getInstance();
    if (manager != nullptr) {
        const uint32_t limit = send.getMaxMessageBytes();
        for (const auto& [peerId, client] : clients) {
            if (peerId == hostPlayerId) {
                continue;
            }
            NetObjManager::MessageList messages;
            manager->writeObjectBlocksMessages(peerId, limit, messages);
            for (NetObjManager::Message& message : messages) {
                client->queueMessage(std::move(message));
            }
        }
        // What was written is in the outboxes: the round is sent as far as the players go.
        manager->afterCreatesSent();
    }
    for (const auto& [peerId, client] : clients) {
        if (peerId != hostPlayerId) {
            sendBacklog(send, *client);
        }
    }

    const auto sendLines = [&](RingBuffer<PlayerText>& queue, const char* tag) {
        while (!queue.empty()) {
            PlayerText entry = queue.popFront();
            // Peer 0 stands for "no player": nobody is there to tell.
            if (entry.peerId == 0) {
                continue;
            }
            ChatLineMessage line;
            line.tag = tag;
            line.text = std::move(entry.text);
            BitStream stream;
            line.write(stream);
            sendGame(send, entry.peerId, stream);
        }
    };
    {
        RingBuffer<PlayerText> due;
        {
            std::lock_guard guard(warningLock);
            std::swap(due, warnings);
        }
        sendLines(due, ChatLineMessage::WarningTag);
    }
    sendLines(alerts, ChatLineMessage::AlertTag);

    for (int count = 0; count < MaxSoundsPerFrame && sendNetworkSoundHook; ++count) {
        BitStream stream;
        stream.write(static_cast<uint8_t>(MSG_NETWORK_SOUND));
        if (!sendNetworkSoundHook(stream)) {
            break;
        }
        for (const auto& entry : clients) {
            sendGame(send, entry.first, stream);
        }
    }

    while (!blueprintResults.empty()) {
        const PlayerBlueprintResult entry = blueprintResults.popFront();
        BitStream stream;
        BlueprintResultMessage{entry.result}.write(stream);
        sendGame(send, entry.peerId, stream);
    }

    if (infoPanelIntHook) {
        infoPanelIntHook("Server: Data sent (kB)", static_cast<int>(send.getBytesSent() / 1024));
    }
}

void ClientCommunication::sendBacklog(NetworkSendInterface& send, ClientInstance& client) {
    if (client.sendQueued(send, ServerGameChannel) || client.getBacklogBytes() <= MaxBacklogBytes) {
        return;
    }
    const uint64_t peerId = client.getPeerId();
    if (std::find(laggingClients.begin(), laggingClients.end(), peerId) != laggingClients.end()) {
        return;
    }
    laggingClients.push_back(peerId);
    char line[200];
    std::snprintf(line, sizeof(line),
                  "Player %llu cannot keep up with the world (%zu MiB of object messages waiting); "
                  "disconnecting\n",
                  static_cast<unsigned long long>(peerId), client.getBacklogBytes() >> 20);
    consolePrint(line);
}

std::vector<uint64_t> ClientCommunication::takeLaggingClients() {
    std::vector<uint64_t> taken;
    std::swap(taken, laggingClients);
    return taken;
}

void ClientCommunication::sendStateUpdates(NetworkSendInterface& send) {
    NetObjManager* manager = NetObjManager::getInstance();
    if (manager == nullptr) {
        return;
    }
    const uint32_t step = getPhysicsStepCount();
    // A state is the same for every player: the frame's messages are written once, for the
    // first player that gets them, and go to all.
    NetObjManager::MessageList messages;
    bool written = false;
    for (const auto& [peerId, client] : clients) {
        if (peerId == hostPlayerId || client->hasBacklog()) {
            continue;
        }
        if (!written) {
            const uint32_t limit = std::min<uint32_t>(send.getMaxMessageBytes(), StateMessageBytes);
            manager->writeObjectStatesMessages(0, step, limit, messages);
            written = true;
        }
        for (const NetObjManager::Message& message : messages) {
            send.sendUnreliable(peerId, message.data(), static_cast<uint32_t>(message.size()),
                                ServerGameChannel, true);
        }
    }
    manager->afterStateUpdatesSent();
}

void ClientCommunication::broadcastChat(const std::string& stamp, const std::string& tag,
                                        const std::string& text) {
    if (!sendInterface) {
        return;
    }
    ChatLineMessage line;
    line.stamp = stamp;
    line.tag = tag;
    line.text = text;
    BitStream stream;
    line.write(stream);
    for (const auto& entry : clients) {
        sendGame(*sendInterface, entry.first, stream);
    }
}

bool ClientCommunication::addClient(uint64_t peerId) {
    removeClient(peerId);
    std::string colour = palette.empty() ? std::string(SpareColour) : palette.popFront();
    clients[peerId] = std::make_shared<ClientInstance>(peerId, std::move(colour), DefaultName);
    return true;
}

bool ClientCommunication::completeJoin(uint64_t peerId, NetworkSendInterface& send) {
    const std::shared_ptr<ClientInstance> client = getClient(peerId);
    // A record joins once: a repeated join would leave its first character behind in the world.
    if (!client || client->isJoined()) {
        return false;
    }
    client->setJoined();
    client->spawnCharacter();
    onObjectCreated(client->getCharacter());
    if (peerId != hostPlayerId) {
        if (NetObjManager* manager = NetObjManager::getInstance()) {
            NetObjManager::MessageList messages;
            manager->writeAllObjectsMessages(peerId, send.getMaxMessageBytes(), messages);
            for (NetObjManager::Message& message : messages) {
                client->queueMessage(std::move(message));
            }
            sendBacklog(send, *client);
        }
    }
    return true;
}

bool ClientCommunication::removeClient(uint64_t peerId) {
    const auto found = clients.find(peerId);
    if (found == clients.end()) {
        return false;
    }
    const std::shared_ptr<ClientInstance> client = found->second;
    onObjectRemoved(client->getCharacter());
    client->despawnCharacter();
    if (client->getColour() != SpareColour) {
        palette.push(client->getColour());
    }
    clients.erase(found);
    writeOwed({lineBound.forget(peerId)}, {printedBound.forget(peerId)});
    alertBound.forget(peerId);
    return true;
}

void ClientCommunication::setClientInfo(const std::string& name, const CharacterCustomization& customization,
                                        uint64_t peerId) {
    if (const std::shared_ptr<ClientInstance> client = getClient(peerId)) {
        client->setInfo(name, characterFeatures.accepts(customization)
                                  ? customization
                                  : PlayerInfoMessage::fallbackCustomization());
    }
}

std::string ClientCommunication::getClientName(uint64_t peerId) const {
    const std::shared_ptr<ClientInstance> client = getClient(peerId);
    return client ? client->getName() : std::string(UnknownName);
}

std::string ClientCommunication::getClientColour(uint64_t peerId) const {
    const std::shared_ptr<ClientInstance> client = getClient(peerId);
    return client ? client->getColour() : std::string(SpareColour);
}

bool ClientCommunication::setClientViewAngles(const ViewAngles& angles, uint64_t peerId) {
    const std::shared_ptr<ClientInstance> client = getClient(peerId);
    if (!client) {
        return false;
    }
    client->setViewAngles(angles);
    return true;
}

void ClientCommunication::setClientInput(const CharacterInput& input, uint64_t peerId) {
    if (const std::shared_ptr<ClientInstance> client = getClient(peerId)) {
        client->applyInput(input);
    }
}

std::shared_ptr<ClientInstance> ClientCommunication::getClient(uint64_t peerId) const {
    const auto found = clients.find(peerId);
    return found == clients.end() ? std::shared_ptr<ClientInstance>() : found->second;
}

Vec3i ClientCommunication::splitBlockPosition(Vec3i& position) {
    const Vec3i remainder{position.x % 4, position.y % 4, position.z % 4};
    const Vec3i base{position.x - remainder.x, position.y - remainder.y, position.z - remainder.z};
    position = remainder;
    return base;
}

// ---- requests of joined players ----------------------------------------------------------
// The building, removal, paint, connection and weld handlers are in
// ClientCommunicationRequests.cpp. The lift and blueprint requests plug in here with the lift
// work; each receives a record that was read whole and checked by the message reader, from a
// player whose join is complete, and must still check that what it names exists and that a
// lift it names belongs to the sender.

// The sender's lift moves: the old one lets its creation fall and goes (with the removed
// callback, as a removal by its owner), a new one stands at the request's cell and carries the
// named creation when every body of it is loose (dynamic, or the sender's own ghost); a body of
// the sender's pending creation names all of that creation. Whatever was left of the sender's
// pending creation goes last.
void ClientCommunication::handlePlaceLift(const LiftRequest& request, uint64_t peerId) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr) {
        return;
    }
    if (const std::shared_ptr<Lift> old = registry->getLiftOfOwner(peerId)) {
        removeLift(old->getId(), peerId);
    }
    const std::shared_ptr<Lift> lift =
        registry->createLift(peerId,
                             btVector3(static_cast<float>(request.cell.x), static_cast<float>(request.cell.y),
                                       static_cast<float>(request.cell.z)),
                             request.height);
    if (lift) {
        onObjectCreated(lift);
        liftCreation(*lift, request, peerId);
    }
    registry->discardPendingCreation(peerId);
}

void ClientCommunication::liftCreation(Lift& lift, const LiftRequest& request, uint64_t peerId) {
    GOMBase* registry = GOMBase::getInstance();
    const std::shared_ptr<RigidBody> named = request.body > 0 ? registry->getBody(request.body) : nullptr;
    if (!named || named->getRevision() < 0) {
        return;
    }
    Lift::BodySet creation;
    named->collectConnectedBodies(creation);
    // A body of the sender's pending creation names the whole of it: its bodies need not be
    // joined (the host built them together, the sender's lift tool carries them together).
    if (const auto pending =
            std::dynamic_pointer_cast<BlueprintObjects>(registry->getPendingCreation(peerId));
        pending && pending->bodies.count(named) != 0) {
        for (const auto& body : pending->bodies) {
            if (body->getRevision() >= 0) {
                body->collectConnectedBodies(creation);
            }
        }
    }
    for (const auto& body : creation) {
        const auto* ghost = dynamic_cast<const GhostBody*>(body.get());
        const bool loose = body->isDynamic() || (ghost != nullptr && ghost->getOwner() == peerId);
        if (!loose || body->getRevision() < 0) {
            return;
        }
    }
    lift.placeBodies(creation, static_cast<uint32_t>(request.rotation), request.offset);
    const Lift::BodySet placed = lift.getBodies();
    for (const auto& body : placed) {
        RequestBodyOperations::splitAndSettleBody(body);
    }
    lift.dropUnsupportedBodies();
}

// Only the owner empties a lift; the lift stays.
void ClientCommunication::handleClearLift(uint32_t liftId, uint64_t peerId) {
    const std::shared_ptr<Lift> lift =
        liftId <= uint32_t(INT32_MAX) ? RequestBodyOperations::findLift(int32_t(liftId)) : nullptr;
    if (!lift || lift->getOwner() != peerId || lift->getSyncState() == SyncStateRemoved) {
        return;
    }
    lift->removeAllBodies();
}

// Builds the sender's blueprint on the sender's own lift (a lift of another player is never
// touched and gets no answer). Placed: every body of the creation goes onto the lift and the
// sender's pending creation is discarded. No room: the creation becomes the sender's pending
// one (a former one is discarded) and the sender is told. A failure removes everything the
// build made and tells the sender.
void ClientCommunication::handleBlueprintOnLift(const BlueprintBuildRequest& request, uint64_t peerId) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr) {
        return;
    }
    const std::shared_ptr<Lift> lift = std::dynamic_pointer_cast<Lift>(registry->getLift(request.liftId));
    if (!lift || lift->getOwner() != peerId || lift->getSyncState() == SyncStateRemoved) {
        return;
    }
    auto record = std::make_shared<BlueprintObjects>();
    const BlueprintBuildResult result = buildBlueprintOnLift(static_cast<int32_t>(request.textLength),
                                                             request.compressed, *record, peerId, lift);
    switch (result.status) {
    case BlueprintBuildResult::NothingDone:
        return;
    case BlueprintBuildResult::PlacedOnLift: {
        registry->discardPendingCreation(peerId);
        lift->placeBodies(record->bodies, 0, result.offset);
        const Lift::BodySet placed = lift->getBodies();
        for (const auto& body : placed) {
            RequestBodyOperations::splitAndSettleBody(body);
        }
        lift->dropUnsupportedBodies();
        record->clear();
        return;
    }
    case BlueprintBuildResult::NoRoomOnLift:
        registry->addPendingCreation(peerId, record);
        break;
    default:
        record->destroyAll();
        break;
    }
    queueBlueprintResult(peerId, result);
}
// The owner's move of its own lift: the lift reads the value itself (as a step of one level at
// most), the registry's level rule applies it.
void ClientCommunication::handleLiftLevel(const LiftLevelMessage& request, uint64_t peerId) {
    const std::shared_ptr<Lift> lift = request.liftId <= uint32_t(INT32_MAX)
                                           ? RequestBodyOperations::findLift(int32_t(request.liftId))
                                           : nullptr;
    if (!lift || lift->getOwner() != peerId || lift->getSyncState() == SyncStateRemoved) {
        return;
    }
    BitStream stream;
    stream.write(request.level);
    lift->deserializeRequest(stream);
}
