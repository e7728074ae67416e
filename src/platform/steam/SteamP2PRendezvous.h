#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// How the Steam stand-ins of different processes find each other on this machine: every
// process that offers peer-to-peer networking listens on a loopback UDP port and writes one
// small file per local user, "<steam id>.peer", holding "<port> <process id>", into a folder
// that only this user can write. A sender looks the remote id up there. An entry whose
// process has ended, or that cannot be read, is stale: the lookup removes it. A process that
// reused the id's port is caught by the link's greeting, which names the user it wants.
class SteamP2PRendezvous {
public:
    // $XDG_RUNTIME_DIR/brasswick-steam-p2p when XDG_RUNTIME_DIR names a folder, else
    // <temp>/brasswick-steam-p2p-<uid>.
    static std::filesystem::path defaultFolder();

    explicit SteamP2PRendezvous(std::filesystem::path folder);

    // Makes the folder (mode 0700) and checks that it is a real folder of this user. False
    // when it cannot be used; nothing is published or found then.
    bool open();
    // Publishes (replaces) the entry of the id. False when it cannot be written.
    bool publish(uint64_t steamId, uint16_t port);
    // Removes the entry of the id when it is still this process's entry for that port.
    void withdraw(uint64_t steamId, uint16_t port);
    // The port of the id's live entry; stale entries are removed.
    std::optional<uint16_t> lookup(uint64_t steamId);

    const std::filesystem::path& folder() const { return path; }

    // "<port> <pid>" with an optional line end; both numbers positive and in range.
    struct Entry {
        uint16_t port = 0;
        int64_t pid = 0;
    };
    static std::optional<Entry> parseEntry(const std::string& text);

private:
    std::filesystem::path entryFile(uint64_t steamId) const;

    std::filesystem::path path;
    bool usable = false;
};
