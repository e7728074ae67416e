#pragma once

#include "character/ViewAngles.h"
#include "net/ClientGameServices.h"
#include "net/ClientRequestQueues.h"

#include <cstdint>

// The running game as a harness client's session sees it: the request queues, and the local
// character (the registry's character owned by this client), whose view angles go out as a
// real player's do. Test-only.
class HarnessGame : public ClientGameServices {
public:
    void setOwnId(uint64_t id) { ownId = id; }
    void setViewAngles(const ViewAngles& value) { angles = value; }

    bool getLocalViewAngles(ViewAngles& out) override;
    ClientRequestQueues* getRequestQueues() override { return &queues; }

    ClientRequestQueues queues;

private:
    bool hasLocalCharacter() const;

    uint64_t ownId = 0;
    ViewAngles angles{0.5f, 0.1f};
};
