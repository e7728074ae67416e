#pragma once

#include "app/RingBuffer.h"
#include "app/Vec3f.h"
#include "app/settings/WorldSettings.h"
#include "character/CharacterCustomization.h"
#include "character/CharacterFeatureTable.h"
#include "net/LogRateLimit.h"
#include "objects/database/ItemUuid.h"
#include "objects/geometry/Vec3i.h"
#include "persistence/BlueprintBuildResult.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BitStream;
class ChildShape;
class ClientInstance;
class Lift;
class NetObj;
class NetworkSendInterface;
struct BlueprintBuildRequest;
struct BuildRequest;
struct CharacterInput;
struct ConnectRequest;
struct ControllerRequestMessage;
struct HammerHitRequest;
struct LiftLevelMessage;
struct LiftRequest;
struct PaintRequest;
struct RemoveRequest;
struct ViewAngles;
struct WeldJointRequest;
struct WeldRequest;
struct WeldStaticRequest;

// The server's side of its players, owned by the NetworkServer: one record (ClientInstance) per
// player by peer id, the player colours, the world limits, the texts and answers the server owes
// to particular players, and the server's per-frame traffic (object blocks, warnings, alerts,
// sounds, blueprint answers, then the continuous states at the end of the frame). The request
// handlers of the players' building, paint, lift and weld messages are members as well.
//
// Every loop over the players runs in ascending peer id. The host's own client (host player id)
// gets chat lines, warnings, alerts, sounds and blueprint answers like any player, but never
// object blocks or states: it shares the host's objects.
//
// Main thread only, except warnPlayer, which the physics step calls through the player warning
// hook; it only appends to the warning queue under its lock.
class ClientCommunication : public std::enable_shared_from_this<ClientCommunication> {
public:
    using ObjectCallback = std::function<void(const std::shared_ptr<NetObj>&)>;
    using ClientMap = std::map<uint64_t, std::shared_ptr<ClientInstance>>;

    // A text owed to one player.
    struct PlayerText {
        uint64_t peerId = 0;
        std::string text;
    };
    // A blueprint build's outcome owed to the player who asked for it.
    struct PlayerBlueprintResult {
        uint64_t peerId = 0;
        BlueprintBuildResult result;
    };

    // The colours handed to players in turn, first in first out.
    static constexpr std::array<const char*, 8> PaletteColours = {
        "#fe8144", "#fff044", "#44ff5a", "#ff4444", "#ff44fd", "#44fffd", "#4844fe", "#7f7e00",
    };
    // The colour of a player when the palette is empty; it never goes back into the palette.
    static constexpr const char* SpareColour = "#ffffff";
    static constexpr const char* DefaultName = "Tollivan";
    static constexpr const char* UnknownName = "<Unknown>";
    // The alert of a build that the host refused because something is in the part's place.
    static constexpr const char* BuildBlockedText = "Something is in the way";
    // The number of world limits, in the order of WorldSettings: players, thrusters, gasengines,
    // electricengines, controllers, seats, suspensions, bearings, bearingsperobject, allobjects.
    static constexpr size_t LimitCount = 10;
    // Network sounds sent in one frame at most, so that a sound queue that never empties cannot
    // hold the frame.
    static constexpr int MaxSoundsPerFrame = 4096;
    // Object messages that may wait in one player's outbox. A player whose transport takes less
    // than the world changes cannot be kept in step: past this it is disconnected.
    static constexpr size_t MaxBacklogBytes = size_t(256) << 20;
    // Largest message of continuous states: one datagram of the UDP transport, so that a lost
    // datagram loses the states it carries and no more (a fragmented message is lost whole).
    static constexpr uint32_t StateMessageBytes = 1200;

    // `send` is the server's send interface (join blocks, chat broadcasts).
    explicit ClientCommunication(std::shared_ptr<NetworkSendInterface> send);
    ~ClientCommunication();
    ClientCommunication(const ClientCommunication&) = delete;
    ClientCommunication& operator=(const ClientCommunication&) = delete;

