#pragma once

#include "character/CharacterSaveData.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One batch of changes for the world file, written in one transaction: save records back to
// back (see DatabaseManager.h) and the newest record of each player.
struct SaveJob {
    std::vector<uint8_t> data;
    std::map<uint64_t, CharacterSaveData> players;

    // Set by the writer when the job's transaction failed and was rolled back; the job then
    // goes back to the front of the queue with `error` holding the library's text.
    bool failed = false;
    std::string error;
    // The failure in words for the player (Database::getFailureReason).
    std::string reason;
    // Failed attempts of these changes.
    uint32_t attempts = 0;

    bool empty() const { return data.empty() && players.empty(); }
    uint32_t size() const { return static_cast<uint32_t>(data.size()); }
};
