/*
 * Runs the client's side of the session with the server: local input, queued requests and chat
 * lines become messages, and received packets become calls on the game, the GUI, the object
 * receiver and the sound hooks. init comes first, as it resets the state and makes the receiver on
 * a machine that does not host. Outgoing messages are written to a BitStream and leave through
 * sendToServer or sendUnreliableToServer. handlePacket is the way in: it splits transport notices
 * from game messages and sets the state to Joined or Disconnected. The game, the GUI and the
 * receiver may each be missing, which every use tests for.
 */
#include "net/NetworkClient.h"

#include "app/console/GlobalHooks.h"
#include "gui/state/ChatText.h"
#include "net/ClientGameServices.h"
#include "net/ClientGuiServices.h"
#include "net/ClientRequestQueues.h"
#include "net/EGameMessage.h"
#include "net/GameMessages.h"
#include "net/NetObjReceiver.h"
#include "net/NetworkSoundHooks.h"
#include "net/PlayerNameMap.h"
#include "net/TickLag.h"
#include "platform/steam/SteamUserContext.h"

#include <string>

namespace {

// The name a player goes by when the Steam API does not run.
std::string defaultPlayerName() {
    // The persona name is copied into the returned string, so nothing here keeps the pointer from
    // Steam. A null or empty name counts as none and gives the default.
    const SteamUserContext steam = SteamUserContext::process();
    if (steam.friends != nullptr) {
        const char* persona = steam.friends->GetPersonaName();
        if (persona != nullptr && *persona != '\0') {
            return persona;
        }
    }
    return PlayerInfoMessage::DefaultName;
}

// Drains one queue: each element becomes one message written by `fill`.
template <class Record, class Fill>
void drain(RingBuffer<Record>& queue, Fill fill) {
    // An element has left the queue before fill sees it, so a message that cannot be sent is not
    // tried again on the next call.
    while (!queue.empty()) {
        fill(queue.popFront());
    }
}

} // namespace

// The fallback customization stands until setPlayerIdentity replaces it, so there is always one to
// write into the player info.
NetworkClient::NetworkClient() : playerCustomization(PlayerInfoMessage::fallbackCustomization()) {}

NetworkClient::~NetworkClient() = default;

// Starts a session from Idle with no end notice. A name given earlier through setPlayerIdentity is
// kept; only an empty one is filled in. The receiver is new each time, so callbacks, counters and
// waiting states of an earlier one do not carry over, and callbacks have to be added after this
// call.
void NetworkClient::init(bool isHost) {
    state = Idle;
    endNotice = 0;
    if (playerName.empty()) {
        playerName = defaultPlayerName();
    }
    if (!isHost) {
        receiver = std::make_shared<NetObjReceiver>();
        receiver->setOwnId(getOwnId());
    } else {
        // The host's objects are not replicated to itself: without a receiver, handlePacket drops
        // object messages and sendCharacterInput skips the frame update.
        receiver.reset();
    }
    tickLag.reset();
    tickLag = std::make_shared<TickLag>();
}

void NetworkClient::setPlayerIdentity(const std::string& name, const CharacterCustomization& customization) {
    playerName = name;
    playerCustomization = customization;
}

// Returns false without sending when there is no send interface or the server id is 0. Otherwise
// the result is that of the interface.
bool NetworkClient::sendToServer(const BitStream& stream, int32_t channel) {
    const uint64_t server = getServerId();
    if (!sendInterface || server == 0) {
        return false;
    }
    return sendInterface->send(server, stream.getData(), stream.getNumberOfBytesUsed(), channel);
}

bool NetworkClient::sendUnreliableToServer(const BitStream& stream, int32_t channel) {
    const uint64_t server = getServerId();
    if (!sendInterface || server == 0) {
        return false;
    }
    return sendInterface->sendUnreliable(server, stream.getData(), stream.getNumberOfBytesUsed(), channel,
                                         false);
}

void NetworkClient::sendReady() {
    state = ReadySent;
    BitStream stream;
    ClientReadyMessage().write(stream);
    sendToServer(stream, ClientControlChannel);
}

void NetworkClient::requestPlayerNames() {
    BitStream stream;
    PlayerListRequestMessage().write(stream);
    sendToServer(stream, ClientGameChannel);
}

// Tells the server this machine's step count. The reply brings a client step and a server step
// back, which handlePacket passes to the tick lag. Sent unreliably, so a reply may never come.
void NetworkClient::sendTickSync(uint32_t stepCount) {
    BitStream stream;
    TickSyncMessage message;
    message.value = stepCount;
    message.write(stream);
    sendUnreliableToServer(stream, ClientGameChannel);
}