    // Fills the colour palette and points the player warning hook at warnPlayer (for as long as
    // this object lives; the server resets the hook at its shutdown). Call on an object held by
    // a shared pointer.
    void init();

    // Copies the ten limits of the world.
    void setWorldLimits(const WorldSettings& settings);
    const std::array<int32_t, LimitCount>& getWorldLimits() const { return worldLimits; }

    void setHostPlayerId(uint64_t id) { hostPlayerId = id; }
    uint64_t getHostPlayerId() const { return hostPlayerId; }

    // Registration of the callbacks of one object kind; a later one replaces the earlier.
    void addCreatedCallback(int32_t kind, ObjectCallback callback);
    void addRemovedCallback(int32_t kind, ObjectCallback callback);
    // The callback registered for the object's kind, if any, with the object.
    void onObjectCreated(const std::shared_ptr<NetObj>& object);
    void onObjectRemoved(const std::shared_ptr<NetObj>& object);

    // Queues the text (a warning key) for the player whose character has the id: the last such
    // player in peer order; peer 0 when no player has it, which update drops.
    void warnPlayer(int32_t characterId, const char* text);
    // Queues a heads-up alert text for the player, as far as the player's alert bound lets it
    // (alertBound): past it the alert is dropped and counted.
    void alertPlayer(uint64_t peerId, const std::string& text);
    // A line of the game log that a peer's message made the host write (a link made or
    // refused, a malformed message), as far as the peer's bound lets it (lineBound); a line held
    // back is counted on the next that passes, "... (N more like it)", or by update once the
    // peer is quiet.
    void logPeerLine(uint64_t peerId, const std::string& line);
    // Queues a blueprint build's outcome for the player.
    void queueBlueprintResult(uint64_t peerId, const BlueprintBuildResult& result);

    // The per-frame sends, after the peers' log lines owed (see logPeerLine), in this order:
    // object blocks to every remote player (written into
    // the player's outbox in messages that fit the transport, behind what is still there), the
    // end of the send round, each remote player's outbox handed to the transport as far as it
    // takes it, warnings, alerts, network sounds (to every player), blueprint answers, and the
    // "Server: Data sent (kB)" value of the info panel.
    void update(NetworkSendInterface& send);
    // End of the frame: the continuous states (in messages of at most StateMessageBytes, or
    // the transport's limit when lower), written once and sent to every remote player whose
    // outbox is empty (a
    // player still waiting for object blocks would not know the objects yet), then the update
    // list is cleared.
    void sendStateUpdates(NetworkSendInterface& send);

    // One chat line to every player, the host's own client included.
    void broadcastChat(const std::string& stamp, const std::string& tag, const std::string& text);

    // A new record for the peer (a record it had is removed first): the name "Tollivan" and the
    // colour at the front of the palette, or "#ffffff" when it is empty.
    bool addClient(uint64_t peerId);
    // Completes the peer's join: spawns its character, runs the created callbacks for it and,
    // unless the peer is the host's own client, sends it every object the clients know (through
    // its outbox, in as many messages as the transport's limit needs). False
    // when the peer has no record or has joined already.
    bool completeJoin(uint64_t peerId, NetworkSendInterface& send);
    // Forgets the peer's record: removed callbacks for its character, the character despawned,
    // the colour back to the end of the palette (unless it is "#ffffff"). False without a record.
    bool removeClient(uint64_t peerId);
    // Name and looks of the peer's record; nothing without a record. A look that the feature
    // table does not accept (another database, or a hostile client) is replaced by the fallback
    // look, so every other player can build the model.
    void setClientInfo(const std::string& name, const CharacterCustomization& customization, uint64_t peerId);
    // The record's name, or "<Unknown>".
    std::string getClientName(uint64_t peerId) const;
    // The record's colour, or "#ffffff".
    std::string getClientColour(uint64_t peerId) const;
    // When the peer has a record with a character: its view angles, its state due at once.
    // Returns whether the record exists.
    bool setClientViewAngles(const ViewAngles& angles, uint64_t peerId);
    // When the peer has a record with a character: the character takes the input.
    void setClientInput(const CharacterInput& input, uint64_t peerId);

