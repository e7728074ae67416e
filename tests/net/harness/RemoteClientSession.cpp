/*
 * Builds one headless player's world and transport client, steps it frame by frame and answers
 * text commands about the result. start() creates the parts, the optional physics, the world and
 * the client in that order; stop(), reached from the quit command or the destructor, takes them
 * down with the client first. frame() receives, retries a Steam connection, reports ready once and
 * runs the registry passes around the physics step. handle() reads what the frames left behind or
 * queues work for later ones. Without a client, frame() does nothing and handle() accepts nothing
 * but quit.
 */
#include "RemoteClientSession.h"

#include "BodyReport.h"
#include "BrasswickPaths.h"
#include "CountingClient.h"
#include "HarnessCharacter.h"
#include "HarnessPhysics.h"
#include "HarnessText.h"
#include "character/Character.h"
#include "net/GameMessages.h"
#include "net/NetObjReceiver.h"
#include "net/RakNetNetworkClient.h"
#include "net/ReplicationTestSupport.h"
#include "net/SteamNetworkClient.h"
#include "platform/steam/SteamApi.h"
#include "terrain/generation/ITerrainGenerator.h"
#include "terrain/generation/TerrainDigest.h"
#include "terrain/generation/WorldTerrainGenerators.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// Connection attempts over the Steam stand-in before the client gives up (the host may still
// be publishing its id).
constexpr int MaxConnectAttempts = 20;

} // namespace

RemoteClientSession::RemoteClientSession(RemoteClientOptions options_) : options(std::move(options_)) {}

// The quit command may have run stop() already; a second run finds no client and Steam marked as
// not running, so it has nothing left to take down.
RemoteClientSession::~RemoteClientSession() {
    stop();
}

// Returns the result of the first connection call. After a false, whatever was built so far stays
// in place until stop() removes it.
bool RemoteClientSession::start() {
    parts = std::make_unique<repltest::PartDatabase>();
    // A half size of zero or less means no ground: the world then gets a null physics pointer and
    // frame() skips the physics step.
    if (options.groundHalfSize > 0.0f) {
        physics = std::make_unique<HarnessPhysics>(options.groundHalfSize);
    }
    world = std::make_unique<repltest::World>(physics ? physics->world() : nullptr);
    if (physics) {
        physics->hook(world->registry);
    }
    if (options.transport == HarnessTransport::Steam) {
        if (!SteamAPI_Init()) {
            return false;
        }
        // Set only once the API has started, so that stop() does not shut down an API whose start
        // failed.
        steamRunning = true;
        auto steamClient = std::make_unique<CountingClient<SteamNetworkClient>>();
        // The counters belong to the concrete client type, so the raw pointer is taken before the
        // client moves into the base class pointer. Moving a unique_ptr keeps the object's
        // address, so the three functions stay valid until stop() resets the client; handle()
        // returns before using them once it is gone.
        receivedCount = [c = steamClient.get()](uint8_t id) { return c->receivedCount(id); };
        receivedBytes = [c = steamClient.get()](uint8_t id) { return c->receivedBytes(id); };
        sentBytes = [c = steamClient.get()](uint8_t id) { return c->sentBytes(id); };
        client = std::move(steamClient);
    } else {
        auto udpClient = std::make_unique<CountingClient<RakNetNetworkClient>>();
        receivedCount = [c = udpClient.get()](uint8_t id) { return c->receivedCount(id); };
        receivedBytes = [c = udpClient.get()](uint8_t id) { return c->receivedBytes(id); };
        sentBytes = [c = udpClient.get()](uint8_t id) { return c->sentBytes(id); };
        client = std::move(udpClient);
    }
    client->setPlayerIdentity(options.name, PlayerInfoMessage::fallbackCustomization());
    client->setGui(&gui);
    client->setGame(&game);
    client->init(false);
    // The id is read after init() and handed over before connecting, so the game has it by the
    // first receive().
    game.setOwnId(client->getOwnId());
    // The first attempt counts too: with a limit of 20, frame() can make at most 19 more.
    ++connectAttempts;
    if (options.transport == HarnessTransport::Steam) {
        // The cast holds because the same option picked the client's type above.
        return static_cast<SteamNetworkClient&>(*client).connect(options.hostSteamId);
    }
    return static_cast<RakNetNetworkClient&>(*client).connect(options.address, options.port);
}

// The client goes first, while the world it works on still exists, and the world goes before the
// physics it was built on. Steam shuts down last, after its client is gone.
void RemoteClientSession::stop() {
    if (client) {
        client->disconnect();
        client->shutdown();
        client.reset();
    }
    world.reset();
    physics.reset();
    parts.reset();
    if (steamRunning) {
        SteamAPI_Shutdown();
        steamRunning = false;
    }
}