void NetworkClient::sendCharacterInput(float dt) {
    CharacterInput current;
    // getLocalInput has to come before the comparison because it fills `current`. Input goes out
    // only when it differs from the last one sent, so no later repeat would make up for a lost
    // message; hence the reliable send. The game's input events are cleared once `current` holds
    // its copy.
    if (game != nullptr && game->getLocalInput(current) && lastSentInput != current) {
        game->clearLocalInputEvents();
        lastSentInput = current;
        BitStream stream;
        CharacterInputMessage message;
        message.record = current;
        message.write(stream);
        sendToServer(stream, ClientGameChannel);
    }

    viewAngleTimer += dt;
    ViewAngles angles;
    // The timer goes back to zero only after a send. While the game has no angles to give it keeps
    // growing, so the first frame that has them sends at once. A lost message is made good by the
    // next interval's angles, so this one goes unreliably.
    if (viewAngleTimer > ViewAngleInterval && game != nullptr && game->getLocalViewAngles(angles)) {
        BitStream stream;
        ViewAnglesMessage message;
        message.record = angles;
        message.write(stream);
        sendUnreliableToServer(stream, ClientGameChannel);
        viewAngleTimer = 0.0f;
    }

    // Runs on each call, whether or not input or angles were sent: the waiting object states are
    // applied here, and a local player without input must still see the world move.
    if (receiver) {
        receiver->update();
    }
}

void NetworkClient::sendRequestQueues(ClientRequestQueues& queues) {
    // One message per element; every request goes reliable on the client's game channel.
    const auto send = [this](const auto& message) {
        BitStream stream;
        message.write(stream);
        sendToServer(stream, ClientGameChannel);
    };
    // The queues are emptied one after the other, so order holds within a queue but not between
    // them: a weld requested before a build still goes out after it.
    drain(queues.build, [&](BuildRequest record) { send(BuildMessage{record}); });
    drain(queues.remove, [&](RemoveRequest record) { send(RemoveMessage{record}); });
    drain(queues.paint, [&](PaintRequest record) { send(PaintMessage{record}); });
    drain(queues.removeJoint, [&](uint32_t id) { send(RemoveJointMessage{id}); });
    drain(queues.placeLift, [&](LiftRequest record) { send(PlaceLiftMessage{record}); });
    drain(queues.clearLift, [&](uint32_t id) { send(ClearLiftMessage{id}); });
    drain(queues.hammer, [&](HammerHitRequest record) { send(HammerHitMessage{record}); });
    drain(queues.connect, [&](ConnectRequest record) { send(ConnectMessage{record}); });
    drain(queues.blueprint,
          [&](BlueprintBuildRequest record) { send(BlueprintOnLiftMessage{std::move(record)}); });
    drain(queues.merge, [&](WeldStaticRequest record) { send(MergeBodiesMessage{record}); });
    drain(queues.weld, [&](WeldRequest record) { send(WeldMessage{record}); });
    drain(queues.jointWeld, [&](WeldJointRequest record) { send(JointWeldMessage{record}); });
    // A part or lift that went before its request was sent goes as the id byte alone, which
    // the server ignores.
    drain(queues.controllerRequests, [&](uint32_t id) {
        ControllerRequestMessage message;
        message.controllerId = id;
        message.hasController = game != nullptr && game->takeControllerRequest(id, message.settings);
        send(message);
    });
    drain(queues.liftLevels, [&](uint32_t id) {
        LiftLevelMessage message;
        message.liftId = id;
        message.hasLift = game != nullptr && game->takeLiftLevel(id, message.level);
        send(message);
    });
}

void NetworkClient::sendQueuedRequests() {
    if (game != nullptr) {
        if (ClientRequestQueues* queues = game->getRequestQueues()) {
            sendRequestQueues(*queues);
        }
    }
    if (gui != nullptr) {
        ChatMessage chat;
        // Each line gets a fresh stream, since a shared one would carry the earlier lines along.
        // The loop ends when the GUI has no more to give.
        while (gui->popOutgoingMessage(chat.stamp, chat.sender, chat.text)) {
            BitStream stream;
            chat.write(stream);
            sendToServer(stream, ClientGameChannel);
        }
    }
}

void NetworkClient::sendPlayerInfo() {
    BitStream stream;
    PlayerInfoMessage message;
    // The name can still be empty here if setPlayerIdentity was given an empty one after init.
    message.name = playerName.empty() ? std::string(PlayerInfoMessage::DefaultName) : playerName;
    message.customization = playerCustomization;
    message.write(stream);
    sendToServer(stream, ClientControlChannel);
}

void NetworkClient::showAlert(const std::string& text) {
    if (gui != nullptr) {
        gui->showAlert(text, AlertSeconds);
    }
}

