/*
 * Maps a Steam id to a loopback port through a folder of one-line text files shared by processes
 * of the same user. open() decides whether the folder is usable, and until it has succeeded
 * publish, withdraw and lookup do nothing. Processes share no lock: publish swaps a finished file
 * in by rename, while withdraw and lookup compare what they read before they remove anything. All
 * reading ends in parseEntry, so a damaged entry and one of an ended process take the same way out
 * of lookup.
 */
#include "platform/steam/SteamP2PRendezvous.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Entries are a few bytes; anything longer is damaged.
constexpr std::size_t kMaxEntryBytes = 64;

// Signal 0 delivers nothing and only checks that the process exists; EPERM means it exists but may
// not be signalled. The range check matters because kill treats zero and negative numbers as
// process groups.
bool processLives(int64_t pid) {
    if (pid <= 0 || pid > INT32_MAX) {
        return false;
    }
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Reads digits from `at` and leaves `at` on the first character after them. Testing against max
// after each digit keeps the product small: with max 65535, "70000" reaches 7000, then 70000, and
// is refused.
std::optional<uint64_t> parseNumber(const std::string& text, std::size_t& at, uint64_t max) {
    const std::size_t start = at;
    uint64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + uint64_t(text[at] - '0');
        if (value > max) {
            return std::nullopt;
        }
        ++at;
    }
    if (at == start) {
        return std::nullopt;
    }
    return value;
}

} // namespace

fs::path SteamP2PRendezvous::defaultFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        std::error_code ec;
        if (fs::is_directory(runtime, ec)) {
            return fs::path(runtime) / "brasswick-steam-p2p";
        }
    }
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) {
        temp = "/tmp";
    }
    // The user id in the name keeps users of one shared temp folder apart.
    return temp / ("brasswick-steam-p2p-" + std::to_string(::geteuid()));
}

SteamP2PRendezvous::SteamP2PRendezvous(fs::path folder) : path(std::move(folder)) {}

// The result of mkdir is ignored because the folder usually exists already; the check after it
// decides. Mask 0022 refuses a folder that group or others may write to.
bool SteamP2PRendezvous::open() {
    ::mkdir(path.c_str(), 0700);
    struct stat info {};
    // lstat: a link planted in a shared temp folder must not redirect our entries.
    usable = ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
             (info.st_mode & 0022) == 0;
    return usable;
}

fs::path SteamP2PRendezvous::entryFile(uint64_t steamId) const {
    return path / (std::to_string(steamId) + ".peer");
}

// "40123 812\n" gives port 40123 with `at` on the space, then pid 812, then the line end. "40123",
// "0 812" and "40123 812 x" are refused.
std::optional<SteamP2PRendezvous::Entry> SteamP2PRendezvous::parseEntry(const std::string& text) {
    std::size_t at = 0;
    const std::optional<uint64_t> port = parseNumber(text, at, 65535);
    if (!port || *port == 0 || at >= text.size() || text[at] != ' ') {
        return std::nullopt;
    }
    ++at;
    const std::optional<uint64_t> pid = parseNumber(text, at, INT32_MAX);
    if (!pid || *pid == 0) {
        return std::nullopt;
    }
    if (at < text.size() && text[at] == '\n') {
        ++at;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    return Entry{uint16_t(*port), int64_t(*pid)};
}

bool SteamP2PRendezvous::publish(uint64_t steamId, uint16_t port) {
    if (!usable) {
        return false;
    }
    const fs::path file = entryFile(steamId);
    // The process id in the name keeps two processes that publish the same id from writing into
    // one temporary file.
    const fs::path temp = path / (std::to_string(steamId) + ".tmp." + std::to_string(::getpid()));
    const std::string text = std::to_string(port) + " " + std::to_string(::getpid()) + "\n";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    // rename replaces the entry in one step: a reader sees the old or the new one.
    if (!written || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void SteamP2PRendezvous::withdraw(uint64_t steamId, uint16_t port) {
    if (!usable) {
        return;
    }
    const fs::path file = entryFile(steamId);
    std::ifstream in(file, std::ios::binary);
    // A missing file leaves the text empty, which parseEntry refuses, so it needs no check of its
    // own.
    std::string text(kMaxEntryBytes + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    in.close();
    const std::optional<Entry> entry = parseEntry(text);
    // Another process may have published the same id since; its entry differs in pid and must
    // stay.
    if (entry && entry->port == port && entry->pid == ::getpid()) {
        ::unlink(file.c_str());
    }
}

std::optional<uint16_t> SteamP2PRendezvous::lookup(uint64_t steamId) {
    if (!usable) {
        return std::nullopt;
    }
    const fs::path file = entryFile(steamId);
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
        return std::nullopt;
    }
    std::string text(kMaxEntryBytes + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    in.close();
    const std::optional<Entry> entry = parseEntry(text);
    if (entry && processLives(entry->pid)) {
        return entry->port;
    }
    // Stale or damaged. Another process may have replaced it meanwhile: remove only what we
    // read.
    std::ifstream again(file, std::ios::binary);
    std::string now(kMaxEntryBytes + 1, '\0');
    again.read(now.data(), std::streamsize(now.size()));
    now.resize(std::size_t(again.gcount()));
    if (now == text) {
        ::unlink(file.c_str());
    }
    return std::nullopt;
}
