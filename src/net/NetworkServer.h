#pragma once

#include "app/settings/WorldSettings.h"
#include "net/GameMessages.h"
#include "net/LogRateLimit.h"
#include "net/NetworkSendInterface.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class BitStream;
class ClientCommunication;

// The server side of the game protocol, made only on the machine that hosts the world. The
// transport subclasses deliver every received message with the sender's peer id to
// handlePacket and report departed peers to onClientLeft; this base answers the join
// messages, keeps one record per player in its ClientCommunication and hands the players'
// messages on.
//
// Who may do what: the world request, the ready message and the player info are taken from
// any peer, and the player list is answered for any peer; every other message needs a record,
// and a peer without one is answered MSG_NOT_JOINED instead. A record whose join has not been
// completed yet (no player info) is not acted on either. A peer joins once per connection: a
// ready message from a peer that has a record, and a second player info, are ignored; the
// record goes when the connection does (onClientLeft), and a rejoin needs a new connection.
// Joins are bounded per minute: past the bound a ready message is refused and its connection
// dropped (a peer that connects, leaves and joins again over and over would otherwise cost
// everyone an announcement and the host a character and the whole world each time). The
// transport says what the joins are counted under and how many it allows (joinBoundOf): by
// default the peer id, MaxJoinsPerMinute times in any minute.
// What a player sends about its character (input, view angles) goes to its own character,
// whatever it names.
//
// Main thread only.
class NetworkServer {
public:
    // Players named in one player list message at most (its count is one byte); a longer list
    // goes out as several messages.
    static constexpr size_t PlayersPerListMessage = 255;
    // Joins one peer may make in any 60 s.
    static constexpr size_t MaxJoinsPerMinute = 6;
    using Clock = std::chrono::steady_clock;

    NetworkServer();
    NetworkServer(const NetworkServer&) = delete;
    NetworkServer& operator=(const NetworkServer&) = delete;
    virtual ~NetworkServer();

    // The transports do their own set-up first, then call this base part: not listening, a new
    // ClientCommunication, initialised (it installs the player warning hook).
    virtual void init();
    // Resets the player warning hook and releases the ClientCommunication.
    virtual void shutdown();
    // Starts accepting at most `maxClients` clients (-1: the transport's own maximum) on the
    // port given as decimal text. False when the transport cannot start.
    virtual bool listen(int32_t maxClients, const std::string& port) = 0;
    virtual void receive() = 0;

    // Copies the settings; the ten limits also go to the ClientCommunication.
    void setWorldSettings(const WorldSettings& settings);
    const WorldSettings& getWorldSettings() const { return worldSettings; }

    // One received message of a peer (its first byte is the message id). Everything is decoded
    // through readGameMessage; what does not fit its layout is refused there and changes
    // nothing here. The refusal's line goes into the game log through the peer's bound
    // (ClientCommunication::logPeerLine).
    virtual void handlePacket(uint64_t peerId, const uint8_t* data, size_t size);
    // The peer left (orderly, lost, or it connected again): with a record, the leave line goes
    // to every player and the record is removed.
    virtual void onClientLeft(uint64_t peerId);
    // The server ends the peer's connection itself (a player that cannot be kept in step): the
    // transport closes it and the peer leaves as by onClientLeft.
    virtual void dropClient(uint64_t peerId);

    // The join refusals' lines that their bound held back and now owes (once a frame).
    void flushLog();

    bool isListening() const { return listening; }
    const std::shared_ptr<NetworkSendInterface>& getSendInterface() const { return sendInterface; }
    const std::shared_ptr<ClientCommunication>& getClientCommunication() const { return clientCommunication; }

    // Messages of joined players that were dropped because they were not the sender's to send
    // (a join not yet complete, a repeated ready message or player info); refusals of malformed messages are
    // counted by the message reader.
    uint64_t getIgnoredMessageCount() const { return ignoredMessages; }
    // Joins refused because their peer joined too often.
    uint64_t getRefusedJoinCount() const { return refusedJoins; }
    // The clock the join bound reads (tests move it on).
    void setClock(std::function<Clock::time_point()> clock) { now = std::move(clock); }

protected:
    // What a peer's joins are counted under (joins under one key share its allowance) and how
    // many joins that key may make in any minute.
    struct JoinBound {
        uint64_t key = 0;
        size_t allowance = MaxJoinsPerMinute;
    };

    void sendTo(uint64_t peerId, const BitStream& stream, int32_t channel);
    // The peer id itself, MaxJoinsPerMinute: a transport whose peer ids stay with their user.
    virtual JoinBound joinBoundOf(uint64_t peerId) const;

    std::shared_ptr<NetworkSendInterface> sendInterface;
    std::shared_ptr<ClientCommunication> clientCommunication;
    bool listening = false;
    WorldSettings worldSettings;

private:
    void sendPlayerList(uint64_t peerId);
    // Counts a join of the peer under its bound's key; false when that key made its allowance of
    // joins in the last minute.
    bool admitJoin(uint64_t peerId);
    // Decodes the peer's message; a malformed one's line goes through the peer's bound.
    bool read(uint64_t peerId, const uint8_t* data, size_t size, GameMessage& decoded);

    uint64_t ignoredMessages = 0;
    uint64_t refusedJoins = 0;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // The times of each key's joins within the last minute; keys without one are dropped.
    std::unordered_map<uint64_t, std::deque<Clock::time_point>> joinTimes;
    // The lines of refused joins, per key of their bound.
    LogRateLimit joinLines;
};