void NetworkClient::handleTransportNotice(uint8_t id) {
    switch (id) {
    case ConnectionAttemptFailedNotice:
    case NoFreeIncomingConnectionsNotice:
    case InvalidPasswordNotice:
    case IncompatibleProtocolNotice:
        // The server will not have us. Once joined the connection exists, so such a notice
        // cannot concern it; before that the game would otherwise wait for ever.
        if (state != Joined) {
            state = Disconnected;
            endNotice = id;
        }
        break;
    // Unlike the refusals above, these end the session in any state, Joined included. endNotice
    // keeps the id as the reason.
    case DisconnectionNotice:
    case ConnectionLostNotice:
        state = Disconnected;
        endNotice = id;
        break;
    default:
        break;
    }
}

void NetworkClient::handlePacket(const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0) {
        return;
    }
    // The first byte decides the path: ids below FirstGameMessage are the transport's own and
    // never reach the game message reader.
    if (data[0] < FirstGameMessage) {
        handleTransportNotice(data[0]);
        return;
    }
    GameMessage decoded;
    // A message that does not read, or that is not meant for a client, is dropped before it can
    // change anything.
    if (readGameMessage(data, size, MessageWay::ToClient, decoded) != MessageReadResult::Read) {
        return;
    }

    if (const auto* line = std::get_if<ChatLineMessage>(&decoded)) {
        if (gui == nullptr) {
            return;
        }
        if (line->tag == ChatLineMessage::WarningTag) {
            gui->queueMessage(line->text);
        } else if (line->tag == ChatLineMessage::AlertTag) {
            // The caption reads colour codes: another machine's text shows as written.
            gui->showAlert(ChatText::cleanAlert(line->text), AlertSeconds);
        } else {
            gui->addMessage(line->stamp, line->tag, line->text);
        }
    } else if (std::holds_alternative<JoinAcceptedMessage>(decoded)) {
        sendPlayerInfo();
    } else if (const auto* world = std::get_if<WorldInfoMessage>(&decoded)) {
        worldSettings.flags = static_cast<int32_t>(world->flags);
        worldSettings.seed = static_cast<int32_t>(world->seed);
    } else if (const auto* result = std::get_if<BlueprintResultMessage>(&decoded)) {
        switch (result->record.status) {
        case BlueprintBuildResult::UnparsableJson:
            showAlert("Failed to parse JSON");
            break;
        case BlueprintBuildResult::Inconsistent:
            showAlert("Invalid JSON");
            break;
        case BlueprintBuildResult::UnknownShape:
            // For this status the bodyId field carries the shape's id.
            showAlert("Failed to build shape (ID: " + std::to_string(result->record.bodyId) + ")");
            break;
        case BlueprintBuildResult::NoRoomOnLift:
            if (game != nullptr) {
                game->onCreationBuilt(result->record.bodyId);
            }
            break;
        default:
            break;
        }
    } else if (const auto* list = std::get_if<PlayerListMessage>(&decoded)) {
        // The answer to "/listplayers": the names go to the game log, not the chat.
        for (const PlayerListMessage::Entry& entry : list->players) {
            PlayerNameMap::addName(entry.id, entry.name);
            // Only the log line uses this shortened copy, which keeps a long name or control
            // characters from upsetting the log.
            const std::string name = ChatText::blankControls(ChatText::cutCharacters(entry.name, 64));
            consolePrint(("Player " + std::to_string(entry.id) + ": " + name).c_str());
        }
    } else if (const auto* blocks = std::get_if<ObjectBlocksMessage>(&decoded)) {
        if (receiver) {
            receiver->readObjectBlocks(blocks->blocks.data(), blocks->blocks.size());
        }
    } else if (std::holds_alternative<ObjectStatesMessage>(decoded)) {
        if (receiver) {
            // The receiver wants the whole message here, id byte included, whereas the object
            // blocks above are passed without it.
            receiver->storeObjectStates(data, size);
        }
    } else if (std::holds_alternative<NetworkSoundMessage>(decoded)) {
        // The message reads whole: the audio reads its record once more, after the id.
        if (receiveNetworkSoundHook) {
            // Skips the id byte: a packet of 9 bytes gives a stream of 8. The size is at least 1
            // here, so the subtraction cannot wrap.
            BitStream stream(data + 1, size - 1, false);
            receiveNetworkSoundHook(stream);
        }
    } else if (const auto* clock = std::get_if<AudioClockMessage>(&decoded)) {
        if (setAudioClockHook) {
            setAudioClockHook(clock->seconds);
        }
    } else if (std::holds_alternative<JoinedMessage>(decoded)) {
        state = Joined;
    } else if (std::holds_alternative<NotJoinedMessage>(decoded)) {
        state = Disconnected;
    } else if (const auto* reply = std::get_if<TickSyncReplyMessage>(&decoded)) {
        if (tickLag) {
            // The step count at arrival, so the tick lag gets the step the request left at, the
            // server's step and the present one together. Without a game the count comes from a
            // plain ClientGameServices object.
            const uint32_t now =
                game != nullptr ? game->getPhysicsStepCount() : ClientGameServices().getPhysicsStepCount();
            tickLag->addReply(reply->clientStep, reply->serverStep, now);
        }
    }
}