void RemoteClientSession::frame(float dt) {
    if (!client) {
        return;
    }
    ++frames;
    if (steamRunning) {
        // Callbacks are dispatched before receive(), so the connection changes they report are
        // known when this frame looks at the client's state.
        SteamAPI_RunCallbacks();
    }
    client->receive(false);
    // A Steam host that did not know us yet closes the session: ask again, a bounded number of
    // times, until the join has started.
    if (options.transport == HarnessTransport::Steam && !readySent &&
        client->getState() == NetworkClient::Disconnected && client->getServerId() == 0 &&
        connectAttempts < MaxConnectAttempts) {
        // Counted before the call, so a failed attempt is used up as well. The result is dropped
        // because the next frame judges by the client's state again.
        ++connectAttempts;
        static_cast<SteamNetworkClient&>(*client).connect(options.hostSteamId);
    }
    // The loading game state: ready once the world description is in.
    if (!readySent && client->getWorldSettings().flags != -1 &&
        client->getState() == NetworkClient::Connecting) {
        // Flags of -1 mean that no world description has arrived yet. Setting readySent makes this
        // happen once, and it also ends the connection retries above.
        client->sendReady();
        readySent = true;
    }
    GOMBase& registry = world->registry;
    registry.synchronizedUpdate(dt);
    client->sendCharacterInput(dt);
    if (physics) {
        physics->step(registry, dt);
    }
    registry.update(dt);
    registry.finishUpdate(dt);
    // Comes last so that requests queued earlier in the frame leave with it.
    client->sendQueuedRequests();
}

