#pragma once

#include "app/Vec3f.h"
#include "character/CharacterCustomization.h"
#include "character/ViewAngles.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Character;
class NetObj;
class NetworkSendInterface;
struct CharacterInput;

// The server's record of one player: born when the peer says its world is ready (with the
// default name and a palette colour), completed when its name and looks arrive (the join: its
// character is spawned), gone when the peer leaves or starts its join again.
//
// The record also holds the player's outbox: object messages already written for it that the
// transport has not taken yet (its queue for the player was full). They go out first, in
// order, and the next object messages queue behind them, so that every object block the
// server marks as sent reaches the player in its place.
//
// Main thread only.
class ClientInstance {
public:
    // Where a new character is dropped from, and how far down the drop is swept.
    static constexpr float SpawnX = 16.0f;
    static constexpr float SpawnY = 16.0f;
    static constexpr float SpawnHeight = 512.0f;
    static constexpr float SpawnDrop = 1024.0f;

    ClientInstance(uint64_t peerId, std::string colour, std::string name);
    ~ClientInstance();
    ClientInstance(const ClientInstance&) = delete;
    ClientInstance& operator=(const ClientInstance&) = delete;

    // The player's character as the object model holds it (empty until spawned).
    std::shared_ptr<NetObj> getCharacter() const { return character; }
    // The character's id, -1 without one.
    int32_t getCharacterId() const;
    const std::string& getColour() const { return colour; }
    const std::string& getName() const { return name; }
    const CharacterCustomization& getCustomization() const { return customization; }
    uint64_t getPeerId() const { return peerId; }

    void setInfo(const std::string& playerName, const CharacterCustomization& looks);
    // Whether the join was completed (name and looks received, character spawned as far as a
    // world exists). Only a joined player's requests are acted on.
    bool isJoined() const { return joined; }
    void setJoined() { joined = true; }

    // Drops a character capsule from (16, 16, 512) straight down through the physics world and
    // creates the player's character where it stops, owned by the peer, with the player's looks
    // and yaw and pitch 0. Nothing without a world (no object registry on this machine).
    void spawnCharacter();
    // Removes the character from the registry, marks it removed and hands it to the host's
    // replication so that the clients learn of it; forgets it. Then lets the player's lift go.
    void despawnCharacter();

    // Steepest pitch a player may look up or down, radians.
    static constexpr float MaxPitch = 1.5705522f;

    // The character takes the input its player sent; nothing without a character. A move
    // direction longer than 1 is cut to unit length and one that is not finite counts as none,
    // so what the character stores, walks by and replicates is what a real player's keys make.
    void applyInput(const CharacterInput& input);
    // The character looks where its player says and its state is sent at once; false without a
    // character. Angles that are not finite are refused (the character keeps its view); the
    // yaw is wrapped into [0, 2 pi) and the pitch held within +-MaxPitch.
    bool setViewAngles(const ViewAngles& angles);
    // What the host keeps of a player's view angles (see setViewAngles); nothing when either
    // angle is not finite.
    static std::optional<ViewAngles> keptViewAngles(const ViewAngles& angles);
    // What the host keeps of a player's move direction (see applyInput).
    static Vec3f keptMoveDirection(const Vec3f& direction);

    // Appends a whole message to the outbox.
    void queueMessage(std::vector<uint8_t> message);
    // Hands the outbox to the transport from its front, reliable on the channel, until the
    // transport refuses one (which stays first for the next call) or the outbox is empty.
    // Returns whether it is empty.
    bool sendQueued(NetworkSendInterface& send, int32_t channel);
    bool hasBacklog() const { return !outbox.empty(); }
    size_t getBacklogBytes() const { return outboxBytes; }
    size_t getBacklogMessages() const { return outbox.size(); }

private:
    // The lift that the player owns drops every body it carries (they stay in the world as
    // dynamic bodies) and is marked removed; the registry's next pass sends its removal and
    // erases it.
    void releaseLift();

    std::shared_ptr<NetObj> character;
    CharacterCustomization customization;
    uint64_t peerId = 0;
    std::string colour;
    std::string name;
    bool joined = false;
    std::deque<std::vector<uint8_t>> outbox;
    size_t outboxBytes = 0;
};