    // The peer's record, or empty.
    std::shared_ptr<ClientInstance> getClient(uint64_t peerId) const;
    bool hasClient(uint64_t peerId) const { return clients.count(peerId) != 0; }
    const ClientMap& getClients() const { return clients; }

    // Each component minus its remainder by 4 (truncating, so the remainder has the sign of
    // the component); the remainders are left in `position`.
    static Vec3i splitBlockPosition(Vec3i& position);

    // The host's physics step count, which state messages and tick answers carry. By default
    // read from the world's physics (0 without a world); the host may set its own source.
    uint32_t getPhysicsStepCount() const;
    void setStepCountSource(std::function<uint32_t()> source) { stepCountSource = std::move(source); }

    // The players whose outbox passed MaxBacklogBytes since the last call (each logged once);
    // the server disconnects them.
    std::vector<uint64_t> takeLaggingClients();

    // What is still queued (tests and diagnostics).
    size_t getPaletteSize() const { return palette.size(); }
    std::string getPaletteColour(size_t index) const { return palette[static_cast<std::ptrdiff_t>(index)]; }
    size_t getWarningCount() const;
    size_t getAlertCount() const { return alerts.size(); }
    // The link requests refused since the start (what they named did not exist, or the parts'
    // rules did not allow the link).
    size_t getRefusedLinkCount() const { return refusedLinks; }
    // Log lines and alerts the peers' bounds held back since the start.
    uint64_t getHeldLineCount() const { return lineBound.getHeldCount() + printedBound.getHeldCount(); }
    uint64_t getDroppedAlertCount() const { return alertBound.getHeldCount(); }
    // The clock the bounds read (tests move it on).
    void setClock(std::function<LogRateLimit::Clock::time_point()> clock) { now = std::move(clock); }

    // ---- requests of joined players ----
    // The server's dispatch hands every well-formed request of a joined player here, with the
    // sender's peer id (ClientCommunicationRequests.cpp). A request changes the host's objects
    // through the registry and leaves the rest to the replication; what it names that does not
    // exist (any more) ends it silently. The only answers are the world-limit texts, queued as
    // alerts for the sender. A lift request acts on the sender's own lift only.
    void handleBuild(const BuildRequest& request, uint64_t peerId);
    void handleRemove(const RemoveRequest& request, uint64_t peerId);
    void handlePaint(const PaintRequest& request, uint64_t peerId);
    void handleRemoveJoint(uint32_t jointId, uint64_t peerId);
    void handlePlaceLift(const LiftRequest& request, uint64_t peerId);
    void handleClearLift(uint32_t liftId, uint64_t peerId);
    void handleHammerHit(const HammerHitRequest& request, uint64_t peerId);
    // Every link asked for is made or refused with a line in the game log naming both ends;
    // a refusal by the parts' rules is also told to the sender.
    void handleConnect(const ConnectRequest& request, uint64_t peerId);
    void handleBlueprintOnLift(const BlueprintBuildRequest& request, uint64_t peerId);
    void handleMergeBodies(const WeldStaticRequest& request, uint64_t peerId);
    void handleWeld(const WeldRequest& request, uint64_t peerId);
    void handleJointWeld(const WeldJointRequest& request, uint64_t peerId);
    void handleControllerRequest(const ControllerRequestMessage& request, uint64_t peerId);
    void handleLiftLevel(const LiftLevelMessage& request, uint64_t peerId);

    // The strongest push a sledgehammer gives (the tool's own cap).
    static constexpr float HammerStrengthLimit = 5000.0f;
    // The smallest float step: directions and times below it count as zero.
    static constexpr float FloatStep = 1.1920929e-7f;

