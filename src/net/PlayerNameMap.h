#pragma once

#include <cstdint>
#include <map>
#include <string>

// The display names of the players, by their 64-bit player id (the transport's peer id), as the
// server's player list reported them. One map for the whole program: filled by the network
// client, read by the name tags of remote characters, emptied at exit.
//
// The first name stored for an id stays: a later list that names the id again does not rename
// it. The map is guarded by a lock, so a reader on another thread sees whole entries.
class PlayerNameMap {
public:
    // The stored name, or an empty string.
    static std::string getName(uint64_t id);
    // Stores the name when the id has none yet; a later name for the same id is ignored.
    static void addName(uint64_t id, const std::string& name);
    // Forgets every name.
    static void clear();
    // Every stored name in id order (tests and diagnostics).
    static std::map<uint64_t, std::string> getAll();
};
