#include "net/NetworkServer.h"

#include "app/console/GlobalHooks.h"
#include "gui/state/ChatText.h"
#include "net/ClientCommunication.h"
#include "net/ClientInstance.h"
#include "net/EGameMessage.h"
#include "net/GameMessages.h"
#include "platform/peer/BitStream.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <type_traits>

namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace

NetworkServer::NetworkServer() = default;

NetworkServer::~NetworkServer() = default;

void NetworkServer::init() {
    listening = false;
    clientCommunication = std::make_shared<ClientCommunication>(sendInterface);
    clientCommunication->init();
    clientCommunication->setWorldLimits(worldSettings);
}

void NetworkServer::shutdown() {
    characterWarningHook = [](int, const char*) {};
    clientCommunication.reset();
}

void NetworkServer::setWorldSettings(const WorldSettings& settings) {
    worldSettings = settings;
    if (clientCommunication) {
        clientCommunication->setWorldLimits(settings);
    }
}

void NetworkServer::sendTo(uint64_t peerId, const BitStream& stream, int32_t channel) {
    if (sendInterface) {
        sendInterface->send(peerId, stream.getData(), stream.getNumberOfBytesUsed(), channel);
    }
}

void NetworkServer::sendPlayerList(uint64_t peerId) {
    // The count of a list message is one byte: a longer list goes out in several messages,
    // each a list of its own, so every player is named.
    const auto& clients = clientCommunication->getClients();
    PlayerListMessage list;
    const auto flush = [&] {
        BitStream stream;
        list.write(stream);
        sendTo(peerId, stream, ServerControlChannel);
        list.players.clear();
    };
    for (const auto& [id, client] : clients) {
        list.players.push_back({id, std::string(cutUtf8(client->getName(), MaxPlayerNameBytes))});
        if (list.players.size() == PlayersPerListMessage) {
            flush();
        }
    }
    if (!list.players.empty() || clients.empty()) {
        flush();
    }
}

void NetworkServer::onClientLeft(uint64_t peerId) {
    if (!clientCommunication || !clientCommunication->hasClient(peerId)) {
        return;
    }
    clientCommunication->broadcastChat(
        "<INFO>", "",
        "#ffffff" + ChatText::cleanName(clientCommunication->getClientName(peerId)) + " has left the game.");
    clientCommunication->removeClient(peerId);
}

void NetworkServer::dropClient(uint64_t peerId) {
    onClientLeft(peerId);
}

NetworkServer::JoinBound NetworkServer::joinBoundOf(uint64_t peerId) const {
    return {peerId, MaxJoinsPerMinute};
}

bool NetworkServer::admitJoin(uint64_t peerId) {
    const Clock::time_point at = now();
    const Clock::time_point since = at - std::chrono::minutes(1);
    for (auto it = joinTimes.begin(); it != joinTimes.end();) {
        std::deque<Clock::time_point>& times = it->second;
        while (!times.empty() && times.front() <= since) {
            times.pop_front();
        }
        it = times.empty() ? joinTimes.erase(it) : std::next(it);
    }
    const JoinBound bound = joinBoundOf(peerId);
    std::deque<Clock::time_point>& times = joinTimes[bound.key];
    if (times.size() >= bound.allowance) {
        return false;
    }
    times.push_back(at);
    return true;
}

bool NetworkServer::read(uint64_t peerId, const uint8_t* data, size_t size, GameMessage& decoded) {
    std::string refusal;
    const MessageReadResult result = readGameMessage(data, size, MessageWay::ToServer, decoded, &refusal);
    if (result == MessageReadResult::Refused && clientCommunication) {
        clientCommunication->logPeerLine(peerId, refusal);
    }
    return result == MessageReadResult::Read;
}

void NetworkServer::flushLog() {
    for (const LogRateLimit::Owed& owed : joinLines.flush(now())) {
        if (const std::optional<std::string> text = LogRateLimit::text(owed)) {
            consolePrint((*text + "\n").c_str());
        }
    }
}

