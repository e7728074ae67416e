#pragma once

#include "app/settings/WorldSettings.h"
#include "character/CharacterCustomization.h"
#include "character/CharacterInput.h"
#include "net/NetworkSendInterface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class BitStream;
class ClientGameServices;
class ClientGuiServices;
struct ClientRequestQueues;
class NetObjReceiver;
class TickLag;

// The client side of the game protocol, one per running game on every machine (the host's
// own game included). The transport subclasses connect, receive and deliver every received
// packet to handlePacket; this base turns the server's messages into state, sends the
// player's input every frame and, in the synchronise phase, turns the queued requests and
// chat lines into messages. Every message goes to getServerId().
//
// A remote client (not the host) replicates the host's objects through its NetObjReceiver;
// the host's own client has none, as it shares the host's objects. Both keep a TickLag, which
// is the process's tick-latency instance while it lives.
//
// Main thread only.
class NetworkClient {
public:
    enum ConnectionState : int32_t {
        Idle = 0,
        Connecting = 1,
        ReadySent = 2,
        Joined = 3,
        Disconnected = 4,
    };

    // Transport notices (ids below the game's own) that end a connection attempt or a session.
    static constexpr uint8_t ConnectionAttemptFailedNotice = 17;
    static constexpr uint8_t NoFreeIncomingConnectionsNotice = 20;
    static constexpr uint8_t DisconnectionNotice = 21;
    static constexpr uint8_t ConnectionLostNotice = 22;
    static constexpr uint8_t InvalidPasswordNotice = 24;
    static constexpr uint8_t IncompatibleProtocolNotice = 25;

    // View angles go out at most once per this many seconds.
    static constexpr float ViewAngleInterval = 0.025f;
    // How long a blueprint refusal stays on the heads-up display, seconds.
    static constexpr float AlertSeconds = 4.0f;
    // Room for tick-latency samples.
    static constexpr int32_t TickLagSamples = 16;

    NetworkClient();
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;
    virtual ~NetworkClient();

    // The transports do their own set-up first, then call this base part: state Idle; unless
    // hosting, a NetObjReceiver that knows the own id; always a TickLag (16 samples), which
    // becomes the process's tick-latency instance.
    virtual void init(bool isHost);
    virtual void shutdown() {}
    virtual void disconnect() = 0;
    // Handles what arrived since the last call. With `onlyReliable` the Steam transport reads
    // only its control channel and leaves game traffic queued.
    virtual void receive(bool onlyReliable) = 0;
    virtual uint64_t getOwnId() = 0;
    // 0 while the server is not known.
    virtual uint64_t getServerId() = 0;

    // One received packet (its first byte is the message id, or a transport notice below 134).
    // Everything is decoded through readGameMessage; what does not fit its layout is refused
    // there and changes nothing here.
    virtual void handlePacket(const uint8_t* data, size_t size);

    // The world, interface and terrain are ready: state ReadySent, MSG_CLIENT_READY.
    void sendReady();
    // Asks the server for the player list (the answer fills PlayerNameMap).
    void requestPlayerNames();
    // MSG_TICK_SYNC with this machine's physics step count (a client that does not host).
    void sendTickSync(uint32_t stepCount);
    // Once per frame: the local character's input when it changed, its view angles at most
    // every ViewAngleInterval seconds, then the replication's frame update.
    void sendCharacterInput(float dt);
    // Once per frame in the synchronise phase: every queued request, then every typed chat
    // line, each queue drained completely.
    void sendQueuedRequests();

    // The name and looks sent in MSG_PLAYER_INFO. Until set: the Steam persona name when the
    // Steam API runs, else "Tollivan", and the fallback looks of a character file that cannot
    // be loaded. The game state sets the looks loaded from the user's character file.
    void setPlayerIdentity(const std::string& name, const CharacterCustomization& customization);
    const std::string& getPlayerName() const { return playerName; }

    // The interface and the running game this client talks to; null when there is none (the
    // caller keeps the object alive while it is set).
    void setGui(ClientGuiServices* services) { gui = services; }
    void setGame(ClientGameServices* services) { game = services; }

    ConnectionState getState() const { return state; }
    // The transport notice that ended the session or the connection attempt (one of the notice
    // ids above), 0 while none did.
    uint8_t getEndNotice() const { return endNotice; }
    void setState(ConnectionState value) { state = value; }
    const WorldSettings& getWorldSettings() const { return worldSettings; }
    const std::shared_ptr<NetworkSendInterface>& getSendInterface() const { return sendInterface; }
    const std::shared_ptr<NetObjReceiver>& getNetObjReceiver() const { return receiver; }
    const std::shared_ptr<TickLag>& getTickLag() const { return tickLag; }
    float getViewAngleTimer() const { return viewAngleTimer; }

protected:
    // Reliable or unreliable send of a whole message to the server; false without a server or
    // a transport.
    bool sendToServer(const BitStream& stream, int32_t channel);
    bool sendUnreliableToServer(const BitStream& stream, int32_t channel);

    std::shared_ptr<NetworkSendInterface> sendInterface;
    std::shared_ptr<NetObjReceiver> receiver;
    std::shared_ptr<TickLag> tickLag;
    ConnectionState state = Idle;
    uint8_t endNotice = 0;
    WorldSettings worldSettings;

private:
    void handleTransportNotice(uint8_t id);
    void sendPlayerInfo();
    void showAlert(const std::string& text);
    void sendRequestQueues(ClientRequestQueues& queues);

    ClientGuiServices* gui = nullptr;
    ClientGameServices* game = nullptr;
    std::string playerName;
    CharacterCustomization playerCustomization;
    CharacterInput lastSentInput;
    float viewAngleTimer = 0.0f;
};