    // True when the item may be built under the world limits; false after queueing the limit's
    // text for the sender. Items of kinds without a limit, and unknown items, pass.
    bool checkWorldLimits(const ItemUuid& item, uint64_t peerId);
    // A bearing or spring on the target part at the request's attachment cell; false when the
    // request names no part of a body, the item is no joint, the cell is not the one in front of
    // a face of the part (outside it, with the cell behind it against the request's z axis
    // inside), the cell already holds a joint, or the per-creation bearing limit refuses (its
    // text queued for the sender).
    bool createJointPart(const BuildRequest& request, uint64_t peerId);
    // The lift drops what it carries and goes; only its owner may remove it.
    bool removeLift(int32_t liftId, uint64_t peerId);
    // Puts the creation the lift request names onto the new lift, when all of it is loose.
    void liftCreation(Lift& lift, const LiftRequest& request, uint64_t peerId);

    // What a handler asks of the audio service: the event with its parameters at a world
    // position; `network` sounds reach every player (the server sends them), the others play in
    // the host's process only. By default AudioManager::playSoundWithParameters.
    using SoundParameters = std::map<std::string, float>;
    using SoundRequest = std::function<void(const std::string& event, const SoundParameters& parameters,
                                            const Vec3f& position, bool network)>;
    void setSoundRequest(SoundRequest request) { soundRequest = std::move(request); }
    // What players' looks are checked against; the constructor reads the game's feature database.
    void setCharacterFeatures(CharacterFeatureTable table) { characterFeatures = std::move(table); }

private:
    // The lines the bounds owe, into the game log and onto the standard output.
    static void writeOwed(const std::vector<LogRateLimit::Owed>& logged,
                          const std::vector<LogRateLimit::Owed>& printed);
    // A line on the standard output that a peer's message made the host write, bounded as
    // logPeerLine bounds the game log's.
    void printPeerLine(uint64_t peerId, const std::string& line);
    // A reliable message on the server's game channel to one peer.
    void sendGame(NetworkSendInterface& send, uint64_t peerId, const BitStream& stream);
    // The player's outbox to the transport; a player whose backlog passed MaxBacklogBytes is
    // logged and listed for takeLaggingClients.
    void sendBacklog(NetworkSendInterface& send, ClientInstance& client);
    void playSound(const std::string& event, const SoundParameters& parameters, const Vec3f& position,
                   bool network);
    // The new part onto the free side of the joint the request names (a new body at the joint's
    // body); false when there is no such joint or its free side is taken.
    bool attachPartToJoint(const BuildRequest& request, const std::shared_ptr<ChildShape>& part);
    // The new part onto the target body, or onto the ground or an empty lift as a new static
    // body; false when the target is missing or the lift already carries a creation.
    bool attachPartToBody(const BuildRequest& request, const std::shared_ptr<ChildShape>& part);
    // The interactive part of the item, when it has one, attached to the part and registered.
    static void createPartController(const ItemUuid& item, const std::shared_ptr<ChildShape>& part);

    std::shared_ptr<NetworkSendInterface> sendInterface;
    ClientMap clients;
    uint64_t hostPlayerId = 0;
    std::map<int32_t, ObjectCallback> createdCallbacks;
    std::map<int32_t, ObjectCallback> removedCallbacks;
    RingBuffer<std::string> palette{1, 1};
    mutable std::mutex warningLock;
    RingBuffer<PlayerText> warnings{1, 1};
    RingBuffer<PlayerText> alerts{1, 1};
    std::array<int32_t, LimitCount> worldLimits{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    RingBuffer<PlayerBlueprintResult> blueprintResults{1, 1};
    std::function<uint32_t()> stepCountSource;
    SoundRequest soundRequest;
    std::vector<uint64_t> laggingClients;
    size_t refusedLinks = 0;
    // Per peer: its lines in the game log, its lines on the standard output, its alerts.
    LogRateLimit lineBound;
    LogRateLimit printedBound;
    LogRateLimit alertBound;
    std::function<LogRateLimit::Clock::time_point()> now = [] { return LogRateLimit::Clock::now(); };
    CharacterFeatureTable characterFeatures;
};