// A true with an empty answer means the command was carried out and has nothing to report. The
// false returns all come before the answer is filled, so a refused command leaves it empty.
bool RemoteClientSession::handle(const std::string& line, std::string& answer) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    answer.clear();
    // Tested ahead of the client check, so quitting still succeeds when no client exists.
    if (command == "quit") {
        quit = true;
        stop();
        return true;
    }
    if (!client) {
        return false;
    }
    if (command == "state") {
        answer = std::to_string(int(client->getState()));
    } else if (command == "frames") {
        answer = std::to_string(frames);
    } else if (command == "id") {
        answer = std::to_string(client->getOwnId());
    } else if (command == "world") {
        answer = repltest::describe(world->registry);
    } else if (command == "body") {
        // Stays -1 when the line carries no number, and the report is then asked for that id.
        int32_t id = -1;
        in >> id;
        answer = BodyReport::explain(world->registry, physics ? physics->world().get() : nullptr, id);
    } else if (command == "character-report") {
        int32_t id = -1;
        in >> id;
        answer = BodyReport::explainCharacter(world->registry, id);
    } else if (command == "terrain") {
        const WorldSettings& settings = client->getWorldSettings();
        if (settings.flags == -1) {
            return false;
        }
        // The generator is made anew for each request from the received flags and seed, so the
        // digest reflects what came over the connection.
        const auto generator = WorldTerrainGenerators::create(
            settings.flags, settings.seed, std::filesystem::path(BRASSWICK_RUN_DIR) / "Data");
        answer = TerrainDigest::toHex(TerrainDigest::compute(*generator));
    } else if (command == "chat") {
        for (const RecordingGui::Line& chat : gui.chat) {
            // Fields are escaped because a tab separates them and a newline ends the entry.
            answer += harnesstext::escape(chat.stamp) + "\t" + harnesstext::escape(chat.sender) + "\t" +
                      harnesstext::escape(chat.text) + "\n";
        }
    } else if (command == "received") {
        int id = -1;
        // The range is checked before narrowing: 256 cast to uint8_t would become 0 and report
        // another message's count.
        if (!(in >> id) || id < 0 || id > 255) {
            return false;
        }
        answer = std::to_string(receivedCount(uint8_t(id)));
    } else if (command == "bytes") {
        // Of one message id, or of all packets without one.
        int id = -1;
        uint64_t total = 0;
        // A failed read is taken as "no id given" and leads to the sum over all 256 ids.
        if (in >> id) {
            if (id < 0 || id > 255) {
                return false;
            }
            total = receivedBytes(uint8_t(id));
        } else {
            // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the
            // loop.
            for (int each = 0; each < 256; ++each) {
                total += receivedBytes(uint8_t(each));
            }
        }
        answer = std::to_string(total);
    } else if (command == "sent") {
        // Bytes of the messages of that id the client sent.
        int id = -1;
        if (!(in >> id) || id < 0 || id > 255) {
            return false;
        }
        answer = std::to_string(sentBytes(uint8_t(id)));
    } else if (command == "kindbytes") {
        // Object block bytes, then state block bytes, each by object kind.
        const std::shared_ptr<NetObjReceiver>& receiver = client->getNetObjReceiver();
        if (!receiver) {
            return false;
        }
        const NetObjReceiver::Counts& counts = receiver->getCounts();
        // Nothing marks where the second list starts, so the reader has to know the number of
        // kinds: with three kinds, numbers four to six would be the state bytes.
        for (const auto* perKind : {&counts.blockBytes, &counts.stateBytes}) {
            for (const uint64_t value : *perKind) {
                answer += std::to_string(value) + " ";
            }
        }
    } else if (command == "receiver") {
        const std::shared_ptr<NetObjReceiver>& receiver = client->getNetObjReceiver();
        if (!receiver) {
            return false;
        }
        const NetObjReceiver::Counts& counts = receiver->getCounts();
        answer = std::to_string(counts.blocksApplied) + " " + std::to_string(counts.blocksSkipped) + " " +
                 std::to_string(counts.messagesCutShort) + " " + std::to_string(counts.statesApplied) + " " +
                 std::to_string(counts.statesSkipped);
    } else if (command == "say") {
        // The rest of the line, after one space, is the text.
        const std::string text = line.size() > 4 ? harnesstext::unescape(line.substr(4)) : std::string();
        // Only queued here; a later frame sends it. A bare "say" queues an empty text.
        gui.outgoing.push_back({"12:00:00", options.name, text});
    } else if (command == "raw") {
        int reliable = 0;
        int channel = 0;
        std::string hex;
        if (!(in >> reliable >> channel >> hex)) {
            return false;
        }
        const std::optional<std::vector<uint8_t>> bytes = harnesstext::fromHex(hex);
        const uint64_t server = client->getServerId();
        // A server id of 0 means there is no one to send to.
        if (!bytes || bytes->empty() || server == 0) {
            return false;
        }
        const auto size = uint32_t(bytes->size());
        const bool sent =
            reliable != 0
                ? client->getSendInterface()->send(server, bytes->data(), size, channel)
                : client->getSendInterface()->sendUnreliable(server, bytes->data(), size, channel, true);
        // "0" says the transport did not take the packet, while a false return says the command
        // itself was refused.
        answer = sent ? "1" : "0";
    } else if (command == "rawloop") {
        // The packets in turn, `times` rounds, in one go: a client sending them in a loop.
        int times = 0;
        int reliable = 0;
        int channel = 0;
        if (!(in >> times >> reliable >> channel) || times < 1 || times > 100000) {
            return false;
        }
        std::vector<std::vector<uint8_t>> packets;
        std::string hex;
        while (in >> hex) {
            std::optional<std::vector<uint8_t>> bytes = harnesstext::fromHex(hex);
            // One unreadable or empty packet refuses the whole command before anything is sent.
            if (!bytes || bytes->empty()) {
                return false;
            }
            packets.push_back(std::move(*bytes));
        }
        const uint64_t server = client->getServerId();
        if (packets.empty() || server == 0) {
            return false;
        }
        uint64_t sent = 0;
        for (int round = 0; round < times; ++round) {
            for (const std::vector<uint8_t>& bytes : packets) {
                const auto size = uint32_t(bytes.size());
                const bool ok = reliable != 0
                                    ? client->getSendInterface()->send(server, bytes.data(), size, channel)
                                    : client->getSendInterface()->sendUnreliable(server, bytes.data(), size,
                                                                                 channel, true);
                // Counts accepted sends over all rounds: two packets and three rounds give at most
                // 6.
                sent += ok ? 1 : 0;
            }
        }
        answer = std::to_string(sent);
    } else if (command == "walk") {
        // The player holds movement keys: the local character's input takes this direction.
        Vec3f direction;
        if (!(in >> direction.x >> direction.y >> direction.z) || !game.holdMove(direction)) {
            return false;
        }
    } else if (command == "look") {
        ViewAngles angles;
        if (!(in >> angles.yaw >> angles.pitch)) {
            return false;
        }
        game.setViewAngles(angles);
    } else if (command == "character") {
        // The character of that owner as this client holds it.
        uint64_t owner = 0;
        if (!(in >> owner)) {
            return false;
        }
        const Character* found = nullptr;
        for (const auto& [id, object] : world->registry.getCharacters()) {
            // Objects that are not a Character give null here and are passed over.
            const auto* character = dynamic_cast<const Character*>(object.get());
            if (character != nullptr && character->getOwner() == owner) {
                found = character;
            }
        }
        if (found == nullptr) {
            return false;
        }
        HarnessCharacter seen;
        seen.position = found->getPosition();
        seen.moveDirection = found->getInput().moveDirection;
        seen.yaw = found->getViewAngles().yaw;
        seen.pitch = found->getViewAngles().pitch;
        seen.stateCount = found->getStates().size();
        // newest() is asked for only when a state exists; otherwise the state fields keep their
        // defaults and stateCount is 0.
        if (!found->getStates().empty()) {
            const StateRingBuffer::TimedState& newest = found->getStates().newest();
            seen.stateTick = newest.tick;
            seen.statePosition = newest.position;
            seen.stateVelocity = newest.velocity;
        }
        const std::vector<ECharacterEvent> events = found->getEvents();
        seen.eventCount = events.size();
        if (!events.empty()) {
            // On an empty list both iterators would be the end and could not be dereferenced,
            // hence the check above.
            const auto [lowest, highest] = std::minmax_element(events.begin(), events.end());
            seen.lowestEvent = uint32_t(*lowest);
            seen.highestEvent = uint32_t(*highest);
        }
        answer = seen.toText();
    } else if (command == "disconnect") {
        // The client object stays, so frames and questions go on working afterwards.
        client->disconnect();
    } else {
        return false;
    }
    return true;
}
