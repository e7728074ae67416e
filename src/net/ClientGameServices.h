#pragma once

#include <cstdint>
#include <vector>

struct CharacterInput;
struct ClientRequestQueues;
struct ViewAngles;

// What the network client needs of the running game on its machine: the local character's
// input and view, the request queues, the interactive parts and lifts named in those queues,
// the player's lift tool and the physics step count.
//
// The game's object manager implements it and hands it to the client with
// NetworkClient::setGame. Every operation has a default for a game that has none of these yet
// (no local character, no queues, no objects), so the session runs without a world.
class ClientGameServices {
public:
    virtual ~ClientGameServices() = default;

    // The local character's current input; false when there is no local character.
    virtual bool getLocalInput(CharacterInput& input);
    // Clears the local character's jump request and events once they have been sent.
    virtual void clearLocalInputEvents() {}
    // The local character's view angles; false when there is no local character.
    virtual bool getLocalViewAngles(ViewAngles& angles);

    // The queues the client drains; null when there are none.
    virtual ClientRequestQueues* getRequestQueues() { return nullptr; }
    // When the interactive part still exists: its requested settings into `settings`, its
    // changed flag cleared, true. False when it has gone.
    virtual bool takeControllerRequest(uint32_t controllerId, std::vector<uint8_t>& settings);
    // When the lift still exists: its requested level, true. False when it has gone.
    virtual bool takeLiftLevel(uint32_t liftId, uint32_t& level);

    // The server built a blueprint for the player without room on the lift: the body with that
    // id, every body joined to it and the rest of that player's pending creation go to the
    // player's lift tool, which the player must hold until the creation is placed or let go.
    // Nothing when the body does not exist.
    virtual void onCreationBuilt(int32_t bodyId);

    // Fixed physics steps made so far by this machine's world; 0 without a world.
    virtual uint32_t getPhysicsStepCount();
};