void NetworkServer::handlePacket(uint64_t peerId, const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0 || !clientCommunication) {
        return;
    }
    const uint8_t id = data[0];
    // Transport notices and anything else below the game's ids are the transport's business.
    if (id < FirstGameMessage || id > LastGameMessage) {
        return;
    }
    ClientCommunication& clients = *clientCommunication;

    // The join messages, from any peer.
    if (id == MSG_WORLD_REQUEST || id == MSG_CLIENT_READY || id == MSG_PLAYER_INFO) {
        GameMessage decoded;
        if (!read(peerId, data, size, decoded)) {
            return;
        }
        if (id == MSG_WORLD_REQUEST) {
            WorldInfoMessage info;
            info.flags = static_cast<uint32_t>(worldSettings.flags);
            info.seed = static_cast<uint32_t>(worldSettings.seed);
            BitStream stream;
            info.write(stream);
            sendTo(peerId, stream, ServerControlChannel);
        } else if (id == MSG_CLIENT_READY) {
            if (clients.hasClient(peerId)) {
                // One join per connection: each join respawns the character, announces it to
                // everyone and writes the whole world out to the peer, so a few bytes in would
                // cost megabytes out. A rejoin comes on a new connection (the old one's
                // departure removes the record).
                ++ignoredMessages;
                return;
            }
            if (!admitJoin(peerId)) {
                ++ignoredMessages;
                ++refusedJoins;
                // Over UDP each connection is a new peer: the lines are bounded by what the joins
                // are counted under.
                const std::string line =
                    "Peer " + std::to_string(peerId) +
                    " joined too often within a minute: its join is refused and its connection closed";
                if (const std::optional<std::string> text =
                        joinLines.pass(joinBoundOf(peerId).key, now(), line)) {
                    consolePrint((*text + "\n").c_str());
                }
                dropClient(peerId);
                return;
            }
            clients.addClient(peerId);
            BitStream stream;
            JoinAcceptedMessage().write(stream);
            sendTo(peerId, stream, ServerControlChannel);
        } else {
            const auto& info = std::get<PlayerInfoMessage>(decoded);
            const std::shared_ptr<ClientInstance> client = clients.getClient(peerId);
            if (!client) {
                return;
            }
            if (client->isJoined()) {
                // A second player info would spawn a second character; the first join stands.
                ++ignoredMessages;
                return;
            }
            clients.setClientInfo(info.name, info.customization, peerId);
            if (sendInterface && clients.completeJoin(peerId, *sendInterface)) {
                BitStream stream;
                JoinedMessage().write(stream);
                sendTo(peerId, stream, ServerControlChannel);
                clients.broadcastChat("", "",
                                      "#ffffff" + ChatText::cleanName(info.name) + " has joined the game.");
            }
        }
        return;
    }

    if (id == MSG_PLAYER_LIST) {
        sendPlayerList(peerId);
    }
    const std::shared_ptr<ClientInstance> client = clients.getClient(peerId);
    if (!client) {
        BitStream stream;
        NotJoinedMessage().write(stream);
        sendTo(peerId, stream, ServerGameChannel);
        return;
    }
    if (id == MSG_PLAYER_LIST) {
        return;
    }
    if (!client->isJoined()) {
        // Between the ready message and the player info the peer is still loading: nothing
        // it sends is acted on.
        ++ignoredMessages;
        return;
    }

    GameMessage decoded;
    if (!read(peerId, data, size, decoded)) {
        return;
    }
    std::visit(
        Overloaded{
            [&](const ChatMessage& chat) {
                // What the client claims is cleaned: one bounded line, a name that shows as
                // written in the player's colour, a stamp of hh:mm:ss or none.
                clients.broadcastChat(ChatText::cleanStamp(chat.stamp),
                                      clients.getClientColour(peerId) + ChatText::cleanName(chat.sender),
                                      ChatText::cleanText(chat.text));
            },
            [&](const BuildMessage& m) { clients.handleBuild(m.record, peerId); },
            [&](const RemoveMessage& m) { clients.handleRemove(m.record, peerId); },
            [&](const PaintMessage& m) { clients.handlePaint(m.record, peerId); },
            [&](const RemoveJointMessage& m) { clients.handleRemoveJoint(m.value, peerId); },
            [&](const PlaceLiftMessage& m) { clients.handlePlaceLift(m.record, peerId); },
            [&](const ClearLiftMessage& m) { clients.handleClearLift(m.value, peerId); },
            [&](const HammerHitMessage& m) { clients.handleHammerHit(m.record, peerId); },
            [&](const ConnectMessage& m) { clients.handleConnect(m.record, peerId); },
            [&](const BlueprintOnLiftMessage& m) { clients.handleBlueprintOnLift(m.record, peerId); },
            [&](const MergeBodiesMessage& m) { clients.handleMergeBodies(m.record, peerId); },
            [&](const WeldMessage& m) { clients.handleWeld(m.record, peerId); },
            [&](const JointWeldMessage& m) { clients.handleJointWeld(m.record, peerId); },
            // Input and view angles act on the sender's own character only.
            [&](const CharacterInputMessage& m) { clients.setClientInput(m.record, peerId); },
            [&](const ViewAnglesMessage& m) { clients.setClientViewAngles(m.record, peerId); },
            [&](const ControllerRequestMessage& m) {
                // Sent for a part that had gone by then: nothing to do.
                if (m.hasController) {
                    clients.handleControllerRequest(m, peerId);
                }
            },
            [&](const LiftLevelMessage& m) {
                if (m.hasLift) {
                    clients.handleLiftLevel(m, peerId);
                }
            },
            [&](const TickSyncMessage& m) {
                TickSyncReplyMessage reply;
                reply.clientStep = m.value;
                reply.serverStep = clients.getPhysicsStepCount();
                BitStream stream;
                reply.write(stream);
                if (sendInterface) {
                    sendInterface->sendUnreliable(peerId, stream.getData(), stream.getNumberOfBytesUsed(),
                                                  ServerGameChannel, true);
                }
            },
            // Every other message of a joined player is ignored.
            [](const auto&) {},
        },
        decoded);
}
