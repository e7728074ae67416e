#pragma once

#include "app/Vec3f.h"
#include "character/ViewAngles.h"
#include "net/ClientGameServices.h"
#include "net/ClientRequestQueues.h"

#include <cstdint>
#include <vector>

class Character;

// The running game as a harness client's session sees it: the request queues, and the local
// character (the registry's character owned by this client), whose input and view angles go out
// as a real player's do: the input is the character's own local input, which a held key
// (holdMove) changes as the player's keys would. Test-only.
class HarnessGame : public ClientGameServices {
public:
    void setOwnId(uint64_t id) { ownId = id; }
    void setViewAngles(const ViewAngles& value) { angles = value; }

    // The move direction of the local character's input, as held keys make it; false without a
    // local character.
    bool holdMove(const Vec3f& direction);

    bool getLocalInput(CharacterInput& out) override;
    void clearLocalInputEvents() override;
    bool getLocalViewAngles(ViewAngles& out) override;
    ClientRequestQueues* getRequestQueues() override { return &queues; }
    // The requested settings of the registry's interactive part, as the game's object manager
    // writes them into its request message.
    bool takeControllerRequest(uint32_t controllerId, std::vector<uint8_t>& settings) override;

    ClientRequestQueues queues;

private:
    // The registry's character that this client owns, or null.
    Character* localCharacter() const;

    uint64_t ownId = 0;
    ViewAngles angles{0.5f, 0.1f};
};
